// The per-thread scratch blocks as start-up and shut-down see them.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace core {

// Allocates the scratch blocks' thread-local slot.
void InitThreadScratch();
// Frees every thread's scratch block.
void FreeThreadScratch();

}  // namespace core
