// Avatars in the sample zones on a host: one that walks through the portal in
// the yard's shared wall is transferred to the works once the works has an
// address, its client told to follow; one that walks inside the yard stays.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/transport.h"
#include "world/bsp_pools.h"
#include "world/collidable_object.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/placed_object.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world/zone_net.h"
#include "world_test_util.h"

namespace {

using core::Vec3;

// A path that cannot be opened gives an empty result, not an error, because the iterators of a
// failed stream are already at their end.
worldtest::Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return worldtest::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// An avatar of the host's own player with the movement controller's two
// positions.
class Walker : public world::PlacedObject {
 public:
  void SetNetId(int32_t v) override { id = v; }
  int32_t GetNetId() const override { return id; }
  int32_t id = 7;
  Vec3 previous;
  int32_t area = 0;
};
// The cast is unchecked, so each object that reaches the services installed in SetUp has to be a
// Walker.
Walker* W(world::PlacedObject* o) { return static_cast<Walker*>(o); }

class ZonePortalTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    // The sample is read from the host's disk first, since WorldTest::SetUp puts the memory file
    // system in place.
    std::vector<std::pair<std::string, worldtest::Bytes>> files;
    const std::filesystem::path sample(GAME_SAMPLE_DIR);
    for (const char* dir : {"zones", "worldbsp", "misc"}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(sample / dir)) {
        if (entry.is_regular_file()) {
          // Names are kept relative to the sample directory, so that putting "/d/" in front
          // rebuilds the same tree under the data directory set below.
          files.emplace_back(std::filesystem::relative(entry.path(), sample).string(), ReadHostFile(entry.path()));
        }
      }
    }
    WorldTest::SetUp();
    for (const char* dir : {"/d", "/d/zones", "/d/worldbsp", "/d/misc", "/d/misc/WORLD"}) fs.MakeDirectory(dir);
    for (auto& [name, bytes] : files) fs.PutFile("/d/" + name, std::move(bytes));
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::InitZoneLoading();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    // Loading now runs in the background: FindOrLoadZone returns before the zone has been read,
    // which is why LoadZone has to poll.
    core::EnableLoadWaitLog();
    ASSERT_EQ(core::InitLoader(), 1);
    world::ResetWorldForTests();
    world::ResetZoneNetForTests();
    world::ZoneNetServices s;
    // The test looks the walker up under this same address, and checks slot 0 for the zone name
    // its client was given.
    s.avatarClientAddress = [](world::PlacedObject*) -> net::NetAddress { return 0x0001; };
    s.avatarSlot = [](world::PlacedObject*) { return 0; };
    s.avatarArea = [](world::PlacedObject* a) { return W(a)->area; };
    s.setAvatarArea = [](world::PlacedObject* a, int32_t area) { W(a)->area = area; };
    // The two positions are the ends of the avatar's last step. Current comes from the object
    // itself, previous from the Walker's own field.
    s.avatarPositions = [](world::PlacedObject* a, Vec3* current, Vec3* previous) {
      a->GetPosition(current);
      *previous = W(a)->previous;
    };
    s.setAvatarPrevious = [](world::PlacedObject* a, const Vec3& p) { W(a)->previous = p; };
    world::SetZoneNetServices(s);
    context_ = net::CreateNetContext();
    net::SelectNetContext(context_);
    net::StartSession();
  }
  void TearDown() override {
    net::EndSession();
    net::SelectNetContext(nullptr);
    net::DestroyNetContext(context_);
    // The loader stops first, so its thread can queue nothing more while the calls still waiting
    // are run and the world is taken down.
    core::StopLoader();
    world::RunDeferredCalls();
    world::ShutdownWorld();
    world::ResetZoneNetForTests();
    world::CollisionTree::Clear();
    // Deletes the zones still in the folder, so it comes before the graph table and the BSP pools
    // are freed.
    core::ResetObjectListsForTests();
    world::FreeZoneGraphTable();
    world::FreeBspPools();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    world::ResetZoneNetServices();
    world::ResetWorldForTests();
    WorldTest::TearDown();
  }
  // Returns the zone once it is loaded, or nullptr if the finder refuses the name or loading takes
  // longer than ten seconds.
  world::Zone* LoadZone(const char* name) {
    world::Zone* zone = world::FindOrLoadZone(name, true);
    if (!zone) return nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Being loaded is not enough: the loader leaves work to the main thread as deferred calls, so
    // the loop runs them until none is left. The time limit turns a stuck load into a failed test
    // instead of a hang.
    while (!(zone->IsLoaded() && world::CountDeferredCalls() == 0) && std::chrono::steady_clock::now() < limit) {
      world::RunDeferredCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    world::RunDeferredCalls();
    return zone->IsLoaded() ? zone : nullptr;
  }
  net::NetContext* context_ = nullptr;
};

TEST_F(ZonePortalTest, AnAvatarCrossesThePortalIntoTheWorks) {
  world::Zone* yard = LoadZone("yard");
  world::Zone* works = LoadZone("works");
  ASSERT_TRUE(yard && works);
  // Only the yard gets an address here. The works is loaded but left without one, so the crossing
  // below has to wait for it.
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  world::RunDeferredCalls();
  ASSERT_TRUE(yard->IsActive());
  ASSERT_TRUE(yard->GetPortalBsp());
  ASSERT_EQ(net::LookupNameAddress(core::PackedName::FromText("works")), net::kNoAddress);

  // The shared wall lies at the end of the yard's length in world coordinates. The walker changes
  // only its x: it starts at wall - 2, steps to wall - 1, then to wall + 1.
  const float wall = sample::WorldX(sample::kWorldZoneLength);
  auto* walker = new Walker();
  walker->SetPosition(Vec3(wall - 2.0f, sample::WorldY(sample::Scaled(5.0f)), 1.5f));
  // Both positions start equal, so the walker has no earlier movement that could count as a
  // crossing.
  walker->previous = walker->Position();
  world::AddArrivingAvatar(yard, walker);
  // Arriving takes two steps: the avatar is put among the yard's arrivals, then admitted, after
  // which FindAvatar is expected to find it.
  world::AdmitArrivingAvatars(yard);
  ASSERT_EQ(world::FindAvatar(yard, 0x0001), walker);

  // A step inside the yard: it stays, and its previous position follows.
  walker->SetPosition(Vec3(wall - 1.0f, sample::WorldY(sample::Scaled(5.0f)), 1.5f));
  // The check moves previous up to wall - 1, so the next step is measured from there and runs from
  // wall - 1 to wall + 1, through the portal.
  world::CheckAvatarPortals(yard);
  EXPECT_EQ(world::FindAvatar(yard, 0x0001), walker);
  EXPECT_FLOAT_EQ(walker->previous.x, wall - 1.0f);

  // Through the shared wall: the works has no address yet, so the avatar
  // waits; once the address is known it joins the works' arrivals.
  walker->SetPosition(Vec3(wall + 1.0f, sample::WorldY(sample::Scaled(5.0f)), 1.5f));
  world::CheckAvatarPortals(yard);
  // The avatar leaves the yard's avatars as soon as it crosses, even though its transfer is still
  // pending.
  EXPECT_EQ(world::FindAvatar(yard, 0x0001), nullptr);
  EXPECT_EQ(world::CountPendingTransfers(yard), 1);
  world::FlushPendingTransfers(yard);
  EXPECT_EQ(world::CountPendingTransfers(yard), 0);
  EXPECT_EQ(walker->List(), works->GetArrivalList());
  EXPECT_EQ(walker->GetZone(), works);
  EXPECT_TRUE(works->IsNetworked()) << "the works was bound to its new address";
  // Slot 0 is the one avatarSlot reports, and its zone name shows that the player was moved along
  // with the avatar.
  EXPECT_EQ(std::string(net::GetPlayerSlot(0)->zoneName.ToString()), "works");
}

}  // namespace
