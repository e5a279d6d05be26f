// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/pending_random.h"

namespace core {

void SeedRandom(uint32_t) {}

}  // namespace core
