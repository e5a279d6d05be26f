// Hostile input over real sockets against a running host, and datagram
// faults (loss, reordering, truncation) between a host and its client: the
// host keeps serving its good clients, nothing corrupt is ever delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/log.h"
#include "net/net_worker.h"
#include "net_harness.h"
#include "platform/net/fake_socket_layer.h"

namespace {

using nettest::Got;
using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::RawPeer;
using nettest::Send;
using nettest::TestPeer;

constexpr uint32_t kHostIp = 0x0A000001;

// A body that says which message it is and proves it arrived intact.
std::vector<uint8_t> PatternMessage(uint16_t address, int kind, int length, uint32_t id) {
  auto m = MakeMessage(address, kind, length, 0);
  m[4] = static_cast<uint8_t>(id);
  m[5] = static_cast<uint8_t>(id >> 8);
  for (int i = 6; i < length; ++i) m[i] = static_cast<uint8_t>((id * 7 + (i / 8)) & 0xFF);  // compressible
  return m;
}

bool PatternIntact(const std::vector<uint8_t>& m) {
  if (m.size() < 6) return false;
  uint32_t id = m[4] | (m[5] << 8);
  for (size_t i = 6; i < m.size(); ++i)
    if (m[i] != static_cast<uint8_t>((id * 7 + (i / 8)) & 0xFF)) return false;
  return true;
}

TEST(TransportHostileTest, HostKeepsServingItsClientsThroughForgedAndBrokenPackets) {
  core::ResetLogForTests();
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(0x0A000011);
  TestPeer& bob = h.AddPeer(0x0A000012);
  int port = h.Host(host, 8, "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "");
  int b = h.Join(bob, host, port, "Bob", "");
  ASSERT_GE(a, 1);
  ASSERT_GE(b, 1);

  // An attacker that joins properly, then misbehaves.
  RawPeer evil;
  int e = nettest::JoinRawPeer(h, evil, port, "Evil", "");
  ASSERT_GE(e, 1);

  // A bystander that must never receive what the attacker asks to be sent
  // to it.
  RawPeer victim;
  ASSERT_TRUE(victim.OpenDatagram());

  // Kind 33 has no writer: any delivery of it below is a forgery that got in.
  constexpr int kMarker = 33;
  auto marker = MakeMessage(0x0020, kMarker, 12, 0x5A);
  // Bundles that claim another peer's number, from the attacker's address.
  for (int claimed : {0, a, b, 15}) {
    auto forged = nettest::BundlePacket({marker}, claimed, 1);
    evil.SendDatagram(forged.data(), static_cast<int>(forged.size()), port);
  }
  // Control datagrams from an address without a connection.
  RawPeer stranger;
  ASSERT_TRUE(stranger.OpenDatagram());
  uint8_t relay[104];
  net::InitControlRecord(relay, net::kControlRelayText | net::kControlDatagramBit, 0);
  relay[4] = 255;
  std::strcpy(reinterpret_cast<char*>(relay + 5), "forged system text");
  stranger.SendDatagram(relay, 104, port);
  // The attacker may relay a text, but not as the system or as someone else.
  std::strcpy(reinterpret_cast<char*>(relay + 5), "evil says boo");
  evil.SendDatagram(relay, 104, port);
  // A LAN query that names the victim inside: the reply goes to the sender.
  uint8_t query[104];
  net::InitControlRecord(query, net::kControlLanQuery | net::kControlDatagramBit, 0);
  query[55] = 127, query[56] = 0, query[57] = 0, query[58] = 1;
  query[59] = static_cast<uint8_t>(victim.datagramPort() >> 8);
  query[60] = static_cast<uint8_t>(victim.datagramPort());
  evil.SendDatagram(query, 104, port);
  // Truncated, oversized and lying datagrams, and random ones in the
  // attacker's own name that reach the bundle decoder.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    uint8_t junk[600];
    int n = static_cast<int>(rng() % 600);
    for (int j = 0; j < n; ++j) junk[j] = static_cast<uint8_t>(rng());
    if (n >= 6 && (i % 3) != 0) {
      net::PacketHeader ph = net::ReadPacketHeader(junk);
      ph.peer = e;
      ph.control = false;
      ph.bundle = true;
      ph.sequence = static_cast<uint32_t>(i + 2);
      ph.length = std::min(n, 511);
      if (i % 5 == 0) ph.length = std::min(n + 40, 511);  // longer than what came
      net::WritePacketHeader(junk, ph);
    }
    // Never deliver the marker by chance.
    if (n >= 10) junk[9] = 0;
    evil.SendDatagram(junk, n, port);
    if (i % 100 == 0) h.PollRounds(1);
  }
  // Stream frames with garbage inside them, well framed.
  for (int i = 0; i < 200; ++i) {
    uint8_t frame[300];
    int n = 6 + static_cast<int>(rng() % 290);
    for (int j = 0; j < n; ++j) frame[j] = static_cast<uint8_t>(rng());
    net::PacketHeader ph = net::ReadPacketHeader(frame);
    ph.length = n;
    ph.control = (i % 4) == 0;
    if (ph.control) ph.length = 104;
    ph.compressed = false;
    net::WritePacketHeader(frame, ph);
    if (ph.control) {
      frame[2] = static_cast<uint8_t>(rng() % 10);  // every record type
      frame[3] = static_cast<uint8_t>(rng() % 30);
    }
    frame[9] = 0;
    evil.SendStream(frame, ph.length);
  }
  h.PollRounds(50);

  // Good clients are still served, both ways, both deliveries.
  for (TestPeer* p : {&ann, &bob}) {
    Send(*p, MakeMessage(0x0064, 17, 36, 1), true);
    Send(*p, MakeMessage(0x0020, 21, 12, 2), false);
  }
  Send(host, MakeMessage(uint16_t(a << 12 | 1), 37, 100, 3), true);
  Send(host, MakeMessage(uint16_t(b << 12 | 1), 35, 20, 4), false);
  ASSERT_TRUE(h.PollUntil([&] {
    return host.CountKind(17, a) && host.CountKind(17, b) && host.CountKind(21, a) && host.CountKind(21, b) &&
           ann.CountKind(37) && bob.CountKind(35);
  }));
  EXPECT_EQ(host.CountKind(kMarker), 0) << "a forged datagram was delivered";
  EXPECT_FALSE(ann.SawText("forged system text"));
  EXPECT_FALSE(host.SawText("forged system text"));
  ASSERT_TRUE(h.PollUntil([&] { return ann.SawText("evil says boo"); }));
  evil.Drain();
  // The relayed text did not come back to its sender.
  std::string streamText(evil.received().begin(), evil.received().end());
  EXPECT_EQ(streamText.find("evil says boo"), std::string::npos);

  // The LAN reply reached the attacker, not the victim.
  uint8_t buffer[512];
  platform::SocketEndpoint from;
  EXPECT_LT(victim.ReceiveDatagram(buffer, sizeof buffer, &from), 0);
  bool replied = false;
  for (int i = 0; i < 4000 && !replied; ++i) {
    int n = evil.ReceiveDatagram(buffer, sizeof buffer, &from);
    if (n == 104 && net::ControlRecordType(buffer) == net::kControlLanReply) replied = true;
  }
  EXPECT_TRUE(replied);

  // A frame length below the header ends the attacker's connection.
  uint8_t bad[2] = {3, 0};
  evil.SendStream(bad, 2);
  ASSERT_TRUE(h.PollUntil([&] { return std::count(host.dropped.begin(), host.dropped.end(), e) == 1; }));
  NetHarness::Select(host);
  EXPECT_TRUE(net::HasConnection(a));
  EXPECT_TRUE(net::HasConnection(b));
  net::SelectNetContext(nullptr);
  core::ResetLogForTests();
}

TEST(TransportHostileTest, SequenceWrapIsAcceptedAndRepeatsAreNot) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  RawPeer raw;
  int slot = nettest::JoinRawPeer(h, raw, port, "Raw", "");
  ASSERT_GE(slot, 1);
  struct Step {
    uint32_t sequence;
    bool delivered;
  } steps[] = {{1, true},      {2, true},      {2, false}, {1, false}, {5, true},  {200000, true},
               {400000, true}, {524287, true}, {0, true},  {0, false}, {1, true},  {524200, false}};
  int expected = 0;
  int n = 0;
  for (const Step& s : steps) {
    auto m = MakeMessage(0x0064, 17, 36, 0);
    m[4] = static_cast<uint8_t>(++n);
    auto bundle = nettest::BundlePacket({m}, slot, s.sequence);
    raw.SendDatagram(bundle.data(), static_cast<int>(bundle.size()), port);
    if (s.delivered) ++expected;
    h.PollUntil([&] { return host.CountKind(17) == expected; }, 200);
    ASSERT_EQ(host.CountKind(17), expected) << "sequence " << s.sequence;
  }
}

TEST(TransportHostileTest, LossEstimateRisesAtOnceAndFallsSlowly) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  RawPeer raw;
  int slot = nettest::JoinRawPeer(h, raw, port, "Raw", "");
  ASSERT_GE(slot, 1);
  // Sequence steps 1, 2 (sample 50), 4 (sample 75) and 1 (sample 0).
  struct Step {
    uint32_t sequence;
    float loss;
  } steps[] = {{1, 0.0f}, {3, 43.75f}, {7, 71.09375f}, {8, 62.207031f}};
  int delivered = 0;
  for (const Step& s : steps) {
    auto bundle = nettest::BundlePacket({MakeMessage(0x0064, 17, 36, 0)}, slot, s.sequence);
    raw.SendDatagram(bundle.data(), static_cast<int>(bundle.size()), port);
    ++delivered;
    ASSERT_TRUE(h.PollUntil([&] { return host.CountKind(17) == delivered; }));
    NetHarness::Select(host);
    EXPECT_NEAR(net::GetOwnLossEstimate(), s.loss, 0.001f) << "sequence " << s.sequence;
    net::SelectNetContext(nullptr);
  }
}

class DatagramFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetSocketLayer(&fake); }
  void TearDown() override { platform::SetSocketLayer(nullptr); }
  platform::FakeSocketLayer fake;
};

TEST_F(DatagramFaultTest, LostReorderedAndCutBundlesNeverDeliverCorruptMessages) {
  core::ResetLogForTests();
  std::vector<std::string> lines;
  core::SetLogSink([&](std::string_view, std::string_view line) { lines.emplace_back(line); });
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(0x0A000011);
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "");
  ASSERT_GE(a, 1);
  h.PollRounds(10);

  int compressed = 0;
  fake.SetSendToObserver([&](const uint8_t* data, int size, const platform::SocketEndpoint&) {
    if (size >= 6 && (data[1] & 0x04)) ++compressed;
  });
  uint32_t id = 0;
  auto frame = [&](int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < 3; ++k) Send(host, PatternMessage(uint16_t(a << 12 | 1), 6, 21 + k * 30, id++), true);
      // The client's own input tells the host that it may compress.
      Send(ann, PatternMessage(0x0000, 17, 36, id), true);
      h.PollAll();
    }
  };
  frame(30);
  ASSERT_TRUE(h.PollUntil([&] { return ann.CountKind(6) >= 90; }));
  EXPECT_GT(compressed, 0) << "bundles in sequence should be compressed";
  int before = compressed;

  // Faults on what the client receives, and one on what the host receives.
  NetHarness::Select(ann);
  uint16_t clientPort = net::GetBoundGamePort();
  net::SelectNetContext(nullptr);
  fake.QueueDatagramFault(platform::DatagramFault::kDrop, 0, clientPort);
  frame(5);
  fake.QueueDatagramFault(platform::DatagramFault::kReorder, 0, clientPort);
  frame(5);
  fake.QueueDatagramFault(platform::DatagramFault::kTruncate, 20, clientPort);
  frame(5);
  fake.QueueDatagramFault(platform::DatagramFault::kDrop, 0, clientPort);
  fake.QueueDatagramFault(platform::DatagramFault::kDrop, 0, clientPort);
  frame(5);
  fake.QueueDatagramFault(platform::DatagramFault::kDrop, 0, static_cast<uint16_t>(port));
  frame(40);
  uint32_t lastId = id - 1;
  ASSERT_TRUE(h.PollUntil([&] {
    return std::any_of(ann.got.begin(), ann.got.end(), [&](const Got& g) {
      return g.kind == 6 && (g.bytes[4] | (g.bytes[5] << 8)) == static_cast<int>(lastId);
    });
  }));
  EXPECT_GE(fake.DatagramsDropped(), 3);
  EXPECT_EQ(fake.DatagramsReordered(), 1);
  EXPECT_GT(compressed, before) << "compression resumes after the faults";
  int delivered = 0;
  // Everything the client was sent is kind 6 and the host kind 17: any other
  // message is a corrupt decode. The client asks for the description of each
  // object it does not know (kind 31, to the address the update names);
  // those requests are its own.
  for (const Got& g : ann.got) {
    if (g.kind == net::kMsgAskDescription) continue;
    EXPECT_EQ(g.kind, 6);
    if (g.kind != 6) continue;
    ++delivered;
    EXPECT_TRUE(PatternIntact(g.bytes)) << "message " << (g.bytes[4] | (g.bytes[5] << 8)) << " arrived corrupt";
  }
  for (const Got& g : host.got) {
    if (g.kind == net::kMsgAskDescription) continue;
    EXPECT_EQ(g.kind, 17);
    if (g.kind == 17) {
      EXPECT_TRUE(PatternIntact(g.bytes)) << "input arrived corrupt";
    }
  }
  EXPECT_LT(delivered, static_cast<int>(id));
  EXPECT_GT(delivered, static_cast<int>(id) - 80);
  NetHarness::Select(ann);
  EXPECT_GT(net::GetOwnLossEstimate(), 0.0f);
  net::SelectNetContext(nullptr);
  // Bundles were dropped whole before decoding, never decoded against a
  // reference the sender did not use.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("does not decode"), std::string::npos) << line;
    EXPECT_EQ(line.find("message of"), std::string::npos) << line;
  }
  core::ResetLogForTests();
}

TEST_F(DatagramFaultTest, NoTransportMeansNoHostingAndSinglePlayStillWorks) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  fake.SetNoTransport(true);
  NetHarness::Select(host);
  EXPECT_EQ(net::HostGame("4000", 4, "g", "p", ""), 0);
  EXPECT_EQ(net::IsHosting(), 0);
  net::SetTransportMask(0);
  fake.SetNoTransport(false);
  int startups = fake.Startups();
  EXPECT_EQ(net::HostGame("4001", 4, "g", "p", ""), 0) << "no transport allowed";
  EXPECT_EQ(fake.Startups(), startups) << "no socket call with an empty mask";
  // Nor a LAN browse: not even its query goes out.
  int datagramsSent = 0;
  fake.SetSendToObserver([&](const uint8_t*, int, const platform::SocketEndpoint&) { ++datagramsSent; });
  EXPECT_EQ(net::BrowseLanRetrying(net::kNetTypeTcp, 4003), 0);
  EXPECT_EQ(datagramsSent, 0);
  fake.SetSendToObserver(nullptr);
  auto msg = MakeMessage(0x0001, 37, 12, 1);
  EXPECT_EQ(net::SendReliable(msg), 1);
  net::SelectNetContext(nullptr);
  EXPECT_TRUE(h.PollUntil([&] { return host.CountKind(37) == 1; }));
  // IPX/SPX does not exist here.
  NetHarness::Select(host);
  net::SetTransportMask(net::kTransportIpx | net::kTransportTcp);
  EXPECT_EQ(net::OpenGameSockets(net::kNetTypeIpx, 4002), 0);
  EXPECT_EQ(net::IsSocketOpen(), 0);
  net::SelectNetContext(nullptr);
}

TEST_F(DatagramFaultTest, StalledStreamKeepsItsBacklogInOrder) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  TestPeer& ann = h.AddPeer(0x0A000011);
  int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  int a = h.Join(ann, host, port, "Ann", "");
  ASSERT_GE(a, 1);
  fake.BlockStreamSends(5);
  fake.SetStreamReadLimit(7);
  for (int i = 0; i < 40; ++i) {
    auto m = MakeMessage(uint16_t(a << 12 | 1), 35, 20 + i, 0);
    m[4] = static_cast<uint8_t>(i);
    Send(host, m, false);
  }
  ASSERT_TRUE(h.PollUntil([&] { return ann.CountKind(35) == 40; }));
  int i = 0;
  for (const Got& g : ann.got) {
    if (g.kind != 35) continue;
    EXPECT_EQ(g.bytes[4], i);
    EXPECT_EQ(static_cast<int>(g.bytes.size()), 20 + i);
    ++i;
  }
}

}  // namespace
