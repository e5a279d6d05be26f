// Fill and triangle rates of the card stand-in on one core: large textured
// bilinear perspective-correct depth-tested triangles, flat depth-tested
// triangles beside a memset of the same colour and depth buffers, and many
// small triangles. Items are pixels (fills) or triangles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/card/card.h"

namespace {

using namespace platform::card;

constexpr int kPixels = kScreenWidth * kScreenHeight;

struct Bench {
  Card card;
  std::vector<uint8_t> texels = std::vector<uint8_t>(256 * 256);
  Bench() {
    card.LibraryInit();
    card.SstWinOpen(nullptr, kResolution640x480, kRefresh60Hz, kColorFormatArgb, kOriginUpperLeft,
                    2, 1);
    std::mt19937 rng(3);
    for (auto& t : texels) t = uint8_t(rng());
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = uint32_t(rng()) & 0xFFFFFF;
    card.TexDownloadTable(0, palette);
    TexInfo info{kLod256, kLod256, kAspect1x1, kTexFormatP8, texels.data()};
    card.TexDownloadMipMap(0, 0, kMipMapLevelsBoth, info);
    card.TexSource(0, 0, kMipMapLevelsBoth, info);
    // The renderer's opaque state.
    card.DepthBufferMode(DepthBuffering::kWBufferCompareToBias);
    card.DepthBufferFunction(CompareFunction::kEqual);
    card.DepthBiasLevel(-1);
    card.DepthMask(true);
    card.ConstantColorValue(0xFFFFFFFF);
  }
  void Textured(TextureFilter filter) {
    card.TexFilterMode(0, filter, filter);
    card.ColorCombine(CombineFunction::kScaleOther, CombineFactor::kOne, CombineLocal::kConstant,
                      CombineOther::kTexture, false);
    card.TexCombineFunction(0, TexFunction::kDecal);
  }
  void Flat() {
    card.ColorCombine(CombineFunction::kLocal, CombineFactor::kZero, CombineLocal::kIterated,
                      CombineOther::kConstant, false);
  }
  void ClearDepth() { std::fill(card.MutableDepthBuffer(), card.MutableDepthBuffer() + kPixels, 0xFFFF); }
};

Vertex V(float x, float y, float w, float s, float t) {
  Vertex v;
  v.x = x;
  v.y = y;
  v.oow = 1.0f / w;
  v.tmuOow = v.oow;
  v.sow = s * v.oow;
  v.tow = t * v.oow;
  v.r = 90;
  v.g = 120;
  v.b = 200;
  return v;
}

// The whole screen as two triangles of a receding floor: perspective, and a
// texel step near one per pixel on average (magnified near, minified far).
float gTexScale = 1.0f;
void DrawScreenQuad(Card& card) {
  float k = gTexScale;
  Vertex q[4] = {V(0, 0, 8, 0, 0), V(640, 0, 8, 1024 * k, 0), V(640, 480, 2, 1024 * k, 768 * k),
                 V(0, 480, 2, 0, 768 * k)};
  card.DrawPolygonVertexList(4, q);
}

// Times full-screen quads, each drawn over a cleared depth buffer (the clear
// is not timed).
void TimeScreenFills(benchmark::State& state, Bench& b) {
  for (auto _ : state) {
    state.PauseTiming();
    b.ClearDepth();
    state.ResumeTiming();
    DrawScreenQuad(b.card);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_TexturedBilinearFill(benchmark::State& state) {
  Bench b;
  gTexScale = state.range(0) / 100.0f;
  b.Textured(TextureFilter::kBilinear);
  TimeScreenFills(state, b);
}
// Argument: texture repeats x 100 (100: about 1.6 texels per pixel across the
// far edge; 25: magnified everywhere).
BENCHMARK(BM_TexturedBilinearFill)->Arg(100)->Arg(25)->Unit(benchmark::kMicrosecond);

void BM_TexturedPointFill(benchmark::State& state) {
  Bench b;
  b.Textured(TextureFilter::kPointSampled);
  TimeScreenFills(state, b);
}
BENCHMARK(BM_TexturedPointFill)->Unit(benchmark::kMicrosecond);

void BM_FlatFill(benchmark::State& state) {
  Bench b;
  b.Flat();
  TimeScreenFills(state, b);
}
BENCHMARK(BM_FlatFill)->Unit(benchmark::kMicrosecond);

// The same bytes the flat fill writes (colour and depth), by memset.
void BM_MemsetColorAndDepth(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    std::memset(b.card.MutableColorBuffer(Buffer::kBack), 0x40, size_t(kPixels) * 4);
    std::memset(b.card.MutableDepthBuffer(), 0x20, size_t(kPixels) * 2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.SetBytesProcessed(state.iterations() * kPixels * 6);
}
BENCHMARK(BM_MemsetColorAndDepth)->Unit(benchmark::kMicrosecond);

// Already-covered pixels: the opaque state's early out.
void BM_FlatOverdrawRejected(benchmark::State& state) {
  Bench b;
  b.Flat();
  b.ClearDepth();
  DrawScreenQuad(b.card);
  for (auto _ : state) DrawScreenQuad(b.card);
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_FlatOverdrawRejected)->Unit(benchmark::kMicrosecond);

// Small textured triangles (about 8 pixels each) in the translucent depth
// state, so every one is drawn.
void BM_SmallTriangles(benchmark::State& state) {
  Bench b;
  b.Textured(TextureFilter::kBilinear);
  b.card.DepthBufferMode(DepthBuffering::kWBuffer);
  b.card.DepthBufferFunction(CompareFunction::kLessEqual);
  b.card.DepthBiasLevel(0);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> px(0, 636), py(0, 476), d(0, 4);
  std::vector<Vertex> tris;
  for (int i = 0; i < 4096; ++i) {
    float x = px(rng), y = py(rng);
    tris.push_back(V(x, y, 5, 0, 0));
    tris.push_back(V(x + 4, y + d(rng), 5, 16, 0));
    tris.push_back(V(x + d(rng), y + 4, 5, 0, 16));
  }
  b.ClearDepth();
  for (auto _ : state) {
    for (size_t i = 0; i < tris.size(); i += 3) b.card.DrawTriangle(tris[i], tris[i + 1], tris[i + 2]);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(tris.size() / 3));
}
BENCHMARK(BM_SmallTriangles)->Unit(benchmark::kMicrosecond);

}  // namespace
