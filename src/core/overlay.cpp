// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/overlay.h"

#include "core/app_state.h"

namespace core {

void CycleOverlayPage() {}
void RequestStatsLog() {
  FrameStats& fs = GetFrameStats();
  if (!fs.logActive) fs.logRequested = 1;
}

}  // namespace core
