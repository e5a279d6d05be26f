// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/view.h"

namespace render {

void InitView() {}
void UpdateViewPlanes() {}

}  // namespace render
