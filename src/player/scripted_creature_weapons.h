// Hands the final creature its launches and its death's camera shake.
#pragma once

namespace player {

// Start-up, after the projectile spawners.
void InstallScriptedCreatureWeapons();

}  // namespace player
