// The fault-injecting socket layer for tests.
#include "platform/net/fake_socket_layer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

namespace platform {

namespace {
// Passes socket calls to an inner layer and bends some of them according to settings a test makes
// beforehand. Settings, queues and counters are shared between threads under mutex_, apart from
// the hang switches and waiting counts, which are atomics. A received datagram may be dropped,
// cut, or parked in held_ until a later one gets through, then moved to ready_, from where the
// next receive on that socket takes it. An injected failure is kept in these per-thread variables,
// so LastError must be asked on the thread whose call failed, before its next socket call.
thread_local bool fakeErrorSet = false;
thread_local SocketError fakeError = SocketError::kNone;
thread_local int fakeCode = 0;
}  // namespace

FakeSocketLayer::FakeSocketLayer(SocketLayer* inner) : inner_(inner) {}

// posix_ is a member, so a null inner_ needs no allocation and the fallback lives exactly as long
// as this object.
SocketLayer& FakeSocketLayer::Inner() { return inner_ ? *inner_ : posix_; }

// Marks the calling thread's last failure as injected. The flag stays up until that thread makes
// another call that lowers it, and while it is up the inner layer's own error is hidden.
void FakeSocketLayer::SetError(SocketError error, int code) {
  fakeErrorSet = true;
  fakeError = error;
  fakeCode = code;
}

void FakeSocketLayer::QueueDatagramFault(DatagramFault fault, int truncateTo, uint16_t onPort) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(Fault{fault, truncateTo, onPort});
}

void FakeSocketLayer::SetStreamReadLimit(int bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  streamReadLimit_ = bytes;
}

void FakeSocketLayer::BlockStreamSends(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  blockedSends_ = n;
}

void FakeSocketLayer::SetNoTransport(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  noTransport_ = on;
}

void FakeSocketLayer::SetConnectRefused(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  connectRefused_ = on;
}

void FakeSocketLayer::SetConnectHangs(bool on) { connectHangs_.store(on); }
void FakeSocketLayer::SetLookupHangs(bool on) { lookupHangs_.store(on); }

void FakeSocketLayer::SetSendToObserver(SendObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  sendObserver_ = std::move(observer);
}

int FakeSocketLayer::DatagramsDropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}
int FakeSocketLayer::DatagramsReordered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reordered_;
}
int FakeSocketLayer::Startups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return startups_;
}
int FakeSocketLayer::Cleanups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cleanups_;
}

bool FakeSocketLayer::Startup() {
  {
    // The lock ends before the inner call, so mutex_ guards just the counter and is not held while
    // another layer runs.
    std::lock_guard<std::mutex> lock(mutex_);
    ++startups_;
  }
  return Inner().Startup();
}

bool FakeSocketLayer::Cleanup() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++cleanups_;
  }
  return Inner().Cleanup();
}

SocketHandle FakeSocketLayer::Open(SocketFamily family, SocketType type) {
  // Lowered first, so that if the inner call fails, LastError reports the inner layer's reason and
  // not an injected one left from an earlier call. The forwarding methods below do the same.
  fakeErrorSet = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (noTransport_) {
      SetError(SocketError::kUnavailable, 0);
      return kNoSocket;
    }
  }
  return Inner().Open(family, type);
}

bool FakeSocketLayer::SetNonBlocking(SocketHandle s, bool nonBlocking) {
  fakeErrorSet = false;
  return Inner().SetNonBlocking(s, nonBlocking);
}
bool FakeSocketLayer::SetBroadcast(SocketHandle s, int value) {
  fakeErrorSet = false;
  return Inner().SetBroadcast(s, value);
}
bool FakeSocketLayer::SetReuseAddress(SocketHandle s, int value) {
  fakeErrorSet = false;
  return Inner().SetReuseAddress(s, value);
}
bool FakeSocketLayer::Bind(SocketHandle s, const SocketEndpoint& at) {
  fakeErrorSet = false;
  return Inner().Bind(s, at);
}
bool FakeSocketLayer::Listen(SocketHandle s, int backlog) {
  fakeErrorSet = false;
  return Inner().Listen(s, backlog);
}
SocketHandle FakeSocketLayer::Accept(SocketHandle s, SocketEndpoint* peer) {
  fakeErrorSet = false;
  return Inner().Accept(s, peer);
}

bool FakeSocketLayer::Connect(SocketHandle s, const SocketEndpoint& to, const std::atomic<bool>* cancel,
                              uint32_t timeoutMs) {
  fakeErrorSet = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refusal is tested before hanging, so with both switches on the connect fails at once instead
    // of waiting.
    if (connectRefused_) {
      SetError(SocketError::kRefused, 111);
      return false;
    }
  }
  if (connectHangs_.load()) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      // Cancel is looked at before the time limit, so a connect that is both cancelled and overdue
      // reports kInterrupted. With timeoutMs 0 and no cancel the first pass already times out. The
      // hang switch is not read again in here: turning it off does not release a connect that is
      // already waiting.
      if (cancel && cancel->load()) {
        ++connectsCancelled_;
        SetError(SocketError::kInterrupted, 4);
        return false;
      }
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs)) {
        SetError(SocketError::kTimedOut, 110);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return Inner().Connect(s, to, cancel, timeoutMs);
}

int FakeSocketLayer::Send(SocketHandle s, const uint8_t* data, int size) {
  fakeErrorSet = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each refused send uses up one unit: after BlockStreamSends(2) two sends return -1 and the
    // third reaches the inner layer.
    if (blockedSends_ > 0) {
      --blockedSends_;
      SetError(SocketError::kWouldBlock, 11);
      return -1;
    }
  }
  return Inner().Send(s, data, size);
}

int FakeSocketLayer::Receive(SocketHandle s, uint8_t* buffer, int capacity) {
  fakeErrorSet = false;
  int limit;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    limit = streamReadLimit_;
  }
  // Shrinking the capacity loses nothing, since a stream keeps the unread bytes for the next read:
  // with a limit of 3, ten waiting bytes arrive as 3, 3, 3 and 1.
  if (limit > 0) capacity = std::min(capacity, limit);
  return Inner().Receive(s, buffer, capacity);
}

int FakeSocketLayer::SendTo(SocketHandle s, const uint8_t* data, int size, const SocketEndpoint& to) {
  fakeErrorSet = false;
  SendObserver observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that the observer runs without mutex_ held; it can then call the setters or
    // counters of this object without deadlock. It runs before the send, so it also sees datagrams
    // whose send then fails.
    observer = sendObserver_;
  }
  if (observer) observer(data, size, to);
  return Inner().SendTo(s, data, size, to);
}

// Hands out the oldest released datagram of this socket, or -1 if there is none; 0 is a valid
// result for an empty datagram. The caller must hold mutex_. Bytes beyond capacity are lost with
// the erased entry, as with a real datagram read into a short buffer.
int FakeSocketLayer::TakeHeld(SocketHandle s, uint8_t* buffer, int capacity, SocketEndpoint* from) {
  for (auto it = ready_.begin(); it != ready_.end(); ++it) {
    if (it->socket != s) continue;
    int n = std::min<int>(capacity, static_cast<int>(it->bytes.size()));
    std::memcpy(buffer, it->bytes.data(), static_cast<size_t>(n));
    if (from) *from = it->from;
    ready_.erase(it);
    return n;
  }
  return -1;
}

int FakeSocketLayer::ReceiveFrom(SocketHandle s, uint8_t* buffer, int capacity, SocketEndpoint* from) {
  fakeErrorSet = false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Released datagrams go before new ones from the inner layer; otherwise a reordered datagram
  // could fall behind more than the one that overtook it.
  int released = TakeHeld(s, buffer, capacity, from);
  if (released >= 0) return released;
  for (;;) {
    int n = Inner().ReceiveFrom(s, buffer, capacity, from);
    // Datagrams in held_ stay there when the inner layer has nothing more to give; they wait for a
    // later call that gets one through.
    if (n < 0) return n;
    Fault fault{DatagramFault::kPass, 0, 0};
    if (!faults_.empty()) {
      SocketEndpoint local;
      // Just the front fault is considered. If it names another port, this datagram passes and the
      // faults behind it wait too, which keeps the queue in order.
      if (faults_.front().port == 0 ||
          (Inner().GetLocalEndpoint(s, &local) && local.port == faults_.front().port)) {
        fault = faults_.front();
        faults_.pop_front();
      }
    }
    switch (fault.kind) {
      case DatagramFault::kPass:
        break;
      case DatagramFault::kDrop:
        ++dropped_;
        // Continues the for loop, not the switch: the caller never sees the dropped datagram, and
        // the held ones are not released by it.
        continue;
      case DatagramFault::kReorder: {
        ++reordered_;
        // The bytes are copied because the next pass reads into the same buffer. Example: with one
        // kReorder queued and A, B arriving, A is parked, B is read and returned, A moves to
        // ready_, and the next call returns A.
        held_.push_back(Held{s, from ? *from : SocketEndpoint{}, std::vector<uint8_t>(buffer, buffer + n)});
        continue;
      }
      case DatagramFault::kTruncate:
        // Clamped so the result never exceeds what arrived: for a datagram of 100 bytes,
        // truncateTo 10 gives 10 and 500 gives 100.
        n = std::clamp(fault.truncateTo, 0, n);
        break;
    }
    // A datagram went through: those held back for this socket follow it.
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->socket == s) {
        ready_.push_back(std::move(*it));
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
    return n;
  }
}

bool FakeSocketLayer::GetLocalEndpoint(SocketHandle s, SocketEndpoint* out) {
  fakeErrorSet = false;
  return Inner().GetLocalEndpoint(s, out);
}
bool FakeSocketLayer::GetPeerEndpoint(SocketHandle s, SocketEndpoint* out) {
  fakeErrorSet = false;
  return Inner().GetPeerEndpoint(s, out);
}
bool FakeSocketLayer::ShutdownBoth(SocketHandle s) {
  fakeErrorSet = false;
  return Inner().ShutdownBoth(s);
}
bool FakeSocketLayer::Close(SocketHandle s) {
  fakeErrorSet = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Parked datagrams are keyed by handle, and the system may give the same number to the next
    // socket opened. Purging before the inner close keeps them from turning up on that new socket.
    auto gone = [s](const Held& h) { return h.socket == s; };
    held_.erase(std::remove_if(held_.begin(), held_.end(), gone), held_.end());
    ready_.erase(std::remove_if(ready_.begin(), ready_.end(), gone), ready_.end());
  }
  return Inner().Close(s);
}
bool FakeSocketLayer::GetHostName(char* buffer, int capacity) {
  fakeErrorSet = false;
  return Inner().GetHostName(buffer, capacity);
}
bool FakeSocketLayer::LookupHostIpv4(const char* name, uint32_t* ip) {
  fakeErrorSet = false;
  if (lookupHangs_.load()) {
    // Counted before the wait, so a test can poll LookupsWaiting to know a look-up is stuck before
    // it lets it go. The name is not consulted on this path.
    ++lookupsWaiting_;
    while (lookupHangs_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --lookupsWaiting_;
    *ip = 0x0A000063;
    return true;
  }
  return Inner().LookupHostIpv4(name, ip);
}

// The flag picks the source for both the kind and the raw code, so the two describe the same
// failure.
SocketError FakeSocketLayer::LastError() { return fakeErrorSet ? fakeError : Inner().LastError(); }
int FakeSocketLayer::LastErrorCode() { return fakeErrorSet ? fakeCode : Inner().LastErrorCode(); }

}  // namespace platform
