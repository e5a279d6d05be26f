// The math wrappers and the 15-bit random generator.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math_util.h"
#include "core/random.h"

namespace {

// Checks that the math wrappers give usable results for arguments outside the domain, and that the
// random helpers draw from one shared sequence. The random tests seed first, because the expected
// values depend on how many numbers were drawn before.
TEST(MathUtilTest, GuardedWrappers) {
  EXPECT_FLOAT_EQ(core::SafeSqrt(16.0f), 4.0f);
  EXPECT_FLOAT_EQ(core::SafeSqrt(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(core::SafeSqrt(-4.0f), 1.0f);  // not 0: callers divide by it
  EXPECT_FLOAT_EQ(core::AsinF(1.0f), static_cast<float>(M_PI / 2));
  EXPECT_FLOAT_EQ(core::AcosF(1.0000001f), 0.0f);  // a rounding step outside: no NaN
  EXPECT_FLOAT_EQ(core::AsinF(-1.5f), static_cast<float>(-M_PI / 2));
  EXPECT_NEAR(core::SinF(static_cast<float>(M_PI / 6)), 0.5f, 1e-6f);
  EXPECT_NEAR(core::CosF(static_cast<float>(M_PI / 3)), 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(core::ExpF(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(core::PowF(2.0f, 10.0f), 1024.0f);
}

TEST(RandomTest, SequenceOfTheClassicGenerator) {
  // The first values from seed 1 of the classic run-time generator.
  core::SeedRandom(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int e : expected) EXPECT_EQ(core::RandomNext(), e);
  core::SeedRandom(1);
  EXPECT_EQ(core::RandomNext(), 41);
}

TEST(RandomTest, SharedGeneratorAndHelpers) {
  core::SeedRandom(1);
  EXPECT_EQ(core::RandomNext(), 41);
  EXPECT_EQ(core::RandomNext(), 18467);
  core::SeedRandom(1);
  EXPECT_FLOAT_EQ(core::RandomUnit(), 41.0f / 32767.0f);
  // RandomUnit used up the first number, 41, so this call gets the second: 18467 % 100 = 67.
  EXPECT_EQ(core::RandomInt(100), 18467 % 100);
  EXPECT_EQ(core::RandomInt(1), 0);
  // A negative range gives 0, like a range of 1.
  EXPECT_EQ(core::RandomInt(-5), 0);
  int lo = 1 << 30, hi = -1;
  core::SeedRandom(12345);
  // About six draws per possible value, enough for this seed to reach both ends exactly.
  for (int i = 0; i < 200000; ++i) {
    const int v = core::RandomNext();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, core::kRandomMax);
}

}  // namespace
