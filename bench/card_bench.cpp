// Fill and triangle rates of the card stand-in: large textured bilinear
// perspective-correct depth-tested triangles, flat depth-tested triangles
// beside a memset of the same colour and depth buffers, and many small
// triangles. Items are pixels (fills) or triangles. The Peer/ group draws
// the frames of the Mesa peer benchmark (shared/peer), with one drawing
// thread, two and one per processor, so its figures compare directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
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

// ---- The peer's frames ----
//
// A frame is a clear of colour and depth, every triangle of the frame, and a
// wait until all is drawn (the peer's glClear, glDrawArrays, glFinish).
// Eight layers, drawn back to front, each a plane over the whole screen that
// recedes from left to right: W runs from c at the left edge to 2c at the
// right, so texturing needs perspective correction (0.5 texels per pixel at
// the left edge, 2 at the right, 1 on average). The card's depth is W alone,
// so the layers are told apart by c, which shrinks from layer to layer:
// each layer is nearer than the ones before it at every pixel. Vertices lie
// on pixel corners. The large-triangle frame has two triangles per layer;
// the small-triangle frame a grid of 80x60 cells of 8x8 pixels per layer,
// each cell two separate right triangles of 32 pixels (76,800 triangles).
// Either frame covers 8 x 640 x 480 = 2,457,600 pixels.
//
// Two depth states: the renderer's opaque state (the first polygon at a
// pixel stays, so of the eight layers only the first is written; every
// pixel is still tested) and its translucent depth state (own W compared,
// less, written: every pixel of every layer passes, as in the peer).
// Blending, when on, is the translucent pass's (constant alpha 128, as the
// peer's vertex alpha).

constexpr int kPeerLayers = 8;
constexpr int kPeerCell = 8;
constexpr int64_t kPeerPixelsPerFrame = int64_t(kPeerLayers) * kPixels;

enum class PeerState { kOpaque, kTranslucent };
enum class PeerColor { kBilinear, kPoint, kFlat };

float PeerLayerScale(int layer) {
  float c = 16.0f;
  for (int k = 0; k < layer; ++k) c *= 0.8f;
  return c;
}

// The peer's vertex at pixel corner (px, py) of a layer; s and t run 0..256
// over the texture, as the peer's px / 256 and py / 256 over its 256 texels.
Vertex PeerVertex(float px, float py, int layer) {
  Vertex v;
  float w = (1.0f + px / kScreenWidth) * PeerLayerScale(layer);
  v.x = px;
  v.y = py;
  v.oow = 1.0f / w;
  v.tmuOow = v.oow;
  v.sow = (px + 25.6f * float(layer)) * v.oow;
  v.tow = py * v.oow;
  v.r = float(255 - int(px * 100.0f / kScreenWidth));
  v.g = float(155 + int(py * 100.0f / kScreenHeight));
  v.b = float(200 + 7 * layer % 56);
  return v;
}

// One colour per triangle (the peer's flat shading takes the last vertex's).
void PushTriangle(std::vector<Vertex>* out, Vertex a, Vertex b, Vertex c) {
  a.r = b.r = c.r;
  a.g = b.g = c.g;
  a.b = b.b = c.b;
  out->push_back(a);
  out->push_back(b);
  out->push_back(c);
}

std::vector<Vertex> PeerLargeFrame() {
  std::vector<Vertex> v;
  const float w = kScreenWidth, h = kScreenHeight;
  for (int k = 0; k < kPeerLayers; ++k) {
    PushTriangle(&v, PeerVertex(0, 0, k), PeerVertex(w, 0, k), PeerVertex(w, h, k));
    PushTriangle(&v, PeerVertex(0, 0, k), PeerVertex(w, h, k), PeerVertex(0, h, k));
  }
  return v;
}

std::vector<Vertex> PeerSmallFrame() {
  std::vector<Vertex> v;
  for (int k = 0; k < kPeerLayers; ++k) {
    for (int j = 0; j < kScreenHeight / kPeerCell; ++j) {
      for (int i = 0; i < kScreenWidth / kPeerCell; ++i) {
        float x0 = float(i * kPeerCell), y0 = float(j * kPeerCell);
        float x1 = x0 + kPeerCell, y1 = y0 + kPeerCell;
        PushTriangle(&v, PeerVertex(x0, y0, k), PeerVertex(x1, y0, k), PeerVertex(x1, y1, k));
        PushTriangle(&v, PeerVertex(x0, y0, k), PeerVertex(x1, y1, k), PeerVertex(x0, y1, k));
      }
    }
  }
  return v;
}

// The peer's checker of 16-texel squares, as palette indices.
void PeerTexture(Bench& b) {
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      int check = ((x >> 4) ^ (y >> 4)) & 1;
      b.texels[size_t(y) * 256 + size_t(x)] = uint8_t(check ? 128 + ((x * y) & 127) : (x ^ y) & 127);
    }
  }
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t((i * 7) & 255);
  }
  b.card.TexDownloadTable(0, palette);
  TexInfo info{kLod256, kLod256, kAspect1x1, kTexFormatP8, b.texels.data()};
  b.card.TexDownloadMipMap(0, 0, kMipMapLevelsBoth, info);
  b.card.TexSource(0, 0, kMipMapLevelsBoth, info);
}

void PeerFrames(benchmark::State& state, bool small, PeerColor color, PeerState depth, bool blend,
                int threads) {
  Bench b;
  b.card.SetWorkerThreads(threads);
  PeerTexture(b);
  if (color == PeerColor::kFlat) {
    b.Flat();
  } else {
    b.Textured(color == PeerColor::kBilinear ? TextureFilter::kBilinear
                                             : TextureFilter::kPointSampled);
  }
  if (depth == PeerState::kTranslucent) {
    b.card.DepthBufferMode(DepthBuffering::kWBuffer);
    b.card.DepthBufferFunction(CompareFunction::kLess);
    b.card.DepthBiasLevel(0);
  }
  if (blend) {
    b.card.ConstantColorValue(0x80808080);
    b.card.AlphaCombine(CombineFunction::kScaleOther, CombineFactor::kOne,
                        CombineLocal::kConstant, CombineOther::kConstant, false);
    b.card.AlphaBlendFunction(BlendFactor::kSrcAlpha, BlendFactor::kOneMinusSrcAlpha,
                              BlendFactor::kOne, BlendFactor::kZero);
  }
  const std::vector<Vertex> frame = small ? PeerSmallFrame() : PeerLargeFrame();
  auto draw = [&] {
    b.card.BufferClear(0x1A334D, 0, 0xFFFF);
    for (size_t i = 0; i + 2 < frame.size(); i += 3) {
      b.card.DrawTriangle(frame[i], frame[i + 1], frame[i + 2]);
    }
    b.card.Finish();
  };
  draw();  // the first frame starts the workers
  for (auto _ : state) draw();
  const double frames = double(state.iterations());
  state.counters["Mpixel/s"] =
      benchmark::Counter(frames * double(kPeerPixelsPerFrame) / 1e6, benchmark::Counter::kIsRate);
  if (small) {
    state.counters["Mtri/s"] =
        benchmark::Counter(frames * double(frame.size() / 3) / 1e6, benchmark::Counter::kIsRate);
  }
  state.counters["threads"] = double(b.card.WorkerThreads());
  state.SetItemsProcessed(state.iterations() * kPeerPixelsPerFrame);
}

// The peer's memset of a 32-bit colour and a 16-bit depth buffer of the
// screen's size, per pixel.
void PeerMemset(benchmark::State& state) {
  std::vector<uint32_t> color(kPixels);
  std::vector<uint16_t> depth(kPixels);
  int64_t frames = 0;
  for (auto _ : state) {
    std::memset(color.data(), int(frames & 0x7F), color.size() * 4);
    std::memset(depth.data(), int(frames & 0x7F), depth.size() * 2);
    benchmark::ClobberMemory();
    ++frames;
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(frames) * kPixels / 1e6, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * kPixels);
}

struct PeerWorkload {
  const char* name;
  bool small;
  PeerColor color;
  bool blend;
};

const PeerWorkload kPeerWorkloads[] = {
    {"tex_bilinear_fill", false, PeerColor::kBilinear, false},
    {"tex_point_fill", false, PeerColor::kPoint, false},
    {"tex_bilinear_blend_fill", false, PeerColor::kBilinear, true},
    {"flat_fill", false, PeerColor::kFlat, false},
    {"small_tex", true, PeerColor::kBilinear, false},
};

int RegisterPeerBenchmarks() {
  const int all = int(std::thread::hardware_concurrency());
  const int threadCounts[] = {1, 2, 0};
  for (int threads : threadCounts) {
    if (threads == 2 && all < 2) continue;
    for (const PeerWorkload& w : kPeerWorkloads) {
      for (PeerState depth : {PeerState::kOpaque, PeerState::kTranslucent}) {
        // The translucent pass is the one that blends.
        if (w.blend && depth == PeerState::kOpaque) continue;
        std::string name = std::string("Peer/") + w.name +
                           (depth == PeerState::kOpaque ? "/opaque" : "/translucent") +
                           "/threads:" + (threads == 0 ? "all" : std::to_string(threads));
        benchmark::RegisterBenchmark(name.c_str(),
                                     [w, depth, threads](benchmark::State& state) {
                                       PeerFrames(state, w.small, w.color, depth, w.blend, threads);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  // Wall time, as the frames and the peer's own memset are timed.
  benchmark::RegisterBenchmark("Peer/memset_fill", PeerMemset)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  return 0;
}
const int peerBenchmarks = RegisterPeerBenchmarks();

}  // namespace
