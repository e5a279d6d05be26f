// Push-surface polygons: their stored form beside the polygon's.
#include "world/push_polygon.h"

#include <cmath>

#include "core/log.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"

namespace world {

// Loads and saves a polygon with its push: the base polygon's fields go first, then velocity and
// height, in the same order both ways. Only finite values read from a stream reach the members.
IMPLEMENT_PERSISTENT_CLASS(PushPolygon, Polygon, kPushPolygonClassId);

PushPolygon::~PushPolygon() = default;

bool PushPolygon::Load(core::Stream& s) {
  if (!Polygon::Load(s)) return false;
  core::Vec3 velocity;
  float height = 0.0f;
  if (!detail::ReadVec(s, &velocity) || !detail::ReadF32(s, &height)) return false;
  if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z) ||
      !std::isfinite(height)) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "%s: push polygon refused: its push is not finite",
              s.Name());
    detail::StreamFail(s);
    return false;
  }
  // The members change only after both reads and the finite test, so a refused push leaves the
  // previous one in place.
  pushVelocity_ = velocity;
  height_ = height;
  return detail::StreamGood(s);
}

bool PushPolygon::Save(core::Stream& s) {
  return Polygon::Save(s) && detail::WriteVec(s, pushVelocity_) && detail::WriteF32(s, height_);
}

}  // namespace world
