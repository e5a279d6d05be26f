// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "world/world_update.h"

#include "world/collidable_object.h"

namespace world {

void InitWorld() {}
void ShutdownWorld() {}
// Collidable objects made on the loader thread join the collision world first.
void UpdateWorld(int, float) { ApplyDeferredCollisionInserts(); }
void ClearBspMovers() {}

}  // namespace world
