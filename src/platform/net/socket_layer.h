// The socket layer the network transport runs on: stream and datagram sockets
// over IPv4 (IPX/SPX is reported unavailable), non-blocking operation, host
// look-up and the local address, with errors sorted the way the transport
// acts on them. One process-wide layer, replaceable for tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

enum class SocketFamily { kIpv4, kIpx };
enum class SocketType { kStream, kDatagram };

// What went wrong with the last failed call of this thread.
enum class SocketError {
  kNone,
  kWouldBlock,      // nothing to read, or no room to write, right now
  kInterrupted,     // a signal, or a cancelled blocking call
  kInProgress,      // the call must simply be made again
  kAlready,         // an operation is already under way on the socket
  kNetUnreachable,
  kNoBuffers,
  kTimedOut,
  kRefused,
  kUnavailable,     // the address family or transport does not exist here
  kHostNotFound,
  kOther,
};

// The errors that count as "nothing moved for now" for a send or a receive.
bool IsTransientSocketError(SocketError error);
const char* SocketErrorName(SocketError error);

// An IPv4 address and port, both in host byte order (a.b.c.d is
// a << 24 | b << 16 | c << 8 | d).
struct SocketEndpoint {
  uint32_t ip = 0;
  uint16_t port = 0;
  friend bool operator==(const SocketEndpoint&, const SocketEndpoint&) = default;
};

inline constexpr uint32_t kIpAny = 0;
inline constexpr uint32_t kIpLoopback = 0x7F000001u;
inline constexpr uint32_t kIpBroadcast = 0xFFFFFFFFu;

// Every call may come from the main thread or the network worker; the layer
// itself keeps no state that needs a lock beyond the per-thread last error.
class SocketLayer {
 public:
  virtual ~SocketLayer() = default;

  // Starting and ending the library (a no-op on POSIX, kept for symmetry and
  // for fakes that count them).
  virtual bool Startup() = 0;
  virtual bool Cleanup() = 0;

  // kNoSocket on failure; IPX always fails with kUnavailable.
  virtual SocketHandle Open(SocketFamily family, SocketType type) = 0;
  virtual bool SetNonBlocking(SocketHandle s, bool nonBlocking) = 0;
  virtual bool SetBroadcast(SocketHandle s, int value) = 0;
  virtual bool SetReuseAddress(SocketHandle s, int value) = 0;
  virtual bool Bind(SocketHandle s, const SocketEndpoint& at) = 0;
  virtual bool Listen(SocketHandle s, int backlog) = 0;
  // kNoSocket with kWouldBlock when nothing is pending on a non-blocking socket.
  virtual SocketHandle Accept(SocketHandle s, SocketEndpoint* peer) = 0;
  // Connects a blocking socket. Gives up with kTimedOut after timeoutMs and
  // with kInterrupted soon after *cancel becomes true (cancel may be null).
  virtual bool Connect(SocketHandle s, const SocketEndpoint& to, const std::atomic<bool>* cancel,
                       uint32_t timeoutMs) = 0;
  // Bytes moved, or -1 (see LastError).
  virtual int Send(SocketHandle s, const uint8_t* data, int size) = 0;
  // Bytes read, 0 when the peer closed its end, -1 on error.
  virtual int Receive(SocketHandle s, uint8_t* buffer, int capacity) = 0;
  virtual int SendTo(SocketHandle s, const uint8_t* data, int size, const SocketEndpoint& to) = 0;
  // Bytes of the datagram that fit the buffer (a longer datagram is cut), or -1.
  virtual int ReceiveFrom(SocketHandle s, uint8_t* buffer, int capacity, SocketEndpoint* from) = 0;
  virtual bool GetLocalEndpoint(SocketHandle s, SocketEndpoint* out) = 0;
  virtual bool GetPeerEndpoint(SocketHandle s, SocketEndpoint* out) = 0;
  virtual bool ShutdownBoth(SocketHandle s) = 0;
  virtual bool Close(SocketHandle s) = 0;
  // The machine's host name, always terminated.
  virtual bool GetHostName(char* buffer, int capacity) = 0;
  // The first IPv4 address of a host name (blocking).
  virtual bool LookupHostIpv4(const char* name, uint32_t* ip) = 0;

  virtual SocketError LastError() = 0;
  // The raw error number behind LastError, for log lines and on-screen texts.
  virtual int LastErrorCode() = 0;
};

// Dotted-quad text to an address (four decimal parts 0..255, nothing else).
bool ParseDottedIpv4(const char* text, uint32_t* ip);

// The layer every caller uses; the POSIX one unless a test installed another.
SocketLayer& GetSocketLayer();
// Installs a layer (not owned); null restores the POSIX layer.
void SetSocketLayer(SocketLayer* layer);

}  // namespace platform
