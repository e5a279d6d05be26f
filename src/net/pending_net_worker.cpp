// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "net/pending_net_worker.h"

namespace net {

int StartNetWorker() { return 1; }
void StopNetWorker() {}

}  // namespace net
