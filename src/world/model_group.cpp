// ModelGroup and the current world.
#include "world/model_group.h"

#include "world/class_ids.h"
#include "world/zone.h"

namespace world {

// Registers a model class that adds no fields, and keeps two file-level pointers from which the
// current world's BSP owner is worked out on each call.
IMPLEMENT_PERSISTENT_CLASS(ModelGroup, ModelObject, kModelGroupClassId);

namespace {
BspOwner* gClientWorldBsp = nullptr;
Zone* gCurrentZone = nullptr;
}  // namespace

ModelGroup::ModelGroup(bool detach) : ModelObject(false) {
  if (detach) AttachToList(nullptr);
}

BspOwner* GetClientWorldBsp() { return gClientWorldBsp; }
// Stores the pointer only; no reference is taken or released here.
void SetClientWorldBsp(BspOwner* owner) { gClientWorldBsp = owner; }
Zone* GetCurrentZone() { return gCurrentZone; }
void SetCurrentZone(Zone* zone) { gCurrentZone = zone; }

BspOwner* GetCurrentWorld() {
  if (gClientWorldBsp) return gClientWorldBsp;
  return gCurrentZone ? gCurrentZone->WorldBspNoWait() : nullptr;
}

}  // namespace world
