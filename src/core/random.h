// The program's one random generator: the classic 15-bit linear congruential
// generator (0..32767). Formulas across the game divide by 32767 or shift by 8
// and depend on this exact range and sequence; the C library's rand is never
// used.
#pragma once

#include <cstdint>

namespace core {

inline constexpr int kRandomMax = 32767;

// A generator of its own, for code and tests that need an independent sequence.
class RandomGenerator {
 public:
  explicit RandomGenerator(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  // state = state * 214013 + 2531011; result = (state >> 16) & 0x7FFF.
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  uint32_t State() const { return state_; }

 private:
  uint32_t state_;
};

// The process-wide generator, seeded once at start-up with the calendar time.
// Starts with seed 1. Safe to call from any thread (each call advances the one
// shared sequence).
void SeedRandom(uint32_t seed);
int RandomNext();  // 0..kRandomMax

}  // namespace core
