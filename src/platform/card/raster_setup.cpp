// Triangle set-up (edges, bounds, attribute planes) and the pixel rules both
// rasterisers share: the W depth format, the fog table lookup, the depth
// comparison and texture sizes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/card/detail/raster.h"

namespace platform::card {

namespace {

// Turns three vertices into what a rasteriser needs: snapped edges, the range of pixels to visit
// and one linear plane per attribute, and supplies the fog, depth and texture rules that go with
// them. SetupTriangle snaps, orients and bounds the triangle, then hands the same snapped
// positions to SetupPlanes, which takes an AVX2 or a scalar path. UsedAttributes decides which
// planes are worked out, and ChooseFilter later reads the texture planes. The texture helpers
// build on one another: ExpandTexture feeds ExpandRowPairs, whose output MarkKeyedCells scans. The
// shared state is the fog W table, built on first use, and the SIMD limit.
struct FogWTable {
  float w[kFogTableSize];
  FogWTable() {
    for (int i = 0; i < kFogTableSize; ++i) {
      // Four entries per octave, evenly spaced in 1/W: entries 0 to 4 are 8/8 = 1, 8/7, 8/6, 8/5
      // and 16/8 = 2.
      w[i] = static_cast<float>(std::pow(2.0, 3.0 + static_cast<double>(i >> 2)) /
                                static_cast<double>(8 - (i & 3)));
    }
  }
};
const FogWTable& FogW() {
  static const FogWTable table;
  return table;
}

}  // namespace

float FogTableIndexToW(int index) {
  if (index < 0) index = 0;
  if (index >= kFogTableSize) index = kFogTableSize - 1;
  return FogW().w[index];
}

uint16_t DepthFromW(float w) { return detail::DepthFromWInline(w); }

int FogAmountForW(const uint8_t* table, float w) {
  const float* fw = FogW().w;
  // Written as a negation so that NaN takes the first entry as well. Past this line and the next,
  // w lies strictly between the first and last entries, so its sign bit is clear, its exponent is
  // not negative and i + 1 stays inside the table.
  if (!(w > fw[0])) return table[0];
  if (w >= fw[kFogTableSize - 1]) return table[kFogTableSize - 1];
  // Each group of four entries spans one octave of W: the exponent picks
  // the group, three compares the entry inside it.
  uint32_t bits;
  std::memcpy(&bits, &w, sizeof bits);
  int group = static_cast<int>(bits >> 23) - 127;
  // Entry 4 * group is exactly 2 to the power group. For w = 3 the group is 1 and the search
  // starts at entry 4 (W = 2), then steps to entry 6 (2.667), since entry 7 is 3.2. The fraction
  // is then 0.625.
  int i = group * 4;
  while (i + 1 < kFogTableSize - 1 && fw[i + 1] <= w) ++i;
  while (i > 0 && fw[i] > w) --i;
  float frac = (w - fw[i]) / (fw[i + 1] - fw[i]);
  int a = table[i];
  int b = table[i + 1];
  // The floor rounds falling tables properly too: from 18 to 10 at 0.625 it takes floor(-4.5) = -5
  // and gives 13, where a bare cast would give 14.
  return a + static_cast<int>(std::floor(static_cast<float>(b - a) * frac + 0.5f));
}

// The lod sets the larger side and the aspect's distance from kAspect1x1 halves the other: lod 2,
// two steps past kAspect1x1, gives 16 x 64. Both sides are powers of two. On false the outputs are
// left alone.
bool TextureSize(int lod, int aspect, int* width, int* height) {
  if (lod < kLod256 || lod > kLod1 || aspect < kAspect8x1 || aspect > kAspect1x8) return false;
  int larger = 256 >> lod;
  int w = larger, h = larger;
  if (aspect < kAspect1x1) {
    h = larger >> (kAspect1x1 - aspect);
  } else if (aspect > kAspect1x1) {
    w = larger >> (aspect - kAspect1x1);
  }
  // Small levels with a strong aspect would shift down to nothing: 2 >> 3 is 0, so the side is
  // held at 1.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  *width = w;
  *height = h;
  return true;
}

namespace detail {

namespace {

bool Snap(float v, int64_t* out) {
  // NaN has to go first, because clamp would pass it on and its conversion to an integer is
  // undefined. Infinities are merely pulled in to the guard band.
  if (std::isnan(v)) return false;
  v = std::clamp(v, -kGuardBand, kGuardBand);
  // floor(v x 16 + 0.5): inside the guard band the sum is exact and far
  // inside the integers' range, so truncating and stepping down where that
  // went up gives the floor (cheaper than the library's without SSE4.1).
  const float x = v * static_cast<float>(kSubPixel) + 0.5f;
  const int64_t truncated = static_cast<int64_t>(x);
  *out = truncated - (x < static_cast<float>(truncated) ? 1 : 0);
  return true;
}

// Pixel p samples at p * 16 + 8: the first and last pixel whose sample lies
// at or after (before) a sub-pixel position: the ceiling and the floor of
// (s - 8) / 16, by arithmetic shifts (the sub-pixel step is a power of two).
static_assert(kSubPixel == 1 << kSubPixelBits);
// With 16 steps to a pixel, s = 8 is exactly on pixel 0's sample and gives 0 from both functions.
// s = 9 gives 1 here, and s = 7 gives -1 from LastSampleAtOrBefore.
int64_t FirstSampleAtOrAfter(int64_t s) { return (s - kSubPixel / 2 + (kSubPixel - 1)) >> kSubPixelBits; }
int64_t LastSampleAtOrBefore(int64_t s) { return (s - kSubPixel / 2) >> kSubPixelBits; }

void Attributes(const Vertex& v, double out[kAttributeCount]) {
  out[kOow] = v.oow;
  out[kSow] = v.sow;
  out[kTow] = v.tow;
  out[kTmuOow] = v.tmuOow;
  out[kRed] = v.r;
  out[kGreen] = v.g;
  out[kBlue] = v.b;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CARD_SETUP_AVX2 1
// The attribute planes four at a time in double lanes: 1/w and the texture
// coordinates (kOow..kTmuOow lie in this order in a vertex), then the
// colours. The same operations in the same order as the scalar loop below,
// so the same planes. False when a used plane is not finite.
__attribute__((target("avx2"))) bool PlanesAvx2(const Vertex* const v[3], unsigned attributes,
                                                double x1, double y1, double x2, double y2,
                                                double invDet, double cx, double cy,
                                                Plane* planes) {
  // Each group is loaded as four neighbouring floats, so the vertex layout must hold. The colour
  // load also takes in oow as its fourth lane, which stays inside the vertex and is then ignored.
  static_assert(offsetof(Vertex, sow) == offsetof(Vertex, oow) + 4 &&
                offsetof(Vertex, tow) == offsetof(Vertex, oow) + 8 &&
                offsetof(Vertex, tmuOow) == offsetof(Vertex, oow) + 12 &&
                offsetof(Vertex, g) == offsetof(Vertex, r) + 4 &&
                offsetof(Vertex, b) == offsetof(Vertex, r) + 8 &&
                offsetof(Vertex, oow) == offsetof(Vertex, r) + 12);
  static_assert(kSow == kOow + 1 && kTow == kOow + 2 && kTmuOow == kOow + 3 &&
                kGreen == kRed + 1 && kBlue == kRed + 2);
  const __m256d vx1 = _mm256_set1_pd(x1), vy1 = _mm256_set1_pd(y1);
  const __m256d vx2 = _mm256_set1_pd(x2), vy2 = _mm256_set1_pd(y2);
  const __m256d vinv = _mm256_set1_pd(invDet), vcx = _mm256_set1_pd(cx), vcy = _mm256_set1_pd(cy);
  bool finite = true;
  for (int group = 0; group < 2; ++group) {
    const int first = group == 0 ? kOow : kRed;
    const int lanes = group == 0 ? 4 : 3;
    const unsigned used = (attributes >> first) & ((1u << lanes) - 1);
    if (used == 0) {
      for (int k = 0; k < lanes; ++k) planes[first + k] = Plane{};
      continue;
    }
    __m256d a[3];
    for (int i = 0; i < 3; ++i) {
      const float* f = group == 0 ? &v[i]->oow : &v[i]->r;
      a[i] = _mm256_cvtps_pd(_mm_loadu_ps(f));
    }
    const __m256d d1 = _mm256_sub_pd(a[1], a[0]);
    const __m256d d2 = _mm256_sub_pd(a[2], a[0]);
    const __m256d dadx =
        _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(d1, vy2), _mm256_mul_pd(d2, vy1)), vinv);
    const __m256d dady =
        _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(d2, vx1), _mm256_mul_pd(d1, vx2)), vinv);
    const __m256d c =
        _mm256_add_pd(_mm256_add_pd(a[0], _mm256_mul_pd(dadx, vcx)), _mm256_mul_pd(dady, vcy));
    alignas(16) float fc[4], fdx[4], fdy[4];
    const __m128 pc = _mm256_cvtpd_ps(c), pdx = _mm256_cvtpd_ps(dadx), pdy = _mm256_cvtpd_ps(dady);
    _mm_store_ps(fc, pc);
    _mm_store_ps(fdx, pdx);
    _mm_store_ps(fdy, pdy);
    // Not finite: all exponent bits set.
    const __m128i expMask = _mm_set1_epi32(0x7F800000);
    auto infinite = [&](__m128 x) {
      return _mm_movemask_ps(_mm_castsi128_ps(
          _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), expMask), expMask)));
    };
    // Only lanes in use may reject the triangle; an unused attribute can hold anything, just as in
    // the scalar loop.
    const unsigned bad = unsigned(infinite(pc) | infinite(pdx) | infinite(pdy));
    finite = finite && (bad & used) == 0;
    for (int k = 0; k < lanes; ++k) {
      planes[first + k] = (used >> k) & 1 ? Plane{fc[k], fdx[k], fdy[k]} : Plane{};
    }
  }
  return finite;
}
#endif

}  // namespace

// Gives the set of attributes the state's shading reads, one bit per plane. A new combine path
// that reads another attribute must set its bit here, since SetupPlanes resets the planes left
// out.
unsigned UsedAttributes(const RenderState& st) {
  // 1/w is needed whatever the colour source, as depth and fog are derived from it.
  unsigned used = 1u << kOow;
  const bool scaleOther =
      st.colorFunction == CombineFunction::kScaleOther && st.colorFactor == CombineFactor::kOne;
  const bool iterated =
      (st.colorFunction == CombineFunction::kLocal && st.colorLocal == CombineLocal::kIterated) ||
      (scaleOther && st.colorOther == CombineOther::kIterated);
  const bool textured = scaleOther && st.colorOther == CombineOther::kTexture &&
                        st.textureValid && st.texFunction == TexFunction::kLocal;
  if (iterated) used |= 1u << kRed | 1u << kGreen | 1u << kBlue;
  if (textured) used |= 1u << kSow | 1u << kTow | 1u << kTmuOow;
  return used;
}

// Returns false when there is nothing to draw: a NaN position, zero area, no sample within the
// bounds on screen, a refusal by the check, or a used plane that is not finite. By then out may be
// partly filled, so it must not be used after a false.
bool SetupTriangle(const Vertex& a, const Vertex& b, const Vertex& c, Setup* out,
                   unsigned attributes, const BoundsCheck* check) {
  const Vertex* v[3] = {&a, &b, &c};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    if (!Snap(v[i]->x, &X[i]) || !Snap(v[i]->y, &Y[i])) return false;
  }
  // Twice the signed area in sub-pixel units, taken from snapped positions so that it agrees with
  // the edges. (0,0), (64,0), (0,32) gives 2048.
  int64_t area2 = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area2 == 0) return false;
  // Both windings are drawn. The vertex pointers are swapped together with the positions, or the
  // attributes would be interpolated from the wrong corners.
  if (area2 < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area2 = -area2;
  }
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    Edge& e = out->edges[i];
    e.x0 = X[i];
    e.y0 = Y[i];
    e.ex = X[j] - X[i];
    e.ey = Y[j] - Y[i];
    // With the winding fixed and y pointing down, an edge going up is a left edge and a level one
    // going right is a top edge. Two triangles on either side of a shared edge walk it in opposite
    // directions, so exactly one of them gets bias 0 and a sample on the edge has one owner.
    bool topLeft = e.ey < 0 || (e.ey == 0 && e.ex > 0);
    e.bias = topLeft ? 0 : 1;
  }
  int64_t minXs = std::min({X[0], X[1], X[2]}), maxXs = std::max({X[0], X[1], X[2]});
  int64_t minYs = std::min({Y[0], Y[1], Y[2]}), maxYs = std::max({Y[0], Y[1], Y[2]});
  int64_t minX = FirstSampleAtOrAfter(minXs), maxX = LastSampleAtOrBefore(maxXs);
  int64_t minY = FirstSampleAtOrAfter(minYs), maxY = LastSampleAtOrBefore(maxYs);
  minX = std::max<int64_t>(minX, 0);
  minY = std::max<int64_t>(minY, 0);
  maxX = std::min<int64_t>(maxX, kScreenWidth - 1);
  maxY = std::min<int64_t>(maxY, kScreenHeight - 1);
  // Also catches slivers that fall between samples: x from 9 to 20 sub-pixels gives first pixel 1
  // and last pixel 0.
  if (minX > maxX || minY > maxY) return false;
  out->minX = static_cast<int>(minX);
  out->minY = static_cast<int>(minY);
  out->maxX = static_cast<int>(maxX);
  out->maxY = static_cast<int>(maxY);
  out->originX = out->minX;
  out->originY = out->minY;
  // Called once edges, bounds and origin are filled but before the planes are, so a refusal saves
  // the costliest step; the callback must not read the planes.
  if (check != nullptr && !check->keep(*out, check->context)) return false;

  return SetupPlanes(v, X, Y, out->originX, out->originY, attributes, out->planes,
                     &out->tmuOowIsOow);
}

// X and Y must be in the same order as v and enclose a non-zero area, since the determinant is
// divided by. On false tmuOowIsOow is not written.
bool SetupPlanes(const Vertex* const v[3], const int64_t X[3], const int64_t Y[3], int originX,
                 int originY, unsigned attributes, Plane* planes, bool* tmuOowIsOow) {
  double x0 = static_cast<double>(X[0]) / kSubPixel, y0 = static_cast<double>(Y[0]) / kSubPixel;
  double x1 = static_cast<double>(X[1]) / kSubPixel - x0;
  double y1 = static_cast<double>(Y[1]) / kSubPixel - y0;
  double x2 = static_cast<double>(X[2]) / kSubPixel - x0;
  double y2 = static_cast<double>(Y[2]) / kSubPixel - y0;
  double invDet = 1.0 / (x1 * y2 - y1 * x2);
  // Offset from the first vertex to the centre of the origin pixel, so each plane's constant is
  // its value at that pixel's sample.
  double cx = originX + 0.5 - x0;
  double cy = originY + 0.5 - y0;
#if defined(CARD_SETUP_AVX2)
  // The processor is asked once, but the limit is read on each call, so a change through
  // SetSimdLimit takes effect from the next set-up.
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2 && GetSimdLimit() >= SimdLimit::kAvx2) {
    if (!PlanesAvx2(v, attributes, x1, y1, x2, y2, invDet, cx, cy, planes)) return false;
    const Plane& o = planes[kOow];
    const Plane& t = planes[kTmuOow];
    *tmuOowIsOow = o.c == t.c && o.dx == t.dx && o.dy == t.dy;
    return true;
  }
#endif
  double at[3][kAttributeCount];
  for (int i = 0; i < 3; ++i) Attributes(*v[i], at[i]);
  bool finite = true;
  for (int k = 0; k < kAttributeCount; ++k) {
    Plane& p = planes[k];
    if ((attributes & (1u << k)) == 0) {
      p = Plane{};
      continue;
    }
    double a0 = at[0][k];
    double d1 = at[1][k] - a0;
    double d2 = at[2][k] - a0;
    // Solves d1 = dadx * x1 + dady * y1 and d2 = dadx * x2 + dady * y2. With corners at offsets
    // (4,0) and (0,2), d1 = 8 and d2 = 6, the determinant is 8 and the slopes are 2 and 3. Keep
    // the order of operations in step with PlanesAvx2, or the two paths may round differently.
    double dadx = (d1 * y2 - d2 * y1) * invDet;
    double dady = (d2 * x1 - d1 * x2) * invDet;
    p.dx = static_cast<float>(dadx);
    p.dy = static_cast<float>(dady);
    p.c = static_cast<float>(a0 + dadx * cx + dady * cy);
    // Tested after narrowing, because a finite double can still overflow a float.
    finite = finite && std::isfinite(p.dx) && std::isfinite(p.dy) && std::isfinite(p.c);
  }
  if (!finite) return false;
  // Exact equality of all three terms, so that where the flag is set one reciprocal serves both
  // planes.
  const Plane& o = planes[kOow];
  const Plane& t = planes[kTmuOow];
  *tmuOowIsOow = o.c == t.c && o.dx == t.dx && o.dy == t.dy;
  return true;
}

// Snaps and rounds as SetupTriangle does, so the rows agree with its minY and maxY; y from 1.0 to
// 3.0 gives rows 1 and 2. It looks at neither x nor area, so true does not promise that anything
// is drawn.
bool TriangleRows(const Vertex& a, const Vertex& b, const Vertex& c, int* first, int* last) {
  int64_t Y[3];
  if (!Snap(a.y, &Y[0]) || !Snap(b.y, &Y[1]) || !Snap(c.y, &Y[2])) return false;
  const int64_t minY = std::max<int64_t>(FirstSampleAtOrAfter(std::min({Y[0], Y[1], Y[2]})), 0);
  const int64_t maxY =
      std::min<int64_t>(LastSampleAtOrBefore(std::max({Y[0], Y[1], Y[2]})), kScreenHeight - 1);
  if (minY > maxY) return false;
  *first = static_cast<int>(minY);
  *last = static_cast<int>(maxY);
  return true;
}

void ExpandTexture(const uint8_t* texels, int width, int height, const uint32_t* palette,
                   uint32_t* out) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = texels + size_t(y) * size_t(width);
    uint32_t* o = out + size_t(y) * size_t(width + 1);
    for (int x = 0; x < width; ++x) o[x] = palette[row[x]];
    // The extra column repeats the first, so a reader can take texel x + 1 at the right edge
    // without wrapping. out must hold height * (width + 1) entries.
    o[width] = o[0];
  }
}

// Interleaves each row with the one below, the last row with row 0, so the four texels a bilinear
// sample needs lie side by side from index 2 * x. Expects ExpandTexture's layout and writes twice
// as many entries.
void ExpandRowPairs(const uint32_t* expanded, int width, int height, uint32_t* out) {
  const size_t stride = size_t(width) + 1;
  for (int y = 0; y < height; ++y) {
    const uint32_t* above = expanded + size_t(y) * stride;
    const uint32_t* below = expanded + size_t(y + 1 == height ? 0 : y + 1) * stride;
    uint32_t* o = out + size_t(y) * stride * 2;
    for (size_t x = 0; x < stride; ++x) {
      o[2 * x] = above[x];
      o[2 * x + 1] = below[x];
    }
  }
}

// Sets a bit for each cell whose four texels all equal the key, since blending equal texels gives
// that same colour at any weight. The key goes in word 0 and the rows follow, so out needs 1 +
// height * kKeyedCellRowWords words.
void MarkKeyedCells(const uint32_t* rowPairs, int width, int height, uint32_t key, uint32_t* out) {
  const size_t stride = size_t(width) + 1;
  out[0] = key;
  for (int y = 0; y < height; ++y) {
    const uint32_t* pairs = rowPairs + size_t(y) * stride * 2;
    uint32_t* bits = out + 1 + size_t(y) * kKeyedCellRowWords;
    std::fill(bits, bits + kKeyedCellRowWords, 0u);
    // Cells past the bits a row can hold are left unmarked. Within it, x = 37 is bit 5 of word 1.
    for (int x = 0; x < width && size_t(x) < 32 * kKeyedCellRowWords; ++x) {
      const uint32_t* quad = pairs + 2 * size_t(x);
      if (quad[0] == key && quad[1] == key && quad[2] == key && quad[3] == key) bits[x / 32] |= 1u << (x % 32);
    }
  }
}

TextureFilter ChooseFilter(const Setup& setup, const RenderState& state) {
  return ChooseFilter(setup, state.minFilter, state.magFilter,
                      static_cast<float>(std::max(state.textureWidth, state.textureHeight)));
}

// Decides once per triangle, from the horizontal texel step at the origin pixel, taking 1/w as
// constant there. The kSow and kTmuOow planes must have been set up if the two filters differ.
TextureFilter ChooseFilter(const Setup& setup, TextureFilter minFilter, TextureFilter magFilter,
                           float largerSide) {
  if (minFilter == magFilter) return magFilter;
  const Plane& q = setup.planes[kTmuOow];
  // A zero, negative or NaN divisor has no usable step, so the minifying filter is taken.
  if (!(q.c > 0.0f)) return minFilter;
  // With a slope of 1, q.c = 0.5 and a larger side of 128, the step is 2 * 0.5 = 1 texel per
  // pixel, which still counts as magnification.
  float step = std::fabs(setup.planes[kSow].dx / q.c) * (largerSide / 256.0f);
  return step > 1.0f ? minFilter : magFilter;
}

namespace {
// Read by the drawing threads as they draw.
std::atomic<SimdLimit> simdLimit{SimdLimit::kWidest};
}  // namespace
// Relaxed order is enough because no other data is published through this value; a set-up running
// at the same time may see the old limit or the new one.
void SetSimdLimit(SimdLimit limit) { simdLimit.store(limit, std::memory_order_relaxed); }
SimdLimit GetSimdLimit() { return simdLimit.load(std::memory_order_relaxed); }

}  // namespace detail
}  // namespace platform::card
