// The installed navigation services and their neutral answers.
#include "world/navigation_services.h"

namespace world {

namespace {
// Keeps one table of function pointers for the whole program and calls through it, answering 0,
// null or "on" where an entry is not set. Setting copies the caller's table over the whole old
// one, so an entry left null goes back to its neutral answer.
NavigationServices gServices;
}

const NavigationServices& GetNavigationServices() { return gServices; }
void SetNavigationServices(const NavigationServices& services) { gServices = services; }
void ResetNavigationServices() { gServices = NavigationServices{}; }

float GetMoverArrivalRadius(const PlacedObject* mover) {
  return mover && gServices.moverArrivalRadius ? gServices.moverArrivalRadius(mover) : 0.0f;
}
float GetMoverBodyHeight(const PlacedObject* mover) {
  return mover && gServices.moverBodyHeight ? gServices.moverBodyHeight(mover) : 0.0f;
}
float GetMoverJumpHeight(const PlacedObject* mover) {
  return mover && gServices.moverJumpHeight ? gServices.moverJumpHeight(mover) : 0.0f;
}
core::PersistentObject* GetMoverRoute(const PlacedObject* mover) {
  return mover && gServices.moverRoute ? gServices.moverRoute(mover) : nullptr;
}

// Reads the switch afresh on each call.
bool IsSpawningEnabled() { return !gServices.spawningSwitch || gServices.spawningSwitch() != 0; }

}  // namespace world
