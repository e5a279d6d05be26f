// The sample world's saved profile, written by the game's own save path: a
// fresh start on a copy of its root finds it and loads the avatar, the
// meter, the key and the arena lift's part states.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/data_sources.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/door.h"
#include "game/game_variable.h"
#include "game/mission_timers.h"
#include "net/world_info.h"
#include "player/player.h"
#include "player/profile.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "support/log_capture.h"
#include "test_dir.h"
#include "world/collision_tree.h"
#include "world/object_ref.h"
#include "world/zone.h"

namespace {

// Runs one load through real files, from the profile scan to a single moving part. The profile
// services hand the loaded avatar to gLoaded, the world info service catches the zone name, and
// LiftPart passes the saved part state on to the door when the zone loads its parts. Services,
// root and data sources are process-wide, so they are set before InitProfiles and put back at the
// end of the test.
std::unique_ptr<player::Player> gLoaded;

// Owns the door through SetObject and forwards both state calls to it. Door() can cast without a
// check because the constructor takes nothing but a LinearDoor.
class LiftPart : public world::ObjectRef {
 public:
  explicit LiftPart(std::unique_ptr<game::LinearDoor> door) { SetObject(std::move(door)); }
  game::LinearDoor* Door() const { return static_cast<game::LinearDoor*>(Object()); }
  void WriteState(core::Stream& s) override { Door()->WriteState(s); }
  void ReadState(core::Stream& s) override { Door()->ReadState(s); }
};

TEST(ProfileSampleTest, TheSampleProfileLoads) {
  test_support::LogCapture log;
  log.Start();
  const std::filesystem::path dir = MakeTestDir();
  // InitProfiles locks its root and tidies it, so the test works on a copy and leaves the sample
  // directory as it was.
  std::filesystem::copy(std::filesystem::path(GAME_SAMPLE_DIR) / "profiles", dir / "profiles",
                        std::filesystem::copy_options::recursive);
  core::ResetObjectListsForTests();
  world::CollisionTree::Init(world::kCollisionWorldHalf);
  core::CreateObjectRefRegistry();
  render::InstallAnimPlayerServices();
  render::SpriteSet set;
  set.SetName(player::kPlayerSpriteSetName);
  set.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  player::ProfileServices s;
  s.setLocalPlayer = [](core::PersistentObject* o) { gLoaded.reset(static_cast<player::Player*>(o)); };
  player::SetProfileServices(s);
  // The record's travel order is taken, not sent.
  static std::string travelledTo;
  net::WorldInfoServices w;
  // A static needs no capture, so the stored callback holds no reference into this stack frame.
  w.sendActionForZone = [](const char* zone, int32_t, const core::Vec3&, float, float) {
    travelledTo = zone;
    return 1;
  };
  net::SetWorldInfoServices(w);
  player::SetProfileRoot((dir / "profiles").string().c_str());
  player::InitProfiles();
  EXPECT_TRUE(player::HoldsProfileRoot());
  ASSERT_EQ(player::ScanProfiles(), 1);
  EXPECT_STREQ(player::GetProfileName(0), "sample");
  ASSERT_EQ(player::LoadProfileByIndex(0), 1);
  ASSERT_NE(gLoaded, nullptr);
  EXPECT_EQ(gLoaded->Health(), 64);
  EXPECT_EQ(game::IsMeterActive(), 1);
  EXPECT_EQ(game::GetMeterValue(), 90);
  EXPECT_EQ(game::ReadGameVariable("key_red"), 1);
  EXPECT_EQ(travelledTo, "arena");

  // The lift from the sample wiring takes its saved place halfway up.
  std::unique_ptr<game::LinearDoor> lift;
  {
    core::Stream st;
    game::LinearDoor* door = nullptr;
    ASSERT_TRUE(st.OpenRead((std::string(GAME_SAMPLE_DIR) + "/wiring/arena_lift.dor").c_str()));
    ASSERT_TRUE(st.ReadObjectAs(&door));
    lift.reset(door);
  }
  // Both end points are read now because the lift is moved into its part below, which leaves this
  // pointer null.
  const core::Vec3 closed = lift->ClosedPoint();
  const core::Vec3 open = lift->OpenPoint();
  world::Zone arena(false);
  arena.SetName("arena");
  auto part = std::make_unique<LiftPart>(std::move(lift));
  // AddPart takes the ownership, so a plain pointer is kept for the checks.
  LiftPart* p = part.get();
  arena.AddPart(std::move(part));
  const char* from = player::FindSavedPlayerDirectory(core::PackedName::FromText("arena"));
  ASSERT_NE(from, nullptr);
  ASSERT_TRUE(arena.LoadParts(from));
  // Both comparisons are strict: a lift left at either end of its travel would fail one of them.
  EXPECT_GT(p->Door()->Position().z, closed.z);
  EXPECT_LT(p->Door()->Position().z, open.z);

  net::SetWorldInfoServices({});
  player::ShutdownProfiles();
  player::SetProfileServices({});
  player::SetProfileRoot("");
  // gLoaded is a global; without this the player would outlive the registry and the collision tree
  // torn down below.
  gLoaded.reset();
  game::DeleteAllGameVariables();
  game::ResetMissionTimers();
  core::DeleteDataSources();
  core::SetDataDirectory("");
  set.AttachToList(nullptr);
  core::DeleteObjectRefRegistry();
  world::CollisionTree::Clear();
}

}  // namespace
