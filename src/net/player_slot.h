// The player table: one PlayerSlot record per player, indexed by player slot,
// which is also the player's peer number and connection index (slot 0 is the
// host's own player). The session layer adds and removes records; zones, the
// player code and creatures look players up by slot, peer or address. One table
// per transport context (a test process runs a host and clients side by side).
// Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/packed_name.h"
#include "core/vec3.h"
#include "net/net_message.h"
#include "world/zone_graph.h"

namespace world {
class PlacedObject;
}

namespace net {

inline constexpr int kMaxPlayers = 16;

struct PlayerSlot {
  // The zone that holds the player's avatar (written by the zone code).
  core::PackedName zoneName;
  int32_t slotIndex = 0;
  NetAddress sessionAddress = 0;
  NetAddress avatarAddress = 0;  // the player's client address
  // The avatar's position, copied when its input arrives; the replication's
  // thinning reads it.
  core::Vec3 position;
  core::Vec3 controllerPoint;
  // 1 once input arrived since the last world update.
  int32_t inputSeen = 0;
  // A copy of the navigation node under the player, owned; null for none.
  world::OwnedRef currentNode;
  int32_t spriteSet = 0;
  int32_t controllerValue = 0;
  int32_t controllerFlag = 0;
  int32_t peer = 0;  // the connection index the record was made for
  // The network id the welcome gave the player's avatar (-1: the host's own
  // player, which is welcomed by no one).
  int32_t netId = -1;

  // Stores both addresses and clears the input-seen flag.
  void SetAddresses(NetAddress avatar, NetAddress session);
  // Keeps a copy of the reference (null: none), dropping the one before.
  void SetCurrentNode(const world::NamedRef* node);
  // The avatar in play in the record's zone with the record's avatar address
  // (the zone is loaded when needed); null when either is missing.
  world::PlacedObject* FindAvatar() const;
};

// 1 created, 0 when the table already exists.
int CreatePlayerSlots();
void FreePlayerSlots();
// The slot of a newly joined peer: slots follow peer numbers, so peer k gets
// slot k. -1 without a table, for a peer outside 0..15, when every slot is
// taken or when the peer's slot is held by another peer (each logged). A peer
// that already has a record gets that slot again.
int AddPlayerSlot(int peer);
void RemovePlayerSlot(int slot);
// Null outside 0..15, without a table or for a free entry.
PlayerSlot* GetPlayerSlot(int slot);
PlayerSlot* FindPlayerSlotByPeer(int peer);
// The first record whose session or avatar address equals the address.
PlayerSlot* FindPlayerSlotByAddress(NetAddress address);
world::PlacedObject* FindPlayerAvatar(int slot);
// 2000 forced damage to the avatar of the slot, or of every slot for -1;
// nothing for a slot outside -1..15.
void KillPlayers(int slot);
// The avatar's position held in the slot's record, or null.
const core::Vec3* GetPlayerSlotPosition(int slot);

}  // namespace net
