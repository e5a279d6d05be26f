// The network worker thread as start-up and shut-down see it.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace net {

// 1 when the worker thread started.
int StartNetWorker();
void StopNetWorker();

}  // namespace net
