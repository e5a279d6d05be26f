// The card stand-in: depth states, blending, chroma key, fog, sampling,
// coverage, surface and lock rules, and the fast rasteriser against the
// reference one; the pixel tests run with one drawing thread, two and one
// per processor, and the drawing threads' own rules (waits, table copies,
// long queues, stops) are checked against one thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/card/card.h"
#include "platform/card/detail/raster.h"
#include "platform/card/detail/raster_workers.h"
#include "platform/card/display.h"

namespace platform::card {
namespace {

constexpr int kW = kScreenWidth;

// The drawing threads the cards of the running test use.
int gWorkerThreads = 1;

void Open(Card& card, Display* display = nullptr) {
  card.LibraryInit();
  ASSERT_TRUE(card.SstWinOpen(display, kResolution640x480, kRefresh60Hz, kColorFormatArgb,
                              kOriginUpperLeft, 2, 1));
  card.SetWorkerThreads(gWorkerThreads);
}

// Suites whose tests run once per drawing-thread count: 1, 2 and 0 (one per
// processor).
class CardByThreads : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { gWorkerThreads = GetParam(); }
  void TearDown() override { gWorkerThreads = 1; }
};

std::string ThreadsName(const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "ThreadsAll" : "Threads" + std::to_string(info.param);
}

#define CARD_BY_THREADS(suite)              \
  class suite : public CardByThreads {};    \
  INSTANTIATE_TEST_SUITE_P(ByThreads, suite, ::testing::Values(1, 2, 0), ThreadsName)

CARD_BY_THREADS(CardDepth);
CARD_BY_THREADS(CardTexture);
CARD_BY_THREADS(CardCoverage);
CARD_BY_THREADS(CardSurface);

// The opaque state the renderer keeps: constant depth compared for equality,
// own W written.
void OpaqueState(Card& card) {
  card.DepthBufferMode(DepthBuffering::kWBufferCompareToBias);
  card.DepthBufferFunction(CompareFunction::kEqual);
  card.DepthBiasLevel(-1);
  card.DepthMask(true);
  card.BufferClear(0, 0, 0xFFFF);
}

void TranslucentState(Card& card, uint8_t alpha) {
  card.DepthBufferMode(DepthBuffering::kWBuffer);
  card.DepthBufferFunction(CompareFunction::kLess);
  card.DepthBiasLevel(0);
  card.ConstantColorValue(uint32_t(alpha) * 0x01010101u);
  card.AlphaCombine(CombineFunction::kScaleOther, CombineFactor::kOne, CombineLocal::kConstant,
                    CombineOther::kConstant, false);
  card.AlphaBlendFunction(BlendFactor::kSrcAlpha, BlendFactor::kOneMinusSrcAlpha,
                          BlendFactor::kOne, BlendFactor::kZero);
}

Vertex V(float x, float y, float w, uint32_t rgb = 0, float s = 0, float t = 0) {
  Vertex v;
  v.x = x;
  v.y = y;
  v.oow = 1.0f / w;
  v.tmuOow = v.oow;
  v.r = float((rgb >> 16) & 255);
  v.g = float((rgb >> 8) & 255);
  v.b = float(rgb & 255);
  v.sow = s * v.oow;
  v.tow = t * v.oow;
  return v;
}

void FlatQuad(Card& card, float x0, float y0, float x1, float y1, float w, uint32_t rgb) {
  card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kIterated,
                    CombineOther::kConstant, false);
  Vertex q[4] = {V(x0, y0, w, rgb), V(x1, y0, w, rgb), V(x1, y1, w, rgb), V(x0, y1, w, rgb)};
  card.DrawPolygonVertexList(4, q);
}

uint32_t Back(const Card& card, int x, int y) {
  return card.ColorBuffer(Buffer::kBack)[size_t(y) * kW + size_t(x)];
}

TEST_P(CardDepth, OpaqueStateKeepsTheFirstPolygonWhateverTheDepths) {
  struct Case {
    const char* name;
    float firstW, secondW;
  } cases[] = {{"first nearer", 10, 100}, {"first farther", 100, 10}, {"equal", 50, 50}};
  for (const Case& c : cases) {
    Card card;
    Open(card);
    OpaqueState(card);
    FlatQuad(card, 10, 10, 60, 60, c.firstW, 0x112233);
    FlatQuad(card, 30, 30, 90, 90, c.secondW, 0x445566);
    EXPECT_EQ(Back(card, 40, 40), 0x112233u) << c.name;
    EXPECT_EQ(Back(card, 80, 80), 0x445566u) << c.name;
    EXPECT_EQ(Back(card, 5, 5), 0u) << c.name;
    // The polygon's own W was written.
    EXPECT_EQ(card.DepthBuffer()[40 * kW + 40], DepthFromW(c.firstW)) << c.name;
  }
}

TEST_P(CardDepth, TranslucentPixelsBlendOnlyWhereNearer) {
  Card card;
  Open(card);
  OpaqueState(card);
  FlatQuad(card, 0, 0, 100, 100, 50, 0x000000);
  TranslucentState(card, 0x80);
  // Covers the opaque quad (farther half and nearer half) and empty screen.
  FlatQuad(card, 0, 0, 200, 50, 20, 0xFEFEFE);   // nearer than 50: blends
  FlatQuad(card, 0, 50, 200, 100, 80, 0xFEFEFE); // farther than 50: only off the quad
  uint32_t blended = (0xFE * 0x80 + 0 * (255 - 0x80) + 127) / 255;
  EXPECT_EQ(Back(card, 10, 10), blended * 0x010101u);
  EXPECT_EQ(Back(card, 10, 70), 0u);
  EXPECT_EQ(Back(card, 150, 70), blended * 0x010101u);
}

TEST(CardDepthFormat, IsMonotoneFloatingW) {
  EXPECT_EQ(DepthFromW(0.5f), 0);
  EXPECT_EQ(DepthFromW(1.0f), 0);
  EXPECT_EQ(DepthFromW(2.0f), 0x1000);
  EXPECT_EQ(DepthFromW(3.0f), 0x1800);
  EXPECT_EQ(DepthFromW(65535.0f), 0xFFFF);
  EXPECT_EQ(DepthFromW(1e9f), 0xFFFF);
  uint16_t last = 0;
  for (float w = 1.0f; w < 65536.0f; w *= 1.01f) {
    EXPECT_GE(DepthFromW(w), last);
    last = DepthFromW(w);
  }
}

// A texture of four texels, 2x2, each a palette index, at address 0.
void TwoByTwo(Card& card, TextureFilter filter) {
  static const uint8_t texels[4] = {1, 2, 3, 4};
  uint32_t palette[256] = {};
  palette[1] = 0x0000FF;
  palette[2] = 0x00FF00;
  palette[3] = 0xFF0000;
  palette[4] = 0xFFFFFF;
  palette[5] = 0x202028;
  card.TexDownloadTable(0, palette);
  TexInfo info{7, 7, kAspect1x1, kTexFormatP8, texels};
  ASSERT_TRUE(card.TexDownloadMipMap(0, 0, kMipMapLevelsBoth, info));
  ASSERT_TRUE(card.TexSource(0, 0, kMipMapLevelsBoth, info));
  card.TexFilterMode(0, filter, filter);
  card.ColorCombine(CombineFunction::kScaleOther, CombineFactor::kOne, CombineLocal::kConstant,
                    CombineOther::kTexture, false);
  card.TexCombineFunction(0, TexFunction::kDecal);
}

// Draws texel space (0..2, 0..2) over screen (0..200, 0..200): 100 pixels per
// texel. s and t run 0..256 over the larger side, so 2 texels are s = 256.
void TexturedSquare(Card& card, float w) {
  Vertex q[4] = {V(0, 0, w, 0, 0, 0), V(200, 0, w, 0, 256, 0), V(200, 200, w, 0, 256, 256),
                 V(0, 200, w, 0, 0, 256)};
  card.DrawPolygonVertexList(4, q);
}

TEST_P(CardTexture, PointSamplingTakesTheTexelUnderThePixel) {
  Card card;
  Open(card);
  TwoByTwo(card, TextureFilter::kPointSampled);
  TexturedSquare(card, 1.0f);
  EXPECT_EQ(Back(card, 50, 50), 0x0000FFu);
  EXPECT_EQ(Back(card, 150, 50), 0x00FF00u);
  EXPECT_EQ(Back(card, 50, 150), 0xFF0000u);
  EXPECT_EQ(Back(card, 150, 150), 0xFFFFFFu);
}

TEST_P(CardTexture, BilinearBlendsTheFourNearestTexels) {
  Card card;
  Open(card);
  TwoByTwo(card, TextureFilter::kBilinear);
  TexturedSquare(card, 1.0f);
  // At a texel centre the texel itself (less the rounding of two 8-bit steps).
  EXPECT_NEAR(int(Back(card, 50, 50) & 0xFF), 255, 2);
  EXPECT_EQ(Back(card, 50, 50) >> 8, 0u);
  // Between texel 1 (blue) and 2 (green) horizontally: both at about half.
  uint32_t mid = Back(card, 100, 50);
  EXPECT_NEAR(int(mid & 255), 128, 3);
  EXPECT_NEAR(int((mid >> 8) & 255), 128, 3);
  EXPECT_EQ((mid >> 16) & 255, 0u);
  // Wrapping: the left edge blends with the right column.
  uint32_t edge = Back(card, 0, 50);
  EXPECT_GT((edge >> 8) & 255, 90u);
}

TEST_P(CardTexture, PerspectiveCorrectFromOneOverW) {
  Card card;
  Open(card);
  TwoByTwo(card, TextureFilter::kPointSampled);
  // The right edge four times farther: along the top, s/w runs 0..64 and 1/w
  // 1..0.25, so s = 128 (the texel boundary) is at 64a / (1 - 0.75a) = 128,
  // a = 0.8: x = 160, not at the affine 100.
  Vertex q[4] = {V(0, 0, 1, 0, 0, 0), V(200, 0, 4, 0, 256, 0), V(200, 200, 4, 0, 256, 256),
                 V(0, 200, 1, 0, 0, 256)};
  card.DrawPolygonVertexList(4, q);
  EXPECT_EQ(Back(card, 150, 2), 0x0000FFu);
  EXPECT_EQ(Back(card, 170, 2), 0x00FF00u);
}

TEST_P(CardTexture, ChromaKeyedTexelsAreSkippedAndWriteNoDepth) {
  Card card;
  Open(card);
  OpaqueState(card);
  static const uint8_t texels[4] = {5, 2, 2, 5};
  uint32_t palette[256] = {};
  palette[2] = 0x00FF00;
  palette[5] = 0x202028;
  card.TexDownloadTable(0, palette);
  TexInfo info{7, 7, kAspect1x1, kTexFormatP8, texels};
  card.TexDownloadMipMap(0, 0, kMipMapLevelsBoth, info);
  card.TexSource(0, 0, kMipMapLevelsBoth, info);
  card.TexFilterMode(0, TextureFilter::kPointSampled, TextureFilter::kPointSampled);
  card.ColorCombine(CombineFunction::kScaleOther, CombineFactor::kOne, CombineLocal::kConstant,
                    CombineOther::kTexture, false);
  card.ChromakeyMode(true);
  card.ChromakeyValue(0x202028);
  TexturedSquare(card, 10.0f);
  EXPECT_EQ(Back(card, 50, 50), 0u);
  EXPECT_EQ(card.DepthBuffer()[50 * kW + 50], 0xFFFF);
  EXPECT_EQ(Back(card, 150, 50), 0x00FF00u);
  // A later polygon fills the hole.
  card.ChromakeyMode(false);
  FlatQuad(card, 0, 0, 200, 200, 50.0f, 0x123456);
  EXPECT_EQ(Back(card, 50, 50), 0x123456u);
  EXPECT_EQ(Back(card, 150, 50), 0x00FF00u);
}

TEST(CardFog, FollowsTheTableAndTheIndexToWMapping) {
  EXPECT_FLOAT_EQ(FogTableIndexToW(0), 1.0f);
  EXPECT_FLOAT_EQ(FogTableIndexToW(1), 8.0f / 7.0f);
  EXPECT_FLOAT_EQ(FogTableIndexToW(4), 2.0f);
  EXPECT_FLOAT_EQ(FogTableIndexToW(63), 262144.0f / 5.0f);
  uint8_t table[kFogTableSize];
  for (int i = 0; i < kFogTableSize; ++i) table[i] = uint8_t(i * 4);
  struct Case {
    float w;
    int amount;
  } cases[] = {{0.5f, 0}, {1.0f, 0}, {2.0f, 16}, {8.0f, 48}, {1e6f, 252},
               {(2.0f + 16.0f / 7.0f) / 2.0f, 18}};
  for (const Case& c : cases) EXPECT_EQ(FogAmountForW(table, c.w), c.amount) << c.w;

  Card card;
  Open(card);
  card.FogMode(Fog::kWithTable);
  card.FogColorValue(0x808080);
  card.FogTable(table);
  FlatQuad(card, 0, 0, 100, 100, 8.0f, 0x000000);  // index 12: amount 48
  EXPECT_EQ(Back(card, 50, 50), ((0x80 * 48 + 127) / 255) * 0x010101u);
}

TEST_P(CardCoverage, FanTrianglesCoverEachPixelOnce) {
  Card card;
  Open(card);
  card.ConstantColorValue(0xFF010101);
  card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kConstant,
                    CombineOther::kConstant, false);
  card.AlphaBlendFunction(BlendFactor::kOne, BlendFactor::kOne, BlendFactor::kOne,
                          BlendFactor::kZero);
  Vertex fan[6] = {V(100.3f, 100.7f, 1), V(180.1f, 90.2f, 1),  V(220.9f, 150.5f, 1),
                   V(170.2f, 230.4f, 1), V(90.6f, 210.1f, 1), V(60.25f, 150.0f, 1)};
  card.DrawPolygonVertexList(6, fan);
  int covered = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) {
      uint32_t c = Back(card, x, y);
      ASSERT_TRUE(c == 0 || c == 0x010101u) << x << "," << y;
      covered += c != 0;
    }
  }
  EXPECT_GT(covered, 15000);
}

TEST_P(CardSurface, OpenAndLocksAreChecked) {
  Card noBoard(0);
  HardwareConfig config;
  EXPECT_EQ(noBoard.SstQueryBoards(&config), 0);
  noBoard.LibraryInit();
  EXPECT_FALSE(noBoard.SstWinOpen(nullptr, kResolution640x480, 0, 0, 0, 2, 1));

  Card card;
  card.LibraryInit();
  EXPECT_FALSE(card.SstWinOpen(nullptr, 8, 0, 0, 0, 2, 1));
  LfbInfo info;
  EXPECT_FALSE(card.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false,
                            &info));
  Open(card);
  ASSERT_TRUE(card.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false,
                           &info));
  EXPECT_EQ(info.strideBytes, kW * 4);
  EXPECT_FALSE(card.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false,
                            &info));
  static_cast<uint32_t*>(info.base)[5] = 0xFFFFFF;
  EXPECT_TRUE(card.LfbUnlock(LfbLockType::kWriteOnly, Buffer::kBack));
  EXPECT_FALSE(card.LfbUnlock(LfbLockType::kWriteOnly, Buffer::kBack));

  HeadlessDisplay display;
  Card shown;
  Open(shown, &display);
  shown.MutableColorBuffer(Buffer::kBack)[5] = 0xFFFFFF;
  shown.BufferSwap(1);
  ASSERT_EQ(display.PresentCount(), 1);
  EXPECT_EQ(display.LastFrame()[5], 0xFFFFFFu);
  uint16_t px[2];
  ASSERT_TRUE(shown.LfbReadRegion(Buffer::kFront, 4, 0, 2, 1, 4, px));
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0xFFFF);
  // Deactivated: swaps go on but nothing is shown.
  shown.SstControl(SstControlCode::kDeactivate);
  EXPECT_FALSE(shown.IsActive());
  shown.BufferSwap(1);
  EXPECT_EQ(shown.SwapCount(), 2);
  EXPECT_EQ(display.PresentCount(), 1);
}

TEST(CardPalette, PartialDownloadsChangeOnlyTheirRange) {
  Card card;
  Open(card);
  uint32_t first[256], second[256];
  for (int i = 0; i < 256; ++i) {
    first[i] = 0xFF000000u | uint32_t(i);  // the top byte is not kept
    second[i] = 0x00ABCD00u | uint32_t(i);
  }
  ASSERT_TRUE(card.TexDownloadTable(0, first));
  EXPECT_EQ(card.PaletteTable()[200], 200u);
  struct Case {
    int start, end;
    bool accepted;
  } cases[] = {{7, 7, true},   {0, 3, true},    {250, 255, true}, {10, 9, false},
               {-1, 4, false}, {250, 256, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(card.TexDownloadTable(0, first));
    EXPECT_EQ(card.TexDownloadTablePartial(0, second, c.start, c.end), c.accepted)
        << c.start << ".." << c.end;
    for (int i = 0; i < 256; ++i) {
      bool inside = c.accepted && i >= c.start && i <= c.end;
      ASSERT_EQ(card.PaletteTable()[i], inside ? second[i] : uint32_t(i))
          << c.start << ".." << c.end << " entry " << i;
    }
  }
  EXPECT_FALSE(card.TexDownloadTablePartial(1, second, 0, 0));
  EXPECT_FALSE(card.TexDownloadTablePartial(0, nullptr, 0, 0));
}

// Downloads that change no entry are not palette changes: the copies made
// with the palette (queued tables, expanded textures) stay good.
TEST(CardPalette, OnlyChangingDownloadsCountAsChanges) {
  Card card;
  Open(card);
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint32_t(i) * 0x010101u;
  ASSERT_TRUE(card.TexDownloadTable(0, table));
  const uint64_t start = card.PaletteVersion();
  struct Case {
    const char* what;
    int start, end;  // -1: the whole table
    uint32_t entry;  // new value of the range's first entry
    bool changes;
  } cases[] = {
      {"whole table again", -1, -1, 0, false},
      {"top bytes only", -1, -1, 0xFF000000u, false},
      {"one entry again", 9, 9, 0x090909u, false},
      {"range again", 0, 255, 0, false},
      {"one entry new", 9, 9, 0x123456u, true},
      {"last entry new", 250, 255, 0x00FF00u, true},
      {"whole table new", -1, -1, 0x0000FFu, true},
  };
  uint64_t version = start;
  for (const Case& c : cases) {
    uint32_t next[256];
    std::copy(std::begin(table), std::end(table), next);
    next[c.start < 0 ? 0 : c.start] = c.entry;
    ASSERT_TRUE(c.start < 0 ? card.TexDownloadTable(0, next) : card.TexDownloadTablePartial(0, next, c.start, c.end))
        << c.what;
    EXPECT_EQ(card.PaletteVersion() != version, c.changes) << c.what;
    EXPECT_EQ(card.PaletteTable()[c.start < 0 ? 0 : c.start], c.entry & 0xFFFFFF) << c.what;
    version = card.PaletteVersion();
    // Back to the first table for the next case.
    ASSERT_TRUE(card.TexDownloadTable(0, table));
    version = card.PaletteVersion();
  }
}

// A palette downloaded again after a change (a keyed entry put back, the
// next sprite's key) finds the textures expanded with it: nothing is
// expanded again, and the colours are those of the palette drawn with, not
// of the one between. A palette not seen before expands anew.
TEST_P(CardTexture, ARepeatedPaletteKeepsItsExpandedTextures) {
  Card card;
  Open(card);
  TwoByTwo(card, TextureFilter::kBilinear);
  uint32_t first[256] = {}, second[256] = {}, third[256] = {};
  first[1] = 0x0000FF, first[2] = 0x00FF00, first[3] = 0xFF0000, first[4] = 0xFFFFFF;
  std::copy(std::begin(first), std::end(first), second);
  second[4] = 0x102030;
  std::copy(std::begin(first), std::end(first), third);
  third[1] = 0x405060;
  struct Step {
    const char* what;
    const uint32_t* palette;
    bool expands;
  } steps[] = {
      {"first palette", first, true},   {"second palette", second, true}, {"first again", first, false},
      {"second again", second, false},  {"a third palette", third, true}, {"first once more", first, false},
  };
  std::vector<uint32_t> drawnWith[3];
  for (const Step& step : steps) {
    ASSERT_TRUE(card.TexDownloadTable(0, step.palette));
    const int before = card.ExpandedTextureBuilds();
    card.BufferClear(0, 0, 0xFFFF);
    TexturedSquare(card, 1.0f);
    card.Finish();
    EXPECT_EQ(card.ExpandedTextureBuilds() != before, step.expands) << step.what;
    const int which = step.palette == first ? 0 : step.palette == second ? 1 : 2;
    std::vector<uint32_t> square;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) square.push_back(Back(card, x, y));
    }
    if (drawnWith[which].empty()) {
      drawnWith[which] = square;
    } else {
      EXPECT_EQ(square, drawnWith[which]) << step.what;
    }
  }
  EXPECT_NE(drawnWith[0], drawnWith[1]);
  EXPECT_NE(drawnWith[0], drawnWith[2]);
}

// A download makes again only the expanded textures whose bytes it writes:
// a texture elsewhere in the card's memory is drawn from the copy it has,
// one written over (wholly or in part) is expanded anew, and each is drawn
// as a card that never held anything else draws it.
TEST_P(CardTexture, ADownloadExpandsAgainOnlyTheTexturesItWritesOver) {
  constexpr uint32_t kA = 0, kB = 64;
  const uint8_t firstA[4] = {1, 2, 3, 4}, firstB[4] = {4, 3, 2, 1}, secondB[4] = {2, 2, 5, 1};
  const uint8_t patch[1] = {5};  // a 1x1 texture over A's third texel
  auto bind = [](Card& card, uint32_t address, const uint8_t* texels) {
    TexInfo info{7, 7, kAspect1x1, kTexFormatP8, texels};
    if (texels != nullptr) {
      ASSERT_TRUE(card.TexDownloadMipMap(0, address, kMipMapLevelsBoth, info));
    }
    ASSERT_TRUE(card.TexSource(0, address, kMipMapLevelsBoth, info));
  };
  auto square = [](Card& card) {
    card.BufferClear(0, 0, 0xFFFF);
    TexturedSquare(card, 1.0f);
    card.Finish();
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) pixels.push_back(Back(card, x, y));
    }
    return pixels;
  };
  // A 2x2 texture's square as a fresh card draws it from these texels.
  auto fresh = [&](const uint8_t* texels) {
    Card other;
    Open(other);
    TwoByTwo(other, TextureFilter::kBilinear);
    bind(other, 0, texels);
    return square(other);
  };
  Card card;
  Open(card);
  TwoByTwo(card, TextureFilter::kBilinear);
  bind(card, kA, firstA);
  bind(card, kB, firstB);
  struct Step {
    const char* what;
    uint32_t draw;  // the texture drawn
    uint32_t at;    // where the download before it writes, with these bytes and size
    const uint8_t* bytes;
    int lod;
    bool expands;
    std::vector<uint8_t> drawn;  // the texture's texels as drawn
  } steps[] = {
      {"A", kA, 0, nullptr, 7, true, {1, 2, 3, 4}},
      {"B", kB, 0, nullptr, 7, true, {4, 3, 2, 1}},
      {"A after B's download", kA, kB, secondB, 7, false, {1, 2, 3, 4}},
      {"B after its own download", kB, 0, nullptr, 7, true, {2, 2, 5, 1}},
      {"A after a download over a part", kA, kA + 2, patch, 8, true, {1, 2, 5, 4}},
      {"B after A's", kB, 0, nullptr, 7, false, {2, 2, 5, 1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.bytes != nullptr) {
      TexInfo info{step.lod, step.lod, kAspect1x1, kTexFormatP8, step.bytes};
      ASSERT_TRUE(card.TexDownloadMipMap(0, step.at, kMipMapLevelsBoth, info));
    }
    bind(card, step.draw, nullptr);
    const int before = card.ExpandedTextureBuilds();
    const std::vector<uint32_t> drawn = square(card);
    EXPECT_EQ(card.ExpandedTextureBuilds() != before, step.expands);
    EXPECT_EQ(drawn, fresh(step.drawn.data()));
  }
}

TEST(CardTextureMemory, BoundsAndCodesAreChecked) {
  Card card;
  Open(card);
  static uint8_t texels[256 * 256] = {};
  TexInfo big{kLod256, kLod256, kAspect1x1, kTexFormatP8, texels};
  EXPECT_EQ(card.TexCalcMemRequired(kLod256, kLod256, kAspect1x1, kTexFormatP8), 65536u);
  EXPECT_EQ(card.TexCalcMemRequired(0, 0, kAspect8x1, kTexFormatP8), 8192u);
  EXPECT_EQ(card.TexCalcMemRequired(0, 0, 9, kTexFormatP8), 0u);
  texels[0] = 11;
  texels[65535] = 22;
  EXPECT_TRUE(card.TexDownloadMipMap(0, kTextureMemoryBytes - 65536, 3, big));
  EXPECT_EQ(card.TextureMemory()[kTextureMemoryBytes - 65536], 11);
  EXPECT_EQ(card.TextureMemory()[kTextureMemoryBytes - 1], 22);
  EXPECT_FALSE(card.TexDownloadMipMap(0, kTextureMemoryBytes - 65535, 3, big));
  EXPECT_EQ(card.TextureMemory()[kTextureMemoryBytes - 65535], 0);
  EXPECT_FALSE(card.TexDownloadMipMap(1, 0, 3, big));
  TexInfo bad = big;
  bad.largeLod = 9;
  EXPECT_FALSE(card.TexSource(0, 0, 3, bad));
  EXPECT_FALSE(card.State().textureValid);
}

// --- fast path against the reference ---------------------------------------

struct Scene {
  std::vector<uint32_t> color;
  std::vector<uint16_t> depth;
};

enum class Mode { kFlat, kGouraud, kPoint, kBilinear };

// How a drawn frame differs from another: the pixels whose colour differs,
// those whose depth differs, and the first pixel where either does.
struct FrameDifference {
  size_t color = 0, depth = 0, first = 0;
};

FrameDifference Differences(const uint32_t* color, const uint16_t* depth, const uint32_t* refColor,
                            const uint16_t* refDepth) {
  FrameDifference d;
  for (size_t i = 0; i < size_t(kW) * 480; ++i) {
    const bool colorDiffers = color[i] != refColor[i], depthDiffers = depth[i] != refDepth[i];
    if ((colorDiffers || depthDiffers) && d.color + d.depth == 0) d.first = i;
    d.color += colorDiffers;
    d.depth += depthDiffers;
  }
  return d;
}

FrameDifference Differences(const Scene& s, const Scene& ref) {
  return Differences(s.color.data(), s.depth.data(), ref.color.data(), ref.depth.data());
}


void ApplyState(Card& card, Mode mode, int depthKind, bool fog, bool blend, bool chroma) {
  static std::vector<uint8_t> texels = [] {
    std::vector<uint8_t> t(64 * 32);
    std::mt19937 rng(7);
    for (auto& b : t) b = uint8_t(rng() & 15);
    return t;
  }();
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = uint32_t(i * 0x0F1F2Fu) & 0xFFFFFF;
  card.TexDownloadTable(0, palette);
  TexInfo info{kLod256 + 2, kLod256 + 2, kAspect1x1 - 1, kTexFormatP8, texels.data()};
  card.TexDownloadMipMap(0, 4096, 3, info);
  card.TexSource(0, 4096, 3, info);
  TextureFilter f = mode == Mode::kBilinear ? TextureFilter::kBilinear
                                            : TextureFilter::kPointSampled;
  card.TexFilterMode(0, f, f);
  if (mode == Mode::kPoint || mode == Mode::kBilinear) {
    card.ColorCombine(CombineFunction::kScaleOther, CombineFactor::kOne, CombineLocal::kConstant,
                      CombineOther::kTexture, false);
  } else {
    card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kIterated,
                      CombineOther::kConstant, false);
  }
  card.DepthMask(true);
  if (depthKind == 0) card.DepthBufferMode(DepthBuffering::kDisable);
  if (depthKind == 1) {
    card.DepthBufferMode(DepthBuffering::kWBufferCompareToBias);
    card.DepthBufferFunction(CompareFunction::kEqual);
    card.DepthBiasLevel(-1);
  }
  if (depthKind == 2) {
    card.DepthBufferMode(DepthBuffering::kWBuffer);
    card.DepthBufferFunction(CompareFunction::kLess);
    card.DepthBiasLevel(0);
  }
  uint8_t table[kFogTableSize];
  for (int i = 0; i < kFogTableSize; ++i) table[i] = uint8_t(i < 37 ? 0 : 6 * (i - 37));
  card.FogTable(table);
  card.FogColorValue(0x808080);
  card.FogMode(fog ? Fog::kWithTable : Fog::kDisable);
  card.ConstantColorValue(0x88888888);
  card.AlphaCombine(CombineFunction::kScaleOther, CombineFactor::kOne, CombineLocal::kConstant,
                    CombineOther::kConstant, false);
  if (blend) {
    card.AlphaBlendFunction(BlendFactor::kSrcAlpha, BlendFactor::kOneMinusSrcAlpha,
                            BlendFactor::kOne, BlendFactor::kZero);
  } else {
    card.AlphaBlendFunction(BlendFactor::kOne, BlendFactor::kZero, BlendFactor::kOne,
                            BlendFactor::kZero);
  }
  card.ChromakeyMode(chroma);
  card.ChromakeyValue(palette[3]);
}

std::vector<std::array<Vertex, 3>> Triangles(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-80.0f, 720.0f);
  std::uniform_real_distribution<float> wd(0.5f, 3000.0f);
  std::uniform_real_distribution<float> st(-300.0f, 600.0f);
  std::uniform_real_distribution<float> col(-20.0f, 280.0f);
  std::vector<std::array<Vertex, 3>> tris;
  auto vert = [&](float x, float y) {
    Vertex v;
    v.x = x;
    v.y = y;
    float w = wd(rng);
    v.oow = 1.0f / w;
    v.tmuOow = (rng() & 3) == 0 ? 1.0f / wd(rng) : v.oow;
    v.sow = st(rng) * v.tmuOow;
    v.tow = st(rng) * v.tmuOow;
    v.r = col(rng);
    v.g = col(rng);
    v.b = col(rng);
    return v;
  };
  for (int i = 0; i < 24; ++i) tris.push_back({vert(pos(rng), pos(rng)), vert(pos(rng), pos(rng)),
                                               vert(pos(rng), pos(rng))});
  // Edge inputs: tiny, thin, axis-aligned, exact pixel-centre and half-pixel
  // vertices, off-screen corners, degenerate.
  std::uniform_real_distribution<float> small(0.0f, 3.0f);
  for (int i = 0; i < 40; ++i) {
    float x = pos(rng), y = pos(rng);
    tris.push_back({vert(x, y), vert(x + small(rng), y + small(rng)),
                    vert(x + small(rng), y + small(rng))});
  }
  tris.push_back({vert(10.5f, 10.5f), vert(100.5f, 10.5f), vert(10.5f, 100.5f)});
  tris.push_back({vert(10, 10), vert(100, 10), vert(100, 100)});
  tris.push_back({vert(0, 0), vert(640, 0), vert(0, 480)});
  tris.push_back({vert(640, 480), vert(640, 0), vert(0, 480)});
  tris.push_back({vert(5, 5), vert(600, 6), vert(5, 7)});
  tris.push_back({vert(5, 5), vert(5, 5), vert(50, 50)});
  tris.push_back({vert(-5000, -5000), vert(20000, 100), vert(100, 9000)});
  tris.push_back({vert(320.0625f, 0), vert(320.0625f, 480), vert(321, 240)});
  return tris;
}

Scene Render(bool reference, Mode mode, int depthKind, bool fog, bool blend, bool chroma,
             uint32_t seed, int threads = 1) {
  Card card;
  Open(card);
  card.SetWorkerThreads(threads);
  card.SetUseReference(reference);
  ApplyState(card, mode, depthKind, fog, blend, chroma);
  card.BufferClear(0x102030, 0, 0xFFFF);
  const auto tris = Triangles(seed);
  for (size_t i = 0; i < tris.size(); ++i) {
    const auto& t = tris[i];
    card.DrawTriangle(t[0], t[1], t[2]);
    if (i == tris.size() / 2) {
      // Tables change while the first half may still be queued.
      uint32_t entries[4] = {0x00FF00, 0x0000FF, 0xFFFF00, 0x123456};
      card.TexDownloadTablePartial(0, entries, 0, 3);
      uint8_t table[kFogTableSize];
      for (int k = 0; k < kFogTableSize; ++k) table[k] = uint8_t(255 - 3 * k);
      card.FogTable(table);
    }
  }
  Scene s;
  s.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
  s.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
  return s;
}

class CardDifferential : public ::testing::TestWithParam<Mode> {};

TEST_P(CardDifferential, FastPathMatchesTheReferenceEverywhere) {
  Mode mode = GetParam();
  int combination = int(mode) * 100;
  {
    for (int depthKind = 0; depthKind < 3; ++depthKind) {
      for (int flags = 0; flags < 8; ++flags) {
        bool fog = flags & 1, blend = flags & 2, chroma = flags & 4;
        uint32_t seed = 1000 + uint32_t(combination++);
        Scene ref = Render(true, mode, depthKind, fog, blend, chroma, seed);
        // One drawing thread, two and one per processor.
        for (int threads : {1, 2, 0}) {
          // The SSE2 baseline, AVX2 and the widest vector paths in turn.
          detail::SetSimdLimit(detail::SimdLimit((seed + uint32_t(threads)) % 3));
          Scene fast = Render(false, mode, depthKind, fog, blend, chroma, seed, threads);
          detail::SetSimdLimit(detail::SimdLimit::kWidest);
          const FrameDifference d = Differences(fast, ref);
          EXPECT_EQ(d.color, 0u) << "mode " << int(mode) << " depth " << depthKind << " flags "
                                   << flags << " threads " << threads << " first at "
                                   << d.first % kW << "," << d.first / kW;
          EXPECT_EQ(d.depth, 0u) << "mode " << int(mode) << " depth " << depthKind
                                   << " flags " << flags << " threads " << threads;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachColourPath, CardDifferential,
                         ::testing::Values(Mode::kFlat, Mode::kGouraud, Mode::kPoint,
                                           Mode::kBilinear));

// The reference's frame and then each vector unit's (the widest, AVX2, the
// SSE2 baseline), one drawing thread, each drawn by `draw` on a card just
// opened (told whether it draws the reference's): every pixel's colour and depth must be the reference's.
// `threadsByUnit`: the vector units draw with 1, 2 and all threads in turn.
void ExpectEveryVectorUnitMatchesTheReference(const std::function<void(Card&, bool reference)>& draw,
                                              const std::function<std::string()>& label,
                                              bool threadsByUnit = false) {
  Scene ref;
  for (int limit = 3; limit >= 0; --limit) {
    const bool reference = limit == 3;
    Card card;
    Open(card);
    card.SetWorkerThreads(!threadsByUnit || reference ? 1 : limit == 2 ? 0 : limit + 1);
    card.SetUseReference(reference);
    if (!reference) detail::SetSimdLimit(detail::SimdLimit(limit));
    draw(card, reference);
    Scene s;
    s.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
    s.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
    detail::SetSimdLimit(detail::SimdLimit::kWidest);
    if (reference) {
      ref = std::move(s);
      continue;
    }
    const FrameDifference d = Differences(s, ref);
    EXPECT_EQ(d.color, 0u) << label() << " vector unit " << limit << " first at " << d.first % kW << ","
                           << d.first / kW;
    EXPECT_EQ(d.depth, 0u) << label() << " vector unit " << limit;
  }
}

// Every pair of blend factors with alphas from 0 to 255, over a background
// of varied colours, flat and bilinear, with and without the own-W test: the
// fast blend of every pixel, with every vector unit, must be the
// reference's (factor sums up to 255 and past it take different forms).
TEST(CardDifferentialBlend, EveryFactorPairMatchesTheReference) {
  const BlendFactor factors[] = {BlendFactor::kZero, BlendFactor::kSrcAlpha, BlendFactor::kOne,
                                 BlendFactor::kOneMinusSrcAlpha};
  int combination = 0;
  for (Mode mode : {Mode::kFlat, Mode::kBilinear}) {
    for (BlendFactor src : factors) {
      for (BlendFactor dst : factors) {
        for (uint32_t alpha : {0u, 128u, 255u}) {
          const int depthKind = combination % 2 == 0 ? 0 : 2;
          const uint32_t seed = 3000 + uint32_t(combination++);
          ExpectEveryVectorUnitMatchesTheReference(
              [&](Card& card, bool) {
                // The background: shaded triangles, nearest kept.
                ApplyState(card, Mode::kGouraud, 2, false, false, false);
                card.BufferClear(0x102030, 0, 0xFFFF);
                const auto background = Triangles(seed);
                for (size_t i = 0; i < 12; ++i) {
                  card.DrawTriangle(background[i][0], background[i][1], background[i][2]);
                }
                ApplyState(card, mode, depthKind, false, true, false);
                card.ConstantColorValue(alpha * 0x01010101u);
                card.AlphaBlendFunction(src, dst, BlendFactor::kOne, BlendFactor::kZero);
                for (const auto& t : Triangles(seed + 500)) card.DrawTriangle(t[0], t[1], t[2]);
              },
              [&] {
                std::ostringstream label;
                label << "mode " << int(mode) << " factors " << int(src) << "," << int(dst) << " alpha "
                      << alpha;
                return label.str();
              });
        }
      }
    }
  }
}

// Flat and bilinear fills over W ranges that put many pixels on and beside
// the depth format's steps and limits (W near 1 and 65536, a range of a few
// steps, 1/w near zero and below it): the fast depth of every pixel, with
// every vector unit, must be the reference's.
TEST(CardDifferentialDepth, PlanesAcrossTheDepthStepsMatchTheReference) {
  struct Case {
    float leftW, rightW;
  } cases[] = {{1.0f, 2.0f},       {0.9f, 1.1f},     {2.0f, 2.001f}, {16.0f, 32.0f},
               {30000.0f, 70000.0f}, {60000.0f, 1e9f}, {1.5f, 5000.0f}};
  for (const Case& c : cases) {
    for (int depthKind : {1, 2}) {
      for (Mode mode : {Mode::kFlat, Mode::kBilinear}) {
        std::vector<uint16_t> depths[2];
        for (int limit = 0; limit < 4; ++limit) {
          const bool reference = limit == 3;
          Card card;
          Open(card);
          card.SetUseReference(reference);
          if (!reference) detail::SetSimdLimit(detail::SimdLimit(limit));
          ApplyState(card, mode, depthKind, false, false, false);
          card.BufferClear(0, 0, 0xFFFF);
          // A first fill makes the texture worth expanding; the planes then
          // go over the screen again, half in the far state's free pixels.
          if (mode == Mode::kBilinear) {
            Vertex first[4] = {V(0, 0, 1e9f, 0, 0, 0), V(640, 0, 1e9f, 0, 300, 0), V(640, 240, 1e9f, 0, 300, 200),
                               V(0, 240, 1e9f, 0, 0, 200)};
            card.DrawPolygonVertexList(4, first);
          }
          Vertex q[4] = {V(0, 0, c.leftW, 0x405060, 0, 0), V(640, 0, c.rightW, 0x405060, 300, 0),
                         V(640, 480, c.rightW, 0x405060, 300, 200), V(0, 480, c.leftW, 0x405060, 0, 200)};
          card.DrawPolygonVertexList(4, q);
          // Reading the buffer draws what is queued: still under the limit.
          std::vector<uint16_t> d(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
          detail::SetSimdLimit(detail::SimdLimit::kWidest);
          if (depths[0].empty()) {
            depths[0] = d;
            continue;
          }
          size_t differ = 0;
          for (size_t i = 0; i < d.size(); ++i) differ += d[i] != depths[0][i];
          EXPECT_EQ(differ, 0u) << c.leftW << ".." << c.rightW << " depth " << depthKind << " mode "
                                << int(mode) << (reference ? " reference" : " vector unit ") << limit;
        }
      }
    }
  }
}

// Layers of one colour under the own-W tests, less and less-or-equal, depth
// written or not: spans that start on every column phase and end at the
// screen's right edge or just before it, each layer drawn again at the same
// W in another colour (equal depths pass only the less-or-equal test), then
// one crossing it, then one behind it. Every pixel, with every vector unit,
// must be the reference's.
TEST(CardDifferentialFlat, OwnWLayersEndingAtTheRightEdgeMatchTheReference) {
  const float starts[] = {0, 1, 7, 15, 16, 17, 31, 600, 617, 623, 624, 625, 631, 638, 639};
  for (CompareFunction compare : {CompareFunction::kLess, CompareFunction::kLessEqual}) {
    for (bool depthWrite : {true, false}) {
      ExpectEveryVectorUnitMatchesTheReference(
          [&](Card& card, bool) {
            ApplyState(card, Mode::kFlat, 2, false, false, false);
            card.DepthBufferFunction(compare);
            card.BufferClear(0x102030, 0, 0xFFFF);
            card.DepthMask(true);
            for (size_t k = 0; k < std::size(starts); ++k) {
              const float x0 = starts[k], y0 = float(k * 30), y1 = y0 + 29;
              const float x1 = k % 2 == 0 ? 640.0f : 637.0f;
              auto plane = [&](float leftW, float rightW, uint32_t rgb) {
                Vertex q[4] = {V(x0, y0, leftW, rgb), V(x1, y0, rightW, rgb), V(x1, y1, rightW, rgb),
                               V(x0, y1, leftW, rgb)};
                card.DrawPolygonVertexList(4, q);
              };
              plane(40.0f, 120.0f, 0x405060);
              card.DepthMask(depthWrite);
              plane(40.0f, 120.0f, 0x70A0B0);  // the same depths
              plane(30.0f, 200.0f, 0x102090);  // nearer on the left, farther on the right
              plane(50.0f, 160.0f, 0xC0C0C0);  // farther
              card.DepthMask(true);
            }
          },
          [&] {
            std::ostringstream label;
            label << "compare " << int(compare) << " write " << depthWrite;
            return label.str();
          });
    }
  }
}

// Fogged fills with no depth test and in both depth states, opaque and
// blended, one colour, point sampled and bilinear, with and without the
// chroma key: pixels keyed in front (a texture with keyed blocks) are
// filled later behind; rows of W on and beside each table entry's, then
// planes that run W over the whole table and past both its ends, with
// tables that ramp, jump, are ragged and are all 0. Every pixel, with
// every vector unit and 1, 2 and all drawing threads, must be the
// reference's.
TEST(CardDifferentialFog, FoggedFillsOverTheWholeTableMatchTheReference) {
  std::vector<uint8_t> keyedBlocks(64 * 32);
  std::mt19937 rng(11);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      keyedBlocks[size_t(y * 64 + x)] = ((x / 8 + y / 8) % 2) != 0 ? 3 : uint8_t(rng() & 15);
    }
  }
  std::array<std::array<uint8_t, kFogTableSize>, 4> tables{};  // the last: no fog at all
  for (int i = 0; i < kFogTableSize; ++i) {
    tables[0][size_t(i)] = uint8_t(i < 37 ? 0 : 6 * (i - 37));  // the renderer's
    tables[1][size_t(i)] = uint8_t(255 - 4 * i);
    tables[2][size_t(i)] = uint8_t((i * 97 + 13) & 255);
  }
  struct Sweep {
    float w[4];  // corners: top left, top right, bottom right, bottom left
  } sweeps[] = {{{0.3f, 200000.0f, 1.01f, 60000.0f}},
                {{0.99f, 1.2f, 2.5f, 1.0f}},
                {{40000.0f, 70000.0f, 52428.0f, 52429.6f}},
                {{3.0f, 900.0f, 17.0f, 4096.0f}}};
  int combination = 0;
  for (Mode mode : {Mode::kFlat, Mode::kPoint, Mode::kBilinear}) {
    for (int depthKind : {0, 1, 2}) {
      for (int flags = 0; flags < 4; ++flags) {
        const bool chroma = (flags & 1) != 0, blend = (flags & 2) != 0;
        const auto& table = tables[size_t(combination % 4)];
        const uint32_t fogColor = combination % 2 == 0 ? 0x808080u : 0xF01A7Bu;
        const uint32_t seed = 5000 + uint32_t(combination++);
        ExpectEveryVectorUnitMatchesTheReference(
            [&](Card& card, bool) {
              ApplyState(card, mode, depthKind, true, blend, chroma);
              TexInfo info{kLod256 + 2, kLod256 + 2, kAspect1x1 - 1, kTexFormatP8, keyedBlocks.data()};
              card.TexDownloadMipMap(0, 4096, 3, info);
              card.TexSource(0, 4096, 3, info);
              card.FogTable(table.data());
              card.FogColorValue(fogColor);
              card.BufferClear(0x102030, 0, 0xFFFF);
              const auto front = Triangles(seed);
              for (size_t i = 0; i < 16; ++i) card.DrawTriangle(front[i][0], front[i][1], front[i][2]);
              // A row per 1/w a few steps either side of each table entry's W
              // (one of them usually gives that W exactly).
              int row = 0;
              for (int e = 0; e < kFogTableSize; ++e) {
                float oow = 1.0f / FogTableIndexToW(e);
                for (int k = 0; k < 2; ++k) oow = std::nextafter(oow, 0.0f);
                for (int k = 0; k < 5; ++k, ++row, oow = std::nextafter(oow, 1.0f)) {
                  Vertex q[4] = {V(0, float(row), 1, 0x4080C0, 0, 0), V(640, float(row), 1, 0x4080C0, 700, 0),
                                 V(640, float(row + 1), 1, 0x4080C0, 700, 3),
                                 V(0, float(row + 1), 1, 0x4080C0, 0, 3)};
                  for (Vertex& v : q) {
                    v.sow *= oow;
                    v.tow *= oow;
                    v.oow = v.tmuOow = oow;
                  }
                  card.DrawPolygonVertexList(4, q);
                }
              }
              for (const Sweep& sw : sweeps) {
                Vertex q[4] = {V(0, 0, sw.w[0], 0x4080C0, 0, 0), V(640, 0, sw.w[1], 0x4080C0, 700, 0),
                               V(640, 480, sw.w[2], 0x4080C0, 700, 500), V(0, 480, sw.w[3], 0x4080C0, 0, 500)};
                card.DrawPolygonVertexList(4, q);
              }
            },
            [&] {
              std::ostringstream label;
              label << "mode " << int(mode) << " depth " << depthKind << " chroma " << chroma << " blend "
                    << blend;
              return label.str();
            },
            true);
      }
    }
  }
}

// The opaque state over a screen already taken, with single pixels made
// free again at the corners, the last column and the last row of each
// triangle's bounds, inside and outside the triangle, and none: triangles
// of many widths (to the screen's right edge) draw exactly the reference's
// pixels, with every vector unit and 1, 2 and all drawing threads.
TEST(CardDifferentialOpaque, TrianglesOverTakenPixelsMatchTheReference) {
  struct Tri {
    float x0, y0, x1, y1;  // bounds: the triangle is their lower-left half
  } tris[] = {{20, 20, 36, 40},    {50, 30, 67, 47},      {100, 10, 131, 70}, {200, 100, 233, 130},
              {300, 50, 420, 150}, {600, 200, 640, 260},  {623, 300, 640, 330}, {0, 400, 640, 480}};
  struct Free {
    float fx, fy;  // where in the bounds, 0..1
  } frees[] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0.2f, 0.9f}, {0.9f, 0.1f}, {-1, -1}};
  for (Mode mode : {Mode::kFlat, Mode::kBilinear}) {
    for (bool fog : {false, true}) {
      ExpectEveryVectorUnitMatchesTheReference(
          [&](Card& card, bool) {
            ApplyState(card, mode, 1, fog, false, false);
            card.BufferClear(0x102030, 0, 0xFFFF);
            Vertex all[4] = {V(0, 0, 5, 0x203040), V(640, 0, 5, 0x203040), V(640, 480, 5, 0x203040),
                             V(0, 480, 5, 0x203040)};
            card.DrawPolygonVertexList(4, all);
            int k = 0;
            for (const Tri& t : tris) {
              for (const Free& f : frees) {
                if (f.fx >= 0) {
                  const int px = std::min(int(t.x0 + f.fx * (t.x1 - t.x0)), int(t.x1) - 1);
                  const int py = std::min(int(t.y0 + f.fy * (t.y1 - t.y0)), int(t.y1) - 1);
                  card.MutableDepthBuffer()[size_t(py) * kW + size_t(px)] = 0xFFFF;
                }
                const uint32_t rgb = 0x102030u * uint32_t(++k);
                const float w = 2.0f + float(k);
                card.DrawTriangle(V(t.x0, t.y0, w, rgb, 0, 0), V(t.x1, t.y1, w, rgb, 90, 70),
                                  V(t.x0, t.y1, w, rgb, 0, 70));
              }
            }
          },
          [&] {
            std::ostringstream label;
            label << "mode " << int(mode) << " fog " << fog;
            return label.str();
          },
          true);
    }
  }
}

// The opaque state over a taken screen where the first free pixels of a
// triangle's bounds lie in a later row (its first, its second, its middle,
// its last): the rows before it are left out, and the ones from it on must
// still get the reference's spans and pixels. Some cases also have a lone
// free pixel outside the triangle a row earlier. Sloped edges on both sides,
// widths on either side of a vector step; 1, 2 and all drawing threads, so
// a band may start inside a triangle.
TEST(CardDifferentialOpaque, FreePixelsFromALaterRowOfTheBoundsMatchTheReference) {
  struct Case {
    int width, height, freeRow;  // freeRow < 0: counted from the bounds' last row
    bool decoy;
  };
  std::vector<Case> cases;
  for (int width : {20, 48, 110}) {
    for (int freeRow : {0, 1, 37, -1}) {
      for (bool decoy : {false, true}) cases.push_back({width, 80, freeRow, decoy});
    }
  }
  for (Mode mode : {Mode::kFlat, Mode::kPoint, Mode::kBilinear}) {
    for (bool fog : {false, true}) {
      for (bool chroma : {false, true}) {
        Scene ref;
        for (int limit = 3; limit >= 0; --limit) {
          const bool reference = limit == 3;
          Card card;
          Open(card);
          card.SetWorkerThreads(reference ? 1 : limit == 2 ? 0 : limit + 1);
          card.SetUseReference(reference);
          if (!reference) detail::SetSimdLimit(detail::SimdLimit(limit));
          ApplyState(card, mode, 1, fog, false, chroma);
          card.BufferClear(0x102030, 0, 0xFFFF);
          Vertex all[4] = {V(0, 0, 5, 0x203040), V(640, 0, 5, 0x203040), V(640, 480, 5, 0x203040),
                           V(0, 480, 5, 0x203040)};
          card.DrawPolygonVertexList(4, all);
          // One case per cell of 128 x 96 pixels: triangles of different
          // cells share no pixel.
          for (size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            const int x0 = 4 + 128 * int(k % 5), y0 = 6 + 96 * int(k / 5);
            const int row = y0 + (c.freeRow >= 0 ? c.freeRow : c.height + c.freeRow);
            // The whole free row, a little past the bounds on both sides.
            for (int px = x0 - 2; px <= x0 + c.width + 2; ++px) {
              card.MutableDepthBuffer()[size_t(row) * kW + size_t(px)] = 0xFFFF;
            }
            // Left of the top vertex, a row earlier: inside the bounds,
            // outside the triangle.
            if (c.decoy && row > y0) card.MutableDepthBuffer()[size_t(row - 1) * kW + size_t(x0)] = 0xFFFF;
            const uint32_t rgb = 0x0A1B2Cu * uint32_t(k + 1);
            const float w = 3.0f + float(k);
            const float fx = float(x0), fy = float(y0), fw = float(c.width), fh = float(c.height);
            card.DrawTriangle(V(fx + 0.6f * fw, fy, w, rgb, 40, 0), V(fx + fw, fy + fh, w, rgb, 90, 70),
                              V(fx, fy + 0.7f * fh, w, rgb, 0, 50));
          }
          Scene s;
          s.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
          s.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
          detail::SetSimdLimit(detail::SimdLimit::kWidest);
          if (reference) {
            ref = std::move(s);
            continue;
          }
          size_t colorDiff = 0, depthDiff = 0, firstDiff = 0;
          for (size_t i = 0; i < s.color.size(); ++i) {
            if (s.color[i] != ref.color[i] && colorDiff++ == 0) firstDiff = i;
            depthDiff += s.depth[i] != ref.depth[i];
          }
          EXPECT_EQ(colorDiff, 0u) << "mode " << int(mode) << " fog " << fog << " key " << chroma
                                   << " vector unit " << limit << " first at " << firstDiff % kW << ","
                                   << firstDiff / kW;
          EXPECT_EQ(depthDiff, 0u) << "mode " << int(mode) << " fog " << fog << " key " << chroma
                                   << " vector unit " << limit;
        }
      }
    }
  }
}

// Free pixels placed inside the 64-pixel steps of wide rows over a taken
// screen (at a step's first or last pixel, both ends, a run in the middle,
// neighbours across a 16-pixel boundary, lone pixels apart): the opaque
// state shades only what lies between a step's first and last free pixel,
// and must write exactly those the reference writes. Two triangles over the
// rows and over narrow ones: with the chroma key on, what the nearer one
// leaves free the one behind it fills.
TEST(CardDifferentialOpaque, FreePixelsWithinWideRowsMatchTheReference) {
  struct Pattern {
    std::vector<int> at;  // offsets from the start of a row's step
  };
  const std::vector<Pattern> patterns = {
      {{0}}, {{63}}, {{0, 63}}, {{31}}, {{15, 16}}, {{31, 32}}, {{47, 48, 49}}, {{1, 62}}, {{7, 40}},
      {{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}}, {{0, 1, 2}}};
  constexpr int kLeft = 96, kTop = 120;
  for (Mode mode : {Mode::kFlat, Mode::kPoint, Mode::kBilinear}) {
    for (bool fog : {false, true}) {
      for (bool chroma : {false, true}) {
        ExpectEveryVectorUnitMatchesTheReference(
            [&](Card& card, bool) {
              ApplyState(card, mode, 1, fog, false, chroma);
              card.BufferClear(0x102030, 0, 0xFFFF);
              Vertex all[4] = {V(0, 0, 5, 0x203040), V(640, 0, 5, 0x203040), V(640, 480, 5, 0x203040),
                               V(0, 480, 5, 0x203040)};
              card.DrawPolygonVertexList(4, all);
              // Rows far enough down the triangle that their spans hold several
              // whole steps from the left edge on; each pattern in steps 1 to 5
              // of its rows, shifted by a pixel in every other row.
              for (size_t k = 0; k < patterns.size(); ++k) {
                for (int r = 0; r < 4; ++r) {
                  const int py = 300 + int(k) * 8 + r;
                  for (int step = 1; step <= 5; ++step) {
                    for (int at : patterns[k].at) {
                      const int px = kLeft + 64 * step + at + (r & 1);
                      card.MutableDepthBuffer()[size_t(py) * kW + size_t(px)] = 0xFFFF;
                    }
                  }
                }
              }
              // Narrow ones, as far sprites are: rows shorter than a step, the
              // patterns folded into a little more than the bounds' width, so
              // some free pixels lie just past a row's end.
              const int widths[] = {20, 40, 63};
              for (int t = 0; t < 3; ++t) {
                const int x0 = 10 + 70 * t, y0 = 20;
                for (int py = y0; py < y0 + 60; ++py) {
                  for (int at : patterns[size_t(py) % patterns.size()].at) {
                    const int px = x0 + (at + py) % (widths[t] + 8);
                    card.MutableDepthBuffer()[size_t(py) * kW + size_t(px)] = 0xFFFF;
                  }
                }
              }
              for (int layer = 0; layer < 2; ++layer) {
                const uint32_t rgb = layer == 0 ? 0x4080C0u : 0xC08040u;
                const float w = 20.0f + 30.0f * float(layer);
                card.DrawTriangle(V(kLeft, kTop, w, rgb, 0, 0), V(630, 470, w, rgb, 300, 200),
                                  V(kLeft, 470, w, rgb, 0, 200));
                for (int t = 0; t < 3; ++t) {
                  const float x0 = float(10 + 70 * t), x1 = x0 + float(widths[t]);
                  card.DrawTriangle(V(x0, 20, w, rgb, 0, 0), V(x1, 80, w, rgb, 90, 70), V(x0, 80, w, rgb, 0, 70));
                }
              }
            },
            [&] {
              std::ostringstream label;
              label << "mode " << int(mode) << " fog " << fog << " key " << chroma;
              return label.str();
            },
            false);
      }
    }
  }
}

// The wide bilinear tests' texture: one mip level of palette entries, the
// key at entry 3, over a cleared frame.
void UseKeyedTexture(Card& card, int lod, int aspect, const uint32_t* palette, std::vector<uint8_t>& texels) {
  card.TexDownloadTable(0, palette);
  card.ChromakeyValue(palette[3]);
  TexInfo info{lod, lod, aspect, kTexFormatP8, texels.data()};
  card.TexDownloadMipMap(0, 0, kMipMapLevelsBoth, info);
  card.TexSource(0, 0, kMipMapLevelsBoth, info);
  card.BufferClear(0x102030, 0, 0xFFFF);
}

std::string TextureCaseLabel(int tw, int th, int depthKind, bool fog, bool chroma) {
  std::ostringstream label;
  label << tw << "x" << th << " depth " << depthKind << " fog " << fog << " key " << chroma;
  return label.str();
}

// The wide bilinear step over textures of every shape the card takes (one
// texel wide or high too, where a pixel's right or lower texels are its own
// again), with palettes over the whole colour range: quads magnified and
// minified, running past every edge of the texture and past the coordinate
// limits, with 1/w flat along the rows (as on sprites) and sloped, the
// texture's 1/w the same as the depth's or not. Opaque layers (with the key
// on, each fills what the one before left) and the translucent state's own
// W test, fog on and off: every vector unit and 1, 2 and all drawing
// threads against the reference.
TEST(CardDifferentialWideBilinear, TexturesOfEveryShapeMatchTheReference) {
  struct Shape {
    int lod, aspect;
  } shapes[] = {{kLod256, kAspect1x1}, {kLod256, kAspect8x1}, {kLod256, kAspect1x8}, {2, kAspect1x1 + 1},
                {3, kAspect1x1 - 2},   {5, kAspect1x1},       {5, kAspect8x1},       {5, kAspect1x8},
                {kLod1, kAspect1x1}};
  // In cells of a 3 x 2 grid over the screen, corners as fractions of it.
  struct Quad {
    float x0, y0, x1, y1;
    float w[4];    // corners: top left, top right, bottom right, bottom left
    float s0, s1;  // texels across, in texture widths
    float t0, t1;  // down, in texture heights
    bool ownQ;     // the texture's 1/w apart from the depth's
  } quads[] = {
      {0.02f, 0.03f, 0.98f, 0.97f, {6, 6, 6, 6}, -1.37f, 2.61f, -0.71f, 3.3f, false},
      {0.1f, 0.05f, 0.9f, 0.8f, {2, 9, 30, 4}, 0.13f, 5.9f, 7.2f, -1.4f, false},
      {0.0f, 0.2f, 1.0f, 0.6f, {3, 3, 3, 3}, 4.0f, -4.5f, 0.5f, 9.25f, true},
      {0.2f, 0.0f, 0.8f, 1.0f, {1.5f, 40, 700, 12}, -2.2f, 0.9f, -3.1f, 0.05f, true},
      {0.0f, 0.4f, 1.0f, 0.55f, {5, 5, 5, 5}, -40000.0f, 39000.0f, -20000.0f, 21000.0f, false},
      {0.0f, 0.0f, 1.0f, 1.0f, {8, 8, 8, 8}, 0.0f, 1.0f, 0.0f, 1.0f, false},
  };
  std::mt19937 rng(29);
  uint32_t palette[256];
  for (auto& c : palette) c = rng() & 0xFFFFFF;
  palette[0] = 0x000000;
  palette[1] = 0xFFFFFF;
  palette[2] = 0xFF00FF;
  int combination = 0;
  for (const Shape& shape : shapes) {
    int tw = 0, th = 0;
    ASSERT_TRUE(TextureSize(shape.lod, shape.aspect, &tw, &th));
    // Texels over the whole palette, a block of the key (entry 3) and the
    // extremes side by side.
    std::vector<uint8_t> texels(size_t(tw) * size_t(th));
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        const bool keyed = x >= tw / 4 && x < tw / 2 && y < th / 2;
        texels[size_t(y * tw + x)] = keyed ? 3 : (x + y) % 7 == 0 ? uint8_t((x + y) & 1) : uint8_t(rng());
      }
    }
    for (int depthKind : {1, 2}) {
      for (int flags = 0; flags < 4; ++flags) {
        const bool fog = (flags & 1) != 0, chroma = (flags & 2) != 0;
        const int shift = combination++;
        ExpectEveryVectorUnitMatchesTheReference(
            [&](Card& card, bool reference) {
              ApplyState(card, Mode::kBilinear, depthKind, fog, false, chroma);
              UseKeyedTexture(card, shape.lod, shape.aspect, palette, texels);
              // Two layers per cell: the second behind the first (it fills what
              // the key left), or in front of it in the own-W state.
              for (int cell = 0; cell < 6; ++cell) {
                const float cx = float(cell % 3 * 213), cy = float(cell / 3 * 240);
                const float cw = cell % 3 == 2 ? 640.0f - cx : 213.0f, ch = 240.0f;
                for (int layer = 0; layer < 2; ++layer) {
                  const Quad& q = quads[size_t(cell + layer + shift) % std::size(quads)];
                  const float depthScale = layer == 0 ? 1.0f : depthKind == 2 ? 0.6f : 1.7f;
                  const float xs[4] = {q.x0, q.x1, q.x1, q.x0}, ys[4] = {q.y0, q.y0, q.y1, q.y1};
                  const float ss[4] = {q.s0, q.s1, q.s1, q.s0}, ts[4] = {q.t0, q.t0, q.t1, q.t1};
                  const float larger = float(std::max(tw, th));
                  Vertex v[4];
                  for (int i = 0; i < 4; ++i) {
                    // The card's s and t run 0..256 over the larger side.
                    v[i] = V(cx + xs[i] * cw, cy + ys[i] * ch, q.w[i] * depthScale, 0,
                             ss[i] * float(tw) * 256.0f / larger, ts[i] * float(th) * 256.0f / larger);
                    if (q.ownQ) {
                      const float tq = 1.0f / (q.w[(i + 1) % 4] * 1.5f);
                      v[i].sow = v[i].sow / v[i].oow * tq;
                      v[i].tow = v[i].tow / v[i].oow * tq;
                      v[i].tmuOow = tq;
                    }
                  }
                  card.DrawPolygonVertexList(4, v);
                }
              }
              if (!reference) {
                EXPECT_GT(card.ExpandedTextureBuilds(), 0) << tw << "x" << th;
              }
            },
            [&] { return TextureCaseLabel(tw, th, depthKind, fog, chroma); },
            true);
      }
    }
  }
}

// Quads at one depth whose t runs down the texture only, as sprites are
// drawn (every pixel of a row reads the same texel row), beside sheared ones
// whose t also changes along the row and ones whose 1/w changes along it (as
// on walls) or only from row to row (as on floors): rows at every fraction
// of a texel, t wrapping past both ends of the texture and past the
// coordinate limits, t of exactly zero on the first row, mirrored s, depths
// so far that q x the larger side is past the float range (flat and
// sloped) and so near that W is below 1. Textures tall, wide, square and of
// one texel; key, fog, both depth states; every vector unit with 1, 2 and
// all drawing threads against the reference.
TEST(CardDifferentialWideBilinear, RowsOfOneTexelRowMatchTheReference) {
  struct Shape {
    int lod, aspect;
  } shapes[] = {{kLod256, kAspect1x1}, {kLod256, kAspect8x1}, {kLod256, kAspect1x8},
                {3, kAspect1x1},       {5, kAspect8x1},       {kLod1, kAspect1x1}};
  struct Quad {
    float x0, y0, x1, y1;  // in pixels within a 160 x 120 cell
    float w;
    float s0, s1;  // texels across, in texture widths
    float t0, t1;  // down, in texture heights
    float shear;   // t added at the right side (0: t is the same along a row)
    float wRight;  // W at the right side, as a multiple of w (1: flat)
    float wBottom = 1.0f;  // W at the bottom, as a multiple of w
  } quads[] = {
      {4.5f, 3.5f, 150.0f, 110.0f, 4.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
      {10.0f, 6.0f, 140.0f, 117.0f, 2.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
      {0.0f, 0.0f, 160.0f, 120.0f, 9.0f, -2.0f, 2.0f, -3.3f, 5.7f, 0.0f, 1.0f},
      {2.0f, 2.0f, 158.0f, 118.0f, 5.0f, 0.0f, 1.0f, -40000.0f, 40000.0f, 0.0f, 1.0f},
      {3.0f, 5.0f, 157.0f, 119.0f, 3e38f, 0.25f, 3.0f, 0.1f, 2.0f, 0.0f, 1.0f},
      {20.5f, 10.5f, 100.5f, 74.5f, 0.7f, -0.5f, 0.5f, 0.0f, -0.5f, 0.0f, 1.0f},
      {0.0f, 0.0f, 160.0f, 120.0f, 6.0f, 0.0f, 1.5f, 0.0f, 1.0f, 0.7f, 1.0f},
      {5.0f, 1.0f, 155.0f, 119.0f, 3.0f, 2.0f, -1.0f, 1.0f, -4.0f, -0.01f, 1.0f},
      {1.0f, 1.0f, 159.0f, 119.0f, 2e38f, 0.0f, 2.0f, -1.0f, 1.0f, 0.0f, 0.01f},
      {6.0f, 4.0f, 150.0f, 116.0f, 2.0f, 1.5f, -0.5f, 0.0f, 3.0f, 0.0f, 3.5f},
      {2.0f, 3.0f, 156.0f, 117.0f, 1.5f, 0.0f, 2.5f, 0.0f, 2.0f, 0.0f, 1.0f, 9.0f},
      {8.0f, 0.0f, 152.0f, 120.0f, 30.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.05f},
  };
  std::mt19937 rng(41);
  uint32_t palette[256];
  for (auto& c : palette) c = rng() & 0xFFFFFF;
  palette[0] = 0x000000;
  palette[1] = 0xFFFFFF;
  int combination = 0;
  for (const Shape& shape : shapes) {
    int tw = 0, th = 0;
    ASSERT_TRUE(TextureSize(shape.lod, shape.aspect, &tw, &th));
    // Every row differs from the next, the key (entry 3) fills whole rows
    // and blocks, the extremes lie side by side.
    std::vector<uint8_t> texels(size_t(tw) * size_t(th));
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        const bool keyed = y % 5 == 2 || (x < tw / 2 && y % 7 < 3);
        texels[size_t(y * tw + x)] = keyed ? 3 : (x + 3 * y) % 6 == 0 ? uint8_t((x + y) & 1) : uint8_t(rng());
      }
    }
    for (int depthKind : {1, 2}) {
      for (int flags = 0; flags < 4; ++flags) {
        const bool fog = (flags & 1) != 0, chroma = (flags & 2) != 0;
        const int shift = combination++;
        ExpectEveryVectorUnitMatchesTheReference(
            [&](Card& card, bool reference) {
              ApplyState(card, Mode::kBilinear, depthKind, fog, false, chroma);
              UseKeyedTexture(card, shape.lod, shape.aspect, palette, texels);
              const float larger = float(std::max(tw, th));
              const float su = float(tw) * 256.0f / larger, tu = float(th) * 256.0f / larger;
              // Two layers over a 4 x 4 grid of cells: the second behind the
              // first (it fills what the key left), or before it with the
              // own W.
              for (int layer = 0; layer < 2; ++layer) {
                for (int cell = 0; cell < 16; ++cell) {
                  const Quad& q = quads[size_t(cell + 3 * layer + shift) % std::size(quads)];
                  const float cx = float(cell % 4 * 160), cy = float(cell / 4 * 120);
                  const float w = layer == 0 ? q.w : depthKind == 2 ? q.w * 0.6f : q.w * 1.7f;
                  const float ws[4] = {w, w * q.wRight, w * q.wRight * q.wBottom, w * q.wBottom};
                  const float xs[4] = {q.x0, q.x1, q.x1, q.x0}, ys[4] = {q.y0, q.y0, q.y1, q.y1};
                  const float ss[4] = {q.s0, q.s1, q.s1, q.s0};
                  const float ts[4] = {q.t0, q.t0 + q.shear, q.t1 + q.shear, q.t1};
                  Vertex v[4];
                  for (int i = 0; i < 4; ++i) v[i] = V(cx + xs[i], cy + ys[i], ws[i], 0, ss[i] * su, ts[i] * tu);
                  card.DrawPolygonVertexList(4, v);
                }
              }
              if (!reference) {
                EXPECT_GT(card.ExpandedTextureBuilds(), 0) << tw << "x" << th;
              }
            },
            [&] { return TextureCaseLabel(tw, th, depthKind, fog, chroma); },
            true);
      }
    }
  }
}

// Sprites (one depth, t running down the texture only) over textures whose
// rows are wholly keyed, keyed but for one texel, keyed in runs that wrap
// past the right edge, or not keyed at all, each row unlike the one below,
// so that a pixel's cell is keyed only where both its texel rows are:
// sprites wide and narrow (one or two groups of eight), magnified so that
// whole rows of pixels fall in one or a few cells, minified, mirrored, less
// than a texel wide, wrapping past the texture's edges and past the
// coordinate limits, near and so far that W x the larger side is past the
// float range. A second layer fills what the key left. Then the key is
// changed to another colour and the same texture (expanded with the first
// key) drawn again. Textures from one texel to 256 wide, 32 and 64 among
// them (the widest whose row of cells is one word, and the narrowest past
// it). Opaque and blended, fog on and off, every vector unit with 1, 2 and
// all drawing threads against the reference.
TEST(CardDifferentialWideBilinear, SpriteRowsInKeyedCellsMatchTheReference) {
  struct Shape {
    int lod, aspect;
  } shapes[] = {{4, kAspect1x1}, {kLod256, kAspect1x1}, {4, kAspect8x1}, {2, kAspect1x1 + 2},
                {5, kAspect8x1}, {kLod1, kAspect1x1}, {3, kAspect1x1}, {2, kAspect8x1}};
  struct Sprite {
    float x0, y0, x1, y1;  // in pixels within a 160 x 120 cell
    float w;
    float s0, s1;  // across, in texture widths
    float t0, t1;  // down, in texture heights
  } sprites[] = {
      {4.5f, 3.5f, 150.0f, 110.0f, 4.0f, 0.0f, 1.0f, 0.0f, 1.0f},
      {30.0f, 6.0f, 37.0f, 117.0f, 2.0f, 0.1f, 0.4f, 0.0f, 2.0f},
      {10.25f, 2.0f, 26.0f, 118.0f, 3.0f, 0.6f, 1.45f, -0.5f, 1.5f},
      {0.0f, 0.0f, 160.0f, 120.0f, 6.0f, 1.0f, 0.0f, 0.25f, 3.25f},
      {20.0f, 10.0f, 80.0f, 100.0f, 5.0f, -3.2f, 4.1f, 0.0f, 5.0f},
      {3.0f, 3.0f, 157.0f, 119.0f, 7.0f, 0.4f, 0.42f, 0.0f, 4.0f},
      {2.0f, 2.0f, 158.0f, 118.0f, 5.0f, -40000.0f, 40000.0f, 0.0f, 1.0f},
      {5.0f, 1.0f, 155.0f, 119.0f, 3e38f, 0.0f, 1.0f, 0.0f, 2.0f},
      {40.5f, 20.5f, 120.5f, 90.5f, 0.6f, 0.9f, 1.3f, 0.0f, 3.0f},
      {60.0f, 0.0f, 68.0f, 120.0f, 8.0f, 0.75f, 0.2f, 0.1f, 1.1f},
  };
  std::mt19937 rng(53);
  uint32_t palette[256];
  for (auto& c : palette) c = rng() & 0xFFFFFF;
  palette[3] = 0xFF00FF;
  palette[5] = 0x00FF00;
  int combination = 0;
  for (const Shape& shape : shapes) {
    int tw = 0, th = 0;
    ASSERT_TRUE(TextureSize(shape.lod, shape.aspect, &tw, &th));
    std::vector<uint8_t> texels(size_t(tw) * size_t(th));
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        bool keyed = false;
        switch (y % 6) {
          case 0: case 5: keyed = true; break;
          case 1: keyed = x != (y * 5) % tw; break;
          case 2: keyed = (x - (y * 3) % tw + tw) % tw <= tw / 2; break;
          case 3: keyed = false; break;
          default: keyed = x < 2 || x >= tw - 2; break;
        }
        texels[size_t(y * tw + x)] = keyed ? 3 : uint8_t(rng() % 250 + 6);
      }
    }
    for (int flags = 0; flags < 8; ++flags) {
      const bool fog = (flags & 1) != 0, blend = (flags & 2) != 0, chroma = (flags & 4) != 0 || flags == 0;
      const int depthKind = flags % 3 == 0 ? 2 : 1;
      const int shift = combination++;
      ExpectEveryVectorUnitMatchesTheReference(
          [&](Card& card, bool reference) {
            ApplyState(card, Mode::kBilinear, depthKind, fog, blend, chroma);
            UseKeyedTexture(card, shape.lod, shape.aspect, palette, texels);
            const float larger = float(std::max(tw, th));
            const float su = float(tw) * 256.0f / larger, tu = float(th) * 256.0f / larger;
            // Two passes, the second with palette entry 5 as the key; in
            // each, sprites over a 4 x 4 grid of cells and a layer behind.
            for (int pass = 0; pass < 2; ++pass) {
              if (pass == 1) card.ChromakeyValue(palette[5]);
              for (int layer = 0; layer < 2; ++layer) {
                for (int cell = 0; cell < 16; ++cell) {
                  const Sprite& q = sprites[size_t(cell + 3 * layer + 5 * pass + shift) % std::size(sprites)];
                  const float cx = float(cell % 4 * 160), cy = float(cell / 4 * 120);
                  const float w = (layer == 0 ? q.w : depthKind == 2 ? q.w * 0.6f : q.w * 1.7f) *
                                  (pass == 1 ? 0.5f : 1.0f);
                  const float xs[4] = {q.x0, q.x1, q.x1, q.x0}, ys[4] = {q.y0, q.y0, q.y1, q.y1};
                  const float ss[4] = {q.s0, q.s1, q.s1, q.s0}, ts[4] = {q.t0, q.t0, q.t1, q.t1};
                  Vertex v[4];
                  for (int i = 0; i < 4; ++i) v[i] = V(cx + xs[i], cy + ys[i], w, 0, ss[i] * su, ts[i] * tu);
                  card.DrawPolygonVertexList(4, v);
                }
              }
            }
            if (!reference) {
              EXPECT_GT(card.ExpandedTextureBuilds(), 0) << tw << "x" << th;
            }
          },
          [&] {
            std::ostringstream label;
            label << TextureCaseLabel(tw, th, depthKind, fog, chroma) << " blend " << blend;
            return label.str();
          },
          true);
    }
  }
}

// Upright rectangles and their halves, as sprites facing the eye are drawn,
// with corners on pixel centres, on pixel edges and a sixteenth of a pixel
// either side of a centre: their level and vertical edges fall on a row's or
// a column's sample, or just miss it, where the top-left rule decides which
// pixels are in. Both windings, either diagonal, one half or both, from
// eight to seventy columns wide, in two overlapping layers (the second
// draws only where the first left pixels free), keyed and fogged or flat,
// with every vector unit and thread count against the reference.
TEST(CardDifferentialOpaque, UprightRectanglesOnSampleLinesMatchTheReference) {
  const float offsets[] = {0.5f, 0.0f, 0.5f - 1.0f / 16, 0.5f + 1.0f / 16};
  for (Mode mode : {Mode::kFlat, Mode::kBilinear}) {
    for (bool fog : {false, true}) {
      ExpectEveryVectorUnitMatchesTheReference(
          [&](Card& card, bool) {
            ApplyState(card, mode, 1, fog, false, mode == Mode::kBilinear);
            card.BufferClear(0x102030, 0, 0xFFFF);
            for (int layer = 0; layer < 2; ++layer) {
              const float w = layer == 0 ? 3.0f : 40.0f;
              for (int cell = 0; cell < 64; ++cell) {
                const int i = cell + 17 * layer;
                const float x0 = float(cell % 8 * 80 + 3 + 5 * layer) + offsets[i % 4];
                const float y0 = float(cell / 8 * 60 + 2 + 4 * layer) + offsets[(i / 4) % 4];
                const float x1 = x0 + float(8 + (i * 7) % 63) + offsets[(i / 3) % 4] - 0.5f;
                const float y1 = y0 + float(3 + (i * 5) % 50) + offsets[(i / 5) % 4] - 0.5f;
                const uint32_t rgb = 0x203040u + uint32_t(i) * 0x030507u;
                const Vertex a = V(x0, y0, w, rgb, 0, 0), b = V(x1, y0, w, rgb, 64, 0);
                const Vertex c = V(x1, y1, w, rgb, 64, 32), d = V(x0, y1, w, rgb, 0, 32);
                const bool otherDiagonal = (i / 2) % 2 != 0, reversed = (i / 7) % 2 != 0;
                const int halves = 1 + (i / 11) % 3;  // the first, the second or both
                const Vertex* tris[2][3] = {{&a, &b, otherDiagonal ? &d : &c},
                                            {otherDiagonal ? &b : &a, &c, &d}};
                for (int h = 0; h < 2; ++h) {
                  if ((halves & (1 << h)) == 0) continue;
                  const Vertex* const* t = tris[h];
                  if (reversed) {
                    card.DrawTriangle(*t[0], *t[2], *t[1]);
                  } else {
                    card.DrawTriangle(*t[0], *t[1], *t[2]);
                  }
                }
              }
            }
          },
          [&] {
            std::ostringstream label;
            label << "mode " << int(mode) << " fog " << fog;
            return label.str();
          },
          true);
    }
  }
}

// Runs of free pixels of every length from 1 to 70 over a taken screen:
// from every offset in a 64-pixel step, ending at the right edge or just
// before it, across the row's last 64 pixels, each with a lone free pixel
// some way after it. Over them two layers of triangles reaching past both
// screen edges, the nearer with a vertex so far that its own depth there is
// the free value (those pixels stay free for the layer behind), and narrow
// ones against the right edge. Every vector unit with one, two and all
// drawing threads against the reference.
void FreeRuns(Card& card) {
  uint16_t* depth = card.MutableDepthBuffer();
  for (int py = 8; py < 472; ++py) {
    const int length = 1 + py % 70;
    int start;
    switch (py % 3) {
      case 0: start = 640 - length - (py / 3) % 20; break;
      case 1: start = (py * 37) % (640 - length); break;
      default: start = std::max(0, 576 - py % 50); break;
    }
    for (int x = start; x < start + length && x < 640; ++x) depth[size_t(py) * kW + size_t(x)] = 0xFFFF;
    const int lone = start + length + 5 + (py * 13) % 90;
    if (lone < 640) depth[size_t(py) * kW + size_t(lone)] = 0xFFFF;
  }
}

Scene DrawOverFreeRuns(bool reference, int threads, int limit, Mode mode, bool fog, bool chroma,
                       void (*freePixels)(Card&) = FreeRuns) {
  Card card;
  Open(card);
  card.SetWorkerThreads(threads);
  card.SetUseReference(reference);
  if (!reference) detail::SetSimdLimit(detail::SimdLimit(limit));
  ApplyState(card, mode, 1, fog, false, chroma);
  card.BufferClear(0x102030, 0, 0xFFFF);
  Vertex all[4] = {V(0, 0, 5, 0x203040), V(640, 0, 5, 0x203040), V(640, 480, 5, 0x203040),
                   V(0, 480, 5, 0x203040)};
  card.DrawPolygonVertexList(4, all);
  freePixels(card);
  for (int layer = 0; layer < 2; ++layer) {
    const uint32_t rgb = layer == 0 ? 0x4080C0u : 0xC08040u;
    const float w = 4.0f + 30.0f * float(layer), far = layer == 0 ? 90000.0f : w;
    Vertex q[4] = {V(-3, 4, w, rgb, 0, 0), V(643, 4, w, rgb, 250, 10), V(643, 476, far, rgb, 240, 200),
                   V(-3, 476, w, rgb, 5, 190)};
    card.DrawPolygonVertexList(4, q);
    for (int k = 0; k < 6; ++k) {
      const float width = float(5 + 13 * k), top = float(20 + 75 * k);
      card.DrawTriangle(V(640 - width, top, w, rgb, 0, 0), V(641, top + 60, w, rgb, 60, 70),
                        V(640 - width, top + 60, w, rgb, 0, 70));
    }
  }
  Scene s;
  s.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
  s.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
  detail::SetSimdLimit(detail::SimdLimit::kWidest);
  return s;
}

TEST(CardDifferentialOpaque, RunsOfFreePixelsOfEveryLengthMatchTheReference) {
  for (Mode mode : {Mode::kFlat, Mode::kPoint, Mode::kBilinear}) {
    for (bool fog : {false, true}) {
      for (bool chroma : {false, true}) {
        const Scene ref = DrawOverFreeRuns(true, 1, 0, mode, fog, chroma);
        for (int threads : {1, 2, 0}) {
          for (int limit = 0; limit < 3; ++limit) {
            const Scene s = DrawOverFreeRuns(false, threads, limit, mode, fog, chroma);
            const FrameDifference d = Differences(s, ref);
            EXPECT_EQ(d.color, 0u) << "mode " << int(mode) << " fog " << fog << " key " << chroma
                                     << " threads " << threads << " vector unit " << limit << " first at "
                                     << d.first % kW << "," << d.first / kW;
            EXPECT_EQ(d.depth, 0u) << "mode " << int(mode) << " fog " << fog << " key " << chroma
                                     << " threads " << threads << " vector unit " << limit;
          }
        }
      }
    }
  }
}

// Groups of free pixels one after another along a row, each a set step
// from the first pixel of the one before: 63 (inside the 64 pixels a run
// reaches, so the two are one run), 64 (the first pixel the next look must
// find), 65 and more. Groups of 1 to 64 pixels, from various first columns,
// some rows shifted to end at the right edge (where the looks read the
// row's last 64 pixels).
void FreeGroupsAfterRuns(Card& card) {
  uint16_t* depth = card.MutableDepthBuffer();
  const int steps[] = {63, 64, 65, 66, 70, 96, 127, 128, 129};
  const int lengths[] = {1, 2, 5, 16, 31, 48, 63, 64};
  for (int py = 8; py < 472; ++py) {
    const int k = py - 8;
    const int step = steps[size_t(k) % std::size(steps)];
    const int length = std::min(lengths[size_t(k / 9) % std::size(lengths)], step - 1);
    int start = (k * 29) % 200;
    if (k % 4 == 3) {
      // The last group's last pixel on the row's last column.
      const int groups = (639 - length + 1 - start) / step + 1;
      start = 640 - length - (groups - 1) * step;
    }
    for (int g = start; g < 640; g += step) {
      for (int x = g; x < g + length && x < 640; ++x) depth[size_t(py) * kW + size_t(x)] = 0xFFFF;
    }
  }
}

TEST(CardDifferentialOpaque, FreePixelsRightAfterARunsReachMatchTheReference) {
  for (Mode mode : {Mode::kFlat, Mode::kPoint, Mode::kBilinear}) {
    for (bool fog : {false, true}) {
      for (bool chroma : {false, true}) {
        const Scene ref = DrawOverFreeRuns(true, 1, 0, mode, fog, chroma, FreeGroupsAfterRuns);
        for (int threads : {1, 2, 0}) {
          for (int limit = 0; limit < 3; ++limit) {
            const Scene s = DrawOverFreeRuns(false, threads, limit, mode, fog, chroma, FreeGroupsAfterRuns);
            const FrameDifference d = Differences(s, ref);
            EXPECT_EQ(d.color, 0u) << "mode " << int(mode) << " fog " << fog << " key " << chroma
                                     << " threads " << threads << " vector unit " << limit << " first at "
                                     << d.first % kW << "," << d.first / kW;
            EXPECT_EQ(d.depth, 0u) << "mode " << int(mode) << " fog " << fog << " key " << chroma
                                     << " threads " << threads << " vector unit " << limit;
          }
        }
      }
    }
  }
}

// --- opaque layers over depth pieces found taken -----------------------------
// The opaque state's scans remember which 64-pixel pieces of each depth row
// they found without a free pixel. Whatever may put the free value back into
// such a piece between opaque layers must make the next layer read them
// again. Each case: two opaque layers over the whole screen (the second's
// scans find every piece taken), then the case's event, then opaque layers
// over the same pixels: short full-width bands (set up by the drawing
// thread), tall triangles whose first rows are taken, and the whole screen.

// Depths the cases draw with: the free value (the opaque state's bias, the
// clear's depth) and the W that gives it, and the two layers' W.
constexpr uint16_t kTakenFree = 4096;  // DepthFromW(2)
constexpr float kTakenFreeW = 2.0f;

// Pixels the events put the free value back into: at the first and last
// pixel of pieces, inside them, in the first and last piece of a row.
const std::vector<std::pair<int, int>>& TakenSpots() {
  static const std::vector<std::pair<int, int>> spots = [] {
    std::vector<std::pair<int, int>> s;
    const int rows[] = {3, 37, 121, 250, 411, 476};
    const int columns[] = {0, 5, 63, 64, 130, 255, 256, 400, 575, 600, 638};
    for (size_t r = 0; r < std::size(rows); ++r) {
      for (size_t c = 0; c < std::size(columns); ++c) {
        if ((r + c) % 3 != 0) s.push_back({columns[c], rows[r]});
      }
    }
    return s;
  }();
  return spots;
}

void OpaqueLayerState(Card& card, Mode mode, bool fog, uint16_t free) {
  ApplyState(card, mode, 1, fog, false, false);
  card.DepthBiasLevel(int16_t(free));
}

void TakenScreen(Card& card, float w, uint32_t rgb) {
  Vertex q[4] = {V(-2, -2, w, rgb, 0, 0), V(642, -2, w, rgb, 250, 10), V(642, 482, w, rgb, 240, 200),
                 V(-2, 482, w, rgb, 5, 190)};
  card.DrawPolygonVertexList(4, q);
}

// A quad of one colour over [x0, x1) x [y0, y1) at one W in the state set.
void DepthQuad(Card& card, float x0, float y0, float x1, float y1, float w, uint32_t rgb) {
  Vertex q[4] = {V(x0, y0, w, rgb), V(x1, y0, w, rgb), V(x1, y1, w, rgb), V(x0, y1, w, rgb)};
  card.DrawPolygonVertexList(4, q);
}

// The free value's W drawn at every spot through a state that writes its
// own depth (3x3 quads, the small triangles' kernels where the state has
// them), and one wider quad along a spot row.
void WriteFreeAtSpots(Card& card, bool ownTest) {
  card.ChromakeyMode(false);
  card.FogMode(Fog::kDisable);
  card.AlphaBlendFunction(BlendFactor::kOne, BlendFactor::kZero, BlendFactor::kOne, BlendFactor::kZero);
  card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kConstant,
                    CombineOther::kConstant, false);
  card.ConstantColorValue(0xFF336699u);
  card.DepthMask(true);
  if (ownTest) {
    card.DepthBufferMode(DepthBuffering::kWBuffer);
    card.DepthBufferFunction(CompareFunction::kLess);
    card.DepthBiasLevel(0);
  } else {
    card.DepthBufferMode(DepthBuffering::kWBufferCompareToBias);
    card.DepthBufferFunction(CompareFunction::kAlways);
  }
  for (const auto& [x, y] : TakenSpots()) {
    DepthQuad(card, float(x) - 0.5f, float(y) - 0.5f, float(x) + 2.5f, float(y) + 2.5f, kTakenFreeW, 0);
  }
  DepthQuad(card, 100.0f, 300.0f, 190.0f, 302.0f, kTakenFreeW, 0);
}

void WriteFreeThroughTheBuffer(Card& card, uint16_t free) {
  uint16_t* depth = card.MutableDepthBuffer();
  for (const auto& [x, y] : TakenSpots()) depth[size_t(y) * kW + size_t(x)] = free;
  depth[size_t(300) * kW + 150] = free;
}

struct TakenPiecesCase {
  const char* name;
  uint16_t free;  // the free value of the layers before the event
  // After the two layers, with the opaque state set; leaves the opaque
  // state the next layers draw in (`mode`, `fog`; `reference`: the
  // reference card's run).
  std::function<void(Card&, bool reference, Mode mode, bool fog)> event;
  uint16_t freeAfter = 0;  // the next layers' free value (0: `free`)
};

struct TwoBuffers {
  Scene back, front;
};

TwoBuffers DrawOverTakenPieces(const TakenPiecesCase& tc, bool reference, int threads, int limit, Mode mode,
                               bool fog) {
  Card card;
  Open(card);
  card.SetWorkerThreads(threads);
  card.SetUseReference(reference);
  if (!reference) detail::SetSimdLimit(detail::SimdLimit(limit));
  OpaqueLayerState(card, mode, fog, tc.free);
  card.BufferClear(0x102030, 0, tc.free);
  // Where the event changes the free value, the first layer's own depth is
  // the value after it (the second layer finds those pieces taken before).
  TakenScreen(card, tc.freeAfter != 0 ? 8.0f : 5.0f, 0x4080C0);
  TakenScreen(card, 7.0f, 0xC08040);
  // A short one, set up by the thread that draws it from the state the
  // card keeps for such triangles: the next short ones after the event find
  // that state again.
  DepthQuad(card, -2.0f, 100.0f, 642.0f, 106.0f, 7.0f, 0xC08040);
  tc.event(card, reference, mode, fog);
  const uint32_t rgb = 0x30A050;
  for (int y : {3, 37, 121, 250, 411, 476}) {
    DepthQuad(card, -2.0f, float(y) - 3.5f, 642.0f, float(y) + 4.5f, 3.0f, rgb);
    card.DrawTriangle(V(30, float(y) - 60, 4, rgb, 0, 0), V(600, float(y) + 30, 4, rgb, 200, 90),
                      V(30, float(y) + 30, 4, rgb, 0, 90));
  }
  DepthQuad(card, 98.0f, 296.0f, 200.0f, 306.0f, 3.0f, rgb);
  TakenScreen(card, 6.0f, 0x802060);
  TwoBuffers b;
  for (Scene* s : {&b.back, &b.front}) {
    const Buffer which = s == &b.back ? Buffer::kBack : Buffer::kFront;
    s->color.assign(card.ColorBuffer(which), card.ColorBuffer(which) + kW * 480);
    s->depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
  }
  detail::SetSimdLimit(detail::SimdLimit::kWidest);
  return b;
}

TEST(CardDifferentialOpaque, LayersAfterWhatMayFreeTakenPiecesMatchTheReference) {
  const std::vector<TakenPiecesCase> cases = {
      {"an own-depth layer writing the free value", kTakenFree,
       [](Card& card, bool, Mode mode, bool fog) {
         WriteFreeAtSpots(card, true);
         OpaqueLayerState(card, mode, fog, kTakenFree);
       }},
      {"a bias-mode layer passing every pixel", kTakenFree,
       [](Card& card, bool, Mode mode, bool fog) {
         WriteFreeAtSpots(card, false);
         OpaqueLayerState(card, mode, fog, kTakenFree);
       }},
      {"the free value written through the depth buffer", kTakenFree,
       [](Card& card, bool, Mode, bool) { WriteFreeThroughTheBuffer(card, kTakenFree); }},
      {"a clear", kTakenFree,
       [](Card& card, bool, Mode, bool) { card.BufferClear(0x405060, 0, kTakenFree); }},
      {"a clear of the colours only, then a write", kTakenFree,
       [](Card& card, bool, Mode, bool) {
         card.DepthMask(false);
         card.BufferClear(0x405060, 0, 0);
         card.DepthMask(true);
         WriteFreeThroughTheBuffer(card, kTakenFree);
       }},
      {"a swap, then a write", kTakenFree,
       [](Card& card, bool, Mode, bool) {
         card.BufferSwap(0);
         WriteFreeThroughTheBuffer(card, kTakenFree);
       }},
      {"drawing into the front buffer after an own-depth layer", kTakenFree,
       [](Card& card, bool, Mode mode, bool fog) {
         WriteFreeAtSpots(card, true);
         OpaqueLayerState(card, mode, fog, kTakenFree);
         card.RenderBuffer(Buffer::kFront);
       }},
      {"another free value", kTakenFree,
       [](Card& card, bool, Mode mode, bool fog) { OpaqueLayerState(card, mode, fog, DepthFromW(8.0f)); },
       DepthFromW(8.0f)},
      {"an own-depth layer drawn by the reference", kTakenFree,
       [](Card& card, bool reference, Mode mode, bool fog) {
         card.SetUseReference(true);
         WriteFreeAtSpots(card, true);
         OpaqueLayerState(card, mode, fog, kTakenFree);
         card.SetUseReference(reference);
       }},
      {"new drawing threads, then an own-depth layer", kTakenFree,
       [](Card& card, bool, Mode mode, bool fog) {
         card.SetWorkerThreads(card.WorkerThreads() == 1 ? 2 : 1);
         WriteFreeAtSpots(card, true);
         OpaqueLayerState(card, mode, fog, kTakenFree);
       }},
      {"the surface opened again", 0xFFFF,
       [](Card& card, bool, Mode mode, bool fog) {
         const int threads = card.WorkerThreads();
         Open(card);
         card.SetWorkerThreads(threads);
         OpaqueLayerState(card, mode, fog, 0xFFFF);
       }},
  };
  for (const TakenPiecesCase& tc : cases) {
    for (Mode mode : {Mode::kFlat, Mode::kBilinear}) {
      for (bool fog : {false, true}) {
        const TwoBuffers ref = DrawOverTakenPieces(tc, true, 1, 0, mode, fog);
        for (int threads : {1, 2, 0}) {
          for (int limit = 0; limit < 3; ++limit) {
            const TwoBuffers s = DrawOverTakenPieces(tc, false, threads, limit, mode, fog);
            for (const bool back : {true, false}) {
              const FrameDifference d = back ? Differences(s.back, ref.back) : Differences(s.front, ref.front);
              EXPECT_EQ(d.color + d.depth, 0u)
                  << tc.name << (back ? ", back" : ", front") << " buffer: mode " << int(mode) << " fog " << fog
                  << " threads " << threads << " vector unit " << limit << ": " << d.color << " colours, "
                  << d.depth << " depths differ, the first at " << d.first % kW << "," << d.first / kW;
            }
          }
        }
      }
    }
  }
}

// Layers of small triangles (grids of cells of a few sizes, jittered, both
// windings, W varying per vertex so that the depth tests go both ways),
// tall and short narrow ones, and narrow ones against the right and bottom
// edges: the narrow-triangle paths of every vector unit against the
// reference, in one colour per triangle and textured, in both depth states.
std::vector<std::array<Vertex, 3>> SmallTriangles(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.45f, 0.45f), wd(1.0f, 3000.0f), st(-200.0f, 400.0f);
  auto vert = [&](float x, float y, uint32_t rgb) {
    Vertex v = V(x + jitter(rng), y + jitter(rng), wd(rng), rgb);
    v.tmuOow = (rng() & 7) == 0 ? 1.0f / wd(rng) : v.oow;
    v.sow = st(rng) * v.tmuOow;
    v.tow = st(rng) * v.tmuOow;
    return v;
  };
  std::vector<std::array<Vertex, 3>> tris;
  // Cells of up to 23 pixels, as distant sprites are; the last layer runs
  // past the screen's right edge.
  for (int cell : {3, 5, 8, 9, 14, 23}) {
    for (int layer = 0; layer < 3; ++layer) {
      const float x0 = float(-cell / 2 + layer * 235), y0 = float(-cell / 2 + layer * 150);
      for (float y = y0; y < y0 + 130; y += float(cell)) {
        for (float x = x0; x < x0 + 170; x += float(cell)) {
          const uint32_t rgb = rng() & 0xFFFFFF;
          const float c = float(cell);
          tris.push_back({vert(x, y, rgb), vert(x + c, y, rgb), vert(x + c, y + c, rgb)});
          tris.push_back({vert(x, y, rgb), vert(x, y + c, rgb), vert(x + c, y + c, rgb)});
        }
      }
    }
  }
  std::uniform_real_distribution<float> px(-4.0f, 644.0f), py(-4.0f, 484.0f), width(0.5f, 8.0f),
      height(0.5f, 480.0f);
  // A few wide ones over them, for the textured spans.
  for (int i = 0; i < 6; ++i) {
    const uint32_t rgb = rng() & 0xFFFFFF;
    tris.push_back({vert(px(rng), py(rng), rgb), vert(px(rng), py(rng), rgb), vert(px(rng), py(rng), rgb)});
  }
  for (int i = 0; i < 300; ++i) {
    const float x = i % 3 == 0 ? 640.0f - width(rng) : px(rng);
    const float y = i % 5 == 0 ? 480.0f - width(rng) : py(rng);
    const float h = i % 2 == 0 ? height(rng) : width(rng);
    const uint32_t rgb = rng() & 0xFFFFFF;
    tris.push_back({vert(x, y, rgb), vert(x + width(rng), y + h * 0.5f, rgb), vert(x, y + h, rgb)});
  }
  // Narrow on the screen but reaching far past its left or right edge and
  // above and below it: their edge values run far past 32 bits.
  std::uniform_real_distribution<float> reach(2000.0f, 9000.0f), tip(0.5f, 7.5f);
  for (int i = 0; i < 12; ++i) {
    const uint32_t rgb = rng() & 0xFFFFFF;
    const float far = reach(rng), up = -reach(rng), down = 480.0f + reach(rng);
    const float x = i % 2 == 0 ? tip(rng) : 640.0f - tip(rng);
    const float out = i % 2 == 0 ? -far : 640.0f + far;
    tris.push_back({vert(out, up, rgb), vert(x, py(rng), rgb), vert(out, down, rgb)});
  }
  return tris;
}

// A 256x256 texture (its coordinates need no scaling), as the bound one.
void BindLargeTexture(Card& card) {
  static std::vector<uint8_t> texels = [] {
    std::vector<uint8_t> t(256 * 256);
    std::mt19937 rng(11);
    for (auto& b : t) b = uint8_t(rng());
    return t;
  }();
  TexInfo info{kLod256, kLod256, kAspect1x1, kTexFormatP8, texels.data()};
  card.TexDownloadMipMap(0, 0, kMipMapLevelsBoth, info);
  card.TexSource(0, 0, kMipMapLevelsBoth, info);
}

TEST(CardDifferentialSmall, SmallAndNarrowTrianglesMatchTheReferenceWithEveryVectorUnit) {
  struct Case {
    Mode mode;
    bool largeTexture;
    bool blend;
  } cases[] = {{Mode::kFlat, false, false},     {Mode::kBilinear, false, false},
               {Mode::kBilinear, true, false},  {Mode::kFlat, false, true},
               {Mode::kBilinear, true, true}};
  for (const Case& c : cases) {
    const Mode mode = c.mode;
    for (int depthKind : {1, 2, 3}) {
      for (bool chroma : {false, true}) {
        const uint32_t seed = 77 + uint32_t(depthKind) * 2 + uint32_t(chroma) + 10 * uint32_t(mode) +
                              100 * uint32_t(c.largeTexture) + 1000 * uint32_t(c.blend);
        const auto tris = SmallTriangles(seed);
        ExpectEveryVectorUnitMatchesTheReference(
            [&](Card& card, bool) {
              ApplyState(card, mode, depthKind == 3 ? 2 : depthKind, false, c.blend, chroma);
              // The translucent state's other test: less or equal.
              if (depthKind == 3) card.DepthBufferFunction(CompareFunction::kLessEqual);
              if (c.largeTexture) BindLargeTexture(card);
              card.BufferClear(0x102030, 0, 0xFFFF);
              for (const auto& t : tris) card.DrawTriangle(t[0], t[1], t[2]);
              // Reading the buffers draws what is queued: still under the limit.
            },
            [&] {
              std::ostringstream label;
              label << "mode " << int(mode) << " large texture " << c.largeTexture << " blend " << c.blend
                    << " depth " << depthKind << " chroma " << chroma;
              return label.str();
            });
      }
    }
  }
}

// The opaque state over layers of small triangles: a layer on the same
// grid again (every pixel taken: its triangles are dropped before their
// planes are set up), one shifted by part of a cell (a few pixels of many
// triangles still free) and grids against the screen's right edge, with
// every vector unit and one, two and all drawing threads.
TEST(CardDifferentialSmall, OpaqueLayersOverTakenPixelsMatchTheReference) {
  std::vector<std::array<Vertex, 3>> tris;
  auto grid = [&](float x0, float y0, float x1, float y1, float cell, uint32_t rgb, float w) {
    for (float y = y0; y + cell <= y1; y += cell) {
      for (float x = x0; x + cell <= x1; x += cell) {
        tris.push_back({V(x, y, w, rgb, x, y), V(x + cell, y, w, rgb, x + cell, y),
                        V(x + cell, y + cell, w, rgb, x + cell, y + cell)});
        tris.push_back({V(x, y, w, rgb, x, y), V(x + cell, y + cell, w, rgb, x + cell, y + cell),
                        V(x, y + cell, w, rgb, x, y + cell)});
      }
    }
  };
  grid(40, 40, 240, 200, 8, 0x203040, 5.0f);
  grid(40, 40, 240, 200, 8, 0x405060, 3.0f);   // all taken
  // Free only in their first row, first column, last column.
  grid(40, 39, 240, 199, 8, 0x506070, 3.0f);
  grid(39, 40, 239, 200, 8, 0x506071, 3.0f);
  grid(41, 40, 241, 200, 8, 0x506072, 3.0f);
  grid(44, 43, 260, 210, 8, 0x607080, 2.0f);   // partly free
  grid(40.5f, 100.25f, 232, 180, 6, 0x8090A0, 4.0f);
  grid(600, 300, 640, 380, 8, 0xA0B0C0, 6.0f);  // up to the right edge
  grid(603, 302, 640, 380, 7, 0xC0D0E0, 6.0f);
  for (Mode mode : {Mode::kFlat, Mode::kBilinear}) {
    std::vector<uint32_t> refColor;
    std::vector<uint16_t> refDepth;
    for (int run = 0; run < 1 + 3 * 3; ++run) {
      const bool reference = run == 0;
      const int limit = (run - 1) % 3, threads = run < 1 ? 1 : (run - 1) / 3 == 2 ? 0 : (run - 1) / 3 + 1;
      Card card;
      Open(card);
      card.SetWorkerThreads(threads);
      card.SetUseReference(reference);
      if (!reference) detail::SetSimdLimit(detail::SimdLimit(limit));
      ApplyState(card, mode, 1, false, false, false);
      BindLargeTexture(card);
      card.BufferClear(0x102030, 0, 0xFFFF);
      for (const auto& t : tris) card.DrawTriangle(t[0], t[1], t[2]);
      const uint32_t* color = card.ColorBuffer(Buffer::kBack);
      const uint16_t* depth = card.DepthBuffer();
      detail::SetSimdLimit(detail::SimdLimit::kWidest);
      if (reference) {
        refColor.assign(color, color + kW * 480);
        refDepth.assign(depth, depth + kW * 480);
        continue;
      }
      const FrameDifference d = Differences(color, depth, refColor.data(), refDepth.data());
      EXPECT_EQ(d.color, 0u) << "mode " << int(mode) << " vector unit " << limit << " threads " << threads;
      EXPECT_EQ(d.depth, 0u) << "mode " << int(mode) << " vector unit " << limit << " threads " << threads;
    }
  }
}

// The translucent depth state (own W, less or less-or-equal, written) over
// layers of small triangles on pixel corners: grids of 8x8 cells and of odd
// sizes, starting off the bands' first rows (so a band holds an odd number
// of a triangle's rows), against the right and bottom edges, each layer
// nearer than the one before over part of the screen and farther over the
// rest, and one layer at the depth of the one before (equal depths pass only
// less-or-equal). Untextured and textured: the texture is drawn from the
// palette first and from its expanded copy once that is made. Every vector
// unit, one, two and all drawing threads, against the reference.
TEST(CardDifferentialSmall, TranslucentLayersOfSmallTrianglesMatchTheReference) {
  std::vector<std::array<Vertex, 3>> tris;
  auto grid = [&](float x0, float y0, float x1, float y1, float cell, float near, float far) {
    for (float y = y0; y + cell <= y1; y += cell) {
      for (float x = x0; x + cell <= x1; x += cell) {
        // W runs from `near` at the left edge to `far` at the right; one
        // colour per cell.
        const uint32_t rgb = (uint32_t(x) * 0x010203u ^ uint32_t(y) * 0x030201u) & 0xFFFFFF;
        auto v = [&](float px, float py) {
          const float w = near + (far - near) * px / float(kW);
          return V(px, py, w, rgb, px * 0.7f + py * 0.2f, py * 0.9f - px * 0.1f);
        };
        tris.push_back({v(x, y), v(x + cell, y), v(x + cell, y + cell)});
        tris.push_back({v(x, y), v(x + cell, y + cell), v(x, y + cell)});
      }
    }
  };
  grid(0, 3, 320, 203, 8, 40.0f, 80.0f);
  grid(0, 3, 320, 203, 8, 30.0f, 90.0f);   // nearer on the left, farther on the right
  grid(0, 3, 320, 203, 8, 30.0f, 90.0f);   // the same depths again
  grid(4, 5, 316, 197, 7, 20.0f, 60.0f);
  grid(2, 1, 300, 181, 5, 10.0f, 100.0f);
  grid(600, 400, 640, 480, 8, 20.0f, 30.0f);  // up to the right and bottom edges
  grid(603, 437, 640, 480, 6, 15.0f, 25.0f);
  for (Mode mode : {Mode::kFlat, Mode::kBilinear}) {
    for (CompareFunction compare : {CompareFunction::kLess, CompareFunction::kLessEqual}) {
      for (bool chroma : {false, true}) {
        if (chroma && mode == Mode::kFlat) continue;
        std::vector<uint32_t> refColor;
        std::vector<uint16_t> refDepth;
        for (int run = 0; run < 1 + 3 * 3; ++run) {
          const bool reference = run == 0;
          const int limit = (run - 1) % 3,
                    threads = run < 1 ? 1 : (run - 1) / 3 == 2 ? 0 : (run - 1) / 3 + 1;
          Card card;
          Open(card);
          card.SetWorkerThreads(threads);
          card.SetUseReference(reference);
          if (!reference) detail::SetSimdLimit(detail::SimdLimit(limit));
          ApplyState(card, mode, 2, false, false, chroma);
          card.DepthBufferFunction(compare);
          BindLargeTexture(card);
          card.BufferClear(0x102030, 0, 0xFFFF);
          for (const auto& t : tris) card.DrawTriangle(t[0], t[1], t[2]);
          const uint32_t* color = card.ColorBuffer(Buffer::kBack);
          const uint16_t* depth = card.DepthBuffer();
          detail::SetSimdLimit(detail::SimdLimit::kWidest);
          if (reference) {
            refColor.assign(color, color + kW * 480);
            refDepth.assign(depth, depth + kW * 480);
            continue;
          }
          const FrameDifference d = Differences(color, depth, refColor.data(), refDepth.data());
          EXPECT_EQ(d.color, 0u) << "mode " << int(mode) << " compare " << int(compare) << " chroma "
                                   << chroma << " vector unit " << limit << " threads " << threads;
          EXPECT_EQ(d.depth, 0u) << "mode " << int(mode) << " compare " << int(compare) << " chroma "
                                   << chroma << " vector unit " << limit << " threads " << threads;
        }
      }
    }
  }
}

// The reference's frame, then AVX2 and the widest vector unit with one and
// two drawing threads, each from cleared buffers in a state made by
// `setState` (after the case's mode, depth kind and key, the large texture
// bound) and drawn by `draw`: every run's frame must be the reference's.
// A bilinear frame must have expanded its texture once.
struct SmallStateCase {
  Mode mode;
  int depthKind;  // as ApplyState's, 3: the own-W less-or-equal test
  bool chroma;
};

void ExpectSmallRunsMatchTheReference(const SmallStateCase& sc, const std::function<void(Card&)>& setState,
                                      const std::function<void(Card&)>& draw, const std::string& label) {
  Scene ref;
  for (int run = 0; run < 5; ++run) {
    const bool reference = run == 0;
    const int threads = run <= 2 ? 1 : 2;
    const detail::SimdLimit limit = run % 2 == 1 ? detail::SimdLimit::kAvx2 : detail::SimdLimit::kWidest;
    Card card;
    Open(card);
    card.SetWorkerThreads(threads);
    card.SetUseReference(reference);
    if (!reference) detail::SetSimdLimit(limit);
    ApplyState(card, sc.mode, sc.depthKind == 3 ? 2 : sc.depthKind, false, false, sc.chroma);
    if (sc.depthKind == 3) card.DepthBufferFunction(CompareFunction::kLessEqual);
    BindLargeTexture(card);
    if (sc.mode == Mode::kFlat) {
      card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kConstant,
                        CombineOther::kConstant, false);
    }
    setState(card);
    card.BufferClear(0x102030, 0, 0xFFFF);
    // A line across the screen draws nothing but counts its bounds
    // towards the texture's expanded copy, which the small ones then use.
    card.DrawTriangle(V(0, 0, 1.0f), V(640, 480, 1.0f), V(320, 240, 1.0f));
    draw(card);
    Scene s;
    s.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
    s.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
    detail::SetSimdLimit(detail::SimdLimit::kWidest);
    if (reference) {
      ref = std::move(s);
      continue;
    }
    if (sc.mode == Mode::kBilinear) {
      EXPECT_EQ(card.ExpandedTextureBuilds(), 1) << label;
    }
    const FrameDifference d = Differences(s, ref);
    EXPECT_EQ(d.color + d.depth, 0u)
        << "mode " << int(sc.mode) << " depth " << sc.depthKind << " chroma " << sc.chroma << label
        << " threads " << threads << " vector unit " << int(limit) << " first at " << d.first % kW << ","
        << d.first / kW;
  }
}

// Small triangles at the limits of the one-pass path for them (at most
// eight columns; spans up to 256 pixels; a block of eight columns inside the
// screen) and just past them, each case drawn several times over itself so
// that the depth tests see nearer, farther and equal depths: in the
// opaque state, both translucent tests, one colour and bilinear (with the
// filter chosen per triangle between point sampling and bilinear, and
// texture W apart from depth W), with the chroma key, against the reference
// with the AVX2 and widest vector units and one and two drawing threads.
TEST(CardDifferentialSmall, TrianglesAtTheLimitsOfTheOnePassPathMatchTheReference) {
  struct Case {
    const char* name;
    float x, y;           // first vertex
    float dx1, dy1, dx2, dy2;  // the others from it
  } cases[] = {
      {"eight columns", 16, 16, 8, 0, 8, 8},
      {"eight columns, the other half", 16, 16, 8, 8, 0, 8},
      {"nine columns", 40.5f, 16, 8.5f, 0, 8.5f, 8.5f},
      {"pixel centres", 60.5f, 20.5f, 8, 0, 8, 8},
      {"one row", 80, 20.2f, 7.5f, 0.4f, 1, 0.5f},
      {"last eight columns", 632, 30, 8, 0, 8, 8},
      {"past the right edge", 635, 40, 7, 0, 7, 7},
      {"tall and thin", 100, 10, 7, 250, 0, 250},
      {"just too tall", 120, 10, 7, 258, 0, 258},
      {"odd rows across bands", 140, 5, 5, 7, 0, 11},
      {"one pixel", 160.2f, 7.3f, 0.8f, 0.1f, 0.3f, 0.9f},
      {"clipped at the top left", -3, -2, 8, 0, 8, 7},
      {"clipped at the bottom", 180, 476, 6, 0, 6, 9},
      {"far off screen, narrow on it", -4000, 100, 4004, 30, 4001, 300},
      {"zero area", 200, 20, 4, 4, 8, 8},
  };
  std::vector<std::array<Vertex, 3>> tris;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> wd(2.0f, 300.0f), st(-100.0f, 500.0f);
  for (const Case& c : cases) {
    for (int layer = 0; layer < 4; ++layer) {
      auto v = [&](float x, float y) {
        // The last layer at the depths of the one before it.
        Vertex out = V(x, y, layer == 3 ? 50.0f : wd(rng), uint32_t(rng()) & 0xFFFFFF, st(rng), st(rng));
        if (layer == 2) {
          out.tmuOow = 1.0f / wd(rng);
          out.sow = st(rng) * out.tmuOow;
          out.tow = st(rng) * out.tmuOow;
        }
        return out;
      };
      tris.push_back({v(c.x, c.y), v(c.x + c.dx1, c.y + c.dy1), v(c.x + c.dx2, c.y + c.dy2)});
    }
  }
  // Planes that overflow: the triangle is dropped whole.
  Vertex high = V(300, 40, 1.0f), low = V(302, 40, 1.0f);
  high.oow = 3.0e38f;
  low.oow = -3.0e38f;
  tris.push_back({high, low, V(302, 42, 1.0f)});
  struct StateCase {
    Mode mode;  // kFlat: the constant colour
    int depthKind;  // 1 opaque, 2 translucent less, 3 translucent less-or-equal
    bool chroma;
    bool mixedFilter;  // point sampled when minifying, bilinear when magnifying
  } states[] = {{Mode::kFlat, 1, false, false},     {Mode::kFlat, 2, false, false},
                {Mode::kFlat, 3, true, false},      {Mode::kBilinear, 1, false, false},
                {Mode::kBilinear, 2, false, false}, {Mode::kBilinear, 3, true, false},
                {Mode::kBilinear, 2, false, true},  {Mode::kBilinear, 1, true, true}};
  for (const StateCase& sc : states) {
    ExpectSmallRunsMatchTheReference(
        {sc.mode, sc.depthKind, sc.chroma},
        [&](Card& card) {
          if (sc.mixedFilter) card.TexFilterMode(0, TextureFilter::kPointSampled, TextureFilter::kBilinear);
        },
        [&](Card& card) {
          for (const auto& t : tris) card.DrawTriangle(t[0], t[1], t[2]);
        },
        std::string(" mixed filter ") + (sc.mixedFilter ? "1" : "0"));
  }
}

// Small triangles whose blocks hold few pixels to draw, so that the one-pass
// path shades two blocks in one vector: slivers slanting across their
// eight columns at many slopes (short, and tall enough to run through
// several groups of 32 rows), both windings, small cells at odd positions,
// and in the opaque state grids drawn over a scatter of taken pixels, so
// that a block's free pixels are any pattern. One colour and bilinear (the
// texture W apart from the depth W on some), both translucent tests, with
// and without depth writes, with the chroma key; the AVX2 and widest vector
// units, one and two drawing threads, against the reference.
TEST(CardDifferentialSmall, SparseBlocksSharedInOneVectorMatchTheReference) {
  std::vector<std::array<Vertex, 3>> tris;
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> wd(2.0f, 400.0f), st(-300.0f, 300.0f), jitter(0.0f, 1.0f);
  auto v = [&](float x, float y, bool ownTextureW) {
    Vertex out = V(x, y, wd(rng), uint32_t(rng()) & 0xFFFFFF, st(rng), st(rng));
    if (ownTextureW) {
      out.tmuOow = 1.0f / wd(rng);
      out.sow = st(rng) * out.tmuOow;
      out.tow = st(rng) * out.tmuOow;
    }
    return out;
  };
  float x = 4;
  for (float height : {3.0f, 7.5f, 8.0f, 13.0f, 40.0f, 70.0f, 130.0f, 250.0f}) {
    for (float width : {0.6f, 1.3f, 2.5f}) {
      for (int wind = 0; wind < 2; ++wind) {
        const float y = 10.0f + 7.0f * jitter(rng), x0 = x + jitter(rng);
        const bool own = (rng() & 3) == 0;
        // From the top left to the bottom right of eight columns, or back.
        const float run = wind == 0 ? 7.0f : -7.0f, start = wind == 0 ? x0 : x0 + 7.0f;
        tris.push_back({v(start, y, own), v(start + width, y, own), v(start + run + width, y + height, own)});
        tris.push_back({v(start, y, own), v(start + run + width, y + height, own), v(start + run, y + height, own)});
        x += 10.0f;
        if (x > 620.0f) x = 4;
      }
    }
  }
  // Cells of 3 to 7 pixels at odd positions, over the slivers and beside them.
  for (int i = 0; i < 400; ++i) {
    const float cell = 3.0f + float(i % 5), cx = 20.0f + float(i % 40) * 15.0f + jitter(rng),
                cy = 270.0f + float(i / 40) * 19.0f + jitter(rng);
    const bool own = i % 7 == 0;
    tris.push_back({v(cx, cy, own), v(cx + cell, cy + jitter(rng), own), v(cx + cell * jitter(rng), cy + cell, own)});
  }
  // A scatter of taken pixels (one-pixel triangles), then grids of 8x8 cells
  // over them: in the opaque state only the pixels left free are drawn.
  std::vector<std::array<Vertex, 3>> scatter, grid;
  for (int i = 0; i < 3000; ++i) {
    const float px = float(rng() % 640), py = float(rng() % 480);
    scatter.push_back({v(px, py, false), v(px + 1, py, false), v(px, py + 1, false)});
  }
  for (float gy = 0; gy + 8 <= 480; gy += 8) {
    for (float gx = 0; gx + 8 <= 640; gx += 16) {
      const bool own = (rng() & 7) == 0;
      grid.push_back({v(gx, gy, own), v(gx + 8, gy, own), v(gx + 8, gy + 8, own)});
      grid.push_back({v(gx, gy, own), v(gx + 8, gy + 8, own), v(gx, gy + 8, own)});
    }
  }
  struct StateCase {
    Mode mode;      // kFlat: the constant colour
    int depthKind;  // 1 opaque, 2 translucent less, 3 translucent less-or-equal
    bool chroma;
    bool depthWrites;
  } states[] = {{Mode::kFlat, 1, false, true},     {Mode::kBilinear, 1, false, true},
                {Mode::kBilinear, 1, true, true},  {Mode::kFlat, 2, false, true},
                {Mode::kBilinear, 2, false, true}, {Mode::kBilinear, 3, true, true},
                {Mode::kBilinear, 2, false, false}};
  for (const StateCase& sc : states) {
    ExpectSmallRunsMatchTheReference(
        {sc.mode, sc.depthKind, sc.chroma}, [](Card&) {},
        [&](Card& card) {
          if (sc.depthKind == 1) {
            for (const auto& t : scatter) card.DrawTriangle(t[0], t[1], t[2]);
            for (const auto& t : grid) card.DrawTriangle(t[0], t[1], t[2]);
          }
          // Drawn twice: the second time over the depths of the first.
          for (int pass = 0; pass < 2; ++pass) {
            card.DepthMask(sc.depthWrites || pass == 0);
            for (const auto& t : tris) card.DrawTriangle(t[0], t[1], t[2]);
          }
        },
        std::string(" depth writes ") + (sc.depthWrites ? "1" : "0"));
  }
}

// Small bilinear triangles whose texture W plane equals the depth W plane
// in all but one term: only along the rows (the first vertex on a row of
// pixel centres, the texture W apart at the vertex below it), only along
// the columns (on a column of centres, apart at the vertex beside it), or
// only in its value (W values exact in a few bits, the texture's a constant
// step on). A path that takes the depth W for the texture's where any term
// differs reads other texels. The opaque state and both translucent tests,
// with the AVX2 and widest vector units, one and two threads, against the
// reference.
TEST(CardDifferentialSmall, TextureWApartFromTheDepthWInOneTermMatchesTheReference) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> wd(2.0f, 400.0f), st(-300.0f, 300.0f);
  std::uniform_int_distribution<int> steps(8, 400);
  enum Apart { kRows, kColumns, kValue };
  auto vertex = [&](float x, float y, float oow, float tmuOow) {
    Vertex v = V(x, y, 1.0f);
    v.oow = oow;
    v.tmuOow = tmuOow;
    v.sow = st(rng) * tmuOow;
    v.tow = st(rng) * tmuOow;
    return v;
  };
  std::vector<std::array<Vertex, 3>> tris;
  for (int i = 0; i < 600; ++i) {
    const Apart apart = Apart(i % 3);
    const float x = float(8 + (i % 50) * 12), y = float(8 + (i / 50) * 36);
    const float size = 3.0f + float(i % 5);
    float w[3], q[3];
    for (int k = 0; k < 3; ++k) {
      w[k] = 1.0f / wd(rng);
      q[k] = w[k];
    }
    std::array<Vertex, 3> t;
    if (apart == kValue) {
      // Multiples of 1/1024 and a step of 1/64: every difference exact.
      for (int k = 0; k < 3; ++k) {
        w[k] = float(steps(rng)) / 1024.0f;
        q[k] = w[k] + 1.0f / 64.0f;
      }
      t = {vertex(x, y, w[0], q[0]), vertex(x + size, y + 1, w[1], q[1]), vertex(x + 1, y + size, w[2], q[2])};
    } else if (apart == kRows) {
      q[2] = 1.0f / wd(rng);
      t = {vertex(x + 0.5f, y + 0.5f, w[0], q[0]), vertex(x + 0.5f + size, y + 0.5f, w[1], q[1]),
           vertex(x + 1.5f, y + 0.5f + size, w[2], q[2])};
    } else {
      q[1] = 1.0f / wd(rng);
      t = {vertex(x + 0.5f, y + 0.5f, w[0], q[0]), vertex(x + 0.5f + size, y + 1.5f, w[1], q[1]),
           vertex(x + 0.5f, y + 0.5f + size, w[2], q[2])};
    }
    // Both windings.
    if (i % 2 == 1) std::swap(t[1], t[2]);
    tris.push_back(t);
  }
  for (int depthKind : {1, 2, 3}) {
    ExpectSmallRunsMatchTheReference(
        {Mode::kBilinear, depthKind, false}, [](Card&) {},
        [&](Card& card) {
          for (const auto& t : tris) card.DrawTriangle(t[0], t[1], t[2]);
        },
        " texture W apart in one term");
  }
}

// Small triangles in pairs, the second at every offset from the first
// within a few pixels (so that their pixels share blocks, rows and pixels,
// or are only neighbours), at depths nearer, farther and equal; among them
// triangles taller than one chunk of rows and wider ones for the general
// path, and between pairs a read of the buffers, a lock whose pointer is
// written through, a palette change, a depth-mask change, a clear and a
// switch of the render buffer. A path that draws a small triangle late (or
// lets the next one pass it) must still give, at every read and at the end,
// the reference's pixels: one colour and bilinear, the opaque state and both
// translucent tests, with the AVX2 and widest vector units, one and two
// drawing threads.
struct PairStep {
  enum Kind { kTriangle, kRead, kLockWrite, kPalette, kDepthMask, kClear, kFront, kBack };
  Kind kind = kTriangle;
  std::array<Vertex, 3> tri{};
  int x = 0, y = 0;
};

std::vector<PairStep> PairSteps() {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> wd(2.0f, 400.0f), st(-300.0f, 300.0f), jitter(0.0f, 0.9f);
  auto v = [&](float x, float y, float w) {
    return V(x, y, w, uint32_t(rng()) & 0xFFFFFF, st(rng), st(rng));
  };
  // Cells of 8 pixels split either way, a sliver, a short wide one and one
  // of up to 9 columns and 31 rows, from (x, y).
  auto shape = [&](int kind, float x, float y, float w) -> std::array<Vertex, 3> {
    const float w2 = (rng() & 1) ? w : wd(rng);
    switch (kind) {
      case 0: return {v(x, y, w), v(x, y + 8, w2), v(x + 8, y + 8, w)};
      case 1: return {v(x, y, w), v(x + 8, y, w2), v(x + 8, y + 8, w)};
      case 2: return {v(x, y, w), v(x + 1.5f, y, w2), v(x + 7.0f, y + 11.0f, w)};
      case 3: return {v(x, y + 3, w), v(x + 8, y, w2), v(x + 7.5f, y + 4, w)};
      default: return {v(x + jitter(rng), y, w), v(x + 8.5f, y + 2, w2), v(x + 3, y + 31.0f, w)};
    }
  };
  std::vector<PairStep> steps;
  auto tri = [&](const std::array<Vertex, 3>& t) {
    PairStep step;
    step.tri = t;
    steps.push_back(step);
  };
  auto mark = [&](PairStep::Kind kind, int x = 0, int y = 0) {
    PairStep step;
    step.kind = kind;
    step.x = x;
    step.y = y;
    steps.push_back(step);
  };
  float ox = 12, oy = 12;
  int pair = 0;
  for (int dy : {-9, -8, -3, -1, 0, 1, 2, 7, 8, 30}) {
    for (int dx = -9; dx <= 9; ++dx) {
      const float x = ox + jitter(rng), y = oy + jitter(rng);
      const float w = wd(rng);
      // The second nearer, farther or at the same depth.
      const float w2 = pair % 3 == 0 ? w * 0.5f : pair % 3 == 1 ? w * 2.0f : w;
      tri(shape(int(rng() % 5), x, y, w));
      tri(shape(int(rng() % 5), x + float(dx), y + float(dy), w2));
      switch (pair % 11) {
        case 2: mark(PairStep::kRead, int(x) + 2, int(y) + 6); break;
        case 4: mark(PairStep::kLockWrite, int(x) + 1, int(y) + 7); break;
        case 5: mark(PairStep::kPalette); break;
        case 7: mark(PairStep::kDepthMask); break;
        case 8:
          // Taller than one chunk of the one-pass path's rows, then wider
          // than that path takes, over the pair.
          tri({v(x, y, w), v(x + 6, y + 40, w), v(x - 1, y + 45, w)});
          tri({v(x - 6, y, w2), v(x + 14, y + 3, w2), v(x + 4, y + 9, w2)});
          break;
        case 9: mark(PairStep::kFront); break;
        case 10: mark(PairStep::kBack); break;
        default: break;
      }
      ++pair;
      ox += 32;
      if (ox > 600) {
        ox = 12 + float(pair % 4) * 3;
        oy += 42;
      }
      if (oy > 420) oy = 12 + float(pair % 5);
      // Half-way: a clear, then the rest over it.
      if (pair == 95) mark(PairStep::kClear);
    }
  }
  return steps;
}

TEST(CardDifferentialSmall, PairsAtEveryOffsetWithReadsAndChangesBetweenMatchTheReference) {
  const std::vector<PairStep> steps = PairSteps();
  struct StateCase {
    Mode mode;      // kFlat: the constant colour
    int depthKind;  // 1 opaque, 2 translucent less, 3 translucent less-or-equal
    bool chroma;
  } states[] = {{Mode::kBilinear, 2, false}, {Mode::kFlat, 2, false}, {Mode::kBilinear, 3, true},
                {Mode::kFlat, 3, false},     {Mode::kBilinear, 1, false}, {Mode::kFlat, 1, false}};
  for (const StateCase& sc : states) {
    std::vector<uint32_t> refReads;
    Scene refBack, refFront;
    for (int run = 0; run < 4; ++run) {
      const bool reference = run == 0;
      const int threads = run == 3 ? 2 : 1;
      const detail::SimdLimit limit = run == 1 ? detail::SimdLimit::kAvx2 : detail::SimdLimit::kWidest;
      Card card;
      Open(card);
      card.SetWorkerThreads(threads);
      card.SetUseReference(reference);
      if (!reference) detail::SetSimdLimit(limit);
      ApplyState(card, sc.mode, sc.depthKind == 3 ? 2 : sc.depthKind, false, false, sc.chroma);
      if (sc.depthKind == 3) card.DepthBufferFunction(CompareFunction::kLessEqual);
      BindLargeTexture(card);
      if (sc.mode == Mode::kFlat) {
        card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kConstant,
                          CombineOther::kConstant, false);
      }
      card.BufferClear(0x102030, 0, 0xFFFF);
      // Counts towards the texture's expanded copy (see
      // ExpectSmallRunsMatchTheReference); draws nothing.
      card.DrawTriangle(V(0, 0, 1.0f), V(640, 480, 1.0f), V(320, 240, 1.0f));
      std::vector<uint32_t> reads;
      bool mask = true;
      uint32_t paletteSeed = 1;
      for (const PairStep& step : steps) {
        switch (step.kind) {
          case PairStep::kTriangle: card.DrawTriangle(step.tri[0], step.tri[1], step.tri[2]); break;
          case PairStep::kRead: {
            // A few pixels of the pair just drawn, colour and depth.
            const uint32_t* color = card.ColorBuffer(Buffer::kBack);
            const uint16_t* depth = card.DepthBuffer();
            for (int r = -8; r < 16; ++r) {
              for (int c = -3; c < 12; ++c) {
                const size_t at = size_t(std::clamp(step.y + r, 0, 479)) * kW + size_t(std::clamp(step.x + c, 0, kW - 1));
                reads.push_back(color[at]);
                reads.push_back(depth[at]);
              }
            }
            break;
          }
          case PairStep::kLockWrite: {
            LfbInfo info;
            ASSERT_TRUE(card.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false, &info));
            uint32_t* base = static_cast<uint32_t*>(info.base);
            for (int c = 0; c < 6; ++c) base[size_t(step.y) * kW + size_t(step.x + c)] = 0xFEDCBA;
            card.LfbUnlock(LfbLockType::kWriteOnly, Buffer::kBack);
            break;
          }
          case PairStep::kPalette: {
            uint32_t palette[256];
            ++paletteSeed;
            for (int i = 0; i < 256; ++i) palette[i] = (uint32_t(i) * 0x3F1F0Fu * paletteSeed) & 0xFFFFFF;
            card.TexDownloadTable(0, palette);
            break;
          }
          case PairStep::kDepthMask:
            mask = !mask;
            card.DepthMask(mask);
            break;
          case PairStep::kClear: card.BufferClear(0x203040, 0, 0xFFFF); break;
          case PairStep::kFront: card.RenderBuffer(Buffer::kFront); break;
          case PairStep::kBack: card.RenderBuffer(Buffer::kBack); break;
        }
      }
      Scene back, front;
      back.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
      back.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
      front.color.assign(card.ColorBuffer(Buffer::kFront), card.ColorBuffer(Buffer::kFront) + kW * 480);
      front.depth = back.depth;
      detail::SetSimdLimit(detail::SimdLimit::kWidest);
      if (reference) {
        refReads = std::move(reads);
        refBack = std::move(back);
        refFront = std::move(front);
        continue;
      }
      const std::string label = "mode " + std::to_string(int(sc.mode)) + " depth " +
                                 std::to_string(sc.depthKind) + " threads " + std::to_string(threads) +
                                 " vector unit " + std::to_string(int(limit));
      ASSERT_EQ(reads.size(), refReads.size());
      size_t readsDiffer = 0;
      for (size_t i = 0; i < reads.size(); ++i) readsDiffer += reads[i] != refReads[i];
      EXPECT_EQ(readsDiffer, 0u) << label;
      const FrameDifference d = Differences(back, refBack);
      EXPECT_EQ(d.color + d.depth, 0u) << label << " back, first at " << d.first % kW << "," << d.first / kW;
      const FrameDifference f = Differences(front, refFront);
      EXPECT_EQ(f.color, 0u) << label << " front, first at " << f.first % kW << "," << f.first / kW;
    }
  }
}

// A run of small triangles drawn at once, a change, and another run over
// the first: the second run must see the change (state, tables, texels,
// target, a queued clear, a swap, new workers), not what the first run
// found.
// The back buffer's colour and depth, and the front's colour with the same
// depth.
void TakeBackAndFront(const Card& card, Scene out[2]) {
  out[0].color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
  out[0].depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
  out[1].color.assign(card.ColorBuffer(Buffer::kFront), card.ColorBuffer(Buffer::kFront) + kW * 480);
  out[1].depth = out[0].depth;
}

// The card's back (colour and depth) and front (colour) are the reference's.
void ExpectBackAndFrontMatch(const Card& card, const Scene ref[2], const std::string& label) {
  Scene got[2];
  TakeBackAndFront(card, got);
  const FrameDifference d = Differences(got[0], ref[0]);
  EXPECT_EQ(d.color + d.depth, 0u) << label << " back, first at " << d.first % kW << "," << d.first / kW;
  const FrameDifference f = Differences(got[1], ref[1]);
  EXPECT_EQ(f.color, 0u) << label << " front, first at " << f.first % kW << "," << f.first / kW;
}

// One thread, the fast path or the reference, the state of `mode` over the
// large texture, cleared, and the texture's expanded copy already made (the
// first triangle counts towards it and draws nothing).
void OpenForSmallRuns(Card& card, Mode mode, bool reference) {
  Open(card);
  card.SetWorkerThreads(1);
  card.SetUseReference(reference);
  ApplyState(card, mode, 2, false, false, false);
  BindLargeTexture(card);
  if (mode == Mode::kFlat) {
    card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kConstant,
                      CombineOther::kConstant, false);
  }
  card.BufferClear(0x102030, 0, 0xFFFF);
  card.DrawTriangle(V(0, 0, 1.0f), V(640, 480, 1.0f), V(320, 240, 1.0f));
}

TEST(CardDifferentialSmall, ChangesBetweenRunsOfSmallTrianglesMatchTheReference) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> px(4.0f, 300.0f), py(4.0f, 230.0f), wd(2.0f, 300.0f),
      st(-250.0f, 250.0f);
  auto run = [&] {
    std::vector<std::array<Vertex, 3>> tris;
    for (int i = 0; i < 400; ++i) {
      const float x = px(rng), y = py(rng), w = wd(rng);
      auto v = [&](float vx, float vy) { return V(vx, vy, w, uint32_t(rng()) & 0xFFFFFF, st(rng), st(rng)); };
      tris.push_back({v(x, y), v(x + 8, y + 1), v(x + 2, y + 8)});
    }
    return tris;
  };
  const std::vector<std::array<Vertex, 3>> first = run(), second = run();
  static std::vector<uint8_t> otherTexels = [] {
    std::vector<uint8_t> t(256 * 256);
    std::mt19937 r(12);
    for (auto& b : t) b = uint8_t(r());
    return t;
  }();
  struct Change {
    const char* name;
    std::function<void(Card&)> apply;
  } changes[] = {
      {"palette", [](Card& c) {
         uint32_t palette[256];
         for (int i = 0; i < 256; ++i) palette[i] = (uint32_t(255 - i) * 0x010305u) & 0xFFFFFF;
         c.TexDownloadTable(0, palette);
       }},
      {"texels", [](Card& c) {
         TexInfo info{kLod256, kLod256, kAspect1x1, kTexFormatP8, otherTexels.data()};
         c.TexDownloadMipMap(0, 0, kMipMapLevelsBoth, info);
       }},
      {"texture source", [](Card& c) {
         TexInfo info{kLod256, kLod256, kAspect1x1, kTexFormatP8, otherTexels.data()};
         c.TexDownloadMipMap(0, 1u << 20, kMipMapLevelsBoth, info);
         c.TexSource(0, 1u << 20, kMipMapLevelsBoth, info);
       }},
      {"depth mask", [](Card& c) { c.DepthMask(false); }},
      {"depth function", [](Card& c) { c.DepthBufferFunction(CompareFunction::kGreater); }},
      {"constant colour", [](Card& c) { c.ConstantColorValue(0x80336699); }},
      {"front buffer", [](Card& c) { c.RenderBuffer(Buffer::kFront); }},
      {"clear", [](Card& c) { c.BufferClear(0x405060, 0, 0xFFFF); }},
      {"clear without depth", [](Card& c) {
         c.DepthMask(false);
         c.BufferClear(0x605040, 0, 0);
         c.DepthMask(true);
       }},
      {"swap", [](Card& c) { c.BufferSwap(1); }},
      {"lock written", [](Card& c) {
         LfbInfo info;
         if (!c.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false, &info)) return;
         uint32_t* base = static_cast<uint32_t*>(info.base);
         for (int y = 0; y < 240; y += 3) {
           for (int x = 0; x < 310; ++x) base[size_t(y) * kW + size_t(x)] = 0xABCDEF;
         }
         c.LfbUnlock(LfbLockType::kWriteOnly, Buffer::kBack);
       }},
      {"two threads", [](Card& c) { c.SetWorkerThreads(2); }},
      {"new workers", [](Card& c) { c.SetWorkerThreads(1); }},
      {"reopened", [](Card& c) {
         c.LibraryShutdown();
         Open(c);
         c.SetWorkerThreads(1);
         ApplyState(c, Mode::kBilinear, 2, false, false, false);
         BindLargeTexture(c);
         c.BufferClear(0x102030, 0, 0xFFFF);
       }},
  };
  for (const Mode mode : {Mode::kBilinear, Mode::kFlat}) {
    for (const Change& change : changes) {
      Scene ref[2];
      for (int pass = 0; pass < 2; ++pass) {
        const bool reference = pass == 0;
        Card card;
        OpenForSmallRuns(card, mode, reference);
        card.Finish();  // nothing queued: the runs are drawn at once
        for (const auto& t : first) card.DrawTriangle(t[0], t[1], t[2]);
        change.apply(card);
        if (mode == Mode::kFlat && std::string(change.name) == "reopened") {
          card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kConstant,
                            CombineOther::kConstant, false);
        }
        for (const auto& t : second) card.DrawTriangle(t[0], t[1], t[2]);
        if (reference) {
          TakeBackAndFront(card, ref);
          continue;
        }
        ExpectBackAndFrontMatch(card, ref, std::string(change.name) + " mode " + std::to_string(int(mode)));
      }
    }
  }
}

// Frames of small triangles on one thread: each opens with a clear (after a
// swap, a lock, a change of target or of the depth mask) whose bands are
// drawn only as the first layer reaches them, so the first layer's
// triangles, drawn at once, must find their bands cleared and the later
// bands still owing. Triangles across band edges, tall ones over several
// bands, wide and off-screen ones among them.
TEST(CardDifferentialSmall, FirstLayersAfterQueuedClearsMatchTheReference) {
  std::mt19937 rng(44);
  std::uniform_real_distribution<float> px(-6.0f, 636.0f), py(-6.0f, 476.0f), wd(2.0f, 300.0f),
      st(-250.0f, 250.0f);
  std::uniform_int_distribution<int> shape(0, 15);
  auto layer = [&](int count) {
    std::vector<std::array<Vertex, 3>> tris;
    for (int i = 0; i < count; ++i) {
      const float x = px(rng), w = wd(rng);
      // Mostly on band edges (rows 8k - 3 .. 8k + 3).
      const float y = shape(rng) < 10 ? float(8 * (int(py(rng)) / 8)) - 3.0f + float(shape(rng) % 7) : py(rng);
      auto v = [&](float vx, float vy) { return V(vx, vy, w, uint32_t(rng()) & 0xFFFFFF, st(rng), st(rng)); };
      switch (shape(rng)) {
        case 0: tris.push_back({v(x, y), v(x + 7, y + 30), v(x + 1, y + 41)}); break;    // over several bands
        case 1: tris.push_back({v(x, y), v(x + 40, y + 3), v(x + 5, y + 9)}); break;     // too wide
        case 2: tris.push_back({v(x - 700, y), v(x - 690, y + 4), v(x - 695, y + 9)}); break;  // off screen
        default: tris.push_back({v(x, y), v(x + 8, y + 1), v(x + 2, y + 8)}); break;
      }
    }
    return tris;
  };
  std::vector<std::vector<std::array<Vertex, 3>>> layers;
  for (int i = 0; i < 6; ++i) layers.push_back(layer(1500));
  struct Opening {
    const char* name;
    std::function<void(Card&, int frame)> apply;
  } openings[] = {
      {"clear", [](Card& c, int) { c.BufferClear(0x405060, 0, 0xFFFF); }},
      {"swap, clear", [](Card& c, int) {
         c.BufferSwap(1);
         c.BufferClear(0x304050, 0, 0xFFFF);
       }},
      {"clear, two clears", [](Card& c, int frame) {
         c.BufferClear(0x203040, 0, 0xFFFF);
         c.BufferClear(0x102030 + uint32_t(frame), 0, 0xFFFF);
       }},
      {"clear without depth", [](Card& c, int) {
         c.DepthMask(false);
         c.BufferClear(0x605040, 0, 0);
         c.DepthMask(true);
       }},
      {"clear, lock written", [](Card& c, int) {
         c.BufferClear(0x506070, 0, 0xFFFF);
         LfbInfo info;
         if (!c.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false, &info)) return;
         uint32_t* base = static_cast<uint32_t*>(info.base);
         for (int y = 5; y < 470; y += 7) {
           for (int x = 0; x < 640; x += 3) base[size_t(y) * kW + size_t(x)] = 0xABCDEF;
         }
         c.LfbUnlock(LfbLockType::kWriteOnly, Buffer::kBack);
       }},
      {"front buffer cleared", [](Card& c, int frame) {
         c.RenderBuffer(frame % 2 == 0 ? Buffer::kFront : Buffer::kBack);
         c.BufferClear(0x708090, 0, 0xFFFF);
       }},
  };
  for (const Mode mode : {Mode::kBilinear, Mode::kFlat}) {
    for (const Opening& opening : openings) {
      Scene ref[2];
      for (int pass = 0; pass < 2; ++pass) {
        const bool reference = pass == 0;
        Card card;
        OpenForSmallRuns(card, mode, reference);
        card.Finish();
        for (int frame = 0; frame < 3; ++frame) {
          opening.apply(card, frame);
          for (const auto& t : layers[size_t(2 * frame)]) card.DrawTriangle(t[0], t[1], t[2]);
          for (const auto& t : layers[size_t(2 * frame + 1)]) card.DrawTriangle(t[0], t[1], t[2]);
        }
        if (reference) {
          TakeBackAndFront(card, ref);
          continue;
        }
        ExpectBackAndFrontMatch(card, ref, std::string(opening.name) + " mode " + std::to_string(int(mode)));
      }
    }
  }
}

// --- drawing threads --------------------------------------------------------

// A full-screen flat quad in one colour, over cleared buffers.
void FillScreen(Card& card, uint32_t rgb) {
  OpaqueState(card);
  FlatQuad(card, 0, 0, float(kW), float(kScreenHeight), 10.0f, rgb);
}

TEST(CardWorkers, EveryReaderWaitsForQueuedDrawing) {
  struct Case {
    const char* name;
    uint32_t (*read)(Card& card, HeadlessDisplay& display);
  } cases[] = {
      {"colour buffer", [](Card& c, HeadlessDisplay&) { return c.ColorBuffer(Buffer::kBack)[kW * 479 + 639]; }},
      {"mutable colour buffer",
       [](Card& c, HeadlessDisplay&) { return c.MutableColorBuffer(Buffer::kBack)[kW * 240 + 320]; }},
      {"depth buffer", [](Card& c, HeadlessDisplay&) { return uint32_t(c.DepthBuffer()[kW * 479]); }},
      {"lock",
       [](Card& c, HeadlessDisplay&) {
         LfbInfo info;
         if (!c.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false, &info)) {
           return 0u;
         }
         uint32_t v = static_cast<const uint32_t*>(info.base)[kW * 300 + 10];
         c.LfbUnlock(LfbLockType::kWriteOnly, Buffer::kBack);
         return v;
       }},
      {"region read",
       [](Card& c, HeadlessDisplay&) {
         uint16_t px = 0;
         c.Finish();  // the front buffer: nothing was drawn there
         c.BufferSwap(1);
         c.LfbReadRegion(Buffer::kFront, 600, 400, 1, 1, 2, &px);
         return uint32_t(px);
       }},
      {"swap", [](Card& c, HeadlessDisplay& d) {
         c.BufferSwap(1);
         return d.PresentCount() == 1 ? d.LastFrame()[kW * 470 + 630] : 0u;
       }},
  };
  const uint32_t expected[] = {0x336699u, 0x336699u, DepthFromW(10.0f), 0x336699u,
                               uint32_t((0x33 >> 3) << 11 | (0x66 >> 2) << 5 | (0x99 >> 3)),
                               0x336699u};
  int i = 0;
  for (const Case& c : cases) {
    HeadlessDisplay display;
    Card card;
    gWorkerThreads = 4;
    Open(card, &display);
    gWorkerThreads = 1;
    FillScreen(card, 0x336699);
    EXPECT_EQ(c.read(card, display), expected[i++]) << c.name;
  }
}

TEST(CardWorkers, DrawingWhileLockedIsDoneAtOnce) {
  Card card;
  Open(card);
  card.SetWorkerThreads(4);
  OpaqueState(card);
  LfbInfo info;
  ASSERT_TRUE(card.LfbLock(LfbLockType::kWriteOnly, Buffer::kBack, kLfbWriteMode888, 0, false,
                           &info));
  FlatQuad(card, 0, 0, 64, 64, 10.0f, 0x0A0B0C);
  // Read through the lock's own pointer, as 2-D code does: nothing may still
  // be on its way.
  EXPECT_EQ(static_cast<const uint32_t*>(info.base)[kW * 20 + 20], 0x0A0B0Cu);
  static_cast<uint32_t*>(info.base)[kW * 30 + 30] = 0xFFFFFF;  // a cursor pixel
  card.LfbUnlock(LfbLockType::kWriteOnly, Buffer::kBack);
  FlatQuad(card, 0, 0, 64, 64, 5.0f, 0x111111);  // the opaque state keeps what is there
  EXPECT_EQ(Back(card, 30, 30), 0xFFFFFFu);
  EXPECT_EQ(Back(card, 20, 20), 0x0A0B0Cu);
}

// A long frame of small translucent triangles with the palette and the fog
// table changing between them (as the chroma-key substitution does for
// every polygon), a texture download and a clear half-way: far more
// commands and table and texture copies than the queue holds at once.
// Blending makes the result depend on the order of every triangle at every
// pixel.
Scene LongFrame(int threads, bool reference) {
  Card card;
  Open(card);
  card.SetWorkerThreads(threads);
  card.SetUseReference(reference);
  ApplyState(card, Mode::kBilinear, 2, true, true, false);
  card.BufferClear(0x102030, 0, 0xFFFF);
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> px(0.0f, 630.0f), py(0.0f, 470.0f), d(1.0f, 9.0f);
  std::vector<uint8_t> texels(64 * 32);
  for (int i = 0; i < 12000; ++i) {
    float x = px(rng), y = py(rng);
    Vertex a = V(x, y, 2.0f + float(i % 50), 0, 0, 0);
    Vertex b = V(x + d(rng), y + d(rng), 3.0f, 0, 90, 10);
    Vertex c = V(x + d(rng) - 4.0f, y + d(rng), 4.0f, 0, 20, 80);
    card.DrawTriangle(a, b, c);
    // A palette change after every triangle in the first half; in the
    // second, rarer ones, long enough for the filter's palette-colour copies
    // of the texture to be made and replaced while drawing is queued.
    if (i < 6000 || i % 300 == 0) {
      uint32_t entries[16] = {};
      entries[i % 16] = uint32_t(rng()) & 0xFFFFFF;
      card.TexDownloadTablePartial(0, entries, i % 16, i % 16);
    }
    if (i % 97 == 0) {
      uint8_t table[kFogTableSize];
      for (int k = 0; k < kFogTableSize; ++k) table[k] = uint8_t((k * (i % 7 + 1)) & 255);
      card.FogTable(table);
    }
    if (i == 6000) {
      for (auto& t : texels) t = uint8_t(rng() & 15);
      TexInfo info{kLod256 + 2, kLod256 + 2, kAspect1x1 - 1, kTexFormatP8, texels.data()};
      card.TexDownloadMipMap(0, 4096, 3, info);
      card.BufferClear(0x204060, 0, 0xFFFF);
    }
  }
  Scene s;
  s.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
  s.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
  return s;
}

TEST(CardWorkers, LongFramesWithChangingTablesMatchTheReference) {
  const Scene ref = LongFrame(1, true);
  for (int threads : {1, 2, 0}) {
    const Scene s = LongFrame(threads, false);
    EXPECT_TRUE(s.color == ref.color) << threads << " threads";
    EXPECT_TRUE(s.depth == ref.depth) << threads << " threads";
  }
}

// Small triangles (set up by the threads that draw them) with the render
// state changing between them, and large ones (set up as they are queued)
// among them: every small triangle must be drawn under the state it was
// given in, and in its place in the order. Blending and the own-W test make
// the result depend on both; triangles drawn again over themselves make it
// depend on the depth test's function too.
Scene ChangingStates(int threads, bool reference) {
  Card card;
  Open(card);
  card.SetWorkerThreads(threads);
  card.SetUseReference(reference);
  ApplyState(card, Mode::kBilinear, 2, false, true, false);
  card.BufferClear(0x102030, 0, 0xFFFF);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> px(-4.0f, 644.0f), py(-4.0f, 484.0f), d(0.5f, 9.0f),
      wd(1.0f, 60.0f), st(-50.0f, 120.0f);
  auto vert = [&](float x, float y) {
    return V(x, y, wd(rng), uint32_t(rng()) & 0xFFFFFF, st(rng), st(rng));
  };
  std::array<Vertex, 3> last = {vert(0, 0), vert(4, 0), vert(4, 4)};
  for (int i = 0; i < 6000; ++i) {
    switch (rng() % 8) {
      case 0: card.ConstantColorValue(uint32_t(rng())); break;
      case 1:
        card.DepthBufferFunction(rng() & 1 ? CompareFunction::kLess : CompareFunction::kLessEqual);
        break;
      case 2:
        card.ChromakeyMode(rng() & 1);
        card.ChromakeyValue(uint32_t(rng()) & 0xF0F0F);
        break;
      case 3: {
        const bool texture = rng() & 1;
        card.ColorCombine(texture ? CombineFunction::kScaleOther : CombineFunction::kLocal,
                          CombineFactor::kOne, CombineLocal::kIterated,
                          texture ? CombineOther::kTexture : CombineOther::kConstant, false);
        break;
      }
      case 4: {
        const TextureFilter f = rng() & 1 ? TextureFilter::kBilinear : TextureFilter::kPointSampled;
        card.TexFilterMode(0, f, rng() & 1 ? f : TextureFilter::kBilinear);
        break;
      }
      case 5:
        card.AlphaBlendFunction(rng() & 1 ? BlendFactor::kSrcAlpha : BlendFactor::kOne,
                                rng() & 1 ? BlendFactor::kOneMinusSrcAlpha : BlendFactor::kZero,
                                BlendFactor::kOne, BlendFactor::kZero);
        break;
      case 6: card.DepthMask(rng() & 1); break;
      default: break;
    }
    if (i % 40 == 0) {
      card.DrawTriangle(vert(px(rng), py(rng)), vert(px(rng), py(rng)), vert(px(rng), py(rng)));
      continue;
    }
    // Every few triangles the last one again, at its own depths: only the
    // less-or-equal test passes it.
    if (i % 4 == 3) {
      card.DrawTriangle(last[0], last[1], last[2]);
      continue;
    }
    const float x = px(rng), y = py(rng);
    last = {vert(x, y), vert(x + d(rng), y + d(rng)), vert(x - d(rng), y + d(rng))};
    card.DrawTriangle(last[0], last[1], last[2]);
  }
  Scene s;
  s.color.assign(card.ColorBuffer(Buffer::kBack), card.ColorBuffer(Buffer::kBack) + kW * 480);
  s.depth.assign(card.DepthBuffer(), card.DepthBuffer() + kW * 480);
  return s;
}

TEST(CardWorkers, StateChangesBetweenSmallTrianglesMatchTheReference) {
  const Scene ref = ChangingStates(1, true);
  for (int threads : {1, 2, 0}) {
    const Scene s = ChangingStates(threads, false);
    const FrameDifference d = Differences(s, ref);
    EXPECT_EQ(d.color, 0u) << threads << " threads";
    EXPECT_EQ(d.depth, 0u) << threads << " threads";
  }
}

TEST(CardWorkers, ThreadCountsAndStops) {
  Card card;
  EXPECT_EQ(card.WorkerThreads(), 1);
  // "One per processor" counts the processors the process may run on: held
  // to one or two of them, it starts that many, not one per processor of
  // the machine.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
  }
  card.SetWorkerThreads(0);
  EXPECT_EQ(card.WorkerThreads(), std::clamp(int(allowed.size()), 1, detail::kMaxWorkers));
  for (size_t held = 1; held <= std::min<size_t>(2, allowed.size()); ++held) {
    cpu_set_t few;
    CPU_ZERO(&few);
    for (size_t i = 0; i < held; ++i) CPU_SET(allowed[i], &few);
    ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
    card.SetWorkerThreads(0);
    EXPECT_EQ(card.WorkerThreads(), int(held));
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  }
  card.SetWorkerThreads(-3);
  EXPECT_EQ(card.WorkerThreads(), 1);
  card.SetWorkerThreads(1000);
  EXPECT_EQ(card.WorkerThreads(), detail::kMaxWorkers);

  // Shut-down and a restart with drawing still queued: the workers stop
  // first, and the reopened card draws again.
  card.SetWorkerThreads(3);
  Open(card);
  card.SetWorkerThreads(3);
  FillScreen(card, 0x445566);
  card.LibraryShutdown();
  Open(card);
  card.SetWorkerThreads(3);
  EXPECT_EQ(Back(card, 100, 100), 0u);
  FillScreen(card, 0x778899);
  // A new count takes over what the old workers queued.
  card.SetWorkerThreads(2);
  EXPECT_EQ(Back(card, 639, 479), 0x778899u);
  FlatQuad(card, 0, 0, 10, 10, 1.0f, 0x010203);
  // Destroyed with drawing queued: the workers are stopped and joined.
}

}  // namespace
}  // namespace platform::card
