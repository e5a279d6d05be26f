// The client dispatcher. Zone confirmations and zone change orders go to the
// zone travel, heard sounds to the sound system; the kinds the replicas,
// effects and texts take are logged and dropped until those layers exist.
// TODO(issue 16): act on the replica, effect and text kinds.
#include "net/client_dispatch.h"

#include "core/sound_system.h"
#include "net/client_zones.h"
#include "net/net_log.h"

namespace net {

void ClientDispatch(const ReceivedMessage& message) {
  switch (message.header.kind) {
    case kMsgZoneSubscribed:
      HandleZoneSubscribed(message);
      return;
    case kMsgZoneChangeOrder:
      HandleZoneChangeOrder(message);
      return;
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
