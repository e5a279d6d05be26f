// The leaf creature classes: every id made by the registry and destroyed
// unplaced with its constructor values and sizes; the burst loop's timers;
// shots that need a locked target; the twin volley; death effects; a
// throwing update that dies with the class's gib flag.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/class_ids.h"
#include "game/leaf_creatures.h"

namespace {

// Filled by the capture-free hooks of SetUp and emptied there for each test.
std::vector<game::LeafShot> gLaunched;
// Explosions, shakes and drops share one list of text lines, so a comparison checks their order
// across the three kinds as well.
std::vector<std::string> gWorld;

class LeafTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    // Starts from a default LeafWorld, not from a copy of the current one, so hooks that are not
    // set here keep the struct's own defaults and nothing real is launched.
    game::LeafWorld w;
    w.launch = [](game::Actor*, const game::LeafShot& shot) {
      gLaunched.push_back(shot);
      // Returns the running number of the shot, 1 for the first, so a launch never reports 0.
      return static_cast<int>(gLaunched.size());
    };
    w.explosion = [](world::Zone*, float strength, const core::Vec3&, int32_t cue, const char* pieces, const char*) {
      gWorld.push_back("explosion " + std::to_string(static_cast<int>(strength)) + " " + std::to_string(cue) + " " +
                       (pieces ? pieces : "-"));
    };
    w.cameraShake = [](float strength, const core::Vec3&, float radius) {
      // The strength is written in thousandths and rounded: 0.15 becomes 150, where cutting off
      // the fraction could give 149.
      gWorld.push_back("shake " + std::to_string(std::lround(strength * 1000)) + " " +
                       std::to_string(static_cast<int>(radius)));
    };
    w.dropProp = [](const char* name, const core::Vec3&, float speed, world::Zone*) {
      gWorld.push_back(std::string("drop ") + name + " " + std::to_string(static_cast<int>(speed)));
    };
    game::SetLeafWorld(w);
    gLaunched.clear();
    gWorld.clear();
  }
  void TearDown() override {
    game::ResetLeafWorld();
    MemoryFsTest::TearDown();
  }
  // Built with the fixture, so it is in place before SetUp and still there after TearDown.
  gametest::FakeActorWorld world_;
};

TEST_F(LeafTest, EveryLeafIdIsMadeAndDestroyedUnplacedWithItsValues) {
  struct Case {
    int32_t id;
    float hitPoints;  // -1: rolled (0..5)
    float moveSpeed, turnRate, engage, leash;
    float width, height, attackRange, arrival;
    float negativeInterval;  // what SetAttackInterval(-1) stores
    int32_t reload;          // shots after ReloadBurst
  };
  const Case cases[] = {
      {game::kRocketCreatureClassId, 150, 15, 7, 100, 300, 3, 7, 25, 2.5f, 2, 2},
      {game::kRocketCreatureBClassId, 100, 10, 7, 50, 30, 4, 4, 25, 2.5f, 3, 7},
      {game::kBurstCreatureClassId, 1500, 12, 4, 70, 80, 8, 8, 25, 5, 2, 5},  // the draw 16384: shell fan
      {game::kCreatureTypeBClassId, 2500, 30, 10, 300, 700, 25, 20, 6, 15, 0, 300},
      {game::kCreatureTypeCClassId, 2500, 30, 4, 45, 200, 25, 20, 25, 14, 1, 10},
      {game::kWanderingCreatureClassId, -1, 10, 10, 90, 100, 1.5f, 1.5f, 25, 2.5f, 3, 3},
      {game::kWanderingCreatureBClassId, -1, 4, 2, 90, 100, 1.5f, 1.5f, 25, 2.5f, 3, 3},
      {game::kWanderingCreatureCClassId, -1, 9, 2, 90, 100, 1.5f, 1.5f, 25, 2.5f, 3, 3},
      {game::kWanderingCreatureDClassId, -1, 6, 2, 90, 100, 1.5f, 1.5f, 25, 2.5f, 3, 3},
      {game::kWanderingCreatureEClassId, 1500, 70, 1.5f, 1000, 300, 15, 10, 30, 2.5f, 3, 15},
      {game::kActorVariantClassId, 100, 15, 7, 500, 500, 3, 6.5f, 25, 2.5f, 3, 3},
      {game::kActorVariantBClassId, 500, 15, 7, 500, 500, 3, 6.5f, 25, 2.5f, 3, 3},
      {game::kVariableCreatureClassId, 100, 10, 7, 90, 100, 3, 9, 25, 2.5f, 3, 3},
      {game::kVariableCreatureBClassId, 100, 10, 7, 90, 100, 3, 6.5f, 25, 2.5f, 3, 3},
      {game::kZoneSpawnerCreatureClassId, 1500, 11, 7, 90, 100, 6, 9, 25, 6, 3, 3},
      {game::kPathCreatureClassId, 2250, 10, 7, 90, 100, 13, 10, 25, 2.5f, 3, 3},
      {game::kHardpointCreatureClassId, 1000, 10, 7, 120, 125, 9, 9, 40, 2.5f, 2, 15},
      {game::kTwoLauncherCreatureBClassId, 1500, 8, 4, 105, 700, 10, 10, 25, 2.5f, 4, 3},
      {game::kAimingCreatureClassId, 1500, 20, 7, 120, 130, 7, 7, 20, 8, 5, 3},
      {game::kFleeingCreatureClassId, 500, 10, 7, 90, 100, 2.75f, 4, 0, 2, 3, 3},
  };
  // Each object is owned by the unique_ptr and destroyed at the end of its round without ever
  // entering a zone, so construction and destruction must both work unplaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::unique_ptr<core::PersistentObject> o(core::ClassRegistry::Create(c.id));
    ASSERT_NE(o, nullptr);
    // The exact id is compared, so a registry entry that made the base class instead would fail
    // here.
    ASSERT_EQ(o->GetClassInfo()->classId, c.id);
    auto* a = static_cast<game::Actor*>(o.get());
    if (c.hitPoints < 0) {
      EXPECT_GE(a->hitPoints, 0.0f);
      EXPECT_LE(a->hitPoints, 5.0f);
    } else {
      EXPECT_EQ(a->hitPoints, c.hitPoints);
    }
    // The numbers in the table, such as 2.5, 6.5 and 2.75, have exact binary forms, so plain
    // equality is enough.
    EXPECT_EQ(a->moveSpeed, c.moveSpeed);
    EXPECT_EQ(a->turnRate, c.turnRate);
    EXPECT_EQ(a->engageRange, c.engage);
    EXPECT_EQ(a->leashRadius, c.leash);
    EXPECT_EQ(a->GetBodyWidth(), c.width);
    EXPECT_EQ(a->GetBodyHeight(), c.height);
    EXPECT_EQ(a->GetAttackRange(), c.attackRange);
    EXPECT_EQ(a->GetArrivalRadius(), c.arrival);
    // A negative argument makes the class store a value of its own instead of the argument; for
    // kCreatureTypeBClassId that is 0, for kAimingCreatureClassId 5.
    a->SetAttackInterval(-1.0f);
    EXPECT_EQ(a->attackInterval, c.negativeInterval);
    a->ReloadBurst();
    EXPECT_EQ(a->shotsLeft, c.reload);
  }
  // Classes with a rolled value: every roll is one of the table's.
  for (int r = 0; r < 6; ++r) {
    // Scripts the next random draw. It is set again before the second creature because
    // constructing the first may have used it up.
    world_.randoms = {r};
    game::TwoLauncherCreature t;
    EXPECT_TRUE(t.attackInterval == 1.0f || t.attackInterval == 2.0f || t.attackInterval == 4.0f) << r;
    t.SetAttackInterval(-1.0f);
    EXPECT_EQ(t.attackInterval, 7.0f) << "a negative interval stores 7";
    world_.randoms = {r};
    game::RangeModeCreature m;
    EXPECT_TRUE(m.engageRange == 15.0f || m.engageRange == 500.0f) << r;
    m.SetAttackInterval(-1.0f);
    EXPECT_EQ(m.attackInterval, 2.0f);
  }
  // Every class of the table, and the ids other code tests.
  for (const game::LeafClassEntry& e : game::kLeafClasses) {
    std::unique_ptr<core::PersistentObject> o(core::ClassRegistry::Create(e.classId));
    ASSERT_NE(o, nullptr) << e.name;
    EXPECT_STREQ(o->GetClassInfo()->name, e.name);
    EXPECT_TRUE(core::ClassRegistry::IsKindOf(o.get(), game::kActorClassId)) << e.name;
  }
  // The ids are compared with literal numbers, so renumbering a class fails here.
  EXPECT_EQ(game::kRangeModeCreatureClassId, 18);
  EXPECT_EQ(game::kVariableCreatureClassId, 193);
  std::unique_ptr<core::PersistentObject> b(core::ClassRegistry::Create(game::kVariableCreatureBClassId));
  // IsKindOf accepts a derived class: the B class has its own id and still counts as its base.
  EXPECT_TRUE(core::ClassRegistry::IsKindOf(b.get(), game::kVariableCreatureClassId));
}

TEST_F(LeafTest, MuzzlesAndExtraPointsSitWhereTheClassPutsThem) {
  // Construction alone must create the extra points. The checks are on the pointers: each exists,
  // and the pairs compared are different objects.
  game::HardpointCreature h;
  ASSERT_NE(h.rightGun, nullptr);
  ASSERT_NE(h.leftLauncher, nullptr);
  ASSERT_NE(h.rightLauncher, nullptr);
  EXPECT_NE(h.rightGun, h.muzzle);
  EXPECT_NE(h.leftLauncher, h.rightLauncher);
  game::CreatureTypeB b;
  ASSERT_NE(b.secondGun, nullptr);
  EXPECT_NE(b.secondGun, b.muzzle);
}

TEST_F(LeafTest, ABurstCoversSeveralIntervalsInOneCallAndItsTimersCarryOn) {
  game::BurstCreature c;
  c.timerA = 0;
  c.timerB = 0;
  c.burstLength = 45;
  c.shotsLeft = 5;
  std::vector<float> late;
  // The argument tells in seconds how long before the end of the call the shot was due; 0.001 is
  // the factor from milliseconds.
  auto shot = [&](float lateness) { late.push_back(lateness); };
  // With 100 ms to cover and a shot every 45, shots fall due at 0, 45 and 90, which are 100, 55
  // and 10 ms before the end. Two of the five remain, so the result is false.
  EXPECT_FALSE(game::RunBurstLoop(c, 100, 0.001f, shot));
  ASSERT_EQ(late.size(), 3u) << "shots at 0, 45 and 90 ms";
  EXPECT_NEAR(late[0], 0.100f, 1e-6f);
  EXPECT_NEAR(late[1], 0.055f, 1e-6f);
  EXPECT_NEAR(late[2], 0.010f, 1e-6f);
  // The next 100 ms hold the shots due at 135 and 180. They use up the last two, and the call
  // returns true.
  EXPECT_TRUE(game::RunBurstLoop(c, 100, 0.001f, shot));
  EXPECT_EQ(late.size(), 5u);
  EXPECT_EQ(c.shotsLeft, 0);
  // A later burst goes on from the timers left: its first shot comes within
  // one burst length.
  c.ReloadBurst();
  late.clear();
  int elapsed = 0;
  // Steps of 5 ms find the first shot to within one step; the cap of 1000 ms ends the loop if none
  // comes.
  while (late.empty() && elapsed < 1000) {
    game::RunBurstLoop(c, 5, 0.001f, shot);
    elapsed += 5;
  }
  EXPECT_LE(elapsed, 45);
}

TEST_F(LeafTest, AShotAtALockedTargetThatIsNotThereIsNotFiredButCounted) {
  game::BurstCreature c;
  c.lockTimer = 1.0f;  // locked, no target object
  game::StandardShot values;
  values.aimAtLockedTarget = true;
  values.damage = 25.0f;
  values.sound = 34;
  EXPECT_FALSE(game::FireStandardShot(c, values, c.Position(), 0.0f));
  EXPECT_TRUE(gLaunched.empty());
  c.timerA = 0;
  c.timerB = 0;
  c.shotsLeft = 2;
  c.burstLength = 10;
  // The lambda drops FireStandardShot's false, so the loop cannot know that nothing was launched.
  // Shots due at 0 and 10 ms use up both within the 20 ms.
  game::RunBurstLoop(c, 20, 0.001f, [&](float lateness) { game::FireStandardShot(c, values, c.Position(), lateness); });
  EXPECT_EQ(c.shotsLeft, 0) << "the cycle goes on as if it had fired";
  EXPECT_TRUE(gLaunched.empty());
  // Not locked: the computed aim point, the class's damage and sound.
  c.lockTimer = -7.0f;
  // With the draw at 32767 the whole spread is added to the damage: 25 + 6 = 31.
  world_.randomDefault = 32767;  // the aim may draw too
  values.damageSpread = 6.0f;
  EXPECT_TRUE(game::FireStandardShot(c, values, c.Position(), 0.0f));
  ASSERT_EQ(gLaunched.size(), 1u);
  EXPECT_NEAR(gLaunched[0].damage, 31.0f, 1e-4f);
  // The test sets no lifetime, so 3 is what a shot carries when none is given.
  EXPECT_EQ(gLaunched[0].lifetime, 3.0f);
  EXPECT_EQ(gLaunched[0].speed, c.shotSpeed);
  // The count covers the whole test, so the refused shots above made no sound either.
  EXPECT_EQ(world_.Count("sound 34"), 1);
}

TEST_F(LeafTest, TheTwinVolleyLaunchesFromBothLaunchers) {
  game::TwoLauncherCreatureB c;
  c.awareness = 1;
  c.lockTimer = -7.0f;
  // The braces hold damage, splash radius, lifetime, seek value and sound, as the checks below
  // read them back. The result is the number of shots launched.
  EXPECT_EQ(game::FireTwinVolley(c, {100.0f, 5.0f, 10.0f, 3.0f, 18}, c.secondLauncher, false), 2);
  ASSERT_EQ(gLaunched.size(), 2u);
  for (const game::LeafShot& s : gLaunched) {
    EXPECT_TRUE(s.seeking);
    EXPECT_EQ(s.seekMode, 2) << "it sees its target";
    // A lock timer of -7 means no locked target, so the shots seek without one although the
    // creature is aware.
    EXPECT_EQ(s.seekTarget, nullptr);
    EXPECT_EQ(s.damage, 100.0f);
    EXPECT_EQ(s.splashRadius, 5.0f);
    EXPECT_EQ(s.lifetime, 10.0f);
    EXPECT_EQ(s.seekValue, 3.0f);
    EXPECT_EQ(s.flags, 8);
  }
  EXPECT_EQ(world_.Count("sound 18"), 2);
  // Hunting without a locked target: no volley.
  gLaunched.clear();
  game::VariableCreature v;
  v.hunting = 1;
  EXPECT_EQ(game::FireTwinVolley(v, {}, v.secondLauncher, true), 0);
  EXPECT_TRUE(gLaunched.empty());
}

TEST_F(LeafTest, DeathEffectsPlayOnceAtTheCreature) {
  game::RocketCreature r;
  r.Die(0);
  // The second call must add nothing: the lists below hold one set of effects.
  r.Die(0);
  EXPECT_EQ(world_.Events(), "sound 72, debris 5 8");
  EXPECT_EQ(gWorld, (std::vector<std::string>{"explosion 10 22 blast", "shake 150 1"}));
  EXPECT_TRUE(r.HasDied());
  world_.events.clear();
  gWorld.clear();
  game::CreatureTypeB b;
  b.Die(0);
  EXPECT_EQ(world_.Events(), "debris 8 7, effect burst 30 27");
  EXPECT_EQ(gWorld, (std::vector<std::string>{"shake 200 1", "drop dropbox 20"}));
}

// Updates that throw: the class's gib flag decides.
class ThrowingPathCreature : public game::PathCreature {
 public:
  // Replaces a virtual step that Update runs, so the exception starts inside the update and has to
  // be caught there; one that escaped would fail the test.
  void Think(float) override { throw std::runtime_error("broken think"); }
};
class ThrowingCrawler : public game::WanderingCreatureB {
 public:
  int StepAlong(float) override { throw std::runtime_error("broken step"); }
};

TEST_F(LeafTest, AThrowingUpdateDiesWithTheClassGibFlag) {
  ThrowingPathCreature p;
  p.Update(16, 0.016f);
  EXPECT_TRUE(p.HasDied());
  EXPECT_EQ(p.gibFlag, 1);
  EXPECT_TRUE(Logged("PathCreature failed in its update (broken think)"));
  ThrowingCrawler w;
  // Gives the crawler some way to go, so that its update gets as far as StepAlong.
  w.stepRemaining = 1.0f;
  w.Update(16, 0.016f);
  EXPECT_TRUE(w.HasDied());
  EXPECT_EQ(w.gibFlag, 0);
  EXPECT_TRUE(Logged("WanderingCreatureB failed in its update"));
}

}  // namespace
