// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "net/pending_net_message.h"

namespace net {

void ServiceNetwork() {}
void NetLogPrintf(const char*, ...) {}

}  // namespace net
