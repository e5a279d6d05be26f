// The client dispatcher: every game message addressed to a client
// (destination id 1). Main thread.
#pragma once

#include "net/net_message.h"

namespace net {

void ClientDispatch(const ReceivedMessage& message);

// Bursts of debris pieces (kind 48), taken only from the host's connection;
// the visual-effects layer installs the receiver.
using DebrisReceiver = void (*)(const uint8_t* message, int length);
void SetDebrisReceiver(DebrisReceiver receiver);

}  // namespace net
