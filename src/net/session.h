// The session layer: which machine is the host, the peers that joined, the
// network address of every named world object (zones and match controllers)
// with reference counts and release timers, the network ids of zone members,
// the welcome of joining peers and the drop of leaving ones. Only the host hands
// out addresses; a client's live table mirrors the host's announcements. One
// session per transport context. Main thread.
#pragma once

#include <cstdint>

#include "core/packed_name.h"
#include "net/net_message.h"

namespace world {
class PlacedObject;
class Zone;
}  // namespace world

namespace net {

struct PlayerSlot;

// Seconds a released name stays loaded without holders.
inline constexpr float kReleaseSeconds = 5.0f;
// A released name that is looked up again stays at least this long.
inline constexpr float kLookupKeepSeconds = 2.0f;
// The timer of a name in use.
inline constexpr float kTimerInUse = -1.0f;

// What the session asks of the layers around it: zones (world), avatars and
// chat (player), the client layer, match controllers and the front end. The
// owning layer installs its functions; until then each entry answers with the
// neutral value stated beside it. The zone entries start with the world's own
// zones (tests replace them by fakes); a reset goes back to those.
struct SessionServices {
  // The zone of the name, loading it when `load` is set; null when there is
  // no such zone (no zone file). Neutral: null.
  world::Zone* (*findZone)(const core::PackedName& name, int load) = nullptr;
  // Binds a zone to its network address (the zone enters the world-object
  // table and is activated once loaded).
  void (*bindZoneAddress)(world::Zone* zone, NetAddress address) = nullptr;
  // Hands a game message to a zone, as if it had been addressed to it.
  void (*zoneMessage)(world::Zone* zone, const ReceivedMessage& message) = nullptr;
  // Every zone forgets the player's avatar and subscription (a dropped peer).
  void (*dropPlayerEverywhere)(PlayerSlot* slot) = nullptr;
  // The avatar in play with that client address in the named zone (loaded
  // when needed). Neutral: null.
  world::PlacedObject* (*findAvatar)(const core::PackedName& zone, NetAddress avatarAddress) = nullptr;
  // Damage to an avatar; forced damage passes every protection.
  void (*damageAvatar)(world::PlacedObject* avatar, int amount, int forced) = nullptr;
  // A chat command (text starts with '.') or a chat line said aloud by an
  // avatar; hostRights is 1 only for the host's own player.
  void (*chatCommand)(world::PlacedObject* avatar, int hostRights, const char* text) = nullptr;
  void (*chatLine)(world::PlacedObject* avatar, const char* text) = nullptr;
  // The host's price of an upgrade (category byte, level byte as sent);
  // -1 when the shop has no such upgrade. Neutral: -1 (every purchase refused).
  int (*upgradePrice)(int category, int level) = nullptr;
  // A new match controller for the name at the address; 1 made. Neutral: 0.
  int (*createMatchController)(const core::PackedName& name, NetAddress address) = nullptr;
  // The world object of the address hands its actors back to their matches,
  // or saves what it keeps (a zone its parts, a controller its player units).
  void (*returnActors)(NetAddress address) = nullptr;
  void (*saveWorldObject)(NetAddress address, const char* directory) = nullptr;
  // The client layer: own client address, local player slot and avatar id.
  void (*setClientAddress)(NetAddress address) = nullptr;
  void (*setLocalPlayerSlot)(int slot, int id) = nullptr;
  // The front end leaves the menus into the network game (after a welcome).
  void (*startNetworkGame)() = nullptr;
};

const SessionServices& GetSessionServices();
void SetSessionServices(const SessionServices& services);
void ResetSessionServices();

void StartSession();
void EndSession();
// Unloads every named object without saving, then ends and starts again.
void ResetSession();

// The next network id of this machine: the session stamp in the top 4 bits.
int32_t NewNetId();

void RequestNameAddress(const core::PackedName& name);
void AnnounceNameAddress(const core::PackedName& name, NetAddress address);
void StoreNameAddress(const core::PackedName& name, NetAddress address);
// Take and drop a reference for this machine's own player.
void AcquireName(const core::PackedName& name);
void ReleaseName(const core::PackedName& name);
// The address of a named object, or kNoAddress.
NetAddress LookupNameAddress(const core::PackedName& name);
NetAddress FindNameAddress(const core::PackedName& name);
// The same for the name of a zone's navigation-graph reference.
void AcquireGraphName(const char* referenceName);
void ReleaseGraphName(const char* referenceName);
// The host's per-frame countdown of released names.
void UpdateUnloadTimers(int ms, float seconds);

void ReturnNamedZoneActors();
void SaveNamedWorldObjects(const char* directory);

// Session state, for the layers above and for tests.
int IsSessionHost();
NetAddress GetHostSessionAddress();  // kNoAddress until set
NetAddress GetLocalPeerAddress();
NetAddress GetOwnClientAddress();
int GetJoinCounter();
uint32_t GetSessionStamp();
int GetLocalPlayerSlotIndex();
// Reference count and release timer of a name in the live or released table;
// false when it has no entry.
bool GetNameEntryState(const core::PackedName& name, int* refCount, float* timer, bool* released);
int CountPeerNodes();

}  // namespace net
