// The own player's two records reach the status panel's receivers only from
// the host's connection and only at their full length, whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/client_dispatch.h"
#include "net/net_message.h"

namespace {

// The receivers below are lambdas without captures, so what they hear is kept at file scope.
int gOwn = 0, gStatus = 0;
int gOwnLength = 0, gStatusLength = 0;

// A record counts when it comes over connection 0, the host's, and is long enough: 56 bytes for
// the own state, 28 for the status. One byte less, or another connection, and the receiver is not
// called.
TEST(OwnRecordsDispatchTest, OnlyTheHostsWholeRecordsAreHeard) {
  net::SetOwnStateReceiver([](const uint8_t*, int length) {
    ++gOwn;
    gOwnLength = length;
  });
  net::SetStatusReceiver([](const uint8_t*, int length) {
    ++gStatus;
    gStatusLength = length;
  });
  std::vector<uint8_t> bytes(64, 0);
  struct Case {
    int kind, length, connection;
    int own, status;
  };
  const Case cases[] = {
      {net::kMsgOwnPlayerState, 56, 0, 1, 0}, {net::kMsgOwnPlayerState, 55, 0, 0, 0},
      {net::kMsgOwnPlayerState, 56, 1, 0, 0}, {net::kMsgOwnPlayerState, 56, -1, 0, 0},
      {net::kMsgStatusPanel, 28, 0, 0, 1},    {net::kMsgStatusPanel, 27, 0, 0, 0},
      {net::kMsgStatusPanel, 28, 3, 0, 0},    {net::kMsgStatusPanel, 64, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", " << c.length << " bytes from " << c.connection);
    gOwn = gStatus = 0;
    net::ReceivedMessage m;
    m.data = bytes.data();
    m.length = c.length;
    m.header.kind = c.kind;
    m.connectionIndex = c.connection;
    net::ClientDispatch(m);
    EXPECT_EQ(gOwn, c.own);
    EXPECT_EQ(gStatus, c.status);
    // Checked just after a delivery, as the lengths are not cleared between cases.
    if (c.own) {
      EXPECT_EQ(gOwnLength, 56);
    }
    // The 64-byte message is accepted too, but the receiver is handed 28 bytes, so it never sees
    // the surplus.
    if (c.status) {
      EXPECT_EQ(gStatusLength, 28);
    }
  }
  net::SetOwnStateReceiver(nullptr);
  net::ResetStatusRecordForTests();
}

}  // namespace
