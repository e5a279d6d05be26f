// Hermite curves: evaluation, the length-refining fit and the stream record.
#include "world/hermite_path.h"

#include <cmath>

#include "core/log.h"
#include "core/trace.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"

namespace world {

// Evaluates one cubic per axis and finds its coefficients from end points and tangents. Fit and
// SetStraightLine write the coefficients and length_ together, Load fills both from the record,
// and the Get calls only read the coefficients. The parameter runs from 0 to length_, so the two
// belong together: changing one without the other moves the end of the curve.
IMPLEMENT_PERSISTENT_CLASS(HermitePath, core::PersistentObject, kHermitePathClassId);

namespace {

// Fit: the arc length is measured over this many chords; a ratio of assumed
// to measured length within the band ends the refinement.
constexpr int kFitChords = 10;
constexpr int kFitPasses = 11;
// The ratio is assumed over measured length: 10 against 9.5 gives 1.05 and is accepted, 10 against
// 10.5 gives 0.952 and runs another pass.
constexpr float kFitRatioLow = 0.99f;
constexpr float kFitRatioHigh = 1.1f;
constexpr float kFitMinArc = 1.0f;
// Shorter than this a straight line is a point.
constexpr float kMinLineLength = 0.0006f;

float Comp(const core::Vec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace

HermitePath::HermitePath() {
  for (auto& axis : c_) {
    for (float& c : axis) c = 0.0f;
  }
}

HermitePath::~HermitePath() = default;

bool HermitePath::Load(core::Stream& s) {
  // Read into a local array first, so a short or refused record leaves the curve's members as they
  // were.
  float values[13];
  for (float& v : values) {
    if (!detail::ReadF32(s, &v)) return false;
  }
  for (float v : values) {
    if (!std::isfinite(v)) {
      core::Log(core::Channel::kWorld, core::Level::kError, "path curve in %s: a value is not finite", s.Name());
      detail::StreamFail(s);
      return false;
    }
  }
  if (values[12] < 0.0f) {
    core::Log(core::Channel::kWorld, core::Level::kError, "path curve in %s: negative length %g", s.Name(),
              static_cast<double>(values[12]));
    detail::StreamFail(s);
    return false;
  }
  for (int a = 0; a < 3; ++a) {
    for (int k = 0; k < 4; ++k) c_[a][k] = values[a * 4 + k];
  }
  length_ = values[12];
  return detail::StreamGood(s);
}

bool HermitePath::Save(core::Stream& s) {
  for (const auto& axis : c_) {
    for (float c : axis) detail::WriteF32(s, c);
  }
  return detail::WriteF32(s, length_);
}

void HermitePath::SetCoefficients(int axis, float c3, float c2, float c1, float c0) {
  c_[axis][0] = c3;
  c_[axis][1] = c2;
  c_[axis][2] = c1;
  c_[axis][3] = c0;
}

void HermitePath::GetPoint(float t, core::Vec3* out) const {
  core::TraceScope trace("HermitePath::GetPoint");
  float r[3];
  for (int a = 0; a < 3; ++a) r[a] = ((c_[a][0] * t + c_[a][1]) * t + c_[a][2]) * t + c_[a][3];
  out->SetComponents(r[0], r[1], r[2]);
}

void HermitePath::GetTangent(float t, core::Vec3* out) const {
  core::TraceScope trace("HermitePath::GetTangent");
  float r[3];
  for (int a = 0; a < 3; ++a) r[a] = 3.0f * c_[a][0] * t * t + 2.0f * c_[a][1] * t + c_[a][2];
  out->SetComponents(r[0], r[1], r[2]);
  out->Normalize();
}

void HermitePath::GetSecondDerivative(float t, core::Vec3* out) const {
  float r[3];
  for (int a = 0; a < 3; ++a) r[a] = 6.0f * c_[a][0] * t + 2.0f * c_[a][1];
  out->SetComponents(r[0], r[1], r[2]);
}

void HermitePath::SetStraightLine(const core::Vec3& p0, const core::Vec3& p1) {
  core::Vec3 d;
  d.SetDifference(p1, p0);
  const float len = d.Length();
  for (int a = 0; a < 3; ++a) {
    if (len >= kMinLineLength) {
      // Dividing by len makes the parameter a distance: from (0, 0, 0) to (3, 4, 0) len is 5, the
      // slopes are 0.6 and 0.8, and t = 5 lands on p1.
      SetCoefficients(a, 0.0f, 0.0f, Comp(d, a) / len, Comp(p0, a));
    } else {
      SetCoefficients(a, 0.0f, 0.0f, 0.0f, Comp(p0, a));
    }
  }
  length_ = len >= kMinLineLength ? len : 0.0f;
}

void HermitePath::Fit(const core::Vec3& p0, const core::Vec3& t0, const core::Vec3& p1, const core::Vec3& t1) {
  core::TraceScope trace("HermitePath::Fit");
  float l = 1.0f;
  for (int pass = 0; pass < kFitPasses; ++pass) {
    for (int a = 0; a < 3; ++a) {
      const float a0 = Comp(p0, a);
      const float a1 = Comp(p1, a);
      const float d0 = Comp(t0, a);
      const float d1 = Comp(t1, a);
      // These two solve P(0) = a0, P'(0) = d0, P(l) = a1 and P'(l) = d1. With l = 2, a0 = 0, a1 =
      // 4 and d0 = d1 = 1, c2 is 1.5 and c3 is -0.5, so P(2) = -4 + 6 + 2 = 4.
      const float c2 = (3.0f * a1 - 3.0f * a0 - 2.0f * l * d0 - l * d1) / (l * l);
      const float c3 = (l * (d0 + d1) + 2.0f * a0 - 2.0f * a1) / (l * l * l);
      SetCoefficients(a, c3, c2, d0, a0);
    }
    // Stored before the arc is measured, so when the passes run out the length still matches the
    // coefficients last set.
    length_ = l;
    float arc = 0.0f;
    // The 0.1 is one over kFitChords; changed alone, either would make the chords stop short of l
    // or run past it.
    const float step = l * 0.1f;
    core::Vec3 prev;
    GetPoint(0.0f, &prev);
    for (int k = 0; k < kFitChords; ++k) {
      core::Vec3 next;
      GetPoint(static_cast<float>(k + 1) * step, &next);
      core::Vec3 chord;
      chord.SetDifference(next, prev);
      arc += chord.Length();
      prev = next;
    }
    // Leaving here keeps a near-zero arc out of the division below and out of the next pass's l,
    // by which the coefficients are divided.
    if (arc < kFitMinArc) {
      SetStraightLine(p0, p1);
      return;
    }
    const float ratio = l / arc;
    if (ratio >= kFitRatioLow && ratio <= kFitRatioHigh) return;
    l = arc;
  }
}

}  // namespace world
