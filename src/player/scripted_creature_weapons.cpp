// The final creature's own weapons on the player launchers, the camera shake
// of its death, handed to the game's creature at start-up.
#include "player/scripted_creature_weapons.h"

#include "game/scripted_creature.h"
#include "player/camera.h"
#include "player/launchers.h"

namespace player {

namespace {

// Without an owner the shooter keeps its null object and its default eye point, so the position is
// never read through a null pointer.
Shooter ShooterOf(game::Actor* owner) {
  Shooter s;
  s.object = owner;
  if (owner) s.eye = owner->Position();
  return s;
}

// The creature's side wants a number, so the launcher's pointer is reduced to 1 for a shot and 0
// for none.
int Ray(game::Actor* owner, const game::ScriptedRayShot& shot) {
  return LaunchRayProjectile(ShooterOf(owner), shot.soundPoint, shot.row, shot.damage, shot.splashRadius, shot.start,
                             shot.target, shot.speed, shot.lifetime) != nullptr
             ? 1
             : 0;
}

int Scatter(game::Actor* owner, const game::ScriptedScatterShot& shot) {
  return LaunchScatterProjectile(ShooterOf(owner), shot.safePoint, shot.delay, shot.damage, shot.start, shot.target,
                                 shot.speed, shot.lifetime, shot.playSound)
             ? 1
             : 0;
}

int Seeking(game::Actor* owner, const game::ScriptedSeekingShot& shot) {
  LaunchSeekingProjectile(ShooterOf(owner), shot.soundPoint, shot.row, shot.delay, shot.damage, shot.splashRadius,
                          shot.start, shot.aimPoint, shot.targetPoint, shot.viewVector, shot.speed, shot.lifetime);
  // The launcher's outcome is not looked at, so 1 says that the request was passed on, not that a
  // shot is flying.
  return 1;
}

}  // namespace

void InstallScriptedCreatureWeapons() {
  // The installed set is fetched, four entries are replaced and the whole is handed back, which
  // keeps whatever else it held.
  game::ScriptedWorld w = game::GetScriptedWorld();
  w.ray = &Ray;
  w.scatter = &Scatter;
  w.seeking = &Seeking;
  w.cameraShake = &SendCameraShake;
  game::InstallScriptedWorld(w);
}

}  // namespace player
