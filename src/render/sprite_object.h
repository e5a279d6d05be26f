// Sprite objects and their shape tables.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace render {

void BuildSpriteShapeTables();

}  // namespace render
