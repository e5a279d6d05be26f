// The frame timer: the high-resolution counter, calibrated once against the
// millisecond tick over the whole start-up, gives each frame its whole
// milliseconds. Main thread only.
#pragma once

#include <cstdint>

namespace core {

// Notes the tick and the counter (early in start-up).
void StartTimerCalibration();
// Counter counts per millisecond since StartTimerCalibration (late in
// start-up). An interval of 0 ms, or a result of 0, keeps 1 so later
// divisions stay defined (logged).
void FinishTimerCalibration();
// The calibrated rate; 0 before FinishTimerCalibration.
uint32_t GetTicksPerMs();
// For tests: a rate as if calibrated.
void SetTicksPerMsForTests(uint32_t ticksPerMs);

class FrameTimer {
 public:
  // Notes the counter now.
  FrameTimer();
  // Whole milliseconds since the previous reading (or construction); the part
  // below one millisecond is dropped, not carried. 0 before calibration.
  uint32_t ElapsedMs();

 private:
  uint32_t lastLow_;
  uint32_t lastHigh_;
};

}  // namespace core
