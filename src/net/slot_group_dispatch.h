// The slot groups' dispatcher (destination id 3). Main thread.
#pragma once

#include "net/net_message.h"

namespace net {

void SlotGroupDispatch(const ReceivedMessage& message);

}  // namespace net
