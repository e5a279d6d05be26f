// ModelGroup, the registered base of the zone class: a model object with no
// data of its own; and the current world, the world BSP owner that queries,
// the renderer and decal filing work on.
#pragma once

#include "world/model_object.h"

namespace world {

class BspOwner;
class Zone;

class ModelGroup : public ModelObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  // Never attached; with `detach` the group also leaves every list.
  explicit ModelGroup(bool detach = false);
  ~ModelGroup() override = default;
};

// The client layer's world BSP owner (set when the client enters a zone; one
// reference is held by whoever sets it) and the world's current zone. Main
// thread.
BspOwner* GetClientWorldBsp();
void SetClientWorldBsp(BspOwner* owner);
Zone* GetCurrentZone();
void SetCurrentZone(Zone* zone);
// The client's world BSP owner when there is one, else the current zone's
// world BSP owner, else null.
BspOwner* GetCurrentWorld();

}  // namespace world
