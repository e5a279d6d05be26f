// Bitmap fonts: the two file layouts, refusals, text layout and clipping.
#include "render/font.h"

#include <cstring>
#include <vector>

#include "core/stream.h"
#include "render/render_fixture.h"

namespace render {
namespace {

using testing::RenderTest;

struct FontFields {
  int version = 93;
  int width = 3, height = 2, stride = 4, transparent = 9;
  int glyphBytesCut = 0;    // bytes missing from the end
  bool glyphA = true;       // glyph for 'a': rows {1,9,2,x} {3,4,9,x}
};

std::vector<uint8_t> FontBytes(const FontFields& f) {
  std::vector<uint8_t> b = {'A', 'R', 'C', 'H', 'I', 'V', uint8_t(0x20 + f.version / 256),
                            uint8_t(0x20 + f.version % 256)};
  auto put = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  };
  put(f.width);
  put(f.height);
  put(f.stride);
  if (f.version < 88) put(12345);
  put(77);  // spare
  put(f.transparent);
  for (int code = 0; code < 128; ++code) {
    bool present = (code == 'a' && f.glyphA) || code == '1';
    put(present ? 1 : (code == 5 ? 7 : 0));  // any other flag value: no glyph
    if (!present) continue;
    for (int i = 0; i < f.stride * f.height; ++i) {
      static const uint8_t bits[8] = {1, 9, 2, 50, 3, 4, 9, 50};
      b.push_back(bits[i % 8]);
    }
  }
  b.resize(b.size() - size_t(f.glyphBytesCut));
  return b;
}

class FontTest : public RenderTest {
 protected:
  Font Load(const FontFields& fields) {
    std::string path = dir_ + "/f" + std::to_string(n_++) + ".fnt";
    WriteFile(path, FontBytes(fields));
    core::Stream s;
    s.OpenRead(path.c_str());
    return Font(&s);
  }
  void SetUp() override {
    RenderTest::SetUp();
    dir_ = Scratch();
    InstallRamp();
  }
  std::string dir_;
  int n_ = 0;
};

TEST_F(FontTest, BothLayoutsRead) {
  for (int version : {87, 88, 93}) {
    FontFields fields;
    fields.version = version;
    Font f = Load(fields);
    EXPECT_EQ(f.GlyphWidth(), 3) << version;
    EXPECT_EQ(f.Stride(), 4) << version;
    EXPECT_EQ(f.Spare(), 77) << version;
    EXPECT_EQ(f.TransparentIndex(), 9) << version;
    EXPECT_EQ(f.GlyphCount(), 2) << version;
    EXPECT_TRUE(f.HasGlyph('a'));
    EXPECT_FALSE(f.HasGlyph(5));
  }
}

TEST_F(FontTest, MalformedFontsAreRefusedWithALogLine) {
  struct Case {
    const char* name;
    FontFields fields;
  };
  std::vector<Case> cases;
  FontFields wideStride;
  wideStride.stride = 300;
  cases.push_back({"stride", wideStride});
  FontFields overrun;
  overrun.width = 6;  // wider than the stride: rows would overrun
  cases.push_back({"width", overrun});
  FontFields negative;
  negative.height = -2;
  cases.push_back({"height", negative});
  FontFields cut;
  cut.glyphBytesCut = 30 * 4 + 3;  // the 30 trailing flags and into the glyph of 'a'
  cases.push_back({"cut glyph", cut});
  for (const Case& c : cases) {
    log_.Clear();
    Font f = Load(c.fields);
    EXPECT_EQ(f.GlyphCount(), 0) << c.name;
    EXPECT_EQ(f.GlyphWidth(), 0) << c.name;
    EXPECT_TRUE(Logged("malformed")) << c.name;
    // Drawing with it only moves the pen.
    ASSERT_EQ(LockFrameBuffer(), 1);
    EXPECT_EQ(f.DrawText("aaa", 10, 10), 13) << c.name;
    UnlockFrameBuffer();
  }
  UseDataDirectory(dir_);
  Font missing("nothing.fnt");
  EXPECT_TRUE(Logged("cannot open"));
  EXPECT_EQ(missing.GlyphCount(), 0);
}

TEST_F(FontTest, TextLayout) {
  Font f = Load(FontFields{});
  ASSERT_EQ(LockFrameBuffer(), 1);
  card_->BufferClear(0, 0, 0xFFFF);
  // CR then LF: two lines down. Upper case uses the lower-case glyph; a
  // character above 127 draws nothing but advances.
  const char text[] = {'A', '\r', '\n', 'a', char(200), 'a', ' ', '1', 0};
  int end = f.DrawText(text, 20, 30);
  EXPECT_EQ(end, 20 + 5 * 4);
  EXPECT_EQ(Back(20, 30), 0x010101u);
  EXPECT_EQ(Back(21, 30), 0x090909u);  // DrawGlyph paints the transparent index too
  EXPECT_EQ(Back(20, 36), 0x010101u);  // y + 2 x (height + 1)
  EXPECT_EQ(Back(20 + 4, 36), 0u);     // the character above 127
  EXPECT_EQ(Back(20 + 8, 36), 0x010101u);
  EXPECT_EQ(Back(23, 30), 0u);         // only width columns of the stride are drawn
  EXPECT_EQ(f.TextWidth("ab\ncd"), 5 * 4);

  card_->BufferClear(0, 0, 0xFFFF);
  f.DrawTextColored("aa", 50, 50, 200, nullptr, 1);  // count 1
  EXPECT_EQ(Back(50, 50), 200u * 0x010101u);
  EXPECT_EQ(Back(51, 50), 0u);  // transparent index left out
  EXPECT_EQ(Back(54, 50), 0u);  // second character not drawn
  UnlockFrameBuffer();

  std::vector<uint8_t> page(640 * 480, 0);
  f.DrawTextColored("a", 0, 0, 77, page.data(), -1);
  EXPECT_EQ(page[0], 77);
  EXPECT_EQ(page[1], 0);
  EXPECT_EQ(page[640 + 1], 77);
}

TEST_F(FontTest, TextOffTheScreenIsCut) {
  Font f = Load(FontFields{});
  std::string longText(400, 'a');
  std::vector<uint8_t> page(640 * 10, 0);
  ASSERT_EQ(LockFrameBuffer(), 1);
  for (int y : {-1, 479, 470}) {
    f.DrawText(longText.c_str(), -2, y);
    f.DrawTextColored(longText.c_str(), 600, y, 5, nullptr, -1);
  }
  f.DrawTextColored(longText.c_str(), 630, 9, 5, page.data(), -1, 10);
  UnlockFrameBuffer();
  EXPECT_EQ(Back(636, 479), 0x050505u);  // the last whole glyph on the row
  EXPECT_EQ(page[9 * 640 + 630], 5);
}

}  // namespace
}  // namespace render
