// The weapon parameter tables.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace player {

// 1 when there is no table file or it was read, 0 on a read failure.
int LoadWeaponTableFile();

}  // namespace player
