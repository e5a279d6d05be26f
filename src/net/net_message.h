// Game messages: the 16-bit NetAddress, the 4-byte NetMessageHeader ahead of
// every message, the catalogue of message kinds, the send calls and the
// routing of a received message to its dispatcher.
//
// NetMessageHeader (little-endian):
//   word 0  the receiver's NetAddress: bits 12-15 peer number, bits 0-11 the
//           destination id (0, 2, 4..99 session; 1 client; 3 slot groups;
//           100..4095 a world object)
//   word 1  bits 0-8 message length in bytes, header included (at most 511);
//           bits 9-14 message kind (0..63); bit 15 unreliable (0: own packet
//           on the stream; 1: in the datagram bundle)
#pragma once

#include <cstdint>
#include <span>

namespace net {

using NetAddress = uint16_t;
inline constexpr NetAddress kNoAddress = 0xFFFF;
inline constexpr int kNetHeaderBytes = 4;
inline constexpr int kMaxMessageBytes = 511;
inline constexpr int kMaxUnreliableBytes = 255;
inline constexpr int kFirstWorldObjectId = 100;
inline constexpr int kLastWorldObjectId = 4095;

enum class Route { kSession = 0, kClient = 1, kSlotGroups = 2, kWorldObject = 3 };

Route RouteOfAddress(NetAddress address);
NetAddress ClientAddressOf(NetAddress address);
NetAddress SlotGroupAddress();
int SamePeer(NetAddress a, NetAddress b);
inline int PeerOfAddress(NetAddress address) { return (address >> 12) & 0xF; }
// Peer bits of the base OR the world-object counter; the counter then moves
// on, from 4095 back to 100. Host only, main thread.
NetAddress AllocateNetAddress(NetAddress base);
void SetNetAddressCounter(uint16_t value);  // tests

struct NetMessageHeader {
  NetAddress address = 0;
  int length = 0;       // 0..511
  int kind = 0;         // 0..63
  bool unreliable = false;
};

// Packs and unpacks the header field by field.
void WriteNetMessageHeader(uint8_t* out, const NetMessageHeader& header);
NetMessageHeader ReadNetMessageHeader(const uint8_t* in);
// Word 1 of a header.
uint16_t MakeHeaderWord1(int length, int kind, bool unreliable);

// The catalogue of kinds. Kinds that nothing writes keep their numbers; the
// unused numbers (2-4, 10, 12, 16, 53-63) must not be given a meaning.
enum NetMessageKind : int {
  kMsgOwnPlayerState = 0,
  kMsgStatusPanel = 1,
  kMsgNetEffectBState = 5,
  kMsgObjectView = 6,
  kMsgBeamState = 7,
  kMsgEffectState = 8,
  kMsgFlyingObjectView = 9,
  kMsgPositionalSound = 11,
  kMsgSubscribeZone = 13,
  kMsgZoneSubscribed = 14,
  kMsgLeaveZone = 15,
  kMsgPlayerInput = 17,
  kMsgFullAvatar = 18,
  kMsgTravel = 19,
  kMsgReleaseName = 20,
  kMsgAcquireName = 21,
  kMsgNameAddress = 22,
  kMsgNameReleased = 23,
  kMsgWelcome = 24,
  kMsgDescribeNetEffectB = 25,
  kMsgDescribeNetEffectC = 26,
  kMsgDescribeNetEffect = 27,
  kMsgDescribeBeam = 28,
  kMsgDescribeNetReplica = 29,
  kMsgDeleteReplica = 30,
  kMsgAskDescription = 31,
  kMsgLookupName = 32,
  kMsgNewControllerByName = 33,
  kMsgUnload = 34,
  kMsgZoneChangeOrder = 35,
  kMsgEffect = 36,
  kMsgText = 37,
  kMsgMovePlayerBetweenNodes = 38,
  kMsgSlotGroupRegisters = 39,
  kMsgThreatReport = 40,
  kMsgSlotGroupContents = 41,
  kMsgNoEffect = 42,
  kMsgClearItemFlag = 43,
  kMsgRunSpawnTableByName = 44,
  kMsgRunSpawnTableByIndex = 45,
  kMsgKeepAlive = 46,
  kMsgCameraShake = 47,
  kMsgDebris = 48,
  kMsgKillOwnAvatar = 49,
  kMsgZoneSubObjectStates = 50,
  kMsgBuyUpgrade = 51,
  kMsgChatLine = 52,
  kMsgKindCount = 64,
};

// Catalogue entry of a kind: its delivery and fixed length (0 = variable or
// no writer), for the writers' own checks and the tests.
struct NetKindInfo {
  bool used;        // a kind with a meaning (even without a writer)
  bool unreliable;  // how its writer sends it
  int length;       // header included; 0 when variable or unknown
};
const NetKindInfo& GetNetKindInfo(int kind);

// A received game message as a dispatcher sees it: the bytes (header
// included, length as checked against the packet) and the connection-table
// index it arrived on, so handlers can check a claimed slot or peer against
// the sender.
struct ReceivedMessage {
  const uint8_t* data = nullptr;
  int length = 0;
  NetMessageHeader header;
  int connectionIndex = -1;
};

// Sends to the connection of the peer in word 0. The message's own length
// field says how much is sent; it must fit the span. 0 when there is no such
// connection or the message is malformed. Main thread.
int SendReliable(std::span<const uint8_t> message);
// Sets the unreliable bit (in a copy) and sends; at most 255 bytes.
int SendUnreliable(std::span<const uint8_t> message);
int SendToPeer(std::span<const uint8_t> message);

// Routes one received message (bytes of at most `available` length) by its
// destination id; a length field below 4 or past the available bytes drops
// it with a log line. Main thread.
void DispatchGameMessage(const uint8_t* message, int available, int connectionIndex);

// The transport's per-frame poll inside a trace scope; the frame loop calls it
// twice per frame.
void ServiceNetwork();

// "0x" and eight lower-case hex digits of the value's low 16 bits, in one of
// four buffers used in turn (valid until four more calls). Thread: main.
const char* FormatAddressHex(uint32_t value);

}  // namespace net
