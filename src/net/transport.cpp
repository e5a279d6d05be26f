// The transport's tables and sockets: contexts, start-up and shut-down, the
// game sockets, accepting and connecting, joining, control sends and the
// per-frame poll.
#include "net/transport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/app_state.h"
#include "core/log.h"
#include "net/connection.h"
#include "net/control.h"
#include "net/detail/net_context.h"
#include "net/detail/net_worker_detail.h"
#include "net/net_worker.h"
#include "net/session_dispatch.h"
#include "platform/clock.h"
#include "platform/net/socket_layer.h"

namespace net {

namespace {

// Runs the transport of the context selected on the calling thread, or of a default one: a table
// of connections, the game sockets and the texts waiting to be shown. A host accepts peers into
// the pending entries, while a join moves the loopback to index 1, puts the host at 0 and
// connects. The poll then serves each connection in turn and deletes the failed ones. One
// recursive lock guards the table, and steps that may block run outside it, so code that takes it
// again must look its connection up anew by index and serial. Texts have their own lock and are
// shown only when drained.
thread_local NetContext* selectedContext = nullptr;

NetContext& DefaultContext() {
  static NetContext* context = new NetContext();  // lives to the end of the process
  return *context;
}

platform::SocketLayer& Sockets() { return platform::GetSocketLayer(); }

// Null for an empty entry and for the loopback, which is not a SocketConnection and must not be
// cast to one; callers test the result before use.
SocketConnection* AsSocket(Connection* c) {
  return (c && !c->IsLoopback()) ? static_cast<SocketConnection*>(c) : nullptr;
}

bool MaskAllows(const NetContext& c, int netType) {
  return (netType == kNetTypeTcp && (c.transportMask & kTransportTcp)) ||
         (netType == kNetTypeIpx && (c.transportMask & kTransportIpx));
}

platform::SocketFamily FamilyOf(int netType) {
  return netType == kNetTypeIpx ? platform::SocketFamily::kIpx : platform::SocketFamily::kIpv4;
}

// The count covers player slots only, so dropping a pending entry leaves it alone, and it does not
// go below 0.
void DeleteConnection(NetContext& c, int index, bool lowerCount) {
  if (!c.table[index]) return;
  c.table[index]->Close();
  c.table[index].reset();
  if (lowerCount && index < kFirstPendingIndex && c.description.playerCount > 0) --c.description.playerCount;
}

// Closes the game sockets and every connection but the local one, then starts
// a fresh loopback: what a lost host and a shut-down both end with.
void CloseEverything(NetContext& c) {
  c.description.port = 0;
  c.hosting = false;
  CloseGameSockets();
  c.hostingStarted = false;
  for (int i = 0; i < kConnectionSlots; ++i) {
    if (c.table[i]) c.table[i]->failureFlag = false;
    // On a client the loopback sits at 1 and the host at 0. The local entry is left to
    // ResetLocalConnection, which drops it and starts a new one at 0.
    if (i != c.localIndex) DeleteConnection(c, i, true);
  }
  c.description.playerCount = 1;
  ResetLocalConnection();
}

// Runs after steps taken without the lock. If connection 7 was dropped meanwhile and 9 now has the
// entry, the failure of 7 must not mark 9.
void MarkConnectFailed(NetContext& c, int index, uint32_t serial) {
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  SocketConnection* conn = AsSocket(c.table[index].get());
  if (conn && conn->serial == serial) conn->failed = 1;
}

void DrainTexts(NetContext& c) {
  std::deque<std::string> texts;
  {
    std::lock_guard<std::mutex> lock(c.textLock);
    // The queue is emptied by a swap and the lock released before the observer runs. The text lock
    // is not recursive, so an observer that calls ShowNetText would otherwise block on it; its
    // text waits for the next drain.
    texts.swap(c.pendingTexts);
  }
  for (const std::string& text : texts) {
    core::Log(core::Channel::kNet, core::Level::kInfo, "text: %s", text.c_str());
    if (c.observer.onShowText) c.observer.onShowText(text);
  }
}

// Connect step of a join; worker thread. The connection is named by its
// index and serial, since the main thread may drop it meanwhile.
void ConnectToHost(int destIndex, uint32_t serial, int slotValue, int port, uint32_t ip, const uint8_t* ipx) {
  NetContext& c = Ctx();
  int netType;
  // The own address (what the loopback reports) is learnt before the lock
  // is taken: its first look-up may block.
  uint32_t ownIp = LocalIpAddress();
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    SocketConnection* conn = AsSocket(c.table[destIndex].get());
    if (!conn || conn->serial != serial) return;
    netType = c.netType;
    Connection* local = c.table[c.localIndex].get();
    bool self = false;
    // The port is not compared: a TCP address equal to the machine's own counts as the player's
    // own game.
    if (netType == kNetTypeTcp && local && ip == ownIp) self = true;
    if (netType == kNetTypeIpx && local && ipx && std::memcmp(ipx, local->GetAddressRecord(), kIpxAddressBytes) == 0)
      self = true;
    if (self) {
      ShowNetText("You cannot join your own game.");
      conn->failed = 1;
      return;
    }
    conn->helloPending = 1;
  }
  if (netType != kNetTypeTcp && netType != kNetTypeIpx) {
    ShowNetText("Unknown network type.");
    MarkConnectFailed(c, destIndex, serial);
    return;
  }
  // Opening and connecting run without the lock, so the main thread's poll goes on meanwhile. The
  // connection may be gone afterwards and is looked up again below.
  platform::SocketLayer& layer = Sockets();
  int s = layer.Open(FamilyOf(netType), platform::SocketType::kStream);
  if (s < 0) {
    if (netType == kNetTypeIpx && layer.LastError() == platform::SocketError::kUnavailable) {
      ReportIpxUnavailable();
    } else {
      ShowNetText("Could not connect to the host.");
    }
    MarkConnectFailed(c, destIndex, serial);
    return;
  }
  platform::SocketEndpoint target{ip, static_cast<uint16_t>(port)};
  bool connected = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    connected = layer.Connect(s, target, CurrentCancelFlag(), kConnectTimeoutMs);
    // Only an attempt still in progress is worth repeating; another error ends the loop at once,
    // and 100 attempts end it in any case.
    if (connected || layer.LastError() != platform::SocketError::kInProgress) break;
  }
  if (!connected) {
    // Read before the socket is closed, since the closing calls on the same layer may leave
    // another error behind.
    int code = layer.LastErrorCode();
    core::Log(core::Channel::kNet, core::Level::kWarn, "connection to the host failed (error %d: %s)", code,
              platform::SocketErrorName(layer.LastError()));
    ShowNetText("Connection failed (error %d).", code);
    CloseSocketHandle(&s);
    MarkConnectFailed(c, destIndex, serial);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  SocketConnection* conn = AsSocket(c.table[destIndex].get());
  // The entry was dropped or reused during the connect. No connection owns the socket yet, so it
  // must be closed here or it would leak.
  if (!conn || conn->serial != serial) {
    CloseSocketHandle(&s);
    return;
  }
  // From here the connection holds the socket, so a later failure only marks the connection and
  // does not close the handle here.
  conn->streamSocket = s;
  bool ok = layer.SetNonBlocking(s, true);
  if (ok) {
    uint8_t hello[kControlRecordBytes];
    InitControlRecord(hello, kControlHello, destIndex);
    CopyText(reinterpret_cast<char*>(hello + 4), kControlRecordBytes - 4, kIdentificationText);
    // SendControl takes the lock again, which works because it is recursive, and finds this
    // connection through the index in the record.
    ok = SendControl(hello) != 0;
  }
  platform::SocketEndpoint peer;
  if (ok) ok = layer.GetPeerEndpoint(s, &peer);
  if (!ok) {
    ShowNetText("Could not connect to the host.");
    conn->failed = 1;
    return;
  }
  // The address comes from the connected stream, but the port is the game port, not the stream's
  // own.
  conn->SetDatagramPeer(peer.ip, static_cast<uint16_t>(c.gamePort));
  conn->ResetDatagramState();
  uint8_t join[kControlRecordBytes];
  InitControlRecord(join, kControlJoinRequest, destIndex);
  CopyText(reinterpret_cast<char*>(join + 4), kPlayerNameBytes, c.joinName);
  CopyText(reinterpret_cast<char*>(join + 24), kPasswordBytes, c.joinPassword);
  // Written only when the sockets had to go on another port than the game's, so that the host can
  // learn it. Port 2345 is 0x0929, so byte 45 is 0x29 and byte 46 is 0x09.
  if (c.boundPort != static_cast<uint16_t>(c.gamePort)) {
    join[45] = static_cast<uint8_t>(c.boundPort);
    join[46] = static_cast<uint8_t>(c.boundPort >> 8);
  }
  // Low byte first. The joins here pass -1, which gives four bytes of 0xFF.
  uint32_t slot = static_cast<uint32_t>(slotValue);
  join[59] = static_cast<uint8_t>(slot);
  join[60] = static_cast<uint8_t>(slot >> 8);
  join[61] = static_cast<uint8_t>(slot >> 16);
  join[62] = static_cast<uint8_t>(slot >> 24);
  SendControl(join);
  conn->peerIp = ip;
}

void ResolveAndConnect(int destIndex, uint32_t serial, int slotValue, int port, const char* hostText) {
  NetContext& c = Ctx();
  int netType;
  {
    // Held just long enough to read the type, since the host look-up below may block.
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    netType = c.netType;
  }
  uint32_t ip = 0;
  uint8_t ipx[kIpxAddressBytes] = {};
  if (netType == kNetTypeIpx) {
    if (!ParseIpxAddress(hostText, ipx)) {
      ShowNetText("Bad network address: %s", hostText);
      MarkConnectFailed(c, destIndex, serial);
      return;
    }
    ConnectToHost(destIndex, serial, slotValue, port, 0, ipx);
    return;
  }
  // A dotted address needs no name service; the look-up runs only for other text and is repeated
  // only while it is still in progress.
  if (!platform::ParseDottedIpv4(hostText, &ip)) {
    platform::SocketLayer& layer = Sockets();
    bool found = false;
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
      found = layer.LookupHostIpv4(hostText, &ip);
      if (!found && layer.LastError() != platform::SocketError::kInProgress) break;
    }
    if (!found) {
      ShowNetText("Host not found: %s", hostText);
      MarkConnectFailed(c, destIndex, serial);
      return;
    }
  }
  ConnectToHost(destIndex, serial, slotValue, port, ip, nullptr);
}

// Opens the game sockets, binding them at bindPort (the game port, or another
// port for a client sharing its machine).
int OpenGameSocketsAt(int netType, int port, int bindPort) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  // Set even when the sockets are open already or cannot be opened. It is the game's port, by
  // which peers' datagrams are addressed; boundPort tells where this machine's sockets really are.
  c.gamePort = port;
  if (c.listenSocket >= 0) return 1;
  c.ownLoss = 0.0f;
  if ((netType != kNetTypeTcp && netType != kNetTypeIpx) || !MaskAllows(c, netType)) return 0;
  platform::SocketLayer& layer = Sockets();
  if (netType == kNetTypeIpx) {
    // A trial socket tells a machine without IPX, which gets its own message, from other failures,
    // which are left to the attempts below.
    int probe = layer.Open(platform::SocketFamily::kIpx, platform::SocketType::kStream);
    if (probe < 0 && layer.LastError() == platform::SocketError::kUnavailable) {
      ReportIpxUnavailable();
      return 0;
    }
    if (probe >= 0) CloseSocketHandle(&probe);
  }
  // With a free-port bind the stream socket picks the port and the datagram
  // socket must get the same one, which another program may hold; a few
  // attempts settle that.
  for (int attempt = 0; attempt < (bindPort == 0 ? 8 : 1); ++attempt) {
    int s = layer.Open(FamilyOf(netType), platform::SocketType::kStream);
    int d = -1;
    platform::SocketEndpoint at{platform::kIpAny, static_cast<uint16_t>(bindPort)};
    // Address reuse on the listening socket too: otherwise the port stays
    // taken while the last game's connections linger, and hosting again at
    // once fails.
    bool ok = s >= 0 && layer.SetNonBlocking(s, true) && layer.SetReuseAddress(s, 1) && layer.Bind(s, at) &&
              layer.Listen(s, 5);
    // Reads back the port the system chose. If the stream socket got 50123, the datagram socket is
    // bound at 50123 too; if that is taken, both are closed and another attempt starts.
    if (ok && bindPort == 0) ok = layer.GetLocalEndpoint(s, &at);
    if (ok) {
      d = layer.Open(FamilyOf(netType), platform::SocketType::kDatagram);
      ok = d >= 0 && layer.SetNonBlocking(d, true) && layer.SetBroadcast(d, 1) && layer.SetReuseAddress(d, 1) &&
           layer.Bind(d, at);
    }
    // The context receives the handles only when both sockets are ready, so listenSocket >= 0
    // stands for both being open.
    if (ok) {
      c.listenSocket = s;
      c.datagramSocket = d;
      c.boundPort = at.port;
      return 1;
    }
    core::Log(core::Channel::kNet, core::Level::kWarn, "game sockets could not be opened on port %d (error %d)",
              at.port, layer.LastErrorCode());
    if (s >= 0) CloseSocketHandle(&s);
    if (d >= 0) CloseSocketHandle(&d);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- contexts

NetContext& Ctx() { return selectedContext ? *selectedContext : DefaultContext(); }

// InitNetwork works on the selected context, so the new one is selected for that call and the
// earlier choice restored. The caller has to select the new context to use it and frees it with
// DestroyNetContext.
NetContext* CreateNetContext() {
  NetContext* context = new NetContext();
  NetContext* previous = selectedContext;
  selectedContext = context;
  InitNetwork();
  selectedContext = previous;
  return context;
}

void DestroyNetContext(NetContext* context) {
  if (!context) return;
  NetContext* previous = selectedContext;
  selectedContext = context;
  // The worker must be stopped first, as it works on the context that is shut down and deleted
  // next.
  StopNetWorker();
  ShutdownNetwork();
  // A thread that had this context selected falls back to the default one instead of keeping a
  // dangling pointer. Other threads' selections are not touched, so none may still name it.
  selectedContext = (previous == context) ? nullptr : previous;
  delete context;
}

// Affects the calling thread only; null selects the default context.
void SelectNetContext(NetContext* context) { selectedContext = context; }
NetContext* CurrentNetContext() { return &Ctx(); }

void SetNetObserver(NetObserver observer) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  c.observer = std::move(observer);
}

// Only queues the text, under the text lock alone, so the worker can call it without waiting for
// the transport lock. Text beyond 255 characters is cut.
void ShowNetText(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  NetContext& c = Ctx();
  std::lock_guard<std::mutex> lock(c.textLock);
  c.pendingTexts.emplace_back(text);
}

// Logs at most 20 refusals per window of at least a second, so a flood of bad packets cannot fill
// the log. Of 50 in one window 20 are logged, and the first refusal after it reports the other 30.
void LogRejected(const char* fmt, ...) {
  NetContext& c = Ctx();
  uint32_t now = platform::GetClock().TickMs();
  if (now - c.rejectWindowStartMs >= 1000) {
    if (c.rejectsInWindow > 20)
      core::Log(core::Channel::kNet, core::Level::kWarn, "%d more refused packets not logged", c.rejectsInWindow - 20);
    c.rejectWindowStartMs = now;
    c.rejectsInWindow = 0;
  }
  if (++c.rejectsInWindow > 20) return;
  char text[300];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  core::Log(core::Channel::kNet, core::Level::kWarn, "refused: %s", text);
}

// Cuts the text to capacity - 1 characters and ends it with a zero: capacity 4 turns "abcdef" into
// "abc". Null gives an empty text, and bytes after the zero are left as they were.
void CopyText(char* out, int capacity, const char* in) {
  if (capacity <= 0) return;
  int i = 0;
  if (in) {
    for (; i < capacity - 1 && in[i]; ++i) out[i] = in[i];
  }
  out[i] = '\0';
}

const char* DefaultPlayerName() { return "Player"; }

void ReportIpxUnavailable() {
  core::Log(core::Channel::kNet, core::Level::kWarn, "%s", kIpxUnavailableText);
  ShowNetText("%s", kIpxUnavailableText);
}

// A failed shutdown does not stop the close, and only an operation in progress is repeated, up to
// 100 times. The handle becomes -1 whatever the result, so a second call does nothing.
void CloseSocketHandle(int* handle) {
  if (*handle < 0) return;
  platform::SocketLayer& layer = Sockets();
  for (int i = 0; i < 100 && !layer.ShutdownBoth(*handle) && layer.LastError() == platform::SocketError::kInProgress;
       ++i) {
  }
  for (int i = 0; i < 100 && !layer.Close(*handle) && layer.LastError() == platform::SocketError::kInProgress; ++i) {
  }
  *handle = -1;
}

// ---------------------------------------------------------------- start and end

void InitNetwork() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  for (int i = 0; i < kFirstPendingIndex; ++i) c.table[i].reset();
  ResetLocalConnection();
}

// Drops the loopback where it stands, which is 1 after a join, and starts a new one at 0 in place
// of what was there. The join name returns to the default and the password is wiped, so both have
// to be set after this call.
void ResetLocalConnection() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  c.table[c.localIndex].reset();
  c.localIndex = 0;
  c.table[0] = std::make_unique<LoopbackConnection>();
  c.table[0]->serial = c.nextSerial++;
  c.description = GameDescription{};
  c.description.playerCount = 1;
  c.description.port = -1;
  std::memset(c.joinName, 0, sizeof c.joinName);
  std::memset(c.joinPassword, 0, sizeof c.joinPassword);
  CopyText(c.joinName, kPlayerNameBytes, DefaultPlayerName());
}

void ShutdownNetwork() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  // On a host this empties index 0, so the farewell below finds no connection and is not sent; on
  // a client index 0 is the host, which gets it.
  c.table[c.localIndex].reset();
  if (c.networkInitialised && c.transportMask != 0 && c.listenSocket >= 0) {
    uint8_t record[kControlRecordBytes];
    InitControlRecord(record, kControlRelayText | kControlDatagramBit, 0);
    record[4] = 255;
    std::snprintf(reinterpret_cast<char*>(record + 5), kControlRecordBytes - 5, "%s has left the game.", c.joinName);
    // Has to go out before CloseEverything, which deletes the connection it travels on.
    SendControl(record);
    CloseEverything(c);
  }
  // Removes the loopback that CloseEverything has just made as well. The table is then empty until
  // InitNetwork or ResetLocalConnection fills it.
  for (auto& entry : c.table) entry.reset();
  if (c.transportMask != 0) StopSockets();
  DrainTexts(c);
  // The games a browse found belong to this run: a game started again in
  // the same process must not offer them on its join page (their hosts and
  // ports may be long gone), and a row picked from the old list would not
  // be the one shown.
  {
    std::lock_guard<std::mutex> listLock(c.serverListLock);
    c.serverListCount = 0;
  }
}

// Other bits are dropped, so a mask without TCP or IPX is 0, which the start and stop code takes
// as no network.
void SetTransportMask(int mask) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  c.transportMask = mask & (kTransportTcp | kTransportIpx);
}

int GetTransportMask() { return Ctx().transportMask; }
void SetCompressionEnabled(bool on) { Ctx().compressionOn = on; }
int IsHosting() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  return c.hosting ? 1 : 0;
}

int IsSocketOpen() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  return c.listenSocket >= 0 ? 1 : 0;
}

// May be called repeatedly: a library already started is not started again, and a failed start is
// tried anew at the next call.
int StartSockets() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (!c.socketsStarted) c.socketsStarted = Sockets().Startup();
  return c.socketsStarted ? 1 : 0;
}

void StopSockets() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  // A clean-up that keeps failing is given up after a few tries.
  for (int i = 0; i < 3 && c.socketsStarted; ++i) {
    if (Sockets().Cleanup()) c.socketsStarted = false;
  }
}

// The address is cached after the first success. A failed look-up returns 0 and caches nothing, so
// the next call asks again.
uint32_t LocalIpAddress() {
  NetContext& c = Ctx();
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    if (!c.ownIpQueryNeeded) return c.ownIp;
    if (!(c.transportMask & kTransportTcp)) {
      c.ownIpQueryNeeded = false;
      c.ownIp = 0;
      return 0;
    }
  }
  // The look-up may block on a name service. The worker calls this without
  // holding the transport lock, so that the main thread's poll goes on.
  char name[64];
  platform::SocketLayer& layer = Sockets();
  if (!layer.GetHostName(name, sizeof name)) return 0;
  uint32_t ip = 0;
  if (!layer.LookupHostIpv4(name, &ip)) return 0;
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  // Tested again because SetLocalIpAddress or another look-up may have settled the address while
  // the lock was free; that earlier value is then kept and returned.
  if (c.ownIpQueryNeeded) {
    c.ownIp = ip;
    c.ownIpQueryNeeded = false;
  }
  return c.ownIp;
}

void SetLocalIpAddress(uint32_t ip) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  c.ownIp = ip;
  c.ownIpQueryNeeded = false;
}

// The pointer leads into the context, so it is valid only as long as the context; callers copy the
// bytes.
const uint8_t* LocalIpxAddress() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (c.ownIpxQueryNeeded && (c.transportMask & kTransportIpx)) {
    // No IPX on this platform: the socket cannot be made and the cache stays
    // zero; the query is tried again next time, as it would be after any
    // failure.
    int s = Sockets().Open(platform::SocketFamily::kIpx, platform::SocketType::kDatagram);
    if (s >= 0) CloseSocketHandle(&s);
  }
  return c.ownIpx;
}

// Expects eight hex digits, a colon and twelve more: "0000000A:00A0C9112233" gives 00 00 00 0A 00
// A0 C9 11 22 33. The output is written only when the whole pattern fits, and text after it is
// ignored.
int ParseIpxAddress(const char* text, uint8_t* out10) {
  if (!text || !out10) return 0;
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  // Each check stops at the first bad character, so a short text is never
  // read past its end.
  uint8_t bytes[kIpxAddressBytes];
  auto pair = [&](int at, int out) {
    int hi = hex(text[at]);
    if (hi < 0) return false;
    int lo = hex(text[at + 1]);
    if (lo < 0) return false;
    bytes[out] = static_cast<uint8_t>(hi * 16 + lo);
    return true;
  };
  for (int k = 0; k < 4; ++k)
    if (!pair(2 * k, k)) return 0;
  if (text[8] != ':') return 0;
  for (int k = 0; k < 6; ++k)
    if (!pair(9 + 2 * k, 4 + k)) return 0;
  std::memcpy(out10, bytes, kIpxAddressBytes);
  return 1;
}

int OpenGameSockets(int netType, int port) { return OpenGameSocketsAt(netType, port, port); }

// The type is recorded before the sockets are tried and stays so when they fail. The hosting flag
// is not set here.
int OpenHostSockets(int netType, int port) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  c.netType = netType;
  return OpenGameSockets(netType, port);
}

// Handles already at -1 are skipped, so closing twice does no harm.
void CloseGameSockets() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  CloseSocketHandle(&c.listenSocket);
  CloseSocketHandle(&c.datagramSocket);
  c.boundPort = 0;
}

// Takes no lock of its own and relies on the caller, NetPoll, holding it. It stops after 32
// connections, so a rush of peers cannot hold up the frame.
void AcceptConnections() {
  NetContext& c = Ctx();
  platform::SocketLayer& layer = Sockets();
  for (int accepted = 0; accepted < 32; ++accepted) {
    platform::SocketEndpoint peer;
    int s = layer.Accept(c.listenSocket, &peer);
    if (s < 0) return;
    int index = -1;
    for (int i = kFirstPendingIndex; i < kConnectionSlots; ++i) {
      if (!c.table[i]) {
        index = i;
        break;
      }
    }
    // With the pending entries full the socket is still accepted and then closed, so the peer is
    // turned away at once and the next waiting one gets its turn.
    if (index < 0 || !layer.SetNonBlocking(s, true)) {
      LogRejected("connection from %u.%u.%u.%u: no free entry", peer.ip >> 24, (peer.ip >> 16) & 255,
                  (peer.ip >> 8) & 255, peer.ip & 255);
      CloseSocketHandle(&s);
      continue;
    }
    auto conn = std::make_unique<SocketConnection>();
    conn->serial = c.nextSerial++;
    conn->streamSocket = s;
    conn->peerIp = peer.ip;
    // The game port is assumed at first; a client whose sockets are elsewhere names its port later
    // in its join request.
    conn->SetDatagramPeer(peer.ip, static_cast<uint16_t>(c.gamePort));
    conn->helloPending = 1;
    // Starts the time limit after which NetPoll gives up a connection that still has no slot.
    conn->acceptedAtMs = platform::GetClock().TickMs();
    c.table[index] = std::move(conn);
    uint8_t hello[kControlRecordBytes];
    InitControlRecord(hello, kControlHello, index);
    CopyText(reinterpret_cast<char*>(hello + 4), kControlRecordBytes - 4, kIdentificationText);
    // A peer that cannot even be sent the hello is dropped at once. The player count stays, as a
    // pending entry was never counted.
    if (SendControl(hello) == 0 && index != c.localIndex) DeleteConnection(c, index, false);
  }
}

namespace {

// Steps of a join up to the connect: the socket library, the own address,
// the game sockets, the loopback moved to 1 and a new host connection at 0.
// Returns the new connection's serial, or 0 when the join stops here.
uint32_t PrepareJoin(NetContext& c, int netType, int port, const char* hostText, bool testSocketsFirst) {
  bool learnIp;
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    // Lets a join by text stop before anything is started or looked up; a join by address meets
    // the same test only further down.
    if (testSocketsFirst && c.listenSocket >= 0) return 0;
    if (!c.networkInitialised && c.transportMask != 0) StartSockets();
    c.networkInitialised = true;
    learnIp = netType == kNetTypeTcp && (c.transportMask & kTransportTcp);
  }
  // Outside the lock: the first look-up of the own address may block.
  uint32_t ownIp = learnIp ? LocalIpAddress() : 0;
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (learnIp) c.description.ip = ownIp;
  if (netType == kNetTypeIpx) std::memcpy(c.description.ipx, LocalIpxAddress(), kIpxAddressBytes);
  // Tested after the look-up, during which the lock was free and the sockets may have been opened
  // by someone else.
  if (c.listenSocket >= 0) return 0;
  if (hostText) ShowNetText("Connecting to %s ...", hostText);
  c.refusalShown = false;
  c.netType = netType;
  // A port set by SetClientBindPort replaces the game port for binding only; the game port itself
  // is still passed on as the one to reach.
  int bindPort = c.clientBindPort >= 0 ? c.clientBindPort : port;
  bool opened = OpenGameSocketsAt(netType, port, bindPort) != 0;
  // The game port is taken on this machine (a game hosted here, or another
  // client): the sockets go on a free port, which the join request names.
  if (!opened && netType == kNetTypeTcp && c.clientBindPort < 0 && MaskAllows(c, netType)) {
    opened = OpenGameSocketsAt(netType, port, 0) != 0;
  }
  if (!opened) {
    ShowNetText("The network could not be opened.");
    return 0;
  }
  // Must come before the new connection is stored: index 0 still holds the loopback, and storing
  // over it would destroy it.
  MoveLocalConnection(1);
  auto conn = std::make_unique<SocketConnection>();
  uint32_t serial = conn->serial = c.nextSerial++;
  c.table[0] = std::move(conn);
  return serial;
}

}  // namespace

// Runs the whole join in the calling thread, from opening the sockets to sending the join request,
// and may block on the name look-up and the connect. Failures are shown as texts, not returned.
void JoinByText(int netType, int port, const char* hostText) {
  const char* text = hostText ? hostText : "";
  uint32_t serial = PrepareJoin(Ctx(), netType, port, text, true);
  if (serial) ResolveAndConnect(0, serial, -1, port, text);
}

// Skips the name step because the address is known, and shows no connecting text since it passes
// no host text.
void JoinByAddress(int netType, int port, uint32_t ip, const uint8_t* ipx) {
  uint32_t serial = PrepareJoin(Ctx(), netType, port, nullptr, false);
  if (serial) ConnectToHost(0, serial, -1, port, ip, ipx);
}

// Whatever stood at the target index is destroyed. The current index follows the loopback, so a
// handler that is running for it keeps pointing at the right entry.
void MoveLocalConnection(int index) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (index < 0 || index >= kConnectionSlots || index == c.localIndex) return;
  c.table[index] = std::move(c.table[c.localIndex]);
  if (c.currentIndex == c.localIndex) c.currentIndex = index;
  c.localIndex = index;
}

// The record addresses itself: byte 3 is the connection's index here and byte 2 the kind, whose
// datagram bit selects the path. 0 when that entry is empty.
int SendControl(const uint8_t* record) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  int index = record[3];
  if (index >= kConnectionSlots || !c.table[index]) return 0;
  if (record[2] & kControlDatagramBit) return c.table[index]->SendDatagram(record);
  return c.table[index]->SendPacket(record);
}

// Covers the player slots only, so pending peers get nothing, but the local loopback does unless
// it is the excluded index.
void RelayControlToOthers(int excludedIndex, const uint8_t* record) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  for (int i = 0; i < kFirstPendingIndex; ++i) {
    if (i != excludedIndex && c.table[i]) c.table[i]->SendPacket(record);
  }
}

// Counted, so that begin and end pairs can be nested; an end without a begin does not take the
// count below 0.
void BeginImmediateLoopback() { ++Ctx().immediateLoopback; }
void EndImmediateLoopback() {
  NetContext& c = Ctx();
  if (c.immediateLoopback > 0) --c.immediateLoopback;
}

int GetLocalIndex() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  return c.localIndex;
}
bool HasConnection(int index) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  return index >= 0 && index < kConnectionSlots && c.table[index] != nullptr;
}
int GetPlayerCount() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  return c.description.playerCount;
}
float GetOwnLossEstimate() { return Ctx().ownLoss; }
uint16_t GetBoundGamePort() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  return c.boundPort;
}
TrafficCounters GetTrafficCounters() { return Ctx().traffic; }
// A negative port means the game port, with a free one as the fallback for TCP; any other value is
// used as given, without that fallback.
void SetClientBindPort(int port) { Ctx().clientBindPort = port; }
void SetBrowseAddress(uint32_t ip) { Ctx().browseAddress = ip; }

// ---------------------------------------------------------------- the poll

void NetPoll() {
  NetContext& c = Ctx();
  // Held for the whole poll, so the observer and DropPeer run under it; being recursive, it lets
  // them call the transport from this thread.
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  DrainTexts(c);
  if (c.listenSocket >= 0) AcceptConnections();
  // Taken after AcceptConnections, so a connection accepted in this poll is not newer than now.
  // Otherwise its unsigned age could wrap round to a huge value and it would time out at once.
  uint32_t now = platform::GetClock().TickMs();
  for (int i = 0; i < kConnectionSlots; ++i) {
    Connection* conn = c.table[i].get();
    if (!conn) continue;
    c.currentIndex = i;
    conn->SendPacket(nullptr);
    conn->FlushBundle();
    // Handling what arrives may change the table, so conn is compared with its entry below before
    // it is used again.
    conn->Receive();
    // A connection that never got a slot is given up after a while, so that
    // refused or silent peers cannot hold the pending entries.
    if (i >= kFirstPendingIndex && c.table[i].get() == conn) {
      SocketConnection* sc = AsSocket(conn);
      if (sc && sc->joinRefused && now - sc->refusedAtMs >= kRefusalLingerMs && !sc->failureFlag) {
        core::Log(core::Channel::kNet, core::Level::kInfo, "connection at %d closed after its refusal", i);
        sc->failureFlag = true;
      } else if (sc && now - sc->acceptedAtMs > kPendingTimeoutMs && !sc->failureFlag) {
        core::Log(core::Channel::kNet, core::Level::kInfo, "connection at %d timed out without a slot", i);
        // Only marked here; the loop further down deletes it in this same poll.
        sc->failureFlag = true;
      }
    }
  }
  c.currentIndex = -1;
  if (c.listenSocket >= 0) ReceiveDatagrams();
  for (int i = 0; i < kConnectionSlots; ++i) {
    // Deletion waits until connections and datagrams have been served, so a failure noted in
    // either is dealt with in the same frame. The local entry is passed over and its loopback
    // survives.
    if (i == c.localIndex || !c.table[i] || !c.table[i]->failureFlag) continue;
    c.table[i]->failureFlag = false;
    DeleteConnection(c, i, true);
    // The local entry was skipped above, so a failed index 0 means a client has lost its host.
    if (i == 0) {
      // A refused player has already been told why, and a second message about a lost connection
      // would hide that.
      if (!c.refusalShown) {
        ShowNetText(c.hostingStarted ? "The game has ended." : "The connection to the host was lost.");
      }
      if (c.listenSocket >= 0) CloseEverything(c);
      // CloseEverything has just rebuilt the table, so the rest of this pass would look at entries
      // that are gone.
      break;
    }
    if (i < kFirstPendingIndex) {
      // The connection is already deleted at this point, so HasConnection(i) is false inside both
      // calls. Pending entries vanish without either, as they were no players.
      if (c.observer.onDropPeer) c.observer.onDropPeer(i);
      DropPeer(i);
    }
  }
  // Shows the texts this poll has produced in the same frame instead of the next.
  DrainTexts(c);
}

}  // namespace net
