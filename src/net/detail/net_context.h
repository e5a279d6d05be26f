// The state of one transport context: connection table, sockets, flags,
// address caches, the advertised game, the server list, the player names, the
// worker's request block. Internal to the net library.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/mutex_lock.h"
#include "core/thread_object.h"
#include "net/connection.h"
#include "net/control.h"
#include "net/transport.h"

namespace net {

inline constexpr int kRefusalAddresses = 16;

struct NetWorkerState {
  NetWorkerState() = default;
  NetWorkerState(const NetWorkerState&) = delete;
  NetWorkerState& operator=(const NetWorkerState&) = delete;
  // The thread must have been stopped (StopNetWorker) before.
  ~NetWorkerState() { core::DestroyMutexLock(&requestLock); }

  // The request lock guards the request block below; the worker sleeps on
  // its thread object's event while there is nothing to do.
  core::MutexHandle requestLock = nullptr;
  std::unique_ptr<core::ThreadObject> thread;
  // Raised with the thread's stop, for the blocking connect to watch.
  std::atomic<bool> stop{false};
  int state = 0;  // 0 idle, 1 join requested, 2 joining, 3 browse requested, 4 browsing
  int entryIndex = -1;
  char hostText[88] = {};
  char portText[8] = {};
  char playerName[20] = {};
  char password[24] = {};
  char browsePortText[8] = {};
};

struct SessionState;

struct NetContext {
  // Guards everything below that the worker also touches: the table, the
  // local index, the game sockets, the game description and flags. The poll
  // holds it for its whole run; the worker only around its writes, never
  // while it blocks.
  std::recursive_mutex lock;

  std::unique_ptr<Connection> table[kConnectionSlots];
  int localIndex = 0;
  int currentIndex = -1;  // the index whose Receive is running
  uint32_t nextSerial = 1;

  int netType = kNetTypeTcp;
  int transportMask = kTransportTcp | kTransportIpx;
  int gamePort = 0;
  int clientBindPort = -1;
  uint16_t boundPort = 0;
  int listenSocket = -1;
  int datagramSocket = -1;

  bool socketsStarted = false;
  bool networkInitialised = false;
  bool hosting = false;
  bool hostingStarted = false;
  bool refusalShown = false;
  int immediateLoopback = 0;

  uint32_t ownIp = 0;
  bool ownIpQueryNeeded = true;
  uint8_t ownIpx[kIpxAddressBytes] = {};
  bool ownIpxQueryNeeded = true;
  uint32_t browseAddress = 0xFFFFFFFFu;

  GameDescription description;
  char joinName[kPlayerNameBytes] = {};
  char joinPassword[kPasswordBytes] = {};
  char playerNames[kMaxPlayerSlots][kPlayerNameBytes] = {};
  char ownAddressText[32] = {};

  std::mutex serverListLock;
  GameDescription serverList[kMaxServerListEntries];
  int serverListCount = 0;

  float ownLoss = 0.0f;
  bool compressionOn = true;
  TrafficCounters traffic;

  std::mutex textLock;
  std::deque<std::string> pendingTexts;
  NetObserver observer;

  // Refusals of join requests sent to each address in the current second,
  // so that a peer cannot guess passwords at the speed of its connection.
  struct RefusalCount {
    uint32_t ip = 0;
    uint32_t windowStartMs = 0;
    int count = 0;
  };
  RefusalCount refusals[kRefusalAddresses];

  // Log lines about hostile input are limited per poll window.
  uint32_t rejectWindowStartMs = 0;
  int rejectsInWindow = 0;

  NetWorkerState worker;

  // The session layer's state and player table (made on first use).
  std::shared_ptr<SessionState> session;
};

NetContext& Ctx();
// Rate-limited log line about a packet that was refused.
void LogRejected(const char* fmt, ...) GAME_PRINTF(1, 2);
// Delivery of a packet (bytes of `available` length) that the transport read.
struct PacketSource {
  int connectionIndex = -1;
  bool viaDatagram = false;
  uint32_t fromIp = 0;
  uint16_t fromPort = 0;
};
void DeliverPacket(const uint8_t* packet, int available, const PacketSource& source);
void ReceiveDatagrams();
// Closes a socket handle the way the transport always does.
void CloseSocketHandle(int* handle);
const char* DefaultPlayerName();
// What choosing IPX/SPX says, in the log and on screen, where the platform
// has no such network.
inline constexpr const char* kIpxUnavailableText = "IPX/SPX networking is not available on this system.";
void ReportIpxUnavailable();
// A join's host text, cut and terminated.
void CopyText(char* out, int capacity, const char* in);

}  // namespace net
