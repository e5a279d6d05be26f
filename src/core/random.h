// The program's one random generator: the classic 15-bit linear congruential
// generator (0..32767). Formulas across the game divide by 32767 or shift by 8
// and depend on this exact range and sequence; the C library's rand is never
// used.
#pragma once

#include <cstdint>

namespace core {

inline constexpr int kRandomMax = 32767;

// The process-wide generator, seeded once at start-up with the calendar time.
// Starts with seed 1. Safe to call from any thread (each call advances the one
// shared sequence).
void SeedRandom(uint32_t seed);
int RandomNext();  // 0..kRandomMax

}  // namespace core
