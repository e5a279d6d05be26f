// The control records and the game description as bytes on the wire: each
// record a host or a client sends, caught on a raw socket and compared byte by
// byte with its layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net_harness.h"
#include "platform/net/fake_socket_layer.h"

namespace {

using nettest::NetHarness;
using nettest::RawPeer;
using nettest::TestPeer;

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHostIp = 0x0A000001;  // 10.0.0.1

// A blank record of the layout: bytes 0-1 = 104 with the control bit, byte 2
// the type with its datagram bit, byte 3 the index, every other byte 0.
Bytes Record(uint8_t typeByte, uint8_t index) {
  Bytes r(104, 0);
  r[0] = 0x68;
  r[1] = 0x02;
  r[2] = typeByte;
  r[3] = index;
  return r;
}

void PutText(Bytes& r, int at, const char* text) { std::memcpy(r.data() + at, text, std::strlen(text)); }

void PutLe32(Bytes& r, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The text of a record's body, which must end inside the record.
std::string TextAt(const Bytes& r, int at) {
  const void* end = std::memchr(r.data() + at, 0, r.size() - static_cast<size_t>(at));
  EXPECT_NE(end, nullptr) << "text at " << at << " is not terminated";
  return end ? std::string(reinterpret_cast<const char*>(r.data() + at)) : std::string();
}

// The stream frames a raw peer has read so far, cut at their length fields.
std::vector<Bytes> Frames(const Bytes& stream) {
  std::vector<Bytes> out;
  for (size_t pos = 0; pos + 2 <= stream.size();) {
    size_t length = stream[pos] | ((stream[pos + 1] & 1) << 8);
    if (length < 6 || pos + length > stream.size()) break;
    out.emplace_back(stream.begin() + static_cast<long>(pos), stream.begin() + static_cast<long>(pos + length));
    pos += length;
  }
  return out;
}

TEST(ControlRecordTest, GameDescriptionLayout) {
  net::GameDescription d;
  d.netType = 1;
  d.port = 0x1234;
  d.playerCount = 3;
  d.maxPlayers = 16;
  std::strcpy(d.gameName, "Arena");
  std::strcpy(d.hostName, "Hostess");
  std::strcpy(d.password, "pw");
  for (int i = 0; i < 10; ++i) d.ipx[i] = static_cast<uint8_t>(0xA0 + i);
  d.ip = 0xC0A80102;  // 192.168.1.2
  Bytes expected(100, 0);
  PutLe32(expected, 0, 1);
  PutLe32(expected, 4, 0x1234);
  PutLe32(expected, 8, 3);
  PutLe32(expected, 12, 16);
  PutText(expected, 16, "Arena");
  PutText(expected, 42, "Hostess");
  PutText(expected, 63, "pw");
  for (int i = 0; i < 10; ++i) expected[static_cast<size_t>(84 + i)] = static_cast<uint8_t>(0xA0 + i);
  expected[96] = 192, expected[97] = 168, expected[98] = 1, expected[99] = 2;
  Bytes out(100, 0xEE);
  net::WriteGameDescription(out.data(), d);
  EXPECT_EQ(out, expected);

  net::GameDescription back = net::ReadGameDescription(expected.data());
  EXPECT_EQ(back.netType, 1);
  EXPECT_EQ(back.port, 0x1234);
  EXPECT_EQ(back.playerCount, 3);
  EXPECT_EQ(back.maxPlayers, 16);
  EXPECT_STREQ(back.gameName, "Arena");
  EXPECT_STREQ(back.hostName, "Hostess");
  EXPECT_STREQ(back.password, "pw");
  EXPECT_EQ(back.ip, 0xC0A80102u);
  EXPECT_EQ(0, std::memcmp(back.ipx, expected.data() + 84, 10));

  // Names that fill their fields are still read back terminated.
  Bytes full(100, 'x');
  back = net::ReadGameDescription(full.data());
  EXPECT_EQ(std::strlen(back.gameName), 25u);
  EXPECT_EQ(std::strlen(back.hostName), 20u);
  EXPECT_EQ(std::strlen(back.password), 20u);
}

// What a host sends to a joining peer: its hello, the slot assignment, the
// welcome, the welcome text; a refusal; and the LAN reply.
TEST(ControlRecordTest, HostRecordsOnTheWire) {
  NetHarness h;
  TestPeer& host = h.AddPeer(kHostIp);
  int port = h.Host(host, 2, "pw", "Hostess");
  ASSERT_NE(port, 0);

  RawPeer raw;
  ASSERT_TRUE(raw.Connect(port));
  ASSERT_TRUE(raw.OpenDatagram());
  ASSERT_TRUE(h.PollUntil([&] {
    raw.Drain();
    return raw.received().size() >= 104;
  }));
  Bytes hello = Frames(raw.received()).at(0);
  uint8_t index = hello[3];
  EXPECT_GE(index, 16);
  EXPECT_LE(index, 20);
  Bytes expectedHello = Record(0x02, index);
  PutText(expectedHello, 4, net::kIdentificationText);
  EXPECT_EQ(hello, expectedHello);

  Bytes myHello = RawPeer::Hello(0);
  Bytes join = raw.JoinRequest("Raw", "pw");
  ASSERT_TRUE(raw.SendStream(myHello.data(), 104));
  ASSERT_TRUE(raw.SendStream(join.data(), 104));
  ASSERT_TRUE(h.PollUntil([&] {
    raw.Drain();
    return Frames(raw.received()).size() >= 3;
  }));
  std::vector<Bytes> frames = Frames(raw.received());
  int slot = frames[1][59];
  ASSERT_GE(slot, 1);
  Bytes expectedSlot = Record(0x04, index);
  PutLe32(expectedSlot, 59, static_cast<uint32_t>(slot));
  EXPECT_EQ(frames[1], expectedSlot);
  EXPECT_EQ(frames[2], Record(0x06, static_cast<uint8_t>(slot)));

  // The joined notice is answered with a show-text datagram on the slot.
  Bytes joined = Record(0x07, 0);
  PutLe32(joined, 55, static_cast<uint32_t>(slot));
  ASSERT_TRUE(raw.SendStream(joined.data(), 104));
  Bytes welcomeText;
  ASSERT_TRUE(h.PollUntil([&] {
    uint8_t buffer[512];
    platform::SocketEndpoint from;
    int n = raw.ReceiveDatagram(buffer, sizeof buffer, &from);
    if (n == 104 && buffer[2] == 0x89) welcomeText.assign(buffer, buffer + n);
    return !welcomeText.empty();
  }));
  EXPECT_EQ(Bytes(welcomeText.begin(), welcomeText.begin() + 4), Bytes({0x68, 0x02, 0x89, uint8_t(slot)}));
  EXPECT_NE(TextAt(welcomeText, 4).find("Test game"), std::string::npos);

  // Full now (2 of 2): a second joiner is refused by datagram.
  RawPeer late;
  ASSERT_TRUE(late.Connect(port));
  ASSERT_TRUE(late.OpenDatagram());
  Bytes lateJoin = late.JoinRequest("Late", "pw");
  ASSERT_TRUE(late.SendStream(myHello.data(), 104));
  ASSERT_TRUE(late.SendStream(lateJoin.data(), 104));
  Bytes refusal;
  ASSERT_TRUE(h.PollUntil([&] {
    uint8_t buffer[512];
    platform::SocketEndpoint from;
    int n = late.ReceiveDatagram(buffer, sizeof buffer, &from);
    if (n > 0) refusal.assign(buffer, buffer + n);
    return !refusal.empty();
  }));
  ASSERT_EQ(refusal.size(), 104u);
  EXPECT_EQ(refusal[0], 0x68);
  EXPECT_EQ(refusal[1], 0x02);
  EXPECT_EQ(refusal[2], 0x85);
  EXPECT_GE(refusal[3], 16);
  EXPECT_EQ(TextAt(refusal, 4), "The game is full.");

  // The LAN reply: the host's description, its password cleared.
  Bytes query = Record(0x80, 0);
  raw.SendDatagram(query.data(), 104, port);
  Bytes reply;
  ASSERT_TRUE(h.PollUntil([&] {
    uint8_t buffer[512];
    platform::SocketEndpoint from;
    int n = raw.ReceiveDatagram(buffer, sizeof buffer, &from);
    if (n > 0 && buffer[2] == 0x81) reply.assign(buffer, buffer + n);
    return !reply.empty();
  }));
  Bytes expectedReply = Record(0x81, 0);
  PutLe32(expectedReply, 4 + 0, 1);
  PutLe32(expectedReply, 4 + 4, static_cast<uint32_t>(port));
  PutLe32(expectedReply, 4 + 8, 2);
  PutLe32(expectedReply, 4 + 12, 2);
  PutText(expectedReply, 4 + 16, "Test game");
  PutText(expectedReply, 4 + 42, "Hostess");
  expectedReply[4 + 96] = 10, expectedReply[4 + 97] = 0, expectedReply[4 + 98] = 0, expectedReply[4 + 99] = 1;
  EXPECT_EQ(reply, expectedReply);
}

// What a joining client sends: its hello and join request on the stream, the
// joined notice after the welcome, and the joined text as a datagram; and the
// LAN query of a browse.
TEST(ControlRecordTest, ClientRecordsOnTheWire) {
  platform::SocketLayer& layer = platform::GetSocketLayer();
  NetHarness h;
  TestPeer& client = h.AddPeer(0x0A000011);
  // A host written by hand: a listening stream socket and a datagram socket
  // on the game port.
  int port = 0;
  int listener = -1;
  int datagram = -1;
  for (int attempt = 0; attempt < 20 && listener < 0; ++attempt) {
    port = nettest::FindFreePort();
    listener = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kStream);
    datagram = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kDatagram);
    platform::SocketEndpoint at{platform::kIpLoopback, static_cast<uint16_t>(port)};
    if (port && layer.Bind(listener, at) && layer.Listen(listener, 5) && layer.Bind(datagram, at) &&
        layer.SetNonBlocking(listener, true) && layer.SetNonBlocking(datagram, true))
      break;
    layer.Close(listener);
    layer.Close(datagram);
    listener = datagram = -1;
  }
  ASSERT_GE(listener, 0);

  NetHarness::Select(client);
  net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), "Ann", "open sesame");
  uint16_t clientPort = net::GetBoundGamePort();
  net::SelectNetContext(nullptr);
  ASSERT_NE(clientPort, 0);
  ASSERT_NE(clientPort, port);

  int stream = -1;
  ASSERT_TRUE(h.PollUntil([&] {
    platform::SocketEndpoint peer;
    stream = layer.Accept(listener, &peer);
    return stream >= 0;
  }));
  ASSERT_TRUE(layer.SetNonBlocking(stream, true));
  Bytes received;
  auto drain = [&] {
    uint8_t buffer[1024];
    for (int n; (n = layer.Receive(stream, buffer, sizeof buffer)) > 0;) received.insert(received.end(), buffer, buffer + n);
  };
  auto send = [&](const Bytes& r) {
    int sent = 0;
    for (int i = 0; i < 1000 && sent < static_cast<int>(r.size()); ++i) {
      int n = layer.Send(stream, r.data() + sent, static_cast<int>(r.size()) - sent);
      if (n > 0) sent += n;
    }
    ASSERT_EQ(sent, static_cast<int>(r.size()));
  };
  ASSERT_TRUE(h.PollUntil([&] {
    drain();
    return Frames(received).size() >= 2;
  }));
  std::vector<Bytes> frames = Frames(received);
  Bytes expectedHello = Record(0x02, 0);
  PutText(expectedHello, 4, net::kIdentificationText);
  EXPECT_EQ(frames[0], expectedHello);
  Bytes expectedJoin = Record(0x03, 0);
  PutText(expectedJoin, 4, "Ann");
  PutText(expectedJoin, 24, "open sesame");
  // Bytes 45-46: the client's own datagram port, as it shares the machine.
  expectedJoin[45] = static_cast<uint8_t>(clientPort);
  expectedJoin[46] = static_cast<uint8_t>(clientPort >> 8);
  PutLe32(expectedJoin, 59, 0xFFFFFFFFu);
  EXPECT_EQ(frames[1], expectedJoin);

  // Hello, slot 5 and welcome from the host: the client answers joined.
  Bytes hostHello = Record(0x02, 17);
  PutText(hostHello, 4, net::kIdentificationText);
  Bytes assign = Record(0x04, 17);
  PutLe32(assign, 59, 5);
  send(hostHello);
  send(assign);
  send(Record(0x06, 5));
  ASSERT_TRUE(h.PollUntil([&] {
    drain();
    return Frames(received).size() >= 3;
  }));
  Bytes expectedJoined = Record(0x07, 0);
  PutLe32(expectedJoined, 55, 5);
  EXPECT_EQ(Frames(received)[2], expectedJoined);
  Bytes joinedText;
  ASSERT_TRUE(h.PollUntil([&] {
    uint8_t buffer[512];
    platform::SocketEndpoint from;
    int n = layer.ReceiveFrom(datagram, buffer, sizeof buffer, &from);
    if (n > 0) {
      joinedText.assign(buffer, buffer + n);
      EXPECT_EQ(from.port, clientPort) << "the client's datagrams come from its game sockets";
    }
    return !joinedText.empty();
  }));
  ASSERT_EQ(joinedText.size(), 104u);
  EXPECT_EQ(Bytes(joinedText.begin(), joinedText.begin() + 5), Bytes({0x68, 0x02, 0x88, 0x00, 0xFF}));
  EXPECT_NE(TextAt(joinedText, 5).find("Ann"), std::string::npos);
  layer.Close(stream);
  layer.Close(listener);
  layer.Close(datagram);
}

TEST(ControlRecordTest, LanQueryOnTheWire) {
  platform::FakeSocketLayer fake;
  platform::SetSocketLayer(&fake);
  {
    NetHarness h;
    TestPeer& browser = h.AddPeer(0xC0A80102);  // 192.168.1.2
    Bytes query;
    platform::SocketEndpoint to;
    fake.SetSendToObserver([&](const uint8_t* data, int size, const platform::SocketEndpoint& where) {
      if (query.empty()) {
        query.assign(data, data + size);
        to = where;
      }
    });
    int port = nettest::FindFreePort();
    NetHarness::Select(browser);
    EXPECT_EQ(net::BrowseLanRetrying(net::kNetTypeTcp, port), 1);
    net::SelectNetContext(nullptr);
    fake.SetSendToObserver(nullptr);
    ASSERT_EQ(query.size(), 104u);
    EXPECT_EQ(to.ip, platform::kIpLoopback);  // the tests' broadcast address
    EXPECT_EQ(to.port, port);
    uint16_t sourcePort = static_cast<uint16_t>(query[59] << 8 | query[60]);
    EXPECT_NE(sourcePort, 0);
    Bytes expected = Record(0x80, 0);
    expected[55] = 192, expected[56] = 168, expected[57] = 1, expected[58] = 2;
    // The port as the socket reports it (network byte order) in a 32-bit
    // little-endian field.
    expected[59] = static_cast<uint8_t>(sourcePort >> 8);
    expected[60] = static_cast<uint8_t>(sourcePort);
    EXPECT_EQ(query, expected);
  }
  platform::SetSocketLayer(nullptr);
}

}  // namespace
