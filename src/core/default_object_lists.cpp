// The fixed table of default object lists and the registrars that fill it
// before main. Index 3 is never created.
#include <cstring>

#include "core/object_list.h"

namespace core {

namespace {
// Entries beyond index 21 stay empty.
constexpr int32_t kTableSize = 24;

// Allocated by the first MakeList call and null again after DestroyObjectLists, so null also means
// that no lists exist. Constant initialisation matters: a registrar in another translation unit
// may run before this file's own dynamic initialisers, and its table must not be overwritten
// later.
constinit ObjectList** table = nullptr;

// What MakeList needs to build the same list again. Only the name pointer is kept, so the text has
// to outlive the record.
struct RegistrarRecord {
  ObjectList** global;
  const char* name;
  int32_t index;
  bool withLock;
};
constexpr int kMaxRegistrars = 40;
constinit RegistrarRecord records[kMaxRegistrars] = {};
constinit int recordCount = 0;

// Returns whether the list got its table entry.
bool MakeList(const RegistrarRecord& r) {
  if (!table) {
    table = new ObjectList*[kTableSize];
    for (int i = 0; i < kTableSize; ++i) table[i] = nullptr;
  }
  auto* list = new ObjectList();
  // Set before the slot is tested, so a list that gets no table entry can still be reached through
  // its global.
  if (r.global) *r.global = list;
  list->SetName(r.name);
  if (r.withLock) list->CreateLock();
  // The first list to claim an index keeps it. A later one with the same index, or with one
  // outside 0..23, is still made but returns false, which keeps it out of the records.
  if (r.index >= 0 && r.index < kTableSize && table[r.index] == nullptr) {
    table[r.index] = list;
    return true;
  }
  return false;
}

// The globals named after the lists' roles.
ObjectList* zoneList = nullptr;
ObjectList* worldRemovedList = nullptr;
ObjectList* pendingDeleteList = nullptr;
ObjectList* decalList = nullptr;
ObjectList* effectList = nullptr;
ObjectList* clientObjectList = nullptr;
ObjectList* spareList7 = nullptr;
ObjectList* propNameList = nullptr;
ObjectList* animPlayerList = nullptr;
ObjectList* spawnerList = nullptr;
ObjectList* spawnerRefList = nullptr;
ObjectList* meshList = nullptr;
ObjectList* animTextureList = nullptr;
ObjectList* namedNodeList = nullptr;
ObjectList* spritePrototypeList = nullptr;
ObjectList* pathList = nullptr;
ObjectList* gameVariableList = nullptr;
ObjectList* spriteSetList = nullptr;
ObjectList* taskKindList = nullptr;
ObjectList* textureList = nullptr;
ObjectList* spareList21 = nullptr;

// The pointers above are constant-initialised to null before any of these constructors run, so the
// lists stored here are not overwritten. Within this file the registrars run from top to bottom.
ObjectListRegistrar zonesReg(&zoneList, "zones", kListZones, true);
ObjectListRegistrar worldRemovedReg(&worldRemovedList, "removed objects", kListWorldRemoved, true);
ObjectListRegistrar pendingDeleteReg(&pendingDeleteList, "objects to delete", kListPendingDelete, true);
ObjectListRegistrar decalReg(&decalList, "decals", kListDecals, false);
ObjectListRegistrar effectReg(&effectList, "effects", kListEffects, true);
ObjectListRegistrar clientObjectReg(&clientObjectList, "client objects", kListClientObjects, true);
ObjectListRegistrar spare7Reg(&spareList7, "spare list", kListSpare7, true);
ObjectListRegistrar propNameReg(&propNameList, "prop names", kListPropNames, true);
ObjectListRegistrar animPlayerReg(&animPlayerList, "animation players", kListAnimPlayers, true);
ObjectListRegistrar spawnerReg(&spawnerList, "spawners", kListSpawners, true);
ObjectListRegistrar spawnerRefReg(&spawnerRefList, "spawner references", kListSpawnerRefs, true);
ObjectListRegistrar meshReg(&meshList, "meshes", kListMeshes, true);
ObjectListRegistrar animTextureReg(&animTextureList, "animated textures", kListAnimTextures, true);
ObjectListRegistrar namedNodeReg(&namedNodeList, "named nodes", kListNamedNodes, true);
ObjectListRegistrar spritePrototypeReg(&spritePrototypeList, "sprite prototypes", kListSpritePrototypes, true);
ObjectListRegistrar pathReg(&pathList, "paths", kListPaths, true);
ObjectListRegistrar gameVariableReg(&gameVariableList, "game variables", kListGameVariables, true);
ObjectListRegistrar spriteSetReg(&spriteSetList, "sprite sets", kListSpriteSets, true);
ObjectListRegistrar taskKindReg(&taskKindList, "task kinds", kListTaskKinds, true);
ObjectListRegistrar textureReg(&textureList, "textures", kListTextures, true);
ObjectListRegistrar spare21Reg(&spareList21, "spare list 2", kListSpare21, false);
}  // namespace

// Builds the list at once and then remembers the arguments, so that CreateObjectLists can build it
// again after DestroyObjectLists.
ObjectListRegistrar::ObjectListRegistrar(ObjectList** global, const char* name, int32_t index, bool withLock) {
  RegistrarRecord r{global, name, index, withLock};
  // Only lists of the table are remade by the test reset (the others are
  // their makers' to delete).
  if (MakeList(r) && recordCount < kMaxRegistrars) records[recordCount++] = r;
}

ObjectList* DefaultObjectList(int32_t index) {
  // Also gives null while DestroyObjectLists is running, so callers must be ready for a missing
  // list during teardown.
  if (!table || index < 0 || index >= kTableSize) return nullptr;
  return table[index];
}

void DestroyObjectLists() {
  if (!table) return;
  ObjectList** t = table;
  // Members deleted with their lists look the lists up; the table goes
  // first so none of them is found half-destroyed.
  table = nullptr;
  for (int i = 0; i < kTableSize; ++i) {
    if (!t[i]) continue;
    for (int r = 0; r < recordCount; ++r) {
      // Cleared before the delete, so code run by the list's destructor does not find the dying
      // list through its global either. The comparison leaves alone a global that has since been
      // pointed at another list.
      if (records[r].global && *records[r].global == t[i]) *records[r].global = nullptr;
    }
    delete t[i];
  }
  delete[] t;
}

void CreateObjectLists() {
  // Replaying the records over a live table would find the slots taken and point the globals at
  // new lists that are not in the table.
  if (table) return;
  for (int r = 0; r < recordCount; ++r) MakeList(records[r]);
}

void ResetObjectListsForTests() {
  DestroyObjectLists();
  // The table is null at this point, so the first record replayed allocates a fresh one.
  for (int r = 0; r < recordCount; ++r) MakeList(records[r]);
}

}  // namespace core
