// Math wrappers: each computes in double and rounds to float.
#include "core/math_util.h"

#include <cmath>

#include "core/random.h"

namespace core {

namespace {
// NaN fails both comparisons and passes through unchanged; 1.0000001f becomes exactly 1.0, so
// AcosF gives 0.
double ClampUnit(float x) {
  if (x < -1.0f) return -1.0;
  if (x > 1.0f) return 1.0;
  return x;
}
}  // namespace

float AsinF(float x) { return static_cast<float>(std::asin(ClampUnit(x))); }
float AcosF(float x) { return static_cast<float>(std::acos(ClampUnit(x))); }
float SinF(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float CosF(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float ExpF(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float PowF(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

float SafeSqrt(float x) {
  // Zero is not below 0.0f, so it goes on to the root and gives 0.
  if (x < 0.0f) return 1.0f;
  return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

float RandomUnit() { return static_cast<float>(RandomNext()) / 32767.0f; }

int RandomInt(int n) {
  // Returning before RandomNext leaves the shared sequence where it was and keeps zero out of the
  // modulo. With n = 6, a next value of 32767 gives 1.
  if (n < 2) return 0;
  return RandomNext() % n;
}

}  // namespace core
