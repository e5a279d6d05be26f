// The socket layer over POSIX sockets (IPv4 only).
#pragma once

#include "platform/net/socket_layer.h"

namespace platform {

// Implements the socket layer straight on system descriptors, a handle being the descriptor
// itself. The class has no fields: open sockets belong to the caller, who must close them, and the
// last error is kept per thread outside the object. Instances are therefore interchangeable, and a
// handle opened through one works with another. After a call reports failure, the error queries
// have to be made on the same thread, before another failing call replaces the answer.
class PosixSocketLayer final : public SocketLayer {
 public:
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
};

}  // namespace platform
