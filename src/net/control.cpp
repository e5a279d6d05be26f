// Control records: hosting, joining, the host's and the client's handling of
// each record type, the LAN query and browse, and the text relay.
#include "net/control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "net/connection.h"
#include "net/detail/net_context.h"
#include "net/detail/net_worker_detail.h"
#include "net/session_dispatch.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "platform/net/socket_layer.h"

namespace net {

namespace {

constexpr const char* kDefaultGameName = "Network game";
constexpr uint32_t kBrowseMs = 1000;

void PutInt32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Network byte order on the wire: a.b.c.d as the bytes a, b, c, d.
void PutIpv4(uint8_t* p, uint32_t ip) {
  p[0] = static_cast<uint8_t>(ip >> 24);
  p[1] = static_cast<uint8_t>(ip >> 16);
  p[2] = static_cast<uint8_t>(ip >> 8);
  p[3] = static_cast<uint8_t>(ip);
}

uint32_t GetIpv4(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A text field of a record, accepted only when it ends inside the field.
bool TerminatedText(const uint8_t* field, int size, const char** out) {
  if (std::memchr(field, 0, static_cast<size_t>(size)) == nullptr) return false;
  *out = reinterpret_cast<const char*>(field);
  return true;
}

void ReadTextField(const uint8_t* in, int size, char* out, int capacity) {
  int n = 0;
  while (n < size && n < capacity - 1 && in[n]) {
    out[n] = static_cast<char>(in[n]);
    ++n;
  }
  out[n] = '\0';
}

void WriteTextField(uint8_t* out, int size, const char* text) {
  std::memset(out, 0, static_cast<size_t>(size));
  for (int i = 0; i < size - 1 && text[i]; ++i) out[i] = static_cast<uint8_t>(text[i]);
}

bool ParsePort(const char* text, int* port) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < 0 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

SocketConnection* SocketAt(NetContext& c, int index) {
  if (index < 0 || index >= kConnectionSlots) return nullptr;
  Connection* conn = c.table[index].get();
  return (conn && !conn->IsLoopback()) ? static_cast<SocketConnection*>(conn) : nullptr;
}

void SendTextRecord(int typeWithFlag, int index, int textOffset, const char* text, int peerByte = -1) {
  uint8_t record[kControlRecordBytes];
  InitControlRecord(record, typeWithFlag, index);
  if (peerByte >= 0) record[4] = static_cast<uint8_t>(peerByte);
  CopyText(reinterpret_cast<char*>(record + textOffset), kControlRecordBytes - textOffset, text);
  SendControl(record);
}

void MoveConnection(NetContext& c, int from, int to) {
  c.table[to] = std::move(c.table[from]);
  if (c.currentIndex == from) c.currentIndex = to;
}

void NotifyServerList(NetContext& c) {
  if (c.observer.onServerListChanged) c.observer.onServerListChanged();
}

// Whether another refusal may go to the address this second.
bool RefusalBudgetLeft(NetContext& c, uint32_t ip, uint32_t now) {
  for (const NetContext::RefusalCount& r : c.refusals) {
    if (r.count > 0 && r.ip == ip && now - r.windowStartMs < 1000) return r.count < kMaxRefusalsPerSecond;
  }
  return true;
}

void CountRefusal(NetContext& c, uint32_t ip, uint32_t now) {
  NetContext::RefusalCount* slot = nullptr;
  for (NetContext::RefusalCount& r : c.refusals) {
    if (r.count > 0 && r.ip == ip) {
      slot = &r;
      break;
    }
  }
  if (!slot) {
    // A free entry, or else the one whose window began longest ago.
    slot = &c.refusals[0];
    for (NetContext::RefusalCount& r : c.refusals) {
      if (r.count == 0) {
        slot = &r;
        break;
      }
      if (now - r.windowStartMs > now - slot->windowStartMs) slot = &r;
    }
    *slot = NetContext::RefusalCount{ip, now, 0};
  }
  if (now - slot->windowStartMs >= 1000) {
    slot->windowStartMs = now;
    slot->count = 0;
  }
  ++slot->count;
}

// Sends the refusal; the connection then takes no further join request and
// is closed by the poll shortly after.
void RefuseJoin(NetContext& c, SocketConnection* conn, int index, uint32_t now, const char* reason) {
  CountRefusal(c, conn->peerIp, now);
  conn->joinRefused = true;
  conn->refusedAtMs = now;
  SendTextRecord(kControlRefused | kControlDatagramBit, index, 4, reason);
}

void HandleJoinRequest(NetContext& c, const uint8_t* record, const ControlSource& source) {
  int index = source.connectionIndex;
  // Only a connection that was accepted here and has no slot yet may ask to
  // join, and only over its stream.
  SocketConnection* conn = SocketAt(c, index);
  if (!c.hosting || source.viaDatagram || !conn || index < kFirstPendingIndex) {
    LogRejected("join request from index %d", index);
    return;
  }
  if (conn->joinRefused) {
    LogRejected("another join request from index %d after its refusal", index);
    return;
  }
  if (GetInt32(record + 59) >= 0) return;
  const char* name;
  const char* password;
  if (!TerminatedText(record + 4, kPlayerNameBytes, &name) || !TerminatedText(record + 24, kPasswordBytes, &password)) {
    LogRejected("join request with an unterminated name or password from index %d", index);
    return;
  }
  // A client on a shared machine names its own datagram port; it may not
  // take the datagram address of another connection, whose bundles it would
  // then have sent to that peer and whose control datagrams it could claim.
  int clientPort = record[45] | (record[46] << 8);
  if (clientPort != 0) {
    bool taken = false;
    for (int i = 0; i < kConnectionSlots; ++i) {
      SocketConnection* other = SocketAt(c, i);
      if (i != index && other && other->datagramIp == conn->peerIp && other->datagramPort == clientPort) taken = true;
    }
    if (taken) {
      // No refusal: it could only go to an address that is not the
      // client's. The connection is closed at the next poll.
      LogRejected("join request from index %d names the datagram port of another connection", index);
      conn->failed = 1;
      return;
    }
    conn->SetDatagramPeer(conn->peerIp, static_cast<uint16_t>(clientPort));
  }
  const uint32_t now = platform::GetClock().TickMs();
  if (!RefusalBudgetLeft(c, conn->peerIp, now)) {
    // Too many refusals to this address this second: the request is not
    // looked at, so passwords cannot be guessed faster than that.
    LogRejected("join request from index %d: too many refusals to its address", index);
    conn->failed = 1;
    return;
  }
  if (c.description.playerCount >= c.description.maxPlayers) {
    RefuseJoin(c, conn, index, now, "The game is full.");
    return;
  }
  // The password itself is never written anywhere but the record.
  if (c.description.password[0] != '\0' && std::strcmp(password, c.description.password) != 0) {
    core::Log(core::Channel::kNet, core::Level::kInfo, "join from index %d refused: wrong password", index);
    RefuseJoin(c, conn, index, now, "Wrong password.");
    return;
  }
  int slot = -1;
  for (int i = 1; i < kFirstPendingIndex; ++i) {
    if (!c.table[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return;
  ++c.description.playerCount;
  CopyText(c.playerNames[slot], kPlayerNameBytes, name);
  uint8_t assign[kControlRecordBytes];
  InitControlRecord(assign, kControlSlotAssignment, index);
  PutInt32(assign + 59, slot);
  SendControl(assign);
  MoveConnection(c, index, slot);
  uint8_t welcome[kControlRecordBytes];
  InitControlRecord(welcome, kControlWelcome, slot);
  SendControl(welcome);
}

}  // namespace

void WriteGameDescription(uint8_t* out, const GameDescription& d) {
  std::memset(out, 0, kGameDescriptionBytes);
  PutInt32(out + 0, d.netType);
  PutInt32(out + 4, d.port);
  PutInt32(out + 8, d.playerCount);
  PutInt32(out + 12, d.maxPlayers);
  WriteTextField(out + 16, 26, d.gameName);
  WriteTextField(out + 42, 21, d.hostName);
  WriteTextField(out + 63, 21, d.password);
  std::memcpy(out + 84, d.ipx, 10);
  PutIpv4(out + 96, d.ip);
}

GameDescription ReadGameDescription(const uint8_t* in) {
  GameDescription d;
  d.netType = GetInt32(in + 0);
  d.port = GetInt32(in + 4);
  d.playerCount = GetInt32(in + 8);
  d.maxPlayers = GetInt32(in + 12);
  ReadTextField(in + 16, 26, d.gameName, sizeof d.gameName);
  ReadTextField(in + 42, 21, d.hostName, sizeof d.hostName);
  ReadTextField(in + 63, 21, d.password, sizeof d.password);
  std::memcpy(d.ipx, in + 84, 10);
  d.ip = GetIpv4(in + 96);
  return d;
}

void InitControlRecord(uint8_t* record, int typeWithFlag, int index) {
  std::memset(record, 0, kControlRecordBytes);
  uint16_t w0 = static_cast<uint16_t>(kControlRecordBytes | (1u << 9));
  record[0] = static_cast<uint8_t>(w0);
  record[1] = static_cast<uint8_t>(w0 >> 8);
  record[2] = static_cast<uint8_t>(typeWithFlag);
  record[3] = static_cast<uint8_t>(index);
}

int ControlRecordType(const uint8_t* record) { return record[2] & 0x7F; }

int HostGame(const char* portText, int maxPlayers, const char* gameName, const char* playerName,
             const char* password) {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  int port = 0;
  if (!ParsePort(portText, &port) || port < 1025 || port > 65535 || maxPlayers < 2 || maxPlayers > 16) return 0;
  c.netType = kNetTypeTcp;
  CopyText(c.description.gameName, sizeof c.description.gameName,
           (gameName && *gameName) ? gameName : kDefaultGameName);
  const char* name = (playerName && *playerName) ? playerName : DefaultPlayerName();
  CopyText(c.joinName, kPlayerNameBytes, name);
  CopyText(c.description.hostName, sizeof c.description.hostName, name);
  CopyText(c.playerNames[0], kPlayerNameBytes, name);
  CopyText(c.description.password, sizeof c.description.password, password ? password : "");
  c.description.maxPlayers = maxPlayers;
  c.description.netType = kNetTypeTcp;
  if (!c.networkInitialised && c.transportMask != 0) StartSockets();
  c.networkInitialised = true;
  c.description.ip = LocalIpAddress();
  if (!OpenHostSockets(kNetTypeTcp, port)) {
    c.description.port = -1;
    ShowNetText("The network could not be opened.");
    return 0;
  }
  c.description.port = port;
  if (c.ownAddressText[0] == '\0') {
    uint32_t ip = c.description.ip;
    std::snprintf(c.ownAddressText, sizeof c.ownAddressText, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255,
                  (ip >> 8) & 255, ip & 255);
  }
  ShowNetText("Hosting at %s", c.ownAddressText);
  c.hostingStarted = true;
  c.hosting = true;
  return 1;
}

void JoinTypedHost(const char* hostText, const char* portText, const char* playerName, const char* password) {
  NetContext& c = Ctx();
  int port = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    // A player who typed no name joins under the default one, as a host does.
    CopyText(c.joinName, kPlayerNameBytes, (playerName && *playerName) ? playerName : DefaultPlayerName());
    CopyText(c.joinPassword, kPasswordBytes, password ? password : "");
  }
  if (!ParsePort(portText, &port)) port = 0;
  JoinByText(kNetTypeTcp, port, hostText);
}

void JoinServerListEntry(int entryIndex, const char* playerName, const char* password) {
  NetContext& c = Ctx();
  GameDescription entry;
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    // A player who typed no name joins under the default one, as a host does.
    CopyText(c.joinName, kPlayerNameBytes, (playerName && *playerName) ? playerName : DefaultPlayerName());
    CopyText(c.joinPassword, kPasswordBytes, password ? password : "");
    if (c.listenSocket >= 0 || !GetServerListEntry(entryIndex, &entry)) return;
  }
  ShowNetText("Joining %s ...", entry.gameName);
  if (entry.netType == kNetTypeIpx) {
    JoinByAddress(entry.netType, entry.port, 0, entry.ipx);
  } else {
    JoinByAddress(entry.netType, entry.port, entry.ip, nullptr);
  }
}

int GetServerListCount() {
  NetContext& c = Ctx();
  std::lock_guard<std::mutex> lock(c.serverListLock);
  return c.serverListCount;
}

bool GetServerListEntry(int index, GameDescription* out) {
  NetContext& c = Ctx();
  std::lock_guard<std::mutex> lock(c.serverListLock);
  if (index < 0 || index >= c.serverListCount) return false;
  *out = c.serverList[index];
  return true;
}

const char* GetPlayerSlotName(int slot) {
  if (slot < 0 || slot >= kMaxPlayerSlots) return "";
  return Ctx().playerNames[slot];
}

GameDescription GetGameDescription() {
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  return c.description;
}

void HandleControlPacket(const uint8_t* record, int length, const ControlSource& source) {
  if (length != kControlRecordBytes) return;
  NetContext& c = Ctx();
  int index = source.connectionIndex;
  int type = ControlRecordType(record);
  bool fromHost = index == 0 && c.localIndex != 0;  // a client's connection to its host
  const char* text = nullptr;
  switch (type) {
    case kControlLanQuery:
      if (source.viaDatagram) AnswerLanQuery(record, source);
      return;
    case kControlJoinRequest:
      HandleJoinRequest(c, record, source);
      return;
    case kControlSlotAssignment: {
      int slot = GetInt32(record + 59);
      if (!fromHost || source.viaDatagram || slot < 1 || slot >= kFirstPendingIndex ||
          (c.table[slot] && slot != c.localIndex)) {
        LogRejected("slot assignment %d from index %d", slot, index);
        return;
      }
      MoveLocalConnection(slot);
      return;
    }
    case kControlRefused:
      if (!fromHost) {
        LogRejected("refusal from index %d", index);
        return;
      }
      c.refusalShown = true;
      ShowNetText("%s", TerminatedText(record + 4, kControlRecordBytes - 4, &text) ? text : "The host refused.");
      // The host connection is failed rather than deleted, so that the next
      // poll closes the game sockets and resets the transport; a later join
      // can then start afresh.
      if (SocketConnection* host = SocketAt(c, 0)) host->failed = 1;
      return;
    case kControlWelcome: {
      if (!fromHost || source.viaDatagram) {
        LogRejected("welcome from index %d", index);
        return;
      }
      uint8_t joined[kControlRecordBytes];
      InitControlRecord(joined, kControlJoined, 0);
      PutInt32(joined + 55, c.localIndex);
      SendControl(joined);
      char line[64];
      std::snprintf(line, sizeof line, "%s has joined the game.", c.joinName);
      if (c.listenSocket >= 0) SendTextRecord(kControlRelayText | kControlDatagramBit, 0, 5, line, 255);
      return;
    }
    case kControlJoined: {
      if (!c.hosting || index < 1 || index >= kFirstPendingIndex || !SocketAt(c, index) || source.viaDatagram) {
        LogRejected("joined notice from index %d", index);
        return;
      }
      // A peer is welcomed once: a repeated notice would have the session
      // layer welcome it again and the host send its texts again.
      SocketConnection* sender = SocketAt(c, index);
      if (sender->joinedNoticeSeen) {
        LogRejected("repeated joined notice from index %d", index);
        return;
      }
      sender->joinedNoticeSeen = true;
      int claimed = GetInt32(record + 55);
      if (claimed != index) {
        LogRejected("joined notice claims slot %d from index %d", claimed, index);
      }
      NetAddress peer = static_cast<NetAddress>(index << 12);
      if (c.observer.onWelcomePeer) c.observer.onWelcomePeer(peer, index);
      WelcomePeer(peer, index);
      char line[96];
      std::snprintf(line, sizeof line, "Welcome to %s, hosted by %s.", c.description.gameName,
                    c.description.hostName);
      SendTextRecord(kControlShowText | kControlDatagramBit, index, 4, line);
      return;
    }
    case kControlRelayText: {
      // The host relays; so does a machine in single play, whose own
      // announcements come back to it this way. A client never relays.
      if (c.localIndex != 0 || index < 0 || index >= kFirstPendingIndex) {
        LogRejected("text to relay from index %d", index);
        return;
      }
      if (!TerminatedText(record + 5, kControlRecordBytes - 5, &text)) {
        LogRejected("unterminated text to relay from index %d", index);
        return;
      }
      // A remote peer's text always keeps its true sender: it cannot claim
      // another peer or the system flag. Only the host's own texts may.
      int excluded = index;
      if (index == c.localIndex) excluded = static_cast<int8_t>(record[4]);
      uint8_t show[kControlRecordBytes];
      InitControlRecord(show, kControlShowText, 0);
      CopyText(reinterpret_cast<char*>(show + 4), kControlRecordBytes - 4, text);
      RelayControlToOthers(excluded, show);
      return;
    }
    case kControlShowText:
      if (index != 0) {
        LogRejected("show text from index %d", index);
        return;
      }
      if (!TerminatedText(record + 4, kControlRecordBytes - 4, &text)) {
        LogRejected("unterminated text from index %d", index);
        return;
      }
      ShowNetText("%s", text);
      return;
    default:
      return;
  }
}

void AnswerLanQuery(const uint8_t* query, const ControlSource& source) {
  (void)query;
  NetContext& c = Ctx();
  if (c.datagramSocket < 0) return;
  uint8_t reply[kControlRecordBytes];
  InitControlRecord(reply, kControlLanReply | kControlDatagramBit, 0);
  GameDescription d = c.description;
  std::memset(d.password, 0, sizeof d.password);
  WriteGameDescription(reply + 4, d);
  // The reply goes back to where the query came from, never to an address
  // written inside it.
  platform::SocketEndpoint to{source.fromIp, source.fromPort};
  platform::SocketLayer& layer = platform::GetSocketLayer();
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (layer.SendTo(c.datagramSocket, reply, kControlRecordBytes, to) >= 0) return;
    platform::SocketError e = layer.LastError();
    if (e != platform::SocketError::kWouldBlock && e != platform::SocketError::kInProgress) return;
  }
}

namespace {

// One browse; *unavailable is set when the network type does not exist here.
int BrowseLanOnce(int netType, int port, bool* unavailable) {
  NetContext& c = Ctx();
  {
    std::lock_guard<std::mutex> lock(c.serverListLock);
    c.serverListCount = 0;
  }
  NotifyServerList(c);
  {
    // A transport the command line took away gets no socket call at all.
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    bool allowed = (netType == kNetTypeTcp && (c.transportMask & kTransportTcp)) ||
                   (netType == kNetTypeIpx && (c.transportMask & kTransportIpx));
    if (!allowed) return 0;
  }
  platform::SocketLayer& layer = platform::GetSocketLayer();
  platform::SocketFamily family =
      netType == kNetTypeIpx ? platform::SocketFamily::kIpx : platform::SocketFamily::kIpv4;
  int s = layer.Open(family, platform::SocketType::kDatagram);
  if (s < 0 && layer.LastError() == platform::SocketError::kUnavailable) *unavailable = true;
  platform::SocketEndpoint local;
  bool ok = s >= 0 && layer.SetNonBlocking(s, true) && layer.SetBroadcast(s, 1) &&
            layer.Bind(s, platform::SocketEndpoint{platform::kIpAny, 0}) && layer.GetLocalEndpoint(s, &local);
  if (!ok) {
    if (s >= 0) CloseSocketHandle(&s);
    return 0;
  }
  uint8_t query[kControlRecordBytes];
  InitControlRecord(query, kControlLanQuery | kControlDatagramBit, 0);
  uint32_t browseAddress;
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    PutIpv4(query + 55, c.description.ip);
    browseAddress = c.browseAddress;
  }
  // The port as the socket reports it: network byte order in the low bytes.
  query[59] = static_cast<uint8_t>(local.port >> 8);
  query[60] = static_cast<uint8_t>(local.port);
  platform::SocketEndpoint to{browseAddress, static_cast<uint16_t>(port)};
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (layer.SendTo(s, query, kControlRecordBytes, to) >= 0) break;
    platform::SocketError e = layer.LastError();
    if (e != platform::SocketError::kWouldBlock && e != platform::SocketError::kInProgress) break;
  }
  platform::Clock& clock = platform::GetClock();
  uint32_t start = clock.TickMs();
  uint8_t buffer[kMaxPacketBytes];
  while (clock.TickMs() - start < kBrowseMs && !NetCancelRequested()) {
    platform::SocketEndpoint from;
    int n = layer.ReceiveFrom(s, buffer, sizeof buffer, &from);
    if (n < 0) {
      clock.SleepMs(5);
      continue;
    }
    if (n < kControlRecordBytes || !(buffer[1] & 0x02) || ControlRecordType(buffer) != kControlLanReply) continue;
    GameDescription entry = ReadGameDescription(buffer + 4);
    entry.netType = netType;
    entry.port = from.port;
    entry.ip = from.ip;
    std::memset(entry.password, 0, sizeof entry.password);
    bool added = false;
    {
      std::lock_guard<std::mutex> lock(c.serverListLock);
      if (c.serverListCount < kMaxServerListEntries) {
        c.serverList[c.serverListCount++] = entry;
        added = true;
      }
    }
    if (added) NotifyServerList(c);
  }
  CloseSocketHandle(&s);
  return 1;
}

}  // namespace

int BrowseLan(int netType, int port) {
  bool unavailable = false;
  int result = BrowseLanOnce(netType, port, &unavailable);
  if (unavailable && netType == kNetTypeIpx) ReportIpxUnavailable();
  return result;
}

int BrowseLanRetrying(int netType, int port) {
  NetContext& c = Ctx();
  bool learnIp;
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    if (!c.networkInitialised && c.transportMask != 0) StartSockets();
    c.networkInitialised = true;
    learnIp = netType == kNetTypeTcp && (c.transportMask & kTransportTcp);
    if (netType == kNetTypeIpx) std::memcpy(c.description.ipx, LocalIpxAddress(), kIpxAddressBytes);
  }
  // Outside the lock: the first look-up of the own address may block.
  if (learnIp) {
    uint32_t ownIp = LocalIpAddress();
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    c.description.ip = ownIp;
  }
  int result = 0;
  for (int attempt = 0; attempt < 10 && result == 0 && !NetCancelRequested(); ++attempt) {
    bool unavailable = false;
    result = BrowseLanOnce(netType, port, &unavailable);
    if (unavailable && netType == kNetTypeIpx) {
      // Trying again cannot bring a network type the system does not have.
      ReportIpxUnavailable();
      break;
    }
  }
  return result;
}

void SendChatToAll(uint16_t senderAddress, int systemFlag, const char* text) {
  if (!text) return;
  NetContext& c = Ctx();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  int peer = PeerOfAddress(senderAddress);
  uint8_t record[kControlRecordBytes];
  InitControlRecord(record, kControlRelayText | kControlDatagramBit, 0);
  record[4] = static_cast<uint8_t>(systemFlag ? 255 : peer);
  char line[kControlRecordBytes] = {};
  const char* at = nullptr;
  for (int i = 0; i < 80 && text[i]; ++i) {
    if (text[i] == '@') {
      at = text + i;
      break;
    }
  }
  if (at) {
    // The sender is normally this machine's own player: its own name then,
    // on a client as on the host, whose name table alone holds the others.
    const char* name = (peer == 0 || peer == c.localIndex) ? c.joinName : c.playerNames[peer];
    std::snprintf(line, sizeof line, "%.*s%s%s", static_cast<int>(at - text), text, name, at + 1);
  } else {
    std::snprintf(line, sizeof line, "%s", text);
  }
  CopyText(reinterpret_cast<char*>(record + 5), kControlRecordBytes - 5, line);
  SendControl(record);
}

}  // namespace net
