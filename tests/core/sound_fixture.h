// Sound tests build their own small banks in the in-memory file system: a
// sample per id as interleaved left and right values, the cache on the heap.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sound_bank.h"
#include "platform/file_system.h"
#include "support/log_capture.h"

namespace sound_test {

using Samples = std::vector<std::vector<int16_t>>;

inline void* HeapAlloc(size_t n) { return std::malloc(n); }
inline void HeapFree(void* p) { std::free(p); }

// frames of a sine with the period (frames), left and right amplitudes.
inline std::vector<int16_t> Sine(int frames, double period, double left, double right) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) {
    double s = std::sin(2 * M_PI * i / period);
    v.push_back(static_cast<int16_t>(std::lround(left * s)));
    v.push_back(static_cast<int16_t>(std::lround(right * s)));
  }
  return v;
}

// Frames whose left value counts up from `first` and right value is its negative.
inline std::vector<int16_t> Ramp(int frames, int first) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) {
    v.push_back(static_cast<int16_t>(first + i));
    v.push_back(static_cast<int16_t>(-(first + i)));
  }
  return v;
}

class SoundFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.Start();
    platform::SetFileSystem(&fs);
  }
  void TearDown() override {
    bank.Close();
    platform::SetFileSystem(nullptr);
    log.Stop();
  }
  void PutBank(const Samples& samples, const std::string& path = "bank.bnk") {
    fs.PutFile(path, core::BuildSoundBank(samples));
  }
  int OpenBank(const Samples& samples, int megabytes = 2) {
    PutBank(samples);
    return bank.Open("bank.bnk", megabytes, &clock, &HeapAlloc, &HeapFree);
  }

  platform::MemoryFileSystem fs;
  test_support::LogCapture log;
  core::SoundBank bank;
  uint32_t clock = 22050;
};

}  // namespace sound_test
