// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/pending_memory.h"

namespace core {

int SetMemoryBudget() { return 0; }
void InitMemoryArena() {}
int32_t GetSoundBudget() { return 2 * 1024 * 1024; }
int32_t GetSoundPeriodBase() { return 3000; }

}  // namespace core
