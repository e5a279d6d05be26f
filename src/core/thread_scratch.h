// The per-thread scratch block in which name and text functions return their
// results: made on a thread's first use, kept in a thread-local slot and on a
// global list that shut-down frees.
#pragma once

namespace core {

inline constexpr int kScratchTextSize = 256;
inline constexpr int kScratchNameSize = 9;
inline constexpr int kScratchBlockSize = 784;

struct ThreadScratch {
  ThreadScratch* next;
  char text[kScratchTextSize];  // class names read from streams, names built by loaders
  char name[kScratchNameSize];  // packed names unpacked to text
  // The block keeps its full size for callers that use the areas' ends.
  char reserve[kScratchBlockSize - sizeof(ThreadScratch*) - kScratchTextSize - kScratchNameSize];
};

static_assert(sizeof(ThreadScratch) == kScratchBlockSize, "scratch block size");

// Allocates the thread-local slot; at start-up, before other threads run.
void InitThreadScratch();
// This thread's block, made zeroed on first use; null only when memory ran
// out. Valid until FreeThreadScratch.
ThreadScratch* GetThreadScratch();
// Frees every thread's block (shut-down). A thread that asks again afterwards
// gets a fresh block, never a freed one.
void FreeThreadScratch();

}  // namespace core
