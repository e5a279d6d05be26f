// The status panel images.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace frontend {

// 1 in every case.
int LoadHudImages();
void FreeHudImages();

}  // namespace frontend
