// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "player/weapon_table.h"

namespace player {

int LoadWeaponTableFile() { return 1; }

}  // namespace player
