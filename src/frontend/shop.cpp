// The Shop tab's categories, upgrade rows and purchases.
#include "frontend/shop.h"

#include <cstdio>

#include "core/sound_system.h"
#include "frontend/hud.h"
#include "frontend/info_screen.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "player/weapon_set.h"
#include "render/font.h"

namespace frontend {

namespace {

// Lists the unlocked categories, draws either the upgrade rows or one picture, and sells weapon
// levels for points. ApplyShopRecord takes levels, points and category bits from the HUD values;
// OpenShop turns the bits into s.listed, which names the list box's lines and lets ShopClick turn
// a clicked line back into a category. Hover and click both ask ShopRowBuyable, so a row that
// lights up is one that can be bought. A purchase changes s at once, and the next record
// overwrites its levels and points.
ShopState s;
// May be null; a purchase then changes only the local state.
UpgradeSender sender = nullptr;

constexpr int kCellHoveredRow = 116;
constexpr int kCellRow = 117;
constexpr int kRowTextX = 330;
constexpr int kRowY0 = 278;
constexpr int kRowStep = 20;
constexpr int kPointsY = 238;
constexpr int kTabSound = 35;
constexpr float kInterfaceSoundDistance = 10.0f;

constexpr const char* kRowNames[kShopRows] = {"Pistol", "Scattergun", "Repeater", "Launcher", "Lancer", "Pulser"};
constexpr const char* kCategoryNames[kShopCategories] = {
    "Upgrades",          "Field manual",       "Shield unit",        "Medical kit",        "Scanner",
    "Charge pack",       "Signal flare",       "Beacon",             "Pistol rounds",      "Scatter shells",
    "Repeater belts",    "Grenades",           "Rockets",            "Lancer cells"};
// Category 0 has no picture cell because DrawShop draws the upgrade rows for it.
constexpr int kCategoryCells[kShopCategories] = {0, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109};

constexpr const char* kMaxedText = "%s: highest level";
constexpr const char* kNotAvailableText = "Not available";
constexpr const char* kShortText = "%s: %d more points needed";
constexpr const char* kOfferText = "%s: %d points for level %d";
constexpr const char* kPointsText = "%d upgrade %s";
constexpr const char* kPointSingular = "point";
constexpr const char* kPointPlural = "points";

void Redraw() { SetMenuRedraw(true); }

const char* ListedName(int index) {
  if (index < 0 || index >= s.listedCount) return "";
  return ShopCategoryName(s.listed[index]);
}

// Tests the same rectangles DrawShop fills: row 0 starts at y 273 and row 2 at 313. The size comes
// from the hovered cell's picture, so without that picture no row can be hit.
int RowAt(int x, int y) {
  for (int r = 0; r < kShopRows; ++r) {
    if (HitTestUiCell(kCellHoveredRow, x, y, 325, kRowY0 - 5 + kRowStep * r)) return r;
  }
  return -1;
}

int LevelOf(int row) { return s.levels[row] < 1 ? 0 : s.levels[row]; }

}  // namespace

const ShopState& GetShopState() { return s; }
void SetUpgradeSender(UpgradeSender snd) { sender = snd; }

// Weapon 3 has no row: rows 0..2 are weapons 0..2 and rows 3..5 are weapons 4..6.
int ShopRowWeapon(int row) { return row < 3 ? row : row + 1; }

int ShopPrice(int row, int level) {
  if (row < 0 || row >= kShopRows || level < 1 || level > 2) return -1;
  return player::UpgradePrice(ShopRowWeapon(row), level);
}

bool ShopRowBuyable(int row) {
  if (row < 0 || row >= kShopRows) return false;
  const int level = LevelOf(row);
  const int p = ShopPrice(row, level);
  // Levels 0 and 3 get the price -1 and fail the first test; points equal to the price are enough.
  return p >= 0 && p <= s.points;
}

void ShopRowText(int row, char* buf, int size) {
  if (size <= 0) return;
  buf[0] = 0;
  if (row < 0 || row >= kShopRows) return;
  // Levels 0 and 3 are settled first, so ShopPrice is asked only for 1 or 2. At level 1 with a
  // price of 40, 25 points give "Pistol: 15 more points needed" and 40 points give "Pistol: 40
  // points for level 2".
  const int level = LevelOf(row);
  if (level >= 3) {
    std::snprintf(buf, size, kMaxedText, kRowNames[row]);
  } else if (level == 0) {
    std::snprintf(buf, size, "%s", kNotAvailableText);
  } else {
    const int p = ShopPrice(row, level);
    if (p > s.points) std::snprintf(buf, size, kShortText, kRowNames[row], p - s.points);
    else std::snprintf(buf, size, kOfferText, kRowNames[row], p, level + 1);
  }
}

void ShopPointsText(char* buf, int size) {
  std::snprintf(buf, size, kPointsText, s.points, s.points == 1 ? kPointSingular : kPointPlural);
}

const char* ShopCategoryName(int c) { return c >= 0 && c < kShopCategories ? kCategoryNames[c] : ""; }
int ShopCategoryCell(int c) { return c >= 0 && c < kShopCategories ? kCategoryCells[c] : 0; }

void ApplyShopRecord() {
  const HudValues& v = GetHudValues();
  const int32_t bitValues[14] = {v.itemValues[1], v.itemValues[2], v.itemValues[3], v.itemValues[4], v.itemValues[5],
                                 v.itemValues[6], v.ammo[0],       v.ammo[1],       v.ammo[2],       v.ammo[3],
                                 v.ammo[4],       v.ammo[5],       v.ammo[6],       v.ammo[7]};
  for (int i = 0; i < 14; ++i) {
    // Value i unlocks category i + 2, so ammo[0] at i = 6 sets bit 8, "Pistol rounds". Bits are
    // added and never cleared here, so a category stays unlocked after its count falls to 0. The
    // visible list changes only at the next OpenShop.
    if (bitValues[i] > 0) s.categories |= 1u << (i + 2);
  }
  for (int r = 0; r < kShopRows; ++r) s.levels[r] = v.weaponLevels[r];
  s.points = v.points;
  Redraw();
}

void OpenShop() {
  if (GetMenuState().currentTab != kTabShop) {
    SwitchMenuTab(kTabShop);
  } else {
    // Re-opening the shop (Backspace) lists afresh without the tab change.
    ClearMapMarkers();
    core::NoteSoundLevel(kTabSound, kInterfaceSoundDistance);
  }
  s.listedCount = 0;
  for (int c = 0; c < kShopCategories; ++c) {
    // The array has one place per category, so it cannot overflow; categories = 3 lists 0 and 1.
    if (s.categories >> c & 1u) s.listed[s.listedCount++] = c;
  }
  ListBox& list = ShopCategoryList();
  list.SetItems(s.listedCount, ListedName);
  list.Select(0);
  s.current = 0;
  s.hoveredRow = -1;
  Redraw();
}

void DrawShop() {
  ShopCategoryList().Draw();
  uint8_t* page = MenuPixels();
  if (s.current > 0) {
    DrawUiCell(ShopCategoryCell(s.current));
    return;
  }
  char text[96];
  for (int r = 0; r < kShopRows; ++r) {
    const int y = kRowY0 + kRowStep * r;
    ShopRowText(r, text, sizeof text);
    const bool hovered = r == s.hoveredRow;
    DrawUiCellAt(hovered ? kCellHoveredRow : kCellRow, 325, y - 5);
    if (page) FontA().DrawTextColored(text, kRowTextX, y, hovered ? 255 : 0, page, -1);
  }
  ShopPointsText(text, sizeof text);
  if (page) FontA().DrawTextColored(text, kRowTextX, kPointsY, 255, page, -1);
}

int ShopHover(int x, int y) {
  if (s.current == 0) {
    int r = RowAt(x, y);
    // A row that cannot be bought counts as no row and does not light up.
    if (r >= 0 && !ShopRowBuyable(r)) r = -1;
    if (r != s.hoveredRow) {
      s.hoveredRow = r;
      Redraw();
    }
  }
  return ShopCategoryList().Hover(x, y);
}

int ShopClick(int x, int y) {
  if (s.current == 0) {
    const int r = RowAt(x, y);
    if (r >= 0 && ShopRowBuyable(r)) {
      const int level = LevelOf(r);
      // Level and price are taken before anything changes, since the price depends on the old
      // level. At level 1 with 50 points and a price of 40, the sender gets level 2 and 40, and 10
      // points remain.
      const int price = ShopPrice(r, level);
      if (sender) sender(r, level + 1, price);
      s.points -= price;
      s.levels[r] = level + 1;
      // The next level may cost more than the points left, so the highlight waits for the next
      // mouse move.
      s.hoveredRow = -1;
      Redraw();
      return 1;
    }
  }
  // Reached also by a click on a row that cannot be bought, which is then tried on the list.
  ListBox& list = ShopCategoryList();
  const int item = list.ItemAt(x, y);
  if (item >= 0 && item < s.listedCount) {
    list.Select(item);
    s.current = s.listed[item];
    s.hoveredRow = -1;
    Redraw();
    return 1;
  }
  list.Select(-1);
  return list.ScrollClick(x, y);
}

void InitShop() { s.categories = 3; }

void ResetShopForTests() {
  s = ShopState{};
  sender = nullptr;
}

}  // namespace frontend
