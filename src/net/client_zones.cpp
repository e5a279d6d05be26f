// Zone travel and the client's zone subscriptions.
#include "net/client_zones.h"

#include <cstring>

#include "core/log.h"
#include "core/trace.h"
#include "net/client.h"
#include "net/message_bytes.h"
#include "net/session.h"
#include "world/bsp_tree.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace net {

namespace {

// Moves the client from zone to zone and keeps its subscriptions in step. TravelToZone or a host
// order sets the current name and address in the shared state t and, if needed, sends a subscribe;
// the confirmation then adds the zone to the subscribed chain and, if it is the current one,
// enters it. EnterZone leaves zones that are no longer neighbours and queues the names of new
// ones. SubscribePendingZones has to be called repeatedly, since a queued name waits there until
// its address is known.
struct PendingName {
  core::PackedName name;
  PendingName* next = nullptr;
};

struct TravelState {
  RequestNodeB* subscribed = nullptr;  // owned chain, newest first
  PendingName* pending = nullptr;      // owned chain
  NetAddress waitingToEnter = kNoAddress;
  NetAddress currentAddress = kNoAddress;
  core::PackedName currentName;
  world::Zone* currentZone = nullptr;
  world::BspOwner* bspOwner = nullptr;  // one reference held
};

TravelState t;
ZoneTravelServices services;

void Warn(const char* fmt, const char* name, unsigned address) {
  core::Log(core::Channel::kNet, core::Level::kInfo, fmt, name, address);
}

RequestNodeB* FindByAddress(NetAddress address) {
  for (RequestNode* n = t.subscribed; n; n = n->next) {
    if (n->id == address) return static_cast<RequestNodeB*>(n);
  }
  return nullptr;
}

RequestNodeB* FindByName(const core::PackedName& name) {
  for (RequestNode* n = t.subscribed; n; n = n->next) {
    if (static_cast<RequestNodeB*>(n)->name.Equals(name)) return static_cast<RequestNodeB*>(n);
  }
  return nullptr;
}

void SendSubscribe(NetAddress zone) {
  uint8_t m[16] = {};
  WriteNetMessageHeader(m, {zone, 16, kMsgSubscribeZone, false});
  PutU16(m + 4, GetClientAddress());
  PutU16(m + 6, static_cast<uint16_t>(GetLocalPlayerSlot()));
  SendReliable(m);
}

void SendLeave(NetAddress zone) {
  uint8_t m[6] = {};
  WriteNetMessageHeader(m, {zone, 6, kMsgLeaveZone, false});
  PutU16(m + 4, GetClientAddress());
  SendReliable(m);
}

void SendFullAvatar() {
  uint8_t m[kFullAvatarBytes] = {};
  // The callback gets the whole buffer, header bytes included, so the header is written after it
  // and wins.
  if (services.writeFullState) services.writeFullState(m, kFullAvatarBytes);
  WriteNetMessageHeader(m, {t.currentAddress, kFullAvatarBytes, kMsgFullAvatar, false});
  SendReliable(m);
}

// Yaw comes before pitch here and in the message, while the public calls take pitch first. Without
// a position, bytes 20 to 39 stay zero.
void SendTravel(const core::PackedName& target, int32_t areaMask, const core::Vec3* position, float yaw, float pitch) {
  uint8_t m[40] = {};
  WriteNetMessageHeader(m, {t.currentAddress, 40, kMsgTravel, false});
  PutU16(m + 4, GetClientAddress());
  PutName(m + 8, target);
  PutI32(m + 16, areaMask);
  if (position) {
    PutF32(m + 20, position->x);
    PutF32(m + 24, position->y);
    PutF32(m + 28, position->z);
    PutF32(m + 32, yaw);
    PutF32(m + 36, pitch);
  }
  SendReliable(m);
}

// One queue entry per name: a name asked for twice is still subscribed once.
void QueueName(const core::PackedName& name) {
  for (PendingName* p = t.pending; p; p = p->next) {
    if (p->name.Equals(name)) return;
  }
  t.pending = new PendingName{name, t.pending};
}

world::Zone* ZoneByName(const core::PackedName& name) {
  char text[9];
  name.ToBuffer(text);
  return world::FindOrLoadZone(text, true);
}

}  // namespace

const ZoneTravelServices& GetZoneTravelServices() { return services; }
void SetZoneTravelServices(const ZoneTravelServices& s) { services = s; }

void EnterZone(world::Zone* zone, int32_t areaMask) {
  if (!zone) return;
  core::TraceScope scope("EnterZone");
  core::Log(core::Channel::kNet, core::Level::kInfo, "client: entering zone %s", zone->GetNameId().ToString());
  // Entering the zone that is already current changes nothing, not even the area mask.
  if (zone == t.currentZone) return;
  ReleaseClientBspOwner();
  t.currentZone = zone;
  // -1 means keep the area mask; cast to unsigned it would set all 32 bits.
  if (areaMask != -1) world::SetCurrentAreaMask(static_cast<uint32_t>(areaMask));
  t.bspOwner = zone->AcquireWorldBsp();
  world::SetClientWorldBsp(t.bspOwner);
  world::SetWorldChanged();
  world::SetCurrentZone(zone);

  core::NameIdSet* neighbours = zone->GetNeighbourZones();
  // link points at the pointer that leads to the node, so the first node and a middle one are
  // removed in the same way.
  RequestNode** link = reinterpret_cast<RequestNode**>(&t.subscribed);
  while (*link) {
    auto* node = static_cast<RequestNodeB*>(*link);
    bool keep = node->id == t.currentAddress || (neighbours && neighbours->Contains(node->name));
    if (keep) {
      link = &node->next;
      continue;
    }
    SendLeave(node->id);
    ReleaseName(node->name);
    *link = node->next;
    delete node;
  }
  // With neighbours A, B and C and only A subscribed, B and C are queued; an address is requested
  // only where none is known yet.
  for (int32_t i = 0; neighbours && i < neighbours->Count(); ++i) {
    const core::PackedName& name = neighbours->At(i);
    if (FindByName(name)) continue;
    if (LookupNameAddress(name) == kNoAddress) RequestNameAddress(name);
    QueueName(name);
  }
  zone->Enter();
}

void SubscribePendingZones() {
  PendingName** link = &t.pending;
  while (*link) {
    PendingName* p = *link;
    NetAddress address = LookupNameAddress(p->name);
    // A name without an address stays queued for a later call.
    if (address == kNoAddress) {
      link = &p->next;
      continue;
    }
    *link = p->next;
    // The name is copied because its entry is deleted before the name is used.
    core::PackedName name = p->name;
    delete p;
    // For the zone being travelled to, the address found here becomes the current one, and
    // waitingToEnter makes its confirmation send the full avatar.
    if (name.Equals(t.currentName)) {
      t.currentAddress = address;
      if (!FindByAddress(address)) {
        SendSubscribe(address);
        t.waitingToEnter = address;
      }
    } else if (!FindByAddress(address)) {
      SendSubscribe(address);
    }
  }
}

void HandleZoneSubscribed(const ReceivedMessage& m) {
  if (!m.data || m.length < 16) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "client: short zone confirmation (%d bytes) dropped", m.length);
    return;
  }
  NetAddress address = GetU16(m.data + 4);
  core::PackedName name = GetName(m.data + 8);
  // A repeated confirmation stops here, so the chain holds each address once and the name is
  // acquired once per node.
  if (FindByAddress(address)) {
    Warn("client: already subscribed to %s (%#x)", name.ToString(), address);
    return;
  }
  auto* node = new RequestNodeB(address == t.currentAddress ? kZoneStateCurrent : kZoneStateNeighbour, address, name);
  node->next = t.subscribed;
  t.subscribed = node;
  if (address == t.currentAddress) {
    if (!name.Equals(t.currentName)) {
      char wanted[9];
      t.currentName.ToBuffer(wanted);
      core::Log(core::Channel::kNet, core::Level::kWarn, "client: zone %s confirmed in place of %s", name.ToString(),
                wanted);
    }
    Warn("client: entering %s (%#x)", name.ToString(), address);
    // The confirmation carries no area, so -1 leaves the mask as it is.
    EnterZone(ZoneByName(name), -1);
  } else {
    Warn("client: neighbour %s subscribed (%#x)", name.ToString(), address);
  }
  AcquireName(name);
  if (address == t.waitingToEnter) {
    t.waitingToEnter = kNoAddress;
    SendFullAvatar();
  }
}

// A subscribed target is entered at once with the ordered area. Otherwise the order only records
// the target and subscribes, and HandleZoneSubscribed enters the zone when it confirms.
void HandleZoneChangeOrder(const ReceivedMessage& m) {
  if (!m.data || m.length < 18) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "client: short zone change order (%d bytes) dropped", m.length);
    return;
  }
  core::PackedName target = GetName(m.data + 4);
  int32_t area = GetI32(m.data + 12);
  NetAddress address = GetU16(m.data + 16);
  // The old node is looked up before currentAddress changes, because that address is the key to
  // it.
  if (RequestNodeB* old = FindByAddress(t.currentAddress)) old->kind = kZoneStateNeighbour;
  t.currentAddress = address;
  t.currentName = target;
  if (RequestNodeB* node = FindByAddress(address)) {
    node->kind = kZoneStateCurrent;
    EnterZone(ZoneByName(target), area);
  } else {
    SendSubscribe(address);
  }
}

// With a current address and no leaveOnly, the call only asks that zone for the move and returns;
// the state here changes when the host's order arrives. Otherwise the client sets the player's
// area and place itself and subscribes directly, or queues the name while its address is unknown.
void TravelToZone(const core::PackedName& name, int32_t areaMask, bool hasPosition, const core::Vec3& position,
                  float pitch, float yaw, bool leaveOnly) {
  core::TraceScope scope("TravelToZone");
  if (t.currentAddress != kNoAddress) {
    if (!leaveOnly) {
      if (hasPosition) {
        SendTravel(name, areaMask, &position, yaw, pitch);
      } else {
        core::Vec3 at{};
        float p = 0.0f, y = 0.0f;
        // With no position given, the displayed avatar's place is sent, or zeros if the service is
        // missing.
        if (services.displayPlace) services.displayPlace(&at, &p, &y);
        SendTravel(name, areaMask, &at, y, p);
      }
      return;
    }
    SendTravel(core::PackedName{}, 0, nullptr, 0.0f, 0.0f);
  }
  if (services.setPlayerArea) services.setPlayerArea(areaMask);
  if (hasPosition && services.setPlayerPlace) services.setPlayerPlace(position, pitch, yaw);
  t.currentName = name;
  t.currentAddress = LookupNameAddress(name);
  if (t.currentAddress == kNoAddress) {
    RequestNameAddress(name);
    QueueName(name);
    SubscribePendingZones();
  } else if (!FindByAddress(t.currentAddress)) {
    SendSubscribe(t.currentAddress);
    t.waitingToEnter = t.currentAddress;
  }
}

void SendActionForZone(world::Zone* zone, bool leaveOnly, int32_t areaMask, const core::Vec3* position, float pitch,
                       float yaw) {
  if (!zone) return;
  // Without a position the zero vector is passed but not used, as hasPosition is then false.
  core::Vec3 at = position ? *position : core::Vec3{};
  TravelToZone(zone->GetNameId(), areaMask, position != nullptr, at, pitch, yaw, leaveOnly);
}

// The names are released while the nodes still exist, and the chain is freed afterwards. Pending
// names and the current zone stay as they are.
void LeaveAllZones() {
  for (RequestNode* n = t.subscribed; n; n = n->next) {
    SendLeave(n->id);
    ReleaseName(static_cast<RequestNodeB*>(n)->name);
  }
  DeleteRequestChain(t.subscribed);
  t.subscribed = nullptr;
}

void DeleteZoneLists() {
  DeleteRequestChain(t.subscribed);
  t.subscribed = nullptr;
  while (t.pending) {
    PendingName* next = t.pending->next;
    delete t.pending;
    t.pending = next;
  }
}

world::Zone* GetClientZone() { return t.currentZone; }
NetAddress GetCurrentZoneAddress() { return t.currentAddress; }
const core::PackedName& GetCurrentZoneName() { return t.currentName; }
NetAddress GetWaitingToEnterAddress() { return t.waitingToEnter; }
const RequestNodeB* GetSubscribedZones() { return t.subscribed; }

int CountPendingZoneNames() {
  int n = 0;
  for (PendingName* p = t.pending; p; p = p->next) ++n;
  return n;
}

bool IsPendingZoneName(const core::PackedName& name) {
  for (PendingName* p = t.pending; p; p = p->next) {
    if (p->name.Equals(name)) return true;
  }
  return false;
}

world::BspOwner* GetClientBspOwner() { return t.bspOwner; }

void ReleaseClientBspOwner() {
  if (!t.bspOwner) return;
  // The world's pointer is cleared before the release, which may end the tree's life, and only if
  // it still points to this tree.
  if (world::GetClientWorldBsp() == t.bspOwner) world::SetClientWorldBsp(nullptr);
  t.bspOwner->Release();
  t.bspOwner = nullptr;
}

void ResetZoneTravelForTests() {
  DeleteZoneLists();
  // The tree and the current zone are found through t, so both are dealt with before t is cleared;
  // clearing it first would lose the held reference.
  ReleaseClientBspOwner();
  if (world::GetCurrentZone() == t.currentZone) world::SetCurrentZone(nullptr);
  t = TravelState{};
  services = ZoneTravelServices{};
}

}  // namespace net
