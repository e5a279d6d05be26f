// The settings and the Options tab: defaults without stored values, the
// strict number reading and its clamping, the gamma round trip, the words
// the flags are stored as, the camera tick box, sliders that act on
// release or at once, keys while dragging.
#include <string>

#include "core/sound_system.h"
#include "pages_fixture.h"
#include "render/renderer.h"

namespace frontend {
namespace {

using testing::PagesTest;

class OptionsTest : public PagesTest {
 protected:
  static void Store(const char* name, const char* text) { ASSERT_EQ(core::WriteRegistryString(name, text), 1); }
  // A point on a slider's track at a fraction of its width.
  static int TrackX(const Slider& s, double f) {
    return s.trackLeft + static_cast<int>(f * (s.trackRight - s.trackLeft));
  }
};

TEST_F(OptionsTest, NothingStoredGivesTheDefaultsAndLeavesTheMode) {
  const int mode = render::GetDisplayMode();
  const int gamma = GammaSlider().GetValue();
  LoadSettings();
  const Settings& s = GetSettings();
  EXPECT_EQ(s.cameraFlag, 1);
  EXPECT_EQ(s.inputFlag1, 0);
  EXPECT_EQ(s.inputFlag2, 1);
  EXPECT_EQ(s.textureFilter, 1);
  EXPECT_EQ(s.spareFlag, 1);
  EXPECT_EQ(render::GetDisplayMode(), mode);
  EXPECT_EQ(GammaSlider().GetValue(), gamma);
}

TEST_F(OptionsTest, StoredNumbersParseStrictlyAndAreClamped) {
  struct Case {
    const char* text;
    bool parsed;
    int32_t value;
  };
  const Case cases[] = {{"42", true, 42},     {" -7 ", true, -7},      {"abc", false, 0},
                        {"12abc", false, 0},  {"", false, 0},          {"99999999999", false, 0},
                        {"+3", true, 3},      {"0x10", false, 0},      {"2147483647", true, 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = -99;
    EXPECT_EQ(ParseSettingNumber(c.text, &v), c.parsed);
    EXPECT_EQ(v, c.parsed ? c.value : -99);
  }
  // Through LoadSettings: out of range is brought in, "abc" keeps the value.
  Store(kSettingEffectsVolume, "500");
  Store(kSettingStreamedVolume, "abc");
  Store(kSettingGamma, "-20");
  Store(kSettingViewSize, "1000");
  const int streamedBefore = StreamedVolumeSlider().GetValue();
  LoadSettings();
  EXPECT_EQ(EffectsVolumeSlider().GetValue(), kVolumeMax);
  EXPECT_EQ(GetSettings().effectsVolume, kVolumeMax);
  EXPECT_EQ(StreamedVolumeSlider().GetValue(), streamedBefore);
  EXPECT_EQ(GetSettings().streamedVolume, 200);
  EXPECT_EQ(GammaSlider().GetValue(), 0);
  EXPECT_EQ(render::GetDisplayMode(), render::DisplayModeCount() - 1);
}

TEST_F(OptionsTest, GammaRoundTripIsExactForEveryValue) {
  for (int v = 0; v <= kGammaMax; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(GammaValueOf(GammaFactorOf(v)), v);
  }
  // A stored gamma reaches the colour table's factor and comes back when
  // the tab opens.
  Store(kSettingGamma, "37");
  LoadSettings();
  EXPECT_FLOAT_EQ(render::BrightnessFactor(), GammaFactorOf(37));
  OpenOptionsTab(0);
  EXPECT_EQ(GammaSlider().GetValue(), 37);
}

TEST_F(OptionsTest, FlagsAreStoredAsTheirWordsAndReadBack) {
  struct Case {
    const char* name;
    const char* stored;
    int32_t Settings::*field;
    int32_t expected;
  };
  const Case cases[] = {
      {kSettingCameraFlag, kCameraOffWord, &Settings::cameraFlag, 0},
      {kSettingCameraFlag, "anything", &Settings::cameraFlag, 1},
      {kSettingInputFlag1, kFlagOnWord, &Settings::inputFlag1, 1},
      {kSettingInputFlag1, "maybe", &Settings::inputFlag1, 0},
      {kSettingInputFlag2, kFlagOffWord, &Settings::inputFlag2, 0},
      {kSettingTextureFilter, kFlagOffWord, &Settings::textureFilter, 0},
      {kSettingSpareFlag, "yes please", &Settings::spareFlag, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
    Store(c.name, c.stored);
    LoadSettings();
    EXPECT_EQ(GetSettings().*c.field, c.expected);
    // Saved and read again: the same flag.
    SaveSettings();
    LoadSettings();
    EXPECT_EQ(GetSettings().*c.field, c.expected);
  }
}

TEST_F(OptionsTest, TickingTheCameraBoxStoresTheOffWordWhenTheTabIsLeft) {
  LoadSettings();
  MenuKey('o');
  ASSERT_EQ(S().currentTab, kTabOptions);
  EXPECT_EQ(GetOptionsState().cameraTick, 0);
  const TickBox& camera = GetTickBox(0);
  EXPECT_EQ(MenuClick(camera.x + 2, camera.y + 2), 1);
  EXPECT_EQ(GetOptionsState().cameraTick, 1);
  EXPECT_EQ(GetSettings().cameraFlag, 1);  // not yet
  MenuKey(8);
  EXPECT_EQ(S().currentTab, kTabNone);
  EXPECT_EQ(GetSettings().cameraFlag, 0);
  EXPECT_EQ(Setting(kSettingCameraFlag), kCameraOffWord);
  // Every other tick box toggles its own setting.
  MenuKey('o');
  for (int i = 1; i < kTickBoxes; ++i) {
    const TickBox& t = GetTickBox(i);
    const int before = *t.flag;
    MenuClick(t.x + 2, t.y + 2);
    EXPECT_EQ(*t.flag, before ? 0 : 1) << t.label;
  }
}

TEST_F(OptionsTest, ViewSizeChangesOnReleaseVolumesAtOnce) {
  LoadSettings();
  render::SetDisplayMode(0);
  MenuKey('o');
  Slider& view = ViewSizeSlider();
  const int y = (view.trackTop + view.trackBottom) / 2;
  MenuMouseButton(view.trackLeft, y, 1);
  ASSERT_TRUE(view.IsDragging());
  MenuMouseMove(view.trackRight, y);
  EXPECT_EQ(view.GetValue(), render::DisplayModeCount() - 1);
  EXPECT_EQ(render::GetDisplayMode(), 0);
  // Keys are swallowed while a knob is held: Backspace does not leave.
  EXPECT_EQ(MenuKey(8), 1);
  EXPECT_EQ(S().currentTab, kTabOptions);
  MenuMouseButton(view.trackRight, y, 0);
  EXPECT_FALSE(view.IsDragging());
  EXPECT_EQ(render::GetDisplayMode(), render::DisplayModeCount() - 1);

  Slider& fx = EffectsVolumeSlider();
  const int fy = (fx.trackTop + fx.trackBottom) / 2;
  MenuMouseButton(fx.trackRight, fy, 1);
  MenuMouseMove(fx.trackLeft, fy);
  EXPECT_EQ(GetSettings().effectsVolume, 0);
  EXPECT_EQ(core::GetSoundEffectsVolume(), 0);
  MenuMouseButton(fx.trackLeft, fy, 0);
  // Leaving stores the slider values.
  MenuKey(8);
  EXPECT_EQ(Setting(kSettingEffectsVolume), "0");
  EXPECT_EQ(Setting(kSettingViewSize), std::to_string(render::DisplayModeCount() - 1));
}

TEST_F(OptionsTest, ControlsButtonAndKeyOpenTheControlsScreen) {
  MenuKey('o');
  MenuKey('c');
  EXPECT_EQ(GetOptionsState().controlsOpen, 1);
  SwitchMenuTab(kTabNone);
  EXPECT_EQ(GetOptionsState().controlsOpen, 0);
  MenuKey('o');
  EXPECT_EQ(Click(122), 1);
  EXPECT_EQ(GetOptionsState().controlsOpen, 1);
}

}  // namespace
}  // namespace frontend
