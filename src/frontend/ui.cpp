// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "frontend/ui.h"

namespace frontend {

void InitUi() {}
void ShutdownUi() {}

}  // namespace frontend
