// The sample's doors and the switches that move them, shared by the wiring
// files and the zones that place them: the works gate, whose switch opens it
// only while the red-key variable is set, and the arena lift, sent up by its
// switch and closing by itself. A switch is a trigger polygon on a wall that
// the avatar's use action reaches; a door is a zone part.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vec3.h"
#include "sample_zone_layout.h"
#include "zone_part_samples.h"

namespace core {
class Stream;
}
namespace game {
class EventLinkSet;
class LinearDoor;
}
namespace world {
class ObjectRef;
}

namespace sample {

inline constexpr const char* kWorksGateName = "works_gate";
inline constexpr const char* kWorksGateKey = "key_red";
inline constexpr const char* kWorksGateRefusal = "The gate needs the red key";
inline constexpr const char* kArenaLiftName = "arena_lift";

// Where the doors and switches stand, in layout units. Each switch is a
// panel just off a room's south wall (y = 0), facing into the room, at
// avatar height; each door a pane beside it that rises when it opens.
struct WallSwitch {
  float x0, x1;  // layout x
  float z0, z1;
};
inline constexpr float kSwitchWallGap = 0.05f;
inline WallSwitch WorksGateSwitch() {
  const float x0 = WorldZones()[1].x0;
  return {x0 + Scaled(14.0f), x0 + Scaled(15.0f), 1.0f, 5.5f};
}
inline WallSwitch ArenaLiftSwitch() {
  const float x0 = WorldZones()[2].x0;
  return {x0 + Scaled(8.0f), x0 + Scaled(9.0f), 1.0f, 5.5f};
}
// Beside the switch, its pane's foot on the floor, a little off the wall
// (the door's place is the pane's middle).
inline core::Vec3 WorksGateAt() { return WorldAt(core::Vec3(WorldZones()[1].x0 + Scaled(12.0f), 0.1f, Scaled(1.0f))); }
inline core::Vec3 ArenaLiftAt() { return WorldAt(core::Vec3(WorldZones()[2].x0 + Scaled(11.0f), 0.1f, Scaled(1.0f))); }

// The red key: a pickup on the ledge beside the works lift, out of a jump's
// reach from the floor, so that a player rides the lift up to take it.
// Touching it sets the gate's key variable; the template and its spawner
// share the name. Its place is the middle of the ledge's top.
inline constexpr const char* kWorksKeyName = "red_key";
inline constexpr float kWorksKeyX = (kWorksLedge.x0 + kWorksLedge.x1) * 0.5f;  // from the works' west wall
inline constexpr float kWorksKeyY = (kWorksLedge.y0 + kWorksLedge.y1) * 0.5f;
inline core::Vec3 WorksKeyAt() {
  return WorldAt(core::Vec3(WorldZones()[1].x0 + kWorksKeyX, kWorksKeyY, kWorksLedge.top));
}

// The links the switches carry and those the gate fires as it opens.
std::unique_ptr<game::EventLinkSet> WorksGateSwitchLinks();
std::unique_ptr<game::EventLinkSet> ArenaLiftSwitchLinks();
// The key's touch links: set the key variable to 1.
std::unique_ptr<game::EventLinkSet> WorksKeyLinks();
// The works' part that sets the key down when the live works is entered.
std::unique_ptr<world::ObjectRef> WorksKeySpawner();

// The two doors as zone parts place them: at their place, with a pane of
// their own, travelling up from it.
std::unique_ptr<game::LinearDoor> WorksGate();
std::unique_ptr<game::LinearDoor> ArenaLift();

}  // namespace sample
