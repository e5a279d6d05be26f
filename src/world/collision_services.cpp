// The installed collision services, bound to the world's zones at the start,
// and their neutral answers.
#include "world/collision_services.h"

#include "world/model_group.h"
#include "world/zone.h"

namespace world {

namespace {

// Keeps one process-wide table of function pointers that the collision code calls out through.
// This builds its starting value: the two zone trees, the zone lookup, the current zone and the
// current world are bound, while the dynamic tree and the game's hooks stay null. The wrappers
// below read the table at each call, so a replaced entry takes effect at once.
CollisionServices ZoneBoundServices() {
  CollisionServices services;
  services.findOrLoadZone = [](const char* name, int load) { return FindOrLoadZone(name, load != 0); };
  services.zoneWorldBsp = [](Zone* zone) { return zone->GetWorldBsp(); };
  services.zonePortalBsp = [](Zone* zone) { return zone->GetPortalBsp(); };
  services.currentZone = &GetCurrentZone;
  services.currentWorld = &GetCurrentWorld;
  return services;
}

CollisionServices gServices = ZoneBoundServices();

}  // namespace

const CollisionServices& GetCollisionServices() { return gServices; }
// Replaces the whole table; to change one entry, copy the installed table, edit the copy and pass
// it here.
void SetCollisionServices(const CollisionServices& services) { gServices = services; }
void ResetCollisionServices() { gServices = ZoneBoundServices(); }

Zone* CollisionCurrentZone() { return gServices.currentZone ? gServices.currentZone() : nullptr; }
// The null check on the zone comes first because the bound lambda dereferences it.
BspOwner* CollisionZoneWorldBsp(Zone* zone) {
  return zone && gServices.zoneWorldBsp ? gServices.zoneWorldBsp(zone) : nullptr;
}
BspOwner* CollisionZonePortalBsp(Zone* zone) {
  return zone && gServices.zonePortalBsp ? gServices.zonePortalBsp(zone) : nullptr;
}
BspOwner* CollisionCurrentWorld() { return gServices.currentWorld ? gServices.currentWorld() : nullptr; }
BspOwner* CollisionDynamicBsp() { return gServices.dynamicBsp ? gServices.dynamicBsp() : nullptr; }

}  // namespace world
