// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/sound_system.h"

namespace core {

int StartSound(int32_t, int32_t, const char*, const char*) { return 0; }
void StopSound() {}
void BeginSoundFrame() {}

}  // namespace core
