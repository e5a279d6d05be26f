// One socket connection's datagrams as they leave: where a bundle is closed
// and a new one opened, the header bits of each bundle, and the exact bytes of
// bundles compressed against the one before.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "net/detail/net_context.h"
#include "net/net_message.h"
#include "net/transport.h"
#include "platform/net/socket_layer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A context whose game datagram socket is a real one on 127.0.0.1, and a
// socket connection that sends to a receiving socket of the test.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SocketLayer& layer = platform::GetSocketLayer();
    ctx = net::CreateNetContext();
    net::SelectNetContext(ctx);
    send = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kDatagram);
    receive = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kDatagram);
    platform::SocketEndpoint at{platform::kIpLoopback, 0};
    ASSERT_TRUE(layer.Bind(send, at));
    ASSERT_TRUE(layer.Bind(receive, at));
    ASSERT_TRUE(layer.GetLocalEndpoint(receive, &at));
    ASSERT_TRUE(layer.SetNonBlocking(receive, true));
    ctx->datagramSocket = send;
    conn.SetDatagramPeer(platform::kIpLoopback, at.port);
  }
  void TearDown() override {
    platform::SocketLayer& layer = platform::GetSocketLayer();
    ctx->datagramSocket = -1;
    layer.Close(send);
    layer.Close(receive);
    net::SelectNetContext(nullptr);
    net::DestroyNetContext(ctx);
  }

  // Every datagram that arrives within a bounded wait for the count.
  std::vector<Bytes> Received(size_t expected, int rounds = 2000) {
    std::vector<Bytes> out;
    uint8_t buffer[600];
    for (int i = 0; i < rounds && out.size() < expected; ++i) {
      platform::SocketEndpoint from;
      int n = platform::GetSocketLayer().ReceiveFrom(receive, buffer, sizeof buffer, &from);
      if (n > 0) {
        out.emplace_back(buffer, buffer + n);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return out;
  }

  static Bytes Message(uint16_t address, int kind, int length, uint8_t fill) {
    Bytes m(static_cast<size_t>(length), fill);
    net::WriteNetMessageHeader(m.data(), {address, length, kind, true});
    return m;
  }

  net::NetContext* ctx = nullptr;
  int send = -1;
  int receive = -1;
  net::SocketConnection conn;
};

TEST_F(BundleTest, ABundleThatWouldReach512BytesIsSentFirst) {
  // Three messages that share no byte with the one before them, so each
  // further one costs its length + 3: 207 + 204 bytes, then n + 3 more. The
  // bundle must stay below 512, and below 509 while the peer may compress.
  struct Case {
    int peerAllowsCompression;
    int thirdLength;
    bool fits;
  } cases[] = {{0, 97, true}, {0, 98, false}, {1, 94, true}, {1, 95, false}};
  for (const Case& c : cases) {
    // A fresh start each time, so that no bundle codes against the last case.
    conn.ResetDatagramState();
    conn.peerAllowsCompression = c.peerAllowsCompression;
    uint32_t sequence = 1;
    ASSERT_EQ(conn.SendUnreliableMessage(Message(0x1001, 6, 200, 0x11).data()), 1);
    ASSERT_EQ(conn.SendUnreliableMessage(Message(0x2002, 7, 201, 0x22).data()), 1);
    ASSERT_EQ(conn.SendUnreliableMessage(Message(0x4004, 8, c.thirdLength, 0x44).data()), 1);
    conn.FlushBundle();
    std::vector<Bytes> got = Received(c.fits ? 1 : 2);
    ASSERT_EQ(got.size(), c.fits ? 1u : 2u) << c.thirdLength;
    net::PacketHeader first = net::ReadPacketHeader(got[0].data());
    EXPECT_FALSE(first.compressed);
    EXPECT_EQ(first.sequence, sequence++);
    if (c.fits) {
      // 511 bytes at most; 508 while the peer may compress.
      EXPECT_EQ(first.length, 411 + c.thirdLength + 3);
      EXPECT_EQ(static_cast<int>(got[0].size()), first.length);
    } else {
      EXPECT_EQ(first.length, 411);
      // The message that did not fit opens the next bundle, plain.
      net::PacketHeader second = net::ReadPacketHeader(got[1].data());
      EXPECT_EQ(second.sequence, sequence++);
      EXPECT_EQ(second.length, 6 + 1 + c.thirdLength);
      EXPECT_EQ(got[1][6], c.thirdLength);
      EXPECT_EQ(Bytes(got[1].begin() + 7, got[1].end()), Message(0x4004, 8, c.thirdLength, 0x44));
    }
    // A flushed connection sends nothing more.
    conn.FlushBundle();
    EXPECT_TRUE(Received(1, 20).empty());
  }
}

TEST_F(BundleTest, BundlesCompressedAgainstThePreviousOne) {
  conn.peerAllowsCompression = 1;
  Bytes m = Message(0x1001, 6, 20, 0);
  for (int i = 4; i < 20; ++i) m[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  Bytes changed = m;
  changed[10] = 0x5A;
  for (const Bytes* message : {&m, &m, &changed}) {
    conn.SendUnreliableMessage(message->data());
    conn.FlushBundle();
  }
  std::vector<Bytes> got = Received(3);
  ASSERT_EQ(got.size(), 3u);
  // First bundle plain: length 27; bundle bit, compression allowed, peer 0,
  // sequence 1; the message's length byte and the message.
  Bytes first = {0x1B, 0x00, 0x01, 0x21, 0x00, 0x00, 0x14};
  first.insert(first.end(), m.begin(), m.end());
  EXPECT_EQ(got[0], first);
  // Equal to the one before: 21 payload bytes skipped as one zero run.
  EXPECT_EQ(got[1], (Bytes{0x09, 0x04, 0x01, 0x41, 0x00, 0x00, 0x00, 0x15, 0x15}));
  // One byte changed at payload offset 11: 11 zeros, 1 literal, 9 zeros.
  EXPECT_EQ(got[2], (Bytes{0x0C, 0x04, 0x01, 0x61, 0x00, 0x00, 0x00, 0x15, 0x0B, 0x01, 0x5A ^ 0x0A, 0x09}));

  // Without the peer's leave the bundle goes plain, and after a gap this
  // side stops offering compression (bit 8 clear).
  conn.peerAllowsCompression = 0;
  conn.gapSeen = 1;
  conn.SendUnreliableMessage(m.data());
  conn.FlushBundle();
  got = Received(1);
  ASSERT_EQ(got.size(), 1u);
  net::PacketHeader h = net::ReadPacketHeader(got[0].data());
  EXPECT_FALSE(h.compressed);
  EXPECT_FALSE(h.compressionAllowed);
  EXPECT_EQ(h.sequence, 4u);
  EXPECT_EQ(h.length, 27);
}

}  // namespace
