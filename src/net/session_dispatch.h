// The session layer's entry points that the transport calls: the session
// dispatcher (destination ids 0, 2 and 4..99), the welcome of a joined peer and
// the drop of a failed one; and the forwarding of player messages to the zone
// that holds the sender's avatar. Main thread.
//
// Every claim a message makes about its sender (a player slot, a client
// address) is checked against the connection it arrived on: a message that
// names another player is logged and dropped.
#pragma once

#include "net/net_message.h"

namespace net {

void SessionDispatch(const ReceivedMessage& message);
// A client at this connection index has joined; peer is its session address.
void WelcomePeer(NetAddress peer, int connectionIndex);
// The client connection at this index (1..15) has failed and was dropped.
void DropPeer(int connectionIndex);
void RemovePeerNode(NetAddress peer);
// Kinds 17 and 51: the zone of the player slot in bits 0-3 of the int at byte 4.
void ForwardToPlayerZone(const ReceivedMessage& message);
// Kind 52: byte 4 the sender's slot, the text from byte 5.
void HandleChatMessage(const ReceivedMessage& message);

// The player slot of the peer a message arrived from, or -1 when that
// connection has no player.
int SenderSlot(const ReceivedMessage& message);

}  // namespace net
