// The session dispatcher and the peer welcome and drop. Until the session
// layer exists, these log what they receive and do nothing more.
// TODO(issue session layer): names, welcome message and peer list.
#include "net/session_dispatch.h"

#include "core/log.h"
#include "net/net_log.h"

namespace net {

void SessionDispatch(const ReceivedMessage& message) {
  NetLogPrintf("session: kind %d, %d bytes from index %d dropped\n", message.header.kind, message.length,
               message.connectionIndex);
}

void WelcomePeer(NetAddress peer, int connectionIndex) {
  core::Log(core::Channel::kNet, core::Level::kInfo, "peer %s joined at index %d", FormatAddressHex(peer),
            connectionIndex);
}

void DropPeer(int connectionIndex) {
  core::Log(core::Channel::kNet, core::Level::kInfo, "peer at index %d dropped", connectionIndex);
}

}  // namespace net
