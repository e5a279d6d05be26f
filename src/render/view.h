// The 3-D view: projection and view planes.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace render {

void InitView();
void UpdateViewPlanes();

}  // namespace render
