// A polygon class of level data with one extra vector and value after the
// polygon's own fields. They are read but not written back: the class saves
// as a plain polygon.
#pragma once

#include "core/vec3.h"
#include "world/polygon.h"

namespace net {

// Written into level data, so the number never changes.
inline constexpr int kClientPolygonClassId = 32;

class ClientPolygon : public world::Polygon {
 public:
  DECLARE_PERSISTENT_CLASS();
  // The polygon, then three floats and a float.
  bool Load(core::Stream& stream) override;

  const core::Vec3& Extra() const { return extra_; }
  float ExtraValue() const { return value_; }

 private:
  core::Vec3 extra_{};
  float value_ = 0.0f;
};

}  // namespace net
