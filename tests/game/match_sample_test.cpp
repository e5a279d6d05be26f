// The sample world's territory: the guards' spawn node, its graph of the
// three zones with their budgets, delays, path and table, and a player slot
// in the yard that brings a path unit of the sample's look on the patrol
// path, owned by the controller; it enters the yard once the yard is loaded
// and comes back when the yard lets it go.
#include <gtest/gtest.h>

#include <chrono>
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
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/spawn_table.h"
#include "game/task_makers.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "render/anim_player.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/path_follower.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_graph.h"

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
  gametest::FakeActorWorld world_;
  game::MatchController* controller_ = nullptr;
};

TEST_F(MatchSampleTest, AUnitOfTheYardsPathComesForAPlayerInTheYard) {
  controller_ = new game::MatchController();
  controller_->Start(0x0120, core::PackedName::FromText(sample::kGuardSpawnNodeName));
  ASSERT_NE(controller_->HomeNode(), nullptr);
  ASSERT_NE(controller_->Graph(), nullptr);
  ASSERT_EQ(controller_->NodeCount(), 3);
  EXPECT_EQ(controller_->HomeNode()->SpawnTableCount(), 2);
  EXPECT_EQ(controller_->HomeNode()->FindSpawnTable("^boss"), 1);
  auto* yard = static_cast<world::NamedZoneNode*>(controller_->Graph()->GetEntry(0));
  EXPECT_STREQ(yard->GetNameId()->ToString(), "yard");
  EXPECT_EQ(yard->IntValue(), 2);
  EXPECT_EQ(yard->FloatValue(), 5.0f);
  EXPECT_STREQ(yard->GetPathName(0), "patrol");
  auto* works = static_cast<world::NamedZoneNode*>(controller_->Graph()->GetEntry(1));
  EXPECT_STREQ(works->GetSpawnTableName(0), "works");

  // A player in the yard: after the first second's pass and the yard's 5 s
  // delay, a path unit stands at the start of the patrol path.
  std::vector<uint8_t> m(12 + 24, 0);
  net::WriteNetMessageHeader(m.data(), {0x0120, 36, net::kMsgSlotGroupContents, false});
  net::PutU16(m.data() + 4, 1);
  net::PutU16(m.data() + 6, 1);
  net::PutU32(m.data() + 8, 1);
  net::PutI32(m.data() + 12 + 20, 0);
  controller_->HandleNetMessage(m.data(), static_cast<int>(m.size()), 0);
  ASSERT_EQ(controller_->primaryPresent[0], 1);
  for (int frame = 0; frame < 70 && controller_->Units()->IsEmpty(); ++frame) controller_->Update(100, 0.1f);
  core::NamedNode* first = controller_->Units()->FirstMember();
  ASSERT_NE(first, nullptr) << "a unit came";
  ASSERT_TRUE(core::ClassRegistry::IsExactly(first, game::kPathCreatureClassId));
  auto* unit = static_cast<game::PathCreature*>(first);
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
  EXPECT_TRUE(controller_->Units()->IsEmpty());
  EXPECT_EQ(unit->List(), zone->GetMemberList());
  EXPECT_EQ(unit->GetZone(), zone);
  // The zone unloading hands it back to the controller (registered under its
  // address by the start).
  ASSERT_EQ(world::FindWorldObject(0x0120), controller_);
  game::AttachToOwnerMatch(unit);
  EXPECT_EQ(unit->List(), controller_->Units());
  EXPECT_STREQ(unit->zoneName.ToString(), "yard");
}

}  // namespace
