// The client dispatcher. Until the client layer and its replicas exist, a
// message is logged and dropped.
// TODO(issue client layer): act on each kind as the client dispatch does.
#include "net/client_dispatch.h"

#include "net/net_log.h"

namespace net {

void ClientDispatch(const ReceivedMessage& message) {
  NetLogPrintf("client: kind %d, %d bytes from index %d dropped\n", message.header.kind, message.length,
               message.connectionIndex);
}

}  // namespace net
