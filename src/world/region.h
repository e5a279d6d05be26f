// Regions: the volumes that region nodes of the navigation graph cover. A
// region answers whether a point lies inside it and how far a body may move
// from a point in a direction before it leaves. The one concrete region is a
// convex prism: a convex polygon in the ground plane given by its edge lines,
// a floor height per corner and a common height above the floor.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/persistent_object.h"
#include "core/vec3.h"

namespace world {

class PlacedObject;

// Tolerance of the edge test: a point is inside an edge line while the line's
// value is not above it. Edges whose facing value is below it count as
// parallel to a direction, which keeps the distance free of divisions by 0.
inline constexpr float kRegionEdgeTolerance = 1.0e-4f;
// The distance at or past the boundary, and the base region's answer.
inline constexpr float kRegionBoundaryDistance = 0.0f;
// Factor from a mover's body width to its radius.
inline constexpr float kRegionRadiusFactor = 0.5f;
// The distance when no edge faces the direction.
inline constexpr float kRegionOpenDistance = 10000.0f;
// Edge counts above this are refused on reading.
inline constexpr int32_t kMaxRegionEdges = 4096;

class Region : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  Region() = default;
  ~Region() override = default;

  // How far the mover (may be null) can go from `from` along `direction`
  // before its body leaves the region.
  virtual float Distance(const core::Vec3& from, const core::Vec3& direction, const PlacedObject* mover) const;
  virtual bool Contains(const core::Vec3& point) const;
};

class ConvexRegion : public Region {
 public:
  DECLARE_PERSISTENT_CLASS();

  // One edge: only the corner's z is used (the floor height there); the
  // edge line is a x + b y + c, inside where it is not above the tolerance.
  struct Edge {
    core::Vec3 corner{0.0f, 0.0f, 0.0f};
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
  };

  ConvexRegion() = default;
  ~ConvexRegion() override = default;

  // Stored form (after the root part):
  //   int32        edgeCount (0 or less: no edges)
  //   edgeCount x  corner (3 floats), a, b, c (3 floats)
  //   float        height
  //   int32        spare
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  float Distance(const core::Vec3& from, const core::Vec3& direction, const PlacedObject* mover) const override;
  // Inside every edge line and min(corner z) < z < max(corner z) + height.
  bool Contains(const core::Vec3& point) const override;

  float Height() const { return height_; }
  void SetHeight(float height) { height_ = height; }
  const std::vector<Edge>& Edges() const { return edges_; }
  void SetEdges(std::vector<Edge> edges) { edges_ = std::move(edges); }

 private:
  std::vector<Edge> edges_;
  float height_ = 0.0f;
  int32_t spare_ = 0;
};

}  // namespace world
