// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "game/task_kinds.h"

namespace game {

void CreateRouteTaskKinds() {}
void CreateBuiltinTaskKinds() {}

}  // namespace game
