// Homing projectiles: shots that fly along cubic Hermite segments toward a
// target or a given end point, search a cone ahead for targets (and can be
// drawn off by cluster fragments), accelerate to their top speed and blow up
// when their lifetime or their countdown runs out. Launched with a
// ProjectileLaunch by the seeking and guided launchers and by creatures.
// Host only; main thread. Clients see a replica from the kind-29
// description and the kind-9 state record (ViewState at byte 10).
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "player/projectile.h"
#include "world/hermite_path.h"

namespace world {
class CollidableObject;
}

namespace player {

// Never stored; the class takes a slot of the class table like the shot
// description it extends.
inline constexpr int32_t kProjectileLaunchClassId = 54;
// Actors of this class are never chased in mode 1 (the course's targets).
inline constexpr int32_t kUnchasedActorClassId = 112;

// The built-in constants of the homing logic.
inline constexpr float kHomingStartSpeed = 20.0f;
inline constexpr float kHomingAcceleration = 200.0f;
// A cluster fragment's score is multiplied by this: a fragment draws a
// shot from a player four times as far away.
inline constexpr float kDecoyFactor = 0.25f;
inline constexpr float kRetargetScale = 0.5f;
inline constexpr float kRetargetOffset = 0.25f;
inline constexpr float kFirstRetargetTime = 0.1f;
// A seek value equal to this narrows the second search to 20 degrees.
inline constexpr float kNarrowSeekValue = 35.0f;
inline constexpr float kHomingWorldLimit = 8192.0f;
inline constexpr float kGivenPathStepFraction = 0.1f;
inline constexpr int kGivenPathSteps = 10;
inline constexpr float kChaseCone = 30.0f;
inline constexpr float kNarrowCone = 20.0f;
inline constexpr float kChaseRange = 4000.0f;
inline constexpr float kActorChaseRange = 12000.0f;
inline constexpr float kNoScore = 1e12f;
inline constexpr float kNoSeek = 1e8f;
inline constexpr float kLostTargetSeek = 15.0f;
// Steering: closer than this the shot goes off; the end direction's length
// (unit: the paths run by distance, so their tangents are unit vectors);
// the distances beyond which the end direction wobbles; how far short of a
// far target the approach point lies and how far it is lowered; the final
// drop of the end direction.
inline constexpr float kSteerMinDistance = 2.0f;
inline constexpr float kSteerLength = 1.0f;
inline constexpr float kSteerWobbleDistance = 200.0f;
inline constexpr float kSteerApproachDistance = 300.0f;
inline constexpr float kSteerApproachShare = 50.0f;
inline constexpr float kSteerApproachLowering = 20.0f;
inline constexpr float kSteerFinalDrop = 0.1f;
// Wobble of the unit end direction: components within the band get an
// amount in -range..range subtracted, the others are scaled by low..high.
inline constexpr float kWobbleBand = 0.3f;
inline constexpr float kWobbleAmount = 0.15f;
inline constexpr float kWobbleLow = 0.8f;
inline constexpr float kWobbleHigh = 1.2f;
// The impact effect of a surface hit sits this far inside the hit point.
inline constexpr float kHomingEffectInset = 1.0f;
inline constexpr float kHomingShakeStrength = 0.375f;
inline constexpr float kHomingShakeRadius = 3.0f;
// Re-steerings at the end of a path within one step (a target on top of
// the shot makes paths of no length).
inline constexpr int kMaxResteersPerStep = 4;

// A shot description with a target and a trail. The texts are not owned.
class ProjectileLaunch : public ShotDesc {
 public:
  DECLARE_PERSISTENT_CLASS();
  ProjectileLaunch() = default;

  void SetTarget(core::PersistentObject* object, const core::Vec3& direction, float seek, int32_t targetMode);
  // A null velocity is zero.
  void SetTrail(const char* name, float spacing, const core::Vec3* velocity);

  core::Vec3 aimDirection{0, 0, 0};
  core::PersistentObject* targetObject = nullptr;
  float seekValue = 0;
  int32_t mode = 0;
  int32_t hasTrail = 0;
  const char* launchTrailName = nullptr;
  float trailSpacing = 0;
  core::Vec3 trailVelocity{0, 0, 0};
};

class HomingProjectile : public Projectile {
 public:
  DECLARE_PERSISTENT_CLASS();
  enum SubState : int32_t { kChase = 0, kApproach = 1, kPathGiven = 2, kFollowPath = 3, kStraight = 4 };

  explicit HomingProjectile(int32_t detach = 0);
  ~HomingProjectile() override;

  // Takes a ProjectileLaunch; a plain shot description launches without a
  // target or trail.
  void InitFromShot(const ShotDesc& shot) override;
  // As the plain launch; a negative (seeking) speed is launched by its size.
  bool LaunchAt(const ShotDesc& shot, world::Zone* zone) override;
  void Update(int32_t ms, float seconds) override;
  int32_t TraceAhead() override;
  const uint8_t* BuildDescription(uint16_t zoneAddress, int* length) override;

  void SetPathToPoint(const core::Vec3& firstEnd, const core::Vec3& secondEnd, const core::Vec3& firstDirection,
                      const core::Vec3& secondDirection);
  void SetPath(const core::Vec3& firstEnd, const core::Vec3& secondEnd, const core::Vec3& direction);
  void FindTarget();
  void SteerTo(const core::Vec3& point);
  void SetShakeOnImpact(int32_t flag) { shake_ = flag; }

  core::PersistentObject* Target() const { return target_; }
  void SetTargetObject(core::PersistentObject* target);
  int32_t SubState() const { return sub_; }
  void SetSubState(int32_t s) { sub_ = s; }
  int32_t Mode() const { return mode_; }
  float SeekValue() const { return seek_; }
  float TopSpeed() const { return topSpeed_; }
  float LifetimeLeft() const { return lifeLeft_; }
  float Travelled() const { return travelled_; }
  int32_t ShakeOnImpact() const { return shake_; }
  const world::HermitePath& Path() const { return path_; }
  const char* HomingTrailName() const { return homingTrail_; }
  float BestScore() const { return best_; }
  void SetRetargetTimer(float t) { retarget_ = t; }

 private:
  enum class Rule { kChase, kActors };
  // Searches a cone ahead with a rule, keeping the best candidate below the
  // running best score; the candidate found (null: none better).
  core::PersistentObject* Search(float halfAngle, float range, Rule rule);
  void Retarget();
  bool TargetGone() const;
  bool TargetPoint(core::Vec3* out) const;
  // The fit of SteerTo from a given start and tangent.
  void SteerFrom(const core::Vec3& position, const core::Vec3& forward, const core::Vec3& point);
  // The end point and unit tangent of the current path (the position and
  // forward axis before any path was fitted).
  void PathEnd(core::Vec3* point, core::Vec3* tangent) const;
  void Detonation();
  void WriteView();
  // One step of the flight; false when the steps end.
  bool Step(float step);

  core::PersistentObject* target_ = nullptr;
  world::HermitePath path_;
  bool pathSet_ = false;
  float travelled_ = 0;
  float topSpeed_ = 0;
  bool started_ = false;
  char homingTrail_[8] = {};
  float trailSpacing_[2] = {0, 0};
  core::Vec3 trailVelocity_{0, 0, 0};
  core::Vec3 secondEnd_{0, 0, 0};
  core::Vec3 secondDirection_{0, 0, 0};
  float seek_ = kNoSeek;
  float lifeLeft_ = 0;
  float retarget_ = kFirstRetargetTime;
  int32_t sub_ = kChase;
  int32_t mode_ = 0;
  int32_t shake_ = 1;
  float best_ = kNoScore;
  bool hitThisStep_ = false;
  core::Vec3 effectAt_{0, 0, 0};
  bool effectAtSet_ = false;
};

}  // namespace player
