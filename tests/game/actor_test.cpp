// The actor: damage answers, animation-done by sub-state, the task hookup
// under the state lock, death with its effect or debris, the faults of one
// update, perception bands and sight, aim spread, attack planning,
// stimuli, alerts, and the creature's wounds, leash and target lock.
#include "game/actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/class_ids.h"
#include "game/creature.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "world/damage_info.h"
#include "world/zone.h"
#include "net/slot_group.h"
#include "support/log_capture.h"

namespace {

using core::Vec3;
using gametest::MakeActor;

// The fake world answers the actor's questions from fields the tests set, such as players, actors,
// random draws and walls, and logs its actions as text events. Task kinds are registered afresh
// for each test, and the object lists are emptied after it.
class ActorTest : public ::testing::Test {
 protected:
  void SetUp() override { gametest::SetUpTaskKinds(); }
  void TearDown() override { core::ResetObjectListsForTests(); }
  gametest::FakeActorWorld world_;
};

// The default direction is the way a new actor faces, so the hit comes from behind. Kind 0 is an
// ordinary hit, and kind 1 is the blast used in the tests below.
world::DamageInfo Hit(float amount, Vec3 direction = Vec3(0, 1, 0), int32_t kind = 0) {
  world::DamageInfo info;
  info.damage = amount;
  info.direction = direction;
  info.flag = kind;
  return info;
}

// ---------------------------------------------------------------- damage

TEST_F(ActorTest, DamageAnswersByTheActorsState) {
  struct Case {
    const char* name;
    float hitPoints;
    float amount;
    int32_t subState;
    int32_t aiState;
    bool self;
    // What the attacker reads back from the record: the damage that counted, or one of two huge
    // values. 1e7 means the target had no hit points left, and 1e8 that the damage was not
    // applied.
    float reported;
    float hitPointsAfter;
  };
  // A killing blow reports no more than was there: 40 points hit for 100 report 40, while the
  // balance still drops to -60. The last three rows leave the hit points at 100.
  const Case cases[] = {
      {"exactly the remaining hit points kill", 100, 100, 0, 0, false, 100, 0},
      {"more than left reports what was left", 40, 100, 0, 0, false, 40, -60},
      {"a wound reports the amount", 100, 30, 0, 0, false, 30, 70},
      {"already at no hit points", 0, 10, 0, 0, false, 1e7f, -10},
      {"self-inflicted", 100, 10, 0, 0, true, 1e8f, 100},
      {"while dying (10)", 100, 10, 10, 2, false, 1e8f, 100},
      {"while dying (12)", 100, 10, 12, 2, false, 1e8f, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
    actor->hitPoints = c.hitPoints;
    actor->subState = c.subState;
    actor->aiState = c.aiState;
    world::DamageInfo info = Hit(c.amount);
    // The answer is 0 even for damage that is not applied; the attacker learns of it from
    // damageDone alone.
    EXPECT_EQ(actor->HandleMessage(game::kMessageDamage, c.self ? actor.get() : nullptr, &info), 0);
    EXPECT_FLOAT_EQ(info.damageDone, c.reported);
    EXPECT_FLOAT_EQ(actor->hitPoints, c.hitPointsAfter);
  }
}

// The kill itself only sets the die task and locks the actor. The sound and the effect come from
// the first step of that task.
TEST_F(ActorTest, AKillSetsTheDieTaskUnderALockAndTheDieStepPlaysTheEffect) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world::DamageInfo info = Hit(100, Vec3(0, 1, 0));  // travels the way the actor faces: from behind
  ASSERT_EQ(actor->HandleMessage(game::kMessageDamage, nullptr, &info), 0);
  EXPECT_EQ(actor->aiState, game::kAiTask);
  EXPECT_EQ(actor->subState, game::kAiDying);
  // 0 is the locked state and 1 the open one. Without the lock another task could replace the
  // dying one.
  EXPECT_EQ(actor->stateLock, 0);
  EXPECT_EQ(actor->hitSide, 1);
  ASSERT_NE(actor->CurrentTaskKind(), nullptr);
  EXPECT_STREQ(actor->CurrentTaskKind()->Name(), game::kDieTaskKindName);
  // A locked actor takes no other task, and further hits are refused.
  auto* other = new game::TaskInstance();
  EXPECT_EQ(actor->SetTask(game::DangerTaskKind(), other, 1), 0);
  // A refused SetTask does not take the instance over, so it still belongs to the caller.
  delete other;
  gametest::RunFor(actor.get(), 0.05f, 0.05f);
  EXPECT_TRUE(actor->HasDied());
  EXPECT_EQ(world_.Events(), "sound 25, effect deathbk 12 25");

  // A blast from the front ends in debris, where the hit from behind played an effect.
  auto front = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world::DamageInfo blast = Hit(500, Vec3(0, -1, 0), 1);  // blown apart
  front->HandleMessage(game::kMessageDamage, nullptr, &blast);
  // Clears the first actor's events, so that the next check sees this actor's die step alone.
  world_.events.clear();
  gametest::RunFor(front.get(), 0.05f, 0.05f);
  EXPECT_EQ(world_.Events(), "sound 25, debris 4 8");
  front.reset();
  // The first actor is dead too but still exists, so the count of 1 comes from this one.
  EXPECT_EQ(world_.Count("count actors_destroyed"), 1) << "a dead actor counts when it is destroyed";
  auto alive = MakeActor<game::Actor>(Vec3(0, 0, 0));
  alive.reset();
  EXPECT_EQ(world_.Count("count actors_destroyed"), 1) << "a living one does not";
}

// A guarded hit costs no hit points. It puts the actor in the guard-hit state under the lock, and
// the end of the animation opens the lock and brings back the saved state.
TEST_F(ActorTest, AGuardingActorTakesTheHitAsAGuardAndLocksItself) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  actor->aiState = game::kAiGuarding;
  // Deliberately different from the guarding state, so that the later check can see which of the
  // two is restored.
  actor->savedAiState = game::kAiFree;
  world::DamageInfo info = Hit(30);
  EXPECT_EQ(actor->HandleMessage(game::kMessageDamage, nullptr, &info), 0);
  EXPECT_EQ(actor->aiState, game::kAiGuardHit);
  EXPECT_EQ(actor->subState, game::kAiGuardHit);
  EXPECT_EQ(actor->stateLock, 0);
  EXPECT_FLOAT_EQ(actor->hitPoints, 100.0f);
  // Without a sprite set no animation can end: the wait ends at once.
  gametest::RunFor(actor.get(), 0.05f, 0.05f);
  EXPECT_EQ(actor->stateLock, 1);
  EXPECT_EQ(actor->aiState, game::kAiFree);
  // A blast is not guarded against.
  actor->aiState = game::kAiGuarding;
  world::DamageInfo blast = Hit(30, Vec3(0, 1, 0), 1);
  actor->HandleMessage(game::kMessageDamage, nullptr, &blast);
  EXPECT_FLOAT_EQ(actor->hitPoints, 70.0f);
}

// A missing record counts as a message not handled, while a record with a value that is not finite
// is refused. Either way, hit points and state stay as they were.
TEST_F(ActorTest, DamageRecordsThatAreMissingOrNotFiniteChangeNothing) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  EXPECT_EQ(actor->HandleMessage(game::kMessageDamage, nullptr, nullptr), core::kMessageNotHandled);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  world::DamageInfo a = Hit(nan);
  world::DamageInfo b = Hit(10, Vec3(nan, 0, 0));
  world::DamageInfo c = Hit(std::numeric_limits<float>::infinity());
  for (world::DamageInfo* info : {&a, &b, &c}) {
    EXPECT_EQ(actor->HandleMessage(game::kMessageDamage, nullptr, info), game::kMessageRefused);
  }
  EXPECT_FLOAT_EQ(actor->hitPoints, 100.0f);
  EXPECT_EQ(actor->aiState, game::kAiFree);
  EXPECT_EQ(actor->HandleMessage(3, nullptr, nullptr), core::kMessageNotHandled);
}

// A wounded actor that does not see its attacker turns towards where the shot came from, and
// passes the alarm to actors nearby that are not of its own group.
TEST_F(ActorTest, AWoundFacesTheDangerAndAlertsTheNeighboursOfOtherGroups) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  auto near = MakeActor<game::Actor>(Vec3(50, 0, 0));
  auto sameGroup = MakeActor<game::Actor>(Vec3(-50, 0, 0));
  auto far = MakeActor<game::Actor>(Vec3(500, 0, 0));
  sameGroup->groupId = actor->groupId;
  world_.actors = {actor.get(), near.get(), sameGroup.get(), far.get()};
  world::DamageInfo info = Hit(30, Vec3(1, 0, 0));
  ASSERT_EQ(actor->HandleMessage(game::kMessageDamage, nullptr, &info), 0);
  EXPECT_EQ(actor->awareness, 2);
  ASSERT_EQ(actor->CurrentTaskKind(), game::DangerTaskKind());
  auto* danger = static_cast<game::DirectionTaskInstance*>(actor->CurrentTaskInstance());
  // The point lies 10 units from the actor, against the shot's direction: 0 - 10 * 1 = -10.
  EXPECT_FLOAT_EQ(danger->point.x, -10.0f) << "it faces back along the shot";
  EXPECT_EQ(near->awareness, 2);
  ASSERT_EQ(near->CurrentTaskKind(), game::DangerTaskKind());
  // The neighbour's point is measured from its own place, 50 - 10 = 40, so it looks in the same
  // direction and not at the wounded actor.
  EXPECT_FLOAT_EQ(static_cast<game::DirectionTaskInstance*>(near->CurrentTaskInstance())->point.x, 40.0f);
  EXPECT_EQ(sameGroup->awareness, 0);
  EXPECT_EQ(far->awareness, 0);
  // An actor that sees its target gets no such task, nor does a hit from
  // another actor.
  auto seeing = MakeActor<game::Actor>(Vec3(0, 0, 0));
  // Awareness 1 means that the actor sees its target, so it needs no task to turn it round.
  // Awareness 2 is the alarmed state set by the wound above.
  seeing->awareness = 1;
  world::DamageInfo again = Hit(10, Vec3(1, 0, 0));
  seeing->HandleMessage(game::kMessageDamage, nullptr, &again);
  EXPECT_EQ(seeing->CurrentTaskKind(), nullptr);
  auto shotByActor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  shotByActor->HandleMessage(game::kMessageDamage, near.get(), &again);
  EXPECT_EQ(shotByActor->CurrentTaskKind(), nullptr);
}

// ---------------------------------------------------------------- messages

TEST_F(ActorTest, AnimationDoneBySubState) {
  struct Case {
    int32_t subState;
    int answer;
    int32_t aiAfter;
    int32_t subAfter;
  };
  // Rows that answer 0 are sub-states that react to the end of their animation; rows that answer 3
  // pass the message on and keep their sub-state. Both 10 and 11 move on to 12, and 12 still
  // counts as dying in the damage test.
  const Case cases[] = {
      {5, 0, 2, 5},    {7, 0, 2, 2},    {10, 0, 4, 12},  {11, 0, 4, 12}, {13, 0, 0, 13},
      {15, 0, 2, 15},  {18, 0, 2, 18},  {21, 0, 2, 21},  {23, 0, 2, 23}, {26, 0, 27, 26},
      {6, 3, 4, 6},    {8, 3, 4, 8},    {9, 3, 4, 9},    {2, 3, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subState);
    auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
    actor->aiState = game::kAiReaction;
    actor->subState = c.subState;
    EXPECT_EQ(actor->HandleMessage(game::kMessageAnimationDone, nullptr, nullptr), c.answer);
    EXPECT_EQ(actor->aiState, c.aiAfter);
    EXPECT_EQ(actor->subState, c.subAfter);
  }
  auto guard = MakeActor<game::Actor>(Vec3(0, 0, 0));
  guard->aiState = 24;
  guard->subState = 24;
  // The saved state is what the actor returns to, and the same message opens the lock again.
  guard->savedAiState = 25;
  guard->stateLock = 0;
  EXPECT_EQ(guard->HandleMessage(game::kMessageAnimationDone, nullptr, nullptr), 0);
  EXPECT_EQ(guard->stateLock, 1);
  EXPECT_EQ(guard->aiState, 25);
}

// ---------------------------------------------------------------- tasks

class CountedInstance : public game::TaskInstance {
 public:
  // The counter belongs to the test, so a deletion can still be seen after the instance is gone.
  explicit CountedInstance(int* deleted) : deleted_(deleted) {}
  ~CountedInstance() override { ++*deleted_; }

 private:
  int* deleted_;
};

// A step that replaces its own task (as an alert raised inside it would),
// then still writes to its instance.
class ReplacingKind : public game::TaskKind {
 public:
  void Step(int32_t, float*, game::Actor* actor, game::TaskInstance* instance) override {
    actor->SetTask(game::DangerTaskKind(), new game::DirectionTaskInstance(), 1);
    // Read right after the replacement: a count above 0 would mean the running step's instance was
    // freed under it, and the write on the next line would hit freed memory.
    seenAfterReplace = *deleted;
    instance->SetDone(0);
  }
  int* deleted = nullptr;
  int seenAfterReplace = -1;
};

class ThrowingKind : public game::TaskKind {
 public:
  void Step(int32_t, float*, game::Actor*, game::TaskInstance*) override { throw std::runtime_error("broken step"); }
};

// SetTask takes over the instance when it answers 1 and frees the one it replaces. When it answers
// 0, the lock was closed and nothing has changed hands.
TEST_F(ActorTest, SetTaskUnderTheLockAndReplacements) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  int deleted = 0;
  // A kind on the stack works here because the actor frees instances, not kinds.
  game::TaskKind kind;
  EXPECT_EQ(actor->SetTask(&kind, new CountedInstance(&deleted), 1), 1);
  EXPECT_EQ(actor->aiState, game::kAiTask);
  EXPECT_EQ(actor->SetTask(&kind, new CountedInstance(&deleted), 0), 1);
  EXPECT_EQ(deleted, 1) << "the replaced instance is freed";
  actor->stateLock = 0;
  // Can be a local because the refused call neither keeps nor deletes it.
  CountedInstance refused(&deleted);
  EXPECT_EQ(actor->SetTask(&kind, &refused, 1), 0);
  EXPECT_EQ(actor->CurrentTaskKind(), &kind);
  actor->stateLock = 1;
  // A null kind clears the task and frees the actor. The instance passed along has no use then but
  // is deleted too, which brings the count from 1 to 3.
  EXPECT_EQ(actor->SetTask(nullptr, new CountedInstance(&deleted), 1), 1);
  EXPECT_EQ(deleted, 3) << "the current one and the one given without a kind";
  EXPECT_EQ(actor->CurrentTaskKind(), nullptr);
  EXPECT_EQ(actor->aiState, game::kAiFree);

  // Replaced from inside its own step: freed once the step has returned.
  ReplacingKind replacing;
  replacing.deleted = &deleted;
  // The count starts over, so that the 0 seen inside the step and the 1 after it concern this
  // instance alone.
  deleted = 0;
  actor->SetTask(&replacing, new CountedInstance(&deleted), 1);
  gametest::RunFor(actor.get(), 0.05f, 0.05f);
  EXPECT_EQ(replacing.seenAfterReplace, 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(actor->CurrentTaskKind(), game::DangerTaskKind());
}

// An exception from a task step does not leave the update. It is turned into the actor's death
// with the blown-apart flag, and the same run already produces the debris.
TEST_F(ActorTest, AFaultInsideTheUpdateKillsTheActorBlownApart) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  ThrowingKind throwing;
  actor->SetTask(&throwing, new game::TaskInstance(), 1);
  gametest::RunFor(actor.get(), 0.05f, 0.05f);
  EXPECT_TRUE(actor->HasDied());
  EXPECT_EQ(actor->gibFlag, 1);
  EXPECT_EQ(world_.Events(), "sound 25, debris 4 8");
}

TEST_F(ActorTest, FindTaskKindSkipsDataObjectsWithAKindsName) {
  core::ObjectList* folder = core::DefaultObjectList(core::kListTaskKinds);
  auto* impostor = new core::NamedNode();
  impostor->SetName(game::kDieTaskKindName);
  impostor->AttachToList(folder);  // at the head, ahead of the kind
  game::TaskKind* found = game::FindTaskKind(game::kDieTaskKindName);
  ASSERT_NE(found, nullptr);
  // The name alone matches both entries, so the lookup has to test the class of each one before
  // returning it.
  EXPECT_TRUE(core::ClassRegistry::IsKindOf(found, game::kTaskKindEClassId));
  EXPECT_EQ(game::FindTaskKind("no such kind"), nullptr);
  EXPECT_EQ(game::FindTaskKind(nullptr), nullptr);
}

// ---------------------------------------------------------------- sight

TEST_F(ActorTest, NoticeBandsAndTheTable) {
  struct Case {
    float distance;
    int band;
  };
  // The cases fit bands 8 units wide from 125 on: 133 is 8 past the start and opens band 1, and
  // 500 gives 375 / 8 = 46.9, so band 46. The fraction of 125.9 changes nothing.
  const Case cases[] = {{125.0f, 0}, {125.9f, 0}, {132.9f, 0}, {133.0f, 1}, {500.0f, 46}, {501.0f, 47}};
  for (const Case& c : cases) EXPECT_EQ(game::NoticeBand(c.distance), c.band) << c.distance;
  // The value is a threshold that the random draw has to reach, not a probability. Band 0 asks for
  // nothing, and farther bands ask for more, so the table must not fall as the band grows.
  EXPECT_EQ(game::NoticeChance(0), 0.0f);
  for (int b = 1; b < game::kNoticeBands; ++b) EXPECT_GE(game::NoticeChance(b), game::NoticeChance(b - 1)) << b;
  EXPECT_GT(game::NoticeChance(46), 100.0f);
  EXPECT_LE(game::NoticeChance(46), 128.0f);
}

// Sight passes through several gates: distance and hiding, then a random draw in the middle range,
// then rays against walls. Near points skip the draw, so an unlucky number cannot hide them.
TEST_F(ActorTest, CanSeeByDistanceChanceAndRays) {
  struct Case {
    const char* name;
    float distance;
    int random;
    int32_t mode;
    int32_t hiding;
    bool wall;
    bool seen;
  };
  const Case cases[] = {
      {"near: the rays decide", 100, 32767, 0, 0, false, true},
      {"near behind a wall", 100, 32767, 0, 0, true, false},
      {"band 0 is always tested", 126, 0, 0, 0, false, true},
      {"band 46 missed at a low draw", 500, 0, 0, 0, false, false},
      {"band 46 seen at a high draw", 500, 32767, 0, 0, false, true},
      {"band 47 is out of the table", 501, 32767, 0, 0, false, false},
      {"beyond the sight limit", 900, 32767, 0, 0, false, false},
      {"hiding and far", 300, 32767, 0, 1, false, false},
      {"hiding but near", 150, 32767, 0, 1, false, true},
      {"sight mode 1 against a weak actor", 100, 32767, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
    world_.sightWalls.clear();
    // The wall stands at 50, halfway to the point at 100, so it blocks the rays without touching
    // either end.
    if (c.wall) world_.sightWalls.push_back(gametest::BoxAt(Vec3(0, 50, 0), Vec3(100, 2, 100), nullptr));
    world_.randoms = {c.random};
    // The point shares the actor's height, so its distance is exactly the one in the table.
    const Vec3 point(0, c.distance, actor->Position().z);
    EXPECT_EQ(actor->CanSee(point, nullptr, c.mode, c.hiding) != 0, c.seen);
    EXPECT_EQ(actor->awareness, c.seen ? 1 : 0);
    if (c.seen) {
      // A successful look also stores the point as the goal; a failed one leaves the distance at a
      // value far beyond every range used here.
      EXPECT_FLOAT_EQ(actor->goalPoint->y, c.distance);
    } else {
      EXPECT_FLOAT_EQ(actor->targetDistance, 1000070.0f);
    }
  }
  // Behind the actor it does not look until it is aware.
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  const Vec3 behind(0, -50, actor->Position().z);
  EXPECT_EQ(actor->CanSee(behind, nullptr, 0, 0), 0);
  // An alarmed actor looks all around. The point and the draws are the same as before, so
  // awareness alone changes the answer.
  actor->awareness = 2;
  EXPECT_EQ(actor->CanSee(behind, nullptr, 0, 0), 1);
}

// A player in another zone is nowhere to be seen, which is no fault: only a
// record of this zone with a position outside the world is logged. (Before
// the first fault the log lines are written every time.)
TEST_F(ActorTest, ThinkPassesOverPlayersOfOtherZonesWithoutAFault) {
  test_support::LogCapture log;
  log.Start();
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  const float inf = std::numeric_limits<float>::infinity();
  game::PlayerSighting away;
  away.position = Vec3(inf, inf, inf);
  away.elsewhere = true;
  game::PlayerSighting good;
  good.position = Vec3(0, 60, 3.25f);
  world_.players = {away, good};
  world::Zone testZone;
  // The qualified name calls the base class version directly and passes by an override in the
  // actor.
  actor->world::PlacedObject::SetZone(&testZone);
  // A timer of 1 makes the next Think run a full perception pass.
  actor->thinkTimer = 1.0f;
  actor->Think(0.016f);
  EXPECT_EQ(actor->targetSlot, 1);
  EXPECT_FALSE(log.Has("out of range")) << "the player of another zone is no bad record";
  // The same infinite position now belongs to a player of this zone, which makes it a bad record:
  // logged and skipped, with slot 1 still chosen.
  world_.players[0].elsewhere = false;
  actor->thinkTimer = 1.0f;
  actor->Think(0.016f);
  EXPECT_EQ(actor->targetSlot, 1);
  EXPECT_TRUE(log.Has("player slot 0: position or velocity out of range"));
  // The zone was declared after the actor and is destroyed before it, so the actor must let go of
  // it here.
  actor->world::PlacedObject::SetZone(nullptr);
  log.Stop();
}

// A slot with unusable values is passed over and the search goes on, while a slot with no record
// at all ends it.
TEST_F(ActorTest, ThinkSeesTheFirstBelievablePlayerAndReportsIt) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world::Zone* zone = nullptr;
  (void)zone;
  const float inf = std::numeric_limits<float>::infinity();
  game::PlayerSighting bad;
  bad.position = Vec3(inf, 0, 0);
  game::PlayerSighting huge;
  huge.position = Vec3(0, 3e7f, 0);
  game::PlayerSighting fast;
  fast.position = Vec3(0, 40, 3.25f);
  fast.velocity = Vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0);
  game::PlayerSighting good;
  good.position = Vec3(0, 60, 3.25f);
  good.velocity = Vec3(1, 2, 0);
  // Slot 0 is infinite, slot 1 finite but far outside the world, and slot 2 well placed with a NaN
  // velocity. That leaves slot 3 as the target.
  world_.players = {bad, huge, fast, good};
  // Perception needs a zone; a test zone that is never loaded will do.
  world::Zone testZone;
  actor->world::PlacedObject::SetZone(&testZone);
  actor->thinkTimer = 1.0f;
  actor->Think(0.016f);
  EXPECT_EQ(actor->hasTarget, 1);
  EXPECT_EQ(actor->targetSlot, 3);
  EXPECT_EQ(actor->targetVelocityValid, 1);
  EXPECT_FLOAT_EQ(actor->targetVelocity.y, 2.0f);
  ASSERT_EQ(world_.reports.size(), 1u);
  EXPECT_NEAR(world_.reports[0].second, 60.0f, 1e-3f);
  // Between passes the distance is reported again.
  actor->Think(0.016f);
  EXPECT_EQ(world_.reports.size(), 2u);
  // A missing record ends the pass.
  world_.playerMissing = {true};
  // Slot 0 is the missing one, so the pass ends before it reaches the good player in slot 3, and
  // the target is lost.
  actor->thinkTimer = 1.0f;
  actor->Think(0.016f);
  EXPECT_EQ(actor->hasTarget, 0);
  actor->world::PlacedObject::SetZone(nullptr);
}

// ---------------------------------------------------------------- aim

TEST_F(ActorTest, AimModeZeroSpreadsByAThirtiethOfTheDistance) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  *actor->goalPoint = Vec3(0, 30, actor->Position().z);
  // The lowest and the highest draw give the two ends of the spread. At distance 30 that is 30 /
  // 30 = 1 unit to a side, and the distance itself is not spread.
  for (int r : {0, 32767}) {
    world_.randoms = {r, r};
    Vec3 out;
    actor->ComputeAimPoint(&out);
    EXPECT_NEAR(out.y, 30.0f, 1e-4f);
    EXPECT_LE(std::fabs(out.x), 1.0001f) << r;
    EXPECT_GE(std::fabs(out.x), 0.999f) << r;
    EXPECT_LE(std::fabs(out.z - actor->Position().z), 1.0001f) << r;
  }
  // Leading a moving target: mode 2 has no spread.
  actor->aimMode = 2;
  actor->targetVelocityValid = 1;
  actor->targetVelocity = Vec3(15, 0, 0);
  actor->shotSpeed = 150;
  Vec3 led;
  actor->ComputeAimPoint(&led);
  // The shot needs 30 / 150 = 0.2 seconds to arrive, in which the target moves 15 * 0.2 = 3 units
  // sideways. The aim goes to that place.
  EXPECT_NEAR(led.x, 3.0f, 1e-4f);
  EXPECT_NEAR(led.y, 30.0f, 1e-4f);
}

// ---------------------------------------------------------------- attack

TEST_F(ActorTest, PlanTaskGating) {
  struct Case {
    const char* name;
    float sinceAttack;
    float distance;
    float engage;
    bool planned;
  };
  // 500 is still in reach. The engage range counts when it is short: with 40 a target at 45 is
  // left alone, while with 90 a target at 100 is attacked.
  const Case cases[] = {
      {"due and near", 5, 100, 90, true},
      {"not yet due", 1, 100, 90, false},
      {"farther than 500", 5, 501, 90, false},
      {"at 500", 5, 500, 90, true},
      {"short engage range, beyond it", 5, 45, 40, false},
      {"short engage range, within it", 5, 30, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
    actor->timeSinceAttack = c.sinceAttack;
    actor->targetDistance = c.distance;
    actor->engageRange = c.engage;
    actor->sidestepping = 1;
    EXPECT_EQ(actor->PlanTask(2.0f) != 0, c.planned);
    if (c.planned) {
      ASSERT_TRUE(core::ClassRegistry::IsKindOf(actor->CurrentTaskInstance(), game::kTaskInstanceCClassId));
      auto* attack = static_cast<game::TaskInstanceC*>(actor->CurrentTaskInstance());
      EXPECT_LE(attack->delay, 0.0f);
      // The argument of PlanTask becomes the time the attack may last.
      EXPECT_FLOAT_EQ(attack->remaining, 2.0f);
      EXPECT_EQ(actor->aiState, game::kAiTask);
      // Planning an attack also ends a sidestep that was under way.
      EXPECT_EQ(actor->sidestepping, 0);
    } else {
      EXPECT_EQ(actor->CurrentTaskKind(), nullptr);
    }
  }
}

// The last two arguments are the delay and the time left. With both at 0 the task is over as soon
// as it begins, yet it must still fire one shot, and running on for 3 seconds must not add
// another.
TEST_F(ActorTest, AnAttackWithNoTimeLeftFiresExactlyOnce) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  game::TaskKind* kind = nullptr;
  game::TaskInstance* instance = nullptr;
  game::MakeAttackTask(&kind, &instance, Vec3(0, 40, 3.25f), 0.0f, 0.0f);
  ASSERT_EQ(actor->SetTask(kind, instance, 1), 1);
  gametest::RunFor(actor.get(), 3.0f, 0.05f);
  EXPECT_EQ(world_.Count("shot"), 1);
  EXPECT_EQ(world_.Count("sound 31"), 1);
  EXPECT_EQ(actor->aiState, game::kAiFree);
  ASSERT_EQ(world_.shots.size(), 1u);
  EXPECT_EQ(world_.shots[0].owner, actor.get());
  EXPECT_FLOAT_EQ(world_.shots[0].speed, 150.0f);
  EXPECT_STREQ(world_.shots[0].look, game::kBaseShotLook);
}

TEST_F(ActorTest, ABlockedLineOfFireMakesTheAttackerDodge) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world::CollidableObject crate;
  // The line-of-fire test now reports the crate as the first thing hit, so firing would strike it
  // instead of the target.
  world_.castResult = &crate;
  game::TaskKind* kind = nullptr;
  game::TaskInstance* instance = nullptr;
  game::MakeAttackTask(&kind, &instance, Vec3(0, 40, 3.25f), 0.0f, 5.0f);
  actor->SetTask(kind, instance, 1);
  gametest::RunFor(actor.get(), 0.05f, 0.05f);
  EXPECT_EQ(actor->aiState, game::kAiReaction);
  EXPECT_EQ(actor->subState, game::kAiSidestepStart);
  EXPECT_EQ(world_.Count("shot"), 0);
  // The crate is a local, while the fake world belongs to the fixture and outlives it.
  world_.castResult = nullptr;
}

TEST_F(ActorTest, ReactIgnoresSmallStimuliAndBusyStates) {
  struct Case {
    int32_t aiState;
    float t;
    bool reacts;
  };
  // A stimulus of 4 is too small and 6 is enough. States 0 and 2 may be interrupted; in 4, 18, 24
  // and 25 the actor is busy and lets it pass.
  const Case cases[] = {{0, 6, true}, {2, 6, true}, {0, 4, false}, {4, 6, false},
                        {18, 6, false}, {24, 6, false}, {25, 6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aiState);
    auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
    actor->aiState = c.aiState;
    // Cleared so that a sidestep seen afterwards must come from the call to React.
    actor->subState = 0;
    actor->React(c.t);
    EXPECT_EQ(actor->aiState == game::kAiReaction && actor->subState == game::kAiSidestepStart, c.reacts);
  }
}

TEST_F(ActorTest, ContactAlertsTheActorItselfWithoutAnAlertingActor) {
  auto actor = MakeActor<game::Actor>(Vec3(0, 0, 0));
  world::CollidableObject wall;
  // AlertingActor gives a reference to a shared variable. Null means that no alert is being passed
  // round, so the contact raises one for the actor itself.
  game::AlertingActor() = nullptr;
  actor->OnCollide(&wall, Vec3(1, 0, 0));
  ASSERT_EQ(actor->CurrentTaskKind(), game::DangerTaskKind());
  EXPECT_FLOAT_EQ(static_cast<game::DirectionTaskInstance*>(actor->CurrentTaskInstance())->point.x, -10.0f);
  EXPECT_EQ(actor->awareness, 2);
  auto other = MakeActor<game::Actor>(Vec3(0, 0, 0));
  other->OnCollide(actor.get(), Vec3(1, 0, 0));
  EXPECT_EQ(other->CurrentTaskKind(), nullptr) << "actors bumping into actors are not alarmed";
}

// ---------------------------------------------------------------- creature

TEST_F(ActorTest, WoundDebrisOnePiecePerHundredCarried) {
  auto creature = MakeActor<game::Creature>(Vec3(0, 0, 0));
  creature->EmitWoundDebris(250);
  EXPECT_EQ(world_.Events(), "debris 16 2");
  EXPECT_FLOAT_EQ(creature->woundTotal, 50.0f);
  creature->EmitWoundDebris(40);
  EXPECT_EQ(world_.Count("debris"), 1);
  creature->EmitWoundDebris(10);
  EXPECT_EQ(world_.Count("debris 16 1"), 1);
  EXPECT_FLOAT_EQ(creature->woundTotal, 0.0f);
  creature->EmitWoundDebris(1e12f);
  // The total is held to 255 before it is sent, so a huge wound does not wrap round to a small
  // count.
  EXPECT_EQ(world_.Count("debris 16 255"), 1) << "one burst holds at most a byte's count";
}

TEST_F(ActorTest, IsBeyondLeash) {
  struct Case {
    const char* name;
    float lockTimer;
    int force;
    float away;
    bool beyond;
  };
  // The leash is 100 units from home, and standing exactly on it counts as beyond. A running
  // target lock overrules both the distance and the force flag, since a creature on a hunt may go
  // far.
  const Case cases[] = {{"home", -7, 0, 0, false},      {"within", -7, 0, 99, false},
                        {"at the leash", -7, 0, 100, true}, {"forced", -7, 1, 0, true},
                        {"locked far away", 10, 0, 1000, false}, {"locked and forced", 10, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto creature = MakeActor<game::Creature>(Vec3(0, 0, 0));
    creature->lockTimer = c.lockTimer;
    // The height is kept, so the distance from home is the sideways shift alone.
    creature->SetPosition(Vec3(c.away, 0, creature->Position().z));
    EXPECT_EQ(creature->IsBeyondLeash(c.force) != 0, c.beyond);
  }
}

// Acquiring starts a 60-second lock even when nobody else is there. While it runs, another request
// answers 0 and changes nothing.
TEST_F(ActorTest, AcquireTargetAloneStartsTheLockAndWithOthersTakesTheNearest) {
  auto creature = MakeActor<game::Creature>(Vec3(0, 0, 0));
  world_.actors = {creature.get()};
  EXPECT_EQ(creature->AcquireTarget(), 1);
  EXPECT_FLOAT_EQ(creature->lockTimer, 60.0f);
  EXPECT_EQ(creature->LockedTarget(), nullptr);
  EXPECT_EQ(creature->AcquireTarget(), 0) << "the lock runs already";
  EXPECT_EQ(creature->IsTargetLocked(), 1);

  auto hunter = MakeActor<game::Creature>(Vec3(0, 0, 0));
  auto far = MakeActor<game::Actor>(Vec3(0, 80, 0));
  auto near = MakeActor<game::Actor>(Vec3(30, 0, 0));
  // The farther actor is listed first, so taking the first one found would fail this test.
  world_.actors = {hunter.get(), far.get(), near.get()};
  EXPECT_EQ(hunter->AcquireTarget(), 1);
  EXPECT_EQ(hunter->LockedTarget(), near.get());
  EXPECT_FLOAT_EQ(hunter->goalPoint->x, 30.0f);
  EXPECT_FLOAT_EQ(hunter->targetDistance, 30.0f);
  EXPECT_EQ(hunter->awareness, 1);
  // A locked creature attacks every second instead of every three. The interval depends on the
  // lock timer, so it goes back by itself when the timer drops below 0.
  EXPECT_FLOAT_EQ(hunter->GetAttackInterval(), 1.0f);
  // The lock runs out: the default interval comes back.
  hunter->lockTimer = -0.1f;
  EXPECT_EQ(hunter->IsTargetLocked(), 0);
  EXPECT_FLOAT_EQ(hunter->GetAttackInterval(), 3.0f);
}

// At 0.01 seconds a frame, 30 seconds take about 3000 calls, and at 0.033 about 910. A lock that
// lost a fixed amount per call would end at very different values.
TEST_F(ActorTest, TheLockRunsDownByTheTimeThatPassesAtAnyFrameRate) {
  for (float dt : {0.01f, 0.033f}) {
    SCOPED_TRACE(dt);
    auto creature = MakeActor<game::Creature>(Vec3(0, 0, 0));
    world_.actors = {creature.get()};
    ASSERT_EQ(creature->AcquireTarget(), 1);
    creature->thinkTimer = 0.0f;
    for (float t = 0.0f; t < 30.0f; t += dt) {
      // The test moves the think timer forward itself before each call.
      creature->thinkTimer += dt;
      creature->Think(dt);
    }
    EXPECT_NEAR(creature->lockTimer, 30.0f, 1.1f);
  }
}

}  // namespace

namespace {

// The first random draw sets the length of the series: draws 0, 1 and 2 give 3, 4 and 5 attacks.
TEST_F(ActorTest, AVolleySeriesMakesThreeToFiveAttacksThenEnds) {
  for (int draw : {0, 1, 2}) {
    SCOPED_TRACE(draw);
    auto creature = MakeActor<game::Creature>(Vec3(0, 0, 0));
    creature->homeNode.reset();  // no way home to ask for
    *creature->goalPoint = Vec3(0, 40, 3.25f);
    creature->targetDistance = 40.0f;
    creature->SetVolley(1);
    world_.randoms = {draw, 0};
    int planned = 0;
    // The limit of 20 ends the loop if the series should never finish; the longest one expected
    // here is 5.
    for (int i = 0; i < 20 && creature->volleyPending; ++i) {
      // Clearing the task makes the actor free for the next attack, so a task found after the call
      // must have been planned by it.
      creature->SetTask(nullptr, nullptr, 1);
      creature->VolleyAtGoal();
      if (creature->CurrentTaskKind()) ++planned;
    }
    EXPECT_EQ(planned, 3 + draw);
    EXPECT_EQ(creature->volleyPending, 0);
    // -1 marks that no series is running, so the next one draws a new length.
    EXPECT_EQ(creature->volleysLeft, -1);
  }
}

// Three creatures take the three ways through the free behaviour: attack a target in sight, settle
// when led too far from home, and stay put when the goal is unseen and the leash holds.
TEST_F(ActorTest, TheFreeBehaviourAttacksWhatItSeesAndGoesHomeWhenLedAway) {
  auto creature = MakeActor<game::Creature>(Vec3(0, 0, 0));
  creature->awareness = 1;
  creature->hasTarget = 1;
  creature->targetDistance = 40.0f;
  *creature->goalPoint = Vec3(0, 40, 3.25f);
  creature->Attack(0.016f);
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(creature->CurrentTaskInstance(), game::kTaskInstanceCClassId));
  EXPECT_EQ(creature->aiState, game::kAiTask);

  // Unaware and beyond its leash: no route home in this made-up world, so
  // it takes its place as its new home.
  auto wanderer = MakeActor<game::Creature>(Vec3(0, 0, 0));
  // 300 units is well past the leash of 100.
  wanderer->SetPosition(Vec3(300, 0, wanderer->Position().z));
  wanderer->hasTarget = 1;
  wanderer->awareness = 0;
  *wanderer->goalPoint = Vec3(300, 40, 3.25f);
  wanderer->Attack(0.016f);
  // The new home is the place where it stands, so the creature is within its leash again and does
  // not try the missing route at each update.
  EXPECT_FLOAT_EQ(wanderer->homePoint.x, 300.0f);
  EXPECT_EQ(wanderer->aiState, game::kAiFree);
  // Without the pursuit flag a creature within its leash does not chase an
  // unseen goal.
  auto guard = MakeActor<game::Creature>(Vec3(0, 0, 0));
  guard->hasTarget = 1;
  *guard->goalPoint = Vec3(0, 50, 3.25f);
  EXPECT_EQ(guard->PlanAttack(0.016f), 0);
}

// Actors of one owner share a slot group. One that sees a player stores the sighting there, and
// another that sees nobody takes its target from it.
TEST_F(ActorTest, SightingsGoThroughTheSlotGroup) {
  net::SlotGroup group;
  // Set before the actors are made, because they pick up their group on creation.
  world_.group = &group;
  auto seer = MakeActor<game::Actor>(Vec3(0, 0, 0));
  auto other = MakeActor<game::Actor>(Vec3(0, 0, 0));
  ASSERT_EQ(seer->slotGroup, &group);
  ASSERT_EQ(other->slotGroup, &group) << "one owner, one group";
  world::Zone testZone;
  seer->world::PlacedObject::SetZone(&testZone);
  other->world::PlacedObject::SetZone(&testZone);
  game::PlayerSighting player;
  player.position = Vec3(0, 50, 3.25f);
  world_.players = {player};
  seer->thinkTimer = 1.0f;
  seer->Think(0.016f);
  ASSERT_EQ(seer->hasTarget, 1);
  EXPECT_TRUE(group.PrimarySet(0));
  // Facing away, the other does not see the player but reads the sighting.
  other->FaceDirection(Vec3(0, -1, 0));
  other->thinkTimer = 1.0f;
  other->Think(0.016f);
  EXPECT_EQ(other->hasTarget, 1);
  EXPECT_EQ(other->awareness, 0);
  EXPECT_FLOAT_EQ(other->goalPoint->y, 50.0f);
  EXPECT_EQ(other->targetSlot, 0);
  other->ClearGroupSlot();
  // The slot is shared, so clearing it through the actor that only read it also removes what the
  // other one stored.
  EXPECT_FALSE(group.PrimarySet(0));
  seer->world::PlacedObject::SetZone(nullptr);
  other->world::PlacedObject::SetZone(nullptr);
  // The group is a local of this test, so the fixture's world must not keep its address.
  world_.group = nullptr;
}

}  // namespace
