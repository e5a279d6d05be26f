// Collision boxes: thin plates fixed to a door or other moving part, each
// facing one way along one axis, and the carrier's list of them. When the
// carrier moves, its plates are swept through the collision tree; what is in
// the way is pushed along, damaged when it cannot follow, destroyed, or stops
// the carrier, by the plate's push kind. A plate may also stand in the world
// as a box object of its own that moves with the carrier.
#pragma once

#include <cstdint>
#include <memory>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/box_object.h"

namespace world {

class CollidableObject;
class PlacedObject;

inline constexpr int kCollisionBoxClassId = 42;
inline constexpr int kCollisionBoxListClassId = 43;
// Most plates one list may read.
inline constexpr int kMaxCollisionBoxes = 1024;
// Most passes of one sweep; pushes that never settle end there.
inline constexpr int kMaxBoxSweepPasses = 32;
// A pushed object that makes less than this of the push cannot follow.
inline constexpr float kFollowFraction = 0.99f;

// Push kinds.
enum PushKind : int32_t {
  kPushBlocks = 0,
  kPushThenDestroy = 1,
  kPushBlocksToo = 2,
  kPushDestroyStuck = 3,
  kPushStopShort = 4,
  kPushStopShortToo = 5,
};

// The running state of one list sweep.
struct BoxSweepState {
  float best = 1.0f;
  CollidableObject* blocker = nullptr;  // the owner of the blocking entry
  class CollisionBox* plate = nullptr;
};

class CollisionBox : public core::PersistentObject {
 public:
  CollisionBox() = default;
  ~CollisionBox() override;

  DECLARE_PERSISTENT_CLASS();
  // Record (Save writes nothing):
  //   vec3  min corner, vec3 max corner (relative to the carrier)
  //   vec3  carrier position
  //   int32 sweep axis (0 none, 1 x, 2 y, 3 z)
  //   int32 push kind
  //   int32 face (0..5: 2k positive, 2k+1 negative move on axis k)
  //   float damage factor
  //   int32 make-object flag (set: the box object is made at once)
  // A sweep axis outside 0..3 or a face outside 0..5 is refused.
  bool Load(core::Stream& stream) override;

  void MakeBoxObject();
  void Place(PlacedObject* owner, const core::Vec3& carrier);
  void Translate(const core::Vec3& delta);
  void ResetPosition();
  // Sweeps the plate by `amount` along its axis and keeps the nearest
  // object met in the state.
  void Sweep(float amount, BoxSweepState* state);
  // Whether the face sweeps for a working move (cx, cy, cz).
  bool FaceFits(const core::Vec3& move) const;

  core::Vec3 minCorner{};
  core::Vec3 maxCorner{};
  core::Vec3 carrier{};
  int32_t axis = 0;
  int32_t pushKind = kPushBlocks;
  int32_t face = 0;
  float damageFactor = 0.0f;
  std::unique_ptr<CollisionBox> next;
  PlacedObject* owner = nullptr;
  int32_t makeObject = 0;
  std::unique_ptr<BoxObject> box;
  core::Vec3 offset{};
};

// The fraction of a plate's move of `amount` along axis k (0..2) at which it
// meets the entry's box (1: never), from the plate's world corners.
float PlateFraction(const core::Vec3& lo, const core::Vec3& hi, int k, float amount, const CollisionEntry& entry);

class CollisionBoxList : public core::PersistentObject {
 public:
  CollisionBoxList() = default;
  ~CollisionBoxList() override;

  DECLARE_PERSISTENT_CLASS();
  // A sequence of {int32 more; when not 0, one framed CollisionBox} ended by
  // a 0; the boxes are linked in file order. A failed stream, another class
  // or more than kMaxCollisionBoxes plates is refused. Save writes nothing.
  bool Load(core::Stream& stream) override;

  void Place(PlacedObject* owner, const core::Vec3& position);
  void Translate(const core::Vec3& delta);
  void ResetPosition();
  // Sweeps the plates for a carrier move from `from` to `to` over dt
  // seconds; *fraction receives how much of the move may be made (1: all),
  // *blocked becomes 2 when a blocking or stopping plate ends it short.
  void Sweep(const core::Vec3& from, const core::Vec3& to, float dt, float* fraction, int32_t* blocked);

  // Appends a plate (sample tools and tests).
  void Append(std::unique_ptr<CollisionBox> plate);
  CollisionBox* First() const { return first_.get(); }

 private:
  void Free();
  std::unique_ptr<CollisionBox> first_;
};

}  // namespace world
