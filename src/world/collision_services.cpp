// The installed collision services and their neutral answers.
#include "world/collision_services.h"

namespace world {

namespace {
CollisionServices gServices;
}

const CollisionServices& GetCollisionServices() { return gServices; }
void SetCollisionServices(const CollisionServices& services) { gServices = services; }
void ResetCollisionServices() { gServices = CollisionServices{}; }

Zone* CollisionCurrentZone() { return gServices.currentZone ? gServices.currentZone() : nullptr; }
BspOwner* CollisionZoneWorldBsp(Zone* zone) {
  return zone && gServices.zoneWorldBsp ? gServices.zoneWorldBsp(zone) : nullptr;
}
BspOwner* CollisionZonePortalBsp(Zone* zone) {
  return zone && gServices.zonePortalBsp ? gServices.zonePortalBsp(zone) : nullptr;
}
BspOwner* CollisionCurrentWorld() { return gServices.currentWorld ? gServices.currentWorld() : nullptr; }
BspOwner* CollisionDynamicBsp() { return gServices.dynamicBsp ? gServices.dynamicBsp() : nullptr; }

}  // namespace world
