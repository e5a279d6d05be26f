// Zone travel and zone subscriptions, client side: the client stays
// subscribed to the zone its player is in and to that zone's neighbours,
// names without an address are asked for and queued, the host's zone change
// orders move the player, and entering a zone makes it current. Main thread.
//
// Messages written here (offsets from the message start; header first):
//   13 subscribe   16 R  to the zone: +4 u16 own client address, +6 u16 own
//                        slot, +8 eight bytes 0
//   15 leave        6 R  to the zone: +4 u16 own client address
//   19 travel      40 R  to the current zone: +4 u16 own client address,
//                        +6 two bytes 0, +8 target name, +16 i32 area mask,
//                        +20 three floats position, +32 f32 yaw, +36 f32 pitch
//   18 full avatar 416 R to the current zone: the local player's full state
// Messages read here: 14 subscribed (+4 u16 zone address, +8 zone name), 35
// zone change (+4 target name, +12 i32 area value, +16 u16 target address).
#pragma once

#include <cstdint>

#include "core/packed_name.h"
#include "core/vec3.h"
#include "net/net_message.h"
#include "net/request_node.h"

namespace world {
class BspOwner;
class Zone;
}  // namespace world

namespace net {

inline constexpr int kZoneStateCurrent = 1;
inline constexpr int kZoneStateNeighbour = 2;
inline constexpr int kFullAvatarBytes = 416;

// What zone travel asks of the player layer: the local player's full state
// (kind 18), its area value and its place. A missing entry sends a full
// avatar of zeros after the header and leaves the player as it is.
struct ZoneTravelServices {
  void (*writeFullState)(uint8_t* message, int length) = nullptr;
  void (*setPlayerArea)(int32_t area) = nullptr;
  void (*setPlayerPlace)(const core::Vec3& position, float pitch, float yaw) = nullptr;
  // The own-avatar display's position and angles.
  void (*displayPlace)(core::Vec3* position, float* pitch, float* yaw) = nullptr;
};
const ZoneTravelServices& GetZoneTravelServices();
void SetZoneTravelServices(const ZoneTravelServices& services);

void EnterZone(world::Zone* zone, int32_t areaMask);
void TravelToZone(const core::PackedName& name, int32_t areaMask, bool hasPosition, const core::Vec3& position,
                  float pitch, float yaw, bool leaveOnly);
void SendActionForZone(world::Zone* zone, bool leaveOnly, int32_t areaMask, const core::Vec3* position, float pitch,
                       float yaw);
void SubscribePendingZones();
void HandleZoneSubscribed(const ReceivedMessage& message);
void HandleZoneChangeOrder(const ReceivedMessage& message);
// Sends kind 15 and releases the name of every subscribed zone, and empties
// the list (a reset of the client).
void LeaveAllZones();
// Frees the lists without sending anything (the client's shut-down).
void DeleteZoneLists();

// State, for the client frame, the dispatcher and tests.
world::Zone* GetClientZone();
NetAddress GetCurrentZoneAddress();
const core::PackedName& GetCurrentZoneName();
NetAddress GetWaitingToEnterAddress();
const RequestNodeB* GetSubscribedZones();  // newest first
int CountPendingZoneNames();
bool IsPendingZoneName(const core::PackedName& name);
world::BspOwner* GetClientBspOwner();
void ReleaseClientBspOwner();
void ResetZoneTravelForTests();

}  // namespace net
