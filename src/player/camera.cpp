// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "player/camera.h"

namespace player {

void ResetCameraShake() {}

}  // namespace player
