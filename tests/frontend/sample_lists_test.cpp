// The sample's lists read: each row is written in its colour over a picture
// of the sample's front end that differs from it plainly in brightness, in
// the menu palette: the rows neither hovered nor selected in the list's
// normal colour, the selected one in the highlight colour over its row
// highlight, and the shop's offers in their two colours over their cells.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "frontend/hud.h"
#include "frontend/shop.h"
#include "frontend_fixture.h"
#include "render/palette.h"

namespace frontend {
namespace {

using testing::FrontEndTest;

// Brightness of a colour, 0..255.
int Brightness(const render::PaletteEntry& e) { return (299 * e.r + 587 * e.g + 114 * e.b) / 1000; }

constexpr int kGlyphHeight = 7;
constexpr int kLeastContrast = 100;

class SampleListsTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    core::DeleteDataSources();
    UseDataDirectory(GAME_SAMPLE_DIR);
    FreeUiImagePixels();
    render::SetPaletteDirectory(std::string(GAME_SAMPLE_DIR) + "/palettes");
    menu_ = std::make_unique<render::Palette>(render::kMenuPaletteName);
  }
  std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(MenuPixels(), MenuPixels() + kMenuImageBytes); }
  // The mean brightness difference between what the text wrote in a band
  // and what lay there before; -1 when the text changed nothing there.
  int Contrast(const std::vector<uint8_t>& before, int x0, int y0, int width) const {
    const std::vector<uint8_t> after = Snapshot();
    long sum = 0, count = 0;
    for (int y = y0; y < y0 + kGlyphHeight && y < kMenuHeight; ++y) {
      for (int x = x0; x < x0 + width && x < kMenuWidth; ++x) {
        const size_t i = size_t(y) * kMenuWidth + size_t(x);
        if (after[i] == before[i]) continue;
        sum += std::abs(Brightness(menu_->GetEntry(after[i])) - Brightness(menu_->GetEntry(before[i])));
        ++count;
      }
    }
    return count ? int(sum / count) : -1;
  }
  std::unique_ptr<render::Palette> menu_;
};

const char* Blank(int) { return ""; }
const char* Words(int) { return "mwmw"; }

TEST_F(SampleListsTest, EveryListsRowsReadOverTheSamplesPictures) {
  struct Case {
    const char* name;
    ListBox& (*list)();
    int pageCell;   // drawn before the list; 0 for none
    int panelCell;  // drawn over the page before the list; 0 for none
  } cases[] = {
      {"shared", SharedList, 37, 0},          {"shop categories", ShopCategoryList, 0, 0},
      {"binding files", BindingFileList, 139, 0}, {"actions", ActionList, 139, 0},
      {"inputs", BindableInputList, 139, 0},  {"servers", ServerList, 16, 32},  // the join page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBox& list = c.list();
    std::memset(MenuPixels(), 0, kMenuImageBytes);
    DrawUiCell(1);
    if (c.pageCell) DrawUiCell(c.pageCell);
    if (c.panelCell) DrawUiCell(c.panelCell);
    // Every row the list can show, the second one selected.
    list.SetItems(list.rows, Blank);
    list.Select(1);
    list.Draw();
    const std::vector<uint8_t> before = Snapshot();
    list.SetItems(list.rows, Words);
    list.Select(1);
    list.Draw();
    for (int r = 0; r < list.rows; ++r) {
      SCOPED_TRACE(r);
      const int contrast = Contrast(before, list.textX, list.textY + r * list.rowHeight, 30);
      EXPECT_GE(contrast, kLeastContrast) << (r == 1 ? "the selected row" : "a row in the normal colour");
    }
  }
}

// The offers nobody hovers are written in colour 0 over cell 117, each row
// 20 below the last from y 278 at x 330; the cell lies 5 above the text.
TEST_F(SampleListsTest, TheShopsOffersReadOverTheirCells) {
  std::memset(MenuPixels(), 0, kMenuImageBytes);
  DrawUiCell(1);
  ShopCategoryList().SetItems(0, Blank);
  for (int r = 0; r < kShopRows; ++r) DrawUiCellAt(117, 325, 278 + 20 * r - 5);
  const std::vector<uint8_t> cells = Snapshot();
  DrawShop();
  for (int r = 0; r < kShopRows; ++r) {
    SCOPED_TRACE(r);
    EXPECT_GE(Contrast(cells, 330, 278 + 20 * r, 60), kLeastContrast);
  }
}

// Every text the shop writes on an upgrade row, at every level and whether
// the points reach the price or not, lies inside that row's cell, hovered or
// not: nothing runs off it onto the dark page.
TEST_F(SampleListsTest, EveryOfferFitsInsideItsRow) {
  HudValues& v = MutableHudValuesForTests();
  const int cellX = 325;
  for (int level = 0; level <= 3; ++level) {
    for (int points : {0, 1, 9, 99, 999}) {
      SCOPED_TRACE(level);
      SCOPED_TRACE(points);
      v.weaponLevels.fill(level);
      v.points = points;
      ApplyShopRecord();
      for (int r = 0; r < kShopRows; ++r) {
        char text[96];
        ShopRowText(r, text, sizeof text);
        const int right = 330 - cellX + FontA().TextWidth(text);
        EXPECT_LE(right, UiCellWidth(117)) << text;
        EXPECT_LE(right, UiCellWidth(116)) << text;
      }
    }
  }
}

// An action row is its name in 26 characters and then its binding's text
// of up to 30: the highlight of the selected row spans all of it, so the
// binding being changed reads over the highlight and not half off it.
TEST_F(SampleListsTest, TheActionRowsHighlightSpansTheBindingText) {
  ListBox& list = ActionList();
  UiCell row;
  ASSERT_TRUE(TableCell(list.rowCell, &row));
  const std::string widest(26 + 30, 'm');
  const int longest = FontA().TextWidth(widest.c_str());
  ASSERT_GT(longest, 0);
  EXPECT_LE(list.textX + longest - 1, row.x + UiCellWidth(list.rowCell)) << "right edge of the row text";
  EXPECT_LE(row.x, list.textX);
  // And the highlight stays on the list's paper.
  EXPECT_LE(row.x + UiCellWidth(list.rowCell), 156 + UiCellWidth(137));
}

}  // namespace
}  // namespace frontend
