// The status panel, the full-view read-out and the radar drawn into the
// card's back buffer, and the unpacking of the own player's two records.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frontend_fixture.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "render/image.h"

namespace frontend {
namespace {

using testing::FrontEndTest;

// Indices the pictures are made of, so what shows can be told apart.
constexpr int kPanelIndex = 5;
constexpr int kUnitBody = 73;
constexpr int kWeaponIndex0 = 100;
constexpr int kAmmoIndex0 = 150;
constexpr int kItemIndex0 = 170;

struct Marked {
  core::Vec3 position;
  int mark;
};
std::vector<Marked> marked;
core::Vec3 ownPosition(0, 0, 0);

class HudTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    Solid(HudImageName(kHudPanelImage), 640, 100, kPanelIndex);
    Solid(HudImageName(kHudUnitImage), 7, 8, kUnitBody);
    for (int w = 0; w < kHudWeapons; ++w) Solid(HudImageName(kHudWeaponImage0 + w), 4, 4, kWeaponIndex0 + w);
    for (int t = 0; t < kHudAmmoTypes; ++t) Solid(HudImageName(kHudAmmoImage0 + t), 4, 4, kAmmoIndex0 + t);
    // The mask: 0 (dots shown) except a blocked pixel at (40, 32).
    Picture(HudImageName(kHudRadarMaskImage), 64, 64, [](int x, int y) { return x == 40 && y == 32 ? 1 : 0; });
    Solid(HudImageName(kHudUnusedImage), 2, 2, 1);
    for (int i = 0; i < kHudItemIcons; ++i) Solid(HudImageName(kHudItemImage0 + i), 4, 4, kItemIndex0 + i);
    Solid(HudImageName(kHudOverlayImage0), 8, 8, 30);
    Solid(HudImageName(kHudOverlayImage0 + 1), 8, 8, 31);
    ASSERT_EQ(LoadHudImages(), 1);
    marked.clear();
    ownPosition = core::Vec3(0, 0, 0);
    RadarSource radar;
    radar.ownPosition = [](core::Vec3* out) {
      *out = ownPosition;
      return true;
    };
    radar.cameraAxes = [](core::Vec3* f, core::Vec3* u) {
      *f = core::Vec3(0, 1, 0);  // looking along +y
      *u = core::Vec3(0, 0, 1);
    };
    radar.forEachMarked = [](void (*visit)(const core::Vec3&, int, void*), void* context) {
      for (const Marked& m : marked) visit(m.position, m.mark, context);
    };
    SetRadarSource(radar);
  }
  void Panel() {
    ASSERT_EQ(render::LockFrameBuffer(), 1);
    DrawStatusPanel();
    render::UnlockFrameBuffer();
  }
  void Overlay() {
    ASSERT_EQ(render::LockFrameBuffer(), 1);
    DrawStatusOverlay();
    render::UnlockFrameBuffer();
  }
  static HudValues& V() { return MutableHudValuesForTests(); }
  // The run length of colour `index` on a row from x.
  int RunOf(int x, int y, int index) const {
    int n = 0;
    while (x + n < 640 && Back(x + n, y) == Ramp(index)) ++n;
    return n;
  }
  // The digits drawn in font A at 8-pixel places (the sample font's ink is
  // 255, its paper 0).
  std::string DigitsAt(int x0, int y, int places) const {
    std::string out;
    for (int p = 0; p < places; ++p) {
      std::string pixels;
      for (int r = 0; r < 7; ++r) {
        for (int k = 0; k < 5; ++k) pixels += Back(x0 + 8 * p + k, y + r) == Ramp(255) ? '#' : '.';
      }
      char found = '?';
      for (char d = '0'; d <= '9'; ++d) {
        if (pixels == Glyph(d)) found = d;
      }
      out += found;
    }
    return out;
  }
  std::string Glyph(char c) const {
    // Draw the glyph alone at a spare place and read it back.
    FontA().DrawGlyph(c, 600, 10);
    std::string pixels;
    for (int r = 0; r < 7; ++r) {
      for (int k = 0; k < 5; ++k) pixels += Back(600 + k, 10 + r) == Ramp(255) ? '#' : '.';
    }
    return pixels;
  }
};

TEST_F(HudTest, HealthBarDigitsAndUnits) {
  struct Case {
    int health, cap;
    int barRun, barColor;
    const char* digits;
    int units, remappedFrom;
  };
  const Case cases[] = {
      {0, 300, 0, 39, "0000", 3, 0},      // every unit in the remapped colour
      {250, 300, 64, 77, "0250", 3, 2},   // the third unit remapped
      {300, 300, 128, 72, "0300", 3, 3},  // a whole hundred: the bar is full
      {2500, 2000, 128, 72, "2000", 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    V().health = c.health;
    V().healthCap = c.cap;
    ASSERT_EQ(render::LockFrameBuffer(), 1);
    DrawStatusPanel();
    EXPECT_EQ(DigitsAt(186, 412, 4), c.digits);
    render::UnlockFrameBuffer();
    for (int y : {428, 433}) {
      if (c.barRun > 0) {
        EXPECT_EQ(RunOf(53, y, c.barColor), c.barRun);
      }
      EXPECT_EQ(RunOf(53 + c.barRun, y, 39), 128 - c.barRun);
    }
    EXPECT_EQ(Back(53 + 128, 430), Ramp(kPanelIndex));
    for (int i = 0; i < c.units; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Back(72 + 8 * i + 3, 392 + 3), Ramp(i >= c.remappedFrom ? 81 : kUnitBody));
    }
    EXPECT_EQ(Back(72 + 8 * c.units + 3, 392 + 3), Ramp(kPanelIndex));
  }
}

TEST_F(HudTest, DisplayedWeaponAndItsAmmunition) {
  struct Case {
    int weapon, ammo;
    bool icon;
    int barRun;
  };
  // Default capacity 999: 500 rounds fill 500 x 128 / 999 pixels.
  const Case cases[] = {{1, 500, true, 500 * 128 / 999}, {0, 40, true, 0},  // weapon 0 takes no ammunition
                        {10, 40, false, 0},              {15, 40, false, 0}, {9, 2000, true, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon);
    V().displayedWeapon = c.weapon;
    V().displayedAmmo = c.ammo;
    Panel();
    EXPECT_EQ(Back(47, 447), Ramp(c.icon ? kWeaponIndex0 + c.weapon : kPanelIndex));
    EXPECT_EQ(RunOf(53 + c.barRun, 465, 39), 128 - c.barRun);
  }
  // A capacity the weapon set gives bounds the bar and the digits.
  HudTables t;
  t.ammoCapacity = [](int) { return 100; };
  SetHudTables(t);
  V().displayedWeapon = 1;
  V().displayedAmmo = 250;
  Panel();
  EXPECT_EQ(RunOf(53, 465, 68 - 6), 128);
}

TEST_F(HudTest, AmmunitionRowsShowOnlyCountsAboveZero) {
  V().ammo = {0, 7, 0, 0, 0, 0, 0, 3};
  Panel();
  for (int i = 0; i < kHudAmmoTypes; ++i) {
    SCOPED_TRACE(i);
    const bool shown = V().ammo[i] > 0;
    EXPECT_EQ(Back(436, 415 + 7 * i + 1), Ramp(shown ? kAmmoIndex0 + i : kPanelIndex));
  }
}

// The counts stand in rows 7 apart in the small digits of font B: each row's
// digits keep clear of the next row's, so every count reads on its own.
TEST_F(HudTest, AmmunitionCountsOfNeighbouringRowsDoNotTouch) {
  V().ammo = {888, 888, 888, 888, 888, 888, 888, 888};
  Panel();
  auto inkOnRow = [&](int y) {
    for (int x = 509; x < 521 + FontB().GlyphWidth(); ++x) {
      if (Back(x, y) == Ramp(255)) return true;
    }
    return false;
  };
  for (int i = 0; i + 1 < kHudAmmoTypes; ++i) {
    SCOPED_TRACE(i);
    const int top = 415 + 7 * i;
    ASSERT_TRUE(inkOnRow(top)) << "the count of row " << i << " is drawn";
    bool clearRow = false;
    for (int y = top + 1; y < top + 7; ++y) clearRow = clearRow || !inkOnRow(y);
    EXPECT_TRUE(clearRow) << "rows " << i << " and " << i + 1 << " run into each other";
  }
}

TEST_F(HudTest, SelectionIconsAndItemSeven) {
  for (int s : {0, 3, 6, 7}) {
    SCOPED_TRACE(s);
    V().selection = s;
    Panel();
    EXPECT_EQ(Back(368, 412), Ramp(s < kHudItemIcons ? kItemIndex0 + s : kPanelIndex));
  }
}

TEST_F(HudTest, ChargeRampsFillByThreshold) {
  struct Case {
    float charge;
    int rows[3];
  };
  const Case cases[] = {{0.0f, {0, 0, 0}}, {1.0f / 6, {5, 0, 0}}, {0.5f, {11, 5, 0}}, {1.0f, {11, 11, 11}},
                        {7.0f, {11, 11, 11}}};
  const int base[3] = {455, 440, 425};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charge);
    V().chargeDisplay = c.charge;
    Panel();
    for (int k = 0; k < 3; ++k) {
      int rows = 0;
      while (rows < 11 && Back(kRampBaseX + rows, base[k] - rows) != Ramp(kPanelIndex)) ++rows;
      EXPECT_EQ(rows, c.rows[k]) << "ramp " << k;
    }
  }
}

TEST_F(HudTest, FillAnimationRisesFallsAndRestartsWhenSevenBarsAreFull) {
  V().fillCounter = 30.0f;
  Panel();
  EXPECT_EQ(FillLevels()[0], 30);
  for (int j = 1; j < kFillBars; ++j) EXPECT_LE(FillLevels()[j], FillLevels()[j - 1]);
  // A falling counter lowers the bars with it.
  V().fillCounter = 10.0f;
  Panel();
  EXPECT_EQ(FillLevels()[0], 10);
  for (int j = 1; j < kFillBars; ++j) EXPECT_LE(FillLevels()[j], 10);
  // A gradual rise leaves the lower bars trailing, each below the one
  // before, and never above 58.
  for (int frame = 0; frame < 100; ++frame) {
    V().fillCounter = static_cast<float>(frame);
    Panel();
    for (int j = 0; j < kFillBars; ++j) ASSERT_LE(FillLevels()[j], 58);
    for (int j = 1; j < kFillBars; ++j) ASSERT_LT(FillLevels()[j], FillLevels()[j - 1] + (FillLevels()[j - 1] == 0));
  }
  // From empty, a jump to the top fills all bars in one frame: with seven
  // full the counter and every level start over.
  V().fillCounter = 0.0f;
  Panel();
  V().fillCounter = 1000.0f;
  Panel();
  EXPECT_EQ(V().fillCounter, 0.0f);
  for (int j = 0; j < kFillBars; ++j) EXPECT_EQ(FillLevels()[j], 0);
  // The counter moves with time at the fill rate.
  V().fillCounter = 0.0f;
  CountDownHudTimer(100);
  EXPECT_FLOAT_EQ(V().fillCounter, -100 * kHudFillRate);
}

TEST_F(HudTest, RadarPlotsInsideTheSquareWhereTheMaskAllows) {
  V().radarScale = 1.0f;
  // Looking along +y from the origin: a point ahead is above the centre,
  // one to the right (+x) right of it.
  struct Case {
    core::Vec3 q;
    int mark;
    int px, py;
    bool plotted;
  };
  const Case cases[] = {
      {{8, 0, 0}, 1, 40, 32, false},    // over the mask's blocked pixel
      {{5, 0, 0}, 1, 37, 32, true},     // mark 1: colour 63
      {{0, -10, 0}, 2, 32, 42, true},   // mark 2: colour 73
      {{0, 32, 0}, 1, 32, 0, true},     // py 0: the top row
      {{0, 33, 0}, 1, 32, -1, false},   // just outside the square
      {{32, 0, 0}, 1, 64, 32, false},   // px 64: outside
      {{0, -10, 0}, 0, 32, 42, false},  // mark 0: not on the radar
      {{0, -10, 30}, 1, 32, 42, false},  // too far below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.q.x << "," << c.q.y << "," << c.q.z);
    marked = {{c.q, c.mark}};
    Panel();
    if (c.px >= 0 && c.px < 64 && c.py >= 0 && c.py < 64) {
      const uint32_t got = Back(559 + c.px, 392 + c.py);
      if (c.plotted) {
        EXPECT_EQ(got, Ramp(c.mark == 2 ? 73 : 63));
      } else {
        EXPECT_NE(got, Ramp(63));
      }
    }
  }
  // A 32x32 mask: dots beyond its size are not read from it.
  Picture(HudImageName(kHudRadarMaskImage), 32, 32, [](int, int) { return 0; });
  LoadHudImages();
  marked = {{{-10, -20, 0}, 1}};  // (22, 52)
  Panel();
  EXPECT_NE(Back(559 + 22, 392 + 52), Ramp(63));
  marked = {{{-10, 10, 0}, 1}};  // (22, 22)
  Panel();
  EXPECT_EQ(Back(559 + 22, 392 + 22), Ramp(63));
  // Non-finite positions plot nothing.
  const float inf = std::numeric_limits<float>::infinity();
  marked = {{{inf, 0, 0}, 1}, {{std::nanf(""), 0, 0}, 1}};
  Panel();
}

TEST_F(HudTest, RadarHeadingFromSteepViews) {
  struct Case {
    core::Vec3 f, u;
    float hx, hy;
  };
  const float c = 0.3f, s = std::sqrt(1 - 0.09f);  // pitch of about 72.5 degrees
  const Case cases[] = {
      {{0, 1, 0}, {0, 0, 1}, 0, 1},
      {{0, c, s}, {0, -s, c}, 0, 1},   // steeply up: the down axis leans forward
      {{0, c, -s}, {0, s, c}, 0, 1},   // steeply down
  };
  for (const Case& k : cases) {
    float hx = 9, hy = 9;
    ASSERT_TRUE(RadarHeading(k.f, k.u, &hx, &hy));
    EXPECT_NEAR(hx, k.hx, 1e-5f);
    EXPECT_NEAR(hy, k.hy, 1e-5f);
  }
  float hx, hy;
  EXPECT_FALSE(RadarHeading({0, 0, 1}, {0, 0, 1}, &hx, &hy));
}

TEST_F(HudTest, RadarZoomStaysInItsRange) {
  V().radarScale = kRadarInitialScale;
  for (int i = 0; i < 20; ++i) ZoomRadarIn();
  EXPECT_GE(V().radarScale, kRadarMinScale * kRadarZoomInFactor);
  EXPECT_LE(V().radarScale, kRadarMinScale);
  for (int i = 0; i < 20; ++i) ZoomRadarOut();
  EXPECT_GE(V().radarScale, kRadarMaxScale);
  EXPECT_LE(V().radarScale, kRadarMaxScale * 2);
}

TEST_F(HudTest, OverlayInTheFullViewMode) {
  V().health = 250;
  V().displayedWeapon = 2;
  V().selection = 0;
  Overlay();
  EXPECT_EQ(Back(6, 455), Ramp(kWeaponIndex0 + 2));
  EXPECT_EQ(Back(464, 411), Ramp(30));
  EXPECT_EQ(Back(563, 402), Ramp(31));
  for (int w : {10, 15}) {
    V().displayedWeapon = w;
    Overlay();
  }
}

// The two records, built byte by byte as the host lays them out.
TEST_F(HudTest, RecordsUnpackFieldByField) {
  std::vector<uint8_t> own(56, 0);
  auto put32 = [](std::vector<uint8_t>& m, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + i] = uint8_t(v >> (8 * i));
  };
  put32(own, 28, 9u | 5u << 5 | 200u << 8 | 1999u << 16);
  put32(own, 32, 1500u | 300u << 11);
  own[36] = 255;
  put32(own, 40, 1u << 2);
  net::PackPosition(core::Vec3(10, 20, 3), own.data() + 11);
  ASSERT_TRUE(UnpackHudPosition(own.data(), 56));
  const HudValues& v = GetHudValues();
  EXPECT_EQ(v.displayedWeapon, 9);
  EXPECT_EQ(v.selection, 5);
  EXPECT_EQ(v.selectedValue, 200);
  EXPECT_EQ(v.health, 1999);
  EXPECT_EQ(v.healthCap, 1500);
  EXPECT_EQ(v.displayedAmmo, 300);
  EXPECT_FLOAT_EQ(v.chargeDisplay, 1.0f);
  EXPECT_TRUE(v.respawnStored);
  EXPECT_FALSE(v.variableFlag);
  EXPECT_NEAR(v.aimHitPoint.x, 10, 0.05f);
  EXPECT_NEAR(v.aimHitPoint.y, 20, 0.05f);

  std::vector<uint8_t> status(28, 0);
  put32(status, 4, 255u | 511u << 8 | 31u << 17 | 63u << 22);
  put32(status, 8, 1u | 2u << 5 | 3u << 10 | 31u << 15 | 1u << 20 | 2u << 22 | 3u << 24 | 3u << 30);
  put32(status, 12, 17u | 4u << 5 | 2u << 9 | 3u << 13 | 5u << 17 | 15u << 21);
  status[16] = 0x34;
  status[17] = 0x12;
  put32(status, 20, 0xA5A5A5A5u);
  ASSERT_TRUE(UnpackHudCounters(status.data(), 28));
  EXPECT_EQ(v.ammo, (std::array<int32_t, 8>{255, 511, 31, 63, 1, 2, 3, 31}));
  EXPECT_EQ(v.weaponLevels, (std::array<int32_t, 6>{1, 2, 3, 0, 0, 3}));
  EXPECT_EQ(v.itemValues, (std::array<int32_t, 8>{0, 17, 2, 3, 4, 5, 15, 0}));
  EXPECT_EQ(v.points, 0x1234);
  EXPECT_EQ(v.flagsA, 0xA5A5A5A5u);

  // Short records change nothing.
  HudValues before = v;
  EXPECT_FALSE(UnpackHudPosition(own.data(), 55));
  EXPECT_FALSE(UnpackHudCounters(status.data(), 27));
  EXPECT_FALSE(UnpackHudCounters(nullptr, 28));
  EXPECT_EQ(v.health, before.health);
  EXPECT_EQ(v.ammo, before.ammo);
}

TEST_F(HudTest, MissingPicturesAreNotDrawnAndStartUpGoesOn) {
  for (int i = 0; i < kHudImageCount; ++i) RemovePicture(HudImageName(i));
  EXPECT_EQ(LoadHudImages(), 1);
  V().health = 120;
  V().healthCap = 300;
  V().ammo = {5, 5, 5, 5, 5, 5, 5, 5};
  Panel();
  Overlay();
  EXPECT_TRUE(Logged("status panel picture panel missing"));
}

}  // namespace
}  // namespace frontend
