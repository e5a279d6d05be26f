// Plane, line, reflection and projection helpers.
#include "core/plane.h"

namespace core {

// Computes plane and line constants, signed values, intersections and vector projections in plain
// float arithmetic, with no shared state. Results that are vectors are built in a local first and
// stored last, so out may be the same object as an input.
int PlaneConstant(const Vec3& n, const Vec3& p, float* d) {
  *d = -n.Dot(p);
  return 1;
}

float PlaneDistance(const Vec3& n, const Vec3& p, float d) { return n.Dot(p) + d; }

int LineConstant2D(float x, float y, float a, float b, float* c) {
  *c = -(a * x + b * y);
  return 1;
}

float LineValue2D(const Vec3& p, float a, float b, float c) { return a * p.x + b * p.y + c; }

int IntersectLinePlane(const Vec3& n, float d, const Vec3& p, const Vec3& dir, Vec3* out) {
  const float e = n.Dot(dir);
  // Tested before the division below, which would blow up as e nears zero.
  if (e > -kParallelBound && e < kParallelBound) return 0;
  const float t = (-d - n.Dot(p)) / e;
  const Vec3 r(p.x + t * dir.x, p.y + t * dir.y, p.z + t * dir.z);
  *out = r;
  return 1;
}

int SegmentCrossLine2D(float x, float y, float a, float b, const Vec3& pa, const Vec3& pb,
                       Vec3* out) {
  float c;
  LineConstant2D(x, y, a, b, &c);
  const float va = a * pa.x + b * pa.y + c;
  const float vb = a * pb.x + b * pb.y + c;
  // u is the weight of pa: with va = 1 and vb = -3, u = -3 / -4 = 0.75, three quarters of the way
  // from pb to pa. Equal values would divide by zero.
  const float u = vb / (vb - va);
  const Vec3 r(pb.x + u * (pa.x - pb.x), pb.y + u * (pa.y - pb.y), pb.z + u * (pa.z - pb.z));
  *out = r;
  return 1;
}

void ReflectVector(const Vec3& n, const Vec3& v, Vec3* out) {
  const Vec3 w(v.x * kReflectFactor, v.y * kReflectFactor, v.z * kReflectFactor);
  // For n = (0,1,0) and v = (1,-1,0), w is (-1,1,0), k is 2 and the result is (1,1,0).
  const float k = 2.0f * w.Dot(n);
  const Vec3 r(k * n.x - w.x, k * n.y - w.y, k * n.z - w.z);
  *out = r;
}

void ProjectOntoAxis(const Vec3& v, const Vec3& axis, Vec3* out) {
  const float k = v.Dot(axis);
  const Vec3 r(k * axis.x, k * axis.y, k * axis.z);
  *out = r;
}

Vec3* RemoveNormalComponent(const Vec3& v, const Vec3& n, Vec3* out) {
  const float k = v.Dot(n);
  const Vec3 r(v.x - k * n.x, v.y - k * n.y, v.z - k * n.z);
  *out = r;
  return out;
}

}  // namespace core
