// The sample world's territory: the guards' spawn node, its graph of the
// three zones with their budgets, delays, path and table, and a player slot
// in the yard that brings a path unit of the sample's look on the patrol
// path, owned by the controller; it enters the yard once the yard is loaded
// and comes back when the yard lets it go. The works' table places its units
// on the route posts of the works, beside a player there.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "../../tools/make_sample/passage_samples.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/game_variable.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/spawn_table.h"
#include "game/task_makers.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "render/anim_player.h"
#include "support/log_capture.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "../../tools/make_sample/sample_zone_layout.h"

namespace {

testutil::Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return testutil::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class MatchSampleTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    std::vector<std::pair<std::string, testutil::Bytes>> files;
    const std::filesystem::path sample(GAME_SAMPLE_DIR);
    for (const char* dir : {"zones", "worldbsp", "misc", "sprites", "protos", "paths"}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(sample / dir)) {
        if (entry.is_regular_file()) {
          files.emplace_back(std::filesystem::relative(entry.path(), sample).string(), ReadHostFile(entry.path()));
        }
      }
    }
    MemoryFsTest::SetUp();
    for (auto& [name, bytes] : files) fs.PutFile("/d/" + name, std::move(bytes));
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    world::ZoneServices zoneServices;
    zoneServices.applyDeferredCollisionInserts = &world::ApplyDeferredCollisionInserts;
    world::SetZoneServices(zoneServices);
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::InitZoneLoading();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    ASSERT_EQ(core::InitLoader(), 1);
    world::InitWorld();
    render::InstallAnimPlayerServices();
    world::ResetNavigationServices();
    game::InstallNavigationServices();
    game::MatchServices s;
    s.zoneLive = [](const core::PackedName& zone) { return std::string(zone.ToString()) == "yard"; };
    s.send = [](std::span<const uint8_t>) { return 1; };
    s.localIndex = [] { return 0; };
    game::SetMatchServices(s);
  }
  void TearDown() override {
    delete controller_;
    game::ResetMatchServices();
    world::ShutdownWorld();
    core::StopLoader();
    world::RunDeferredCalls();
    world::CollisionTree::Clear();
    core::ResetObjectListsForTests();
    world::FreeZoneGraphTable();
    world::FreeBspPools();
    world::ResetZoneServices();
    world::ResetNavigationServices();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    MemoryFsTest::TearDown();
  }
  // Tells the controller that one player stands at `at`, in node `node`.
  void PlayerAt(int32_t node, const core::Vec3& at) {
    std::vector<uint8_t> m(12 + 24, 0);
    net::WriteNetMessageHeader(m.data(), {0x0120, 36, net::kMsgSlotGroupContents, false});
    net::PutU16(m.data() + 4, 1);
    net::PutU16(m.data() + 6, 1);
    net::PutU32(m.data() + 8, 1);
    net::PutF32(m.data() + 12 + 4, at.x);
    net::PutF32(m.data() + 12 + 8, at.y);
    net::PutF32(m.data() + 12 + 12, at.z);
    net::PutI32(m.data() + 12 + 20, node);
    controller_->HandleNetMessage(m.data(), static_cast<int>(m.size()), 0);
    ASSERT_EQ(controller_->primaryPresent[0], 1);
  }
  // The controller's units, in list order.
  std::vector<game::Actor*> Units() const {
    std::vector<game::Actor*> units;
    for (core::NamedNode* n = controller_->Units()->FirstMember(); n; n = controller_->Units()->MemberAfter(n)) {
      if (core::ClassRegistry::IsKindOf(n, game::kActorClassId)) units.push_back(static_cast<game::Actor*>(n));
    }
    return units;
  }
  game::PathCreature* PathUnit() const {
    for (game::Actor* a : Units()) {
      if (core::ClassRegistry::IsExactly(a, game::kPathCreatureClassId)) return static_cast<game::PathCreature*>(a);
    }
    return nullptr;
  }
  gametest::FakeActorWorld world_;
  game::MatchController* controller_ = nullptr;
};

TEST_F(MatchSampleTest, AUnitOfTheYardsPathComesForAPlayerInTheYard) {
  controller_ = new game::MatchController();
  controller_->Start(0x0120, core::PackedName::FromText(sample::kGuardSpawnNodeName));
  ASSERT_NE(controller_->HomeNode(), nullptr);
  ASSERT_NE(controller_->Graph(), nullptr);
  ASSERT_EQ(controller_->NodeCount(), 3);
  EXPECT_EQ(controller_->HomeNode()->SpawnTableCount(), sample::kGuardTables);
  EXPECT_EQ(controller_->HomeNode()->FindSpawnTable("^boss"), sample::kGuardTables - 1);
  auto* yard = static_cast<world::NamedZoneNode*>(controller_->Graph()->GetEntry(0));
  EXPECT_STREQ(yard->GetNameId()->ToString(), "yard");
  EXPECT_EQ(yard->IntValue(), 2);
  EXPECT_EQ(yard->FloatValue(), 5.0f);
  EXPECT_STREQ(yard->GetPathName(0), "patrol");
  auto* works = static_cast<world::NamedZoneNode*>(controller_->Graph()->GetEntry(1));
  EXPECT_STREQ(works->GetSpawnTableName(0), "works");

  // A player in the yard: after the first second's pass and the yard's 5 s
  // delay, a path unit stands at the start of the patrol path.
  PlayerAt(0, sample::WorldAt(core::Vec3(5.0f, 5.0f, 0.0f)));
  for (int frame = 0; frame < 70 && !PathUnit(); ++frame) controller_->Update(100, 0.1f);
  game::PathCreature* unit = PathUnit();
  ASSERT_NE(unit, nullptr) << "a unit came";
  EXPECT_EQ(unit->ownerAddress, 0x0120);
  EXPECT_EQ(unit->nodeIndex, 0);
  EXPECT_STREQ(unit->zoneName.ToString(), "yard");
  ASSERT_NE(unit->Follower(), nullptr);
  EXPECT_NE(unit->model, nullptr) << "it wears the sample's look";
  EXPECT_TRUE(controller_->Node(0).flags & game::kNodeBusy) << "busy while the unit lives";

  // Once the yard is loaded the unit joins it.
  world::Zone* zone = world::FindOrLoadZone("yard", true);
  ASSERT_NE(zone, nullptr);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(zone->IsLoaded() && world::CountDeferredCalls() == 0) && std::chrono::steady_clock::now() < limit) {
    world::RunDeferredCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  world::RunDeferredCalls();
  ASSERT_TRUE(zone->IsLoaded());
  controller_->Update(100, 0.1f);
  EXPECT_EQ(PathUnit(), nullptr);
  EXPECT_EQ(unit->List(), zone->GetMemberList());
  EXPECT_EQ(unit->GetZone(), zone);
  // The zone unloading hands it back to the controller (registered under its
  // address by the start).
  ASSERT_EQ(world::FindWorldObject(0x0120), controller_);
  game::AttachToOwnerMatch(unit);
  EXPECT_EQ(unit->List(), controller_->Units());
  EXPECT_STREQ(unit->zoneName.ToString(), "yard");
}

// The works' table: its points stand on the route posts of the works' east
// half, so each unit it places finds its place in the works' graph. The
// start runs it once; a player in the works brings another run after the
// delay, and every unit stands on a point of the table, near the player.
TEST_F(MatchSampleTest, TheWorksTablePlacesItsUnitsNearAPlayerInTheWorks) {
  const int32_t spawnedBefore = game::ReadGameVariable(game::kSpawnCounterVariable);
  controller_ = new game::MatchController();
  controller_->Start(0x0120, core::PackedName::FromText(sample::kGuardSpawnNodeName));
  ASSERT_NE(controller_->HomeNode(), nullptr);
  const int32_t t = controller_->HomeNode()->FindSpawnTable("works");
  ASSERT_GE(t, 0);
  core::PersistentObject* stored = controller_->HomeNode()->SpawnTables()[static_cast<size_t>(t)].get();
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(stored, game::kSpawnTableClassId));
  const auto* table = static_cast<const game::SpawnTable*>(stored);
  ASSERT_EQ(static_cast<int32_t>(table->points.size()), sample::kWorksTablePoints);
  const core::Vec3 player = sample::WorldAt(core::Vec3(sample::Scaled(34.0f), sample::Scaled(5.0f), 0.0f));
  auto checkUnits = [&](const std::vector<game::Actor*>& units) {
    std::vector<int> onPoint(table->points.size(), 0);
    for (game::Actor* a : units) {
      SCOPED_TRACE(a->ClassName());
      EXPECT_STREQ(a->zoneName.ToString(), "works");
      EXPECT_NE(a->model, nullptr) << "it wears its kind's look";
      ASSERT_NE(a->RouteNode(), nullptr);
      world::ZoneNode* post = const_cast<world::NamedRef*>(a->RouteNode())->ResolveNode(nullptr);
      EXPECT_NE(post, nullptr) << "its point names a post of the works";
      size_t k = 0;
      while (k < table->points.size() &&
             !(a->Position().x == table->points[k].position.x && a->Position().y == table->points[k].position.y)) {
        ++k;
      }
      ASSERT_LT(k, table->points.size()) << "it stands on a point of the table";
      ++onPoint[k];
      EXPECT_LT(std::hypot(a->Position().x - player.x, a->Position().y - player.y), sample::Scaled(5.0f));
    }
    for (int c : onPoint) EXPECT_LE(c, 1) << "one unit per point in a run";
  };
  // The start runs every table; the works' own units stand on its points.
  auto onTable = [&](const std::vector<game::Actor*>& units) {
    std::vector<game::Actor*> mine;
    for (game::Actor* a : units) {
      if (core::ClassRegistry::IsExactly(a, game::kPathCreatureClassId) || !a->zoneName.Equals(table->points[0].zoneName)) {
        continue;
      }
      for (const game::SpawnPoint& p : table->points) {
        if (a->Position().x == p.position.x && a->Position().y == p.position.y) {
          mine.push_back(a);
          break;
        }
      }
    }
    return mine;
  };
  const std::vector<game::Actor*> first = onTable(Units());
  ASSERT_GE(static_cast<int32_t>(first.size()), table->minCount) << "the start's run placed units";
  ASSERT_LE(static_cast<int32_t>(first.size()), table->maxCount);
  checkUnits(first);
  EXPECT_EQ(game::ReadGameVariable(game::kSpawnCounterVariable), spawnedBefore + static_cast<int32_t>(Units().size()));

  // A player in the works: its table runs again after the delay (and the
  // yard next door, live, sends a unit of its path as well).
  auto tableUnits = [&] { return onTable(Units()); };
  PlayerAt(1, player);
  for (int frame = 0; frame < 200 && tableUnits().size() == first.size(); ++frame) controller_->Update(100, 0.1f);
  const std::vector<game::Actor*> all = tableUnits();
  ASSERT_GT(all.size(), first.size()) << "the player's table run placed units";
  ASSERT_LE(static_cast<int32_t>(all.size()), static_cast<int32_t>(first.size()) + table->maxCount);
  checkUnits(std::vector<game::Actor*>(all.begin() + static_cast<long>(first.size()), all.end()));
}

// A saved game keeps the units the territory's tables placed: each unit that
// walked a patrol path before the save walks the same path after the load
// (the route units of the works and the yard's runners), and no path is
// missing on the way.
TEST_F(MatchSampleTest, SavedUnitsOfTheTablesWalkTheirPatrolPathsAgainAfterTheLoad) {
  controller_ = new game::MatchController();
  controller_->Start(0x0120, core::PackedName::FromText(sample::kGuardSpawnNodeName));
  ASSERT_NE(controller_->HomeNode(), nullptr);
  std::vector<std::string> before;
  for (game::Actor* a : Units()) {
    if (a->PatrolPath()) before.push_back(std::string(a->ClassName()) + " " + a->PatrolPath()->Name());
  }
  ASSERT_FALSE(before.empty()) << "the start's run placed units that patrol";
  ASSERT_TRUE(fs.MakeDirectory("/d/saved"));
  ASSERT_TRUE(controller_->SavePlayerUnits("/d/saved"));
  const size_t unitCount = Units().size();
  delete controller_;
  controller_ = nullptr;

  test_support::LogCapture log;
  log.Start();
  game::MatchController again;
  again.SetName(sample::kGuardSpawnNodeName);
  ASSERT_TRUE(again.LoadPlayerUnits("/d/saved"));
  std::vector<std::string> after;
  size_t loaded = 0;
  for (core::NamedNode* n = again.Units()->FirstMember(); n; n = again.Units()->MemberAfter(n)) {
    ++loaded;
    auto* a = static_cast<game::Actor*>(n);
    if (a->PatrolPath()) after.push_back(std::string(a->ClassName()) + " " + a->PatrolPath()->Name());
  }
  EXPECT_EQ(loaded, unitCount);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(log.Has("not found"));
  EXPECT_FALSE(log.Has("no patrol path"));
}

}  // namespace
