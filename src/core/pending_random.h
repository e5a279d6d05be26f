// The seedable 15-bit random generator as start-up sees it.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

#include <cstdint>

namespace core {

// Seeds the generator (start-up seeds it with the calendar time).
void SeedRandom(uint32_t seed);

}  // namespace core
