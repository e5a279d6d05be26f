// Control records: the 104-byte ControlPacket that peers exchange before and
// beside game messages (hello, join request, slot assignment, refusal,
// welcome, joined, LAN query and reply, texts), the GameDescription a host
// advertises, the ServerList a LAN browse fills, the host's player names, and
// hosting, joining and browsing.
//
// ControlPacket:
//   0-1  word: bits 0-8 = 104, bit 9 (control) = 1
//   2    bits 0-6 type; bit 7 datagram
//   3    connection index the record is sent through (some types: a slot)
//   4..  body by type (unused bytes 0):
//     0x80 LAN query   45-48 IPX network, 49-54 IPX node, 55-58 IPv4,
//                      59-62 the querier's port as its socket reported it
//     0x81 LAN reply   4-103 the replier's GameDescription, password cleared
//     2    hello       4.. the identification text, terminated
//     3    join        4-23 player name, 24-44 password, 59-62 int32 slot -1;
//                      45-46 (this program's clients) the port of the
//                      client's datagram socket when it differs from the
//                      game port, else 0
//     4    slot        59-62 int32 the player slot given
//     0x85 refused     4.. the reason text
//     6    welcome     empty (byte 3 = the new slot)
//     7    joined      55-58 int32 the client's slot
//     0x88 relay text  4 sender peer number (255: from no player), 5.. text
//     0x89 show text   4.. text
//
// GameDescription, 100 bytes:
//   0-3 net type, 4-7 port (-1 unset), 8-11 player count, 12-15 maximum,
//   16-41 game name, 42-62 host player name, 63-83 password,
//   84-93 IPX network and node, 94-95 0, 96-99 IPv4 (network byte order)
#pragma once

#include <cstdint>

namespace net {

inline constexpr int kControlRecordBytes = 104;
inline constexpr int kGameDescriptionBytes = 100;
inline constexpr int kMaxServerListEntries = 64;
inline constexpr int kPlayerNameBytes = 20;
inline constexpr int kPasswordBytes = 21;
inline constexpr int kMaxPlayerSlots = 16;

enum ControlType : int {
  kControlLanQuery = 0,
  kControlLanReply = 1,
  kControlHello = 2,
  kControlJoinRequest = 3,
  kControlSlotAssignment = 4,
  kControlRefused = 5,
  kControlWelcome = 6,
  kControlJoined = 7,
  kControlRelayText = 8,
  kControlShowText = 9,
};
inline constexpr int kControlDatagramBit = 0x80;

struct GameDescription {
  int32_t netType = 0;
  int32_t port = -1;
  int32_t playerCount = 1;
  int32_t maxPlayers = 0;
  char gameName[26] = {};
  char hostName[21] = {};
  char password[21] = {};
  uint8_t ipx[10] = {};
  uint32_t ip = 0;  // host byte order here; network byte order on the wire
};

void WriteGameDescription(uint8_t* out, const GameDescription& d);
// Every text field comes out terminated, whatever the bytes held.
GameDescription ReadGameDescription(const uint8_t* in);

// A blank control record of the type (datagram bit included) and index.
void InitControlRecord(uint8_t* record, int typeWithFlag, int index);
int ControlRecordType(const uint8_t* record);  // bits 0-6 of byte 2

// Hosts a game over TCP/IP on the port (1025..65535, as text) for 2..16
// players. 1 hosting, 0 refused or failed. Main thread.
int HostGame(const char* portText, int maxPlayers, const char* gameName, const char* playerName,
             const char* password);
// Worker thread (or a test's own thread): blocking.
void JoinTypedHost(const char* hostText, const char* portText, const char* playerName, const char* password);
void JoinServerListEntry(int entryIndex, const char* playerName, const char* password);
int BrowseLanRetrying(int netType, int port);
int BrowseLan(int netType, int port);

int GetServerListCount();
// Copies the entry out (the list may change under a browse); false outside
// 0..count-1.
bool GetServerListEntry(int index, GameDescription* out);

// Control records from a connection (stream) or a datagram; main thread.
struct ControlSource {
  int connectionIndex = -1;  // -1: a datagram from an address with no connection
  bool viaDatagram = false;
  uint32_t fromIp = 0;  // datagrams: the sender's address
  uint16_t fromPort = 0;
};
void HandleControlPacket(const uint8_t* record, int length, const ControlSource& source);
void AnswerLanQuery(const uint8_t* query, const ControlSource& source);
// Relays a chat or announcement text to every player but the sender (system
// texts to everyone). Main thread.
void SendChatToAll(uint16_t senderAddress, int systemFlag, const char* text);

// The host's name of a player slot ("" when none).
const char* GetPlayerSlotName(int slot);
GameDescription GetGameDescription();

}  // namespace net
