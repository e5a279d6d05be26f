// The host's director of one named territory: a spawn node of the root
// navigation graph whose sub-graph lists the territory's nodes. It keeps the
// territory's units while their zones are unloaded, hands them back when a
// zone is live again, counts its units per node, hears the slot groups'
// positions, and once a second weighs each occupied slot's budget against the
// units near it and queues spawns (a path unit or a spawn-table run). Its
// units are kept in a unit file named after it. Host only; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/named_node.h"
#include "core/packed_name.h"
#include "core/vec3.h"

namespace core {
class ObjectList;
}
namespace world {
class NamedRef;
class ObjectHandle;
class PathNamedRef;
class PlacedObject;
class SpawnZoneNode;
class Zone;
class ZoneGraph;
class ZoneNode;
}  // namespace world

namespace game {

class Actor;

inline constexpr int kMatchSlots = 16;
// A kind-41 message holds at most this many records (its length has 9 bits).
inline constexpr int kMaxContentsRecords = 20;
// Contents received: more records than this are refused.
inline constexpr int kMaxReceivedRecords = 32;
inline constexpr int kContentsRecordBytes = 24;
inline constexpr float kDefaultSpawnDelay = 15.0f;
// The pause a slot keeps after it queued a spawn, on top of the delay.
inline constexpr float kSlotPauseSeconds = 7.0f;
inline constexpr int32_t kNodeBusy = 1;
// The look every path unit of a controller wears.
inline constexpr const char* kPathUnitLook = "grunt";

struct MatchNodeRecord {
  uint8_t unitCount = 0;
  uint8_t stamp = 0;
  uint32_t flags = 0;
};

struct MatchSubscriber {
  int16_t address = -1;
  int32_t groupId = 0;
};

struct PendingSpawn {
  int32_t node = 0;
  float seconds = 0.0f;
};

struct SlotTimer {
  float seconds = 0.0f;
  int32_t ready = 1;
};

class MatchController;

// What the controller asks of the rest of the host; the real engine answers
// by default, tests install their own (a null entry restores the real one).
struct MatchServices {
  // The zone of that name is live (its name has a network address).
  bool (*zoneLive)(const core::PackedName& zone) = nullptr;
  int (*send)(std::span<const uint8_t> message) = nullptr;
  // A path unit from the template for node k; true when one joined the units.
  bool (*spawnTemplate)(MatchController& controller, const char* pathName, const core::PackedName& zone,
                        int32_t node) = nullptr;
  // The loaded zone of that name (never loads one).
  world::Zone* (*findZone)(const core::PackedName& zone) = nullptr;
  // The connection index of the host's own peer.
  int (*localIndex)() = nullptr;
};
const MatchServices& GetMatchServices();
void SetMatchServices(const MatchServices& services);
void ResetMatchServices();

// The budget of a node whose own budget is -1: the setting of this name
// (a count 0..255), 4 without one.
inline constexpr const char* kNodeBudgetSetting = "NodeSpawnBudget";
inline constexpr int32_t kDefaultNodeBudget = 4;
void SetDefaultNodeBudget(int32_t budget);
int32_t DefaultNodeBudget();
// Reads the setting (a bad value is logged and leaves the default).
void LoadNodeBudgetSetting();
// The delay shared by all controllers: set by each primary slot's
// evaluation, used by the secondary slots.
float LastSpawnDelay();
void SetLastSpawnDelay(float seconds);

class MatchController : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  MatchController();
  ~MatchController() override;

  // Names the controller, enters it in the world-object table, finds its
  // home spawn node and graph, then loads the saved units or runs every
  // spawn table. Stops (logged) when the home node or graph is missing.
  void Start(uint16_t address, const core::PackedName& name);
  // The part of Start after the home node is found: the graph's node records,
  // the home node's tables, the list, the units. Null home or graph: nothing.
  void Begin(world::SpawnZoneNode* home, world::ZoneGraph* graph, const char* savedDirectory);
  void Update(int dtMs, float dtSeconds);
  // A game message addressed to the controller, `length` bytes available,
  // from the connection of that index. The controller may delete itself
  // (kind 34): the caller must not touch it afterwards.
  void HandleNetMessage(const uint8_t* message, int length, int connectionIndex);
  bool SavePlayerUnits(const char* directory);
  bool LoadPlayerUnits(const char* directory);
  // A path unit on the named path in the zone; the node is that of the
  // source reference in the graph (-1 without one).
  bool SpawnUnit(const char* pathName, const core::PackedName& zone, const world::NamedRef* source);

  // The defence pass, run once a second by Update.
  void DefencePass();
  // Units counted near node s (breadth-first, through nodes whose zones are
  // not live), spending at most `budget`.
  int32_t CountNearbyUnits(int32_t s, int32_t budget);
  void QueueSpawn(int32_t node, float delay, int32_t slot);
  void ProcessPending(float dtSeconds);
  void BroadcastContents();
  void ReattachUnits();
  // Builds the path unit for SpawnUnit and the template spawns: path, look,
  // creature, into the units list.
  bool SpawnPathUnit(const char* pathName, const core::PackedName& zone, int32_t node);

  uint16_t Address() const { return address_; }
  core::ObjectList* Units() const { return units_.get(); }
  world::SpawnZoneNode* HomeNode() const { return home_; }
  world::ZoneGraph* Graph() const { return graph_; }
  int32_t NodeCount() const { return static_cast<int32_t>(nodes_.size()); }
  MatchNodeRecord& Node(int32_t i) { return nodes_[static_cast<size_t>(i)]; }
  const std::vector<PendingSpawn>& Pending() const { return pending_; }
  const MatchSubscriber& Subscriber(int i) const { return subscribers_[i]; }
  // The unit file's path for a directory; false when it does not fit.
  bool UnitFilePath(const char* directory, char* out, int size) const;

  int32_t primaryPresent[kMatchSlots] = {};
  int32_t secondaryPresent[kMatchSlots] = {};
  core::Vec3 primaryPosition[kMatchSlots];
  core::Vec3 secondaryPosition[kMatchSlots];
  std::unique_ptr<world::ObjectHandle> primaryLocation[kMatchSlots];
  std::unique_ptr<world::ObjectHandle> secondaryLocation[kMatchSlots];
  SlotTimer slotTimer[kMatchSlots];
  int32_t statusTimer = 0;
  int32_t defenceTimer = 0;
  int32_t templateNode = -1;
  int32_t tableNode = -1;

 private:
  void EvaluateSlot(int32_t slot, const world::ObjectHandle* location, bool primary, int32_t* budget);
  void OnContents(const uint8_t* m, int length);
  void OnSubscribe(const uint8_t* m);
  void OnUnitMoved(const uint8_t* m);
  void OnRelease(const uint8_t* m);
  // The slot's new location: the index under the node's and the graph's
  // own reference names.
  std::unique_ptr<world::ObjectHandle> MakeLocation(int32_t node, int32_t index) const;
  int32_t NodeIndexOf(const world::ObjectHandle* location) const;
  uint8_t NextStamp();

  uint16_t address_ = 0xFFFF;
  std::unique_ptr<core::ObjectList> units_;
  world::SpawnZoneNode* home_ = nullptr;
  std::unique_ptr<world::PathNamedRef> homeRef_;
  world::ZoneGraph* graph_ = nullptr;
  std::vector<MatchNodeRecord> nodes_;
  MatchSubscriber subscribers_[kMatchSlots];
  std::vector<PendingSpawn> pending_;
  uint8_t stampCounter_ = 0;
};

// Every started controller (a list without a lock).
core::ObjectList* MatchControllerList();
// The first controller of the list that is exactly a controller with that
// address; null.
MatchController* FindMatchControllerByAddress(int16_t address);
// An actor leaves its zone for the match of its owner address (a zone that
// unloads, or a crossing into a zone that is not live). An owner that is no
// controller, and owner -1, send the actor to the deletion list (it may be
// inside its own update).
void AttachToOwnerMatch(world::PlacedObject* actor);

// Console commands.
void SpawnPlayerUnitCommand(const char* text);
void SendRunSpawnTable(core::PersistentObject* object, const char* tableName);
void SendRunSpawnTableByIndex(const char* text);
// The session, the world update and the zones reach the controllers here.
void InstallMatchServices();

}  // namespace game
