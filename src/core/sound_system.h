// The sound system: its thread, the wave output and the sound frames.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

#include <cstdint>

namespace core {

// 1 when running. Only the first bank path is used.
int StartSound(int32_t periodBase, int32_t cacheMegabytes, const char* bankPath, const char* bankPath2);
void StopSound();
void BeginSoundFrame();

}  // namespace core
