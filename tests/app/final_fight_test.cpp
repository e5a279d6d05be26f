// The end of the game as a player sees it, headless in simulated time: a
// new game in the yard, the final creature put beside the player with a
// friend of its group and another creature, the final creature killed; its
// death runs over many frames through the last blast (the friend lives, the
// other dies), the closing sequence starts once (a second final creature's
// death restarts nothing), the screen fades and shows the eight closing
// images, and the program shuts down cleanly. Frames are written to the
// test's directory as PPM pictures.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "app/closing_sequence.h"
#include "app/game_main.h"
#include "app_fixture.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/scripted_creature.h"
#include "platform/input.h"
#include "render/image.h"
#include "render/palette.h"
#include "render/renderer.h"
#include "world/damage_info.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace {

namespace fs = std::filesystem;

void WritePpm(const fs::path& path, const std::vector<uint32_t>& frame) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n640 480\n255\n";
  for (uint32_t p : frame) {
    const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                         static_cast<char>(p & 0xFF)};
    out.write(rgb, 3);
  }
}

class FinalFightTest;
FinalFightTest* current = nullptr;

class FinalFightTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    core::ResetObjectListsForTests();
    for (const char* dir : {"zones", "worldbsp", "misc", "images", "palettes", "textures", "sprites", "csprites",
                            "protos", "gamevars", "paths", "wiring", "sound"}) {
      const fs::path from = fs::path(GAME_SAMPLE_DIR) / dir;
      if (fs::exists(from)) fs::copy(from, dir_ / dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    fs::copy_file(fs::path(GAME_SAMPLE_DIR) / "start.inf", dir_ / "start.inf");
    display_.SetKeepFrames(true);
    platform::SetInputDevices(&input_);
    giveUpAt_ = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    current = this;
    app::SetFrameObserverForTests([](int dt, float dts) { current->OnFrame(dt, dts); });
  }
  void TearDown() override {
    app::SetFrameObserverForTests(nullptr);
    platform::SetInputDevices(nullptr);
    current = nullptr;
    AppTest::TearDown();
  }

  void PushChar(char c) {
    platform::Event e;
    e.type = platform::EventType::kChar;
    e.character = static_cast<unsigned char>(c);
    display_.PushEvent(e);
  }

  static void Kill(game::Actor* a) {
    world::DamageInfo info;
    info.damage = 1e6f;
    info.direction = core::Vec3(0, 1, 0);
    a->HandleMessage(game::kMessageDamage, nullptr, &info);
  }

  // A creature of the class in the zone, feet at the point.
  template <typename T>
  T* Spawn(world::Zone* zone, const core::Vec3& feet) {
    auto* a = new T();
    a->world::PlacedObject::SetZone(zone);
    game::ActorPlacement record;
    record.position = feet;
    a->PlaceAt(record);
    a->AttachToList(zone->GetMemberList());
    return a;
  }

  // The frame against a closing image through the palette: the share of
  // pixels that differ.
  double DifferFromImage(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& colors, int index) {
    std::ifstream in(dir_ / "images" / (std::string(app::ClosingImageName(index)) + ".bmp"), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    render::Image* image = render::ParseBmpImage(bytes, "closing");
    if (!image || frame.size() != 640u * 480u || colors.size() != 256u) {
      render::FreeImage(image);
      return 1.0;
    }
    int differ = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (frame[static_cast<size_t>(y) * 640 + x] != colors[image->pixels[static_cast<size_t>(y) * image->stride + x]]) {
          ++differ;
        }
      }
    }
    render::FreeImage(image);
    return differ / (640.0 * 480.0);
  }

  void OnFrame(int, float) {
    ++frame_;
    // Simulated time: 50 ms a frame.
    clock_.AdvanceMs(50);
    if (std::chrono::steady_clock::now() > giveUpAt_) {
      gaveUp_ = true;
      platform::Event e;
      e.type = platform::EventType::kClose;
      display_.PushEvent(e);
      return;
    }
    const bool closing = core::IsClosing();
    if (closing && !wasClosing_) ++closingStarts_;
    if (!closing && wasClosing_) closingStopped_ = true;
    wasClosing_ = closing;
    const core::ClosingState& cs = core::GetClosingState();
    if (cs.fadeTimer < lastFade_) fadeWentBack_ = true;
    lastFade_ = cs.fadeTimer;
    switch (step_) {
      case 0:
        if (frame_ > 3) {
          for (char c : {'g', 's', 'n'}) PushChar(c);
          ++step_;
        }
        break;
      case 1:
        if (frame_ > 6) {
          PushChar('y');
          ++step_;
        }
        break;
      case 2: {
        if (core::GetGameState() != core::kGameStateRunning || core::IsInputToMenus()) break;
        world::Zone* zone = world::GetCurrentZone();
        if (!zone || !zone->IsLoaded()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          break;
        }
        // The final creature at the yard's far end; its death point a few
        // units from it, inside the yard.
        boss_ = Spawn<game::ScriptedCreature>(zone, sample::WorldAt(core::Vec3(15.0f, 5.0f, 0.0f)));
        boss_->deathPoint = sample::WorldAt(core::Vec3(16.0f, 6.0f, boss_->Position().z));
        friend_ = Spawn<game::Creature>(zone, sample::WorldAt(core::Vec3(12.0f, 2.0f, 0.0f)));
        friend_->groupId = boss_->groupId;
        other_ = Spawn<game::Creature>(zone, sample::WorldAt(core::Vec3(12.0f, 8.0f, 0.0f)));
        // Asleep: they stay where they are until the end.
        friend_->stateLock = 0;
        other_->stateLock = 0;
        Kill(boss_);
        ++step_;
        break;
      }
      case 3:
        // Until the last blast: the boss leaves the world.
        if (boss_->HasDied()) {
          otherDying_ = other_->subState == game::kAiDying || other_->HasDied();
          friendAlive_ = !friend_->HasDied() && friend_->subState != game::kAiDying && friend_->gibFlag == 0;
          closingAtBlast_ = core::IsClosing();
          beforeFade_ = display_.LastFrame();
          ++step_;
        }
        break;
      case 4:
        if (cs.state == core::kClosingFading && cs.fadeTimer >= 2500) {
          fadeShot_ = display_.LastFrame();
          WritePpm(dir_ / "fade.ppm", fadeShot_);
          // A second final creature dies all the way while the fade runs.
          world::Zone* zone = world::GetCurrentZone();
          auto* again = Spawn<game::ScriptedCreature>(zone, sample::WorldAt(core::Vec3(5.0f, 5.0f, 0.0f)));
          again->deathArrived = 1;
          again->deathLookTaken = 1;
          again->deathWait = 0.0f;
          Kill(again);
          ++step_;
        }
        break;
      default:
        // Each image half-way through its showing, where it is undarkened.
        if (cs.state == core::kClosingImages && cs.imageIndex < core::kClosingImageCount && cs.imageTimer >= 3000 &&
            cs.imageTimer <= 5000 && static_cast<int>(imageShots_.size()) == cs.imageIndex) {
          imageShots_.push_back(display_.LastFrame());
          // The colours the image was drawn with: the displayed palette of
          // that moment (the fade changes it frame by frame).
          imageColors_.emplace_back(render::ColorTable(), render::ColorTable() + 256);
          WritePpm(dir_ / ("closing" + std::to_string(cs.imageIndex + 1) + ".ppm"), imageShots_.back());
        }
        break;
    }
  }

  platform::FakeInput input_;
  std::chrono::steady_clock::time_point giveUpAt_;
  int frame_ = 0;
  int step_ = 0;
  bool gaveUp_ = false;
  game::ScriptedCreature* boss_ = nullptr;
  game::Creature* friend_ = nullptr;
  game::Creature* other_ = nullptr;
  bool otherDying_ = false, friendAlive_ = false, closingAtBlast_ = false;
  bool wasClosing_ = false, closingStopped_ = false, fadeWentBack_ = false;
  int closingStarts_ = 0;
  int lastFade_ = 0;
  std::vector<uint32_t> beforeFade_, fadeShot_;
  std::vector<std::vector<uint32_t>> imageShots_;
  std::vector<std::vector<uint32_t>> imageColors_;
};

TEST_F(FinalFightTest, TheFinalDeathEndsTheGameThroughTheClosingImages) {
  const int code = app::RunGame("game -log", &display_);
  EXPECT_FALSE(gaveUp_) << "stopped at step " << step_;
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(app::IsShutdownDone());
  ASSERT_GE(step_, 4);
  EXPECT_TRUE(otherDying_) << "the other creature within reach is blown apart";
  EXPECT_TRUE(friendAlive_) << "its own group lives";
  EXPECT_TRUE(closingAtBlast_);
  EXPECT_EQ(closingStarts_, 1);
  EXPECT_FALSE(closingStopped_);
  EXPECT_FALSE(fadeWentBack_) << "the second death restarted the fade";
  // Half-way through the fade the picture is darker than the game's.
  ASSERT_EQ(fadeShot_.size(), 640u * 480u);
  ASSERT_EQ(beforeFade_.size(), 640u * 480u);
  auto brightness = [](const std::vector<uint32_t>& f) {
    double sum = 0;
    for (uint32_t p : f) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return sum;
  };
  EXPECT_LT(brightness(fadeShot_), brightness(beforeFade_));
  // Each of the eight images, in order.
  ASSERT_EQ(imageShots_.size(), static_cast<size_t>(core::kClosingImageCount));
  for (int i = 0; i < core::kClosingImageCount; ++i) {
    EXPECT_LT(DifferFromImage(imageShots_[static_cast<size_t>(i)], imageColors_[static_cast<size_t>(i)], i), 0.01) << "image " << i;
    if (i > 0) {
      EXPECT_GT(DifferFromImage(imageShots_[static_cast<size_t>(i)], imageColors_[static_cast<size_t>(i)], i - 1), 0.2) << "image " << i;
    }
  }
  EXPECT_TRUE(HasLine("client: entering zone yard"));
}

}  // namespace
