// The avatar's weapons on the sample world's course, headless, driven by
// scripted controls as the host drives them: weapon 0 strikes a target in
// front of the avatar, weapon 1 charges, fires through the fire animation's
// end and marks the far wall, weapon 4 hits the target, flies on and marks
// the shooting target on the wall behind it. The projectiles fly as zone members, their
// descriptions build the client's replicas, and the view from the avatar's
// eye is written to screenshots with a run log under the tests' scratch
// directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/avatar_course.h"
#include "../../tools/make_sample/zone_part_samples.h"
#include "../../tools/make_sample/sample_zone_layout.h"
#include "../render/sample_zone_fixture.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "game/event_link.h"
#include "game/prop.h"
#include "game/spawner.h"
#include "net/replica.h"
#include "platform/card/card.h"
#include "player/player.h"
#include "player/player_host.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"
#include "render/anim_player.h"
#include "render/decal.h"
#include "render/frame_draw.h"
#include "render/net_effect.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/view.h"
#include "world/bsp_pools.h"
#include "world/collidable_object.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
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
constexpr float kNorth = 0.0f;       // yaw whose flat forward is +y
constexpr float kWest = 1.5707963f;  // -x

// A target standing in the course: records the damage messages.
class Dummy : public world::CollidableObject {
 public:
  Dummy(const Vec3& at, world::Zone* zone) {
    SetSize(6, 3, 3);
    SetPosition(at);
    SetZone(zone);
  }
  int32_t HandleMessage(int32_t message, core::PersistentObject* sender, void* data) override {
    if (message == world::kMessageDamage) {
      damage.push_back(static_cast<world::DamageInfo*>(data)->damage);
      return 0;
    }
    return world::CollidableObject::HandleMessage(message, sender, data);
  }
  std::vector<float> damage;
};

int (*linkFire)(core::PersistentObject*, world::ModelObject*, int, const Vec3&, core::PersistentObject*, void*) = nullptr;
int targetEvents = 0;

class WeaponsCourseTest : public render::testing::SampleZoneTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    StartSampleWorld();
    render::InstallAnimPlayerServices();
    game::InstallEventLinkServices();
    // Counts the damage events that reach the links of trigger polygons.
    {
      world::WorldServices w = world::GetWorldServices();
      linkFire = w.fireEventLinks;
      targetEvents = 0;
      w.fireEventLinks = [](core::PersistentObject* links, world::ModelObject* receiver, int event,
                            const Vec3& position, core::PersistentObject* sender, void* data) {
        if (event == course::kTargetEvent) ++targetEvents;
        return linkFire ? linkFire(links, receiver, event, position, sender, data) : core::kMessageNotHandled;
      };
      world::SetWorldServices(w);
    }
    core::CreateObjectRefRegistry();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    player::InstallPlayerServices();
    player::InstallProjectileNet();
    render::ResetSolidColorTextures();
    ASSERT_EQ(player::LoadWeaponTableFileAt((std::string(GAME_SAMPLE_DIR) + "/" + player::kWeaponTableFileName).c_str()),
              1);
    ASSERT_EQ(core::InitLoader(), 1);
    dir_ = std::string(GAME_TEST_TMP) + "/player/weapons_course";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    log_.open(dir_ + "/run.log");
  }
  void TearDown() override {
    core::StopLoader();
    world::RunDeferredCalls();
    render::FreeDecals();
    player::ReleaseBeamTexture();
    render::ResetSolidColorTextures();
    world::SetClientWorldBsp(nullptr);
    world::SetCurrentZone(nullptr);
    if (zone_) world::DeleteZoneNet(zone_);
    world::ResetZoneNetServices();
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

  Player* Enter(const Vec3& at, float yaw) {
    auto* p = new Player(false);
    p->ResetHealth();
    p->SetIdentity(0x0001, 0);
    p->Place(at, yaw, 0.0f);
    p->AttachToList(zone_->GetAvatarsInPlay());
    p->SetZone(zone_);
    return p;
  }
  void Face(Player* p, float yaw) {
    p->Place(p->Movement().Data().centre, yaw, 0.0f);
    p->Movement().MutableData().velocity = Vec3(0, 0, 0);
  }
  void Controls(Player* p, bool fire) {
    core::PlayerInput& in = p->Movement().Input();
    in = core::PlayerInput{};
    in.flags[13] = fire ? 1 : 0;
    player::MovementData& d = p->Movement().MutableData();
    d.aimDirection = d.look;
    d.flatAimDirection = d.flatForward;
  }
  // One host frame: the avatar, the zone's members (the projectiles), then
  // the animations (whose ends fire queued shots).
  void Frame(Player* p) {
    p->Update(kFrameMs, kFrameSeconds);
    world::UpdateZoneMembers(zone_, kFrameMs, kFrameSeconds);
    render::UpdateAnimPlayers(kFrameMs, kFrameSeconds);
    ++frame_;
  }
  int Decals() const {
    int n = 0;
    core::ObjectList* list = core::DefaultObjectList(4);
    for (core::NamedNode* d = list ? list->FirstMember() : nullptr; d; d = list->MemberAfter(d)) ++n;
    return n;
  }
  std::vector<player::Projectile*> Projectiles() const {
    std::vector<player::Projectile*> out;
    core::ObjectList* members = zone_->GetMemberList();
    for (core::NamedNode* n = members->FirstMember(); n; n = members->MemberAfter(n)) {
      if (core::ClassRegistry::IsKindOf(n, player::kProjectileClassId)) out.push_back(static_cast<player::Projectile*>(n));
    }
    return out;
  }
  void Note(const std::string& step, Player* p, const Dummy& dummy) {
    const player::WeaponSet& w = p->Weapons();
    char line[256];
    std::snprintf(line, sizeof line,
                  "%6d %-14s weapon %d timer %6.3f queued %d ammo0 %d ammo2 %d decals %d target hits %zu shots %zu",
                  frame_, step.c_str(), w.currentWeapon, w.fireTimer, w.queuedShot, w.ammo[0], w.ammo[2], Decals(),
                  dummy.damage.size(), Projectiles().size());
    log_ << line << "\n";
    log_.flush();
  }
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
    const uint32_t* frame = card_->ColorBuffer(platform::card::Buffer::kBack);
    std::vector<uint16_t> pixels(640 * 480);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t c = frame[i];
      pixels[i] = static_cast<uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
    }
    std::vector<uint8_t> bmp(render::kScreenshotFileSize);
    render::EncodeScreenshot(pixels.data(), bmp.data());
    WriteFile(dir_ + "/" + name + ".bmp", bmp);
    log_ << "       screenshot " << name << ".bmp (" << render::DrawnPolygonCount() << " polygons, " << Decals()
         << " decals)\n";
  }

  world::Zone* zone_ = nullptr;
  std::string dir_;
  std::ofstream log_;
  int frame_ = 0;
  int stamp_ = 1;
};

TEST_F(WeaponsCourseTest, WeaponsZeroOneAndFourAtATarget) {
  ASSERT_NE(LoadCourse(), nullptr);
  const Vec3 spot = sample::WorldAt(Vec3(-35.0f, 20.0f, 4.0f));
  Player* p = Enter(spot, kNorth);
  for (int i = 0; i < 30; ++i) Frame(p);  // lands on the floor
  const Vec3 centre = p->Movement().Data().centre;
  Dummy dummy(Vec3(centre.x, centre.y + 6.0f, centre.z), zone_);
  player::WeaponSet& w = p->Weapons();
  Note("enter", p, dummy);

  // Weapon 0: charge, release, the strike reaches the target in its box.
  ASSERT_EQ(w.Select(0), 1);
  Controls(p, true);
  for (int i = 0; i < 10; ++i) Frame(p);
  Controls(p, false);
  Frame(p);
  Note("weapon 0", p, dummy);
  ASSERT_FALSE(dummy.damage.empty()) << "the target takes message 7";
  EXPECT_GT(dummy.damage[0], 150.0f);
  EXPECT_EQ(targetEvents, 1) << "the strike's trace reaches the target on the wall";
  for (int i = 0; i < 40; ++i) Frame(p);

  // Weapon 1, west at the far wall: the shot waits for the fire animation.
  dummy.damage.clear();
  Face(p, kWest);
  ASSERT_EQ(w.Select(1), 1);
  const int decalsBefore = Decals();
  Controls(p, true);
  for (int i = 0; i < 5; ++i) Frame(p);
  Controls(p, false);
  Frame(p);
  Note("weapon 1 held", p, dummy);
  bool launched = false;
  for (int i = 0; i < 60 && !launched; ++i) {
    Frame(p);
    launched = !Projectiles().empty();
  }
  Note("weapon 1 out", p, dummy);
  ASSERT_TRUE(launched) << "the fire animation's end fires the queued shot";
  EXPECT_EQ(w.ammo[0], 199);
  // The client's replica from the shot's description.
  {
    player::Projectile* shot = Projectiles().front();
    int length = 0;
    uint8_t* d = world::GetZoneNetServices().describe(shot, zone_->Address(), &length);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(length, 53);
    render::NetEffect replica;
    ASSERT_TRUE(replica.ReadCreateRecord(d, length));
    EXPECT_NEAR(replica.StartPosition().x, shot->LaunchPoint().x, 0.05f);
    EXPECT_NEAR(replica.StartPosition().y, shot->LaunchPoint().y, 0.05f);
    EXPECT_TRUE(replica.HasTrail());
  }
  for (int i = 0; i < 60 && !Projectiles().empty(); ++i) Frame(p);
  Note("weapon 1 hit", p, dummy);
  EXPECT_GT(Decals(), decalsBefore) << "the wall takes a mark";
  Shot("01_weapon1_wall", p);

  // Weapon 4, north at the target: through it and on into the wall.
  for (int i = 0; i < 60; ++i) Frame(p);
  Face(p, kNorth);
  w.levels[4] = 0;
  w.ammo[2] = 2;
  ASSERT_EQ(w.Select(4), 1);
  const int decalsBefore4 = Decals();
  Controls(p, true);
  for (int i = 0; i < 5; ++i) Frame(p);
  Controls(p, false);
  Frame(p);
  Note("weapon 4", p, dummy);
  EXPECT_EQ(w.ammo[2], 1);
  for (int i = 0; i < 60 && !Projectiles().empty(); ++i) Frame(p);
  Note("weapon 4 hit", p, dummy);
  ASSERT_FALSE(dummy.damage.empty()) << "the target takes message 7";
  EXPECT_GT(Decals(), decalsBefore4) << "flown on into the wall behind";
  EXPECT_EQ(targetEvents, 2) << "and into the target polygon there";
  Shot("02_weapon4_wall", p);
}


// The yard as a new game meets it: the spawners set the pickups down in a
// row ahead of the start, the avatar walks over each one and takes it, and
// then every weapon can be chosen; the scatter weapon fires again and again
// while its trigger is held, the charged ones once per release.
TEST_F(WeaponsCourseTest, TheYardsPickupsArmEveryWeapon) {
  game::InstallPropServices();
  game::InstallSpawnerServices();
  world::Zone* yard = LoadZoneAndWait("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  world::SetClientWorldBsp(yard->GetWorldBsp());
  world::SetCurrentAreaMask(1);
  zone_ = yard;
  for (const char* name : sample::kSamplePropLooks) {
    render::SpriteSet* look = render::FindOrLoadSpriteSet(name, 0);
    ASSERT_NE(look, nullptr) << name;
    look->WaitUntilLoaded();
  }
  yard->BindAddress(0x0230);
  yard->Enter();
  game::UpdateSpawners(kFrameMs, kFrameSeconds);
  auto pickups = [&] {
    std::vector<game::Prop*> out;
    core::ObjectList* members = yard->GetMemberList();
    for (core::NamedNode* n = members->FirstMember(); n; n = members->MemberAfter(n)) {
      if (core::ClassRegistry::IsExactly(n, game::kPropClassId)) out.push_back(static_cast<game::Prop*>(n));
    }
    return out;
  };
  const size_t placed = std::size(sample::kSampleYardPickups);
  ASSERT_EQ(pickups().size(), placed) << "one pickup per spawner, set down at once";

  Player* p = Enter(sample::WorldAt(Vec3(16.0f, 20.0f, 4.0f)), kNorth);
  for (int i = 0; i < 30; ++i) Frame(p);
  player::WeaponSet& w = p->Weapons();
  for (int weapon = 2; weapon <= 6; ++weapon) EXPECT_EQ(w.Select(weapon), 0) << "a new game does not own " << weapon;
  for (int weapon = 7; weapon <= 9; ++weapon) EXPECT_EQ(w.Select(weapon), 0) << "weapon " << weapon << " is empty";

  // Over each pickup in turn, walking north from just south of it.
  for (const sample::SamplePickup& pickup : sample::kSampleYardPickups) {
    SCOPED_TRACE(pickup.name);
    const size_t before = pickups().size();
    const Vec3 at = sample::WorldAt(Vec3(pickup.x, pickup.y, 0.0f));
    p->Place(Vec3(at.x, at.y - 5.0f, p->Movement().Data().centre.z), kNorth, 0.0f);
    p->Movement().MutableData().velocity = Vec3(0, 0, 0);
    for (int i = 0; i < 150 && p->Movement().Data().centre.y < at.y + 2.0f; ++i) {
      core::PlayerInput& in = p->Movement().Input();
      in = core::PlayerInput{};
      in.flags[0] = 1;
      in.axes[0] = 65535;
      Frame(p);
    }
    EXPECT_GT(p->Movement().Data().centre.y, at.y + 2.0f) << "walked over it";
    EXPECT_EQ(pickups().size(), before - 1) << "taken";
  }
  EXPECT_EQ(w.ammo[0], 200 + 20 + 50);
  EXPECT_EQ(w.ammo[1], 50);
  for (int type : {2, 3, 4}) EXPECT_EQ(w.ammo[static_cast<size_t>(type)], 5) << type;
  for (int type : {5, 6, 7}) EXPECT_EQ(w.ammo[static_cast<size_t>(type)], 5) << type;
  for (int weapon = 0; weapon <= 9; ++weapon) EXPECT_EQ(w.Select(weapon), 1) << "weapon " << weapon;

  // Weapon 3 fires while the trigger is held, each shot one round.
  Controls(p, false);
  for (int i = 0; i < 40; ++i) Frame(p);
  ASSERT_EQ(w.Select(3), 1);
  Controls(p, true);
  for (int i = 0; i < 10; ++i) Frame(p);
  EXPECT_LE(w.ammo[1], 50 - 5) << "a shot per interval while held";
  // Weapon 1 fires once per release: held, nothing; let go, one shot.
  Controls(p, false);
  for (int i = 0; i < 20; ++i) Frame(p);
  ASSERT_EQ(w.Select(1), 1);
  const int32_t rounds = w.ammo[0];
  for (int shot = 0; shot < 2; ++shot) {
    Controls(p, true);
    for (int i = 0; i < 20; ++i) Frame(p);
    EXPECT_EQ(w.ammo[0], rounds - shot) << "charging while held";
    Controls(p, false);
    for (int i = 0; i < 40; ++i) Frame(p);
    EXPECT_EQ(w.ammo[0], rounds - shot - 1) << "one shot on the release";
  }
}

}  // namespace
