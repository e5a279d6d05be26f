// The network worker: requests taken in turn, the LAN browse it runs, and
// the cooperative stop while a connect is under way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "net/net_worker.h"
#include "net_harness.h"
#include "platform/net/fake_socket_layer.h"

namespace {

using nettest::NetHarness;
using nettest::TestPeer;

// Reads the state under the peer's own context and leaves none selected, as these tests do before
// they let the harness poll. State 0 is idle; a join under way shows as 2.
int WorkerState(TestPeer& p) {
  NetHarness::Select(p);
  int s = net::GetNetWorkerRequestState();
  net::SelectNetContext(nullptr);
  return s;
}

// Polls until the browser's worker is idle with at least one listed game.
bool BrowsedARow(NetHarness& h, TestPeer& browser) {
  // The state is asked before the count: a row may be listed while the browse still runs, or while
  // a second request waits, and the caller wants the finished list.
  return h.PollUntil([&] {
    if (WorkerState(browser) != 0) return false;
    NetHarness::Select(browser);
    int n = net::GetServerListCount();
    net::SelectNetContext(nullptr);
    return n >= 1;
  });
}

// Each call leaves out one required pointer: the name, the host, the port, and then the browse's
// port. They must be turned down at the call itself, since the state is read straight afterwards
// and has to be 0 with no socket open.
TEST(NetWorkerTest, IncompleteJoinRequestsDoNothing) {
  NetHarness h;
  TestPeer& p = h.AddPeer(0x0A000011);
  NetHarness::Select(p);
  ASSERT_EQ(net::StartNetWorker(), 1);
  net::RequestJoin(-1, "127.0.0.1", "4000", nullptr, "");
  net::RequestJoin(-1, nullptr, "4000", "Ann", "");
  net::RequestJoin(-1, "127.0.0.1", nullptr, "Ann", "");
  net::RequestLanBrowse(nullptr);
  EXPECT_EQ(net::GetNetWorkerRequestState(), 0);
  EXPECT_EQ(net::IsSocketOpen(), 0);
  // Starting again replaces the worker; stopping twice is harmless.
  ASSERT_EQ(net::StartNetWorker(), 1);
  net::StopNetWorker();
  net::StopNetWorker();
  EXPECT_EQ(net::GetNetWorkerRequestState(), 0);
  net::SelectNetContext(nullptr);
}

// Covers the way from browse to join: the worker fills the list, the list outlives the worker, and
// a second worker joins by row number.
TEST(NetWorkerTest, BrowseFindsTheHostWithoutItsPassword) {
  NetHarness h;
  TestPeer& host = h.AddPeer(0x0A000001);
  TestPeer& browser = h.AddPeer(0x0A000011);
  int port = h.Host(host, 6, "secret", "Hostess");
  ASSERT_NE(port, 0);
  NetHarness::Select(browser);
  ASSERT_EQ(net::StartNetWorker(), 1);
  // Two requests in quick succession: one or two browses, never a hang.
  net::RequestLanBrowse(std::to_string(port).c_str());
  net::RequestLanBrowse(std::to_string(port).c_str());
  net::SelectNetContext(nullptr);
  ASSERT_TRUE(BrowsedARow(h, browser));
  NetHarness::Select(browser);
  // Still one row after two requests, so a repeated browse does not list the same game twice.
  ASSERT_EQ(net::GetServerListCount(), 1);
  net::GameDescription d;
  ASSERT_TRUE(net::GetServerListEntry(0, &d));
  // Read a second time to show that reading a row does not take it off the list.
  ASSERT_TRUE(net::GetServerListEntry(0, &d));
  EXPECT_STREQ(d.gameName, "Test game");
  EXPECT_STREQ(d.hostName, "Hostess");
  EXPECT_STREQ(d.password, "");
  EXPECT_EQ(d.port, port);
  // The row names the address at which the browser can reach the host, not the 0x0A000001 the
  // harness gave that peer.
  EXPECT_EQ(d.ip, platform::kIpLoopback);
  EXPECT_EQ(d.netType, net::kNetTypeTcp);
  EXPECT_EQ(d.maxPlayers, 6);
  EXPECT_EQ(d.playerCount, 1);
  net::StopNetWorker();
  net::SelectNetContext(nullptr);
  EXPECT_GT(browser.listChanges, 0);

  // Joining the listed entry through the worker.
  NetHarness::Select(browser);
  ASSERT_EQ(net::StartNetWorker(), 1);
  // Index 0 takes host and port from the listed row, where -1 in the other tests goes with a typed
  // host. The password has to be passed in by the player who joins.
  net::RequestJoin(0, "", "", "Browsing Bea", "secret");
  net::SelectNetContext(nullptr);
  ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }));
  NetHarness::Select(host);
  // welcomed holds slot numbers, so its first entry leads to the name the host stored for the new
  // player.
  EXPECT_STREQ(net::GetPlayerSlotName(host.welcomed[0]), "Browsing Bea");
  net::SelectNetContext(nullptr);
  NetHarness::Select(browser);
  net::StopNetWorker();
  net::SelectNetContext(nullptr);
}

// A game shut down and started again in one process (the menu's next game,
// a test's next run) finds no game of the last run on its join page.
TEST(NetWorkerTest, AShutDownForgetsTheGamesABrowseFound) {
  NetHarness h;
  TestPeer& host = h.AddPeer(0x0A000001);
  TestPeer& browser = h.AddPeer(0x0A000011);
  int port = h.Host(host, 6, "", "Hostess");
  ASSERT_NE(port, 0);
  NetHarness::Select(browser);
  ASSERT_EQ(net::StartNetWorker(), 1);
  net::RequestLanBrowse(std::to_string(port).c_str());
  net::SelectNetContext(nullptr);
  // Makes sure a row was there, without which the empty list after the restart would prove
  // nothing.
  ASSERT_TRUE(BrowsedARow(h, browser));
  NetHarness::Select(browser);
  // The worker is stopped before the network is shut down, so it cannot be using the state that is
  // being torn down.
  net::StopNetWorker();
  net::ShutdownNetwork();
  net::InitNetwork();
  EXPECT_EQ(net::GetServerListCount(), 0);
  net::GameDescription d;
  EXPECT_FALSE(net::GetServerListEntry(0, &d)) << "no row of the last run";
  net::SelectNetContext(nullptr);
}

// The browse runs on the test's own thread here, without a worker. A result of 1 means that the
// browse could be carried out, not that a game answered; the count tells that.
TEST(NetWorkerTest, BrowseWithNoHostEndsWithAnEmptyList) {
  NetHarness h;
  TestPeer& p = h.AddPeer(0x0A000011);
  int port = nettest::FindFreePort();
  ASSERT_NE(port, 0);
  NetHarness::Select(p);
  EXPECT_EQ(net::BrowseLanRetrying(net::kNetTypeTcp, port), 1);
  EXPECT_EQ(net::GetServerListCount(), 0);
  // IPX/SPX cannot be browsed here: every attempt fails.
  EXPECT_EQ(net::BrowseLan(net::kNetTypeIpx, port), 0);
  net::SelectNetContext(nullptr);
}

// Needs a socket layer whose connect can be held open. The layer is installed before the harness
// and taken out after the inner block has destroyed it, so the harness's sockets do not outlive
// the layer they came from.
TEST(NetWorkerTest, StopEndsABlockingConnect) {
  platform::FakeSocketLayer fake;
  platform::SetSocketLayer(&fake);
  {
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    TestPeer& p = h.AddPeer(0x0A000011);
    int port = h.Host(host, 4, "");
    ASSERT_NE(port, 0);
    // Set after hosting, so it is the join that hangs.
    fake.SetConnectHangs(true);
    NetHarness::Select(p);
    ASSERT_EQ(net::StartNetWorker(), 1);
    net::RequestJoin(-1, "127.0.0.1", std::to_string(port).c_str(), "Ann", "");
    net::SelectNetContext(nullptr);
    // Stopping earlier could catch the request before the connect began, and nothing would be
    // cancelled.
    ASSERT_TRUE(h.PollUntil([&] { return WorkerState(p) == 2; }));
    NetHarness::Select(p);
    // Returns although the connect would never finish by itself: the stop cancels it, which the
    // fake layer counts, and the request state falls back to 0.
    net::StopNetWorker();
    EXPECT_EQ(net::GetNetWorkerRequestState(), 0);
    net::SelectNetContext(nullptr);
    EXPECT_EQ(fake.ConnectsCancelled(), 1);
    fake.SetConnectHangs(false);
    // The failed connect is cleaned up by the next poll; a new worker can
    // join.
    ASSERT_TRUE(h.PollUntil([&] {
      NetHarness::Select(p);
      bool reset = net::IsSocketOpen() == 0;
      net::SelectNetContext(nullptr);
      return reset;
    }));
    NetHarness::Select(p);
    ASSERT_EQ(net::StartNetWorker(), 1);
    net::RequestJoin(-1, "127.0.0.1", std::to_string(port).c_str(), "Ann", "");
    net::SelectNetContext(nullptr);
    EXPECT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }));
    NetHarness::Select(p);
    net::StopNetWorker();
    net::SelectNetContext(nullptr);
  }
  platform::SetSocketLayer(nullptr);
}

// The look-up of the own address may block for long, so it must not hold anything that NetPoll
// needs. The test freezes the worker inside the look-up and then polls from another thread.
TEST(NetWorkerTest, TheMainThreadPollsOnWhileTheWorkerLooksUpTheOwnAddress) {
  platform::FakeSocketLayer fake;
  platform::SetSocketLayer(&fake);
  net::NetContext* ctx = net::CreateNetContext();  // own address not known yet
  net::SelectNetContext(ctx);
  fake.SetLookupHangs(true);
  ASSERT_EQ(net::StartNetWorker(), 1);
  int port = nettest::FindFreePort();
  net::RequestJoin(-1, "127.0.0.1", std::to_string(port).c_str(), "Ann", "");
  // Waits, for at least five seconds if need be, until the worker is really inside the look-up; a
  // poll before that would show nothing.
  for (int i = 0; i < 5000 && fake.LookupsWaiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(fake.LookupsWaiting(), 1);
  std::atomic<bool> polled{false};
  // The poll gets its own thread so that a blocked one fails the test instead of hanging it.
  std::thread poller([&] {
    net::SelectNetContext(ctx);
    net::NetPoll();
    polled.store(true);
  });
  for (int i = 0; i < 5000 && !polled.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken before the look-up is released, since afterwards even a poll that had waited would
  // return. The release in turn must come before the join, or a blocked poller would never end.
  bool pollReturned = polled.load();
  fake.SetLookupHangs(false);
  poller.join();
  EXPECT_TRUE(pollReturned) << "the poll waited for the worker's look-up";
  // The join goes on with the address found (nothing listens: it fails and
  // the transport is reset).
  for (int i = 0; i < 5000 && net::GetNetWorkerRequestState() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // No address was given to this context, so the value can come just from the released look-up.
  EXPECT_EQ(net::GetGameDescription().ip, 0x0A000063u);
  net::StopNetWorker();
  net::SelectNetContext(nullptr);
  net::DestroyNetContext(ctx);
  platform::SetSocketLayer(nullptr);
}

// Calls the join directly, without a worker. The failure reaches the player through the polls,
// first as a text and then as a reset; waiting for each in turn lets them fall into different
// polls.
TEST(NetWorkerTest, ConnectionRefusedShowsATextAndResets) {
  platform::FakeSocketLayer fake;
  platform::SetSocketLayer(&fake);
  {
    NetHarness h;
    TestPeer& p = h.AddPeer(0x0A000011);
    fake.SetConnectRefused(true);
    NetHarness::Select(p);
    net::JoinTypedHost("127.0.0.1", "4555", "Ann", "");
    net::SelectNetContext(nullptr);
    ASSERT_TRUE(h.PollUntil([&] { return p.SawText("Connection failed"); }));
    ASSERT_TRUE(h.PollUntil([&] { return nettest::TransportIsReset(p); }));
  }
  platform::SetSocketLayer(nullptr);
}

// Eight digits make four bytes and twelve make six, ten in all, in either letter case. The colon
// is required, eleven digits after it are too few, and text after the twelfth is ignored.
TEST(NetWorkerTest, IpxAddressesParseAsEightColonTwelveHexDigits) {
  struct Case {
    const char* text;
    int ok;
    uint8_t bytes[10];
  } cases[] = {
      {"0000000a:00a0c9123456", 1, {0, 0, 0, 0x0a, 0x00, 0xa0, 0xc9, 0x12, 0x34, 0x56}},
      {"FFFFFFFF:ABCDEFabcdef", 1, {0xff, 0xff, 0xff, 0xff, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef}},
      {"0000000a00a0c9123456", 0, {}},
      {"0000000a:00a0c912345", 0, {}},
      {"0000000g:00a0c9123456", 0, {}},
      {"", 0, {}},
      {"0000000a:00a0c9123456trailing", 1, {0, 0, 0, 0x0a, 0x00, 0xa0, 0xc9, 0x12, 0x34, 0x56}},
  };
  for (const Case& c : cases) {
    uint8_t out[10] = {};
    EXPECT_EQ(net::ParseIpxAddress(c.text, out), c.ok) << c.text;
    // The bytes are compared on success alone; the test promises nothing about the output of a
    // failed parse.
    if (c.ok) {
      EXPECT_EQ(0, std::memcmp(out, c.bytes, 10)) << c.text;
    }
  }
}

}  // namespace
