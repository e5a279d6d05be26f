// The host's network half of a zone: its subscribers and what it sends them
// every world update (each client's own avatar state and status panel, views
// of the other avatars and of the members, thinned for actors by distance and
// a per-second budget, the parts' states, descriptions of objects that appear
// and deletions of objects that leave, the threat reports), its members and
// member table, the avatars that arrive, are placed, driven, cross portals and
// are handed over, and the per-frame passes of the world update over a zone's
// lists. Main thread.
//
// Messages written here (offsets from the message start; header first):
//   14 subscribed      16 R  +4 u16 zone address, +6 two bytes 0, +8 zone name
//   30 delete replica  24 U  +4 u32 network id, +8 u32 cause (1 subscriber
//                            leaves, 0 object left), +12 i32 class id,
//                            +16 zone name
//   35 zone change     20 R  +4 destination name, +12 i32 area value,
//                            +16 u16 destination address, +18 two bytes 0
//   40 threat report    8 U  +4 u32: bits 0-15 smallest distance, 16-30 count
//   50 part states    n+15 U +4 zone name, +12 the parts' state bytes
// Messages read here: 13 subscribe (+4 u16 client address, +6 u16 slot, +8
// name), 15 leave (+4 u16 client address), 17 input (+4 slot, +8 the input
// record), 18 full avatar (the avatar's record), 19 place (+4 u16 client
// address, +8 destination name, +16 i32 area value, +20 three floats
// position, +32 yaw, +36 pitch), 31 describe (+4 u32 network id, +8 u16 the
// address to answer).
#pragma once

#include <cstdint>

#include "core/packed_name.h"
#include "core/vec3.h"
#include "net/net_message.h"
#include "world/collidable_object.h"

namespace core {
class ObjectList;
}

namespace net {
class RequestNodeC;
struct PlayerSlot;
}  // namespace net

namespace world {

class PlacedObject;
class Zone;

// Class ids the replication tells apart.
inline constexpr int kPlayerClassId = 50;
inline constexpr int kPlainProjectileClassId = 51;
inline constexpr int kTypedProjectileClassId = 92;
inline constexpr int kPropClassId = 100;
inline constexpr int kExplosiveClassId = 115;
inline constexpr int kDescribableClassId = 116;
// True for a member that is described again on a client's request: a kind
// of the describable class, or of a class whose members describe themselves
// (avatars, actors, props, explosives, projectiles). No class of ours is
// the describable class itself, and a client that subscribes after an
// avatar arrived learns of it only this way.
bool IsDescribedOnRequest(const PlacedObject* member);
inline constexpr int kBallisticProjectileClassId = 41;
inline constexpr int kHomingProjectileClassId = 126;

// Tuning of the actor thinning: records of actors farther than the square
// root of kThinningDistanceSq from a remote subscriber's player go out with
// falling chance, and about kActorBudget records per second go to each.
inline constexpr float kThinningDistanceSq = 2500.0f;
inline constexpr int kActorBudget = 60;
// A part-state message asks no further parts once this many bytes are
// written; each part writes at most kMaxPartStateBytes.
inline constexpr int kPartStateSoftLimit = 200;
inline constexpr int kMaxPartStateBytes = 40;
inline constexpr int kPartStateBufferBytes = 256;
inline constexpr int kThreatPeriodMs = 1000;
// Miss reports of input for an avatar that is not in the zone.
inline constexpr int kInputMissReports = 8;

// What the zones ask of the game objects they replicate: the avatar (player)
// and the members (actors, projectiles, props, explosives). Every record is
// a buffer the object owns, with room for the 4-byte header ahead of its
// fields; the zone writes the destination, kind and length (and, where the
// replication says so, its address at offset 8) and sends it. Each entry may
// be null: the zone then does without (null records, no change).
struct ZoneNetServices {
  // Avatars.
  net::NetAddress (*avatarClientAddress)(PlacedObject* avatar) = nullptr;
  int (*avatarSlot)(PlacedObject* avatar) = nullptr;
  // The identity the host gave the player: its client address, slot and
  // the network id its welcome carried.
  void (*setAvatarIdentity)(PlacedObject* avatar, net::NetAddress clientAddress, int slot, int32_t netId) = nullptr;
  int32_t (*avatarArea)(PlacedObject* avatar) = nullptr;
  void (*setAvatarArea)(PlacedObject* avatar, int32_t area) = nullptr;
  // The movement controller's current and previous positions.
  void (*avatarPositions)(PlacedObject* avatar, core::Vec3* current, core::Vec3* previous) = nullptr;
  void (*setAvatarPrevious)(PlacedObject* avatar, const core::Vec3& previous) = nullptr;
  uint8_t* (*dueOwnerRecord)(PlacedObject* avatar) = nullptr;   // kind 0, 56 bytes
  uint8_t* (*dueStatusRecord)(PlacedObject* avatar) = nullptr;  // kind 1, 28 bytes
  uint8_t* (*duePublicRecord)(PlacedObject* avatar) = nullptr;  // kind 6, 21 bytes
  void (*fillPlayerEntry)(PlacedObject* avatar, net::PlayerSlot* slot) = nullptr;
  void (*packNetState)(PlacedObject* avatar) = nullptr;
  // The input record of a kind-17 message (its bytes from offset 8).
  void (*applyRemoteInput)(PlacedObject* avatar, const uint8_t* record, int length) = nullptr;
  // A new avatar read from a kind-18 message for the sender's client address
  // and slot (the connection's, not the record's); null when the record is
  // bad.
  PlacedObject* (*readFullAvatar)(const uint8_t* message, int length, net::NetAddress clientAddress,
                                  int slot) = nullptr;
  // Position and previous position, angles; revived with full health.
  void (*placeAvatar)(PlacedObject* avatar, const core::Vec3& position, float yaw, float pitch) = nullptr;
  int (*buyUpgrade)(PlacedObject* avatar, uint8_t category, uint8_t level, uint16_t price) = nullptr;
  // Members: the update record (null: none), the state word and timer, the
  // hold flag, the destroyed flag, whether an update is pending, and the
  // record an actor has due (null: none).
  uint8_t* (*updateRecord)(PlacedObject* member) = nullptr;
  // A prop's 10-byte keep-alive record (null: none).
  uint8_t* (*keepAliveRecord)(PlacedObject* member) = nullptr;
  int32_t (*stateWord)(PlacedObject* member) = nullptr;
  int32_t (*netTimer)(PlacedObject* member) = nullptr;
  int (*holdFlag)(PlacedObject* member) = nullptr;
  int (*isDestroyed)(PlacedObject* member) = nullptr;
  int (*updatePending)(PlacedObject* member) = nullptr;
  uint8_t* (*actorDueRecord)(PlacedObject* member) = nullptr;
  // The description record of an object for a zone's address (null: none),
  // and its length in bytes (header included).
  uint8_t* (*describe)(PlacedObject* object, net::NetAddress zoneAddress, int* length) = nullptr;
  // An actor goes back to the match it belongs to.
  void (*attachToOwnerMatch)(PlacedObject* actor) = nullptr;
  // A game variable set to 1 (a zone's leave variable).
  void (*setGameVariable)(const char* name, int32_t value) = nullptr;
};
const ZoneNetServices& GetZoneNetServices();
void SetZoneNetServices(const ZoneNetServices& services);
void ResetZoneNetServices();

// The chance that an actor's due record goes to a subscriber that was sent
// sentThisSecond actor records this second, the actor being distanceSq from
// the subscriber's player: 1 for the host's own client, else falling with
// distance past the thinning distance and with the budget used.
float ActorSendChance(net::NetAddress subscriber, int sentThisSecond, float distanceSq);

// Installs the zones' network hooks (world start-up).
void InstallZoneNet();

// Subscribers.
void AddSubscriber(Zone* zone, const uint8_t* message, int length);
void SendSubscribed(Zone* zone, const net::RequestNodeC* record);
void SendSubscribedToAll(Zone* zone);
void RemoveSubscriber(Zone* zone, net::NetAddress address, int deleteReplicas);
void SendDeleteReplicas(Zone* zone, const net::RequestNodeC* record);
int CountSubscribers(Zone* zone);
// Frees the zone's network state (its subscribers, pending transfers).
void DeleteZoneNet(Zone* zone);

// Sending.
void SendDescriptionTo(Zone* zone, PlacedObject* object, net::NetAddress address);
void BroadcastDescription(Zone* zone, PlacedObject* object, net::NetAddress exceptAddress);
void BroadcastDescriptionToAll(Zone* zone, PlacedObject* object);
// message: a whole message of `length` bytes (at most 255).
void SendToAllSubscribers(Zone* zone, uint8_t* message, int length);
void SendToReadySubscribers(Zone* zone, uint8_t* message, int length);
void SendStateToSubscribers(Zone* zone);
void ReportPlayerDistance(Zone* zone, int slot, float distance);
void ReportPlayerThreats(Zone* zone, int ms);
// The slot's report word of the current period (0 outside 0..15).
uint32_t GetPlayerReport(Zone* zone, int slot);
// Client side: a kind-50 message for the zone.
void ApplySubObjectState(Zone* zone, const uint8_t* message, int length);

// Members.
void AddMember(Zone* zone, PlacedObject* object);
void RemoveMember(Zone* zone, PlacedObject* object);
void DiscardMember(Zone* zone, PlacedObject* object);
void ForgetMember(Zone* zone, PlacedObject* object);
void MoveMemberTo(Zone* zone, PlacedObject* object, Zone* destination);
void AnswerDescribeRequest(Zone* zone, const uint8_t* message, int length);

// Avatars.
void AddArrivingAvatar(Zone* zone, PlacedObject* avatar);
void AdmitArrivingAvatars(Zone* zone);
void ApplyAvatarInput(Zone* zone, const uint8_t* message, int length);
void PlaceAvatar(Zone* zone, const uint8_t* message, int length);
void CheckAvatarPortals(Zone* zone);
void TransferMember(Zone* zone, PlacedObject* avatar, const core::PackedName& destination);
void FlushPendingTransfers(Zone* zone);
void HandOverAvatar(Zone* zone, PlacedObject* avatar, const core::PackedName& destination, net::NetAddress address);
void DeleteAvatarByAddress(Zone* zone, const net::PlayerSlot* slot);
PlacedObject* FindAvatar(Zone* zone, net::NetAddress address);
int CountPendingTransfers(Zone* zone);

// Player slots in turn from the shared cursor, for the actors.
int FirstPlayerSlot(Zone* zone);
int NextPlayerSlot(Zone* zone, int first, int current);

// The member messages a zone hands over (13, 15, 17, 18, 19, 31).
void HandleMemberMessage(Zone* zone, const uint8_t* message, int length, int connectionIndex);

// The world update's passes over one zone (loaded zones only).
void UpdateZoneObjects(Zone* zone, int ms, float seconds);
void UpdateZoneMembers(Zone* zone, int ms, float seconds);
void UpdateZoneAvatars(Zone* zone, int ms, float seconds);
void FileZoneStaticObjects(Zone* zone);
void FileZoneDynamicObjects(Zone* zone);
void ReturnActorsToMatch(Zone* zone);

// Back to the start, for tests.
void ResetZoneNetForTests();

}  // namespace world
