// The statistics overlay and the statistics log request.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace core {

// Steps the statistics overlay to its next page.
void CycleOverlayPage();
// Asks for one statistics log sample; ignored while one is being taken.
void RequestStatsLog();

}  // namespace core
