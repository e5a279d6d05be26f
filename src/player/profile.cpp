// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "player/profile.h"

namespace player {

void InitProfiles() {}
void ShutdownProfiles() {}

}  // namespace player
