// The zones' subscribers and the replication pass: what each subscriber is
// sent every world update, descriptions and deletions, threat reports and the
// part states of a zone.
#include "world/zone_net.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/random.h"
#include "core/trace.h"
#include "net/message_bytes.h"
#include "net/player_slot.h"
#include "net/request_node.h"
#include "world/detail/zone_net_state.h"
#include "world/placed_object.h"
#include "world/zone.h"

namespace world {

namespace {

// Keeps a chain of subscribed clients for each zone and sends them what the zone holds. A
// subscription adds a node to the zone's entry in states; each world update then walks the nodes
// and sends avatar records, a first pass over the members, the part states and a second pass. The
// records come from the callbacks in services, which are tested for null before each call, and a
// null record means that nothing goes out. Descriptions, deletions and threat reports have entry
// points of their own. Neither services nor states is guarded by a lock.
ZoneNetServices services;
// Entries are created by NetStateOf and removed by DeleteZoneNet. The key is the bare zone
// pointer, so an entry must be deleted with its zone, or a new zone at the same address would
// inherit its subscribers.
std::unordered_map<Zone*, std::unique_ptr<ZoneNetState>> states;

// One-shot log switches.
bool partLimitLogged = false;
// Set once for all zones together: after the first logged case, other zones stay silent too, until
// the test reset clears the switches.
bool partReadLogged = false;
bool noSlotForAddressLogged = false;

// The record's header and, when asked, the zone's address at offset 8, then
// an unreliable send. Records longer than one datagram message are refused.
void SendRecord(uint8_t* record, net::NetAddress to, int kind, int length, const Zone* zoneAddress) {
  // Callers pass a callback's result straight in, so null is an ordinary case here and simply
  // sends nothing.
  if (!record || length < net::kNetHeaderBytes || length > net::kMaxUnreliableBytes) return;
  net::PutU16(record, to);
  net::PutU16(record + 2, net::MakeHeaderWord1(length, kind, true));
  // The address takes bytes 8 and 9, so the record needs at least 10 bytes. The 10-byte keep-alive
  // just holds it.
  if (zoneAddress && length >= 10) net::PutU16(record + 8, zoneAddress->Address());
  net::SendUnreliable(std::span<const uint8_t>(record, static_cast<size_t>(length)));
}

// The cast is unchecked. It holds because AddSubscriber puts only RequestNodeC objects into the
// chain.
net::RequestNodeC* AsSubscriber(net::RequestNode* node) { return static_cast<net::RequestNodeC*>(node); }

// The thinning of an actor's record for one subscriber (see the header).
bool ThinningSends(const net::RequestNodeC* subscriber, const net::PlayerSlot* slot, PlacedObject* actor) {
  core::Vec3 at;
  actor->GetPosition(&at);
  core::Vec3 d(at.x - slot->position.x, at.y - slot->position.y, at.z - slot->position.z);
  float p = ActorSendChance(subscriber->id, subscriber->count, d.x * d.x + d.y * d.y + d.z * d.z);
  // countB counts the actors a decision was made for; countA, raised in SendFirstPass, counts
  // those that were sent.
  ++core::GetFrameStats().countB;
  // A certain send skips the draw, so near actors at the start of a second, and everything for the
  // host's own client, use up no random number.
  if (p == 1.0f) return true;
  float r = static_cast<float>(core::RandomNext()) * (1.0f / static_cast<float>(core::kRandomMax));
  // With the budget used up the chance is 0 and no draw is below it, so a remote subscriber's
  // count stops at kActorBudget.
  return r < p;
}

// Only reports the change, it does not repair the walk. The member is read again here, so it must
// still be alive after its record was sent.
void CheckStillMember(Zone* zone, PlacedObject* member) {
  if (member->List() != zone->GetMemberList()) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: a member left the list while it was sent",
              zone->GetNameId().ToString());
  }
}

// Sends plain and typed projectiles, actors that have a record due, and keep-alives of idle props.
// The class tests run in order and the first match decides. Members of other classes are left to
// SendSecondPass.
void SendFirstPass(Zone* zone, net::RequestNodeC* subscriber, const net::PlayerSlot* slot) {
  core::ObjectList* members = zone->GetMemberList();
  core::NamedNode* n = members->FirstMember();
  while (n) {
    // The successor is read before any callback runs, so the walk can go on even if this member
    // leaves the list meanwhile.
    core::NamedNode* next = members->MemberAfter(n);
    auto* m = static_cast<PlacedObject*>(n);
    int32_t state = services.stateWord ? services.stateWord(m) : 0;
    if (core::ClassRegistry::IsExactly(m, kPlainProjectileClassId)) {
      if (state != 0 && services.updateRecord) SendRecord(services.updateRecord(m), subscriber->id, 8, 15, zone);
    } else if (core::ClassRegistry::IsKindOf(m, kTypedProjectileClassId)) {
      // The default of 1 means not due: without a timer callback typed projectiles are not sent.
      // The prop branch below uses 0 to the same end, since it needs a negative timer.
      int32_t timer = services.netTimer ? services.netTimer(m) : 1;
      if (state != 0 && timer == 0 && services.updateRecord) {
        SendRecord(services.updateRecord(m), subscriber->id, 7, 15, zone);
      }
    } else if (core::ClassRegistry::IsKindOf(m, kActorClassId)) {
      // The due record is fetched before the thinning is decided, so the callback runs even for an
      // actor this subscriber is then not sent.
      uint8_t* record = services.actorDueRecord ? services.actorDueRecord(m) : nullptr;
      if (record && ThinningSends(subscriber, slot, m)) {
        SendRecord(record, subscriber->id, net::kMsgObjectView, 21, zone);
        // Each actor sent lowers the chance of the next one in the same walk, so actors early in
        // the member list have the better odds.
        ++subscriber->count;
        ++core::GetFrameStats().countA;
      }
    } else if (core::ClassRegistry::IsExactly(m, kPropClassId)) {
      bool destroyed = services.isDestroyed && services.isDestroyed(m);
      bool pending = services.updatePending && services.updatePending(m);
      int32_t timer = services.netTimer ? services.netTimer(m) : 0;
      uint8_t* keepAlive = services.keepAliveRecord ? services.keepAliveRecord(m) : nullptr;
      // A prop with an update pending gets no keep-alive, because the second pass sends its full
      // view instead. A destroyed prop gets neither.
      if (!destroyed && !pending && timer < 0 && keepAlive) {
        SendRecord(keepAlive, subscriber->id, net::kMsgKeepAlive, 10, zone);
      }
    }
    CheckStillMember(zone, m);
    n = next;
  }
}

// Sends ballistic and homing projectiles, explosives that are not held, and props with a pending
// update. Nothing is thinned here and the subscriber's actor count is not touched.
void SendSecondPass(Zone* zone, net::RequestNodeC* subscriber) {
  core::ObjectList* members = zone->GetMemberList();
  core::NamedNode* n = members->FirstMember();
  while (n) {
    core::NamedNode* next = members->MemberAfter(n);
    auto* m = static_cast<PlacedObject*>(n);
    // Asked of every member before its class is known, so the callback must cope with classes
    // whose record is then not used.
    uint8_t* record = services.updateRecord ? services.updateRecord(m) : nullptr;
    if (core::ClassRegistry::IsExactly(m, kBallisticProjectileClassId) ||
        core::ClassRegistry::IsExactly(m, kHomingProjectileClassId)) {
      if (record) SendRecord(record, subscriber->id, net::kMsgFlyingObjectView, 21, zone);
    } else if (core::ClassRegistry::IsKindOf(m, kExplosiveClassId)) {
      if (record && !(services.holdFlag && services.holdFlag(m))) {
        SendRecord(record, subscriber->id, net::kMsgObjectView, 21, zone);
      }
    } else if (core::ClassRegistry::IsExactly(m, kPropClassId)) {
      bool destroyed = services.isDestroyed && services.isDestroyed(m);
      bool pending = services.updatePending && services.updatePending(m);
      if (record && !destroyed && pending) SendRecord(record, subscriber->id, net::kMsgObjectView, 21, zone);
    }
    CheckStillMember(zone, m);
    n = next;
  }
}

// The parts' states in the one part-state buffer. Each part writes into a
// scratch buffer of its own, and at most kMaxPartStateBytes of it are taken,
// so the message cannot outgrow its buffer whatever a part writes.
void SendPartStates(Zone* zone, net::NetAddress to) {
  // Shared by all zones and subscribers and refilled on each call, so it must be sent before the
  // next call starts.
  static uint8_t buffer[kPartStateBufferBytes];
  uint8_t scratch[kPartStateBufferBytes];
  net::PutName(buffer + 4, zone->GetNameId());
  int total = 0;
  for (int32_t i = 0; i < zone->PartCount(); ++i) {
    // Tested before a part is added, so one more part may follow at exactly 200 bytes: 200 + 40 +
    // 15 gives a message of 255 bytes, which still fits the 256-byte buffer.
    if (total > kPartStateSoftLimit) {
      if (!partLimitLogged) {
        partLimitLogged = true;
        core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: part states pass %d bytes",
                  zone->GetNameId().ToString(), kPartStateSoftLimit);
      }
      break;
    }
    ObjectRef* part = zone->GetPart(i);
    if (!part) continue;
    int n = part->PackState(scratch);
    // A part that writes nothing leaves no gap or marker. The bytes carry no part index, so the
    // reader must walk the same parts in the same order and take the same sizes.
    if (n <= 0) continue;
    if (n > kMaxPartStateBytes) n = kMaxPartStateBytes;
    std::memcpy(buffer + 12 + total, scratch, static_cast<size_t>(n));
    total += n;
  }
  // The length is the state bytes plus 15, although they start at offset 12. ApplySubObjectState
  // subtracts the same 15, so the two must change together.
  SendRecord(buffer, to, net::kMsgZoneSubObjectStates, total + 15, nullptr);
}

}  // namespace

float ActorSendChance(net::NetAddress subscriber, int sentThisSecond, float distanceSq) {
  // The host's own client is never thinned.
  if (net::SamePeer(subscriber, 0)) return 1.0f;
  float f = distanceSq > kThinningDistanceSq ? kThinningDistanceSq / distanceSq : 1.0f;
  return f * static_cast<float>(kActorBudget - sentThisSecond) / static_cast<float>(kActorBudget);
}

const ZoneNetServices& GetZoneNetServices() { return services; }
void SetZoneNetServices(const ZoneNetServices& s) { services = s; }
void ResetZoneNetServices() { services = ZoneNetServices{}; }

// Creates the entry on first use. The state sits behind a unique_ptr, so the reference stays valid
// when the map grows, until DeleteZoneNet is called for the zone.
ZoneNetState& NetStateOf(Zone* zone) {
  auto& slot = states[zone];
  if (!slot) slot = std::make_unique<ZoneNetState>();
  return *slot;
}

// Unlike NetStateOf it creates nothing, so a mere query or a send to a zone without subscribers
// leaves no entry behind.
ZoneNetState* FindNetState(Zone* zone) {
  auto it = states.find(zone);
  return it == states.end() ? nullptr : it->second.get();
}

void DeleteZoneNet(Zone* zone) {
  auto it = states.find(zone);
  if (it == states.end()) return;
  // The state is taken out of the map before anything is freed, so a lookup made while the avatars
  // are destroyed finds no entry instead of a half-freed one.
  std::unique_ptr<ZoneNetState> state = std::move(it->second);
  states.erase(it);
  net::DeleteRequestChain(state->subscribers);
  while (PendingTransfer* p = state->pending) {
    state->pending = p->next;
    // The avatar waits in no list: it goes with the zone.
    delete p->avatar;
    delete p;
  }
}

// A message under 8 bytes is dropped, and one under 16 is accepted with an empty name. An address
// already in the chain gets no second node: its stored slot and name stay as they were and the
// answer is sent again.
void AddSubscriber(Zone* zone, const uint8_t* message, int length) {
  if (!zone || length < 8) return;
  ZoneNetState& state = NetStateOf(zone);
  net::NetAddress address = net::GetU16(message + 4);
  int slot = net::GetU16(message + 6);
  core::PackedName name = length >= 16 ? net::GetName(message + 8) : core::PackedName{};
  net::RequestNodeC* record = nullptr;
  for (net::RequestNode* r = state.subscribers; r; r = r->next) {
    if (r->id == address) record = AsSubscriber(r);
  }
  if (!record) {
    record = new net::RequestNodeC(0, address, name, slot);
    // New nodes go to the front, so the newest subscriber is served first in every walk.
    record->next = state.subscribers;
    state.subscribers = record;
    core::Log(core::Channel::kWorld, core::Level::kInfo, "zone %s: slot %d subscribes", zone->GetNameId().ToString(),
              slot);
    // A zone that is not active yet answers when it becomes active.
    if (!zone->IsActive()) return;
  }
  SendSubscribed(zone, record);
}

void SendSubscribed(Zone* zone, const net::RequestNodeC* record) {
  if (!zone || !record) return;
  uint8_t m[16] = {};
  net::WriteNetMessageHeader(m, {record->id, 16, net::kMsgZoneSubscribed, false});
  net::PutU16(m + 4, zone->Address());
  net::PutName(m + 8, zone->GetNameId());
  net::SendReliable(m);
}

// Serves the subscribers that AddSubscriber left unanswered because the zone was not active. It
// makes no distinction, so those already answered hear it again.
void SendSubscribedToAll(Zone* zone) {
  ZoneNetState* state = FindNetState(zone);
  if (!state) return;
  for (net::RequestNode* r = state->subscribers; r; r = r->next) SendSubscribed(zone, AsSubscriber(r));
}

void RemoveSubscriber(Zone* zone, net::NetAddress address, int deleteReplicas) {
  ZoneNetState* state = FindNetState(zone);
  if (!state) return;
  // Walks the links instead of the nodes, so the head and a middle node are unlinked the same way.
  // It stops at the first match.
  for (net::RequestNode** link = &state->subscribers; *link; link = &(*link)->next) {
    if ((*link)->id != address) continue;
    net::RequestNode* record = *link;
    // Deletions go out only on request and only to an address routed as a client. They must
    // precede the delete below, because SendDeleteReplicas reads the address from the record.
    if (deleteReplicas == 1 && net::RouteOfAddress(address) == net::Route::kClient) {
      SendDeleteReplicas(zone, AsSubscriber(record));
    }
    *link = record->next;
    delete record;
    return;
  }
}

void SendDeleteReplicas(Zone* zone, const net::RequestNodeC* record) {
  if (!zone || !record) return;
  uint8_t m[24] = {};
  net::PutU32(m + 8, 1);
  net::PutName(m + 16, zone->GetNameId());
  // Covers members, avatars in play and avatars still arriving. Each list is locked only while it
  // is walked.
  for (core::ObjectList* list : {zone->GetMemberList(), zone->GetAvatarsInPlay(), zone->GetArrivalList()}) {
    core::ObjectListLock lock(list);
    for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
      auto* o = static_cast<PlacedObject*>(n);
      // An object with network id -1 is skipped, as there is no id to name it by in the message.
      if (o->GetNetId() == -1) continue;
      // One buffer serves all objects: the cause and zone name stay, while the id, the class and
      // the header are written anew for each.
      net::PutU32(m + 4, static_cast<uint32_t>(o->GetNetId()));
      net::PutI32(m + 12, o->GetClassInfo()->classId);
      SendRecord(m, record->id, net::kMsgDeleteReplica, 24, nullptr);
    }
  }
}

int CountSubscribers(Zone* zone) {
  ZoneNetState* state = FindNetState(zone);
  int n = 0;
  for (net::RequestNode* r = state ? state->subscribers : nullptr; r; r = r->next) ++n;
  return n;
}

namespace {

// The description record of an object, or null (logged). A fault raised
// while it is built is caught and logged with the trace stack.
uint8_t* Describe(Zone* zone, PlacedObject* object, int* length) {
  if (!object) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: no object to describe", zone->GetNameId().ToString());
    return nullptr;
  }
  if (!services.describe) return nullptr;
  uint8_t* record = nullptr;
  try {
    record = services.describe(object, zone->Address(), length);
  } catch (...) {
    core::Log(core::Channel::kWorld, core::Level::kError, "zone %s: a fault while %s (%s) was described",
              zone->GetNameId().ToString(), object->Name(), object->ClassName());
    core::TraceDump();
    return nullptr;
  }
  if (!record) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: %s has no description",
              zone->GetNameId().ToString(), object->ClassName());
  }
  return record;
}

void SendDescriptionRecord(uint8_t* record, int length, net::NetAddress to) {
  // Only the destination is filled in; kind and length must already be in the record's header.
  // That lets BroadcastDescription send one record to several subscribers.
  if (!record || length < net::kNetHeaderBytes || length > net::kMaxUnreliableBytes) return;
  net::PutU16(record, to);
  net::SendUnreliable(std::span<const uint8_t>(record, static_cast<size_t>(length)));
}

}  // namespace

void SendDescriptionTo(Zone* zone, PlacedObject* object, net::NetAddress address) {
  int length = 0;
  uint8_t* record = Describe(zone, object, &length);
  SendDescriptionRecord(record, length, address);
}

void BroadcastDescription(Zone* zone, PlacedObject* object, net::NetAddress exceptAddress) {
  ZoneNetState* state = FindNetState(zone);
  if (!state || !object) return;
  uint8_t* record = nullptr;
  int length = 0;
  bool built = false;
  for (net::RequestNode* r = state->subscribers; r; r = r->next) {
    // Nodes whose kind is not 0 are passed over, here as in the world update.
    if (r->id == exceptAddress || r->kind != 0) continue;
    // The record is built at the first subscriber that needs it and then reused, so nothing is
    // built when no one qualifies. If building fails, the loop ends at once and the failure is not
    // logged again for each subscriber.
    if (!built) {
      built = true;
      record = Describe(zone, object, &length);
    }
    if (!record) return;
    SendDescriptionRecord(record, length, r->id);
  }
}

void BroadcastDescriptionToAll(Zone* zone, PlacedObject* object) {
  if (object) BroadcastDescription(zone, object, net::kNoAddress);
}

// Sends to each node whatever its kind, and overwrites the destination in the caller's buffer,
// which afterwards holds the last subscriber's address. The kind and length in the header must be
// set beforehand.
void SendToAllSubscribers(Zone* zone, uint8_t* message, int length) {
  ZoneNetState* state = FindNetState(zone);
  if (!state || !message || length < net::kNetHeaderBytes) return;
  for (net::RequestNode* r = state->subscribers; r; r = r->next) {
    net::PutU16(message, r->id);
    net::SendUnreliable(std::span<const uint8_t>(message, static_cast<size_t>(length)));
  }
}

void SendToReadySubscribers(Zone* zone, uint8_t* message, int length) {
  ZoneNetState* state = FindNetState(zone);
  if (!state || !message || length < net::kNetHeaderBytes) return;
  for (net::RequestNode* r = state->subscribers; r; r = r->next) {
    if (r->kind != 0) continue;
    net::PutU16(message, r->id);
    uint16_t word = net::GetU16(message + 2);
    // The word holds the length in bits 0-8 and the kind in bits 9-14. Only the kind is replaced,
    // so whatever kind the caller wrote, the message goes out as kMsgEffect with its length and
    // top bit kept.
    word = static_cast<uint16_t>((word & ~(0x3F << 9)) | (net::kMsgEffect << 9));
    net::PutU16(message + 2, word);
    net::SendUnreliable(std::span<const uint8_t>(message, static_cast<size_t>(length)));
  }
}

void SendStateToSubscribers(Zone* zone) {
  if (!zone || !zone->IsLoaded()) return;
  ZoneNetState* state = FindNetState(zone);
  if (!state) return;
  for (net::RequestNode* node = state->subscribers; node; node = node->next) {
    net::RequestNodeC* subscriber = AsSubscriber(node);
    // The node's value is the player's slot number. This slot supplies the position used for
    // thinning and takes the entry filled in below.
    net::PlayerSlot* slot = net::GetPlayerSlot(subscriber->value);
    if (!slot) {
      core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: subscriber of slot %d has no player",
                zone->GetNameId().ToString(), subscriber->value);
      continue;
    }
    if (subscriber->kind != 0) continue;
    core::ObjectList* avatars = zone->GetAvatarsInPlay();
    for (core::NamedNode* n = avatars->FirstMember(); n; n = avatars->MemberAfter(n)) {
      auto* avatar = static_cast<PlacedObject*>(n);
      net::NetAddress client = services.avatarClientAddress ? services.avatarClientAddress(avatar) : net::kNoAddress;
      // The subscriber's own avatar gets the two private records and updates the player slot; each
      // other avatar goes out as a public view. Without the address callback the client is
      // kNoAddress.
      if (client == subscriber->id) {
        if (services.dueOwnerRecord) SendRecord(services.dueOwnerRecord(avatar), subscriber->id, 0, 56, nullptr);
        if (services.dueStatusRecord) SendRecord(services.dueStatusRecord(avatar), subscriber->id, 1, 28, nullptr);
        if (services.fillPlayerEntry) services.fillPlayerEntry(avatar, slot);
        slot->zoneName = zone->GetNameId();
      } else if (services.duePublicRecord) {
        SendRecord(services.duePublicRecord(avatar), subscriber->id, net::kMsgObjectView, 21, zone);
      }
    }
    // The budget is renewed before the first pass, so the update that completes a second already
    // sends against a full one.
    if (core::IsSecondCompleted()) subscriber->count = 0;
    SendFirstPass(zone, subscriber, slot);
    net::PlayerSlot* own = net::FindPlayerSlotByAddress(subscriber->id);
    if (!own) {
      if (!noSlotForAddressLogged) {
        noSlotForAddressLogged = true;
        core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: no player for subscriber %s",
                  zone->GetNameId().ToString(), net::FormatAddressHex(subscriber->id));
      }
      continue;
    }
    // Until the player's input has been seen, the client gets avatars and the first pass but no
    // part states and no second pass.
    if (!own->inputSeen) continue;
    // Part states go only to a player whose slot names this zone, so a subscriber standing in
    // another zone is spared them. The second pass has no such condition.
    if (own->sessionAddress != 0 && own->zoneName.Equals(zone->GetNameId())) SendPartStates(zone, subscriber->id);
    SendSecondPass(zone, subscriber);
  }
}

// Packs a slot's reports into one word: bit 31 marks it used, bits 16-30 count the reports, bits
// 0-15 keep the smallest whole distance. A report of 12.7 gives 0x8001000C; a following 9.2 gives
// 0x80020009. Slots outside 0 to 15 are ignored.
void ReportPlayerDistance(Zone* zone, int slot, float distance) {
  if (!zone || slot < 0 || slot > 15) return;
  uint32_t& word = NetStateOf(zone).reports[slot];
  uint32_t rounded = static_cast<uint32_t>(static_cast<int32_t>(distance)) & 0xFFFFu;
  if (!(word & 0x80000000u)) {
    word = rounded | (1u << 16) | 0x80000000u;
    return;
  }
  if ((word & 0xFFFFu) > static_cast<uint32_t>(distance < 0 ? 0 : distance)) word = (word & ~0xFFFFu) | rounded;
  // The count is masked to 15 bits so that it cannot spill into the used mark in bit 31.
  uint32_t count = ((word >> 16) + 1) & 0x7FFFu;
  word = (word & 0x8000FFFFu) | (count << 16);
}

void ReportPlayerThreats(Zone* zone, int ms) {
  if (!zone) return;
  core::TraceScope scope("Zone::ReportPlayerThreats");
  ZoneNetState& state = NetStateOf(zone);
  zone->SetThreatTimer(zone->ThreatTimer() + ms);
  if (zone->ThreatTimer() > kThreatPeriodMs) {
    // Subtracting the period instead of zeroing keeps the excess: 990 + 20 gives 1010, and the
    // next period starts at 10. At most one period is taken off per call.
    zone->SetThreatTimer(zone->ThreatTimer() - kThreatPeriodMs);
    for (int slot = 0; slot < 16; ++slot) {
      if (!(state.reports[slot] & 0x80000000u)) continue;
      net::PlayerSlot* record = net::GetPlayerSlot(slot);
      if (!record) continue;
      uint8_t m[8] = {};
      // The used mark is stripped, so the client reads just the count and the distance.
      net::PutU32(m + 4, state.reports[slot] & 0x7FFFFFFFu);
      SendRecord(m, record->avatarAddress, net::kMsgThreatReport, 8, nullptr);
    }
  }
  for (uint32_t& w : state.reports) w = 0;
}

// Returns the raw word with the used mark still in bit 31, so a slot with reports is never 0.
uint32_t GetPlayerReport(Zone* zone, int slot) {
  ZoneNetState* state = FindNetState(zone);
  return state && slot >= 0 && slot < 16 ? state->reports[slot] : 0;
}

void ApplySubObjectState(Zone* zone, const uint8_t* message, int length) {
  if (!zone || !message || length < 12) return;
  // Each part reads from a zero-padded copy: whatever it reads stays inside,
  // and the limit is checked after each part, as the parts expect.
  uint8_t buffer[kPartStateBufferBytes * 2] = {};
  int copied = length < kPartStateBufferBytes ? length : kPartStateBufferBytes;
  std::memcpy(buffer, message, static_cast<size_t>(copied));
  // The limit is the smaller of what the header declares and what arrived. A declared length of 55
  // allows 40 state bytes, but if only 40 bytes came in, 40 - 12 = 28 are allowed.
  int limit = (net::GetU16(message + 2) & 0x1FF) - 15;
  if (limit > copied - 12) limit = copied - 12;
  int used = 0;
  for (int32_t i = 0; i < zone->PartCount(); ++i) {
    ObjectRef* part = zone->GetPart(i);
    if (!part) continue;
    // Each part starts where the one before stopped and is told how many bytes remain. The return
    // value is the number it took, and a negative one ends the reading.
    int n = part->UnpackState(buffer + 12 + used, limit - used);
    if (n > 0) used += n;
    if (n < 0 || used > limit || 12 + used >= kPartStateBufferBytes) {
      if (!partReadLogged) {
        partReadLogged = true;
        core::Log(core::Channel::kWorld, core::Level::kWarn, "zone %s: part states longer than their message",
                  zone->GetNameId().ToString());
      }
      break;
    }
  }
}

void ResetZoneNetForTests() {
  // The zones are collected first because DeleteZoneNet erases from states, which would invalidate
  // the iterator of a loop over the map. The installed services are left in place.
  std::vector<Zone*> zones;
  for (auto& [zone, state] : states) zones.push_back(zone);
  for (Zone* z : zones) DeleteZoneNet(z);
  partLimitLogged = partReadLogged = noSlotForAddressLogged = false;
  ResetMemberCounters();
}

}  // namespace world
