// The weapon parameter tables: every number that shapes a player weapon (its
// charge rows, damage, cooldown and speed pairs, looks, sounds, explosive
// values), the three muzzle offset tables, the ammunition caps, and the weapon
// table file that overrides the built-in defaults at start-up.
//
// Weapon table file (an archive stream, every field little-endian through the
// stream's readers):
//   float   zoom limit (smallest field of view of the camera's zoom, degrees)
//   version < 41: nothing more; the defaults stay
//   group 1  weapon 0, 3 rows of: phase time, damage base, damage rate,
//            cooldown base, cooldown rate (floats), firing sound, impact
//            sound (ints)
//   group 2  second-input weapon, 3 rows of: phase time, damage base, damage
//            rate, cooldown base, cooldown rate, speed base, speed rate,
//            splash radius (floats), look name (string), firing sound, spare
//            (ints); then lifetime, look size (floats), impact effect name,
//            impact effect value, trail name, trail size
//   group 3  weapon 2, rows as group 2; then lifetime, look size, impact
//            effect name, impact effect value, seeking trail name, trail
//            spacing, fan angle
//   group 4  weapon 3: damage, speed, shot interval, lifetime, beam texture
//            name, impact effect name, impact effect value
//   group 5  weapon 4, 3 rows of: phase time, damage base, damage rate,
//            cooldown base, cooldown rate, speed base, speed rate (floats),
//            look name, firing sound, impact sound; then lifetime, look size,
//            impact effect name, impact effect value, trail name, trail size
//   groups 6, 8  weapons 5, 6: two phase times, damage, speed, cooldown,
//            splash radius, lifetime
//   groups 7, 9  their looks: firing sound, impact sound (ints), look name,
//            look size, impact effect name, impact effect value, trail name,
//            trail spacing
//   groups 10, 11  weapons 7, 8: damage, blast radius, sound cue (int), look
//            name, size, effect name, strength
//   group 12 weapon 9: as group 10 with an int slot after the cue; then the
//            fragments: damage, blast radius, sound cue, count (int), look
//            name, size, effect name, strength
// Names are read into 64-byte buffers (63 characters and the terminator;
// longer names are cut, logged). Every value read is checked: a phase time
// or shot interval that is not above 0, a negative or non-finite speed,
// lifetime, radius, size or cooldown, a sound id outside -2..299, a fragment
// count outside 0..kMaxFragmentCount or a zoom limit outside (0, 180) keeps
// its default, logged.
// Main thread; written at start-up, read afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"

namespace core {
class Stream;
}

namespace player {

inline constexpr int kWeaponCount = 10;
inline constexpr int kAmmoTypeCount = 8;
inline constexpr int kChargeRows = 3;
inline constexpr int kTableNameSize = 64;
// The stream version from which the file carries the groups.
inline constexpr int32_t kWeaponTableGroupsVersion = 41;
// The most fragments a cluster explosive may break into.
inline constexpr int32_t kMaxFragmentCount = 100;
// The file's name in the game's directory.
inline constexpr const char* kWeaponTableFileName = "weapons.tbl";
inline constexpr float kDefaultZoomLimit = 15.0f;
// The beam texture's built-in name (the texture index names it).
inline constexpr const char* kDefaultBeamTextureName = "beam_w";

using TableName = std::array<char, kTableNameSize>;

// Group 1: weapon 0's rows.
struct StrikeRow {
  float phaseTime = 0, damageBase = 0, damageRate = 0, cooldownBase = 0, cooldownRate = 0;
  int32_t firingSound = 0, impactSound = 0;
};
// Groups 2 and 3: the rows of the ray and seeking weapons.
struct RayRow {
  float phaseTime = 0, damageBase = 0, damageRate = 0, cooldownBase = 0, cooldownRate = 0;
  float speedBase = 0, speedRate = 0, splashRadius = 0;
  TableName lookName{};
  int32_t firingSound = 0, spare = 0;
};
struct RayGroup {
  std::array<RayRow, kChargeRows> rows{};
  float lifetime = 0, lookSize = 0;
  TableName impactEffect{};
  float impactValue = 0;
  TableName trailName{};
  float trailSize = 0;  // group 3: the trail spacing
  float fanAngle = 0;   // group 3 only
};
// Group 4: the scatter weapon.
struct ScatterGroup {
  float damage = 0, speed = 0, interval = 0, lifetime = 0;
  TableName beamTexture{};
  TableName impactEffect{};
  float impactValue = 0;
  // Not in the file.
  int32_t firingSound = 3, impactSound = -1;
};
// Group 5: the scaled weapon.
struct ScaledRow {
  float phaseTime = 0, damageBase = 0, damageRate = 0, cooldownBase = 0, cooldownRate = 0;
  float speedBase = 0, speedRate = 0;
  TableName lookName{};
  int32_t firingSound = 0, impactSound = 0;
};
struct ScaledGroup {
  std::array<ScaledRow, kChargeRows> rows{};
  float lifetime = 0, lookSize = 0;
  TableName impactEffect{};
  float impactValue = 0;
  TableName trailName{};
  float trailSize = 0;
};
// Groups 6 and 8: the guided weapons; 7 and 9 their looks.
struct GuidedGroup {
  std::array<float, 2> phaseTimes{};
  float damage = 0, speed = 0, cooldown = 0, splashRadius = 0, lifetime = 0;
};
struct GuidedLook {
  int32_t firingSound = 0, impactSound = 0;
  TableName lookName{};
  float lookSize = 0;
  TableName impactEffect{};
  float impactValue = 0;
  TableName trailName{};
  float trailSpacing = 0;
};
// Groups 10 to 12: the explosives (and group 12's fragments).
struct ExplosiveValues {
  float damage = 0, blastRadius = 0;
  int32_t soundCue = 0;
  int32_t countSlot = 0;  // group 12's first int slot: the fragment count once read
  TableName lookName{};
  float size = 0;
  TableName effectName{};
  float strength = 0;
};
struct ClusterGroup {
  ExplosiveValues main;
  ExplosiveValues fragment;
  int32_t fragmentCount = 0;
};

struct WeaponTables {
  float zoomLimit = kDefaultZoomLimit;
  std::array<StrikeRow, kChargeRows> strike{};  // group 1
  RayGroup second;                               // group 2
  RayGroup seeking;                              // group 3
  ScatterGroup scatter;                          // group 4
  ScaledGroup scaled;                            // group 5
  GuidedGroup guided[2];                         // groups 6, 8
  GuidedLook guidedLook[2];                      // groups 7, 9
  ExplosiveValues thrown;                        // group 10
  ExplosiveValues placed;                        // group 11
  ClusterGroup cluster;                          // group 12
};

// The process-wide tables.
WeaponTables& GetWeaponTables();

// Writes L0, (L1 - L0) / T0, L1, (L2 - L1) / T1, L2, (L3 - L2) / T2 into the
// three value and three rate slots; equal levels give rate 0 without a
// division (and so does a phase time of 0).
void SetLevelRamps(float t0, float t1, float t2, float l0, float l1, float l2, float l3, float* value0,
                   float* rate0, float* value1, float* rate1, float* value2, float* rate2);
void SetSecondFireDefaults(RayGroup* group);
void SetSeekingWeaponDefaults(RayGroup* group);
void SetScaledWeaponDefaults(ScaledGroup* group);
// Every default, then the beam texture is resolved (once; later calls add a
// reference to the held one).
void SetDefaultWeaponTables();
// Groups 1-12 from an open stream (nothing before version 41); 1 while the
// stream has not failed, else 0.
int LoadWeaponTables(core::Stream& stream);
// Our own writer (the sample world and tests): the zoom limit and the groups
// in the order the reader takes them. False when the stream failed.
bool SaveWeaponTables(core::Stream& stream, const WeaponTables& tables);
// Start-up: defaults, then the file in the game's directory when it exists.
// 1 when there is no file or it was read, 0 when the stream failed.
int LoadWeaponTableFile();
int LoadWeaponTableFileAt(const char* path);

// The beam texture the typed projectiles' replicas draw with (null until
// resolved or when even the solid colour is missing); the reset gives its
// reference back (shut-down, tests).
void* GetBeamTexture();
void ReleaseBeamTexture();

// Muzzle offsets (x, y, z in the avatar's own axes) per weapon and stance.
enum class Stance { kStanding, kCrouched, kSwimming };
const core::Vec3& MuzzleOffset(Stance stance, int weapon);

// The largest count of each ammunition type.
int32_t AmmoCap(int type);
// The ammunition type each weapon consumes, -1 for none.
int32_t WeaponAmmoType(int weapon);

}  // namespace player
