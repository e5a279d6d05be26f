// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "core/pending_memory.h"

namespace core {

int SetMemoryBudget() { return 0; }
void InitMemoryArena() {}
int32_t GetSoundBudget() { return 2 * 1024 * 1024; }
int32_t GetSoundPeriodBase() { return 3000; }

}  // namespace core
