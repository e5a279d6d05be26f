// A door's zone part: the indexed part reference that owns it. On start the
// door joins the zone's active objects, and the part's network state is the
// door's two bytes. The wiring tests put the sample doors into zones with it.
#pragma once

#include <cstdint>
#include <memory>

#include "game/door.h"
#include "world/object_ref.h"
#include "world/zone.h"

namespace testgame {

class DoorPart : public world::IndexedObjectRef {
 public:
  explicit DoorPart(std::unique_ptr<game::LinearDoor> door) { SetObject(std::move(door)); }
  game::LinearDoor* Door() const { return static_cast<game::LinearDoor*>(Object()); }
};

}  // namespace testgame
