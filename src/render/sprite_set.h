// Sprite sets, found by name or loaded.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace render {

struct SpriteSet;
// The named set, loaded when not yet in memory; null when missing.
SpriteSet* FindOrLoadSpriteSet(const char* name, int flag);

}  // namespace render
