// The player avatar's weapon set: ten weapons and their upgrade levels, eight
// ammunition counters, the trigger with its charge phases, the cooldown after
// a shot, the shots queued to the end of the fire animation, the zoomed
// second-input shot, explosives armed while the trigger stays held, the
// weapon lock, the points spent on upgrades, and the ten fire routines with
// their muzzle, aim and hand points. Host only; main thread.
//
// The avatar embeds one and drives it every frame through UpdateFire; the
// weapon set asks the avatar what it needs through WeaponOwner.
//
// Stored form (Save; Load takes older versions as noted):
//   int32 x7  levels of weapons 0..6
//   int32 x3  levels of weapons 7..9            (version >= 33, else 0)
//   int32 x5  ammunition 0..4
//   int32 x3  ammunition 7, 6, 5                (version >= 33, else 0)
//   float     fire timer
//   int32     current weapon, current level
//   float     continuous-fire time
//   int32     pattern index, alternate mode
//   int32     explosive counter                 (version >= 33, else 0)
//   float     weapon lock                       (version >= 67, else 0)
//   int32     points                            (version > 84, else 0)
// Load refuses (false, the weapon set reset) a weapon outside 0..9, a level
// outside -1..2, a pattern index outside 0..5, a negative count or points,
// and a timer that is not finite; counts above their caps are cut to the cap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "player/weapon_table.h"

namespace world {
class CollidableObject;
class Zone;
}  // namespace world

namespace player {

struct MovementData;

// What the weapon set asks of the avatar that carries it. The avatar
// implements it; tests give fakes.
class WeaponOwner {
 public:
  virtual ~WeaponOwner() = default;
  // The avatar as the shooter: owner of its shots, ignored by their rays;
  // its matrix turns muzzle offsets into world points and its zone takes the
  // shots. Null while the avatar has no body in a zone: nothing is fired.
  virtual world::CollidableObject* Shooter() = 0;
  // The movement controller's state: centre, stance, view direction, zoom,
  // auto-aim target and point.
  virtual const MovementData& Movement() const = 0;
  // The controller's eye point (sound point of the backed launch, safe point
  // of the scatter shots).
  virtual core::Vec3 EyePoint() const = 0;
  // The object in the controller's aim cone (null while it is busy or
  // zoomed) and its default target object (may be null).
  virtual core::PersistentObject* AimConeTarget() = 0;
  virtual core::PersistentObject* DefaultTarget() = 0;
  // A text on the avatar's own screen (style 0 plain, 1 centred) and a chat
  // text from the avatar (colour 1: a system text).
  virtual void ShowText(int32_t style, const char* text) = 0;
  virtual void SendChatText(int32_t colour, const char* text) = 0;
  // Weapon 4 sets the fired bit of the own-avatar record.
  virtual void MarkFired() = 0;
};

// Constants of the charge display and the cooldowns. A phase k in progress
// displays k + its fraction; a full one k minus kFullChargeDisplay, just
// under the next phase, so the row thresholds (just under 1 and 2) give
// every phase its own row.
inline constexpr float kUpperRowThreshold = 1.9995f;
inline constexpr float kLowerRowThreshold = 0.9995f;
inline constexpr float kFullChargeDisplay = -0.999f;
// Phase 2 of weapons 5 and 6 lasts this long (their group holds two phases).
inline constexpr float kGuidedPhase2Length = 0.5f;
// The zoomed weapon-1 cooldown: this minus the row's cooldown base and rate.
inline constexpr float kZoomedCooldownConstant = kFullChargeDisplay;
// The charge rate after a shot whose display was 0 is this over the cooldown.
inline constexpr float kZeroDisplayRate = 1.0f;
// Weapons 7 and 9 arm their explosive once held this long.
inline constexpr float kArmingThreshold = 0.25f;
// The charge rate after Load is this over the fire timer.
inline constexpr float kLoadedChargeRate = 1.0f;
inline constexpr float kResetChargeRate = 3.0f;
inline constexpr float kDisarmCooldown = -0.5f;
inline constexpr float kSoundInterval = 0.125f;
inline constexpr float kExplosiveCooldown = -0.25f;
inline constexpr int kPatternEntries = 6;

// The explosives of weapons 7 to 9 are made by their own issue's code; until
// it installs a spawner, every request is recorded here (the recording seam)
// and nothing is made.
struct ExplosiveRequest {
  int32_t kind = 0;    // 0 thrown, 1 placed, 2 cluster
  int32_t number = 0;  // the explosive counter's new value
  core::Vec3 at{0, 0, 0};
  core::Vec3 direction{0, 0, 0};
  float speed = 0;
  bool hasSurface = false;  // kind 1: the plane it sits on
  core::Vec3 surfaceNormal{0, 0, 0};
  float surfaceD = 0;
  const ExplosiveValues* values = nullptr;
  const ClusterGroup* cluster = nullptr;  // kind 2: the detonation settings
  world::CollidableObject* owner = nullptr;
  world::Zone* zone = nullptr;
};
using ExplosiveSpawner = void (*)(const ExplosiveRequest& request);
// Hands a request to the spawner, or records it.
void SpawnExplosive(const ExplosiveRequest& request);
void SetExplosiveSpawner(ExplosiveSpawner spawner);
const std::vector<ExplosiveRequest>& RecordedExplosives();
void ClearRecordedExplosives();

class WeaponSet : public core::PersistentObject {
 public:
  WeaponSet();
  ~WeaponSet() override;
  WeaponSet(const WeaponSet&) = delete;
  WeaponSet& operator=(const WeaponSet&) = delete;

  void SetOwner(WeaponOwner* owner) { owner_ = owner; }
  WeaponOwner* Owner() const { return owner_; }

  // The per-frame step: 2 after a weapon-0 shot, 1 after a weapon-1 or
  // weapon-2 shot was queued (the avatar then starts its fire animation and
  // calls FireQueuedShot when it ends), else 0.
  int32_t UpdateFire(float seconds, int32_t triggerHeld);
  void FireQueuedShot();

  // 1 selected, 0 refused.
  int32_t Select(int32_t index);
  int32_t SelectNext();
  int32_t SelectPrevious();

  // 0 changed, 2 unchanged.
  int32_t AddAmmo(int32_t type, int32_t amount);
  void SetGiveAll(int32_t flag);
  // The host prices the upgrade from its own table: a price asked by a
  // client that differs is logged and the host's taken. A weapon outside the
  // shop's rows, a wrong level or too few points is logged and changes
  // nothing. 0 bought, 2 refused.
  int32_t BuyUpgrade(int32_t weapon, int32_t newLevel, int32_t askedPrice);
  void DisarmFor(float seconds);
  void ForceRelease() { forcedRelease_ = 1; }
  void SetDetonateButton(int32_t flag) { detonateButton_ = flag; }
  int32_t GetDetonateButton() const { return detonateButton_; }
  // The movement controller's names: input flag 14 releases the trigger,
  // flag 15 is the detonate button.
  void ReleaseTriggerThisFrame() { ForceRelease(); }
  void SetHoldFlag(int32_t flag) { SetDetonateButton(flag); }
  int32_t GiveAll() const { return giveAll; }
  // The aim ray's start; false without an owner.
  bool HandPoint(core::Vec3* point);
  void ResetFireState();
  void Reset();

  float GetChargeDisplay() const;
  float GetPhaseTime() const;
  int32_t GetDisplayedWeapon() const;
  int32_t GetDisplayedAmmo() const;
  int32_t GetLevelPlusOne(int32_t weapon) const;
  // -1 not owned, else 0..2 (-1 outside 0..9).
  int32_t GetLevel(int32_t weapon) const;
  int32_t GetAmmo(int32_t type) const;
  int32_t GetPoints() const { return points; }

  // The 44-byte record of the avatar's full state (its layout lives with the
  // avatar's records). Unpack takes a record already judged; an owner given
  // replaces the current one.
  void Pack(uint8_t record[44]) const;
  void Unpack(const uint8_t record[44], WeaponOwner* owner = nullptr);

  // The fire routines and their points.
  void FireWeapon0();
  void FireWeapon1();
  void FireWeapon2();
  void FireWeapon3(float seconds);
  void FireWeapon4();
  void FireWeapon5();
  void FireWeapon6();
  void FireWeapon7();
  void FireWeapon8();
  void FireWeapon9();
  // Weapon 0's strike on one object its area query found.
  int32_t StrikeObject(world::CollidableObject* object);
  void GetMuzzlePoint(int32_t weapon, float yawOffset, const core::Vec3* extraOffset);
  core::Vec3 GetHandPoint();

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // Fields, readable by the avatar's records and by tests.
  std::array<int32_t, kWeaponCount> levels{};
  std::array<int32_t, kAmmoTypeCount> ammo{};
  int32_t giveAll = 0;
  int32_t currentWeapon = 1;
  float fireTimer = 0;
  int32_t triggerHeld = 0;
  float continuousTime = 0;
  int32_t queuedShot = -1;
  int32_t currentLevel = 0;
  int32_t queuedLevel = 0;
  core::Vec3 muzzlePoint{0, 0, 0};
  core::Vec3 aimPoint{0, 0, 0};
  int32_t forcedRelease_ = 0;
  int32_t patternIndex = 0;
  core::Vec3 handPoint{0, 0, 0};
  int32_t alternateMode = 0;
  int32_t detonateButton_ = 0;
  int32_t armedExplosive = 0;
  int32_t explosiveCounter = 0;
  float chargeRate = kResetChargeRate;
  float soundTimer = 0;
  float weaponLock = 0;
  int32_t points = 0;

 private:
  // The weapon and level whose charge is measured.
  void ChargeWeapon(int32_t* weapon, int32_t* level) const;
  // The reached phase k, the time u in it and its length p; false when the
  // weapon has no phases or the timer is not positive.
  bool ChargePhase(int32_t* phase, float* inPhase, float* length) const;
  int32_t ChargeRow() const;
  void SetCooldown(float cooldown, float displayAtRelease);
  void Disarm();
  bool Consume(int32_t type, int32_t units);
  void StepDownIfEmpty(int32_t type);
  bool CanFire(int32_t type) const;
  bool Zoomed() const;
  Stance CurrentStance() const;
  void FireGuided(int32_t weapon, int32_t lookSet, int32_t ammoType);
  void FireExplosive(int32_t kind);

  WeaponOwner* owner_ = nullptr;
};

// The host's upgrade prices (the shop shows the same table): the price of
// raising a weapon to the new level (1 or 2); -1 for what cannot be bought.
int32_t UpgradePrice(int32_t weapon, int32_t newLevel);

// A player's weapon set, found through the avatar (null for another object
// or before the avatar installs its lookup).
using WeaponSetLookup = WeaponSet* (*)(core::PersistentObject* player);
void SetWeaponSetLookup(WeaponSetLookup lookup);
WeaponSet* WeaponSetOf(core::PersistentObject* player);

}  // namespace player
