// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "core/pending_random.h"

namespace core {

void SeedRandom(uint32_t) {}

}  // namespace core
