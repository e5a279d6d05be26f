// What the sample-world tests of the creature classes share: reading a file
// of the built sample from the host, an actor world that is the real one
// except that it writes down what it would send to the clients, and a
// fixture that serves the built sample from the memory file system with the
// zone, loader and navigation services a creature needs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/data_sources.h"
#include "core/loader.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/vec3.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/event_link.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/player_slot.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/world_test_util.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace gametest {

inline testutil::Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return testutil::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class RecordingWorld : public game::ActorWorld {
 public:
  void PlaySound(int32_t id, const core::Vec3&) override { events.push_back("sound " + std::to_string(id)); }
  void SendEffectWithCue(world::Zone*, float, const core::Vec3&, int32_t, const char* name) override {
    events.push_back(std::string("effect ") + (name ? name : "-"));
  }
  void SpawnDebris(world::Zone*, int32_t material, const core::Vec3&, int32_t count, const char*) override {
    events.push_back("debris " + std::to_string(material) + " " + std::to_string(count));
  }
  void FireShot(game::Actor*, const game::ActorShot& shot) override {
    events.push_back("shot");
    shots.push_back(shot);
  }
  void CountUp(const char*) override {}
  int Count(const std::string& prefix) const {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  std::vector<std::string> events;
  std::vector<game::ActorShot> shots;
};

// The built sample under /d, with every directory a creature test reads.
// Derived fixtures call this SetUp first (and return on a fatal failure) and
// this TearDown last.
class SampleWorldTest : public worldtest::WorldTest {
 protected:
  // A creature of the sample in the zone at the feet, facing +x, with its look.
  void Put(game::Actor& a, world::Zone* zone, const core::Vec3& feet, const char* look) {
    a.world::PlacedObject::SetZone(zone);
    auto anim = std::make_unique<render::AnimPlayer>(true);
    anim->SetSpriteSet(render::FindOrLoadSpriteSet(look, 0));
    anim->SetOwner(&a);
    a.SetAnimPlayer(std::move(anim));
    world::OwnedRef node(zone->FindNodeAt(core::Vec3(feet.x, feet.y, 1.5f)));
    ASSERT_NE(node, nullptr);
    game::ActorPlacement record;
    record.position = feet;
    record.direction = core::Vec3(1.0f, 0.0f, 0.0f);
    record.routeNode = node.get();
    a.PlaceAt(record);
    a.zoneName = zone->GetNameId();
  }

  void SetUp() override {
    std::vector<std::pair<std::string, testutil::Bytes>> files;
    const std::filesystem::path sample(GAME_SAMPLE_DIR);
    for (const char* dir : {"zones", "worldbsp", "misc", "sprites", "paths", "protos", "props", "save"}) {
      if (!std::filesystem::is_directory(sample / dir)) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(sample / dir)) {
        if (entry.is_regular_file()) {
          files.emplace_back(std::filesystem::relative(entry.path(), sample).string(), ReadHostFile(entry.path()));
        }
      }
    }
    WorldTest::SetUp();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/misc");
    fs.MakeDirectory("/d/misc/WORLD");
    for (auto& [name, bytes] : files) {
      const std::filesystem::path path = std::filesystem::path("/d") / name;
      std::vector<std::filesystem::path> parents;
      for (auto dir = path.parent_path(); dir != "/d" && dir != dir.root_path(); dir = dir.parent_path()) {
        parents.push_back(dir);
      }
      for (auto it = parents.rbegin(); it != parents.rend(); ++it) fs.MakeDirectory(it->string());
      fs.PutFile(path.string(), std::move(bytes));
    }
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    world::ZoneServices zoneServices;
    zoneServices.applyDeferredCollisionInserts = &world::ApplyDeferredCollisionInserts;
    world::SetZoneServices(zoneServices);
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    // The works' floor plates carry event links, which the game reads as it
    // does at start-up.
    game::InstallEventLinkServices();
    world::InitZoneLoading();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    ASSERT_EQ(core::InitLoader(), 1);
    game::ResetRouteTaskKindsForTests();
    game::CreateRouteTaskKinds();
    game::CreateBuiltinTaskKinds();
    game::BuildNoticeTable();
    world::ResetNavigationServices();
    game::InstallNavigationServices();
    game::SetActorWorld(&world_);
    net::CreatePlayerSlots();
  }
  void TearDown() override {
    game::SetActorWorld(nullptr);
    world::ResetNavigationServices();
    net::FreePlayerSlots();
    core::StopLoader();
    world::RunDeferredCalls();
    world::SetCurrentZone(nullptr);
    world::CollisionTree::Clear();
    core::ResetObjectListsForTests();
    world::FreeZoneGraphTable();
    world::FreeBspPools();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    world::ResetZoneServices();
    WorldTest::TearDown();
  }
  // The zone loaded with its deferred work done, or null after ten seconds.
  static world::Zone* LoadZone(const char* name) {
    world::Zone* zone = world::FindOrLoadZone(name, true);
    if (!zone) return nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(zone->IsLoaded() && world::CountDeferredCalls() == 0) && std::chrono::steady_clock::now() < limit) {
      world::RunDeferredCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    world::RunDeferredCalls();
    return zone->IsLoaded() ? zone : nullptr;
  }
  RecordingWorld world_;
};

}  // namespace gametest
