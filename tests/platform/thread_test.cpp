// Manual-reset events, cooperative thread stop and the page locking layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/memory_pages.h"
#include "platform/os.h"
#include "platform/thread.h"

namespace {

// Covers the event, the thread wrapper and the page calls, each in its own tests. A set event lets
// waits through until Reset, so a Set that comes before a Wait is not lost. A thread is stopped by
// a request that its function must poll, and has to be joined before its object is destroyed.
TEST(EventTest, ManualResetStaysSetUntilReset) {
  platform::ManualResetEvent e;
  EXPECT_FALSE(e.IsSet());
  EXPECT_FALSE(e.WaitFor(0));
  e.Set();
  EXPECT_TRUE(e.WaitFor(0));
  e.Wait();  // still set: returns at once
  EXPECT_TRUE(e.IsSet());
  e.Reset();
  EXPECT_FALSE(e.IsSet());
  platform::ManualResetEvent initially(true);
  EXPECT_TRUE(initially.IsSet());
}

TEST(EventTest, SetWakesEveryWaiter) {
  platform::ManualResetEvent e;
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; ++i) {
    waiters.emplace_back([&] {
      e.Wait();
      woke++;
    });
  }
  // Some threads may not have reached Wait yet; they pass later because the event stays set, so
  // the count is 6 either way.
  e.Set();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woke.load(), 6);
}

TEST(ThreadTest, CooperativeStopAndJoin) {
  platform::Thread t;
  std::atomic<int> spins{0};
  std::atomic<bool> wasCurrent{false};
  ASSERT_TRUE(t.Start([&] {
    // Stored before the first stop check, so it is recorded even if the stop request comes before
    // the thread runs.
    wasCurrent = t.IsCurrent();
    while (!t.StopRequested()) spins++;
  }));
  EXPECT_FALSE(t.Start([] {}));  // running already
  EXPECT_TRUE(t.Joinable());
  EXPECT_FALSE(t.IsCurrent());
  t.RequestStop();
  EXPECT_TRUE(t.Join());
  EXPECT_FALSE(t.Joinable());
  EXPECT_TRUE(wasCurrent.load());
  EXPECT_TRUE(t.Join());  // nothing left to join
  EXPECT_FALSE(t.Start(nullptr));
}

TEST(ThreadDeathTest, JoinableThreadLeftAtDestructionAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::ManualResetEvent never;
        platform::Thread t;
        t.Start([&never] { never.Wait(); });
      },
      "");
}

TEST(MemoryPagesTest, AllocateLockWithinTheLimitAndFree) {
  const size_t size = 1 << 16;
  void* p = platform::AllocatePages(size);
  ASSERT_NE(p, nullptr);
  std::memset(p, 7, size);
  // The system may allow less than these 65536 bytes to be locked; the lock check is then skipped.
  if (platform::LockableMemoryLimit() >= size) {
    EXPECT_TRUE(platform::LockPages(p, size));
    platform::UnlockPages(p, size);
  }
  platform::FreePages(p, size);
  EXPECT_EQ(platform::AllocatePages(0), nullptr);
  EXPECT_FALSE(platform::LockPages(nullptr, size));
}

}  // namespace
