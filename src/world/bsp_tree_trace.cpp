// The segment walks through BSP trees: down the planes from the start to the
// end, testing a node's own fragments where the segment crosses its plane,
// so the first polygon met from the start is found first. Polygons are
// one-sided: a segment meets one only going from its front to its back.
#include <cmath>

#include "world/bsp_tree.h"
#include "world/detail/geom.h"
#include "world/polygon.h"

namespace world {

using detail::Add;
using detail::Dot;
using detail::Scale;
using detail::Sub;

namespace {

// The zero level of the side tests, the band around a plane that counts as on
// it, and the relative band for planes far from the origin.
constexpr float kZero = 0.0f;
constexpr float kOnPlaneAbove = 1.0e-4f;
constexpr float kOnPlaneBelow = -1.0e-4f;
constexpr float kOnPlaneRelative = 1.0e-6f;
// Water: passed through unless every polygon counts.
constexpr int kWaterMaterial = 17;

enum class Walk { kLevel0, kArea, kAllLevels };

bool OnPlane(float x, float d) {
  return (x > kOnPlaneBelow && x < kOnPlaneAbove) || std::fabs(x) < kOnPlaneRelative * std::fabs(d);
}

int TraceChild(BspNode* child, Walk walk, const core::Vec3& s, const core::Vec3& e, core::Vec3* hit,
               Polygon** polygon, int all) {
  if (!child) return 0;
  switch (walk) {
    case Walk::kLevel0: return child->TraceSegment(s, e, hit, polygon, all);
    case Walk::kArea: return child->TraceAreaSegment(s, e, hit, polygon, all);
    case Walk::kAllLevels: return child->TraceSegmentAllLevels(s, e, hit, polygon, all);
  }
  return 0;
}

// The node's fragments at p that face the way the segment crosses: with
// facingUp, those whose normal has a non-negative part along the node's
// normal (the segment goes to the back), else a non-positive part.
int TestFragments(const BspSplitNode& node, Walk walk, const core::Vec3& p, bool facingUp, core::Vec3* hit,
                  Polygon** polygon, int all) {
  const int lastLevel = walk == Walk::kAllLevels ? kBspLevelCount - 1 : 0;
  for (int level = 0; level <= lastLevel; ++level) {
    const BspLevelList* list = node.levels[level];
    if (!list || !list->fragments) continue;
    for (const FragmentNode* n = list->fragments->head; n; n = n->next) {
      const PolyFragment* f = n->fragment;
      if (!f || !f->source) continue;
      if (!all && f->source->GetSurface().Material() == kWaterMaterial) continue;
      const float facing = Dot(f->source->Normal(), node.normal);
      if (facingUp ? facing < kZero : facing > kZero) continue;
      if (PointInConvexPolygon(p, *f) == 1) {
        *hit = p;
        *polygon = f->source;
        return 1;
      }
    }
  }
  return 0;
}

int TraceNode(const BspSplitNode& node, Walk walk, const core::Vec3& s, const core::Vec3& e, core::Vec3* hit,
              Polygon** polygon, int all) {
  const float ds = node.Side(s);
  const float de = node.Side(e);
  const bool startOn = OnPlane(ds, node.d);
  const bool endOn = OnPlane(de, node.d);
  const auto crossing = [&] { return Add(s, Scale(Sub(e, s), ds / (ds - de))); };
  if (startOn && endOn) {
    return TraceChild(node.front, walk, s, e, hit, polygon, all) ||
           TraceChild(node.back, walk, s, e, hit, polygon, all);
  }
  if (startOn) {
    if (de < kZero) {
      return TestFragments(node, walk, s, true, hit, polygon, all) ||
             TraceChild(node.back, walk, s, e, hit, polygon, all);
    }
    return TestFragments(node, walk, s, false, hit, polygon, all) ||
           TraceChild(node.front, walk, s, e, hit, polygon, all);
  }
  if (ds < kZero) {
    if (endOn || de < kZero) return TraceChild(node.back, walk, s, e, hit, polygon, all);
    const core::Vec3 x = crossing();
    return TraceChild(node.back, walk, s, x, hit, polygon, all) ||
           TestFragments(node, walk, x, false, hit, polygon, all) ||
           TraceChild(node.front, walk, x, e, hit, polygon, all);
  }
  if (endOn) {
    const core::Vec3 x = crossing();
    return TraceChild(node.front, walk, s, x, hit, polygon, all) ||
           TestFragments(node, walk, x, true, hit, polygon, all);
  }
  if (de >= kZero) return TraceChild(node.front, walk, s, e, hit, polygon, all);
  const core::Vec3 x = crossing();
  return TraceChild(node.front, walk, s, x, hit, polygon, all) ||
         TestFragments(node, walk, x, true, hit, polygon, all) ||
         TraceChild(node.back, walk, x, e, hit, polygon, all);
}

}  // namespace

int BspNode::TraceSegment(const core::Vec3&, const core::Vec3&, core::Vec3*, Polygon**, int) { return 0; }
int BspNode::TraceAreaSegment(const core::Vec3&, const core::Vec3&, core::Vec3*, Polygon**, int) { return 0; }
int BspNode::TraceSegmentAllLevels(const core::Vec3&, const core::Vec3&, core::Vec3*, Polygon**, int) { return 0; }

int BspSplitNode::TraceSegment(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                               int all) {
  return TraceNode(*this, Walk::kLevel0, start, end, hit, polygon, all);
}

int BspSplitNode::TraceAreaSegment(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit,
                                   Polygon** polygon, int all) {
  return TraceNode(*this, Walk::kArea, start, end, hit, polygon, all);
}

int BspSplitNode::TraceSegmentAllLevels(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit,
                                        Polygon** polygon, int all) {
  return TraceNode(*this, Walk::kAllLevels, start, end, hit, polygon, all);
}

}  // namespace world
