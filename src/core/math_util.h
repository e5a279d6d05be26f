// Single-precision math wrappers over the double-precision library functions,
// guarded against the inputs that would give NaN, and the random helpers built
// on the shared 15-bit generator.
#pragma once

namespace core {

// Arc sine and arc cosine in radians. x is clamped to -1..1 first, so a value
// a rounding step outside the range gives the end angle instead of NaN.
float AsinF(float x);
float AcosF(float x);
float SinF(float x);  // x in radians
float CosF(float x);
float ExpF(float x);
float PowF(float x, float y);
// The square root; 1.0 (not 0) for a negative x, which callers rely on to
// divide by the result.
float SafeSqrt(float x);
// The generator's next value / 32767: 0 to 1, both ends included.
float RandomUnit();
// 0 when n is below 2; else the next value modulo n, 0..n-1.
int RandomInt(int n);

}  // namespace core
