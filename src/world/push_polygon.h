// The polygons of a zone's push-surface mesh: each carries what stands on it
// at its push velocity, up to its height above it.
//
// Stored form: the polygon's own fields, then
//   vector 12  push velocity (world units per second)
//   float   4  height
#pragma once

#include "core/vec3.h"
#include "world/polygon.h"

namespace world {

class PushPolygon : public Polygon {
 public:
  ~PushPolygon() override;
  DECLARE_PERSISTENT_CLASS();
  // Refuses (logged, stream failed) a velocity or height that is not finite.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  const core::Vec3& PushVelocity() const { return pushVelocity_; }
  float Height() const { return height_; }
  void SetPush(const core::Vec3& velocity, float height) {
    pushVelocity_ = velocity;
    height_ = height;
  }

 private:
  core::Vec3 pushVelocity_{0.0f, 0.0f, 0.0f};
  float height_ = 0.0f;
};

}  // namespace world
