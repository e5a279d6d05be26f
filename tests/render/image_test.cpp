// BMP images: reading, refusals, blits (transparency, clipping, remapping),
// view-point drawing and the overlay images.
#include "render/image.h"

#include <vector>

#include "render/render_fixture.h"

namespace render {
namespace {

using testing::RenderTest;

// Writes v in place, lowest byte first, over four bytes the buffer must already have: 1078 (0x436)
// becomes 36 04 00 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// An 8-bit BMP whose pixel (x, y) is (x + 10 * y) & 255, row 0 stored first.
std::vector<uint8_t> MakeBmp(int width, int height, int bits = 8) {
  // The buffer is 54 bytes of headers, 256 colours of 4 bytes, then the padded rows. A 5 x 3 image
  // has a stride of 8 and so 54 + 1024 + 24 = 1102 bytes; padding bytes stay 0.
  int stride = ImageStride(width);
  std::vector<uint8_t> b(54 + 1024 + size_t(stride) * size_t(height), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, 54 + 1024);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  Put32(b, 22, uint32_t(height));
  b[26] = 1;
  // Only the header field changes with the bit depth. The pixel data is laid out as 8-bit
  // regardless, so a refusal can come only from the field.
  b[28] = uint8_t(bits);
  // The three channels get different values so that swapped channels show: entry 9 is blue 9,
  // green 246, red 7.
  for (int i = 0; i < 256; ++i) {
    b[54 + i * 4] = uint8_t(i);          // blue
    b[54 + i * 4 + 1] = uint8_t(255 - i);  // green
    b[54 + i * 4 + 2] = 7;               // red
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) b[54 + 1024 + size_t(y) * stride + x] = uint8_t(x + 10 * y);
  }
  return b;
}

TEST(BmpStride, RoundsUpToFour) {
  struct Case {
    int width, stride;
  } cases[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {639, 640}, {640, 640}};
  for (const Case& c : cases) EXPECT_EQ(ImageStride(c.width), c.stride) << c.width;
}

TEST_F(RenderTest, BmpIsReadFirstRowOnTopWithItsColourTable) {
  std::vector<uint8_t> bytes = MakeBmp(5, 3);
  Image* img = ParseBmpImage(bytes, "five");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 5);
  EXPECT_EQ(img->stride, 8);
  EXPECT_EQ(img->byteSize, 24);
  EXPECT_EQ(img->pixels[0], 0);
  // Row 2, column 4 holds 4 + 10 x 2 = 24. It is found only if rows are stepped by the stride of 8
  // and not by the width of 5.
  EXPECT_EQ(img->pixels[8 * 2 + 4], 24);
  // The colour table is shared and takes no image as argument: it belongs to the bitmap parsed
  // last, so a caller who needs it must copy it before parsing another.
  EXPECT_EQ(BmpColorTable()[4 * 9], 9);
  Palette p;
  CopyBmpColorTable(&p);
  EXPECT_EQ(p.GetEntry(9).r, 7);
  EXPECT_EQ(p.GetEntry(9).g, 246);
  EXPECT_EQ(p.GetEntry(9).b, 9);
  FreeImage(img);
  // Missing padding after the last row is tolerated.
  bytes.resize(bytes.size() - 3);
  img = ParseBmpImage(bytes, "unpadded");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->pixels[8 * 2 + 4], 24);
  FreeImage(img);
}

// The pixels start at the stored offset, wherever that is; the colour table
// always follows a 40-byte information header, whatever size it claims.
TEST_F(RenderTest, BmpPixelsStartAtTheirOffsetAndTheTableAfter54Bytes) {
  struct Case {
    const char* name;
    uint32_t infoSize;
    size_t gap;  // bytes between the colour table and the pixels
  } cases[] = {{"plain", 40, 0}, {"gap", 40, 10}, {"larger header claimed", 108, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = MakeBmp(4, 2);
    // The filler pushes the pixels back without moving the colour table, and the stored offset is
    // raised to match. Pixels read from the fixed place 1078 would come out as 0xEE in the gap
    // case.
    bytes.insert(bytes.begin() + 54 + 1024, c.gap, uint8_t(0xEE));
    Put32(bytes, 10, uint32_t(54 + 1024 + c.gap));
    Put32(bytes, 14, c.infoSize);
    Image* img = ParseBmpImage(bytes, c.name);
    ASSERT_NE(img, nullptr) << c.name;
    EXPECT_EQ(img->pixels[0], 0) << c.name;
    EXPECT_EQ(img->pixels[3], 3) << c.name;
    // Pixel (1, 1), 1 + 10 = 11, at stride 4.
    EXPECT_EQ(img->pixels[4 + 1], 11) << c.name;
    EXPECT_EQ(BmpColorTable()[4 * 200], 200) << c.name;
    EXPECT_EQ(BmpColorTable()[4 * 200 + 1], 55) << c.name;
    FreeImage(img);
  }
}

TEST_F(RenderTest, CorruptBmpsAreRefusedWithALogLine) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* line;
  };
  std::vector<Case> cases;
  cases.push_back({"four bits", MakeBmp(4, 4, 4), "not 8 bits per pixel"});
  cases.push_back({"short header", std::vector<uint8_t>(40, 0), "short header"});
  auto shortTable = MakeBmp(4, 4);
  shortTable.resize(54 + 500);
  cases.push_back({"short table", shortTable, "short colour table"});
  auto cut = MakeBmp(16, 16);
  // A width of 16 needs no padding, so the 40 missing bytes are real pixels: 216 remain of 256.
  cut.resize(cut.size() - 40);
  cases.push_back({"cut pixels", cut, "pixel data shorter"});
  auto zero = MakeBmp(4, 4);
  Put32(zero, 18, 0);
  cases.push_back({"zero width", zero, "size out of range"});
  auto negative = MakeBmp(4, 4);
  // Stored as an unsigned value that reads back as -4. A bitmap with a negative height is refused,
  // not read upside down.
  Put32(negative, 22, uint32_t(-4));
  cases.push_back({"negative height", negative, "size out of range"});
  auto huge = MakeBmp(4, 4);
  // Rounding this width up to a multiple of 4 would overflow an int, so the range has to be
  // checked before the stride is worked out.
  Put32(huge, 18, 0x7FFFFFFF);
  cases.push_back({"huge width", huge, "size out of range"});
  auto offset = MakeBmp(4, 4);
  // The 16 bytes of pixels added to this offset wrap round to 0 in 32 bits, so a plain 32-bit sum
  // would seem to fit in the file.
  Put32(offset, 10, 0xFFFFFFF0u);
  cases.push_back({"offset past the end", offset, "pixel data shorter"});
  for (const Case& c : cases) {
    // Emptied for each case, so a line logged by an earlier one can't satisfy the check.
    log_.Clear();
    EXPECT_EQ(ParseBmpImage(c.bytes, c.name), nullptr) << c.name;
    EXPECT_TRUE(Logged(c.line)) << c.name;
  }
}

TEST_F(RenderTest, LoadBmpImageReadsThroughTheImageSource) {
  std::string dir = Scratch();
  WriteFile(dir + "/images/pic.bmp", MakeBmp(6, 2));
  UseDataDirectory(dir);
  Image* img = LoadBmpImage("pic");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->height, 2);
  FreeImage(img);
  EXPECT_EQ(LoadBmpImage("absent"), nullptr);
  EXPECT_TRUE(Logged("absent.bmp: cannot open"));
  EXPECT_EQ(LoadBmpImage(""), nullptr);
  EXPECT_EQ(LoadBmpImage(nullptr), nullptr);
  // This name is 64 characters long.
  EXPECT_EQ(LoadBmpImage("a-name-far-too-long-for-the-image-file-name-field-of-sixty-three"), nullptr);
  // The path leads to the picture that was just loaded, so null here means the name itself is
  // refused and not that the file is absent.
  EXPECT_EQ(LoadBmpImage("../images/pic"), nullptr);
}

TEST_F(RenderTest, BlitSkipsTheTransparentIndexAndClipsAtEveryEdge) {
  InstallRamp();
  std::vector<uint8_t> bytes = MakeBmp(20, 20);
  Image* img = ParseBmpImage(bytes, "blit");
  ASSERT_NE(img, nullptr);
  // Index 0 occurs only in the top left pixel, and -1 matches no index, so nothing is left out. At
  // (-7, -3) the first visible pixel is (7, 3), index 37. The last two places put the image wholly
  // off the screen.
  struct Case {
    int x, y, transparent;
  } cases[] = {{100, 100, -1}, {100, 100, 0}, {-7, -3, -1}, {630, 470, 12}, {-5, 475, -1},
               {635, -10, 0},  {-30, 5, -1},  {700, 10, -1}};
  for (const Case& c : cases) {
    // The background is no grey, while the ramp turns each index into a grey, so a painted pixel
    // can't be mistaken for an untouched one.
    card_->BufferClear(0x123456, 0, 0xFFFF);
    BlitImage(img, c.x, c.y, c.transparent, 0);
    // The lock has to be given back even when clipping leaves nothing to draw.
    EXPECT_EQ(FrameBufferLockCount(), 0);
    // The whole screen is compared, not just the image's square, so a row that runs over an edge
    // into the next line is found.
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        int ix = x - c.x, iy = y - c.y;
        uint32_t want = 0x123456;
        if (ix >= 0 && iy >= 0 && ix < 20 && iy < 20) {
          int index = (ix + 10 * iy) & 255;
          if (index != c.transparent) want = uint32_t(index) * 0x010101u;
        }
        ASSERT_EQ(Back(x, y), want) << c.x << "," << c.y << " at " << x << "," << y;
      }
    }
  }
  FreeImage(img);
}

TEST_F(RenderTest, BlitWithPresentSwaps) {
  InstallRamp();
  std::vector<uint8_t> bytes = MakeBmp(4, 4);
  Image* img = ParseBmpImage(bytes, "present");
  BlitImage(img, 0, 0, -1, 1);
  EXPECT_EQ(display_.PresentCount(), 1);
  // Offset 641 in rows of 640 is pixel (1, 1), index 11.
  EXPECT_EQ(display_.LastFrame()[641], 11u * 0x010101u);
  FreeImage(img);
}

TEST_F(RenderTest, RemappedBlitRefusesOversizeImages) {
  InstallRamp();
  uint8_t remap[256];
  for (int i = 0; i < 256; ++i) remap[i] = uint8_t(255 - i);
  std::vector<uint8_t> bytes = MakeBmp(8, 8);
  Image* img = ParseBmpImage(bytes, "remap");
  BlitImageRemapped(img, 10, 10, remap, 3);
  EXPECT_EQ(Back(10, 10), 255u * 0x010101u);
  // Index 3 would be remapped to 252, so the pixel stays empty only if the transparent index is
  // compared with the source and not with the result.
  EXPECT_EQ(Back(13, 10), 0u);  // index 3 is transparent before remapping
  EXPECT_EQ(Back(11, 11), uint32_t(255 - 11) * 0x010101u);
  // The copy shares its pixels with the original, so only the original is freed. Its claimed size
  // exceeds the 8 x 8 pixels behind it, so it must be refused before a pixel is read.
  Image wide = *img;
  wide.width = 641;
  BlitImageRemapped(&wide, 0, 0, remap, -1);
  EXPECT_EQ(CountLogged("too wide"), 1);
  Image both = *img;
  both.width = 700;
  both.height = 500;
  log_.Clear();
  BlitImageRemapped(&both, 0, 0, remap, -1);
  EXPECT_EQ(CountLogged("too tall"), 1);
  // The height is checked first and ends the call, so an image too large both ways logs one line
  // only.
  EXPECT_EQ(CountLogged("too wide"), 0);
  FreeImage(img);
}

TEST_F(RenderTest, ViewPointDrawingNeedsAWholeImageOfMargin) {
  InstallRamp();
  SelectDefaultDisplayMode();
  SetDisplayMode(2);  // a view away from the screen corner
  std::vector<uint8_t> bytes = MakeBmp(10, 6);
  Image* img = ParseBmpImage(bytes, "mark");
  // The point must be at least the full width (10) and height (6) away from each edge of the view,
  // although the centred image reaches only 5 and 3 beyond it. So x = 10 is drawn and x = 9 is
  // not.
  struct Case {
    int x, y;
    bool drawn;
  } cases[] = {{10, 6, true},  {9, 6, false}, {10, 5, false},
               {ViewWidth() - 10, ViewHeight() - 6, true},
               {ViewWidth() - 9, 50, false}, {50, ViewHeight() - 5, false}};
  for (const Case& c : cases) {
    card_->BufferClear(0x123456, 0, 0xFFFF);
    DrawImageAtViewPoint(c.x, c.y, img);
    int px = ViewLeft() + c.x - 5 + 1, py = ViewTop() + c.y - 3;  // image pixel (1, 0)
    EXPECT_EQ(Back(px, py) != 0x123456u, c.drawn) << c.x << "," << c.y;
  }
  DrawImage(nullptr, 0, 0);
  EXPECT_TRUE(Logged("missing image"));
  FreeImage(img);
}

TEST_F(RenderTest, OverlayImagesLoadInOrderAndDrawAtTheMarker) {
  std::string dir = Scratch();
  WriteFile(dir + "/images/mark.bmp", MakeBmp(4, 4));
  UseDataDirectory(dir);
  // The zoom image is loaded first, and its failure ends the loading even though the other file is
  // there. A later call tries both again.
  LoadOverlayImages();  // no zoom image: the other is not loaded either
  EXPECT_EQ(ZoomOverlayImage(), nullptr);
  EXPECT_EQ(OverlayImage(), nullptr);
  WriteFile(dir + "/images/zoommark.bmp", MakeBmp(4, 4));
  LoadOverlayImages();
  ASSERT_NE(ZoomOverlayImage(), nullptr);
  ASSERT_NE(OverlayImage(), nullptr);

  InstallRamp();
  SelectDefaultDisplayMode();
  // The marker at (1, 0.5, 10) with a scale of 400 lands at 320 + 1 x 400 / 10 = 360 and 200 - 0.5
  // x 400 / 10 = 180. Positive y goes up, against the screen's rows.
  SetOverlayHooks({[](float* x, float* y, float* z) {
                     *x = 1.0f;
                     *y = 0.5f;
                     *z = 10.0f;
                     return true;
                   },
                   [](float* cx, float* cy, float* sx, float* sy) {
                     *cx = 320.0f;
                     *cy = 200.0f;
                     *sx = *sy = 400.0f;
                     return true;
                   }});
  card_->BufferClear(0, 0, 0xFFFF);
  DrawOverlayImage();  // switch off: nothing
  EXPECT_EQ(Back(358, 178), 0u);
  ToggleOverlayImageSwitch();
  DrawOverlayImage();
  // Projected to (360, 180); the 4x4 image is centred there.
  EXPECT_EQ(Back(358 + 1, 178 + 1), 11u * 0x010101u);
  // The zoom image is drawn at the marker too, switch or not.
  card_->BufferClear(0, 0, 0xFFFF);
  DrawZoomOverlayImage();
  EXPECT_EQ(Back(358 + 1, 178 + 1), 11u * 0x010101u);
  // A marker in the eye's plane draws nothing.
  SetOverlayHooks({[](float* x, float* y, float* z) {
                     *x = *y = 0.5f;
                     *z = 0.0f;
                     return true;
                   },
                   [](float* cx, float* cy, float* sx, float* sy) {
                     *cx = 320.0f;
                     *cy = 200.0f;
                     *sx = *sy = 400.0f;
                     return true;
                   }});
  // The switch is still on, so it's the depth of 0 alone that stops both images; projecting would
  // divide by it.
  card_->BufferClear(0, 0, 0xFFFF);
  DrawZoomOverlayImage();
  DrawOverlayImage();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(Back(x, y), 0u) << x << "," << y;
  }
  // The hooks are global, so they're cleared before the images go and no later test draws through
  // them.
  SetOverlayHooks({});
  FreeOverlayImages();
  EXPECT_EQ(OverlayImage(), nullptr);
}

}  // namespace
}  // namespace render
