// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "net/pending_net_message.h"

namespace net {

void ServiceNetwork() {}
void NetLogPrintf(const char*, ...) {}

}  // namespace net
