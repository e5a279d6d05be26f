// Reading and writing the settings, and the Options tab's page.
#include "frontend/settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/registry.h"
#include "core/sound_system.h"
#include "frontend/controls_screen.h"
#include "frontend/info_screen.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "render/font.h"
#include "render/renderer.h"

namespace frontend {

namespace {

// Holds the option values in one record and moves them between the settings store, the sliders,
// the renderer and the mixer. LoadSettings reads flags into the record and pushes each stored
// number to its slider and to the system it controls. OpenOptionsTab refills the sliders from the
// values in force, and the input handlers then change them live. CloseOptionsTab turns the camera
// tick back into its flag and saves; SaveSettings takes its numbers from the sliders, so they must
// have been filled first. While opt.controlsOpen is set, clicks, releases and keys go to the
// controls screen.
Settings settings;
OptionsState opt;

constexpr int kCellPanel = 118;
constexpr int kCellSliderPanel = 119;
constexpr int kCellControlsButton = 122;
constexpr int kCellTicked = 123;
constexpr int kCellClear = 124;
constexpr int kKnobCell = 152;
constexpr int kBackspace = 8;
constexpr int kTabSound = 35;
constexpr float kInterfaceSoundDistance = 10.0f;
constexpr int kValueBuffer = 256;

// Each entry points at the variable its tick shows. The camera entry points at a page copy that is
// the inverse of settings.cameraFlag and reaches it only in CloseOptionsTab; the other three
// change the settings record directly.
TickBox ticks[kTickBoxes] = {
    {"Steady camera", &opt.cameraTick, 330, 170},
    {"Always run", &settings.inputFlag1, 330, 192},
    {"Mouse look", &settings.inputFlag2, 330, 214},
    {"Smooth textures", &settings.textureFilter, 330, 236},
};

void Redraw() { SetMenuRedraw(true); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The mixer takes sliders of 0..100; the settings keep 0..200.
void ApplyEffectsVolume(int v) {
  // The record keeps the full 0..200 value and the mixer gets half of it, rounded down: 200 sends
  // 100, 151 sends 75.
  settings.effectsVolume = Clamp(v, 0, kVolumeMax);
  core::SetSoundEffectsVolume(settings.effectsVolume / 2);
}
void ApplyStreamedVolume(int v) {
  settings.streamedVolume = Clamp(v, 0, kVolumeMax);
  core::SetMusicVolume(settings.streamedVolume / 2);
}

// A stored number, brought into lo..hi; false (logged) when not a number.
bool ReadNumber(const char* name, int lo, int hi, int32_t* out) {
  char text[kValueBuffer] = {};
  if (!core::ReadRegistryString(name, text, sizeof text)) return false;
  int32_t v = 0;
  if (!ParseSettingNumber(text, &v)) {
    core::Log(core::Channel::kFrontend, core::Level::kWarn, "setting %s is not a number; its default stays", name);
    return false;
  }
  if (v < lo || v > hi) {
    core::Log(core::Channel::kFrontend, core::Level::kInfo, "setting %s = %d brought into %d..%d", name, v, lo, hi);
    // An out-of-range number is still used, at the nearest bound: 250 for a range of 0..200
    // becomes 200.
    v = Clamp(v, lo, hi);
  }
  *out = v;
  return true;
}

void WriteNumber(const char* name, int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", v);
  core::WriteRegistryString(name, text);
}

// A missing value, or any text other than the off word, gives 1, so a damaged entry reads as on.
void ReadFlagOffWord(const char* name, int32_t* flag) {
  char text[kValueBuffer] = {};
  if (!core::ReadRegistryString(name, text, sizeof text)) {
    *flag = 1;
    return;
  }
  *flag = std::strcmp(text, kFlagOffWord) == 0 ? 0 : 1;
}

// This order (view size, gamma, effects, streamed) is what the index means in ApplySlider and in
// the loops over four sliders; change them together.
Slider* SliderAt(int i) {
  switch (i) {
    case 0: return &ViewSizeSlider();
    case 1: return &GammaSlider();
    case 2: return &EffectsVolumeSlider();
    default: return &StreamedVolumeSlider();
  }
}

void SetSliderGeometry() {
  ViewSizeSlider().SetGeometry(kKnobCell, 321, 59, 549, 68);
  GammaSlider().SetGeometry(kKnobCell, 321, 77, 549, 86);
  EffectsVolumeSlider().SetGeometry(kKnobCell, 321, 113, 549, 122);
  StreamedVolumeSlider().SetGeometry(kKnobCell, 321, 131, 549, 140);
}

// A slider's value takes effect: the view size only at release.
void ApplySlider(int i, bool released) {
  const int v = SliderAt(i)->GetValue();
  switch (i) {
    case 0:
      // During a drag released is false, so the display mode is not switched at each mouse move;
      // OptionsRelease passes true.
      if (released) render::SetDisplayMode(v);
      break;
    case 1: render::SetBrightnessFactor(GammaFactorOf(v)); break;
    case 2: ApplyEffectsVolume(v); break;
    default: ApplyStreamedVolume(v); break;
  }
}

bool AnySliderDragged() {
  for (int i = 0; i < 4; ++i) {
    if (SliderAt(i)->IsDragging()) return true;
  }
  return false;
}

}  // namespace

const Settings& GetSettings() { return settings; }
const OptionsState& GetOptionsState() { return opt; }
const TickBox& GetTickBox(int i) { return ticks[i < 0 ? 0 : (i >= kTickBoxes ? kTickBoxes - 1 : i)]; }

// Skips leading blanks, lets strtoll read the digits, then accepts only blanks or line ends after
// them. "42 \r\n" gives 42; "12x", an empty text and null give false.
bool ParseSettingNumber(const char* text, int32_t* out) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  if (!*text) return false;
  // strtoll sets errno on overflow but never clears it, so an older ERANGE would otherwise refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  if (*end) return false;
  // The number is read as long long so that a value such as 3000000000 is seen to be out of range
  // here instead of being cut to 32 bits.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Falls as the slider rises: 0 gives 1.5 and 100 gives 1.5 - 100/128 = 0.71875.
float GammaFactorOf(int value) { return kGammaBase - static_cast<float>(value) * kGammaStep; }
int GammaValueOf(float factor) {
  // NaN and infinity have no slider position and give 0.
  if (!std::isfinite(factor)) return 0;
  const double v = std::trunc((static_cast<double>(factor) - kGammaBase) * kGammaScale);
  // Limited to -1..101 while still a double, because converting a huge double to int is undefined;
  // Clamp then gives 0..100.
  return Clamp(static_cast<int>(std::fmax(-1.0, std::fmin(v, kGammaMax + 1.0))), 0, kGammaMax);
}

int InputSetting(int which) { return which == 0 ? settings.inputFlag1 : settings.inputFlag2; }
int CameraFlagSetting() { return settings.cameraFlag; }

void LoadSettings() {
  char text[kValueBuffer] = {};
  // The camera flag has its own pair of words, so it cannot go through ReadFlagOffWord; missing or
  // unknown text means 1.
  if (core::ReadRegistryString(kSettingCameraFlag, text, sizeof text)) {
    settings.cameraFlag = std::strcmp(text, kCameraOffWord) == 0 ? 0 : 1;
  } else {
    settings.cameraFlag = 1;
  }
  std::memset(text, 0, sizeof text);
  // The reverse of the other flags: only the on word gives 1, and missing or unknown text gives 0.
  if (core::ReadRegistryString(kSettingInputFlag1, text, sizeof text)) {
    settings.inputFlag1 = std::strcmp(text, kFlagOnWord) == 0 ? 1 : 0;
  } else {
    settings.inputFlag1 = 0;
  }
  ReadFlagOffWord(kSettingInputFlag2, &settings.inputFlag2);
  ReadFlagOffWord(kSettingTextureFilter, &settings.textureFilter);
  ReadFlagOffWord(kSettingSpareFlag, &settings.spareFlag);
  render::SetTextureFilterSetting(settings.textureFilter);

  SetSliderGeometry();
  int32_t v = 0;
  Slider& gamma = GammaSlider();
  // Without a usable stored number neither the slider nor the renderer is touched, so the
  // brightness in force stays.
  if (ReadNumber(kSettingGamma, 0, kGammaMax, &v)) {
    gamma.SetRange(0, kGammaMax, v);
    render::SetBrightnessFactor(GammaFactorOf(v));
  }
  const int modes = render::DisplayModeCount();
  // With no display modes the range would be 0..-1, so the stored value is not read. Otherwise a
  // stored 7 with four modes becomes mode 3.
  if (modes > 0 && ReadNumber(kSettingViewSize, 0, modes - 1, &v)) {
    ViewSizeSlider().SetRange(0, modes - 1, v);
    render::SetDisplayMode(v);
  }
  if (ReadNumber(kSettingEffectsVolume, 0, kVolumeMax, &v)) {
    EffectsVolumeSlider().SetRange(0, kVolumeMax, v);
    ApplyEffectsVolume(v);
  }
  if (ReadNumber(kSettingStreamedVolume, 0, kVolumeMax, &v)) {
    StreamedVolumeSlider().SetRange(0, kVolumeMax, v);
    ApplyStreamedVolume(v);
  }
}

// A flag is written with its on word only when it is exactly 1. The four numbers come from the
// sliders, not from the settings record.
void SaveSettings() {
  core::WriteRegistryString(kSettingCameraFlag, settings.cameraFlag == 1 ? kCameraOnWord : kCameraOffWord);
  core::WriteRegistryString(kSettingInputFlag1, settings.inputFlag1 == 1 ? kFlagOnWord : kFlagOffWord);
  core::WriteRegistryString(kSettingInputFlag2, settings.inputFlag2 == 1 ? kFlagOnWord : kFlagOffWord);
  core::WriteRegistryString(kSettingTextureFilter, settings.textureFilter == 1 ? kFlagOnWord : kFlagOffWord);
  core::WriteRegistryString(kSettingSpareFlag, settings.spareFlag == 1 ? kFlagOnWord : kFlagOffWord);
  WriteNumber(kSettingViewSize, ViewSizeSlider().GetValue());
  WriteNumber(kSettingGamma, GammaSlider().GetValue());
  WriteNumber(kSettingEffectsVolume, EffectsVolumeSlider().GetValue());
  WriteNumber(kSettingStreamedVolume, StreamedVolumeSlider().GetValue());
}

void OpenOptionsTab(int controls) {
  // SwitchMenuTab runs only when coming from another tab; on a reopening the redraw, the marker
  // clearing and the sound are done here instead.
  if (GetMenuState().currentTab != kTabOptions) {
    SwitchMenuTab(kTabOptions);
  } else {
    Redraw();
    ClearMapMarkers();
    core::NoteSoundLevel(kTabSound, kInterfaceSoundDistance);
  }
  opt.cameraTick = settings.cameraFlag == 0 ? 1 : 0;
  opt.controlsOpen = controls;
  opt.controlsHover = 0;
  SetSliderGeometry();
  const int modes = render::DisplayModeCount();
  // Without display modes the slider gets the range 0..0; five modes give 0..4.
  ViewSizeSlider().SetRange(0, modes > 0 ? modes - 1 : 0, render::GetDisplayMode());
  // Gamma and view size are taken from the renderer, so the sliders show what is in force even
  // where no setting was stored.
  GammaSlider().SetRange(0, kGammaMax, GammaValueOf(render::BrightnessFactor()));
  EffectsVolumeSlider().SetRange(0, kVolumeMax, settings.effectsVolume);
  StreamedVolumeSlider().SetRange(0, kVolumeMax, settings.streamedVolume);
}

void CloseOptionsTab() {
  if (opt.controlsOpen) {
    CloseControlsScreen();
    opt.controlsOpen = 0;
  }
  // Ends any drag still held; a slider left dragging would make OptionsKey swallow keys when the
  // page opens again.
  for (int i = 0; i < 4; ++i) SliderAt(i)->dragging = 0;
  // Must come before SaveSettings, which writes cameraFlag and knows nothing of the tick.
  settings.cameraFlag = opt.cameraTick == 0 ? 1 : 0;
  render::SetTextureFilterSetting(settings.textureFilter);
  SaveSettings();
}

void DrawOptionsTab() {
  DrawUiCell(kCellPanel);
  if (opt.controlsOpen) {
    DrawUiCell(kCellControlsButton);
    DrawControlsScreen();
    return;
  }
  if (opt.controlsHover) DrawUiCell(kCellControlsButton);
  DrawUiCell(kCellSliderPanel);
  for (int i = 0; i < 4; ++i) SliderAt(i)->Draw();
  uint8_t* page = MenuPixels();
  for (const TickBox& t : ticks) {
    const bool on = *t.flag == 1;
    DrawUiCellAt(on ? kCellTicked : kCellClear, t.x, t.y);
    if (page) FontA().DrawTextColored(t.label, t.x + 7, t.y + 5, on ? 255 : 0, page, 20);
  }
}

int OptionsHover(int x, int y) {
  if (opt.controlsOpen && ControlsScreenHover(x, y)) return 1;
  for (int i = 0; i < 4; ++i) {
    // The slider being dragged takes the move before the button is tested, so passing over the
    // button does not light it.
    if (SliderAt(i)->Drag(x)) {
      ApplySlider(i, false);
      Redraw();
      return 1;
    }
  }
  if (opt.controlsOpen) return 0;
  const int over = HitTestUiCell(kCellControlsButton, x, y, 0, 0);
  // Asks for a redraw only when the highlight changes, not at each mouse move.
  if (over != opt.controlsHover) {
    opt.controlsHover = over;
    Redraw();
  }
  return over;
}

int OptionsClick(int x, int y) {
  if (opt.controlsOpen) return ControlsScreenClick(x, y);
  for (int i = 0; i < 4; ++i) {
    if (SliderAt(i)->Press(x, y)) {
      ApplySlider(i, false);
      Redraw();
      return 1;
    }
  }
  if (HitTestUiCell(kCellControlsButton, x, y, 0, 0)) {
    OpenControlsScreen();
    return 1;
  }
  for (TickBox& t : ticks) {
    // The clear cell is the hit area for both states, so a ticked box is clicked through the size
    // of the unticked picture.
    if (HitTestUiCell(kCellClear, x, y, t.x, t.y)) {
      *t.flag = *t.flag == 0 ? 1 : 0;
      // The renderer has to be told of its flag; the two input flags are read from the record
      // through InputSetting.
      if (t.flag == &settings.textureFilter) render::SetTextureFilterSetting(settings.textureFilter);
      Redraw();
      return 1;
    }
  }
  return 0;
}

int OptionsRelease(int x, int y) {
  if (opt.controlsOpen) return ControlsScreenRelease(x, y);
  for (int i = 0; i < 4; ++i) {
    if (SliderAt(i)->Release(x)) {
      ApplySlider(i, true);
      Redraw();
      return 1;
    }
  }
  return 0;
}

int OptionsKey(int ch) {
  if (opt.controlsOpen) return ControlsScreenKey(ch);
  // Keys are swallowed during a drag, so Backspace cannot leave the tab with a slider held.
  if (AnySliderDragged()) return 1;
  if (ch == kBackspace) {
    SwitchMenuTab(kTabNone);
    return 1;
  }
  if (ch == 'c') {
    OpenControlsScreen();
    return 1;
  }
  return 0;
}

void ResetSettingsForTests() {
  // Assigned in place, so the addresses stored in ticks stay valid.
  settings = Settings{};
  opt = OptionsState{};
}

}  // namespace frontend
