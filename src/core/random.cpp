// The shared generator state; advanced atomically so the loader and sound
// threads may draw numbers too.
#include "core/random.h"

#include <atomic>

namespace core {

namespace {
std::atomic<uint32_t> sharedState{1};
}  // namespace

void SeedRandom(uint32_t seed) { sharedState.store(seed, std::memory_order_relaxed); }

int RandomNext() {
  uint32_t cur = sharedState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = cur * 214013u + 2531011u;  // (state >> 16) & 0x7FFF is the result
  } while (!sharedState.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFFu);
}

}  // namespace core
