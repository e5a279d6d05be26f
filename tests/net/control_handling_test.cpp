// What a host and a client do with control records and datagrams that claim
// more than their sender may: slots, peer numbers, datagram addresses and
// texts taken from a packet are checked against the connection they came on,
// and what is refused is logged at a bounded rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/detail/net_context.h"
#include "net_harness.h"
#include "platform/clock.h"

namespace {

using nettest::NetHarness;
using nettest::RawPeer;
using nettest::TestPeer;

using Bytes = std::vector<uint8_t>;

Bytes Record(int typeByte, int index) {
  Bytes r(net::kControlRecordBytes);
  net::InitControlRecord(r.data(), typeByte, index);
  return r;
}

// One context set up by hand: a host (loopback at 0, clients at 1 and 2, a
// pending connection at 16) or a joining client (host at 0, loopback at 1).
// The socket connections have no socket: what is sent on them goes nowhere.
class ControlHandlingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock);
    core::ResetLogForTests();
    core::SetLogSink([this](std::string_view, std::string_view line) { lines.emplace_back(line); });
    ctx = net::CreateNetContext();
    net::SelectNetContext(ctx);
    net::NetObserver o;
    o.onShowText = [this](const std::string& t) { texts.push_back(t); };
    o.onWelcomePeer = [this](net::NetAddress peer, int index) { welcomed.emplace_back(peer, index); };
    net::SetNetObserver(o);
  }
  void TearDown() override {
    net::SelectNetContext(nullptr);
    net::DestroyNetContext(ctx);
    core::ResetLogForTests();
    platform::SetClock(nullptr);
  }

  void MakeHost() {
    std::lock_guard<std::recursive_mutex> lock(ctx->lock);
    ctx->hosting = true;
    ctx->description.maxPlayers = 8;
    ctx->description.playerCount = 3;
    for (int i : {1, 2, 16}) ctx->table[i] = std::make_unique<net::SocketConnection>();
  }

  void MakeClient() {
    std::lock_guard<std::recursive_mutex> lock(ctx->lock);
    net::MoveLocalConnection(1);
    ctx->table[0] = std::make_unique<net::SocketConnection>();
  }

  static void Handle(const Bytes& record, int index, bool viaDatagram = false) {
    net::ControlSource source;
    source.connectionIndex = index;
    source.viaDatagram = viaDatagram;
    net::HandleControlPacket(record.data(), static_cast<int>(record.size()), source);
  }

  bool SawText(const std::string& part) const {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }

  platform::FakeClock clock;
  net::NetContext* ctx = nullptr;
  std::vector<std::string> lines;
  std::vector<std::string> texts;
  std::vector<std::pair<net::NetAddress, int>> welcomed;
};

TEST_F(ControlHandlingTest, JoinedNoticeWelcomesTheSenderNotTheSlotItNames) {
  MakeHost();
  Bytes joined = Record(net::kControlJoined, 0);
  joined[55] = 5;  // claims slot 5
  Handle(joined, 2);
  ASSERT_EQ(welcomed.size(), 1u);
  EXPECT_EQ(welcomed[0].first, 0x2000);
  EXPECT_EQ(welcomed[0].second, 2);
  // Once per peer; not from a pending connection, not as a datagram.
  Handle(joined, 2);
  Handle(joined, 16);
  Handle(joined, 1, true);
  EXPECT_EQ(welcomed.size(), 1u);
  Handle(joined, 1);
  ASSERT_EQ(welcomed.size(), 2u);
  EXPECT_EQ(welcomed[1].second, 1);
}

TEST_F(ControlHandlingTest, SlotAssignmentsAreTakenOnlyFromTheHostsStream) {
  MakeClient();
  struct Case {
    int slot;
    int from;
    bool viaDatagram;
    int localAfter;
  } cases[] = {
      {3, 0, true, 1},   // a datagram
      {0, 0, false, 1},  // the host's own index
      {16, 0, false, 1}, {-1, 0, false, 1}, {200, 0, false, 1},
      {4, 1, false, 1},  // from the own loopback
      {4, 0, false, 4},  // the real one
  };
  for (const Case& c : cases) {
    Bytes assign = Record(net::kControlSlotAssignment, 0);
    uint32_t slot = static_cast<uint32_t>(c.slot);
    for (int i = 0; i < 4; ++i) assign[static_cast<size_t>(59 + i)] = static_cast<uint8_t>(slot >> (8 * i));
    Handle(assign, c.from, c.viaDatagram);
    EXPECT_EQ(net::GetLocalIndex(), c.localAfter) << "slot " << c.slot << " from " << c.from;
  }
  // A host takes no slot from anyone.
  net::SelectNetContext(nullptr);
  NetHarness h;
  TestPeer& host = h.AddPeer(0x0A000001);
  NetHarness::Select(host);
  Bytes assign = Record(net::kControlSlotAssignment, 0);
  assign[59] = 2;
  Handle(assign, 0);
  EXPECT_EQ(net::GetLocalIndex(), 0);
  net::SelectNetContext(ctx);
}

TEST_F(ControlHandlingTest, RelayedTextsKeepTheirTrueSender) {
  MakeHost();
  // Peer 1 claims to be the host (byte 4 = 0): the host must still see it,
  // since only the true sender is left out.
  Bytes relay = Record(net::kControlRelayText | net::kControlDatagramBit, 0);
  relay[4] = 0;
  std::strcpy(reinterpret_cast<char*>(relay.data() + 5), "claims the host");
  Handle(relay, 1);
  // And as the system (255), which would include itself.
  relay[4] = 255;
  std::strcpy(reinterpret_cast<char*>(relay.data() + 5), "claims the system");
  Handle(relay, 1);
  // The host's own announcement (from its loopback) may exclude itself.
  relay[4] = 0;
  std::strcpy(reinterpret_cast<char*>(relay.data() + 5), "host's own chat");
  Handle(relay, 0);
  net::NetPoll();
  EXPECT_TRUE(SawText("claims the host"));
  EXPECT_TRUE(SawText("claims the system"));
  EXPECT_FALSE(SawText("host's own chat"));
}

TEST_F(ControlHandlingTest, TextsWithoutATerminatorAreDroppedWithALogLine) {
  MakeClient();
  Bytes show = Record(net::kControlShowText, 0);
  std::memset(show.data() + 4, 'x', 100);
  Handle(show, 0);
  Bytes refused = Record(net::kControlRefused | net::kControlDatagramBit, 17);
  std::memset(refused.data() + 4, 'y', 100);
  Handle(refused, 0, true);
  net::NetPoll();
  EXPECT_FALSE(SawText("xxxx"));
  EXPECT_FALSE(SawText("yyyy"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("unterminated") != std::string::npos; }));
  // A text that ends inside the record is shown.
  show[50] = 0;
  Handle(show, 0);
  net::NetPoll();
  EXPECT_TRUE(SawText("xxxx"));
  net::SelectNetContext(nullptr);

  // On the host, a relay text that runs to the end of the record.
  net::NetContext* host = net::CreateNetContext();
  net::SelectNetContext(host);
  {
    std::lock_guard<std::recursive_mutex> lock(host->lock);
    host->table[1] = std::make_unique<net::SocketConnection>();
  }
  std::vector<std::string> hostTexts;
  net::NetObserver o;
  o.onShowText = [&](const std::string& t) { hostTexts.push_back(t); };
  net::SetNetObserver(o);
  Bytes relay = Record(net::kControlRelayText | net::kControlDatagramBit, 0);
  std::memset(relay.data() + 5, 'z', 99);
  Handle(relay, 1);
  net::NetPoll();
  EXPECT_TRUE(hostTexts.empty());
  net::SelectNetContext(nullptr);
  net::DestroyNetContext(host);
  net::SelectNetContext(ctx);
}

TEST_F(ControlHandlingTest, RefusedPacketsAreLoggedAtABoundedRate) {
  MakeClient();
  Bytes show = Record(net::kControlShowText, 0);
  std::strcpy(reinterpret_cast<char*>(show.data() + 4), "from a stranger");
  auto refusedLines = [&] {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("refused") != std::string::npos; });
  };
  for (int i = 0; i < 200; ++i) Handle(show, 5);
  long inFirstSecond = refusedLines();
  EXPECT_GE(inFirstSecond, 1);
  EXPECT_LE(inFirstSecond, 25);
  // The next window says how many were left out, and logs again.
  clock.AdvanceMs(1000);
  Handle(show, 5);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("more refused packets") != std::string::npos; }));
  EXPECT_GT(refusedLines(), inFirstSecond + 1);
  EXPECT_FALSE(SawText("from a stranger"));
}

// A game datagram is taken only from the datagram address of the peer it
// names, even when another connection shares that address.
TEST(DatagramSenderTest, TheClaimedPeersOwnAddressDecides) {
  platform::SocketLayer& layer = platform::GetSocketLayer();
  net::NetContext* ctx = net::CreateNetContext();
  net::SelectNetContext(ctx);
  std::vector<int> deliveredFrom;
  net::NetObserver o;
  o.onDispatch = [&](net::Route, const net::ReceivedMessage& m) { deliveredFrom.push_back(m.connectionIndex); };
  net::SetNetObserver(o);
  int own = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kDatagram);
  platform::SocketEndpoint ownAt{platform::kIpLoopback, 0};
  ASSERT_TRUE(layer.Bind(own, ownAt) && layer.GetLocalEndpoint(own, &ownAt) && layer.SetNonBlocking(own, true));
  ctx->datagramSocket = own;
  RawPeer raw;
  ASSERT_TRUE(raw.OpenDatagram());
  {
    std::lock_guard<std::recursive_mutex> lock(ctx->lock);
    for (int i : {1, 2, 3}) {
      auto conn = std::make_unique<net::SocketConnection>();
      // 1 and 2 share the raw peer's address; 3 is elsewhere.
      conn->SetDatagramPeer(platform::kIpLoopback, i == 3 ? uint16_t(raw.datagramPort() + 1) : raw.datagramPort());
      ctx->table[i] = std::move(conn);
    }
  }
  auto message = nettest::MakeMessage(0x0064, 17, 12, 0);
  for (int claimed : {2, 3, 1}) {
    auto bundle = nettest::BundlePacket({message}, claimed, 1);
    raw.SendDatagram(bundle.data(), static_cast<int>(bundle.size()), ownAt.port);
  }
  for (int i = 0; i < 2000 && deliveredFrom.size() < 2; ++i) {
    net::ReceiveDatagrams();
    if (deliveredFrom.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  net::ReceiveDatagrams();
  EXPECT_EQ(deliveredFrom, (std::vector<int>{2, 1}));
  ctx->datagramSocket = -1;
  layer.Close(own);
  net::SelectNetContext(nullptr);
  net::DestroyNetContext(ctx);
}

// A joining client may not name another connection's datagram port as its
// own: the host would send that peer's bundles to it.
TEST(DatagramSenderTest, AJoinNamingAnotherPeersDatagramPortIsClosed) {
  NetHarness h;
  TestPeer& host = h.AddPeer(0x0A000001);
  TestPeer& ann = h.AddPeer(0x0A000011);
  int port = h.Host(host, 8, "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "");
  ASSERT_GE(a, 1);
  NetHarness::Select(ann);
  uint16_t annPort = net::GetBoundGamePort();
  net::SelectNetContext(nullptr);

  RawPeer evil;
  ASSERT_TRUE(evil.Connect(port));
  ASSERT_TRUE(evil.OpenDatagram());
  auto hello = RawPeer::Hello(0);
  auto join = evil.JoinRequest("Evil", "");
  join[45] = static_cast<uint8_t>(annPort);
  join[46] = static_cast<uint8_t>(annPort >> 8);
  ASSERT_TRUE(evil.SendStream(hello.data(), 104));
  ASSERT_TRUE(evil.SendStream(join.data(), 104));
  ASSERT_TRUE(h.PollUntil([&] {
    evil.Drain();
    return evil.closed();
  }));
  EXPECT_LT(evil.AssignedSlot(), 1);
  EXPECT_EQ(host.welcomed.size(), 1u);
  // Ann is still served.
  NetHarness::Select(host);
  net::SendUnreliable(nettest::MakeMessage(uint16_t(a << 12 | 1), 40, 8, 1));
  net::SelectNetContext(nullptr);
  EXPECT_TRUE(h.PollUntil([&] { return ann.CountKind(40) == 1; }));
}

}  // namespace
