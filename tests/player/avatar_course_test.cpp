// The avatar on the sample world's course, headless, driven by scripted
// controls frame by frame as the host drives it: it walks, rides a push
// surface, takes floor damage, jumps, crosses the portal into the yard,
// falls into the pool and swims, crouches under the canopy, uses the switch,
// holds on one slope and slides off the slippery one, finds no floor on the
// ledge, dies on the deadly floor and respawns. Each step is written to a
// run log, and the view from the avatar's eye to screenshots, under the
// tests' scratch directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/avatar_course.h"
#include "../render/sample_zone_fixture.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "game/command_interpreter.h"
#include "game/event_link.h"
#include "net/client_zones.h"
#include "net/session.h"
#include "platform/card/card.h"
#include "player/player.h"
#include "player/player_host.h"
#include "player/weapon_set.h"
#include "render/anim_player.h"
#include "render/frame_draw.h"
#include "render/texture_index.h"
#include "render/texture.h"
#include "render/view.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/mesh.h"
#include "world/placed_object.h"
#include "world/deferred_call.h"
#include "world/model_group.h"
#include "world/world_services.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world/zone_net.h"

namespace {

using core::Vec3;
using player::Player;
namespace course = sample::course;

constexpr int kFrameMs = 34;
constexpr float kFrameSeconds = 0.034f;
constexpr float kEast = 4.712389f;  // yaw whose flat forward is +x
constexpr float kNorth = 0.0f;      // +y

class AvatarCourseTest : public render::testing::SampleZoneTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    StartSampleWorld();
    render::InstallAnimPlayerServices();
    game::InstallEventLinkServices();
    core::CreateObjectRefRegistry();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    player::InstallPlayerServices();
    ASSERT_EQ(core::InitLoader(), 1);
    dir_ = std::string(GAME_TEST_TMP) + "/player/avatar_course/" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    log_.open(dir_ + "/run.log");
  }
  void TearDown() override {
    core::StopLoader();
    world::RunDeferredCalls();
    world::SetClientWorldBsp(nullptr);
    world::SetCurrentZone(nullptr);
    if (zone_) world::DeleteZoneNet(zone_);
    world::ResetZoneNetServices();
    // What the avatar installed goes with it.
    world::ResetZoneServices();
    net::ResetSessionServices();
    net::SetZoneTravelServices({});
    game::ResetLinkServices();
    game::ResetCommandServices();
    player::SetWeaponSetLookup(nullptr);
    StopSampleWorld();
    world::CollisionTree::Clear();
    core::DeleteObjectRefRegistry();
    RenderTest::TearDown();
  }

  world::Zone* LoadCourse() {
    world::Zone* zone = LoadZoneAndWait(course::kZoneName);
    if (!zone) return nullptr;
    world::SetCurrentZone(zone);
    world::SetClientWorldBsp(zone->GetWorldBsp());
    world::SetCurrentAreaMask(1);
    zone_ = zone;
    return zone;
  }

  // An avatar of the host's own player, in play in the course, at the
  // course's layout place `at`.
  Player* Enter(const Vec3& at, float yaw) {
    auto* p = new Player(false);
    p->ResetHealth();
    p->SetIdentity(0x0001, 0);
    p->Place(sample::WorldAt(at), yaw, 0.0f);
    p->AttachToList(zone_->GetAvatarsInPlay());
    p->SetZone(zone_);
    return p;
  }

  // A placement from the script (a layout place): at rest.
  void Put(Player* p, const Vec3& at, float yaw) {
    p->Place(sample::WorldAt(at), yaw, 0.0f);
    p->Movement().MutableData().velocity = Vec3(0, 0, 0);
    p->Movement().MutableData().turnRate = 0.0f;
  }

  // Where the avatar's centre is, in the course's layout units.
  static Vec3 Layout(const Player* p) { return sample::LayoutAt(p->Movement().Data().centre); }

  // One host frame: the controls, the avatar, the zone's portal check.
  void Frame(Player* p) {
    p->Update(kFrameMs, kFrameSeconds);
    world::CheckAvatarPortals(zone_);
    ++frame_;
  }
  void Controls(Player* p, std::initializer_list<int> flags) {
    core::PlayerInput& in = p->Movement().Input();
    in = core::PlayerInput{};
    for (int f : flags) {
      in.flags[f] = 1;
      if (f < 8) in.axes[f] = 65535;
    }
    // The view looks where the body looks.
    player::MovementData& d = p->Movement().MutableData();
    d.aimDirection = d.look;
    d.flatAimDirection = d.flatForward;
  }

  void Note(const std::string& step, Player* p) {
    const player::MovementData& d = p->Movement().Data();
    char line[256];
    std::snprintf(line, sizeof line,
                  "%6d %-12s centre (%7.2f %6.2f %6.2f) v (%6.2f %6.2f %6.2f) mode %d crouched %d health %d "
                  "death %d sequence %d",
                  frame_, step.c_str(), d.centre.x, d.centre.y, d.centre.z, d.velocity.x, d.velocity.y, d.velocity.z,
                  d.mode, d.crouched, p->Health(), p->DeathState(), p->Anim() ? p->Anim()->GetSequence() : -1);
    log_ << line << "\n";
    log_.flush();
  }

  // The view from the avatar's eye, drawn and written as a BMP.
  void Shot(const std::string& name, Player* p) {
    const player::MovementData& d = p->Movement().Data();
    Vec3 eye = d.centre;
    eye.z += d.halfHeight * 0.8f;
    render::SetViewCamera(eye, d.flatForward, Vec3(0, 0, 1));
    render::SetViewFrameStamp(++stamp_);
    render::UpdateViewPlanes();
    render::ClearFrameBuffer();
    render::ResetDrawnPolygonCount();
    render::RenderWorld();
    drawn_.push_back(render::DrawnPolygonCount());
    const uint32_t* frame = card_->ColorBuffer(platform::card::Buffer::kBack);
    std::vector<uint16_t> pixels(640 * 480);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t c = frame[i];
      pixels[i] = static_cast<uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
    }
    std::vector<uint8_t> bmp(render::kScreenshotFileSize);
    render::EncodeScreenshot(pixels.data(), bmp.data());
    WriteFile(dir_ + "/" + name + ".bmp", bmp);
    log_ << "       screenshot " << name << ".bmp (" << drawn_.back() << " polygons)\n";
  }

  world::Zone* zone_ = nullptr;
  std::string dir_;
  std::ofstream log_;
  int frame_ = 0;
  int stamp_ = 1;
  std::vector<int> drawn_;
};

TEST_F(AvatarCourseTest, WalkRideJumpPortalSwimFloorDamageDieRespawn) {
  ASSERT_NE(LoadCourse(), nullptr);
  Player* walker = Enter(Vec3(-76, 20, 4), kEast);
  Note("enter", walker);
  Shot("01_start", walker);

  // Walk east: the avatar lands and walks at the walk limit.
  Controls(walker, {0});
  for (int i = 0; i < 200 && Layout(walker).x < -63.0f; ++i) Frame(walker);
  Note("walk", walker);
  EXPECT_EQ(walker->Movement().Data().mode, player::kModeGround);
  EXPECT_GT(walker->Movement().Data().velocity.Length(), 6.5f);
  EXPECT_LE(walker->Movement().Data().velocity.Length(), 8.05f);
  EXPECT_GE(Layout(walker).x, -63.0f);

  // Ride: the push surface carries the walker on at more than its own pace.
  while (Layout(walker).x < -60.0f) Frame(walker);
  const float rideX = Layout(walker).x;
  for (int i = 0; i < 10; ++i) Frame(walker);
  const float ridePace = (Layout(walker).x - rideX) / (10 * kFrameSeconds);
  Note("ride", walker);
  log_ << "       ride pace " << ridePace << "\n";
  EXPECT_GT(ridePace, 15.0f);

  // Floor damage across the harmful strip.
  while (Layout(walker).x < course::kHarmX0) Frame(walker);
  const int32_t healthBefore = walker->Health();
  while (Layout(walker).x < course::kHarmX1) Frame(walker);
  Note("harmed", walker);
  EXPECT_LT(walker->Health(), healthBefore - 10);
  EXPECT_EQ(walker->DeathState(), player::kPlayerAlive);

  // Jump: up well above the standing height, and down again.
  while (Layout(walker).x < -44.0f) Frame(walker);
  Controls(walker, {0, 11});
  Frame(walker);
  EXPECT_EQ(walker->Movement().Data().mode, player::kModeAirborne);
  float top = 0.0f;
  for (int i = 0; i < 60; ++i) {
    Frame(walker);
    top = std::max(top, walker->Movement().Data().centre.z);
    if (walker->Movement().Data().velocity.z < 0.0f && top - walker->Movement().Data().centre.z > 0.5f &&
        stamp_ == 2) {
      Shot("02_jump", walker);
    }
    if (walker->Movement().Data().mode == player::kModeGround) break;
  }
  Note("jumped", walker);
  EXPECT_GT(top, player::kStandingHalfHeight + 5.0f);
  EXPECT_EQ(walker->Movement().Data().mode, player::kModeGround);

  // On to the portal: the zone hands the avatar over to the yard.
  Controls(walker, {0});
  bool crossed = false;
  for (int i = 0; i < 400 && !crossed; ++i) {
    if (Layout(walker).x > -6.0f && stamp_ == 3) Shot("03_portal", walker);
    Frame(walker);
    crossed = world::CountPendingTransfers(zone_) > 0;
  }
  Note("portal", walker);
  EXPECT_TRUE(crossed);
  EXPECT_GT(Layout(walker).x, course::kX1 - 0.5f);
  if (!crossed) delete walker;  // a transfer owns it otherwise

  // Swim: falling into the pool splashes, the avatar swims and dives.
  Player* swimmer = Enter(Vec3(-55, 7, 4), kEast);
  Controls(swimmer, {});
  bool swam = false;
  for (int i = 0; i < 100 && !swam; ++i) {
    Frame(swimmer);
    swam = swimmer->Movement().IsSwimming();
  }
  Note("in water", swimmer);
  ASSERT_TRUE(swam);
  Controls(swimmer, {0});
  swimmer->Movement().MutableData().aimDirection = Vec3(0.7071f, 0, -0.7071f);
  for (int i = 0; i < 40; ++i) {
    Frame(swimmer);
    swimmer->Movement().MutableData().aimDirection = Vec3(0.7071f, 0, -0.7071f);
  }
  Note("dived", swimmer);
  EXPECT_TRUE(swimmer->Movement().IsSwimming());
  EXPECT_LT(swimmer->Movement().Data().centre.z, course::kWaterLevel - 3.5f);
  EXPECT_EQ(swimmer->Movement().Data().muffled, 1);
  EXPECT_EQ(swimmer->WorldHost().SuspendCount(), 1);
  Shot("04_under_water", swimmer);
  // Up again: the sounds come back once the head is out.
  Controls(swimmer, {11});
  for (int i = 0; i < 80 && swimmer->Movement().Data().muffled; ++i) Frame(swimmer);
  Note("surfaced", swimmer);
  EXPECT_EQ(swimmer->WorldHost().SuspendCount(), 0);

  // Crouch under the canopy, stand up past it.
  Player* croucher = Enter(Vec3(-34, 7, 3.4f), kEast);
  Controls(croucher, {0});
  bool crouchedUnder = true, stoodAfter = false;
  for (int i = 0; i < 200; ++i) {
    Frame(croucher);
    const float x = Layout(croucher).x;
    if (x > course::kCanopyX0 + 1.5f && x < course::kCanopyX1 - 1.5f) {
      crouchedUnder = crouchedUnder && croucher->Movement().Data().crouched == 1;
      if (stamp_ == 5) Shot("05_canopy", croucher);
    }
    if (x > course::kCanopyX1 + 3.0f) {
      stoodAfter = croucher->Movement().Data().crouched == 0;
      break;
    }
  }
  Note("canopy", croucher);
  EXPECT_TRUE(crouchedUnder);
  EXPECT_TRUE(stoodAfter);

  // The switch answers the use action.
  Put(croucher, Vec3(-4, 37, 3.3f), kNorth);
  Controls(croucher, {});
  for (int i = 0; i < 10; ++i) Frame(croucher);
  Controls(croucher, {16});
  for (int i = 0; i < 3; ++i) Frame(croucher);
  Note("switch", croucher);
  EXPECT_TRUE(Logged(course::kSwitchText));
  Shot("06_switch", croucher);

  // Slopes: the plain one holds the avatar, the slippery one lets it slide.
  struct Slope {
    const char* what;
    float x0, x1, rise;
    bool slides;
  } slopes[] = {{"holding slope", course::kHoldSlopeX0, course::kHoldSlopeX1, course::kHoldSlopeRise, false},
                {"slippery slope", course::kSlideSlopeX0, course::kSlideSlopeX1, course::kSlideSlopeRise, true}};
  for (const Slope& s : slopes) {
    SCOPED_TRACE(s.what);
    const float x = (s.x0 + s.x1) / 2;
    const float z = s.rise / 2 + player::kStandingHalfHeight + 0.3f;
    Put(croucher, Vec3(x, 29, z), kNorth);
    Controls(croucher, {});
    for (int i = 0; i < 10; ++i) Frame(croucher);
    const float settled = Layout(croucher).x;
    for (int i = 0; i < 30; ++i) Frame(croucher);
    Note(s.slides ? "slid" : "held", croucher);
    const float moved = settled - Layout(croucher).x;
    if (s.slides) {
      EXPECT_GT(moved, 0.5f);
    } else {
      EXPECT_LT(std::fabs(moved), 0.05f);
    }
  }

  // The ledge is never a floor.
  Put(croucher, Vec3((course::kLedgeX0 + course::kLedgeX1) / 2, 34, course::kLedgeTop + 3.5f), kNorth);
  for (int i = 0; i < 15; ++i) Frame(croucher);
  Note("ledge", croucher);
  EXPECT_NE(croucher->Movement().Data().mode, player::kModeGround);
  EXPECT_NEAR(croucher->Movement().Data().feet.z, course::kLedgeTop, 0.05f);

  // Die on the deadly floor, wait, and come back at the respawn point.
  Put(croucher, Vec3(-76, 32, 3.3f), kEast);
  Controls(croucher, {});
  for (int i = 0; i < 5; ++i) Frame(croucher);
  croucher->StoreRespawnPoint();
  const Vec3 respawnAt = Layout(croucher);
  Put(croucher, Vec3(-25, 32, 3.3f), kEast);
  for (int i = 0; i < 60 && croucher->DeathState() == player::kPlayerAlive; ++i) Frame(croucher);
  Note("died", croucher);
  EXPECT_EQ(croucher->DeathState(), player::kPlayerDead);
  Shot("07_dead", croucher);
  Controls(croucher, {11});
  int waited = 0;
  while (croucher->DeathState() != player::kPlayerAlive && waited < 4000) {
    Frame(croucher);
    waited += kFrameMs;
  }
  Note("respawned", croucher);
  EXPECT_EQ(croucher->DeathState(), player::kPlayerAlive);
  EXPECT_GT(croucher->DeathTime(), 0);
  EXPECT_GT(waited, player::kRespawnDelayMs / 2);
  EXPECT_EQ(croucher->Health(), 100);
  EXPECT_NEAR(Layout(croucher).x, respawnAt.x, 0.5f);
  EXPECT_NEAR(Layout(croucher).y, respawnAt.y, 0.5f);
  Shot("08_respawned", croucher);
  for (int n : drawn_) EXPECT_GT(n, 0);

  delete swimmer;
  delete croucher;
}

// A platform the test moves, filed into the dynamic tree each frame as the
// world files its moving objects: the avatar standing on it is carried and
// turned with it.
TEST_F(AvatarCourseTest, APlatformTheTestMovesCarriesAndTurnsTheAvatar) {
  ASSERT_NE(LoadCourse(), nullptr);
  static world::BspOwner* tree = nullptr;
  world::BspOwner dynamicTree;
  tree = &dynamicTree;
  world::CollisionServices services = world::GetCollisionServices();
  services.dynamicBsp = [] { return tree; };
  world::SetCollisionServices(services);
  auto platform = std::make_unique<world::PlacedObject>(false);
  auto slots = platform->AddMeshes(1, nullptr);
  ASSERT_EQ(slots.size(), 1u);
  auto top = std::make_unique<world::Mesh>();
  top->AllocVertices(4);
  top->AllocPolygons(1);
  top->AllocPolygonVertices(0, 4);
  // A 6 x 6 top at height 2 around the platform's centre (-12, 7).
  const Vec3 corners[4] = {Vec3(-15, 4, 2), Vec3(-15, 10, 2), Vec3(-9, 10, 2), Vec3(-9, 4, 2)};
  for (int k = 0; k < 4; ++k) {
    top->SetVertexPosition(k, sample::WorldAt(corners[k]));
    top->SetPolygonVertex(0, k, k);
  }
  top->GetPolygon(0)->ComputePlane();
  if (top->GetPolygon(0)->Normal().z < 0) {
    top->SetPolygonVertex(0, 1, 3);
    top->SetPolygonVertex(0, 3, 1);
    top->GetPolygon(0)->ComputePlane();
  }
  platform->ReplaceMesh(slots[0].get(), top.release());
  auto* mesh = static_cast<world::MovableMesh*>(platform->GetMesh(0));
  ASSERT_NE(mesh, nullptr);
  mesh->Recenter();
  platform->SetPosition(sample::WorldAt(Vec3(-12, 7, 2)));
  const auto file = [&] {
    dynamicTree.PruneLevels(1);
    dynamicTree.InsertMeshAtLevel(1, mesh, 1);
  };
  file();

  Player* rider = Enter(Vec3(-12, 7, 2 + player::kStandingHalfHeight + 0.2f), kEast);
  Controls(rider, {});
  for (int i = 0; i < 10; ++i) Frame(rider);
  Note("on platform", rider);
  ASSERT_EQ(rider->Movement().Data().mode, player::kModeGround);
  ASSERT_EQ(rider->Movement().Data().onPlatform, 1);
  const Vec3 feet = rider->Movement().Data().feet;
  const float yaw = rider->Movement().Data().yaw;
  // One second: 2 units east and a tenth of a turn counter-clockwise.
  for (int i = 0; i < 30; ++i) {
    platform->Translate(Vec3(2.0f * kFrameSeconds, 0, 0));
    platform->Yaw(0.2f * kFrameSeconds);
    file();
    Frame(rider);
  }
  Note("ridden", rider);
  Shot("09_platform", rider);
  EXPECT_EQ(rider->Movement().Data().mode, player::kModeGround);
  EXPECT_GT(rider->Movement().Data().feet.x - feet.x, 1.5f);
  EXPECT_NEAR(rider->Movement().Data().yaw - yaw, 0.2f * 30 * kFrameSeconds, 0.05f);
  // The platform goes under the avatar: it forgets floor and platform
  // without a word to either.
  platform.reset();
  dynamicTree.PruneLevels(1);
  Frame(rider);
  EXPECT_EQ(rider->Movement().Data().onPlatform, 0);
  tree = nullptr;
  world::ResetCollisionServices();
  delete rider;
}

}  // namespace
