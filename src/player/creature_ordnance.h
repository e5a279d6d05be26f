// The creatures' lobbed charges made into real explosives: the player
// module hands its explosive spawners to the creature classes at start-up.
// Host only; main thread.
#pragma once

namespace player {

// Keeps the creature classes' other services and sets their lob.
void InstallCreatureOrdnance();

}  // namespace player
