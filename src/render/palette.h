// Palettes: 256 red-green-blue entries read from palette text files, the
// nine palettes the game uses, nearest-colour search and blending, the
// palette effects computed every frame (menu palette, cycle, tint, damage
// flash, pulse, darkening) and the start-up loading screen that fades the
// start-up image in through its own palette. Main thread only.
//
// Palette text file (opened directly, not through a data source):
//   line 1, line 2   any text, ignored
//   count            decimal integer, must be 256
//   256 x (r g b)    decimal integers, each kept as its low 8 bits; any
//                    whitespace (line breaks included) separates them
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace render {

inline constexpr int kPaletteEntries = 256;
inline constexpr const char* kReservedBlankPaletteName = "blank";
inline constexpr const char* kGamePaletteName = "game";
inline constexpr const char* kTintPaletteName = "tint";
inline constexpr const char* kCycleStartPaletteName = "cycle1";
inline constexpr const char* kCycleEndPaletteName = "cycle2";
inline constexpr const char* kPulsePaletteName = "pulse";
inline constexpr const char* kMenuPaletteName = "menu";
// The backdrop zone of the frame code; its palette has the same name.
inline constexpr const char* kBackdropZoneName = "backdrop";
inline constexpr const char* kLoadingImageName = "startup";
inline constexpr int kLoadingTotal = 1000;
inline constexpr int kMaxPalettePath = 255;

struct PaletteEntry {
  uint8_t r = 0, g = 0, b = 0;
};

class Palette {
 public:
  // A work palette: no name, no file, every entry black.
  Palette() = default;
  // From the palette file of that name; every entry black for the reserved
  // name; the built-in default colours when the file is missing or
  // malformed (each logged).
  explicit Palette(const char* name);

  void SetEntry(int index, int r, int g, int b);  // indices outside 0..255 ignored
  PaletteEntry GetEntry(int index) const;         // entry 0 outside 0..255
  // Nearest entry by the sum of absolute differences; ties keep the lower
  // index; `small` limits the candidates to entries 0..95.
  int FindNearest(int r, int g, int b, bool small) const;
  int NearestToRgb(const uint8_t* rgb) const;
  // Null for a work palette.
  const char* Name() const { return hasName_ ? name_.c_str() : nullptr; }
  // Replaces the entries from palette file text; false (entries untouched)
  // when the text is not a valid palette file.
  bool ParseText(std::string_view text);

 private:
  std::array<PaletteEntry, kPaletteEntries> entries_{};
  std::string name_;
  bool hasName_ = false;
};

// The 256 colours used when a palette file cannot be read.
const std::array<PaletteEntry, kPaletteEntries>& BuiltInDefaultPalette();

// Where palette files are found: "<directory>/<name>.pal"; "" uses the data
// directory's "palettes" directory.
void SetPaletteDirectory(const std::string& directory);
std::string PalettePath(const char* name);

void BlendPalettes(const Palette* a, const Palette* b, float t, Palette* out);

// ---- The nine palettes ----
int CreatePalettes();
void FreePalettes();
Palette* EffectPalette();
Palette* CyclePalette();
Palette* GamePalette();
Palette* TintPalette();
Palette* CycleStartPalette();
Palette* CycleEndPalette();
Palette* PulsePalette();
Palette* MenuPalette();
Palette* BackdropPalette();
Palette* DisplayedPalette();

// ---- Effects ----
void UpdatePaletteEffects(int elapsedMs);
void UseMenuPalette();
void UseGamePalettes();
void StartPaletteCycle();
void StopPaletteCycle();
void StartSteadyTint();
void StopTint();
void AddDamageFlash(int damage);
void StartPulseFlash();
void SetPaletteDarkening(float x);
float GetPaletteDarkening();  // the x last set (0 when off)
void UseBackdropPalette();
void RestoreDisplayedPalette();

// Effect state, for tests.
struct PaletteEffectState {
  bool menuMode = false;
  bool cycleActive = false;
  int cycleElapsed = 0, cyclePeriod = 2000;
  bool tintActive = false, tintSteady = false;
  int tintElapsed = 0, tintDuration = 0;
  float tintLevel = 0.0f;
  bool pulseActive = false;
  int pulseElapsed = 0, pulseDuration = 1000;
  float pulseLevel = 0.0f;
  bool darkening = false;
  float darkeningFactor = 1.0f;
  float darkeningX = 0.0f;
};
const PaletteEffectState& GetPaletteEffectState();

// Effect constants.
inline constexpr float kSteadyTintRate = 0.001f;        // level per millisecond
inline constexpr float kSteadyTintTimeScale = 1000.0f;  // milliseconds per unit of level
inline constexpr int kSteadyTintHoldMs = 750;
inline constexpr float kFlashGain = 0.004f;
inline constexpr float kDamageFlashK1 = 1.0f;
// Negative: damage lengthens the flash.
inline constexpr float kDamageFlashK2 = -20.0f;
inline constexpr int kMinimumFlashMs = 100;

// ---- Loading screen ----
// 1 when the start-up image is shown (black, then fading in as progress
// advances toward kLoadingTotal); 0 when it is missing.
int BeginLoadingScreen();
void AdvanceLoadingScreen(int progressStep);
void EndLoadingScreen();

}  // namespace render
