// Palette files, nearest colour and blending, the effects and the loading
// screen's fade-in.
#include "render/palette.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/main_window.h"
#include "render/image.h"
#include "render/render_fixture.h"

namespace render {
namespace {

using testing::RenderTest;

// Checks palette loading, colour search, blending and the timed effects by giving palettes known
// colours and comparing the results with values worked out by hand. PaletteText builds file text
// with two heading lines, a count and entries of the form i, 255 - i, 2i. The effect tests start
// from flat palettes, start one or more effects, and advance them with UpdatePaletteEffects, which
// composes the displayed palette and the colour table. The loading-screen tests step a fade in the
// same way and compare the presented frame with the image's own colours.
std::string PaletteText(int count, int entries, const std::string& sep = "\n") {
  std::string t = "first line\nsecond line\n" + std::to_string(count) + "\n";
  for (int i = 0; i < entries; ++i) {
    t += std::to_string(i) + " " + std::to_string(255 - i) + " " + std::to_string(i * 2) + sep;
  }
  return t;
}

TEST_F(RenderTest, PaletteFilesAreReadOrReplacedByTheDefault) {
  std::string dir = Scratch();
  SetPaletteDirectory(dir);
  struct Case {
    const char* name;
    std::string text;  // empty: no file
    // An invalid file is not an error for the caller: the palette keeps the requested name but
    // takes the built-in colours.
    bool valid;
  } cases[] = {
      {"good", PaletteText(256, 256), true},
      {"oneline", PaletteText(256, 256, " "), true},
      {"crlf", PaletteText(256, 256, "\r\n"), true},
      {"count255", PaletteText(255, 256), false},
      {"short", PaletteText(256, 200), false},
      {"garbage", "a\nb\n256\n1 2 x\n", false},
      {"noheader", "256 1 2 3", false},
      {"missing", "", false},
  };
  for (const Case& c : cases) {
    if (!c.text.empty()) WriteText(dir + "/" + c.name + ".pal", c.text);
    // Emptied for each case, so a message from an earlier file cannot satisfy the checks below.
    log_.Clear();
    Palette p(c.name);
    ASSERT_STREQ(p.Name(), c.name);
    if (c.valid) {
      // Entry 10 is written as 10 245 20. Entry 200 is written as 200 55 400, and 400 is stored as
      // 400 - 256 = 144.
      EXPECT_EQ(p.GetEntry(10).r, 10) << c.name;
      EXPECT_EQ(p.GetEntry(10).g, 245) << c.name;
      // Components keep their low 8 bits.
      EXPECT_EQ(p.GetEntry(200).b, uint8_t(400)) << c.name;
    } else {
      for (int i : {0, 17, 255}) {
        EXPECT_EQ(p.GetEntry(i).r, BuiltInDefaultPalette()[i].r) << c.name;
        EXPECT_EQ(p.GetEntry(i).b, BuiltInDefaultPalette()[i].b) << c.name;
      }
    }
    // The two messages exclude each other: one for a file that is not there, the other for a file
    // that is there but malformed. A good file logs neither.
    EXPECT_EQ(Logged("cannot open palette"), c.text.empty()) << c.name;
    EXPECT_EQ(Logged("is not a 256-entry palette file"), !c.valid && !c.text.empty()) << c.name;
  }
  Palette blank(kReservedBlankPaletteName);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(blank.GetEntry(i).r + blank.GetEntry(i).g, 0);
  // Names from data cannot leave the palette directory.
  Palette escape("../good");
  EXPECT_TRUE(Logged("palette name refused"));
}

TEST(PaletteSearch, NearestTakesTheLowerIndexAndTheSmallRange) {
  Palette p;
  // White everywhere else keeps the remaining entries farther from the colours searched for than
  // the three set below.
  for (int i = 0; i < 256; ++i) p.SetEntry(i, 255, 255, 255);
  p.SetEntry(10, 100, 100, 100);
  p.SetEntry(20, 100, 100, 100);
  p.SetEntry(120, 50, 50, 50);
  // Entries 10 and 20 are equally far away, one step in blue, so the tie goes to the lower index.
  EXPECT_EQ(p.FindNearest(100, 100, 101, false), 10);
  EXPECT_EQ(p.FindNearest(50, 50, 50, false), 120);
  // The small range leaves out entry 120 although it matches exactly. Entry 10, 50 away in each
  // component, then beats white, which is 205 away.
  EXPECT_EQ(p.FindNearest(50, 50, 50, true), 10);
  const uint8_t rgb[3] = {50, 50, 52};
  EXPECT_EQ(p.NearestToRgb(rgb), 120);
  EXPECT_EQ(p.GetEntry(999).r, p.GetEntry(0).r);
}

TEST(PaletteBlend, BlendsTowardZeroAndRefusesBadInput) {
  Palette a, b, out;
  a.SetEntry(1, 10, 200, 0);
  b.SetEntry(1, 20, 100, 255);
  // The weight is the share of the second palette: 10 + 0.25 x 10 = 12.5, and 200 - 0.25 x 100 =
  // 175. Fractions are cut off, not rounded.
  BlendPalettes(&a, &b, 0.25f, &out);
  EXPECT_EQ(out.GetEntry(1).r, 12);   // 12.5
  EXPECT_EQ(out.GetEntry(1).g, 175);
  EXPECT_EQ(out.GetEntry(1).b, 63);   // 63.75
  // A marker colour: each of the three refused calls must leave the output as it was.
  out.SetEntry(1, 1, 1, 1);
  BlendPalettes(&a, &b, 1.5f, &out);
  BlendPalettes(&a, nullptr, 0.5f, &out);
  // NaN compares false with everything, so a check that only rejects values below 0 or above 1
  // would let it through.
  BlendPalettes(&a, &b, std::nanf(""), &out);
  EXPECT_EQ(out.GetEntry(1).r, 1);
}

// Fills each palette with a single colour, so any entry shows the result of a blend and the
// expected value can be worked out from two numbers.
class PaletteEffects : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    SetPaletteDirectory(Scratch());  // every named palette takes the default colours
    Fresh();
  }
  // New palettes and no effect running.
  void Fresh() {
    // Has to come before the fills, which write into the palettes the accessors return from then
    // on.
    CreatePalettes();
    for (int i = 0; i < 256; ++i) {
      GamePalette()->SetEntry(i, 100, 100, 100);
      TintPalette()->SetEntry(i, 200, 0, 0);
      PulsePalette()->SetEntry(i, 255, 255, 255);
      CycleStartPalette()->SetEntry(i, 0, 0, 0);
      CycleEndPalette()->SetEntry(i, 200, 200, 200);
      MenuPalette()->SetEntry(i, 7, 7, 7);
    }
  }
};

TEST_F(PaletteEffects, CycleSwapsAfterItsPeriod) {
  // Kept to show that the swap exchanges the two palettes themselves: the old start is afterwards
  // the end.
  Palette* start = CycleStartPalette();
  StartPaletteCycle();
  UpdatePaletteEffects(2000);
  EXPECT_NE(CycleStartPalette(), start);
  EXPECT_EQ(CycleEndPalette(), start);
  UpdatePaletteEffects(500);  // 2500 in all: t = 0.25 from the new start
  // After the swap the cycle runs from 200 down to 0, so a quarter of the way is 200 - 0.25 x 200
  // = 150, or 0x96.
  EXPECT_EQ(CyclePalette()->GetEntry(3).r, 150);
  EXPECT_EQ(DisplayedPalette(), CyclePalette());
  EXPECT_EQ(ColorTable()[3], 0x969696u);
}

TEST_F(PaletteEffects, PulseRisesToOneAtTheMiddleAndEnds) {
  StartPulseFlash();
  // A pulse starts part of the way up: level 0.6 is 300 ms into a 500 ms rise, which is why 200 ms
  // more reaches the peak.
  EXPECT_FLOAT_EQ(GetPaletteEffectState().pulseLevel, 0.6f);
  UpdatePaletteEffects(200);  // elapsed 500
  EXPECT_FLOAT_EQ(GetPaletteEffectState().pulseLevel, 1.0f);
  EXPECT_EQ(EffectPalette()->GetEntry(0).r, 255);
  StartPulseFlash();  // ignored while running
  // A restart would have put the elapsed time back to 300.
  EXPECT_EQ(GetPaletteEffectState().pulseElapsed, 500);
  UpdatePaletteEffects(500);
  EXPECT_FALSE(GetPaletteEffectState().pulseActive);
}

TEST_F(PaletteEffects, SteadyTintHoldsAt750) {
  StartSteadyTint();
  // 2000 ms in all, well past the point where the steady tint stops rising.
  for (int i = 0; i < 20; ++i) UpdatePaletteEffects(100);
  EXPECT_EQ(GetPaletteEffectState().tintElapsed, 750);
  EXPECT_FLOAT_EQ(GetPaletteEffectState().tintLevel, 0.75f);
  EXPECT_EQ(EffectPalette()->GetEntry(0).r, 175);  // 100 + 0.75 x 100
  StopTint();
  StartSteadyTint();  // continues from the current level
  EXPECT_EQ(GetPaletteEffectState().tintElapsed, 750);
}

TEST_F(PaletteEffects, DamageFlashHasAMinimumAndGuardsNegativeDamage) {
  AddDamageFlash(1);
  EXPECT_EQ(GetPaletteEffectState().tintDuration, 100);
  StopTint();
  // A negative base raised to the power 0.8 is NaN, which has no valid conversion to int, so
  // negative damage must be caught before the formula. It gets the minimum duration.
  AddDamageFlash(-5);
  EXPECT_EQ(GetPaletteEffectState().tintDuration, 100);
  AddDamageFlash(50);  // lengthens the running flash
  int expected = int(100.0f - kDamageFlashK2 * std::pow(50.0f * kDamageFlashK1, 0.8f));
  EXPECT_EQ(GetPaletteEffectState().tintDuration, expected);
  UpdatePaletteEffects(expected / 2);
  EXPECT_GT(GetPaletteEffectState().tintLevel, 0.0f);
  EXPECT_LE(GetPaletteEffectState().tintLevel, 1.0f);
  // With the half already elapsed this passes the end. The duration goes back to 0, so the next
  // flash does not build on this one.
  UpdatePaletteEffects(expected);
  EXPECT_FALSE(GetPaletteEffectState().tintActive);
  EXPECT_EQ(GetPaletteEffectState().tintDuration, 0);
}

TEST_F(PaletteEffects, DarkeningScalesTowardZeroAndStops) {
  SetPaletteDarkening(0.25f);
  UpdatePaletteEffects(16);
  // 100 x (1 - 0.25) = 75, or 0x4B in the colour table.
  EXPECT_EQ(EffectPalette()->GetEntry(0).r, 75);
  EXPECT_EQ(ColorTable()[0], 0x4B4B4Bu);
  EXPECT_FLOAT_EQ(GetPaletteDarkening(), 0.25f);
  SetPaletteDarkening(0.0f);
  UpdatePaletteEffects(16);
  // With nothing left to apply, the game palette itself is displayed, not a blended copy.
  EXPECT_EQ(DisplayedPalette(), GamePalette());
  EXPECT_EQ(ColorTable()[0], 0x646464u);
  UseMenuPalette();
  // The menu colours are in the table at once, before any update. The update that follows must not
  // bring the game palette back.
  EXPECT_EQ(ColorTable()[0], 0x070707u);
  UpdatePaletteEffects(16);
  EXPECT_EQ(DisplayedPalette(), MenuPalette());
  UseGamePalettes();
  UpdatePaletteEffects(16);
  EXPECT_EQ(DisplayedPalette(), GamePalette());
}

// Game 100, tint red 200, pulse 255, cycle 0 toward 200 (red components).
TEST_F(PaletteEffects, EffectsComposeTintOverPulseHalvedWhileCyclingDarkenedLast) {
  // Tint takes the place of the pulse: at 200 ms the pulse is at its peak and would give 255, yet
  // the result is 120. While cycling, the tint's 0.4 becomes 0.2 over a cycle colour of 40, but
  // the pulse keeps its full 0.8. Darkening then scales the finished colour: 224 x 0.5 = 112.
  struct Case {
    const char* name;
    bool cycle, tint, pulse;
    float darkening;
    int elapsed;
    int red;
  } cases[] = {
      {"tint", false, true, false, 0.0f, 400, 140},          // 100 + 0.4 x 100
      {"tint while cycling", true, true, false, 0.0f, 400, 72},  // 40 + 0.2 x 160
      {"tint over pulse", false, true, true, 0.0f, 200, 120},    // 100 + 0.2 x 100
      {"pulse while cycling", true, false, true, 0.0f, 100, 206},  // 10 + 0.8 x 245
      {"pulse darkened", false, false, true, 0.5f, 100, 112},      // (100 + 0.8 x 155) / 2
  };
  for (const Case& c : cases) {
    // Effects keep their elapsed times, so every case needs a clean start for its single update to
    // give the listed value.
    Fresh();
    if (c.cycle) StartPaletteCycle();
    if (c.tint) StartSteadyTint();
    if (c.pulse) StartPulseFlash();
    // Set in every case, zero included, so no case depends on the darkening of the one before.
    SetPaletteDarkening(c.darkening);
    UpdatePaletteEffects(c.elapsed);
    EXPECT_EQ(DisplayedPalette()->GetEntry(0).r, c.red) << c.name;
    EXPECT_EQ(ColorTable()[0] >> 16, uint32_t(c.red)) << c.name;
  }
}

TEST_F(RenderTest, LoadingScreenFadesTheStartUpImageInFromBlack) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  ASSERT_EQ(BeginLoadingScreen(), 1);
  ASSERT_EQ(display_.PresentCount(), 1);
  // The first frame is presented fully black, before any time has passed.
  for (uint32_t c : display_.LastFrame()) ASSERT_EQ(c, 0u);
  AdvanceLoadingScreen(500);
  AdvanceLoadingScreen(600);  // past the total: full colours
  ASSERT_EQ(display_.PresentCount(), 3);
  EndLoadingScreen();
  const auto& frame = display_.LastFrame();
  Image* img = LoadBmpImage(kLoadingImageName);
  ASSERT_NE(img, nullptr);
  const uint8_t* bmp = BmpColorTable();
  // Steps of 7 rows and 5 columns sample the whole picture without comparing every pixel.
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 5) {
      uint8_t i = img->pixels[size_t(y) * img->stride + x];
      // A BMP colour table holds four bytes per entry in the order blue, green, red, unused, so
      // the bytes are turned round to form 0xRRGGBB.
      uint32_t want = uint32_t(bmp[i * 4 + 2]) << 16 | uint32_t(bmp[i * 4 + 1]) << 8 | bmp[i * 4];
      ASSERT_EQ(frame[size_t(y) * 640 + x], want) << x << "," << y;
    }
  }
  FreeImage(img);
}

TEST_F(RenderTest, StartUpImageNamesTheGame) {
  // The title's letters are runs of columns in the title colour, one run per
  // letter of the game's name as its window shows it.
  UseDataDirectory(GAME_SAMPLE_DIR);
  Image* img = LoadBmpImage(kLoadingImageName);
  ASSERT_NE(img, nullptr);
  constexpr uint8_t kTitleColour = 230;
  int runs = 0;
  bool inRun = false;
  for (int x = 0; x < img->width; ++x) {
    bool lit = false;
    // A column counts as lit if any pixel in rows 100 to 199 has the title colour; the search
    // stops at the first one.
    for (int y = 100; y < 200 && !lit; ++y) lit = img->pixels[size_t(y) * img->stride + x] == kTitleColour;
    // Only the step from unlit to lit is counted: columns lit, lit, unlit, lit make two runs.
    if (lit && !inRun) ++runs;
    inRun = lit;
  }
  FreeImage(img);
  // This holds only while each letter is one unbroken run with an empty column between neighbours.
  // A space in the title would add to the length but not to the runs.
  EXPECT_EQ(runs, static_cast<int>(std::strlen(app::kWindowTitle)));
}

TEST_F(RenderTest, MissingLoadingImageLeavesTheScreenBlack) {
  // The scratch directory is empty, so there is no image to load.
  UseDataDirectory(Scratch());
  EXPECT_EQ(BeginLoadingScreen(), 0);
  EXPECT_EQ(display_.PresentCount(), 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ColorTable()[i], 0u);
  // Ending is called even though the screen never began, and must cope with that.
  EndLoadingScreen();
}

}  // namespace
}  // namespace render
