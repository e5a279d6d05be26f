// Helpers of the transport tests: several peers, each with a transport
// context of its own, on 127.0.0.1 in one process; raw sockets that speak the
// protocol by hand; bounded polling.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/control.h"
#include "net/net_message.h"
#include "net/packet.h"
#include "net/transport.h"
#include "platform/net/socket_layer.h"

namespace nettest {

struct Got {
  net::Route route;
  int kind;
  int index;
  uint16_t address;
  std::vector<uint8_t> bytes;
};

struct TestPeer {
  net::NetContext* ctx = nullptr;
  std::vector<Got> got;
  std::vector<std::string> texts;
  std::vector<int> welcomed;
  std::vector<int> dropped;
  int listChanges = 0;

  int CountKind(int kind, int index = -1) const {
    int n = 0;
    for (const Got& g : got)
      if (g.kind == kind && (index < 0 || g.index == index)) ++n;
    return n;
  }
  bool SawText(const std::string& part) const {
    for (const std::string& t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

// A message the peer got, as the dispatchers take it (it points into g).
inline net::ReceivedMessage AsReceived(const Got& g) {
  net::ReceivedMessage m;
  m.data = g.bytes.data();
  m.length = static_cast<int>(g.bytes.size());
  m.header.kind = g.kind;
  m.connectionIndex = g.index;
  return m;
}

inline std::vector<uint8_t> MakeMessage(uint16_t address, int kind, int length, uint8_t fill) {
  std::vector<uint8_t> m(static_cast<size_t>(length), fill);
  net::WriteNetMessageHeader(m.data(), {address, length, kind, false});
  return m;
}

// A port that is free for both TCP and UDP right now.
inline int FindFreePort() {
  platform::SocketLayer& layer = platform::GetSocketLayer();
  for (int attempt = 0; attempt < 50; ++attempt) {
    int s = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kStream);
    platform::SocketEndpoint at{platform::kIpAny, 0};
    int port = 0;
    if (layer.Bind(s, at) && layer.GetLocalEndpoint(s, &at)) port = at.port;
    layer.Close(s);
    if (port < 1025) continue;
    int d = layer.Open(platform::SocketFamily::kIpv4, platform::SocketType::kDatagram);
    bool ok = layer.Bind(d, platform::SocketEndpoint{platform::kIpAny, static_cast<uint16_t>(port)});
    layer.Close(d);
    if (ok) return port;
  }
  return 0;
}

class NetHarness {
 public:
  ~NetHarness() { Clear(); }

  void Clear() {
    for (auto& p : peers_) {
      if (p->ctx) {
        net::SelectNetContext(nullptr);
        net::DestroyNetContext(p->ctx);
        p->ctx = nullptr;
      }
    }
    peers_.clear();
    net::SelectNetContext(nullptr);
  }

  // A peer whose own address is taken as ownIp (so that joining 127.0.0.1 is
  // not joining itself) and whose game sockets, as a client, go on a free
  // port of their own.
  TestPeer& AddPeer(uint32_t ownIp) {
    auto peer = std::make_unique<TestPeer>();
    TestPeer* p = peer.get();
    p->ctx = net::CreateNetContext();
    net::SelectNetContext(p->ctx);
    net::NetObserver o;
    o.onDispatch = [p](net::Route r, const net::ReceivedMessage& m) {
      p->got.push_back({r, m.header.kind, m.connectionIndex, m.header.address,
                        std::vector<uint8_t>(m.data, m.data + m.length)});
    };
    o.onShowText = [p](const std::string& t) { p->texts.push_back(t); };
    o.onServerListChanged = [p] { ++p->listChanges; };
    o.onWelcomePeer = [p](net::NetAddress, int index) { p->welcomed.push_back(index); };
    o.onDropPeer = [p](int index) { p->dropped.push_back(index); };
    net::SetNetObserver(o);
    net::SetLocalIpAddress(ownIp);
    net::SetClientBindPort(0);
    net::SetBrowseAddress(platform::kIpLoopback);
    net::SelectNetContext(nullptr);
    peers_.push_back(std::move(peer));
    return *p;
  }

  void Remove(TestPeer& peer) {
    net::SelectNetContext(nullptr);
    net::DestroyNetContext(peer.ctx);
    peer.ctx = nullptr;
  }

  static void Select(TestPeer& p) { net::SelectNetContext(p.ctx); }

  void PollAll() {
    for (auto& p : peers_) {
      if (!p->ctx) continue;
      net::SelectNetContext(p->ctx);
      net::NetPoll();
    }
    net::SelectNetContext(nullptr);
  }

  // Polls every peer until the condition holds; gives up after a generous
  // number of rounds with a short pause between them.
  bool PollUntil(const std::function<bool()>& done, int rounds = 5000) {
    for (int i = 0; i < rounds; ++i) {
      PollAll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void PollRounds(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      PollAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Hosts on a free port; returns the port, 0 on failure.
  int Host(TestPeer& host, int maxPlayers, const char* password, const char* name = "Hostess") {
    Select(host);
    for (int attempt = 0; attempt < 20; ++attempt) {
      int port = FindFreePort();
      if (port && net::HostGame(std::to_string(port).c_str(), maxPlayers, "Test game", name, password)) {
        net::SelectNetContext(nullptr);
        return port;
      }
    }
    net::SelectNetContext(nullptr);
    return 0;
  }

  // Joins from this thread (the connect to 127.0.0.1 does not wait for the
  // host's poll) and polls until the client has its slot and the host has
  // welcomed it. Returns the slot, or -1.
  int Join(TestPeer& client, TestPeer& host, int port, const char* name, const char* password) {
    size_t welcomedBefore = host.welcomed.size();
    Select(client);
    net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), name, password);
    net::SelectNetContext(nullptr);
    int slot = -1;
    bool ok = PollUntil([&] {
      Select(client);
      int local = net::GetLocalIndex();
      net::SelectNetContext(nullptr);
      if (local >= 1 && local < 16 && host.welcomed.size() > welcomedBefore) {
        slot = local;
        return true;
      }
      return false;
    });
    return ok ? slot : -1;
  }

  // For a child process of a two-process test: joins the host at 127.0.0.1
  // and polls until the client has its slot. The host may not be listening
  // yet, so a failed join (it resets the transport) is tried again. Returns
  // the slot, or -1.
  int JoinFromChild(TestPeer& me, int port, const char* name) {
    int slot = -1;
    for (int attempt = 0; attempt < 200 && slot < 0; ++attempt) {
      Select(me);
      net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), name, "");
      net::SelectNetContext(nullptr);
      PollUntil([&] {
        Select(me);
        const int local = net::GetLocalIndex();
        const bool open = net::IsSocketOpen() != 0;
        net::SelectNetContext(nullptr);
        if (local >= 1) slot = local;
        return slot >= 1 || !open;
      }, 3000);
      if (slot < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return slot;
  }

 private:
  std::vector<std::unique_ptr<TestPeer>> peers_;
};

// The children of two-process tests not waited for yet. A test that fails
// an assertion between the fork and the wait returns without waiting; its
// child would go on joining whatever host next listens on that port (a later
// test's), so each test's end kills and reaps what it left.
inline std::vector<pid_t>& UnwaitedChildren() {
  static std::vector<pid_t> children;
  return children;
}

class ChildReaper : public ::testing::EmptyTestEventListener {
 public:
  // The test that left one has failed already: it returned early.
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (pid_t pid : UnwaitedChildren()) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    UnwaitedChildren().clear();
  }
};

inline void NoteChild(pid_t pid) {
  static const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ChildReaper);
    return true;
  }();
  (void)installed;
  UnwaitedChildren().push_back(pid);
}

inline void ForgetChild(pid_t pid) {
  std::vector<pid_t>& c = UnwaitedChildren();
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == pid) {
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Forks the child of a two-process test: it waits (up to a minute) for the
// port the parent hosts on and ends with run(port)'s result (at once with 0
// when the parent sends port 0: it could not host; 9 when no port comes).
// Returns the child's pid (-1 on failure) and the pipe's writing end. A
// child not waited for by the end of the test is killed then.
inline pid_t ForkChildForPort(int (*run)(int port), int* portPipe) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    UnwaitedChildren().clear();
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    int port = 0;
    if (poll(&p, 1, 60000) != 1 || read(fds[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(9);
    _exit(port == 0 ? 0 : run(port));
  }
  close(fds[0]);
  *portPipe = fds[1];
  if (pid > 0) NoteChild(pid);
  return pid;
}

// The exit code of a two-process test's child, waited for up to a minute
// (by the wall clock: the child is a real process); a child that has not
// finished by then is killed.
inline constexpr int kChildDidNotFinish = -1;
inline constexpr int kChildDidNotExit = -2;  // ended by a signal
inline int WaitForChildExit(pid_t pid, int ms = 60000) {
  ForgetChild(pid);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < ms && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return kChildDidNotFinish;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildDidNotExit;
}

// True once the peer's transport is back to single play: no game socket open
// and the local index 0.
inline bool TransportIsReset(TestPeer& p) {
  NetHarness::Select(p);
  bool reset = net::IsSocketOpen() == 0 && net::GetLocalIndex() == 0;
  net::SelectNetContext(nullptr);
  return reset;
}

// Sends one message from the peer's own context, reliably or not.
inline void Send(TestPeer& from, const std::vector<uint8_t>& msg, bool unreliable) {
  NetHarness::Select(from);
  if (unreliable) {
    net::SendUnreliable(msg);
  } else {
    net::SendReliable(msg);
  }
  net::SelectNetContext(nullptr);
}

// A peer written by hand: a stream socket and a datagram socket of its own.
class RawPeer {
 public:
  // bindIp: the local address both sockets use (another loopback address
  // such as 127.0.0.2 makes a peer on another machine); 0 for any.
  explicit RawPeer(uint32_t bindIp = platform::kIpAny) : layer_(platform::GetSocketLayer()), bindIp_(bindIp) {}
  ~RawPeer() { CloseAll(); }

  void CloseAll() {
    if (stream_ >= 0) layer_.Close(stream_);
    if (datagram_ >= 0) layer_.Close(datagram_);
    stream_ = datagram_ = -1;
  }

  bool Connect(int port) {
    stream_ = layer_.Open(platform::SocketFamily::kIpv4, platform::SocketType::kStream);
    if (stream_ < 0) return false;
    if (bindIp_ != platform::kIpAny && !layer_.Bind(stream_, {bindIp_, 0})) return false;
    if (!layer_.Connect(stream_, {platform::kIpLoopback, static_cast<uint16_t>(port)}, nullptr, 5000)) return false;
    return layer_.SetNonBlocking(stream_, true);
  }

  bool OpenDatagram() {
    datagram_ = layer_.Open(platform::SocketFamily::kIpv4, platform::SocketType::kDatagram);
    platform::SocketEndpoint at{bindIp_, 0};
    return datagram_ >= 0 && layer_.SetNonBlocking(datagram_, true) && layer_.Bind(datagram_, at) &&
           layer_.GetLocalEndpoint(datagram_, &at) && (datagramPort_ = at.port) != 0;
  }

  bool SendStream(const uint8_t* data, int size) {
    int sent = 0;
    for (int i = 0; i < 10000 && sent < size; ++i) {
      int n = layer_.Send(stream_, data + sent, size - sent);
      if (n > 0) sent += n;
      else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return sent == size;
  }

  void SendDatagram(const uint8_t* data, int size, int port) {
    layer_.SendTo(datagram_, data, size, {platform::kIpLoopback, static_cast<uint16_t>(port)});
  }

  // Reads what has arrived on the stream so far.
  void Drain() {
    uint8_t buffer[4096];
    for (;;) {
      int n = layer_.Receive(stream_, buffer, sizeof buffer);
      if (n <= 0) {
        closed_ = closed_ || n == 0;
        return;
      }
      received_.insert(received_.end(), buffer, buffer + n);
    }
  }

  int ReceiveDatagram(uint8_t* buffer, int capacity, platform::SocketEndpoint* from) {
    return layer_.ReceiveFrom(datagram_, buffer, capacity, from);
  }

  // The hello that opens every stream connection.
  static std::vector<uint8_t> Hello(int index) {
    std::vector<uint8_t> r(net::kControlRecordBytes);
    net::InitControlRecord(r.data(), net::kControlHello, index);
    std::strcpy(reinterpret_cast<char*>(r.data() + 4), net::kIdentificationText);
    return r;
  }

  // namePort: tell the host the datagram port, as this program's clients on
  // a shared machine do; without it the request is as the protocol has it.
  std::vector<uint8_t> JoinRequest(const char* name, const char* password, bool namePort = true) const {
    std::vector<uint8_t> r(net::kControlRecordBytes);
    net::InitControlRecord(r.data(), net::kControlJoinRequest, 0);
    std::strncpy(reinterpret_cast<char*>(r.data() + 4), name, 19);
    std::strncpy(reinterpret_cast<char*>(r.data() + 24), password, 20);
    if (namePort) {
      r[45] = static_cast<uint8_t>(datagramPort_);
      r[46] = static_cast<uint8_t>(datagramPort_ >> 8);
    }
    r[59] = r[60] = r[61] = r[62] = 0xFF;
    return r;
  }

  // Slot from the first slot-assignment record in what was read, or -1.
  int AssignedSlot() const {
    for (size_t pos = 0; pos + net::kControlRecordBytes <= received_.size();) {
      const uint8_t* r = received_.data() + pos;
      int length = r[0] | ((r[1] & 1) << 8);
      if (length < 6) return -1;
      if ((r[1] & 2) && net::ControlRecordType(r) == net::kControlSlotAssignment) return r[59];
      pos += static_cast<size_t>(length);
    }
    return -1;
  }

  // Refusal records that arrived on the datagram socket so far (read here).
  int CountRefusals() {
    uint8_t buffer[512];
    platform::SocketEndpoint from;
    for (int n; (n = ReceiveDatagram(buffer, sizeof buffer, &from)) >= 0;) {
      if (n == net::kControlRecordBytes && net::ControlRecordType(buffer) == net::kControlRefused) ++refusals_;
    }
    return refusals_;
  }

  bool closed() const { return closed_; }
  const std::vector<uint8_t>& received() const { return received_; }
  uint16_t datagramPort() const { return datagramPort_; }

 private:
  platform::SocketLayer& layer_;
  uint32_t bindIp_;
  int stream_ = -1;
  int datagram_ = -1;
  uint16_t datagramPort_ = 0;
  std::vector<uint8_t> received_;
  bool closed_ = false;
  int refusals_ = 0;
};

// Joins a hand-written peer as a client would: connects, opens its datagram
// socket, sends the hello and the join request, and polls until the host
// assigns it a slot. Returns the slot, or -1 (with the step that failed
// reported as a test failure).
inline int JoinRawPeer(NetHarness& h, RawPeer& raw, int port, const char* name, const char* password,
                       bool namePort = true) {
  if (!raw.Connect(port)) {
    ADD_FAILURE() << "raw peer " << name << " could not connect";
    return -1;
  }
  if (!raw.OpenDatagram()) {
    ADD_FAILURE() << "raw peer " << name << " could not open its datagram socket";
    return -1;
  }
  auto hello = RawPeer::Hello(0);
  auto join = raw.JoinRequest(name, password, namePort);
  if (!raw.SendStream(hello.data(), net::kControlRecordBytes) ||
      !raw.SendStream(join.data(), net::kControlRecordBytes)) {
    ADD_FAILURE() << "raw peer " << name << " could not send its hello and join request";
    return -1;
  }
  if (!h.PollUntil([&] {
        raw.Drain();
        return raw.AssignedSlot() >= 1;
      })) {
    ADD_FAILURE() << "raw peer " << name << " was never assigned a slot";
    return -1;
  }
  return raw.AssignedSlot();
}

// A packet holding one game message, or a bundle of messages coded as the
// sender codes them.
inline std::vector<uint8_t> SingleMessagePacket(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> p(6 + message.size());
  net::PacketHeader h;
  h.length = static_cast<int>(p.size());
  net::WritePacketHeader(p.data(), h);
  std::memcpy(p.data() + 6, message.data(), message.size());
  return p;
}

inline std::vector<uint8_t> BundlePacket(const std::vector<std::vector<uint8_t>>& messages, int peer,
                                         uint32_t sequence) {
  uint8_t packet[512] = {};
  int length = 6;
  uint8_t previous[512] = {};
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    if (i == 0) {
      packet[length] = static_cast<uint8_t>(m.size());
      std::memcpy(packet + length + 1, m.data(), m.size());
      length += 1 + static_cast<int>(m.size());
    } else {
      length += net::DeltaEncode(packet + length, m.data(), previous, static_cast<int>(m.size()), 1);
    }
    std::memset(previous, 0, sizeof previous);
    std::memcpy(previous, m.data(), m.size());
  }
  net::PacketHeader h;
  h.length = length;
  h.bundle = true;
  h.peer = peer;
  h.sequence = sequence;
  net::WritePacketHeader(packet, h);
  return std::vector<uint8_t>(packet, packet + length);
}

}  // namespace nettest
