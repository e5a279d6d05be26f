// Passages: the shape through which a link of the navigation graph is
// crossed. The base class here has no geometry and is never passable; the
// doorway and jump passages derive from it and answer the same operations.
#pragma once

#include <cstdint>
#include <memory>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/navigation_services.h"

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

// One link of a chain of movement tasks that carries a mover across a
// passage: the kind (shared, not owned), the instance (owned) and the next
// link (owned). Whoever receives a chain owns it.
class TaskLink {
 public:
  explicit TaskLink(TaskPair pair) : kind(pair.kind), instance(pair.instance) {}
  core::PersistentObject* kind = nullptr;
  std::unique_ptr<core::PersistentObject> instance;
  std::unique_ptr<TaskLink> next;
};

// Constants of the passage arithmetic besides the zero level: the half
// factor (the door's centre, the crossing-task threshold) and the unit scale
// of unit vectors.
inline constexpr float kPassageHalf = 0.5f;
inline constexpr float kPassageUnit = 1.0f;
// The leg's door band: door-line values from kDoorBandLow to kDoorBandHigh
// count as standing in the doorway.
inline constexpr float kDoorBandLow = -1.0f;
inline constexpr float kDoorBandHigh = 1.0f;
// The crossing-task table's lower threshold (-h: both step codes and both
// edges are treated alike).
inline constexpr float kCrossingCosLow = -kPassageHalf;
// Below this a leg's line counts as parallel to the door, and two door edges
// this close (horizontally) as coinciding.
inline constexpr float kParallelTolerance = 1e-6f;
inline constexpr float kMinDoorWidth = 1e-4f;
// Door steering: the end zone is the body radius times kSteerEndFactor; a
// blocked mover heading along the door (dot above kSteerAlong) is steered by
// the radius times kSteerShift1 or kSteerShift2 along the door.
inline constexpr float kSteerEndFactor = 1.5f;
inline constexpr float kSteerAlong = 0.0f;
inline constexpr float kSteerShift1 = -1.0f;
inline constexpr float kSteerShift2 = 1.0f;

// A doorway between two door edges with a height and width limit.
// Stored form, v = stream version (after the root part):
//   pointA, pointB, direction (3 floats each); width; heightLimit
//   v >= 26: doorDir.x, doorDir.y, rise
// Before version 26 the stored direction and width are dropped and they,
// doorDir and rise are computed from the two points (rise the whole height
// difference); the door-line constant is always computed. Non-finite values
// and edges that coincide horizontally are refused: their unit vectors would
// be NaN and every test on the door with them.
class BoxPassage : public NullPassage {
 public:
  DECLARE_PERSISTENT_CLASS();

  BoxPassage() = default;
  ~BoxPassage() override = default;

  bool Load(core::Stream& stream) override;
  // Writes the current layout.
  bool Save(core::Stream& stream) override;

  // Both ends are the door's centre.
  void GetFirstEnd(core::Vec3* out) override;
  void GetSecondEnd(core::Vec3* out) override;
  // The leg code is not used; the extra cost is always zero.
  void GetLeg(int32_t legCode, const core::Vec3& from, const core::Vec3& goal, core::Vec3* crossing,
              core::Vec3* exit, float* extraCost) override;
  // 1 for no mover; 0 when the mover is taller than the height limit or
  // wider than the door; the step code is not used.
  int32_t IsPassable(PlacedObject* mover, int32_t stepCode) override;
  // Null unless the step reaches a region node.
  TaskLink* MakeCrossingTasks(const core::Vec3& moverPosition, const core::Vec3& crossing, const core::Vec3& next,
                              RouteStep* step, PlacedObject* mover, int32_t flag1, int32_t flag2) override;

  // 1 when the point has reached the far side for the step code (2: the
  // door-line value is at most zero, 1: at least zero), else 0.
  virtual int32_t HasReachedSide(const core::Vec3& point, int32_t stepCode);
  // 1 when the point lies more than `margin` from the door line.
  virtual int32_t IsClearOfDoorLine(const core::Vec3& point, float margin);

  // 1 when the point lies within `margin` of the door line and of the span.
  int32_t ContainsPoint(const core::Vec3& point, float margin) const;
  // Stores the point's along position, then answers as ContainsPoint.
  int32_t BandPosition(const core::Vec3& point, float margin, float* along) const;
  // Where a mover at `from` blocked on its way to `aim` should steer for a
  // body of radius `radius`; the third point is not read.
  void GetSteerPoint(const core::Vec3& from, const core::Vec3& aim, const core::Vec3& unused, float radius,
                     core::Vec3* out) const;

  // The signed door-line value (positive on the end0 side) and the along
  // position (0 at pointA, width at pointB) of a point.
  float LineValue(const core::Vec3& p) const;
  float AlongPosition(const core::Vec3& p) const;

  // Sets both edges and the limit and computes the rest (rise per unit of
  // along position); false when the edges coincide horizontally.
  bool SetDoor(const core::Vec3& a, const core::Vec3& b, float heightLimit);

  const core::Vec3& PointA() const { return pointA_; }
  const core::Vec3& PointB() const { return pointB_; }
  const core::Vec3& Direction() const { return direction_; }
  float HeightLimit() const { return heightLimit_; }
  float Width() const { return width_; }
  float DoorDirX() const { return doorDirX_; }
  float DoorDirY() const { return doorDirY_; }
  float Rise() const { return rise_; }
  float LineConstant() const { return lineConstant_; }

 private:
  core::Vec3 Centre() const;
  // The clamp rule of the leg: one unit inside the door beyond either edge.
  core::Vec3 ClampAlong(float s, const core::Vec3& candidate) const;
  core::Vec3 OnDoor(float s) const;
  // Where the segment from q to p meets the door line.
  core::Vec3 CrossLine(const core::Vec3& p, const core::Vec3& q) const;

  core::Vec3 pointA_{0.0f, 0.0f, 0.0f};
  core::Vec3 pointB_{0.0f, 0.0f, 0.0f};
  core::Vec3 direction_{0.0f, 0.0f, 0.0f};
  float heightLimit_ = 0.0f;
  float width_ = 0.0f;
  float doorDirX_ = 0.0f;
  float doorDirY_ = 0.0f;
  float rise_ = 0.0f;
  float lineConstant_ = 0.0f;
};

// A jump from a take-off point (pointA, on the end0 side) to a landing point
// (pointB, on the end1 side). Stored form: pointA, pointB (3 floats each);
// non-finite values are refused.
class SegmentPassage : public NullPassage {
 public:
  DECLARE_PERSISTENT_CLASS();

  SegmentPassage() = default;
  SegmentPassage(const core::Vec3& a, const core::Vec3& b) : pointA_(a), pointB_(b) {}
  ~SegmentPassage() override = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // The height difference of the two points, either way.
  float GetExtraCost() override;
  // A missing out point is logged and nothing is written.
  void GetFirstEnd(core::Vec3* out) override;
  void GetSecondEnd(core::Vec3* out) override;
  void GetLeg(int32_t legCode, const core::Vec3& from, const core::Vec3& goal, core::Vec3* crossing,
              core::Vec3* exit, float* extraCost) override;
  // Only for a mover that can jump; leaving end1 also needs a jump height
  // of at least the height difference. A missing mover cannot jump: 0.
  int32_t IsPassable(PlacedObject* mover, int32_t stepCode) override;
  // Move to the take-off point, then jump to the landing point.
  TaskLink* MakeCrossingTasks(const core::Vec3& moverPosition, const core::Vec3& crossing, const core::Vec3& next,
                              RouteStep* step, PlacedObject* mover, int32_t flag1, int32_t flag2) override;

  const core::Vec3& PointA() const { return pointA_; }
  const core::Vec3& PointB() const { return pointB_; }

 private:
  core::Vec3 pointA_{0.0f, 0.0f, 0.0f};
  core::Vec3 pointB_{0.0f, 0.0f, 0.0f};
};

// Deletes a chain and every instance in it.
void DeleteTaskChain(TaskLink* chain);

}  // namespace world
