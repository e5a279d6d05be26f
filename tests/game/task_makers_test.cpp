// The movement-task makers: kinds found by their fixed names, the points and
// flags the instances keep, a jump without its node, clones, and a doorway
// crossing made through the installed services.
#include "game/task_makers.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/object_list.h"
#include "world/navigation_services.h"
#include "world/passage.h"
#include "world/route.h"
#include "world/zone_graph.h"

namespace {

// Checks the functions that make a task kind and instance pair, both called directly and through a
// zone link that reaches them by the installed navigation services. Each test starts with empty
// object lists, so a maker finds only the kinds that the test itself has named. The makers return
// raw pointers, which the tests take into owners straight away.
class TaskMakersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetObjectListsForTests();
    world::ResetNavigationServices();
    // Must come after the reset, which would otherwise remove the services again; the doorway test
    // depends on them.
    game::InstallNavigationServices();
  }
  void TearDown() override { world::ResetNavigationServices(); }
};

TEST_F(TaskMakersTest, MakersFindTheirKindsAndKeepTheirPoints) {
  // The only kind named in this test, which is why the jump maker below gives a null kind.
  auto* move = new game::TaskKind(true);
  move->SetName(game::kMoveTaskKindName);
  game::TaskKind* kind = nullptr;
  game::TaskInstance* instance = nullptr;
  game::MakeMoveTask(&kind, &instance, core::Vec3(1, 2, 3), 0, 1);
  // Each instance gets its owner before the next maker call overwrites the shared `instance`
  // pointer.
  std::unique_ptr<game::TaskInstance> owned(instance);
  EXPECT_EQ(kind, move);
  auto* m = static_cast<game::TaskInstanceG*>(instance);
  EXPECT_EQ(m->target.y, 2.0f);
  EXPECT_EQ(m->chase, 0);
  EXPECT_EQ(m->faceTheWay, 1);
  EXPECT_EQ(m->timeLeft, game::kMoveTaskTime);
  std::unique_ptr<game::TaskInstance> copy(m->Clone());
  EXPECT_EQ(static_cast<game::TaskInstanceG*>(copy.get())->target.z, 3.0f);

  // No jump kind in the folder and no landing node: the pair is still made.
  world::ZoneNode node;
  game::MakeJumpTask(&kind, &instance, core::Vec3(4, 5, 6), nullptr);
  std::unique_ptr<game::TaskInstance> jumpOwned(instance);
  EXPECT_EQ(kind, nullptr);
  // Without a node the point (4, 5, 6) is not stored either, so the landing stays at zero.
  EXPECT_EQ(static_cast<game::TaskInstanceE*>(instance)->landing.x, 0.0f);
  game::MakeJumpTask(&kind, &instance, core::Vec3(4, 5, 6), &node);
  std::unique_ptr<game::TaskInstance> jump(instance);
  auto* j = static_cast<game::TaskInstanceE*>(instance);
  EXPECT_EQ(j->landingNode, &node);
  j->SetDone(1);
  j->state = 1;
  std::unique_ptr<game::TaskInstance> jumpCopy(j->Clone());
  auto* jc = static_cast<game::TaskInstanceE*>(jumpCopy.get());
  EXPECT_EQ(jc->landing.y, 5.0f);
  EXPECT_EQ(jc->state, 1);
  EXPECT_EQ(jc->Done(), 0);  // the jump's clone copies only its point and state
  EXPECT_EQ(jc->landingNode, nullptr);
}

TEST_F(TaskMakersTest, ADoorwayCrossingMakesAPassageTaskOverTheLink) {
  world::ZoneLink link;
  auto* door = new world::BoxPassage();
  // The door spans x 0 to 4 at y = 0, and the crossing below passes its middle at x = 2, from y =
  // 3 to y = -3.
  ASSERT_TRUE(door->SetDoor(core::Vec3(0, 0, 0), core::Vec3(4, 0, 0), 3.0f));
  link.SetPassage(door);
  world::RegionZoneNode beyond;
  world::RouteStep step;
  step.link = &link;
  step.node = &beyond;
  step.side = world::kStepFromEnd0;
  std::unique_ptr<world::TaskLink> chain(
      link.ComputeCrossing(core::Vec3(2, 3, 0), core::Vec3(2, 0, 0), core::Vec3(2, -3, 0), &step, nullptr, 1, 0));
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->next, nullptr);
  // Borrowed: the chain owns the instance, so `pass` is good only while `chain` lives.
  auto* pass = static_cast<game::TwoPointTaskInstance*>(chain->instance.get());
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(pass, game::kPassageTaskInstanceClassId));
  EXPECT_EQ(pass->passage, door);
  EXPECT_EQ(pass->nextNode, &beyond);
  EXPECT_EQ(pass->side, world::kStepFromEnd0);
  // The exit is the last of the three points given to ComputeCrossing.
  EXPECT_EQ(pass->exit.y, -3.0f);
  EXPECT_EQ(pass->phase, 4);
  EXPECT_EQ(pass->stopInRange, 0);

  // Without a link the instance stays empty.
  game::TaskKind* kind = nullptr;
  game::TaskInstance* instance = nullptr;
  game::MakePassageTask(&kind, &instance, nullptr, &beyond, core::Vec3(1, 1, 1), core::Vec3(2, 2, 2), nullptr, 2, 0, 0);
  std::unique_ptr<game::TaskInstance> empty(instance);
  // Even the node that was passed in is dropped when the link is null.
  EXPECT_EQ(static_cast<game::TwoPointTaskInstance*>(instance)->nextNode, nullptr);
}

}  // namespace
