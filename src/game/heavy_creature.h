// The heavy creature and its second form. The heavy creature carries two
// launchers that fire pairs of homing missiles, and it can hover: before an
// attack it may rise to a height that fits the region it stands in, move
// faster and turn quicker while hovering, come down again when its route
// leads into a lower region, and crush what it lands on. The second form is
// much tougher: hovering it fires single heavy shots, on the ground it lobs
// explosive charges, and it shows a variant flag to the clients. Both are
// host only; clients see replicas. Main thread.
#pragma once

#include <cstdint>

#include "game/creature.h"

namespace world {
class ZoneNode;
}

namespace game {

// ---------------------------------------------------------------- weapons
// What the heavy creatures fire, handed to the projectile layer: that layer
// installs the real launches at start-up (a homing projectile with its launch
// record, the scaled launcher, an explosive of a thrown kind); tests install
// their own. Before anything is installed a homing or scaled shot goes out as
// the leaf classes' plain launch and a charge is not thrown.
struct HeavyHomingShot {
  const char* look = nullptr;
  float lookSize = 3.0f;
  const char* impactEffect = nullptr;
  float impactValue = 10.0f;
  const char* trail = nullptr;
  float trailSpacing = 2.0f;
  // The target followed (may be null), the creature's facing, the steering
  // value and the seeking mode.
  core::PersistentObject* target = nullptr;
  core::Vec3 facing{0.0f, 1.0f, 0.0f};
  float seekValue = 35.0f;
  int32_t seekMode = 0;
  int32_t kind = 0;
  float damage = 95.0f;
  float splashRadius = 7.5f;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 aim{0.0f, 0.0f, 0.0f};
  float speed = 120.0f;
  float lifetime = 180.0f;
  int32_t impactSound = 27;
  int32_t flags = 8;
};

struct HeavyScaledShot {
  core::Vec3 soundPoint{0.0f, 0.0f, 0.0f};
  int32_t row = 2;
  float damage = 500.0f;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 target{0.0f, 0.0f, 0.0f};
  float speed = 250.0f;
  float lifetime = 3.0f;
};

// A thrown charge: an explosive of kind 4 (it bursts into fragments on
// detonation, set by the second half) or of kind 0 (no fragments).
struct HeavyCharge {
  int32_t kind = 4;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 direction{0.0f, 0.0f, 1.0f};
  float speed = 0.0f;
  float damage = 20.0f;
  float blastRadius = 5.0f;
  const char* look = nullptr;
  float size = 1.0f;
  const char* effect = nullptr;
  float strength = 15.0f;
  int32_t cue = 43;
  // The detonation of a kind-4 charge.
  int32_t fragments = 20;
  float fragmentDamage = 50.0f;
  float fragmentBlastRadius = 20.0f;
  const char* fragmentLook = nullptr;
  float fragmentSize = 0.5f;
  const char* fragmentEffect = nullptr;
  float fragmentStrength = 8.0f;
  int32_t fragmentCue = 43;
  // Seconds until it goes off (0: none set).
  float preFuse = 0.0f;
};

struct HeavyWeapons {
  // Each returns 1 when something was launched or thrown.
  int (*homing)(Actor* owner, const HeavyHomingShot& shot) = nullptr;
  int (*scaled)(Actor* owner, const HeavyScaledShot& shot) = nullptr;
  int (*charge)(Actor* owner, const HeavyCharge& charge) = nullptr;
};
const HeavyWeapons& GetHeavyWeapons();
void SetHeavyWeapons(const HeavyWeapons& weapons);
void ResetHeavyWeapons();

// Names of the heavy creatures' sprite sets, looks and effects.
inline constexpr const char* kHeavySpriteSet = "heavy";
inline constexpr const char* kHeavyBSpriteSet = "heavyb";
inline constexpr const char* kHeavyMissileLook = "hvmisl";
inline constexpr const char* kHeavyMissileImpact = "hvimpact";
inline constexpr const char* kHeavyMissileTrail = "hvtrail";
inline constexpr const char* kHeavyDeathEffect = "hvdeath";
inline constexpr const char* kHeavyDebris = "hvscrap";
inline constexpr const char* kHeavyChargeLook = "hvcharge";
inline constexpr const char* kHeavyChargeEffect = "hvblast";
inline constexpr const char* kHeavyFragmentEffect = "hvfrag";

// The numbers of the heavy creatures.
inline constexpr float kHeavyRiseSpeed = 25.0f;
// Regions lower than this are never risen in; above the second the hover
// height is the fixed one.
inline constexpr float kHeavyMinRiseRegion = 20.0f;
inline constexpr float kHeavyTallRegion = 30.0f;
inline constexpr float kHeavyTallHover = 15.0f;
inline constexpr int32_t kHeavyLauncherPeriodMs = 400;
inline constexpr int32_t kHeavyBurstShots = 4;
// Below this a creature that walked off an edge finds no ground and dies.
inline constexpr float kHeavyGroundSearch = 1000.0f;
// The lobbed charge: flight time per unit of horizontal distance, the
// horizontal speed that fits it, the half of the charges' gravity, and the
// share of the flight time after which it goes off (a little after touching
// down, so that it bursts on the ground).
inline constexpr float kLobFlightTimePerUnit = 1.0f / 60.0f;
inline constexpr float kLobHorizontalSpeed = 60.0f;
inline constexpr float kLobHalfGravity = 16.0f;
inline constexpr float kLobFuseShare = 1.05f;

// The ballistic velocity of a charge from `from` that reaches `to` after a
// flight of d x the time factor (d the horizontal distance): false when the
// target lies straight above or below. *flightTime is the flight's time.
bool ComputeLob(const core::Vec3& from, const core::Vec3& to, float timePerUnit, float horizontalSpeed,
                float halfGravity, core::Vec3* direction, float* speed, float* flightTime);

// ---------------------------------------------------------------- classes

class HeavyCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  HeavyCreature();

  void CheckPath(const core::Vec3& move, const core::Vec3& newPosition) override;
  void RunTask(int32_t ms, float* dt) override;
  void ReloadBurst() override { shotsLeft = kHeavyBurstShots; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 3.0f; }
  void Die(int32_t ms) override;
  int32_t GetRunAnimation() override { return airborne ? 3 : 1; }
  int32_t GetAttackAnimation() override { return airborne ? 4 : 2; }
  int32_t GetIdleAnimation() override { return airborne ? 3 : 0; }
  float GetAttackRange() override { return airborne ? 5.0f : 25.0f; }
  float GetBodyWidth() override { return 3.0f; }
  float GetBodyHeight() override { return 9.0f; }
  // Hovering, the height kept above the ground (except when the full height
  // is asked for); otherwise the half-height.
  float GetHalfHeight(int full) override { return airborne && full != 1 ? hoverHeight : halfHeight; }
  // Fires the shots of one launch (the pair of homing missiles here).
  virtual void FireLaunchers(int32_t unused);
  // Counts the launcher timer down; at 0 turns toward the aim point, fires
  // and starts the next period. True when it fired.
  virtual int UpdateLaunchers(int32_t ms);

  int32_t IsAirborne() const { return airborne; }
  float GetRegionHeight() const { return regionHeight; }
  // The vertical speed of a rise (kept in the climb-height field, which the
  // creature's rises drive).
  float VerticalSpeed() const { return jumpHeight; }

  // The hover machinery, shared with the later forms.
  // Measures the region and the ground and sets the hover height; false
  // (and no rise under way) when the region is too low or no ground lies
  // below.
  bool StartRise(float speed);
  // One unit up; true once the hover height is reached (now airborne).
  // Without a rise under way nothing moves (true only when airborne).
  bool RiseStep(float time);
  // One step down by time x the vertical speed, crushing players and moving
  // actors aside below; true once on the ground again.
  bool LandStep(float time);
  // The route check of the task step: a lower region ahead asks for a
  // landing, and a landing under way runs first. False while landing (the
  // task's own step waits).
  bool PrepareTaskStep(float* dt);
  // Two homing missiles from the launchers in turn (the toggle says which
  // goes first), each with its sound and counted in shots left.
  void LaunchPair(core::PersistentObject* target, int32_t aimMode, const core::Vec3& aim, float damage,
                  float splashRadius, float speed);
  // 3/5 mode 1, 2/5 mode 2.
  static int32_t DrawMode();

  // Fields (constructor values).
  int32_t airborne = 0;
  core::Vertex* secondLauncher = nullptr;
  float hoverHeight = 0.0f;
  int32_t launcherToggle = 1;
  float regionHeight = 0.0f;
  int32_t descendRequest = 0;
  int32_t hoverRequest = 0;
  world::ZoneNode* lastCheckedNode = nullptr;
  int32_t mode = 1;
  // The ground's z when the rise started.
  float groundZ = 0.0f;

 protected:
  // The region height of the route node (0 without a region node).
  float RouteRegionHeight();
  // Back on the ground: speed and turn rate back, no rise under way.
  void Touchdown();
};

class HeavyCreatureB : public HeavyCreature {
 public:
  DECLARE_PERSISTENT_CLASS();
  HeavyCreatureB();

  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  void SetAttackInterval(float) override { attackInterval = 3.0f; }
  void Die(int32_t ms) override;
  // One heavy shot.
  void FireLaunchers(int32_t unused) override;
  void PackNetUpdate(uint8_t* viewState, int32_t ms) override;
  float GetBodyWidth() override { return 6.0f; }
  float GetBodyHeight() override { return 12.0f; }

  // The lob of the ground fight.
  void LobCharge();
  // 1 becomes 0; 0 becomes 1 with probability 4/10.
  void ToggleVariant();

  int32_t variantFlag = 0;
  core::Vertex* thirdPoint = nullptr;
};

// Bit 7 of byte 9 of an actor's view state carries the variant flag.
inline constexpr int kVariantFlagByte = 9;
inline constexpr uint8_t kVariantFlagBit = 0x80;

}  // namespace game
