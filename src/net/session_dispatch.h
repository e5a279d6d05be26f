// The session layer's entry points that the transport calls: the session
// dispatcher (destination ids 0, 2 and 4..99), the welcome of a joined peer and
// the drop of a failed one. Main thread.
#pragma once

#include "net/net_message.h"

namespace net {

void SessionDispatch(const ReceivedMessage& message);
// A client at this connection index has joined; peer is its session address.
void WelcomePeer(NetAddress peer, int connectionIndex);
// The client connection at this index (1..15) has failed and was dropped.
void DropPeer(int connectionIndex);

}  // namespace net
