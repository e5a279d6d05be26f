// The creatures' lobbed charges and shots made into real explosives and
// projectiles: the player module hands its spawners to the creature classes
// at start-up. Host only; main thread.
#pragma once

namespace game {
class Actor;
struct LeafShot;
}  // namespace game

namespace player {

// Keeps the creature classes' other services and sets their lob and launch.
void InstallCreatureOrdnance();

// A creature's shot in its zone: a seeking shot becomes a homing projectile
// that follows the shot's target (or searches by its mode), any other one a
// projectile of the shot's class (plain, typed or ballistic). 1 launched; 0
// when the owner has no zone or the projectile would not go.
int LaunchCreatureShot(game::Actor* owner, const game::LeafShot& shot);

}  // namespace player
