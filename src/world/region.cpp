// Regions: the convex prism's inside test, its free distance along a
// direction, and its stored form.
#include "world/region.h"

#include <algorithm>

#include "core/log.h"
#include "core/stream.h"
#include "world/class_ids.h"
#include "world/world_services.h"

namespace world {

// Answers whether a point lies in a volume and how far a body can go before an edge stops it, and
// stores the volume. The base class answers as if nothing could be inside or move; the convex
// prism overrides both answers from one list of edge lines. Both tests need a and b to point
// outward, since a positive line value means outside.
IMPLEMENT_PERSISTENT_CLASS(Region, core::PersistentObject, kRegionClassId);
IMPLEMENT_PERSISTENT_CLASS(ConvexRegion, Region, kConvexRegionClassId);

float Region::Distance(const core::Vec3& from, const core::Vec3& direction, const PlacedObject* mover) const {
  (void)from;
  (void)direction;
  (void)mover;
  return kRegionBoundaryDistance;
}

bool Region::Contains(const core::Vec3& point) const {
  (void)point;
  return false;
}

bool ConvexRegion::Load(core::Stream& s) {
  edges_.clear();
  if (!Region::Load(s)) return false;
  int32_t count = 0;
  if (!s.ReadInt(&count)) return false;
  const int64_t left = s.BytesLeftHint();
  // Six floats make 24 bytes per edge, so 10 edges need 240 bytes left. Testing before the resize
  // keeps a bad count from allocating; a negative hint skips the byte test.
  if (count > kMaxRegionEdges || (left >= 0 && count > 0 && static_cast<int64_t>(count) * 24 > left)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "%s: region with %d edges refused", s.Name(), count);
    s.SetFailed();
    return false;
  }
  if (count > 0) {
    edges_.resize(static_cast<size_t>(count));
    for (Edge& e : edges_) {
      if (!s.ReadVector(&e.corner) || !s.ReadFloat(&e.a) || !s.ReadFloat(&e.b) || !s.ReadFloat(&e.c)) {
        edges_.clear();
        return false;
      }
    }
  }
  s.ReadFloat(&height_);
  s.ReadInt(&spare_);
  return !s.Failed();
}

bool ConvexRegion::Save(core::Stream& s) {
  if (!Region::Save(s)) return false;
  s.WriteInt(static_cast<int32_t>(edges_.size()));
  for (const Edge& e : edges_) {
    s.WriteVector(e.corner);
    s.WriteFloat(e.a);
    s.WriteFloat(e.b);
    s.WriteFloat(e.c);
  }
  s.WriteFloat(height_);
  return s.WriteInt(spare_);
}

bool ConvexRegion::Contains(const core::Vec3& p) const {
  for (const Edge& e : edges_) {
    if (e.a * p.x + e.b * p.y + e.c > kRegionEdgeTolerance) return false;
  }
  if (edges_.empty()) return false;
  // Two corners at z 0 and 2 with height 3 accept a z above 0 and below 5, wherever the point lies
  // in the plane.
  bool above = false;
  for (const Edge& e : edges_) above = above || e.corner.z < p.z;
  if (!above) return false;
  for (const Edge& e : edges_) {
    if (e.corner.z + height_ > p.z) return true;
  }
  return false;
}

float ConvexRegion::Distance(const core::Vec3& from, const core::Vec3& dir, const PlacedObject* mover) const {
  const float r = GetMoverBodyWidth(mover) * kRegionRadiusFactor;
  float best = kRegionOpenDistance;
  for (const Edge& e : edges_) {
    const float facing = e.a * dir.x + e.b * dir.y;
    if (facing < kRegionEdgeTolerance) continue;
    // With a = 1, b = 0, c = -10, x = 4, direction x = 1 and r = 0.5 this gives 5.5. It counts
    // lengths of dir, and r is a true distance only when (a, b) has length 1.
    const float t = -(e.a * from.x + e.b * from.y + e.c + r) / facing;
    if (t <= kRegionBoundaryDistance) return kRegionBoundaryDistance;
    best = std::min(best, t);
  }
  return best;
}

}  // namespace world
