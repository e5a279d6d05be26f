// A host and several clients in one process on 127.0.0.1, each with a
// transport context of its own: joining, reliable and unreliable messages
// routed to their dispatchers, the host's own client over the loopback, the
// text relay, refusals and retries, lost hosts and lost clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/app_state.h"
#include "core/log.h"
#include "net/net_log.h"
#include "net/net_worker.h"
#include "net_harness.h"
#include "platform/clock.h"

namespace {

using nettest::Got;
using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::Send;
using nettest::TestPeer;

// Runs real transports against each other over loopback sockets and checks what each side's
// recorder caught. A test adds peers to a NetHarness, hosts on one and joins from the others, then
// sends and polls until the messages, texts or slots it waits for show up. The net functions act
// on whichever context is selected, so direct calls sit between a Select and a
// SelectNetContext(nullptr). Delivery needs polling: checks that something arrived follow
// PollUntil, and checks that nothing arrived follow some extra PollRounds.
constexpr uint32_t kHostIp = 0x0A000001;

uint32_t ClientIp(int k) { return 0x0A000010u + static_cast<uint32_t>(k); }

// Leaves no context selected on return, so a caller that had one selected must select it again.
// That also makes it usable inside a PollUntil condition.
int LocalIndexOf(TestPeer& p) {
  NetHarness::Select(p);
  int i = net::GetLocalIndex();
  net::SelectNetContext(nullptr);
  return i;
}

TEST(TransportLoopbackTest, HostAndThreeClientsExchangeRoutedMessages) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(ClientIp(1));
  TestPeer& bob = h.AddPeer(ClientIp(2));
  TestPeer& cat = h.AddPeer(ClientIp(3));
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);

  int a = h.Join(ann, host, port, "Ann", "");
  int b = h.Join(bob, host, port, "Bob", "");
  ASSERT_GE(a, 1);
  ASSERT_GE(b, 1);
  // The third one joins through its network worker, as the front end does.
  NetHarness::Select(cat);
  // The worker belongs to the selected context, so it is started, given its request and later
  // stopped with cat selected.
  ASSERT_EQ(net::StartNetWorker(), 1);
  net::RequestJoin(-1, "127.0.0.1", std::to_string(port).c_str(), "Cat", "");
  net::SelectNetContext(nullptr);
  // RequestJoin returns no slot, so both ends are waited for: the host's third welcome and cat's
  // own index, which must leave 0 before it is read below.
  ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 3 && LocalIndexOf(cat) >= 1; }));
  int c = LocalIndexOf(cat);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  NetHarness::Select(host);
  // The host's own player counts too: one plus three clients makes 4.
  EXPECT_EQ(net::GetPlayerCount(), 4);
  EXPECT_STREQ(net::GetPlayerSlotName(a), "Ann");
  EXPECT_STREQ(net::GetPlayerSlotName(c), "Cat");
  net::SelectNetContext(nullptr);
  EXPECT_TRUE(ann.SawText("Welcome to Test game, hosted by Hostess"));

  // Client to host, to each kind of destination, both deliveries.
  struct Route {
    // The top four bits of an address are the slot and the low twelve the destination there. These
    // all have slot 0, the host, so the low part alone picks the route: 0x0064 and 0x0065 both go
    // to kWorldObject, one sent unreliably and one reliably.
    uint16_t address;
    int kind;
    int length;
    bool unreliable;
    net::Route route;
  } routes[] = {{0x0020, 21, 12, false, net::Route::kSession},
                {0x0003, 41, 36, false, net::Route::kSlotGroups},
                {0x0064, 17, 36, true, net::Route::kWorldObject},
                {0x0065, 13, 16, false, net::Route::kWorldObject},
                {0x0000, 52, 75, true, net::Route::kSession}};
  TestPeer* clients[] = {&ann, &bob, &cat};
  int slots[] = {a, b, c};
  for (int k = 0; k < 3; ++k)
    for (const Route& r : routes) Send(*clients[k], MakeMessage(r.address, r.kind, r.length, uint8_t(k + 1)), r.unreliable);
  // Three clients times five routes gives 15. Index 0 is left out because it marks what the host's
  // own client sent.
  ASSERT_TRUE(h.PollUntil([&] {
    return std::count_if(host.got.begin(), host.got.end(), [](const Got& g) { return g.index != 0; }) >= 15;
  }));
  for (int k = 0; k < 3; ++k) {
    for (const Route& r : routes) {
      // Messages from different clients may interleave, so each is looked up by kind, sender slot
      // and address and not by its place in the list.
      auto it = std::find_if(host.got.begin(), host.got.end(), [&](const Got& g) {
        return g.kind == r.kind && g.index == slots[k] && g.address == r.address;
      });
      ASSERT_NE(it, host.got.end()) << "kind " << r.kind << " from slot " << slots[k];
      EXPECT_EQ(it->route, r.route);
      EXPECT_EQ(static_cast<int>(it->bytes.size()), r.length);
      // The body was filled with k + 1, so the last byte shows both that the whole length was
      // decoded and that the message is filed under the slot that really sent it.
      EXPECT_EQ(it->bytes.back(), k + 1) << "body of kind " << r.kind;
    }
  }

  // Host to each client, and to its own client through the loopback.
  for (int k = 0; k < 3; ++k) {
    // The slot moves into the top four bits: slot 2 gives 0x2001. Low part 1 reaches the client
    // route and low part 7 the session route, which the loop over the received messages checks.
    Send(host, MakeMessage(uint16_t(slots[k] << 12 | 1), 37, 212, 0x40), true);
    Send(host, MakeMessage(uint16_t(slots[k] << 12 | 1), 35, 20, 0x41), false);
    Send(host, MakeMessage(uint16_t(slots[k] << 12 | 7), 24, 20, 0x42), false);
  }
  // Slot 0 is the host itself, so this one never needs a remote peer and must come back to the
  // host's own recorder.
  Send(host, MakeMessage(0x0001, 47, 5, 0x43), false);
  ASSERT_TRUE(h.PollUntil([&] {
    for (TestPeer* p : clients)
      if (p->CountKind(37) < 1 || p->CountKind(35) < 1 || p->CountKind(24) < 1) return false;
    return host.CountKind(47) == 1;
  }));
  for (TestPeer* p : clients) {
    for (const Got& g : p->got) {
      EXPECT_EQ(g.index, 0) << "a client hears only its host";
      if (g.kind == 37 || g.kind == 35) {
        EXPECT_EQ(g.route, net::Route::kClient);
      }
      if (g.kind == 24) {
        EXPECT_EQ(g.route, net::Route::kSession);
      }
    }
  }
  auto own = std::find_if(host.got.begin(), host.got.end(), [](const Got& g) { return g.kind == 47; });
  EXPECT_EQ(own->route, net::Route::kClient);
  EXPECT_EQ(own->index, 0);

  // A chat text has its at sign replaced by the sender's name and reaches all
  // but the sender; a system text reaches everyone, the host included.
  NetHarness::Select(ann);
  // The first argument names the sender by its slot in the top bits, from which the name for the
  // at sign is found; the second is 0 for chat and 1 for a system text.
  net::SendChatToAll(uint16_t(a << 12), 0, "@ says hi");
  net::SelectNetContext(nullptr);
  ASSERT_TRUE(h.PollUntil([&] { return bob.SawText("Ann says hi") && cat.SawText("Ann says hi"); }));
  // Gives an echo to Ann time to arrive; without these rounds the check that she did not see her
  // own text could pass too early.
  h.PollRounds(20);
  EXPECT_TRUE(host.SawText("Ann says hi"));
  EXPECT_FALSE(ann.SawText("Ann says hi"));
  NetHarness::Select(host);
  net::SendChatToAll(0, 1, "Server notice");
  net::SelectNetContext(nullptr);
  ASSERT_TRUE(h.PollUntil([&] {
    return host.SawText("Server notice") && ann.SawText("Server notice") && bob.SawText("Server notice") &&
           cat.SawText("Server notice");
  }));

  // A client that leaves is dropped at the host; the others hear of it.
  h.Remove(bob);
  ASSERT_TRUE(h.PollUntil([&] { return !host.dropped.empty(); }));
  EXPECT_EQ(host.dropped[0], b);
  NetHarness::Select(host);
  // Four players less Bob; his connection entry must be free as well, not just his name gone from
  // the count.
  EXPECT_EQ(net::GetPlayerCount(), 3);
  EXPECT_FALSE(net::HasConnection(b));
  net::SelectNetContext(nullptr);
  EXPECT_TRUE(h.PollUntil([&] { return ann.SawText("Bob has left the game."); }));

  NetHarness::Select(cat);
  net::StopNetWorker();
  net::SelectNetContext(nullptr);
}

TEST(TransportLoopbackTest, RefusedClientsRetryAndThePasswordIsNeverLogged) {
  core::ResetLogForTests();
  std::vector<std::string> lines;
  core::SetLogSink([&](std::string_view, std::string_view line) { lines.emplace_back(line); });
  net::SetNetLogEnabled(true);
  {
    NetHarness h;
    TestPeer& host = h.AddPeer(kHostIp);
    TestPeer& ann = h.AddPeer(ClientIp(1));
    TestPeer& bob = h.AddPeer(ClientIp(2));
    int port = h.Host(host, 2, "sesame");
    ASSERT_NE(port, 0);

    NetHarness::Select(ann);
    // Joins directly and not through h.Join, because no slot is expected: the outcome to wait for
    // is a text.
    net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), "Ann", "letmein");
    net::SelectNetContext(nullptr);
    // The refusal resets the client's transport, so it can try again.
    ASSERT_TRUE(h.PollUntil([&] { return ann.SawText("Wrong password."); }));
    // The text can show before the transport has been reset, so the second join waits for the
    // reset too.
    ASSERT_TRUE(h.PollUntil([&] { return nettest::TransportIsReset(ann); }));
    EXPECT_FALSE(ann.SawText("connection to the host was lost")) << "a refusal is not a lost host";

    int a = h.Join(ann, host, port, "Ann", "sesame");
    ASSERT_GE(a, 1);

    // Full: refused even though slots are free.
    NetHarness::Select(bob);
    // The limit of 2 counts the host, so Ann has taken the last place. Bob's password is right,
    // which leaves the player count as the only ground for refusal.
    net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), "Bob", "sesame");
    net::SelectNetContext(nullptr);
    ASSERT_TRUE(h.PollUntil([&] { return bob.SawText("The game is full."); }));
    EXPECT_EQ(host.welcomed.size(), 1u);

    // The LAN reply never carries the password, which the host keeps.
    nettest::RawPeer asker;
    ASSERT_TRUE(asker.OpenDatagram());
    uint8_t query[104];
    net::InitControlRecord(query, net::kControlLanQuery | net::kControlDatagramBit, 0);
    asker.SendDatagram(query, 104, port);
    uint8_t reply[512] = {};
    // The asker is no harness peer, so its socket is read here between the host's polls. Requiring
    // 104 bytes also makes sure that bytes 67 to 87, checked for zero below, came from the reply
    // and not from the buffer's initial zeros.
    ASSERT_TRUE(h.PollUntil([&] {
      platform::SocketEndpoint from;
      return asker.ReceiveDatagram(reply, sizeof reply, &from) == 104;
    }));
    EXPECT_STREQ(reinterpret_cast<const char*>(reply + 4 + 16), "Test game");
    for (int i = 63; i < 84; ++i) EXPECT_EQ(reply[4 + i], 0) << "password byte " << i;
    NetHarness::Select(host);
    EXPECT_STREQ(net::GetGameDescription().password, "sesame");
    net::SelectNetContext(nullptr);
  }
  // The harness has been destroyed by now with logging still on, so the captured lines include
  // whatever the peers logged while shutting down.
  net::SetNetLogEnabled(false);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
    EXPECT_EQ(line.find("letmein"), std::string::npos) << line;
  }
  core::ResetLogForTests();
}

TEST(TransportLoopbackTest, JoiningTheOwnAddressIsRefusedLocally) {
  NetHarness h;
  TestPeer& host = h.AddPeer(platform::kIpLoopback);
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  TestPeer& self = h.AddPeer(platform::kIpLoopback);
  NetHarness::Select(self);
  net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), "Me", "");
  net::SelectNetContext(nullptr);
  ASSERT_TRUE(h.PollUntil([&] { return self.SawText("cannot join your own game"); }));
  h.PollRounds(20);
  NetHarness::Select(host);
  // Entries 16 to 20 hold connections that have not been given a player slot yet. All must be
  // empty after the extra rounds, so the refusal came before any connection reached the host.
  for (int i = 16; i < 21; ++i) EXPECT_FALSE(net::HasConnection(i)) << "no connection was made";
  net::SelectNetContext(nullptr);
  EXPECT_EQ(LocalIndexOf(self), 0);
}

TEST(TransportLoopbackTest, ALostHostLeavesTheClientWithAFreshLoopback) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(ClientIp(1));
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  ASSERT_GE(h.Join(ann, host, port, "Ann", ""), 1);
  h.Remove(host);
  ASSERT_TRUE(h.PollUntil([&] { return ann.SawText("connection to the host was lost"); }));
  NetHarness::Select(ann);
  // The client is back to the state of single play: slot 0, one player, no socket, and the
  // loopback in entry 0 as the only connection among the 21.
  EXPECT_EQ(net::GetLocalIndex(), 0);
  EXPECT_EQ(net::GetPlayerCount(), 1);
  EXPECT_EQ(net::IsSocketOpen(), 0);
  EXPECT_TRUE(net::HasConnection(0));
  for (int i = 1; i < 21; ++i) EXPECT_FALSE(net::HasConnection(i));
  // The fresh loopback works: single play goes on.
  auto msg = MakeMessage(0x0001, 37, 12, 1);
  EXPECT_EQ(net::SendReliable(msg), 1);
  net::SelectNetContext(nullptr);
  EXPECT_TRUE(h.PollUntil([&] { return ann.CountKind(37, 0) == 1; }));
}

TEST(TransportLoopbackTest, PendingEntriesFillUpAndTimeOut) {
  platform::FakeClock clock;
  // Installed before the harness is built and taken out after its block ends, so that no peer runs
  // on a mix of two clocks.
  platform::SetClock(&clock);
  {
    NetHarness h;
    TestPeer& host = h.AddPeer(kHostIp);
    int port = h.Host(host, 4, "");
    ASSERT_NE(port, 0);
    // Keeps the five peers alive and their connections open; they send nothing, so they stay in
    // the pending entries.
    std::vector<std::unique_ptr<nettest::RawPeer>> raw;
    for (int i = 0; i < 5; ++i) {
      raw.push_back(std::make_unique<nettest::RawPeer>());
      ASSERT_TRUE(raw.back()->Connect(port));
    }
    // Counts the used entries from 16 to 20, the five places for connections still waiting to
    // join.
    auto pendingCount = [&] {
      NetHarness::Select(host);
      int n = 0;
      for (int i = 16; i < 21; ++i) n += net::HasConnection(i) ? 1 : 0;
      net::SelectNetContext(nullptr);
      return n;
    };
    ASSERT_TRUE(h.PollUntil([&] { return pendingCount() == 5; }));
    // A sixth is closed at once.
    nettest::RawPeer sixth;
    ASSERT_TRUE(sixth.Connect(port));
    ASSERT_TRUE(h.PollUntil([&] {
      // The end of a stream is noticed by reading it, so Drain has to come before closed().
      sixth.Drain();
      return sixth.closed();
    }));
    EXPECT_EQ(pendingCount(), 5);
    // Silent connections are given up, and a real client gets in.
    clock.AdvanceMs(net::kPendingTimeoutMs + 1);
    ASSERT_TRUE(h.PollUntil([&] { return pendingCount() == 0; }));
    TestPeer& ann = h.AddPeer(ClientIp(1));
    EXPECT_GE(h.Join(ann, host, port, "Ann", ""), 1);
  }
  platform::SetClock(nullptr);
}

TEST(TransportLoopbackTest, AStreamFrameSplitAcrossPollsIsDeliveredOnceWhole) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  nettest::RawPeer raw;
  ASSERT_TRUE(raw.Connect(port));
  ASSERT_TRUE(raw.OpenDatagram());
  // Hello, join request and one message packet form a single run of bytes, so frame borders fall
  // wherever the stream is cut.
  std::vector<uint8_t> bytes = nettest::RawPeer::Hello(0);
  std::vector<uint8_t> join = raw.JoinRequest("Raw", "");
  bytes.insert(bytes.end(), join.begin(), join.end());
  auto message = MakeMessage(0x0020, 21, 12, 9);
  auto packet = nettest::SingleMessagePacket(message);
  bytes.insert(bytes.end(), packet.begin(), packet.end());
  // Every byte on its own, with polls in between.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    ASSERT_TRUE(raw.SendStream(&bytes[i], 1));
    h.PollRounds(1);
  }
  EXPECT_EQ(host.CountKind(21), 0) << "delivered before its last byte";
  ASSERT_TRUE(raw.SendStream(&bytes.back(), 1));
  ASSERT_TRUE(h.PollUntil([&] { return host.CountKind(21) == 1; }));
  // More rounds would bring out a second delivery of the same frame.
  h.PollRounds(10);
  EXPECT_EQ(host.CountKind(21), 1);
  raw.Drain();
  EXPECT_GE(raw.AssignedSlot(), 1);
}

TEST(TransportLoopbackTest, AnOversizedBundleIsSentFirstAndTheMessageOpensTheNext) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(ClientIp(1));
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "");
  ASSERT_GE(a, 1);
  // Three 200-byte messages that do not code against each other: two fit,
  // the third would pass 511 bytes.
  for (int i = 0; i < 3; ++i) {
    auto m = MakeMessage(uint16_t(a << 12 | 1), 36, 200, 0);
    // Fills everything after the first four bytes with a pattern that differs per message: byte 5
    // is 185, 31 and 131 for i = 0, 1 and 2. Setting the lowest bit keeps every patterned byte
    // from being zero.
    for (int j = 4; j < 200; ++j) m[j] = static_cast<uint8_t>((j * 37 + i * 101) | 1);
    // Byte 4 is overwritten with the message's number, by which the order is checked at the end.
    m[4] = static_cast<uint8_t>(i);
    Send(host, m, true);
  }
  ASSERT_TRUE(h.PollUntil([&] { return ann.CountKind(36) == 3; }));
  std::vector<int> order;
  for (const Got& g : ann.got)
    if (g.kind == 36) order.push_back(g.bytes[4]);
  // The third message opens a new bundle and must not overtake the two in the one before it.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(TransportLoopbackTest, HostingChecksPortAndPlayerCount) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  NetHarness::Select(host);
  struct Case {
    const char* port;
    // Each row has one fault. 1024 and 65536 lie just outside the accepted ports, and the player
    // counts 1 and 17 come with a good port, so only the count can refuse them.
    int players;
  } refused[] = {{"1024", 4}, {"65536", 4}, {"", 4}, {nullptr, 4}, {"40x0", 4}, {"4000", 1}, {"4000", 17}};
  for (const Case& c : refused) {
    EXPECT_EQ(net::HostGame(c.port, c.players, "g", "p", ""), 0) << (c.port ? c.port : "null") << " " << c.players;
    // A refused call must leave no socket behind; the same peer hosts successfully further down.
    EXPECT_EQ(net::IsSocketOpen(), 0);
  }
  net::SelectNetContext(nullptr);
  // A host without a password takes any password.
  TestPeer& ann = h.AddPeer(ClientIp(1));
  int port = h.Host(host, 2, "");
  ASSERT_NE(port, 0);
  EXPECT_GE(h.Join(ann, host, port, "Ann", "anything"), 1);
}

TEST(TransportLoopbackTest, SinglePlayShowsSystemTextsAndKeepsChatToItself) {
  NetHarness h;
  TestPeer& solo = h.AddPeer(kHostIp);
  NetHarness::Select(solo);
  net::SendChatToAll(0, 1, "Checkpoint reached");
  // The same call as above but as chat: with nobody else in the game there is no one to show it
  // to.
  net::SendChatToAll(0, 0, "@ talks to nobody");
  net::SelectNetContext(nullptr);
  ASSERT_TRUE(h.PollUntil([&] { return solo.SawText("Checkpoint reached"); }));
  h.PollRounds(10);
  EXPECT_FALSE(solo.SawText("talks to nobody"));
}

TEST(TransportLoopbackTest, TrafficCountersAndTheStatisticsLogSeeEveryBundle) {
  core::ResetLogForTests();
  std::vector<std::string> statsLines;
  // The sink receives the lines of all log files, so it keeps those of the statistics log alone.
  core::SetLogSink([&](std::string_view file, std::string_view line) {
    if (file == core::kStatsLogName) statsLines.emplace_back(line);
  });
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(ClientIp(1));
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "");
  ASSERT_GE(a, 1);
  // Lets traffic left over from the join pass before the starting values are taken.
  h.PollRounds(5);
  core::FrameStats& stats = core::GetFrameStats();
  int32_t sentBefore = stats.bytesSent;
  int32_t receivedBefore = stats.bytesReceived;
  // The flag is on only around the sends, which is why exactly ten lines are expected below, one
  // per call.
  stats.logActive = 1;
  for (int i = 0; i < 10; ++i) Send(host, MakeMessage(uint16_t(a << 12 | 1), 48, 28, uint8_t(i)), true);
  stats.logActive = 0;
  ASSERT_TRUE(h.PollUntil([&] { return ann.CountKind(48) == 10; }));
  NetHarness::Select(host);
  // Traffic counters belong to a context and are read per peer, while the frame statistics are
  // shared by both peers in the process and are therefore compared as differences.
  net::TrafficCounters hostTraffic = net::GetTrafficCounters();
  net::SelectNetContext(nullptr);
  NetHarness::Select(ann);
  net::TrafficCounters annTraffic = net::GetTrafficCounters();
  net::SelectNetContext(nullptr);
  EXPECT_GT(hostTraffic.datagramBytesSent, 0);
  EXPECT_GE(annTraffic.datagramBytesReceived, hostTraffic.datagramBytesSent);
  // A loose lower bound: ten messages of 28 bytes are 280 before coding, and only 56 are asked
  // for, since similar messages may shrink.
  EXPECT_GE(stats.bytesSent - sentBefore, 28 * 2);
  EXPECT_GE(stats.bytesReceived - receivedBefore, 28 * 2);
  ASSERT_EQ(statsLines.size(), 10u);
  EXPECT_NE(statsLines[0].find("kind 48"), std::string::npos) << statsLines[0];
  core::ResetLogForTests();
}

}  // namespace
