// The launchers: each fills a shot description from the weapon tables and the
// values its caller worked out, plays the firing sound, creates the
// projectile and launches it into the shooter's zone. The player's fire
// routines and the creatures that fire player-style weapons call them. Also
// the pickup of weapons, ammunition and points by item name. Host only; main
// thread.
//
// The homing and typed projectiles (seeking, guided and scatter launches)
// are made by the spawners their classes install; without one (headless
// tests of the launchers alone) the launchers stop at a recording seam:
// every step up to the creation runs (jitter, safe-point ray, firing sound)
// and the request is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vec3.h"

namespace core {
class PersistentObject;
}
namespace world {
class CollidableObject;
}

namespace player {

class Projectile;
class WeaponSet;

// What a launcher asks of its shooter.
struct Shooter {
  world::CollidableObject* object = nullptr;  // owner of the shot; its zone takes it
  core::Vec3 eye{0, 0, 0};                    // sound point of backed launches, safe point of scatter
  float zoom = 0;                             // the second input's zoom value
  bool swimming = false;
  core::PersistentObject* aimed = nullptr;          // the object in the aim cone
  core::PersistentObject* defaultTarget = nullptr;  // the controller's default target
};

// The built-in constants of the launchers.
inline constexpr float kRayTrailFactor = 0.25f;
inline constexpr float kRayTrailOffset = -0.75f;
// The backed launch: its ray ends at start - kBackedReach x d (a negative
// reach looks ahead), the new start lies kBackedStepBack before the hit and
// the damage loses kBackedDamageLoss.
inline constexpr float kBackedReach = -2000.0f;
inline constexpr float kBackedStepBack = 2.0f;
inline constexpr float kBackedDamageLoss = 10.0f;
inline constexpr float kScatterJitterCentre = 0.5f;
inline constexpr float kScatterJitterSpread = 0.08f;
inline constexpr float kScaledLookScale[4] = {1.0f, 1.5f, 2.0f, 2.5f};
inline constexpr float kScaledTrailValue[4] = {1.0f, 1.2f, 1.5f, 2.0f};

// Plain projectiles; null when nothing was launched.
Projectile* LaunchRayProjectile(const Shooter& shooter, const core::Vec3& soundPoint, int32_t row, float damage,
                                float splashRadius, const core::Vec3& start, const core::Vec3& target, float speed,
                                float lifetime);
Projectile* LaunchBackedRayProjectile(const Shooter& shooter, int32_t row, float damage, float splashRadius,
                                      const core::Vec3& start, const core::Vec3& target, float speed,
                                      float lifetime);
Projectile* LaunchScaledProjectile(const Shooter& shooter, const core::Vec3& soundPoint, int32_t row, float damage,
                                   const core::Vec3& start, const core::Vec3& target, float speed, float lifetime);

// The launches of the classes still to come, as recorded.
struct HomingLaunch {
  enum Kind { kSeeking, kGuided } kind = kSeeking;
  world::CollidableObject* shooter = nullptr;
  int32_t row = 0;
  int32_t lookSet = 0;
  float delay = 0, damage = 0, splashRadius = 0, speed = 0, lifetime = 0;
  core::Vec3 start{0, 0, 0}, target{0, 0, 0};
  core::Vec3 aimPoint{0, 0, 0}, viewVector{0, 0, 0};
  core::Vec3 firstWaypoint{0, 0, 0}, secondWaypoint{0, 0, 0}, endDirection{0, 0, 0}, offset{0, 0, 0};
  bool hasFirstWaypoint = false;  // guided: the path through the waypoints is given
  const char* lookName = nullptr;
  const char* trailName = nullptr;
  float trailSpacing = 0;
  core::Vec3 trailVelocity{0, 0, 0};
  int32_t targetMode = 0;
  core::PersistentObject* targetObject = nullptr;
  int32_t impactSound = 0;
  int32_t flags = 0;
};
struct TypedLaunch {
  world::CollidableObject* shooter = nullptr;
  float delay = 0, damage = 0, speed = 0, lifetime = 0;
  core::Vec3 start{0, 0, 0}, target{0, 0, 0};
  int32_t playSound = 0;
  int32_t kindCode = 2;
};
using HomingSpawner = void (*)(const HomingLaunch& launch);
using TypedSpawner = void (*)(const TypedLaunch& launch);
void SetHomingSpawner(HomingSpawner spawner);
void SetTypedSpawner(TypedSpawner spawner);
const std::vector<HomingLaunch>& RecordedHomingLaunches();
const std::vector<TypedLaunch>& RecordedTypedLaunches();
void ClearRecordedLaunches();

void LaunchSeekingProjectile(const Shooter& shooter, const core::Vec3& soundPoint, int32_t row, float delay,
                             float damage, float splashRadius, const core::Vec3& start, const core::Vec3& aimPoint,
                             const core::Vec3& targetPoint, const core::Vec3& viewVector, float speed,
                             float lifetime);
// Returns whether a shot was sent on (false: nothing launched).
bool LaunchScatterProjectile(const Shooter& shooter, const core::Vec3& safePoint, float delay, float damage,
                             const core::Vec3& start, const core::Vec3& target, float speed, float lifetime,
                             int32_t playSound);
void LaunchGuidedProjectile(int32_t swimmingVariant, const Shooter& shooter, const core::Vec3& soundPoint,
                            core::PersistentObject* defaultTarget, core::PersistentObject* aimedTarget,
                            int32_t targetMode, float damage, float splashRadius, const core::Vec3& origin,
                            const core::Vec3* firstWaypoint, const core::Vec3& offset,
                            const core::Vec3& secondWaypoint, const core::Vec3& endDirection, float speed,
                            float lifetime, int32_t lookSet);
void LaunchGuidedFromView(const Shooter& shooter, float damage, float splashRadius, const core::Vec3& origin,
                          const core::Vec3* firstWaypoint, const core::Vec3& offset,
                          const core::Vec3& secondWaypoint, const core::Vec3& endDirection, float speed,
                          float lifetime, int32_t lookSet);

// The pickup item names.
inline constexpr const char* kWeaponItemNames[7] = {"weapon0", "weapon1", "weapon2", "weapon3",
                                                    "weapon4", "weapon5", "weapon6"};
inline constexpr const char* kPointsItemName = "points";
inline constexpr const char* kAmmoItemNames[8] = {"ammo0", "ammo1", "ammo2", "ammo3",
                                                  "ammo4", "ammo5", "ammo6", "ammo7"};
// 0 taken, 2 refused; the owner of the weapon set is told either way.
int32_t PickUpWeaponItem(WeaponSet* set, const char* item, int32_t count);

}  // namespace player
