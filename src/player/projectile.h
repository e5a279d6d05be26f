// Projectiles: placed objects that fly in a straight line through a zone, one
// ray cast per tick, and on impact damage what they hit (split between the
// direct hit and an area effect when asked), show an impact effect, leave a
// decal on fixed world surfaces and play an impact sound. Every shot is set
// up from a shot description. The plain projectile (class 51) and the
// ballistic one (class 41, which falls and comes to rest on floors) live
// here; the homing and typed ones build on the plain one. Host only; main
// thread.
//
// Stored form (after the placed-object part): float speed, float lifetime,
// int32 state (0..5), three floats the last hit normal, int32 the last cast's
// result, float damage, float splash radius, int32 area flag, float delay.
// Load refuses a state outside 0..5, a result outside 0..2 and any float that
// is not finite; the owner is cleared.
//
// Description (kind 27, 53 bytes): +0 header, +10 look block, +25 trail name
// (8, zero-terminated within), +33 trunc(trail size A x 16), +34 trunc(trail
// size B x 16), +35 trunc(trail value), +36 low 8 bits of trunc(trail value
// x 255), +37 launch point, +44 launch velocity (PackedPositions), +51
// lifetime (whole seconds; 30 when not above 0), +52 trunc(delay x 16).
// State record (kind 8, 15 bytes): +4 network id, +10 0, +11 float seconds of
// flight up to the impact (written on the tick of a hit).
// Ballistic description (kind 29, 54 bytes): +0 header, +10 look block, +25
// trail name, +42 lifetime 255, +43 ViewState (pitch byte, bit 6 clear);
// state record (kind 9, 21 bytes): +4 network id, +10 ViewState.
#pragma once

#include <array>
#include <cstdint>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/placed_object.h"
#include "world/ray_query.h"

namespace world {
class CollidableObject;
class Polygon;
class Zone;
}  // namespace world

namespace render {
class SpriteObject;
}
namespace net {
struct SpriteLook;
struct ViewStateFields;
}  // namespace net

namespace player {

inline constexpr int32_t kProjectileClassId = 51;
inline constexpr int32_t kBallisticProjectileClassId = 41;
inline constexpr int32_t kHomingProjectileClassId = 126;
inline constexpr int32_t kTypedProjectileClassId = 92;
// Shot descriptions are never stored; their class still takes a slot of
// the class table like every registered class.
inline constexpr int32_t kShotDescClassId = 55;

inline constexpr float kCastLength = 18000.0f;
inline constexpr float kImpactNotifyRadius = 50.0f;
inline constexpr float kFlyOnSplashRadius = 100.0f;
inline constexpr float kDirectShare = 0.35f;
inline constexpr float kAreaShare = 0.65f;
inline constexpr float kDisarmSeconds = 30.0f;
inline constexpr int32_t kDefaultImpactSound = 43;
inline constexpr int32_t kMessageAnimationDone = 11;
// The answer with which a damaged object lets the shot pass.
inline constexpr int32_t kAnswerPassThrough = 4;
// The ballistic projectile's fall: gravity G, the half-step term H, the
// floor normal threshold and the ground probe's distance.
inline constexpr float kBallisticGravity = 60.0f;
inline constexpr float kBallisticHalfStep = 30.0f;
inline constexpr float kBallisticFloorNormalZ = 0.7f;
inline constexpr float kBallisticGroundDistance = 0.5f;
inline constexpr const char* kDefaultBurstCentre = "hit_b";

inline constexpr int kProjectileDescriptionBytes = 53;
inline constexpr int kBallisticDescriptionBytes = 54;
inline constexpr int kProjectileStateBytes = 15;
inline constexpr int kBallisticStateBytes = 21;

// What a launcher or a creature fills to set up one shot. The texts are not
// owned.
class ShotDesc : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  ShotDesc() = default;

  void SetMotion(int32_t kind, float damage, float delay, float splashRadius, int32_t areaFlag,
                 const core::Vec3& start, const core::Vec3& target, core::PersistentObject* owner, float speed,
                 float lifetime, int32_t impactSound);
  // Texel scale = size / 64; the size fills all three axes.
  void SetLook(const char* lookName, float lookSize, const char* impactEffect, float impactValue,
               const char* trailName, float trailSize, float trailValue, int32_t trailFactor);
  void SetFlags(int32_t value) { flags = value; }

  int32_t addToZone = 1;
  int32_t kind = 0;
  core::Vec3 start{0, 0, 0};
  core::Vec3 target{0, 0, 0};
  float damage = 0;
  core::PersistentObject* owner = nullptr;
  float speed = 0;
  float lifetime = 0;
  int32_t areaFlag = 0;
  float splashRadius = 0;
  float delay = 0;
  const char* lookName = nullptr;
  core::Vec3 lookSize{0, 0, 0};
  float texelScale = 0;
  const char* impactEffect = nullptr;
  float impactValue = 0;
  const char* trailName = nullptr;
  float trailSize = 0;
  float trailValue = 0;
  int32_t trailFactor = 0;
  // Bit 0 damage flag; bit 1 a hit actor re-acquires its target; bit 2 a hit
  // player's weapons are locked; bit 3 the owner is the area effect's
  // instigator.
  int32_t flags = 0;
  // -1 none, -2 the default impact sound.
  int32_t impactSound = -1;
};

// What the projectiles ask of the world around them. Defaults call the
// real services (sounds, effect messages, decals, zone membership, the
// actor's stimulus and target); tests install fakes.
struct ProjectileServices {
  void (*playSound)(int32_t id, const core::Vec3& at) = nullptr;
  void (*sendEffect)(world::Zone* zone, float size, const core::Vec3& at, const char* name) = nullptr;
  void (*sendExplosion)(world::Zone* zone, float strength, const core::Vec3& at, const char* pieces,
                        const char* centre) = nullptr;
  void (*sendStandardExplosion)(world::Zone* zone, float strength, const core::Vec3& at) = nullptr;
  void (*makeDecal)(int32_t kind, const core::Vec3& at, const world::Polygon* polygon) = nullptr;
  void (*addToZone)(world::Zone* zone, world::PlacedObject* object) = nullptr;
  // An actor warned of a shot that reaches it in `seconds`.
  void (*stimulateActor)(world::CollidableObject* actor, float seconds) = nullptr;
  // A hit actor turns on the shooter.
  void (*acquireTarget)(world::CollidableObject* actor, core::PersistentObject* shooter) = nullptr;
};
// The part of a step from start to end that lies beyond the hit point on
// it, measured along the first axis the step moves on (0 for no move).
float UnflownShare(const core::Vec3& start, const core::Vec3& end, const core::Vec3& hit);

const ProjectileServices& GetProjectileServices();
void SetProjectileServices(const ProjectileServices& services);
void ResetProjectileServices();

class Projectile : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  enum State : int32_t { kFlying = 0, kStopping = 1, kWaitingAnimation = 2, kRemove = 3, kHoming = 4, kFlyingOn = 5 };

  // A nonzero flag takes the new object out of a named-object list it is in.
  explicit Projectile(int32_t detach = 0);
  ~Projectile() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int32_t HandleMessage(int32_t message, core::PersistentObject* sender, void* data) override;
  // Projectiles join no default list.
  core::ObjectList* DefaultList() override { return nullptr; }
  int IsFinished() const override { return 1; }
  int GetState() const override { return 2; }
  void SetNetId(int32_t id) override { netId_ = id; }
  int32_t GetNetId() const override { return netId_; }
  void Update(int32_t ms, float seconds) override;

  // The description record for the zone's address (null, logged, without a
  // look) and its length.
  virtual const uint8_t* BuildDescription(uint16_t zoneAddress, int* length);
  // The state record and whether the zone sends it this frame.
  virtual uint8_t* StateRecord() { return stateRecord_.data(); }
  int32_t SendFlag() const { return sendFlag_; }

  virtual void InitFromShot(const ShotDesc& shot);
  // False when nothing was launched (no zone, no speed, start at the target).
  virtual bool LaunchAt(const ShotDesc& shot, world::Zone* zone);
  virtual int32_t TraceAhead();
  void Impact();

  // Read access for records, replicas and tests.
  int32_t State() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  float Damage() const { return damage_; }
  float Speed() const { return speed_; }
  float Lifetime() const { return lifetime_; }
  float Delay() const { return delay_; }
  float SplashRadius() const { return splashRadius_; }
  int32_t AreaFlag() const { return areaFlag_; }
  float FlightTime() const { return flightTime_; }
  int32_t Kind() const { return kind_; }
  int32_t Flags() const { return flags_; }
  int32_t ImpactSound() const { return impactSound_; }
  const char* TrailName() const { return trailName_; }
  float TrailSizeA() const { return trailSizeA_; }
  float TrailSizeB() const { return trailSizeB_; }
  float TrailValue() const { return trailValue_; }
  const core::Vec3& LaunchPoint() const { return launchPoint_; }
  const core::Vec3& LaunchVelocity() const { return launchVelocity_; }
  const world::RayQuery& LastCast() const { return ray_; }
  core::PersistentObject* Owner() const { return owner_; }
  const char* ImpactEffect() const { return impactEffectPtr_; }
  render::SpriteObject* LookSprite() const { return look_; }

 protected:
  // The look block of the descriptions; false (logged) without a look.
  net::SpriteLook Look() const;
  bool Describable(const char* what) const;
  // The sprite look of the shot; false when its set is missing.
  bool SetUpLook(const ShotDesc& shot, bool withTrail);
  void SetOwnerRef(core::PersistentObject* owner);
  // Casts from the position along the forward axis; fills ray_.
  int32_t Cast(const core::Vec3& from, const core::Vec3& to);
  void PlayImpactSound();
  void SpawnImpactEffect();
  world::CollidableObject* OwnerObject() const;
  core::Vec3 ForwardAxis() const;

  int32_t sendFlag_ = 1;
  int32_t kind_ = 0;
  float speed_ = 0;
  float lifetime_ = 0;
  int32_t areaFlag_ = 0;
  float splashRadius_ = 0;
  float delay_ = 0;
  char trailName_[8] = {};
  float trailSizeA_ = 0, trailSizeB_ = 0, trailValue_ = 0;
  core::Vec3 launchPoint_{0, 0, 0};
  core::Vec3 launchVelocity_{0, 0, 0};
  float flightTime_ = 0;
  render::SpriteObject* look_ = nullptr;
  char impactEffect_[44] = {};
  const char* impactEffectPtr_ = nullptr;
  float impactValue_ = 0;
  int32_t flags_ = 0;
  int32_t impactSound_ = -2;
  int32_t state_ = kFlying;
  world::RayQuery ray_;
  float damage_ = 0;
  core::PersistentObject* owner_ = nullptr;
  int32_t netId_ = -1;
  std::array<uint8_t, kBallisticStateBytes> stateRecord_{};
  float lookWidth_ = 0, lookHeight_ = 0, texelScale_ = 0;
  char lookName_[9] = {};
};

class BallisticProjectile : public Projectile {
 public:
  DECLARE_PERSISTENT_CLASS();
  explicit BallisticProjectile(int32_t detach = 0);

  const uint8_t* BuildDescription(uint16_t zoneAddress, int* length) override;
  void Update(int32_t ms, float seconds) override;
  float VerticalSpeed() const { return verticalSpeed_; }

 private:
  net::ViewStateFields View() const;
  float verticalSpeed_ = 0;
};

// Installs the projectiles' and explosives' descriptions and state records
// in the zones' replication (other classes go on to the hooks installed
// before); called again while installed, it does nothing.
void InstallProjectileNet();

}  // namespace player
