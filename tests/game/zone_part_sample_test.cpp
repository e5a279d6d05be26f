// The sample world's level parts, read back through the game's loaders: the
// works' three-stop lift and the tram on its line, the yard's window that
// breaks only while the yard's power is on, its ambient sound and its shared
// reference to the works' lift (which loads the works at its first pack),
// the prop templates, the point list and the yard's spawner of a supply
// crate that waits for its game variable; the works gate and the arena lift
// moved by the switches on their rooms' walls, and the red key in the works
// that lets the gate's switch open it, on a ledge that only a rider of the
// works' lift reaches; the works tram's plate, which carries a rider along
// its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/sample_texture_names.h"
#include "../../tools/make_sample/wiring_samples.h"
#include "../../tools/make_sample/zone_part_samples.h"
#include "fake_senders.h"
#include "core/class_registry.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "game/breakable_object.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/moving_part.h"
#include "game/path_mover.h"
#include "game/point_list.h"
#include "game/prop.h"
#include "game/spawner.h"
#include "player/movement_tuning.h"
#include "player/player.h"
#include "player/player_movement.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/bsp_pools.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/collision_services.h"
#include "world/collision_test_util.h"
#include "world/collision_tree.h"
#include "world/class_ids.h"
#include "world/damage_info.h"
#include "world/mesh.h"
#include "world/deferred_call.h"
#include "world/named_ref.h"
#include "world/object_ref.h"
#include "world/path.h"
#include "world/polygon.h"
#include "world/world_services.h"
#include "world/world_test_util.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world/zone_net.h"
#include "../../tools/make_sample/sample_zone_layout.h"

namespace {

using core::Vec3;

testutil::Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return testutil::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

int gShattered = 0;

class WorksRiderFrames;
// A step of a ride on the works tram: the frames, the rider and the tram.
using TramRideStep = std::function<void(WorksRiderFrames&, player::Player&, game::PathMover*)>;

class ZonePartSampleTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    std::vector<std::pair<std::string, testutil::Bytes>> files;
    const std::filesystem::path sample(GAME_SAMPLE_DIR);
    const char* dirs[] = {"zones", "worldbsp", "misc", "paths", "props", "gamevars", "sprites"};
    for (const char* dir : dirs) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(sample / dir)) {
        if (entry.is_regular_file()) {
          files.emplace_back(std::filesystem::relative(entry.path(), sample).string(), ReadHostFile(entry.path()));
        }
      }
    }
    WorldTest::SetUp();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/misc/WORLD");
    for (const char* dir : dirs) fs.MakeDirectory(std::string("/d/") + dir);
    for (auto& [name, bytes] : files) fs.PutFile("/d/" + name, std::move(bytes));
    core::CreateObjectRefRegistry();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::InitZoneLoading();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    ASSERT_EQ(core::InitLoader(), 1);
    game::SetShatterFunction([](int32_t, const world::Polygon*, const char*) { ++gShattered; });
    gShattered = 0;
  }
  void TearDown() override {
    game::SetShatterFunction(nullptr);
    core::StopLoader();
    world::RunDeferredCalls();
    world::SetCurrentZone(nullptr);
    game::DeleteAllPropTemplates();
    core::ResetObjectListsForTests();
    world::CollisionTree::Clear();
    game::DeleteAllGameVariables();
    world::FreeZoneGraphTable();
    world::FreeBspPools();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    core::DeleteObjectRefRegistry();
    WorldTest::TearDown();
  }
  static world::Zone* WaitFor(world::Zone* zone) {
    if (!zone) return nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(zone->IsLoaded() && world::CountDeferredCalls() == 0) && std::chrono::steady_clock::now() < limit) {
      world::RunDeferredCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    world::RunDeferredCalls();
    return zone->IsLoaded() ? zone : nullptr;
  }
  static world::Zone* LoadZone(const char* name) { return WaitFor(world::FindOrLoadZone(name, true)); }
  static world::Zone* LoadZoneWithSwitches(const char* name);
  static void UsePropSpawnerHooks();
  static world::Zone* LoadWorksWithItsKey();
  static void RideTheWorksTram(const TramRideStep& send, const TramRideStep& more = {});
  template <typename T>
  static T* Part(world::Zone* zone, const char* name, int classId) {
    core::PersistentObject* object = zone->FindPartObject(name);
    EXPECT_TRUE(object && core::ClassRegistry::IsExactly(object, classId)) << name;
    return object && core::ClassRegistry::IsExactly(object, classId) ? static_cast<T*>(object) : nullptr;
  }
};

TEST_F(ZonePartSampleTest, TheWorksLiftRidesItsThreeStops) {
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  auto* lift = Part<game::MovingPart>(works, sample::kSampleLiftName, game::kMovingPartClassId);
  ASSERT_NE(lift, nullptr);
  ASSERT_EQ(lift->StopCount(), 3);
  EXPECT_EQ(lift->CurrentStop(), 0);
  EXPECT_NE(lift->StopLinks(2), nullptr);
  EXPECT_EQ(lift->GetMeshCount(), 1);
  // Its plate is a floor: it faces up.
  ASSERT_TRUE(lift->GetMesh(0) && lift->GetMesh(0)->PolygonCount() == 1);
  EXPECT_GT(lift->GetMesh(0)->GetPolygon(0)->Normal().z, 0.99f);
  float top = 2.0f;
  ASSERT_EQ(lift->HandleMessage(game::kPartGoToStop, nullptr, &top), 0);
  EXPECT_EQ(lift->State(), game::PartState::kUp);
  for (int frame = 0; frame < 200 && lift->State() != game::PartState::kRest; ++frame) lift->Update(16, 0.05f);
  EXPECT_EQ(lift->State(), game::PartState::kRest);
  EXPECT_EQ(lift->CurrentStop(), 2);
  EXPECT_NEAR(lift->Position().z, lift->StopPoint(2).z, 1e-4f);
  // Its two network bytes put a client's copy at the same stop.
  uint8_t bytes[2] = {};
  ASSERT_EQ(lift->PackUpdate(bytes), 2);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 0);
}

TEST_F(ZonePartSampleTest, TheTramRunsOneSegmentOfItsLineAndStops) {
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  auto* tram = Part<game::PathMover>(works, sample::kSampleTramName, game::kPathMoverClassId);
  ASSERT_NE(tram, nullptr);
  world::Path* line = tram->Follower().GetPath();
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line->Name(), sample::kSampleTramPath);
  ASSERT_EQ(line->SegmentCount(), 2);
  // It stands until sent off.
  const Vec3 start = tram->Position();
  tram->Update(16, 0.1f);
  EXPECT_EQ(tram->Position().x, start.x);
  float one = 1.0f;
  ASSERT_EQ(tram->HandleMessage(game::kMoverRunSegments, nullptr, &one), 0);
  EXPECT_NEAR(tram->Remaining(), sample::Scaled(8.0f), 1e-3f);
  for (int frame = 0; frame < 2000 && tram->Remaining() > 0.0f; ++frame) tram->Update(16, 0.05f);
  EXPECT_EQ(tram->Remaining(), 0.0f);
  EXPECT_NEAR(tram->Position().x, start.x + sample::Scaled(8.0f), 1e-2f);
  EXPECT_NEAR(tram->Position().y, start.y, 1e-2f);
}

// The works tram's plate: a floor facing up, as wide as it was written, at
// the tram's place on its first station. Sent one segment at a time and
// stepped with the zone's objects, as the world steps them, the tram takes
// it from station to station along its line.
TEST_F(ZonePartSampleTest, TheWorksTramCarriesItsPlateFromStationToStation) {
  world::Zone* works = LoadZoneWithSwitches("works");
  ASSERT_NE(works, nullptr);
  auto* tram = Part<game::PathMover>(works, sample::kSampleTramName, game::kPathMoverClassId);
  ASSERT_NE(tram, nullptr);
  EXPECT_EQ(tram->List(), works->GetActiveList()) << "the world steps it";
  world::Path* line = tram->Follower().GetPath();
  ASSERT_TRUE(line && line->PointCount() == 3);
  ASSERT_EQ(tram->GetMeshCount(), 1);
  world::Mesh* plate = tram->GetMesh(0);
  ASSERT_TRUE(plate && plate->PolygonCount() == 1 && plate->VertexCount() == 4);
  const float side = sample::Scaled(1.0f);
  // It carries its texture's coordinates at the zone's texel scale, as
  // loaded (the texture itself is found by the renderer's services).
  const world::Polygon* face = plate->GetPolygon(0);
  float lowU = 1e9f, highU = -1e9f;
  for (int v = 0; v < 4; ++v) {
    lowU = std::min(lowU, face->UV(v).u);
    highU = std::max(highU, face->UV(v).u);
  }
  EXPECT_NEAR(highU - lowU, side * sample::kTexelsPerUnit, 1e-3f);
  // Its world form, as the renderer and the collision queries take it.
  auto expectAt = [&](const Vec3& station) {
    const core::Vertex* vertices = plate->UpdateForView();
    EXPECT_GT(plate->GetPolygon(0)->Normal().z, 0.99f) << "it faces up";
    Vec3 low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    for (int v = 0; v < plate->VertexCount(); ++v) {
      const Vec3& at = vertices[v].position;
      low = Vec3(std::min(low.x, at.x), std::min(low.y, at.y), std::min(low.z, at.z));
      high = Vec3(std::max(high.x, at.x), std::max(high.y, at.y), std::max(high.z, at.z));
    }
    EXPECT_NEAR((low.x + high.x) * 0.5f, station.x, 1e-2f);
    EXPECT_NEAR((low.y + high.y) * 0.5f, station.y, 1e-2f);
    EXPECT_NEAR(low.z, station.z, 1e-3f) << "level";
    EXPECT_NEAR(high.z, station.z, 1e-3f) << "level";
    EXPECT_NEAR(high.x - low.x, side, 1e-2f);
    EXPECT_NEAR(high.y - low.y, side, 1e-2f);
  };
  {
    SCOPED_TRACE("station 0");
    expectAt(line->GetPoint(0)->position);
  }
  for (int station = 1; station < line->PointCount(); ++station) {
    SCOPED_TRACE(station);
    // Stopped at a station, the tram stands at the very end of the segment
    // it came along, with none of it left: the next station is then two
    // segments on (the rest of this one, nothing, and the next).
    float segments = station == 1 ? 1.0f : 2.0f;
    ASSERT_EQ(tram->HandleMessage(game::kMoverRunSegments, nullptr, &segments), 0);
    Vec3 gap = line->GetPoint(station)->position;
    gap.SetDifference(gap, line->GetPoint(station - 1)->position);
    EXPECT_NEAR(tram->Remaining(), gap.Length(), 1e-3f);
    for (int frame = 0; frame < 2000 && tram->Remaining() > 0.0f; ++frame) {
      world::UpdateZoneObjects(works, 50, 0.05f);
    }
    EXPECT_EQ(tram->Remaining(), 0.0f);
    expectAt(line->GetPoint(station)->position);
  }
  world::SetWorldServices(world::WorldServices{});
  game::ResetLinkServices();
}

TEST_F(ZonePartSampleTest, TheYardWindowBreaksOnlyWhileThePowerIsOn) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  auto* window = Part<game::BreakableObject>(yard, sample::kSampleWindowName, game::kBreakableObjectClassId);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Condition(), sample::kSampleWindowCondition);
  EXPECT_EQ(window->FullStrength(), sample::kSampleWindowStrength);
  auto hit = [&](float amount) {
    world::DamageInfo info;
    info.damage = amount;
    info.damageDone = -1.0f;
    EXPECT_EQ(window->HandleMessage(world::kMessageDamage, nullptr, &info), 0);
    return info.damageDone;
  };
  EXPECT_EQ(game::ReadGameVariable(sample::kSampleWindowCondition), 0) << "the power is off in the sample";
  EXPECT_EQ(hit(100.0f), -1.0f);
  EXPECT_FALSE(window->Broken());
  game::SetGameVariable(sample::kSampleWindowCondition, 1);
  EXPECT_EQ(hit(10.0f), 10.0f);
  EXPECT_FALSE(window->Broken());
  EXPECT_EQ(hit(10.0f), 7.0f);
  EXPECT_TRUE(window->Broken());
  EXPECT_FALSE(window->IsVisible());
  EXPECT_EQ(gShattered, 1) << "its one pane";
}

TEST_F(ZonePartSampleTest, TheYardsSoundAndItsSharedLiftThatLoadsTheWorks) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  const std::string soundName = "sound" + std::to_string(sample::kSampleAmbientKind);
  core::PersistentObject* sound = yard->FindPartObject(soundName.c_str());
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(core::ClassRegistry::IsExactly(sound, world::kSoundSourceRefClassId));
  world::SharedPartRef* shared = nullptr;
  for (int32_t i = 0; i < yard->PartCount(); ++i) {
    if (core::ClassRegistry::IsExactly(yard->GetPart(i), world::kSharedPartRefClassId)) {
      shared = static_cast<world::SharedPartRef*>(yard->GetPart(i));
    }
  }
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->GetObject(), nullptr);
  EXPECT_EQ(world::FindOrLoadZone("works", false), nullptr) << "the works are not loaded yet";
  // The first pack loads the works and finds the lift there.
  uint8_t bytes[8] = {};
  EXPECT_EQ(shared->PackState(bytes), 2);
  world::Zone* works = WaitFor(world::FindOrLoadZone("works", false));
  ASSERT_NE(works, nullptr);
  EXPECT_EQ(shared->GetObject(), works->FindPartObject(sample::kSampleLiftName));
  // The works go, and the reference reads null rather than a freed lift.
  delete works;
  EXPECT_EQ(shared->GetObject(), nullptr);
}

TEST_F(ZonePartSampleTest, PropTemplatesAndThePointList) {
  game::PropNameEntry* crate = game::FindPropTemplate("Crate");
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(game::FindPropTemplate(sample::kSampleCrateTemplate), crate) << "one load per name";
  EXPECT_NE(crate->Template()->breakable, 0);
  game::PropNameEntry* pickup = game::FindPropTemplate(sample::kSamplePickupTemplate);
  ASSERT_NE(pickup, nullptr);
  EXPECT_NE(pickup->Template()->touchFlag, 0);
  EXPECT_NE(pickup->Template()->touchLinks, nullptr);
  game::PropNameEntry* barrel = game::FindPropTemplate(sample::kSampleBarrelTemplate);
  ASSERT_NE(barrel, nullptr);
  EXPECT_EQ(barrel->Template()->explosionKind, 3);

  // A crate set down on the yard's floor: the point given is its bottom, it
  // wears the crate's look and waits at rest to be pushed; a hit
  // of 25 on its 10 of health destroys it.
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  // Props find their sprites among those loaded, and load none themselves.
  render::SpriteSet* look = render::FindOrLoadSpriteSet(crate->Template()->modelName.c_str(), 0);
  ASSERT_NE(look, nullptr);
  look->WaitUntilLoaded();
  game::Prop* prop = game::CreatePropAtRest(sample::kSampleCrateTemplate, sample::WorldAt(Vec3(5, 5, 0)), 0, 0, 0,
                                            Vec3(0, 0, 1), 0.0f, yard);
  ASSERT_NE(prop, nullptr);
  EXPECT_TRUE(prop->AtRest());
  EXPECT_NEAR(prop->Position().z, crate->Template()->size.z * 0.5f, 1e-5f);
  EXPECT_EQ(prop->List(), yard->GetMemberList());
  world::DamageInfo info;
  info.damage = 25.0f;
  EXPECT_EQ(prop->HandleMessage(world::kMessageDamage, nullptr, &info), 0);
  EXPECT_EQ(info.damageDone, 10.0f);
  EXPECT_EQ(prop->PropState(), game::Prop::kDestroyed);
  world::RemoveMember(yard, prop);
  delete prop;

  core::Stream s;
  ASSERT_TRUE(s.OpenRead((std::string("/d/") + sample::kSamplePointListFile).c_str()));
  game::PointList* list = nullptr;
  ASSERT_TRUE(s.ReadObjectAs(&list));
  std::unique_ptr<game::PointList> owned(list);
  EXPECT_EQ(list->ListName(), sample::kSamplePointListName);
  ASSERT_EQ(list->Count(), 3);
  for (int32_t i = 0; i < list->Count(); ++i) {
    ASSERT_NE(list->Reference(i), nullptr);
    EXPECT_TRUE(core::ClassRegistry::IsExactly(list->Reference(i), world::kObjectHandleClassId));
  }
  EXPECT_EQ(list->Point(1).x, sample::WorldX(sample::Scaled(10.0f)));
}

}  // namespace

namespace {

// Crates, pickups and barrels each show a look of their own, which every
// zone loads with itself: a prop finds its set only among the loaded ones.
TEST_F(ZonePartSampleTest, EachPropTemplateWearsItsOwnPreloadedLook) {
  struct Case {
    const char* name;
    const char* look;
  };
  std::vector<Case> cases = {{sample::kSampleCrateTemplate, sample::kSampleCrateLook},
                             {sample::kSamplePickupTemplate, sample::kSamplePickupLook},
                             {sample::kSampleBarrelTemplate, sample::kSampleBarrelLook}};
  for (const sample::SamplePickup& p : sample::kSampleYardPickups) cases.push_back({p.name, sample::kSamplePickupLook});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::PropNameEntry* entry = game::FindPropTemplate(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Template()->modelName, c.look);
    render::SpriteSet* set = render::FindOrLoadSpriteSet(c.look, 0);
    ASSERT_NE(set, nullptr);
    set->WaitUntilLoaded();
    ASSERT_GE(set->GetFrameCount(0), 1);
    for (int f = 0; f < set->GetFrameCount(0); ++f) {
      render::Texture* picture = set->GetFrameImage(0, 0, f);
      EXPECT_TRUE(picture && core::ClassRegistry::IsKindOf(picture, render::kSparseTextureClassId)) << f;
    }
  }
  for (const char* zoneName : {"yard", "works"}) {
    world::Zone* zone = LoadZone(zoneName);
    ASSERT_NE(zone, nullptr) << zoneName;
    core::NameIdSet* preload = zone->GetPreloadSet();
    ASSERT_NE(preload, nullptr) << zoneName;
    for (const char* look : sample::kSamplePropLooks) {
      EXPECT_TRUE(preload->Contains(core::PackedName::FromText(look))) << zoneName << " " << look;
    }
  }
}

// A saved game keeps where the works' lift and tram stood: the part states
// written by one copy of the zone are read back by a fresh one.
TEST_F(ZonePartSampleTest, ThePartStatesOfASavedGame) {
  fs.MakeDirectory("/saved");
  Vec3 liftAt, tramAt;
  float remaining = 0.0f;
  {
    world::Zone* works = LoadZone("works");
    ASSERT_NE(works, nullptr);
    auto* lift = Part<game::MovingPart>(works, sample::kSampleLiftName, game::kMovingPartClassId);
    auto* tram = Part<game::PathMover>(works, sample::kSampleTramName, game::kPathMoverClassId);
    ASSERT_TRUE(lift && tram);
    float one = 1.0f;
    lift->HandleMessage(game::kPartJumpToStop, nullptr, &one);
    lift->Update(16, 0.016f);
    ASSERT_EQ(lift->CurrentStop(), 1);
    tram->HandleMessage(game::kMoverRunSegments, nullptr, &one);
    for (int frame = 0; frame < 20; ++frame) tram->Update(16, 0.05f);
    ASSERT_GT(tram->Remaining(), 0.0f) << "still on its way";
    liftAt = lift->Position();
    tramAt = tram->Position();
    remaining = tram->Remaining();
    ASSERT_TRUE(works->SaveParts("/saved"));
    delete works;
  }
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  auto* lift = Part<game::MovingPart>(works, sample::kSampleLiftName, game::kMovingPartClassId);
  auto* tram = Part<game::PathMover>(works, sample::kSampleTramName, game::kPathMoverClassId);
  ASSERT_TRUE(lift && tram);
  EXPECT_EQ(lift->CurrentStop(), 0);
  ASSERT_TRUE(works->LoadParts("/saved"));
  EXPECT_EQ(lift->CurrentStop(), 1);
  EXPECT_EQ(lift->Position().z, liftAt.z);
  EXPECT_EQ(tram->Remaining(), remaining);
  EXPECT_NEAR(tram->Position().x, tramAt.x, 1e-4f);
  EXPECT_TRUE(tram->Stopping());
}

}  // namespace

namespace {

// The yard's supply spawner joins the waiting spawners when the live yard is
// entered, and sets down its crate only once its variable is switched on:
// one crate, on the yard's floor at the spawner's spot, and no more.
TEST_F(ZonePartSampleTest, TheYardSpawnerSetsDownItsCrateOnlyOnceItsVariableIsOn) {
  UsePropSpawnerHooks();
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  auto* spawner = Part<game::Spawner>(yard, sample::kSampleSpawnerName, game::kSpawnerClassId);
  ASSERT_NE(spawner, nullptr);
  EXPECT_TRUE(spawner->hasCondition);
  EXPECT_EQ(spawner->conditionName, sample::kSampleSpawnerCondition);
  EXPECT_EQ(spawner->templateName, sample::kSampleCrateTemplate);
  EXPECT_EQ(spawner->zone, yard) << "bound to its zone";
  ASSERT_NE(game::FindPropTemplate(spawner->templateName.c_str()), nullptr);
  for (const char* name : sample::kSamplePropLooks) {
    render::SpriteSet* look = render::FindOrLoadSpriteSet(name, 0);
    ASSERT_NE(look, nullptr) << name;
    look->WaitUntilLoaded();
  }

  // A zone that is not live keeps its spawner out of the waiting list.
  yard->Enter();
  EXPECT_NE(spawner->List(), core::DefaultObjectList(core::kListSpawners));
  yard->BindAddress(0x0230);
  yard->Enter();
  ASSERT_EQ(spawner->List(), core::DefaultObjectList(core::kListSpawners));

  EXPECT_EQ(game::ReadGameVariable(sample::kSampleSpawnerCondition), 0) << "off in the sample";
  for (int frame = 0; frame < 20; ++frame) game::UpdateSpawners(100, 0.1f);
  EXPECT_EQ(spawner->prop, nullptr);
  EXPECT_EQ(spawner->state, game::kSpawnerReady);
  EXPECT_EQ(spawner->List(), core::DefaultObjectList(core::kListSpawners)) << "still waiting";

  game::SetGameVariable(sample::kSampleSpawnerCondition, 1);
  game::UpdateSpawners(100, 0.1f);
  game::Prop* crate = spawner->prop;
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->GetSpawner(), spawner);
  EXPECT_EQ(spawner->state, game::kSpawnerSpawned);
  EXPECT_EQ(spawner->List(), core::DefaultObjectList(core::kListSpawnerRefs));
  EXPECT_EQ(crate->List(), yard->GetMemberList());
  EXPECT_EQ(crate->Position().x, sample::WorldX(sample::kSampleSpawnerX));
  EXPECT_EQ(crate->Position().y, sample::WorldY(sample::kSampleSpawnerY));
  EXPECT_NEAR(crate->Position().z, game::FindPropTemplate(sample::kSampleCrateTemplate)->Template()->size.z * 0.5f,
              1e-5f);
  for (int frame = 0; frame < 20; ++frame) game::UpdateSpawners(100, 0.1f);
  EXPECT_EQ(spawner->prop, crate) << "one crate only";

  world::RemoveMember(yard, crate);
  delete crate;
  EXPECT_EQ(spawner->prop, nullptr) << "the spawner forgets a crate that left the world";
  game::SetPropSpawnerHooks(game::PropSpawnerHooks{});
}

// A player at a switch uses it: the use action's trace from in front of the
// panel meets the switch's trigger polygon in the zone's world tree, and the
// use message reaches the door through the zone part. The works gate stays
// shut without the red key (the switch says why) and opens with it; the
// arena lift goes up and comes back down by itself. The doors move in their
// zone's object updates, which they joined as the zone loaded.
float gWorldNow = 0.0f;
std::string gShown;

// The zone, current, with what its switch panels' links need: their
// services (the links are read with the zone), a world clock the test moves
// (from 5 s) and the messages they show caught in gShown. Null if it did not
// load.
world::Zone* ZonePartSampleTest::LoadZoneWithSwitches(const char* name) {
  game::InstallEventLinkServices();
  world::Zone* zone = LoadZone(name);
  if (zone == nullptr) return nullptr;
  world::SetCurrentZone(zone);
  world::WorldServices ws = world::GetWorldServices();
  ws.worldTime = [] { return gWorldNow; };
  world::SetWorldServices(ws);
  game::LinkServices services;
  services.showMessage = [](core::PersistentObject*, const char* text, int32_t) { gShown = text; };
  services.playSoundAt = [](int32_t, const core::Vec3&) {};
  game::SetLinkServices(services);
  gShown.clear();
  gWorldNow = 5.0f;
  return zone;
}

// Spawners learn of their props' going as the game's prop services tell them.
void ZonePartSampleTest::UsePropSpawnerHooks() {
  game::PropSpawnerHooks hooks;
  hooks.onPropGone = [](game::Spawner* s, game::Prop*) { s->OnPropGone(); };
  hooks.forgetProp = [](game::Spawner* s, game::Prop* p) { s->ForgetProp(p); };
  game::SetPropSpawnerHooks(hooks);
}

// The works with its switches, its spawners' hooks and the props' looks
// loaded, so that its red key can be set down and taken. Null if a piece did
// not load.
world::Zone* ZonePartSampleTest::LoadWorksWithItsKey() {
  UsePropSpawnerHooks();
  world::Zone* works = LoadZoneWithSwitches("works");
  if (works == nullptr) return nullptr;
  for (const char* name : sample::kSamplePropLooks) {
    render::SpriteSet* look = render::FindOrLoadSpriteSet(name, 0);
    if (look == nullptr) {
      ADD_FAILURE() << "no look " << name;
      return nullptr;
    }
    look->WaitUntilLoaded();
  }
  return works;
}

struct DoorCase {
  const char* zone;
  const char* door;
  sample::WallSwitch (*panel)();
  bool needsKey;
  bool closesItself;
};

class DoorSwitchSampleTest : public ZonePartSampleTest, public ::testing::WithParamInterface<DoorCase> {};

TEST_P(DoorSwitchSampleTest, UsingTheSwitchMovesTheDoor) {
  const DoorCase& c = GetParam();
  world::Zone* zone = LoadZoneWithSwitches(c.zone);
  ASSERT_NE(zone, nullptr);

  auto* door = Part<game::LinearDoor>(zone, c.door, game::kLinearDoorClassId);
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(door->GetMeshCount(), 1) << "a pane to see";
  EXPECT_EQ(door->State(), game::DoorState::kClosed);
  const Vec3 closed = door->ClosedPoint();
  EXPECT_EQ(door->Position().z, closed.z);
  EXPECT_GT(door->OpenPoint().z, closed.z);

  // The avatar stands in front of the panel, its centre at standing height,
  // and reaches towards the wall.
  const sample::WallSwitch panel = c.panel();
  const Vec3 from = sample::WorldAt(Vec3((panel.x0 + panel.x1) * 0.5f, 3.0f, 3.25f));
  const Vec3 to(from.x, from.y - 4.0f, from.z);
  world::BspOwner* tree = zone->GetWorldBsp();
  ASSERT_TRUE(tree && tree->Root());
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  ASSERT_TRUE(world::TraceBsp(tree->Root(), 1, from, to, &hit, &polygon, 1));
  ASSERT_NE(polygon, nullptr);
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(polygon, world::kTriggerPolygonClassId));
  // The panel stands off the wall it is on, facing the avatar.
  EXPECT_NEAR(hit.y, sample::WorldY(sample::kSwitchWallGap), 1e-3f);
  EXPECT_GT(polygon->Normal().y, 0.5f);

  testgame::FakePlayer player;
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      gWorldNow += 0.05f;
      world::UpdateZoneObjects(zone, 50, 0.05f);
    }
  };
  if (c.needsKey) {
    EXPECT_EQ(game::ReadGameVariable(sample::kWorksGateKey), 0) << "no key at the start";
    EXPECT_EQ(polygon->HandleMessage(2, &player, nullptr), 2);
    EXPECT_EQ(gShown, sample::kWorksGateRefusal);
    run(40);
    EXPECT_EQ(door->State(), game::DoorState::kClosed);
    EXPECT_EQ(door->Position().z, closed.z);
    game::SetGameVariable(sample::kWorksGateKey, 1);
    gWorldNow += 2.0f;  // past the panel's repeat time
  }
  EXPECT_EQ(polygon->HandleMessage(2, &player, nullptr), 0);
  EXPECT_EQ(door->State(), game::DoorState::kOpening);
  // A second press at once is held off and does not turn the door back.
  EXPECT_EQ(polygon->HandleMessage(2, &player, nullptr), 2);
  run(40);
  EXPECT_NEAR(door->Position().z, door->OpenPoint().z, 1e-3f);
  EXPECT_NE(door->State(), game::DoorState::kClosed);
  run(100);
  if (c.closesItself) {
    EXPECT_EQ(door->State(), game::DoorState::kClosed);
    EXPECT_NEAR(door->Position().z, closed.z, 1e-3f);
  } else {
    EXPECT_EQ(door->State(), game::DoorState::kOpen);
    EXPECT_NEAR(door->Position().z, door->OpenPoint().z, 1e-3f);
  }
  world::SetWorldServices(world::WorldServices{});
  game::ResetLinkServices();
}

INSTANTIATE_TEST_SUITE_P(SampleDoors, DoorSwitchSampleTest,
                         ::testing::Values(DoorCase{"works", sample::kWorksGateName, &sample::WorksGateSwitch, true,
                                                    false},
                                           DoorCase{"arena", sample::kArenaLiftName, &sample::ArenaLiftSwitch, false,
                                                    true}),
                         [](const ::testing::TestParamInfo<DoorCase>& info) {
                           return std::string(info.param.door);
                         });

// The red key lies on its ledge once the live works is entered.
// Touched, it sets the gate's key variable through its own links and leaves
// the world; the gate's switch, which refused before, then opens the gate.
TEST_F(ZonePartSampleTest, TheRedKeyInTheWorksLetsTheSwitchOpenTheGate) {
  world::Zone* works = LoadWorksWithItsKey();
  ASSERT_NE(works, nullptr);

  auto* spawner = Part<game::Spawner>(works, sample::kWorksKeyName, game::kSpawnerClassId);
  ASSERT_NE(spawner, nullptr);
  EXPECT_FALSE(spawner->hasCondition);
  EXPECT_EQ(spawner->templateName, sample::kWorksKeyName);
  auto* gate = Part<game::LinearDoor>(works, sample::kWorksGateName, game::kLinearDoorClassId);
  ASSERT_NE(gate, nullptr);
  works->BindAddress(0x0231);
  works->Enter();
  game::UpdateSpawners(100, 0.1f);
  game::Prop* key = spawner->prop;
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->List(), works->GetMemberList());
  const Vec3 at = sample::WorksKeyAt();
  EXPECT_EQ(key->Position().x, at.x);
  EXPECT_EQ(key->Position().y, at.y);
  EXPECT_NE(key->IsTouchable(), 0);

  // The gate's switch, reached as the use action reaches it.
  const sample::WallSwitch panel = sample::WorksGateSwitch();
  const Vec3 from = sample::WorldAt(Vec3((panel.x0 + panel.x1) * 0.5f, 3.0f, 3.25f));
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  ASSERT_TRUE(works->GetWorldBsp() && works->GetWorldBsp()->Root());
  ASSERT_TRUE(world::TraceBsp(works->GetWorldBsp()->Root(), 1, from, Vec3(from.x, from.y - 4.0f, from.z), &hit,
                              &polygon, 1));
  ASSERT_TRUE(polygon && core::ClassRegistry::IsKindOf(polygon, world::kTriggerPolygonClassId));
  testgame::FakePlayer player;
  EXPECT_EQ(game::ReadGameVariable(sample::kWorksGateKey), 0) << "no key at the start";
  EXPECT_EQ(polygon->HandleMessage(2, &player, nullptr), 2);
  EXPECT_EQ(gShown, sample::kWorksGateRefusal);

  // Taken through the touch entry the player's sweep calls for a touchable
  // prop in its way.
  const world::CollisionServices savedCollision = world::GetCollisionServices();
  const world::ZoneNetServices savedNet = world::GetZoneNetServices();
  game::InstallPropServices();
  ASSERT_NE(world::GetCollisionServices().touchProp, nullptr);
  collisiontest::Probe taker(key->Position(), Vec3(1.0f, 1.0f, 2.0f));
  world::GetCollisionServices().touchProp(key, &taker);
  world::SetCollisionServices(savedCollision);
  world::SetZoneNetServices(savedNet);
  EXPECT_EQ(game::ReadGameVariable(sample::kWorksGateKey), 1);
  EXPECT_EQ(key->PropState(), game::Prop::kDestroyed);
  EXPECT_EQ(spawner->state, game::kSpawnerPropGone);
  EXPECT_EQ(spawner->prop, nullptr);
  for (int frame = 0; frame < 20; ++frame) game::UpdateSpawners(100, 0.1f);
  EXPECT_EQ(spawner->prop, nullptr) << "one key only";
  delete key;

  gWorldNow += 2.0f;  // past the panel's repeat time
  gShown.clear();
  EXPECT_EQ(polygon->HandleMessage(2, &player, nullptr), 0);
  EXPECT_EQ(gate->State(), game::DoorState::kOpening);
  EXPECT_NE(gShown, sample::kWorksGateRefusal);
  for (int i = 0; i < 40; ++i) {
    gWorldNow += 0.05f;
    world::UpdateZoneObjects(works, 50, 0.05f);
  }
  EXPECT_NEAR(gate->Position().z, gate->OpenPoint().z, 1e-3f);
  EXPECT_EQ(gate->State(), game::DoorState::kOpen);
  world::SetWorldServices(world::WorldServices{});
  game::ResetLinkServices();
  game::SetPropSpawnerHooks(game::PropSpawnerHooks{});
}

// The key's ledge, through the works' own collision queries: its top lies
// above what the avatar's jump lifts its centre to from the floor (it lands
// on a top only from above, its feet coming down through its centre's
// trace); the lift's top stop sets a rider's feet just below it, within the
// step the avatar takes onto anything under its centre, with the lift's
// plate against the ledge's east face and nothing in the way at the rider's
// centre. The key's spawner sets it down on the top, where it stays when it
// is let fall (it settles a little into its own box, never through the top).
TEST_F(ZonePartSampleTest, TheRedKeyRestsOnALedgeThatOnlyTheLiftsTopStopReaches) {
  world::Zone* works = LoadWorksWithItsKey();
  ASSERT_NE(works, nullptr);
  world::BspOwner* tree = works->GetWorldBsp();
  ASSERT_TRUE(tree && tree->Root());
  const float x0 = sample::WorldZones()[1].x0;
  const sample::WorksLedge& ledge = sample::kWorksLedge;
  const float top = sample::WorldZ(ledge.top);
  auto down = [&](float x, float y, Vec3* hit, world::Polygon** polygon) {
    const Vec3 from = sample::WorldAt(Vec3(x, y, ledge.top + 10.0f));
    return world::TraceBsp(tree->Root(), 0, from, Vec3(from.x, from.y, sample::WorldZ(-1.0f)), hit, polygon, 0) != 0;
  };

  // Out of a jump's reach.
  const player::MovementData avatar{};
  const float reach = avatar.halfHeight + avatar.jumpSpeed * avatar.jumpSpeed / (-2.0f * player::MovementTuning::kGravity);
  EXPECT_GT(ledge.top, reach + 0.5f);
  // Its top is a floor over the whole ledge, the works' floor beside it.
  const float xs[] = {ledge.x0 + 0.5f, (ledge.x0 + ledge.x1) * 0.5f, ledge.x1 - 0.5f};
  const float ys[] = {ledge.y0 + 0.5f, (ledge.y0 + ledge.y1) * 0.5f, ledge.y1 - 0.5f};
  for (float x : xs) {
    for (float y : ys) {
      Vec3 hit;
      world::Polygon* polygon = nullptr;
      ASSERT_TRUE(down(x0 + x, y, &hit, &polygon)) << x << " " << y;
      EXPECT_NEAR(hit.z, top, 1e-3f) << x << " " << y;
      EXPECT_GT(polygon->Normal().z, 0.99f);
    }
  }
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  ASSERT_TRUE(down(x0 + ledge.x0 - 1.0f, ledge.y1 * 0.5f, &hit, &polygon));
  EXPECT_NEAR(hit.z, sample::WorldZ(0.0f), 1e-3f) << "the floor west of it";
  ASSERT_TRUE(down(x0 + (ledge.x0 + ledge.x1) * 0.5f, ledge.y1 + 1.0f, &hit, &polygon));
  EXPECT_NEAR(hit.z, sample::WorldZ(0.0f), 1e-3f) << "the floor north of it";

  // The lift's top stop: a rider's feet within a step below the top.
  auto* lift = Part<game::MovingPart>(works, sample::kSampleLiftName, game::kMovingPartClassId);
  ASSERT_NE(lift, nullptr);
  const float feet = lift->StopPoint(lift->StopCount() - 1).z;
  EXPECT_LE(feet, top);
  EXPECT_LT(top - feet, avatar.halfHeight - 0.25f);
  EXPECT_GT(top - feet, 0.0f);
  // The plate's west edge is the ledge's east face.
  world::Mesh* plate = lift->GetMesh(0);
  ASSERT_TRUE(plate && plate->PolygonCount() == 1);
  const world::Polygon* face = plate->GetPolygon(0);
  float west = 1e9f, south = 1e9f, north = -1e9f;
  for (int v = 0; v < face->VertexCount(); ++v) {
    west = std::min(west, face->VertexPosition(v).x);
    south = std::min(south, face->VertexPosition(v).y);
    north = std::max(north, face->VertexPosition(v).y);
  }
  EXPECT_NEAR(west, sample::WorldX(x0 + ledge.x1), 1e-3f);
  EXPECT_GE(south, sample::WorldY(ledge.y0) - 1e-3f);
  EXPECT_LE(north, sample::WorldY(ledge.y1) + 1e-3f);
  // From the plate at the bottom the face is a wall at the rider's centre;
  // at the top stop the way onto the ledge is clear there.
  const Vec3 lowCentre(west + 2.0f, sample::WorldY(sample::kWorksKeyY), lift->StopPoint(0).z + avatar.halfHeight);
  const Vec3 highCentre(lowCentre.x, lowCentre.y, feet + avatar.halfHeight);
  const Vec3 over(sample::WorldX(x0 + sample::kWorksKeyX), 0.0f, 0.0f);
  ASSERT_TRUE(world::TraceBsp(tree->Root(), 0, lowCentre, Vec3(over.x, lowCentre.y, lowCentre.z), &hit, &polygon, 0));
  EXPECT_NEAR(hit.x, west, 1e-3f);
  EXPECT_GT(polygon->Normal().x, 0.99f);
  EXPECT_FALSE(world::TraceBsp(tree->Root(), 0, highCentre, Vec3(over.x, highCentre.y, highCentre.z), &hit, &polygon, 0));
  // The avatar's head clears the ceiling there.
  EXPECT_FALSE(world::TraceBsp(tree->Root(), 0, Vec3(over.x, highCentre.y, top + 0.1f),
                               Vec3(over.x, highCentre.y, top + 2.0f * avatar.halfHeight), &hit, &polygon, 0));

  // The key, set down on the top; let fall, it stays there.
  auto* spawner = Part<game::Spawner>(works, sample::kWorksKeyName, game::kSpawnerClassId);
  ASSERT_NE(spawner, nullptr);
  works->BindAddress(0x0233);
  works->Enter();
  game::UpdateSpawners(100, 0.1f);
  game::Prop* key = spawner->prop;
  ASSERT_NE(key, nullptr);
  const float half = game::FindPropTemplate(sample::kWorksKeyName)->Template()->size.z * 0.5f;
  EXPECT_NEAR(key->Position().z, top + half, 1e-3f);
  key->SetAtRest(false);
  for (int frame = 0; frame < 60; ++frame) key->Update(34, 0.034f);
  EXPECT_GT(key->Position().z, top) << "not through the top";
  EXPECT_LE(key->Position().z, top + half + 1e-3f);
  EXPECT_NEAR(key->Position().x, sample::WorksKeyAt().x, 0.1f);
  EXPECT_NEAR(key->Position().y, sample::WorksKeyAt().y, 0.1f);
  world::SetWorldServices(world::WorldServices{});
  game::ResetLinkServices();
  game::SetPropSpawnerHooks(game::PropSpawnerHooks{});
}

// The dynamic tree the riders' frames file the moving plates into.
world::BspOwner* gDynamicTree = nullptr;

// Frames for a player in the works as the world runs them: the zone's
// objects, then the plates of the given movers filed into a dynamic tree,
// then the avatar, whose movement traces the works' world tree together with
// the dynamic one. Made after the zone is loaded; the collision and zone
// network services it replaces are put back when it goes.
class WorksRiderFrames {
 public:
  static constexpr int kMs = 34;
  static constexpr float kSeconds = 0.034f;

  WorksRiderFrames(world::Zone* works, std::vector<world::ModelObject*> movers)
      : works_(works),
        movers_(std::move(movers)),
        savedCollision_(world::GetCollisionServices()),
        savedNet_(world::GetZoneNetServices()) {
    game::InstallPropServices();
    gDynamicTree = &tree_;
    world::CollisionServices collision = world::GetCollisionServices();
    collision.dynamicBsp = [] { return gDynamicTree; };
    world::SetCollisionServices(collision);
  }
  ~WorksRiderFrames() {
    gDynamicTree = nullptr;
    world::SetCollisionServices(savedCollision_);
    world::SetZoneNetServices(savedNet_);
  }
  WorksRiderFrames(const WorksRiderFrames&) = delete;
  WorksRiderFrames& operator=(const WorksRiderFrames&) = delete;

  void Frame(player::Player& p) {
    gWorldNow += kSeconds;
    world::UpdateZoneObjects(works_, kMs, kSeconds);
    tree_.PruneLevels(1);
    for (world::ModelObject* mover : movers_) {
      if (world::Mesh* plate = mover->GetMesh(0)) tree_.InsertMeshAtLevel(1, plate, 1);
    }
    p.Update(kMs, kSeconds);
  }
  // Holds the given controls (movement axes at full) and nothing else.
  static void Controls(player::Player& p, std::initializer_list<int> flags) {
    core::PlayerInput& in = p.Movement().Input();
    in = core::PlayerInput{};
    for (int f : flags) {
      in.flags[f] = 1;
      if (f < 8) in.axes[f] = 65535;
    }
  }
  // Puts the player in the works just above `feetAt` (layout units) and
  // lets it settle.
  void Enter(player::Player& p, const Vec3& feetAt, float yaw) {
    p.ResetHealth();
    p.Place(sample::WorldAt(Vec3(feetAt.x, feetAt.y, feetAt.z + player::kStandingHalfHeight + 0.1f)), yaw, 0.0f);
    p.SetZone(works_);
    Controls(p, {});
    for (int i = 0; i < 10; ++i) Frame(p);
  }

 private:
  world::Zone* works_;
  std::vector<world::ModelObject*> movers_;
  world::BspOwner tree_;
  world::CollisionServices savedCollision_;
  world::ZoneNetServices savedNet_;
};

// A player and the works lift, stepped frame by frame as the world steps
// them: the zone's objects (the lift), then the lift's plate filed into the
// dynamic tree, then the avatar, whose movement traces the works' world tree
// together with the dynamic one. From the floor its jump at the ledge falls
// short; on the lift at the bottom its use action on the lift's panel sends
// the lift up and it rides along to the top stop; from there it walks west
// onto the ledge and into the key, which sets the gate's key variable. Back
// on the floor under the raised lift, the other panel calls the lift down.
TEST_F(ZonePartSampleTest, ARiderOfTheWorksLiftWalksOntoTheLedgeAndTakesTheRedKey) {
  world::Zone* works = LoadWorksWithItsKey();
  ASSERT_NE(works, nullptr);
  auto* lift = Part<game::MovingPart>(works, sample::kSampleLiftName, game::kMovingPartClassId);
  auto* spawner = Part<game::Spawner>(works, sample::kWorksKeyName, game::kSpawnerClassId);
  ASSERT_TRUE(lift && spawner);
  works->BindAddress(0x0234);
  works->Enter();
  game::UpdateSpawners(100, 0.1f);
  game::Prop* key = spawner->prop;
  ASSERT_NE(key, nullptr);

  WorksRiderFrames frames(works, {lift});
  constexpr float kWest = 1.5707963f, kSouth = 3.1415927f;
  const float x0 = sample::WorldZones()[1].x0;
  const sample::WorksLedge& ledge = sample::kWorksLedge;
  const float top = sample::WorldZ(ledge.top);
  const float floor = sample::WorldZ(0.0f);

  // From the floor north of the ledge, running at it and jumping: the
  // avatar comes down on the floor again.
  {
    player::Player jumper(false);
    frames.Enter(jumper, Vec3(x0 + sample::kWorksKeyX, ledge.y1 + 3.0f, 0.0f), kSouth);
    ASSERT_EQ(jumper.Movement().Data().mode, player::kModeGround);
    EXPECT_NEAR(jumper.Movement().Data().feet.z, floor, 1e-3f);
    float highest = floor;
    for (int jump = 0; jump < 3; ++jump) {
      WorksRiderFrames::Controls(jumper, {0, 10, 11});
      for (int i = 0; i < 60; ++i) {
        frames.Frame(jumper);
        highest = std::max(highest, jumper.Movement().Data().feet.z);
      }
      WorksRiderFrames::Controls(jumper, {0, 10});
      frames.Frame(jumper);
    }
    EXPECT_GT(highest, floor + 0.5f * (top - floor)) << "it jumped";
    EXPECT_EQ(jumper.Movement().Data().mode, player::kModeGround);
    EXPECT_NEAR(jumper.Movement().Data().feet.z, floor, 1e-3f);
    EXPECT_LT(sample::LayoutAt(jumper.Movement().Data().centre).y, ledge.y1 + 2.0f) << "it ran up to the ledge";
    EXPECT_EQ(spawner->prop, key);
    EXPECT_EQ(game::ReadGameVariable(sample::kWorksGateKey), 0);
    jumper.SetZone(nullptr);
  }

  // On the lift at the bottom, by its panel: the use action sends it up.
  player::Player rider(false);
  const sample::LiftPanel& up = sample::kWorksLiftPanels[0];
  const float liftWest = x0 + sample::kSampleLiftX - sample::kSampleLiftPlate * 0.5f;
  frames.Enter(rider, Vec3(liftWest + 2.0f, sample::kWorksKeyY, 0.0f), kWest);
  ASSERT_GT(sample::kWorksKeyY, up.y0);
  ASSERT_LT(sample::kWorksKeyY, up.y1);
  EXPECT_EQ(rider.Movement().Data().mode, player::kModeGround);
  EXPECT_EQ(rider.Movement().Data().onPlatform, 1) << "it stands on the lift";
  EXPECT_EQ(lift->State(), game::PartState::kRest);
  WorksRiderFrames::Controls(rider, {16});
  frames.Frame(rider);
  WorksRiderFrames::Controls(rider, {});
  EXPECT_EQ(lift->TargetStop(), up.stop);
  EXPECT_EQ(lift->State(), game::PartState::kUp);
  for (int i = 0; i < 400 && lift->State() != game::PartState::kRest; ++i) frames.Frame(rider);
  for (int i = 0; i < 5; ++i) frames.Frame(rider);
  ASSERT_EQ(lift->CurrentStop(), up.stop);
  EXPECT_EQ(rider.Movement().Data().mode, player::kModeGround);
  EXPECT_EQ(rider.Movement().Data().onPlatform, 1);
  EXPECT_NEAR(rider.Movement().Data().feet.z, lift->StopPoint(up.stop).z, 0.05f) << "it rode along";

  // West onto the ledge and into the key.
  WorksRiderFrames::Controls(rider, {0});
  bool onLedge = false;
  for (int i = 0; i < 200 && game::ReadGameVariable(sample::kWorksGateKey) == 0; ++i) {
    frames.Frame(rider);
    const player::MovementData& d = rider.Movement().Data();
    if (sample::LayoutAt(d.centre).x < x0 + ledge.x1 - d.halfWidth) {
      onLedge = true;
      EXPECT_EQ(d.mode, player::kModeGround);
      EXPECT_NEAR(d.feet.z, top, 1e-3f);
    }
  }
  EXPECT_TRUE(onLedge);
  EXPECT_EQ(game::ReadGameVariable(sample::kWorksGateKey), 1) << "it took the key";
  EXPECT_EQ(key->PropState(), game::Prop::kDestroyed);
  EXPECT_EQ(spawner->state, game::kSpawnerPropGone);
  EXPECT_EQ(spawner->prop, nullptr);
  EXPECT_NE(key->List(), works->GetMemberList());
  delete key;

  // On the floor under the raised lift, by the other panel: it comes down.
  const sample::LiftPanel& call = sample::kWorksLiftPanels[1];
  const float under = (call.y0 + call.y1) * 0.5f;
  WorksRiderFrames::Controls(rider, {});
  rider.Place(sample::WorldAt(Vec3(liftWest + 2.0f, under, player::kStandingHalfHeight + 0.1f)), kWest, 0.0f);
  rider.Movement().MutableData().velocity = Vec3(0, 0, 0);
  for (int i = 0; i < 10; ++i) frames.Frame(rider);
  EXPECT_NEAR(rider.Movement().Data().feet.z, floor, 1e-3f);
  EXPECT_EQ(rider.Movement().Data().onPlatform, 0);
  gWorldNow += 2.0f;  // past the panels' repeat time
  WorksRiderFrames::Controls(rider, {16});
  frames.Frame(rider);
  WorksRiderFrames::Controls(rider, {});
  EXPECT_EQ(lift->TargetStop(), call.stop);
  EXPECT_EQ(lift->State(), game::PartState::kDown);
  for (int i = 0; i < 400 && lift->State() != game::PartState::kRest; ++i) frames.Frame(rider);
  EXPECT_EQ(lift->CurrentStop(), call.stop);
  rider.SetZone(nullptr);

  world::SetWorldServices(world::WorldServices{});
  game::ResetLinkServices();
  game::SetPropSpawnerHooks(game::PropSpawnerHooks{});
}

// Sends the tram on with `send` and steps the rider until the tram stops;
// the rider has stood on the plate all the way from station `from` to
// station `to` of the tram's line.
void CarryTo(WorksRiderFrames& frames, player::Player& rider, game::PathMover* tram, int from, int to,
             const std::function<void()>& send) {
  world::Path* line = tram->Follower().GetPath();
  const player::MovementData& d = rider.Movement().Data();
  const Vec3 start = d.feet;
  const Vec3 here = line->GetPoint(from)->position;
  ASSERT_NEAR(start.x, here.x, 0.25f);
  send();
  ASSERT_GT(tram->Remaining(), 0.0f) << "it was sent";
  bool stoodOn = true;
  for (int i = 0; i < 1000 && tram->Remaining() > 0.0f; ++i) {
    frames.Frame(rider);
    stoodOn = stoodOn && d.mode == player::kModeGround && d.onPlatform == 1;
  }
  for (int i = 0; i < 5; ++i) frames.Frame(rider);
  EXPECT_EQ(tram->Remaining(), 0.0f);
  EXPECT_TRUE(stoodOn) << "it stood on the plate all the way";
  const Vec3 next = line->GetPoint(to)->position;
  EXPECT_GT((d.feet.x - start.x) / (next.x - start.x), 0.9f) << "it was carried along";
  EXPECT_NEAR(d.feet.x, next.x, 0.25f);
  EXPECT_NEAR(d.feet.y, next.y, 0.25f);
  EXPECT_NEAR(d.feet.z, tram->Position().z, 1e-2f);
}

// A player on the works tram at its first station, stepped with it as the
// world steps them: `send` starts the tram at the first station, and the
// rider is carried along its line to the middle station, standing on its
// plate all the way; then `more` (if given) goes on from there.
void ZonePartSampleTest::RideTheWorksTram(const TramRideStep& send, const TramRideStep& more) {
  world::Zone* works = LoadZoneWithSwitches("works");
  ASSERT_NE(works, nullptr);
  auto* tram = Part<game::PathMover>(works, sample::kSampleTramName, game::kPathMoverClassId);
  ASSERT_NE(tram, nullptr);
  world::Path* line = tram->Follower().GetPath();
  ASSERT_TRUE(line && line->PointCount() == 3);
  {
    WorksRiderFrames frames(works, {tram});
    player::Player rider(false);
    const player::MovementData& d = rider.Movement().Data();
    frames.Enter(rider, sample::LayoutAt(line->GetPoint(0)->position), 0.0f);
    ASSERT_EQ(d.mode, player::kModeGround);
    ASSERT_EQ(d.onPlatform, 1) << "it stands on the tram";
    EXPECT_NEAR(d.feet.z, tram->Position().z, 1e-3f);
    CarryTo(frames, rider, tram, 0, 1, [&] { send(frames, rider, tram); });
    if (more && !::testing::Test::HasFatalFailure()) more(frames, rider, tram);
    rider.SetZone(nullptr);
  }
  world::SetWorldServices(world::WorldServices{});
  game::ResetLinkServices();
}

// Sent one segment on by a message, the tram carries its rider to the
// middle station.
TEST_F(ZonePartSampleTest, ARiderOfTheWorksTramIsCarriedToTheNextStation) {
  RideTheWorksTram([](WorksRiderFrames&, player::Player&, game::PathMover* tram) {
    float one = 1.0f;
    ASSERT_EQ(tram->HandleMessage(game::kMoverRunSegments, nullptr, &one), 0);
  });
}

// Uses the panel beside the rider's station (the use action, facing the
// panel) and lets the tram run.
void UseTramPanel(WorksRiderFrames& frames, player::Player& rider) {
  gWorldNow += 2.0f;  // past the panels' repeat time
  WorksRiderFrames::Controls(rider, {16});
  frames.Frame(rider);
  WorksRiderFrames::Controls(rider, {});
}

// Facing north on the plate at the first station, the rider uses the panel
// there and the tram takes it to the middle station; that station's panel
// takes it on to the last.
TEST_F(ZonePartSampleTest, ARiderOfTheWorksTramStartsItWithThePanelAtItsStation) {
  for (size_t i = 0; i < std::size(sample::kWorksTramPanels); ++i) {
    const sample::TramPanel& panel = sample::kWorksTramPanels[i];
    EXPECT_LT(panel.x0, sample::kSampleTramStations[i]);
    EXPECT_GT(panel.x1, sample::kSampleTramStations[i]);
    // Out of the rider's way, within its reach.
    EXPECT_GT(panel.y - sample::kSampleTramY, sample::Scaled(0.5f));
    EXPECT_GT(panel.y - sample::kSampleTramY, player::MovementData{}.halfWidth);
    EXPECT_LT(panel.y - sample::kSampleTramY, player::MovementData{}.useReach);
    const float centre = sample::kSampleTramZ + player::kStandingHalfHeight;
    EXPECT_LT(panel.z0, centre);
    EXPECT_GT(panel.z1, centre);
  }
  RideTheWorksTram(
      [](WorksRiderFrames& frames, player::Player& rider, game::PathMover* tram) {
        EXPECT_EQ(tram->Remaining(), 0.0f) << "it waits at its station";
        UseTramPanel(frames, rider);
      },
      [](WorksRiderFrames& frames, player::Player& rider, game::PathMover* tram) {
        CarryTo(frames, rider, tram, 1, 2, [&] { UseTramPanel(frames, rider); });
      });
}

}  // namespace
