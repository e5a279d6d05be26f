// Zones: reading the zone file on the loader thread, the hand-over to the
// main thread, activation, entering, unloading with the part states saved,
// the accessors and the zone's message entry.
#include "world/zone.h"

#include <cctype>
#include <cstring>
#include <exception>

#include "core/class_registry.h"
#include "core/data_sources.h"
#include "core/files.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/pair_hash_map.h"
#include "core/stream.h"
#include "core/trace.h"
#include "world/bsp_tree.h"
#include "world/class_ids.h"
#include "world/deferred_call.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/world_update.h"

namespace world {

using core::Channel;
using core::Level;
using core::Log;

namespace {

// A part class dropped from files older than this; files that old name
// classes by text, so the class is found by its name only.
constexpr int32_t kRetiredPartVersion = 36;
constexpr const char* kRetiredPartClassName = "RetiredPartRef";
// Versions at which the zone file grew.
constexpr int32_t kNameSetsVersion = 1;
// The retired name sits in files from version 2 up to, not including, 15: versions 2 to 14 carry
// it.
constexpr int32_t kRetiredNameFirstVersion = 2;
constexpr int32_t kPreloadVersion = 4;
constexpr int32_t kNoteVersion = 8;
constexpr int32_t kNeighboursVersion = 12;
constexpr int32_t kRetiredNameEndVersion = 15;
constexpr int32_t kGraphRefsVersion = 31;
constexpr int32_t kWorldMeshVersion = 37;
constexpr int32_t kAreaMeshVersion = 47;
constexpr int32_t kPushMeshVersion = 53;
constexpr int32_t kRetiredObjectVersion = 63;
constexpr int32_t kDeferBuildVersion = 69;
constexpr int32_t kLeaveVariableVersion = 86;
constexpr int32_t kRetiredValueEndVersion = 93;
// Longest part-state path.
constexpr size_t kMaxPartStatePath = 256;

// Message kinds a zone takes.
constexpr int kMsgSubscribe = 13;
constexpr int kMsgUnsubscribe = 15;
constexpr int kMsgAvatarInput = 17;
constexpr int kMsgAvatarArrival = 18;
constexpr int kMsgPlaceAvatar = 19;
constexpr int kMsgDescribeRequest = 31;
constexpr int kMsgUnload = 34;
constexpr int kMsgRetired42 = 42;
constexpr int kMsgKillPlayers = 49;
constexpr int kMsgBuyUpgrade = 51;

ZoneServices gServices;
// Set by Zone::Discard and cleared by UpdateWorld, which turns it into its world-changed flag so
// that static objects are filed again.
bool gZoneUnloaded = false;

// The class of parts that files older than version 36 may hold and that the
// zone leaves out.
class RetiredPartRef : public ObjectRef {
 public:
  DECLARE_PERSISTENT_CLASS();
};

// Reads four bytes with the lowest first: 2C 01 00 00 gives 300. Each byte is widened to unsigned
// before the shift, because shifting a high byte into the sign bit of an int is not well defined.
// The caller must have checked that four bytes are there.
int32_t ReadInt32At(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The reader that InitZoneLoading hands to the loader. A file that cannot be read marks the zone
// as failed as well as returning false, so the failure stays with the object.
bool ReadZoneFile(core::Loadable* object, core::FileSource* source, const char* fileName) {
  auto* zone = dynamic_cast<Zone*>(object);
  if (!zone || !source) return false;
  if (!source->LoadIntoObject(fileName, zone)) {
    zone->SetLoadFailed();
    Log(Channel::kWorld, Level::kError, "zone %s: the zone file %s could not be read", zone->Name(), fileName);
    return false;
  }
  return true;
}

const char* NameOr(const char* name) { return name ? name : "(unnamed)"; }

}  // namespace

IMPLEMENT_PERSISTENT_CLASS(Zone, ModelGroup, kZoneClassId);
IMPLEMENT_PERSISTENT_CLASS(RetiredPartRef, ObjectRef, kRetiredPartRefClassId);

const ZoneServices& GetZoneServices() { return gServices; }
void SetZoneServices(const ZoneServices& services) { gServices = services; }
void ResetZoneServices() { gServices = ZoneServices{}; }

bool IsZoneUnloadedFlagSet() { return gZoneUnloaded; }
void SetZoneUnloadedFlag(bool value) { gZoneUnloaded = value; }

core::ObjectList* GetZoneFolder() { return core::DefaultObjectList(core::kListZones); }

void InitZoneLoading() { core::SetZoneLoadSource({core::kSourceZones, kZoneFilePattern, &ReadZoneFile}); }

// Trees are reference counted, so this deleter gives back one reference where a plain delete would
// pull the tree from under its other holders.
void Zone::BspRelease::operator()(BspOwner* owner) const {
  if (owner) owner->Release();
}

// ---------------------------------------------------------------- lifetime

Zone::Zone(bool attach) : ModelGroup(false) {
  for (auto& list : lists_) list = std::make_unique<core::ObjectList>();
  worldMesh_ = std::make_unique<Mesh>();
  worldMesh_->SetOwner(this);
  auto added = AddMeshes(1, nullptr);
  // zoneMesh_ only points at a mesh that the model's mesh list owns. Whatever changes that list
  // must set the pointer again, as AssignMeshes does.
  zoneMesh_ = added.empty() ? nullptr : added[0].get();
  // Attached last, so that the lists and meshes exist before anyone can find the zone in the
  // folder.
  if (attach) AttachToList(GetZoneFolder());
}

Zone::~Zone() {
  // The loader thread may still be writing to the members, so nothing is torn down before it has
  // finished. The wait also comes before the removal of deferred calls: MarkLoaded queues its call
  // before it sets the loaded flag, so after the wait that call is in the queue and can be taken
  // out.
  WaitUntilLoaded();
  RemoveDeferredCalls(this);
  // Whichever way the zone goes, the world's object table keeps no entry
  // for it.
  LeaveAddress();
  if (GetCurrentZone() == this) SetCurrentZone(nullptr);
  // The parts are destroyed here without Stop; Unload and OnLoaded call StopParts before they
  // discard the zone.
  parts_.clear();
  // The trees are given back before the meshes they were built from or read against are destroyed.
  ReleaseTree(&worldBsp_);
  ReleaseTree(&pushBsp_);
  ReleaseTree(&portalBsp_);
  ReleaseTree(&areaBsp_);
  for (auto& set : nameSets_) set.reset();
  neighbourZones_.reset();
  preloadSet_.reset();
  graphRefs_.clear();
  pushMesh_.reset();
  areaMesh_.reset();
  worldMesh_.reset();
  // Runs while the member table and the object lists still exist.
  if (gServices.deleteSubscribers) gServices.deleteSubscribers(this);
  memberTable_.reset();
  for (auto& list : lists_) list.reset();
}

// The zone must have been made with new, and the caller may touch no member after this returns.
void Zone::Discard() {
  SetZoneUnloadedFlag(true);
  delete this;
}

void Zone::ReleaseTree(BspOwner** tree) {
  if (*tree) (*tree)->Release();
  *tree = nullptr;
}

void Zone::SetName(const char* text) {
  ModelGroup::SetName(text);
  // The packed id is the key for the saved part states, so it has to follow every change of the
  // name.
  nameId_.Set(text);
}

core::ObjectList* Zone::DefaultList() { return GetZoneFolder(); }

// ----------------------------------------------------------------- reading

void Zone::AssignMeshes(int32_t version) {
  auto& meshes = MeshesNoWait();
  zoneMesh_ = nullptr;
  if (version < kWorldMeshVersion) {
    worldMesh_.reset();
    if (!meshes.empty()) {
      worldMesh_ = std::move(meshes[0]);
      worldMesh_->SetOwner(this);
    }
    std::unique_ptr<Mesh> second = meshes.size() > 1 ? std::move(meshes[1]) : nullptr;
    meshes.clear();
    if (second) {
      zoneMesh_ = second.get();
      meshes.push_back(std::move(second));
    }
  } else if (meshes.size() > 1) {
    std::unique_ptr<Mesh> second = std::move(meshes[1]);
    meshes.clear();
    zoneMesh_ = second.get();
    meshes.push_back(std::move(second));
  } else if (!meshes.empty()) {
    zoneMesh_ = meshes[0].get();
  }
}

// Reads a flag and, when it is not zero, a mesh. A zero flag is a success that leaves *out as it
// was; a flag that promises a mesh without one following is a failure.
bool Zone::ReadMeshFlag(core::Stream& s, const char* what, std::unique_ptr<Mesh>* out) {
  int32_t flag = 0;
  if (!s.ReadInt(&flag)) return false;
  if (flag == 0) return true;
  std::unique_ptr<core::PersistentObject> object = detail::ReadObjectOfKind(s, kMeshClassId, true, what);
  if (!object) return false;
  auto* mesh = static_cast<Mesh*>(object.release());
  mesh->AttachToList(nullptr);  // the zone owns it
  mesh->SetOwner(this);
  out->reset(mesh);
  return true;
}

// Reads the fields strictly in file order, each behind the version that introduced or retired it.
// A version 10 file, for example, has the retired name (2 to 14), a note (from 8) and the dropped
// value (below 93), but no neighbour set (from 12), push mesh (from 53) or separate world mesh
// (from 37). Any failure goes through fail, which marks both the stream and the zone.
bool Zone::Load(core::Stream& s) {
  const auto fail = [&](const char* why, int32_t value) {
    Log(Channel::kWorld, Level::kError, "zone %s in %s: %s (%d)", NameOr(Name()), s.Name(), why, value);
    s.SetFailed();
    loadFailed_ = 1;
    return false;
  };
  zoneMesh_ = nullptr;
  // The zone keeps the name it was asked for by: it is found in the zone
  // folder and its world tree is read under that name, whatever name the
  // file's model part carries.
  const std::string askedName = Name() ? Name() : "";
  {
    // The model part replaces the node name first thing; the main thread
    // looks zones up by name in the folder meanwhile, so the folder stays
    // locked until the name is back. The part holds the zone's own model
    // (its portals); the large world mesh is read after the lock.
    core::ObjectListLock hold(List());
    const bool ok = ModelGroup::Load(s);
    // The name is put back before the result is looked at, so that a failed read also leaves the
    // zone under the name it was asked for.
    if (!askedName.empty()) SetName(askedName.c_str());
    if (!ok) return fail("model part not read", 0);
  }
  const int32_t v = s.Version();
  nameId_.Set(Name());
  AssignMeshes(v);

  if (v >= kPushMeshVersion && !ReadMeshFlag(s, "push mesh", &pushMesh_)) return fail("push mesh not read", 0);
  if (v >= kRetiredObjectVersion) {
    int32_t flag = 0;
    if (!s.ReadInt(&flag)) return fail("truncated", 0);
    if (flag != 0) {
      core::NamedNode* retired = nullptr;
      // The object is read only to move the stream on to the next field. It is deleted before the
      // check, so a failed read does not leak it.
      const bool ok = s.ReadNamedObject(&retired);
      delete retired;
      if (!ok || s.Failed()) return fail("retired object not read", 0);
    }
  }
  int32_t partCount = 0;
  if (!s.ReadInt(&partCount) || !s.ReadInt(&soundNumber_)) return fail("truncated", 0);
  // The count comes from the file, so it is checked against the limit and the stream before it may
  // drive the loop.
  if (partCount < 0 || partCount > kMaxZoneParts || !detail::CountFits(s, partCount, 8)) {
    return fail("part count refused", partCount);
  }
  parts_.clear();
  for (int32_t i = 0; i < partCount; ++i) {
    std::unique_ptr<core::PersistentObject> object = detail::ReadObjectOfKind(s, kObjectRefClassId, false, "zone part");
    if (!object) return fail("part not read", i);
    // A skipped part leaves no gap: with three parts in the file and the second retired, the third
    // gets index 1. FinishLoad passes these closed-up indices to Start.
    if (v < kRetiredPartVersion && core::ClassRegistry::IsKindOfName(object.get(), kRetiredPartClassName)) continue;
    parts_.emplace_back(static_cast<ObjectRef*>(object.release()));
  }
  // A file older than the set gets an empty one, so the later code finds a set in either case. In
  // a newer file a missing set is an error.
  auto readSet = [&](std::unique_ptr<core::NameIdSet>* out, int32_t fromVersion) {
    if (v < fromVersion) {
      *out = std::make_unique<core::NameIdSet>();
      return true;
    }
    std::unique_ptr<core::PersistentObject> object =
        detail::ReadObjectOfKind(s, core::kClassIdNameIdSet, false, "zone name set");
    if (!object) return false;
    out->reset(static_cast<core::NameIdSet*>(object.release()));
    return true;
  };
  for (auto& set : nameSets_) {
    if (!readSet(&set, kNameSetsVersion)) return fail("name set not read", 0);
  }
  if (!readSet(&neighbourZones_, kNeighboursVersion)) return fail("neighbour set not read", 0);
  if (!readSet(&preloadSet_, kPreloadVersion)) return fail("preload set not read", 0);
  if (v >= kRetiredNameFirstVersion && v < kRetiredNameEndVersion) {
    core::PackedName dropped;
    if (!dropped.Read(s)) return fail("truncated", 0);
  }
  // A false return alone is no error here; the load fails only when the stream has failed too. The
  // leave variable below is read by the same rule.
  if (v >= kNoteVersion && !s.ReadStdString(&note_) && s.Failed()) return fail("note not read", 0);
  if (v < kRetiredValueEndVersion) {
    int32_t dropped = 0;
    if (!s.ReadInt(&dropped)) return fail("truncated", 0);
  }
  if (v >= kWorldMeshVersion) {
    std::unique_ptr<core::PersistentObject> object = detail::ReadObjectOfKind(s, kMeshClassId, true, "world mesh");
    if (!object) return fail("world mesh not read", 0);
    auto* mesh = static_cast<Mesh*>(object.release());
    mesh->AttachToList(nullptr);
    mesh->SetOwner(this);
    worldMesh_.reset(mesh);
  }
  if (v >= kAreaMeshVersion) {
    if (!ReadMeshFlag(s, "area mesh", &areaMesh_)) return fail("area mesh not read", 0);
    // Dropped even when the file brings no area mesh, or the tree of an earlier mesh would stay.
    // The tree is built at once, whatever the defer flag says, since that flag is only read
    // further down.
    ReleaseTree(&areaBsp_);
    if (areaMesh_) BuildAreaBsp();
  }
  graphRefs_.clear();
  if (v >= kGraphRefsVersion) {
    int32_t count = 0;
    if (!s.ReadInt(&count)) return fail("truncated", 0);
    if (count > kMaxZoneGraphRefs || !detail::CountFits(s, count, 12)) return fail("graph reference count refused", count);
    for (int32_t i = 0; i < count; ++i) {
      auto* ref = new PathNamedRef();
      // The list owns the reference before it is read, so a failed read needs no clean-up of its
      // own.
      graphRefs_.emplace_back(ref);
      if (!ref->Load(s)) return fail("graph reference not read", i);
      // The id keys the graph table: a stale stored id would miss the loaded
      // graph and read its file again at every look-up.
      ref->ComputeId();
    }
  }
  if (v >= kDeferBuildVersion && !s.ReadInt(&deferBspBuild_)) return fail("truncated", 0);
  if (v >= kLeaveVariableVersion && !s.ReadStdString(&leaveVariable_) && s.Failed()) {
    return fail("leave variable not read", 0);
  }
  if (s.Failed()) return fail("stream failed", 0);
  FinishLoad();
  return true;
}

// Writes the newest layout only, in the order in which Load reads it. The name retired at version
// 15 and the value retired at 93 are left out, so a new field needs a version gate in Load and a
// write at the same place here.
bool Zone::Save(core::Stream& s) {
  if (!ModelGroup::Save(s)) return false;
  auto writeMeshFlag = [&](Mesh* mesh) {
    s.WriteInt(mesh ? 1 : 0);
    if (mesh) s.WriteObject(mesh);
  };
  writeMeshFlag(pushMesh_.get());
  s.WriteInt(0);  // no retired object
  s.WriteInt(PartCount());
  s.WriteInt(soundNumber_);
  for (const auto& part : parts_) s.WriteObject(part.get());
  auto writeSet = [&](std::unique_ptr<core::NameIdSet>& set) {
    // Load refuses a file in which a set is missing, so an absent set is written as an empty one.
    if (!set) set = std::make_unique<core::NameIdSet>();
    s.WriteObject(set.get());
  };
  for (auto& set : nameSets_) writeSet(set);
  writeSet(neighbourZones_);
  writeSet(preloadSet_);
  s.WriteString(note_.c_str());
  // From version 37 on Load fails without a world mesh, so the save fails here and does not
  // produce a file that cannot be read back.
  if (!worldMesh_) {
    Log(Channel::kWorld, Level::kError, "zone %s: no world mesh to write", NameOr(Name()));
    s.SetFailed();
    return false;
  }
  s.WriteObject(worldMesh_.get());
  writeMeshFlag(areaMesh_.get());
  s.WriteInt(GraphRefCount());
  for (const auto& ref : graphRefs_) ref->Save(s);
  s.WriteInt(deferBspBuild_);
  s.WriteString(leaveVariable_.empty() ? nullptr : leaveVariable_.c_str());
  return !s.Failed();
}

void Zone::FinishLoad() {
  // With the defer flag set the trees wait: Enter makes all three, and GetPortalBsp makes the
  // portal tree on demand. GetWorldBsp does not read a missing world tree, it logs an error and
  // asks for a shutdown.
  if (!deferBspBuild_) {
    if (!worldBsp_) LoadWorldBsp();
    if (!areaBsp_ && areaMesh_) BuildAreaBsp();
    if (!portalBsp_) BuildPortalBsp();
  }
  if (gServices.spawningEnabled && gServices.spawningEnabled() && gServices.preloadSpriteSet && preloadSet_) {
    for (int32_t i = 0; i < preloadSet_->Count(); ++i) gServices.preloadSpriteSet(preloadSet_->NameAt(i));
  }
  // Started last, when the meshes, sets and graph references that a part may ask its zone for are
  // in place.
  for (size_t i = 0; i < parts_.size(); ++i) parts_[i]->Start(this, static_cast<int32_t>(i));
}

// ---------------------------------------------------------------- hand-over

void Zone::MarkLoaded() {
  // Queued before the flag is set: a main thread that sees the flag and
  // deletes the zone then also finds the queued call and takes it out.
  QueueDeferredCall(this);
  ModelGroup::MarkLoaded();
  Log(Channel::kWorld, Level::kInfo, "zone %s loaded", NameOr(Name()));
}

// The deferred call queued by MarkLoaded ends here. It settles what the loader thread had to leave
// open: a missing world tree, a cancelled load, and the activation of a zone that got its address
// while it was still loading.
void Zone::OnLoaded() {
  if (worldBspMissing_) {
    worldBspMissing_ = 0;
    if (gServices.requestShutdown) gServices.requestShutdown();
  }
  if (SkipLoad()) {
    // A cancelled zone goes without being activated first: there is nothing
    // loaded to announce, and its names would be taken only to be given back.
    Log(Channel::kWorld, Level::kInfo, "zone %s: load cancelled, zone discarded", NameOr(Name()));
    StopParts();
    LeaveAddress();
    Discard();
    return;
  }
  // Activation needs both an address and a finished load. Whichever comes second triggers it: this
  // line when BindAddress came first, BindAddress itself when the zone was already loaded.
  // Activate ignores a repeated call.
  if (networked_) Activate();
}

// --------------------------------------------------------------- the trees

void Zone::ReportWorldBspMissing() {
  Log(Channel::kWorld, Level::kError, "zone %s: no world tree", NameOr(Name()));
  if (core::IsLoaderThread()) {
    worldBspMissing_ = 1;  // the main thread shuts down when it takes the zone over
  } else if (gServices.requestShutdown) {
    gServices.requestShutdown();
  }
}

bool Zone::LoadWorldBsp() {
  // When the client is using this very tree, a reference is given back for the client's pointer
  // and the pointer is cleared, so it cannot outlive the tree. The zone's own reference goes in
  // ReleaseTree just below.
  if (worldBsp_ && GetClientWorldBsp() == worldBsp_) {
    worldBsp_->Release();
    SetClientWorldBsp(nullptr);
  }
  ReleaseTree(&worldBsp_);
  char fileName[core::kLoadFileNameSize];
  core::FileSource* source = core::GetDataSource(core::kSourceWorldBsp);
  if (!Name() || !core::MakeLoadFileName(kZoneFilePattern, Name(), fileName, sizeof fileName) || !source ||
      !worldMesh_) {
    ReportWorldBspMissing();
    return false;
  }
  core::Stream* stream = source->OpenStream(fileName);
  if (!stream || stream->Failed()) {
    ReportWorldBspMissing();
    // A stream that was opened but has failed must still be closed through its source.
    if (stream) source->CloseStream(stream);
    return false;
  }
  auto* owner = new BspOwner();
  // This is the zone's own reference, the one that ReleaseTree gives back.
  owner->AddRef();
  worldBsp_ = owner;
  try {
    owner->Load(*stream, worldMesh_.get());
  } catch (const std::exception& e) {
    Log(Channel::kWorld, Level::kError, "zone %s: fault while reading the world tree: %s", NameOr(Name()), e.what());
    // A thrown fault is turned into a stream failure, so both kinds of error take the one path
    // below that drops the half-read tree, closes the stream and reports.
    stream->SetFailed();
  }
  if (stream->Failed()) {
    ReleaseTree(&worldBsp_);
    source->CloseStream(stream);
    ReportWorldBspMissing();
    return false;
  }
  source->CloseStream(stream);
  return true;
}

void Zone::BuildAreaBsp() {
  ReleaseTree(&areaBsp_);
  if (!areaMesh_) return;
  areaBsp_ = BspOwner::BspOwnerFromMesh(areaMesh_.get(), 0);
  if (areaBsp_) areaBsp_->AddRef();
}

void Zone::BuildPortalBsp() {
  ReleaseTree(&portalBsp_);
  if (!zoneMesh_) {
    Log(Channel::kWorld, Level::kError, "zone %s has no zone mesh: no portals", NameOr(Name()));
    return;
  }
  portalBsp_ = BspOwner::BspOwnerFromMesh(zoneMesh_, 0);
  if (portalBsp_) portalBsp_->AddRef();
}

BspOwner* Zone::GetWorldBsp() {
  WaitUntilLoaded();
  if (!worldBsp_) {
    Log(Channel::kWorld, Level::kError, "zone %s is used without a world tree", NameOr(Name()));
    if (gServices.requestShutdown) gServices.requestShutdown();
    return nullptr;
  }
  return worldBsp_;
}

// The caller owns the added reference and must release it; GetWorldBsp only lends the tree.
BspOwner* Zone::AcquireWorldBsp() {
  BspOwner* owner = GetWorldBsp();
  if (owner) owner->AddRef();
  return owner;
}

BspOwner* Zone::GetPortalBsp() {
  WaitUntilLoaded();
  if (!portalBsp_) BuildPortalBsp();
  return portalBsp_;
}

// Null is a normal answer for a zone without a push mesh. Otherwise the tree is built on the first
// call and kept until the zone is destroyed.
BspOwner* Zone::GetPushSurfaceBsp() {
  WaitUntilLoaded();
  if (!pushMesh_) return nullptr;
  if (!pushBsp_) {
    pushBsp_ = BspOwner::BspOwnerFromMesh(pushMesh_.get(), 0);
    if (pushBsp_) pushBsp_->AddRef();
  }
  return pushBsp_;
}

void Zone::ClearWorldBspDecals() {
  WaitUntilLoaded();
  if (worldBsp_) worldBsp_->ClearDecals();
}

// ------------------------------------------------------------- lifecycle

void Zone::Enter() {
  std::string scopeName = std::string("Zone::Enter ") + NameOr(Name());
  core::TraceScope scope(scopeName.c_str());
  WaitUntilLoaded();
  if (!worldBsp_) LoadWorldBsp();
  if (!areaBsp_ && areaMesh_) BuildAreaBsp();
  if (!portalBsp_) BuildPortalBsp();
  if (gServices.refileDecals) gServices.refileDecals(this);
  // A sound number of -1 leaves the playing sounds alone.
  if (soundNumber_ != -1 && gServices.stopAllSounds) gServices.stopAllSounds(soundNumber_);
  // The mover list is shared by all zones and holds bare pointers. It is emptied before the parts
  // enter, so that no mover of the zone left behind stays in it and none added by these parts is
  // lost.
  ClearBspMovers();
  for (const auto& part : parts_) part->Enter(this);
}

void Zone::StopParts() {
  WaitUntilLoaded();
  for (const auto& part : parts_) part->Stop(this);
}

void Zone::BindAddress(uint16_t address) {
  // A zone bound again (a new session names it anew) leaves its old address:
  // a message still on its way there, an unload above all, must find
  // nothing rather than this zone, and the table must not keep it twice.
  if (address_ != address) LeaveAddress();
  networked_ = 1;
  threatTimer_ = 0;
  // Changed only after LeaveAddress has run, because that call unregisters whatever address_
  // holds.
  address_ = address;
  // A fresh table is made on every binding, so members known under an earlier session are
  // forgotten.
  memberTable_ = std::make_unique<core::PairHashMap>(kZoneMemberTableExponent);
  if (gServices.registerWorldObject) gServices.registerWorldObject(address, this);
  registered_ = true;
  if (IsLoaded()) Activate();
}

void Zone::LeaveAddress() {
  if (!registered_) return;
  // Cleared before the hook runs, so a second call does nothing; Unload and the destructor both
  // come through here for the same zone.
  registered_ = false;
  if (gServices.unregisterWorldObject) gServices.unregisterWorldObject(address_, this);
}

// Runs once for each zone. Saved part states are read last, after every part has been activated,
// so that activation cannot overwrite what was restored.
void Zone::Activate() {
  if (active_) return;
  active_ = 1;
  if (gServices.applyDeferredCollisionInserts) gServices.applyDeferredCollisionInserts();
  if (gServices.sendSubscribed) gServices.sendSubscribed(this);
  for (const auto& part : parts_) part->Activate(this);
  for (const auto& ref : graphRefs_) {
    if (gServices.acquireSlotGroup) gServices.acquireSlotGroup(ref.get());
    if (gServices.acquireGraphName) gServices.acquireGraphName(ref.get());
  }
  const char* saved = gServices.findSavedPlayerDirectory ? gServices.findSavedPlayerDirectory(nameId_) : nullptr;
  if (saved) LoadParts(saved);
}

void Zone::Unload(bool saveParts) {
  core::CancelLoad(this);
  // An inactive zone is not deleted here. If its load was still under way, OnLoaded finds it
  // cancelled and discards it.
  if (!active_) return;
  // The actors leave first, while the parts are still running and the zone can still be found at
  // its address.
  if (gServices.returnActorsToMatch) gServices.returnActorsToMatch(this);
  if (saveParts) SaveParts(gServices.workingDirectory ? gServices.workingDirectory() : "");
  for (const auto& ref : graphRefs_) {
    // Gives back the graph names taken in Activate, one for each reference; the active_ test above
    // keeps the two in balance.
    if (gServices.releaseGraphName) gServices.releaseGraphName(ref.get());
  }
  Log(Channel::kWorld, Level::kInfo, "zone %s unloaded", NameOr(Name()));
  StopParts();
  LeaveAddress();
  Discard();
}

// ------------------------------------------------------------- part states

bool Zone::MakePartStateFileName(const char* directory, std::string* out) const {
  const char* name = Name();
  if (!name || !core::IsSafeLoadName(name)) {
    Log(Channel::kWorld, Level::kError, "zone name \"%.64s\" cannot name a part-state file", NameOr(name));
    return false;
  }
  std::string file = name;
  // tolower is undefined for negative values, which a plain char above 127 may have, hence the
  // cast. As the file name is lower case, "Hall" and "hall" share one file: with the directory
  // "save" both give "save/hall" plus the suffix.
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  file += kPartStateSuffix;
  std::string path = directory && *directory ? std::string(directory) + "/" + file : file;
  // The longest path accepted has 255 characters.
  if (path.size() >= kMaxPartStatePath) {
    Log(Channel::kWorld, Level::kError, "zone %s: part-state path too long", name);
    return false;
  }
  *out = std::move(path);
  return true;
}

bool Zone::SaveParts(const char* directory) {
  std::string path;
  if (!MakePartStateFileName(directory, &path)) return false;
  // Written beside the old file and renamed over it, so a save cut short
  // keeps the states saved before.
  core::Stream s;
  if (!s.OpenWriteReplacing(path.c_str())) {
    Log(Channel::kWorld, Level::kError, "zone %s: part states not written to %s", NameOr(Name()), path.c_str());
    return false;
  }
  // The states follow each other without a count or names, so they can only be read back by a zone
  // with the same parts in the same order.
  for (const auto& part : parts_) part->WriteState(s);
  s.WriteByte(0);
  const bool ok = s.CloseWrite();
  if (!ok) {
    Log(Channel::kWorld, Level::kError, "zone %s: part states in %s are incomplete", NameOr(Name()), path.c_str());
    return false;
  }
  // Recorded only once the file has been closed without an error, so a failed save is never
  // announced.
  if (gServices.addSavedPlayer) gServices.addSavedPlayer(nameId_);
  return true;
}

// Reads the states in the order in which SaveParts wrote them. A missing file is normal and only
// logged as information. When a read fails midway, the parts already read keep their restored
// state although the result is false.
bool Zone::LoadParts(const char* directory) {
  std::string path;
  if (!MakePartStateFileName(directory, &path)) return false;
  if (!core::FileExists(path.c_str())) {
    Log(Channel::kWorld, Level::kInfo, "zone %s: no part states in %s", NameOr(Name()), directory);
    return false;
  }
  core::Stream s;
  s.OpenRead(path.c_str());
  for (const auto& part : parts_) {
    if (s.Failed()) break;
    part->ReadState(s);
  }
  uint8_t end = 0;
  // The closing byte shows that the file goes on past the last part: one cut off just there fails
  // here. Its value is not compared.
  s.ReadByte(&end);
  if (s.Failed()) {
    Log(Channel::kWorld, Level::kError, "zone %s: part states in %s could not be read", NameOr(Name()), path.c_str());
    return false;
  }
  return true;
}

// -------------------------------------------------------------- accessors

core::NameIdSet* Zone::GetNeighbourZones() {
  WaitUntilLoaded();
  // Made on demand, so callers never get null. The zone keeps ownership.
  if (!neighbourZones_) neighbourZones_ = std::make_unique<core::NameIdSet>();
  return neighbourZones_.get();
}

core::NameIdSet* Zone::GetPreloadSet() {
  WaitUntilLoaded();
  if (!preloadSet_) preloadSet_ = std::make_unique<core::NameIdSet>();
  return preloadSet_.get();
}

// An index out of range gives null. Unlike the set getters this does not wait for the load, so the
// parts are only complete once the zone is loaded.
ObjectRef* Zone::GetPart(int32_t i) const {
  return i >= 0 && i < PartCount() ? parts_[static_cast<size_t>(i)].get() : nullptr;
}

PathNamedRef* Zone::GetGraphRef(int32_t i) const {
  return i >= 0 && i < GraphRefCount() ? graphRefs_[static_cast<size_t>(i)].get() : nullptr;
}

// Takes ownership of the reference.
void Zone::AddGraphRef(PathNamedRef* reference) { graphRefs_.emplace_back(reference); }

void Zone::SetWorldMesh(std::unique_ptr<Mesh> mesh) {
  worldMesh_ = std::move(mesh);
  if (worldMesh_) worldMesh_->SetOwner(this);
}

void Zone::SetPushMesh(std::unique_ptr<Mesh> mesh) {
  pushMesh_ = std::move(mesh);
  if (pushMesh_) pushMesh_->SetOwner(this);
}

void Zone::SetWorldBsp(BspOwner* owner) {
  // The new reference is taken before the old one is given back, so setting the tree the zone
  // already holds cannot destroy it.
  if (owner) owner->AddRef();
  ReleaseTree(&worldBsp_);
  worldBsp_ = owner;
}

void Zone::SetAreaMesh(std::unique_ptr<Mesh> mesh) {
  areaMesh_ = std::move(mesh);
  if (areaMesh_) areaMesh_->SetOwner(this);
}

core::PersistentObject* Zone::FindPartObject(const char* name) {
  WaitUntilLoaded();
  if (!name) return nullptr;
  for (const auto& part : parts_) {
    const char* partName = part->GetName();
    // The first part with the name decides, even if another shares it or its object is null.
    if (partName && std::strcmp(partName, name) == 0) return part->GetObject();
  }
  return nullptr;
}

// Searches the avatars in play first, then those arriving, and returns the first movement
// controller that is not the one given. With null it returns the first one found.
core::PersistentObject* Zone::FindOtherAvatar(const core::PersistentObject* controller) {
  if (!gServices.movementControllerOf) return nullptr;
  for (core::ObjectList* list : {GetAvatarsInPlay(), GetArrivalList()}) {
    for (core::NamedNode* m = list->FirstMember(); m; m = list->MemberAfter(m)) {
      core::PersistentObject* found = gServices.movementControllerOf(m);
      if (found && found != controller) return found;
    }
  }
  return nullptr;
}

NamedRef* Zone::FindNodeAt(const core::Vec3& point) {
  for (const auto& ref : graphRefs_) {
    ZoneGraph* graph = ref->GetContainer(nullptr);
    if (!graph) continue;
    // Graphs are tried in the order of the references and the first hit wins. The caller gets a
    // clone, not the graph's own node.
    if (NamedRef* found = graph->FindRegionNode(point)) return found->Clone();
  }
  return nullptr;
}

// ---------------------------------------------------------------- messages

void Zone::HandleNetMessage(const uint8_t* message, int length, int connectionIndex) {
  if (!message || length < kZoneMessageMinLength) return;
  // The kind is six bits wide, above the lowest bit of the fourth byte: 0x44 >> 1 is 34, an
  // unload. The mask drops the top bit, so 0xC4 gives 34 as well.
  const int kind = (message[3] >> 1) & 0x3F;
  auto tooShort = [&](int need) {
    if (length >= need) return false;
    Log(Channel::kWorld, Level::kWarn, "zone %s: kind %d message of %d bytes dropped", NameOr(Name()), kind, length);
    return true;
  };
  // Compares the slot named in the message with that of the connection. Without the look-up
  // service, or for a connection without a slot, own is -1; the named slot is masked to 0..15, so
  // such a message is refused.
  auto senderSlot = [&](int slot) {
    const int own = gServices.playerSlotOfConnection ? gServices.playerSlotOfConnection(connectionIndex) : -1;
    if (own == slot) return true;
    Log(Channel::kWorld, Level::kWarn, "zone %s: kind %d for slot %d from a connection of slot %d refused",
        NameOr(Name()), kind, slot, own);
    return false;
  };
  switch (kind) {
    case kMsgSubscribe:
    case kMsgUnsubscribe:
    case kMsgAvatarInput:
    case kMsgAvatarArrival:
    case kMsgPlaceAvatar:
    case kMsgDescribeRequest:
      if (gServices.handleMemberMessage) gServices.handleMemberMessage(this, message, length, connectionIndex);
      return;
    case kMsgUnload: {
      // The flags word takes bytes 12 to 15, hence 16. The other limits follow the same way: 8 for
      // a slot at byte 4, and 12 for a price that ends at byte 11.
      if (tooShort(16)) return;
      if (connectionIndex != kZoneLocalSender) {
        Log(Channel::kWorld, Level::kWarn, "zone %s: unload from connection %d refused", NameOr(Name()),
            connectionIndex);
        return;
      }
      Unload((ReadInt32At(message + 12) & 1) != 0);
      return;  // the zone is gone
    }
    case kMsgRetired42:
      return;
    case kMsgKillPlayers: {
      if (tooShort(8)) return;
      const int slot = ReadInt32At(message + 4) & 0x0F;
      if (senderSlot(slot) && gServices.killPlayers) gServices.killPlayers(slot);
      return;
    }
    case kMsgBuyUpgrade: {
      if (tooShort(12)) return;
      const int slot = ReadInt32At(message + 4) & 0x0F;
      if (!senderSlot(slot)) return;
      // The low byte comes first: E8 03 is a price of 1000.
      const auto price = static_cast<uint16_t>(message[10] | (message[11] << 8));
      if (!gServices.buyUpgrade || !gServices.buyUpgrade(this, slot, message[8], message[9], price)) {
        Log(Channel::kWorld, Level::kWarn, "zone %s: no avatar in play for slot %d", NameOr(Name()), slot);
      }
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------- finding

Zone* FindOrLoadZone(const char* name, bool create) {
  if (!name || !*name) return nullptr;
  core::ObjectList* folder = GetZoneFolder();
  core::NamedNode* found = core::ObjectList::FindIn(folder, name);
  // A zone already in the folder is returned at once, even if it is still loading; its waiting
  // accessors then hold the caller back where needed.
  if (found && core::ClassRegistry::IsKindOf(found, kZoneClassId)) return static_cast<Zone*>(found);
  if (!create) return nullptr;
  // Checked before the name is made into a file name, so only a name that passes reaches the data
  // source.
  if (!core::IsSafeLoadName(name)) {
    Log(Channel::kWorld, Level::kError, "zone name \"%.64s\" refused", name);
    return nullptr;
  }
  if (!found) {
    char fileName[core::kLoadFileNameSize];
    core::FileSource* source = core::GetDataSource(core::kSourceZones);
    if (!core::MakeLoadFileName(kZoneFilePattern, name, fileName, sizeof fileName) || !source ||
        !source->Exists(fileName)) {
      Log(Channel::kWorld, Level::kError, "zone %s: no zone file", name);
      return nullptr;
    }
  }
  auto* zone = new Zone(true);
  // Named before it is queued: Load takes this name as the one to keep, and the world tree is
  // looked up under it.
  zone->SetName(name);
  core::QueueZoneLoad(zone);
  // When the load-wait log is enabled, the zone is returned while it may still be loading.
  if (!core::IsLoadWaitLogEnabled() && !zone->IsLoaded()) zone->WaitUntilLoaded();
  return zone;
}

}  // namespace world
