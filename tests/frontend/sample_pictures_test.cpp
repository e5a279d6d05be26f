// The sample's front-end pictures as the player sees them: each panel
// shows its buttons' labels where they lie, each information entry opens a
// picture that carries the entry's title, each map region lights exactly
// where the hover finds it on its map, and each shop category opens a
// picture named for it.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "frontend/info_screen.h"
#include "frontend/shop.h"
#include "frontend_fixture.h"

namespace frontend {
namespace {

using testing::FrontEndTest;

class SamplePicturesTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    core::DeleteDataSources();
    UseDataDirectory(GAME_SAMPLE_DIR);
    FreeUiImagePixels();
  }
  // The loaded picture of a cell (fails the test when it cannot be loaded).
  static UiImage* CellImage(int cell) {
    UiImage& image = GetUiImage(GetUiCell(cell).image);
    return EnsureUiImageLoaded(image) ? &image : nullptr;
  }
  static int Pixel(const UiImage& image, int x, int y) { return image.pixels[size_t(y) * image.stride + size_t(x)]; }
  std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(MenuPixels(), MenuPixels() + kMenuImageBytes); }
};

// The pixels of a button's rectangle (its frame left out) that differ from
// the rectangle's commonest colour: what is written on it.
std::vector<bool> Writing(const UiImage& image, int x0, int y0, int w, int h) {
  std::map<int, int> counts;
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) ++counts[image.pixels[size_t(y0 + y) * image.stride + size_t(x0 + x)]];
  }
  int common = -1, most = 0;
  for (const auto& [colour, n] : counts) {
    if (n > most) {
      most = n;
      common = colour;
    }
  }
  std::vector<bool> ink;
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) ink.push_back(image.pixels[size_t(y0 + y) * image.stride + size_t(x0 + x)] != common);
  }
  return ink;
}

// Buttons show their highlighted form only under the mouse (or when
// chosen): the panel under them carries, where each button lies, the same
// writing as the button's highlighted form, so the player reads every
// button before pointing at it.
TEST_F(SamplePicturesTest, EveryPanelShowsItsButtonsLabelsWhereTheButtonsLie) {
  struct Case {
    const char* page;
    int panel;
    std::vector<int> buttons;
  } cases[] = {
      {"information", 37, {38, 39, 40}}, {"network", 16, {17, 18, 19}},  {"connection choice", 20, {21, 22}},
      {"join", 32, {33, 34}},             {"host", 26, {27}},             {"play", 7, {8, 9}},
      {"single player", 10, {12, 13, 14}}, {"dialog", 156, {157, 158}},  {"controls", 136, {133, 134, 135}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    UiImage* panel = CellImage(c.panel);
    ASSERT_NE(panel, nullptr);
    for (int cell : c.buttons) {
      SCOPED_TRACE(cell);
      UiImage* button = CellImage(cell);
      ASSERT_NE(button, nullptr);
      const int ox = GetUiCell(cell).x - GetUiCell(c.panel).x, oy = GetUiCell(cell).y - GetUiCell(c.panel).y;
      ASSERT_GE(ox, 0);
      ASSERT_GE(oy, 0);
      ASSERT_LE(ox + button->width, panel->width);
      ASSERT_LE(oy + button->height, panel->height);
      const std::vector<bool> plain = Writing(*panel, ox, oy, button->width, button->height);
      const std::vector<bool> lit = Writing(*button, 0, 0, button->width, button->height);
      int written = 0;
      for (bool b : lit) written += b;
      EXPECT_GT(written, 0) << "the button's highlighted form has a label";
      EXPECT_TRUE(plain == lit) << "the panel shows the button's label at the same place";
    }
  }
}

// True when the picture holds `text` as font A writes it, in one colour
// that no other pixel of the text's box has.
bool HoldsText(const UiImage& image, const char* text) {
  const render::Font& font = FontA();
  const int w = font.TextWidth(text), h = font.GlyphHeight();
  if (w <= 0 || h <= 0 || w > image.width || h > image.height) return false;
  std::vector<uint8_t> page(size_t(render::kPageWidth) * render::kPageHeight, 0);
  font.DrawTextColored(text, 0, 0, 1, page.data(), -1);
  for (int y0 = 0; y0 + h <= image.height; ++y0) {
    for (int x0 = 0; x0 + w <= image.width; ++x0) {
      int colour = -1;
      bool match = true;
      for (int y = 0; y < h && match; ++y) {
        for (int x = 0; x < w && match; ++x) {
          const int p = image.pixels[size_t(y0 + y) * image.stride + size_t(x0 + x)];
          if (page[size_t(y) * render::kPageWidth + size_t(x)] == 1) {
            if (colour < 0) colour = p;
            match = p == colour;
          }
        }
      }
      if (!match || colour < 0) continue;
      for (int y = 0; y < h && match; ++y) {
        for (int x = 0; x < w && match; ++x) {
          const int p = image.pixels[size_t(y0 + y) * image.stride + size_t(x0 + x)];
          if (page[size_t(y) * render::kPageWidth + size_t(x)] != 1) match = p != colour;
        }
      }
      if (match) return true;
    }
  }
  return false;
}

TEST_F(SamplePicturesTest, EveryEntryOpensAPictureTitledWithItsName) {
  const std::vector<int> maps = {71, 80, 92, 94, 95};
  for (int page = 1; page <= kInfoPages; ++page) {
    for (int entry = 0; entry < kInfoListed[page - 1]; ++entry) {
      const int cell = InfoEntryCell(page, entry);
      if (std::find(maps.begin(), maps.end(), cell) != maps.end()) continue;
      SCOPED_TRACE(InfoEntryText(page, entry));
      UiImage* picture = CellImage(cell);
      ASSERT_NE(picture, nullptr);
      EXPECT_TRUE(HoldsText(*picture, InfoEntryText(page, entry)));
    }
  }
}

// Hovering a region draws its cell over the map: that changes the region
// the hover found (most of it) and nothing outside it.
TEST_F(SamplePicturesTest, EachRegionLightsWhereTheHoverFindsItOnItsMap) {
  struct Case {
    int map, first, last;
  } cases[] = {{71, 72, 78}, {80, 81, 91}, {92, 93, 93}};
  for (const Case& c : cases) {
    for (int region = c.first; region <= c.last; ++region) {
      SCOPED_TRACE(region);
      std::memset(MenuPixels(), 0, kMenuImageBytes);
      DrawUiCell(1);
      DrawUiCell(c.map);
      const std::vector<uint8_t> map = Snapshot();
      DrawUiCell(region);
      const std::vector<uint8_t> lit = Snapshot();
      int inside = 0, changedInside = 0, changedOutside = 0;
      for (int y = 0; y < kMenuHeight; ++y) {
        for (int x = 0; x < kMenuWidth; ++x) {
          const size_t i = size_t(y) * kMenuWidth + size_t(x);
          const bool in = MapRegionAt(c.map, x, y) == region;
          inside += in;
          if (map[i] == lit[i]) continue;
          (in ? changedInside : changedOutside)++;
        }
      }
      ASSERT_GT(inside, 0);
      EXPECT_EQ(changedOutside, 0);
      EXPECT_GE(changedInside * 2, inside);
    }
  }
}

// The third map's view buttons are drawn where the clicks find them, in
// each view: the button's box is not the map's plain paper.
TEST_F(SamplePicturesTest, TheThirdMapShowsItsViewButtonsInEveryView) {
  const int buttons[3][2] = {{326, 397}, {398, 469}, {470, 551}};
  for (int view : {92, 94, 95}) {
    SCOPED_TRACE(view);
    std::memset(MenuPixels(), 0, kMenuImageBytes);
    DrawUiCell(view);
    std::vector<uint8_t> screen = Snapshot();
    for (const auto& b : buttons) {
      // The button's top edge is one colour along its whole length, and its
      // middle row holds a label in another.
      const uint8_t edge = screen[size_t(79) * kMenuWidth + size_t(b[0])];
      int edgeRun = 0, label = 0;
      for (int x = b[0]; x <= b[1]; ++x) {
        edgeRun += screen[size_t(79) * kMenuWidth + size_t(x)] == edge;
        label += screen[size_t(85) * kMenuWidth + size_t(x)] != screen[size_t(85) * kMenuWidth + size_t(b[0] + 1)];
      }
      EXPECT_EQ(edgeRun, b[1] - b[0] + 1);
      EXPECT_GT(label, 0);
    }
  }
}

// The scroll arrows point the way they scroll: the up arrow widens
// downwards from its tip, the down arrow narrows to its tip.
TEST_F(SamplePicturesTest, TheScrollArrowsPointUpAndDown) {
  for (int cell : {24, 25}) {
    SCOPED_TRACE(cell);
    UiImage* arrow = CellImage(cell);
    ASSERT_NE(arrow, nullptr);
    std::vector<int> widths;
    for (int y = 0; y < arrow->height; ++y) {
      int n = 0;
      for (int x = 0; x < arrow->width; ++x) n += Pixel(*arrow, x, y) != arrow->transparent;
      if (n > 0) widths.push_back(n);
    }
    ASSERT_GE(widths.size(), 3u);
    if (cell == 24) {
      EXPECT_LT(widths.front(), widths.back());
    } else {
      EXPECT_GT(widths.front(), widths.back());
    }
  }
}

TEST_F(SamplePicturesTest, EveryShopCategoryOpensAPictureNamedForIt) {
  for (int c = 1; c < kShopCategories; ++c) {
    SCOPED_TRACE(ShopCategoryName(c));
    UiImage* picture = CellImage(ShopCategoryCell(c));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(HoldsText(*picture, ShopCategoryName(c)));
  }
}

}  // namespace
}  // namespace frontend
