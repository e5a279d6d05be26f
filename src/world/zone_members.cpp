// The zones' members and avatars: joining and leaving a zone, arrivals,
// placement, input, portal crossings, transfers and hand-overs, the player
// slots in turn, the member messages, and the world update's passes over a
// zone's lists; and the installation of the zones' network hooks.
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/pair_hash_map.h"
#include "core/trace.h"
#include "net/message_bytes.h"
#include "net/net_log.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/class_ids.h"
#include "world/collidable_object.h"
#include "world/detail/zone_net_state.h"
#include "world/mesh.h"
#include "world/placed_object.h"
#include "world/polygon.h"
#include "world/world_services.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace world {

namespace {

// The slot FirstPlayerSlot returned last; it outlives the call so that the next round starts
// behind it.
int slotCursor = 0;
int inputMisses = kInputMissReports;
bool noSlotForInputLogged = false;

const ZoneNetServices& S() { return GetZoneNetServices(); }

net::NetAddress ClientAddressOf(PlacedObject* avatar) {
  return S().avatarClientAddress ? S().avatarClientAddress(avatar) : net::kNoAddress;
}
int SlotOf(PlacedObject* avatar) { return S().avatarSlot ? S().avatarSlot(avatar) : -1; }
int32_t AreaOf(PlacedObject* avatar) { return S().avatarArea ? S().avatarArea(avatar) : 0; }
void SetArea(PlacedObject* avatar, int32_t area) {
  if (S().setAvatarArea) S().setAvatarArea(avatar, area);
}
// Without the hook both positions are the same, so a trace from previous to current has no length.
void Positions(PlacedObject* avatar, core::Vec3* current, core::Vec3* previous) {
  if (S().avatarPositions) {
    S().avatarPositions(avatar, current, previous);
  } else {
    avatar->GetPosition(current);
    *previous = *current;
  }
}

// The table is keyed by network id, so an object needs its id before it is inserted and must keep
// it until TableRemove.
void TableInsert(Zone* zone, PlacedObject* object) {
  if (core::PairHashMap* table = zone->MemberTable()) table->Insert(object, object->GetNetId(), 0);
}
void TableRemove(Zone* zone, PlacedObject* object) {
  if (core::PairHashMap* table = zone->MemberTable()) table->RemoveValue(object, object->GetNetId(), 0);
}

PlacedObject* FindIn(core::ObjectList* list, net::NetAddress address) {
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    auto* avatar = static_cast<PlacedObject*>(n);
    if (ClientAddressOf(avatar) == address) return avatar;
  }
  return nullptr;
}

// The area value of the polygon a segment meets in the zone's area tree.
bool TraceArea(Zone* zone, const core::Vec3& from, const core::Vec3& to, int32_t* area) {
  if (!zone->AreaMesh()) return false;
  BspOwner* tree = zone->GetAreaBsp();
  if (!tree || !tree->Root()) return false;
  core::Vec3 hit;
  Polygon* polygon = nullptr;
  if (!TraceAreaBsp(tree->Root(), from, to, &hit, &polygon, 1) || !polygon) return false;
  if (!core::ClassRegistry::IsKindOf(polygon, kFlaggedPolygonClassId)) return false;
  *area = static_cast<FlaggedPolygon*>(polygon)->AreaBits();
  return true;
}

// The order matters: ForgetMember reads the avatar's network id and class, so it has to run while
// the object still exists.
void DeleteAvatar(Zone* zone, PlacedObject* avatar) {
  ForgetMember(zone, avatar);
  delete avatar;
}

}  // namespace

// Puts the log limits back as well, so input problems already reported can be logged again.
void ResetMemberCounters() {
  slotCursor = 0;
  inputMisses = kInputMissReports;
  noSlotForInputLogged = false;
}

// ---------------------------------------------------------------- members

void AddMember(Zone* zone, PlacedObject* object) {
  if (!zone || !object) return;
  // The id comes first because both the member table and the description sent to others depend on
  // it.
  object->SetNetId(net::NewNetId());
  TableInsert(zone, object);
  object->AttachToList(zone->GetMemberList());
  object->SetZone(zone);
  BroadcastDescription(zone, object, net::kNoAddress);
}

// Acts only on an object in this zone's member list. The object is not deleted: it ends up in no
// list, and its further life is the caller's concern.
void RemoveMember(Zone* zone, PlacedObject* object) {
  if (!zone || !object || object->List() != zone->GetMemberList()) return;
  ForgetMember(zone, object);
  object->AttachToList(nullptr);
}

void DiscardMember(Zone* zone, PlacedObject* object) {
  if (!object) return;
  if (zone && object->List() == zone->GetMemberList()) {
    // The object is parked in the removed list instead of being deleted here, so it is still valid
    // for ForgetMember on the next line.
    object->MoveToList(zone->GetRemovedList());
    ForgetMember(zone, object);
  } else {
    // An object outside the zone's member list goes to the world's removed list, and no delete
    // message is sent for it.
    object->AttachToList(core::DefaultObjectList(core::kListWorldRemoved));
  }
}

// Takes the object out of the member table and tells the subscribers to drop their replica. An id
// of -1 means the object was never given one, so there is nothing to undo. The object stays in its
// list.
void ForgetMember(Zone* zone, PlacedObject* object) {
  if (!zone || !object || object->GetNetId() == -1) return;
  TableRemove(zone, object);
  ZoneNetState* state = FindNetState(zone);
  if (!state) return;
  uint8_t m[24] = {};
  net::PutU32(m + 4, static_cast<uint32_t>(object->GetNetId()));
  net::PutU32(m + 8, 0);
  net::PutI32(m + 12, object->GetClassInfo()->classId);
  net::PutName(m + 16, zone->GetNameId());
  // The body is the same for everyone, so only the header, which carries the recipient's id, is
  // rewritten for each subscriber. Requests of a kind other than 0 are passed over.
  for (net::RequestNode* r = state->subscribers; r; r = r->next) {
    if (r->kind != 0) continue;
    net::WriteNetMessageHeader(m, {r->id, 24, net::kMsgDeleteReplica, true});
    net::SendUnreliable(m);
  }
}

// Moves an object between zones under its existing network id. Unlike RemoveMember it sends the
// old zone's subscribers no delete message.
void MoveMemberTo(Zone* zone, PlacedObject* object, Zone* destination) {
  if (!zone || !object) return;
  TableRemove(zone, object);
  object->AttachToList(nullptr);
  // Without a networked destination, an actor goes to its owner's match through the hook; anything
  // else, or an actor when the hook is absent, is only logged.
  if (!destination || !destination->IsNetworked()) {
    if (core::ClassRegistry::IsKindOf(object, kActorClassId) && S().attachToOwnerMatch) {
      S().attachToOwnerMatch(object);
    } else {
      core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: %s moved into a zone without an address",
                zone->GetNameId().ToString(), object->Name());
    }
    return;
  }
  TableInsert(destination, object);
  object->AttachToList(destination->GetMemberList());
}

// Derived classes count too, since the test is by kind and not by exact class id.
bool IsDescribedOnRequest(const PlacedObject* member) {
  if (!member) return false;
  for (int id : {kDescribableClassId, kPlayerClassId, kActorClassId, kPropClassId, kExplosiveClassId,
                 kPlainProjectileClassId, kTypedProjectileClassId, kBallisticProjectileClassId,
                 kHomingProjectileClassId}) {
    if (core::ClassRegistry::IsKindOf(member, id)) return true;
  }
  return false;
}

// The request is 12 bytes or more: header, member id at 4, and at 8 the 16-bit address the answer
// goes to. Avatars are found as well, because they share the member table.
void AnswerDescribeRequest(Zone* zone, const uint8_t* message, int length) {
  if (!zone || length < 12 || !zone->MemberTable()) return;
  uint32_t id = net::GetU32(message + 4);
  net::NetAddress answer = net::GetU16(message + 8);
  auto* member = static_cast<PlacedObject*>(zone->MemberTable()->Find(static_cast<int32_t>(id), 0));
  if (!member) {
    net::NetLogPrintf("zone %s: no member %s\n", net::FormatAddressHex(zone->Address()), net::FormatAddressHex(id));
    return;
  }
  try {
    // An exception from the class test drops this one request instead of leaving the message
    // handler.
    if (!IsDescribedOnRequest(member)) return;
  } catch (...) {
    core::Log(core::Channel::kWorld, core::Level::kError, "zone %s: a fault while member %u was tested",
              zone->GetNameId().ToString(), id);
    return;
  }
  net::NetLogPrintf("zone %s: member %s described\n", net::FormatAddressHex(zone->Address()),
                    net::FormatAddressHex(id));
  SendDescriptionTo(zone, member, answer);
}

// ---------------------------------------------------------------- avatars

void AddArrivingAvatar(Zone* zone, PlacedObject* avatar) {
  if (!zone || !avatar) return;
  int slot = SlotOf(avatar);
  core::Log(core::Channel::kWorld, core::Level::kInfo, "zone %s: the avatar of slot %d arrives",
            zone->GetNameId().ToString(), slot);
  avatar->AttachToList(zone->GetArrivalList());
  avatar->SetZone(zone);
  TableInsert(zone, avatar);
  if (net::PlayerSlot* record = net::GetPlayerSlot(slot)) {
    // The player's record follows the avatar here, so each arrival, including one from another
    // zone, updates the zone name.
    record->zoneName = zone->GetNameId();
  } else {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: arriving avatar of slot %d has no player",
              zone->GetNameId().ToString(), slot);
  }
  BroadcastDescription(zone, avatar, ClientAddressOf(avatar));
}

// While the zone is not loaded the avatars keep waiting, because the area trace needs the zone's
// tree.
void AdmitArrivingAvatars(Zone* zone) {
  if (!zone || !zone->IsLoaded()) return;
  core::ObjectList* arrivals = zone->GetArrivalList();
  // Ends because each pass moves the first avatar out of the arrival list; a path that left it
  // there would loop forever.
  while (core::NamedNode* n = arrivals->FirstMember()) {
    auto* avatar = static_cast<PlacedObject*>(n);
    core::Vec3 current, previous;
    Positions(avatar, &current, &previous);
    int32_t area = 0;
    if (TraceArea(zone, previous, current, &area)) {
      SetArea(avatar, area);
      // Packed after the area is set, so that the packed state holds the new area.
      if (S().packNetState) S().packNetState(avatar);
    }
    avatar->SetZone(zone);
    avatar->AttachToList(zone->GetAvatarsInPlay());
  }
}

// Layout: header, slot number at 4, input data from byte 8 on. The player's slot leads to the
// avatar address, which is then looked up among the avatars in play.
void ApplyAvatarInput(Zone* zone, const uint8_t* message, int length) {
  if (!zone || length < 8) return;
  // The mask keeps the slot within 0 to 15 whatever was sent; 0x23 becomes slot 3.
  int slot = net::GetI32(message + 4) & 0xF;
  net::PlayerSlot* record = net::GetPlayerSlot(slot);
  if (!record) {
    // Logged once until ResetMemberCounters, since input messages may keep coming for a vacant
    // slot.
    if (!noSlotForInputLogged) {
      noSlotForInputLogged = true;
      core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: input for slot %d without a player",
                zone->GetNameId().ToString(), slot);
    }
    return;
  }
  core::ObjectList* avatars = zone->GetAvatarsInPlay();
  // Held to the end of the function, so the list stays locked during the input hook and the
  // listing below.
  core::ObjectListLock lock(avatars);
  PlacedObject* avatar = FindIn(avatars, record->avatarAddress);
  if (avatar) {
    if (S().applyRemoteInput) S().applyRemoteInput(avatar, message + 8, length - 8);
    record->inputSeen = 1;
    avatar->GetPosition(&record->position);
    return;
  }
  // The countdown limits these reports, each of which also lists every avatar in play.
  if (inputMisses-- >= 0) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: input of slot %d for %s, which is not in play",
              zone->GetNameId().ToString(), slot, net::FormatAddressHex(record->avatarAddress));
    for (core::NamedNode* n = avatars->FirstMember(); n; n = avatars->MemberAfter(n)) {
      core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: in play: %s", zone->GetNameId().ToString(),
                net::FormatAddressHex(ClientAddressOf(static_cast<PlacedObject*>(n))));
    }
  }
}

// Takes 40 bytes: avatar address at 4, destination name at 8, area at 16, position at 20 to 31,
// and two more floats for the hook at 32 and 36. Only avatars in play are found.
void PlaceAvatar(Zone* zone, const uint8_t* message, int length) {
  if (!zone || length < 40) return;
  PlacedObject* avatar = FindAvatar(zone, net::GetU16(message + 4));
  if (!avatar) return;
  core::PackedName destination = net::GetName(message + 8);
  core::Vec3 position(net::GetF32(message + 20), net::GetF32(message + 24), net::GetF32(message + 28));
  if (S().placeAvatar) S().placeAvatar(avatar, position, net::GetF32(message + 32), net::GetF32(message + 36));
  // Set before any transfer, because HandOverAvatar reads the area back for the order it sends to
  // the client.
  SetArea(avatar, net::GetI32(message + 16));
  if (destination.Equals(zone->GetNameId())) return;
  // The destination decides the outcome: the zone's own name only places the avatar, an empty name
  // deletes it, and any other name transfers it.
  if (destination.IsEmpty()) {
    DeleteAvatar(zone, avatar);
    return;
  }
  TransferMember(zone, avatar, destination);
}

// Traces each avatar's step from its previous to its current position, first against the portals
// and then against the areas. Without a portal tree the areas are still followed.
void CheckAvatarPortals(Zone* zone) {
  if (!zone || !zone->IsLoaded()) return;
  BspOwner* portals = zone->GetPortalBsp();
  BspSplitNode* root = portals ? portals->Root() : nullptr;
  core::ObjectList* avatars = zone->GetAvatarsInPlay();
  core::NamedNode* n = avatars->FirstMember();
  while (n) {
    // Taken now because a transfer removes the avatar from this list, after which its successor
    // could no longer be reached from it.
    core::NamedNode* next = avatars->MemberAfter(n);
    auto* avatar = static_cast<PlacedObject*>(n);
    n = next;
    core::Vec3 current, previous;
    Positions(avatar, &current, &previous);
    core::Vec3 hit;
    Polygon* polygon = nullptr;
    if (root && TraceAreaBsp(root, previous, current, &hit, &polygon, 1) && polygon &&
        core::ClassRegistry::IsKindOf(polygon, kNamedPolygonClassId)) {
      auto* portal = static_cast<NamedPolygon*>(polygon);
      const core::PackedName& name = portal->ZoneName();
      if (!name.IsEmpty()) {
        char text[9];
        name.ToBuffer(text);
        // The destination is found or loaded before the avatar is touched, so a portal that leads
        // nowhere leaves it in play.
        Zone* destination = FindOrLoadZone(text, true);
        if (destination && destination != zone) {
          // The portal's area value travels with the avatar, so it must be set before the transfer
          // sends it on.
          SetArea(avatar, portal->AreaBits());
          TransferMember(zone, avatar, name);
          // The avatar has left this zone's hands, so the area trace and position update below
          // must not run on it.
          continue;
        }
        if (!destination) {
          core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: portal to %s (area %d) leads nowhere",
                    zone->GetNameId().ToString(), text, portal->AreaBits());
        } else {
          core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: a portal leads back into the zone",
                    zone->GetNameId().ToString());
        }
      }
    }
    int32_t area = 0;
    if (TraceArea(zone, previous, current, &area)) {
      SetArea(avatar, area);
      if (S().packNetState) S().packNetState(avatar);
    }
    // The next step starts where this one ended; otherwise the same portal crossing would be met
    // again on the next pass.
    if (S().setAvatarPrevious) S().setAvatarPrevious(avatar, current);
  }
}

// With the destination's address known, the avatar is handed over at once. Otherwise the address
// is requested and the avatar waits until FlushPendingTransfers finds it.
void TransferMember(Zone* zone, PlacedObject* avatar, const core::PackedName& destination) {
  if (!zone || !avatar) return;
  // Both names share the thread's one name area, so one is copied out first.
  char to[9];
  destination.ToBuffer(to);
  core::Log(core::Channel::kWorld, core::Level::kInfo, "zone %s: the avatar of slot %d leaves for %s",
            zone->GetNameId().ToString(), SlotOf(avatar), to);
  net::NetAddress address = net::LookupNameAddress(destination);
  if (address == net::kNoAddress) {
    net::RequestNameAddress(destination);
    ZoneNetState& state = NetStateOf(zone);
    // New entries go to the front, so the latest is tried first. The waiting avatar is in no list
    // and is not updated, but it keeps its member table entry until the address is known.
    auto* pending = new PendingTransfer{destination, state.pending, avatar};
    state.pending = pending;
    avatar->AttachToList(nullptr);
    return;
  }
  avatar->AttachToList(nullptr);
  TableRemove(zone, avatar);
  HandOverAvatar(zone, avatar, destination, address);
}

// Hands over the waiting avatars whose address has arrived; the others stay for a later call.
void FlushPendingTransfers(Zone* zone) {
  ZoneNetState* state = FindNetState(zone);
  if (!state) return;
  // The link points at the pointer leading to the current entry, so the first entry is unlinked
  // like any other. After a removal it already leads to the next one and must not be advanced.
  PendingTransfer** link = &state->pending;
  while (*link) {
    PendingTransfer* p = *link;
    net::NetAddress address = net::LookupNameAddress(p->name);
    if (address == net::kNoAddress) {
      link = &p->next;
      continue;
    }
    *link = p->next;
    PlacedObject* avatar = p->avatar;
    // The name is copied because the entry is deleted before HandOverAvatar, which takes it by
    // reference.
    core::PackedName name = p->name;
    delete p;
    TableRemove(zone, avatar);
    HandOverAvatar(zone, avatar, name, address);
  }
}

// Expects the avatar to be out of the zone's table and lists already; both callers see to that.
void HandOverAvatar(Zone* zone, PlacedObject* avatar, const core::PackedName& destination, net::NetAddress address) {
  if (!zone || !avatar) return;
  char text[9];
  destination.ToBuffer(text);
  // The client is told to move only once the destination can take the
  // avatar; otherwise the avatar stays where it is.
  Zone* target = FindOrLoadZone(text, true);
  if (!target) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: no zone %s to hand the avatar to",
              zone->GetNameId().ToString(), text);
    // Undoes the callers' removal: the avatar returns to the table and to play, and no order has
    // been sent to its client.
    TableInsert(zone, avatar);
    avatar->AttachToList(zone->GetAvatarsInPlay());
    return;
  }
  uint8_t m[20] = {};
  // The order holds the destination name at 4, the area at 12 and the destination's 16-bit address
  // at 16. It goes out reliably, unlike the replica deletions in ForgetMember.
  net::WriteNetMessageHeader(m, {ClientAddressOf(avatar), 20, net::kMsgZoneChangeOrder, false});
  net::PutName(m + 4, destination);
  net::PutI32(m + 12, AreaOf(avatar));
  net::PutU16(m + 16, address);
  net::SendReliable(m);
  avatar->SetZone(nullptr);
  AddArrivingAvatar(target, avatar);
  // Set only after a completed hand-over; a failed one has returned above.
  if (const char* variable = zone->LeaveVariable()) {
    if (S().setGameVariable) S().setGameVariable(variable, 1);
  }
}

// Ends the player's subscription, then looks for the avatar in each place it can be: in play,
// arriving, or waiting for an address.
void DeleteAvatarByAddress(Zone* zone, const net::PlayerSlot* slot) {
  if (!zone || !slot) return;
  RemoveSubscriber(zone, slot->avatarAddress, 0);
  PlacedObject* avatar = FindIn(zone->GetAvatarsInPlay(), slot->avatarAddress);
  if (!avatar) avatar = FindIn(zone->GetArrivalList(), slot->avatarAddress);
  if (avatar) {
    DeleteAvatar(zone, avatar);
    return;
  }
  // An avatar waiting for its destination's address goes too.
  ZoneNetState* state = FindNetState(zone);
  for (PendingTransfer** link = state ? &state->pending : nullptr; link && *link; link = &(*link)->next) {
    if (ClientAddressOf((*link)->avatar) != slot->avatarAddress) continue;
    PendingTransfer* p = *link;
    *link = p->next;
    // A waiting avatar is still in the member table, so ForgetMember inside this call clears the
    // entry and informs the subscribers.
    DeleteAvatar(zone, p->avatar);
    delete p;
    return;
  }
}

// Covers avatars in play only; one still arriving has to be looked for in the arrival list.
PlacedObject* FindAvatar(Zone* zone, net::NetAddress address) {
  return zone ? FindIn(zone->GetAvatarsInPlay(), address) : nullptr;
}

int CountPendingTransfers(Zone* zone) {
  ZoneNetState* state = FindNetState(zone);
  int n = 0;
  for (PendingTransfer* p = state ? state->pending : nullptr; p; p = p->next) ++n;
  return n;
}

// ---------------------------------------------------------------- player slots

int FirstPlayerSlot(Zone*) {
  int start = slotCursor;
  int i = start;
  do {
    i = (i + 1) & 15;
    if (net::GetPlayerSlot(i)) break;
  } while (i != start);
  slotCursor = i;
  return i;
}

// Walks on from the current slot and returns -1 on reaching the first again. With slots 2 and 5
// taken and 2 first, it gives 5 after 2; after 5 it wraps from 15 to 0, meets 2 and ends the
// round.
int NextPlayerSlot(Zone*, int first, int current) {
  int i = current;
  do {
    i = (i + 1) & 15;
    if (net::GetPlayerSlot(i)) break;
  } while (i != current);
  return i == first ? -1 : i;
}

// ---------------------------------------------------------------- messages

void HandleMemberMessage(Zone* zone, const uint8_t* message, int length, int connectionIndex) {
  if (!zone || !message || length < net::kNetHeaderBytes) return;
  // The kind sits in bits 1 to 6 of the fourth byte, and the bits on either side are dropped: 0x0B
  // and 0x8B both give 5.
  int kind = (message[3] >> 1) & 0x3F;
  switch (kind) {
    case net::kMsgSubscribeZone:
      AddSubscriber(zone, message, length);
      return;
    case net::kMsgLeaveZone:
      // Six bytes are the header and a 16-bit address; the other handlers given a length check it
      // themselves.
      if (length >= 6) RemoveSubscriber(zone, net::GetU16(message + 4), 1);
      return;
    case net::kMsgPlayerInput:
      ApplyAvatarInput(zone, message, length);
      return;
    case net::kMsgFullAvatar: {
      // The sender is identified by its connection and not by the message, so an avatar can only
      // be added for the player behind that connection.
      net::PlayerSlot* sender = net::FindPlayerSlotByPeer(connectionIndex);
      if (!sender || !S().readFullAvatar) return;
      // One avatar per player: the sender's client address, slot and network
      // id are its own, whatever the record says (an avatar under another
      // object's id would take that object's place in the member table).
      if (FindAvatar(zone, sender->avatarAddress) || FindIn(zone->GetArrivalList(), sender->avatarAddress)) {
        core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: slot %d already has an avatar here",
                  zone->GetNameId().ToString(), sender->slotIndex);
        return;
      }
      PlacedObject* avatar = S().readFullAvatar(message, length, sender->avatarAddress, sender->slotIndex);
      if (!avatar) return;
      // Has to come before AddArrivingAvatar, which files the avatar under its network id and
      // looks up its slot.
      if (S().setAvatarIdentity) S().setAvatarIdentity(avatar, sender->avatarAddress, sender->slotIndex, sender->netId);
      AddArrivingAvatar(zone, avatar);
      return;
    }
    case net::kMsgTravel:
      PlaceAvatar(zone, message, length);
      return;
    case net::kMsgAskDescription:
      AnswerDescribeRequest(zone, message, length);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- passes

void UpdateZoneObjects(Zone* zone, int ms, float seconds) {
  if (!zone || !zone->IsLoaded()) return;
  core::TraceScope scope("Zone::UpdateObjects");
  zone->GetToDeleteList()->DeleteAll();
  zone->GetToDeleteList()->MoveAllTo(zone->GetRemovedList());
  UpdateObjectList(zone->GetActiveList(), ms, seconds);
}

// Members have a list of their own, apart from the active objects and the avatars, so a full
// update needs all three passes. Arriving avatars are in none of them until admitted.
void UpdateZoneMembers(Zone* zone, int ms, float seconds) {
  if (zone && zone->IsLoaded()) UpdateObjectList(zone->GetMemberList(), ms, seconds);
}

void UpdateZoneAvatars(Zone* zone, int ms, float seconds) {
  if (zone && zone->IsLoaded()) UpdateObjectList(zone->GetAvatarsInPlay(), ms, seconds);
}

void FileZoneStaticObjects(Zone* zone) {
  if (zone && zone->IsLoaded()) FileStaticObjects(zone->GetActiveList(), GetDynamicBsp());
}

void FileZoneDynamicObjects(Zone* zone) {
  if (!zone || !zone->IsLoaded()) return;
  BspOwner* tree = GetDynamicBsp();
  if (!tree) return;
  core::ObjectList* list = zone->GetActiveList();
  core::ObjectListLock lock(list);
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    // The cast is unchecked, so the active list may hold only objects derived from ModelObject.
    auto* object = static_cast<ModelObject*>(n);
    // Only visible objects in state 2 are filed, each with its mesh 0; one without that mesh is
    // skipped.
    if (object->IsVisible() != 1 || object->GetState() != 2) continue;
    if (Mesh* mesh = object->GetMesh(0)) tree->InsertMeshAtLevel(1, mesh, 1);
  }
}

void ReturnActorsToMatch(Zone* zone) {
  if (!zone) return;
  core::ObjectList* members = zone->GetMemberList();
  core::NamedNode* n = members->FirstMember();
  while (n) {
    // Read before the hook runs, since attaching the actor elsewhere can take it out of this list.
    core::NamedNode* next = members->MemberAfter(n);
    if (core::ClassRegistry::IsKindOf(n, kActorClassId) && S().attachToOwnerMatch) {
      S().attachToOwnerMatch(static_cast<PlacedObject*>(n));
    }
    n = next;
  }
}

}  // namespace world
