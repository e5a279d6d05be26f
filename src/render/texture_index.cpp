// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/texture_index.h"

namespace render {

void CreateTextureIndex() {}
void DestroyTextureIndex() {}

}  // namespace render
