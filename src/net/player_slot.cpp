// The player table of the current session.
#include "net/player_slot.h"

#include "core/log.h"
#include "net/detail/session_state.h"
#include "net/session.h"
#include "world/named_ref.h"

namespace net {

namespace {

constexpr int kKillDamage = 2000;

// Resetting the pointer deletes the record, so a PlayerSlot pointer handed out by the lookups
// below dangles once its slot is cleared.
void Clear(std::unique_ptr<PlayerSlot>& entry) { entry.reset(); }

}  // namespace

void PlayerSlot::SetAddresses(NetAddress avatar, NetAddress session) {
  avatarAddress = avatar;
  sessionAddress = session;
  inputSeen = 0;
}

// The clone is made before reset drops the old copy, so passing the node already held here still
// works.
void PlayerSlot::SetCurrentNode(const world::NamedRef* node) { currentNode.reset(node ? node->Clone() : nullptr); }

world::PlacedObject* PlayerSlot::FindAvatar() const {
  const SessionServices& services = GetSessionServices();
  // A record with no zone name, or a session without the lookup service, yields null before any
  // zone is searched.
  if (zoneName.IsEmpty() || !services.findAvatar) return nullptr;
  return services.findAvatar(zoneName, avatarAddress);
}

int CreatePlayerSlots() {
  SessionState& s = Session();
  // A second call leaves the existing records alone; the flag, not the array, tells whether there
  // is a table.
  if (s.tableExists) return 0;
  s.tableExists = true;
  for (auto& e : s.slots) Clear(e);
  return 1;
}

void FreePlayerSlots() {
  SessionState& s = Session();
  for (auto& e : s.slots) Clear(e);
  s.tableExists = false;
}

int AddPlayerSlot(int peer) {
  SessionState& s = Session();
  if (!s.tableExists) return -1;
  if (peer < 0 || peer >= kMaxPlayers) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "players: no slot for peer %d", peer);
    return -1;
  }
  // Looked up before the full test, so a peer that joins again gets its slot back even when all
  // sixteen are held.
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (s.slots[i] && s.slots[i]->peer == peer) return i;
  }
  bool full = true;
  for (const auto& e : s.slots) full = full && e != nullptr;
  if (full) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "players: table full");
    return -1;
  }
  // Slots follow peer numbers: player k is peer k everywhere (the clients, the
  // connection table and the zones all rely on it).
  if (s.slots[peer]) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "players: slot %d is held by peer %d", peer,
              s.slots[peer]->peer);
    return -1;
  }
  // The index is the peer number, not the first free entry: with slots 0 and 1 taken, peer 5 goes
  // to slot 5 and slots 2 to 4 stay empty.
  auto record = std::make_unique<PlayerSlot>();
  record->slotIndex = peer;
  record->peer = peer;
  s.slots[peer] = std::move(record);
  core::Log(core::Channel::kNet, core::Level::kInfo, "players: slot %d added", peer);
  return peer;
}

void RemovePlayerSlot(int slot) {
  SessionState& s = Session();
  if (!s.tableExists || slot < 0 || slot >= kMaxPlayers) return;
  core::Log(core::Channel::kNet, core::Level::kInfo, "players: slot %d removed", slot);
  Clear(s.slots[slot]);
}

PlayerSlot* GetPlayerSlot(int slot) {
  SessionState& s = Session();
  if (!s.tableExists || slot < 0 || slot >= kMaxPlayers) return nullptr;
  return s.slots[slot].get();
}

// Compares the records' peer fields instead of indexing, so an out-of-range peer needs no bounds
// check and finds nothing.
PlayerSlot* FindPlayerSlotByPeer(int peer) {
  SessionState& s = Session();
  if (!s.tableExists) return nullptr;
  for (auto& e : s.slots)
    if (e && e->peer == peer) return e.get();
  return nullptr;
}

PlayerSlot* FindPlayerSlotByAddress(NetAddress address) {
  SessionState& s = Session();
  if (!s.tableExists) return nullptr;
  for (auto& e : s.slots)
    if (e && (e->sessionAddress == address || e->avatarAddress == address)) return e.get();
  return nullptr;
}

world::PlacedObject* FindPlayerAvatar(int slot) {
  PlayerSlot* record = GetPlayerSlot(slot);
  return record ? record->FindAvatar() : nullptr;
}

void KillPlayers(int slot) {
  if (slot < -1 || slot >= kMaxPlayers) return;
  const SessionServices& services = GetSessionServices();
  for (int i = 0; i < kMaxPlayers; ++i) {
    // With slot 3 only i = 3 passes; with -1 each i does.
    if (slot != -1 && slot != i) continue;
    PlayerSlot* record = GetPlayerSlot(i);
    if (!record) continue;
    world::PlacedObject* avatar = record->FindAvatar();
    if (avatar && services.damageAvatar) services.damageAvatar(avatar, kKillDamage, 1);
  }
}

// Points into the record itself, so it shows later position updates and must not be kept past the
// slot's removal.
const core::Vec3* GetPlayerSlotPosition(int slot) {
  PlayerSlot* record = GetPlayerSlot(slot);
  return record ? &record->position : nullptr;
}

}  // namespace net
