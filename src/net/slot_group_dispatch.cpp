// The slot groups' dispatcher. Until the slot groups exist, a message is
// logged and dropped.
// TODO(issue slot groups): hand each message to its slot group.
#include "net/slot_group_dispatch.h"

#include "net/net_log.h"

namespace net {

void SlotGroupDispatch(const ReceivedMessage& message) {
  NetLogPrintf("slot groups: kind %d, %d bytes from index %d dropped\n", message.header.kind, message.length,
               message.connectionIndex);
}

}  // namespace net
