// Plane and 2-D line helpers of the geometry code. A plane is a normal n and a
// constant d with n . p + d = 0 on the plane; a 2-D line is (a, b, c) with
// a x + b y + c = 0.
#pragma once

#include "core/vec3.h"

namespace core {

// |n . dir| below this: the line is taken as parallel to the plane.
inline constexpr float kParallelBound = 1e-6f;
// ReflectVector mirrors the reversed vector, so an incoming direction bounces
// off a surface whose normal is n.
inline constexpr float kReflectFactor = -1.0f;

struct Plane {
  Vec3 normal;
  float d;
};

// d = -(n . p). Returns 1.
int PlaneConstant(const Vec3& n, const Vec3& p, float* d);
// n . p + d: the signed distance when n has unit length.
float PlaneDistance(const Vec3& n, const Vec3& p, float d);
// c = -(a x + b y). Returns 1.
int LineConstant2D(float x, float y, float a, float b, float* c);
// a p.x + b p.y + c; p.z is ignored.
float LineValue2D(const Vec3& p, float a, float b, float c);
// The point where the line p + t dir meets the plane (n, d). Returns 0 and
// leaves out alone when n . dir lies strictly within +-kParallelBound.
int IntersectLinePlane(const Vec3& n, float d, const Vec3& p, const Vec3& dir, Vec3* out);
// Where the segment pa..pb crosses the line through (x, y) with normal (a, b);
// z is interpolated along the segment. The caller ensures that pa and pb lie
// on different sides. Returns 1.
int SegmentCrossLine2D(float x, float y, float a, float b, const Vec3& pa, const Vec3& pb,
                       Vec3* out);
// w = kReflectFactor v; out = 2 (w . n) n - w (n of unit length).
void ReflectVector(const Vec3& n, const Vec3& v, Vec3* out);
// out = (v . axis) axis
void ProjectOntoAxis(const Vec3& v, const Vec3& axis, Vec3* out);
// out = v - (v . n) n; returns out.
Vec3* RemoveNormalComponent(const Vec3& v, const Vec3& n, Vec3* out);

}  // namespace core
