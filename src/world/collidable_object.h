// Collidable objects: placed objects with a size and a mass that take part in
// the collision world through one axis-aligned box, their collision entry.
// They keep the entry in step with every move, find the first blocker of a
// swept move and slide along it, and walk an actor through the portals of its
// zone. Objects made on the loader thread never touch the collision tree:
// their entries wait on the deferred-insert list (under its lock) until the
// main thread files them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vec3.h"
#include "world/collision_tree.h"
#include "world/placed_object.h"

namespace world {

class BspOwner;
class Polygon;

inline constexpr int kCollidableObjectClassId = 39;
// Game classes the collision world tests by id: the player avatar (touches
// touchable props, gets the box-object margins), the actor (walks through
// zone portals) and the class whose boxes the segment cast passes through.
inline constexpr int kPlayerAvatarClassId = 50;
inline constexpr int kActorClassId = 56;
inline constexpr int kSegmentTransparentClassId = 163;

// Most traces of one portal walk after the first.
inline constexpr int kMaxPortalRetraces = 3;
// Most slides of one collision move.
inline constexpr int kMaxSlidePasses = 4;
// Most touches of one blocker search; a prop still in the way after them
// blocks like any other object.
inline constexpr int kMaxTouchesPerSearch = 8;

// Two objects whose groups are equal never block each other.
using CollisionGroup = const void*;

class CollidableObject : public PlacedObject {
 public:
  // With attach set the object joins its default list. Creates the entry
  // (queued when made on the loader thread).
  explicit CollidableObject(bool attach = false);
  ~CollidableObject() override;

  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  void RemoveFromWorld() override;

  // Another object pushes or disturbs this one (area effects nearby).
  virtual void OnCollide(core::PersistentObject* other, const core::Vec3& point) {
    (void)other;
    (void)point;
  }
  virtual void OnContact(int32_t a, int32_t b) {
    (void)a;
    (void)b;
  }
  virtual void AddImpulse(const core::Vec3& direction, float amount) {
    (void)direction;
    (void)amount;
  }
  virtual float Advance(int32_t argument) {
    (void)argument;
    return 0.0f;
  }
  // The fraction of the push that the object followed; 0 here (it cannot
  // be pushed).
  virtual float PushAlong(const core::Vec3& delta, float scale, PlacedObject* pusher) {
    (void)delta;
    (void)scale;
    (void)pusher;
    return 0.0f;
  }
  // Whether a player touching the object picks it up (props).
  virtual int IsTouchable() { return 0; }
  // Category bits for collision filtering.
  virtual int32_t GetCollisionCategories() { return 0; }
  // Called on a blocker when a moving object runs into it.
  virtual void OnHitObject(CollidableObject* mover) { (void)mover; }
  // Takes the object out of the world (its RemoveFromWorld override).
  virtual void Destroy() { RemoveFromWorld(); }
  // Called on a moving object for each blocker it slides along.
  virtual void OnHit(CollidableObject* blocker, const core::Vec3& remaining, const core::Vec3& normal) {
    (void)blocker;
    (void)remaining;
    (void)normal;
  }

  // Drops any entry and makes a new one at the position point with half
  // extents (width/2, depth/2, height/2); filed at once on the main thread,
  // queued on the loader thread.
  void CreateCollisionEntry();
  // Takes the entry out of the tree or off the deferred list and frees it.
  void DestroyCollision();
  // Sizes along z, x and y; the entry's half extents follow (not on the
  // loader thread).
  void SetSize(float height, float width, float depth);
  void SetPosition(const core::Vec3& position);
  // Moves the object; an actor in a zone with a portal tree is carried
  // through the portals it crosses.
  void Translate(const core::Vec3& delta);
  // Follows the segment through portal polygons into the zones they name
  // (at most four portals) and hands the object to the zone it ends in.
  void CrossZonePortals(BspOwner* portalBsp, const core::Vec3& start, const core::Vec3& end);
  // 1 when the segment meets a polygon of the given tree (null: the zone's
  // world tree), or of the current world for an object without a zone.
  int TraceSegment(BspOwner* bsp, int useDynamic, const core::Vec3& start, const core::Vec3& end,
                   core::Vec3* hitPoint, Polygon** hitPolygon, int mode);
  // Sweeps a move of `delta` from `start` and slides along what blocks it;
  // on return delta holds the allowed move and *end (when given) its end.
  // Returns 1 when anything blocked. A mask below 0 does not tell blockers
  // they were hit. Does not move the object.
  int MoveCollide(core::Vec3* delta, const core::Vec3& start, core::Vec3* end, int32_t mask, core::Vec3* velocity);
  // The first blocker of the entry's recorded move: position reached, owner,
  // axis (0 none, 1 x, 2 y, 3 z) and fraction. A player touches touchable
  // props on the way instead of being stopped by them.
  void FindBlocker(core::Vec3* position, CollidableObject** blocker, int* axis, float* fraction, int32_t mask,
                   CollidableObject* ignore);

  float Height() const { return height_; }
  float Width() const { return width_; }
  float Depth() const { return depth_; }
  float Mass() const { return mass_; }
  void SetMass(float mass) { mass_ = mass; }
  const core::Vec3& CollisionPosition() const { return collisionPosition_; }
  const core::Vec3& SavedVector() const { return savedVector_; }
  const core::Vec3& LastPosition() const { return lastPosition_; }
  CollisionEntry* GetCollisionEntry() const { return entry_.get(); }
  CollisionGroup GetCollisionGroup() const { return group_; }
  void SetCollisionGroup(CollisionGroup group) { group_ = group; }
  // Whether the entry waits on the deferred-insert list.
  bool IsCollisionDeferred() const;

 private:
  friend void ApplyDeferredCollisionInserts();
  // The entry to the collision position, with the stored sizes.
  void FileDeferredEntry();

  float height_ = 1.0f;
  float width_ = 1.0f;
  float depth_ = 1.0f;
  core::Vec3 collisionPosition_{};
  core::Vec3 savedVector_{};
  float mass_ = 10.0f;
  core::Vec3 lastPosition_{};
  std::unique_ptr<CollisionEntry> entry_;
  CollisionGroup group_ = nullptr;
  // The deferred-insert list's link, under the list's lock.
  CollidableObject* deferredNext_ = nullptr;
  bool deferred_ = false;
};

// Files every queued entry, newest first, and empties the list (main thread:
// the start of every world update, and when a zone becomes active).
void ApplyDeferredCollisionInserts();
// Queued entries (tests).
int DeferredCollisionCount();

}  // namespace world
