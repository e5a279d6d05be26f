// The world update in its fixed order, the world-object table, the dynamic
// tree, object-list updates and filing, and the BSP movers.
#include "world/world_update.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/files.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/pair_hash_map.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/player_slot.h"
#include "net/slot_group.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/mesh.h"
#include "world/model_object.h"
#include "world/placed_object.h"
#include "world/world_services.h"
#include "world/world_update_zones.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace world {

namespace {

WorldUpdateServices services;

std::unique_ptr<core::PairHashMap> objectTable;
std::unique_ptr<BspOwner> dynamicTree;
int32_t worldChanged = 0;
char requestName[16] = {};
int32_t requestPending = 0;
int32_t requestCooldown = 0;
int32_t frameCounter = 0;
float worldTime = 0.0f;

struct MoverNode {
  ModelObject* object;
  MoverNode* next;
};
MoverNode* movers = nullptr;

// The slow pulse of translucent drawing: period, rate, amplitude and centre.
constexpr float kPulsePeriod = 6.2831853f;
constexpr float kPulseRate = 1.0f;
constexpr float kPulseAmplitude = 48.0f;
constexpr float kPulseCentre = 200.0f;
float pulsePhase = 0.0f;
uint8_t pulseLevel = static_cast<uint8_t>(kPulseCentre);

// Holding lists of the client pass.
core::ObjectList& EffectsHolding() {
  static core::ObjectList* list = new core::ObjectList();  // lives to the end of the process
  return *list;
}
core::ObjectList& ObjectsHolding() {
  static core::ObjectList* list = new core::ObjectList();  // lives to the end of the process
  return *list;
}

float WorldTimeService() { return worldTime; }
int32_t FrameCounterService() { return frameCounter; }

void InstallClock() {
  WorldServices s = GetWorldServices();
  s.worldTime = WorldTimeService;
  s.worldFrameCounter = FrameCounterService;
  SetWorldServices(s);
}

void DeleteWorldObject(void* value) { delete static_cast<core::PersistentObject*>(value); }

void FileVisibleMesh(ModelObject* object, BspOwner* tree, int level, int cull) {
  Mesh* mesh = object->GetMesh(0);
  if (mesh) tree->InsertMeshAtLevel(level, mesh, cull);
}

}  // namespace

const WorldUpdateServices& GetWorldUpdateServices() { return services; }
void SetWorldUpdateServices(const WorldUpdateServices& s) { services = s; }
void ResetWorldUpdateServices() { services = WorldUpdateServices{}; }

void InitWorld() {
  objectTable = std::make_unique<core::PairHashMap>(5);
  dynamicTree = std::make_unique<BspOwner>();
  InstallClock();
  InstallZoneNet();
}

void ShutdownWorld() {
  if (objectTable) {
    // Deleting a zone unregisters it; take the entries out first so the walk
    // never meets a removed one.
    std::unique_ptr<core::PairHashMap> table = std::move(objectTable);
    core::PairHashCursor cursor;
    std::vector<core::PersistentObject*> objects;
    for (void* v = table->First(&cursor); v; v = table->Next(&cursor)) {
      objects.push_back(static_cast<core::PersistentObject*>(v));
    }
    table.reset();
    for (core::PersistentObject* o : objects) DeleteWorldObject(o);
  }
  dynamicTree.reset();
}

void RegisterWorldObject(uint16_t address, core::PersistentObject* object) {
  if (objectTable && object) objectTable->Insert(object, address, 0);
}

void UnregisterWorldObject(uint16_t address) {
  if (objectTable) objectTable->Remove(address, 0);
}

core::PersistentObject* FindWorldObject(uint16_t address) {
  return objectTable ? static_cast<core::PersistentObject*>(objectTable->Find(address, 0)) : nullptr;
}

namespace detail {

core::PairHashMap* WorldObjectTable() { return objectTable.get(); }

}  // namespace detail

void RequestZoneChange(const char* name) {
  if (!name || std::strlen(name) >= kMaxZoneChangeName || requestCooldown > 0) return;
  // The name comes from a player's command: only a plain name inside the
  // data directories is read.
  if (!core::IsSafeRelativeName(name, kMaxZoneChangeName - 1)) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "world: zone change to \"%s\" refused", name);
    return;
  }
  std::strncpy(requestName, name, sizeof requestName - 1);
  requestName[sizeof requestName - 1] = 0;
  requestPending = 1;
}

const char* PendingZoneChange() { return requestPending ? requestName : nullptr; }

BspOwner* GetDynamicBsp() { return dynamicTree.get(); }
float GetWorldUpdateTime() { return worldTime; }
int32_t GetWorldUpdateFrame() { return frameCounter; }
void SetWorldChanged() { worldChanged = 1; }
int IsWorldChanged() { return worldChanged; }

void UpdateWorld(int ms, float seconds) {
  core::TraceScope scope("UpdateWorld");
  if (core::IsWorldPaused()) return;
  if (IsZoneUnloadedFlagSet()) {
    worldChanged = 1;
    SetZoneUnloadedFlag(false);
  }
  // Collidable objects made on the loader thread join the collision world.
  ApplyDeferredCollisionInserts();
  if (requestPending) {
    requestPending = 0;
    core::LoadObjectFile(requestName);
    requestCooldown = kZoneChangeCooldownMs;
  } else {
    requestCooldown -= ms;
  }
  net::UpdateSlotGroups(ms);
  {
    core::TraceScope pass("UpdateWorld threats and controllers");
    if (objectTable) {
      core::PairHashCursor cursor;
      for (void* v = objectTable->First(&cursor); v; v = objectTable->Next(&cursor)) {
        auto* o = static_cast<core::PersistentObject*>(v);
        if (IsExactlyZone(o)) {
          ZoneReportPlayerThreats(o, ms, seconds);
        } else if (core::ClassRegistry::IsExactly(o, kMatchControllerClassId) && services.updateMatchController) {
          services.updateMatchController(o, ms, seconds);
        }
      }
    }
  }
  ForEachZone("UpdateWorld objects", [&](core::PersistentObject* z) { ZoneUpdateObjects(z, ms, seconds); });
  if (services.updateMeter) services.updateMeter(seconds);
  if (dynamicTree) dynamicTree->PruneLevels(worldChanged ? 0 : 1);
  FileZoneObjects();
  if (services.updateSpawners) services.updateSpawners(ms, seconds);
  ForEachZone("UpdateWorld arrivals", [](core::PersistentObject* z) { ZoneAdmitArrivingAvatars(z); });
  ForEachZone("UpdateWorld avatars", [&](core::PersistentObject* z) { ZoneUpdateAvatars(z, ms, seconds); });
  ForEachZone("UpdateWorld portals", [](core::PersistentObject* z) { ZoneCheckAvatarPortals(z); });
  if (services.updateAnimPlayers) services.updateAnimPlayers(ms, seconds);
  ForEachZone("UpdateWorld members", [&](core::PersistentObject* z) { ZoneUpdateMembers(z, ms, seconds); });
  ForEachZone("UpdateWorld transfers", [](core::PersistentObject* z) { ZoneFlushPendingTransfers(z); });
  SendZoneStates(ms);
  worldTime += seconds;
  ++frameCounter;
}

void SendZoneStates(int) {
  ForEachZone("SendZoneStates", [](core::PersistentObject* z) { ZoneSendStateToSubscribers(z); });
  for (int i = 0; i < net::kMaxPlayers; ++i) {
    if (net::PlayerSlot* slot = net::GetPlayerSlot(i)) slot->inputSeen = 0;
  }
}

void FileZoneObjects() {
  if (worldChanged) ForEachZone("FileZoneObjects static", [](core::PersistentObject* z) { ZoneFileStaticObjects(z); });
  ForEachZone("FileZoneObjects dynamic", [](core::PersistentObject* z) { ZoneFileDynamicObjects(z); });
}

void UpdateObjectList(core::ObjectList* list, int ms, float seconds) {
  if (!list) return;
  // Each object leaves the list for the holding list once it is updated, so
  // that whatever an update does to the list, every object is updated once:
  // one that left during its own update is not touched again, one that was
  // added is met later in this call. A holding list per call: an update may
  // update another list.
  core::ObjectList holding;
  while (core::NamedNode* first = list->FirstMember()) {
    static_cast<PlacedObject*>(first)->Update(ms, seconds);
    // The object may have deleted itself: it is found again by its address
    // in the list, never touched before it is found. Still at the head is
    // the common case; otherwise it moved within the list or left it.
    core::NamedNode* found = list->FirstMember() == first ? first : nullptr;
    for (core::NamedNode* n = found ? nullptr : list->FirstMember(); n; n = list->MemberAfter(n)) {
      if (n == first) {
        found = n;
        break;
      }
    }
    if (found) found->MoveToList(&holding);
  }
  while (core::NamedNode* n = holding.FirstMember()) n->MoveToList(list);
}

void FileStaticObjects(core::ObjectList* list, BspOwner* tree) {
  if (!list || !tree) return;
  core::ObjectListLock lock(list);
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    auto* object = static_cast<ModelObject*>(n);
    if (object->IsVisible() == 1 && object->GetState() == 1) FileVisibleMesh(object, tree, 0, 1);
  }
}

void FileSpriteObjects(core::ObjectList* holding, core::ObjectList* home, BspOwner* tree) {
  if (!holding || !home) return;
  core::ObjectListLock lock(holding);
  core::NamedNode* n = holding->FirstMember();
  while (n) {
    core::NamedNode* next = holding->MemberAfter(n);
    auto* object = static_cast<ModelObject*>(n);
    if (object->IsVisible() == 1 && tree) {
      Mesh* mesh = object->GetMesh(0);
      float depth = 0.0f;
      if (mesh && mesh->IsInView(&depth)) tree->FileMeshAtCentre(mesh);
    }
    object->AttachToList(home);
    n = next;
  }
}

void UpdateObjectLists(int ms, float seconds) {
  core::PersistentObject* world = services.currentWorld ? services.currentWorld() : nullptr;
  if (!world) return;
  // The client effects list is default list 6; the client object list
  // (replicas and the own-avatar display) is the client layer's.
  core::ObjectList* effects = core::DefaultObjectList(6);
  core::ObjectList* objects = services.clientObjectList ? services.clientObjectList() : nullptr;
  UpdateObjectList(effects, ms, seconds);
  if (services.queueTranslucentObjects) {
    services.queueTranslucentObjects(effects, &EffectsHolding(), world);
    if (objects) services.queueTranslucentObjects(objects, &ObjectsHolding(), world);
  }
  BspOwner* tree = services.clientWorldBsp ? services.clientWorldBsp() : nullptr;
  FileSpriteObjects(&EffectsHolding(), effects, tree);
  if (objects) FileSpriteObjects(&ObjectsHolding(), objects, tree);
  pulsePhase += seconds;
  if (pulsePhase > kPulsePeriod) pulsePhase -= kPulsePeriod;
  pulseLevel = static_cast<uint8_t>(static_cast<int>(kPulseCentre - std::sin(pulsePhase * kPulseRate) * kPulseAmplitude));
}

uint8_t GetPulseLevel() { return pulseLevel; }

void RegisterBspMover(const core::PackedName&, ModelObject* object) {
  if (!object) return;
  movers = new MoverNode{object, movers};
}

void UnregisterBspMover(ModelObject* object) {
  for (MoverNode** link = &movers; *link; link = &(*link)->next) {
    if ((*link)->object == object) {
      MoverNode* node = *link;
      *link = node->next;
      delete node;
      return;
    }
  }
}

bool IsBspMover(const ModelObject* object) {
  for (MoverNode* m = movers; m; m = m->next) {
    if (m->object == object) return true;
  }
  return false;
}

void ClearBspMovers() {
  while (movers) {
    MoverNode* next = movers->next;
    delete movers;
    movers = next;
  }
}

void FileBspMovers() {
  BspOwner* tree = services.clientWorldBsp ? services.clientWorldBsp() : nullptr;
  if (tree) {
    if (worldChanged) {
      for (MoverNode* m = movers; m; m = m->next) {
        if (m->object->IsVisible() == 1 && m->object->GetState() == 1) FileVisibleMesh(m->object, tree, 1, 0);
      }
    }
    for (MoverNode* m = movers; m; m = m->next) {
      if (m->object->IsVisible() == 1 && m->object->GetState() == 2) FileVisibleMesh(m->object, tree, 2, 1);
    }
  }
  worldChanged = 0;
}

void ResetWorldForTests() {
  ShutdownWorld();
  ClearBspMovers();
  SetZoneUnloadedFlag(false);
  worldChanged = 0;
  requestPending = 0;
  requestCooldown = 0;
  requestName[0] = 0;
  frameCounter = 0;
  worldTime = 0.0f;
  pulsePhase = 0.0f;
  pulseLevel = static_cast<uint8_t>(kPulseCentre);
  InitWorld();
}

}  // namespace world
