// The collision tree: filing by the min corner, refiling only across cells,
// pruning, the moves with their swept bounds, entries outside the world, and
// entries taken out while a search calls back.
#include <gtest/gtest.h>

#include "collision_test_util.h"
#include "world/collision_query.h"

namespace collisiontest {
namespace {

using world::CollisionEntry;
using world::CollisionTree;
using world::CollisionTreeNode;

// Files probes in the collision tree, moves, resizes or frees them, and checks the tree's shape by
// walking it from the root. LeafOf gives the node that holds an entry, so a test can compare that
// node's min corner with the 32-unit cell expected from the box's min corner. The node count tells
// whether emptied paths are gone, and the last three tests change the tree from within a search
// callback. The probes are locals of the test bodies, so they are destroyed before the fixture's
// TearDown clears the tree.
class CollisionTreeTest : public CollisionTest {};

// The leaf an entry is filed in, found by walking the tree.
const CollisionTreeNode* LeafOf(const CollisionEntry* entry) {
  std::vector<const CollisionTreeNode*> stack{CollisionTree::GetRoot()};
  while (!stack.empty()) {
    const CollisionTreeNode* n = stack.back();
    stack.pop_back();
    for (const world::CollisionCell* c = n->entries; c; c = c->next) {
      if (c->entry == entry) return n;
    }
    // Either child can be null, because a side without entries is pruned.
    if (n->low) stack.push_back(n->low.get());
    if (n->high) stack.push_back(n->high.get());
  }
  return nullptr;
}

TEST_F(CollisionTreeTest, RootIsTheWorldCubeSplitOnX) {
  const CollisionTreeNode* root = CollisionTree::GetRoot();
  EXPECT_EQ(root->rootMark, 1);
  EXPECT_EQ(root->axis, 1);
  EXPECT_FLOAT_EQ(root->min.x, -8192.0f);
  EXPECT_FLOAT_EQ(root->max.z, 8192.0f);
  // The grown bounds reach 32 units past the cube, one leaf width: 8192 + 32 = 8224.
  EXPECT_FLOAT_EQ(root->grownMax.y, 8224.0f);
  EXPECT_FALSE(root->IsLeaf());
}

// Cells follow from the min corner rounded down to a multiple of 32. In the third case the corner
// is (8000.25, -8000.75, 100.25), which gives (8000, -8032, 96); negative coordinates round away
// from zero.
TEST_F(CollisionTreeTest, EntriesReachThirtyTwoUnitLeavesAlignedToTheGrid) {
  struct Case {
    Vec3 centre;
    Vec3 cellMin;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0}},  // min corner exactly on the root's centre goes high
      {{-0.5f + 0.25f, 40.25f, -31.0f}, {-32, 32, -32}},
      {{8000.5f, -8000.5f, 100.5f}, {8000, -8032, 96}},
  };
  for (const Case& c : cases) {
    // The probe lives for one turn of the loop, so its destructor takes its entry out before the
    // next case.
    Probe p(c.centre, Vec3(0.5f, 0.5f, 0.5f));
    const CollisionTreeNode* leaf = LeafOf(p.GetCollisionEntry());
    ASSERT_TRUE(leaf);
    EXPECT_TRUE(leaf->IsLeaf());
    EXPECT_FLOAT_EQ(leaf->min.x, c.cellMin.x);
    EXPECT_FLOAT_EQ(leaf->min.y, c.cellMin.y);
    EXPECT_FLOAT_EQ(leaf->min.z, c.cellMin.z);
    EXPECT_FLOAT_EQ(leaf->max.x - leaf->min.x, 32.0f);
  }
  EXPECT_EQ(CollisionTree::NodeCount(), 0) << "the probes left and took their nodes with them";
}

TEST_F(CollisionTreeTest, MovesRefileOnlyAcrossCellsAndAcrossZero) {
  Probe p(Vec3(1.0f, 1.0f, 1.0f), Vec3(1.0f, 1.0f, 1.0f));
  const CollisionTreeNode* first = LeafOf(p.GetCollisionEntry());
  p.SetPosition(Vec3(20.0f, 3.0f, 7.0f));
  EXPECT_EQ(LeafOf(p.GetCollisionEntry()), first) << "a move within the cell is not refiled";
  // The min corner becomes -0.4 - 0.5 = -0.9. Dividing by 32 and truncating would give cell 0, the
  // same as before the move, so this catches a refiling test that does not round down.
  p.SetPosition(Vec3(-0.4f, 3.0f, 7.0f));
  const CollisionTreeNode* after = LeafOf(p.GetCollisionEntry());
  ASSERT_TRUE(after);
  EXPECT_FLOAT_EQ(after->min.x, -32.0f);
  EXPECT_FALSE(CollisionTree::GetRoot()->high) << "the emptied side was pruned";
}

TEST_F(CollisionTreeTest, RemovingTheLastEntryPrunesUpToTheRoot) {
  auto a = std::make_unique<Probe>(Vec3(100.0f, 100.0f, 100.0f), Vec3(2, 2, 2));
  auto b = std::make_unique<Probe>(Vec3(101.0f, 100.0f, 100.0f), Vec3(2, 2, 2));
  const int shared = CollisionTree::NodeCount();
  // The min corners are 99 and 100 on x, both in the cell from 96 to 128, so the two probes share
  // one path. The count leaves out the root: it equals the depth here and falls to 0 once both are
  // gone.
  EXPECT_EQ(shared, world::kCollisionTreeDepth);
  a.reset();
  EXPECT_EQ(CollisionTree::NodeCount(), shared) << "the other entry keeps the path";
  b.reset();
  EXPECT_EQ(CollisionTree::NodeCount(), 0);
}

TEST_F(CollisionTreeTest, MovesRecordTheirSweptBoundsAndInverse) {
  Probe p(Vec3(10.0f, 10.0f, 10.0f), Vec3(2.0f, 2.0f, 2.0f));
  CollisionEntry* e = p.GetCollisionEntry();
  // The entry is moved directly, not through the probe. The recorded move is old centre minus new:
  // 10 - 14 = -4 on x and 10 - 8 = 2 on z.
  e->MoveTo(Vec3(14.0f, 10.0f, 8.0f));
  EXPECT_FLOAT_EQ(e->lastMove.x, -4.0f);
  EXPECT_FLOAT_EQ(e->lastMove.z, 2.0f);
  EXPECT_FLOAT_EQ(e->inverseLastMove.x, -0.25f);
  // An axis without movement has inverse 0, not infinity.
  EXPECT_FLOAT_EQ(e->inverseLastMove.y, 0.0f);
  EXPECT_FLOAT_EQ(e->inverseLastMove.z, 0.5f);
  // The order is min x, max x, min y, max y, min z, max z. The bounds cover the box at both ends
  // of the move: x spans 9..11 and 13..15, giving 9..15.
  const float expected[6] = {9.0f, 15.0f, 9.0f, 11.0f, 7.0f, 11.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(e->swept[i], expected[i]) << i;
  e->MoveTo(Vec3(14.0f, 10.0f, 8.0f));
  EXPECT_FLOAT_EQ(e->lastMove.x, 0.0f) << "a second call with the same point leaves no move";
  // The start given here replaces the stored centre of 14, so the move is 0 - 3 = -3 and the swept
  // bounds begin at 0 - 1 = -1.
  e->MoveFromTo(Vec3(0.0f, 10.0f, 8.0f), Vec3(3.0f, 10.0f, 8.0f));
  EXPECT_FLOAT_EQ(e->centre.x, 3.0f);
  EXPECT_FLOAT_EQ(e->lastMove.x, -3.0f);
  EXPECT_FLOAT_EQ(e->swept[0], -1.0f);
  ASSERT_TRUE(LeafOf(e));
  EXPECT_FLOAT_EQ(LeafOf(e)->min.x, 0.0f) << "refiled by the new corner";
}

TEST_F(CollisionTreeTest, SetHalfSizeRefilesAndKeepsTheSweptBounds) {
  Probe p(Vec3(10.0f, 10.0f, 10.0f), Vec3(2.0f, 2.0f, 2.0f));
  CollisionEntry* e = p.GetCollisionEntry();
  // This has to be a copy taken before the resize, or the comparison would test the bounds against
  // themselves.
  const auto swept = e->swept;
  e->SetHalfSize(Vec3(12.0f, 1.0f, 1.0f));
  EXPECT_EQ(e->swept, swept);
  ASSERT_TRUE(LeafOf(e));
  EXPECT_FLOAT_EQ(LeafOf(e)->min.x, -32.0f) << "filed by its new min corner -2";
}

TEST_F(CollisionTreeTest, EntriesOutsideTheWorldAreLogged) {
  Probe inside(Vec3(8000.0f, 0.0f, 0.0f), Vec3(2, 2, 2));
  EXPECT_FALSE(Logged("outside the collision world"));
  Probe outside(Vec3(9000.0f, 0.0f, 0.0f), Vec3(2, 2, 2));
  EXPECT_TRUE(Logged("outside the collision world"));
}

TEST_F(CollisionTreeTest, ClearLetsEveryEntryGo) {
  Probe a(Vec3(5, 5, 5), Vec3(1, 1, 1));
  Probe b(Vec3(-500, 5, 5), Vec3(1, 1, 1));
  // The probes are still alive here, so Clear has to unfile their entries; their destructors run
  // later against a tree that no longer holds them.
  CollisionTree::Clear();
  EXPECT_FALSE(a.GetCollisionEntry()->IsFiled());
  EXPECT_EQ(CollisionTree::NodeCount(), 0);
  EXPECT_EQ(CollisionTree::EntryCount(), 0);
}

// Area damage kills: a callback that frees entries of the leaf being walked,
// its own among them, must leave the walk and the tree sound.
TEST_F(CollisionTreeTest, EntriesFreedInsideASearchLeaveTheWalkSound) {
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < 6; ++i) {
    probes.push_back(std::make_unique<Probe>(Vec3(1.0f + i * 0.5f, 1.0f, 1.0f), Vec3(0.4f, 0.4f, 0.4f)));
  }
  int calls = 0;
  // The sphere reaches all six boxes, and they share one leaf, so the first callback frees the
  // entry being visited and those the walk has yet to reach.
  world::ForEachInSphere(nullptr, Vec3(2.0f, 1.0f, 1.0f), 5.0f, [&](world::CollidableObject* owner) {
    ++calls;
    for (auto& p : probes) {
      if (p && (p.get() == owner || calls == 1)) p.reset();
    }
    // Nodes emptied by the callback have to stay until the walk closes, since the walk still
    // stands on one of them.
    EXPECT_TRUE(CollisionTree::WalkOpen());
    return 1;
  });
  EXPECT_EQ(calls, 1) << "the others were gone before the walk reached them";
  EXPECT_FALSE(CollisionTree::WalkOpen());
  EXPECT_EQ(CollisionTree::NodeCount(), 0) << "tidied when the walk ended";
  Probe later(Vec3(1.0f, 1.0f, 1.0f), Vec3(1, 1, 1));
  EXPECT_EQ(CollisionTree::EntryCount(), 1);
}

TEST_F(CollisionTreeTest, EntriesMovedInsideASearchAreFiledOnceAfterIt) {
  Probe a(Vec3(1.0f, 1.0f, 1.0f), Vec3(1, 1, 1));
  Probe b(Vec3(2.0f, 1.0f, 1.0f), Vec3(1, 1, 1));
  world::ForEachInSphere(nullptr, Vec3(1.5f, 1.0f, 1.0f), 3.0f, [&](world::CollidableObject* owner) {
    // Returning 1 lets the search go on, so both probes get moved. The new min corner is -100.5 on
    // x, which falls in the cell starting at -128.
    static_cast<Probe*>(owner)->SetPosition(Vec3(-100.0f, 1.0f, 1.0f));
    return 1;
  });
  EXPECT_EQ(CollisionTree::EntryCount(), 2);
  EXPECT_TRUE(LeafOf(a.GetCollisionEntry()));
  EXPECT_FLOAT_EQ(LeafOf(b.GetCollisionEntry())->min.x, -128.0f);
  EXPECT_FALSE(CollisionTree::GetRoot()->high) << "the old cell went";
}

TEST_F(CollisionTreeTest, ClearIsRefusedInsideASearch) {
  Probe a(Vec3(1.0f, 1.0f, 1.0f), Vec3(1, 1, 1));
  world::ForEachInSphere(nullptr, Vec3(1.0f, 1.0f, 1.0f), 3.0f, [&](world::CollidableObject*) {
    CollisionTree::Clear();
    return 1;
  });
  EXPECT_TRUE(Logged("refused while a search runs"));
  EXPECT_TRUE(a.GetCollisionEntry()->IsFiled());
}

}  // namespace
}  // namespace collisiontest
