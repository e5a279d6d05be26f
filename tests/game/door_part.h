// A door's zone part as the indexed part reference keeps it (that reference
// comes with the zone parts): on start the door joins the zone's active
// objects, and the part's network state is the door's two bytes. The wiring
// tests put the sample doors into zones through it.
#pragma once

#include <cstdint>
#include <memory>

#include "game/door.h"
#include "world/object_ref.h"
#include "world/zone.h"

namespace testgame {

class DoorPart : public world::ObjectRef {
 public:
  explicit DoorPart(std::unique_ptr<game::LinearDoor> door) { SetObject(std::move(door)); }
  game::LinearDoor* Door() const { return static_cast<game::LinearDoor*>(Object()); }
  void Start(world::Zone* zone, int32_t) override { Door()->AttachToList(zone->GetActiveList()); }
  int32_t PackState(uint8_t* out) override { return Door()->PackUpdate(out); }
  int32_t UnpackState(const uint8_t* in) override { return Door()->UnpackUpdate(in); }
};

}  // namespace testgame
