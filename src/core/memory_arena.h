// The memory arena: one big block, sized at start-up from the machine's memory,
// run as a boundary-tag heap with a roving next-fit pointer under one lock;
// requests it cannot serve go to the general heap. Also the memory budgets
// that size it and the sound system's share.
//
// Block layout inside the arena (every figure is part of the algorithm):
//
//   offset  size  field
//   0       4     tag: bit 0 = in use, bit 1 = the block before is in use
//   4       4     payload size in bytes (multiple of kArenaGrain, >= kArenaMinPayload)
//   8       n     payload
//
//   A free block (tag exactly 2: free neighbours are always merged) keeps in its
//   payload the 32-bit arena offsets of the previous and next free block of a
//   circular ring (words 0 and 1) and a copy of its payload size in its last
//   word (the footer), from which the block after finds its start.
//   The arena ends with an 8-byte end marker: tag 1 (in use) and size 0.
//   A request served by the general heap has the same header with tag -1.
//
// Ring links are offsets, not pointers, so the rules hold on a 64-bit machine;
// sizes are padded to 8 so every payload is 8-byte aligned for the pointers
// and doubles that records keep in arena memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace core {

inline constexpr int32_t kArenaHeader = 8;
inline constexpr int32_t kArenaGrain = 8;
inline constexpr int32_t kArenaMinPayload = 16;
// A fitting free block is split when at least this much is left over.
inline constexpr int32_t kArenaSplitSlack = kArenaHeader + kArenaMinPayload;
inline constexpr int32_t kArenaHeapTag = -1;

// Where the arena's one block comes from. allocate may lower *size (when only
// a smaller block could be locked); null when none could be had.
struct ArenaBlockSource {
  void* (*allocate)(size_t* size) = nullptr;
  void (*release)(void* block, size_t size) = nullptr;
};

// The general heap, and system pages locked in memory where the limit allows
// (2 MB smaller on each refusal, unlocked when locking never succeeds).
ArenaBlockSource HeapBlockSource();
ArenaBlockSource LockedPageBlockSource();

// Counts from the invariant walk.
struct ArenaStats {
  int32_t blocks = 0;
  int32_t freeBlocks = 0;
  int64_t freeBytes = 0;   // payload bytes of free blocks
  int64_t usedBytes = 0;   // payload bytes of used blocks
  int32_t largestFree = 0;
};

class MemoryArena {
 public:
  MemoryArena() = default;
  ~MemoryArena();
  MemoryArena(const MemoryArena&) = delete;
  MemoryArena& operator=(const MemoryArena&) = delete;

  // Gets the block from the source and lays it out as one free block. Without
  // a block (the source failed, or size too small) every request goes to the
  // general heap. Returns true when the arena has a block. Call once.
  bool Init(size_t size, ArenaBlockSource source);
  // Gives the block back through the source's releaser. Pointers into it are
  // dead afterwards; a later Free of one is ignored.
  void Release();

  // Unlocked: callers hold Mutex() (ArenaAlloc and ArenaFree do).
  // At least n bytes, 8-byte aligned; null when the general heap fails too.
  void* Allocate(size_t n);
  // A pointer from Allocate; null is ignored. A pointer that is neither in the
  // arena nor from its heap fallback, a pointer into the middle of a block,
  // or a block freed twice (before its memory is handed out again), is
  // logged and ignored.
  void Free(void* payload);

  std::mutex& Mutex() { return lock_; }
  bool HasBlock() const { return block_ != nullptr; }
  int32_t Size() const { return size_; }
  int32_t BlockCount() const { return blockCount_; }
  // True when the pointer lies in the arena block (not a heap fallback).
  bool Owns(const void* payload) const;
  // Walks every block and the free ring and checks tags, sizes, footers,
  // merging, the ring's links and the block count. False with the first
  // problem described in *problem. Unlocked.
  bool CheckInvariants(std::string* problem, ArenaStats* stats = nullptr) const;

 private:
  uint8_t* block_ = nullptr;
  uint8_t* rover_ = nullptr;  // a free block's header; null when none is free
  int32_t size_ = 0;
  int32_t blockCount_ = 0;
  size_t sourceSize_ = 0;
  ArenaBlockSource source_;
  // Range of a released block, so late frees into it are recognised.
  const uint8_t* deadBegin_ = nullptr;
  const uint8_t* deadEnd_ = nullptr;
  std::mutex lock_;

  bool IsLiveBlockStart(const uint8_t* hdr) const;
  void Unlink(uint8_t* hdr);
  void InsertBefore(uint8_t* hdr, uint8_t* at);
  void ReplaceInRing(uint8_t* hdr, uint8_t* prev, uint8_t* next);
  uint8_t* At(uint32_t offset) const { return block_ + offset; }
  uint32_t OffsetOf(const uint8_t* hdr) const { return static_cast<uint32_t>(hdr - block_); }
};

// Pads a request to the arena's size rules: a multiple of kArenaGrain, at
// least kArenaMinPayload. Returns -1 for a request too big for any arena.
int64_t ArenaPaddedSize(size_t n);

// The process-wide arena.
MemoryArena& GetMemoryArena();
// Sizes the arena with GetArenaBudget and locked system pages. Safe to call
// once; a second call does nothing.
void InitMemoryArena();
// Same, with a size and a source of the caller's (tests and tools).
void InitMemoryArenaWith(size_t size, ArenaBlockSource source);
// Any thread; take the arena lock. ArenaFree accepts null.
void* ArenaAlloc(size_t bytes);
void ArenaFree(void* payload);
// Releases the block; also run at process exit.
void FreeMemoryArena();

// Budgets. SetMemoryBudget returns 0 when the budget was set, 1 when it failed
// (start-up goes on with the sound budget's 2 MB as the arena).
inline constexpr int32_t kSoundBudget = 2 * 1024 * 1024;
struct BudgetQuery {
  bool nt = true;          // the NT line: larger reserve, working-set step
  int64_t totalPhys = -1;  // bytes; -1 when unknown
  // Working-set sizing where the system has it; null where there is none to do.
  bool (*setWorkingSet)(int64_t minimum, int64_t maximum) = nullptr;
};
int SetMemoryBudgetFor(const BudgetQuery& query);
int SetMemoryBudget();  // this machine: the NT line, no working set to size
int32_t GetSoundBudget();
int32_t GetSoundPeriodBase();
int32_t GetArenaBudget();  // sound budget plus both arena shares
void ResetMemoryBudgetForTests();

}  // namespace core
