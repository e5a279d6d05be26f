// Zones: one area of the world, loaded by name. A zone is a model group that
// carries the area's meshes and BSP trees, its fixed parts, the names of its
// neighbour zones and the navigation graphs that cover it. Zones are made by
// FindOrLoadZone, read on the loader thread, handed back to the main thread
// through the deferred-call queue, made active on the host once they are
// loaded and bound to an address, and unloaded with their part states saved.
// Everything but Load and FinishLoad runs on the main thread; accessors of
// loaded data wait until the zone is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object_list.h"
#include "core/packed_name.h"
#include "world/model_group.h"
#include "world/named_ref.h"
#include "world/object_ref.h"
#include "world/zone_graph.h"

namespace core {
class PairHashMap;
}

namespace world {

class BspOwner;
class Mesh;
class PlacedObject;

// The zone member name is made from the zone name by this pattern, in the
// zone data source and (the same member name) in the world-BSP source.
inline constexpr const char* kZoneFilePattern = "%s.zon";
// The part-state file of a zone inside a directory: "<directory>/<name>.zps".
inline constexpr const char* kPartStateSuffix = ".zps";
// Counts a zone file may declare.
inline constexpr int32_t kMaxZoneParts = 4096;
inline constexpr int32_t kMaxZoneGraphRefs = 256;
// A game message addressed to a zone has its header and the zone's fixed
// fields; shorter ones are dropped.
inline constexpr int kZoneMessageMinLength = 4;
// The connection index with which the host's own session hands a message to
// a zone directly (not through a connection).
inline constexpr int kZoneLocalSender = -2;
// Bits of the members' hash table: 2^8 buckets.
inline constexpr int kZoneMemberTableExponent = 8;

// What zones ask of the layers above them. Each entry may be null: the zone
// then does without (neutral answers in brackets). Installed at start-up by
// the owning layers; reset for tests.
struct ZoneServices {
  // Collision: inserts the entries the loader thread queued.
  void (*applyDeferredCollisionInserts)() = nullptr;
  // Replication: the subscribed message to every subscriber of an activated
  // zone; the subscriber records are deleted with the zone.
  void (*sendSubscribed)(Zone* zone) = nullptr;
  void (*deleteSubscribers)(Zone* zone) = nullptr;
  // The world-object table (the zone under its address).
  void (*registerWorldObject)(uint16_t address, Zone* zone) = nullptr;
  void (*unregisterWorldObject)(uint16_t address, Zone* zone) = nullptr;
  // Members: actors handed back to their matches when the zone unloads.
  void (*returnActorsToMatch)(Zone* zone) = nullptr;
  // Slot groups and graph names of the zone's graph references.
  void (*acquireSlotGroup)(const NamedRef* reference) = nullptr;
  void (*acquireGraphName)(const NamedRef* reference) = nullptr;
  void (*releaseGraphName)(const NamedRef* reference) = nullptr;
  // Saved games: the directory that holds saved states for a zone name
  // (null: none), the working directory ("" when not installed) and the
  // record of a zone saved there.
  const char* (*findSavedPlayerDirectory)(const core::PackedName& name) = nullptr;
  const char* (*workingDirectory)() = nullptr;
  void (*addSavedPlayer)(const core::PackedName& name) = nullptr;
  // Sprite sets named in the preload set, while spawning is on (off).
  bool (*spawningEnabled)() = nullptr;
  void (*preloadSpriteSet)(const char* name) = nullptr;
  // Entering a zone on the client.
  void (*stopAllSounds)(int32_t soundNumber) = nullptr;
  void (*refileDecals)(Zone* zone) = nullptr;
  // The movement controller of a member (an avatar), or null.
  core::PersistentObject* (*movementControllerOf)(core::NamedNode* member) = nullptr;
  // The program's shut-down, asked for on the main thread.
  void (*requestShutdown)() = nullptr;
  // Messages whose handlers live with the members and the replication
  // (subscribe, unsubscribe, input, arrival, placement, describe); dropped
  // when not installed.
  void (*handleMemberMessage)(Zone* zone, const uint8_t* message, int length, int connectionIndex) = nullptr;
  // The player slot a connection speaks for (-1: none); kills and upgrades
  // are taken only for the sender's own slot.
  int (*playerSlotOfConnection)(int connectionIndex) = nullptr;
  void (*killPlayers)(int slot) = nullptr;
  // 0 when the zone has no avatar in play for the slot.
  int (*buyUpgrade)(Zone* zone, int slot, uint8_t item, uint8_t level, uint16_t price) = nullptr;
};
const ZoneServices& GetZoneServices();
void SetZoneServices(const ZoneServices& services);
void ResetZoneServices();

// Set when a zone is deleted; the world update clears it.
bool IsZoneUnloadedFlagSet();
void SetZoneUnloadedFlag(bool value);

class Zone : public ModelGroup {
 public:
  DECLARE_PERSISTENT_CLASS();

  // With `attach` the zone joins the zone folder.
  explicit Zone(bool attach = false);
  // Waits until loaded, leaves the deferred-call queue, then frees the parts,
  // trees, sets, references, meshes and lists.
  ~Zone() override;

  // The zone file (loader thread), then FinishLoad. Stored form, v = the
  // file's version, after the model-object part:
  //   v >= 53  int32 push-mesh flag; nonzero: a named Mesh (pushMesh)
  //   v >= 63  int32 retired-object flag; nonzero: a named object, dropped
  //            int32 partCount; int32 soundNumber
  //            partCount part objects (v < 36: retired parts left out)
  //   v >= 1   three NameIdSet objects;  v >= 12 neighbourZones;
  //   v >= 4   preloadSet;  2 <= v < 15 a packed name, dropped
  //   v >= 8   string note;  v < 93 int32, dropped
  //   v >= 37  a named Mesh (worldMesh)
  //   v >= 47  int32 area-mesh flag; nonzero: a named Mesh (areaMesh)
  //   v >= 31  int32 graphRefCount; that many path references
  //   v >= 69  int32 deferBspBuild;  v >= 86 string leaveVariable
  bool Load(core::Stream& stream) override;
  // Writes the same layout (the sample world's writer; the game itself
  // writes no zone file).
  bool Save(core::Stream& stream) override;

  // Node name and packed name together.
  void SetName(const char* text) override;
  core::ObjectList* DefaultList() override;
  // Sets the loaded flag and hands the zone to the main thread.
  void MarkLoaded() override;
  // Main thread, from RunDeferredCalls: activates a networked zone, then
  // discards a zone whose load was cancelled.
  void OnLoaded() override;

  // Loader thread: the trees, the preload set, then Start on every part.
  void FinishLoad();
  // The client makes the zone current.
  void Enter();
  // Reads the world tree from the world-BSP source. On the loader thread a
  // stream that cannot be opened only marks the zone, and the main thread
  // shuts down when it takes the zone over; elsewhere it shuts down at once.
  bool LoadWorldBsp();
  void StopParts();
  void BindAddress(uint16_t address);
  void Activate();
  // Host: ends the zone (deleting it) unless it never became active, in
  // which case only its load is cancelled. The zone must not be used after.
  void Unload(bool saveParts);
  bool SaveParts(const char* directory);
  bool LoadParts(const char* directory);
  // The part-state file of this zone in the directory; false for an unsafe
  // zone name or an over-long path.
  bool MakePartStateFileName(const char* directory, std::string* out) const;

  const core::PackedName& GetNameId() const { return nameId_; }
  core::ObjectList* GetActiveList() { return lists_[kActive].get(); }
  core::ObjectList* GetMemberList() { return lists_[kMembers].get(); }
  core::ObjectList* GetArrivalList() { return lists_[kArrivals].get(); }
  core::ObjectList* GetAvatarsInPlay() { return lists_[kAvatarsInPlay].get(); }
  core::ObjectList* GetRemovedList() { return lists_[kRemoved].get(); }
  core::ObjectList* GetToDeleteList() { return lists_[kToDelete].get(); }
  core::NameIdSet* GetNeighbourZones();
  core::NameIdSet* GetPreloadSet();
  // Shuts down (and answers null) when the zone has no world tree.
  BspOwner* GetWorldBsp();
  BspOwner* AcquireWorldBsp();
  // Built from zoneMesh on first use; null (logged) without a zone mesh.
  BspOwner* GetPortalBsp();
  BspOwner* GetPushSurfaceBsp();
  void ClearWorldBspDecals();
  void BuildAreaBsp();
  void BuildPortalBsp();
  // Without waiting (the current world; tests).
  BspOwner* WorldBspNoWait() const { return worldBsp_; }
  // The area tree, built from areaMesh when missing; null without one.
  BspOwner* GetAreaBsp() {
    if (!areaBsp_ && areaMesh_) BuildAreaBsp();
    return areaBsp_;
  }
  core::PersistentObject* FindPartObject(const char* name);
  // The movement controller of the first avatar in play, then of the first
  // arrival, that has one other than `controller`; null for none.
  core::PersistentObject* FindOtherAvatar(const core::PersistentObject* controller);
  // A copy of the reference of the region node under the point (the caller
  // deletes it with DeleteChain), or null.
  NamedRef* FindNodeAt(const core::Vec3& point);
  // Game messages addressed to the zone's address; the zone may be deleted
  // inside (an unload): callers must not touch it afterwards.
  void HandleNetMessage(const uint8_t* message, int length, int connectionIndex);

  bool IsNetworked() const { return networked_ != 0; }
  bool IsActive() const { return active_ != 0; }
  uint16_t Address() const { return address_; }
  int32_t SoundNumber() const { return soundNumber_; }
  int32_t PartCount() const { return static_cast<int32_t>(parts_.size()); }
  ObjectRef* GetPart(int32_t i) const;
  void AddPart(std::unique_ptr<ObjectRef> part) { parts_.push_back(std::move(part)); }
  int32_t GraphRefCount() const { return static_cast<int32_t>(graphRefs_.size()); }
  PathNamedRef* GetGraphRef(int32_t i) const;
  void AddGraphRef(PathNamedRef* reference);
  const char* LeaveVariable() const { return leaveVariable_.empty() ? nullptr : leaveVariable_.c_str(); }
  void SetLeaveVariable(const char* name) { leaveVariable_ = name ? name : ""; }
  const std::string& Note() const { return note_; }
  bool DeferBspBuild() const { return deferBspBuild_ != 0; }
  void SetDeferBspBuild(bool defer) { deferBspBuild_ = defer ? 1 : 0; }
  void SetSoundNumber(int32_t n) { soundNumber_ = n; }
  Mesh* WorldMesh() const { return worldMesh_.get(); }
  Mesh* ZoneMesh() const { return zoneMesh_; }
  Mesh* PushMesh() const { return pushMesh_.get(); }
  Mesh* AreaMesh() const { return areaMesh_.get(); }
  // Writers' setters: the zone takes the meshes over.
  void SetWorldMesh(std::unique_ptr<Mesh> mesh);
  void SetPushMesh(std::unique_ptr<Mesh> mesh);
  void SetAreaMesh(std::unique_ptr<Mesh> mesh);
  // A world tree made elsewhere (tests, tools); the zone holds one reference.
  void SetWorldBsp(BspOwner* owner);
  void SetNeighbourZones(std::unique_ptr<core::NameIdSet> set) { neighbourZones_ = std::move(set); }
  void SetPreloadSet(std::unique_ptr<core::NameIdSet> set) { preloadSet_ = std::move(set); }
  // True when the loader could not read the zone file.
  bool LoadFailed() const { return loadFailed_ != 0; }
  void SetLoadFailed() { loadFailed_ = 1; }
  core::PairHashMap* MemberTable() const { return memberTable_.get(); }
  int32_t ThreatTimer() const { return threatTimer_; }
  void SetThreatTimer(int32_t ms) { threatTimer_ = ms; }

 private:
  enum { kActive, kMembers, kArrivals, kAvatarsInPlay, kRemoved, kToDelete, kListCount };
  struct BspRelease {
    void operator()(BspOwner* owner) const;
  };

  // Deletes the zone and raises the zone-unloaded flag.
  void Discard();
  void ReleaseTree(BspOwner** tree);
  // Takes the zone out of the world's object table once (no-op when it is
  // not in it).
  void LeaveAddress();
  // Takes worldMesh and zoneMesh from the model's meshes by the version.
  void AssignMeshes(int32_t version);
  bool ReadMeshFlag(core::Stream& s, const char* what, std::unique_ptr<Mesh>* out);
  void ReportWorldBspMissing();

  int32_t deferBspBuild_ = 0;
  std::unique_ptr<Mesh> worldMesh_;
  std::unique_ptr<Mesh> pushMesh_;
  std::unique_ptr<Mesh> areaMesh_;
  Mesh* zoneMesh_ = nullptr;  // one of the model's meshes
  BspOwner* worldBsp_ = nullptr;
  BspOwner* pushBsp_ = nullptr;
  BspOwner* areaBsp_ = nullptr;
  BspOwner* portalBsp_ = nullptr;
  std::vector<std::unique_ptr<ObjectRef>> parts_;
  std::unique_ptr<core::ObjectList> lists_[kListCount];
  int32_t networked_ = 0;
  int32_t active_ = 0;
  std::unique_ptr<core::PairHashMap> memberTable_;
  uint16_t address_ = 0;
  bool registered_ = false;  // in the world's object table at address_
  int32_t soundNumber_ = -1;
  std::unique_ptr<core::NameIdSet> nameSets_[3];
  std::unique_ptr<core::NameIdSet> neighbourZones_;
  std::unique_ptr<core::NameIdSet> preloadSet_;
  core::PackedName nameId_;
  std::string note_;
  std::vector<std::unique_ptr<PathNamedRef, NamedRefDeleter>> graphRefs_;
  std::string leaveVariable_;
  int32_t threatTimer_ = 0;
  // Set on the loader thread, read on the main thread after the hand-over.
  int32_t worldBspMissing_ = 0;
  int32_t loadFailed_ = 0;
};

// The zone of that name: found in the zone folder, or, with `create`,
// made, named and queued for loading (waited for while background loading
// is off). Null for a null or empty name, an unsafe name, or a name without
// a zone file (logged).
Zone* FindOrLoadZone(const char* name, bool create);
// The zone folder (default list 0).
core::ObjectList* GetZoneFolder();
// Registers the zone file reader with the loader (start-up).
void InitZoneLoading();

}  // namespace world
