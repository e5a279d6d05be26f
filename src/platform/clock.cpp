// The system clock over the monotonic and real-time clocks, the fake clock for
// tests, and the process-wide selection between them.
#include "platform/clock.h"

#include <atomic>
#include <ctime>

#include <time.h>

namespace platform {

namespace {

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Built on the first call, so GetClock works even before any SetClock.
SystemClock& DefaultClock() {
  static SystemClock clock;
  return clock;
}

std::atomic<Clock*> currentClock{nullptr};

}  // namespace

// The cast keeps the low 32 bits, so the tick wraps after about 49.7 days; unsigned subtraction of
// two ticks still gives the right interval across one wrap.
uint32_t SystemClock::TickMs() { return static_cast<uint32_t>(MonotonicNs() / 1000000ull); }

uint64_t SystemClock::Counter() { return MonotonicNs(); }

void SystemClock::SleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal can cut nanosleep short; it then writes the unslept time back into ts, so the loop
  // sleeps only the remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int64_t SystemClock::CalendarTime() { return static_cast<int64_t>(std::time(nullptr)); }

FakeClock::FakeClock(uint32_t startTick, int64_t calendar)
    : counts_(static_cast<uint64_t>(startTick) * kCountsPerMs), calendarBase_(calendar) {}

uint32_t FakeClock::TickMs() {
  counts_ += autoStep_;
  return static_cast<uint32_t>(counts_ / kCountsPerMs);
}

uint64_t FakeClock::Counter() {
  counts_ += autoStep_;
  return counts_;
}

void FakeClock::SleepMs(uint32_t ms) {
  slept_ += ms;
  AdvanceMs(ms);
}

int64_t FakeClock::CalendarTime() {
  // The start tick counts too: a startTick of 1000 gives 1000000 counts, so the first reading is
  // calendarBase_ + 1. Reading the calendar adds no automatic step.
  return calendarBase_ + static_cast<int64_t>(counts_ / kCountsPerMs / 1000);
}

void FakeClock::AdvanceMs(uint32_t ms) { counts_ += static_cast<uint64_t>(ms) * kCountsPerMs; }

void FakeClock::AdvanceCounts(uint64_t counts) { counts_ += counts; }

Clock& GetClock() {
  Clock* c = currentClock.load(std::memory_order_acquire);
  return c ? *c : DefaultClock();
}

// The release store pairs with the acquire load in GetClock, so a thread that sees the pointer
// also sees the clock's construction.
void SetClock(Clock* clock) { currentClock.store(clock, std::memory_order_release); }

}  // namespace platform
