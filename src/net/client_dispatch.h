// The client dispatcher: every game message addressed to a client
// (destination id 1). Main thread.
#pragma once

#include "net/net_message.h"

namespace net {

void ClientDispatch(const ReceivedMessage& message);

}  // namespace net
