// Every look of the sample world shows a picture from every side: a sprite
// prototype over the set of its name, and every sprite set under the shape a
// game object gives it, asks only for views the set holds, in every frame of
// every sequence, wherever the camera stands around it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "app/init_subsystems.h"
#include "core/class_registry.h"
#include "core/loader.h"
#include "game/heavy_creature.h"
#include "render/effect_object.h"
#include "render/frame_draw.h"
#include "render/palette.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/view.h"
#include "sample_zone_fixture.h"
#include "world/deferred_call.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace {

class SampleLooksTest : public render::testing::SampleZoneTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    StartSampleWorld();
    ASSERT_EQ(core::InitLoader(), 1);
  }
  void TearDown() override {
    core::StopLoader();
    world::RunDeferredCalls();
    StopSampleWorld();
    RenderTest::TearDown();
  }

  // The names of the files of a directory of the sample with that ending.
  static std::vector<std::string> Names(const char* directory, const char* ending) {
    std::vector<std::string> out;
    const std::filesystem::path dir = std::filesystem::path(GAME_SAMPLE_DIR) / directory;
    if (!std::filesystem::is_directory(dir)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ending) out.push_back(entry.path().stem().string());
    }
    return out;
  }

  // Where a sprite of that shape, row and size over the set asks for a view
  // the set does not hold or that holds no span picture: one line for each
  // sequence that does, with the first camera place found. The camera
  // circles the sprite every 7.5 degrees at heights from below to above.
  static std::vector<std::string> Faults(const std::string& name, render::SpriteSet* set, int32_t shape,
                                         int32_t row, const core::Vec3& size) {
    std::vector<std::string> faults;
    render::AnimPlayer player(false);
    player.SetSpriteSet(set);
    render::SpriteObject sprite(false);
    sprite.SetShape(shape);
    sprite.SetElevationRow(row);
    sprite.SetSize(size);
    sprite.SetTexelScale(0.1f);
    sprite.SetPlayer(&player);
    sprite.ResetQuad();
    const core::Vec3 centre(0.0f, 0.0f, size.z * 0.5f);
    const float elevations[] = {-89.0f, -75.0f, -50.0f, -30.0f, -15.0f, 0.0f, 15.0f, 30.0f, 50.0f, 75.0f, 89.0f};
    for (int32_t s = 0; s < set->GetSequenceCount(); ++s) {
      std::string fault;
      for (int32_t f = 0; f < set->GetFrameCount(s) && fault.empty(); ++f) {
        player.Select(s, f);
        for (float e : elevations) {
          for (float a = 0.0f; a < 360.0f && fault.empty(); a += 7.5f) {
            const float ar = a * 3.14159265f / 180.0f, er = e * 3.14159265f / 180.0f;
            const core::Vec3 away(std::sin(ar) * std::cos(er), std::cos(ar) * std::cos(er), std::sin(er));
            const core::Vec3 camera(centre.x + 30.0f * away.x, centre.y + 30.0f * away.y, centre.z + 30.0f * away.z);
            const core::Vec3 up = std::fabs(e) > 80.0f ? core::Vec3(0, 1, 0) : core::Vec3(0, 0, 1);
            render::SetViewCamera(camera, core::Vec3(-away.x, -away.y, -away.z), up);
            sprite.UpdateForView();
            const int32_t view = sprite.LastView();
            render::Texture* picture = set->GetFrameImage(s, view, f);
            if (view < 0 || view >= set->GetViewCount(s) || !picture ||
                !core::ClassRegistry::IsKindOf(picture, render::kSparseTextureClassId)) {
              fault = name + ": shape " + std::to_string(shape) + " asks view " + std::to_string(view) + " of " +
                      std::to_string(set->GetViewCount(s)) + " in sequence " + std::to_string(s) + " frame " +
                      std::to_string(f) + " (camera at azimuth " + std::to_string(a) + ", elevation " +
                      std::to_string(e) + ")";
            }
          }
        }
      }
      if (!fault.empty()) faults.push_back(fault);
    }
    return faults;
  }
};

// Descriptions and effect messages carry a look by its 8-character name:
// a longer one reaches the clients cut short, naming no set there.
TEST_F(SampleLooksTest, EveryLooksNameFitsTheNameThatTravels) {
  std::vector<std::string> names;
  for (const char* dir : {"sprites", "csprites", "protos"}) {
    for (const std::string& n : Names(dir, ".spr")) names.push_back(std::string(dir) + "/" + n);
  }
  ASSERT_GT(names.size(), 20u);
  for (const std::string& n : names) EXPECT_LE(n.size() - n.find('/') - 1, 8u) << n;
}

// The standard explosion's centre is an explosion the game loads at
// start-up, drawn in span pictures, not the props' marker crosses.
TEST_F(SampleLooksTest, TheStandardExplosionsCentreIsAPreloadedBlast) {
  bool preloaded = false;
  for (int i = 0; i < app::kPreloadSpriteSetCount; ++i) {
    preloaded = preloaded || std::string(app::PreloadSpriteSetName(i)) == render::kStandardExplosionSet;
  }
  EXPECT_TRUE(preloaded) << render::kStandardExplosionSet;
  render::SpriteSet* set = render::FindOrLoadSpriteSet(render::kStandardExplosionSet, 0);
  ASSERT_NE(set, nullptr);
  set->WaitUntilLoaded();
  ASSERT_GE(set->GetFrameCount(0), 2) << "it grows as it plays";
  for (int f = 0; f < set->GetFrameCount(0); ++f) {
    render::Texture* picture = set->GetFrameImage(0, 0, f);
    EXPECT_TRUE(picture && core::ClassRegistry::IsKindOf(picture, render::kSparseTextureClassId)) << f;
  }
}

// A prototype is copied for each object of its look, which plays the set of
// the same name.
TEST_F(SampleLooksTest, EveryPrototypeAsksOnlyForViewsItsSetHolds) {
  const std::vector<std::string> names = Names("protos", ".spr");
  ASSERT_FALSE(names.empty());
  std::vector<std::string> faults;
  for (const std::string& name : names) {
    render::SpriteObject* proto = render::FindOrLoadSpritePrototype(name.c_str());
    ASSERT_NE(proto, nullptr) << name;
    render::SpriteSet* set = render::FindOrLoadSpriteSet(name.c_str(), 0);
    ASSERT_NE(set, nullptr) << "prototype " << name << " has no set of its name";
    set->WaitUntilLoaded();
    ASSERT_GT(set->GetSequenceCount(), 0) << name;
    for (const std::string& f : Faults(name, set, proto->ShapeType(), proto->ElevationRowIndex(), proto->Size())) {
      faults.push_back(f);
    }
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_FALSE(Logged("no picture for view"));
}

// Projectiles, explosives and props build their sprite on the set itself
// and take the shape that its views call for.
TEST_F(SampleLooksTest, EverySetShowsUnderTheShapeItsViewsCallFor) {
  std::set<std::string> names;
  for (const char* dir : {"sprites", "csprites"}) {
    for (const std::string& n : Names(dir, ".spr")) names.insert(n);
  }
  ASSERT_GT(names.size(), 20u);
  std::vector<std::string> faults;
  for (const std::string& name : names) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(name.c_str(), 0);
    ASSERT_NE(set, nullptr) << name;
    set->WaitUntilLoaded();
    if (set->GetSequenceCount() < 1) {
      faults.push_back(name + ": no sequences");
      continue;
    }
    const int32_t shape = render::ShapeForSpriteSet(set);
    for (const std::string& f : Faults(name, set, shape, 0, core::Vec3(1.0f, 1.0f, 1.0f))) faults.push_back(f);
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_FALSE(Logged("no picture for view"));
}

// Dying to a heavy creature's charge, the player's eye lies on the floor
// among its blast: each picture of it, drawn large before the camera over
// the yard in the game's palette and filtered as the card filters, shows no
// black and only a thin dark rim where the card blends its edge into the
// transparent colour.
TEST_F(SampleLooksTest, TheHeavyBlastShowsNoBlackUpClose) {
  world::Zone* zone = LoadZoneAndWait("yard");
  ASSERT_NE(zone, nullptr);
  render::InstallFrameDrawingServices();
  static world::BspOwner* clientBsp = nullptr;
  clientBsp = zone->GetWorldBsp();
  ASSERT_NE(clientBsp, nullptr);
  world::WorldUpdateServices services = world::GetWorldUpdateServices();
  services.clientWorldBsp = [] { return clientBsp; };
  world::SetWorldUpdateServices(services);
  world::SetClientWorldBsp(clientBsp);
  world::SetCurrentAreaMask(1);
  render::SetPaletteDirectory(std::string(GAME_SAMPLE_DIR) + "/palettes");
  render::Palette game(render::kGamePaletteName);
  render::SetDisplayPalette(&game);
  ASSERT_EQ(render::TextureFilterSetting(), 1) << "the card filters, as a new player's settings say";
  render::ApplyTextureFilter();
  const core::Vec3 eye(sample::Scaled(4.0f), sample::Scaled(5.0f), 3.2f);
  int stamp = 1;
  auto draw = [&] {
    render::SetViewCamera(eye, core::Vec3(1, 0, 0), core::Vec3(0, 0, 1));
    render::SetViewFrameStamp(++stamp);
    render::UpdateViewPlanes();
    world::UpdateObjectLists(16, 0.016f);
    render::ClearFrameBuffer();
    render::RenderWorld();
    const uint32_t* frame = card_->ColorBuffer(platform::card::Buffer::kBack);
    return std::vector<uint32_t>(frame, frame + 640 * 480);
  };
  // Side by side, each drawn in a frame of its own: what a frame adds to
  // the one before is the new picture.
  std::vector<uint32_t> before = draw();
  const char* names[] = {game::kHeavyChargeLook, game::kHeavyChargeEffect, game::kHeavyFragmentEffect,
                         game::kHeavyMissileImpact, game::kHeavyDeathEffect};
  for (int k = 0; k < 5; ++k) {
    const char* name = names[k];
    SCOPED_TRACE(name);
    render::SpriteSet* set = render::FindOrLoadSpriteSet(name, 0);
    ASSERT_NE(set, nullptr);
    set->WaitUntilLoaded();
    const core::Vec3 at(eye.x + 8.0f, eye.y + 1.6f * static_cast<float>(k - 2), eye.z);
    ASSERT_NE(render::SpawnEffectObjectUnlimited(0.0f, 2.0f, at, set, 0), nullptr);
    const std::vector<uint32_t> with = draw();
    int drawn = 0, black = 0, dark = 0;
    for (size_t i = 0; i < with.size(); ++i) {
      if (with[i] == before[i]) continue;
      ++drawn;
      const uint32_t r = (with[i] >> 16) & 255, g = (with[i] >> 8) & 255, b = with[i] & 255;
      if (r < 16 && g < 16 && b < 16) ++black;
      if ((299 * r + 587 * g + 114 * b) / 1000 < 48) ++dark;
    }
    EXPECT_GT(drawn, 400) << "drawn large";
    EXPECT_EQ(black, 0);
    EXPECT_LT(dark * 10, drawn) << dark << " of " << drawn << " pixels dark";
    before = with;
  }
}

}  // namespace
