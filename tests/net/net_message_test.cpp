// Addresses, the message header's bytes, the catalogue of kinds and the
// routing of received messages to their dispatchers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/net_log.h"
#include "net/net_message.h"
#include "net/transport.h"

namespace {

using net::Route;

// The low twelve bits pick the route and the top four bits, the peer, play no part: 0x3001 and
// 0x5001 both carry id 1 and go to the client. Id 3 means slot groups, ids from 100 (0x064) up
// mean a world object, and the other ids tried here (0, 2, 4 and 99) fall to the session.
TEST(NetAddressTest, RoutesByDestinationId) {
  struct Case {
    uint16_t address;
    Route route;
  } cases[] = {
      {0x3001, Route::kClient},      {0x0003, Route::kSlotGroups}, {0x0063, Route::kSession},
      {0x1064, Route::kWorldObject}, {0x2002, Route::kSession},    {0x0000, Route::kSession},
      {0x0004, Route::kSession},     {0xFFFF, Route::kWorldObject}, {0x5001, Route::kClient},
  };
  // Printed in hex so that a failing row can be found in the table above.
  for (const Case& c : cases) EXPECT_EQ(net::RouteOfAddress(c.address), c.route) << std::hex << c.address;
}

TEST(NetAddressTest, PeerHelpers) {
  // The peer nibble 5 stays and the id 0x064 is replaced by 1, the client's id. SamePeer likewise
  // compares just the top four bits, so 0x5001 and 0x5FFF match.
  EXPECT_EQ(net::ClientAddressOf(0x5064), 0x5001);
  EXPECT_EQ(net::SamePeer(0x5001, 0x5FFF), 1);
  EXPECT_EQ(net::SamePeer(0x5001, 0x4001), 0);
  EXPECT_EQ(net::SlotGroupAddress(), 3);
}

// Ids below 100 route to fixed receivers, so the counter must wrap to 100 and not to 0. From 4095
// the three calls hand out 4095, 100 and 101. The argument gives just its peer nibble: the low
// bits of 0x2123 do not reach the result.
TEST(NetAddressTest, AllocationWrapsFrom4095To100) {
  net::SetNetAddressCounter(4095);
  EXPECT_EQ(net::AllocateNetAddress(0x2000), 0x2FFF);
  EXPECT_EQ(net::AllocateNetAddress(0x2123), 0x2000 | 100);
  EXPECT_EQ(net::AllocateNetAddress(0x0000), 101);
  // Leaves the counter at a valid starting id instead of where the three allocations moved it.
  net::SetNetAddressCounter(100);
}

// The result points into a buffer that later calls reuse, so a caller may hold at most four texts
// at once. All four pointers are taken before the first comparison, which would fail if a later
// call had overwritten an earlier text.
TEST(NetAddressTest, FormatAddressHexUsesLow16BitsInFourBuffers) {
  EXPECT_STREQ(net::FormatAddressHex(0x12342345u), "0x00002345");
  const char* a = net::FormatAddressHex(1);
  const char* b = net::FormatAddressHex(2);
  const char* c = net::FormatAddressHex(3);
  const char* d = net::FormatAddressHex(0xFFFF);
  EXPECT_STREQ(a, "0x00000001");
  EXPECT_STREQ(b, "0x00000002");
  EXPECT_STREQ(c, "0x00000003");
  EXPECT_STREQ(d, "0x0000ffff");
}

// The address comes first, low byte first. The next two bytes form one word: length in bits 0-8,
// kind in bits 9-14, the unreliable flag in bit 15. Kind 41 with length 12 gives 41 << 9 | 12 =
// 0x520C, stored as 0C 52. Length 511 and kind 63 are the largest values their fields hold.
TEST(NetMessageHeaderTest, GoldenBytes) {
  struct Case {
    net::NetMessageHeader header;
    uint8_t bytes[4];
  } cases[] = {
      {{0x3001, 56, 0, true}, {0x01, 0x30, 0x38, 0x80}},
      {{0x0000, 20, 24, false}, {0x00, 0x00, 0x14, 0x30}},
      {{0x1064, 511, 63, true}, {0x64, 0x10, 0xFF, 0xFF}},
      {{0x0003, 12, 41, false}, {0x03, 0x00, 0x0C, 0x52}},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    net::WriteNetMessageHeader(out, c.header);
    EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.header.kind;
    net::NetMessageHeader back = net::ReadNetMessageHeader(c.bytes);
    EXPECT_EQ(back.address, c.header.address);
    EXPECT_EQ(back.length, c.header.length);
    EXPECT_EQ(back.kind, c.header.kind);
    EXPECT_EQ(back.unreliable, c.header.unreliable);
  }
}

// An unreliable kind whose catalogue length grows past the limit fails here, before any sender
// meets it.
TEST(NetMessageKindTest, CatalogueKeepsUnusedNumbersFree) {
  for (int kind : {2, 3, 4, 10, 12, 16, 53, 60, 63}) EXPECT_FALSE(net::GetNetKindInfo(kind).used) << kind;
  // Unreliable kinds fit a bundle.
  for (int kind = 0; kind < net::kMsgKindCount; ++kind) {
    const net::NetKindInfo& info = net::GetNetKindInfo(kind);
    if (info.unreliable) {
      EXPECT_LE(info.length, net::kMaxUnreliableBytes) << kind;
    }
  }
  EXPECT_EQ(net::GetNetKindInfo(net::kMsgFullAvatar).length, 416);
  EXPECT_FALSE(net::GetNetKindInfo(net::kMsgFullAvatar).unreliable);
  EXPECT_TRUE(net::GetNetKindInfo(net::kMsgPlayerInput).unreliable);
  // A kind outside 0 to 63, the range of the six-bit field, yields an unused entry, so callers can
  // look a number up before checking its range.
  EXPECT_FALSE(net::GetNetKindInfo(-1).used);
  EXPECT_FALSE(net::GetNetKindInfo(64).used);
}

// Plain copies of what the observer was shown, so the checks can run after the dispatch has
// returned.
struct Seen {
  Route route;
  int kind;
  int length;
  int index;
};

// Gives each test its own selected context, an observer that notes dispatched messages in seen,
// and a log sink that collects text in lines. Both callbacks capture the fixture, so they must not
// be called once it is gone.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = net::CreateNetContext();
    net::SelectNetContext(ctx);
    net::NetObserver o;
    o.onDispatch = [this](Route r, const net::ReceivedMessage& m) {
      seen.push_back({r, m.header.kind, m.length, m.connectionIndex});
    };
    net::SetNetObserver(o);
    core::ResetLogForTests();
    core::SetLogSink([this](std::string_view, std::string_view line) { lines.emplace_back(line); });
  }
  // The context is deselected before it is destroyed, so the selection does not point at freed
  // memory.
  void TearDown() override {
    core::ResetLogForTests();
    net::SelectNetContext(nullptr);
    net::DestroyNetContext(ctx);
  }
  net::NetContext* ctx = nullptr;
  std::vector<Seen> seen;
  std::vector<std::string> lines;
};

// The connection index is not part of the message bytes. It is handed in beside them (7 here) and
// must come out unchanged on all routes.
TEST_F(DispatchTest, RoutesEveryDestinationAndKeepsTheConnection) {
  struct Case {
    uint16_t address;
    Route route;
  } cases[] = {{0x0001, Route::kClient}, {0x2003, Route::kSlotGroups}, {0x0064, Route::kWorldObject},
               {0x0000, Route::kSession}, {0x0002, Route::kSession},   {0x0FFF, Route::kWorldObject}};
  for (const Case& c : cases) {
    uint8_t msg[8] = {};
    net::WriteNetMessageHeader(msg, {c.address, 8, 17, false});
    net::DispatchGameMessage(msg, sizeof msg, 7);
  }
  // Has to be an ASSERT, as the loop below uses positions in seen to index cases.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].route, cases[i].route);
    EXPECT_EQ(seen[i].index, 7);
    EXPECT_EQ(seen[i].kind, 17);
  }
}

// A message is delivered when its length field is at least the four header bytes and at most the
// bytes available. So 4 and 16 pass in a 16-byte buffer while 3 and 17 do not. In the last row the
// three bytes available cannot even hold a header.
TEST_F(DispatchTest, LengthsBelowTheHeaderOrPastTheEndAreDropped) {
  uint8_t msg[16] = {};
  struct Case {
    int lengthField;
    int available;
    bool delivered;
  } cases[] = {{0, 16, false}, {3, 16, false}, {4, 16, true}, {16, 16, true}, {17, 16, false}, {8, 3, false}};
  for (const Case& c : cases) {
    seen.clear();
    net::WriteNetMessageHeader(msg, {0x0001, c.lengthField, 5, false});
    net::DispatchGameMessage(msg, c.available, 0);
    EXPECT_EQ(seen.size(), c.delivered ? 1u : 0u) << c.lengthField << " in " << c.available;
    if (c.delivered) {
      // The length reported is the field's, not the buffer's: 4 in 16 arrives as 4.
      EXPECT_EQ(seen[0].length, c.lengthField);
    }
  }
}

// A message to the host's own client is queued and handed out by the next NetPoll, so a sender is
// not re-entered by its own message. Between BeginImmediateLoopback and EndImmediateLoopback the
// dispatch happens inside the send.
TEST_F(DispatchTest, HostsOwnClientGetsMessagesAtTheNextPollOrAtOnce) {
  uint8_t msg[12] = {};
  net::WriteNetMessageHeader(msg, {0x0001, 12, 37, false});
  EXPECT_EQ(net::SendReliable(msg), 1);
  EXPECT_TRUE(seen.empty()) << "delivered during the send";
  net::NetPoll();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].route, Route::kClient);
  EXPECT_EQ(seen[0].index, 0);

  seen.clear();
  net::BeginImmediateLoopback();
  // Id 0x020 is 32, below 100 and none of the special ids, hence the session route.
  net::WriteNetMessageHeader(msg, {0x0020, 12, 21, false});
  EXPECT_EQ(net::SendUnreliable(msg), 1);
  net::EndImmediateLoopback();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].route, Route::kSession);
}

TEST_F(DispatchTest, MessagesToPeersWithoutAConnectionAreDropped) {
  uint8_t msg[8] = {};
  net::WriteNetMessageHeader(msg, {0x5001, 8, 37, false});
  EXPECT_EQ(net::SendReliable(msg), 0);
  net::WriteNetMessageHeader(msg, {0x0001, 9, 37, false});  // longer than its buffer
  EXPECT_EQ(net::SendReliable(msg), 0);
  // The buffer really holds 300 bytes, so the refusal comes from the limit on unreliable messages;
  // a reliable one may be longer, up to 505.
  uint8_t big[300] = {};
  net::WriteNetMessageHeader(big, {0x0001, 300, 37, false});
  EXPECT_EQ(net::SendUnreliable(big), 0);
  // Loopback delivers at the poll, so seen would be empty before it even if a message had been
  // queued by mistake.
  net::NetPoll();
  EXPECT_TRUE(seen.empty());
}

// The packet header adds 6 bytes: 505 + 6 = 511, the largest number nine bits can hold.
TEST_F(DispatchTest, TheLongestReliableMessageFillsA511BytePacket) {
  uint8_t msg[511] = {};
  net::WriteNetMessageHeader(msg, {0x0001, 505, 37, false});
  EXPECT_EQ(net::SendReliable(msg), 1);
  // One byte more would need a 512-byte packet, which its length field
  // cannot hold.
  net::WriteNetMessageHeader(msg, {0x0001, 506, 37, false});
  EXPECT_EQ(net::SendReliable(msg), 0);
  net::NetPoll();
  // One message after two sends: the refused one left nothing in the queue.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].length, 505);
  bool logged = false;
  for (const std::string& line : lines) logged = logged || line.find("length 506 refused") != std::string::npos;
  EXPECT_TRUE(logged);
}

// 248 packets take 51088 bytes and the 112 left cannot hold another 206, so the remaining 152 of
// the 400 sends return 0. Refusing the newest keeps the older ones intact and in order.
TEST_F(DispatchTest, LoopbackDeliversInOrderAndRefusesWhenFull) {
  uint8_t msg[200] = {};
  int sent = 0;
  for (int i = 0; i < 400; ++i) {
    net::WriteNetMessageHeader(msg, {0x0001, 200, 37, false});
    // Byte 4 is the first after the message header. It numbers the message, and 248 messages fit a
    // byte without repeating.
    msg[4] = static_cast<uint8_t>(i);
    sent += net::SendReliable(msg);
  }
  // 206-byte packets in a 51200-byte queue.
  EXPECT_EQ(sent, 51200 / 206);
  std::vector<int> order;
  net::NetObserver o;
  std::vector<uint8_t> firstBytes;
  o.onDispatch = [&](Route, const net::ReceivedMessage& m) { firstBytes.push_back(m.data[4]); };
  // Replaces the fixture's observer before the poll; the messages are still queued, so the new one
  // sees them all.
  net::SetNetObserver(o);
  net::NetPoll();
  ASSERT_EQ(static_cast<int>(firstBytes.size()), sent);
  for (int i = 0; i < sent; ++i) EXPECT_EQ(firstBytes[i], static_cast<uint8_t>(i));
}

// The switch is tested in both states: the first line must not reach the sink at all, the second
// must arrive under the network log's own file name.
TEST(NetLogTest, WritesOnlyWhileSwitchedOnToItsOwnFile) {
  core::ResetLogForTests();
  std::vector<std::pair<std::string, std::string>> got;
  core::SetLogSink([&](std::string_view file, std::string_view line) { got.emplace_back(file, line); });
  net::NetLogPrintf("frame %d\n", 1);
  EXPECT_TRUE(got.empty());
  net::SetNetLogEnabled(true);
  net::NetLogPrintf("frame %d\n", 2);
  net::SetNetLogEnabled(false);
  bool found = false;
  // Looks for the text instead of counting lines, so further lines in the sink do no harm.
  for (auto& [file, line] : got) {
    if (line.find("frame 2") != std::string::npos) {
      found = true;
      EXPECT_EQ(file, net::kNetLogName);
    }
  }
  EXPECT_TRUE(found);
  // The sink refers to the local vector got, so it must be gone before the test returns.
  core::ResetLogForTests();
}

}  // namespace
