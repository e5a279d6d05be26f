// Interface images and cells: the tables, loading on demand with its retry
// and one-line reports, transparency, half-open hit-tests, offsets, clipping
// and the refusal of pictures that cannot be placed; the sample's pictures
// fit the screen at every cell that shows them.
#include <cstring>
#include <vector>

#include "frontend_fixture.h"
#include "render/image.h"

namespace frontend {
namespace {

using testing::FrontEndTest;

class UiTest : public FrontEndTest {};

TEST_F(UiTest, TablesGiveNamesTransparencyAndCells) {
  struct Case {
    int image;
    bool named;
    int transparent;
  };
  const Case cases[] = {
      {0, true, -1},    {5, true, -1},    {6, true, 0},     {14, false, -1}, {20, true, -1}, {22, true, 0},
      {88, true, 255},  {105, true, 255}, {109, true, 255}, {115, false, -1}, {122, false, -1},
      {127, true, 255}, {129, true, 255}, {133, false, -1}, {137, false, -1}, {138, true, 0},
      {140, true, -1},  {142, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    EXPECT_EQ(GetUiImage(c.image).name != nullptr, c.named);
    EXPECT_EQ(GetUiImage(c.image).transparent, c.transparent);
  }
  int named = 0;
  for (int i = 0; i < kUiImageCount; ++i) named += UiImageFileName(i) ? 1 : 0;
  EXPECT_EQ(named, 132);
  // Cells the initialisation leaves alone stay 0, 0, image 0.
  for (int cell : {0, 15, 70, 125, 132, 149, 153}) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(IsUiCellSet(cell));
    EXPECT_EQ(GetUiCell(cell).x, 0);
    EXPECT_EQ(GetUiCell(cell).y, 0);
    EXPECT_EQ(GetUiCell(cell).image, 0);
  }
  EXPECT_EQ(GetUiCell(157).x, 229);
  EXPECT_EQ(GetUiCell(157).y, 357);
  EXPECT_EQ(GetUiCell(157).image, 141);
  EXPECT_EQ(GetUiCell(30).image, 138);
}

TEST_F(UiTest, DrawingAnUnsetCellDrawsNothing) {
  Solid("ui000", 640, 480, 9);
  std::memset(MenuPixels(), 3, kMenuImageBytes);
  DrawUiCell(70);
  DrawUiCell(200);
  DrawUiCell(-1);
  EXPECT_EQ(Menu(0, 0), 3);
  EXPECT_EQ(Menu(639, 479), 3);
}

TEST_F(UiTest, TransparencyOfEachKind) {
  // Column 0 index 0, column 1 index 255, column 2 index 7.
  auto stripes = [](int x, int) { return x == 0 ? 0 : (x == 1 ? 255 : 7); };
  Picture("ui001", 3, 2, stripes);  // cell 2 at (13, 17), none transparent
  Picture("ui006", 3, 2, stripes);  // cell 7 at (153, 43), 0 transparent
  Picture("ui088", 3, 2, stripes);  // cell 96 at (162, 38), 255 transparent
  std::memset(MenuPixels(), 3, kMenuImageBytes);
  DrawUiCell(2);
  DrawUiCell(7);
  DrawUiCell(96);
  struct Case {
    int x, y;
    int expected[3];
  };
  const Case cases[] = {{13, 17, {0, 255, 7}}, {153, 43, {3, 255, 7}}, {162, 38, {0, 3, 7}}};
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(c.x + k);
      EXPECT_EQ(Menu(c.x + k, c.y + 1), c.expected[k]);
    }
  }
}

TEST_F(UiTest, HitTestLoadsFirstAndIsHalfOpen) {
  Solid("ui001", 10, 5, 1);  // cell 2 at (13, 17)
  EXPECT_FALSE(GetUiImage(1).Loaded());
  struct Case {
    int px, py, dx, dy;
    int hit;
  };
  const Case cases[] = {
      {13, 17, 0, 0, 1}, {22, 21, 0, 0, 1}, {23, 17, 0, 0, 0}, {13, 22, 0, 0, 0}, {12, 17, 0, 0, 0},
      {13, 16, 0, 0, 0}, {43, 27, 30, 10, 1}, {53, 27, 30, 10, 0}, {42, 26, 30, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.px << "," << c.py << " +" << c.dx << "," << c.dy);
    EXPECT_EQ(HitTestUiCell(2, c.px, c.py, c.dx, c.dy), c.hit);
  }
  EXPECT_TRUE(GetUiImage(1).Loaded());
  EXPECT_EQ(UiCellWidth(2), 10);
  // No picture: never hit, width 0.
  EXPECT_EQ(HitTestUiCell(2 + 200, 13, 17, 0, 0), 0);
  EXPECT_EQ(UiCellWidth(3), 0);
}

TEST_F(UiTest, CellAtOriginDrawsAtExactlyTheOffset) {
  Solid("ui136", 2, 2, 8);  // the slider knob, cell 152 at (0, 0)
  std::memset(MenuPixels(), 3, kMenuImageBytes);
  DrawUiCellAt(152, 321, 59);
  EXPECT_EQ(Menu(320, 59), 3);
  EXPECT_EQ(Menu(321, 59), 8);
  EXPECT_EQ(Menu(322, 60), 8);
  EXPECT_EQ(Menu(323, 60), 3);
  EXPECT_EQ(Menu(321, 58), 3);
}

TEST_F(UiTest, MissingPictureIsRetriedAndReportedOncePerOpening) {
  for (int i = 0; i < 5; ++i) {
    DrawUiCell(2);
    EXPECT_EQ(HitTestUiCell(2, 14, 18, 0, 0), 0);
  }
  EXPECT_EQ(CountLogged("ui001"), 2);  // the loader's line and ours, once
  // Found at the next use once it is there.
  Solid("ui001", 4, 4, 6);
  EXPECT_EQ(HitTestUiCell(2, 14, 18, 0, 0), 1);
  // A new opening of the front end reports it again.
  RemovePicture("ui001");
  FreeUiImagePixels();
  for (int i = 0; i < 3; ++i) DrawUiCell(2);
  EXPECT_EQ(CountLogged("ui001"), 4);
}

TEST_F(UiTest, ClosingFreesPixelsAndReopeningReadsTheFileAgain) {
  Solid("ui001", 4, 4, 6);
  DrawUiCell(2);
  EXPECT_EQ(Menu(13, 17), 6);
  FreeUiImagePixels();
  EXPECT_FALSE(GetUiImage(1).Loaded());
  EXPECT_NE(GetUiImage(1).name, nullptr);
  EXPECT_EQ(GetUiImage(1).transparent, -1);
  Solid("ui001", 4, 4, 9);
  DrawUiCell(2);
  EXPECT_EQ(Menu(13, 17), 9);
}

TEST_F(UiTest, PicturesThatCannotBePlacedAreRefused) {
  struct Case {
    const char* what;
    int width, height;
  };
  const Case cases[] = {{"wider than the screen", 641, 4}, {"taller than the screen", 4, 481}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Solid("ui001", c.width, c.height, 6);
    FreeUiImagePixels();
    std::memset(MenuPixels(), 3, kMenuImageBytes);
    DrawUiCell(2);
    EXPECT_EQ(Menu(13, 17), 3);
    EXPECT_EQ(HitTestUiCell(2, 14, 18, 0, 0), 0);
    EXPECT_TRUE(Logged("larger than the screen"));
  }
  // A picture whose rows the file does not hold is refused by the loader.
  std::vector<uint8_t> bytes = testing::BmpBytes(8, 8, [](int, int) { return 6; });
  bytes.resize(bytes.size() - 20);
  WriteFile(dir_ + "/images/ui001.bmp", bytes);
  FreeUiImagePixels();
  EXPECT_EQ(HitTestUiCell(2, 14, 18, 0, 0), 0);
  // A 4-bit picture is refused too.
  WriteFile(dir_ + "/images/ui001.bmp", testing::BmpBytes(4, 4, [](int, int) { return 1; }, 4));
  FreeUiImagePixels();
  EXPECT_EQ(UiCellWidth(2), 0);
}

TEST_F(UiTest, DrawingIsClippedToTheScreen) {
  Solid("ui001", 40, 30, 6);
  UiImage& image = GetUiImage(1);
  std::memset(MenuPixels(), 3, kMenuImageBytes);
  DrawUiImage(image, 620, 470, false);
  EXPECT_EQ(Menu(639, 479), 6);
  EXPECT_EQ(Menu(619, 479), 3);
  DrawUiImage(image, -30, -20, false);
  EXPECT_EQ(Menu(0, 0), 6);
  EXPECT_EQ(Menu(9, 9), 6);
  EXPECT_EQ(Menu(10, 10), 3);
  // Into the back buffer through the colour table, clipped the same way.
  ASSERT_EQ(render::LockFrameBuffer(), 1);
  DrawUiImage(image, 630, 460, true);
  render::UnlockFrameBuffer();
  EXPECT_EQ(Back(639, 479), Ramp(6));
  EXPECT_EQ(Back(630, 460), Ramp(6));
}

TEST_F(UiTest, SampleInterfacePicturesFitTheScreenAtTheirCells) {
  core::DeleteDataSources();
  UseDataDirectory(GAME_SAMPLE_DIR);
  FreeUiImagePixels();
  for (int i = 0; i < kUiImageCount; ++i) {
    if (!UiImageFileName(i)) continue;
    SCOPED_TRACE(UiImageFileName(i));
    UiImage& image = GetUiImage(i);
    ASSERT_TRUE(EnsureUiImageLoaded(image));
    for (int c = 0; c < kUiCellCount; ++c) {
      UiCell cell;
      if (!TableCell(c, &cell) || cell.image != i) continue;
      EXPECT_LE(cell.x + image.width, kMenuWidth) << "cell " << c;
      EXPECT_LE(cell.y + image.height, kMenuHeight) << "cell " << c;
    }
  }
  for (int k = 0; k < kPromptCursorCount; ++k) EXPECT_TRUE(EnsureUiImageLoaded(PromptCursorImage(k)));
  for (int k = 0; k < kMapMarkerCount; ++k) EXPECT_TRUE(EnsureUiImageLoaded(MapMarkerImage(k)));
  EXPECT_GT(FontB().GlyphCount(), 0);
}


// An Options tick box of the sample ends before its label, which the page
// draws 7 pixels to the box's right.
TEST_F(UiTest, SampleTickBoxesLeaveTheirLabelsClear) {
  core::DeleteDataSources();
  UseDataDirectory(GAME_SAMPLE_DIR);
  FreeUiImagePixels();
  for (int cell : {123, 124}) {  // the ticked and the clear box
    UiCell c;
    ASSERT_TRUE(TableCell(cell, &c));
    UiImage& box = GetUiImage(c.image);
    ASSERT_TRUE(EnsureUiImageLoaded(box));
    EXPECT_LE(box.width, 7) << "cell " << cell << " runs under its label";
  }
}

}  // namespace
}  // namespace frontend
