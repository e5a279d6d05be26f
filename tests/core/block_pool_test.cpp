// Block pools: serving order across a chain, reset and reuse, release, and
// refusal of requests no block can hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/block_pool.h"
#include "core/log.h"
#include "support/log_capture.h"

namespace {

// Drives lists of fixed-size element pools through their public calls. A new pool joins the head
// of its list, requests are served from the head, and a head with too little room hands over to
// another pool. Tests keep pointers to the pools they create, so they can compare returned
// addresses with block starts and see which pool served. The fixture captures the log around each
// test, which lets refusals be counted by message.
class BlockPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { log.Start(); }
  void TearDown() override { log.Stop(); }
  test_support::LogCapture log;
};

TEST_F(BlockPoolTest, EleventhRequestStartsASecondPoolAtTheHead) {
  core::BlockPoolList list;
  auto* first = new core::BlockPool(16, 10, &list);
  ASSERT_NE(first->Block(), nullptr);
  for (int i = 0; i < 10; ++i) {
    auto* p = static_cast<uint8_t*>(list.First()->Allocate(1));
    // Elements are 16 bytes apart, so request 3 must land at offset 48. Filling the whole element
    // then touches every byte of the block.
    EXPECT_EQ(p, first->Block() + 16 * i);
    std::memset(p, i, 16);
  }
  EXPECT_EQ(list.Count(), 1);
  void* eleventh = list.First()->Allocate(1);
  ASSERT_EQ(list.Count(), 2);
  core::BlockPool* second = list.First();
  EXPECT_NE(second, first);
  EXPECT_EQ(eleventh, second->Block());
  EXPECT_EQ(second->NextInList(), first);
}

TEST_F(BlockPoolTest, AfterResetThePoolsAreReusedInTurn) {
  core::BlockPoolList list;
  new core::BlockPool(8, 10, &list);
  for (int i = 0; i < 11; ++i) list.Allocate(1);
  ASSERT_EQ(list.Count(), 2);
  // Eleven requests against ten elements leave the second pool at the head with one element used
  // and the first pool full behind it.
  core::BlockPool* serving = list.First();
  core::BlockPool* other = serving->NextInList();
  list.Reset();
  EXPECT_EQ(other->UsedElements(), 0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(list.Allocate(1), serving->Block() + 8 * i);
  }
  // The 11th moves on to the next pool, which now serves; no third pool.
  EXPECT_EQ(list.Allocate(1), other->Block());
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.First(), other);
  // The pool that ran out has gone to the end of the chain, behind the one that took over.
  EXPECT_EQ(list.Last(), serving);
}

TEST_F(BlockPoolTest, RunsOfElementsStayContiguous) {
  core::BlockPoolList list;
  auto* pool = new core::BlockPool(12, 10, &list);
  EXPECT_EQ(list.Allocate(4), pool->Block());
  EXPECT_EQ(list.Allocate(4), pool->Block() + 48);
  // Two left: a run of three goes to a new pool rather than past the end.
  auto* p = static_cast<uint8_t*>(list.Allocate(3));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_NE(list.First(), pool);
  EXPECT_EQ(p, list.First()->Block());
  // The three elements just taken fill 3 * 12 = 36 bytes, so the next run starts there.
  EXPECT_EQ(list.Allocate(2), list.First()->Block() + 36);
}

TEST_F(BlockPoolTest, ReleaseNeverGoesBelowTheStart) {
  core::BlockPoolList list;
  auto* pool = new core::BlockPool(16, 10, &list);
  pool->Allocate(2);
  // Releasing three of two used elements stops at zero. The later 5 - 2 = 3 shows that no debt was
  // carried over.
  pool->Release(3);
  EXPECT_EQ(pool->NextFree(), pool->Block());
  pool->Allocate(5);
  pool->Release(2);
  EXPECT_EQ(pool->UsedElements(), 3);
}

TEST_F(BlockPoolTest, RequestsNoBlockCanHoldAreRefused) {
  core::BlockPoolList list;
  auto* pool = new core::BlockPool(16, 10, &list);
  const int refused[] = {11, 1000, 0, -1};
  for (int n : refused) {
    // Clearing before each request makes the count below mean exactly one message per refusal.
    log.Clear();
    EXPECT_EQ(pool->Allocate(n), nullptr) << n;
    EXPECT_EQ(log.Size(), 1u) << n;
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(pool->UsedElements(), 0);
  EXPECT_EQ(pool->Allocate(10), pool->Block());  // a whole block is fine
}

TEST_F(BlockPoolTest, BadShapeGivesAPoolWithNoBlock) {
  core::BlockPoolList list;
  auto* pool = new core::BlockPool(0, 10, &list);
  EXPECT_EQ(pool->Block(), nullptr);
  EXPECT_EQ(pool->Allocate(1), nullptr);
  // The product is 2^40 bytes, which does not fit in 32 bits.
  auto* huge = new core::BlockPool(1 << 20, 1 << 20, &list);
  EXPECT_EQ(huge->Block(), nullptr);
  core::BlockPool unlisted;
  EXPECT_EQ(unlisted.Allocate(1), nullptr);
}

TEST_F(BlockPoolTest, DeletingAPoolLeavesItsList) {
  core::BlockPoolList list(true);
  auto* a = new core::BlockPool(8, 4, &list);
  auto* b = new core::BlockPool(8, 4, &list);
  auto* c = new core::BlockPool(8, 4, &list);
  // Each new pool goes in front, so the chain is c, b, a before the middle one is deleted.
  EXPECT_EQ(list.First(), c);
  delete b;
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(c->NextInList(), a);
  delete c;
  EXPECT_EQ(list.First(), a);
  EXPECT_EQ(list.Last(), a);
}

}  // namespace
