// The seeking, guided and scatter launches made into projectiles: the shot
// and launch records filled as the launchers' table says, the projectile
// created, launched into the shooter's zone and given its path.
#include "player/projectile_spawners.h"

#include "player/homing_projectile.h"
#include "player/projectile_c.h"
#include "player/weapon_table.h"
#include "world/collidable_object.h"

namespace player {

using core::Vec3;

namespace {

// A name whose first character is zero comes back as null. Otherwise the pointer aims into the
// table's own storage, so it holds only while that entry lives and its text is not rewritten.
const char* NameOrNull(const TableName& name) { return name[0] ? name.data() : nullptr; }

// A zero vector comes back unchanged, since it has no direction to scale; (3, 0, 4) becomes (0.6,
// 0, 0.8).
Vec3 Unit(const Vec3& v) {
  Vec3 u = v;
  if (u.Length() > 0.0f) u.Normalize();
  return u;
}

// Into the zone, or deleted when nothing was launched.
template <typename T>
T* Launch(T* p, world::Zone* zone, const ShotDesc& shot) {
  p->SetZone(zone);
  p->InitFromShot(shot);
  if (!p->LaunchAt(shot, zone)) {
    // Until LaunchAt succeeds the projectile belongs to this function, so a refusal deletes it
    // here and the caller's own pointer is dead.
    delete p;
    return nullptr;
  }
  return p;
}

}  // namespace

void SpawnHomingLaunch(const HomingLaunch& l) {
  world::Zone* zone = l.shooter ? l.shooter->GetZone() : nullptr;
  // Leaving before the allocation means a shooter without a zone costs nothing to clean up.
  if (!zone) return;
  const WeaponTables& t = GetWeaponTables();
  ProjectileLaunch launch;
  auto* p = new HomingProjectile(0);
  if (l.kind == HomingLaunch::kSeeking) {
    const RayGroup& g = t.seeking;
    launch.SetLook(l.lookName, g.lookSize, NameOrNull(g.impactEffect), g.impactValue, nullptr, 0.0f, 0.0f, 0);
    launch.SetMotion(4, l.damage, l.delay, l.splashRadius, 0, l.start, l.target, l.shooter, l.speed, l.lifetime,
                     l.impactSound);
    // The direction runs from the start to the aim point, not to the target. It is zero when the
    // two coincide.
    launch.SetTarget(nullptr, Unit(Vec3(l.aimPoint.x - l.start.x, l.aimPoint.y - l.start.y, l.aimPoint.z - l.start.z)),
                     0.0f, 1);
    // Seeking shots end without shaking anyone's view.
    p->SetShakeOnImpact(0);
  } else {
    // The same switch picks the look row and, below, decides whether the target object and mode
    // are passed on or replaced by null and 0.
    const GuidedLook& g = t.guidedLook[l.lookSet ? 1 : 0];
    launch.SetLook(l.lookName, g.lookSize, NameOrNull(g.impactEffect), g.impactValue, nullptr, 0.0f, 0.0f, 0);
    launch.SetMotion(3, l.damage, 0.0f, l.splashRadius, 0, l.start, l.target, l.shooter, l.speed, l.lifetime,
                     l.impactSound);
    launch.SetTarget(l.lookSet ? l.targetObject : nullptr, l.offset, l.lifetime, l.lookSet ? l.targetMode : 0);
  }
  launch.SetFlags(l.flags);
  if (l.trailName) launch.SetTrail(l.trailName, l.trailSpacing, &l.trailVelocity);
  // From here only the returned pointer may be used, because p is already deleted when it is null.
  HomingProjectile* h = Launch(p, zone, launch);
  if (!h) return;
  if (l.kind == HomingLaunch::kSeeking) {
    h->SetPathToPoint(l.target, l.aimPoint, launch.aimDirection, l.viewVector);
  } else if (l.hasFirstWaypoint) {
    h->SetPath(l.firstWaypoint, l.secondWaypoint, l.endDirection);
  }
}

void SpawnTypedLaunch(const TypedLaunch& l) {
  world::Zone* zone = l.shooter ? l.shooter->GetZone() : nullptr;
  if (!zone) return;
  const ScatterGroup& g = GetWeaponTables().scatter;
  ShotDesc shot;
  shot.SetLook(nullptr, 0.0f, NameOrNull(g.impactEffect), g.impactValue, nullptr, 0.0f, 0.0f, 0);
  // Damage and timing come from the launch, but the impact sound comes from the scatter table.
  shot.SetMotion(2, l.damage, l.delay, 0.0f, 0, l.start, l.target, l.shooter, l.speed, l.lifetime, g.impactSound);
  auto* p = new ProjectileC(l.kindCode);
  // The flag is set before the launch so that LaunchAt already finds it.
  p->SetFlag(1);
  (void)Launch(p, zone, shot);
}

void InstallProjectileSpawners() {
  SetHomingSpawner(&SpawnHomingLaunch);
  SetTypedSpawner(&SpawnTypedLaunch);
}

}  // namespace player
