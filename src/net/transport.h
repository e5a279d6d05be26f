// The socket transport: the connection table (0..15 by peer number, 16..20
// accepted connections without a slot), the local loopback connection, the
// game sockets, joining and the twice-per-frame poll. One transport state per
// context; a process normally has only the default context, tests run a host
// and several clients side by side in one process with a context each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/log.h"
#include "net/net_message.h"

namespace net {

inline constexpr int kConnectionSlots = 21;
inline constexpr int kFirstPendingIndex = 16;
inline constexpr int kNetTypeTcp = 1;
inline constexpr int kNetTypeIpx = 2;
inline constexpr int kTransportTcp = 1;
inline constexpr int kTransportIpx = 2;
// Connections that were accepted but never given a slot are closed after this
// long, so that stalled or refused peers cannot keep the pending entries full.
inline constexpr uint32_t kPendingTimeoutMs = 10000;
inline constexpr uint32_t kConnectTimeoutMs = 10000;
// A refused connection is closed this long after its refusal went out (the
// refusal is a datagram; closing the stream at once could overtake it).
inline constexpr uint32_t kRefusalLingerMs = 250;
// Join requests refused per address and second; beyond that, requests from
// the address are not looked at and their connections are closed unanswered.
inline constexpr int kMaxRefusalsPerSecond = 3;

// The identification text carried by every hello.
inline constexpr const char* kIdentificationText = "NETGAME PROTOCOL 1.0";

// Start-up and shut-down (main thread).
void InitNetwork();
void ResetLocalConnection();
void ShutdownNetwork();

// Command-line narrowing of the transports (bit 0 TCP/IP, bit 1 IPX/SPX);
// 0 means no socket call at all. Default: both.
void SetTransportMask(int mask);
int GetTransportMask();
// The compression switch (default on).
void SetCompressionEnabled(bool on);

int IsHosting();
int IsSocketOpen();
int StartSockets();
void StopSockets();
uint32_t LocalIpAddress();
const uint8_t* LocalIpxAddress();
int ParseIpxAddress(const char* text, uint8_t* out10);

int OpenGameSockets(int netType, int port);
int OpenHostSockets(int netType, int port);
void CloseGameSockets();
void AcceptConnections();
// Worker thread: blocking.
void JoinByText(int netType, int port, const char* hostText);
void JoinByAddress(int netType, int port, uint32_t ip, const uint8_t* ipx);
void MoveLocalConnection(int index);

int SendControl(const uint8_t* record);
void RelayControlToOthers(int excludedIndex, const uint8_t* record);
void BeginImmediateLoopback();
void EndImmediateLoopback();
void NetPoll();

// Reading the table, for the session layer and tests (main thread).
int GetLocalIndex();
bool HasConnection(int index);
int GetPlayerCount();
float GetOwnLossEstimate();
// Port of the game sockets as bound (0 while closed).
uint16_t GetBoundGamePort();
struct TrafficCounters {
  int64_t datagramBytesSent = 0;
  int64_t datagramBytesReceived = 0;
};
TrafficCounters GetTrafficCounters();

// Where a joining client binds its own game sockets: -1 (default) the game
// port, as the protocol has it, or any free port while another program on
// this machine holds it; another value that port (0 = any free port),
// so that several peers can share one machine. The client then tells the host
// its datagram port in the join request.
void SetClientBindPort(int port);
// The address LAN queries go to (default: broadcast).
void SetBrowseAddress(uint32_t ip);
// Fills the own-address cache as if the look-up had found this address.
void SetLocalIpAddress(uint32_t ip);

// What the transport hands upward, for tests and for the layers that are not
// written yet: every message dispatched, texts for the screen, changes of the
// server list, peers welcomed and dropped.
struct NetObserver {
  std::function<void(Route, const ReceivedMessage&)> onDispatch;
  std::function<void(const std::string&)> onShowText;
  std::function<void()> onServerListChanged;
  std::function<void(NetAddress peer, int index)> onWelcomePeer;
  std::function<void(int index)> onDropPeer;
};
void SetNetObserver(NetObserver observer);

// On-screen texts of the transport. Any thread: texts are queued and shown by
// the next poll on the main thread.
void ShowNetText(const char* fmt, ...) GAME_PRINTF(1, 2);

// Contexts. Each thread works on the context it selected, or the process's
// default one.
struct NetContext;
NetContext* CreateNetContext();
// Shuts the context's network down and frees it (not the current one).
void DestroyNetContext(NetContext* context);
void SelectNetContext(NetContext* context);  // null: the default context
NetContext* CurrentNetContext();

}  // namespace net
