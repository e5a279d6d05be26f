// The loopback connection's two packet queues, and the stream side of a
// socket connection: the send backlog and the receive framing.
#include "net/connection.h"

#include <cstring>

#include "core/log.h"
#include "net/control.h"
#include "net/detail/net_context.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "platform/net/socket_layer.h"

namespace net {

namespace {
// Carries packets to the local player through memory and to remote peers through a stream socket.
// The loopback either delivers a packet inside the send or queues it for the next Receive. The
// socket side sends directly while its backlog is empty and otherwise appends, so bytes leave in
// order. Its Receive rebuilds frames from a two-byte length and the rest, checks the first frame
// as a hello while helloPending is set, and hands later ones to DeliverPacket. Framing and backlog
// state live in the connection and carry over between calls.
constexpr uint32_t kStallMs = 2000;
// Frames read from one connection in one poll; the rest waits, so that one
// fast sender cannot hold the main thread.
constexpr int kMaxFramesPerPoll = 1024;

// The signed difference survives the wrap of the millisecond counter: a deadline set 2000 ms after
// 0xFFFFFF00 is 0x6D0, and now minus deadline gives -2000, not yet passed. It holds for times less
// than 2^31 ms apart.
bool ClockPassed(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) > 0; }
}  // namespace

// ---------------------------------------------------------------- loopback

LoopbackConnection::LoopbackConnection() = default;

uint32_t LoopbackConnection::GetIpAddress() { return LocalIpAddress(); }
const uint8_t* LoopbackConnection::GetAddressRecord() { return LocalIpxAddress(); }

int LoopbackConnection::SendDatagram(const uint8_t* packet) { return SendPacket(packet); }

int LoopbackConnection::SendPacket(const uint8_t* packet) {
  if (!packet) return 1;
  int length = PacketLengthField(packet);
  if (length == 0 || length > kMaxPacketBytes - 1 || length < kPacketHeaderBytes) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "loopback packet of length %d refused", length);
    return 0;
  }
  NetContext& c = Ctx();
  if (c.immediateLoopback > 0) {
    PacketSource source;
    source.connectionIndex = c.localIndex;
    // Delivery runs with the local index as the current one; a caller in the middle of another
    // connection's work gets its own index back.
    int saved = c.currentIndex;
    c.currentIndex = c.localIndex;
    DeliverPacket(packet, length, source);
    c.currentIndex = saved;
    return 1;
  }
  Queue& q = queues_[current_];
  if (q.writePos + length > kLoopbackQueueBytes) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "loopback queue full; packet of %d bytes refused", length);
    return 0;
  }
  std::memcpy(q.bytes + q.writePos, packet, static_cast<size_t>(length));
  q.writePos += length;
  q.total += length;
  ++q.count;
  return 1;
}

void LoopbackConnection::Receive() {
  // The reference is taken before current_ flips, so it keeps naming the queue being emptied.
  Queue& full = queues_[current_];
  if (full.count == 0) return;
  // Packets sent while these are delivered land in the other queue and wait
  // for the next poll.
  current_ ^= 1;
  NetContext& c = Ctx();
  PacketSource source;
  source.connectionIndex = c.localIndex;
  int pos = 0;
  for (int i = 0; i < full.count && pos < full.writePos; ++i) {
    int length = PacketLengthField(full.bytes + pos);
    source.connectionIndex = c.localIndex;
    DeliverPacket(full.bytes + pos, length, source);
    pos += length;
  }
  full.writePos = 0;
  full.count = 0;
  full.total = 0;
}

// ---------------------------------------------------------------- socket

SocketConnection::SocketConnection() { ResetDatagramState(); }

SocketConnection::~SocketConnection() { Close(); }

void SocketConnection::Close() { CloseSocketHandle(&streamSocket); }

void SocketConnection::ResetDatagramState() {
  PacketHeader h;
  h.length = kPacketHeaderBytes;
  h.bundle = true;
  h.sequence = 1;
  std::memset(bundle, 0, sizeof bundle);
  // Written after the clearing, which would wipe it; the length counts the header alone, as the
  // bundle is empty.
  WritePacketHeader(bundle, h);
  lastSequence = 0;
  peerAllowsCompression = 0;
  gapSeen = 0;
  receiveReferenceValid = true;
  std::memset(sendReference, 0, sizeof sendReference);
  std::memset(receiveReference, 0, sizeof receiveReference);
  std::memset(previousMessage, 0, sizeof previousMessage);
  previousLength = 0;
}

void SocketConnection::SetDatagramPeer(uint32_t ip, uint16_t port) {
  datagramIp = ip;
  datagramPort = port;
}

// Returns 0 both when the socket can take nothing now and on a hard error, so callers must look at
// hardError.
int SocketConnection::SendStreamChunk(const uint8_t* data, int size, bool* hardError) {
  *hardError = false;
  platform::SocketLayer& layer = platform::GetSocketLayer();
  int n = layer.Send(streamSocket, data, size);
  if (n >= 0) return n;
  if (platform::IsTransientSocketError(layer.LastError())) return 0;
  *hardError = true;
  return 0;
}

int SocketConnection::SendPacket(const uint8_t* packet) {
  if (streamSocket < 0) return packet ? 0 : 1;
  bool hard = false;
  uint32_t now = platform::GetClock().TickMs();
  // If 60 of 100 bytes go out, the other 40 start the backlog and are tried once more below.
  if (backlogCount == 0) {
    if (!packet) return 1;
    int length = PacketLengthField(packet);
    if (length < kPacketHeaderBytes) return 0;
    int sent = SendStreamChunk(packet, length, &hard);
    if (hard) return 0;
    if (sent == length) return 1;
    std::memcpy(backlog, packet + sent, static_cast<size_t>(length - sent));
    backlogPos = 0;
    backlogCount = length - sent;
    stallDeadlineMs = now + kStallMs;
  } else if (packet) {
    int length = PacketLengthField(packet);
    if (length < kPacketHeaderBytes) return 0;
    // The packet is refused whole, since part of one in the stream would shift the frames after
    // it.
    if (backlogCount + length > kBacklogBytes) return 0;
    // The room check counts unsent bytes only, so these move to the front first. With backlogPos
    // 60 and 40 bytes left, a 100-byte packet lands at bytes 40 to 139.
    std::memmove(backlog, backlog + backlogPos, static_cast<size_t>(backlogCount));
    backlogPos = 0;
    std::memcpy(backlog + backlogCount, packet, static_cast<size_t>(length));
    backlogCount += length;
    stallDeadlineMs = now + kStallMs;
  }
  int chunk = backlogCount < kMaxPacketBytes ? backlogCount : kMaxPacketBytes;
  int sent = SendStreamChunk(backlog + backlogPos, chunk, &hard);
  if (hard) return 0;
  backlogPos += sent;
  backlogCount -= sent;
  if (backlogCount == 0) backlogPos = 0;
  if (sent == chunk) return 1;
  return ClockPassed(now, stallDeadlineMs) ? 1 : 0;
}

void SocketConnection::Receive() {
  // failed outlasts a poll, while failureFlag is worked out anew by each one.
  if (failed) {
    failureFlag = true;
    return;
  }
  failureFlag = false;
  // The worker is still connecting: nothing to read yet.
  if (streamSocket < 0) return;
  NetContext& c = Ctx();
  platform::SocketLayer& layer = platform::GetSocketLayer();
  for (int frames = 0; frames < kMaxFramesPerPoll;) {
    // A frame cut short at any byte goes on in the next poll; only when nothing is missing does a
    // new one begin, with its two length bytes.
    if (frameMissing == 0) {
      framePos = 0;
      frameMissing = 2;
      frameHeaderDone = false;
    }
    // Asks for no more than this frame lacks, so bytes of the next frame stay in the socket.
    int n = layer.Receive(streamSocket, frame + framePos, frameMissing);
    if (n < 0) {
      if (platform::IsTransientSocketError(layer.LastError())) return;
      failureFlag = true;
      return;
    }
    // On a stream socket, zero bytes means that the peer has closed.
    if (n == 0) {
      failureFlag = true;
      return;
    }
    framePos += n;
    frameMissing -= n;
    if (frameMissing > 0) return;
    if (!frameHeaderDone) {
      frameHeaderDone = true;
      if (helloPending) {
        // The hello is a control record, whatever its length field says.
        frameMissing = kControlRecordBytes - 2;
      } else {
        int length = PacketLengthField(frame);
        if (length < kPacketHeaderBytes) {
          // A stream cannot be resynchronised after a bad length: the
          // connection ends.
          LogRejected("stream frame of length %d at index %d", length, c.currentIndex);
          failureFlag = true;
          return;
        }
        // The length counts the two bytes already read: a length of 20 leaves 18.
        frameMissing = length - 2;
      }
      continue;
    }
    frameMissing = 0;
    ++frames;
    if (helloPending) {
      helloPending = 0;
      const char* text = reinterpret_cast<const char*>(frame + 4);
      int limit = kControlRecordBytes - 4;
      // The length check makes the comparison reach the text's closing zero, so a longer text with
      // the same start does not match.
      bool same = std::strlen(kIdentificationText) < static_cast<size_t>(limit) &&
                  std::strncmp(text, kIdentificationText, static_cast<size_t>(limit)) == 0;
      if (!same) {
        core::Log(core::Channel::kNet, core::Level::kWarn, "peer at index %d sent a different identification",
                  c.currentIndex);
        if (c.localIndex != 0) ShowNetText("The host runs a different version of the game.");
        failureFlag = true;
        return;
      }
      continue;
    }
    PacketSource source;
    source.connectionIndex = c.currentIndex;
    DeliverPacket(frame, framePos, source);
    // If delivery marks this connection as failed, the frames still waiting are not read.
    if (failed || failureFlag) return;
  }
}

}  // namespace net
