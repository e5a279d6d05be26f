// The collision world over the sample world's real zones: an actor walking
// from the yard through the portal into the works and back, and ray queries
// against the current zone's world tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "collision_test_util.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "game/event_link.h"
#include "world/bsp_pools.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/deferred_call.h"
#include "world/model_group.h"
#include "world/ray_query.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world_test_util.h"

namespace collisiontest {
namespace {

// Copies the sample world's files from disk into the test's file system, loads zones through the
// real loader, and checks movement and traces against them. SetUp brings up collision, zone and
// data services before starting the loader, and TearDown stops the loader before anything it may
// use is freed. LoadZone turns the background load into a blocking call, so a test body can use a
// zone's trees at once. The tests then move an actor across portals, run ray queries against the
// current zone, and trace the world trees directly.
worldtest::Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return worldtest::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class CollisionZoneTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    std::vector<std::pair<std::string, worldtest::Bytes>> files;
    const std::filesystem::path sample(GAME_SAMPLE_DIR);
    for (const char* dir : {"zones", "worldbsp", "misc"}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(sample / dir)) {
        if (entry.is_regular_file()) {
          // Names are kept relative to the sample directory, so a file under zones ends up under
          // /d/zones below.
          files.emplace_back(std::filesystem::relative(entry.path(), sample).string(), ReadHostFile(entry.path()));
        }
      }
    }
    WorldTest::SetUp();
    // Parents come before their children in this list, and the directories exist before files are
    // put into them.
    for (const char* dir : {"/d", "/d/zones", "/d/worldbsp", "/d/misc", "/d/misc/WORLD"}) fs.MakeDirectory(dir);
    for (auto& [name, bytes] : files) fs.PutFile("/d/" + name, std::move(bytes));
    world::ResetCollisionServices();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    world::ZoneServices zoneServices;
    // Zone code reaches the collision world through this hook, so it is set before a zone can
    // load.
    zoneServices.applyDeferredCollisionInserts = &world::ApplyDeferredCollisionInserts;
    world::SetZoneServices(zoneServices);
    // The data directory is set before the data sources are created, and both are ready before the
    // zone graphs are read.
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    // The works' floor plates carry event links, which the game reads as it
    // does at start-up.
    game::InstallEventLinkServices();
    world::InitZoneLoading();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    core::EnableLoadWaitLog();
    ASSERT_EQ(core::InitLoader(), 1);
  }
  void TearDown() override {
    // With the loader stopped first, no load is under way while the remaining deferred calls are
    // run and the zones' lists, graphs and pools are torn down.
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
  // Returns the zone once it is loaded, or null when it cannot be found or is not loaded within
  // ten seconds.
  world::Zone* LoadZone(const char* name) {
    world::Zone* zone = world::FindOrLoadZone(name, true);
    if (!zone) return nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Being loaded is not enough: calls may still wait in the deferred queue. Each turn runs them
    // on this thread and then sleeps for a millisecond, so the loader can get on with its work.
    while (!(zone->IsLoaded() && world::CountDeferredCalls() == 0) && std::chrono::steady_clock::now() < limit) {
      world::RunDeferredCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop can end on the time limit with calls still queued, so they are run once more before
    // the zone is judged.
    world::RunDeferredCalls();
    return zone->IsLoaded() ? zone : nullptr;
  }
};

TEST_F(CollisionZoneTest, AnActorWalksFromTheYardIntoTheWorks) {
  REQUIRE_ROLE(ActorProbe);
  world::Zone* yard = LoadZone("yard");
  // Both zones are loaded before the actor moves, so the far side of the portal is there when it
  // crosses.
  world::Zone* works = LoadZone("works");
  ASSERT_TRUE(yard && works);
  ASSERT_TRUE(yard->GetPortalBsp());
  const float wall = sample::WorldX(sample::kWorldZoneLength);
  ActorProbe actor(Vec3(wall - 2.0f, sample::WorldY(sample::Scaled(5.0f)), 1.5f), Vec3(1, 1, 2));
  actor.SetZone(yard);
  // Measured from the wall, the actor's centre goes from -2 to -1, then to +1 and back to -2. The
  // zone changes on the second and third moves, which cross the wall, and not on the first.
  actor.Translate(Vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(actor.GetZone(), yard);
  actor.Translate(Vec3(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(actor.GetZone(), works) << "through the portal in the shared wall";
  actor.Translate(Vec3(-3.0f, 0.0f, 0.0f));
  EXPECT_EQ(actor.GetZone(), yard) << "and back";
  // This move runs parallel to the shared wall, so it must leave the zone as it is.
  actor.Translate(Vec3(0.0f, 3.0f, 0.0f));
  EXPECT_EQ(actor.GetZone(), yard);
}

TEST_F(CollisionZoneTest, AnActorWalksOnFromTheWorksIntoTheArena) {
  REQUIRE_ROLE(ActorProbe);
  world::Zone* works = LoadZone("works");
  world::Zone* arena = LoadZone("arena");
  ASSERT_TRUE(works && arena);
  ASSERT_TRUE(works->GetPortalBsp());
  const float wall = sample::WorldX(2.0f * sample::kWorldZoneLength);
  ActorProbe actor(Vec3(wall - 2.0f, sample::WorldY(sample::Scaled(5.0f)), 4.0f), Vec3(0.9f, 0.9f, 3.25f));
  actor.SetZone(works);
  // Thirty steps of 0.125 add up to 3.75, from 2 before the wall to 1.75 beyond it. The box is
  // 0.45 deep ahead of its centre, so it spends several steps overlapping the wall's plane before
  // the centre crosses, which one long move would not show.
  for (int i = 0; i < 30; ++i) actor.Translate(Vec3(0.125f, 0.0f, 0.0f));
  EXPECT_EQ(actor.GetZone(), arena) << "through the portal in the shared wall";
  core::Vec3 at;
  actor.GetPosition(&at);
  // The zone alone does not prove that the actor got through, so its position is checked too.
  EXPECT_GT(at.x, wall) << "not held at the wall";
}

TEST_F(CollisionZoneTest, RaysUseTheCurrentZonesWorldTree) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_TRUE(yard);
  // The query is given no tree, so the floor can be hit only through the current zone.
  world::SetCurrentZone(yard);
  Probe crate(sample::WorldAt(Vec3(10.0f, 5.0f, 1.0f)), Vec3(1, 1, 1));
  world::RayQuery down;
  // This ray starts at x 4, clear of the crate at 9.5 to 10.5, and ends below the floor, so the
  // first thing it meets is a world polygon.
  down.Set(sample::WorldAt(Vec3(4.0f, 5.0f, 2.0f)), sample::WorldAt(Vec3(4.0f, 5.0f, -5.0f)), nullptr, 1);
  ASSERT_EQ(down.Run(nullptr), 1);
  EXPECT_EQ(down.result, world::RayQuery::kPolygon);
  EXPECT_NEAR(down.hitPoint.z, 0.0f, 1e-4f) << "the floor";
  world::RayQuery along;
  along.Set(sample::WorldAt(Vec3(4.0f, 5.0f, 1.0f)), sample::WorldAt(Vec3(30.0f, 5.0f, 1.0f)), nullptr, 1);
  ASSERT_EQ(along.Run(nullptr), 1);
  EXPECT_EQ(along.result, world::RayQuery::kObject);
  EXPECT_EQ(along.hitObject, &crate);
  // The crate is one unit wide around x 10, so its near face is at 9.5.
  EXPECT_NEAR(along.hitPoint.x, sample::WorldX(9.5f), 1e-4f);
}

// The avatar's own movement traces its zone's world tree: through the
// opening of each east wall nothing may stop it, beside the opening the wall
// does.
TEST_F(CollisionZoneTest, TheWorldTreeIsOpenWhereEachEastPortalIs) {
  const auto& zones = sample::WorldZones();
  const float y = sample::WorldY(0.5f * (sample::kPortalY0 + sample::kPortalY1));
  // The last zone has no neighbour to the east, so the loop stops one short of it.
  for (size_t i = 0; i + 1 < zones.size(); ++i) {
    SCOPED_TRACE(zones[i].name);
    world::Zone* zone = LoadZone(zones[i].name);
    ASSERT_TRUE(zone);
    world::BspOwner* bsp = zone->WorldBspNoWait();
    ASSERT_TRUE(bsp && bsp->Root());
    const float wall = sample::WorldX(zones[i].x0 + sample::kWorldZoneLength);
    // The heights run from just above the floor to just below the top of the opening, so a polygon
    // left across part of it is found.
    for (float z : {0.5f, 3.25f, sample::kPortalTop - 0.5f}) {
      core::Vec3 hit;
      world::Polygon* polygon = nullptr;
      EXPECT_EQ(world::TraceBsp(bsp->Root(), 0, Vec3(wall - 2.0f, y, z), Vec3(wall + 0.5f, y, z), &hit, &polygon, 1), 0)
          << "at height " << z << " the opening is blocked at x " << hit.x;
    }
    core::Vec3 hit;
    world::Polygon* polygon = nullptr;
    // The same trace two units outside the opening must hit. Without it, a tree that lacks the
    // wall altogether would pass the checks above.
    const float besideY = sample::WorldY(sample::kPortalY0 - 2.0f);
    ASSERT_EQ(world::TraceBsp(bsp->Root(), 0, Vec3(wall - 2.0f, besideY, 3.25f), Vec3(wall + 0.5f, besideY, 3.25f),
                              &hit, &polygon, 1),
              1)
        << "beside the opening the wall stands";
    EXPECT_NEAR(hit.x, wall, 1e-3f);
  }
}

// The view draws the current zone's world tree alone, so what is seen through
// a portal has to be in it: a sight line from each room's middle down
// through each opening ends on the floor of the room beyond.
TEST_F(CollisionZoneTest, EachZonesWorldTreeHoldsTheRoomsSeenThroughItsPortals) {
  const auto& zones = sample::WorldZones();
  const float y = sample::WorldY(0.5f * (sample::kPortalY0 + sample::kPortalY1));
  const float half = 0.5f * sample::kWorldZoneLength;
  for (size_t i = 0; i < zones.size(); ++i) {
    world::Zone* zone = LoadZone(zones[i].name);
    ASSERT_TRUE(zone);
    world::BspOwner* bsp = zone->WorldBspNoWait();
    ASSERT_TRUE(bsp && bsp->Root());
    // For the first zone i - 1 wraps to the largest size_t, so the one bound check below skips the
    // missing neighbour at both ends of the row.
    for (size_t j : {i - 1, i + 1}) {
      if (j >= zones.size()) continue;
      SCOPED_TRACE(std::string(zones[i].name) + " towards " + zones[j].name);
      const Vec3 eye(sample::WorldX(zones[i].x0 + half), y, 8.0f);
      // The line drops from 8 to -1, so it meets the floor at 8/9 of its length. Between the
      // middles of two adjoining rooms of equal length the wall is at 1/2, where the line is 3.5
      // high, so the hit lies well inside the next room.
      const Vec3 beyond(sample::WorldX(zones[j].x0 + half), y, -1.0f);
      core::Vec3 hit;
      world::Polygon* polygon = nullptr;
      ASSERT_EQ(world::TraceBsp(bsp->Root(), 0, eye, beyond, &hit, &polygon, 1), 1) << "the opening shows nothing";
      EXPECT_NEAR(hit.z, 0.0f, 1e-3f) << "the floor beyond";
      EXPECT_GT(hit.x, sample::WorldX(zones[j].x0));
      EXPECT_LT(hit.x, sample::WorldX(zones[j].x0 + sample::kWorldZoneLength));
    }
  }
}

}  // namespace
}  // namespace collisiontest
