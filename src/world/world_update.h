// The per-frame world update and the world-object table: every zone (and
// match controller) with a network address, the dispatch of messages to them,
// the dynamic BSP tree the zones file their objects into every frame, the
// generic per-frame update of an object list, the client's own pass over its
// object lists and the BSP movers it files every frame. Main thread.
#pragma once

#include <cstdint>

#include "core/packed_name.h"
#include "world/class_ids.h"

namespace core {
class ObjectList;
class PersistentObject;
}  // namespace core

namespace world {

class BspOwner;
class ModelObject;
class Zone;

inline constexpr int kMatchControllerClassId = 64;
// A requested object file's name is shorter than this.
inline constexpr int kMaxZoneChangeName = 15;
inline constexpr int kZoneChangeCooldownMs = 500;

// What the world update asks of the layers above it; each entry does nothing
// until its layer installs it.
struct WorldUpdateServices {
  // Match controllers (class 64): their per-frame update and their messages
  // (with the index of the connection they came from).
  void (*updateMatchController)(core::PersistentObject* controller, int ms, float seconds) = nullptr;
  void (*matchControllerMessage)(core::PersistentObject* controller, const uint8_t* message, int length,
                                 int connectionIndex) = nullptr;
  // The lethal countdown meter, the spawners and the animation players.
  void (*updateMeter)(float seconds) = nullptr;
  void (*updateSpawners)(int ms, float seconds) = nullptr;
  void (*updateAnimPlayers)(int ms, float seconds) = nullptr;
  // The client's current world (null: none), its world-BSP owner, and the
  // queueing of the translucent objects of a list for the frame drawing.
  core::PersistentObject* (*currentWorld)() = nullptr;
  BspOwner* (*clientWorldBsp)() = nullptr;
  // The client object list: replicas and the own-avatar display.
  core::ObjectList* (*clientObjectList)() = nullptr;
  void (*queueTranslucentObjects)(core::ObjectList* from, core::ObjectList* to, core::PersistentObject* world) =
      nullptr;
};
const WorldUpdateServices& GetWorldUpdateServices();
void SetWorldUpdateServices(const WorldUpdateServices& services);
void ResetWorldUpdateServices();

void InitWorld();
// Deletes the table with every zone and match controller in it, and the
// dynamic tree.
void ShutdownWorld();

void RegisterWorldObject(uint16_t address, core::PersistentObject* object);
void UnregisterWorldObject(uint16_t address);
// Null also when the table does not exist.
core::PersistentObject* FindWorldObject(uint16_t address);

// Loads the objects of the named file at the next world update. Ignored for
// a null name, one of kMaxZoneChangeName characters or more, a name that is
// not a plain name below the data directories, or during the cooldown.
void RequestZoneChange(const char* name);

// The name of the request waiting for the next world update, or null.
const char* PendingZoneChange();

BspOwner* GetDynamicBsp();
float GetWorldUpdateTime();
int32_t GetWorldUpdateFrame();
void SetWorldChanged();
int IsWorldChanged();

// One frame of every zone: ms whole milliseconds, seconds the same as float.
void UpdateWorld(int ms, float seconds);
// The replication pass of every zone, then every player's input-seen flag
// is cleared.
void SendZoneStates(int ms);
void FileZoneObjects();

// Updates every object of the list once, even when updates remove, add or
// move objects; survivors keep their order. Each call has its own holding
// list, so an update may itself update another list.
void UpdateObjectList(core::ObjectList* list, int ms, float seconds);
// Visible objects of BSP mode 1 file their mesh 0 into the tree at level 0.
void FileStaticObjects(core::ObjectList* list, BspOwner* tree);
// Visible objects whose mesh 0 is in view are filed at their centre into the
// tree; every object then goes back to the home list.
void FileSpriteObjects(core::ObjectList* holding, core::ObjectList* home, BspOwner* tree);

// The client frame's pass over the effects and client object lists.
void UpdateObjectLists(int ms, float seconds);
uint8_t GetPulseLevel();

// Objects whose meshes the client files into its world BSP every frame.
void RegisterBspMover(const core::PackedName& zoneName, ModelObject* object);
void UnregisterBspMover(ModelObject* object);
bool IsBspMover(const ModelObject* object);
void ClearBspMovers();
void FileBspMovers();

// Back to the start, for tests (the table and the tree are made again).
void ResetWorldForTests();

}  // namespace world
