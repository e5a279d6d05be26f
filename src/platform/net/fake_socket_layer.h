// A socket layer for tests that passes every call to another layer (the real
// one on 127.0.0.1) and injects faults on the way: received datagrams
// dropped, held back and delivered after the next one (reordered) or cut
// short; stream reads cut into small pieces; sends refused as would-block;
// IPv4 sockets refused as if no transport existed.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/net/posix_socket_layer.h"
#include "platform/net/socket_layer.h"

namespace platform {

enum class DatagramFault { kPass, kDrop, kReorder, kTruncate };

class FakeSocketLayer final : public SocketLayer {
 public:
  // inner is not owned; null uses the POSIX layer.
  explicit FakeSocketLayer(SocketLayer* inner = nullptr);

  // Faults for the next datagrams received, one per datagram, in order; once
  // the queue is empty datagrams pass. kTruncate keeps truncateTo bytes.
  // onPort: only datagrams received by a socket bound to this port take the
  // fault (0: any socket).
  void QueueDatagramFault(DatagramFault fault, int truncateTo = 0, uint16_t onPort = 0);
  // Every stream read returns at most this many bytes (0 = no limit).
  void SetStreamReadLimit(int bytes);
  // The next n stream sends move nothing and fail with kWouldBlock.
  void BlockStreamSends(int n);
  // Every Open fails with kUnavailable while set.
  void SetNoTransport(bool on);
  // Every Connect fails with kRefused while set.
  void SetConnectRefused(bool on);
  // Every Connect waits, without connecting, until it is cancelled or times out.
  void SetConnectHangs(bool on);
  // Every host look-up waits while set, then answers 10.0.0.99 (a stand-in
  // for a slow name service); LookupsWaiting counts the waiting ones.
  void SetLookupHangs(bool on);
  int LookupsWaiting() const { return lookupsWaiting_.load(); }
  // Sees every datagram sent (bytes, size, destination), on the sending thread.
  using SendObserver = std::function<void(const uint8_t*, int, const SocketEndpoint&)>;
  void SetSendToObserver(SendObserver observer);

  int DatagramsDropped() const;
  int ConnectsCancelled() const { return connectsCancelled_.load(); }
  int DatagramsReordered() const;
  int Startups() const;
  int Cleanups() const;

  bool Startup() override;
  bool Cleanup() override;
  SocketHandle Open(SocketFamily family, SocketType type) override;
  bool SetNonBlocking(SocketHandle s, bool nonBlocking) override;
  bool SetBroadcast(SocketHandle s, int value) override;
  bool SetReuseAddress(SocketHandle s, int value) override;
  bool Bind(SocketHandle s, const SocketEndpoint& at) override;
  bool Listen(SocketHandle s, int backlog) override;
  SocketHandle Accept(SocketHandle s, SocketEndpoint* peer) override;
  bool Connect(SocketHandle s, const SocketEndpoint& to, const std::atomic<bool>* cancel,
               uint32_t timeoutMs) override;
  int Send(SocketHandle s, const uint8_t* data, int size) override;
  int Receive(SocketHandle s, uint8_t* buffer, int capacity) override;
  int SendTo(SocketHandle s, const uint8_t* data, int size, const SocketEndpoint& to) override;
  int ReceiveFrom(SocketHandle s, uint8_t* buffer, int capacity, SocketEndpoint* from) override;
  bool GetLocalEndpoint(SocketHandle s, SocketEndpoint* out) override;
  bool GetPeerEndpoint(SocketHandle s, SocketEndpoint* out) override;
  bool ShutdownBoth(SocketHandle s) override;
  bool Close(SocketHandle s) override;
  bool GetHostName(char* buffer, int capacity) override;
  bool LookupHostIpv4(const char* name, uint32_t* ip) override;
  SocketError LastError() override;
  int LastErrorCode() override;

 private:
  struct Held {
    SocketHandle socket;
    SocketEndpoint from;
    std::vector<uint8_t> bytes;
  };
  struct Fault {
    DatagramFault kind;
    int truncateTo;
    uint16_t port;
  };
  SocketLayer& Inner();
  void SetError(SocketError error, int code);
  int TakeHeld(SocketHandle s, uint8_t* buffer, int capacity, SocketEndpoint* from);

  SocketLayer* inner_;
  PosixSocketLayer posix_;
  mutable std::mutex mutex_;
  std::deque<Fault> faults_;
  std::vector<Held> held_;   // reordered datagrams waiting for the next one
  std::vector<Held> ready_;  // released after the datagram that overtook them
  int streamReadLimit_ = 0;
  int blockedSends_ = 0;
  bool noTransport_ = false;
  bool connectRefused_ = false;
  std::atomic<bool> connectHangs_{false};
  std::atomic<int> connectsCancelled_{0};
  std::atomic<bool> lookupHangs_{false};
  std::atomic<int> lookupsWaiting_{0};
  SendObserver sendObserver_;
  int dropped_ = 0;
  int reordered_ = 0;
  int startups_ = 0;
  int cleanups_ = 0;
};

}  // namespace platform
