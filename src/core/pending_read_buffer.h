// The read-buffer pool as start-up and shut-down see it.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace core {

void InitReadBuffers();
void FreeReadBuffers();

}  // namespace core
