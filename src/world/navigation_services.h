// What the passages, the route search and the spawn nodes ask of the
// creatures (the game layer): a mover's size, jump height and route object,
// the makers of the movement tasks that carry a mover across a passage, and
// the spawn tables' names and runs. The game installs its functions at
// start-up; until then each entry answers with the neutral value stated
// beside it, so the world builds and is tested alone. Main thread.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace core {
class ObjectList;
class PersistentObject;
}  // namespace core

namespace world {

class PlacedObject;
class ZoneLink;
class ZoneNode;

// A task pair made by one of the makers: the kind is shared (not owned), the
// instance is owned by whoever holds the pair. Either may be null when the
// game could not make it.
struct TaskPair {
  core::PersistentObject* kind = nullptr;
  core::PersistentObject* instance = nullptr;
};

struct NavigationServices {
  // The moving actor's clearance radius and body height (0 when not
  // installed), its jump height (0: it cannot jump) and the route object it
  // keeps for the pass-through task (null). The body width is the world
  // services' own.
  float (*moverArrivalRadius)(const PlacedObject* mover) = nullptr;
  float (*moverBodyHeight)(const PlacedObject* mover) = nullptr;
  float (*moverJumpHeight)(const PlacedObject* mover) = nullptr;
  core::PersistentObject* (*moverRoute)(const PlacedObject* mover) = nullptr;

  // The built-in movement tasks (an empty pair when not installed): move to
  // a point; leap to a landing point and take the region node as home; pass
  // through a doorway from an aim point to an exit point over a link with
  // the step code.
  TaskPair (*makeMoveTask)(const core::Vec3& point, int32_t flag1, int32_t flag2) = nullptr;
  TaskPair (*makeJumpTask)(const core::Vec3& landing, ZoneNode* regionNode) = nullptr;
  TaskPair (*makePassageTask)(core::PersistentObject* route, ZoneNode* node, const core::Vec3& aim,
                              const core::Vec3& exit, ZoneLink* link, int32_t stepCode, int32_t flag1,
                              int32_t flag2) = nullptr;

  // Spawn tables read from a spawn node's companion file: the class id they
  // must be a kind of (-1: none registered, so no table can be read), a
  // table's name (null for none) and one run for a target list and an owner
  // argument.
  int spawnTableClassId = -1;
  const char* (*spawnTableName)(const core::PersistentObject* table) = nullptr;
  void (*runSpawnTable)(core::PersistentObject* table, core::ObjectList* target, int32_t argument) = nullptr;
  // The spawning switch kept with the world information: while it reads 0
  // no spawn table runs (on when not installed).
  int32_t (*spawningSwitch)() = nullptr;
};

const NavigationServices& GetNavigationServices();
void SetNavigationServices(const NavigationServices& services);
// Back to the neutral services (tests).
void ResetNavigationServices();

// Convenience wrappers that apply the neutral answers (a null mover gets them
// too).
float GetMoverArrivalRadius(const PlacedObject* mover);
float GetMoverBodyHeight(const PlacedObject* mover);
float GetMoverJumpHeight(const PlacedObject* mover);
core::PersistentObject* GetMoverRoute(const PlacedObject* mover);
bool IsSpawningEnabled();

}  // namespace world
