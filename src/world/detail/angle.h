// Angles held beside their sine and cosine, as placed objects and movable
// meshes keep them: setting one, and turning one on by a delta through the
// angle-sum formulas rather than a fresh sine of the summed angle (the stored
// pair drifts from the angle exactly as the game's turns always have).
#pragma once

#include "core/math_util.h"

namespace world::detail {

// The angle set to `a`, with its sine and cosine.
inline void SetAngle(float a, float* angle, float* sinA, float* cosA) {
  *angle = a;
  *sinA = core::SinF(a);
  *cosA = core::CosF(a);
}

// The angle at 0 with its exact sine and cosine.
inline void SetAngleZero(float* angle, float* sinA, float* cosA) {
  *angle = 0.0f;
  *sinA = 0.0f;
  *cosA = 1.0f;
}

// A pitch straight up (or down) with its exact sine and cosine.
inline void SetAngleVertical(bool up, float* angle, float* sinA, float* cosA) {
  *angle = up ? 1.570796f : -1.570796f;
  *sinA = up ? 1.0f : -1.0f;
  *cosA = 0.0f;
}

// The pair (*sinA, *cosA) turned on by the angle whose cosine and sine are given.
inline void TurnSinCos(float cosDelta, float sinDelta, float* sinA, float* cosA) {
  const float c = *cosA * cosDelta - *sinA * sinDelta;
  const float s = *sinA * cosDelta + *cosA * sinDelta;
  *cosA = c;
  *sinA = s;
}

// The angle turned on by `delta`; its pair follows by the angle-sum formulas.
inline void TurnAngle(float delta, float* angle, float* sinA, float* cosA) {
  *angle += delta;
  TurnSinCos(core::CosF(delta), core::SinF(delta), sinA, cosA);
}

}  // namespace world::detail
