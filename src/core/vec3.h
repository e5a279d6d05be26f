// The three-float vector every geometry, effect and game routine passes
// around, with its dot, cross, length and in-place helpers.
#pragma once

namespace core {

// Below this length a vector is treated as zero by Normalize and NormalizeTo.
inline constexpr float kNormalizeThreshold = 1e-6f;
// Degrees to radians, applied by Rotate when its radians flag is 0.
inline constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// x, y, z in this order; a plain value type copied word by word. The default
// constructor leaves the components as they are (records that embed vectors
// rely on that); use Vec3{} or Vec3(0, 0, 0) for a zero vector.
struct Vec3 {
  float x;
  float y;
  float z;

  Vec3() = default;
  constexpr Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  Vec3& Assign(const Vec3& w) {
    *this = w;
    return *this;
  }
  // Two names for the same copy, both used by callers.
  void CopyFrom(const Vec3& w) { *this = w; }
  void CopyVector3(const Vec3& w) { *this = w; }

  void SetComponents(float ax, float ay, float az) {
    x = ax;
    y = ay;
    z = az;
  }
  // this = a - b
  void SetDifference(const Vec3& a, const Vec3& b) {
    x = a.x - b.x;
    y = a.y - b.y;
    z = a.z - b.z;
  }
  // this = a + b
  void SetSum(const Vec3& a, const Vec3& b) {
    x = a.x + b.x;
    y = a.y + b.y;
    z = a.z + b.z;
  }
  // this += v * s
  void AddScaled(const Vec3& v, float s) {
    x += v.x * s;
    y += v.y * s;
    z += v.z * s;
  }

  float Dot(const Vec3& w) const { return x * w.x + y * w.y + z * w.z; }
  // out = this x w; out may be this or w.
  void Cross(const Vec3& w, Vec3* out) const;
  // SafeSqrt of the sum of squares.
  float Length() const;
  // Scales to unit length when longer than kNormalizeThreshold, else leaves
  // the vector alone. Returns the length before.
  float Normalize();
  // out = this / length when longer than kNormalizeThreshold; out is not
  // written otherwise. Returns the length.
  float NormalizeTo(Vec3* out) const;
  // out = this cos(angle) + w sin(angle): turns this toward w when both are
  // perpendicular unit vectors. radians 0: the angle is in degrees.
  void Rotate(const Vec3& w, float angle, Vec3* out, int radians) const;
};

static_assert(sizeof(Vec3) == 12, "Vec3 is three floats");

}  // namespace core
