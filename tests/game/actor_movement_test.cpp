// Actor movement on the made-up world: steps within the free distance,
// ground following and the fall out of the world, turning, the jump arc
// with its refusals and the landing crush, the unstick timeline, two actors
// that block each other, and the moving tasks (timed move, doorway, jump,
// the approach chain's fall back).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/creature.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "world/collision_test_util.h"
#include "world/named_ref.h"
#include "world/passage.h"
#include "world/zone_graph.h"

namespace {

using core::Vec3;
using gametest::MakeActor;

// The world is a member, so it outlives the actors, which are locals of each test body. Task kinds
// are set up before each test and the object lists are reset after it, so that no test builds on
// another's leftovers.
class ActorMovementTest : public ::testing::Test {
 protected:
  void SetUp() override { gametest::SetUpTaskKinds(); }
  void TearDown() override { core::ResetObjectListsForTests(); }
  gametest::FakeActorWorld world_;
};

TEST_F(ActorMovementTest, MoveTowardStaysWithinTheFreeDistance) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world_.freeDistance = 0.0f;
  const Vec3 before = actor->Position();
  // A free distance of 0 shuts both the wanted way and its opposite, so MoveToward refuses.
  // StepAlong then has nothing left to walk and reports the step as over with a nonzero result.
  EXPECT_EQ(actor->MoveToward(Vec3(1, 0, 0)), 0) << "blocked both ways";
  EXPECT_FALSE(actor->StepAlong(0.1f) == 0);
  EXPECT_EQ(actor->Position().x, before.x);
  EXPECT_EQ(actor->Position().y, before.y);

  world_.freeDistance = 100.0f;
  EXPECT_EQ(actor->MoveToward(Vec3(1, 0, 0)), 1);
  EXPECT_FLOAT_EQ(actor->stepRemaining, 6.0f) << "cut to twice the body width";
  // Only the other way is free: the direction turns round.
  world_.freeFunction = [](const Vec3&, const Vec3& d) { return d.x > 0 ? 0.0f : 4.0f; };
  // Toward +x nothing is free, so the step is turned to -x, where the 4 free units lie below the
  // cap of 6 and are taken whole.
  EXPECT_EQ(actor->MoveToward(Vec3(1, 0, 0)), 1);
  EXPECT_FLOAT_EQ(actor->stepDirection.x, -1.0f);
  EXPECT_FLOAT_EQ(actor->stepRemaining, 4.0f);
  world_.freeFunction = nullptr;
  // Ten steps of a tenth of a second at speed 10 walk the six units and stop.
  actor->MoveToward(Vec3(0, 1, 0));
  int steps = 0;
  while (!actor->StepAlong(0.1f) && steps < 20) ++steps;
  EXPECT_NEAR(actor->Position().y, 6.0f, 1e-4f);
  EXPECT_NEAR(actor->Position().z, actor->halfHeight, 1e-4f) << "kept on the floor";
}

TEST_F(ActorMovementTest, AWalkerOffTheEdgeDiesButAFlyerGoesOn) {
  world_.floorMax = 10.0f;
  auto walker = MakeActor<game::Actor>(Vec3(8, 0, 0));
  // CheckPath takes the two ends of a move and settles what becomes of the actor. The way from x =
  // 5 to 13 crosses the end of the floor at 10.
  walker->CheckPath(Vec3(5, 0, 0), Vec3(13, 0, walker->Position().z));
  EXPECT_TRUE(walker->HasDied());
  EXPECT_EQ(walker->gibFlag, 1);
  EXPECT_EQ(world_.Events(), "sound 25, debris 4 8");
  walker->AttachToList(nullptr);

  world_.events.clear();
  auto flyer = MakeActor<game::Actor>(Vec3(8, 0, 0));
  flyer->movementMode = 1;
  flyer->CheckPath(Vec3(5, 0, 0), Vec3(13, 0, flyer->Position().z));
  EXPECT_FALSE(flyer->HasDied());
  EXPECT_FLOAT_EQ(flyer->Position().x, 13.0f);
  // A walker stepping down a ledge within the deep probe lands and re-finds
  // its node.
  world_.floorMax = 1000.0f;
  world_.floorZ = -10.0f;
  auto stepper = MakeActor<game::Actor>(Vec3(0, 0, 0));
  // The state is set by hand, without a task, so that its change to kAiFree on landing can be
  // seen.
  stepper->aiState = game::kAiTask;
  stepper->CheckPath(Vec3(1, 0, 0), Vec3(1, 0, stepper->Position().z));
  EXPECT_FALSE(stepper->HasDied());
  EXPECT_NEAR(stepper->Position().z, -10.0f + stepper->halfHeight, 1e-4f);
  EXPECT_EQ(stepper->aiState, game::kAiFree);
}

TEST_F(ActorMovementTest, TurningAtTheTurnRate) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  const Vec3 right(10, 0, actor->Position().z);
  // The budget is time in seconds, spent at 7 rad per second. A turn takes what it needs and
  // leaves the rest to the caller: the first uses up its 0.1 s, the second needs only (1.5708 -
  // 0.7) / 7 = 0.124 s of its 1 s.
  float budget = 0.1f;  // 0.7 rad of the quarter turn
  actor->RotateToward(right, &budget);
  EXPECT_EQ(budget, 0.0f);
  const Vec3& f = actor->Forward()->position;
  // The actor starts out facing +y, so atan2(x, y) gives its turn: 0 straight ahead, positive
  // toward +x.
  EXPECT_NEAR(std::atan2(f.x, f.y), 0.7f, 1e-3f) << "turned to the right by the budget";
  budget = 1.0f;
  actor->RotateToward(right, &budget);
  EXPECT_NEAR(actor->Forward()->position.x, 1.0f, 1e-4f);
  EXPECT_NEAR(budget, 1.0f - (1.5707963f - 0.7f) / 7.0f, 1e-4f);
  float more = 0.5f;
  EXPECT_EQ(actor->TurnToward(right, &more), 1);
  EXPECT_EQ(more, 0.5f) << "already facing: no time used";
}

TEST_F(ActorMovementTest, TheJumpArcAndItsRefusals) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  ASSERT_EQ(actor->StartJump(0.0f, Vec3(0, 0, 10)), 1);
  // For this rise of 10 the duration comes to (17.889 + 1) / 32, about 0.590 s.
  EXPECT_NEAR(actor->jumpDuration, (std::sqrt(320.0f) + 1.0f) / 32.0f, 1e-5f);
  EXPECT_EQ(actor->stateLock, 0);
  EXPECT_EQ(actor->StartJump(5.0f, Vec3(0, 0, 0)), 0) << "one jump at a time";
  actor->jumping = 0;
  actor->stateLock = 1;

  auto leaper = MakeActor<game::Actor>(Vec3(0, 0, 0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(leaper->StartJump(15.0f, Vec3(nan, 0, 0)), 0);
  EXPECT_EQ(leaper->StartJump(-5.0f, Vec3(3, 0, 0)), 0) << "no time to fly";
  // Refused jumps must leave the actor as it was: stateLock drops to 0 only for a jump that
  // starts, and it is back at 1 after the landing.
  EXPECT_EQ(leaper->stateLock, 1);
  ASSERT_EQ(leaper->StartJump(15.0f, Vec3(20, 0, 0)), 1);
  float t = 0.0f;
  float top = leaper->Position().z;
  while (!leaper->StepJump(0.02f) && t < 5.0f) {
    t += 0.02f;
    top = std::max(top, leaper->Position().z);
  }
  // The step that lands is not added to t, so t can fall one step of 0.02 short of the duration;
  // 0.03 allows for that.
  EXPECT_NEAR(t, leaper->jumpDuration, 0.03f);
  // The actor ends exactly on the target, not where the last step happens to fall. The target is a
  // point on the floor, so the body's centre comes to rest halfHeight above it.
  EXPECT_FLOAT_EQ(leaper->Position().x, 20.0f);
  EXPECT_FLOAT_EQ(leaper->Position().z, leaper->halfHeight);
  EXPECT_GT(top, leaper->halfHeight + 2.0f);
  EXPECT_EQ(leaper->stateLock, 1);
  EXPECT_EQ(leaper->jumping, 0);
  EXPECT_EQ(leaper->StepJump(0.02f), 1) << "no jump: reported as landed";
}

// A collidable probe that answers as a kind of whatever class holds the
// player's id (the game tests' own stand-in avatar, or the real one).
class PlayerLike : public collisiontest::Probe {
 public:
  using Probe::Probe;
  static core::ClassInfo info;
  const core::ClassInfo* GetClassInfo() const override { return &info; }
};
// The base stays null here and is filled in by the test: the order of static initialisation across
// source files is not fixed, so the player's class might not be registered yet.
core::ClassInfo PlayerLike::info{"PlayerLikeProbe", 0, 0, 0, nullptr, nullptr, nullptr};

TEST_F(ActorMovementTest, LandingCrushesAPlayerAndMovesAnActorAside) {
  PlayerLike::info.base = core::ClassRegistry::GetById(game::kPlayerAvatarClassId);
  ASSERT_NE(PlayerLike::info.base, nullptr);
  auto jumper = MakeActor<game::Actor>(Vec3(0, 0, 0));
  PlayerLike player(Vec3(4, 0, 3), Vec3(2, 2, 6));
  world_.castResult = &player;
  ASSERT_EQ(jumper->StartJump(15.0f, Vec3(4, 0, 0)), 1);
  while (!jumper->StepJump(0.02f)) {
  }
  EXPECT_GE(player.destroyed, 1);
  world_.castResult = nullptr;

  auto below = MakeActor<game::Actor>(Vec3(4, 0, 0));
  auto leaper = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world_.castResult = below.get();
  ASSERT_EQ(leaper->StartJump(15.0f, Vec3(4, 0, 0)), 1);
  // A single step is enough: the actor below is sent aside while the leaper is still on its way,
  // whereas the player above is checked only after the landing.
  leaper->StepJump(0.02f);
  EXPECT_EQ(below->aiState, game::kAiReaction);
  EXPECT_EQ(below->subState, game::kAiSidestepStart);
  // Cleared while the actor below still exists, because the world holds only a plain pointer to
  // it.
  world_.castResult = nullptr;
}

// A move task toward +x into a wall that spans the whole way sideways.
TEST_F(ActorMovementTest, TheUnstickTimeline) {
  world::CollidableObject wall;
  world_.walls.push_back(gametest::BoxAt(Vec3(6, 0, 0), Vec3(1, 400, 100), &wall));
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0), Vec3(1, 0, 0));
  // With timedMoves left on, the move could quit after 2.5 s, before the 2.7 s of waiting and
  // sidestepping are over.
  actor->timedMoves = 0;
  game::TaskKind* kind = nullptr;
  game::TaskInstance* move = nullptr;
  game::MakeMoveTask(&kind, &move, Vec3(20, 0, 0), 0, 1);
  ASSERT_EQ(actor->SetTask(kind, move, 1), 1);
  const float dt = 0.05f;
  float t = 0.0f;
  t += gametest::RunFor(actor.get(), 2.0f, dt, [&] { return actor->aiState == game::kAiUnstick; });
  ASSERT_EQ(actor->aiState, game::kAiUnstick);
  EXPECT_FLOAT_EQ(actor->unstickWait, 0.5f);
  const float blockedAt = actor->Position().x;
  const float blockedTime = t;
  // Half a second of waiting.
  t += gametest::RunFor(actor.get(), 0.45f, dt);
  EXPECT_FLOAT_EQ(actor->Position().y, 0.0f);
  // The 0.45 s end one frame short of the 0.5 s wait, so the state is still 0 and the actor has
  // not moved.
  EXPECT_EQ(actor->unstickState, 0);
  // The sidestep: twice the body width to one side at the move speed.
  t += gametest::RunFor(actor.get(), 2.0f, dt, [&] { return actor->unstickState == 2; });
  // The body is 3 wide, so the sidestep covers 6 units and takes 0.6 s at speed 10. Either side
  // will do, hence the absolute value.
  EXPECT_NEAR(std::fabs(actor->Position().y), 6.0f, 1e-3f);
  EXPECT_FLOAT_EQ(actor->Position().x, blockedAt);
  EXPECT_FLOAT_EQ(actor->unstickWait, 1.0f);
  const float side = actor->Position().y;
  // A second of waiting there.
  t += gametest::RunFor(actor.get(), 0.95f, dt);
  EXPECT_FLOAT_EQ(actor->Position().y, side);
  // Then back the other way, and the task resumes.
  t += gametest::RunFor(actor.get(), 2.0f, dt, [&] { return actor->aiState != game::kAiUnstick; });
  EXPECT_NEAR(actor->Position().y, 0.0f, 1e-3f);
  EXPECT_EQ(actor->aiState, game::kAiTask);
  // The waits of 0.5 and 1.0 s and two sidesteps of 0.6 s add up to 2.7 s. Phases end on whole
  // frames of 0.05 s, and the tolerance covers two of them.
  EXPECT_NEAR(t - blockedTime, 0.5f + 0.6f + 1.0f + 0.6f, 0.11f);
}

TEST_F(ActorMovementTest, OfTwoActorsBlockingEachOtherOneYields) {
  auto stepping = MakeActor<game::Actor>(Vec3(0, 3, 0));
  auto mover = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world_.actors = {stepping.get(), mover.get()};
  stepping->sidestepping = 1;
  stepping->sidestepDirection = Vec3(0, 1, 0);
  // Heading the way the other sidesteps: wait two seconds.
  mover->BeginSidestep(Vec3(0, 1, 0), Vec3(0, 1, 0));
  EXPECT_EQ(mover->aiState, game::kAiUnstick);
  EXPECT_EQ(mover->unstickState, 0);
  // Stepping aside would not settle which of the two goes first, so the mover stays put, for 2 s
  // instead of the usual 0.5, while the other gets clear.
  EXPECT_FLOAT_EQ(mover->unstickWait, 2.0f);
  EXPECT_EQ(mover->sidestepping, 0);
  // Across its way: step aside, away from the other's sidestep.
  stepping->sidestepDirection = Vec3(1, 0, 0);
  mover->BeginSidestep(Vec3(0, 1, 0), Vec3(0, 1, 0));
  EXPECT_EQ(mover->unstickState, 0);
  EXPECT_FLOAT_EQ(mover->unstickWait, 0.5f);
  EXPECT_EQ(mover->sidestepping, 1);
  // The other actor goes toward +x, so the mover takes -x; on the same side they would meet again.
  EXPECT_FLOAT_EQ(mover->sidestepDirection.x, -1.0f);
  // Nothing in the way after all: the task goes on.
  world_.actors = {mover.get()};
  mover->BeginSidestep(Vec3(0, 1, 0), Vec3(0, 1, 0));
  EXPECT_EQ(mover->aiState, game::kAiTask);
}

TEST_F(ActorMovementTest, SideFromNormal) {
  struct Case {
    Vec3 normal;
    int side;
    bool ok;
    Vec3 out;
  };
  // Side 1 turns the normal a quarter turn counterclockwise, from (x, y) to (-y, x), and side 0
  // gives the opposite. A vertical normal has no horizontal part to turn and is refused.
  const Case cases[] = {
      {Vec3(1, 0, 0), 1, true, Vec3(0, 1, 0)},  {Vec3(1, 0, 0), 0, true, Vec3(0, -1, 0)},
      {Vec3(-1, 0, 0), 1, true, Vec3(0, -1, 0)}, {Vec3(-1, 0, 0), 0, true, Vec3(0, 1, 0)},
      {Vec3(0, 1, 0), 1, true, Vec3(-1, 0, 0)}, {Vec3(0, -1, 0), 1, true, Vec3(1, 0, 0)},
      {Vec3(0, 0, 1), 1, false, Vec3(0, 0, 0)},
  };
  for (const Case& c : cases) {
    Vec3 out(0, 0, 0);
    EXPECT_EQ(game::Actor::SideFromNormal(c.normal, c.side, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.x, c.out.x);
      EXPECT_EQ(out.y, c.out.y);
    }
  }
}

TEST_F(ActorMovementTest, ATimedMoveQuitsAfterTwoAndAHalfSeconds) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  game::TaskKind* kind = nullptr;
  game::TaskInstance* move = nullptr;
  // At speed 10 the 200 units would take 20 s, so only the time limit can end this move.
  game::MakeMoveTask(&kind, &move, Vec3(0, 200, 0), 0, 1);
  ASSERT_EQ(actor->SetTask(kind, move, 1), 1);
  const float t = gametest::RunFor(actor.get(), 5.0f, 0.05f, [&] { return actor->aiState == game::kAiFree; });
  EXPECT_NEAR(t, 2.5f, 0.06f);
  // At speed 10, 2.5 s make 25 units. One frame is worth 0.5, so the tolerance accepts an end
  // about a frame early.
  EXPECT_NEAR(actor->Position().y, 24.5f, 0.6f) << "it walked all the while";

  // A non-walker aims while it moves and walks reversed; it keeps the aim.
  auto flyer = MakeActor<game::Actor>(Vec3(0, 0, 0));
  flyer->movementMode = 2;
  flyer->timedMoves = 0;
  *flyer->goalPoint = Vec3(-50, 0, 3.25f);
  game::MakeMoveTask(&kind, &move, Vec3(0, 20, 10), 1, 0);
  flyer->SetTask(kind, move, 1);
  gametest::RunFor(flyer.get(), 0.5f, 0.05f);
  EXPECT_LT(flyer->Forward()->position.x, -0.99f) << "facing its aim point, not its way";
  EXPECT_GT(flyer->Position().y, 1.0f);
}

TEST_F(ActorMovementTest, ADoorwayFromEntryToExit) {
  auto* door = new world::BoxPassage();
  ASSERT_TRUE(door->SetDoor(Vec3(-4, 10, 0), Vec3(4, 10, 0), 20.0f));
  world::ZoneLink link;
  link.SetPassage(door);
  world::RegionZoneNode beyond;
  beyond.SetReference(new world::PathNamedRef("beyond"));
  // The step code whose far side holds the exit.
  const Vec3 exit(0, 14, 0);
  // Which code stands for the far side depends on how the door lies, so the door itself is asked.
  // The checks below then make sure that the exit counts as reached and a point before the door,
  // at y = 6, does not.
  const int32_t side = door->HasReachedSide(exit, world::kStepFromEnd0) ? world::kStepFromEnd0 : world::kStepFromEnd1;
  ASSERT_TRUE(door->HasReachedSide(exit, side));
  ASSERT_FALSE(door->HasReachedSide(Vec3(0, 6, 0), side));

  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  actor->timedMoves = 0;
  game::TaskKind* kind = nullptr;
  game::TaskInstance* instance = nullptr;
  game::MakePassageTask(&kind, &instance, nullptr, &beyond, Vec3(0, 8, 0), exit, &link, side, 0, 1);
  ASSERT_NE(kind, nullptr);
  auto* pass = static_cast<game::TwoPointTaskInstance*>(instance);
  ASSERT_EQ(actor->SetTask(kind, instance, 1), 1);
  // The list starts with the phase the task has once it is set and grows only on a change, so the
  // number of frames spent in a phase does not matter.
  std::vector<int32_t> phases{pass->phase};
  float t = 0.0f;
  while (actor->aiState == game::kAiTask && t < 5.0f) {
    actor->Update(50, 0.05f);
    t += 0.05f;
    // The state is checked first so that pass is read only while the actor still holds the task;
    // after its end the instance may be gone.
    if (actor->aiState == game::kAiTask && pass->phase != phases.back()) phases.push_back(pass->phase);
  }
  EXPECT_EQ(phases, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(actor->aiState, game::kAiFree) << "done";
  EXPECT_GT(actor->Position().y, 10.0f);
  ASSERT_NE(actor->RouteNode(), nullptr);
  EXPECT_TRUE(actor->RouteNode()->MatchesName("beyond")) << "the actor took the next node";

  // An empty doorway instance ends its task.
  game::MakePassageTask(&kind, &instance, nullptr, nullptr, Vec3(0, 8, 0), exit, nullptr, side, 0, 1);
  auto emptyActor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  emptyActor->SetTask(kind, instance, 1);
  gametest::RunFor(emptyActor.get(), 0.05f, 0.05f);
  EXPECT_EQ(emptyActor->aiState, game::kAiFree);
  // The actor has not even started toward the entry at y = 8: the empty task ended within the
  // single frame.
  EXPECT_FLOAT_EQ(emptyActor->Position().y, 0.0f);
}

TEST_F(ActorMovementTest, TheJumpTaskLandsAndTakesItsNode) {
  world::RegionZoneNode landing;
  landing.SetReference(new world::PathNamedRef("ledge"));
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  game::TaskKind* kind = nullptr;
  game::TaskInstance* instance = nullptr;
  // The node passed with the jump becomes the actor's route node after the landing. The second
  // jump below has none, so it must end before the actor leaves the ground.
  game::MakeJumpTask(&kind, &instance, Vec3(10, 0, 0), &landing);
  ASSERT_EQ(actor->SetTask(kind, instance, 1), 1);
  gametest::RunFor(actor.get(), 3.0f, 0.02f, [&] { return actor->aiState == game::kAiFree; });
  EXPECT_EQ(actor->aiState, game::kAiFree);
  EXPECT_FLOAT_EQ(actor->Position().x, 10.0f);
  EXPECT_TRUE(actor->RouteNode() && actor->RouteNode()->MatchesName("ledge"));
  // An empty jump (no landing node) ends instead of leaping to the origin.
  game::MakeJumpTask(&kind, &instance, Vec3(10, 0, 0), nullptr);
  actor->SetTask(kind, instance, 1);
  gametest::RunFor(actor.get(), 0.04f, 0.02f);
  EXPECT_EQ(actor->aiState, game::kAiFree);
  EXPECT_FLOAT_EQ(actor->Position().x, 10.0f);
  EXPECT_EQ(actor->jumping, 0);
}

TEST_F(ActorMovementTest, AShotMakesTheApproachChainFallBack) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  auto* chain = new game::TaskInstanceH();
  chain->chainState = 1;
  game::TaskKind* kind = nullptr;
  game::TaskInstance* move = nullptr;
  game::MakeMoveTask(&kind, &move, Vec3(0, 30, 0), 0, 1);
  // The queued move gives the fall back something to drop: a warned chain goes from state 1 to 2
  // and empties its queue.
  chain->queue.Append(kind, move);
  ASSERT_EQ(actor->SetTask(game::ApproachTaskKind(), chain, 1), 1);
  actor->awareness = 1;
  actor->OnStimulus(1.0f);
  EXPECT_EQ(chain->chainState, 2);
  EXPECT_TRUE(chain->queue.Empty());
  // An unaware actor is not warned.
  chain->chainState = 1;
  actor->awareness = 0;
  actor->OnStimulus(1.0f);
  EXPECT_EQ(chain->chainState, 1);
}

TEST_F(ActorMovementTest, FacingTheDangerTurnsThenDodges) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  auto* danger = new game::DirectionTaskInstance(actor->Position(), Vec3(1, 0, 0));
  ASSERT_EQ(actor->SetTask(game::DangerTaskKind(), danger, 1), 1);
  // The quarter turn takes about 0.22 s at 7 rad per second, so 1 s leaves ample room. The run
  // stops as soon as the dodge takes over, while the actor still faces the danger.
  gametest::RunFor(actor.get(), 1.0f, 0.05f, [&] { return actor->aiState == game::kAiReaction; });
  EXPECT_NEAR(actor->Forward()->position.x, 1.0f, 1e-3f);
  EXPECT_EQ(actor->subState, game::kAiSidestepStart);
  // The dodge ends and so does the task (no sprite set: the wait for the
  // animation's end does not hold it).
  gametest::RunFor(actor.get(), 3.0f, 0.05f, [&] { return actor->aiState == game::kAiFree; });
  EXPECT_EQ(actor->aiState, game::kAiFree);
}

}  // namespace
