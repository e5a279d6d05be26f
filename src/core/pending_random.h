// The seedable 15-bit random generator as start-up sees it.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

#include <cstdint>

namespace core {

// Seeds the generator (start-up seeds it with the calendar time).
void SeedRandom(uint32_t seed);

}  // namespace core
