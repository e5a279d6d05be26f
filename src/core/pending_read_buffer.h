// The read-buffer pool as start-up and shut-down see it.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace core {

void InitReadBuffers();
void FreeReadBuffers();

}  // namespace core
