// Vec3 operations that need the math wrappers.
#include "core/vec3.h"

#include <cmath>

#include "core/math_util.h"

namespace core {

// Holds the Vec3 operations too long for the header; Cross and Rotate compute every component
// before writing, so out may be one of their inputs.
void Vec3::Cross(const Vec3& w, Vec3* out) const {
  const float cx = y * w.z - z * w.y;
  const float cy = z * w.x - x * w.z;
  const float cz = x * w.y - y * w.x;
  out->x = cx;
  out->y = cy;
  out->z = cz;
}

float Vec3::Length() const { return SafeSqrt(x * x + y * y + z * z); }

float Vec3::Normalize() {
  const float len = std::sqrt(x * x + y * y + z * z);
  // A NaN length fails this test too, so the components stay as they were.
  if (len > kNormalizeThreshold) {
    x /= len;
    y /= len;
    z /= len;
  }
  return len;
}

float Vec3::NormalizeTo(Vec3* out) const {
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len > kNormalizeThreshold) {
    out->x = x / len;
    out->y = y / len;
    out->z = z / len;
  }
  return len;
}

void Vec3::Rotate(const Vec3& w, float angle, Vec3* out, int radians) const {
  if (!radians) angle *= kDegreesToRadians;
  const float c = CosF(angle);
  const float s = SinF(angle);
  // With this (1, 0, 0), w (0, 1, 0) and 90 degrees, the result is about (0, 1, 0).
  const Vec3 r(x * c + w.x * s, y * c + w.y * s, z * c + w.z * s);
  *out = r;
}

}  // namespace core
