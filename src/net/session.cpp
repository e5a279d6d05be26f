// The session layer: start and end, network ids, the live and released name
// tables with their reference counts and release timers, the peer list, the
// welcome of joined peers and the drop of failed ones.
#include "net/session.h"

#include <cstring>
#include <vector>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/trace.h"
#include "net/detail/net_context.h"
#include "net/detail/session_state.h"
#include "net/message_bytes.h"
#include "net/net_log.h"
#include "net/player_slot.h"
#include "net/session_dispatch.h"
#include "net/slot_group.h"
#include "net/transport.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace net {

namespace {

// The world's zones stand behind the session's zone entries; the other
// entries are installed by their layers.
SessionServices WorldSessionServices() {
  SessionServices s;
  s.findZone = [](const core::PackedName& name, int load) -> world::Zone* {
    char text[9];
    name.ToBuffer(text);
    return world::FindOrLoadZone(text, load != 0);
  };
  s.bindZoneAddress = [](world::Zone* zone, NetAddress address) { zone->BindAddress(address); };
  s.zoneMessage = [](world::Zone* zone, const ReceivedMessage& m) {
    zone->HandleNetMessage(m.data, m.length, m.connectionIndex);
  };
  s.dropPlayerEverywhere = [](PlayerSlot* slot) {
    core::ObjectList* folder = world::GetZoneFolder();
    if (!folder) return;
    core::ObjectListLock lock(folder);  // the loader thread adds zones to it
    core::NamedNode* n = folder->FirstMember();
    while (n) {
      core::NamedNode* next = folder->MemberAfter(n);
      if (core::ClassRegistry::IsKindOf(n, world::kZoneClassId)) {
        world::DeleteAvatarByAddress(static_cast<world::Zone*>(n), slot);
      }
      n = next;
    }
  };
  s.findAvatar = [](const core::PackedName& zoneName, NetAddress address) -> world::PlacedObject* {
    char text[9];
    zoneName.ToBuffer(text);
    return world::FindAvatar(world::FindOrLoadZone(text, true), address);
  };
  s.returnActors = [](NetAddress address) {
    core::PersistentObject* o = world::FindWorldObject(address);
    if (core::ClassRegistry::IsExactly(o, world::kZoneClassId)) world::ReturnActorsToMatch(static_cast<world::Zone*>(o));
  };
  s.saveWorldObject = [](NetAddress address, const char* directory) {
    core::PersistentObject* o = world::FindWorldObject(address);
    if (core::ClassRegistry::IsExactly(o, world::kZoneClassId)) static_cast<world::Zone*>(o)->SaveParts(directory);
  };
  return s;
}

SessionServices services = WorldSessionServices();

// Ids made on a client carry the join counter in their top 4 bits; 0 is the
// host's stamp, so the counter runs 1..15 and then starts again at 1.
constexpr int kMaxJoinCounter = 15;
constexpr uint32_t kIdMask = 0x0FFFFFFFu;

int32_t Key1(const core::PackedName& n) { return static_cast<int32_t>(n.first); }
int32_t Key2(const core::PackedName& n) { return static_cast<int32_t>(n.second); }

NameEntry* FindIn(const core::PairHashMap* table, const core::PackedName& name) {
  if (!table) return nullptr;
  return static_cast<NameEntry*>(table->Find(Key1(name), Key2(name)));
}

void Send(uint8_t* message, NetAddress to, int kind, int length) {
  WriteNetMessageHeader(message, {to, length, kind, false});
  SendReliable(std::span<const uint8_t>(message, static_cast<size_t>(length)));
}

// A name-only message (kinds 20, 21, 23) to one address.
void SendNameMessage(NetAddress to, int kind, const core::PackedName& name) {
  uint8_t m[12] = {};
  PutName(m + 4, name);
  Send(m, to, kind, 12);
}

void SendNameAddress(NetAddress to, const core::PackedName& name, NetAddress address) {
  uint8_t m[16] = {};
  PutName(m + 4, name);
  PutU16(m + 12, address);
  Send(m, to, kMsgNameAddress, 16);
}

void SendUnload(NetAddress to, const core::PackedName& name, bool save) {
  uint8_t m[16] = {};
  PutName(m + 4, name);
  m[12] = save ? 1 : 0;
  Send(m, to, kMsgUnload, 16);
}

NetAddress HostAddress(const SessionState& s) {
  return s.hostSessionAddress < 0 ? 0 : static_cast<NetAddress>(s.hostSessionAddress);
}

void DeleteTable(std::unique_ptr<core::PairHashMap>& table) {
  if (!table) return;
  core::PairHashCursor cursor;
  for (void* v = table->First(&cursor); v; v = table->Next(&cursor)) delete static_cast<NameEntry*>(v);
  table.reset();
}

void UnloadAllNames(std::unique_ptr<core::PairHashMap>& table) {
  if (!table) return;
  // The entries leave the table before the first unload is sent: on the
  // immediate loopback an unload is handled as it is sent, and the zone
  // releasing its graphs' names then changes the tables this walks.
  std::vector<NameEntry*> entries;
  core::PairHashCursor cursor;
  for (void* v = table->First(&cursor); v; v = table->Next(&cursor)) entries.push_back(static_cast<NameEntry*>(v));
  for (NameEntry* e : entries) table->RemoveValue(e, Key1(e->name), Key2(e->name));
  for (NameEntry* e : entries) {
    SendUnload(static_cast<NetAddress>(e->address), e->name, false);
    delete e;
  }
}

}  // namespace

SessionState::~SessionState() {
  DeleteRequestChain(peers);
  DeleteTable(live);
  DeleteTable(released);
}

SessionState& Session() {
  NetContext& c = Ctx();
  if (!c.session) c.session = std::make_shared<SessionState>();
  return *c.session;
}

const SessionServices& GetSessionServices() { return services; }
void SetSessionServices(const SessionServices& s) { services = s; }
void ResetSessionServices() { services = WorldSessionServices(); }

void StartSession() {
  SessionState& s = Session();
  s.joinCounter = 1;
  s.localPeerAddress = 0;
  s.host = 1;
  s.stamp = 0;
  s.idCounter = 0;
  DeleteTable(s.live);
  DeleteTable(s.released);
  s.live = std::make_unique<core::PairHashMap>(6);
  s.released = std::make_unique<core::PairHashMap>(4);
  s.hostSessionAddress = s.localPeerAddress;
  if (!CreatePlayerSlots()) core::Log(core::Channel::kNet, core::Level::kWarn, "session: player table already exists");
  s.ownClientAddress = ClientAddressOf(s.localPeerAddress);
  if (services.setClientAddress) services.setClientAddress(s.ownClientAddress);
  int slot = AddPlayerSlot(0);
  s.localSlot = slot;
  s.localId = -1;
  if (services.setLocalPlayerSlot) services.setLocalPlayerSlot(slot, -1);
  if (PlayerSlot* record = GetPlayerSlot(slot)) record->SetAddresses(s.ownClientAddress, s.localPeerAddress);
  MoveLocalConnection(0);
}

void EndSession() {
  SessionState& s = Session();
  DeleteRequestChain(s.peers);
  s.peers = nullptr;
  DeleteTable(s.live);
  DeleteTable(s.released);
  FreePlayerSlots();
}

void ResetSession() {
  SessionState& s = Session();
  UnloadAllNames(s.released);
  UnloadAllNames(s.live);
  EndSession();
  StartSession();
}

int32_t NewNetId() {
  SessionState& s = Session();
  uint32_t id = s.stamp | ((s.idCounter + 1) & kIdMask);
  ++s.idCounter;
  // -1 means "no id" to every reader; a client stamped 15 skips it.
  if (id == 0xFFFFFFFFu) {
    id = s.stamp | ((s.idCounter + 1) & kIdMask);
    ++s.idCounter;
  }
  return static_cast<int32_t>(id);
}

void AnnounceNameAddress(const core::PackedName& name, NetAddress address) {
  SessionState& s = Session();
  if (!s.host) return;
  for (RequestNode* p = s.peers; p; p = p->next) SendNameAddress(p->id, name, address);
}

void StoreNameAddress(const core::PackedName& name, NetAddress address) {
  SessionState& s = Session();
  if (!s.live) return;
  // A name announced again (each re-acquisition on the host announces it)
  // keeps its one entry.
  if (NameEntry* known = FindIn(s.live.get(), name)) {
    known->address = address;
  } else {
    auto* e = new NameEntry;
    e->name = name;
    e->address = address;
    s.live->Insert(e, Key1(name), Key2(name));
  }
  BindSlotGroupAddress(name, address);
  AnnounceNameAddress(name, address);
}

NetAddress LookupNameAddress(const core::PackedName& name) {
  SessionState& s = Session();
  if (NameEntry* e = FindIn(s.live.get(), name)) return static_cast<NetAddress>(e->address);
  if (s.host) {
    if (NameEntry* e = FindIn(s.released.get(), name)) {
      if (e->releaseTimer < kLookupKeepSeconds) e->releaseTimer = kLookupKeepSeconds;
      return static_cast<NetAddress>(e->address);
    }
  }
  return kNoAddress;
}

NetAddress FindNameAddress(const core::PackedName& name) {
  core::TraceScope scope("FindNameAddress");
  return LookupNameAddress(name);
}

namespace detail {

// A new address for a name that the host does not know yet: the name is
// stored and announced, and its zone (when one exists) is bound to the
// address. Stored first: a zone that is already loaded activates as it is
// bound and acquires its graphs' names then, and a graph may carry the
// zone's own name, which must find this address instead of taking a second
// one (a client would subscribe to whichever it heard first).
void GiveNameAddress(const core::PackedName& name) {
  SessionState& s = Session();
  NetAddress address = AllocateNetAddress(s.localPeerAddress);
  StoreNameAddress(name, address);
  if (!name.IsEmpty() && services.findZone && services.bindZoneAddress) {
    if (world::Zone* zone = services.findZone(name, 1)) services.bindZoneAddress(zone, address);
  }
}

void AcquireNameFor(const core::PackedName& name, int peer) {
  SessionState& s = Session();
  if (peer < 0 || peer >= kMaxPlayers) return;
  if (NameEntry* e = FindIn(s.live.get(), name)) {
    ++e->refCount;
    ++e->holds[peer];
    if (e->releaseTimer != kTimerInUse) {
      e->releaseTimer = kTimerInUse;
      AnnounceNameAddress(name, static_cast<NetAddress>(e->address));
    }
    return;
  }
  if (NameEntry* e = FindIn(s.released.get(), name)) {
    s.released->RemoveValue(e, Key1(name), Key2(name));
    e->refCount = 1;
    e->holds.fill(0);
    e->holds[peer] = 1;
    // The timer keeps its value, so the next acquisition announces the name
    // once more.
    s.live->Insert(e, Key1(name), Key2(name));
    AnnounceNameAddress(name, static_cast<NetAddress>(e->address));
    return;
  }
  core::Log(core::Channel::kNet, core::Level::kWarn, "session: name %s has no entry", name.ToString());
}

void ReleaseNameFor(const core::PackedName& name, int peer) {
  SessionState& s = Session();
  if (peer < 0 || peer >= kMaxPlayers) return;
  NameEntry* e = FindIn(s.live.get(), name);
  if (!e) return;
  if (e->holds[peer] <= 0) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: peer %d releases %s without holding it", peer,
              name.ToString());
    return;
  }
  --e->holds[peer];
  if (--e->refCount > 0) return;
  s.live->RemoveValue(e, Key1(name), Key2(name));
  for (RequestNode* p = s.peers; p; p = p->next) {
    if (!SamePeer(p->id, static_cast<NetAddress>(e->address))) SendNameMessage(p->id, kMsgNameReleased, name);
  }
  e->releaseTimer = kReleaseSeconds;
  s.released->Insert(e, Key1(name), Key2(name));
}

void ReleaseAllHeldBy(int peer) {
  SessionState& s = Session();
  if (!s.live || peer < 0 || peer >= kMaxPlayers) return;
  bool again = true;
  while (again) {
    again = false;
    core::PairHashCursor cursor;
    for (void* v = s.live->First(&cursor); v; v = s.live->Next(&cursor)) {
      auto* e = static_cast<NameEntry*>(v);
      if (e->holds[peer] > 0) {
        ReleaseNameFor(e->name, peer);
        again = true;  // the entry may have moved tables: walk again
        break;
      }
    }
  }
}

}  // namespace detail

void RequestNameAddress(const core::PackedName& name) {
  SessionState& s = Session();
  if (services.findZone) services.findZone(name, 1);
  if (FindIn(s.live.get(), name)) return;
  if (s.host) {
    NetAddress address = LookupNameAddress(name);
    if (address != kNoAddress) {
      AnnounceNameAddress(name, address);
    } else {
      detail::GiveNameAddress(name);
    }
    return;
  }
  uint8_t m[16] = {};
  PutName(m + 4, name);
  Send(m, HostAddress(s), kMsgLookupName, 16);
}

void AcquireName(const core::PackedName& name) {
  SessionState& s = Session();
  if (s.host) {
    detail::AcquireNameFor(name, PeerOfAddress(s.localPeerAddress));
  } else {
    SendNameMessage(HostAddress(s), kMsgAcquireName, name);
  }
}

void ReleaseName(const core::PackedName& name) {
  SessionState& s = Session();
  if (s.host) {
    detail::ReleaseNameFor(name, PeerOfAddress(s.localPeerAddress));
  } else {
    SendNameMessage(HostAddress(s), kMsgReleaseName, name);
  }
}

void AcquireGraphName(const char* referenceName) {
  core::PackedName name = core::PackedName::FromText(referenceName);
  if (LookupNameAddress(name) != kNoAddress) {
    AcquireName(name);
    return;
  }
  SessionState& s = Session();
  if (!s.host) return;
  if (!FindIn(s.live.get(), name)) {
    NetAddress address = AllocateNetAddress(s.localPeerAddress);
    // The name has its address (and the territory's slot group its
    // controller) before the controller starts: the units its first table
    // run places look their slot group up by that address.
    StoreNameAddress(name, address);
    if (!services.createMatchController || !services.createMatchController(name, address)) {
      core::Log(core::Channel::kNet, core::Level::kWarn, "session: no match controller for %s", name.ToString());
    }
  }
  AcquireName(name);
}

void ReleaseGraphName(const char* referenceName) { ReleaseName(core::PackedName::FromText(referenceName)); }

void UpdateUnloadTimers(int, float seconds) {
  SessionState& s = Session();
  if (!s.released) return;
  // One pass: the cursor already points past the entry it returned, so a
  // timed-out entry can go without restarting the walk (a restart would count
  // the frame twice for the entries before it).
  core::PairHashCursor cursor;
  for (void* v = s.released->First(&cursor); v; v = s.released->Next(&cursor)) {
    auto* e = static_cast<NameEntry*>(v);
    if (e->releaseTimer == kTimerInUse) continue;
    e->releaseTimer -= seconds;
    if (e->releaseTimer < 0.0f) {
      SendUnload(static_cast<NetAddress>(e->address), e->name, true);
      s.released->RemoveValue(e, Key1(e->name), Key2(e->name));
      delete e;
    }
  }
}

void WelcomePeer(NetAddress peer, int connectionIndex) {
  SessionState& s = Session();
  if (!s.live) return;  // no session started
  if (FindPlayerSlotByPeer(connectionIndex)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: peer at index %d was welcomed before", connectionIndex);
    return;
  }
  int slot = AddPlayerSlot(connectionIndex);
  if (slot < 0) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: no player slot for peer %s", FormatAddressHex(peer));
    return;
  }
  uint32_t id = s.stamp | ((s.idCounter + 1) & kIdMask);
  ++s.idCounter;
  auto* node = new PeerRequest(peer);
  node->next = s.peers;
  s.peers = node;

  uint8_t m[20] = {};
  PutU16(m + 4, HostAddress(s));
  PutU16(m + 6, peer);
  PutI32(m + 8, s.joinCounter);
  s.joinCounter = s.joinCounter >= kMaxJoinCounter ? 1 : s.joinCounter + 1;
  PutI32(m + 12, slot);
  PutU32(m + 16, id);
  Send(m, peer, kMsgWelcome, 20);

  core::Log(core::Channel::kNet, core::Level::kInfo, "session: peer %s welcomed in slot %d", FormatAddressHex(peer),
            slot);
  if (PlayerSlot* record = GetPlayerSlot(slot)) {
    record->SetAddresses(ClientAddressOf(peer), peer);
    record->netId = static_cast<int32_t>(id);
  }

  core::PairHashCursor cursor;
  for (void* v = s.live->First(&cursor); v; v = s.live->Next(&cursor)) {
    auto* e = static_cast<NameEntry*>(v);
    SendNameAddress(peer, e->name, static_cast<NetAddress>(e->address));
  }
}

void RemovePeerNode(NetAddress peer) {
  SessionState& s = Session();
  for (RequestNode** link = &s.peers; *link; link = &(*link)->next) {
    if ((*link)->id == peer) {
      RequestNode* node = *link;
      *link = node->next;
      delete node;
      return;
    }
  }
}

void DropPeer(int connectionIndex) {
  PlayerSlot* slot = FindPlayerSlotByPeer(connectionIndex);
  if (!slot) return;
  core::Log(core::Channel::kNet, core::Level::kInfo, "session: peer at index %d dropped from slot %d", connectionIndex,
            slot->slotIndex);
  if (services.dropPlayerEverywhere) services.dropPlayerEverywhere(slot);
  // The names the peer held go back, so zones only it was in can unload.
  detail::ReleaseAllHeldBy(connectionIndex);
  RemovePeerNode(slot->sessionAddress);
  RemovePlayerSlot(slot->slotIndex);
}

void ReturnNamedZoneActors() {
  SessionState& s = Session();
  for (core::PairHashMap* table : {s.released.get(), s.live.get()}) {
    if (!table) continue;
    core::PairHashCursor cursor;
    for (void* v = table->First(&cursor); v; v = table->Next(&cursor)) {
      if (services.returnActors) services.returnActors(static_cast<NetAddress>(static_cast<NameEntry*>(v)->address));
    }
  }
}

void SaveNamedWorldObjects(const char* directory) {
  SessionState& s = Session();
  for (core::PairHashMap* table : {s.released.get(), s.live.get()}) {
    if (!table) continue;
    core::PairHashCursor cursor;
    for (void* v = table->First(&cursor); v; v = table->Next(&cursor)) {
      if (services.saveWorldObject) {
        services.saveWorldObject(static_cast<NetAddress>(static_cast<NameEntry*>(v)->address), directory);
      }
    }
  }
}

int IsSessionHost() { return Session().host; }
NetAddress GetHostSessionAddress() {
  int a = Session().hostSessionAddress;
  return a < 0 ? kNoAddress : static_cast<NetAddress>(a);
}
NetAddress GetLocalPeerAddress() { return Session().localPeerAddress; }
NetAddress GetOwnClientAddress() { return Session().ownClientAddress; }
int GetJoinCounter() { return Session().joinCounter; }
uint32_t GetSessionStamp() { return Session().stamp; }
int GetLocalPlayerSlotIndex() { return Session().localSlot; }

bool GetNameEntryState(const core::PackedName& name, int* refCount, float* timer, bool* released) {
  SessionState& s = Session();
  NameEntry* e = FindIn(s.live.get(), name);
  bool inReleased = false;
  if (!e) {
    e = FindIn(s.released.get(), name);
    inReleased = e != nullptr;
  }
  if (!e) return false;
  if (refCount) *refCount = e->refCount;
  if (timer) *timer = e->releaseTimer;
  if (released) *released = inReleased;
  return true;
}

int CountPeerNodes() {
  int n = 0;
  for (RequestNode* p = Session().peers; p; p = p->next) ++n;
  return n;
}

}  // namespace net
