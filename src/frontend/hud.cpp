// The status panel, the full-view read-out and the radar.
#include "frontend/hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/overlay.h"
#include "core/sound_system.h"
#include "core/trace.h"
#include "frontend/info_screen.h"
#include "frontend/shop.h"
#include "frontend/ui.h"
#include "net/replica.h"
#include "player/player_records.h"
#include "render/font.h"
#include "render/image.h"
#include "render/renderer.h"

namespace frontend {

namespace {

// Unpacks two binary player records into one shared set of values and draws them either as the
// status panel or as the lighter full-view read-out. UnpackHudPosition and UnpackHudCounters each
// fill their own part of the values; ApplyHudMessage passes the counters on to the information
// screen and the shop, so it has to run after UnpackHudCounters. Both layouts end with the radar,
// which asks callbacks for the own position, the camera axes and the marked points. LoadHudImages
// must run before drawing, since it also sets up the colour remap table.
static_assert(player::kOwnRecordBytes == 56 && player::kStatusRecordBytes == 28);

HudValues values;
HudTables tables;
RadarSource radar;
// The level of each bar at the last step; bar 0 leads and the others are placed relative to the
// bar before them.
std::array<int32_t, kFillBars> fillLevels{};
std::array<render::Image*, kHudImageCount> images{};
// Maps each palette index to itself, except while one blit is under way: the drawing code changes
// a single entry and puts it back straight after.
uint8_t remap[256];

// The ammunition type each weapon consumes (-1: none), as the weapon set
// fixes it.
constexpr int kWeaponAmmoTypes[kHudWeapons] = {-1, 0, 0, 1, 2, 3, 4, 7, 6, 5};
constexpr int kDefaultCapacity = 999;

// Per-row tables of the three charge ramps: x offset and run length.
constexpr int kRampX[kRampRows] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Each row up starts one pixel further right and is one pixel longer, so the right edge moves by
// two: the first ramp spans 14 pixels at its base and 24 at its eleventh row.
constexpr int kRampW[3][kRampRows] = {
    {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
    {24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34},
    {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44},
};
constexpr int kRampBaseRow[3] = {455, 440, 425};
constexpr int kRampColorBase[3] = {26, 51, 68};

// The fill animation's runs by level and its bar colours.
struct FillTables {
  int xf[kFillLevels];
  int xw[kFillLevels];
  // The left edge moves in one pixel per six levels and the width shrinks one per three, so the
  // shape narrows evenly on both sides. Level 12 starts 2 pixels in and is 44 wide.
  constexpr FillTables() : xf(), xw() {
    for (int l = 0; l < kFillLevels; ++l) {
      xf[l] = kFillBaseX + l / 6;
      xw[l] = 48 - l / 3;
    }
  }
};
constexpr FillTables kFill;
constexpr uint8_t kFillColors[kFillBars] = {200, 206, 212, 218, 224, 230, 236, 242};

const char* const kItemNames[kHudItemSlots] = {"",       "armour", "medkit", "shield",
                                               "scanner", "flare",  "charge", ""};

const char* const kImageNames[kHudImageCount] = {
    "panel",   "hunit",   "weap0",   "weap1",   "weap2",   "weap3",   "weap4",   "weap5",   "weap6",
    "weap7",   "weap8",   "weap9",   "ammo0",   "ammo1",   "ammo2",   "ammo3",   "ammo4",   "ammo5",
    "ammo6",   "ammo7",   "radmask", "panelx",  "item0",   "item1",   "item2",   "item3",   "item4",
    "item5",   "item6",   "ovl1",    "ovl2",
};
static_assert(sizeof kImageNames / sizeof kImageNames[0] == kHudImageCount);

// Reads the low byte first, one byte at a time, so the record needs no alignment and the machine's
// byte order does not matter.
uint32_t Word(const uint8_t* m, int at) {
  return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 | uint32_t(m[at + 3]) << 24;
}
// The count must stay below 32, or the shift that builds the mask is undefined. Bits(w, 5, 3)
// moves bit 5 down to bit 0 and keeps three bits, giving 0 to 7.
int32_t Bits(uint32_t w, int first, int count) { return static_cast<int32_t>((w >> first) & ((1u << count) - 1u)); }

uint32_t* const* Rows() { return render::FrameBufferRows(); }

void Pixel(int x, int y, uint32_t color) {
  if (x < 0 || y < 0 || x >= render::kScreenWidth || y >= render::kScreenHeight) return;
  if (uint32_t* row = Rows()[y]) row[x] = color;
}

// One run of a palette colour on row y from x, `length` pixels.
void Run(int x, int y, int length, int index) {
  if (y < 0 || y >= render::kScreenHeight || length <= 0) return;
  uint32_t* row = Rows()[y];
  if (!row) return;
  const uint32_t c = render::ColorTable()[index & 0xFF];
  // Clips at both screen edges: a run of 10 from x = -3 colours pixels 0 to 6.
  int x0 = x < 0 ? 0 : x;
  int x1 = x + length > render::kScreenWidth ? render::kScreenWidth : x + length;
  for (int i = x0; i < x1; ++i) row[i] = c;
}

const render::Image* Img(int index) { return index >= 0 && index < kHudImageCount ? images[index] : nullptr; }

// Draws a value in fixed places with leading zeros: places x0, x0 + step,
// ...; a value with more digits than places shows the largest that fits.
void Digits(const render::Font& font, int value, int places, int x0, int step, int y, int color) {
  if (value < 0) value = 0;
  // The limit is the first value that no longer fits: with three places it is 1000, so 1200 shows
  // as 999 and 7 as 007. Callers use three or four places, well within the text buffer.
  int limit = 1;
  for (int i = 0; i < places; ++i) limit *= 10;
  if (value >= limit) value = limit - 1;
  char text[12];
  std::snprintf(text, sizeof text, "%0*d", places, value);
  for (int i = 0; i < places; ++i) {
    if (color < 0) font.DrawGlyph(text[i], x0 + i * step, y);
    else font.DrawGlyphColored(text[i], x0 + i * step, y, color, nullptr);
  }
}

// The capacity of the displayed weapon's ammunition, 0 when it has none.
int DisplayedCapacity() {
  const int w = values.displayedWeapon;
  if (w < 0 || w >= kHudWeapons) return 0;
  const int type = HudWeaponAmmoType(w);
  if (type < 0 || type >= kHudAmmoTypes) return 0;
  const int c = HudAmmoCapacity(type);
  // A negative answer from the table counts as no capacity, so callers need only test for above
  // zero before dividing.
  return c > 0 ? c : 0;
}

// A weapon without an ammunition type has capacity 0, so its count reads 0 whatever value was
// received.
int ClampedAmmo() {
  int a = values.displayedAmmo < 0 ? 0 : values.displayedAmmo;
  const int c = DisplayedCapacity();
  return a > c ? c : a;
}

int ClampRows(int n) { return n < 0 ? 0 : (n > kRampRows ? kRampRows : n); }

// Rows filled of each ramp for the charge display g.
void RampRows(float g, int n[3]) {
  n[0] = n[1] = n[2] = 0;
  // Values that are not finite must stop here, because converting them to int below is undefined.
  if (!std::isfinite(g) || g <= 0.0f) return;
  // A partly filled ramp rounds down: with eleven rows, a charge of half kRampT1 gives 5.5 and so
  // 5 rows. The next ramp starts only above the threshold that fills this one.
  n[0] = g > kRampT1 ? kRampRows : ClampRows(static_cast<int>(g / kRampT1 * kRampRows));
  if (g > kRampT1) n[1] = g > kRampT2 ? kRampRows : ClampRows(static_cast<int>((g - kRampT1) / (kRampT2 - kRampT1) * kRampRows));
  if (g > kRampT2) n[2] = g > kRampT3 ? kRampRows : ClampRows(static_cast<int>((g - kRampT2) / (kRampT3 - kRampT2) * kRampRows));
}

void DrawRamps() {
  int n[3];
  RampRows(values.chargeDisplay, n);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < n[k]; ++i) {
      // Rows are stacked upwards from the base, and the colour index drops by one for every two
      // rows.
      Run(kRampBaseX + kRampX[i], kRampBaseRow[k] - i, kRampW[k][i], kRampColorBase[k] - i / 2);
    }
  }
}

int ClampLevel(int l) { return l < 0 ? 0 : (l > kFillLevels - 1 ? kFillLevels - 1 : l); }

// Moves the leading bar to the counter's level and shifts the rest by the same amount, then holds
// each below the one before it. Starting from all zero with the counter at 3, the levels become 3,
// 2, 1 and then 0 for the rest.
void StepFill() {
  float counter = values.fillCounter;
  int l0 = std::isfinite(counter) ? ClampLevel(static_cast<int>(counter)) : 0;
  const int d = l0 - fillLevels[0];
  fillLevels[0] = l0;
  int full = 0;
  for (int j = 1; j < kFillBars; ++j) {
    int l = ClampLevel(fillLevels[j] + d);
    if (l >= fillLevels[j - 1]) {
      if (fillLevels[j - 1] == kFillLevels - 1) {
        l = kFillLevels - 1;
        ++full;
      } else if (fillLevels[j - 1] == 0) {
        // At level 0 there is no room below, so the bars that have not set off yet share it.
        l = 0;
      } else {
        l = fillLevels[j - 1] - 1;
      }
    }
    fillLevels[j] = l;
  }
  if (full == kFillBars - 1) {
    values.fillCounter = 0.0f;
    fillLevels.fill(0);
  }
}

void DrawFill() {
  StepFill();
  for (int j = 0; j < kFillBars; ++j) {
    const int l = ClampLevel(fillLevels[j]);
    Run(kFill.xf[l], 394 + l, kFill.xw[l], kFillColors[j]);
  }
}

void DrawCentredLine(int x, int y, int yMany, bool panel) {
  const core::CentredText& t = core::GetCentredText();
  if (t.shownLine[0] == 0) return;
  const render::Font& a = FontA();
  if (panel) {
    if (t.severalLines) {
      a.DrawText(t.shownLine, x, yMany);
      a.DrawText(kCentredMarkerText, 474, 394);
    } else {
      a.DrawText(t.shownLine, x, y);
    }
    return;
  }
  if (t.severalLines) {
    // The returned x is where the shortened text ended, which is where the continuation mark goes.
    const int end = a.DrawTextColored(t.shownLine, x, y, 255, nullptr, kOverlayCentredChars);
    a.DrawTextColored(kOverlayContinuation, end, y, 255, nullptr, -1);
  } else {
    a.DrawTextColored(t.shownLine, x, y, 255, nullptr, -1);
  }
}

int SelectedItemValue() {
  // Slot 0 carries no item value, so it gives 0, as does a selection beyond the slots.
  const int s = values.selection;
  return s >= 1 && s < kHudItemSlots ? values.itemValues[s] : 0;
}

void ZoomSound() { core::NoteSoundLevel(kRadarZoomSound, 10.0f); }

struct RadarDraw {
  core::Vec3 p;
  float hx, hy, s;
  int cx, cy;
  const render::Image* mask;
};

// Turns a world point into a radar dot, with the view direction pointing up. The offset is own
// position minus point: for heading (1, 0), scale 0.25 and a point 100 ahead, dx is -100, fx is 0
// and fy is -25, so the dot lands at column 32, row 7, above the centre.
void PlotMark(const core::Vec3& q, int mark, void* context) {
  const RadarDraw& r = *static_cast<const RadarDraw*>(context);
  int colorIndex;
  if (mark == 1) colorIndex = 63;
  else if (mark == 2) colorIndex = 73;
  else return;
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;
  const float dx = r.p.x - q.x, dy = r.p.y - q.y, dz = r.p.z - q.z;
  // Points too far above or below the player are left out; dz is positive when the point lies
  // lower.
  if (!(dz > kRadarLowerDz && dz < kRadarUpperDz)) return;
  const float fx = r.s * dy * r.hx - r.s * dx * r.hy;
  const float fy = r.s * dx * r.hx + r.s * dy * r.hy;
  // Far-off points stay outside the square instead of overflowing the
  // conversion.
  if (!(std::fabs(fx) < 1.0e6f) || !(std::fabs(fy) < 1.0e6f)) return;
  const int px = static_cast<int>(fx) + 32;
  const int py = static_cast<int>(fy) + 32;
  if (px < 0 || px >= kRadarSize || py < 0 || py >= kRadarSize) return;
  // Dots show only where the mask's pixel is 0; a mask of another size is
  // read only where it has pixels.
  if (r.mask) {
    // The width and height are checked before indexing because the mask comes from a picture file
    // and need not match kRadarSize.
    if (px >= r.mask->width || py >= r.mask->height) return;
    if (r.mask->pixels[static_cast<size_t>(py) * r.mask->stride + px] != 0) return;
  } else {
    return;
  }
  Pixel(r.cx + px, r.cy + py, render::ColorTable()[colorIndex]);
}

void BlitIcon(int index, int x, int y, int transparent) {
  const render::Image* image = Img(index);
  if (image) render::BlitImage(image, x, y, transparent, 0);
}

}  // namespace

const HudValues& GetHudValues() { return values; }
HudValues& MutableHudValuesForTests() { return values; }
const std::array<int32_t, kFillBars>& FillLevels() { return fillLevels; }

void SetHudTables(const HudTables& t) { tables = t; }
// A table set through SetHudTables replaces the built-in one, and its answer is not checked here;
// DisplayedCapacity tests the range before using it.
int HudWeaponAmmoType(int weapon) {
  if (weapon < 0 || weapon >= kHudWeapons) return -1;
  return tables.weaponAmmoType ? tables.weaponAmmoType(weapon) : kWeaponAmmoTypes[weapon];
}
int HudAmmoCapacity(int type) {
  if (type < 0 || type >= kHudAmmoTypes) return 0;
  return tables.ammoCapacity ? tables.ammoCapacity(type) : kDefaultCapacity;
}

bool UnpackHudPosition(const uint8_t* m, int length) {
  // The length test covers the fixed offsets read below, so a short record is refused before any
  // value changes and the previous ones stay on display.
  if (!m || length < player::kOwnRecordBytes) {
    core::Log(core::Channel::kFrontend, core::Level::kWarn, "own player record of %d bytes refused", length);
    return false;
  }
  values.aimHitPoint = net::DecodePackedPosition(m + 11);
  const uint32_t w28 = Word(m, 28), w32 = Word(m, 32), w40 = Word(m, 40);
  values.displayedWeapon = Bits(w28, 0, 4);
  values.selection = Bits(w28, 5, 3);
  values.selectedValue = Bits(w28, 8, 8);
  values.health = Bits(w28, 16, 11);
  values.healthCap = Bits(w32, 0, 11);
  values.displayedAmmo = Bits(w32, 11, 9);
  values.chargeDisplay = static_cast<float>(m[36]) * kHudChargeScale;
  // The shift moves the wanted bit to the bottom and the mask drops the rest, so the result is 0
  // or 1.
  values.respawnStored = (w40 >> 2) & 1u;
  values.variableFlag = (w40 >> 3) & 1u;
  return true;
}

bool UnpackHudCounters(const uint8_t* m, int length) {
  if (!m || length < player::kStatusRecordBytes) {
    core::Log(core::Channel::kFrontend, core::Level::kWarn, "status record of %d bytes refused", length);
    return false;
  }
  const uint32_t w4 = Word(m, 4), w8 = Word(m, 8), w12 = Word(m, 12);
  values.ammo = {Bits(w4, 0, 8),  Bits(w4, 8, 9),  Bits(w4, 17, 5), Bits(w4, 22, 6),
                 Bits(w8, 0, 5),  Bits(w8, 5, 5),  Bits(w8, 10, 5), Bits(w8, 15, 5)};
  // Two bits per weapon, beginning right after the 20 bits of the last four ammunition counts:
  // weapon 0 uses bits 20 and 21, weapon 1 bits 22 and 23.
  for (int i = 0; i < kHudUpgradable; ++i) values.weaponLevels[i] = Bits(w8, 20 + 2 * i, 2);
  values.itemValues[1] = Bits(w12, 0, 5);
  values.itemValues[4] = Bits(w12, 5, 4);
  values.itemValues[2] = Bits(w12, 9, 4);
  values.itemValues[3] = Bits(w12, 13, 4);
  values.itemValues[5] = Bits(w12, 17, 4);
  values.itemValues[6] = Bits(w12, 21, 4);
  values.points = static_cast<int32_t>(m[16] | m[17] << 8);
  values.flagsA = Word(m, 20);
  values.flagsB = Word(m, 24);
  return true;
}

// The information screen's entry bits, then the shop's categories, levels
// and points, from the values UnpackHudCounters took.
void ApplyHudMessage(const uint8_t*, int) {
  MergeInfoFlags(values.flagsA, values.flagsB);
  ApplyShopRecord();
}

void CountDownHudTimer(int ms) {
  values.fillCounter -= static_cast<float>(ms) * kHudFillRate;
  // A counter that is not finite or has run far off goes back to 0, so one bad step cannot upset
  // the fill animation for good.
  if (!std::isfinite(values.fillCounter) || values.fillCounter > 1.0e6f || values.fillCounter < -1.0e6f) {
    values.fillCounter = 0.0f;
  }
}

void DrawStatusPanel() {
  core::TraceScope scope("DrawStatusPanel");
  // Without a first row there is no frame buffer to draw into, so the whole panel is skipped.
  if (!Rows()[0]) return;
  BlitIcon(kHudPanelImage, 0, 380, -1);
  // Health bar: the part within the current hundred.
  int h = values.health < 0 ? 0 : (values.health > kHealthShownMax ? kHealthShownMax : values.health);
  // Health 250 gives p = 50: 64 of the 128 pixels are filled in colour 77. An exact hundred such
  // as 200 would leave 0, so it is raised to 100 and shows a full bar.
  int p = h % 100;
  if (p == 0 && h > 0) p = 100;
  const int filled = p * 128 / 100;
  for (int y = 428; y <= 433; ++y) {
    Run(53, y, filled, 82 - p / 10);
    Run(53 + filled, y, 128 - filled, 39);
  }
  const render::Font& a = FontA();
  const render::Font& b = FontB();
  Digits(a, h, 4, 186, 8, 412, -1);
  // Health units; those at or beyond the health's hundreds in the remapped
  // colour.
  int cap = values.healthCap < 0 ? 0 : (values.healthCap > kHealthShownMax ? kHealthShownMax : values.healthCap);
  if (const render::Image* unit = Img(kHudUnitImage)) {
    for (int i = 0; i < cap / 100; ++i) {
      // With health 250, units 0 and 1 are drawn plainly and those from 2 up to the cap are
      // recoloured.
      if (i >= h / 100) {
        remap[73] = 81;
        render::BlitImageRemapped(unit, 72 + 8 * i, 392, remap, 0);
        // Putting the entry back matters because later blits, including those of the full-view
        // read-out, share this table.
        remap[73] = 73;
      } else {
        render::BlitImage(unit, 72 + 8 * i, 392, 0, 0);
      }
    }
  }
  const int w = values.displayedWeapon;
  if (w >= 0 && w < kHudWeapons) BlitIcon(kHudWeaponImage0 + w, 46, 446, 0);
  // Ammunition bar against the capacity of the weapon's type; a weapon
  // without a type (or outside the table) shows an empty bar.
  const int c = DisplayedCapacity();
  const int ammo = ClampedAmmo();
  // With 50 rounds of a capacity of 200 the bar is 32 pixels long and its colour index 67; a full
  // bar ends at 62. The test for c above 0 prevents a division by zero.
  const int run = c > 0 ? ammo * 128 / c : 0;
  const int ammoColor = c > 0 ? 68 - ammo * 6 / c : 68;
  for (int y = 462; y <= 467; ++y) {
    Run(53, y, run, ammoColor);
    Run(53 + run, y, 128 - run, 39);
  }
  Digits(a, ammo, 3, 195, 8, 446, -1);
  for (int i = 0; i < kHudAmmoTypes; ++i) {
    if (values.ammo[i] <= 0) continue;
    const int y = 415 + 7 * i;
    BlitIcon(kHudAmmoImage0 + i, 435, y, 0);
    Digits(b, values.ammo[i], 3, 509, 6, y, -1);
  }
  DrawRamps();
  DrawCentredLine(290, 390, 386, true);
  const int s = values.selection;
  if (s >= 0 && s < kHudItemIcons) BlitIcon(kHudItemImage0 + s, 367, 411, 0);
  Digits(b, SelectedItemValue(), 3, 372, 6, 467, -1);
  Digits(b, values.selectedValue, 3, 403, 6, 467, -1);
  DrawFill();
  DrawRadar(559, 392);
}

void DrawStatusOverlay() {
  core::TraceScope scope("DrawStatusOverlay");
  if (!Rows()[0]) return;
  const render::Font& a = FontA();
  const render::Font& b = FontB();
  a.DrawTextColored(kOverlayHealthLabel, 5, 444, 255, nullptr, -1);
  int h = values.health < 0 ? 0 : values.health;
  Digits(a, h, 4, 173, 8, 444, 255);
  const int w = values.displayedWeapon;
  if (w >= 0 && w < kHudWeapons && Img(kHudWeaponImage0 + w)) {
    // Draws the weapon picture's colour 46 as 255, the same index the read-out's text uses.
    remap[46] = 255;
    render::BlitImageRemapped(Img(kHudWeaponImage0 + w), 5, 454, remap, 0);
    remap[46] = 46;
  }
  Digits(a, ClampedAmmo(), 3, 133, 8, 454, 255);
  const float charge = values.chargeDisplay * kOverlayChargeScale;
  // The range is tested before the conversion to int; a charge outside it, or one that is not a
  // number, shows as 000.
  Digits(a, std::isfinite(charge) && charge > 0 && charge < 1.0e6f ? static_cast<int>(charge) : 0, 3, 181, 8, 454,
         255);
  if (const render::Image* o = Img(kHudOverlayImage0)) render::BlitImageRemapped(o, 463, 410, remap, 21);
  for (int i = 0; i < kHudAmmoTypes; ++i) Digits(b, values.ammo[i], 3, 537, 6, 410 + 7 * i, 255);
  DrawCentredLine(224, 464, 464, false);
  const int s = values.selection;
  if (s >= 1 && s < kHudItemSlots) {
    a.DrawTextColored(kItemNames[s], 5, 464, 255, nullptr, -1);
    Digits(a, SelectedItemValue(), 3, 181, 8, 464, 255);
  } else {
    Digits(a, 0, 3, 181, 8, 464, 255);
  }
  if (values.selectedValue > 0) Digits(a, values.selectedValue, 3, 133, 8, 464, 255);
  if (const render::Image* o = Img(kHudOverlayImage0 + 1)) render::BlitImageRemapped(o, 562, 401, remap, 255);
  DrawRadar(564, 403);
}

// Gives the horizontal view direction as a unit vector. The outputs are written only on success,
// so callers must check the result before using them.
bool RadarHeading(const core::Vec3& f, const core::Vec3& u, float* hx, float* hy) {
  float x = f.x, y = f.y;
  // Written as a negation so that a NaN also takes this branch; the length test further down then
  // rejects whatever is not finite.
  if (!(std::fabs(f.z) <= kRadarSteepBand)) {
    // Looking steeply up or down: the down axis (-up) leans the way the view
    // faces when looking up and the other way when looking down.
    x = -u.x;
    y = -u.y;
    if (f.z < 0) {
      x = -x;
      y = -y;
    }
  }
  const float len = std::sqrt(x * x + y * y);
  if (!std::isfinite(len) || len < 1.0e-6f) return false;
  *hx = x / len;
  *hy = y / len;
  return true;
}

void DrawRadar(int x, int y) {
  // A radar source has to supply all three callbacks; otherwise nothing is drawn.
  if (!radar.ownPosition || !radar.cameraAxes || !radar.forEachMarked) return;
  // The replica list and the own avatar belong to the client; this runs on
  // the main thread between its updates.
  RadarDraw r;
  if (!radar.ownPosition(&r.p)) return;
  if (!std::isfinite(r.p.x) || !std::isfinite(r.p.y) || !std::isfinite(r.p.z)) return;
  // Should the callback leave these starting values alone, the direction has no length,
  // RadarHeading fails and the radar stays blank.
  core::Vec3 f(0, 0, 0), u(0, 0, 1);
  radar.cameraAxes(&f, &u);
  if (!RadarHeading(f, u, &r.hx, &r.hy)) return;
  r.s = std::isfinite(values.radarScale) ? values.radarScale : kRadarInitialScale;
  r.cx = x;
  r.cy = y;
  r.mask = Img(kHudRadarMaskImage);
  if (!r.mask || r.mask->pixels.empty()) return;
  // r lives on this stack frame, so the marks must be plotted before this call returns and the
  // pointer must not be kept.
  radar.forEachMarked(&PlotMark, &r);
}

// The sound plays even when the scale is already at its limit and does not change.
void ZoomRadarIn() {
  ZoomSound();
  if (values.radarScale > kRadarMinScale) values.radarScale *= kRadarZoomInFactor;
}

void ZoomRadarOut() {
  ZoomSound();
  // Doubling the scale puts each mark twice as far from the centre. The limit is tested before the
  // step, so a scale just under it still doubles once.
  if (values.radarScale < kRadarMaxScale) values.radarScale *= 2.0f;
}

void SetRadarSource(const RadarSource& source) { radar = source; }

const char* HudImageName(int index) { return index >= 0 && index < kHudImageCount ? kImageNames[index] : nullptr; }
const render::Image* HudImage(int index) { return Img(index); }

int LoadHudImages() {
  for (int i = 0; i < kHudImageCount; ++i) {
    // Releasing the old picture first lets this be called again for a reload without leaking the
    // earlier set.
    render::FreeImage(images[i]);
    images[i] = render::LoadBmpImage(kImageNames[i]);
    // Each picture is placed at a fixed spot of the screen: one larger than
    // the screen is not kept.
    if (images[i] && (images[i]->width > render::kScreenWidth || images[i]->height > render::kScreenHeight)) {
      core::Log(core::Channel::kFrontend, core::Level::kWarn, "status panel picture %s is larger than the screen",
                kImageNames[i]);
      render::FreeImage(images[i]);
      images[i] = nullptr;
    }
    if (!images[i]) {
      core::Log(core::Channel::kFrontend, core::Level::kWarn, "status panel picture %s missing; not drawn",
                kImageNames[i]);
    }
  }
  // A static array starts as all zeros, so without this loop a remapped blit would turn every
  // colour into index 0.
  for (int i = 0; i < 256; ++i) remap[i] = static_cast<uint8_t>(i);
  return 1;
}

void FreeHudImages() {
  for (render::Image*& image : images) {
    render::FreeImage(image);
    // Clearing the pointer makes Img return null, so later draws skip the picture instead of using
    // freed memory.
    image = nullptr;
  }
}

void ResetHudForTests() {
  FreeHudImages();
  values = HudValues();
  tables = HudTables();
  radar = RadarSource();
  fillLevels.fill(0);
  for (int i = 0; i < 256; ++i) remap[i] = static_cast<uint8_t>(i);
}

}  // namespace frontend
