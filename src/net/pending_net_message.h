// Message routing and the network log as the frame loop sees them.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

#include "core/log.h"

namespace net {

// Polls the transport and routes what came in.
void ServiceNetwork();
// One line to the network log while its switch is on.
void NetLogPrintf(const char* fmt, ...) GAME_PRINTF(1, 2);

}  // namespace net
