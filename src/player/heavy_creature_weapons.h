// The heavy creatures' shots made into projectiles and explosives: the
// homing pairs, the scaled heavy shot and the thrown charges. Host only;
// main thread.
#pragma once

namespace game {
class Actor;
struct HeavyHomingShot;
struct HeavyScaledShot;
struct HeavyCharge;
}  // namespace game

namespace player {

// Installs the three launches below in the game's heavy creatures.
void InstallHeavyCreatureWeapons();
int LaunchHeavyHoming(game::Actor* owner, const game::HeavyHomingShot& shot);
int LaunchHeavyScaled(game::Actor* owner, const game::HeavyScaledShot& shot);
int ThrowHeavyCharge(game::Actor* owner, const game::HeavyCharge& charge);

}  // namespace player
