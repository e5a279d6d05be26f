// The avatar's place in the layers below it: what the zones, the session,
// the client's travel, the scripts and the sound thread ask of avatars, and
// the machine's own avatar.
#include <mutex>

#include "core/class_registry.h"
#include "core/log.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/command_interpreter.h"
#include "game/event_link.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "net/session.h"
#include "player/launchers.h"
#include "player/player.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace player {

namespace {

// Holds the describe function that was installed before this one. The table entry is a plain
// function pointer, so the lambda that replaces it can capture nothing and reads the earlier one
// from here.
uint8_t* (*gOtherDescribe)(world::PlacedObject*, net::NetAddress, int*) = nullptr;

// The class check comes before the static_cast, which does no checking of its own. An object of
// another class gives null, and the callers below turn that into their own fallback value.
Player* AsPlayer(core::PersistentObject* object) {
  return core::ClassRegistry::IsKindOf(object, kPlayerClassId) ? static_cast<Player*>(object) : nullptr;
}

}  // namespace

// Each service table is fetched, changed in a few entries and set again as a whole, so entries
// filled in by other modules stay as they were. The layers that describe other objects must have
// installed their function first, because it is picked up from the table here.
void InstallPlayerServices() {
  world::ZoneNetServices z = world::GetZoneNetServices();
  z.avatarClientAddress = [](world::PlacedObject* a) -> net::NetAddress {
    Player* p = AsPlayer(a);
    return p ? p->ClientAddress() : net::kNoAddress;
  };
  z.avatarSlot = [](world::PlacedObject* a) {
    Player* p = AsPlayer(a);
    return p ? p->Slot() : -1;
  };
  z.setAvatarIdentity = [](world::PlacedObject* a, net::NetAddress address, int slot, int32_t netId) {
    if (Player* p = AsPlayer(a)) {
      p->SetIdentity(address, slot);
      p->SetNetId(netId);
    }
  };
  z.avatarArea = [](world::PlacedObject* a) -> int32_t {
    Player* p = AsPlayer(a);
    return p ? static_cast<int32_t>(p->AreaBit()) : 0;
  };
  z.setAvatarArea = [](world::PlacedObject* a, int32_t area) {
    Player* p = AsPlayer(a);
    // The area value is one bit; anything else leaves the avatar's own.
    const uint32_t bit = static_cast<uint32_t>(area);
    // Clearing the lowest set bit must leave nothing: 8 & 7 is 0, so 8 is taken, while 12 & 11 is
    // 8, so 12 is ignored. Zero has no bit at all and needs its own test.
    if (p && bit != 0 && (bit & (bit - 1)) == 0) p->SetAreaBit(bit);
  };
  z.avatarPositions = [](world::PlacedObject* a, core::Vec3* current, core::Vec3* previous) {
    if (Player* p = AsPlayer(a)) {
      *current = p->Movement().Data().centre;
      *previous = p->PortalStart();
    } else {
      // An object that is not an avatar has no stored portal start, so both points are its present
      // position and it shows no movement between them.
      a->GetPosition(current);
      *previous = *current;
    }
  };
  z.setAvatarPrevious = [](world::PlacedObject* a, const core::Vec3& previous) {
    if (Player* p = AsPlayer(a)) p->SetPortalStart(previous);
  };
  z.dueOwnerRecord = [](world::PlacedObject* a) -> uint8_t* {
    Player* p = AsPlayer(a);
    return p ? p->GetDueOwnerRecord() : nullptr;
  };
  z.dueStatusRecord = [](world::PlacedObject* a) -> uint8_t* {
    Player* p = AsPlayer(a);
    return p ? p->GetDueStatusRecord() : nullptr;
  };
  z.duePublicRecord = [](world::PlacedObject* a) -> uint8_t* {
    Player* p = AsPlayer(a);
    return p ? p->GetDuePublicRecord() : nullptr;
  };
  z.fillPlayerEntry = [](world::PlacedObject* a, net::PlayerSlot* slot) {
    if (Player* p = AsPlayer(a)) p->FillPlayerEntry(slot);
  };
  z.packNetState = [](world::PlacedObject* a) {
    if (Player* p = AsPlayer(a)) p->PackNetState();
  };
  z.applyRemoteInput = [](world::PlacedObject* a, const uint8_t* record, int length) {
    if (Player* p = AsPlayer(a)) p->ApplyRemoteInput(record, length);
  };
  // Builds a new avatar from a received message. Nothing here keeps a pointer to it, so on success
  // the caller gets the object and on failure it is deleted and null is returned.
  z.readFullAvatar = [](const uint8_t* message, int length, net::NetAddress address,
                       int slot) -> world::PlacedObject* {
    auto* p = new Player(false);
    // The connection's identity first: the record's own is not believed.
    p->SetIdentity(address, slot);
    if (!p->ReadFullState(message, length)) {
      delete p;
      return nullptr;
    }
    return p;
  };
  // Besides moving the avatar this brings it back to life: the death state is set to alive and the
  // health is reset. The setPlayerPlace hook further down only moves it.
  z.placeAvatar = [](world::PlacedObject* a, const core::Vec3& position, float yaw, float pitch) {
    Player* p = AsPlayer(a);
    if (!p) return;
    p->Place(position, yaw, pitch);
    p->SetDeathState(kPlayerAlive);
    p->ResetHealth();
  };
  z.buyUpgrade = [](world::PlacedObject* a, uint8_t category, uint8_t level, uint16_t price) -> int {
    Player* p = AsPlayer(a);
    return p ? p->BuyUpgrade(category, level, price) : 0;
  };
  // Descriptions: the avatar's own, anything else as the layers below
  // describe it.
  gOtherDescribe = z.describe;
  // Tries the avatar first, then the actor, then the function saved in gOtherDescribe. The length
  // is written only when a record was built and the caller passed somewhere to put it, so a null
  // result leaves it unchanged.
  z.describe = [](world::PlacedObject* object, net::NetAddress zoneAddress, int* length) -> uint8_t* {
    if (Player* p = AsPlayer(object)) {
      uint8_t* record = p->BuildNetRecord(zoneAddress);
      if (record && length) *length = net::kDescribeCompactSpriteBytes;
      return record;
    }
    if (core::ClassRegistry::IsKindOf(object, game::kActorClassId)) {
      uint8_t* record = static_cast<game::Actor*>(object)->BuildNetRecord(zoneAddress);
      if (record && length) *length = net::kDescribeCompactSpriteBytes;
      return record;
    }
    return gOtherDescribe ? gOtherDescribe(object, zoneAddress, length) : nullptr;
  };
  world::SetZoneNetServices(z);

  world::ZoneServices zs = world::GetZoneServices();
  // Hands out the address of the avatar's own controller, not a copy, so changes made through it
  // act on the avatar.
  zs.movementControllerOf = [](core::NamedNode* member) -> core::PersistentObject* {
    Player* p = AsPlayer(member);
    return p ? &p->Movement() : nullptr;
  };
  world::SetZoneServices(zs);

  net::SessionServices s = net::GetSessionServices();
  s.damageAvatar = [](world::PlacedObject* a, int amount, int forced) {
    if (Player* p = AsPlayer(a)) p->TakeDamage(amount, forced != 0);
  };
  s.chatCommand = [](world::PlacedObject* a, int hostRights, const char* text) {
    if (Player* p = AsPlayer(a)) p->HandleChatCommand(text, hostRights != 0);
  };
  s.chatLine = [](world::PlacedObject* a, const char* text) {
    if (Player* p = AsPlayer(a)) p->SendChatLine(text);
  };
  // Needs no avatar, so the weapon set's function goes in directly without a wrapper.
  s.upgradePrice = UpgradePrice;
  net::SetSessionServices(s);

  net::ZoneTravelServices t = net::GetZoneTravelServices();
  t.writeFullState = [](uint8_t* message, int length) {
    Player* p = Player::Local();
    // WriteFullState is given no length, so this test is what keeps it inside the buffer. With a
    // shorter buffer or no local avatar the message is left untouched, and the caller is not told.
    if (p && length >= kFullAvatarRecordBytes) p->WriteFullState(message);
  };
  t.setPlayerArea = [](int32_t area) {
    const uint32_t bit = static_cast<uint32_t>(area);
    // The same single-bit rule as in setAvatarArea, applied to this machine's own avatar.
    if (Player* p = Player::Local(); p && bit != 0 && (bit & (bit - 1)) == 0) p->SetAreaBit(bit);
  };
  // The hook receives pitch before yaw, but Place takes yaw before pitch, so the two change places
  // in the call.
  t.setPlayerPlace = [](const core::Vec3& position, float pitch, float yaw) {
    if (Player* p = Player::Local()) p->Place(position, yaw, pitch);
  };
  net::SetZoneTravelServices(t);

  net::ClientServices client = net::GetClientServices();
  client.setLocalPlayerIdentity = [](net::NetAddress address, int slot, int32_t netId) {
    if (Player* p = Player::Local()) {
      p->SetIdentity(address, slot);
      p->SetNetId(netId);
    }
  };
  net::SetClientServices(client);

  game::LinkServices l = game::GetLinkServices();
  l.testCondition = [](core::PersistentObject* o, const char* text) -> int32_t {
    Player* p = AsPlayer(o);
    return p ? p->TestCondition(text) : 0;
  };
  // Text and style arrive in the opposite order to the one ShowMessage takes; the command service
  // below does the same swap.
  l.showMessage = [](core::PersistentObject* o, const char* text, int32_t style) {
    if (Player* p = AsPlayer(o)) p->ShowMessage(style, text);
  };
  l.showFixedMessage = [](core::PersistentObject* o, int32_t number) {
    if (Player* p = AsPlayer(o)) p->ShowFixedMessage(number);
  };
  // The pickup and command hooks answer 2 for an object that is not an avatar, whereas
  // testCondition answers 0.
  l.applyPickup = [](core::PersistentObject* o, const char* text, int32_t count) -> int32_t {
    Player* p = AsPlayer(o);
    return p ? p->ApplyPickup(text, count) : 2;
  };
  // Weapon, ammunition and inventory pickups of the links ('^' scripts):
  // what they add is what unlocks the shop's categories.
  l.pickUpWeaponItem = [](core::PersistentObject* o, const char* text, int32_t count) -> int32_t {
    Player* p = AsPlayer(o);
    return p ? PickUpWeaponItem(&p->Weapons(), text, count) : 2;
  };
  l.inventoryPickUp = [](core::PersistentObject* o, const char* text, int32_t count) -> int32_t {
    Player* p = AsPlayer(o);
    return p ? p->Items().PickUp(p, text, count) : 2;
  };
  // Reports 0 for every avatar, whatever the command did, because the outcome of ApplyCommand is
  // not passed on.
  l.applyCommand = [](core::PersistentObject* o, const char* text, int32_t value) -> int32_t {
    Player* p = AsPlayer(o);
    if (!p) return 2;
    p->ApplyCommand(text, value);
    return 0;
  };
  game::SetLinkServices(l);

  // Shots that disarm players reach the avatar's weapon set.
  SetWeaponSetLookup([](core::PersistentObject* o) -> WeaponSet* {
    // Returns the live weapon set, so a shot changes the avatar itself; null means that the object
    // hit has no such set.
    Player* p = AsPlayer(o);
    return p ? &p->Weapons() : nullptr;
  });

  game::CommandServices c = game::GetCommandServices();
  c.storeRespawnPoint = [](core::PersistentObject* o) {
    if (Player* p = AsPlayer(o)) p->StoreRespawnPoint();
  };
  c.clearRespawnPoint = [](core::PersistentObject* o) {
    if (Player* p = AsPlayer(o)) p->ClearRespawnPoint();
  };
  c.showMessage = [](core::PersistentObject* o, const char* text, int32_t style) {
    if (Player* p = AsPlayer(o)) p->ShowMessage(style, text);
  };
  game::SetCommandServices(c);
}

// Fills in the centre of the avatar found by the network layer, which need not be Player::Local().
// The three values are zeroed first, so without an avatar the listener sits at the origin.
void LocalListenerPosition(float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  Player* p = AsPlayer(net::FindLocalAvatar());
  if (!p) return;
  const core::Vec3& c = p->Movement().Data().centre;
  out[0] = c.x;
  out[1] = c.y;
  out[2] = c.z;
}

// Does nothing when a local player exists, so a second call neither leaks nor replaces it. Health
// is reset before SetLocal makes the object visible to the hooks above.
void CreateLocalPlayer() {
  if (Player::Local()) return;
  auto* p = new Player(false);
  p->ResetHealth();
  Player::SetLocal(p);
}

// Deleting null has no effect, so this may be called when there is no local player.
void DestroyLocalPlayer() { delete Player::Local(); }

}  // namespace player
