// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "frontend/hud.h"

namespace frontend {

int LoadHudImages() { return 1; }
void FreeHudImages() {}

}  // namespace frontend
