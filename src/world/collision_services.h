// What the collision world asks of the layers around it: the zones (found or
// loaded by name, their world and portal trees, the current zone), the current
// world and dynamic trees of the world update, and the game's own answers
// (touching a prop, a player's stance, spawning a named effect). The zone
// entries start bound to the world's own zones (zone.h, model_group.h); the
// others are installed by their layers at start-up. An entry left null
// answers with the neutral value stated beside it, so the collision world
// runs alone (tests install fakes).
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace world {

class BspOwner;
class CollidableObject;
class Zone;

struct CollisionServices {
  // The zone of that name, loading it when load is set; null when none (the
  // default). The name has already passed the safe-name rule.
  Zone* (*findOrLoadZone)(const char* name, int load) = nullptr;
  // A zone's world tree and portal tree; null when it has none (the default).
  BspOwner* (*zoneWorldBsp)(Zone* zone) = nullptr;
  BspOwner* (*zonePortalBsp)(Zone* zone) = nullptr;
  // The world's current zone; null (the default) when none.
  Zone* (*currentZone)() = nullptr;
  // The world tree the queries work on when none is named, and the dynamic
  // tree of the world's objects; null (the default) when there is none.
  BspOwner* (*currentWorld)() = nullptr;
  BspOwner* (*dynamicBsp)() = nullptr;

  // A player ran into a touchable prop: the prop takes itself out of the way
  // (it leaves the world or moves). Nothing happens by default.
  void (*touchProp)(CollidableObject* prop, CollidableObject* toucher) = nullptr;
  // 1 while the player avatar's movement controller is crouched or
  // swimming; 0 by default.
  int (*playerLowStance)(CollidableObject* player) = nullptr;
  // Spawns the named effect at a point of the zone; nothing by default.
  void (*sendEffect)(Zone* zone, float parameter, const core::Vec3& position, const char* name) = nullptr;
};

// The installed services (main thread at start-up; read from any thread).
const CollisionServices& GetCollisionServices();
void SetCollisionServices(const CollisionServices& services);
// Back to the start: zone entries bound to the world's zones, the rest null.
void ResetCollisionServices();

// Convenience wrappers that apply the neutral answers.
Zone* CollisionCurrentZone();
BspOwner* CollisionZoneWorldBsp(Zone* zone);
BspOwner* CollisionZonePortalBsp(Zone* zone);
BspOwner* CollisionCurrentWorld();
BspOwner* CollisionDynamicBsp();

}  // namespace world
