// Palettes, the palette file reader, the nine palettes, the effects and the
// loading screen.
#include "render/palette.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/data_sources.h"
#include "core/log.h"
#include "core/trace.h"
#include "platform/file_system.h"
#include "render/image.h"
#include "render/renderer.h"

namespace render {

namespace {

// Each frame the code reduces a shared set of palettes and one effect state, both held behind P(),
// to a single palette passed to SetDisplayPalette. UpdatePaletteEffects starts from the menu, game
// or cycle palette, blends in tint or pulse, then darkens, writing only to the work palettes so
// the loaded colours stay intact. Effect starters and stoppers just change the state and show at
// the next update, while the menu, backdrop and restore calls install at once. CreatePalettes must
// run before updates have any effect; the loading screen can run earlier and borrows the effect
// palette.
constexpr int64_t kMaxPaletteFileBytes = 1 << 20;

int ToInt(float v) { return static_cast<int>(v); }  // toward zero

std::array<PaletteEntry, kPaletteEntries> MakeDefaultPalette() {
  // A 6 x 7 x 6 colour cube (252 colours) and four greys.
  std::array<PaletteEntry, kPaletteEntries> p{};
  // Red varies slowest and blue fastest, so a cube colour sits at r * 42 + g * 6 + b: steps (1, 2,
  // 3) give entry 57 with the colour (51, 85, 153).
  int i = 0;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 7; ++g) {
      for (int b = 0; b < 6; ++b) {
        p[i++] = {uint8_t(r * 51), uint8_t(g * 255 / 6), uint8_t(b * 51)};
      }
    }
  }
  // Entries 252 to 255 become the greys 64, 106, 148 and 190.
  for (int k = 0; i < kPaletteEntries; ++i, ++k) p[i] = {uint8_t(64 + k * 42), uint8_t(64 + k * 42), uint8_t(64 + k * 42)};
  return p;
}

// Reads the next whitespace-separated decimal integer, as the text reader
// would; false at the end or on a non-number.
bool NextInt(std::string_view text, size_t* pos, int64_t* out) {
  // Works on a copy of the position, so a failed read leaves both *pos and *out as they were.
  size_t p = *pos;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  size_t digits = p;
  int64_t v = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
    // Once the value reaches 2^40, further digits are consumed but no longer added, which keeps a
    // very long number from overflowing.
    if (v < (int64_t(1) << 40)) v = v * 10 + (text[p] - '0');
    ++p;
  }
  // A sign without digits fails too. Text such as "12ab" yields 12 first, and the next call fails
  // at the "a".
  if (p == digits) return false;
  *pos = p;
  *out = negative ? -v : v;
  return true;
}

// A name must be 1 to 64 bytes long and hold no slash, backslash or "..", so that it names a file
// directly in the palette directory.
bool SafePaletteName(const char* name) {
  std::string_view n(name);
  if (n.empty() || n.size() > 64) return false;
  if (n.find('/') != n.npos || n.find('\\') != n.npos || n.find("..") != n.npos) return false;
  return true;
}

std::string& PaletteDirectory() {
  static std::string dir;
  return dir;
}

}  // namespace

const std::array<PaletteEntry, kPaletteEntries>& BuiltInDefaultPalette() {
  static const auto palette = MakeDefaultPalette();
  return palette;
}

void SetPaletteDirectory(const std::string& directory) { PaletteDirectory() = directory; }

// Only joins the parts; the Palette constructor checks name and length before opening anything.
// With no directory set and no data directory, "game" gives "palettes/game.pal".
std::string PalettePath(const char* name) {
  std::string dir = PaletteDirectory();
  if (dir.empty()) {
    std::string data = core::GetDataDirectory();
    dir = data.empty() ? "palettes" : data + "/palettes";
  }
  return dir + "/" + name + ".pal";
}

bool Palette::ParseText(std::string_view text) {
  size_t pos = 0;
  for (int line = 0; line < 2; ++line) {
    size_t end = text.find('\n', pos);
    if (end == text.npos) return false;
    pos = end + 1;
  }
  int64_t count = 0;
  if (!NextInt(text, &pos, &count) || count != kPaletteEntries) return false;
  // Filled apart from entries_, so that a file which breaks off halfway doesn't leave a mix of old
  // and new colours.
  std::array<PaletteEntry, kPaletteEntries> read{};
  for (auto& e : read) {
    int64_t r, g, b;
    if (!NextInt(text, &pos, &r) || !NextInt(text, &pos, &g) || !NextInt(text, &pos, &b)) {
      return false;
    }
    // Out-of-range numbers wrap instead of failing: 300 becomes 44 and -1 becomes 255.
    e = {uint8_t(r & 0xFF), uint8_t(g & 0xFF), uint8_t(b & 0xFF)};
  }
  entries_ = read;
  return true;
}

Palette::Palette(const char* name) {
  core::TraceScope trace("Palette::Palette");
  if (name != nullptr) {
    name_ = name;
    hasName_ = true;
  }
  if (name == nullptr || name_ == kReservedBlankPaletteName) return;  // all black
  // Set before the first check that can fail, so each early return below leaves usable colours.
  entries_ = BuiltInDefaultPalette();
  std::string path = PalettePath(name);
  if (!SafePaletteName(name) || path.size() > size_t(kMaxPalettePath)) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "palette name refused: %s", name);
    return;
  }
  auto file = platform::GetFileSystem().OpenRead(path);
  if (!file) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "cannot open palette %s", path.c_str());
    return;
  }
  std::string text;
  char buffer[4096];
  int64_t n;
  // A result of zero or less ends the loop, and so does passing the size limit; whatever was read
  // by then still goes to ParseText, which decides if it is enough.
  while ((n = file->Read(buffer, sizeof buffer)) > 0) {
    text.append(buffer, size_t(n));
    if (int64_t(text.size()) > kMaxPaletteFileBytes) break;
  }
  if (!ParseText(text)) {
    // A file that is there but unreadable is hostile or broken input: say so.
    core::Log(core::Channel::kRender, core::Level::kWarn,
              "palette %s is not a 256-entry palette file; default colours used", path.c_str());
    entries_ = BuiltInDefaultPalette();
  }
}

void Palette::SetEntry(int index, int r, int g, int b) {
  if (index < 0 || index >= kPaletteEntries) return;
  // Components keep only their low 8 bits, so 256 would turn into 0; callers must bring values
  // into range first.
  entries_[index] = {uint8_t(r), uint8_t(g), uint8_t(b)};
}

PaletteEntry Palette::GetEntry(int index) const {
  if (index < 0 || index >= kPaletteEntries) return entries_[0];
  return entries_[index];
}

// With the default palette, (100, 100, 100) gives 253: the grey 106 differs by 18, while the
// closest cube colour (102, 85, 102) differs by 19.
int Palette::FindNearest(int r, int g, int b, bool small) const {
  auto distance = [&](int i) {
    const PaletteEntry& e = entries_[i];
    return std::abs(r - e.r) + std::abs(g - e.g) + std::abs(b - e.b);
  };
  int best = 0, bestDistance = distance(0);
  int last = small ? 95 : 255;
  for (int i = 1; i <= last; ++i) {
    int d = distance(i);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

int Palette::NearestToRgb(const uint8_t* rgb) const {
  return FindNearest(rgb[0], rgb[1], rgb[2], false);
}

void BlendPalettes(const Palette* a, const Palette* b, float t, Palette* out) {
  // The negated range test also rejects a NaN. On any refusal, out keeps its earlier colours.
  if (a == nullptr || b == nullptr || out == nullptr || !(t >= 0.0f && t <= 1.0f)) return;
  for (int i = 0; i < kPaletteEntries; ++i) {
    // Both entries are read before the write, so out may be the same palette as a or b. Fractions
    // are cut: halfway from 10 to 13 gives 11.
    PaletteEntry ea = a->GetEntry(i), eb = b->GetEntry(i);
    out->SetEntry(i, ToInt(t * float(eb.r - ea.r) + float(ea.r)),
                  ToInt(t * float(eb.g - ea.g) + float(ea.g)),
                  ToInt(t * float(eb.b - ea.b) + float(ea.b)));
  }
}

// ---- The nine palettes and the effects ----

namespace {

struct Palettes {
  std::unique_ptr<Palette> effect, cycle, game, tint, cycleStart, cycleEnd, pulse, menu, backdrop;
  // Points at one of the palettes owned above and owns nothing itself, so it must be cleared when
  // they are freed.
  Palette* displayed = nullptr;
  PaletteEffectState fx;
  std::unique_ptr<Palette> loadingPalette;
  Image* loadingImage = nullptr;
  int progress = 0, total = kLoadingTotal;
};

Palettes& P() {
  static Palettes palettes;
  return palettes;
}

void Install(Palette* palette) { SetDisplayPalette(palette); }

void ShowLoadingFade() {
  Palettes& p = P();
  // Progress 250 of 1000 shows a component of 200 as 50. The sum of the steps may leave the range
  // 0 to total, hence the clamps.
  float f = p.total > 0 ? float(p.progress) / float(p.total) : 1.0f;
  if (f > 1.0f) f = 1.0f;
  if (f < 0.0f) f = 0.0f;
  for (int i = 0; i < kPaletteEntries; ++i) {
    PaletteEntry e = p.loadingPalette->GetEntry(i);
    p.effect->SetEntry(i, ToInt(float(e.r) * f), ToInt(float(e.g) * f), ToInt(float(e.b) * f));
  }
  Install(p.effect.get());
  BlitImage(p.loadingImage, 0, 0, -1, 1);
}

}  // namespace

int CreatePalettes() {
  core::TraceScope trace("CreatePalettes");
  Palettes& p = P();
  p.effect = std::make_unique<Palette>();
  p.cycle = std::make_unique<Palette>();
  p.game = std::make_unique<Palette>(kGamePaletteName);
  p.tint = std::make_unique<Palette>(kTintPaletteName);
  p.cycleStart = std::make_unique<Palette>(kCycleStartPaletteName);
  p.cycleEnd = std::make_unique<Palette>(kCycleEndPaletteName);
  p.pulse = std::make_unique<Palette>(kPulsePaletteName);
  p.menu = std::make_unique<Palette>(kMenuPaletteName);
  p.backdrop = std::make_unique<Palette>(kBackdropZoneName);
  // With nothing recorded as displayed, the first update can't take its early return and has to
  // install a palette.
  p.displayed = nullptr;
  p.fx = PaletteEffectState{};
  return 1;
}

void FreePalettes() {
  core::TraceScope trace("FreePalettes");
  EndLoadingScreen();
  Palettes& p = P();
  p.effect.reset();
  p.cycle.reset();
  p.game.reset();
  p.tint.reset();
  p.cycleStart.reset();
  p.cycleEnd.reset();
  p.pulse.reset();
  p.menu.reset();
  p.backdrop.reset();
  p.displayed = nullptr;
}

Palette* EffectPalette() { return P().effect.get(); }
Palette* CyclePalette() { return P().cycle.get(); }
Palette* GamePalette() { return P().game.get(); }
Palette* TintPalette() { return P().tint.get(); }
Palette* CycleStartPalette() { return P().cycleStart.get(); }
Palette* CycleEndPalette() { return P().cycleEnd.get(); }
Palette* PulsePalette() { return P().pulse.get(); }
Palette* MenuPalette() { return P().menu.get(); }
Palette* BackdropPalette() { return P().backdrop.get(); }
Palette* DisplayedPalette() { return P().displayed; }
const PaletteEffectState& GetPaletteEffectState() { return P().fx; }

void UpdatePaletteEffects(int dt) {
  core::TraceScope trace("UpdatePaletteEffects");
  Palettes& p = P();
  if (!p.game) return;  // before CreatePalettes
  PaletteEffectState& fx = p.fx;
  // Returns before the timers advance, so running effects pause under the menu and later continue
  // where they stopped.
  if (fx.menuMode) {
    p.displayed = p.menu.get();
    Install(p.displayed);
    return;
  }
  if (fx.cycleActive) {
    fx.cycleElapsed += dt;
    float t;
    if (fx.cycleElapsed >= fx.cyclePeriod) {
      // Swapping the ends makes the cycle run back and forth without a jump, as the new start is
      // the colour set just reached. The excess time carries over: 1990 + 30 leaves 20 ms of the
      // next period.
      fx.cycleElapsed -= fx.cyclePeriod;
      std::swap(p.cycleStart, p.cycleEnd);
      t = 0.0f;
    } else {
      t = float(fx.cycleElapsed) / float(fx.cyclePeriod);
    }
    BlendPalettes(p.cycleStart.get(), p.cycleEnd.get(), t, p.cycle.get());
  }
  if (fx.tintActive) {
    if (fx.tintSteady) {
      // Rises by 0.001 per millisecond and holds at 0.75 after 750 ms; a steady tint lasts until
      // StopTint.
      fx.tintElapsed += dt;
      if (fx.tintElapsed > kSteadyTintHoldMs) fx.tintElapsed = kSteadyTintHoldMs;
      fx.tintLevel = float(fx.tintElapsed) * kSteadyTintRate;
    } else {
      fx.tintElapsed += dt;
      if (fx.tintElapsed >= fx.tintDuration) {
        fx.tintActive = false;
        fx.tintElapsed = 0;
        fx.tintDuration = 0;
      } else {
        // The level climbs to the middle of the flash and falls again. For 400 ms it is 0.4 at 100
        // ms and 0.8 at 200 ms; flashes over 500 ms stay at 1 around the middle.
        int h = fx.tintDuration / 2;
        fx.tintLevel = (0.5f * float(fx.tintDuration) - float(std::abs(fx.tintElapsed - h))) *
                       kFlashGain;
        if (fx.tintLevel > 1.0f) fx.tintLevel = 1.0f;
      }
    }
  }
  if (fx.pulseActive) {
    fx.pulseElapsed += dt;
    if (fx.pulseElapsed >= fx.pulseDuration) {
      fx.pulseActive = false;
    } else {
      // A triangle from 0 to 1 and back: for 1000 ms, 400 ms in gives (500 - 100) / 500 = 0.8.
      float half = float(fx.pulseDuration) / 2.0f;
      fx.pulseLevel = (half - std::fabs(float(fx.pulseElapsed) - half)) / half;
    }
  }
  Palette* base = fx.cycleActive ? p.cycle.get() : p.game.get();
  Palette* result;
  // Tint hides the pulse, whose timer has still advanced above, so a pulse can run out unseen.
  // Over a cycle the tint counts half, for example 0.375 instead of 0.75.
  if (fx.tintActive) {
    float level = fx.cycleActive ? fx.tintLevel * 0.5f : fx.tintLevel;
    BlendPalettes(base, p.tint.get(), level, p.effect.get());
    result = p.effect.get();
  } else if (fx.pulseActive) {
    BlendPalettes(base, p.pulse.get(), fx.pulseLevel, p.effect.get());
    result = p.effect.get();
  } else {
    result = base;
    // The plain game palette is already installed, so there is nothing to do. A cycle can't stop
    // here because its colours change while the pointer stays the same.
    if (!fx.cycleActive && p.displayed == p.game.get() && !fx.darkening) return;
  }
  if (fx.darkening) {
    // result may already be the effect palette; that works because each entry is read before it is
    // overwritten.
    for (int i = 0; i < kPaletteEntries; ++i) {
      PaletteEntry e = result->GetEntry(i);
      // A factor outside 0..1 would wrap the bytes; held to the range.
      auto dark = [&](uint8_t c) {
        int v = ToInt(float(c) * fx.darkeningFactor);
        return v < 0 ? 0 : v > 255 ? 255 : v;
      };
      p.effect->SetEntry(i, dark(e.r), dark(e.g), dark(e.b));
    }
    result = p.effect.get();
  }
  p.displayed = result;
  Install(result);
}

void UseMenuPalette() {
  core::TraceScope trace("UseMenuPalette");
  Palettes& p = P();
  p.fx.menuMode = true;
  p.displayed = p.menu.get();
  Install(p.displayed);
}

// The menu palette is still the displayed one, so the next update gets past its early return and
// installs the game colours.
void UseGamePalettes() { P().fx.menuMode = false; }

void StartPaletteCycle() {
  PaletteEffectState& fx = P().fx;
  if (fx.cycleActive) return;
  fx.cycleActive = true;
  fx.cycleElapsed = 0;
  fx.cyclePeriod = 2000;
}

void StopPaletteCycle() { P().fx.cycleActive = false; }

void StartSteadyTint() {
  PaletteEffectState& fx = P().fx;
  fx.tintSteady = true;
  fx.tintActive = true;
  // Turns the current level back into time, so the ramp goes on from a running flash without a
  // jump: 0.4 becomes 400 ms. Anything above the hold time is cut at the next update.
  fx.tintElapsed = ToInt(fx.tintLevel * kSteadyTintTimeScale);
}

void StopTint() {
  PaletteEffectState& fx = P().fx;
  fx.tintSteady = false;
  fx.tintActive = false;
  fx.tintElapsed = 0;
  fx.tintDuration = 0;
}

// Elapsed time is kept, so a new hit lengthens a running flash instead of restarting it. From
// zero, damage 10 gives about 126 ms, and damage 1 gives 20 ms, raised to the minimum of 100.
void AddDamageFlash(int damage) {
  PaletteEffectState& fx = P().fx;
  fx.tintActive = true;
  // A damage of 0 or below adds nothing (a negative one would raise a
  // negative number to the power 0.8: NaN).
  float extension = 0.0f;
  if (damage > 0) extension = kDamageFlashK2 * std::pow(float(damage) * kDamageFlashK1, 0.8f);
  float d = float(fx.tintDuration) - extension;
  // Also catches NaN and infinity, and keeps the conversion to int within range.
  if (!(d < 1e9f)) d = 1e9f;
  fx.tintDuration = ToInt(d);
  if (fx.tintDuration < kMinimumFlashMs) fx.tintDuration = kMinimumFlashMs;
}

void StartPulseFlash() {
  PaletteEffectState& fx = P().fx;
  if (fx.pulseActive) return;
  fx.pulseActive = true;
  fx.pulseDuration = 1000;
  // Starts partway up the rise, where the update's formula gives the same 0.6: (500 - 200) / 500.
  // The pulse then has 700 ms left.
  fx.pulseElapsed = 300;
  fx.pulseLevel = 0.6f;
}

void SetPaletteDarkening(float x) {
  PaletteEffectState& fx = P().fx;
  fx.darkeningX = x;
  if (x == 0.0f) {
    fx.darkening = false;
    return;
  }
  fx.darkening = true;
  // An x of 0.25 keeps three quarters of each component; a negative x brightens, up to the clamp
  // at 255.
  fx.darkeningFactor = 1.0f - x;
}

float GetPaletteDarkening() {
  const PaletteEffectState& fx = P().fx;
  return fx.darkening ? fx.darkeningX : 0.0f;
}

// Leaves the displayed pointer alone, so RestoreDisplayedPalette can bring back the frame's
// palette afterwards.
void UseBackdropPalette() { Install(P().backdrop.get()); }
void RestoreDisplayedPalette() { Install(P().displayed); }

// ---- Loading screen ----

int BeginLoadingScreen() {
  core::TraceScope trace("BeginLoadingScreen");
  Palettes& p = P();
  // The loading screen may come up before CreatePalettes has made this palette.
  if (!p.effect) p.effect = std::make_unique<Palette>();
  for (int i = 0; i < kPaletteEntries; ++i) p.effect->SetEntry(i, 0, 0, 0);
  Install(p.effect.get());
  p.loadingPalette = std::make_unique<Palette>(kReservedBlankPaletteName);
  p.total = kLoadingTotal;
  p.progress = 0;
  FreeImage(p.loadingImage);
  p.loadingImage = LoadBmpImage(kLoadingImageName);
  // With no image stored, AdvanceLoadingScreen does nothing, so callers may go on reporting
  // progress.
  if (p.loadingImage == nullptr) return 0;
  CopyBmpColorTable(p.loadingPalette.get());
  // Progress is 0 here, so the image is first drawn in black.
  ShowLoadingFade();
  return 1;
}

void AdvanceLoadingScreen(int progressStep) {
  core::TraceScope trace("AdvanceLoadingScreen");
  Palettes& p = P();
  if (p.loadingImage == nullptr || !p.loadingPalette) return;
  p.progress += progressStep;
  ShowLoadingFade();
}

// The effect palette stays, since the frame effects use it too; clearing the image pointer turns
// later progress calls into no-ops.
void EndLoadingScreen() {
  Palettes& p = P();
  p.loadingPalette.reset();
  FreeImage(p.loadingImage);
  p.loadingImage = nullptr;
}

}  // namespace render
