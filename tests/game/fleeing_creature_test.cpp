// The fleeing creature on the made-up world: the farthest patrol point,
// flight without points or without a route, calming at its flight point,
// its perception pass and the skipped frame of a missing player record, and
// the item its death throws up by the name of its zone.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/leaf_creatures.h"
#include "game/task_kinds.h"
#include "world/path.h"

namespace {

using core::Vec3;

// Drives the fleeing creature directly through Attack, Update, RunTask and Die, then reads the
// result from its fields, the world's event list, the log and this list of drops. SetUp installs a
// drop callback that writes here, so a death shows up as text such as "dropammo 20". GivePath
// attaches a patrol path, and the tests then set awareness, fleeing or the timer by hand to reach
// one branch at a time. The world offers no routes, so a flight that needs one ends in the
// creature's removal.
std::vector<std::string> gDrops;

class FleeingTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    gametest::SetUpTaskKinds();
    game::ResetFleeingLogForTests();
    game::LeafWorld w;
    w.dropProp = [](const char* name, const Vec3&, float speed, world::Zone*) {
      gDrops.push_back(std::string(name) + " " + std::to_string(static_cast<int>(speed)));
    };
    game::SetLeafWorld(w);
    // The list is a global and outlives each fixture, so drops from an earlier test must be
    // cleared here.
    gDrops.clear();
  }
  void TearDown() override {
    game::ResetLeafWorld();
    MemoryFsTest::TearDown();
  }

  // A patrol path of the points, handed to the creature (which frees it).
  static world::Path* GivePath(game::Actor& a, const std::vector<Vec3>& points) {
    auto* path = new world::Path();
    for (const Vec3& p : points) {
      auto point = std::make_unique<world::PathPoint>();
      point->position = p;
      path->AppendPoint(std::move(point));
    }
    // The path pointer is stored straight into the field below, so the follower count is raised by
    // hand to match.
    path->AddFollower();
    a.patrolPath = path;
    a.patrolling = 1;
    return path;
  }

  // As a member it exists before SetUp runs and until after TearDown, and its constructor
  // registers it as the actor world for that whole time.
  gametest::FakeActorWorld world_;
};

TEST_F(FleeingTest, TheFlightPointIsTheFarthestAndTheEarliestOfEquals) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    Vec3 from;
    int32_t index;
  };
  // In "two equally far" the distances are 1, 10 and 10, so index 1 wins and a later equal doesn't
  // replace it. In "height counts" they are 3 along x and 4 along z, so a measure that ignored z
  // would wrongly give 0.
  const Case cases[] = {
      {"all at the goal point", {Vec3(5, 5, 0), Vec3(5, 5, 0), Vec3(5, 5, 0)}, Vec3(5, 5, 0), 0},
      {"the last is farthest", {Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(30, 0, 0)}, Vec3(0, 0, 0), 2},
      {"two equally far", {Vec3(0, 1, 0), Vec3(10, 0, 0), Vec3(-10, 0, 0)}, Vec3(0, 0, 0), 1},
      {"height counts", {Vec3(3, 0, 0), Vec3(0, 0, 4)}, Vec3(0, 0, 0), 1},
      {"one point", {Vec3(7, 7, 7)}, Vec3(0, 0, 0), 0},
      {"no points", {}, Vec3(0, 0, 0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::Path path;
    for (const Vec3& p : c.points) {
      auto point = std::make_unique<world::PathPoint>();
      point->position = p;
      path.AppendPoint(std::move(point));
    }
    EXPECT_EQ(game::FleeingCreature::FarthestPoint(&path, c.from), c.index);
  }
  // A null path answers -1, the same as a path without points.
  EXPECT_EQ(game::FleeingCreature::FarthestPoint(nullptr, Vec3(0, 0, 0)), -1);
}

TEST_F(FleeingTest, APathWithoutPointsLeavesItStandingCalm) {
  auto f = gametest::MakeActor<game::FleeingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  GivePath(*f, {});
  // Awareness makes it want to flee, but the empty path offers no point to run to; it must stay
  // alive and calm rather than be removed as in the no-route case.
  f->awareness = 1;
  f->Attack(0.016f);
  EXPECT_FALSE(f->HasDied());
  EXPECT_EQ(f->fleeing, 0);
  EXPECT_EQ(f->aiState, game::kAiFree);
}

TEST_F(FleeingTest, ACreatureThatFindsNoRouteToItsFlightPointIsRemoved) {
  auto f = gametest::MakeActor<game::FleeingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  // From the goal at x = 20 the points lie 10 and 60 away, so the flight point is index 1, the
  // number the log line below must name.
  GivePath(*f, {Vec3(10, 0, 0), Vec3(-40, 0, 0)});
  f->zoneName = core::PackedName::FromText("depot");
  *f->goalPoint = Vec3(20.0f, 0.0f, 0.0f);
  f->awareness = 1;
  f->Attack(0.016f);
  EXPECT_TRUE(f->HasDied()) << "the made-up world has no routes";
  EXPECT_TRUE(Logged("no route to patrol point 1"));
  EXPECT_EQ(world_.Events(), "debris 10 4") << "no sound, no effect";
  EXPECT_EQ(gDrops, (std::vector<std::string>{"dropammo 20"}));
  // Takes the dead creature out of any list before its local owner destroys it.
  f->AttachToList(nullptr);
}

TEST_F(FleeingTest, TheDropDependsOnlyOnTheZoneName) {
  struct Case {
    const char* zone;
    const char* drop;  // null: none
  };
  // "Yard" and "yards" show that the name must match whole and in case; an empty name also drops
  // nothing.
  const Case cases[] = {
      {"depot", "dropammo"}, {"vault", "dropgem"}, {"yard", "dropcell"}, {"mines", "drophealth"},
      {"docks", "dropkey"},  {"works", nullptr},   {"arena", nullptr},   {"Yard", nullptr},
      {"", nullptr},         {"yards", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    gDrops.clear();
    world_.events.clear();
    game::FleeingCreature f;
    f.zoneName = core::PackedName::FromText(c.zone);
    f.Die(0);
    // The second call must add neither debris nor a drop, which is why both lists below are
    // compared in full.
    f.Die(0);
    EXPECT_EQ(world_.Events(), "debris 10 4") << "once";
    if (c.drop) {
      EXPECT_EQ(gDrops, (std::vector<std::string>{std::string(c.drop) + " 20"}));
    } else {
      EXPECT_TRUE(gDrops.empty());
    }
    f.AttachToList(nullptr);
  }
  // One of the sample world's zones is among the five.
  int sampleZones = 0;
  // Only "yard" has a drop among these three, so the sum is 1.
  for (const char* zone : {"yard", "works", "arena"}) sampleZones += game::FleeingDropFor(zone) ? 1 : 0;
  EXPECT_EQ(sampleZones, 1);
  EXPECT_EQ(game::FleeingDropFor(nullptr), nullptr);
}

TEST_F(FleeingTest, ItCalmsAtItsFlightPointOnceItSeesNobody) {
  struct Case {
    const char* name;
    Vec3 at;
    int32_t index;
    int32_t awareness;
    int32_t fleeingAfter;
  };
  // The creature at (10.5, 0.5) is about 0.7 from point 1, close enough to calm, while the one at
  // x = 7 is 3 away and is not. Being near is not enough while awareness is set, and index 5 of a
  // two-point path must neither calm it nor read past the points.
  const Case cases[] = {
      {"at the point, unseen", Vec3(10.5f, 0.5f, 0.0f), 1, 0, 0},
      {"at the point, still seen", Vec3(10.5f, 0.5f, 0.0f), 1, 1, 1},
      {"short of the point", Vec3(7.0f, 0.0f, 0.0f), 1, 0, 1},
      {"an index outside the path", Vec3(10.5f, 0.5f, 0.0f), 5, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = gametest::MakeActor<game::FleeingCreature>(c.at);
    GivePath(*f, {Vec3(0, 0, 0), Vec3(10, 0, 0)});
    f->patrolling = 0;
    f->fleeing = 1;
    f->patrolIndex = c.index;
    f->awareness = c.awareness;
    *f->goalPoint = Vec3(10.0f, 0.0f, 0.0f);
    f->Attack(0.016f);
    // Cases that keep fleeing may die for want of a route. A dead creature is detached before its
    // owner frees it, and its flags are still checked afterwards.
    if (f->HasDied()) f->AttachToList(nullptr);
    EXPECT_EQ(f->fleeing, c.fleeingAfter);
    EXPECT_EQ(f->GetRunAnimation(), c.fleeingAfter ? 2 : 1);
  }
}

TEST_F(FleeingTest, WithoutAPatrolPathItStandsAndSaysSoOncePerRun) {
  auto a = gametest::MakeActor<game::FleeingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  auto b = gametest::MakeActor<game::FleeingCreature>(Vec3(5.0f, 0.0f, 0.0f));
  a->awareness = 1;
  a->Attack(0.016f);
  // The notice is shared by all creatures of the kind: three calls on two of them log one line.
  // SetUp resets it, so each test starts with the notice unspent.
  b->Attack(0.016f);
  a->Attack(0.016f);
  int lines = 0;
  for (const std::string& line : log.Lines()) lines += line.find("has no patrol path") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1);
  EXPECT_FALSE(a->HasDied());
  EXPECT_EQ(a->aiState, game::kAiFree);
  // Not patrolling and calm: it only slows down.
  auto c = gametest::MakeActor<game::FleeingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  GivePath(*c, {Vec3(0, 0, 0)});
  c->patrolling = 0;
  // One Attack must bring the speed from 20 to exactly 8.
  c->moveSpeed = 20.0f;
  c->Attack(0.016f);
  EXPECT_EQ(c->moveSpeed, 8.0f);
}

TEST_F(FleeingTest, ItsPerceptionPassTakesTheFirstPlayerItSees) {
  auto f = gametest::MakeActor<game::FleeingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  game::PlayerSighting far;
  far.position = Vec3(0.0f, 900.0f, 2.0f);  // beyond sight
  game::PlayerSighting near;
  near.position = Vec3(0.0f, 30.0f, 2.0f);
  world_.players = {far, near};
  // 0.99 plus the 0.016 frame makes 1.006, enough for this Update to run the perception pass.
  f->thinkTimer = 0.99f;
  f->targetDistance = 123.0f;
  f->Update(16, 0.016f);
  // Slot 0 stands 900 away and goes unseen, so the pass moves on and takes slot 1 at 30.
  EXPECT_EQ(f->hasTarget, 1);
  EXPECT_EQ(f->targetSlot, 1);
  EXPECT_EQ(f->awareness, 1);
  EXPECT_NEAR(f->goalPoint->y, 30.0f, 1e-4f);
  // Between passes the distance is reported again only with a zone; the
  // made-up actors have none.
  EXPECT_TRUE(world_.reports.empty());
  // A fleeing creature that sees a player and is not yet fleeing leaves
  // its task for the free behaviour.
  f->aiState = game::kAiTask;
  float dt = 0.016f;
  f->RunTask(16, &dt);
  EXPECT_EQ(f->aiState, game::kAiFree);
}

TEST_F(FleeingTest, AMissingPlayerRecordSkipsTheRestOfTheFrame) {
  auto f = gametest::MakeActor<game::FleeingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  game::PlayerSighting p;
  p.position = Vec3(0.0f, 30.0f, 2.0f);
  world_.players = {p, p};
  // Slot 1 holds a player in plain view, yet no target is taken: the absent record in slot 0 ends
  // the pass instead of being stepped over.
  world_.playerMissing = {true, false};
  f->thinkTimer = 1.5f;
  f->Update(16, 0.016f);
  EXPECT_EQ(f->hasTarget, 0);
  EXPECT_TRUE(Logged("no record for player slot 0"));
  // The creature has no patrol path, so running its free behaviour would have logged this line;
  // its absence proves the frame was cut short.
  EXPECT_FALSE(Logged("has no patrol path")) << "its free behaviour did not run";
  // The next frame runs it.
  world_.playerMissing = {false, false};
  // A timer at zero keeps the perception pass out of this frame, leaving only the free behaviour
  // to run.
  f->thinkTimer = 0.0f;
  f->Update(16, 0.016f);
  EXPECT_TRUE(Logged("has no patrol path"));
}

class ThrowingFleer : public game::FleeingCreature {
 public:
  // Stands in for a fault inside the free behaviour, which Update must catch.
  void Attack(float) override { throw std::runtime_error("broken attack"); }
};

TEST_F(FleeingTest, AFaultInItsUpdateRemovesItWithoutBlowingItApart) {
  ThrowingFleer f;
  f.zoneName = core::PackedName::FromText("yard");
  f.Update(16, 0.016f);
  EXPECT_TRUE(f.HasDied());
  EXPECT_EQ(f.gibFlag, 0);
  // The log names FleeingCreature because the subclass has no class record of its own.
  EXPECT_TRUE(Logged("FleeingCreature failed in its update (broken attack)"));
  // Removal after a fault still goes through the normal drop, here the one for "yard".
  EXPECT_EQ(gDrops, (std::vector<std::string>{"dropcell 20"}));
  f.AttachToList(nullptr);
}

}  // namespace
