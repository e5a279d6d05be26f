// The end of the sample game as a player reaches it, headless in simulated
// time: a new game from the menu ('g' 's' 'n' 'y'), the player travels into
// the arena (the placement a saved game makes), and the final territory,
// which the arena names, has brought both heavy forms into the arena and the
// final creature into the final room beyond. Then the player walks east out
// of the arena into the tunnel, whose floors carry it up to the final room;
// there the final creature is killed through the damage path, flies to its
// death point, and its last blast starts the closing sequence, which shuts
// the program down. Each game runs in a process of its own (ctest runs each
// case alone): a second game in one process after creatures fought does
// not come back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/arena_samples.h"
#include "../../tools/make_sample/final_samples.h"
#include "../../tools/make_sample/sample_zone_layout.h"
#include "app/app_fixture.h"
#include "app/game_main.h"
#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/heavy_creature.h"
#include "game/match_controller.h"
#include "game/scripted_creature.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "platform/input.h"
#include "player/player.h"
#include "player/projectile.h"
#include "player/player_movement.h"
#include "world/damage_info.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

namespace fs = std::filesystem;
using core::Vec3;

constexpr int kFrameMs = 100;
// The yaw whose flat forward is +x, and the forward key (E).
constexpr float kEast = 4.712389f;
constexpr int kForwardKey = 18;
// Where the player comes in from the works, past the arena's west portal,
// and just inside its east wall, level with the tunnel's mouth.
const Vec3 kArenaWest = sample::WorldAt(Vec3(168.0f, 20.0f, 4.0f));
const Vec3 kArenaEast = sample::WorldAt(Vec3(232.0f, 20.0f, 4.0f));

// A frame as a PPM picture in the test's directory, to look at.
void WritePpm(const fs::path& path, const std::vector<uint32_t>& frame) {
  if (frame.size() != 640u * 480u) return;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n640 480\n255\n";
  for (uint32_t p : frame) {
    const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                         static_cast<char>(p & 0xFF)};
    out.write(rgb, 3);
  }
}

// The share of black pixels in the view above the status panel.
double BlackShare(const std::vector<uint32_t>& frame) {
  if (frame.size() != 640u * 480u) return 1.0;
  int black = 0;
  for (int y = 0; y < 370; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = frame[static_cast<size_t>(y) * 640 + x];
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 16) ++black;
    }
  }
  return black / (640.0 * 370.0);
}

class ArenaFightTest;
ArenaFightTest* current = nullptr;

class ArenaFightTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    core::ResetObjectListsForTests();
    CopySampleGame();
    platform::SetInputDevices(&input_);
    display_.SetKeepFrames(true);
    // Well inside the test runner's own limit, so that a run that never
    // ends says where it stood instead of being killed.
    giveUpAt_ = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    current = this;
    app::SetFrameObserverForTests([](int, float) { current->OnFrame(); });
  }
  void TearDown() override {
    app::SetFrameObserverForTests(nullptr);
    platform::SetInputDevices(nullptr);
    current = nullptr;
    AppTest::TearDown();
  }

  void Close() {
    platform::Event e;
    e.type = platform::EventType::kClose;
    display_.PushEvent(e);
    closed_ = true;
  }

  void PushChar(char c) {
    platform::Event e;
    e.type = platform::EventType::kChar;
    e.character = static_cast<unsigned char>(c);
    display_.PushEvent(e);
  }

  static world::Zone* Loaded(const char* name) {
    world::Zone* z = world::FindOrLoadZone(name, false);
    return z && z->IsLoaded() ? z : nullptr;
  }

  // The host's avatar of this machine's player in the zone.
  static player::Player* HostAvatar(world::Zone* zone) {
    if (!zone) return nullptr;
    world::PlacedObject* a = world::FindAvatar(zone, net::GetClientAddress());
    return core::ClassRegistry::IsKindOf(a, player::kPlayerClassId) ? static_cast<player::Player*>(a) : nullptr;
  }

  static std::vector<game::Actor*> Actors(world::Zone* zone) {
    std::vector<game::Actor*> out;
    core::ObjectList* list = zone ? zone->GetMemberList() : nullptr;
    if (!list) return out;
    for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
      if (core::ClassRegistry::IsKindOf(n, game::kActorClassId)) out.push_back(static_cast<game::Actor*>(n));
    }
    return out;
  }

  static game::MatchController* Controller(const char* name) {
    core::ObjectList* controllers = game::MatchControllerList();
    for (core::NamedNode* n = controllers->FirstMember(); n; n = controllers->MemberAfter(n)) {
      if (n->Name() && std::string(n->Name()) == name) return static_cast<game::MatchController*>(n);
    }
    return nullptr;
  }

  // Steps 0-2: from the menu into a new game and on into the arena. True
  // once the player stands in the arena on its client and on the host.
  bool IntoTheArena() {
    switch (step_) {
      case 0:
        if (frame_ == 3) {
          for (char c : {'g', 's', 'n', 'y'}) PushChar(c);
          step_ = 1;
        }
        return false;
      case 1: {
        world::Zone* yard = world::GetCurrentZone();
        if (core::GetGameState() != core::kGameStateRunning || core::IsInputToMenus() || !yard || !yard->IsLoaded() ||
            !HostAvatar(yard)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return false;
        }
        net::TravelToZone(core::PackedName::FromText("arena"), 0, true, entry_, 0.0f, kEast, false);
        step_ = 2;
        return false;
      }
      case 2: {
        world::Zone* arena = Loaded("arena");
        if (!arena || net::GetClientZone() != arena || !HostAvatar(arena)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return false;
        }
        inArenaFrame_ = frame_;
        step_ = 3;
        return true;
      }
      default:
        return true;
    }
  }

  void OnFrame() {
    if (closed_) return;
    ++frame_;
    clock_.AdvanceMs(kFrameMs);
    if (std::chrono::steady_clock::now() > giveUpAt_) {
      gaveUp_ = true;
      Close();
      return;
    }
    if (!IntoTheArena()) return;
    script_();
  }

  platform::FakeInput input_;
  std::chrono::steady_clock::time_point giveUpAt_;
  std::function<void()> script_;
  Vec3 entry_ = kArenaWest;
  int frame_ = 0;
  int step_ = 0;
  int inArenaFrame_ = 0;
  bool closed_ = false, gaveUp_ = false;
};

TEST_F(ArenaFightTest, ANewGameBringsBothHeavyFormsIntoTheArenaAndTheFinalCreatureBeyond) {
  std::map<int, int> inArena, inFinal;
  std::vector<std::string> misplaced;
  bool controllerStarted = false, rose = false, homing = false;
  float dropperTop = -1.0f;
  // Each actor of the zone, counted by class; one outside the zone's room
  // (its layout box; or named for another zone) is written down.
  auto census = [&](const char* zone, const float lo[3], const float hi[3], std::map<int, int>* count) {
    for (game::Actor* a : Actors(Loaded(zone))) {
      ++(*count)[a->GetClassInfo()->classId];
      const Vec3 p = sample::LayoutAt(a->Position());
      if (std::string(a->zoneName.ToString()) != zone || p.x < lo[0] || p.x > hi[0] || p.y < lo[1] || p.y > hi[1] ||
          p.z < lo[2] || p.z > hi[2]) {
        misplaced.push_back(std::string(a->ClassName()) + " of " + a->zoneName.ToString() + " in " + zone);
      }
    }
  };
  script_ = [&] {
    // Some seconds in the arena: the territory's tables ran when the arena
    // went live, the final room beyond went live as the arena's neighbour,
    // and their units are there.
    world::Zone* arena = Loaded("arena");
    if (frame_ == inArenaFrame_ + 30) {
      controllerStarted = Controller(sample::kFinalSpawnNodeName) != nullptr;
      const float arenaLo[3] = {160.0f, 0.0f, -1.0f}, arenaHi[3] = {240.0f, 40.0f, 33.0f};
      census("arena", arenaLo, arenaHi, &inArena);
      census(sample::kFinalZoneName, sample::kFinalRoomMin, sample::kFinalRoomMax, &inFinal);
    }
    // Then they fight the player, who is kept alive to be fought: the
    // heavy creatures rise by the arena's height and fire their homing
    // pairs.
    if (player::Player* p = HostAvatar(arena)) p->ResetHealth();
    for (game::Actor* a : Actors(arena)) {
      if (core::ClassRegistry::IsExactly(a, game::kDroppingCreatureClassId)) {
        dropperTop = std::max(dropperTop, a->Position().z);
      }
      if (core::ClassRegistry::IsKindOf(a, game::kHeavyCreatureClassId) &&
          static_cast<game::HeavyCreature*>(a)->IsAirborne()) {
        rose = true;
      }
    }
    core::ObjectList* members = arena ? arena->GetMemberList() : nullptr;
    for (core::NamedNode* n = members ? members->FirstMember() : nullptr; n; n = members->MemberAfter(n)) {
      if (core::ClassRegistry::IsKindOf(n, player::kHomingProjectileClassId)) homing = true;
    }
    if (frame_ == inArenaFrame_ + 600 || (frame_ > inArenaFrame_ + 30 && rose && homing)) Close();
  };
  EXPECT_EQ(app::RunGame("game -log", &display_), app::kExitNormal);
  ASSERT_FALSE(gaveUp_) << "stopped at step " << step_;
  EXPECT_TRUE(HasLine("client: entering zone arena"));
  EXPECT_TRUE(HasLine("match controller finalist starts"));
  EXPECT_TRUE(controllerStarted) << "the arena's graph names the final territory";
  EXPECT_EQ(inArena[game::kHeavyCreatureClassId], 1);
  EXPECT_EQ(inArena[game::kHeavyCreatureBClassId], 1);
  EXPECT_EQ(inArena[game::kDroppingCreatureClassId], 1);
  EXPECT_GT(dropperTop, sample::kWorldZoneHeight - 8.0f) << "it hangs under the ceiling by the way in";
  EXPECT_EQ(inArena[game::kScriptedCreatureClassId], 0);
  EXPECT_EQ(inFinal[game::kScriptedCreatureClassId], 1);
  EXPECT_TRUE(misplaced.empty()) << misplaced.front();
  EXPECT_TRUE(rose) << "no heavy creature rose off the arena's floor";
  EXPECT_TRUE(homing) << "no homing pair was fired in the arena";
  for (const std::string& l : lines_) {
    EXPECT_EQ(l.find("spawn table"), std::string::npos) << l;
    EXPECT_EQ(l.find("match controller finalist:"), std::string::npos) << l;
    EXPECT_EQ(l.find("no slot group"), std::string::npos) << l;
  }
}

TEST_F(ArenaFightTest, TheTunnelLeadsUpToTheFinalRoomWhereTheFinalDeathEndsTheGame) {
  entry_ = kArenaEast;
  game::ScriptedCreature* boss = nullptr;
  int bossLock = 1;
  bool reachedFinal = false, killed = false, arrived = false, closingAtRemoval = false;
  int closingStarts = 0;
  bool wasClosing = false;
  float highest = 0.0f;
  Vec3 finalPlace;
  bool shots[3] = {false, false, false};
  double blackOnTheWay = 0.0, blackInFinal = 1.0;
  script_ = [&] {
    if (!reachedFinal) {
      if (frame_ == inArenaFrame_ + 1) {
        // The creatures are held still while the player walks: the walk
        // tests the way, not the fight, and the final creature is kept for
        // the end.
        for (const char* zone : {"arena", sample::kFinalZoneName}) {
          for (game::Actor* a : Actors(Loaded(zone))) {
            if (core::ClassRegistry::IsExactly(a, game::kScriptedCreatureClassId)) {
              boss = static_cast<game::ScriptedCreature*>(a);
              bossLock = a->stateLock;
            }
            a->stateLock = 0;
          }
        }
        input_.PushKey(kForwardKey, true);
      }
      for (const char* name : {"arena", sample::kFinalZoneName}) {
        if (player::Player* p = HostAvatar(Loaded(name))) {
          // Shots that were already under way do not end the walk.
          p->ResetHealth();
          const float z = p->Movement().Data().centre.z;
          highest = std::max(highest, z);
          // Views on the way up: the tunnel is sealed, so hardly a pixel
          // may stay black.
          for (int k = 0; k < 3; ++k) {
            if (shots[k] || z < sample::WorldZ(sample::kLandingZ * (k + 1) / 4.0f)) continue;
            shots[k] = true;
            blackOnTheWay = std::max(blackOnTheWay, BlackShare(display_.LastFrame()));
            WritePpm(dir_ / ("tunnel" + std::to_string(k + 1) + ".ppm"), display_.LastFrame());
          }
        }
      }
      world::Zone* finale = Loaded(sample::kFinalZoneName);
      player::Player* there = HostAvatar(finale);
      if (there && net::GetClientZone() == finale) {
        const Vec3 c = there->Movement().Data().centre;
        if (c.x > sample::WorldX(sample::kFinalWallX) + 2.0f && c.z > sample::WorldZ(sample::kLandingZ)) {
          reachedFinal = true;
          finalPlace = c;
          blackInFinal = BlackShare(display_.LastFrame());
          WritePpm(dir_ / "final_room.ppm", display_.LastFrame());
          input_.PushKey(kForwardKey, false);
        }
      }
      if (frame_ > inArenaFrame_ + 600) Close();
      return;
    }
    if (!killed) {
      ASSERT_NE(boss, nullptr);
      boss->stateLock = bossLock;
      world::DamageInfo info;
      info.damage = 1e6f;
      info.direction = Vec3(0, 1, 0);
      boss->HandleMessage(game::kMessageDamage, nullptr, &info);
      killed = true;
      return;
    }
    const bool closing = core::IsClosing();
    if (closing && !wasClosing) ++closingStarts;
    wasClosing = closing;
    if (boss && boss->HasDied()) {
      closingAtRemoval = closing;
      const Vec3& p = boss->Position();
      arrived = std::fabs(p.x - game::kFinalDeathPoint.x) <= 1.0f && std::fabs(p.y - game::kFinalDeathPoint.y) <= 1.0f &&
                std::fabs(p.z - game::kFinalDeathPoint.z) <= 1.0f;
      boss = nullptr;
    }
  };
  const int code = app::RunGame("game -log", &display_);
  ASSERT_FALSE(gaveUp_) << "stopped at step " << step_ << " (final room reached " << reachedFinal << ", killed "
                        << killed << ", closing started " << closingStarts << " times, the creature removed "
                        << (killed && boss == nullptr) << ")";
  ASSERT_TRUE(reachedFinal) << "the avatar rose to " << highest << " and never entered the final room";
  EXPECT_TRUE(HasLine("client: entering zone " + std::string(sample::kFinalZoneName)));
  EXPECT_GT(finalPlace.y, sample::WorldY(sample::kLandingY0));
  EXPECT_LT(finalPlace.y, sample::WorldY(sample::kLandingY1));
  EXPECT_LT(finalPlace.z, sample::WorldZ(sample::kLandingZ) + 5.0f) << "standing on the final room's floor";
  EXPECT_TRUE(shots[0] && shots[1] && shots[2]);
  EXPECT_LT(blackOnTheWay, 0.02) << "a view in the tunnel shows black";
  EXPECT_LT(blackInFinal, 0.02) << "the final room's first view shows black";
  EXPECT_TRUE(killed);
  EXPECT_TRUE(arrived) << "the final creature died at its death point";
  EXPECT_TRUE(closingAtRemoval) << "its last blast starts the closing sequence";
  EXPECT_EQ(closingStarts, 1);
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(app::IsShutdownDone()) << "the closing sequence ends the program";
}

}  // namespace
