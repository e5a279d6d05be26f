// Queries over the collision tree: the segment cast that finds the first box
// a segment enters, the swept test of one moving entry against the others,
// and the searches that call back for every object whose box lies within a
// sphere, an ellipsoid or a cone. The segment cast and the swept test call
// nothing back; the searches hold a walk open (see collision_tree.h), so a
// callback may start another search (cones excepted) or take entries out.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/vec3.h"
#include "world/collision_tree.h"

namespace world {

class CollidableObject;

template <typename Signature>
class FunctionRef;

// Refers to a caller's callable without copying or owning it; valid while
// the callable lives (for the length of a call).
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename Fn, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Fn>, FunctionRef>>>
  FunctionRef(Fn&& fn)  // NOLINT: implicit, so lambdas pass directly
      : object_(const_cast<void*>(static_cast<const void*>(&fn))),
        call_([](void* object, Args... args) -> R {
          return static_cast<R>((*static_cast<std::remove_reference_t<Fn>*>(object))(std::forward<Args>(args)...));
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Called with the owner of each entry found; 0 stops the search.
using CollisionCallback = FunctionRef<int32_t(CollidableObject*)>;

// Calls visit for every entry (active or not) in the leaves whose region
// overlaps lo..hi, until it answers false. Calls nothing else back.
void VisitEntriesInRegion(CollisionTreeNode* root, const core::Vec3& lo, const core::Vec3& hi,
                          FunctionRef<bool(CollisionEntry*)> visit);

// Root null means the global root. The owner of the first box entered (null
// when none), its fraction along the segment (1 when none) and the hit
// point (the end when none; the start when the start lies inside). The axis
// output is cleared and nothing fills it. Boxes of the ignored object and of
// segment-transparent classes are passed through.
CollidableObject* TraceCollisionSegment(CollisionTreeNode* root, const core::Vec3& start, const core::Vec3& end,
                                        core::Vec3* hitPoint, CollidableObject** owner, int* axis, float* fraction,
                                        CollidableObject* ignored);

// Mask bits 0-11: categories that never block; bits 12-23, when any is set:
// only categories among them block.
inline constexpr int32_t kCollisionIgnoreBits = 0x00000FFF;
inline constexpr int32_t kCollisionRequireBits = 0x00FFF000;

// Searches call back for each object found, until the callback answers 0.
void ForEachInSphere(CollisionTreeNode* root, const core::Vec3& centre, float radius, CollisionCallback callback);
// Radii are half the given size on each axis.
void ForEachInEllipsoid(CollisionTreeNode* root, const core::Vec3& centre, const core::Vec3& size,
                        CollisionCallback callback);
// Over the global tree; the axis is expected to be of unit length. Must not
// be nested: a cone search started from a cone callback is refused.
void ForEachInCone(float halfAngleDegrees, const core::Vec3& apex, const core::Vec3& axis, float range,
                   CollisionCallback callback);

// The per-entry tests of the queries, shared with the brute-force checks of
// the tests. Each answers for one entry, without the tree.
namespace collision_detail {
// The segment's entering and leaving times of the box; false when it misses
// (or is skipped by the quick rejection).
bool SegmentEntersBox(const CollisionEntry& e, const core::Vec3& start, const core::Vec3& end, float* tEnter,
                      float* tExit);
// The swept test of mover m against e, without the filters by owner: the
// entering and leaving times and the taken axis (0: e never blocks).
int SweptTimes(const CollisionEntry& m, const CollisionEntry& e, float sideMargin, float bottomMargin, float* tIn,
               float* tOut);
bool EllipsoidTouches(const CollisionEntry& e, const core::Vec3& centre, const core::Vec3& radii);
bool ConeTouches(const CollisionEntry& e, const core::Vec3& apex, const core::Vec3& axis, float cosHalf, float sinHalf,
                 float range);
}  // namespace collision_detail

}  // namespace world
