// The boundary-tag arena, checked by its invariant walker after every step:
// size rules, split threshold, merging in every order, heap fallback, threads;
// and the memory budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/memory_arena.h"
#include "platform/os.h"
#include "support/log_capture.h"

namespace {

using core::MemoryArena;

#define EXPECT_ARENA_OK(arena)                              \
  do {                                                      \
    std::string why;                                        \
    EXPECT_TRUE((arena).CheckInvariants(&why)) << why;      \
  } while (0)

int32_t PayloadOf(const void* p) {
  int32_t n;
  std::memcpy(&n, static_cast<const uint8_t*>(p) - 4, 4);
  return n;
}

core::ArenaStats Stats(const MemoryArena& a) {
  core::ArenaStats s;
  std::string why;
  EXPECT_TRUE(a.CheckInvariants(&why, &s)) << why;
  return s;
}

// Bytes of arena for blocks of the given payloads laid end to end.
size_t ArenaFor(std::initializer_list<int> payloads) {
  size_t n = core::kArenaHeader;  // end marker
  for (int p : payloads) n += static_cast<size_t>(p) + core::kArenaHeader;
  return n;
}

class ArenaTest : public ::testing::Test {
 protected:
  void SetUp() override { log.Start(); }
  void TearDown() override { log.Stop(); }
  test_support::LogCapture log;
};

TEST_F(ArenaTest, FreshArenaIsOneFreeBlock) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(4096, core::HeapBlockSource()));
  EXPECT_ARENA_OK(a);
  const core::ArenaStats s = Stats(a);
  EXPECT_EQ(s.blocks, 1);
  EXPECT_EQ(s.freeBlocks, 1);
  EXPECT_EQ(s.freeBytes, 4096 - 2 * core::kArenaHeader);
}

TEST_F(ArenaTest, SizeRules) {
  struct Case {
    size_t request;
    int32_t payload;
  };
  // Padded to 8 (payloads stay 8-byte aligned on a 64-bit machine), at least
  // the minimum that holds two ring links and a footer.
  const Case cases[] = {{0, 16}, {1, 16}, {12, 16}, {16, 16}, {17, 24}, {24, 24}, {25, 32}, {1000, 1000}, {1001, 1008}};
  for (const Case& c : cases) {
    EXPECT_EQ(core::ArenaPaddedSize(c.request), c.payload) << c.request;
    MemoryArena a;
    ASSERT_TRUE(a.Init(4096, core::HeapBlockSource()));
    void* p = a.Allocate(c.request);
    ASSERT_TRUE(a.Owns(p));
    EXPECT_EQ(PayloadOf(p), c.payload) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_ARENA_OK(a);
    a.Free(p);
    EXPECT_ARENA_OK(a);
    EXPECT_EQ(a.BlockCount(), 1);
  }
  EXPECT_EQ(core::ArenaPaddedSize(size_t{1} << 40), -1);
}

TEST_F(ArenaTest, BlockJustTooSmallToSplitIsTakenWhole) {
  const int n = 64;
  struct Case {
    int slack;
    int blocksAfter;
    bool ringEmpty;
  };
  const Case cases[] = {
      {core::kArenaSplitSlack - core::kArenaGrain, 1, true},  // n + 16: whole
      {core::kArenaSplitSlack, 2, false},                      // n + 24: split
      {0, 1, true},                                            // exact fit
  };
  for (const Case& c : cases) {
    MemoryArena a;
    // One free block of payload n + slack.
    ASSERT_TRUE(a.Init(ArenaFor({n + c.slack}), core::HeapBlockSource()));
    void* p = a.Allocate(n);
    ASSERT_TRUE(a.Owns(p)) << c.slack;
    EXPECT_ARENA_OK(a);
    const core::ArenaStats s = Stats(a);
    EXPECT_EQ(s.blocks, c.blocksAfter) << c.slack;
    EXPECT_EQ(s.freeBlocks == 0, c.ringEmpty) << c.slack;
    EXPECT_EQ(PayloadOf(p), c.blocksAfter == 1 ? n + c.slack : n);
    a.Free(p);
    EXPECT_ARENA_OK(a);
    EXPECT_EQ(Stats(a).blocks, 1);
  }
}

TEST_F(ArenaTest, FreeingThreeNeighboursInAnyOrderLeavesOneBlock) {
  const int n = 64;
  std::array<int, 3> order = {0, 1, 2};
  do {
    MemoryArena a;
    // A, B, C and a guard D that takes the rest whole.
    ASSERT_TRUE(a.Init(ArenaFor({n, n, n, n}), core::HeapBlockSource()));
    void* p[4];
    for (void*& q : p) {
      q = a.Allocate(n);
      ASSERT_TRUE(a.Owns(q));
      EXPECT_ARENA_OK(a);
    }
    EXPECT_EQ(Stats(a).freeBlocks, 0);
    for (int i : order) {
      a.Free(p[i]);
      EXPECT_ARENA_OK(a);
    }
    const core::ArenaStats s = Stats(a);
    EXPECT_EQ(s.blocks, 2);
    EXPECT_EQ(s.freeBlocks, 1);
    EXPECT_EQ(s.largestFree, 3 * n + 2 * core::kArenaHeader);
    // The merged block serves a request for all of it.
    void* big = a.Allocate(3 * n + 2 * core::kArenaHeader);
    EXPECT_EQ(big, p[0]);
    EXPECT_ARENA_OK(a);
    a.Free(big);
    a.Free(p[3]);
    EXPECT_ARENA_OK(a);
    EXPECT_EQ(Stats(a).blocks, 1);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ArenaTest, NextFitStartsAtTheRover) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(ArenaFor({32, 32, 32, 32, 256}), core::HeapBlockSource()));
  void* p[4];
  for (void*& q : p) q = a.Allocate(32);
  a.Free(p[0]);  // inserted before the rover (the tail block)
  a.Free(p[2]);
  EXPECT_ARENA_OK(a);
  // The rover is still on the tail free block: the next request comes from it,
  // not from the first hole.
  void* q = a.Allocate(32);
  EXPECT_GT(q, p[3]);
  EXPECT_ARENA_OK(a);
  for (void* r : {p[1], p[3], q}) {
    a.Free(r);
    EXPECT_ARENA_OK(a);
  }
  EXPECT_EQ(Stats(a).blocks, 1);
}

TEST_F(ArenaTest, BlockTakenWholeMovesTheRoverToItsNextFreeBlock) {
  // Free ring from the rover: p1 (16), p3 (32), p5 (32); used blocks between.
  MemoryArena a;
  ASSERT_TRUE(a.Init(ArenaFor({16, 16, 16, 32, 16, 32, 16}), core::HeapBlockSource()));
  void* p[7];
  const int sizes[7] = {16, 16, 16, 32, 16, 32, 16};
  for (int i = 0; i < 7; ++i) {
    p[i] = a.Allocate(sizes[i]);
    ASSERT_TRUE(a.Owns(p[i])) << i;
  }
  EXPECT_EQ(Stats(a).freeBlocks, 0);
  for (int i : {1, 3, 5}) {
    a.Free(p[i]);
    EXPECT_ARENA_OK(a);
  }
  // p1 is too small; p3 fits and is taken whole (too small to split).
  EXPECT_EQ(a.Allocate(32), p[3]);
  EXPECT_ARENA_OK(a);
  // The search goes on from the block after p3, not from p1 again.
  EXPECT_EQ(a.Allocate(16), p[5]);
  EXPECT_ARENA_OK(a);
  EXPECT_EQ(a.Allocate(16), p[1]);
  EXPECT_ARENA_OK(a);
  for (void* q : p) a.Free(q);
  EXPECT_ARENA_OK(a);
  EXPECT_EQ(Stats(a).blocks, 1);
}

TEST_F(ArenaTest, ExhaustionFallsBackToTheHeap) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(1024, core::HeapBlockSource()));
  std::vector<void*> got;
  int fromHeap = 0;
  for (int i = 0; i < 40; ++i) {
    void* p = a.Allocate(40);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 40);
    if (!a.Owns(p)) {
      fromHeap++;
      EXPECT_EQ(PayloadOf(p), 40);
    }
    got.push_back(p);
    EXPECT_ARENA_OK(a);
  }
  EXPECT_GT(fromHeap, 0);
  for (void* p : got) {
    a.Free(p);
    EXPECT_ARENA_OK(a);
  }
  EXPECT_EQ(Stats(a).blocks, 1);
}

TEST_F(ArenaTest, WithoutABlockEverythingGoesToTheHeap) {
  MemoryArena a;
  core::ArenaBlockSource failing;
  failing.allocate = [](size_t*) -> void* { return nullptr; };
  EXPECT_FALSE(a.Init(1 << 20, failing));
  EXPECT_FALSE(a.HasBlock());
  EXPECT_FALSE(log.Empty());
  void* p = a.Allocate(100);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(a.Owns(p));
  std::memset(p, 1, 100);
  a.Free(p);
  EXPECT_ARENA_OK(a);
}

TEST_F(ArenaTest, DoubleFreeIsLoggedAndIgnored) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(4096, core::HeapBlockSource()));
  void* keep = a.Allocate(32);
  void* p = a.Allocate(32);
  void* guard = a.Allocate(32);
  a.Free(p);
  log.Clear();
  a.Free(p);
  EXPECT_EQ(log.Size(), 1u);
  EXPECT_ARENA_OK(a);
  a.Free(keep);
  a.Free(guard);
  EXPECT_ARENA_OK(a);
  EXPECT_EQ(Stats(a).blocks, 1);
}

TEST_F(ArenaTest, PointerIntoTheMiddleOfABlockIsRefused) {
  // Each case frees a pointer that is not the start of a live block; the
  // block's bytes are either zero or made to look like a header, and the
  // blocks around it are free or in use.
  struct Case {
    const char* name;
    int32_t offset;       // from the payload start of the middle block
    bool forgeHeader;     // write "in use, 16 bytes" just before the pointer
    bool freeNeighbours;  // the blocks before and after are free
  };
  const Case cases[] = {
      {"eight bytes in", 8, false, false},
      {"sixteen bytes in", 16, false, false},
      {"forged header", 32, true, false},
      {"forged header, free neighbours", 32, true, true},
      {"unaligned", 5, false, false},
      {"last word", 56, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryArena a;
    ASSERT_TRUE(a.Init(4096, core::HeapBlockSource()));
    void* before = a.Allocate(64);
    auto* mid = static_cast<uint8_t*>(a.Allocate(64));
    void* after = a.Allocate(64);
    void* guard = a.Allocate(64);
    std::memset(mid, 0, 64);
    if (c.forgeHeader) {
      const int32_t words[2] = {3, 16};
      std::memcpy(mid + c.offset - 8, words, 8);
    }
    if (c.freeNeighbours) {
      a.Free(before);
      a.Free(after);
    }
    log.Clear();
    a.Free(mid + c.offset);
    EXPECT_EQ(log.Size(), 1u);
    EXPECT_ARENA_OK(a);
    // The block itself still frees and merges normally.
    a.Free(mid);
    EXPECT_ARENA_OK(a);
    if (!c.freeNeighbours) {
      a.Free(before);
      a.Free(after);
    }
    a.Free(guard);
    EXPECT_ARENA_OK(a);
    EXPECT_EQ(Stats(a).blocks, 1);
  }
}

TEST_F(ArenaTest, DoubleFreeOfAMergedBlockIsLoggedAndIgnored) {
  // Blocks 0, 1, 2 and a guard 3; some are freed (merging), then one again.
  struct Case {
    const char* name;
    std::vector<int> frees;
    int again;
  };
  const Case cases[] = {
      {"merged into the free block before", {0, 1}, 1},
      {"took the free block after in", {1, 0}, 1},
      {"merged between two free blocks", {0, 2, 1}, 1},
      {"last of three merged", {0, 1, 2}, 2},
      {"first of three merged", {2, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    MemoryArena a;
    ASSERT_TRUE(a.Init(ArenaFor({32, 32, 32, 32}), core::HeapBlockSource()));
    void* p[4];
    for (void*& q : p) q = a.Allocate(32);
    for (int i : c.frees) a.Free(p[i]);
    EXPECT_ARENA_OK(a);
    log.Clear();
    a.Free(p[c.again]);
    EXPECT_EQ(log.Size(), 1u) << c.name;
    std::string why;
    EXPECT_TRUE(a.CheckInvariants(&why)) << c.name << ": " << why;
    for (int i = 0; i < 4; ++i) {
      if (std::find(c.frees.begin(), c.frees.end(), i) == c.frees.end()) a.Free(p[i]);
    }
    EXPECT_TRUE(a.CheckInvariants(&why)) << c.name << ": " << why;
    EXPECT_EQ(a.BlockCount(), 1) << c.name;
  }
}

TEST_F(ArenaTest, ReleasedArenaIgnoresLateFrees) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(4096, core::HeapBlockSource()));
  void* p = a.Allocate(32);
  a.Release();
  a.Free(p);  // the block is gone; must not touch it
  EXPECT_FALSE(a.HasBlock());
}

// Random allocations and frees against a record of what is live: every step
// keeps the invariants, and no block overlaps another (each holds its pattern).
TEST_F(ArenaTest, RandomMixKeepsInvariantsAndContents) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(64 * 1024, core::HeapBlockSource()));
  std::mt19937 rng(7);
  struct Live {
    uint8_t* p;
    size_t n;
    uint8_t fill;
  };
  std::vector<Live> live;
  for (int step = 0; step < 3000; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      const size_t n = rng() % 700;
      auto* p = static_cast<uint8_t*>(a.Allocate(n));
      ASSERT_NE(p, nullptr);
      const auto fill = static_cast<uint8_t>(step);
      std::memset(p, fill, n);
      live.push_back({p, n, fill});
    } else {
      const size_t i = rng() % live.size();
      const Live l = live[i];
      for (size_t k = 0; k < l.n; ++k) ASSERT_EQ(l.p[k], l.fill) << "block overwritten";
      a.Free(l.p);
      live[i] = live.back();
      live.pop_back();
    }
    std::string why;
    ASSERT_TRUE(a.CheckInvariants(&why)) << "step " << step << ": " << why;
  }
  for (const Live& l : live) a.Free(l.p);
  EXPECT_ARENA_OK(a);
  EXPECT_EQ(Stats(a).blocks, 1);
}

TEST_F(ArenaTest, ManyThreadsAllocateAndFreeAtOnce) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(256 * 1024, core::HeapBlockSource()));
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&a, &bad, t] {
      std::mt19937 rng(static_cast<unsigned>(t) + 1);
      std::vector<std::pair<uint8_t*, size_t>> mine;
      for (int step = 0; step < 4000; ++step) {
        if (mine.size() < 20 && (mine.empty() || rng() % 2)) {
          const size_t n = 1 + rng() % 2000;
          uint8_t* p;
          {
            std::lock_guard<std::mutex> hold(a.Mutex());
            p = static_cast<uint8_t*>(a.Allocate(n));
          }
          if (!p) {
            bad[t]++;
            continue;
          }
          std::memset(p, t + 1, n);
          mine.emplace_back(p, n);
        } else {
          const size_t i = rng() % mine.size();
          auto [p, n] = mine[i];
          for (size_t k = 0; k < n; ++k) {
            if (p[k] != t + 1) {
              bad[t]++;
              break;
            }
          }
          std::lock_guard<std::mutex> hold(a.Mutex());
          a.Free(p);
          mine[i] = mine.back();
          mine.pop_back();
        }
      }
      std::lock_guard<std::mutex> hold(a.Mutex());
      for (auto [p, n] : mine) a.Free(p);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << t;
  EXPECT_ARENA_OK(a);
  EXPECT_EQ(Stats(a).blocks, 1);
}

TEST_F(ArenaTest, LockedPageSourceGivesAUsableBlock) {
  MemoryArena a;
  ASSERT_TRUE(a.Init(6 * 1024 * 1024, core::LockedPageBlockSource()));
  EXPECT_LE(a.Size(), 6 * 1024 * 1024);
  EXPECT_GE(a.Size(), 2 * 1024 * 1024);
  void* p = a.Allocate(1 << 20);
  EXPECT_TRUE(a.Owns(p));
  std::memset(p, 3, 1 << 20);
  a.Free(p);
  EXPECT_ARENA_OK(a);
}

// Past the lock limit the block is asked for again 2 MB smaller until it fits
// under the limit and locks; below a 2 MB limit it is kept unlocked whole.
TEST_F(ArenaTest, LockedPageSourceShrinksByTwoMegabytesToFitTheLockLimit) {
  constexpr int64_t kMb = 1024 * 1024;
  const uint64_t limit = platform::LockableMemoryLimit();
  if (limit > static_cast<uint64_t>(256 * kMb)) GTEST_SKIP() << "lock limit too large to pass here";
  int64_t request;
  int64_t expected;
  if (limit < static_cast<uint64_t>(2 * kMb)) {
    request = 6 * kMb;
    expected = request;
  } else {
    request = static_cast<int64_t>(limit & ~static_cast<uint64_t>(kMb - 1)) + 5 * kMb;
    expected = request;
    while (expected > static_cast<int64_t>(limit)) expected -= 2 * kMb;
  }
  MemoryArena a;
  ASSERT_TRUE(a.Init(static_cast<size_t>(request), core::LockedPageBlockSource()));
  EXPECT_EQ(a.Size(), expected);
  const bool lockedLine = log.Has("locked in memory");
  EXPECT_EQ(lockedLine, limit >= static_cast<uint64_t>(2 * kMb));
  void* p = a.Allocate(static_cast<size_t>(expected / 2));
  EXPECT_TRUE(a.Owns(p));
  a.Free(p);
  EXPECT_ARENA_OK(a);
}

TEST_F(ArenaTest, GlobalArenaAllocAndFree) {
  // The process arena may or may not have a block here; both paths serve.
  void* p = core::ArenaAlloc(100);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0, 100);
  core::ArenaFree(p);
  core::ArenaFree(nullptr);
}

// Working-set step of the NT line: the first call refuses, the next grants.
int wsCalls = 0;
int64_t wsLastMinimum = 0;
bool RefuseOnce(int64_t minimum, int64_t) {
  wsLastMinimum = minimum;
  return ++wsCalls > 1;
}
bool Grant(int64_t minimum, int64_t) {
  wsLastMinimum = minimum;
  return true;
}
bool Refuse(int64_t, int64_t) { return false; }

TEST_F(ArenaTest, BudgetTable) {
  constexpr int64_t kMb = 1024 * 1024;
  struct Case {
    const char* name;
    bool nt;
    int64_t total;
    bool (*ws)(int64_t, int64_t);
    int result;
    int64_t arena;
    int32_t period;
    int64_t lastMinimum;  // 0: not checked
  };
  const Case cases[] = {
      {"95 family, 40 MB", false, 40 * kMb, nullptr, 0, 20 * kMb, 6000, 0},
      {"95 family, 100 MB", false, 100 * kMb, nullptr, 0, 32 * kMb, 6000, 0},
      {"NT, 48 MB", true, 48 * kMb, Grant, 0, 14 * kMb, 3000, 16 * kMb},
      {"NT, first working set refused", true, 48 * kMb, RefuseOnce, 0, 12 * kMb, 3000, 14 * kMb},
      {"NT, always refused", true, 48 * kMb, Refuse, 1, 2 * kMb, 3000, 0},
      {"NT without a working set to size, 48 MB", true, 48 * kMb, nullptr, 0, 16 * kMb, 3000, 0},
      {"unknown memory", true, -1, nullptr, 1, 2 * kMb, 3000, 0},
      {"too little memory", false, 21 * kMb, nullptr, 1, 2 * kMb, 6000, 0},
      {"odd size: the share drops its fraction", false, 20 * kMb + 2 * kMb + 3, nullptr, 0, 2 * kMb + 2, 6000, 0},
  };
  for (const Case& c : cases) {
    core::ResetMemoryBudgetForTests();
    wsCalls = 0;
    wsLastMinimum = 0;
    core::BudgetQuery q;
    q.nt = c.nt;
    q.totalPhys = c.total;
    q.setWorkingSet = c.ws;
    EXPECT_EQ(core::SetMemoryBudgetFor(q), c.result) << c.name;
    EXPECT_EQ(core::GetArenaBudget(), c.arena) << c.name;
    EXPECT_EQ(core::GetSoundPeriodBase(), c.period) << c.name;
    EXPECT_EQ(core::GetSoundBudget(), 2 * kMb) << c.name;
    if (c.lastMinimum) {
      EXPECT_EQ(wsLastMinimum, c.lastMinimum) << c.name;
    }
  }
  core::ResetMemoryBudgetForTests();
  EXPECT_EQ(core::SetMemoryBudget(), 0);  // this machine has memory
  EXPECT_GT(core::GetArenaBudget(), 2 * kMb);
  core::ResetMemoryBudgetForTests();
}

}  // namespace
