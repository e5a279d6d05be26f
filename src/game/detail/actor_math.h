// Small vector helpers of the actor code (by value, no allocation).
#pragma once

#include <cmath>

#include "core/vec3.h"

namespace game::detail {

inline core::Vec3 Add(const core::Vec3& a, const core::Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline core::Vec3 Sub(const core::Vec3& a, const core::Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline core::Vec3 Scale(const core::Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const core::Vec3& a, const core::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const core::Vec3& a) { return std::sqrt(Dot(a, a)); }
inline float LengthXY(const core::Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline bool Finite(const core::Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
// Finite and inside the range a world coordinate may take.
inline bool InWorld(const core::Vec3& a, float limit) {
  return Finite(a) && std::fabs(a.x) < limit && std::fabs(a.y) < limit && std::fabs(a.z) < limit;
}
// The unit vector, or zero for a vector too short to have a direction.
inline core::Vec3 Unit(const core::Vec3& a) {
  const float len = Length(a);
  return len > 1e-6f ? Scale(a, 1.0f / len) : core::Vec3(0.0f, 0.0f, 0.0f);
}

}  // namespace game::detail
