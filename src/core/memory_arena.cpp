// Boundary-tag arena, its block sources and the memory budgets.
#include "core/memory_arena.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "platform/memory_pages.h"
#include "platform/os.h"

namespace core {

namespace {

constexpr int64_t kMb = 1024 * 1024;

int32_t GetWord(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutWord(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Header fields and ring links of a block at hdr.
int32_t Tag(const uint8_t* hdr) { return GetWord(hdr); }
void SetTag(uint8_t* hdr, int32_t tag) { PutWord(hdr, tag); }
int32_t PayloadSize(const uint8_t* hdr) { return GetWord(hdr + 4); }
void SetPayloadSize(uint8_t* hdr, int32_t n) { PutWord(hdr + 4, n); }
uint32_t PrevLink(const uint8_t* hdr) { return static_cast<uint32_t>(GetWord(hdr + 8)); }
uint32_t NextLink(const uint8_t* hdr) { return static_cast<uint32_t>(GetWord(hdr + 12)); }
void SetPrevLink(uint8_t* hdr, uint32_t off) { PutWord(hdr + 8, static_cast<int32_t>(off)); }
void SetNextLink(uint8_t* hdr, uint32_t off) { PutWord(hdr + 12, static_cast<int32_t>(off)); }
void WriteFooter(uint8_t* hdr) {
  const int32_t n = PayloadSize(hdr);
  PutWord(hdr + kArenaHeader + n - 4, n);
}
uint8_t* After(uint8_t* hdr) { return hdr + kArenaHeader + PayloadSize(hdr); }

// Heap fallback blocks: the same 8-byte header ahead of the payload.
void* HeapBlock(int32_t n) {
  auto* raw = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + kArenaHeader));
  if (!raw) return nullptr;
  SetTag(raw, kArenaHeapTag);
  SetPayloadSize(raw, n);
  return raw + kArenaHeader;
}

void* HeapAllocate(size_t* size) { return std::malloc(*size); }
void HeapRelease(void* block, size_t) { std::free(block); }

void* LockedPagesAllocate(size_t* size) {
  size_t want = *size;
  void* pages = platform::AllocatePages(want);
  if (!pages) {
    Log(Channel::kCore, Level::kError, "arena: could not get %zu bytes of pages", want);
    return nullptr;
  }
  const uint64_t limit = platform::LockableMemoryLimit();
  // Locking can only succeed within the limit; a limit below the smallest size
  // the retries reach would shrink the arena for nothing, so the block stays
  // unlocked at its full size then.
  if (limit < static_cast<uint64_t>(2 * kMb)) {
    Log(Channel::kCore, Level::kInfo, "arena: %zu bytes, not locked (lock limit %llu)", want,
        static_cast<unsigned long long>(limit));
    return pages;
  }
  for (;;) {
    if (want <= limit && platform::LockPages(pages, want)) {
      Log(Channel::kCore, Level::kInfo, "arena: %zu bytes locked in memory", want);
      *size = want;
      return pages;
    }
    // Each retry is expected where the lock limit is small; only the outcome
    // matters to the player, so the steps stay out of the console.
    Log(Channel::kCore, Level::kInfo, "arena: could not lock %zu bytes", want);
    if ((static_cast<int64_t>(want) & ~(kMb - 1)) <= 2 * kMb) {
      // The arena works unlocked: keep the pages as they are.
      Log(Channel::kCore, Level::kWarn, "arena: %zu bytes, not locked in memory", want);
      *size = want;
      return pages;
    }
    platform::FreePages(pages, want);
    want -= static_cast<size_t>(2 * kMb);
    pages = platform::AllocatePages(want);
    if (!pages) {
      Log(Channel::kCore, Level::kError, "arena: could not get %zu bytes of pages", want);
      return nullptr;
    }
  }
}

void LockedPagesRelease(void* block, size_t size) {
  platform::UnlockPages(block, size);
  platform::FreePages(block, size);
}

}  // namespace

ArenaBlockSource HeapBlockSource() { return {HeapAllocate, HeapRelease}; }
ArenaBlockSource LockedPageBlockSource() { return {LockedPagesAllocate, LockedPagesRelease}; }

int64_t ArenaPaddedSize(size_t n) {
  constexpr size_t kLargest = 0x7FFFFFF0u;
  if (n > kLargest) return -1;
  int64_t m = static_cast<int64_t>(n);
  m = (m + kArenaGrain - 1) & ~static_cast<int64_t>(kArenaGrain - 1);
  if (m < kArenaMinPayload) m = kArenaMinPayload;
  return m;
}

MemoryArena::~MemoryArena() { Release(); }

bool MemoryArena::Init(size_t size, ArenaBlockSource source) {
  if (block_) return true;
  source_ = source;
  // The arena's figures are signed 32-bit.
  if (size > 0x7FFFFFF0u) size = 0x7FFFFFF0u;
  if (size < static_cast<size_t>(kArenaHeader * 2 + kArenaMinPayload) || !source.allocate) {
    Log(Channel::kCore, Level::kError, "arena: no block of %zu bytes; using the general heap", size);
    return false;
  }
  size_t got = size;
  void* mem = source.allocate(&got);
  if (!mem) {
    Log(Channel::kCore, Level::kError, "arena: no block of %zu bytes; using the general heap", size);
    return false;
  }
  if (reinterpret_cast<uintptr_t>(mem) % kArenaGrain != 0 || got < size_t(kArenaHeader * 2 + kArenaMinPayload)) {
    Log(Channel::kCore, Level::kError, "arena: unusable block; using the general heap");
    if (source.release) source.release(mem, got);
    return false;
  }
  sourceSize_ = got;
  block_ = static_cast<uint8_t*>(mem);
  size_ = static_cast<int32_t>(got & ~static_cast<size_t>(kArenaGrain - 1));
  deadBegin_ = deadEnd_ = nullptr;
  uint8_t* first = block_;
  SetTag(first, 2);
  SetPayloadSize(first, size_ - 2 * kArenaHeader);
  SetPrevLink(first, 0);
  SetNextLink(first, 0);
  WriteFooter(first);
  uint8_t* end = After(first);
  SetTag(end, 1);
  SetPayloadSize(end, 0);
  rover_ = first;
  blockCount_ = 1;
  return true;
}

void MemoryArena::Release() {
  if (!block_) return;
  deadBegin_ = block_;
  deadEnd_ = block_ + size_;
  if (source_.release) source_.release(block_, sourceSize_);
  block_ = nullptr;
  rover_ = nullptr;
  size_ = 0;
  blockCount_ = 0;
}

bool MemoryArena::Owns(const void* payload) const {
  auto* p = static_cast<const uint8_t*>(payload);
  return block_ && p >= block_ + kArenaHeader && p < block_ + size_;
}

void MemoryArena::Unlink(uint8_t* hdr) {
  const uint32_t self = OffsetOf(hdr);
  const uint32_t next = NextLink(hdr);
  if (next == self) {
    rover_ = nullptr;
    return;
  }
  const uint32_t prev = PrevLink(hdr);
  SetNextLink(At(prev), next);
  SetPrevLink(At(next), prev);
  if (rover_ == hdr) rover_ = At(next);
}

void MemoryArena::ReplaceInRing(uint8_t* hdr, uint8_t* prev, uint8_t* next) {
  SetPrevLink(hdr, OffsetOf(prev));
  SetNextLink(hdr, OffsetOf(next));
  SetNextLink(prev, OffsetOf(hdr));
  SetPrevLink(next, OffsetOf(hdr));
}

void MemoryArena::InsertBefore(uint8_t* hdr, uint8_t* at) {
  if (!at) {
    SetPrevLink(hdr, OffsetOf(hdr));
    SetNextLink(hdr, OffsetOf(hdr));
    rover_ = hdr;
    return;
  }
  ReplaceInRing(hdr, At(PrevLink(at)), at);
}

void* MemoryArena::Allocate(size_t request) {
  const int64_t padded = ArenaPaddedSize(request);
  if (padded < 0) {
    Log(Channel::kCore, Level::kError, "arena: request of %zu bytes refused", request);
    return nullptr;
  }
  const int32_t n = static_cast<int32_t>(padded);
  if (rover_) {
    uint8_t* b = rover_;
    do {
      const int32_t have = PayloadSize(b);
      if (have >= n) {
        if (static_cast<int64_t>(have) >= static_cast<int64_t>(n) + kArenaSplitSlack) {
          // Keep n bytes; the rest becomes a free block in this one's place.
          uint8_t* prev = At(PrevLink(b));
          uint8_t* next = At(NextLink(b));
          const bool alone = next == b;
          SetTag(b, 3);
          SetPayloadSize(b, n);
          uint8_t* rest = After(b);
          SetTag(rest, 2);
          SetPayloadSize(rest, have - n - kArenaHeader);
          WriteFooter(rest);
          if (alone) {
            SetPrevLink(rest, OffsetOf(rest));
            SetNextLink(rest, OffsetOf(rest));
          } else {
            ReplaceInRing(rest, prev, next);
          }
          rover_ = rest;
          blockCount_++;
        } else {
          // Next fit: the search goes on after the block taken, wherever on
          // the ring the walk began; the ring may empty.
          uint8_t* next = At(NextLink(b));
          Unlink(b);
          rover_ = next == b ? nullptr : next;
          SetTag(b, 3);
          uint8_t* after = After(b);
          SetTag(after, Tag(after) | 2);
        }
        return b + kArenaHeader;
      }
      b = At(NextLink(b));
    } while (b != rover_);
  }
  void* p = HeapBlock(n);
  if (!p) Log(Channel::kCore, Level::kError, "arena: out of memory for %d bytes", n);
  return p;
}

// Without walking the arena: the header must be an in-use block of a valid
// size, the block after it must be a header that knows this one is in use,
// and a free block before it must end just here. A pointer into the middle
// of a block fails one of these (its "header" is payload bytes), as does a
// block freed already.
bool MemoryArena::IsLiveBlockStart(const uint8_t* hdr) const {
  const int64_t offset = hdr - block_;
  const int64_t endMarker = size_ - kArenaHeader;
  if (offset < 0 || offset % kArenaGrain != 0 || offset + kArenaHeader > endMarker) return false;
  const int32_t tag = Tag(hdr);
  const int32_t n = PayloadSize(hdr);
  if ((tag != 1 && tag != 3) || n < kArenaMinPayload || n % kArenaGrain != 0) return false;
  const int64_t afterOffset = offset + kArenaHeader + n;
  if (afterOffset > endMarker) return false;
  const uint8_t* after = block_ + afterOffset;
  // The header after a block in use has "the block before is in use" set:
  // a free block (2), a used one or the end marker (3).
  const int32_t afterTag = Tag(after);
  const int32_t afterSize = PayloadSize(after);
  if (afterTag != 2 && afterTag != 3) return false;
  if (afterOffset == endMarker) {
    if (afterSize != 0) return false;
  } else if (afterSize < kArenaMinPayload || afterSize % kArenaGrain != 0 ||
             afterOffset + kArenaHeader + afterSize > endMarker) {
    return false;
  }
  if ((tag & 2) == 0) {
    const int32_t prevSize = GetWord(hdr - 4);
    const int64_t prevOffset = offset - kArenaHeader - prevSize;
    if (offset < 4 || prevSize < kArenaMinPayload || prevSize % kArenaGrain != 0 || prevOffset < 0) return false;
    const uint8_t* prev = block_ + prevOffset;
    if (Tag(prev) != 2 || PayloadSize(prev) != prevSize) return false;
  }
  return true;
}

void MemoryArena::Free(void* payload) {
  if (!payload) return;
  auto* p = static_cast<uint8_t*>(payload);
  if (p >= deadBegin_ && p < deadEnd_) return;  // the block is gone already
  if (!Owns(p)) {
    uint8_t* hdr = p - kArenaHeader;
    if (Tag(hdr) == kArenaHeapTag) {
      std::free(hdr);
      return;
    }
    Log(Channel::kCore, Level::kError, "arena: free of a pointer it never gave out");
    return;
  }
  uint8_t* cur = p - kArenaHeader;
  if (!IsLiveBlockStart(cur)) {
    Log(Channel::kCore, Level::kError, "arena: free of a pointer that is not the start of a block in use");
    return;
  }
  bool merged = false;
  if ((Tag(cur) & 2) == 0) {
    // The block before is free: its footer sits just before this header.
    const int32_t prevSize = GetWord(cur - 4);
    uint8_t* prevHdr = cur - prevSize - kArenaHeader;
    SetPayloadSize(prevHdr, prevSize + PayloadSize(cur) + kArenaHeader);
    // The old header now lies inside a free block; clearing its tag makes a
    // second free of the same pointer read "not in use" instead of merging
    // the block again.
    SetTag(cur, 0);
    cur = prevHdr;
    merged = true;
    blockCount_--;
  }
  uint8_t* after = After(cur);
  if (Tag(after) == 2) {
    // Remember where the block after sat on the ring so this one can take its place.
    const bool alone = NextLink(after) == OffsetOf(after);
    uint8_t* prev = At(PrevLink(after));
    uint8_t* next = At(NextLink(after));
    Unlink(after);
    SetPayloadSize(cur, PayloadSize(cur) + PayloadSize(after) + kArenaHeader);
    SetTag(cur, 2);
    WriteFooter(cur);
    blockCount_--;
    if (merged) return;
    if (alone) {
      InsertBefore(cur, nullptr);
    } else {
      ReplaceInRing(cur, prev, next);
    }
    return;
  }
  SetTag(after, Tag(after) & ~2);
  WriteFooter(cur);
  if (merged) return;
  SetTag(cur, 2);
  InsertBefore(cur, rover_);
}

bool MemoryArena::CheckInvariants(std::string* problem, ArenaStats* stats) const {
  char buf[160];
  auto fail = [&](const char* what, const uint8_t* at) {
    if (problem) {
      std::snprintf(buf, sizeof buf, "%s at offset %lld", what,
                    at ? static_cast<long long>(at - block_) : -1LL);
      *problem = buf;
    }
    return false;
  };
  ArenaStats s;
  if (!block_) {
    if (rover_ || blockCount_ != 0) return fail("no block but a rover or blocks", nullptr);
    if (stats) *stats = s;
    return true;
  }
  const uint8_t* end = block_ + size_ - kArenaHeader;
  const uint8_t* b = block_;
  bool prevUsed = true;
  while (b < end) {
    const int32_t tag = Tag(b);
    const int32_t n = PayloadSize(b);
    if (tag != 1 && tag != 2 && tag != 3) return fail("bad tag", b);
    if (n < kArenaMinPayload || n % kArenaGrain != 0) return fail("bad payload size", b);
    if (b + kArenaHeader + n > end) return fail("block runs past the end", b);
    if (((tag & 2) != 0) != prevUsed) return fail("previous-in-use bit is wrong", b);
    const bool used = (tag & 1) != 0;
    if (!used) {
      if (!prevUsed) return fail("two free blocks side by side", b);
      if (GetWord(b + kArenaHeader + n - 4) != n) return fail("footer differs from size", b);
      s.freeBlocks++;
      s.freeBytes += n;
      if (n > s.largestFree) s.largestFree = n;
    } else {
      s.usedBytes += n;
    }
    s.blocks++;
    prevUsed = used;
    b += kArenaHeader + n;
  }
  if (b != end) return fail("blocks do not meet the end marker", b);
  if ((Tag(end) & 1) == 0 || PayloadSize(end) != 0) return fail("bad end marker", end);
  if (((Tag(end) & 2) != 0) != prevUsed) return fail("end marker's previous-in-use bit is wrong", end);
  if (s.blocks != blockCount_) return fail("block count differs from the walk", nullptr);
  // The ring: every member free, links consistent, every free block on it once.
  int32_t ringCount = 0;
  if (rover_) {
    const uint8_t* r = rover_;
    do {
      if (r < block_ || r >= end || (r - block_) % kArenaGrain != 0) return fail("ring link outside the arena", r);
      if (Tag(r) != 2) return fail("ring member is not a free block", r);
      const uint8_t* next = block_ + NextLink(r);
      if (next < block_ || next >= end) return fail("ring link outside the arena", r);
      if (block_ + PrevLink(next) != r) return fail("ring links disagree", r);
      if (++ringCount > s.freeBlocks) return fail("ring longer than the free blocks", r);
      r = next;
    } while (r != rover_);
  }
  if (ringCount != s.freeBlocks) return fail("free blocks missing from the ring", nullptr);
  if (stats) *stats = s;
  return true;
}

// Process-wide arena and budgets.

namespace {

struct GlobalArena {
  MemoryArena arena;
  bool initialised = false;
  // At process exit the block goes back through its releaser.
  ~GlobalArena() { arena.Release(); }
};

GlobalArena& Global() {
  static GlobalArena g;
  return g;
}

struct Budget {
  int32_t periodBase = 3000;
  int32_t soundBudget = kSoundBudget;
  int32_t shareA = 0;
  int32_t shareB = 0;
};
Budget budget;

}  // namespace

MemoryArena& GetMemoryArena() { return Global().arena; }

void InitMemoryArenaWith(size_t size, ArenaBlockSource source) {
  GlobalArena& g = Global();
  std::lock_guard<std::mutex> hold(g.arena.Mutex());
  if (g.initialised) return;
  g.initialised = true;
  g.arena.Init(size, source);
}

void InitMemoryArena() {
  InitMemoryArenaWith(static_cast<size_t>(GetArenaBudget()), LockedPageBlockSource());
}

void* ArenaAlloc(size_t bytes) {
  MemoryArena& a = GetMemoryArena();
  std::lock_guard<std::mutex> hold(a.Mutex());
  return a.Allocate(bytes);
}

void ArenaFree(void* payload) {
  if (!payload) return;
  MemoryArena& a = GetMemoryArena();
  std::lock_guard<std::mutex> hold(a.Mutex());
  a.Free(payload);
}

void FreeMemoryArena() {
  MemoryArena& a = GetMemoryArena();
  std::lock_guard<std::mutex> hold(a.Mutex());
  a.Release();
}

int SetMemoryBudgetFor(const BudgetQuery& q) {
  budget.periodBase = q.nt ? 3000 : 6000;
  const int64_t reserve = q.nt ? 32 * kMb : 20 * kMb;
  budget.soundBudget = kSoundBudget;
  budget.shareA = budget.shareB = 0;
  if (q.totalPhys == -1) {
    Log(Channel::kCore, Level::kError, "memory budget: the physical memory size is unknown");
    return 1;
  }
  int64_t available = q.totalPhys - reserve;
  if (available < 2 * kMb) {
    Log(Channel::kCore, Level::kError, "memory budget: too little memory (%lld bytes)",
        static_cast<long long>(q.totalPhys));
    return 1;
  }
  if (available > 32 * kMb) available = 32 * kMb;
  if (q.nt && q.setWorkingSet) {
    for (;;) {
      const bool ok = q.setWorkingSet(available, q.totalPhys - reserve);
      if (!ok) {
        Log(Channel::kCore, Level::kWarn, "memory budget: working set of %lld bytes refused",
            static_cast<long long>(available));
      }
      available -= 2 * kMb;
      if (available < 2 * kMb) return 1;
      if (ok) break;
    }
  }
  const int64_t share = (available - budget.soundBudget) / 2;
  budget.shareA = budget.shareB = static_cast<int32_t>(share);
  return 0;
}

int SetMemoryBudget() {
  BudgetQuery q;
  q.nt = true;
  const platform::MemoryStatus m = platform::QueryMemoryStatus();
  q.totalPhys = m.totalPhys ? static_cast<int64_t>(m.totalPhys) : -1;
  return SetMemoryBudgetFor(q);
}

int32_t GetSoundBudget() { return budget.soundBudget; }
int32_t GetSoundPeriodBase() { return budget.periodBase; }
int32_t GetArenaBudget() { return budget.soundBudget + budget.shareA + budget.shareB; }
void ResetMemoryBudgetForTests() { budget = Budget{}; }

}  // namespace core
