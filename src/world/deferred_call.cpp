// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "world/deferred_call.h"

namespace world {

void InitDeferredCalls() {}
void RunDeferredCalls() {}

}  // namespace world
