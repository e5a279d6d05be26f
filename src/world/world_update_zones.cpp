// The zone passes of the world update. Until zones exist, no object of the
// table is a zone and each pass has nothing to do.
#include "world/world_update_zones.h"

#include "core/class_registry.h"
#include "world/world_update.h"

namespace world {

bool IsExactlyZone(const core::PersistentObject* object) {
  return core::ClassRegistry::IsExactly(object, kZoneClassId);
}

void ZoneReportPlayerThreats(core::PersistentObject*, int, float) {}
void ZoneUpdateObjects(core::PersistentObject*, int, float) {}
void ZoneAdmitArrivingAvatars(core::PersistentObject*) {}
void ZoneUpdateAvatars(core::PersistentObject*, int, float) {}
void ZoneCheckAvatarPortals(core::PersistentObject*) {}
void ZoneUpdateMembers(core::PersistentObject*, int, float) {}
void ZoneFlushPendingTransfers(core::PersistentObject*) {}
void ZoneSendStateToSubscribers(core::PersistentObject*) {}
void ZoneFileStaticObjects(core::PersistentObject*) {}
void ZoneFileDynamicObjects(core::PersistentObject*) {}
void ZoneHandleNetMessage(core::PersistentObject*, const uint8_t*, int, int) {}

}  // namespace world
