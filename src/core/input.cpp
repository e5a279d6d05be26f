// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/input.h"

namespace core {

void InitInput() {}
void ShutdownDirectInput() {}
void ClearActionBindings() {}

}  // namespace core
