// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/sprite_object.h"

namespace render {

void BuildSpriteShapeTables() {}

}  // namespace render
