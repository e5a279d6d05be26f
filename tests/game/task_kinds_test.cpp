// The registered task kinds and instances: names and classes in the
// folder, the clone rules of every instance, the sub-task queue, and route
// following through a two-room graph with a doorway.
#include "game/task_kinds.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/task_makers.h"

namespace {

using core::Vec3;

// Checks the task kinds and their instances against a fake actor world. SetUpTaskKinds runs before
// each test, so the tests can get a kind by name from FindTaskKind, pair it with an instance, and
// either call the kind directly or hand the pair to an actor with SetTask and run that actor for
// simulated time. The fake world decides what blocks a move: tests set its free distance or walls
// first and then make the call.
class TaskKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { gametest::SetUpTaskKinds(); }
  // The object lists are global, so they are emptied after each test; a kind pointer found in one
  // test must not be kept for the next.
  void TearDown() override { core::ResetObjectListsForTests(); }
  // A member, so googletest's new fixture object per test also brings a new world; a changed free
  // distance or wall does not leak into another test.
  gametest::FakeActorWorld world_;
};

TEST_F(TaskKindsTest, TheFolderHoldsTheBuiltInKindsByNameAndClass) {
  struct Case {
    const char* name;
    int classId;
  };
  const Case cases[] = {{game::kAttackTaskKindName, game::kTaskKindCClassId},
                        {game::kDieTaskKindName, game::kTaskKindEClassId},
                        {game::kMoveTaskKindName, game::kTaskKindGClassId},
                        {game::kPassageTaskKindName, game::kSteeringTaskKindClassId},
                        {game::kJumpTaskKindName, game::kTaskKindFClassId},
                        {game::kApproachTaskKindName, game::kTaskKindHClassId},
                        {game::kDangerTaskKindName, game::kTaskKindIClassId},
                        {game::kRouteTaskKindName, game::kRouteTaskKindClassId}};
  for (const Case& c : cases) {
    game::TaskKind* kind = game::FindTaskKind(c.name);
    ASSERT_NE(kind, nullptr) << c.name;
    // The class must match exactly, so a kind registered under the right name but of a derived
    // class fails too.
    EXPECT_TRUE(core::ClassRegistry::IsExactly(kind, c.classId)) << c.name;
    // The registry's kind of the class carries the same name.
    std::unique_ptr<core::PersistentObject> made(core::ClassRegistry::Create(c.classId));
    ASSERT_NE(made, nullptr) << c.name;
    // This kind is a separate object owned by `made`, so the test compares the text of the name,
    // not the object with the folder's.
    EXPECT_STREQ(static_cast<game::TaskKind*>(made.get())->Name(), c.name);
  }
  // Pointers are compared here: the shortcut functions must give the very object that the name
  // lookup finds, not an equal second one.
  EXPECT_EQ(game::DangerTaskKind(), game::FindTaskKind(game::kDangerTaskKindName));
  EXPECT_EQ(game::RouteFollowKind(), game::FindTaskKind(game::kRouteTaskKindName));
  EXPECT_EQ(game::ApproachTaskKind(), game::FindTaskKind(game::kApproachTaskKindName));
  // The registry's defaults of the move and doorway instances.
  std::unique_ptr<core::PersistentObject> move(core::ClassRegistry::Create(game::kMoveTaskInstanceClassId));
  auto* g = static_cast<game::TaskInstanceG*>(move.get());
  // The defaults differ between the two classes: a move chases without facing the way, while a
  // route order made by the registry does both.
  EXPECT_EQ(g->chase, 1);
  EXPECT_EQ(g->faceTheWay, 0);
  EXPECT_FLOAT_EQ(g->timeLeft, 0.5f);
  std::unique_ptr<core::PersistentObject> order(core::ClassRegistry::Create(game::kRouteOrderClassId));
  EXPECT_EQ(static_cast<game::RouteOrder*>(order.get())->chase, 1);
  EXPECT_EQ(static_cast<game::RouteOrder*>(order.get())->faceTheWay, 1);
}

TEST_F(TaskKindsTest, ClonesCopyWhatTheirClassKeeps) {
  struct Case {
    const char* name;
    std::unique_ptr<game::TaskInstance> original;
    int cloneClass;
    // The done flag expected in the copy after the original was marked done: 1 where Clone carries
    // it over, 0 where it is dropped, as for F and E.
    int cloneDone;
    // Takes the original first and the copy second, because cloning can change the original as
    // well (see C). Null when class and done flag are all there is to check.
    std::function<void(const game::TaskInstance&, const game::TaskInstance&)> check;
  };
  std::vector<Case> cases;
  {
    auto b = std::make_unique<game::TaskInstanceB>();
    // Index 6 is the last of the seven words, so a clone that copies too few of them fails.
    b->words[6] = 7;
    cases.push_back({"B copies its seven words", std::move(b), game::kTaskInstanceBClassId, 1,
                     [](const game::TaskInstance&, const game::TaskInstance& c) {
                       EXPECT_EQ(static_cast<const game::TaskInstanceB&>(c).words[6], 7);
                     }});
  }
  {
    auto d = std::make_unique<game::TaskInstanceD>();
    d->words[3] = 4;
    cases.push_back({"D copies its four words", std::move(d), game::kTaskInstanceDClassId, 1,
                     [](const game::TaskInstance&, const game::TaskInstance& c) {
                       EXPECT_EQ(static_cast<const game::TaskInstanceD&>(c).words[3], 4);
                     }});
  }
  {
    auto f = std::make_unique<game::TaskInstanceF>();
    f->words[1] = 2;
    cases.push_back({"F copies only its words", std::move(f), game::kTaskInstanceFClassId, 0,
                     [](const game::TaskInstance&, const game::TaskInstance& c) {
                       EXPECT_EQ(static_cast<const game::TaskInstanceF&>(c).words[1], 2);
                     }});
  }
  {
    auto a = std::make_unique<game::TaskInstanceC>();
    a->target = Vec3(1, 2, 3);
    a->remaining = 4;
    a->attackState = 2;
    // Set to 1 so that the two checks for 0 below prove something: the copy must not inherit it
    // and the original must lose it.
    a->started = 1;
    cases.push_back({"C starts not started and stops the original", std::move(a), game::kTaskInstanceCClassId, 1,
                     [](const game::TaskInstance& o, const game::TaskInstance& c) {
                       const auto& cc = static_cast<const game::TaskInstanceC&>(c);
                       EXPECT_EQ(cc.started, 0);
                       // Clone is called on the original, yet clears the original's own started
                       // flag. A caller cannot clone a C and expect the source to carry on
                       // unchanged.
                       EXPECT_EQ(static_cast<const game::TaskInstanceC&>(o).started, 0);
                       EXPECT_EQ(cc.attackState, 2);
                       EXPECT_FLOAT_EQ(cc.target.y, 2.0f);
                       EXPECT_FLOAT_EQ(cc.remaining, 4.0f);
                     }});
  }
  {
    auto e = std::make_unique<game::TaskInstanceE>();
    e->landing = Vec3(5, 6, 7);
    e->state = 1;
    // Only a non-null address is needed, to show that the copy drops it. It does not point to a
    // real node, and the test never reads through it.
    e->landingNode = reinterpret_cast<world::ZoneNode*>(&cases);
    cases.push_back({"E copies the point and state only", std::move(e), game::kJumpTaskInstanceClassId, 0,
                     [](const game::TaskInstance&, const game::TaskInstance& c) {
                       const auto& ce = static_cast<const game::TaskInstanceE&>(c);
                       EXPECT_FLOAT_EQ(ce.landing.z, 7.0f);
                       EXPECT_EQ(ce.state, 1);
                       EXPECT_EQ(ce.landingNode, nullptr);
                     }});
  }
  {
    auto g = std::make_unique<game::TaskInstanceG>();
    g->target = Vec3(8, 9, 10);
    // These values are the opposite of the registry's defaults (chase 1, faceTheWay 0, timeLeft
    // 0.5), so a clone left at its defaults cannot pass.
    g->chase = 0;
    g->faceTheWay = 1;
    g->timeLeft = 1.5f;
    cases.push_back({"G copies everything", std::move(g), game::kMoveTaskInstanceClassId, 1,
                     [](const game::TaskInstance&, const game::TaskInstance& c) {
                       const auto& cg = static_cast<const game::TaskInstanceG&>(c);
                       EXPECT_FLOAT_EQ(cg.target.x, 8.0f);
                       EXPECT_EQ(cg.chase, 0);
                       EXPECT_EQ(cg.faceTheWay, 1);
                       EXPECT_FLOAT_EQ(cg.timeLeft, 1.5f);
                     }});
  }
  // This and the next two cases come back as the base class, so whatever fields the derived
  // instance has are lost. Casting such a copy to the original's type would be wrong.
  cases.push_back({"the doorway clones as a plain instance", std::make_unique<game::TwoPointTaskInstance>(),
                   game::kTaskInstanceClassId, 1, nullptr});
  cases.push_back({"the chain clones as a plain instance", std::make_unique<game::TaskInstanceH>(),
                   game::kTaskInstanceClassId, 1, nullptr});
  cases.push_back({"the danger clones as a plain instance", std::make_unique<game::DirectionTaskInstance>(),
                   game::kTaskInstanceClassId, 1, nullptr});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marked done before cloning; otherwise a dropped flag and a copied one would both read 0.
    c.original->SetDone(1);
    std::unique_ptr<game::TaskInstance> copy(c.original->Clone());
    EXPECT_TRUE(core::ClassRegistry::IsExactly(copy.get(), c.cloneClass));
    EXPECT_EQ(copy->Done(), c.cloneDone);
    // A null check makes an empty std::function, which tests false and must not be called.
    if (c.check) c.check(*c.original, *copy);
    copy->Reset();
    // For the cases that copied the flag this is a real change from 1 to 0; for E and F it must
    // stay 0.
    EXPECT_EQ(copy->Done(), 0);
  }
}

TEST_F(TaskKindsTest, TheSubTaskQueueKeepsOrderAndDropsIncompletePairs) {
  game::SubTaskQueue queue;
  game::TaskKind* move = game::FindTaskKind(game::kMoveTaskKindName);
  auto* first = new game::TaskInstanceG();
  auto* second = new game::TaskInstanceG();
  // The queue owns the instance from here on. `first` and `second` serve only for comparing
  // addresses and are not read after their entry is popped.
  queue.Append(move, first);
  queue.Append(nullptr, new game::TaskInstanceG());  // freed, not queued
  queue.Append(move, second);
  ASSERT_EQ(queue.Head()->instance.get(), first);
  queue.PopFront();
  // One pop leads straight from the first to the second, so the pair with the null kind left no
  // entry between them.
  ASSERT_EQ(queue.Head()->instance.get(), second);
  queue.PopFront();
  EXPECT_TRUE(queue.Empty());
  // Popping an empty queue must do nothing, and the queue must still accept a new entry
  // afterwards.
  queue.PopFront();
  queue.Append(move, new game::TaskInstanceG());
  EXPECT_FALSE(queue.Empty());
}

TEST_F(TaskKindsTest, ClipTaskTargetPullsTheTargetBackToTheFreeDistance) {
  auto actor = gametest::MakeActor<game::Actor>(Vec3(0, 0, 0));
  world_.freeDistance = 4.0f;
  game::TaskInstanceG move;
  move.target = Vec3(10, 0, 0);
  // The start is the origin and the target is 10 away along x. With 4 free the target moves back
  // to x = 4; with 100 free, more than the 10 needed, it stays at 10.
  game::ClipTaskTarget(Vec3(0, 0, 0), nullptr, &move, actor.get());
  EXPECT_FLOAT_EQ(move.target.x, 4.0f);
  world_.freeDistance = 100.0f;
  // Set again because the first call overwrote the target with the clipped point.
  move.target = Vec3(10, 0, 0);
  game::ClipTaskTarget(Vec3(0, 0, 0), nullptr, &move, actor.get());
  EXPECT_FLOAT_EQ(move.target.x, 10.0f);
  game::TaskInstanceC attack;
  game::ClipTaskTarget(Vec3(0, 0, 0), nullptr, &attack, actor.get());  // not a move: untouched
}

TEST_F(TaskKindsTest, ARouteOrderWithoutARouteIsDoneAndWrongInstancesFreeTheActor) {
  auto actor = gametest::MakeActor<game::Actor>(Vec3(0, 0, 0));
  auto* order = new game::RouteOrder(1, 1);
  ASSERT_EQ(actor->SetTask(game::RouteFollowKind(), order, 1), 1);
  // No request: the final leg to the (zero) goal is all there is.
  gametest::RunFor(actor.get(), 0.1f, 0.05f);
  // The actor owns the order once SetTask has returned 1, so the pointer is read here, before the
  // longer run that ends the task.
  EXPECT_EQ(order->finalLegQueued, 3);
  gametest::RunFor(actor.get(), 3.0f, 0.05f, [&] { return actor->aiState == game::kAiFree; });
  EXPECT_EQ(actor->aiState, game::kAiFree);

  // A move instance under the route kind: the kind must notice the mismatch within one step and
  // free the actor instead of reading the instance as a RouteOrder.
  actor->SetTask(game::RouteFollowKind(), new game::TaskInstanceG(), 1);
  gametest::RunFor(actor.get(), 0.05f, 0.05f);
  EXPECT_EQ(actor->aiState, game::kAiFree);
  // Only a route task can ask for a route.
  EXPECT_FALSE(actor->RequestRouteTo(Vec3(1, 1, 0), nullptr));
}

// A sub-task that hands the actor a new route order (as a blow that makes it
// turn on its attacker would): the order that was stepping it is deleted
// under it, with the queue that held this very instance.
class UsurperKind : public game::TaskKind {
 public:
  // Once SetTask accepts the new order, `instance` may already be deleted, so nothing here touches
  // it after that call.
  void Step(int32_t, float*, game::Actor* actor, game::TaskInstance* instance) override {
    ++steps;
    // Finished before it goes, so a stale pop would be tried on freed memory.
    instance->SetDone(1);
    replacement = new game::RouteOrder(1, 1);
    // A zero result means the actor did not take the order, so it still belongs to this kind and
    // is freed here.
    if (!actor->SetTask(game::RouteFollowKind(), replacement, 1)) delete replacement;
  }
  int steps = 0;
  // Kept for comparing with the actor's current instance; the actor owns the order after SetTask
  // accepts it.
  game::RouteOrder* replacement = nullptr;
};

TEST_F(TaskKindsTest, ASubTaskThatReplacesTheOrderIsNotPoppedFromTheDeletedQueue) {
  auto actor = gametest::MakeActor<game::Actor>(Vec3(0, 0, 0));
  UsurperKind usurper;
  auto* order = new game::RouteOrder(1, 1);
  // The queue refers to the kind by address and owns only the instance, so `usurper` must live as
  // long as the order that steps it.
  order->queue.Append(&usurper, new game::TaskInstance());
  ASSERT_EQ(actor->SetTask(game::RouteFollowKind(), order, 1), 1);
  gametest::RunFor(actor.get(), 0.05f, 0.05f);
  ASSERT_EQ(usurper.steps, 1);
  // Same kind, another instance: the actor runs the new order.
  EXPECT_EQ(actor->CurrentTaskKind(), game::RouteFollowKind());
  EXPECT_EQ(actor->CurrentTaskInstance(), usurper.replacement);
  gametest::RunFor(actor.get(), 3.0f, 0.05f, [&] { return actor->aiState == game::kAiFree; });
  // Still one step after the longer run: the replaced order is not stepped again, and the new
  // order's queue never held this kind.
  EXPECT_EQ(usurper.steps, 1);
  EXPECT_EQ(actor->aiState, game::kAiFree);
}

}  // namespace

namespace {

TEST_F(TaskKindsTest, ResumeTestsRetryTheMove) {
  struct Case {
    const char* name;
    bool wall;
    int32_t awareness;
    bool resumes;
  };
  const Case cases[] = {{"still blocked", true, 0, false},
                        {"the way is clear", false, 0, true},
                        {"blocked, but the chase stops the move", true, 1, true}};
  // Declared outside the loop because the world's wall entry points to it while the kinds are
  // asked.
  world::CollidableObject wall;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_.walls.clear();
    // The wall stands at y = 2.5, across the straight line from the actor at the origin to the
    // target at y = 30.
    if (c.wall) world_.walls.push_back(gametest::BoxAt(Vec3(0, 2.5f, 0), Vec3(20, 1, 100), &wall));
    auto actor = gametest::MakeActor<game::Actor>(Vec3(0, 0, 0));
    actor->awareness = c.awareness;
    actor->targetDistance = 10.0f;
    game::TaskInstanceG move;
    move.target = Vec3(0, 30, 0);
    move.chase = 1;
    float dt = 0.1f;
    Vec3 step(0, 0, 0), direction(0, 0, 0);
    game::TaskKind* kind = game::FindTaskKind(game::kMoveTaskKindName);
    // A nonzero answer means the task may resume. In the third case the wall still stands, but
    // with awareness 1 and chase set the target at distance 10 ends the move before the wall
    // matters.
    EXPECT_EQ(kind->IsApplicable(100, &dt, actor.get(), &move, &step, &direction) != 0, c.resumes);
    // The blocked case also checks the outputs: the target lies straight along y, so the direction
    // is (0, 1, 0) and the step is 10 * 0.1 = 1 long.
    if (!c.resumes) {
      EXPECT_NEAR(direction.y, 1.0f, 1e-5f);
      EXPECT_NEAR(step.y, 1.0f, 1e-5f) << "speed 10 for a tenth of a second";
    }
    // The doorway kind asks the same of its current aim.
    game::TwoPointTaskInstance pass;
    // A new doorway instance aims at its entry, so giving the entry the move's target must give
    // the same answer in each case.
    pass.entry = Vec3(0, 30, 0);
    pass.chase = 1;
    kind = game::FindTaskKind(game::kPassageTaskKindName);
    EXPECT_EQ(kind->IsApplicable(100, &dt, actor.get(), &pass, &step, &direction) != 0, c.resumes);
    // Kinds without a move, and a move without budget, always resume.
    float none = 0.0f;
    // In the blocked case this shows that a zero time budget is answered before any wall is looked
    // at.
    EXPECT_EQ(game::FindTaskKind(game::kMoveTaskKindName)->IsApplicable(100, &none, actor.get(), &move, &step,
                                                                       &direction),
              1);
    EXPECT_EQ(game::FindTaskKind(game::kDieTaskKindName)->IsApplicable(100, &dt, actor.get(), &move, &step, &direction),
              1);
  }
}

TEST_F(TaskKindsTest, AnAttackerDodgesOnlyWhenItsAttackIsOverAndItIsFree) {
  struct Case {
    const char* name;
    bool done;
    int32_t aiState;
    bool dodges;
  };
  const Case cases[] = {{"attacking", false, 2, false}, {"attack over, free", true, 0, true},
                        {"attack over, busy", true, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto actor = gametest::MakeActor<game::Actor>(Vec3(0, 0, 0));
    game::TaskKind* kind = nullptr;
    game::TaskInstance* attack = nullptr;
    game::MakeAttackTask(&kind, &attack, Vec3(0, 20, 0), 0.0f, 1.0f);
    ASSERT_EQ(actor->SetTask(kind, attack, 1), 1);
    // The flag and the state are forced after SetTask, so the actor already holds the attack when
    // the stimulus arrives.
    attack->SetDone(c.done ? 1 : 0);
    actor->aiState = c.aiState;
    // Awareness and stimulus are the same in every case, so only the done flag and the actor's
    // state decide the result.
    actor->awareness = 1;
    actor->OnStimulus(10.0f);
    EXPECT_EQ(actor->aiState == game::kAiReaction, c.dodges);
  }
}

}  // namespace
