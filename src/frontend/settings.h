// The program's settings as the Options tab shows them (flags, gamma, view
// size, the two volumes), read from the settings store at start-up and
// written back whenever the Options tab is left; and the Options tab itself:
// four sliders, four tick boxes and the button to the controls screen.
// Main thread only.
#pragma once

#include <cstdint>

namespace frontend {

// Settings value names.
inline constexpr const char* kSettingCameraFlag = "CameraFlag";
inline constexpr const char* kSettingInputFlag1 = "InputFlag1";
inline constexpr const char* kSettingInputFlag2 = "InputFlag2";
inline constexpr const char* kSettingTextureFilter = "TextureFilter";
inline constexpr const char* kSettingSpareFlag = "SpareFlag";
inline constexpr const char* kSettingGamma = "Gamma";
inline constexpr const char* kSettingViewSize = "ViewSize";
inline constexpr const char* kSettingEffectsVolume = "EffectsVolume";
inline constexpr const char* kSettingStreamedVolume = "StreamedVolume";
// The camera flag's own words and the pair the other flags share.
inline constexpr const char* kCameraOffWord = "off";
inline constexpr const char* kCameraOnWord = "on";
inline constexpr const char* kFlagOnWord = "yes";
inline constexpr const char* kFlagOffWord = "nope";
// Gamma factor = kGammaBase - value x kGammaStep; the slider value back from
// a factor is (factor - kGammaBase) x kGammaScale. Both steps are powers of
// two, so every value 0..100 maps there and back exactly.
inline constexpr float kGammaBase = 1.5f;
inline constexpr float kGammaStep = 1.0f / 128.0f;
inline constexpr float kGammaScale = -128.0f;
inline constexpr int kVolumeMax = 200;
inline constexpr int kGammaMax = 100;

struct Settings {
  int32_t cameraFlag = 1;
  int32_t inputFlag1 = 0;
  int32_t inputFlag2 = 1;
  int32_t textureFilter = 1;
  int32_t spareFlag = 1;
  int32_t effectsVolume = 200;
  int32_t streamedVolume = 200;
};
const Settings& GetSettings();

void LoadSettings();
void SaveSettings();
// The two input settings (0: flag 1, 1: flag 2) the input poll asks for.
int InputSetting(int which);
// The camera flag the camera reads.
int CameraFlagSetting();

// A stored number: decimal, optional sign, surrounding blanks only; false
// for anything else (the value is then left as it was).
bool ParseSettingNumber(const char* text, int32_t* out);
// The gamma factor of a slider value and back.
float GammaFactorOf(int value);
int GammaValueOf(float factor);

// The Options tab.
struct OptionsState {
  int32_t cameraTick = 0;
  int32_t controlsOpen = 0;
  int32_t controlsHover = 0;
};
const OptionsState& GetOptionsState();
inline constexpr int kTickBoxes = 4;
struct TickBox {
  const char* label;
  int32_t* flag;
  int32_t x, y;
};
const TickBox& GetTickBox(int index);

void OpenOptionsTab(int controls);
void CloseOptionsTab();
void DrawOptionsTab();
int OptionsHover(int x, int y);
int OptionsClick(int x, int y);
int OptionsRelease(int x, int y);
int OptionsKey(int ch);

void ResetSettingsForTests();

}  // namespace frontend
