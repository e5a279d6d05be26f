// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/sprite_set.h"

namespace render {

SpriteSet* FindOrLoadSpriteSet(const char*, int) { return nullptr; }

}  // namespace render
