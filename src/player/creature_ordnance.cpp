// A creature's lobbed charge becomes an explosive of its kind in the
// creature's zone; a delayed burst gets its fragments and pre-fuse delay.
// Its shots become projectiles there: seeking missiles homing ones, the
// rest of the class they ask for.
#include "player/creature_ordnance.h"

#include "game/actor_world.h"
#include "game/leaf_creatures.h"
#include "player/explosive.h"
#include "player/homing_projectile.h"
#include "player/projectile_c.h"

namespace player {

namespace {

int SpawnCreatureLob(game::Actor* owner, const game::LeafLob& lob) {
  if (!owner) return 0;
  world::Zone* zone = owner->GetZone();
  if (!zone) return 0;
  Explosive* e = nullptr;
  if (lob.kind == 4) {
    e = SpawnExplosiveKind4(-1, lob.start, lob.direction, lob.speed, lob.damage, lob.blastRadius, lob.look,
                            lob.size, lob.effect, lob.strength, lob.cue, owner, zone);
    if (e) {
      e->SetDetonation(lob.fragments, lob.fragmentDamage, lob.fragmentBlastRadius, lob.fragmentLook,
                       lob.fragmentSize, lob.fragmentEffect, lob.fragmentStrength, lob.fragmentCue);
      e->SetPreFuseDelay(lob.preFuse);
    }
  } else {
    e = SpawnExplosiveKind0(-1, lob.start, lob.direction, lob.speed, lob.damage, lob.blastRadius, lob.look,
                            lob.size, lob.effect, lob.strength, lob.cue, owner, zone);
  }
  return e ? 1 : 0;
}

// Into the zone, or deleted when it would not go.
int Launch(Projectile* p, world::Zone* zone, const ShotDesc& shot) {
  p->SetZone(zone);
  p->InitFromShot(shot);
  if (!p->LaunchAt(shot, zone)) {
    delete p;
    return 0;
  }
  return 1;
}

void Describe(ShotDesc& d, game::Actor* owner, const game::LeafShot& s) {
  d.SetLook(s.look, s.lookSize, s.impactEffect, s.impactValue, s.trail, s.trailSpacing, 0.0f, s.trail ? 1 : 0);
  d.SetMotion(s.kind, s.damage, 0.0f, s.splashRadius, 0, s.start, s.target, owner, s.speed, s.lifetime,
              s.impactSound);
  d.SetFlags(s.flags);
}

// An actor's own shot: a typed projectile of its kind, with the look and
// motion the actor gives and no splash.
void LaunchActorShot(game::Actor* actor, const game::ActorShot& s) {
  game::Actor* owner = s.owner ? s.owner : actor;
  world::Zone* zone = owner ? owner->GetZone() : nullptr;
  if (!zone) return;
  ShotDesc shot;
  shot.SetLook(s.look, s.size, nullptr, 0.0f, nullptr, 0.0f, 0.0f, 1);
  shot.SetMotion(s.kind, s.damage, 0.0f, 0.0f, 0, s.start, s.target, owner, s.speed, s.lifetime, s.last);
  Launch(new ProjectileC(s.kind), zone, shot);
}

}  // namespace

int LaunchCreatureShot(game::Actor* owner, const game::LeafShot& s) {
  world::Zone* zone = owner ? owner->GetZone() : nullptr;
  if (!zone) return 0;
  if (s.seeking) {
    ProjectileLaunch launch;
    Describe(launch, owner, s);
    launch.SetTarget(s.seekTarget, s.forward, s.seekValue, s.seekMode);
    if (s.trail) launch.SetTrail(s.trail, s.trailSpacing, nullptr);
    return Launch(new HomingProjectile(0), zone, launch);
  }
  ShotDesc shot;
  Describe(shot, owner, s);
  Projectile* p = nullptr;
  if (s.projectileClass == kTypedProjectileClassId) {
    p = new ProjectileC(s.kind);
  } else if (s.projectileClass == kBallisticProjectileClassId) {
    p = new BallisticProjectile(0);
  } else {
    p = new Projectile(0);
  }
  return Launch(p, zone, shot);
}

void InstallCreatureOrdnance() {
  game::LeafWorld w = game::GetLeafWorld();
  w.lob = &SpawnCreatureLob;
  w.launch = &LaunchCreatureShot;
  game::SetLeafWorld(w);
  game::SetActorShotLauncher(&LaunchActorShot);
}

}  // namespace player
