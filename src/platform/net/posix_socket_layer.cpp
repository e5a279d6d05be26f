// POSIX sockets behind the socket layer: IPv4 stream and datagram sockets,
// errno sorted into the transport's error kinds, and the process-wide
// selection of the layer.
#include "platform/net/posix_socket_layer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace platform {

namespace {

// Carries out socket calls through the system and turns each errno into an error kind the
// transport can act on. A failing call stores kind and raw code in this per-thread pair;
// successful calls leave it alone, so it means something just after a failure. Endpoints are in
// host byte order outside and are converted at the system boundary. The process-wide layer is an
// atomic pointer, with null standing for a built-in instance.
thread_local SocketError lastError = SocketError::kNone;
thread_local int lastCode = 0;

SocketError Classify(int code) {
  switch (code) {
    case 0: return SocketError::kNone;
#if EAGAIN != EWOULDBLOCK
    // Compiled in just where the two constants differ; with equal values the duplicate case label
    // would not compile.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return SocketError::kWouldBlock;
    case EINTR: return SocketError::kInterrupted;
    case EINPROGRESS: return SocketError::kInProgress;
    case EALREADY: return SocketError::kAlready;
    case ENETUNREACH: return SocketError::kNetUnreachable;
    case ENOBUFS:
    case ENOMEM: return SocketError::kNoBuffers;
    case ETIMEDOUT: return SocketError::kTimedOut;
    case ECONNREFUSED: return SocketError::kRefused;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT: return SocketError::kUnavailable;
    default: return SocketError::kOther;
  }
}

// Callers pass errno straight away, before any other system call can overwrite it.
void Fail(int code) {
  lastCode = code;
  lastError = Classify(code);
}

// For failures whose kind does not follow from an errno, such as a cancel or a failed name
// look-up.
void FailWith(SocketError error, int code) {
  lastCode = code;
  lastError = error;
}

sockaddr_in ToSockaddr(const SocketEndpoint& ep) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(ep.ip);
  sa.sin_port = htons(ep.port);
  return sa;
}

SocketEndpoint FromSockaddr(const sockaddr_in& sa) {
  return SocketEndpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

int SetFlag(SocketHandle s, int level, int name, int value) {
  return setsockopt(s, level, name, &value, sizeof value);
}

// A function-local static is built on first use, and the language makes that one-time even with
// several threads, so the layer can be used during static initialisation elsewhere.
PosixSocketLayer& DefaultLayer() {
  static PosixSocketLayer layer;
  return layer;
}

// Null until a layer is installed. The pointer is not owned, so an installed layer must outlive
// its use by callers.
std::atomic<SocketLayer*> currentLayer{nullptr};

// getsockname and getpeername answer alike: an IPv4 address for the socket.
bool QueryEndpoint(int (*query)(int, sockaddr*, socklen_t*), int s, SocketEndpoint* out) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // The query function is passed in, so both endpoint calls share one error path; *out is written
  // on success alone.
  if (query(s, reinterpret_cast<sockaddr*>(&sa), &len) < 0) {
    Fail(errno);
    return false;
  }
  if (out) *out = FromSockaddr(sa);
  return true;
}

}  // namespace

// Retry later is the meaning of true. Kinds not listed, kInProgress and kRefused among them, give
// false.
bool IsTransientSocketError(SocketError error) {
  switch (error) {
    case SocketError::kWouldBlock:
    case SocketError::kInterrupted:
    case SocketError::kAlready:
    case SocketError::kNetUnreachable:
    case SocketError::kNoBuffers:
    case SocketError::kTimedOut:
      return true;
    default:
      return false;
  }
}

const char* SocketErrorName(SocketError error) {
  switch (error) {
    case SocketError::kNone: return "none";
    case SocketError::kWouldBlock: return "would block";
    case SocketError::kInterrupted: return "interrupted";
    case SocketError::kInProgress: return "in progress";
    case SocketError::kAlready: return "already in progress";
    case SocketError::kNetUnreachable: return "network unreachable";
    case SocketError::kNoBuffers: return "no buffer space";
    case SocketError::kTimedOut: return "timed out";
    case SocketError::kRefused: return "refused";
    case SocketError::kUnavailable: return "unavailable";
    case SocketError::kHostNotFound: return "host not found";
    case SocketError::kOther: return "error";
  }
  // Reached just for a value outside the enumeration. The switch has no default, which lets
  // compilers warn when a new kind lacks a name.
  return "error";
}

bool ParseDottedIpv4(const char* text, uint32_t* ip) {
  if (!text || !ip) return false;
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (*p < '0' || *p > '9') return false;
    int n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + (*p - '0');
      // Tested at each digit, so n stays below 2560 and cannot overflow on a long run of digits;
      // the digit count also turns away 0001.
      if (++digits > 3 || n > 255) return false;
      ++p;
    }
    value = (value << 8) | static_cast<uint32_t>(n);
    if (part < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  // Rejects trailing text, such as a fifth part, a space or a port.
  if (*p != '\0') return false;
  *ip = value;
  return true;
}

SocketLayer& GetSocketLayer() {
  SocketLayer* layer = currentLayer.load();
  return layer ? *layer : DefaultLayer();
}

void SetSocketLayer(SocketLayer* layer) { currentLayer.store(layer); }

bool PosixSocketLayer::Startup() { return true; }
bool PosixSocketLayer::Cleanup() { return true; }

SocketHandle PosixSocketLayer::Open(SocketFamily family, SocketType type) {
  if (family != SocketFamily::kIpv4) {
    FailWith(SocketError::kUnavailable, EAFNOSUPPORT);
    return kNoSocket;
  }
  // SOCK_CLOEXEC sets the flag in the same step as the creation, so a program started from another
  // thread at that moment cannot inherit the socket.
  int s = socket(AF_INET, (type == SocketType::kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (s < 0) {
    Fail(errno);
    return kNoSocket;
  }
  return s;
}

bool PosixSocketLayer::SetNonBlocking(SocketHandle s, bool nonBlocking) {
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) {
    Fail(errno);
    return false;
  }
  // The other status flags are read first and written back, as F_SETFL replaces the whole set.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(s, F_SETFL, flags) < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool PosixSocketLayer::SetBroadcast(SocketHandle s, int value) {
  if (SetFlag(s, SOL_SOCKET, SO_BROADCAST, value) < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool PosixSocketLayer::SetReuseAddress(SocketHandle s, int value) {
  if (SetFlag(s, SOL_SOCKET, SO_REUSEADDR, value) < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool PosixSocketLayer::Bind(SocketHandle s, const SocketEndpoint& at) {
  sockaddr_in sa = ToSockaddr(at);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool PosixSocketLayer::Listen(SocketHandle s, int backlog) {
  if (listen(s, backlog) < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

SocketHandle PosixSocketLayer::Accept(SocketHandle s, SocketEndpoint* peer) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int c = accept4(s, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (c < 0) {
    Fail(errno);
    return kNoSocket;
  }
  if (peer) *peer = FromSockaddr(sa);
  return c;
}

bool PosixSocketLayer::Connect(SocketHandle s, const SocketEndpoint& to, const std::atomic<bool>* cancel,
                               uint32_t timeoutMs) {
  // The connect runs non-blocking underneath so that a cancel or the time
  // limit can end it; the socket is handed back in the mode it came in.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) {
    Fail(errno);
    return false;
  }
  bool wasBlocking = (flags & O_NONBLOCK) == 0;
  if (wasBlocking && fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    Fail(errno);
    return false;
  }
  // Needed on each way out from here on. A socket that came in non-blocking is left so, though the
  // call still waits for the result.
  auto restore = [&] {
    if (wasBlocking) fcntl(s, F_SETFL, flags);
  };
  sockaddr_in sa = ToSockaddr(to);
  int rc;
  do {
    rc = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    restore();
    return true;
  }
  if (errno != EINPROGRESS) {
    // Recorded before restore, whose fcntl may change errno.
    Fail(errno);
    restore();
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (cancel && cancel->load()) {
      FailWith(SocketError::kInterrupted, EINTR);
      restore();
      return false;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Tested once per pass, so the limit can be overrun by about one poll: with timeoutMs 120 and
    // polls of 50 ms the passes fall near 0, 50, 100 and 150, and the last one gives up. With 0
    // just an immediate connect succeeds.
    if (elapsed.count() >= static_cast<long long>(timeoutMs)) {
      FailWith(SocketError::kTimedOut, ETIMEDOUT);
      restore();
      return false;
    }
    pollfd p{s, POLLOUT, 0};
    // The short wait bounds how long a cancel goes unnoticed. A result of 0, or a signal, leads to
    // another pass.
    int n = poll(&p, 1, 50);
    if (n < 0 && errno != EINTR) {
      Fail(errno);
      restore();
      return false;
    }
    if (n > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // poll also wakes for a failed connect, so readiness alone proves nothing; SO_ERROR holds
      // the outcome, 0 meaning connected.
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
      restore();
      if (err != 0) {
        Fail(err);
        return false;
      }
      return true;
    }
  }
}

int PosixSocketLayer::Send(SocketHandle s, const uint8_t* data, int size) {
  // Without MSG_NOSIGNAL, writing to a stream whose peer has gone would raise SIGPIPE and by
  // default end the process; with it the call fails with an errno. The result may be less than
  // size, and the caller has to send the rest.
  ssize_t n = send(s, data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  return static_cast<int>(n);
}

int PosixSocketLayer::Receive(SocketHandle s, uint8_t* buffer, int capacity) {
  ssize_t n = recv(s, buffer, static_cast<size_t>(capacity), 0);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  return static_cast<int>(n);
}

int PosixSocketLayer::SendTo(SocketHandle s, const uint8_t* data, int size, const SocketEndpoint& to) {
  sockaddr_in sa = ToSockaddr(to);
  ssize_t n = sendto(s, data, static_cast<size_t>(size), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  return static_cast<int>(n);
}

int PosixSocketLayer::ReceiveFrom(SocketHandle s, uint8_t* buffer, int capacity, SocketEndpoint* from) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = recvfrom(s, buffer, static_cast<size_t>(capacity), 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  // The sender is written just for a datagram that arrived; after -1 *from keeps its old value.
  if (from) *from = FromSockaddr(sa);
  return static_cast<int>(n);
}

bool PosixSocketLayer::GetLocalEndpoint(SocketHandle s, SocketEndpoint* out) {
  return QueryEndpoint(getsockname, s, out);
}

bool PosixSocketLayer::GetPeerEndpoint(SocketHandle s, SocketEndpoint* out) {
  return QueryEndpoint(getpeername, s, out);
}

bool PosixSocketLayer::ShutdownBoth(SocketHandle s) {
  if (shutdown(s, SHUT_RDWR) < 0) {
    // A socket that never connected cannot be shut down; that is no failure
    // worth retrying.
    if (errno == ENOTCONN) return true;
    Fail(errno);
    return false;
  }
  return true;
}

bool PosixSocketLayer::Close(SocketHandle s) {
  // Not repeated on failure: on Linux the descriptor is released even when close reports EINTR,
  // and a second close could hit a socket another thread has just opened.
  if (close(s) < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool PosixSocketLayer::GetHostName(char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return false;
  if (gethostname(buffer, static_cast<size_t>(capacity)) < 0) {
    Fail(errno);
    buffer[0] = '\0';
    return false;
  }
  // gethostname need not terminate a name it had to cut, so the last byte is forced to zero.
  buffer[capacity - 1] = '\0';
  return true;
}

bool PosixSocketLayer::LookupHostIpv4(const char* name, uint32_t* ip) {
  addrinfo hints{};
  // Limiting the answer to IPv4 is what makes the cast to sockaddr_in below valid. The socket type
  // keeps the same address from being listed once per type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &result);
  if (rc != 0 || !result) {
    // rc is a getaddrinfo code, not an errno, so it is stored with a fixed kind instead of going
    // through Classify. LastErrorCode then returns a number from that other set.
    FailWith(SocketError::kHostNotFound, rc);
    if (result) freeaddrinfo(result);
    return false;
  }
  const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  *ip = ntohl(sa->sin_addr.s_addr);
  freeaddrinfo(result);
  return true;
}

SocketError PosixSocketLayer::LastError() { return lastError; }
int PosixSocketLayer::LastErrorCode() { return lastCode; }

}  // namespace platform
