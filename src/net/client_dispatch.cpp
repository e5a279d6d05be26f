// The client dispatcher. Kinds the client layer does not handle yet are
// logged and dropped.
// TODO(issue client layer): act on each kind as the client dispatch does.
#include "net/client_dispatch.h"

#include "core/sound_system.h"
#include "net/net_log.h"

namespace net {

void ClientDispatch(const ReceivedMessage& message) {
  switch (message.header.kind) {
    case kMsgPositionalSound:
      // A sound the host heard; it sounds here at the place it was made.
      core::HandlePositionalSoundMessage(message.data, message.length);
      return;
    default:
      break;
  }
  NetLogPrintf("client: kind %d, %d bytes from index %d dropped\n", message.header.kind, message.length,
               message.connectionIndex);
}

}  // namespace net
