// BSP record pools: nothing without a current set, resets, giving back
// pointer slots, nested selection, and per-thread selection.
#include "world/bsp_pools.h"

#include <gtest/gtest.h>

#include <thread>

#include "world/bsp_tree.h"
#include "world/poly_fragment.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

// Checks the record pools by comparing the addresses and block counts they give back. The Alloc
// functions for tree records draw from the calling thread's current BspPoolSet, chosen by a
// BspPoolScope, by SelectBspPoolSet or by BspOwner::Select, and return null while none is chosen.
// Reset rewinds a set but keeps its blocks, so records handed out before it are handed out again
// and must no longer be used.
class BspPoolsTest : public WorldTest {};

TEST_F(BspPoolsTest, NoCurrentSetAllocatesNothing) {
  ASSERT_EQ(world::CurrentBspPoolSet(), nullptr);
  EXPECT_EQ(world::AllocSplitNode(), nullptr);
  EXPECT_EQ(world::AllocBspLeaf(), nullptr);
  EXPECT_EQ(world::AllocPolyFragment(), nullptr);
  EXPECT_EQ(world::AllocLevelList(), nullptr);
  EXPECT_EQ(world::AllocFragmentList(), nullptr);
  EXPECT_EQ(world::AllocFragmentListNode(), nullptr);
  EXPECT_EQ(world::BspPoolSet::AllocPointers(0, 4), nullptr);
  // Non-null on purpose and not dereferenced here: the failed call has to overwrite both pointers
  // with null.
  core::Vertex* v = reinterpret_cast<core::Vertex*>(1);
  world::TexCoord* uv = reinterpret_cast<world::TexCoord*>(1);
  EXPECT_FALSE(world::AllocSplitVertex(&v, &uv));
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(uv, nullptr);
}

TEST_F(BspPoolsTest, RecordsComeClearedAndResetHandsOutTheFirstAgain) {
  world::BspPoolSet set;
  world::BspPoolScope scope(&set);
  world::BspSplitNode* node = world::AllocSplitNode();
  ASSERT_NE(node, nullptr);
  // Cleared does not mean all zero: area bits start at -1 and markers at 255.
  EXPECT_EQ(node->areaBits, -1);
  EXPECT_EQ(node->front, nullptr);
  EXPECT_EQ(node->GetHighestLevel(), 0);
  world::PolyFragment* f = world::AllocPolyFragment();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->count, 0);
  EXPECT_EQ(f->markers[3], 255);
  world::BspLevelList* level = world::AllocLevelList();
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->fragments->head, nullptr);
  void** pointers = world::BspPoolSet::AllocPointers(world::BspPoolSet::kBackUvPointers, 10);
  core::Vertex* sv;
  world::TexCoord* suv;
  ASSERT_TRUE(world::AllocSplitVertex(&sv, &suv));
  // Vertex and texture coordinate form one record, the coordinate directly behind the vertex.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(suv), reinterpret_cast<uint8_t*>(sv) + sizeof(core::Vertex));

  // More split nodes than one block holds start a second block.
  for (int i = 0; i < 60; ++i) ASSERT_NE(world::AllocSplitNode(), nullptr);
  // 61 nodes fit in two blocks but not in one, so a block holds between 31 and 60.
  EXPECT_EQ(set.BlockCount(world::BspPoolSet::kSplitNodes), 2);

  set.Reset();
  EXPECT_EQ(world::AllocPolyFragment(), f);
  EXPECT_EQ(world::BspPoolSet::AllocPointers(world::BspPoolSet::kBackUvPointers, 10), pointers);
  world::AllocSplitNode();
  EXPECT_EQ(set.BlockCount(world::BspPoolSet::kSplitNodes), 2);
}

TEST_F(BspPoolsTest, ReleasePointersStopsAtTheBlockStart) {
  world::BspPoolSet set;
  world::BspPoolScope scope(&set);
  void** first = world::BspPoolSet::AllocPointers(0, 2);
  // Slots are given back from the end, like a stack. Releasing 3 after taking 2 stops at the
  // start, so the next slot is the first one; below, 5 taken less 2 leaves the next at a + 3.
  world::BspPoolSet::ReleasePointers(0, 3);
  EXPECT_EQ(world::BspPoolSet::AllocPointers(0, 1), first);
  void** a = world::BspPoolSet::AllocPointers(0, 5);
  world::BspPoolSet::ReleasePointers(0, 2);
  EXPECT_EQ(world::BspPoolSet::AllocPointers(0, 1), a + 3);
  EXPECT_EQ(world::BspPoolSet::AllocPointers(0, 257), nullptr);
  EXPECT_EQ(world::BspPoolSet::AllocPointers(4, 1), nullptr) << "only pools 0 to 3 hold pointer arrays";
}

TEST_F(BspPoolsTest, ScopesNestAndOwnerSelectionIsPlain) {
  world::BspPoolSet outer, inner;
  {
    world::BspPoolScope a(&outer);
    {
      world::BspPoolScope b(&inner);
      EXPECT_EQ(world::CurrentBspPoolSet(), &inner);
    }
    EXPECT_EQ(world::CurrentBspPoolSet(), &outer);
    // An owner operation inside a selection leaves the selection in place.
    world::BspOwner owner;
    auto mesh = MakeMesh({SquareZ(0, 0, 1, 0)});
    owner.InsertMeshAtLevel(0, mesh.get(), 0);
    EXPECT_EQ(world::CurrentBspPoolSet(), &outer);
    // Unlike a scope, Select replaces the choice, and Deselect clears it to null without returning
    // to the outer set. The enclosing scope then restores what stood before it, here nothing.
    owner.Select();
    EXPECT_EQ(world::CurrentBspPoolSet(), owner.PoolSet(2));
    world::BspOwner::Deselect();
    EXPECT_EQ(world::CurrentBspPoolSet(), nullptr);
  }
  EXPECT_EQ(world::CurrentBspPoolSet(), nullptr);
}

TEST_F(BspPoolsTest, SelectionIsPerThread) {
  world::BspPoolSet mine, theirs;
  world::BspPoolScope scope(&mine);
  // Starts as a wrong answer, so the null checked below must come from the thread.
  world::BspPoolSet* seenBefore = &mine;
  world::BspPoolSet* seenAfter = nullptr;
  std::thread other([&] {
    seenBefore = world::CurrentBspPoolSet();
    world::SelectBspPoolSet(&theirs);
    for (int i = 0; i < 200; ++i) world::AllocPolyFragment();
    seenAfter = world::CurrentBspPoolSet();
  });
  // The join comes before the reads because the thread writes both variables and fills theirs.
  other.join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  EXPECT_EQ(world::CurrentBspPoolSet(), &mine);
  // A set counts one block even though nothing was taken from it; the thread's 200 fragments
  // needed two.
  EXPECT_EQ(mine.BlockCount(world::BspPoolSet::kFragments), 1);
  EXPECT_EQ(theirs.BlockCount(world::BspPoolSet::kFragments), 2);
}

TEST_F(BspPoolsTest, SharedSetAndDecalPools) {
  EXPECT_EQ(world::AllocDecalFragment(), nullptr);
  // Decal records depend on InitBspPools: this test selects no set itself, yet gets them from here
  // until FreeBspPools.
  world::InitBspPools();
  ASSERT_NE(world::SharedBspPoolSet(), nullptr);
  world::DecalFragment* link = world::AllocDecalFragment();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->next, nullptr);
  world::DecalFragmentList* list = world::AllocDecalFragmentList();
  ASSERT_NE(list, nullptr);
  world::ResetBspPools();
  EXPECT_EQ(world::AllocDecalFragment(), link);
  world::FreeBspPools();
  EXPECT_EQ(world::SharedBspPoolSet(), nullptr);
  EXPECT_EQ(world::AllocDecalFragmentList(), nullptr);
}

}  // namespace
}  // namespace worldtest
