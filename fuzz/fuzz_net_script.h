// A socket layer whose peers are a script: what stream sockets read and the
// datagrams (with their senders) the datagram socket reads come from the
// fuzz input; whatever is sent goes nowhere. With it the network fuzz targets
// drive the transport's own receive paths without a real socket. Also the
// splitting of a fuzz input into such a script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/control.h"
#include "net/detail/net_context.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "platform/net/socket_layer.h"

namespace fuzznet {

// The addresses a scripted datagram may come from: the peers' own datagram
// addresses, the same machines at other ports, and a stranger.
inline constexpr uint32_t kPeerIp = 0x7F000001u;
inline constexpr uint32_t kOtherIp = 0x0A000063u;
inline constexpr uint16_t kGamePort = 4000;
inline constexpr uint16_t kPeerPorts[4] = {4000, 4001, 4002, 5123};

inline platform::SocketEndpoint SenderOf(uint8_t selector) {
  switch (selector % 6) {
    case 4:
      return {kPeerIp, static_cast<uint16_t>(6000 + selector)};  // a rewritten port
    case 5:
      return {kOtherIp, kPeerPorts[selector % 4]};
    default:
      return {kPeerIp, kPeerPorts[selector % 4]};
  }
}

class ScriptedSocketLayer final : public platform::SocketLayer {
 public:
  struct Datagram {
    platform::SocketEndpoint from;
    std::vector<uint8_t> bytes;
  };

  void Reset() {
    streams_.clear();
    datagrams_.clear();
    readLimit_ = 0;
    nextHandle_ = 100;
  }
  // Bytes the stream socket will read; at most readLimit per read (0: any).
  void SetStream(int socket, std::vector<uint8_t> bytes) { streams_[socket] = {std::move(bytes), 0}; }
  void SetReadLimit(int bytes) { readLimit_ = bytes; }
  void AddDatagram(platform::SocketEndpoint from, const uint8_t* data, size_t size) {
    datagrams_.push_back({from, std::vector<uint8_t>(data, data + size)});
  }

  bool Startup() override { return true; }
  bool Cleanup() override { return true; }
  int Open(platform::SocketFamily family, platform::SocketType) override {
    if (family == platform::SocketFamily::kIpx) return Fail(platform::SocketError::kUnavailable);
    return nextHandle_++;
  }
  bool SetNonBlocking(int, bool) override { return true; }
  bool SetBroadcast(int, int) override { return true; }
  bool SetReuseAddress(int, int) override { return true; }
  bool Bind(int, const platform::SocketEndpoint&) override { return true; }
  bool Listen(int, int) override { return true; }
  int Accept(int, platform::SocketEndpoint*) override { return Fail(platform::SocketError::kWouldBlock); }
  bool Connect(int, const platform::SocketEndpoint&, const std::atomic<bool>*, uint32_t) override {
    Fail(platform::SocketError::kRefused);
    return false;
  }
  int Send(int, const uint8_t*, int size) override { return size; }
  int Receive(int s, uint8_t* buffer, int capacity) override {
    auto it = streams_.find(s);
    if (it == streams_.end()) return Fail(platform::SocketError::kWouldBlock);
    Stream& st = it->second;
    size_t left = st.bytes.size() - st.pos;
    // The script's end is the peer closing its end.
    if (left == 0) return 0;
    size_t n = static_cast<size_t>(capacity);
    if (readLimit_ > 0 && n > static_cast<size_t>(readLimit_)) n = static_cast<size_t>(readLimit_);
    if (n > left) n = left;
    std::memcpy(buffer, st.bytes.data() + st.pos, n);
    st.pos += n;
    return static_cast<int>(n);
  }
  int SendTo(int, const uint8_t*, int size, const platform::SocketEndpoint&) override { return size; }
  int ReceiveFrom(int, uint8_t* buffer, int capacity, platform::SocketEndpoint* from) override {
    if (datagrams_.empty()) return Fail(platform::SocketError::kWouldBlock);
    Datagram d = std::move(datagrams_.front());
    datagrams_.pop_front();
    size_t n = d.bytes.size() < static_cast<size_t>(capacity) ? d.bytes.size() : static_cast<size_t>(capacity);
    // An empty datagram has no bytes to copy (and may have no storage).
    if (n > 0) std::memcpy(buffer, d.bytes.data(), n);
    if (from) *from = d.from;
    return static_cast<int>(n);
  }
  bool GetLocalEndpoint(int, platform::SocketEndpoint* out) override {
    *out = {kPeerIp, 5999};
    return true;
  }
  bool GetPeerEndpoint(int, platform::SocketEndpoint* out) override {
    *out = {kPeerIp, kGamePort};
    return true;
  }
  bool ShutdownBoth(int) override { return true; }
  bool Close(int) override { return true; }
  bool GetHostName(char* buffer, int capacity) override {
    if (capacity > 0) buffer[0] = '\0';
    return false;
  }
  bool LookupHostIpv4(const char*, uint32_t*) override {
    Fail(platform::SocketError::kHostNotFound);
    return false;
  }
  platform::SocketError LastError() override { return error_; }
  int LastErrorCode() override { return static_cast<int>(error_); }

 private:
  struct Stream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
  };
  int Fail(platform::SocketError e) {
    error_ = e;
    return -1;
  }
  std::map<int, Stream> streams_;
  std::deque<Datagram> datagrams_;
  int readLimit_ = 0;
  int nextHandle_ = 100;
  platform::SocketError error_ = platform::SocketError::kNone;
};

// The layer, installed once, with the log swallowed (lines are still
// formatted, so the log path is fuzzed too).
inline ScriptedSocketLayer& Layer() {
  static ScriptedSocketLayer* layer = [] {
    auto* l = new ScriptedSocketLayer();
    platform::SetSocketLayer(l);
    core::SetLogSink([](std::string_view, std::string_view) {});
    return l;
  }();
  return *layer;
}

// Splits input into pieces, each led by a length byte and a selector byte
// (whose low bit is the length's ninth bit, so a piece reaches 511 bytes);
// a piece longer than what is left takes what is left.
struct Piece {
  uint8_t selector;
  const uint8_t* data;
  size_t size;
};
inline std::vector<Piece> SplitPieces(const uint8_t* data, size_t size, size_t maxPieces) {
  std::vector<Piece> pieces;
  size_t pos = 0;
  while (pos + 2 <= size && pieces.size() < maxPieces) {
    uint8_t selector = data[pos + 1];
    size_t n = data[pos] | (static_cast<size_t>(selector & 1) << 8);
    pos += 2;
    if (n > size - pos) n = size - pos;
    pieces.push_back({selector, data + pos, n});
    pos += n;
  }
  return pieces;
}

// Puts a context into a known state without opening a socket: the game
// sockets count as open (scripted handles 1 and 2); a host with its loopback
// at 0, a joined client at 1 and `pendingHellos` accepted connections at 16..
// waiting for their hello; or a joining client with its loopback at 1 and its
// host's connection at 0 waiting for the host's hello. Stream socket k of the
// script is handle 100 + k.
inline void PrepareContext(net::NetContext& c, bool host, int pendingHellos) {
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  for (auto& entry : c.table) entry.reset();
  c.listenSocket = 1;
  c.datagramSocket = 2;
  c.gamePort = kGamePort;
  c.boundPort = kGamePort;
  c.hosting = host;
  c.hostingStarted = host;
  c.refusalShown = false;
  c.description = net::GameDescription{};
  c.description.maxPlayers = 4;
  c.description.playerCount = host ? 2 : 1;
  c.description.port = kGamePort;
  std::strcpy(c.description.password, host ? "pw" : "");
  std::memset(c.refusals, 0, sizeof c.refusals);
  auto socketAt = [&](int index, int handle, uint32_t ip, uint16_t port, bool hello) {
    auto conn = std::make_unique<net::SocketConnection>();
    conn->streamSocket = handle;
    conn->peerIp = ip;
    conn->SetDatagramPeer(ip, port);
    conn->helloPending = hello ? 1 : 0;
    conn->acceptedAtMs = platform::GetClock().TickMs();
    conn->serial = c.nextSerial++;
    c.table[index] = std::move(conn);
  };
  if (host) {
    c.localIndex = 0;
    c.table[0] = std::make_unique<net::LoopbackConnection>();
    socketAt(1, 99, kPeerIp, kPeerPorts[1], false);
    for (int k = 0; k < pendingHellos; ++k) {
      socketAt(net::kFirstPendingIndex + k, 100 + k, k == 1 ? kOtherIp : kPeerIp, kPeerPorts[(k + 2) % 4], true);
    }
  } else {
    c.localIndex = 1;
    c.table[1] = std::make_unique<net::LoopbackConnection>();
    socketAt(0, 100, kPeerIp, kGamePort, true);
  }
}

// Empties the table again while the scripted layer is still in place.
inline void ClearContext(net::NetContext& c) {
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  for (auto& entry : c.table) entry.reset();
  c.listenSocket = -1;
  c.datagramSocket = -1;
  c.localIndex = 0;
  c.table[0] = std::make_unique<net::LoopbackConnection>();
}

// The hello every stream opens with, as the transport sends it.
inline std::vector<uint8_t> HelloRecord(int index) {
  std::vector<uint8_t> r(net::kControlRecordBytes);
  net::InitControlRecord(r.data(), net::kControlHello, index);
  std::strcpy(reinterpret_cast<char*>(r.data() + 4), net::kIdentificationText);
  return r;
}

}  // namespace fuzznet
