// The launchers' seeking, guided and scatter launches made into homing and
// typed projectiles (replacing the launchers' recording seam). Host only;
// main thread.
#pragma once

#include "player/launchers.h"

namespace player {

void InstallProjectileSpawners();
void SpawnHomingLaunch(const HomingLaunch& launch);
void SpawnTypedLaunch(const TypedLaunch& launch);

}  // namespace player
