// The base passage: no geometry, never passable, no tasks.
#include "world/passage.h"

#include "world/class_ids.h"

namespace world {

IMPLEMENT_PERSISTENT_CLASS(NullPassage, core::PersistentObject, kNullPassageClassId);

float NullPassage::GetExtraCost() { return kPassageZero; }

void NullPassage::GetFirstEnd(core::Vec3* out) {
  if (out) *out = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
}

void NullPassage::GetSecondEnd(core::Vec3* out) {
  if (out) *out = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
}

void NullPassage::GetLeg(int32_t legCode, const core::Vec3& from, const core::Vec3& goal, core::Vec3* crossing,
                         core::Vec3* exit, float* extraCost) {
  (void)legCode;
  (void)from;
  (void)goal;
  if (crossing) *crossing = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
  if (exit) *exit = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
  if (extraCost) *extraCost = kPassageZero;
}

int32_t NullPassage::IsPassable(PlacedObject* mover, int32_t stepCode) {
  (void)mover;
  (void)stepCode;
  return 0;
}

TaskLink* NullPassage::MakeCrossingTasks(const core::Vec3& moverPosition, const core::Vec3& crossing,
                                         const core::Vec3& next, RouteStep* step, PlacedObject* mover,
                                         int32_t flag1, int32_t flag2) {
  (void)moverPosition;
  (void)crossing;
  (void)next;
  (void)step;
  (void)mover;
  (void)flag1;
  (void)flag2;
  return nullptr;
}

}  // namespace world
