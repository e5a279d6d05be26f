// The wandering creatures: the weak creature's damage, alerts, sight and
// death; the critters' speeds, steps, probes, origin reset and unit record;
// the flyer's attack cycle and its way out of a wait it cannot end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fake_actor_world.h"
#include "core/class_registry.h"
#include "game/class_ids.h"
#include "game/critter_record.h"
#include "game/leaf_creatures.h"
#include "world/damage_info.h"

namespace {

using core::Vec3;

// Filled by the launch hook that SetUp installs and emptied there, so a test can count its own
// shots.
std::vector<game::LeafShot> gLaunched;

// Counts the traces the critters' probes make.
class ProbeWorld : public gametest::FakeActorWorld {
 public:
  // Counts first and then leaves the answer to the fake world, so probes still meet the walls a
  // test sets up. Tests set the counter to 0 before the frame they measure.
  int TraceSegment(game::Actor* actor, const Vec3& from, const Vec3& to, Vec3* hit) override {
    ++traces;
    return FakeActorWorld::TraceSegment(actor, from, to, hit);
  }
  int traces = 0;
};

class WanderTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    gametest::SetUpTaskKinds();
    game::LeafWorld w;
    w.launch = [](game::Actor*, const game::LeafShot& shot) {
      gLaunched.push_back(shot);
      return 1;
    };
    game::SetLeafWorld(w);
    gLaunched.clear();
    world_.floor = false;
  }
  void TearDown() override {
    game::ResetLeafWorld();
    core::ResetObjectListsForTests();
    MemoryFsTest::TearDown();
  }
  // Sends the damage with no sender, so it never counts as the creature's own hit. Pass info to
  // read what the handler writes back, such as damageDone; otherwise a local one is used and
  // dropped.
  int Hit(game::Actor& a, float amount, world::DamageInfo* info = nullptr) {
    world::DamageInfo local;
    world::DamageInfo& d = info ? *info : local;
    d.damage = amount;
    d.direction = Vec3(1, 0, 0);
    return a.HandleMessage(game::kMessageDamage, nullptr, &d);
  }
  ProbeWorld world_;
};

// ---------------------------------------------------------------- weak creature

TEST_F(WanderTest, AWeakCreatureAtNoHitPointsLivesUntilItIsHit) {
  // The draw of 0 gives the creature 0 hit points, which the assert below confirms before the test
  // relies on it.
  world_.randoms = {0};
  auto c = gametest::MakeActor<game::WanderingCreature>(Vec3(0, 0, 0));
  ASSERT_EQ(c->hitPoints, 0.0f);
  EXPECT_EQ(c->awareness, 2);
  // About sixty updates at exactly 0 hit points leave it alive. It takes the hit below, from 0 to
  // -1, and one more update to kill it.
  gametest::RunFor(c.get(), 2.0f, 0.033f);
  EXPECT_FALSE(c->HasDied());
  EXPECT_EQ(c->aiState, game::kAiFree) << "it never runs the AI states";
  EXPECT_EQ(Hit(*c, 1.0f), 0);
  EXPECT_FALSE(c->HasDied()) << "the death comes with its next update";
  gametest::RunFor(c.get(), 0.033f, 0.033f);
  EXPECT_TRUE(c->HasDied());
  EXPECT_EQ(world_.Count("debris 16 7"), 1);
  EXPECT_EQ(world_.Count("effect blast 3 27"), 1);
}

TEST_F(WanderTest, DamageDoneIsNeverBelowZero) {
  struct Case {
    float hitPoints;
    float amount;
    float done;
  };
  // The damage done is the smaller of hit points and amount, but at least 0: a hit of 10 on 2
  // points does 2, and on -3 points does 0. The hit points themselves are not clamped, so an
  // amount of -2 raises 4 to 6 while the damage done stays 0.
  const Case cases[] = {{5, 3, 3}, {2, 10, 2}, {0, 4, 0}, {-3, 10, 0}, {4, -2, 0}};
  for (const Case& k : cases) {
    game::WanderingCreature c;
    c.hitPoints = k.hitPoints;
    world::DamageInfo d;
    EXPECT_EQ(Hit(c, k.amount, &d), 0);
    EXPECT_EQ(d.damageDone, k.done) << k.hitPoints << " " << k.amount;
    EXPECT_EQ(c.hitPoints, k.hitPoints - k.amount);
  }
}

TEST_F(WanderTest, OnlyDamageIsHandledAndOnlyAWoundAlertsTheNeighbours) {
  auto c = gametest::MakeActor<game::WanderingCreature>(Vec3(0, 0, 0));
  // The neighbours stand at 100 and 130, on either side of the alert radius of 125. Their
  // awareness is set to 0, so a 2 seen later must come from the alert.
  auto nearby = gametest::MakeActor<game::Creature>(Vec3(100, 0, 0));
  auto far = gametest::MakeActor<game::Creature>(Vec3(130, 0, 0));
  nearby->awareness = 0;
  far->awareness = 0;
  world_.actors = {c.get(), nearby.get(), far.get()};
  c->hitPoints = 5.0f;
  EXPECT_EQ(c->HandleMessage(game::kMessageAnimationDone, nullptr, nullptr), core::kMessageNotHandled);
  // A damage message without its DamageInfo counts as not handled, which differs from the refusal
  // that a bad amount gets further down.
  EXPECT_EQ(c->HandleMessage(game::kMessageDamage, nullptr, nullptr), core::kMessageNotHandled);
  world::DamageInfo self;
  self.damage = 3.0f;
  EXPECT_EQ(c->HandleMessage(game::kMessageDamage, c.get(), &self), 0);
  EXPECT_EQ(c->hitPoints, 5.0f) << "its own hit does nothing";
  world::DamageInfo bad;
  // The amount has to be refused before it is subtracted. NaN would stay in the hit points, and a
  // comparison such as "below 0" is false for NaN.
  bad.damage = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(c->HandleMessage(game::kMessageDamage, nullptr, &bad), game::kMessageRefused);
  EXPECT_EQ(c->hitPoints, 5.0f);

  // Takes 5 hit points to 4, a wound. The later hit of 10 takes 4 to -6, which is the killing
  // case.
  EXPECT_EQ(Hit(*c, 1.0f), 0);
  EXPECT_EQ(nearby->awareness, 2) << "alerted within 125";
  EXPECT_EQ(far->awareness, 0);
  // A killing hit alerts nobody.
  nearby->awareness = 0;
  // Clears the neighbour's task along with its awareness, so nothing left from the first alert
  // bears on the second check.
  nearby->SetTask(nullptr, nullptr, 1);
  EXPECT_EQ(Hit(*c, 10.0f), 0);
  EXPECT_EQ(nearby->awareness, 0);
}

TEST_F(WanderTest, TheWeakCreaturesSight) {
  struct Case {
    const char* name;
    Vec3 point;
    int32_t mode;
    int32_t hiding;
    int32_t awareness;
    int seen;
  };
  // The distances 50, 150 and 300 fall before the first limit, between the two, and beyond the
  // second. The two rows at 150 differ in awareness alone, 0 against 2, and that decides whether a
  // hiding target is seen.
  const Case cases[] = {
      {"near", Vec3(0, 50, 0), 0, 0, 0, 1},
      {"sight mode 1", Vec3(0, 50, 0), 1, 0, 2, 0},
      {"hiding beyond the first limit, unaware", Vec3(0, 150, 0), 0, 1, 0, 0},
      {"hiding beyond the first limit, aware", Vec3(0, 150, 0), 0, 1, 2, 1},
      {"beyond the second limit", Vec3(0, 300, 0), 0, 0, 2, 0},
      {"behind it, unaware: straight across counts", Vec3(0, -50, 0), 0, 0, 0, 1},
  };
  for (const Case& k : cases) {
    auto c = gametest::MakeActor<game::WanderingCreature>(Vec3(0, 0, 0));
    c->awareness = k.awareness;
    EXPECT_EQ(c->CanSee(k.point, nullptr, k.mode, k.hiding), k.seen) << k.name;
    // CanSee overwrites awareness whatever it was before: a sighting leaves 1 and a miss leaves 0.
    // The row for sight mode 1 starts at 2 and ends at 0.
    EXPECT_EQ(c->awareness, k.seen ? 1 : 0) << k.name;
  }
  auto c = gametest::MakeActor<game::WanderingCreature>(Vec3(0, 0, 0));
  // The box sits halfway to the point that the "near" case sees, so the wall is what turns the
  // answer to 0.
  world_.sightWalls.push_back(gametest::BoxAt(Vec3(0, 25, 0), Vec3(20, 2, 50), nullptr));
  EXPECT_EQ(c->CanSee(Vec3(0, 50, 0), nullptr, 0, 0), 0) << "a wall between";
}

// ---------------------------------------------------------------- critters

TEST_F(WanderTest, CritterSpeedsAtTheGeneratorsEnds) {
  struct Case {
    int32_t classId;
    int random;
    float speed;
  };
  // For the first class a draw of 32766 still gives 4 while 32767 gives 8, so the speed jumps at
  // the top draw instead of growing evenly with it.
  const Case cases[] = {
      {game::kWanderingCreatureBClassId, 0, 4.0f},  {game::kWanderingCreatureBClassId, 32767, 8.0f},
      {game::kWanderingCreatureBClassId, 32766, 4.0f}, {game::kWanderingCreatureCClassId, 0, 8.0f},
      {game::kWanderingCreatureCClassId, 32767, 9.0f}, {game::kWanderingCreatureDClassId, 0, 5.0f},
      {game::kWanderingCreatureDClassId, 32767, 6.0f},
  };
  for (const Case& k : cases) {
    // Set before Create, because the draws are made while the critter is being constructed.
    world_.randomDefault = k.random;
    std::unique_ptr<core::PersistentObject> o(core::ClassRegistry::Create(k.classId));
    ASSERT_NE(o, nullptr);
    auto* c = static_cast<game::WanderingCreatureB*>(o.get());
    EXPECT_EQ(c->moveSpeed, k.speed) << k.classId << " " << k.random;
    EXPECT_EQ(c->turnRate, 2.0f);
    EXPECT_EQ(c->stepRemaining, 0.0f);
    // The same draw also sets the hit points, as its remainder by 6: 32767 gives 1, while 32766
    // and 0 give 0.
    EXPECT_EQ(c->hitPoints, static_cast<float>(k.random % 6));
  }
}

TEST_F(WanderTest, ACritterIsPlacedAboveItsHomeAndCollidesWithNothing) {
  struct Case {
    int draw;
    float raise;
  };
  // Draws of 16 and 19 raise it by 0 and 3, the draw less 16, while the tested draws below 16 give
  // a fixed 0.5.
  for (const Case& k : {Case{0, 0.5f}, Case{15, 0.5f}, Case{16, 0.0f}, Case{19, 3.0f}}) {
    // The order matters: one draw more or less in the constructors would hand k.draw to something
    // other than the placement.
    world_.randoms = {0, 0, 0, k.draw};  // the constructors' three, then the placement's
    auto c = gametest::MakeActor<game::WanderingCreatureB>(Vec3(3, 4, 5));
    EXPECT_EQ(c->Position().z, 5.0f + k.raise) << k.draw;
    // The home keeps the height asked for. The raise goes into the position alone, so the two may
    // differ from the start.
    EXPECT_EQ(c->homePoint.z, 5.0f);
    ASSERT_NE(c->GetCollisionEntry(), nullptr);
    EXPECT_EQ(c->GetCollisionEntry()->active, 0);
  }
}

TEST_F(WanderTest, ACritterStepsAQuarterOfItsSpeedPerFrameAndNeverOvershoots) {
  world_.randomDefault = 0;
  auto c = gametest::MakeActor<game::WanderingCreatureB>(Vec3(0, 0, 0));
  ASSERT_EQ(c->moveSpeed, 4.0f);
  const Vec3 start = c->Position();
  c->MoveToward(Vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(c->stepRemaining, 1.0f);
  float previous = start.x;
  int steps = 0;
  // A frame moves the critter 4 * 0.033 = 0.132. Seven such steps cover 0.924, and the eighth
  // covers the remaining 0.076. The limit of 100 ends the loop if stepRemaining never reaches 0.
  while (c->stepRemaining > 0.0f && steps < 100) {
    c->StepAlong(0.033f);
    const float moved = c->Position().x - previous;
    // The last step is shorter than the others, so the full length is checked just while some
    // distance remains.
    if (c->stepRemaining > 0.0f) {
      EXPECT_NEAR(moved, 0.132f, 1e-5f) << steps;
    }
    EXPECT_LE(c->Position().x, start.x + 1.0f + 1e-6f) << "never beyond the goal";
    previous = c->Position().x;
    ++steps;
  }
  EXPECT_EQ(steps, 8) << "seven whole steps and the rest";
  EXPECT_NEAR(c->Position().x, start.x + 1.0f, 1e-5f);
  EXPECT_EQ(c->Position().y, start.y);
}

TEST_F(WanderTest, MoveTowardTellsANewDirectionAndLeavesAZeroVectorAlone) {
  game::WanderingCreatureB c;
  // leafPoint holds the current direction as a unit vector. Normalized, (5, 0.2, 0) is about
  // (0.999, 0.04, 0), close enough to return 0, whereas (0, 3, 0) is a right-angle turn, returns 1
  // and is stored as (0, 1, 0).
  c.leafPoint = Vec3(1, 0, 0);
  EXPECT_EQ(c.MoveToward(Vec3(5, 0.2f, 0)), 0) << "nearly the same way";
  EXPECT_NEAR(c.stepRemaining, std::sqrt(25.04f), 1e-5f);
  EXPECT_EQ(c.MoveToward(Vec3(0, 3, 0)), 1);
  EXPECT_EQ(c.leafPoint.y, 1.0f);
  // A zero vector has no direction to normalize, so the old one is kept, but the distance left
  // still becomes 0 and the critter stops.
  EXPECT_EQ(c.MoveToward(Vec3(0, 0, 0)), 0);
  EXPECT_EQ(c.leafPoint.y, 1.0f) << "no division by zero";
  EXPECT_EQ(c.stepRemaining, 0.0f);
  EXPECT_TRUE(std::isfinite(c.leafPoint.x));
}

TEST_F(WanderTest, ABoxedInCritterTriesFiveProbesAndStandsStill) {
  world_.randomDefault = 16384;
  auto c = gametest::MakeActor<game::WanderingCreatureB>(Vec3(0, 0, 0));
  const Vec3 at = c->Position();
  // Walls on all six sides, nearer than any probe.
  world_.sightWalls.push_back(gametest::BoxAt(Vec3(at.x + 3, at.y, at.z), Vec3(1, 100, 100), nullptr));
  // The walls are centred on the position read back from the critter, not on (0, 0, 0), because
  // the placement can raise it.
  world_.sightWalls.push_back(gametest::BoxAt(Vec3(at.x - 3, at.y, at.z), Vec3(1, 100, 100), nullptr));
  world_.sightWalls.push_back(gametest::BoxAt(Vec3(at.x, at.y + 3, at.z), Vec3(100, 1, 100), nullptr));
  world_.sightWalls.push_back(gametest::BoxAt(Vec3(at.x, at.y - 3, at.z), Vec3(100, 1, 100), nullptr));
  world_.sightWalls.push_back(gametest::BoxAt(Vec3(at.x, at.y, at.z + 3), Vec3(100, 100, 1), nullptr));
  world_.sightWalls.push_back(gametest::BoxAt(Vec3(at.x, at.y, at.z - 3), Vec3(100, 100, 1), nullptr));
  // The second frame shows that a failed search leaves nothing behind: the critter makes five new
  // probes and again stays exactly where it is.
  for (int frame = 1; frame <= 2; ++frame) {
    world_.traces = 0;
    c->Update(33, 0.033f);
    EXPECT_EQ(world_.traces, 5) << frame;
    EXPECT_EQ(c->Position().x, at.x);
    EXPECT_EQ(c->Position().y, at.y);
    EXPECT_EQ(c->Position().z, at.z);
    EXPECT_EQ(c->stepRemaining, 0.0f);
  }
  // One side open: the critter finds its way out and wanders off.
  world_.sightWalls.clear();
  // With all six walls gone the first probe is already clear, so a single trace is enough, and the
  // critter has a distance to walk.
  world_.traces = 0;
  c->Update(33, 0.033f);
  EXPECT_EQ(world_.traces, 1);
  EXPECT_GT(c->stepRemaining, 0.0f);
}

TEST_F(WanderTest, ACritterWandersRoundItsHome) {
  auto c = gametest::MakeActor<game::WanderingCreatureB>(Vec3(50, 50, 0));
  const Vec3 home = c->homePoint;
  float farthest = 0.0f;
  uint32_t seed = 12345;
  for (int frame = 0; frame < 3000; ++frame) {
    // A fixed seed makes the walk the same on each run, and the unsigned multiplication wraps by
    // definition. Five values between 0 and 32767 are cut from different bits of the seed for each
    // frame.
    seed = seed * 214013u + 2531011u;
    world_.randoms.push_back(static_cast<int>((seed >> 16) & 0x7FFF));
    world_.randoms.push_back(static_cast<int>((seed >> 8) & 0x7FFF));
    world_.randoms.push_back(static_cast<int>((seed >> 4) & 0x7FFF));
    world_.randoms.push_back(static_cast<int>((seed >> 12) & 0x7FFF));
    world_.randoms.push_back(static_cast<int>((seed >> 2) & 0x7FFF));
    c->Update(33, 0.033f);
    const Vec3& p = c->Position();
    // Measures across the ground and leaves height out, so the limit below says nothing about how
    // high the critter goes.
    farthest = std::max(farthest, std::hypot(p.x - home.x, p.y - home.y));
    // Drops the draws the frame did not use, so the next update begins with its own five.
    world_.randoms.clear();
  }
  EXPECT_GT(farthest, 2.0f) << "it moves";
  EXPECT_LT(farthest, 3.0f * game::WanderingCreatureB::kWanderRange) << "and stays round home";
  EXPECT_FALSE(c->HasDied());
}

TEST_F(WanderTest, ACritterOutOfTheWorldGoesBackToTheOrigin) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Covers NaN and both infinities as well as finite positions that are too far out. NaN needs
  // care in a range check, since comparing it with a limit is false either way.
  const Vec3 cases[] = {Vec3(nan, 0, 0), Vec3(0, inf, 0), Vec3(0, 0, -inf), Vec3(9000, 0, 0), Vec3(0, 0, 1e7f)};
  for (const Vec3& bad : cases) {
    game::WanderingCreatureB c;
    c.SetPosition(bad);
    // Puts the critter in the middle of a walk. The sum checked below may therefore be above 0, as
    // the update that resets it may also take a step, at most 8 * 0.033 = 0.264 at top speed.
    c.stepRemaining = 5.0f;
    c.leafPoint = Vec3(1, 0, 0);
    c.Update(33, 0.033f);
    const Vec3& p = c.Position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_LT(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 1.0f) << bad.x << " " << bad.y << " " << bad.z;
  }
}

TEST_F(WanderTest, TheCritterRecordRoundTripsAndRefusesBadFields) {
  game::CritterRecord r;
  r.feet = Vec3(1.5f, -2.0f, 3.25f);
  r.facing = Vec3(0, -1, 0);
  r.look = "crawler";
  r.zone = core::PackedName::FromText("yard");
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/c.unt"));
    ASSERT_TRUE(game::WriteCritterRecord(s, r));
    ASSERT_TRUE(s.CloseWrite());
  }
  // The bytes of the good record are kept for the last loop, which cuts them short at each
  // possible length.
  testutil::Bytes whole;
  ASSERT_TRUE(fs.GetFile("/c.unt", &whole));
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/c.unt"));
    game::CritterRecord back;
    ASSERT_EQ(game::ReadCritterRecord(s, &back), game::UnitReadResult::kRead);
    EXPECT_EQ(back.feet.z, 3.25f);
    EXPECT_EQ(back.facing.y, -1.0f);
    EXPECT_EQ(back.look, "crawler");
    EXPECT_TRUE(back.zone.Equals(r.zone));
  }
  struct Case {
    const char* name;
    Vec3 feet;
    const char* look;
    game::UnitReadResult result;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"unsafe name", Vec3(0, 0, 0), "../crawler", game::UnitReadResult::kRefused},
      {"empty name", Vec3(0, 0, 0), "", game::UnitReadResult::kRefused},
      {"position not finite", Vec3(nan, 0, 0), "crawler", game::UnitReadResult::kRefused},
  };
  for (const Case& k : cases) {
    // Starts from the good record and changes just the feet and the look, so a refusal comes from
    // the field the case names.
    game::CritterRecord bad = r;
    bad.feet = k.feet;
    bad.look = k.look;
    core::Stream w;
    ASSERT_TRUE(w.OpenWrite("/bad.unt"));
    game::WriteCritterRecord(w, bad);
    // A marker behind the record. A refused record must still be read to its end, otherwise the
    // next ReadInt would return bytes of the record instead of 77.
    w.WriteInt(77);
    ASSERT_TRUE(w.CloseWrite());
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/bad.unt"));
    game::CritterRecord out;
    EXPECT_EQ(game::ReadCritterRecord(s, &out), k.result) << k.name;
    int32_t next = 0;
    EXPECT_TRUE(s.ReadInt(&next) && next == 77) << k.name << ": the stream stays at the next record";
  }
  // Cut anywhere inside: broken, never read beyond.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    // The cuts run from 1 byte to one short of the whole. A record that ends early must be
    // reported as broken and not as refused, because there is no next record to go on to.
    fs.PutFile("/cut.unt", testutil::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    core::Stream s;
    if (!s.OpenRead("/cut.unt")) continue;  // not even the stream's header
    game::CritterRecord out;
    EXPECT_EQ(game::ReadCritterRecord(s, &out), game::UnitReadResult::kBroken) << cut;
  }
}

TEST_F(WanderTest, ACritterWithARefusedRecordDeletesItselfOnRead) {
  game::CritterRecord r;
  r.look = "../crawler";
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/c.unt"));
    game::WriteCritterRecord(s, r);
    ASSERT_TRUE(s.CloseWrite());
  }
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/c.unt"));
  // Must come from new and have no owner here: ReadState deletes the critter when the record is
  // refused, so a smart pointer would free it a second time.
  auto* c = new game::WanderingCreatureC;
  EXPECT_EQ(c->ReadState(s, 3, "terr"), 0) << "deleted itself; not touched again";
  EXPECT_TRUE(Logged("critter record refused"));
}

TEST_F(WanderTest, ACritterNeverThinksCollidesOrDiesOfDamage) {
  auto c = gametest::MakeActor<game::WanderingCreatureB>(Vec3(0, 0, 0));
  // Set directly, with no hit sent. A weak creature below zero would die at its next update, but
  // the critter runs a full second unharmed, with a player there to be noticed.
  c->hitPoints = -50.0f;
  world_.players.push_back({});
  gametest::RunFor(c.get(), 1.0f, 0.033f);
  EXPECT_FALSE(c->HasDied());
  EXPECT_TRUE(world_.reports.empty()) << "no perception";
}

// ---------------------------------------------------------------- the flyer

TEST_F(WanderTest, TheFlyerFiresBurstsOfFifteenAndNeverWaitsForItsInterval) {
  auto c = gametest::MakeActor<game::WanderingCreatureE>(Vec3(0, 0, 0));
  EXPECT_EQ(c->hitPoints, 1500.0f);
  EXPECT_EQ(c->awareness, 0);
  EXPECT_EQ(c->movementMode, 1);
  // The timers and the aim mode are set by hand, so the answer of CanAttack does not hang on what
  // the constructor left in them.
  c->timerA = 0;
  c->timerB = 0;
  c->aimMode = 2;
  float budget = 1.0f;
  ASSERT_EQ(c->CanAttack(Vec3(0, 40, 0), &budget), 1);
  EXPECT_EQ(c->shotSpeed, 300.0f);
  EXPECT_EQ(c->aiState, game::kAiFree) << "no state change";
  int done = 0;
  // CanAttack left the state free; the first FireCycle call moves it to kAiTask, where it stays
  // until the burst is over and the call returns 1. The limit of 100 calls stops a burst that
  // never ends.
  for (int i = 0; i < 100 && !done; ++i) {
    done = c->FireCycle(100);
    if (!done) {
      EXPECT_EQ(c->aiState, game::kAiTask);
    }
  }
  ASSERT_EQ(done, 1);
  EXPECT_EQ(gLaunched.size(), 15u) << "the first burst is the constructor's 15";
  // An odd value, so that a reset by EndAttack would show. EndAttack leaves it alone and has the
  // shot count at 15 for the next burst.
  c->timeSinceAttack = 0.25f;
  EXPECT_EQ(c->EndAttack(), 1);
  EXPECT_EQ(c->timeSinceAttack, 0.25f);
  EXPECT_EQ(c->shotsLeft, 15);
  for (const auto& s : gLaunched) {
    EXPECT_EQ(s.damage, 10.0f);
    EXPECT_EQ(s.impactValue, 5.0f);
  }
}

TEST_F(WanderTest, AFlyerBelowZeroDiesOnlyBackInStateZeroAndLeavesAWaitItCannotEnd) {
  struct Case {
    const char* name;
    int32_t state;
    bool dies;
  };
  const Case cases[] = {
      {"free", game::kAiFree, true},
      {"parked waiting for an animation it never hears of", game::kAiWaitToFree, true},
      {"running a task", game::kAiUnstick, false},
  };
  for (const Case& k : cases) {
    auto c = gametest::MakeActor<game::WanderingCreatureE>(Vec3(0, 0, 0));
    // Takes 1500 hit points to -500. The states are set after the hit, so its own reaction cannot
    // change which case is tested.
    EXPECT_EQ(Hit(*c, 2000.0f), 0);
    EXPECT_LT(c->hitPoints, 0.0f);
    c->aiState = k.state;
    c->subState = k.state;
    // A single update has to do for the parked case: the flyer leaves the wait and dies within the
    // same call.
    c->Update(33, 0.033f);
    EXPECT_EQ(c->HasDied(), k.dies) << k.name;
    if (c->HasDied()) c->AttachToList(nullptr);
    // The sound is expected once in each case, including the one where the flyer lives on, so it
    // does not depend on the death. The events are then cleared, or the next case would count this
    // one's sound too.
    EXPECT_EQ(world_.Count("sound 102"), 1) << k.name;
    world_.events.clear();
  }
}

}  // namespace
