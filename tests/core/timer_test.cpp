// The timer's calibration against the millisecond tick and the frame timer's
// whole milliseconds.
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/timer.h"
#include "platform/clock.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetClock(nullptr);
    core::SetTicksPerMsForTests(0);
    core::ResetLogForTests();
  }
};

TEST_F(TimerTest, CalibrationTable) {
  struct Case {
    const char* name;
    uint32_t startTick;
    uint64_t spanCounts;  // the fake clock's tick moves with it, 1000 counts a ms
    uint32_t expected;
  };
  const Case cases[] = {
      {"plain", 1000, 2500000, 1000},
      // 3999 counts over 3 whole milliseconds.
      {"fraction dropped", 1000, 3999, 1333},
      // 4294966 ms x 1000 counts lies just below 2^32: the span crosses the
      // counter's high word.
      {"counter crosses the high word", 4294966, 2500000, 1000},
      {"tick wraps", 0xFFFFFF00u, 2500000, 1000},
  };
  for (const Case& c : cases) {
    platform::FakeClock clock(c.startTick);
    platform::SetClock(&clock);
    uint64_t before = clock.Counter();
    core::StartTimerCalibration();
    clock.AdvanceCounts(c.spanCounts);
    core::FinishTimerCalibration();
    EXPECT_EQ(core::GetTicksPerMs(), c.expected) << c.name;
    if (c.startTick == 4294966) {
      ASSERT_LT(before >> 32, clock.Counter() >> 32) << "the case must cross the high word";
    }
  }
}

TEST_F(TimerTest, ZeroIntervalDoesNotDivideByZero) {
  platform::FakeClock clock;
  platform::SetClock(&clock);
  core::StartTimerCalibration();
  core::FinishTimerCalibration();
  EXPECT_EQ(core::GetTicksPerMs(), 1u);
}

TEST_F(TimerTest, ElapsedDropsTheFractionAndDoesNotCarryIt) {
  platform::FakeClock clock(1000);
  platform::SetClock(&clock);
  core::SetTicksPerMsForTests(1000);
  core::FrameTimer timer;
  // (counts advanced, expected ms)
  const std::pair<uint64_t, uint32_t> steps[] = {
      {0, 0},        // same instant
      {999, 0},      // within the same millisecond
      {16900, 16},   // 16.9 ms counts as 16
      {200, 0},      // the lost 0.9 ms does not come back
      {100000, 100},
      {(1ull << 33), static_cast<uint32_t>((1ull << 33) / 1000)},
  };
  for (const auto& [counts, ms] : steps) {
    clock.AdvanceCounts(counts);
    EXPECT_EQ(timer.ElapsedMs(), ms) << counts;
  }
}

TEST_F(TimerTest, CrossingTheHighWordMatchesThe64BitDivision) {
  platform::FakeClock clock(0);
  clock.AdvanceCounts(0xFFFFFFFFull - 500);
  platform::SetClock(&clock);
  core::SetTicksPerMsForTests(7);
  core::FrameTimer timer;
  clock.AdvanceCounts(1000);
  EXPECT_EQ(timer.ElapsedMs(), 1000u / 7);
}

}  // namespace
