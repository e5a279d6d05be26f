// The upgrade shop: row texts and what can be bought, a purchase sent and
// shown until the next status record, the categories a status record
// unlocks (never taken back), opening at category 0, and the purchase's
// message bytes meeting the host's weapon set with the same price.
#include <string>
#include <vector>

#include "pages_fixture.h"
#include "player/player_records.h"
#include "player/weapon_set.h"

namespace frontend {
namespace {

using testing::PagesTest;

struct Sent {
  int row, newLevel, price;
};
std::vector<Sent> sent;

class ShopTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    sent.clear();
    SetUpgradeSender([](int row, int newLevel, int price) { sent.push_back({row, newLevel, price}); });
    core::SetGameState(core::kGameStateRunning);
  }
  // A status record through the HUD, as the client hands it on.
  static void Status(const player::StatusRecordFields& f) {
    uint8_t m[player::kStatusRecordBytes] = {};
    player::PackStatusRecord(f, m);
    ASSERT_TRUE(UnpackHudCounters(m, sizeof m));
    ApplyHudMessage(m, sizeof m);
  }
  // Weapon levels in the record's units (-1 not owned, 0..2) of the rows.
  static player::StatusRecordFields Levels(std::initializer_list<int> rowLevels, int points) {
    player::StatusRecordFields f;
    f.weaponLevel.fill(-1);
    int r = 0;
    for (int l : rowLevels) f.weaponLevel[static_cast<size_t>(ShopRowWeapon(r++))] = l;
    f.points = points;
    return f;
  }
  static void RowPoint(int row, int* x, int* y) {
    *x = GetUiCell(116).x + 325 + 2;
    *y = GetUiCell(116).y + 273 + 20 * row + 2;
  }
  static std::string RowText(int row) {
    char b[96];
    ShopRowText(row, b, sizeof b);
    return b;
  }
};

TEST_F(ShopTest, RowsOfferWhatThePointsCover) {
  const int p1 = ShopPrice(0, 1);
  ASSERT_GT(p1, 0);
  struct Case {
    int recordLevel;  // -1 not owned
    int points;
    bool buyable;
    std::string text;
  };
  const std::string name = "Pistol";
  const Case cases[] = {
      {0, p1, true, name + ": " + std::to_string(p1) + " points for level 2"},
      {0, p1 - 1, false, name + ": 1 more points needed"},
      {2, 1000, false, name + ": highest level"},
      {-1, 1000, false, "Not available"},
      {1, ShopPrice(0, 2), true, name + ": " + std::to_string(ShopPrice(0, 2)) + " points for level 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Status(Levels({c.recordLevel, -1, -1, -1, -1, -1}, c.points));
    OpenShop();
    EXPECT_EQ(ShopRowBuyable(0), c.buyable);
    EXPECT_EQ(RowText(0), c.text);
    int x, y;
    RowPoint(0, &x, &y);
    MenuHover(x, y);
    EXPECT_EQ(GetShopState().hoveredRow, c.buyable ? 0 : -1);
    sent.clear();
    MenuClick(x, y);
    EXPECT_EQ(sent.size(), c.buyable ? 1u : 0u);
  }
}

TEST_F(ShopTest, APurchaseIsSentAndShownUntilTheNextRecord) {
  const int price = ShopPrice(3, 1);
  Status(Levels({0, 0, 0, 0, 0, 0}, price + 3));
  OpenShop();
  int x, y;
  RowPoint(3, &x, &y);
  EXPECT_EQ(MenuClick(x, y), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].row, 3);
  EXPECT_EQ(sent[0].newLevel, 2);
  EXPECT_EQ(sent[0].price, price);
  EXPECT_EQ(GetShopState().points, 3);
  EXPECT_EQ(GetShopState().levels[3], 2);
  EXPECT_EQ(GetShopState().hoveredRow, -1);
  // The host's record decides.
  Status(Levels({0, 0, 0, 0, 0, 0}, price + 3));
  EXPECT_EQ(GetShopState().levels[3], 1);
  EXPECT_EQ(GetShopState().points, price + 3);
  char text[64];
  ShopPointsText(text, sizeof text);
  EXPECT_EQ(std::string(text), std::to_string(price + 3) + " upgrade points");
}

TEST_F(ShopTest, PurchaseBytesMeetTheHostsPriceAndLevel) {
  // What the client writes (byte 8 the weapon, byte 9 the new level - 1)
  // is what the host's weapon set takes, at the price the shop showed.
  for (int row = 0; row < kShopRows; ++row) {
    for (int level = 1; level <= 2; ++level) {
      SCOPED_TRACE(::testing::Message() << "row " << row << " level " << level);
      const int newLevel = level + 1;
      const int byte8 = row >= 3 ? row + 1 : row;
      const int byte9 = newLevel - 1;
      EXPECT_EQ(byte8, ShopRowWeapon(row));
      const int price = ShopPrice(row, level);
      ASSERT_GT(price, 0);
      EXPECT_EQ(player::UpgradePrice(byte8, byte9), price);
      player::WeaponSet set;
      set.levels[static_cast<size_t>(byte8)] = level - 1;
      set.points = price;
      EXPECT_EQ(set.BuyUpgrade(byte8, byte9, price), 0);
      EXPECT_EQ(set.GetLevel(byte8), level);
      EXPECT_EQ(set.GetLevelPlusOne(byte8), newLevel);
      EXPECT_EQ(set.GetPoints(), 0);
    }
  }
  EXPECT_EQ(ShopPrice(0, 0), -1);
  EXPECT_EQ(ShopPrice(0, 3), -1);
}

TEST_F(ShopTest, StatusRecordsUnlockCategoriesThatStay) {
  EXPECT_EQ(GetShopState().categories, 3u);
  player::StatusRecordFields f = Levels({0, 0, 0, 0, 0, 0}, 0);
  f.itemLevel = 1;      // bit 2
  f.itemCount[4] = 2;   // bit 5
  f.ammo[0] = 10;       // bit 8
  f.ammo[7] = 1;        // bit 15
  Status(f);
  EXPECT_EQ(GetShopState().categories, 3u | 1u << 2 | 1u << 5 | 1u << 8 | 1u << 15);
  Status(Levels({0, 0, 0, 0, 0, 0}, 0));
  EXPECT_EQ(GetShopState().categories, 3u | 1u << 2 | 1u << 5 | 1u << 8 | 1u << 15);
  OpenShop();
  // Bit 15 is kept but never listed.
  const std::vector<int> listed(GetShopState().listed.begin(),
                                GetShopState().listed.begin() + GetShopState().listedCount);
  EXPECT_EQ(listed, (std::vector<int>{0, 1, 2, 5, 8}));
}

TEST_F(ShopTest, OpeningAndBackspaceShowCategoryZero) {
  Status(Levels({0, 0, 0, 0, 0, 0}, 0));
  MenuKey('i');
  EXPECT_EQ(S().currentTab, kTabShop);
  EXPECT_EQ(GetShopState().current, 0);
  EXPECT_EQ(ShopCategoryList().selected, 0);
  // Category 1 from the list, then Backspace back to 0.
  ListBox& list = ShopCategoryList();
  const int x = GetUiCell(list.rowCell).x + 2;
  const int y = GetUiCell(list.rowCell).y + list.rowHeight + 2;
  EXPECT_EQ(MenuClick(x, y), 1);
  EXPECT_EQ(GetShopState().current, 1);
  EXPECT_EQ(MenuKey(8), 1);
  EXPECT_EQ(GetShopState().current, 0);
  EXPECT_EQ(list.selected, 0);
}

}  // namespace
}  // namespace frontend
