// The client dispatch takes debris bursts only from the host's connection and
// hands the whole message to the installed receiver.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/client_dispatch.h"
#include "net/net_message.h"

namespace {

int gReceived = 0;
int gLength = 0;

void Receive(const uint8_t*, int length) {
  ++gReceived;
  gLength = length;
}

TEST(DebrisDispatchTest, OnlyTheHostsConnectionIsHeard) {
  gReceived = 0;
  net::SetDebrisReceiver(&Receive);
  std::vector<uint8_t> bytes(28, 0);
  net::ReceivedMessage m;
  m.data = bytes.data();
  m.length = 28;
  m.header.kind = net::kMsgDebris;
  struct Case {
    int connection;
    int received;
  };
  for (const Case& c : {Case{1, 0}, Case{-2, 0}, Case{7, 0}, Case{0, 1}}) {
    SCOPED_TRACE(c.connection);
    gReceived = 0;
    m.connectionIndex = c.connection;
    net::ClientDispatch(m);
    EXPECT_EQ(gReceived, c.received);
  }
  EXPECT_EQ(gLength, 28);
  net::SetDebrisReceiver(nullptr);
  gReceived = 0;
  net::ClientDispatch(m);
  EXPECT_EQ(gReceived, 0);
}

}  // namespace
