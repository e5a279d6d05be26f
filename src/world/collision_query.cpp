// The collision queries: one region walk with an explicit node stack shared
// by the segment cast, the swept test and the sphere and ellipsoid searches;
// the cone search's own walk; and the per-entry tests of each.
#include "world/collision_query.h"

#include <cassert>
#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "world/box_object.h"
#include "world/collidable_object.h"
#include "world/collision_services.h"
#include "world/detail/geom.h"

namespace world {

using detail::Add;
using detail::Dot;
using detail::Scale;
using detail::Sub;

namespace {

// Radii and half sizes below these count as these, so a point-sized search
// or a flat box never divides by zero.
constexpr float kMinRadius = 1.0e-6f;
constexpr float kMinHalfSq = 1.0e-12f;
constexpr float kMinSine = 1.0e-6f;
constexpr float kDegreesToRadians = 0.0174532924f;
// Margins of a player avatar against box objects (scenery and door plates).
constexpr float kBoxSideMargin = 0.35f;
// A box whose top is at most this far above the low end of the sweep does not stop the player.
// With that end at 0 and a box top at 1.2, the margin 1.5 rules the box out and the low margin
// 0.35 does not.
constexpr float kBoxBottomMargin = 1.5f;
constexpr float kBoxBottomMarginLow = 0.35f;

float At(const core::Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// Visits the leaves whose region overlaps lo..hi; visit(leaf) answers false
// to end the walk. An inner node with a missing child is entered without the
// region test.
template <typename Visit>
void WalkRegion(CollisionTreeNode* root, const core::Vec3& lo, const core::Vec3& hi, Visit visit) {
  // The walk goes depth first, low half before high. Popping a node frees the slot for one of its
  // children, so a level of the tree costs at most one more slot.
  CollisionTreeNode* stack[kCollisionStackSize];
  int top = 0;
  stack[top++] = root ? root : CollisionTree::GetRoot();
  while (top > 0) {
    CollisionTreeNode* node = stack[--top];
    if (node->IsLeaf()) {
      if (node->RegionOverlaps(lo, hi) && !visit(node)) return;
      continue;
    }
    if (node->low && node->high && !node->RegionOverlaps(lo, hi)) continue;
    if (top + 2 > kCollisionStackSize) continue;  // deeper than any tree the filing makes
    if (node->high) stack[top++] = node->high.get();
    if (node->low) stack[top++] = node->low.get();
  }
}

float SumTest(const core::Vec3& d, const core::Vec3& r, const core::Vec3& h, float* a) {
  float sumA = 0.0f, sumB = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float rk = std::fmax(At(r, k), kMinRadius);
    const float q = At(d, k) * At(d, k) / (rk * rk);
    sumA += q;
    sumB += q * rk / std::fmax(At(h, k) * At(h, k), kMinHalfSq);
  }
  *a = sumA;
  return sumB;
}

// Inside when A <= 1, else by the blend of A and B.
bool EllipsoidBlend(const core::Vec3& d, const core::Vec3& r, const core::Vec3& h) {
  float a = 0.0f;
  const float b = SumTest(d, r, h, &a);
  if (a <= 1.0f) return true;
  // For a above 1 this is 1/ra + 1/rb > 1 without the divisions. Two spheres of radius 1 with
  // centres 1.8 apart give ra = rb = 1.8, and 3.24 < 3.6 holds; at 2 apart 4 < 4 fails, so mere
  // contact does not count.
  const float ra = std::sqrt(a), rb = std::sqrt(b);
  return ra * rb < ra + rb;
}

bool BoxesOverlap(const core::Vec3& lo, const core::Vec3& hi, const CollisionEntry& e) {
  const core::Vec3 elo = e.Min(), ehi = e.Max();
  for (int k = 0; k < 3; ++k) {
    if (!(At(lo, k) <= At(ehi, k) && At(hi, k) >= At(elo, k))) return false;
  }
  return true;
}

// The cone search's one record.
struct ConeSearch {
  bool busy = false;
  int32_t go = 1;
  float cosHalf = 1.0f;
  float invSin = 1.0f;
  float sinHalf = 0.0f;
  float range = 0.0f;
  // Must have unit length: the tests divide by the length of the other vector alone before they
  // compare with the cosine.
  core::Vec3 axis{};
  core::Vec3 apex{};
};
ConeSearch gCone;

// Moving the apex back widens the cone by the node's radius, which turns a sphere test into a
// point test. At a half angle of 30 degrees and radius 2 the apex goes back by 2 / 0.5 = 4. Range
// plays no part here; ConeTouches checks it per entry.
bool ConeOutside(const CollisionTreeNode& node) {
  const core::Vec3 p = Sub(gCone.apex, Scale(gCone.axis, node.radius * gCone.invSin));
  const core::Vec3 v = Sub(node.grownCentre, p);
  const float len = std::sqrt(Dot(v, v));
  if (len <= 0.0f) return false;
  return Dot(v, gCone.axis) / len < gCone.cosHalf;
}

// The next link is read after the callback returns, so the cell must outlive the call. No record
// of reported owners is kept: an entry linked in two leaves can be reported from both.
void ConeLeaf(CollisionTreeNode* leaf, CollisionCallback& callback) {
  for (CollisionCell* cell = leaf->entries; cell && gCone.go; cell = cell->next) {
    CollisionEntry* e = cell->entry;
    if (!e || !e->active) continue;
    if (!collision_detail::ConeTouches(*e, gCone.apex, gCone.axis, gCone.cosHalf, gCone.sinHalf, gCone.range)) continue;
    gCone.go = callback(e->owner);
  }
}

void ConeVisit(CollisionTreeNode* node, CollisionCallback& callback, int depth) {
  const bool partial = !node->IsLeaf() && (!node->low || !node->high);
  if (!partial && ConeOutside(*node)) return;
  if (node->IsLeaf()) {
    ConeLeaf(node, callback);
    return;
  }
  if (depth > kCollisionTreeDepth + 1) return;
  if (node->low) ConeVisit(node->low.get(), callback, depth + 1);
  if (gCone.go && node->high) ConeVisit(node->high.get(), callback, depth + 1);
}

}  // namespace

// ---------------------------------------------------------------- entry tests

namespace collision_detail {

// Both ends at or beyond the same face rule the box out, so contact with a face is a miss. An axis
// without motion that passes this first loop has the segment strictly between its faces, which is
// why the second loop may skip it. A zero-length segment inside the box yields 0 and 1.
bool SegmentEntersBox(const CollisionEntry& e, const core::Vec3& start, const core::Vec3& end, float* tEnter,
                      float* tExit) {
  const core::Vec3 lo = e.Min(), hi = e.Max();
  for (int k = 0; k < 3; ++k) {
    if (At(lo, k) >= At(start, k) && At(lo, k) >= At(end, k)) return false;
    if (At(hi, k) <= At(start, k) && At(hi, k) <= At(end, k)) return false;
  }
  const core::Vec3 dir = Sub(end, start);
  float in = 0.0f, out = 1.0f;
  bool first = true;
  for (int k = 0; k < 3; ++k) {
    const float dk = At(dir, k);
    if (dk == 0.0f) continue;
    const float nearFace = dk > 0.0f ? At(lo, k) : At(hi, k);
    const float farFace = dk > 0.0f ? At(hi, k) : At(lo, k);
    const float t0 = (nearFace - At(start, k)) / dk;
    const float t1 = (farFace - At(start, k)) / dk;
    if (t1 <= in || t0 >= out) return false;
    // The first moving axis sets the times without clamping, so tEnter goes negative when the
    // segment starts inside. Going from x 5 to 15 through a box from 4 to 6 gives -0.1 and 0.1.
    // TraceCollisionSegment reads the sign as such a start.
    if (first) {
      in = t0;
      out = t1;
      first = false;
    } else {
      in = std::fmax(in, t0);
      out = std::fmin(out, t1);
    }
  }
  *tEnter = in;
  *tExit = out;
  return true;
}

// Returns the blocking axis as 1 to 3, or 0 for no block. On x, a mover centred at 0 with half
// size 0.5 and a move of 2 meets an entry from 1.5 to 2.5 at (1.5 - 0.5) / 2 = 0.5 and leaves it
// at (2.5 + 0.5) / 2 = 1.5.
int SweptTimes(const CollisionEntry& m, const CollisionEntry& e, float side, float bottom, float* tIn, float* tOut) {
  const auto& sb = m.swept;
  const core::Vec3 elo = e.Min(), ehi = e.Max();
  if (!(elo.x < sb[1] - side && ehi.x > sb[0] + side)) return 0;
  if (!(elo.y < sb[3] - side && ehi.y > sb[2] + side)) return 0;
  if (!(elo.z < sb[5] - side && ehi.z > sb[4] + bottom)) return 0;
  const core::Vec3 p = m.PreviousCentre();
  float in = 0.0f, out = 1.0f;
  int axis = 0;
  for (int k = 0; k < 3; ++k) {
    const float inverse = At(m.inverseLastMove, k);
    // Without motion on an axis there is no time to work out; the swept-box test above has already
    // shown the overlap there.
    if (inverse == 0.0f) continue;
    const float v = -At(m.lastMove, k);  // the move over t from 0 to 1
    const float invV = -inverse;
    const float h = At(m.halfSize, k);
    const float pk = At(p, k);
    float lower0, upper0;
    if (k < 2) {
      lower0 = pk - h + side;
      upper0 = pk + h - side;
    } else {
      lower0 = pk - h - bottom;
      upper0 = pk + h + (v > 0.0f ? -side : side);
    }
    float enter, exit;
    if (v > 0.0f) {
      enter = (At(elo, k) - upper0) * invV;
      exit = (At(ehi, k) - lower0) * invV;
    } else {
      enter = (At(ehi, k) - lower0) * invV;
      exit = (At(elo, k) - upper0) * invV;
    }
    if (exit <= in || enter >= out) return 0;
    if (k > 0 && axis != 0) {
      in = std::fmax(in, enter);
      out = std::fmin(out, exit);
    }
    const float ec = At(e.centre, k);
    // An axis can block when the entry's centre lies ahead on it. A mover that overlaps an entry
    // and moves away from its centre finds no such axis, gets 0 and is free to leave.
    if ((ec > pk && v > 0.0f) || (ec < pk && v < 0.0f)) {
      axis = k + 1;
      in = enter;
      out = exit;
    }
  }
  *tIn = in;
  *tOut = out;
  return axis;
}

// The box test discards far entries first. The blend then works from the entry's centre and half
// sizes as if it were an ellipsoid, so a box corner that reaches into the search does not count by
// itself.
bool EllipsoidTouches(const CollisionEntry& e, const core::Vec3& centre, const core::Vec3& radii) {
  if (!BoxesOverlap(Sub(centre, radii), Add(centre, radii), e)) return false;
  return EllipsoidBlend(Sub(e.centre, centre), radii, e.halfSize);
}

bool ConeTouches(const CollisionEntry& e, const core::Vec3& apex, const core::Vec3& axis, float cosHalf, float sinHalf,
                 float range) {
  const core::Vec3& c = e.centre;
  const float along = Dot(axis, c) - Dot(axis, apex);
  // Half the box diagonal lets an entry count whose centre is past the range while a corner could
  // still be in reach. Near the apex the centre alone decides: less than 0.01 ahead is out.
  const float halfLength = std::sqrt(Dot(e.halfSize, e.halfSize));
  if (along > range + halfLength || along < 0.01f) return false;
  const core::Vec3 toCentre = Sub(c, apex);
  const float len = std::sqrt(Dot(toCentre, toCentre));
  if (len > 0.0f && Dot(toCentre, axis) / len >= cosHalf) return true;
  // The centre is outside the angle, so the entry is tested against a sphere around the axis point
  // level with it. At a half angle of 30 degrees and 10 along the axis its radius is 5, which just
  // touches the side of the cone.
  const core::Vec3 x = Add(apex, Scale(axis, along));
  const float m = std::fmax(along * sinHalf, kMinRadius);
  const core::Vec3 r(m, m, m);
  if (!BoxesOverlap(Sub(x, r), Add(x, r), e)) return false;
  return EllipsoidBlend(Sub(c, x), r, e.halfSize);
}

}  // namespace collision_detail

void VisitEntriesInRegion(CollisionTreeNode* root, const core::Vec3& lo, const core::Vec3& hi,
                          FunctionRef<bool(CollisionEntry*)> visit) {
  // Leaves are chosen by their region alone, so inactive entries and entries whose own box lies
  // outside lo..hi are passed on too. Visitors filter for themselves, as CollisionBox::Sweep does.
  WalkRegion(root, lo, hi, [&](CollisionTreeNode* leaf) {
    for (CollisionCell* cell = leaf->entries; cell; cell = cell->next) {
      if (cell->entry && !visit(cell->entry)) return false;
    }
    return true;
  });
}

// ---------------------------------------------------------------- segment cast

CollidableObject* TraceCollisionSegment(CollisionTreeNode* root, const core::Vec3& start, const core::Vec3& end,
                                        core::Vec3* hitPoint, CollidableObject** owner, int* axis, float* fraction,
                                        CollidableObject* ignored) {
  CollidableObject* found = nullptr;
  if (axis) *axis = 0;
  if (fraction) *fraction = 1.0f;
  if (hitPoint) *hitPoint = end;
  const core::Vec3 lo(std::fmin(start.x, end.x), std::fmin(start.y, end.y), std::fmin(start.z, end.z));
  const core::Vec3 hi(std::fmax(start.x, end.x), std::fmax(start.y, end.y), std::fmax(start.z, end.z));
  CollisionEntry* best = nullptr;
  float bestIn = 0.0f, bestOut = 0.0f;
  WalkRegion(root, lo, hi, [&](CollisionTreeNode* leaf) {
    for (CollisionCell* cell = leaf->entries; cell; cell = cell->next) {
      CollisionEntry* e = cell->entry;
      if (!e || !e->active) continue;
      if (ignored && e->owner == ignored) continue;
      float tIn = 0.0f, tOut = 0.0f;
      if (!collision_detail::SegmentEntersBox(*e, start, end, &tIn, &tOut)) continue;
      // Equal times mean that nothing is kept yet, since a box that is entered has tIn below tOut.
      if (tIn < bestIn || bestIn == bestOut) {
        // The class walk only for a box that would be kept.
        if (e->owner && core::ClassRegistry::IsKindOf(e->owner, kSegmentTransparentClassId)) continue;
        best = e;
        bestIn = tIn;
        bestOut = tOut;
      }
    }
    return true;
  });
  if (best) {
    // An entry without an owner can be the nearest. The result is then null although fraction and
    // hitPoint tell of a hit.
    found = best->owner;
    if (bestIn < 0.0f) {
      if (fraction) *fraction = 0.0f;
      if (hitPoint) *hitPoint = start;
    } else {
      if (fraction) *fraction = bestIn;
      if (hitPoint) *hitPoint = Add(start, Scale(Sub(end, start), bestIn));
    }
  }
  if (owner) *owner = found;
  return found;
}

// ---------------------------------------------------------------- swept test

void CollisionTree::SweepEntry(CollisionTreeNode* root, CollisionEntry* mover, float times[2],
                               CollisionEntry** blocker, int* axisOut, int32_t mask, CollidableObject* ignored) {
  if (!mover) return;
  const core::Vec3 lo(mover->swept[0], mover->swept[2], mover->swept[4]);
  const core::Vec3 hi(mover->swept[1], mover->swept[3], mover->swept[5]);
  CollidableObject* self = mover->owner;
  const bool player = self && core::ClassRegistry::IsExactly(self, kPlayerAvatarClassId);
  int lowStance = -1;  // asked once, when a box object is met
  WalkRegion(root, lo, hi, [&](CollisionTreeNode* leaf) {
    for (CollisionCell* cell = leaf->entries; cell; cell = cell->next) {
      CollisionEntry* e = cell->entry;
      if (!e || !e->active || e == mover) continue;
      // The broad test without margins first: margins only narrow it, and
      // most entries of a crowded cell fail it before any owner is asked.
      const core::Vec3 elo = e->Min(), ehi = e->Max();
      if (!(elo.x < hi.x && ehi.x > lo.x && elo.y < hi.y && ehi.y > lo.y && elo.z < hi.z && ehi.z > lo.z)) continue;
      CollidableObject* other = e->owner;
      if (other) {
        if (other == ignored) continue;
        const int32_t categories = other->GetCollisionCategories();
        // One shared ignore bit is enough to skip an object. Require bits work the other way: once
        // the mask holds some, the object must share at least one of them.
        if (categories & mask & kCollisionIgnoreBits) continue;
        if ((mask & kCollisionRequireBits) && !(categories & mask & kCollisionRequireBits)) continue;
        // Two null groups are equal too, so such objects pass through each other. An entry without
        // an owner skips these filters and can block.
        if (self && other->GetCollisionGroup() == self->GetCollisionGroup()) continue;
      }
      float side = 0.0f, bottom = 0.0f;
      if (player && other && other->GetCollisionGroup() == BoxObjectGroup()) {
        if (lowStance < 0) {
          const CollisionServices& services = GetCollisionServices();
          lowStance = services.playerLowStance && services.playerLowStance(self) ? 1 : 0;
        }
        side = kBoxSideMargin;
        bottom = lowStance ? kBoxBottomMarginLow : kBoxBottomMargin;
      }
      float tIn = 0.0f, tOut = 0.0f;
      const int axis = collision_detail::SweptTimes(*mover, *e, side, bottom, &tIn, &tOut);
      if (axis == 0) continue;
      // Equal times stand for no blocker yet, so the caller must pass in two equal values or the
      // best of an earlier sweep. With no hit the outputs stay as they were.
      if (tIn < times[0] || times[0] == times[1]) {
        times[0] = tIn;
        times[1] = tOut;
        *blocker = e;
        *axisOut = axis;
      }
    }
    return true;
  });
}

// ---------------------------------------------------------------- searches

void ForEachInEllipsoid(CollisionTreeNode* root, const core::Vec3& centre, const core::Vec3& size,
                        CollisionCallback callback) {
  // size holds full extents: 6 becomes a radius of 3. ForEachInSphere doubles its radius to match.
  const core::Vec3 radii(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
  CollisionTree::WalkScope walk;
  int32_t go = 1;
  WalkRegion(root, Sub(centre, radii), Add(centre, radii), [&](CollisionTreeNode* leaf) {
    for (CollisionCell* cell = leaf->entries; cell && go; cell = cell->next) {
      CollisionEntry* e = cell->entry;
      if (!e || !e->active) continue;
      if (!collision_detail::EllipsoidTouches(*e, centre, radii)) continue;
      go = callback(e->owner);
    }
    return go != 0;
  });
}

void ForEachInSphere(CollisionTreeNode* root, const core::Vec3& centre, float radius, CollisionCallback callback) {
  ForEachInEllipsoid(root, centre, core::Vec3(radius * 2.0f, radius * 2.0f, radius * 2.0f), callback);
}

void ForEachInCone(float halfAngleDegrees, const core::Vec3& apex, const core::Vec3& axis, float range,
                   CollisionCallback callback) {
  // One record serves the search; a nested search would overwrite it.
  assert(!gCone.busy && "cone searches must not be nested");
  if (gCone.busy) {
    core::Log(core::Channel::kWorld, core::Level::kError, "cone search started inside a cone search: refused");
    return;
  }
  if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) return;
  // Set after the zero-axis return and cleared by the destructor, so each later return frees the
  // record for the next search.
  struct Busy {
    Busy() { gCone.busy = true; }
    ~Busy() { gCone.busy = false; }
  } busy;
  const float angle = halfAngleDegrees * kDegreesToRadians;
  gCone.go = 1;
  gCone.cosHalf = std::cos(angle);
  // The floor gives a half angle of 0 an invSin of about 1e6 where it would otherwise divide by
  // zero.
  gCone.sinHalf = std::fmax(std::sin(angle), kMinSine);
  gCone.invSin = 1.0f / gCone.sinHalf;
  gCone.range = range;
  gCone.axis = axis;
  gCone.apex = apex;
  CollisionTree::WalkScope walk;
  CollisionTreeNode* root = CollisionTree::GetRoot();
  if ((root->IsLeaf() || (root->low && root->high)) && ConeOutside(*root)) return;
  if (root->IsLeaf()) {
    ConeLeaf(root, callback);
    return;
  }
  if (root->low) ConeVisit(root->low.get(), callback, 1);
  if (gCone.go && root->high) ConeVisit(root->high.get(), callback, 1);
}

}  // namespace world
