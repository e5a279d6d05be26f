// Starting every subsystem in its fixed order, each group under a catch-all
// of its own, and the preload of the sprite sets the first frames use.
#pragma once

namespace app {

inline constexpr int kInitGroupCount = 26;

// 1 when every subsystem started, 0 when a group failed (its line is logged).
int InitSubsystems();
// Finds or loads the fixed list of sprite sets.
void PreloadSpriteSets();
inline constexpr int kPreloadSpriteSetCount = 98;
// The name of preloaded sprite set i (0..count-1); null outside.
const char* PreloadSpriteSetName(int i);
// The directory the start-up makes sure exists.
inline constexpr const char* kStartupDirectory = "save/profiles";

// For tests: a fault thrown inside group n (1..26; 0 = none).
void SetInitFaultForTests(int group);

}  // namespace app
