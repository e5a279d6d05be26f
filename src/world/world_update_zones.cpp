// The zone passes of the world update, the installation of the zones'
// network hooks, and the hand-over of messages to a zone.
#include "world/world_update_zones.h"

#include "core/class_registry.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/transport.h"
#include "world/named_ref.h"
#include "world/placed_object.h"
#include "world/world_services.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace world {

namespace {

// Thin adapters let the world update run its zone passes on plain PersistentObject pointers, and
// InstallZoneNet wires the zones to the world-object table and the network code. The cast is
// unchecked: ForEachZone and UpdateWorld test each entry with IsExactlyZone before any pass is
// called.
Zone* AsZone(core::PersistentObject* object) { return static_cast<Zone*>(object); }

}  // namespace

bool IsExactlyZone(const core::PersistentObject* object) {
  return core::ClassRegistry::IsExactly(object, kZoneClassId);
}

void ZoneReportPlayerThreats(core::PersistentObject* z, int ms, float) { ReportPlayerThreats(AsZone(z), ms); }
void ZoneUpdateObjects(core::PersistentObject* z, int ms, float s) { UpdateZoneObjects(AsZone(z), ms, s); }
void ZoneAdmitArrivingAvatars(core::PersistentObject* z) { AdmitArrivingAvatars(AsZone(z)); }
void ZoneUpdateAvatars(core::PersistentObject* z, int ms, float s) { UpdateZoneAvatars(AsZone(z), ms, s); }
void ZoneCheckAvatarPortals(core::PersistentObject* z) { CheckAvatarPortals(AsZone(z)); }
void ZoneUpdateMembers(core::PersistentObject* z, int ms, float s) { UpdateZoneMembers(AsZone(z), ms, s); }
void ZoneFlushPendingTransfers(core::PersistentObject* z) { FlushPendingTransfers(AsZone(z)); }
void ZoneSendStateToSubscribers(core::PersistentObject* z) { SendStateToSubscribers(AsZone(z)); }
void ZoneFileStaticObjects(core::PersistentObject* z) { FileZoneStaticObjects(AsZone(z)); }
void ZoneFileDynamicObjects(core::PersistentObject* z) { FileZoneDynamicObjects(AsZone(z)); }

void ZoneHandleNetMessage(core::PersistentObject* z, const uint8_t* message, int length, int connectionIndex) {
  // The host's own session (release timers) speaks to its zones over the
  // local connection.
  int kind = (message[3] >> 1) & 0x3F;
  // HandleNetMessage takes an unload only from kZoneLocalSender, so the local index is swapped for
  // this kind alone. Other kinds keep the index, which the zone needs to look up the sender's
  // player slot.
  if (kind == 34 && connectionIndex == net::GetLocalIndex()) connectionIndex = kZoneLocalSender;
  AsZone(z)->HandleNetMessage(message, length, connectionIndex);
}

// Both tables are copied, changed and set back, so that entries installed earlier, such as the
// clock from InstallClock, survive.
void InstallZoneNet() {
  ZoneServices z = GetZoneServices();
  z.sendSubscribed = SendSubscribedToAll;
  z.deleteSubscribers = DeleteZoneNet;
  z.registerWorldObject = [](uint16_t address, Zone* zone) { RegisterWorldObject(address, zone); };
  // Only the zone's own entry: another object may hold the address by now.
  z.unregisterWorldObject = [](uint16_t address, Zone* zone) {
    // While ShutdownWorld deletes the zones the table is already gone: the look-up gives null,
    // which is not the zone, and nothing is removed.
    if (FindWorldObject(address) == zone) UnregisterWorldObject(address);
  };
  z.returnActorsToMatch = ReturnActorsToMatch;
  z.acquireGraphName = [](const NamedRef* reference) {
    // The cast holds because Zone passes its graph references here, and those are PathNamedRef
    // objects.
    if (reference) net::AcquireGraphName(static_cast<const PathNamedRef*>(reference)->GetName());
  };
  z.releaseGraphName = [](const NamedRef* reference) {
    if (reference) net::ReleaseGraphName(static_cast<const PathNamedRef*>(reference)->GetName());
  };
  z.handleMemberMessage = HandleMemberMessage;
  z.playerSlotOfConnection = [](int connectionIndex) {
    net::PlayerSlot* slot = net::FindPlayerSlotByPeer(connectionIndex);
    // -1 matches no slot a message can name, since the zone masks slots to 0..15.
    return slot ? slot->slotIndex : -1;
  };
  z.killPlayers = net::KillPlayers;
  z.buyUpgrade = [](Zone* zone, int slot, uint8_t item, uint8_t level, uint16_t price) -> int {
    const ZoneNetServices& s = GetZoneNetServices();
    core::ObjectList* avatars = zone->GetAvatarsInPlay();
    for (core::NamedNode* n = avatars->FirstMember(); n; n = avatars->MemberAfter(n)) {
      auto* avatar = static_cast<PlacedObject*>(n);
      if (s.avatarSlot && s.avatarSlot(avatar) == slot) {
        if (s.buyUpgrade) s.buyUpgrade(avatar, item, level, price);
        // 1 means that the slot has an avatar in play, whatever the purchase itself did; the zone
        // logs the 0 case as a missing avatar.
        return 1;
      }
    }
    return 0;
  };
  SetZoneServices(z);
  WorldServices w = GetWorldServices();
  w.discardZoneMember = DiscardMember;
  w.moveZoneMember = MoveMemberTo;
  SetWorldServices(w);
}

}  // namespace world
