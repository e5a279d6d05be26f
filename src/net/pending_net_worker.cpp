// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "net/pending_net_worker.h"

namespace net {

int StartNetWorker() { return 1; }
void StopNetWorker() {}

}  // namespace net
