// Ray queries: a segment cast against the boxes of the collision tree and the
// polygons of a world tree that reports the first thing hit (shots,
// projectiles, aiming).
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace world {

class BspOwner;
class CollidableObject;
class Polygon;

struct RayQuery {
  enum Result : int32_t { kNothing = 0, kPolygon = 1, kObject = 2 };

  RayQuery() = default;
  // Result 0, no hit polygon or object.
  void Set(const core::Vec3& from, const core::Vec3& to, CollidableObject* ignore, int32_t allFlag);
  // Casts through the given world tree (null: the current zone's). 1 when
  // anything was hit. A query without a world tree with a root is refused
  // (logged, 0).
  int Run(BspOwner* world);

  int32_t result = kNothing;
  core::Vec3 start{};
  core::Vec3 end{};  // shortened to the object's hit point when one is hit
  CollidableObject* ignored = nullptr;
  int32_t all = 1;
  core::Vec3 hitPoint{};
  Polygon* hitPolygon = nullptr;
  core::Vec3 hitNormal{};
  CollidableObject* hitObject = nullptr;
  int hitAxis = 0;  // cleared by the object cast; nothing fills it
  float fraction = 1.0f;
};

}  // namespace world
