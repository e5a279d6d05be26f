// The process clock: millisecond tick, high-resolution counter, sleep and
// calendar time. Injectable, so tests run start-up waits and frame loops in
// simulated time.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin; 32-bit, wraps like the system tick.
  virtual uint32_t TickMs() = 0;
  // High-resolution counter (the time-stamp counter's stand-in), monotonic.
  virtual uint64_t Counter() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Seconds since 1970-01-01 UTC.
  virtual int64_t CalendarTime() = 0;
};

// The real clock: steady clock in nanoseconds for the counter.
class SystemClock final : public Clock {
 public:
  uint32_t TickMs() override;
  uint64_t Counter() override;
  void SleepMs(uint32_t ms) override;
  int64_t CalendarTime() override;
};

// Simulated time: nothing moves until Advance or SleepMs is called. The counter
// runs at kCountsPerMs counts per millisecond. Each TickMs/Counter read can add
// an automatic step so busy-wait loops terminate. Not thread-safe beyond
// atomic reads; tests drive it from one thread.
class FakeClock final : public Clock {
 public:
  static constexpr uint64_t kCountsPerMs = 1000;

  explicit FakeClock(uint32_t startTick = 1000, int64_t calendar = 1798000000);
  uint32_t TickMs() override;
  uint64_t Counter() override;
  void SleepMs(uint32_t ms) override;
  int64_t CalendarTime() override;

  void AdvanceMs(uint32_t ms);
  void AdvanceCounts(uint64_t counts);
  // Every TickMs or Counter read advances the clock by this many counts.
  void SetAutoStep(uint64_t counts) { autoStep_ = counts; }
  uint64_t TotalSleptMs() const { return slept_; }

 private:
  uint64_t counts_;
  uint64_t autoStep_ = 0;
  uint64_t slept_ = 0;
  int64_t calendarBase_;
};

// The clock every subsystem reads. Defaults to a process-wide SystemClock.
Clock& GetClock();
// Installs a clock (not owned); null restores the system clock.
void SetClock(Clock* clock);

}  // namespace platform
