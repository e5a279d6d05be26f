// Spawn-table runs: the count ranges of the three modes, guaranteed objects
// before random ones, one free point each, a scripted run, the counter
// variable, failed set-ups, the spawning switch, and the record's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fake_actor_world.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/game_variable.h"
#include "game/spawn_table.h"
#include "world/navigation_services.h"

namespace {

// Runs spawn tables without setting up real units: FakeSetUp stands in for the set-up step and
// notes each unit's look, point, owner and class in gMade. The fixture installs that hook, count
// mode 0 and a switch that reads gSwitch, while world_ supplies the random numbers, scripted where
// the outcome depends on them. A test fills a table, calls Spawn, then compares gMade, the members
// of target_ and the counter variable. Two plain tests check the count arithmetic and the list of
// kinds on their own, and the last one sends records through a stream.
struct Made {
  std::string look;
  int32_t point;
  int16_t owner;
  int32_t classId;
};

std::vector<Made> gMade;
// Makes the hook refuse before it records anything, so gMade stays empty for such a unit.
bool gSetUpFails = false;
const game::SpawnTable* gTable = nullptr;

bool FakeSetUp(game::Actor& unit, const game::SpawnTable& table, const game::SpawnPoint& point, const char* look,
               int16_t owner) {
  if (gSetUpFails) return false;
  gTable = &table;
  // The distance between the two addresses is the point's index. This holds only while Spawn
  // passes a reference into table.points and not a copy.
  const auto k = static_cast<int32_t>(&point - table.points.data());
  gMade.push_back({look, k, owner, unit.GetClassInfo()->classId});
  unit.zoneName = point.zoneName;
  return true;
}

int32_t gSwitch = 1;

class SpawnTableRunTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    game::DeleteAllGameVariables();
    game::SetSpawnSetUp(&FakeSetUp);
    game::SetSpawnCountMode(0);
    world::ResetNavigationServices();
    world::NavigationServices services = world::GetNavigationServices();
    services.spawningSwitch = [] { return gSwitch; };
    world::SetNavigationServices(services);
    // These globals outlive a test, so each one starts by putting them back.
    gSwitch = 1;
    gMade.clear();
    gSetUpFails = false;
  }
  void TearDown() override {
    // The hook and the count mode belong to the whole process and would otherwise reach into later
    // tests.
    game::SetSpawnSetUp(nullptr);
    game::SetSpawnCountMode(0);
    world::ResetNavigationServices();
    game::DeleteAllGameVariables();
    MemoryFsTest::TearDown();
  }
  // A table of `points` points (point i at x = i) and entries of
  // (kind, guaranteed, threshold).
  static void Fill(game::SpawnTable* t, int32_t mn, int32_t mx, int points,
                   const std::vector<game::SpawnEntry>& entries) {
    t->minCount = mn;
    t->maxCount = mx;
    for (int i = 0; i < points; ++i) {
      game::SpawnPoint p;
      p.position = core::Vec3(static_cast<float>(i), 0.0f, 0.0f);
      p.zoneName = core::PackedName::FromText("yard");
      // Points are appended while entries are replaced, so a table should be filled only once.
      t->points.push_back(std::move(p));
    }
    t->entries = entries;
  }
  // gtest builds a new fixture for each test, so scripted numbers left over from one cannot reach
  // the next.
  gametest::FakeActorWorld world_;
  core::ObjectList target_;
};

TEST(SpawnCountRangeTest, TheThreeModes) {
  struct Case {
    int32_t mode, mn, mx, points, lo, hi;
  };
  // Mode 0 hands back min and max. With 2 to 4 and 10 points, mode 1 gives 5 to 7 and mode 2 gives
  // 8 to 10: the range moves up and keeps its width of 2. With 20 points they give 6 to 8 and 10
  // to 12. A min of 0 in mode 1 keeps the low end at 0, and modes outside 0 to 2 give 0 and 0.
  const Case cases[] = {
      {0, 2, 4, 10, 2, 4},  {1, 2, 4, 10, 5, 7},   {1, 2, 4, 20, 6, 8},  {1, 0, 0, 10, 0, 0},
      {1, 1, 1, 10, 1, 1},  {1, 0, 4, 10, 0, 7},   {2, 2, 4, 10, 8, 10}, {2, 2, 4, 20, 10, 12},
      {3, 2, 4, 10, 0, 0},  {-1, 2, 4, 10, 0, 0},
      // Large counts do not overflow.
      {1, 0, 2000000000, 10, 0, 1000000005}, {2, 1, 2000000000, 5, 5 - 1999999999, 5},
      {1, 0, 1090519042, 10, 0, 545259526},
  };
  for (const Case& c : cases) {
    // No case expects -9, so an output that was never written shows up as a failure.
    int32_t lo = -9, hi = -9;
    game::SpawnCountRange(c.mode, c.mn, c.mx, c.points, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.mode << " " << c.mn << " " << c.mx << " " << c.points;
    EXPECT_EQ(hi, c.hi) << c.mode << " " << c.mn << " " << c.mx << " " << c.points;
  }
}

TEST(SpawnKindsTest, EveryKindMakesAnActorWithAShortLook) {
  for (const game::SpawnKind& k : game::kSpawnKinds) {
    // Creation goes through the registry by class id alone. The set-up hook takes an Actor, so
    // each kind has to be one.
    std::unique_ptr<core::PersistentObject> o(core::ClassRegistry::Create(k.classId));
    ASSERT_NE(o, nullptr) << k.classId;
    EXPECT_TRUE(core::ClassRegistry::IsKindOf(o.get(), game::kActorClassId)) << k.classId;
    // Descriptions carry a look by its 8-character name.
    EXPECT_LE(std::string(k.look).size(), 8u) << k.look;
  }
}

TEST_F(SpawnTableRunTest, TwoGuaranteedObjectsAndNoRandomOne) {
  game::SpawnTable t;
  // The count is exactly 2 and the two guaranteed objects use it up, which leaves nothing to pick
  // at random.
  Fill(&t, 2, 2, 6, {{0, 0, 1, 0.5f}, {2, 0, 1, 1.0f}});
  t.Spawn(&target_, 77);
  ASSERT_EQ(gMade.size(), 2u);
  EXPECT_EQ(gMade[0].look, game::kSpawnKinds[0].look);
  EXPECT_EQ(gMade[1].look, game::kSpawnKinds[2].look);
  EXPECT_EQ(gMade[0].owner, 77);
  EXPECT_NE(gMade[0].point, gMade[1].point) << "each on its own point";
  EXPECT_EQ(target_.CountMembers(), 2);
  EXPECT_EQ(game::ReadGameVariable(game::kSpawnCounterVariable), 2);
}

TEST_F(SpawnTableRunTest, GuaranteedObjectsBeyondTheCountAreAllMade) {
  game::SpawnTable t;
  // The count is 1, but 2 + 1 objects are guaranteed. All three are made, in the order of the
  // entries, so the count does not cap them.
  Fill(&t, 1, 1, 6, {{1, 0, 2, 0.5f}, {3, 0, 1, 1.0f}});
  t.Spawn(&target_, 1);
  ASSERT_EQ(gMade.size(), 3u);
  EXPECT_EQ(gMade[0].look, game::kSpawnKinds[1].look);
  EXPECT_EQ(gMade[1].look, game::kSpawnKinds[1].look);
  EXPECT_EQ(gMade[2].look, game::kSpawnKinds[3].look);
}

TEST_F(SpawnTableRunTest, MoreObjectsThanPointsFillEachPointOnce) {
  game::SpawnTable t;
  // Five are wanted and there are three points; a point takes one object, so the run stops at
  // three.
  Fill(&t, 5, 5, 3, {{0, 0, 0, 1.0f}});
  // The generator keeps answering the same point: the run still ends.
  world_.randomDefault = 4;
  t.Spawn(&target_, 1);
  ASSERT_EQ(gMade.size(), 3u);
  std::vector<bool> seen(3, false);
  for (const Made& m : gMade) {
    // The range is asserted before the index is used, since a wrong point would reach outside the
    // vector.
    ASSERT_GE(m.point, 0);
    ASSERT_LT(m.point, 3);
    EXPECT_FALSE(seen[static_cast<size_t>(m.point)]) << m.point;
    seen[static_cast<size_t>(m.point)] = true;
  }
}

TEST_F(SpawnTableRunTest, AScriptedRunPicksCountPointsAndKinds) {
  game::SpawnTable t;
  // Thresholds act as upper bounds in entry order: 16384 / 32767 is just over 0.5, above 0.25 but
  // not above 1.0, so it selects the second entry. 100 / 32767 is about 0.003 and selects the
  // first.
  Fill(&t, 1, 3, 4, {{4, 0, 0, 0.25f}, {6, 0, 0, 1.0f}});
  // Count 1 + 1 % 3 = 2; selector 0.5 (the second entry) on point 2;
  // selector 0.003 (the first entry) on point 2 again (taken), then 0.
  // The crawler of the second entry draws three values of its own (its hit
  // points, speed and hit points again).
  world_.randoms = {1, 16384, 2, 100, 100, 100, 2, 0};
  t.Spawn(&target_, 9);
  ASSERT_EQ(gMade.size(), 2u);
  EXPECT_EQ(gMade[0].point, 2);
  EXPECT_EQ(gMade[0].look, game::kSpawnKinds[6].look);
  EXPECT_EQ(gMade[0].classId, game::kSpawnKinds[6].classId);
  EXPECT_EQ(gMade[1].point, 0);
  EXPECT_EQ(gMade[1].look, game::kSpawnKinds[4].look);
  // An empty script shows that the run drew no fewer numbers than were laid out; a skipped draw
  // would leave some behind.
  EXPECT_TRUE(world_.randoms.empty());
  EXPECT_EQ(target_.CountMembers(), 2);
}

TEST_F(SpawnTableRunTest, SelectorsAboveEveryThresholdAndFailedSetUpsMakeNothing) {
  game::SpawnTable t;
  Fill(&t, 2, 2, 4, {{0, 0, 0, 0.5f}});
  world_.randoms = {0, 32767, 0, 32767, 1};  // selectors of 1.0: above 0.5
  t.Spawn(&target_, 1);
  EXPECT_TRUE(gMade.empty());
  gSetUpFails = true;
  game::SpawnTable g;
  // A guaranteed entry, so the unit is made without depending on a selector and the failure can
  // only come from set-up.
  Fill(&g, 1, 1, 4, {{0, 0, 1, 1.0f}});
  g.Spawn(&target_, 1);
  EXPECT_EQ(target_.CountMembers(), 0) << "a unit whose set-up failed is deleted";
  // The variable was cleared in SetUp and neither run kept a unit, so failed units are not
  // counted.
  EXPECT_EQ(game::ReadGameVariable(game::kSpawnCounterVariable), 0);
}

TEST_F(SpawnTableRunTest, NoRunWhileSpawningIsOffWithoutPointsOrOutOfMode) {
  game::SpawnTable t;
  Fill(&t, 2, 2, 4, {{0, 0, 0, 1.0f}});
  gSwitch = 0;
  t.Spawn(&target_, 1);
  EXPECT_TRUE(gMade.empty());
  gSwitch = 1;
  // Mode 5 has no count range, so nothing is made although the switch is on and points exist.
  game::SetSpawnCountMode(5);
  t.Spawn(&target_, 1);
  EXPECT_TRUE(gMade.empty());
  game::SetSpawnCountMode(0);
  game::SpawnTable none;
  // Even a guaranteed object needs a point to stand on.
  Fill(&none, 3, 3, 0, {{0, 0, 1, 1.0f}});
  none.Spawn(&target_, 1);
  EXPECT_TRUE(gMade.empty());
  // The same table now makes its two, so the empty results above came from the switch and the mode
  // and not from the table.
  t.Spawn(&target_, 1);
  EXPECT_EQ(gMade.size(), 2u);
}

TEST_F(SpawnTableRunTest, RouteNamesLoseTheirFirstFiveCharacters) {
  game::SpawnTable t;
  // Without a route name the answer is null; a name of exactly five characters gives an empty
  // string instead. Callers have to tell the two apart.
  EXPECT_EQ(t.UnitRouteName(), nullptr);
  t.hasRouteName = true;
  t.routeName = "yard_";
  EXPECT_STREQ(t.UnitRouteName(), "");
  t.routeName = "yard_loop";
  EXPECT_STREQ(t.UnitRouteName(), "loop");
}

TEST_F(SpawnTableRunTest, TheRecordRefusesAMaxBelowItsMinAndUnsafeRoutes) {
  struct Case {
    const char* name;
    int32_t mn, mx;
    const char* route;
    bool refused;
  };
  // Each refused case breaks one rule and is otherwise sound, so a failure points at that rule. A
  // max of 3 with a min of 1 passes, while 2 with a min of 3 does not.
  const Case cases[] = {
      {"a sound table", 1, 3, "yard_loop", false},
      {"a five-character route", 0, 0, "yard_", false},
      {"max below min", 3, 2, "yard_loop", true},
      {"a negative min", -1, 2, "yard_loop", true},
      {"a max past the most points a table holds", 1, game::kMaxSpawnRecords + 1, "yard_loop", true},
      {"a route out of its directory", 1, 2, "yard_../up", true},
  };
  for (const Case& c : cases) {
    game::SpawnTable t;
    t.SetName("t");
    t.minCount = c.mn;
    t.maxCount = c.mx;
    t.hasRouteName = true;
    t.routeName = c.route;
    {
      core::Stream s;
      ASSERT_TRUE(s.OpenWrite("/t.bin"));
      ASSERT_TRUE(s.WriteObject(&t));
      ASSERT_TRUE(s.CloseWrite());
    }
    core::Stream in;
    ASSERT_TRUE(in.OpenRead("/t.bin"));
    game::SpawnTable* back = nullptr;
    in.ReadObjectAs<game::SpawnTable>(&back);
    std::unique_ptr<game::SpawnTable> owned(back);
    // Bad values are written without complaint and are caught on reading, where they put the
    // stream in its failed state.
    EXPECT_EQ(in.Failed(), c.refused) << c.name;
    if (!c.refused) {
      ASSERT_NE(back, nullptr) << c.name;
      EXPECT_EQ(back->routeName, c.route) << c.name;
    }
  }
}

}  // namespace
