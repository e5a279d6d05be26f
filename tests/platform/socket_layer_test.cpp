// The socket layer over POSIX sockets on 127.0.0.1, and the faults the fake
// layer injects on top of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/net/fake_socket_layer.h"
#include "platform/net/posix_socket_layer.h"

namespace {

using platform::SocketEndpoint;
using platform::SocketError;
using platform::SocketFamily;
using platform::SocketType;

// Checks address parsing and error classes on their own, then real loopback sockets, then a fake
// layer that drops, delays, cuts or refuses on request. Sockets that must be reached are bound to
// port 0, so the system picks a free port, and GetLocalEndpoint reads it back before a peer uses
// it. A failing call returns kNoSocket, -1 or false, and LastError is read straight after it,
// before another call can change the reason. Nonblocking sockets are polled with 1 ms sleeps, up
// to 5000 tries, so a lost packet fails the test instead of hanging it.
TEST(SocketLayerTest, DottedAddresses) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ip;
  } cases[] = {{"127.0.0.1", true, 0x7F000001}, {"255.255.255.255", true, 0xFFFFFFFF}, {"0.0.0.0", true, 0},
               {"10.1.2.3", true, 0x0A010203},  {"256.0.0.1", false, 0},           {"1.2.3", false, 0},
               {"1.2.3.4.5", false, 0},         {"1.2.3.x", false, 0},             {"", false, 0},
               {"0001.2.3.4", false, 0},        {"host.name", false, 0}};
  for (const Case& c : cases) {
    uint32_t ip = 0;
    EXPECT_EQ(platform::ParseDottedIpv4(c.text, &ip), c.ok) << c.text;
    // After a failed parse only the return value is checked, so the output carries no promise
    // then.
    if (c.ok) {
      EXPECT_EQ(ip, c.ip) << c.text;
    }
  }
}

TEST(SocketLayerTest, TransientErrorsAreTheOnesTheTransportWaitsOut) {
  for (SocketError e : {SocketError::kWouldBlock, SocketError::kInterrupted, SocketError::kAlready,
                        SocketError::kNetUnreachable, SocketError::kNoBuffers, SocketError::kTimedOut})
    EXPECT_TRUE(platform::IsTransientSocketError(e)) << platform::SocketErrorName(e);
  // kInProgress belongs here although kAlready is in the transient list above; the two are not
  // interchangeable.
  for (SocketError e : {SocketError::kNone, SocketError::kInProgress, SocketError::kRefused, SocketError::kOther,
                        SocketError::kUnavailable, SocketError::kHostNotFound})
    EXPECT_FALSE(platform::IsTransientSocketError(e)) << platform::SocketErrorName(e);
}

TEST(SocketLayerTest, IpxDoesNotExist) {
  platform::PosixSocketLayer layer;
  EXPECT_EQ(layer.Open(SocketFamily::kIpx, SocketType::kStream), platform::kNoSocket);
  EXPECT_EQ(layer.LastError(), SocketError::kUnavailable);
  EXPECT_EQ(layer.Open(SocketFamily::kIpx, SocketType::kDatagram), platform::kNoSocket);
}

TEST(SocketLayerTest, StreamOnLoopback) {
  platform::PosixSocketLayer layer;
  int listener = layer.Open(SocketFamily::kIpv4, SocketType::kStream);
  ASSERT_GE(listener, 0);
  SocketEndpoint at{platform::kIpAny, 0};
  // Without this the Accept below, made before any client exists, would wait forever instead of
  // returning kWouldBlock.
  ASSERT_TRUE(layer.SetNonBlocking(listener, true));
  ASSERT_TRUE(layer.Bind(listener, at));
  ASSERT_TRUE(layer.Listen(listener, 5));
  // Overwrites the requested port 0 with the real one. The address part was bound as kIpAny, so
  // the client below names kIpLoopback itself and takes only the port from here.
  ASSERT_TRUE(layer.GetLocalEndpoint(listener, &at));
  ASSERT_NE(at.port, 0);
  SocketEndpoint peer;
  EXPECT_EQ(layer.Accept(listener, &peer), platform::kNoSocket);
  EXPECT_EQ(layer.LastError(), SocketError::kWouldBlock);

  int client = layer.Open(SocketFamily::kIpv4, SocketType::kStream);
  ASSERT_TRUE(layer.Connect(client, {platform::kIpLoopback, at.port}, nullptr, 5000));
  int server = platform::kNoSocket;
  // The system can complete the connect before the listener hands the connection out, so the first
  // tries may still find nothing.
  for (int i = 0; i < 5000 && server < 0; ++i) {
    server = layer.Accept(listener, &peer);
    if (server < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(server, 0);
  EXPECT_EQ(peer.ip, platform::kIpLoopback);
  SocketEndpoint seen;
  ASSERT_TRUE(layer.GetPeerEndpoint(client, &seen));
  EXPECT_EQ(seen.port, at.port);
  // Set on the accepted socket itself, since it need not inherit the listener's mode; a blocking
  // one would hang in the Receive on the empty stream below.
  ASSERT_TRUE(layer.SetNonBlocking(server, true));
  uint8_t buffer[16];
  EXPECT_EQ(layer.Receive(server, buffer, sizeof buffer), -1);
  EXPECT_EQ(layer.LastError(), SocketError::kWouldBlock);
  const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(layer.Send(client, hello, 5), 5);
  int n = -1;
  for (int i = 0; i < 5000 && n < 0; ++i) {
    n = layer.Receive(server, buffer, sizeof buffer);
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(n, 5);
  EXPECT_EQ(0, std::memcmp(buffer, hello, 5));
  EXPECT_TRUE(layer.ShutdownBoth(client));
  EXPECT_TRUE(layer.Close(client));
  // n still holds 5 from the greeting; without the reset the loop would be skipped and the close
  // never seen. It ends on 0 as well as on data, because only negative results are retried.
  n = -1;
  for (int i = 0; i < 5000 && n < 0; ++i) {
    n = layer.Receive(server, buffer, sizeof buffer);
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(n, 0) << "a closed peer reads as 0 bytes";
  layer.Close(server);
  layer.Close(listener);
}

TEST(SocketLayerTest, ConnectGivesUpWhenCancelled) {
  platform::PosixSocketLayer layer;
  // A listener that never accepts: once its queue is full, connects wait.
  int listener = layer.Open(SocketFamily::kIpv4, SocketType::kStream);
  SocketEndpoint at{platform::kIpLoopback, 0};
  ASSERT_TRUE(layer.Bind(listener, at));
  ASSERT_TRUE(layer.Listen(listener, 0));
  ASSERT_TRUE(layer.GetLocalEndpoint(listener, &at));
  // Already set before the first connect. Connects that complete at once may still succeed; the
  // first one that has to wait should end with kInterrupted, well before its 5000 ms are up.
  std::atomic<bool> cancel{true};
  std::vector<int> sockets;
  bool cancelled = false;
  // How many connections a backlog of 0 still admits is up to the system, so the loop tries up to
  // 64 rather than expecting a certain one to wait.
  for (int i = 0; i < 64 && !cancelled; ++i) {
    int s = layer.Open(SocketFamily::kIpv4, SocketType::kStream);
    sockets.push_back(s);
    if (!layer.Connect(s, at, &cancel, 5000)) {
      cancelled = layer.LastError() == SocketError::kInterrupted;
      ASSERT_TRUE(cancelled) << platform::SocketErrorName(layer.LastError());
    }
  }
  EXPECT_TRUE(cancelled);
  for (int s : sockets) layer.Close(s);
  layer.Close(listener);
}

TEST(SocketLayerTest, DatagramsAndTheFakesFaults) {
  platform::FakeSocketLayer layer;
  int a = layer.Open(SocketFamily::kIpv4, SocketType::kDatagram);
  int b = layer.Open(SocketFamily::kIpv4, SocketType::kDatagram);
  SocketEndpoint atB{platform::kIpAny, 0};
  ASSERT_TRUE(layer.SetNonBlocking(b, true));
  ASSERT_TRUE(layer.SetBroadcast(a, 1));
  ASSERT_TRUE(layer.SetReuseAddress(b, 1));
  ASSERT_TRUE(layer.Bind(a, {platform::kIpAny, 0}));
  ASSERT_TRUE(layer.Bind(b, atB));
  ASSERT_TRUE(layer.GetLocalEndpoint(b, &atB));
  SocketEndpoint atA;
  ASSERT_TRUE(layer.GetLocalEndpoint(a, &atA));
  // atB holds the wildcard address it was bound to, so only its port is used to form a
  // destination.
  SocketEndpoint to{platform::kIpLoopback, atB.port};

  std::vector<uint8_t> sent;
  layer.SetSendToObserver([&](const uint8_t* d, int, const SocketEndpoint&) { sent.push_back(d[0]); });
  // Faults are used up in queue order, one for each datagram sent. Four are queued for five sends,
  // so the fifth goes out untouched.
  layer.QueueDatagramFault(platform::DatagramFault::kDrop);
  layer.QueueDatagramFault(platform::DatagramFault::kReorder);
  layer.QueueDatagramFault(platform::DatagramFault::kPass);
  layer.QueueDatagramFault(platform::DatagramFault::kTruncate, 3);
  for (uint8_t i = 1; i <= 5; ++i) {
    uint8_t d[8] = {i, i, i, i, i, i, i, i};
    // The sender is told all 8 bytes went out even when the datagram is dropped, held back or cut,
    // as a real network would leave it unaware.
    ASSERT_EQ(layer.SendTo(a, d, 8, to), 8);
  }
  // The observer sees datagrams in the order they were sent, before faults apply: 1 is listed
  // though it never arrives, and 2 comes before 3.
  EXPECT_EQ(sent, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // 1 dropped; 2 held back until 3 came; 4 cut to 3 bytes; 5 whole.
  std::vector<std::pair<int, int>> got;  // first byte, size
  // Stops at four because one of the five was dropped; waiting for a fifth would use up all the
  // tries.
  for (int i = 0; i < 5000 && got.size() < 4; ++i) {
    uint8_t buffer[16];
    SocketEndpoint from;
    int n = layer.ReceiveFrom(b, buffer, sizeof buffer, &from);
    if (n < 0) {
      EXPECT_EQ(layer.LastError(), SocketError::kWouldBlock);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    EXPECT_EQ(from.port, atA.port);
    got.emplace_back(buffer[0], n);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{3, 8}, {2, 8}, {4, 3}, {5, 8}}));
  EXPECT_EQ(layer.DatagramsDropped(), 1);
  EXPECT_EQ(layer.DatagramsReordered(), 1);
  layer.Close(a);
  layer.Close(b);
}

TEST(SocketLayerTest, FakeRefusesAndBlocksOnRequest) {
  platform::FakeSocketLayer layer;
  layer.SetNoTransport(true);
  EXPECT_EQ(layer.Open(SocketFamily::kIpv4, SocketType::kStream), platform::kNoSocket);
  EXPECT_EQ(layer.LastError(), SocketError::kUnavailable);
  layer.SetNoTransport(false);
  int s = layer.Open(SocketFamily::kIpv4, SocketType::kStream);
  ASSERT_GE(s, 0);
  layer.SetConnectRefused(true);
  // Nothing needs to listen or be absent on this port: the refusal comes from the switch set
  // above.
  EXPECT_FALSE(layer.Connect(s, {platform::kIpLoopback, 9}, nullptr, 100));
  EXPECT_EQ(layer.LastError(), SocketError::kRefused);
  layer.BlockStreamSends(1);
  uint8_t byte = 1;
  // The socket was never connected, so kWouldBlock shows that the requested block answers before
  // the stream's own state matters.
  EXPECT_EQ(layer.Send(s, &byte, 1), -1);
  EXPECT_EQ(layer.LastError(), SocketError::kWouldBlock);
  layer.Close(s);
}

}  // namespace
