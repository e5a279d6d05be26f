// The installed world services and their neutral answers.
#include "world/world_services.h"

#include "core/vec3.h"

namespace world {

namespace {
// One process-wide table of function pointers stands behind every getter here. Each getter tests
// its own entry on every call and answers with a fixed value when it is null, so a partly filled
// table works too.
WorldServices gServices;
}

const WorldServices& GetWorldServices() { return gServices; }
// Replaces the whole table: to add entries, copy GetWorldServices(), change the copy and set that.
void SetWorldServices(const WorldServices& services) { gServices = services; }
void ResetWorldServices() { gServices = WorldServices{}; }

void GetCameraPosition(core::Vec3* out) {
  if (gServices.cameraPosition) {
    gServices.cameraPosition(out);
  } else {
    *out = core::Vec3(0.0f, 0.0f, 0.0f);
  }
}

void GetLocalEyePoint(core::Vec3* out) {
  if (gServices.localEyePoint) {
    gServices.localEyePoint(out);
  } else {
    GetCameraPosition(out);
  }
}

float GetWorldTime() { return gServices.worldTime ? gServices.worldTime() : 0.0f; }
int32_t GetWorldFrameCounter() { return gServices.worldFrameCounter ? gServices.worldFrameCounter() : -1; }
float GetMoverBodyWidth(const PlacedObject* mover) {
  return mover && gServices.moverBodyWidth ? gServices.moverBodyWidth(mover) : 0.0f;
}

}  // namespace world
