// The Shop tab: the categories the player has unlocked, category 0 the six
// upgrade rows where points raise a weapon's level, the others a picture
// each. Levels and points come with every status record; a purchase goes to
// the host and is shown at once until the next record. Main thread only.
#pragma once

#include <array>
#include <cstdint>

namespace frontend {

inline constexpr int kShopRows = 6;
inline constexpr int kShopCategories = 14;

struct ShopState {
  uint32_t categories = 3;
  std::array<int32_t, kShopCategories> listed{};
  int32_t listedCount = 0;
  int32_t current = 0;
  int32_t hoveredRow = -1;
  std::array<int32_t, kShopRows> levels{};
  int32_t points = 0;
};
const ShopState& GetShopState();

// The weapon a row upgrades (0, 1, 2, 4, 5, 6).
int ShopRowWeapon(int row);
// The price of raising a row from its level (1 or 2); -1 for any other.
// The shop's level before the raise is the weapon's level after it, so the
// price is the weapon set's own, the one the host charges.
int ShopPrice(int row, int level);
// True when the row's level can be raised with the points held.
bool ShopRowBuyable(int row);
// The row's text as drawn, into buffer.
void ShopRowText(int row, char* buffer, int size);
void ShopPointsText(char* buffer, int size);
const char* ShopCategoryName(int category);
int ShopCategoryCell(int category);

// The shop's part of a status record (after the HUD unpacked it): category
// bits from the item and ammunition values, levels and points.
void ApplyShopRecord();
void OpenShop();
void DrawShop();
int ShopHover(int x, int y);
int ShopClick(int x, int y);
// InitMenu's defaults: categories 0 and 1 only.
void InitShop();

// The purchase goes out through this (row, new level, price); the
// application installs the client's sender.
using UpgradeSender = void (*)(int row, int newLevel, int price);
void SetUpgradeSender(UpgradeSender sender);

void ResetShopForTests();

}  // namespace frontend
