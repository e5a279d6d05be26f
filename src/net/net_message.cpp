// Addresses, the message header, the catalogue of kinds, the send calls and
// the routing of received messages.
#include "net/net_message.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/trace.h"
#include "net/client_dispatch.h"
#include "net/connection.h"
#include "net/detail/net_context.h"
#include "net/session_dispatch.h"
#include "net/slot_group_dispatch.h"
#include "net/transport.h"
#include "world/world_object_dispatch.h"

namespace net {

namespace {

// The next id to hand out, kept within 100..4095 so that it fits the low 12 bits and routes to a
// world object. It is one plain counter for the whole process, not per context, and ids repeat
// after 3996 allocations.
uint16_t addressCounter = kFirstWorldObjectId;

// Delivery and length of each kind as its writer sends it; 0 length for
// variable kinds and for kinds without a writer.
constexpr NetKindInfo kUnused{false, false, 0};
constexpr NetKindInfo U(int length) { return NetKindInfo{true, true, length}; }
constexpr NetKindInfo R(int length) { return NetKindInfo{true, false, length}; }

// Indexed by kind, so an entry's position is its meaning: kind 17 is the second entry of the third
// row, unreliable and 36 bytes. Inserting or removing an entry would shift every kind after it.
constexpr NetKindInfo kKinds[kMsgKindCount] = {
    U(56), U(28), kUnused, kUnused, kUnused, U(56), U(21), U(15),    // 0-7
    U(15), U(21), kUnused, U(20), kUnused, R(16), R(16), R(6),       // 8-15
    kUnused, U(36), R(416), R(40), R(12), R(12), R(16), R(12),       // 16-23
    R(20), U(0), U(43), U(53), U(26), U(54), U(24), U(12),           // 24-31
    R(16), R(0), R(16), R(20), U(0), U(212), R(12), R(12),           // 32-39
    U(8), R(0), NetKindInfo{true, false, 0}, R(6), R(12), R(6), U(10), R(5),  // 40-47
    U(28), R(8), U(0), R(12), U(75), kUnused, kUnused, kUnused,      // 48-55
    kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused,  // 56-63
};
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kMsgKindCount, "one catalogue entry per kind");

}  // namespace

// The peer bits are masked off first, so 0x3064 gives id 100 and goes to a world object whatever
// the peer. Ids that match no test fall through to the session; none is refused here.
Route RouteOfAddress(NetAddress address) {
  int id = address & 0x0FFF;
  if (id == 1) return Route::kClient;
  if (id == 3) return Route::kSlotGroups;
  if (id >= kFirstWorldObjectId) return Route::kWorldObject;
  return Route::kSession;
}

// Keeps the peer and replaces the destination id: 0x5123 becomes 0x5001.
NetAddress ClientAddressOf(NetAddress address) { return static_cast<NetAddress>((address & 0xF000) | 1); }
NetAddress SlotGroupAddress() { return 3; }
// XOR clears equal bits, so the top four are zero only when the peer numbers match: 0x2064 and
// 0x2001 give 1.
int SamePeer(NetAddress a, NetAddress b) { return ((a ^ b) & 0xF000) == 0 ? 1 : 0; }

NetAddress AllocateNetAddress(NetAddress base) {
  NetAddress address = static_cast<NetAddress>((base & 0xF000) | addressCounter);
  // Wrapping at 4095 matters because 4096 would spill into the peer bits of the next address.
  addressCounter = addressCounter >= kLastWorldObjectId ? kFirstWorldObjectId : static_cast<uint16_t>(addressCounter + 1);
  return address;
}

void SetNetAddressCounter(uint16_t value) {
  addressCounter = (value < kFirstWorldObjectId || value > kLastWorldObjectId) ? kFirstWorldObjectId : value;
}

uint16_t MakeHeaderWord1(int length, int kind, bool unreliable) {
  // The masks keep an oversized value out of its neighbour's bits, but cut it silently: a length
  // of 512 becomes 0. Length 36, kind 17, unreliable gives 0x0024 | 0x2200 | 0x8000 = 0xA224.
  return static_cast<uint16_t>((length & 0x1FF) | ((kind & 0x3F) << 9) | (unreliable ? 0x8000 : 0));
}

void WriteNetMessageHeader(uint8_t* out, const NetMessageHeader& header) {
  uint16_t w1 = MakeHeaderWord1(header.length, header.kind, header.unreliable);
  out[0] = static_cast<uint8_t>(header.address);
  out[1] = static_cast<uint8_t>(header.address >> 8);
  out[2] = static_cast<uint8_t>(w1);
  out[3] = static_cast<uint8_t>(w1 >> 8);
}

NetMessageHeader ReadNetMessageHeader(const uint8_t* in) {
  NetMessageHeader h;
  h.address = static_cast<NetAddress>(in[0] | (in[1] << 8));
  uint16_t w1 = static_cast<uint16_t>(in[2] | (in[3] << 8));
  h.length = w1 & 0x1FF;
  h.kind = (w1 >> 9) & 0x3F;
  h.unreliable = (w1 & 0x8000) != 0;
  return h;
}

const NetKindInfo& GetNetKindInfo(int kind) {
  // Static because the function returns a reference, which must outlive the call.
  static constexpr NetKindInfo kNone{false, false, 0};
  if (kind < 0 || kind >= kMsgKindCount) return kNone;
  return kKinds[kind];
}

int SendToPeer(std::span<const uint8_t> message) {
  if (message.size() < static_cast<size_t>(kNetHeaderBytes)) return 0;
  NetMessageHeader h = ReadNetMessageHeader(message.data());
  // The connection is handed only a pointer, so this is where the length field is held to the
  // bytes the caller really has.
  if (h.length < kNetHeaderBytes || static_cast<size_t>(h.length) > message.size()) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "message of kind %d with length %d not sent", h.kind, h.length);
    return 0;
  }
  NetContext& c = Ctx();
  // The poll holds this lock for its whole run, so it must be recursive for a handler to send from
  // inside it. It also keeps the table entry in place while it is used.
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  Connection* conn = c.table[PeerOfAddress(h.address)].get();
  if (!conn) return 0;
  return h.unreliable ? conn->SendUnreliableMessage(message.data()) : conn->SendReliableMessage(message.data());
}

// The bit already in the header still picks the delivery, so the message must be written with bit
// 15 clear.
int SendReliable(std::span<const uint8_t> message) { return SendToPeer(message); }

int SendUnreliable(std::span<const uint8_t> message) {
  if (message.size() < static_cast<size_t>(kNetHeaderBytes)) return 0;
  uint8_t copy[kMaxUnreliableBytes];
  NetMessageHeader h = ReadNetMessageHeader(message.data());
  // The 255 limit also bounds the copy into the fixed buffer below.
  if (h.length < kNetHeaderBytes || h.length > kMaxUnreliableBytes || static_cast<size_t>(h.length) > message.size()) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "unreliable message of kind %d with length %d not sent", h.kind,
              h.length);
    return 0;
  }
  std::memcpy(copy, message.data(), static_cast<size_t>(h.length));
  // Bit 15 of word 1 is the top bit of byte 3, since the word is stored low byte first.
  copy[3] |= 0x80;
  return SendToPeer(std::span<const uint8_t>(copy, static_cast<size_t>(h.length)));
}

void DispatchGameMessage(const uint8_t* message, int available, int connectionIndex) {
  if (available < kNetHeaderBytes) {
    LogRejected("message of %d bytes from index %d", available, connectionIndex);
    return;
  }
  ReceivedMessage m;
  m.header = ReadNetMessageHeader(message);
  if (m.header.length < kNetHeaderBytes || m.header.length > available) {
    LogRejected("message length %d with %d bytes from index %d", m.header.length, available, connectionIndex);
    return;
  }
  m.data = message;
  // Handlers see the message's own length, not the bytes available, which may run on past it.
  m.length = m.header.length;
  m.connectionIndex = connectionIndex;
  Route route = RouteOfAddress(m.header.address);
  NetContext& c = Ctx();
  // The observer runs before the dispatcher, so it sees the message before any handler has acted
  // on it.
  if (c.observer.onDispatch) c.observer.onDispatch(route, m);
  switch (route) {
    case Route::kClient: ClientDispatch(m); break;
    case Route::kSlotGroups: SlotGroupDispatch(m); break;
    case Route::kWorldObject: world::WorldObjectDispatch(m.data, m.length, m.connectionIndex); break;
    case Route::kSession: SessionDispatch(m); break;
  }
}

void ServiceNetwork() {
  core::TraceScope scope("ServiceNetwork");
  NetPoll();
}

const char* FormatAddressHex(uint32_t value) {
  static char buffers[4][16];
  static int next = 0;
  char* out = buffers[next];
  next = (next + 1) & 3;
  // Only the low 16 bits are shown: 0x12345 prints as 0x00002345, ten characters and a terminator.
  std::snprintf(out, 16, "0x%08x", value & 0xFFFFu);
  return out;
}

}  // namespace net
