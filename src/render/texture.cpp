// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/texture.h"

namespace render {

void FlushTextureCache() {}

}  // namespace render
