// The memory budget and the arena as start-up sees them.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

#include <cstdint>

namespace core {

// 0 when the budget was set, 1 when it failed (start-up ignores the result).
int SetMemoryBudget();
void InitMemoryArena();
// The sound budget in bytes and the sound timer period base.
int32_t GetSoundBudget();
int32_t GetSoundPeriodBase();

}  // namespace core
