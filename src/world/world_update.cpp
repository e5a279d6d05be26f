// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "world/world_update.h"

namespace world {

void InitWorld() {}
void ShutdownWorld() {}
void UpdateWorld(int, float) {}
void ClearBspMovers() {}

}  // namespace world
