// The heavy creatures' shots made into projectiles and explosives.
#include "player/heavy_creature_weapons.h"

#include "game/actor.h"
#include "game/heavy_creature.h"
#include "player/explosive.h"
#include "player/homing_projectile.h"
#include "player/launchers.h"

namespace player {

// Turns the heavy creatures' shot records into live projectiles and explosives.
// InstallHeavyCreatureWeapons hands the three launch functions to the game side as function
// pointers. Each launch returns 1 on success, and 0 when the owner is null, has no zone or the
// launch itself fails.
int LaunchHeavyHoming(game::Actor* owner, const game::HeavyHomingShot& s) {
  world::Zone* zone = owner ? owner->GetZone() : nullptr;
  if (!zone) return 0;
  ProjectileLaunch launch;
  launch.SetLook(s.look, s.lookSize, s.impactEffect, s.impactValue, s.trail, s.trailSpacing, 0.0f, 1);
  launch.SetTarget(s.target, s.facing, s.seekValue, s.seekMode);
  // InitFromShot copies a trail name only when hasTrail is set, and SetTrail is what sets it.
  if (s.trail) launch.SetTrail(s.trail, s.trailSpacing, nullptr);
  launch.SetMotion(s.kind, s.damage, 0.0f, s.splashRadius, 0, s.start, s.aim, owner, s.speed, s.lifetime,
                   s.impactSound);
  launch.SetFlags(s.flags);
  auto* p = new HomingProjectile(0);
  p->SetZone(zone);
  // Must come before LaunchAt, which passes on a plain ShotDesc copy without the target, mode and
  // trail taken here.
  p->InitFromShot(launch);
  if (!p->LaunchAt(launch, zone)) {
    // A refused launch leaves the projectile with this function, so it is freed here.
    delete p;
    return 0;
  }
  return 1;
}

int LaunchHeavyScaled(game::Actor* owner, const game::HeavyScaledShot& s) {
  if (!owner || !owner->GetZone()) return 0;
  Shooter shooter;
  shooter.object = owner;
  shooter.eye = s.soundPoint;
  return LaunchScaledProjectile(shooter, s.soundPoint, s.row, s.damage, s.start, s.target, s.speed, s.lifetime) ? 1
                                                                                                                 : 0;
}

int ThrowHeavyCharge(game::Actor* owner, const game::HeavyCharge& c) {
  world::Zone* zone = owner ? owner->GetZone() : nullptr;
  if (!zone) return 0;
  if (c.kind == 0) {
    return SpawnExplosiveKind0(-1, c.start, c.direction, c.speed, c.damage, c.blastRadius, c.look, c.size, c.effect,
                               c.strength, c.cue, owner, zone)
               ? 1
               : 0;
  }
  // Any kind other than 0 ends up here and gets the fragment settings.
  Explosive* e = SpawnExplosiveKind4(-1, c.start, c.direction, c.speed, c.damage, c.blastRadius, c.look, c.size,
                                     c.effect, c.strength, c.cue, owner, zone);
  if (!e) return 0;
  e->SetDetonation(c.fragments, c.fragmentDamage, c.fragmentBlastRadius, c.fragmentLook, c.fragmentSize,
                   c.fragmentEffect, c.fragmentStrength, c.fragmentCue);
  // Zero or a negative value leaves the explosive's own delay as it is.
  if (c.preFuse > 0.0f) e->SetPreFuseDelay(c.preFuse);
  return 1;
}

void InstallHeavyCreatureWeapons() {
  game::HeavyWeapons w;
  w.homing = &LaunchHeavyHoming;
  w.scaled = &LaunchHeavyScaled;
  w.charge = &ThrowHeavyCharge;
  game::SetHeavyWeapons(w);
}

}  // namespace player
