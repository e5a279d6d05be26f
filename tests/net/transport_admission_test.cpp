// Who the transport lets in, over real sockets on 127.0.0.1: game messages
// only from peers with a slot, one join request per connection and refusals
// per address limited, datagrams known by the stream connection's IP address
// whatever their port, hosting again at once on the same port, and IPX/SPX
// named as unavailable. Ends with a scripted hostile peer against a host
// that serves a well-behaved client.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net_harness.h"
#include "platform/net/socket_layer.h"
#include "support/log_capture.h"

namespace {

using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::RawPeer;
using nettest::Send;
using nettest::TestPeer;

constexpr uint32_t kHostIp = 0x0A000001;
// Kind 33 has no writer: any delivery of it is a message that got in.
constexpr int kMarker = 33;
// A second loopback address: a peer there is a peer on another machine.
constexpr uint32_t kOtherMachine = 0x7F000002u;

std::vector<uint8_t> MarkerPacket() { return nettest::SingleMessagePacket(MakeMessage(0x0020, kMarker, 12, 0x5A)); }

// Connects and sends the hello, as every peer does first.
bool ConnectWithHello(RawPeer& raw, int port) {
  if (!raw.Connect(port) || !raw.OpenDatagram()) return false;
  auto hello = RawPeer::Hello(0);
  return raw.SendStream(hello.data(), net::kControlRecordBytes);
}

bool SendRecord(RawPeer& raw, const std::vector<uint8_t>& record) {
  return raw.SendStream(record.data(), static_cast<int>(record.size()));
}

TEST(TransportAdmissionTest, GameMessagesFromAConnectionWithoutASlotAreNotDispatched) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(0x0A000011);
  int port = h.Host(host, 8, "");
  ASSERT_NE(port, 0);
  ASSERT_GE(h.Join(ann, host, port, "Ann", ""), 1);

  // On the host: a connection that said hello and never asked to join.
  RawPeer lurker;
  ASSERT_TRUE(ConnectWithHello(lurker, port));
  auto marker = MarkerPacket();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(lurker.SendStream(marker.data(), static_cast<int>(marker.size())));

  // On a client: its own listening socket takes a connection from a
  // stranger, whose game messages must not be routed either.
  NetHarness::Select(ann);
  int annPort = net::GetBoundGamePort();
  net::SelectNetContext(nullptr);
  RawPeer stranger;
  ASSERT_TRUE(ConnectWithHello(stranger, annPort));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(stranger.SendStream(marker.data(), static_cast<int>(marker.size())));

  h.PollRounds(100);
  EXPECT_EQ(host.CountKind(kMarker), 0);
  EXPECT_EQ(ann.CountKind(kMarker), 0);
  // The way in still works: the same bytes from the joined client arrive.
  Send(ann, MakeMessage(0x0020, kMarker, 12, 0x5A), false);
  ASSERT_TRUE(h.PollUntil([&] { return host.CountKind(kMarker) == 1; }));
}

TEST(TransportAdmissionTest, ARefusedConnectionTakesNoFurtherJoinRequestAndIsClosed) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  int port = h.Host(host, 8, "secret");
  ASSERT_NE(port, 0);
  RawPeer guesser;
  ASSERT_TRUE(ConnectWithHello(guesser, port));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(SendRecord(guesser, guesser.JoinRequest("Guess", "wrong")));
  ASSERT_TRUE(SendRecord(guesser, guesser.JoinRequest("Guess", "secret")));
  ASSERT_TRUE(h.PollUntil([&] {
    guesser.Drain();
    return guesser.closed();
  }));
  EXPECT_EQ(guesser.AssignedSlot(), -1);
  EXPECT_EQ(guesser.CountRefusals(), 1);
  NetHarness::Select(host);
  EXPECT_EQ(net::GetPlayerCount(), 1);
  net::SelectNetContext(nullptr);
}

TEST(TransportAdmissionTest, RefusalsToOneAddressAreLimitedAndTheRightPasswordWaitsItsTurn) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  int port = h.Host(host, 8, "secret");
  ASSERT_NE(port, 0);
  // A burst of wrong guesses, one per connection (as many as the host keeps
  // waiting at once), then the right password: the host answers only a few
  // of them, and inside the same second does not look at the right one.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<RawPeer>> burst;
  for (int i = 0; i < net::kConnectionSlots - net::kFirstPendingIndex; ++i) {
    auto raw = std::make_unique<RawPeer>();
    ASSERT_TRUE(ConnectWithHello(*raw, port));
    ASSERT_TRUE(SendRecord(*raw, raw->JoinRequest("Guess", "wrong")));
    burst.push_back(std::move(raw));
  }
  auto allClosed = [&] {
    for (auto& r : burst) {
      r->Drain();
      if (!r->closed()) return false;
    }
    return true;
  };
  ASSERT_TRUE(h.PollUntil(allClosed));
  RawPeer right;
  ASSERT_TRUE(ConnectWithHello(right, port));
  ASSERT_TRUE(SendRecord(right, right.JoinRequest("Guess", "secret")));
  ASSERT_TRUE(h.PollUntil([&] {
    right.Drain();
    return right.closed() || right.AssignedSlot() >= 1;
  }));
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900)) {
    int refusals = 0;
    for (auto& r : burst) refusals += r->CountRefusals();
    EXPECT_EQ(refusals, net::kMaxRefusalsPerSecond);
    EXPECT_EQ(right.AssignedSlot(), -1);
    EXPECT_EQ(right.CountRefusals(), 0);
  }
  // A second later the address may try again, and the right password joins.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  RawPeer late;
  EXPECT_GE(nettest::JoinRawPeer(h, late, port, "Late", "secret"), 1);
}

TEST(TransportAdmissionTest, DatagramsAreKnownByTheStreamConnectionsAddressWhateverThePort) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  int port = h.Host(host, 8, "");
  ASSERT_NE(port, 0);
  // A peer behind a router that rewrites ports: it names no datagram port,
  // and its datagrams come from a port the host was never told.
  RawPeer behind;
  int slot = nettest::JoinRawPeer(h, behind, port, "Behind", "", false);
  ASSERT_GE(slot, 1);
  auto input = MakeMessage(uint16_t(slot << 12 | 1), 17, 20, 7);
  auto bundle = nettest::BundlePacket({input}, slot, 1);
  behind.SendDatagram(bundle.data(), static_cast<int>(bundle.size()), port);
  ASSERT_TRUE(h.PollUntil([&] { return host.CountKind(17, slot) == 1; }));

  // A different IP address claiming the peer is still refused.
  platform::SocketLayer& layer = platform::GetSocketLayer();
  int other = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kDatagram);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(layer.Bind(other, {0x7F000002u, 0}));
  auto second = nettest::BundlePacket({input}, slot, 2);
  layer.SendTo(other, second.data(), static_cast<int>(second.size()), {platform::kIpLoopback, uint16_t(port)});
  h.PollRounds(30);
  EXPECT_EQ(host.CountKind(17, slot), 1);
  layer.Close(other);

  // The host's datagrams to the peer go where its datagrams came from.
  Send(host, MakeMessage(uint16_t(slot << 12 | 1), 35, 20, 4), true);
  bool got = false;
  ASSERT_TRUE(h.PollUntil([&] {
    uint8_t buffer[512];
    platform::SocketEndpoint from;
    int n = behind.ReceiveDatagram(buffer, sizeof buffer, &from);
    if (n >= 6 && !net::ReadPacketHeader(buffer).control) got = true;
    return got;
  }));
}

TEST(TransportAdmissionTest, TwoHostsInARowOnOnePort) {
  NetHarness h;
  int port = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TestPeer& host = h.AddPeer(kHostIp);
    TestPeer& ann = h.AddPeer(0x0A000011);
    if (round == 0) {
      port = h.Host(host, 8, "");
      ASSERT_NE(port, 0);
    } else {
      // At once, on the port the first game's connections just used.
      NetHarness::Select(host);
      ASSERT_EQ(net::HostGame(std::to_string(port).c_str(), 8, "Again", "Hostess", ""), 1);
      net::SelectNetContext(nullptr);
    }
    int a = h.Join(ann, host, port, "Ann", "");
    ASSERT_GE(a, 1);
    Send(ann, MakeMessage(0x0064, 17, 36, 1), false);
    ASSERT_TRUE(h.PollUntil([&] { return host.CountKind(17, a) == 1; }));
    // The host leaves first, so its side of the connections lingers.
    h.Remove(host);
    h.Remove(ann);
  }
}

// Two games on one machine: the host holds the game port, so the joining
// client cannot bind it as well; it binds a free port instead, names it in
// its join request, and datagrams reach it there.
TEST(TransportAdmissionTest, AClientOnTheHostsMachineJoinsThroughAFreePort) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  // Its own address is not the one it joins (the player types the
  // machine's network address, or the loopback while that is not its own).
  TestPeer& ann = h.AddPeer(0x0A000011);
  NetHarness::Select(ann);
  net::SetClientBindPort(-1);  // as a player's game: the game port first
  net::SelectNetContext(nullptr);
  int port = h.Host(host, 8, "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "");
  ASSERT_GE(a, 1);
  EXPECT_FALSE(ann.SawText("could not be opened"));
  NetHarness::Select(ann);
  const int annPort = net::GetBoundGamePort();
  net::SelectNetContext(nullptr);
  EXPECT_NE(annPort, 0);
  EXPECT_NE(annPort, port);
  // Unreliable both ways: the host sends to the port the client named.
  Send(ann, MakeMessage(0x0064, 17, 20, 3), true);
  ASSERT_TRUE(h.PollUntil([&] { return host.CountKind(17, a) == 1; }));
  Send(host, MakeMessage(uint16_t(a << 12 | 1), 35, 20, 4), true);
  ASSERT_TRUE(h.PollUntil([&] { return ann.CountKind(35) == 1; }));
}

// A player who left the name field empty is named like a host who did: the
// host's table and the texts everyone sees carry the default name.
TEST(TransportAdmissionTest, AClientWithAnEmptyNameJoinsUnderTheDefaultName) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(0x0A000011);
  int port = h.Host(host, 8, "", "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "", "");
  ASSERT_GE(a, 1);
  NetHarness::Select(host);
  const std::string hostName = net::GetPlayerSlotName(0);
  const std::string joinedName = net::GetPlayerSlotName(a);
  net::SelectNetContext(nullptr);
  EXPECT_FALSE(hostName.empty());
  EXPECT_EQ(joinedName, hostName);
  ASSERT_TRUE(h.PollUntil([&] { return host.SawText("has joined the game"); }));
  EXPECT_TRUE(host.SawText(joinedName + " has joined the game."));
}

TEST(TransportAdmissionTest, ChoosingIpxSaysItIsNotAvailable) {
  test_support::LogCapture log;
  log.Start();
  NetHarness h;
  TestPeer& peer = h.AddPeer(kHostIp);
  NetHarness::Select(peer);
  net::JoinByText(net::kNetTypeIpx, 4000, "00000001:0000c0ffee01");
  EXPECT_EQ(net::BrowseLanRetrying(net::kNetTypeIpx, 4000), 0);
  net::NetPoll();
  net::SelectNetContext(nullptr);
  int shown = 0;
  for (const std::string& t : peer.texts) shown += t == "IPX/SPX networking is not available on this system.";
  EXPECT_EQ(shown, 2);  // once for the join, once for the browse
  EXPECT_TRUE(log.Has("IPX/SPX networking is not available on this system."));
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

// A host under a scripted hostile peer over TCP and UDP, next to a
// well-behaved client: the client keeps its slot and its traffic both ways,
// and nothing from a connection without a slot reaches a dispatcher.
TEST(TransportAdmissionTest, HostUnderAScriptedHostilePeerKeepsItsClient) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(0x0A000011);
  int port = h.Host(host, 8, "secret");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "secret");
  ASSERT_GE(a, 1);

  auto marker = MarkerPacket();
  auto markerMessage = MakeMessage(0x0020, kMarker, 12, 0x5A);
  std::vector<std::unique_ptr<RawPeer>> hostile;
  for (int wave = 0; wave < 4; ++wave) {
    // Connections that flood game messages without a slot, guess passwords
    // and then ask again, and spray datagrams claiming every peer number.
    for (int i = 0; i < 8; ++i) {
      auto raw = std::make_unique<RawPeer>(kOtherMachine);
      if (!ConnectWithHello(*raw, port)) continue;  // the host may have closed the entry already
      for (int k = 0; k < 20; ++k) raw->SendStream(marker.data(), static_cast<int>(marker.size()));
      raw->SendStream(raw->JoinRequest("Evil", "guess").data(), net::kControlRecordBytes);
      raw->SendStream(raw->JoinRequest("Evil", "secret").data(), net::kControlRecordBytes);
      for (int claimed = 0; claimed < 16; ++claimed) {
        auto forged = nettest::BundlePacket({markerMessage}, claimed, uint32_t(wave * 100 + claimed + 2));
        raw->SendDatagram(forged.data(), static_cast<int>(forged.size()), port);
      }
      hostile.push_back(std::move(raw));
      h.PollRounds(1);  // the host accepts as it would between frames
    }
    // Ann goes on playing throughout.
    Send(ann, MakeMessage(0x0064, 17, 20, uint8_t(wave)), true);
    Send(ann, MakeMessage(0x0020, 21, 12, uint8_t(wave)), false);
    Send(host, MakeMessage(uint16_t(a << 12 | 1), 35, 20, uint8_t(wave)), true);
    Send(host, MakeMessage(uint16_t(a << 12 | 1), 37, 40, uint8_t(wave)), false);
    int want = wave + 1;
    ASSERT_TRUE(h.PollUntil([&] {
      return host.CountKind(17, a) >= want && host.CountKind(21, a) >= want && ann.CountKind(35) >= want &&
             ann.CountKind(37) >= want;
    })) << "wave " << wave << ": " << host.CountKind(17, a) << " " << host.CountKind(21, a) << " " << ann.CountKind(35)
         << " " << ann.CountKind(37);
  }
  h.PollRounds(50);
  EXPECT_EQ(host.CountKind(kMarker), 0) << "a message from a connection without a slot was dispatched";
  for (auto& raw : hostile) {
    raw->Drain();
    EXPECT_EQ(raw->AssignedSlot(), -1);
  }
  NetHarness::Select(host);
  EXPECT_TRUE(net::HasConnection(a));
  EXPECT_EQ(net::GetPlayerCount(), 2);
  net::SelectNetContext(nullptr);
  NetHarness::Select(ann);
  EXPECT_EQ(net::GetLocalIndex(), a);
  net::SelectNetContext(nullptr);
}

}  // namespace
