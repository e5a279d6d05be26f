// Player profiles and the saved-player lists.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace player {

void InitProfiles();
void ShutdownProfiles();

}  // namespace player
