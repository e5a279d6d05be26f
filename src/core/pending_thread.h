// The per-thread scratch blocks as start-up and shut-down see them.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace core {

// Allocates the scratch blocks' thread-local slot.
void InitThreadScratch();
// Frees every thread's scratch block.
void FreeThreadScratch();

}  // namespace core
