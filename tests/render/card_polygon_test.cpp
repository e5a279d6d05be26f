// One polygon on the card: screen clamping, the flat colours of untextured
// surfaces and of textures the card cannot take, the chroma key of textures
// with a fill colour, and span textures made resident when first drawn.
#include <gtest/gtest.h>

#include <memory>

#include "core/memory_arena.h"
#include "core/object_list.h"
#include "render/card_polygon.h"
#include "render/texture.h"
#include "render/texture_memory.h"
#include "render_fixture.h"
#include "world/poly_fragment.h"
#include "world/polygon.h"

namespace {

class CardPolygonTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    render::SetDisplayMode(render::kFullViewDisplayMode);
    InstallRamp();
    render::InitTextureCache();
    fragment_.count = 0;
    fragment_.source = &polygon_;
    render::SetCurrentDrawPolygon(&fragment_);
  }
  void TearDown() override {
    polygon_.GetSurface().SetUntextured();
    render::SetCurrentDrawPolygon(nullptr);
    render::InitTextureCache();
    RenderTest::TearDown();
  }
  // A screen-filling quad (two corners beyond the screen) at depth 2.
  void DrawQuad(float u = 1.0f) {
    render::CardPolygon& p = render::GetCardPolygon();
    const float xs[4] = {-20, 700, 700, -20};
    const float ys[4] = {-3, -3, 520, 520};
    for (int i = 0; i < 4; ++i) p.in[i] = {xs[i], ys[i], 2.0f, (i == 1 || i == 2) ? u : 0.0f, i >= 2 ? u : 0.0f};
    p.count = 4;
    render::ClearFrameBuffer();
    render::DrawCardPolygon();
  }
  world::Polygon polygon_;
  world::PolyFragment fragment_{};
};

TEST_F(CardPolygonTest, VerticesAreClampedToTheScreen) {
  polygon_.GetSurface().SetColour(10, 20, 30, 0);
  DrawQuad();
  const auto& v = render::GetCardPolygon().vertices;
  EXPECT_EQ(v[1].x, 639.0f);
  EXPECT_EQ(v[0].y, 0.0f);
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_EQ(v[2].y, 479.0f);
  EXPECT_EQ(Back(320, 240), 0x0A141Eu);
  EXPECT_EQ(Back(0, 0), 0x0A141Eu);
}

TEST_F(CardPolygonTest, ATextureOffTheCardDrawsInTheMissingColour) {
  render::Texture big;
  big.SetSize(9, 9);  // 512 x 512: the card cannot take it
  big.AdoptPixels(static_cast<uint8_t*>(core::ArenaAlloc(512 * 512)));
  polygon_.GetSurface().SetTexture(&big);
  DrawQuad();
  EXPECT_EQ(Back(320, 240), 0xFF00FFu);
  polygon_.GetSurface().SetUntextured();
}

TEST_F(CardPolygonTest, SpanTexturesAreExpandedCachedAndKeyed) {
  render::SparseTexture span;
  span.SetSize(2, 2);  // 4 x 4
  span.SetFillColor(9);
  span.AllocateRowSpans();
  // Every row: columns 1..2 hold texel 100, the rest the fill colour.
  auto* texels = static_cast<uint8_t*>(core::ArenaAlloc(8));
  for (int i = 0; i < 8; ++i) texels[i] = 100;
  for (int y = 0; y < 4; ++y) {
    span.SetRowStart(y, 1);
    span.SetRowTrailing(y, 1);
    span.SetRowOffset(y, y * 2);
  }
  span.SetSpanTexelCount(8);
  span.AdoptSpanTexels(texels);
  polygon_.GetSurface().SetTexture(&span);
  DrawQuad(4.0f);  // one tile over the quad
  ASSERT_NE(span.CardRecord(), nullptr);
  EXPECT_NE(span.LruEntry(), nullptr);
  EXPECT_TRUE(card_->State().chromaKey);
  EXPECT_EQ(render::ChromaKeyIndex(), 9);
  // Columns 1..2 of the texture show texel 100; the keyed columns stay clear.
  EXPECT_EQ(Back(240, 240), 0x646464u);
  EXPECT_EQ(Back(20, 240), 0u);
  polygon_.GetSurface().SetUntextured();
}

}  // namespace
