// Calibration state and the frame timer over platform::Clock's counter.
#include "core/timer.h"

#include "core/log.h"
#include "platform/clock.h"

namespace core {

namespace {

uint32_t calibrationTick = 0;
uint32_t calibrationLow = 0;
uint32_t calibrationHigh = 0;
uint32_t ticksPerMs = 0;

// The counter is kept as two 32-bit words, as it is read on the machine; the
// difference is always taken over the joined 64-bit value so a carry into the
// high word is not lost.
uint64_t Join(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

void StartTimerCalibration() {
  platform::Clock& clock = platform::GetClock();
  calibrationTick = clock.TickMs();
  uint64_t c = clock.Counter();
  calibrationLow = static_cast<uint32_t>(c);
  calibrationHigh = static_cast<uint32_t>(c >> 32);
}

void FinishTimerCalibration() {
  platform::Clock& clock = platform::GetClock();
  uint32_t elapsed = clock.TickMs() - calibrationTick;
  uint64_t counts = clock.Counter() - Join(calibrationLow, calibrationHigh);
  if (elapsed == 0) {
    // Dividing by a zero interval would end the process; take one millisecond.
    Log(Channel::kCore, Level::kWarn, "timer calibration over 0 ms; taking 1 ms");
    elapsed = 1;
  }
  uint64_t rate = counts / elapsed;
  if (rate > UINT32_MAX) rate = UINT32_MAX;
  if (rate == 0) {
    Log(Channel::kCore, Level::kWarn, "timer calibration found no counter progress; taking 1 count per ms");
    rate = 1;
  }
  ticksPerMs = static_cast<uint32_t>(rate);
  Log(Channel::kCore, Level::kInfo, "timer: %u counts per ms over %u ms", ticksPerMs, elapsed);
}

uint32_t GetTicksPerMs() { return ticksPerMs; }

void SetTicksPerMsForTests(uint32_t rate) { ticksPerMs = rate; }

FrameTimer::FrameTimer() {
  uint64_t c = platform::GetClock().Counter();
  lastLow_ = static_cast<uint32_t>(c);
  lastHigh_ = static_cast<uint32_t>(c >> 32);
}

uint32_t FrameTimer::ElapsedMs() {
  uint64_t now = platform::GetClock().Counter();
  uint64_t diff = now - Join(lastLow_, lastHigh_);
  lastLow_ = static_cast<uint32_t>(now);
  lastHigh_ = static_cast<uint32_t>(now >> 32);
  if (ticksPerMs == 0) return 0;
  uint64_t ms = diff / ticksPerMs;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

}  // namespace core
