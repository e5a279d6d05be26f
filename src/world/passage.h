// Passages: the shape through which a link of the navigation graph is
// crossed. The base class here has no geometry and is never passable; the
// doorway and jump passages derive from it and answer the same operations.
#pragma once

#include <cstdint>

#include "core/persistent_object.h"
#include "core/vec3.h"

namespace world {

class PlacedObject;
class RouteStep;
class TaskLink;

// Side codes, not to be mixed up: the leg code (1 when the mover leaves the
// link's end0, 2 when it leaves end1) goes to GetLeg; the step code (2 when
// the mover leaves end0, 1 when it leaves end1) goes to IsPassable and the
// crossing tasks.
inline constexpr int32_t kLegFromEnd0 = 1;
inline constexpr int32_t kLegFromEnd1 = 2;
inline constexpr int32_t kStepFromEnd0 = 2;
inline constexpr int32_t kStepFromEnd1 = 1;

// The zero level of the passage arithmetic: the base answers it as cost and
// coordinates, and side and sign tests compare with it.
inline constexpr float kPassageZero = 0.0f;

// Stored form: nothing of its own (the root part only).
class NullPassage : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  NullPassage() = default;
  ~NullPassage() override = default;

  // Cost added to a route for crossing here.
  virtual float GetExtraCost();
  // The passage's two end points as the route search sees them.
  virtual void GetFirstEnd(core::Vec3* out);
  virtual void GetSecondEnd(core::Vec3* out);
  // Where a mover coming from `from` on its way to `goal` crosses and where it
  // stands afterwards, with the extra cost; legCode is kLegFromEnd0/1.
  virtual void GetLeg(int32_t legCode, const core::Vec3& from, const core::Vec3& goal, core::Vec3* crossing,
                      core::Vec3* exit, float* extraCost);
  // 1 when the mover (may be null) can cross leaving by the step code's side.
  virtual int32_t IsPassable(PlacedObject* mover, int32_t stepCode);
  // The chain of tasks that carries the mover across (the caller owns it),
  // or null.
  virtual TaskLink* MakeCrossingTasks(const core::Vec3& moverPosition, const core::Vec3& crossing,
                                      const core::Vec3& next, RouteStep* step, PlacedObject* mover, int32_t flag1,
                                      int32_t flag2);
};

}  // namespace world
