// Packets on the move: wrapping a reliable message into its own packet,
// bundling unreliable messages, compressing a bundle against the previous
// one, reading datagrams with their sequence and loss figures, and splitting a
// received packet into its messages.
#include <cstring>

#include "core/app_state.h"
#include "core/log.h"
#include "net/connection.h"
#include "net/control.h"
#include "net/detail/net_context.h"
#include "net/net_message.h"
#include "net/packet.h"
#include "net/transport.h"
#include "platform/net/socket_layer.h"

namespace net {

namespace {

constexpr int kMaxDatagramsPerPoll = 1024;

// The longest message that fits a packet of its own: the packet's length
// field has 9 bits.
constexpr int kMaxWrappedMessageBytes = kMaxPacketBytes - 1 - kPacketHeaderBytes;

// Wraps one game message into a packet of its own. 0 when the message's
// length field is not a message length or the packet would not fit.
int WrapMessage(const uint8_t* message, uint8_t* packet) {
  NetMessageHeader mh = ReadNetMessageHeader(message);
  if (mh.length < kNetHeaderBytes || mh.length > kMaxWrappedMessageBytes) return 0;
  PacketHeader h;
  h.length = kPacketHeaderBytes + mh.length;
  h.sequence = 1;
  WritePacketHeader(packet, h);
  std::memcpy(packet + kPacketHeaderBytes, message, static_cast<size_t>(mh.length));
  return h.length;
}

// Sends a message as a packet of its own on the connection. A message that
// cannot be wrapped is refused with a log line naming the delivery meant.
int SendWrapped(Connection& to, const uint8_t* message, const char* delivery) {
  uint8_t packet[kMaxPacketBytes];
  if (!WrapMessage(message, packet)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "%s message of length %d refused", delivery,
              ReadNetMessageHeader(message).length);
    return 0;
  }
  return to.SendPacket(packet);
}

// Game messages come only from peers that are in the game: on a host from
// the connections at a slot (0..15: its own loopback and its clients), on a
// client from its host and its own loopback. An accepted connection that has
// no slot yet (16..20) may send control records only.
bool MayDeliverGameMessages(NetContext& c, int index) {
  if (index < 0 || index >= kFirstPendingIndex || !c.table[index]) return false;
  if (c.localIndex != 0) return index == 0 || index == c.localIndex;
  return true;
}

int FindConnectionByDatagramAddress(NetContext& c, uint32_t ip, uint16_t port) {
  for (int i = 0; i < kConnectionSlots; ++i) {
    Connection* conn = c.table[i].get();
    if (!conn || conn->IsLoopback()) continue;
    auto* sc = static_cast<SocketConnection*>(conn);
    if (sc->datagramIp == ip && sc->datagramPort == port) return i;
  }
  return -1;
}

// The connection a control datagram comes from: the one whose datagram
// address it is exactly, else the one connection whose stream comes from its
// IP address (a router may have rewritten the port); -1 when there is none,
// or more than one and the port does not tell them apart.
int FindDatagramSender(NetContext& c, uint32_t ip, uint16_t port) {
  int exact = FindConnectionByDatagramAddress(c, ip, port);
  if (exact >= 0) return exact;
  int found = -1;
  for (int i = 0; i < kConnectionSlots; ++i) {
    Connection* conn = c.table[i].get();
    if (!conn || conn->IsLoopback() || static_cast<SocketConnection*>(conn)->peerIp != ip) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

// Sequence distance in the 19-bit sequence space, from -2^18+1 to 2^18, so
// that the wrap from 2^19 - 1 to 0 is one step forward.
int SequenceDistance(uint32_t sequence, int last) {
  int d = static_cast<int>((sequence - static_cast<uint32_t>(last)) & (kSequenceModulus - 1));
  if (d > static_cast<int>(kSequenceModulus / 2)) d -= static_cast<int>(kSequenceModulus);
  return d;
}

void DispatchGuarded(const uint8_t* message, int available, int index, bool* stop) {
  try {
    DispatchGameMessage(message, available, index);
  } catch (...) {
    core::Log(core::Channel::kNet, core::Level::kError, "fault while dispatching a message from index %d", index);
    *stop = true;
  }
}

}  // namespace

int LoopbackConnection::SendReliableMessage(const uint8_t* message) {
  return SendWrapped(*this, message, "loopback");
}

int LoopbackConnection::SendUnreliableMessage(const uint8_t* message) { return SendReliableMessage(message); }

int SocketConnection::SendReliableMessage(const uint8_t* message) {
  return SendWrapped(*this, message, "reliable");
}

int SocketConnection::SendUnreliableMessage(const uint8_t* message) {
  NetContext& c = Ctx();
  NetMessageHeader mh = ReadNetMessageHeader(message);
  int m = mh.length;
  if (m < kNetHeaderBytes || m > kMaxUnreliableBytes) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "unreliable message of length %d refused", m);
    return 0;
  }
  PacketHeader h = ReadPacketHeader(bundle);
  h.peer = c.localIndex & 0xF;
  WritePacketHeader(bundle, h);
  int written;
  if (h.length == kPacketHeaderBytes) {
    bundle[kPacketHeaderBytes] = static_cast<uint8_t>(m);
    std::memcpy(bundle + kPacketHeaderBytes + 1, message, static_cast<size_t>(m));
    written = m + 1;
  } else {
    std::memset(previousMessage + previousLength, 0, static_cast<size_t>(kMaxPacketBytes - previousLength));
    uint8_t coded[kMaxPacketBytes];
    int size = DeltaEncode(coded, message, previousMessage, m, 1);
    int room = peerAllowsCompression ? 3 : 0;
    if (room + size + h.length < kMaxPacketBytes) {
      std::memcpy(bundle + h.length, coded, static_cast<size_t>(size));
      written = size;
    } else {
      FlushBundle();
      h = ReadPacketHeader(bundle);
      h.peer = c.localIndex & 0xF;
      WritePacketHeader(bundle, h);
      bundle[kPacketHeaderBytes] = static_cast<uint8_t>(m);
      std::memcpy(bundle + kPacketHeaderBytes + 1, message, static_cast<size_t>(m));
      written = m + 1;
    }
  }
  std::memcpy(previousMessage, message, static_cast<size_t>(m));
  previousLength = m;
  int newLength = PacketLengthField(bundle) + written;
  SetPacketLengthField(bundle, newLength);
  if (core::GetFrameStats().logActive) {
    core::LogPrintfTo(core::kStatsLogName, "bundle: kind %d, %d bytes, bundle %d\n", mh.kind, m, newLength);
  }
  return 1;
}

void SocketConnection::FlushBundle() {
  PacketHeader h = ReadPacketHeader(bundle);
  if (h.length == kPacketHeaderBytes) return;
  SendDatagram(bundle);
  h = ReadPacketHeader(bundle);
  h.length = kPacketHeaderBytes;
  h.control = false;
  h.compressed = false;
  h.sequence = (h.sequence + 1) & (kSequenceModulus - 1);
  WritePacketHeader(bundle, h);
  previousLength = 0;
}

int SocketConnection::SendDatagram(const uint8_t* packet) {
  NetContext& c = Ctx();
  int length = PacketLengthField(packet);
  if (length < kPacketHeaderBytes || c.datagramSocket < 0) return 0;
  uint8_t out[kMaxPacketBytes] = {};
  std::memcpy(out, packet, static_cast<size_t>(length));
  PacketHeader h = ReadPacketHeader(out);
  const uint8_t* toSend = out;
  int sendLength = length;
  uint8_t compressed[kMaxPacketBytes];
  if (!h.control) {
    // Compression is only offered while this side's reference is good: after
    // a gap or an undecodable bundle the peer must send plain bundles first.
    h.compressionAllowed = gapSeen == 0 && receiveReferenceValid && c.compressionOn;
    h.lossPercent = static_cast<int>(c.ownLoss) & 0x7F;
    h.compressed = false;
    WritePacketHeader(out, h);
    if (h.bundle && peerAllowsCompression) {
      int size = DeltaEncode(compressed + kPacketHeaderBytes, out + kPacketHeaderBytes,
                             sendReference + kPacketHeaderBytes, length - kPacketHeaderBytes, 2);
      if (size >= 0) {
        PacketHeader ch = h;
        ch.length = size + kPacketHeaderBytes;
        ch.compressed = true;
        WritePacketHeader(compressed, ch);
        toSend = compressed;
        sendLength = ch.length;
      }
    }
    if (h.bundle) {
      std::memcpy(sendReference, out, static_cast<size_t>(kMaxPacketBytes));
    }
  }
  platform::SocketEndpoint to{datagramIp, datagramPort};
  int n = platform::GetSocketLayer().SendTo(c.datagramSocket, toSend, sendLength, to);
  if (n < 0) return 0;
  if (!h.control) {
    c.traffic.datagramBytesSent += sendLength;
    core::GetFrameStats().bytesSent += sendLength;
  }
  return 1;
}

void ReceiveDatagrams() {
  NetContext& c = Ctx();
  platform::SocketLayer& layer = platform::GetSocketLayer();
  uint8_t buffer[kMaxPacketBytes];
  // A peer that sends faster than the poll reads must not hold the main
  // thread: what is left waits for the next poll.
  for (int count = 0; count < kMaxDatagramsPerPoll; ++count) {
    platform::SocketEndpoint from;
    int n = layer.ReceiveFrom(c.datagramSocket, buffer, kMaxPacketBytes, &from);
    if (n < 0) return;
    if (n < kPacketHeaderBytes) {
      LogRejected("datagram of %d bytes", n);
      continue;
    }
    int length = PacketLengthField(buffer);
    c.traffic.datagramBytesReceived += length;
    core::GetFrameStats().bytesReceived += length;
    if (length < kPacketHeaderBytes || length > n) {
      LogRejected("datagram with length field %d in %d bytes", length, n);
      continue;
    }
    PacketHeader h = ReadPacketHeader(buffer);
    PacketSource source;
    source.viaDatagram = true;
    source.fromIp = from.ip;
    source.fromPort = from.port;
    if (h.control) {
      // Control datagrams are taken only from a connection's peer, except
      // the LAN query, which anyone may send.
      int sender = FindDatagramSender(c, from.ip, from.port);
      if (sender < 0 && ControlRecordType(buffer) != kControlLanQuery) {
        LogRejected("control datagram type %d from an address without a connection", ControlRecordType(buffer));
        continue;
      }
      source.connectionIndex = sender;
      DeliverPacket(buffer, length, source);
      continue;
    }
    // The claimed peer's datagrams come from its stream connection's IP
    // address, from whatever port a router gave them; an address that is
    // exactly another connection's datagram address is that connection's.
    Connection* target = c.table[h.peer].get();
    auto* conn = (target && !target->IsLoopback()) ? static_cast<SocketConnection*>(target) : nullptr;
    const bool atItsAddress = conn && conn->datagramIp == from.ip && conn->datagramPort == from.port;
    if (!conn || (!atItsAddress && (conn->peerIp != from.ip ||
                                    FindConnectionByDatagramAddress(c, from.ip, from.port) >= 0))) {
      LogRejected("datagram claiming peer %d from another address", h.peer);
      continue;
    }
    int d = SequenceDistance(h.sequence, conn->lastSequence);
    if (d >= -100000 && d <= 0) continue;  // old or repeated
    if (!atItsAddress) {
      // Answer where the peer's datagrams now come from.
      if (!conn->datagramMoveLogged) {
        core::Log(core::Channel::kNet, core::Level::kInfo, "peer %d sends its datagrams from port %u; replies go there",
                  h.peer, from.port);
        conn->datagramMoveLogged = true;
      }
      conn->SetDatagramPeer(from.ip, from.port);
    }
    conn->lastSequence = static_cast<int>(h.sequence);
    conn->peerAllowsCompression = h.compressionAllowed ? 1 : 0;
    conn->gapSeen = d != 1 ? 1 : 0;
    if (d >= 1) {
      float f = 100.0f - 100.0f / static_cast<float>(d);
      float& L = c.ownLoss;
      if (f > L) {
        L = 0.875f * f + 0.125f * L;
      } else {
        L = 0.125f * f + 0.875f * L;
      }
    }
    conn->SetPeerLoss(static_cast<float>(h.lossPercent));
    source.connectionIndex = h.peer;
    if (h.compressed) {
      if (d != 1 || !conn->receiveReferenceValid || !h.bundle) {
        // Decoding against a reference the sender did not use would deliver
        // garbage: the bundle is dropped, and until a plain bundle arrives
        // the reference is not used again.
        conn->receiveReferenceValid = false;
        LogRejected("compressed datagram %u from peer %d cannot be decoded", h.sequence, h.peer);
        continue;
      }
      uint8_t* ref = conn->receiveReference;
      uint8_t saved[kMaxPacketBytes];
      std::memcpy(saved, ref, sizeof saved);
      int decoded = DeltaDecode(ref + kPacketHeaderBytes, kMaxPacketBytes - kPacketHeaderBytes,
                                buffer + kPacketHeaderBytes, length - kPacketHeaderBytes, 2);
      if (decoded < 0) {
        std::memcpy(ref, saved, sizeof saved);
        conn->receiveReferenceValid = false;
        LogRejected("compressed datagram %u from peer %d is malformed", h.sequence, h.peer);
        continue;
      }
      PacketHeader rh = h;
      rh.compressed = false;
      rh.length = decoded + kPacketHeaderBytes;
      WritePacketHeader(ref, rh);
      std::memset(ref + rh.length, 0, static_cast<size_t>(kMaxPacketBytes - rh.length));
      uint8_t packet[kMaxPacketBytes];
      std::memcpy(packet, ref, sizeof packet);
      DeliverPacket(packet, rh.length, source);
    } else {
      if (h.bundle) {
        std::memcpy(conn->receiveReference, buffer, static_cast<size_t>(length));
        std::memset(conn->receiveReference + length, 0, static_cast<size_t>(kMaxPacketBytes - length));
        conn->receiveReferenceValid = true;
      }
      DeliverPacket(buffer, length, source);
    }
  }
}

void DeliverPacket(const uint8_t* packet, int available, const PacketSource& source) {
  if (available < kPacketHeaderBytes) {
    LogRejected("packet of %d bytes", available);
    return;
  }
  PacketHeader h = ReadPacketHeader(packet);
  if (h.length < kPacketHeaderBytes || h.length > available) {
    LogRejected("packet length field %d with %d bytes", h.length, available);
    return;
  }
  if (h.control) {
    if (h.length != kControlRecordBytes) {
      LogRejected("control record of %d bytes", h.length);
      return;
    }
    ControlSource cs;
    cs.connectionIndex = source.connectionIndex;
    cs.viaDatagram = source.viaDatagram;
    cs.fromIp = source.fromIp;
    cs.fromPort = source.fromPort;
    HandleControlPacket(packet, h.length, cs);
    return;
  }
  if (h.compressed) {
    LogRejected("compressed packet outside a datagram from index %d", source.connectionIndex);
    return;
  }
  if (!MayDeliverGameMessages(Ctx(), source.connectionIndex)) {
    LogRejected("game message from index %d, which has no slot here", source.connectionIndex);
    return;
  }
  bool stop = false;
  if (!h.bundle) {
    DispatchGuarded(packet + kPacketHeaderBytes, h.length - kPacketHeaderBytes, source.connectionIndex, &stop);
    return;
  }
  int pos = kPacketHeaderBytes;
  if (pos >= h.length) return;
  uint8_t work[kMaxPacketBytes] = {};
  int first = packet[pos];
  if (pos + 1 + first > h.length) {
    LogRejected("bundle's first message of %d bytes passes the packet end", first);
    return;
  }
  std::memcpy(work, packet + pos + 1, static_cast<size_t>(first));
  pos += 1 + first;
  DispatchGuarded(work, first, source.connectionIndex, &stop);
  while (!stop && pos < h.length) {
    int n = packet[pos];
    int consumed = DeltaDecode(work, kMaxPacketBytes, packet + pos, h.length - pos, 1);
    if (consumed < 0) {
      LogRejected("bundle entry at byte %d does not decode", pos);
      return;
    }
    pos += consumed;
    if (n == 0) break;  // the end-of-bundle entry
    std::memset(work + n, 0, static_cast<size_t>(kMaxPacketBytes - n));
    DispatchGuarded(work, n, source.connectionIndex, &stop);
  }
}

}  // namespace net
