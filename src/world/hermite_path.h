// One cubic Hermite curve, parameterised by (approximately) the distance
// travelled from its start: the segments of paths carry one each, and homing
// projectiles fit them on the fly.
#pragma once

#include <cstdint>

#include "core/persistent_object.h"
#include "core/vec3.h"

namespace world {

// Stream layout (after the empty root part), 13 floats:
//   x: c3 c2 c1 c0 | y: c3 c2 c1 c0 | z: c3 c2 c1 c0 | length L
// P(t) = c3 t^3 + c2 t^2 + c1 t + c0 per axis, t in [0, L].
// A non-finite value or a negative length is refused: followers walk the
// length, and a negative or NaN one never ends their walk.
class HermitePath : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  // Every coefficient and the length 0.
  HermitePath();
  ~HermitePath() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // The curve from p0 with tangent t0 to p1 with tangent t1, its length
  // refined against its measured arc length (at most 11 passes); below an arc
  // length of 1 it becomes the straight line between the two points.
  void Fit(const core::Vec3& p0, const core::Vec3& t0, const core::Vec3& p1, const core::Vec3& t1);
  // The straight line from p0 to p1 (a constant point when they nearly meet).
  void SetStraightLine(const core::Vec3& p0, const core::Vec3& p1);

  void GetPoint(float t, core::Vec3* out) const;
  // The unit tangent at t (left unnormalised when it is nearly zero).
  void GetTangent(float t, core::Vec3* out) const;
  void GetSecondDerivative(float t, core::Vec3* out) const;
  float GetLength() const { return length_; }

  // axis 0..2, power 0..3 (the coefficient of t^power).
  float Coefficient(int axis, int power) const { return c_[axis][3 - power]; }
  void SetCoefficients(int axis, float c3, float c2, float c1, float c0);
  void SetLength(float length) { length_ = length; }

 private:
  // Per axis: c3, c2, c1, c0 (the stream order).
  float c_[3][4];
  float length_ = 0.0f;
};

}  // namespace world
