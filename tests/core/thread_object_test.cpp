// Lock handles, the worker-thread object and the per-thread scratch blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/mutex_lock.h"
#include "core/thread_object.h"
#include "core/thread_scratch.h"

namespace {

TEST(MutexLockTest, NullHandleIsNoLockAndLocksAreRecursive) {
  core::MutexHandle none = nullptr;
  core::LockMutex(none);  // nothing happens
  core::UnlockMutex(none);
  core::DestroyMutexLock(&none);

  core::MutexHandle h = nullptr;
  ASSERT_EQ(core::CreateMutexLock(&h), 1);
  ASSERT_NE(h, nullptr);
  core::LockMutex(h);
  core::LockMutex(h);  // the owner may take it again
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    otherGotIt = h->TryLock();
    if (otherGotIt) h->Unlock();
  });
  other.join();
  EXPECT_FALSE(otherGotIt.load());
  core::UnlockMutex(h);
  core::UnlockMutex(h);
  std::thread again([&] {
    core::ScopedMutexLock hold(h);
    otherGotIt = true;
  });
  again.join();
  EXPECT_TRUE(otherGotIt.load());
  core::DestroyMutexLock(&h);
  EXPECT_EQ(h, nullptr);
}

// Counts signals until asked to stop, the way the network worker waits.
std::atomic<int> wakeups{0};
void CountingEntry(core::ThreadObject* self) {
  for (;;) {
    self->WaitForSignal();
    if (self->StopRequested()) return;
    wakeups++;
    self->ClearSignal();
  }
}

TEST(ThreadObjectTest, StartNeedsAnEntryAndRefusesASecondStart) {
  core::ThreadObject t;
  EXPECT_EQ(t.Start(), 0);
  EXPECT_FALSE(t.IsRunning());
  t.SetEntry(CountingEntry);
  EXPECT_EQ(t.Start(), 1);
  EXPECT_EQ(t.Start(), 0);
  t.Stop();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.Start(), 1);  // stopped objects may run again
  t.Stop();
}

TEST(ThreadObjectTest, SignalWakesTheEntryAndStopEndsItsWait) {
  wakeups = 0;
  core::ThreadObject t;
  t.SetEntry(CountingEntry);
  ASSERT_EQ(t.Start(), 1);
  EXPECT_EQ(t.IsSignalClear(), 1);
  t.Signal();
  while (wakeups.load() == 0) std::this_thread::yield();
  while (t.IsSignalClear() != 1) std::this_thread::yield();
  t.Stop();  // the entry is asleep on the event; Stop must still return
  EXPECT_EQ(wakeups.load(), 1);
}

TEST(ThreadObjectTest, EventCallsDoNothingWithoutAThread) {
  core::ThreadObject t;
  t.Signal();
  t.ClearSignal();
  t.WaitForSignal();  // returns at once
  EXPECT_EQ(t.IsSignalClear(), 0);
  t.Stop();
}

TEST(ThreadScratchTest, OneBlockPerThreadFreedAtShutDown) {
  core::InitThreadScratch();
  // Earlier tests in this process may have used this thread's block.
  core::FreeThreadScratch();
  EXPECT_EQ(sizeof(core::ThreadScratch), 784u);
  core::ThreadScratch* mine = core::GetThreadScratch();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(core::GetThreadScratch(), mine);
  EXPECT_EQ(mine->text[0], '\0');
  std::strcpy(mine->name, "abcdefgh");
  std::vector<core::ThreadScratch*> others(4);
  std::vector<std::thread> threads;
  for (auto& slot : others) {
    threads.emplace_back([&slot] {
      slot = core::GetThreadScratch();
      EXPECT_EQ(core::GetThreadScratch(), slot);
    });
  }
  for (auto& th : threads) th.join();
  std::set<core::ThreadScratch*> distinct(others.begin(), others.end());
  distinct.insert(mine);
  EXPECT_EQ(distinct.size(), 5u);
  core::FreeThreadScratch();
  // A fresh, zeroed block afterwards: the freed one is never handed out.
  core::ThreadScratch* fresh = core::GetThreadScratch();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->name[0], '\0');
  std::thread late([] {
    core::ThreadScratch* s = core::GetThreadScratch();
    ASSERT_NE(s, nullptr);
    s->text[0] = 'x';
  });
  late.join();
  core::FreeThreadScratch();
}

}  // namespace
