// The fast rasteriser: exact span ends per row from the edge functions, then
// one inner loop specialised per combination of colour path, depth mode,
// fog, blending and chroma key. Per-triangle constants (flat colour, alpha,
// blend factors) are folded before the loop; the opaque depth state tests
// the stored depth before anything is shaded, so covered pixels cost one
// load. Vector paths: whole chunks for both depth states and the blend
// (SSE2, AVX2), narrow triangles shaded as a list of covered pixels, flat
// spans without a division (AVX2, AVX-512), small triangles set up and drawn
// in one pass (AVX2). A triangle is set up once (a
// small one once per band) and may be drawn a band of rows at a time, on
// any thread. Results equal the reference rasteriser's bit for bit.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CARD_HAVE_AVX2_PATH 1
#endif

#include "platform/card/detail/raster.h"

namespace platform::card::detail {

namespace {

enum ColorPath { kPathConstant, kPathIterated, kPathPoint, kPathBilinear };
enum DepthPath { kDepthOff, kDepthOwn, kDepthBias };

using Params = SpanParams;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Columns of row py inside all three edges, as [lo, hi]; false when none.
bool RowSpan(const Setup& s, int py, int* lo, int* hi) {
  int64_t sy = SampleCoord(py);
  if (s.maxX - s.minX < 24) {
    // Narrow triangles: testing each pixel with stepped edge values is
    // cheaper than three divisions, and gives the same (convex) span.
    int64_t e[3], step[3];
    int64_t sx = SampleCoord(s.minX);
    for (int k = 0; k < 3; ++k) {
      const Edge& ed = s.edges[k];
      e[k] = ed.ex * (sy - ed.y0) - ed.ey * (sx - ed.x0) - ed.bias;
      step[k] = -ed.ey * kSubPixel;
    }
    int first = kScreenWidth, last = -1;
    for (int px = s.minX; px <= s.maxX; ++px) {
      const bool inside = (e[0] | e[1] | e[2]) >= 0;  // no sign bit in any
      first = inside && px < first ? px : first;
      last = inside ? px : last;
      for (int k = 0; k < 3; ++k) e[k] += step[k];
    }
    if (last < 0) return false;
    *lo = first;
    *hi = last;
    return true;
  }
  int64_t l = s.minX, h = s.maxX;
  for (const Edge& e : s.edges) {
    // Inside: ey * sx <= k.
    int64_t k = e.ex * (sy - e.y0) + e.ey * e.x0 - e.bias;
    if (e.ey == 0) {
      if (k < 0) return false;
    } else if (e.ey > 0) {
      int64_t m = FloorDiv(k, e.ey);
      h = std::min(h, FloorDiv(m - kSubPixel / 2, kSubPixel));
    } else {
      int64_t m = -FloorDiv(k, -e.ey);
      l = std::max(l, -FloorDiv(-(m - kSubPixel / 2), kSubPixel));
    }
  }
  if (l > h) return false;
  *lo = static_cast<int>(l);
  *hi = static_cast<int>(h);
  return true;
}

#if defined(CARD_HAVE_AVX2_PATH)
// RowSpan of a triangle at most eight columns wide, where the processor has
// AVX2, for consecutive rows: the same edge values, all eight columns at
// once (a column is inside when no edge value has its sign bit), each
// edge's kept from row to row, where they grow by ex x 16 (the same
// integers the row's own products give).
struct NarrowLanes {
  alignas(32) int64_t e[3][8];
  int64_t down[3];
};

__attribute__((target("avx2"))) void StartNarrowLanesAvx2(const Setup& s, int firstRow, NarrowLanes* n) {
  const int64_t sy = SampleCoord(firstRow), sx = SampleCoord(s.minX);
  for (int k = 0; k < 3; ++k) {
    const Edge& ed = s.edges[k];
    const int64_t e = ed.ex * (sy - ed.y0) - ed.ey * (sx - ed.x0) - ed.bias;
    const int64_t step = -ed.ey * kSubPixel;
    const __m256i first4 = _mm256_setr_epi64x(e, e + step, e + 2 * step, e + 3 * step);
    _mm256_store_si256(reinterpret_cast<__m256i*>(n->e[k]), first4);
    _mm256_store_si256(reinterpret_cast<__m256i*>(n->e[k] + 4),
                       _mm256_add_epi64(first4, _mm256_set1_epi64x(4 * step)));
    n->down[k] = ed.ex * kSubPixel;
  }
}

// The row's span from the lanes, which are then stepped to the next row.
__attribute__((target("avx2"))) bool NextNarrowLanesAvx2(NarrowLanes& n, const Setup& s, int* lo, int* hi) {
  __m256i outside0 = _mm256_setzero_si256(), outside1 = _mm256_setzero_si256();
  for (int k = 0; k < 3; ++k) {
    __m256i* lanes = reinterpret_cast<__m256i*>(n.e[k]);
    const __m256i a = _mm256_load_si256(lanes), b = _mm256_load_si256(lanes + 1);
    outside0 = _mm256_or_si256(outside0, a);
    outside1 = _mm256_or_si256(outside1, b);
    const __m256i down = _mm256_set1_epi64x(n.down[k]);
    _mm256_store_si256(lanes, _mm256_add_epi64(a, down));
    _mm256_store_si256(lanes + 1, _mm256_add_epi64(b, down));
  }
  const int columns = s.maxX - s.minX + 1;
  const unsigned out = unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(outside0))) |
                       unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(outside1))) << 4;
  const unsigned inside = ~out & ((1u << columns) - 1);
  if (inside == 0) return false;
  *lo = s.minX + __builtin_ctz(inside);
  *hi = s.minX + 31 - __builtin_clz(inside);
  return true;
}
#endif

// RowSpan for consecutive rows from `firstRow` on, without a division per
// row: each edge's bound floor(k / |ey|) is carried as quotient and
// remainder, and k grows by the same ex x 16 every row. Edges that need no
// work per row are settled at the start: a vertical one (ex 0) bounds every
// row at the same column, and a level one (ey 0) that holds at the first
// row and at the triangle's last holds at every row between (its value is
// linear in the row). The sprites facing the eye, halves of upright
// rectangles, keep only their slanted edge.
class RowSpanWalker {
 public:
  // Narrow triangles take RowSpan's per-pixel edge tests instead: over at
  // most eight columns they cost less than the set-up's three divisions.
  static bool IsNarrow(const Setup& s) { return s.maxX - s.minX < 8; }

  RowSpanWalker(const Setup& s, const Params& p, int firstRow, [[maybe_unused]] bool avx2 = false)
      : s_(s), narrow_(IsNarrow(s)), py_(firstRow) {
#if defined(CARD_HAVE_AVX2_PATH)
    narrowAvx2_ = narrow_ && avx2;
    if (narrowAvx2_) StartNarrowLanesAvx2(s, firstRow, &narrowLanes_);
#endif
    if (narrow_) return;
    lo_ = s.minX;
    hi_ = s.maxX;
    const int64_t sy = SampleCoord(firstRow);
    for (int i = 0; i < 3; ++i) {
      const Edge& e = s.edges[i];
      Bound& b = bounds_[count_];
      b.k = e.ex * (sy - e.y0) + e.ey * e.x0 - e.bias;
      b.step = e.ex * kSubPixel;
      b.d = e.ey > 0 ? e.ey : -e.ey;
      b.sign = e.ey > 0 ? 1 : e.ey < 0 ? -1 : 0;
      if (b.sign == 0) {
        // Inside where k >= 0; the rows asked for run to maxY at most.
        if (b.k >= 0 && b.k + b.step * (s.maxY - firstRow) >= 0) continue;
        b.d = 1;
        b.q = b.r = b.stepQ = b.stepR = 0;
        ++count_;
        continue;
      }
      if (b.step == 0) {
        // k is ey x0 - bias: with the bias 0 or 1 the floor of k / |ey| is
        // +-x0 less the bias, no division needed.
        const int64_t q = e.bias == 0 || e.bias == 1 ? b.sign * e.x0 - e.bias : FloorDiv(b.k, b.d);
        if (b.sign > 0) {
          hi_ = std::min(hi_, (q - kSubPixel / 2) >> kSubPixelBits);
        } else {
          lo_ = std::max(lo_, -((q + kSubPixel / 2) >> kSubPixelBits));
        }
        continue;
      }
      b.q = FloorDiv(b.k, b.d);
      b.r = b.k - b.q * b.d;
      b.stepQ = p.spanStepQ[i];
      b.stepR = b.step - b.stepQ * b.d;
      ++count_;
    }
    oneSlanted_ = count_ == 1 && bounds_[0].sign != 0;
  }

  // The span of the next row (the first call gives firstRow's).
  bool Next(int* lo, int* hi) {
    const int py = py_++;
#if defined(CARD_HAVE_AVX2_PATH)
    if (narrowAvx2_) return NextNarrowLanesAvx2(narrowLanes_, s_, lo, hi);
#endif
    if (narrow_) return RowSpan(s_, py, lo, hi);
    int64_t l = lo_, h = hi_;
    if (oneSlanted_) {
      // The sprites' case: the loop below for its one slanted edge.
      Slanted(bounds_[0], &l, &h);
      if (l > h) return false;
      *lo = static_cast<int>(l);
      *hi = static_cast<int>(h);
      return true;
    }
    bool empty = false;
    for (int i = 0; i < count_; ++i) {
      Bound& b = bounds_[i];
      if (b.sign == 0) {
        empty = empty || b.k < 0;
        b.k += b.step;
        continue;
      }
      Slanted(b, &l, &h);
    }
    if (empty || l > h) return false;
    *lo = static_cast<int>(l);
    *hi = static_cast<int>(h);
    return true;
  }

 private:
  // Every field is set by the constructor (wide triangles only): a walker
  // is made for every triangle and band, and clearing them first cost
  // more than the set-up itself.
  struct Bound {
    int64_t k, step;  // k itself is kept only for level edges
    int64_t d, q, r, stepQ, stepR;
    int sign;
  };
  // A sloped edge's bound on this row, and its quotient stepped to the next.
  static void Slanted(Bound& b, int64_t* l, int64_t* h) {
    // Pixels from sub-pixel bounds: floor((m - 8) / 16) and
    // ceil((m - 8) / 16), by arithmetic shifts.
    static_assert(kSubPixel == 16);
    if (b.sign > 0) {
      *h = std::min(*h, (b.q - kSubPixel / 2) >> kSubPixelBits);
    } else {
      *l = std::max(*l, -((b.q + kSubPixel / 2) >> kSubPixelBits));
    }
    // The carry goes either way from row to row: no branch on it.
    const int64_t carry = b.r + b.stepR >= b.d ? 1 : 0;
    b.q += b.stepQ + carry;
    b.r += b.stepR - (carry != 0 ? b.d : 0);
  }

  const Setup& s_;
  bool narrow_;
  bool narrowAvx2_ = false;
  bool oneSlanted_ = false;  // bounds_ holds one edge, not a level one
  int py_;
  int count_ = 0;  // the bounds_ worked out row by row
  int64_t lo_ = 0, hi_ = 0;  // the bounds before them: the screen's and the vertical edges'
  Bound bounds_[3];
#if defined(CARD_HAVE_AVX2_PATH)
  NarrowLanes narrowLanes_;  // narrow triangles, where the processor has AVX2
#endif
};

// The scalar forms of the vector steps (used where SSE2 is missing).
[[maybe_unused]] inline int FastFloor(float v) {
  v = ClampCoord(v);
  int i = static_cast<int>(v);
  return i - (v < static_cast<float>(i) ? 1 : 0);
}

inline int ClampColor(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<int>(v);
}

[[maybe_unused]] inline uint32_t LerpPacked(uint32_t a, uint32_t b, uint32_t f) {
  // Red and blue share one multiply, 16 bits apart; no lane can carry
  // into the next (255 x 256 fits in 16 bits).
  uint32_t nf = 256 - f;
  uint32_t rb = (((a & 0xFF00FFu) * nf + (b & 0xFF00FFu) * f) >> 8) & 0xFF00FFu;
  uint32_t gg = (((a & 0xFF00u) * nf + (b & 0xFF00u) * f) >> 8) & 0xFF00u;
  return rb | gg;
}

inline uint32_t BlendChannel(uint32_t src, uint32_t dst, int sf, int df) {
  uint32_t v = (src * uint32_t(sf) + dst * uint32_t(df) + 127) / 255;
  return v > 255 ? 255 : v;
}

// Per-pixel values computed ahead of the pixel loop, a chunk of a span at a
// time: 1/w, depth and texel coordinates need no memory and vectorise
// (SSE2: the same IEEE operations in the same order as the scalar form, so
// the results are identical); the loop after them does the lookups.
constexpr int kChunk = 64;

struct ChunkValues {
  alignas(32) float w[kChunk];
  alignas(32) int32_t depth[kChunk];
  alignas(32) int32_t u[kChunk];  // point: texel offset; bilinear: 24.8 fixed column
  alignas(32) int32_t v[kChunk];  // bilinear: 24.8 fixed row
  // Bilinear: offsets of the two columns and the two rows of the 2x2 block.
  alignas(32) int32_t col0[kChunk], col1[kChunk], row0[kChunk], row1[kChunk];
  alignas(32) uint32_t color[kChunk];
  // With fog: the colours after it (`color` keeps them before, for the
  // chroma key, which the card compares with the texture's colour).
  alignas(32) uint32_t fogged[kChunk];
};

struct TexelAddressing {
  int widthMask = 0, heightMask = 0, widthShift = 0;
};

// Bilinear colours of a chunk, four pixels at a time: the two 8-bit lerp
// steps of LerpPacked on 16-bit lanes (a * (256 - f) + b * f never exceeds
// 255 * 256, so no lane overflows). Lanes past n are computed from valid,
// masked offsets and ignored.
void BilinearChunk(const ChunkValues& cv, int n, const uint8_t* texels, const uint32_t* pal,
                   uint32_t* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k256 = _mm_set1_epi16(256);
  auto lerp = [&](__m128i a, __m128i b, __m128i f) {
    __m128i nf = _mm_sub_epi16(k256, f);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, nf), _mm_mullo_epi16(b, f)), 8);
  };
  for (int i = 0; i < n; i += 4) {
    const int32_t* c0 = cv.col0 + i;
    const int32_t* c1 = cv.col1 + i;
    const int32_t* r0 = cv.row0 + i;
    const int32_t* r1 = cv.row1 + i;
    __m128i t00 = _mm_setr_epi32(int(pal[texels[r0[0] + c0[0]]]), int(pal[texels[r0[1] + c0[1]]]),
                                 int(pal[texels[r0[2] + c0[2]]]), int(pal[texels[r0[3] + c0[3]]]));
    __m128i t10 = _mm_setr_epi32(int(pal[texels[r0[0] + c1[0]]]), int(pal[texels[r0[1] + c1[1]]]),
                                 int(pal[texels[r0[2] + c1[2]]]), int(pal[texels[r0[3] + c1[3]]]));
    __m128i t01 = _mm_setr_epi32(int(pal[texels[r1[0] + c0[0]]]), int(pal[texels[r1[1] + c0[1]]]),
                                 int(pal[texels[r1[2] + c0[2]]]), int(pal[texels[r1[3] + c0[3]]]));
    __m128i t11 = _mm_setr_epi32(int(pal[texels[r1[0] + c1[0]]]), int(pal[texels[r1[1] + c1[1]]]),
                                 int(pal[texels[r1[2] + c1[2]]]), int(pal[texels[r1[3] + c1[3]]]));
    const __m128i byteMask = _mm_set1_epi32(255);
    __m128i wx = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(cv.u + i)), byteMask);
    __m128i wy = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(cv.v + i)), byteMask);
    wx = _mm_packs_epi32(wx, wx);  // w0 w1 w2 w3 (16-bit)
    wy = _mm_packs_epi32(wy, wy);
    wx = _mm_unpacklo_epi16(wx, wx);  // w0 w0 w1 w1 w2 w2 w3 w3
    wy = _mm_unpacklo_epi16(wy, wy);
    __m128i wxLo = _mm_unpacklo_epi32(wx, wx), wxHi = _mm_unpackhi_epi32(wx, wx);
    __m128i wyLo = _mm_unpacklo_epi32(wy, wy), wyHi = _mm_unpackhi_epi32(wy, wy);
    __m128i topLo = lerp(_mm_unpacklo_epi8(t00, zero), _mm_unpacklo_epi8(t10, zero), wxLo);
    __m128i topHi = lerp(_mm_unpackhi_epi8(t00, zero), _mm_unpackhi_epi8(t10, zero), wxHi);
    __m128i botLo = lerp(_mm_unpacklo_epi8(t01, zero), _mm_unpacklo_epi8(t11, zero), wxLo);
    __m128i botHi = lerp(_mm_unpackhi_epi8(t01, zero), _mm_unpackhi_epi8(t11, zero), wxHi);
    __m128i lo = lerp(topLo, botLo, wyLo);
    __m128i hi = lerp(topHi, botHi, wyHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#else
  for (int i = 0; i < n; ++i) {
    const uint8_t* r0 = texels + cv.row0[i];
    const uint8_t* r1 = texels + cv.row1[i];
    const int c0 = cv.col0[i], c1 = cv.col1[i];
    const uint32_t wx = uint32_t(cv.u[i] & 255);
    uint32_t top = LerpPacked(pal[r0[c0]], pal[r0[c1]], wx);
    uint32_t bottom = LerpPacked(pal[r1[c0]], pal[r1[c1]], wx);
    out[i] = LerpPacked(top, bottom, uint32_t(cv.v[i] & 255));
  }
#endif
}

// The depth tests whole chunks take, eight or sixteen pixels at a time: the
// opaque state's (the depth bias compared for equality) and the translucent
// state's (the pixel's own W compared, less or less-or-equal, no bias).
enum ChunkTest { kTestBiasEqual, kTestOwnLess, kTestOwnLessEqual };

// Opaque state: whether any pixel of a chunk is still free, so that covered
// chunks cost one load per eight pixels.
bool AnyEqual(const uint16_t* depth, int n, uint16_t value) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi16(int16_t(value));
  for (; i + 8 <= n; i += 8) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(d, v)) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (depth[i] == value) return true;
  }
  return false;
}

#if defined(CARD_HAVE_AVX2_PATH)
// A bit per pixel of the 64 at `at`, set where the stored depth is `v`;
// sixty-four pixels per test and branch where none is.
__attribute__((target("avx2"), always_inline)) inline uint64_t FreeBits64Avx2(const uint16_t* at,
                                                                              __m256i v) {
  const __m256i* p = reinterpret_cast<const __m256i*>(at);
  const __m256i c0 = _mm256_cmpeq_epi16(_mm256_loadu_si256(p), v);
  const __m256i c1 = _mm256_cmpeq_epi16(_mm256_loadu_si256(p + 1), v);
  const __m256i c2 = _mm256_cmpeq_epi16(_mm256_loadu_si256(p + 2), v);
  const __m256i c3 = _mm256_cmpeq_epi16(_mm256_loadu_si256(p + 3), v);
  const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
  if (_mm256_testz_si256(any, any)) return 0;
  // The packs work within 128-bit halves (pixels 0-7 16-23 | 8-15 24-31);
  // the permute puts the pixels back in order, a byte each.
  const __m256i lo = _mm256_permute4x64_epi64(_mm256_packs_epi16(c0, c1), 0xD8);
  const __m256i hi = _mm256_permute4x64_epi64(_mm256_packs_epi16(c2, c3), 0xD8);
  return uint64_t(uint32_t(_mm256_movemask_epi8(lo))) |
         uint64_t(uint32_t(_mm256_movemask_epi8(hi))) << 32;
}

// The free-pixel bits of row[at..hi], at most 64 (bit 0: pixel at). The
// reads stay inside the row: near its end they start at its last 64.
__attribute__((target("avx2"), always_inline)) inline uint64_t FreeBitsAvx2(const uint16_t* row, int at,
                                                                            int hi, __m256i v) {
  static_assert(kChunk == 64 && kScreenWidth >= 64);
  const int base = std::min(at, kScreenWidth - 64);
  uint64_t bits = FreeBits64Avx2(row + base, v) >> (at - base);
  const int len = hi - at + 1;
  if (len < 64) bits &= (uint64_t(1) << len) - 1;
  return bits;
}

// FreeBitsAvx2 read in as few groups of sixteen as the pixels up to hi
// take: a sprite's rows at a distance are short, and a short span's first
// look need not read four groups. Near the row's end the reads start at its
// last sixteen or thirty-two.
__attribute__((target("avx2"), always_inline)) inline uint64_t FreeBitsShortAvx2(const uint16_t* row, int at,
                                                                                 int hi, __m256i v) {
  const int len = hi - at + 1;
  if (len > 32) return FreeBitsAvx2(row, at, hi, v);
  uint32_t bits;
  int base;
  if (len <= 16) {
    base = std::min(at, kScreenWidth - 16);
    const __m256i c = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base)), v);
    bits = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1))));
  } else {
    base = std::min(at, kScreenWidth - 32);
    const __m256i* p = reinterpret_cast<const __m256i*>(row + base);
    const __m256i c0 = _mm256_cmpeq_epi16(_mm256_loadu_si256(p), v);
    const __m256i c1 = _mm256_cmpeq_epi16(_mm256_loadu_si256(p + 1), v);
    bits = uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(c0, c1), 0xD8)));
  }
  // len is 1 to 32: the mask's shift stays inside 64 bits.
  return (uint64_t(bits) >> (at - base)) & ((uint64_t(1) << len) - 1);
}

// The opaque state's next run to shade in a row's span, where the
// processor has AVX2: from x on, to hi, the first free pixel (*first) and,
// of the 64 from it, the pixels up to the last free one (*count). The
// opaque state writes free pixels only, and each pixel's values come from
// its own column alone, so the pixels outside the runs need not be shaded.
// False when no free pixel is left. `row`: the row's first pixel.
__attribute__((target("avx2"))) bool NextFreeRunAvx2(const uint16_t* row, int x, int hi, uint16_t value,
                                                     int* first, int* count) {
  const __m256i v = _mm256_set1_epi16(int16_t(value));
  for (; x <= hi; x += kChunk) {
    const uint64_t bits = FreeBitsShortAvx2(row, x, hi, v);
    if (bits == 0) continue;
    const int from = x + __builtin_ctzll(bits);
    const uint64_t run = from == x ? bits : FreeBitsAvx2(row, from, hi, v);
    *first = from;
    *count = 64 - __builtin_clzll(run);
    return true;
  }
  return false;
}
#endif

#if defined(CARD_HAVE_AVX2_PATH)
// A row's taken pieces (see TakenPieces) as the bounds scan below finds
// them: what the row's record holds for the draw's generation (none when it
// was made in another), and each piece the scan reads whole and finds
// taken, written back at once.
struct RowPieces {
  uint64_t* record = nullptr;  // null: no record kept
  uint64_t tag = 0;            // the generation, shifted past the piece bits
  uint32_t taken = 0;

  RowPieces(const Params& p, int py) {
    if (p.taken == nullptr) return;
    record = &p.taken->rows[py];
    tag = p.takenGeneration << kDepthPiecesPerRow;
    const uint64_t r = *record;
    if ((r >> kDepthPiecesPerRow) == p.takenGeneration) {
      taken = uint32_t(r) & ((1u << kDepthPiecesPerRow) - 1);
    }
  }
  void Mark(int piece) {
    taken |= 1u << piece;
    if (record != nullptr) *record = tag | taken;
  }
};

// The first of rows [y0, y1] with a pixel of columns [x0, x1] that still
// holds the opaque state's free value, or y1 + 1 where none has. A
// triangle inside those bounds draws nothing in the rows before it: they
// need not be walked, nor their depths read again for their runs (a sprite
// hidden behind others, or its top part). The pieces of the bounds are read
// whole, those known to be taken not at all (a row whose pieces are all
// known taken is passed by unread); pieces found taken are marked so.
__attribute__((target("avx2"))) int FirstFreeRowInBoundsAvx2(const uint16_t* depth, const Params& p, int x0,
                                                             int x1, int y0, int y1, uint16_t value) {
  if (x1 - x0 + 1 < 16) return y0;  // narrow ones are the block paths' (or cost more than they save)
  const __m256i v = _mm256_set1_epi16(int16_t(value));
  // Columns of the screen, never negative: the pieces and the places in
  // them by shifts and masks.
  const unsigned left = unsigned(x0), right = unsigned(x1);
  const int firstPiece = int(left / kDepthPiece), lastPiece = int(right / kDepthPiece);
  const uint32_t bounds = ((2u << lastPiece) - 1) & ~((1u << firstPiece) - 1);
  const uint64_t firstBits = ~uint64_t(0) << (left % kDepthPiece);
  const uint64_t lastBits = ~uint64_t(0) >> (63 - right % kDepthPiece);
  for (int py = y0; py <= y1; ++py) {
    const uint16_t* row = depth + size_t(py) * kScreenWidth;
    RowPieces pieces(p, py);
    for (uint32_t open = bounds & ~pieces.taken; open != 0; open &= open - 1) {
      const int piece = __builtin_ctz(open);
      uint64_t bits = FreeBits64Avx2(row + piece * kDepthPiece, v);
      if (bits == 0) {
        pieces.Mark(piece);
        continue;
      }
      if (piece == firstPiece) bits &= firstBits;
      if (piece == lastPiece) bits &= lastBits;
      if (bits != 0) return py;
    }
  }
  return y1 + 1;
}
#endif

inline bool ChunkPasses(ChunkTest test, uint16_t bias, uint32_t own, uint16_t stored) {
  switch (test) {
    case kTestBiasEqual: return stored == bias;
    case kTestOwnLess: return own < stored;
    case kTestOwnLessEqual: return own <= stored;
  }
  return false;
}

// Tests, writes and skips a chunk whose colours are in `colors` (or, with
// kConstant, are all `constant`) and own depths in cv.depth, from pixel
// `start` on; no blending. kFogged: the colours written are cv.fogged and
// the chroma key is compared with `colors` (the colours before the fog).
template <ChunkTest kTest, bool kConstant, bool kFogged = false>
void WriteChunk(const ChunkValues& cv, int start, const uint32_t* colors, uint32_t constant, int n,
                uint16_t bias, bool depthWrite, bool chroma, uint32_t chromaValue,
                uint16_t* depth, uint32_t* color) {
  static_assert(!(kFogged && kConstant));
  int i = start;
#if defined(__SSE2__)
  const __m128i vbias = _mm_set1_epi16(int16_t(bias));
  const __m128i rgbMask = _mm_set1_epi32(0xFFFFFF);
  const __m128i vchroma = _mm_set1_epi32(int(chromaValue));
  const __m128i flip = _mm_set1_epi32(0x8000);
  const __m128i flip16 = _mm_set1_epi16(int16_t(0x8000));
  for (; i + 8 <= n; i += 8) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
    // Unsigned 16-bit values through the signed pack and compares: shifted
    // by 0x8000.
    __m128i own0 = _mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(cv.depth + i)), flip);
    __m128i own1 =
        _mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(cv.depth + i + 4)), flip);
    __m128i ownSigned = _mm_packs_epi32(own0, own1);
    __m128i pass;
    if constexpr (kTest == kTestBiasEqual) {
      pass = _mm_cmpeq_epi16(d, vbias);
    } else if constexpr (kTest == kTestOwnLess) {
      pass = _mm_cmplt_epi16(ownSigned, _mm_xor_si128(d, flip16));
    } else {
      pass = _mm_andnot_si128(_mm_cmpgt_epi16(ownSigned, _mm_xor_si128(d, flip16)),
                              _mm_set1_epi16(-1));
    }
    __m128i c0, c1;
    if constexpr (kConstant) {
      c0 = c1 = _mm_and_si128(_mm_set1_epi32(int(constant)), rgbMask);
    } else {
      c0 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i)), rgbMask);
      c1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i + 4)), rgbMask);
    }
    if (chroma) {
      __m128i keyed = _mm_packs_epi32(_mm_cmpeq_epi32(c0, vchroma), _mm_cmpeq_epi32(c1, vchroma));
      pass = _mm_andnot_si128(keyed, pass);
    }
    if constexpr (kFogged) {
      c0 = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(cv.fogged + i)), rgbMask);
      c1 = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(cv.fogged + i + 4)), rgbMask);
    }
    if (_mm_movemask_epi8(pass) == 0) continue;
    if (depthWrite) {
      __m128i own = _mm_xor_si128(ownSigned, flip16);
      __m128i nd = _mm_or_si128(_mm_and_si128(pass, own), _mm_andnot_si128(pass, d));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i), nd);
    }
    __m128i passLo = _mm_unpacklo_epi16(pass, pass), passHi = _mm_unpackhi_epi16(pass, pass);
    __m128i old0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(color + i));
    __m128i old1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(color + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(color + i),
                     _mm_or_si128(_mm_and_si128(passLo, c0), _mm_andnot_si128(passLo, old0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(color + i + 4),
                     _mm_or_si128(_mm_and_si128(passHi, c1), _mm_andnot_si128(passHi, old1)));
  }
#endif
  for (; i < n; ++i) {
    const uint32_t own = uint32_t(cv.depth[i]);
    if (!ChunkPasses(kTest, bias, own, depth[i])) continue;
    uint32_t c = (kConstant ? constant : colors[i]) & 0xFFFFFF;
    if (chroma && c == chromaValue) continue;
    if (depthWrite) depth[i] = uint16_t(own);
    if constexpr (kFogged) c = cv.fogged[i] & 0xFFFFFF;
    color[i] = c;
  }
}

struct RowPlanes {
  float oowBase, oowDx, qBase, qDx, sBase, sDx, tBase, tDx;
};

template <bool kNeedW, int kTex>  // kTex: 0 none, 1 point, 2 bilinear
__attribute__((always_inline)) inline void ComputeChunk(const RowPlanes& r, float fx0, int n,
                                                        bool sameQ, float scale,
                                                        const TexelAddressing& ta,
                                                        ChunkValues* out) {
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 far = _mm_set1_ps(65536.0f);
  const __m128 lowLimit = _mm_set1_ps(-kCoordLimit), highLimit = _mm_set1_ps(kCoordLimit);
  const __m128 half = _mm_set1_ps(0.5f), fixedScale = _mm_set1_ps(256.0f);
  const __m128 vscale = _mm_set1_ps(scale);
  auto recip = [&](__m128 x) {
    __m128 positive = _mm_cmpgt_ps(x, zero);
    __m128 q = _mm_div_ps(one, x);
    return _mm_or_ps(_mm_and_ps(positive, q), _mm_andnot_ps(positive, far));
  };
  // max(x, low) gives low for NaN (the second operand wins an unordered
  // compare), as ClampCoord does.
  auto clampCoord = [&](__m128 x) { return _mm_min_ps(_mm_max_ps(x, lowLimit), highLimit); };
  auto floorInt = [&](__m128 x) {
    x = clampCoord(x);
    __m128i i = _mm_cvttps_epi32(x);
    __m128 back = _mm_cvtepi32_ps(i);
    // The mask is -1 where the truncation went up.
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(x, back)));
  };
  for (int i = 0; i < n; i += 4) {
    __m128 fx = _mm_add_ps(_mm_set1_ps(fx0),
                           _mm_setr_ps(float(i), float(i + 1), float(i + 2), float(i + 3)));
    __m128 w = zero;
    if constexpr (kNeedW) {
      __m128 oow = _mm_add_ps(_mm_set1_ps(r.oowBase), _mm_mul_ps(_mm_set1_ps(r.oowDx), fx));
      w = recip(oow);
      _mm_store_ps(out->w + i, w);
      // The W depth format: exponent and 12 mantissa bits; below 1 is 0,
      // 65536 and above 0xFFFF.
      __m128i bits = _mm_castps_si128(w);
      __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
      __m128i m = _mm_and_si128(_mm_srli_epi32(bits, 11), _mm_set1_epi32(0xFFF));
      __m128i d = _mm_or_si128(_mm_slli_epi32(e, 12), m);
      __m128i ge1 = _mm_castps_si128(_mm_cmpge_ps(w, one));
      __m128i geFar = _mm_castps_si128(_mm_cmpge_ps(w, far));
      d = _mm_and_si128(d, ge1);
      d = _mm_or_si128(_mm_andnot_si128(geFar, d), _mm_and_si128(geFar, _mm_set1_epi32(0xFFFF)));
      _mm_store_si128(reinterpret_cast<__m128i*>(out->depth + i), d);
    }
    if constexpr (kTex != 0) {
      __m128 q;
      if (kNeedW && sameQ) {
        q = w;
      } else {
        q = recip(_mm_add_ps(_mm_set1_ps(r.qBase), _mm_mul_ps(_mm_set1_ps(r.qDx), fx)));
      }
      __m128 sw = _mm_add_ps(_mm_set1_ps(r.sBase), _mm_mul_ps(_mm_set1_ps(r.sDx), fx));
      __m128 tw = _mm_add_ps(_mm_set1_ps(r.tBase), _mm_mul_ps(_mm_set1_ps(r.tDx), fx));
      __m128 u = _mm_mul_ps(_mm_mul_ps(sw, q), vscale);
      __m128 v = _mm_mul_ps(_mm_mul_ps(tw, q), vscale);
      if constexpr (kTex == 2) {
        u = _mm_mul_ps(_mm_sub_ps(u, half), fixedScale);
        v = _mm_mul_ps(_mm_sub_ps(v, half), fixedScale);
      }
      __m128i iu = floorInt(u), iv = floorInt(v);
      const __m128i wmask = _mm_set1_epi32(ta.widthMask), hmask = _mm_set1_epi32(ta.heightMask);
      const __m128i shift = _mm_cvtsi32_si128(ta.widthShift);
      if constexpr (kTex == 1) {
        __m128i off = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(iv, hmask), shift),
                                    _mm_and_si128(iu, wmask));
        _mm_store_si128(reinterpret_cast<__m128i*>(out->u + i), off);
      } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(out->u + i), iu);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->v + i), iv);
        const __m128i oneI = _mm_set1_epi32(1);
        __m128i cu = _mm_srai_epi32(iu, 8), cvv = _mm_srai_epi32(iv, 8);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->col0 + i), _mm_and_si128(cu, wmask));
        _mm_store_si128(reinterpret_cast<__m128i*>(out->col1 + i),
                        _mm_and_si128(_mm_add_epi32(cu, oneI), wmask));
        _mm_store_si128(reinterpret_cast<__m128i*>(out->row0 + i),
                        _mm_sll_epi32(_mm_and_si128(cvv, hmask), shift));
        _mm_store_si128(reinterpret_cast<__m128i*>(out->row1 + i),
                        _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(cvv, oneI), hmask), shift));
      }
    }
  }
#else
  for (int i = 0; i < n; ++i) {
    float fx = fx0 + float(i);
    float w = 0.0f;
    if constexpr (kNeedW) {
      w = Reciprocal(r.oowBase + r.oowDx * fx);
      out->w[i] = w;
      out->depth[i] = DepthFromWInline(w);
    }
    if constexpr (kTex != 0) {
      float q = (kNeedW && sameQ) ? w : Reciprocal(r.qBase + r.qDx * fx);
      float u = ((r.sBase + r.sDx * fx) * q) * scale;
      float v = ((r.tBase + r.tDx * fx) * q) * scale;
      if constexpr (kTex == 2) {
        u = (u - 0.5f) * 256.0f;
        v = (v - 0.5f) * 256.0f;
      }
      int iu = FastFloor(u), iv = FastFloor(v);
      if constexpr (kTex == 1) {
        out->u[i] = ((iv & ta.heightMask) << ta.widthShift) + (iu & ta.widthMask);
      } else {
        out->u[i] = iu;
        out->v[i] = iv;
        out->col0[i] = (iu >> 8) & ta.widthMask;
        out->col1[i] = ((iu >> 8) + 1) & ta.widthMask;
        out->row0[i] = ((iv >> 8) & ta.heightMask) << ta.widthShift;
        out->row1[i] = (((iv >> 8) + 1) & ta.heightMask) << ta.widthShift;
      }
    }
  }
#endif
}

#if defined(CARD_HAVE_AVX2_PATH)
// The same chunk steps eight pixels wide where the processor has AVX2: the
// same IEEE operations in the same order (no fused multiply-add), so the
// results are identical to the SSE2 and scalar forms.
#define CARD_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Where the texel pairs above and below eight pixels start in an expanded
// texture, from their 24.8 texel coordinates: expanded rows are one texel
// longer than the texture's, so the right tap of a pair never wraps.
CARD_AVX2 void ExpandedPairOffsetsAvx2(__m256i iu, __m256i iv, __m256i wmask, __m256i hmask, __m256i one,
                                       __m128i shift, int32_t* top, int32_t* bottom) {
  const __m256i col = _mm256_and_si256(_mm256_srai_epi32(iu, 8), wmask);
  const __m256i rowAbove = _mm256_srai_epi32(iv, 8);
  const __m256i r0 = _mm256_and_si256(rowAbove, hmask);
  const __m256i r1 = _mm256_and_si256(_mm256_add_epi32(rowAbove, one), hmask);
  _mm256_store_si256(reinterpret_cast<__m256i*>(top),
                     _mm256_add_epi32(_mm256_add_epi32(_mm256_sll_epi32(r0, shift), r0), col));
  _mm256_store_si256(reinterpret_cast<__m256i*>(bottom),
                     _mm256_add_epi32(_mm256_add_epi32(_mm256_sll_epi32(r1, shift), r1), col));
}

// Writes a block of two rows of four back: the pixels that pass take their
// own depth (when depth is written) and colour, the others their values
// again. With one row, both row pointers name it.
CARD_AVX2 void WriteBlockAvx2(uint16_t* depth0, uint16_t* depth1, uint32_t* color0, uint32_t* color1,
                              __m256i stored, __m256i own, __m256i colors, __m256i pass, bool twoRows,
                              bool depthWrite) {
  if (depthWrite) {
    const __m256i merged = _mm256_blendv_epi8(stored, own, pass);
    const __m256i packed = _mm256_packus_epi32(merged, merged);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(depth0), _mm256_castsi256_si128(packed));
    if (twoRows) _mm_storel_epi64(reinterpret_cast<__m128i*>(depth1), _mm256_extracti128_si256(packed, 1));
  }
  const __m256i old = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(color0))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(color1)), 1);
  const __m256i out = _mm256_blendv_epi8(old, colors, pass);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(color0), _mm256_castsi256_si128(out));
  if (twoRows) _mm_storeu_si128(reinterpret_cast<__m128i*>(color1), _mm256_extracti128_si256(out, 1));
}

CARD_AVX2 __m256 RecipAvx2(__m256 x) {
  const __m256 zero = _mm256_setzero_ps();
  __m256 positive = _mm256_cmp_ps(x, zero, _CMP_GT_OQ);
  __m256 q = _mm256_div_ps(_mm256_set1_ps(1.0f), x);
  return _mm256_or_ps(_mm256_and_ps(positive, q), _mm256_andnot_ps(positive, _mm256_set1_ps(65536.0f)));
}

CARD_AVX2 __m256i FloorIntAvx2(__m256 x) {
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-kCoordLimit)), _mm256_set1_ps(kCoordLimit));
  __m256i i = _mm256_cvttps_epi32(x);
  __m256 back = _mm256_cvtepi32_ps(i);
  return _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(x, back, _CMP_LT_OQ)));
}

// FloorIntAvx2 by the processor's rounding to the integer below: the same
// clamp, and the clamped values are integers or within 2^22, so exact.
CARD_AVX2 __m256i FloorRoundedAvx2(__m256 x) {
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-kCoordLimit)), _mm256_set1_ps(kCoordLimit));
  return _mm256_cvttps_epi32(_mm256_floor_ps(x));
}

// FloorRoundedAvx2 with the limits given (the coordinate limits, kept where
// the caller takes them from memory).
CARD_AVX2 __m256i FloorBetweenAvx2(__m256 x, __m256 low, __m256 high) {
  return _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(x, low), high)));
}

// 1/x as RecipAvx2 has it, the choice made by one blend.
CARD_AVX2 __m256 RecipBlendAvx2(__m256 x) {
  const __m256 positive = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ);
  return _mm256_blendv_ps(_mm256_set1_ps(65536.0f), _mm256_div_ps(_mm256_set1_ps(1.0f), x), positive);
}

// The stored depths of eight W from RecipAvx2 (positive, never NaN): for W
// in [1, 65536) the exponent and top 12 mantissa bits are (bits >> 11) -
// (127 << 12), which runs below zero under 1 and past 0xFFFF from 65536 on
// (infinity too), so one clamp gives the format's limits.
CARD_AVX2 __m256i DepthOfPositiveWAvx2(__m256 w) {
  const __m256i d = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(w), 11), _mm256_set1_epi32(127 << 12));
  return _mm256_min_epi32(_mm256_max_epi32(d, _mm256_setzero_si256()), _mm256_set1_epi32(0xFFFF));
}

CARD_AVX2 __m256i Lerp16Avx2(__m256i a, __m256i b, __m256i f) {
  __m256i nf = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, nf), _mm256_mullo_epi16(b, f)), 8);
}

CARD_AVX2 __m256i FetchAvx2(const uint8_t* texels, const uint32_t* pal, const int32_t* r,
                            const int32_t* c) {
  return _mm256_setr_epi32(int(pal[texels[r[0] + c[0]]]), int(pal[texels[r[1] + c[1]]]),
                           int(pal[texels[r[2] + c[2]]]), int(pal[texels[r[3] + c[3]]]),
                           int(pal[texels[r[4] + c[4]]]), int(pal[texels[r[5] + c[5]]]),
                           int(pal[texels[r[6] + c[6]]]), int(pal[texels[r[7] + c[7]]]));
}

// The stored depth of eight 1/w values without a division, where that is
// sure to give the exact result: one Newton step from the processor's
// reciprocal estimate lands within a few units in the last place of the
// correctly rounded 1/w (its error is at most 1.5 x 2^-12, so after the step
// about 2^-23 plus three roundings). The depth keeps the top 12 mantissa
// bits of W, so the estimate's depth is the exact one unless W lies within
// 8 units of a 12-bit boundary; then, and for 1/w outside [2^-15, 0.5]
// (where W nears 1 or 65536), false is returned and the caller divides.
CARD_AVX2 bool DepthWithoutDivisionAvx2(__m256 oow, __m256i* depth) {
  __m256 outOfRange = _mm256_or_ps(_mm256_cmp_ps(oow, _mm256_set1_ps(1.0f / 32768.0f), _CMP_NGE_UQ),
                                   _mm256_cmp_ps(oow, _mm256_set1_ps(0.5f), _CMP_NLE_UQ));
  __m256 x0 = _mm256_rcp_ps(oow);
  __m256 w = _mm256_mul_ps(x0, _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(oow, x0)));
  __m256i bits = _mm256_castps_si256(w);
  __m256i low = _mm256_and_si256(_mm256_add_epi32(bits, _mm256_set1_epi32(8)), _mm256_set1_epi32(0x7FF));
  __m256i nearBoundary = _mm256_cmpgt_epi32(_mm256_set1_epi32(16), low);
  __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
  __m256i m = _mm256_and_si256(_mm256_srli_epi32(bits, 11), _mm256_set1_epi32(0xFFF));
  *depth = _mm256_or_si256(_mm256_slli_epi32(e, 12), m);
  return _mm256_testz_si256(_mm256_or_si256(nearBoundary, _mm256_castps_si256(outOfRange)),
                            _mm256_set1_epi32(-1)) != 0;
}

// Depths of a chunk only (no fog, no texture; W itself is not stored).
// Groups of eight that cannot go without a division are noted and done
// after the loop, which keeps the loop free of branches.
__attribute__((target("avx2"))) void DepthChunkAvx2(const RowPlanes& r, float fx0, int n,
                                                    ChunkValues* out) {
  const __m256 step = _mm256_set1_ps(8.0f);
  const __m256 base = _mm256_set1_ps(r.oowBase), dx = _mm256_set1_ps(r.oowDx);
  // Columns are small integers, so stepping them by eight is exact.
  __m256 fx = _mm256_add_ps(_mm256_set1_ps(fx0), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
  uint32_t divide = 0;  // bit g: group g needs the division
  for (int i = 0, g = 0; i < n; i += 8, ++g) {
    __m256 oow = _mm256_add_ps(base, _mm256_mul_ps(dx, fx));
    __m256i d;
    const bool estimated = DepthWithoutDivisionAvx2(oow, &d);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out->depth + i), d);
    divide |= uint32_t(!estimated) << g;
    fx = _mm256_add_ps(fx, step);
  }
  while (divide != 0) {
    const int g = __builtin_ctz(divide);
    divide &= divide - 1;
    __m256 gx = _mm256_add_ps(_mm256_set1_ps(fx0 + float(g * 8)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    __m256 w = RecipAvx2(_mm256_add_ps(base, _mm256_mul_ps(dx, gx)));
    __m256i bits = _mm256_castps_si256(w);
    __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    __m256i m = _mm256_and_si256(_mm256_srli_epi32(bits, 11), _mm256_set1_epi32(0xFFF));
    __m256i dd = _mm256_or_si256(_mm256_slli_epi32(e, 12), m);
    __m256i ge1 = _mm256_castps_si256(_mm256_cmp_ps(w, _mm256_set1_ps(1.0f), _CMP_GE_OQ));
    __m256i geFar = _mm256_castps_si256(_mm256_cmp_ps(w, _mm256_set1_ps(65536.0f), _CMP_GE_OQ));
    dd = _mm256_and_si256(dd, ge1);
    dd = _mm256_or_si256(_mm256_andnot_si256(geFar, dd), _mm256_and_si256(geFar, _mm256_set1_epi32(0xFFFF)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out->depth + g * 8), dd);
  }
}

// One row's span of `n` pixels in one colour under an own-W test, sixteen
// pixels a step, depth made, tested and written in one pass (no chunk
// arrays in between). The W is the division RecipAvx2 makes: with two
// divisions per sixteen pixels and no branch on the pixels, it costs less
// than the estimate and its boundary checks. Pixels past the span are read
// and written back unchanged, so `room` (the pixels from the span's start
// to the row's end) bounds the whole steps; the tail past the last whole
// step within the row takes one pixel at a time.
template <ChunkTest kTest, bool kDepthWrite>
CARD_AVX2 void FlatOwnSpanAvx2(const RowPlanes& r, float fx0, int n, int room, uint32_t colorValue,
                               uint16_t* depth, uint32_t* color) {
  static_assert(kTest != kTestBiasEqual);
  const __m256 base = _mm256_set1_ps(r.oowBase), dx = _mm256_set1_ps(r.oowDx);
  const __m256 step = _mm256_set1_ps(16.0f), eight = _mm256_set1_ps(8.0f);
  const __m256i colors = _mm256_set1_epi32(int(colorValue & 0xFFFFFF));
  const __m256i flip16 = _mm256_set1_epi16(int16_t(0x8000));
  const __m256i laneIndex = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Columns are small integers: fx0 + i is exact, and so is each step.
  __m256 fx = _mm256_add_ps(_mm256_set1_ps(fx0), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
  int i = 0;
  for (; i < n && i + 16 <= room; i += 16) {
    const __m256 oow0 = _mm256_add_ps(base, _mm256_mul_ps(dx, fx));
    const __m256 oow1 = _mm256_add_ps(base, _mm256_mul_ps(dx, _mm256_add_ps(fx, eight)));
    const __m256i w0 = _mm256_castps_si256(RecipBlendAvx2(oow0));
    const __m256i w1 = _mm256_castps_si256(RecipBlendAvx2(oow1));
    const __m256i k = _mm256_set1_epi32(127 << 12);
    // The saturating pack is the format's clamp to 0..0xFFFF.
    const __m256i own = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_sub_epi32(_mm256_srli_epi32(w0, 11), k),
                            _mm256_sub_epi32(_mm256_srli_epi32(w1, 11), k)),
        0xD8);
    const __m256i stored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + i));
    const __m256i ownS = _mm256_xor_si256(own, flip16), storedS = _mm256_xor_si256(stored, flip16);
    __m256i pass = kTest == kTestOwnLess ? _mm256_cmpgt_epi16(storedS, ownS)
                                         : _mm256_xor_si256(_mm256_cmpgt_epi16(ownS, storedS),
                                                            _mm256_set1_epi16(-1));
    if (n - i < 16) pass = _mm256_and_si256(pass, _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(n - i)), laneIndex));
    fx = _mm256_add_ps(fx, step);
    if (_mm256_testz_si256(pass, pass)) continue;
    __m256i* c = reinterpret_cast<__m256i*>(color + i);
    if (_mm256_movemask_epi8(pass) == -1) {
      // Every pixel passes (the usual case, layers drawn back to front): no
      // old value is needed.
      if constexpr (kDepthWrite) _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth + i), own);
      _mm256_storeu_si256(c, colors);
      _mm256_storeu_si256(c + 1, colors);
      continue;
    }
    if constexpr (kDepthWrite) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth + i), _mm256_blendv_epi8(stored, own, pass));
    }
    const __m256i passLo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(pass));
    const __m256i passHi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(pass, 1));
    _mm256_storeu_si256(c, _mm256_blendv_epi8(_mm256_loadu_si256(c), colors, passLo));
    _mm256_storeu_si256(c + 1, _mm256_blendv_epi8(_mm256_loadu_si256(c + 1), colors, passHi));
  }
  for (; i < n; ++i) {
    const __m256 oow = _mm256_add_ps(base, _mm256_mul_ps(dx, _mm256_set1_ps(fx0 + float(i))));
    const uint32_t own = uint32_t(_mm256_cvtsi256_si32(DepthOfPositiveWAvx2(RecipBlendAvx2(oow))));
    const bool passes = kTest == kTestOwnLess ? own < depth[i] : own <= depth[i];
    if (!passes) continue;
    if constexpr (kDepthWrite) depth[i] = uint16_t(own);
    color[i] = colorValue & 0xFFFFFF;
  }
}

// A triangle's rows of FlatOwnSpanAvx2, the row loop here so that the span
// step is inlined into it.
template <ChunkTest kTest, bool kDepthWrite>
__attribute__((target("avx2"))) void FlatOwnRowsAvx2(uint32_t* colorBuffer, uint16_t* depthBuffer,
                                                     const Setup& s, const Params& p, int rowBegin,
                                                     int rowEnd) {
  const Plane& pOow = s.planes[kOow];
  RowSpanWalker spans(s, p, rowBegin);
  for (int py = rowBegin; py <= rowEnd; ++py) {
    int lo, hi;
    if (!spans.Next(&lo, &hi)) continue;
    const float fy = static_cast<float>(py - s.originY);
    const RowPlanes rp{pOow.c + pOow.dy * fy, pOow.dx, 0, 0, 0, 0, 0, 0};
    const size_t row = size_t(py) * kScreenWidth;
    FlatOwnSpanAvx2<kTest, kDepthWrite>(rp, static_cast<float>(lo - s.originX), hi - lo + 1,
                                        kScreenWidth - lo, p.constantColor, depthBuffer + row + lo,
                                        colorBuffer + row + lo);
  }
}

void FlatOwnRowsAvx2(uint32_t* colorBuffer, uint16_t* depthBuffer, const Setup& s, const Params& p,
                     int rowBegin, int rowEnd, ChunkTest test) {
  if (test == kTestOwnLess) {
    if (p.depthWrite) return FlatOwnRowsAvx2<kTestOwnLess, true>(colorBuffer, depthBuffer, s, p, rowBegin, rowEnd);
    return FlatOwnRowsAvx2<kTestOwnLess, false>(colorBuffer, depthBuffer, s, p, rowBegin, rowEnd);
  }
  if (p.depthWrite) return FlatOwnRowsAvx2<kTestOwnLessEqual, true>(colorBuffer, depthBuffer, s, p, rowBegin, rowEnd);
  FlatOwnRowsAvx2<kTestOwnLessEqual, false>(colorBuffer, depthBuffer, s, p, rowBegin, rowEnd);
}

// kDepthOnly: only the depth of each pixel is wanted (no fog, no texture).
template <bool kNeedW, int kTex, bool kDepthOnly = false>
__attribute__((target("avx2"))) void ComputeChunkAvx2(const RowPlanes& r, float fx0, int n,
                                                      bool sameQ, float scale,
                                                      const TexelAddressing& ta,
                                                      ChunkValues* out) {
  if constexpr (kDepthOnly) {
    static_assert(kNeedW && kTex == 0);
    return DepthChunkAvx2(r, fx0, n, out);
  }
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 far = _mm256_set1_ps(65536.0f);
  const __m256 half = _mm256_set1_ps(0.5f), fixedScale = _mm256_set1_ps(256.0f);
  const __m256 vscale = _mm256_set1_ps(scale);
  const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i wmask = _mm256_set1_epi32(ta.widthMask), hmask = _mm256_set1_epi32(ta.heightMask);
  const __m128i shift = _mm_cvtsi32_si128(ta.widthShift);
  const __m256i oneI = _mm256_set1_epi32(1);
  for (int i = 0; i < n; i += 8) {
    __m256 fx = _mm256_add_ps(_mm256_set1_ps(fx0), _mm256_add_ps(_mm256_set1_ps(float(i)), lane));
    __m256 w = zero;
    if constexpr (kNeedW) {
      __m256 oow = _mm256_add_ps(_mm256_set1_ps(r.oowBase), _mm256_mul_ps(_mm256_set1_ps(r.oowDx), fx));
      w = RecipAvx2(oow);
      _mm256_store_ps(out->w + i, w);
      __m256i bits = _mm256_castps_si256(w);
      __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
      __m256i m = _mm256_and_si256(_mm256_srli_epi32(bits, 11), _mm256_set1_epi32(0xFFF));
      __m256i d = _mm256_or_si256(_mm256_slli_epi32(e, 12), m);
      __m256i ge1 = _mm256_castps_si256(_mm256_cmp_ps(w, one, _CMP_GE_OQ));
      __m256i geFar = _mm256_castps_si256(_mm256_cmp_ps(w, far, _CMP_GE_OQ));
      d = _mm256_and_si256(d, ge1);
      d = _mm256_or_si256(_mm256_andnot_si256(geFar, d), _mm256_and_si256(geFar, _mm256_set1_epi32(0xFFFF)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(out->depth + i), d);
    }
    if constexpr (kTex != 0) {
      __m256 q;
      if (kNeedW && sameQ) {
        q = w;
      } else {
        q = RecipAvx2(_mm256_add_ps(_mm256_set1_ps(r.qBase), _mm256_mul_ps(_mm256_set1_ps(r.qDx), fx)));
      }
      __m256 sw = _mm256_add_ps(_mm256_set1_ps(r.sBase), _mm256_mul_ps(_mm256_set1_ps(r.sDx), fx));
      __m256 tw = _mm256_add_ps(_mm256_set1_ps(r.tBase), _mm256_mul_ps(_mm256_set1_ps(r.tDx), fx));
      __m256 u = _mm256_mul_ps(_mm256_mul_ps(sw, q), vscale);
      __m256 v = _mm256_mul_ps(_mm256_mul_ps(tw, q), vscale);
      if constexpr (kTex == 2) {
        u = _mm256_mul_ps(_mm256_sub_ps(u, half), fixedScale);
        v = _mm256_mul_ps(_mm256_sub_ps(v, half), fixedScale);
      }
      __m256i iu = FloorIntAvx2(u), iv = FloorIntAvx2(v);
      if constexpr (kTex == 1) {
        __m256i off = _mm256_add_epi32(_mm256_sll_epi32(_mm256_and_si256(iv, hmask), shift),
                                       _mm256_and_si256(iu, wmask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->u + i), off);
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->u + i), iu);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->v + i), iv);
        __m256i cu = _mm256_srai_epi32(iu, 8), cvv = _mm256_srai_epi32(iv, 8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->col0 + i), _mm256_and_si256(cu, wmask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->col1 + i),
                           _mm256_and_si256(_mm256_add_epi32(cu, oneI), wmask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->row0 + i),
                           _mm256_sll_epi32(_mm256_and_si256(cvv, hmask), shift));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->row1 + i),
                           _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(cvv, oneI), hmask), shift));
      }
    }
  }
}

__attribute__((target("avx2"))) void BilinearChunkAvx2(const ChunkValues& cv, int n,
                                                       const uint8_t* texels, const uint32_t* pal,
                                                       uint32_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i byteMask = _mm256_set1_epi32(255);
  for (int i = 0; i < n; i += 8) {
    const int32_t* c0 = cv.col0 + i;
    const int32_t* c1 = cv.col1 + i;
    const int32_t* r0 = cv.row0 + i;
    const int32_t* r1 = cv.row1 + i;
    __m256i t00 = FetchAvx2(texels, pal, r0, c0), t10 = FetchAvx2(texels, pal, r0, c1);
    __m256i t01 = FetchAvx2(texels, pal, r1, c0), t11 = FetchAvx2(texels, pal, r1, c1);
    // Weights per pixel, repeated over its four 16-bit channels. Unpacking
    // works within 128-bit halves, like the colours below.
    __m256i wx = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(cv.u + i)), byteMask);
    __m256i wy = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(cv.v + i)), byteMask);
    wx = _mm256_packs_epi32(wx, wx);    // per half: w0 w1 w2 w3 w0 w1 w2 w3
    wy = _mm256_packs_epi32(wy, wy);
    wx = _mm256_unpacklo_epi16(wx, wx);  // per half: w0 w0 w1 w1 w2 w2 w3 w3
    wy = _mm256_unpacklo_epi16(wy, wy);
    __m256i wxLo = _mm256_unpacklo_epi32(wx, wx), wxHi = _mm256_unpackhi_epi32(wx, wx);
    __m256i wyLo = _mm256_unpacklo_epi32(wy, wy), wyHi = _mm256_unpackhi_epi32(wy, wy);
    __m256i topLo = Lerp16Avx2(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t10, zero), wxLo);
    __m256i topHi = Lerp16Avx2(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t10, zero), wxHi);
    __m256i botLo = Lerp16Avx2(_mm256_unpacklo_epi8(t01, zero), _mm256_unpacklo_epi8(t11, zero), wxLo);
    __m256i botHi = Lerp16Avx2(_mm256_unpackhi_epi8(t01, zero), _mm256_unpackhi_epi8(t11, zero), wxHi);
    __m256i lo = Lerp16Avx2(topLo, botLo, wyLo);
    __m256i hi = Lerp16Avx2(topHi, botHi, wyHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
  }
}

// Bilinear colours from an expanded texture (palette colours, each row one
// texel longer: its first texel again), so each pixel's two columns are
// adjacent and one 64-bit load fetches a pair; the same filter steps as
// BilinearChunkAvx2, so the same colours. `widthShift`: log2 of the width.
CARD_AVX2 __m256i PairsAvx2(const uint32_t* expanded, const int32_t* rows, const int32_t* cols,
                            int widthShift, int k) {
  auto at = [&](int j) {
    // Row offsets are row x width; the expanded row is one texel longer.
    const int32_t row = rows[k + j];
    uint64_t pair;
    std::memcpy(&pair, expanded + row + (row >> widthShift) + cols[k + j], sizeof pair);
    return static_cast<long long>(pair);
  };
  return _mm256_set_epi64x(at(3), at(2), at(1), at(0));
}

// Weights of pixels k..k+3 as 16-bit lanes, each repeated over its four
// channels, in the order the pairs unpack to: (k, k+1 | k+2, k+3).
CARD_AVX2 __m256i PairWeightsAvx2(const int32_t* fixed, int k) {
  __m128i w = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fixed + k)),
                            _mm_set1_epi32(255));
  __m256i wide = _mm256_cvtepi32_epi64(w);
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(wide, 0), 0);
}

// Four pixels' filtered colours as 16-bit channels, (k, k+1 | k+2, k+3).
CARD_AVX2 __m256i BilinearFourAvx2(const ChunkValues& cv, const uint32_t* expanded,
                                   int widthShift, int k) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i top = PairsAvx2(expanded, cv.row0, cv.col0, widthShift, k);
  __m256i bottom = PairsAvx2(expanded, cv.row1, cv.col0, widthShift, k);
  __m256i topLo = _mm256_unpacklo_epi8(top, zero), topHi = _mm256_unpackhi_epi8(top, zero);
  __m256i botLo = _mm256_unpacklo_epi8(bottom, zero), botHi = _mm256_unpackhi_epi8(bottom, zero);
  __m256i wx = PairWeightsAvx2(cv.u, k), wy = PairWeightsAvx2(cv.v, k);
  __m256i t = Lerp16Avx2(_mm256_unpacklo_epi64(topLo, topHi), _mm256_unpackhi_epi64(topLo, topHi), wx);
  __m256i b = Lerp16Avx2(_mm256_unpacklo_epi64(botLo, botHi), _mm256_unpackhi_epi64(botLo, botHi), wx);
  return Lerp16Avx2(t, b, wy);
}

__attribute__((target("avx2"))) void BilinearPairsAvx2(const ChunkValues& cv, int n,
                                                       const uint32_t* expanded, int widthShift,
                                                       uint32_t* out) {
  for (int i = 0; i < n; i += 8) {
    __m256i first = BilinearFourAvx2(cv, expanded, widthShift, i);
    __m256i second = BilinearFourAvx2(cv, expanded, widthShift, i + 4);
    // Packing gives (0 1 4 5 | 2 3 6 7); the permute restores the order.
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
}

// One step of the bilinear filter on 16-bit channels, as Lerp16Avx2 has it:
// (a (256 - f) + b f) >> 8 is a + floor((b - a) f / 256), the high half of
// 2 (b - a) x 128 f (`f7` holds 128 f; both factors fit in 16 signed bits).
CARD_AVX2 __m256i LerpHighAvx2(__m256i a, __m256i b, __m256i f7) {
  __m256i d = _mm256_sub_epi16(b, a);
  d = _mm256_add_epi16(d, d);
  return _mm256_add_epi16(a, _mm256_mulhi_epi16(d, f7));
}

// The four texels of two pixels from the row-pair texture (see
// ExpandRowPairs): one 16-byte read each, pixel `low` in the lower 128-bit
// half, `high` in the upper, each half (left above, left below, right
// above, right below).
// `low` and `high` count pairs (two entries each).
CARD_AVX2 __m256i QuadsAtAvx2(const uint32_t* rowPairs, uint32_t low, uint32_t high) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowPairs + 2 * size_t(low)));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowPairs + 2 * size_t(high)));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The horizontal step of two pixels' quads (as QuadsAtAvx2 gives them): the
// left texels widen into one register and the right ones into another, so
// one lerp gives each pixel's colours above and below, (above below) per
// half. `wx`: 128 f over the eight channels of each half.
CARD_AVX2 __m256i AcrossQuadsAvx2(__m256i quads, __m256i wx) {
  const __m256i zero = _mm256_setzero_si256();
  return LerpHighAvx2(_mm256_unpacklo_epi8(quads, zero), _mm256_unpackhi_epi8(quads, zero), wx);
}

// The vertical step of four pixels from their horizontal steps, two pixels
// per register (AcrossQuadsAvx2): (a, b) per half in, a's and b's filtered
// colours side by side per half out. `wy`: 128 f over each pixel's four
// channels, in that order.
CARD_AVX2 __m256i DownQuadsAvx2(__m256i a, __m256i b, __m256i wy) {
  return LerpHighAvx2(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b), wy);
}

// What the wide bilinear step reads that stays the same over a triangle,
// made at its first chunk rather than at every call: every value already
// spread over eight lanes, so the step takes them from memory as operands
// and a call sets up little more than its row's values. `kernel` is the
// form of the step chosen for the triangle.
struct BilinearAvx2 {
  // Steps along the row, the texture's shape and the key.
  __m256 oowDx, qDx, sDx, tDx;
  __m256 larger;  // the texture's larger side (scale x 256, a power of two)
  __m256i wmask, hmask, stride, key;
  // Constants of the steps.
  __m256 lanes, eight, minus128, lowLimit, highLimit;
  __m256i across[4], down[2], ones;
  const uint32_t* pairs;
  // kKeyed: the texture's keyed cells (see MarkKeyedCells), marked for this
  // key; and 31, for the look-up of a cell in its row's word.
  const uint32_t* keyedCells;
  __m256i thirtyOne;
  float largerSide;
  int heightMask, pairStride;
  bool (*kernel)(BilinearAvx2& b, const RowPlanes& r, float fx0, int n, ChunkValues* out);
  // kFlatW: the last row's 1/w, and its W, depth and W x larger.
  float flatOow, flatW, flatQl;
  int flatDepth;
};

// kFlatW: the row's W, its depth and W x larger into b where its 1/w is
// not the last row's. kCheckQl (the forms that take W x larger for q x
// larger): false where W x larger is past the float range, b left as it
// was, so that the next row of that 1/w is looked at again (such rows are
// rare; the others pay for no test).
template <bool kCheckQl>
CARD_AVX2 bool FlatWOfRowAvx2(BilinearAvx2& b, const RowPlanes& r) {
  if (!(r.oowBase == b.flatOow)) {
    const float w = Reciprocal(r.oowBase);
    const float ql = w * b.largerSide;
    if (kCheckQl && !(ql <= std::numeric_limits<float>::max())) return false;
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    b.flatOow = r.oowBase;
    b.flatW = w;
    b.flatDepth = std::clamp(int(bits >> 11) - (127 << 12), 0, 0xFFFF);
    b.flatQl = ql;
  }
  return true;
}

// kFlatT: the row's t coordinate (24.8) from its q x larger `ql`. Any
// column gives the row's value, and as tDx is 0 it is tBase's (tBase + 0 x
// fx0 is tBase but for the sign of a zero, which less 128 is -128 either
// way). Clamped as FloorBetweenAvx2 clamps a lane (a NaN goes to the low
// limit, as ClampCoord has it), without the branches ClampCoord compiles to.
CARD_AVX2 int FlatRowCoordAvx2(const BilinearAvx2& b, const RowPlanes& r, float ql) {
  __m128 v = _mm_set_ss(r.tBase * ql - 128.0f);
  v = _mm_min_ss(_mm_max_ss(v, _mm256_castps256_ps128(b.lowLimit)), _mm256_castps256_ps128(b.highLimit));
  return _mm_cvttss_si32(_mm_floor_ss(v, v));
}

// ComputeChunkAvx2 (the own depths, and W where the fog reads it: kKeepW)
// and the bilinear colours in one pass, from the row-pair texture: a
// pixel's four texels are one 16-byte read. The same operations on the same
// values as the two steps, so the same depths and colours, with two of
// them folded: the coordinate's (s q) scale - 1/2 then times 256 is (s q)
// larger - 128, as the texture's larger side (scale x 256) is a power of
// two that moves exponents only (tiny products go to -128 either way, and
// values past the clamp's limits stay past them). Where q x larger is in
// the float range, s (q x larger) is the same product.
//
// The offsets (in row0) and the weights (128 f: the column's in the low 16
// bits of u, the row's in the high) are made eight at a time in a first
// pass and read back for the loads in a second, long after they were
// stored, so no load waits on a store just made.
//
// kFlatW: the row's 1/w does not change along it (oowDx is 0, as on a
// sprite facing the eye): W and the depth are made from one value, and
// kept in b for the next rows while their 1/w is the same (a sprite's is on
// every row). oowBase + 0 x fx is oowBase but for the sign of a zero, which
// the reciprocal's choice does not see.
// kFlatT (with kFlatW and kSameQ): t does not change along the row either
// (tDx is 0: a sprite's rows run along the texture's): every pixel's texel
// row and vertical weight are the row's. tBase + 0 x fx is tBase but for
// the sign of a zero, and either zero times q x larger (finite there) less
// 128 is -128, so the row's value is every pixel's.
// kKeyed: eight pixels whose four texels are all the chroma key (the
// transparent surround of a sprite) filter to the key itself, so they take
// it without the filter steps.
// kCells (with kKeyed and kFlatT, where the texture's keyed cells were
// marked for this key): the first pass looks up each pixel's cell of the
// row in them instead, a bit per pixel; a keyed cell is one whose four
// texels are the key, so the bit is the test on the texels without reading
// them. Where every pixel of the chunk lies in a keyed cell, every colour
// is the key and the second pass reads no texel: true then (nothing of the
// chunk can be drawn with the key on); else the second pass reads and
// filters only the groups of eight with a pixel outside them.
// kCellsOneWord: the texture is at most 32 texels wide, so a row's cells
// are one word, each column its bit (no look-up of the word).
enum CellLookUp { kNoCells, kCellsOneWord, kCellsWide };
template <bool kNeedW, bool kSameQ, bool kKeepW, bool kKeyed, bool kFlatW, bool kFlatT,
          CellLookUp kCells = kNoCells>
__attribute__((target("avx2"))) bool BilinearChunkFusedAvx2(BilinearAvx2& b, const RowPlanes& r, float fx0,
                                                            int n, ChunkValues* out) {
  static_assert(kNeedW || (!kFlatW && !kSameQ && !kKeepW));
  static_assert(!kFlatT || (kFlatW && kSameQ));
  static_assert(kCells == kNoCells || (kKeyed && kFlatT));
  // The row's values where they do not change along it, each as the
  // vector steps would make it in every lane, one value at a time.
  [[maybe_unused]] __m256 flatW = _mm256_setzero_ps(), flatQ = _mm256_setzero_ps();
  [[maybe_unused]] __m256i flatDepth = _mm256_setzero_si256(), down = _mm256_setzero_si256();
  // kCells: the row's keyed cells, and a bit per pixel of the chunk set
  // where its cell is keyed.
  [[maybe_unused]] __m256i cellRow = _mm256_setzero_si256();
  [[maybe_unused]] uint64_t keyedBits = 0;
  const uint32_t* rowPairs = b.pairs;
  if constexpr (kFlatW) {
    // A sprite keeps one 1/w over all its rows: W and its depth are made
    // again only for another (a NaN never compares equal; both zeros give
    // the same W).
    // With kSameQ, s (q x larger) is (s q) x larger but where q x larger is
    // past the float range (W past 2^128 / larger): those rows take the
    // form for a q that varies.
    if (!FlatWOfRowAvx2<kSameQ>(b, r)) {
      return BilinearChunkFusedAvx2<kNeedW, kSameQ, kKeepW, kKeyed, false, false, kNoCells>(b, r, fx0, n, out);
    }
    const float w = b.flatW;
    flatW = _mm256_set1_ps(w);
    flatDepth = _mm256_set1_epi32(b.flatDepth);
    if constexpr (kSameQ) {
      const float ql = b.flatQl;
      flatQ = _mm256_set1_ps(ql);
      if constexpr (kFlatT) {
        const int iv = FlatRowCoordAvx2(b, r, ql);
        const int row = (iv >> 8) & b.heightMask;
        rowPairs += 2 * size_t(row) * size_t(b.pairStride);
        down = _mm256_set1_epi16(int16_t((iv & 255) << 7));
        if constexpr (kCells == kCellsOneWord) {
          cellRow = _mm256_set1_epi32(int(b.keyedCells[size_t(row) * kKeyedCellRowWords]));
        } else if constexpr (kCells == kCellsWide) {
          cellRow = _mm256_loadu_si256(
              reinterpret_cast<const __m256i*>(b.keyedCells + size_t(row) * kKeyedCellRowWords));
        }
      }
    }
  }
  const __m256 oowBase = _mm256_set1_ps(r.oowBase), qBase = _mm256_set1_ps(r.qBase);
  const __m256 sBase = _mm256_set1_ps(r.sBase), tBase = _mm256_set1_ps(r.tBase);
  [[maybe_unused]] const __m256i key = b.key;
  // The first pass over pixels i..i+7 (columns fx), giving with kCells
  // their cells' bits (bit k: pixel i + k in a keyed cell).
  auto firstPass = [&](int i, __m256 fx) __attribute__((target("avx2"), always_inline)) {
    [[maybe_unused]] uint32_t cells = 0;
    // q, or with kSameQ and kFlatW the row's q x larger.
    __m256 q;
    if constexpr (kNeedW) {
      __m256 w;
      __m256i depth;
      if constexpr (kFlatW) {
        w = flatW;
        depth = flatDepth;
      } else {
        w = RecipBlendAvx2(_mm256_add_ps(oowBase, _mm256_mul_ps(b.oowDx, fx)));
        depth = DepthOfPositiveWAvx2(w);
      }
      if constexpr (kKeepW) _mm256_store_ps(out->w + i, w);
      _mm256_store_si256(reinterpret_cast<__m256i*>(out->depth + i), depth);
      // Chosen per triangle: the division not taken is not made.
      if constexpr (kSameQ && kFlatW) {
        q = flatQ;
      } else if constexpr (kSameQ) {
        q = w;
      } else {
        q = RecipBlendAvx2(_mm256_add_ps(qBase, _mm256_mul_ps(b.qDx, fx)));
      }
    } else {
      q = RecipBlendAvx2(_mm256_add_ps(qBase, _mm256_mul_ps(b.qDx, fx)));
    }
    // (s q) x larger where q varies: q x larger may be past the float range
    // where (s q) x larger is not.
    __m256 u = _mm256_mul_ps(_mm256_add_ps(sBase, _mm256_mul_ps(b.sDx, fx)), q);
    if constexpr (!(kSameQ && kFlatW)) u = _mm256_mul_ps(u, b.larger);
    u = _mm256_add_ps(u, b.minus128);
    const __m256i iu = FloorBetweenAvx2(u, b.lowLimit, b.highLimit);
    const __m256i col = _mm256_and_si256(_mm256_srai_epi32(iu, 8), b.wmask);
    // The column's fraction: bits 0-7 moved to bits 7-14 of the lane.
    const __m256i wx = _mm256_srli_epi32(_mm256_slli_epi32(iu, 24), 17);
    if constexpr (kFlatT) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(out->row0 + i), col);
      _mm256_store_si256(reinterpret_cast<__m256i*>(out->u + i), wx);
      if constexpr (kCells != kNoCells) {
        // The cell's bit to bit 0 of the lane (columns are masked to the
        // width, so one word takes them whole).
        __m256i cell;
        if constexpr (kCells == kCellsOneWord) {
          cell = _mm256_srlv_epi32(cellRow, col);
        } else {
          cell = _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(cellRow, _mm256_srli_epi32(col, 5)),
                                   _mm256_and_si256(col, b.thirtyOne));
        }
        cells = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(cell, 31))));
      }
    } else {
      __m256 v = _mm256_mul_ps(_mm256_add_ps(tBase, _mm256_mul_ps(b.tDx, fx)), q);
      if constexpr (!(kSameQ && kFlatW)) v = _mm256_mul_ps(v, b.larger);
      v = _mm256_add_ps(v, b.minus128);
      const __m256i iv = FloorBetweenAvx2(v, b.lowLimit, b.highLimit);
      // Row-pair rows are one entry longer than the texture's.
      const __m256i row = _mm256_and_si256(_mm256_srai_epi32(iv, 8), b.hmask);
      _mm256_store_si256(reinterpret_cast<__m256i*>(out->row0 + i),
                         _mm256_add_epi32(_mm256_mullo_epi32(row, b.stride), col));
      // The row's fraction to bits 7-14 of the lane's high half.
      const __m256i wy = _mm256_srli_epi32(_mm256_slli_epi32(iv, 24), 1);
      _mm256_store_si256(reinterpret_cast<__m256i*>(out->u + i), _mm256_or_si256(wx, wy));
    }
    return cells;
  };
  // The second pass over pixels i..i+7: their colours.
  auto secondPass = [&](int i) __attribute__((target("avx2"), always_inline)) {
    const uint32_t* at = reinterpret_cast<const uint32_t*>(out->row0 + i);
    // Pixels k and k + 4 share a register, as the 128-bit halves of the
    // weights hold them; packing the vertical steps puts them in order.
    const __m256i q0 = QuadsAtAvx2(rowPairs, at[0], at[4]);
    const __m256i q1 = QuadsAtAvx2(rowPairs, at[1], at[5]);
    const __m256i q2 = QuadsAtAvx2(rowPairs, at[2], at[6]);
    const __m256i q3 = QuadsAtAvx2(rowPairs, at[3], at[7]);
    if constexpr (kKeyed && kCells == kNoCells) {
      const __m256i k = key;
      const __m256i keyed =
          _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(q0, k), _mm256_cmpeq_epi32(q1, k)),
                           _mm256_and_si256(_mm256_cmpeq_epi32(q2, k), _mm256_cmpeq_epi32(q3, k)));
      if (_mm256_testc_si256(keyed, b.ones)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->color + i), k);
        return;
      }
    }
    const __m256i wts = _mm256_load_si256(reinterpret_cast<const __m256i*>(out->u + i));
    const __m256i h0 = AcrossQuadsAvx2(q0, _mm256_shuffle_epi8(wts, b.across[0]));
    const __m256i h1 = AcrossQuadsAvx2(q1, _mm256_shuffle_epi8(wts, b.across[1]));
    const __m256i h2 = AcrossQuadsAvx2(q2, _mm256_shuffle_epi8(wts, b.across[2]));
    const __m256i h3 = AcrossQuadsAvx2(q3, _mm256_shuffle_epi8(wts, b.across[3]));
    const __m256i wy01 = kFlatT ? down : _mm256_shuffle_epi8(wts, b.down[0]);
    const __m256i wy23 = kFlatT ? down : _mm256_shuffle_epi8(wts, b.down[1]);
    const __m256i lo = DownQuadsAvx2(h0, h1, wy01);  // pixels (0 1 | 4 5)
    const __m256i hi = DownQuadsAvx2(h2, h3, wy23);  // (2 3 | 6 7)
    _mm256_store_si256(reinterpret_cast<__m256i*>(out->color + i), _mm256_packus_epi16(lo, hi));
  };
  // Columns are small integers, so stepping them by eight is exact.
  __m256 fx = _mm256_add_ps(_mm256_set1_ps(fx0), b.lanes);
  if (n <= 8) {
    // One group (a third of a sprite's calls): no loops, no bits of other
    // groups.
    [[maybe_unused]] const uint32_t cells = firstPass(0, fx);
    if constexpr (kCells != kNoCells) {
      if (((cells | 0xFFu << n) & 0xFFu) == 0xFFu) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->color), key);
        return true;
      }
    }
    secondPass(0);
    return false;
  }
  for (int i = 0; i < n; i += 8, fx = _mm256_add_ps(fx, b.eight)) {
    [[maybe_unused]] const uint32_t cells = firstPass(i, fx);
    if constexpr (kCells != kNoCells) keyedBits |= uint64_t(cells) << i;
  }
  if constexpr (kCells != kNoCells) {
    // Pixels past the chunk's end are not drawn: they count as keyed.
    if (n < 64) keyedBits |= ~uint64_t(0) << n;
    if (keyedBits == ~uint64_t(0)) {
      for (int i = 0; i < n; i += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(out->color + i), key);
      return true;
    }
  }
  for (int i = 0; i < n; i += 8) {
    if constexpr (kCells != kNoCells) {
      if (uint8_t(keyedBits >> i) == 0xFF) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->color + i), key);
        continue;
      }
    }
    secondPass(i);
  }
  return false;
}

// A triangle's BilinearAvx2 and the form of the step for it: kNeedW, kKeepW
// and kKeyed are the span loop's; whether q is 1/w, and which of 1/w and t
// stay the same along a row, are the triangle's.
template <bool kNeedW, bool kKeepW, bool kKeyed>
__attribute__((target("avx2"))) void MakeBilinearAvx2(const RowPlanes& r, bool sameQ, const Params& p,
                                                      BilinearAvx2* b) {
  b->oowDx = _mm256_set1_ps(r.oowDx);
  b->qDx = _mm256_set1_ps(r.qDx);
  b->sDx = _mm256_set1_ps(r.sDx);
  b->tDx = _mm256_set1_ps(r.tDx);
  b->largerSide = p.scale * 256.0f;
  b->larger = _mm256_set1_ps(b->largerSide);
  b->wmask = _mm256_set1_epi32(p.widthMask);
  b->hmask = _mm256_set1_epi32(p.heightMask);
  b->stride = _mm256_set1_epi32(p.widthMask + 2);
  b->key = _mm256_set1_epi32(int(p.chroma));
  b->lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  b->eight = _mm256_set1_ps(8.0f);
  b->minus128 = _mm256_set1_ps(-128.0f);
  b->lowLimit = _mm256_set1_ps(-kCoordLimit);
  b->highLimit = _mm256_set1_ps(kCoordLimit);
  // Weights of the pixel whose dword of each half the bytes pick, spread
  // over the channels each step works on: the horizontal step's over eight
  // (a pixel's texels above and below), the vertical's over four for each of
  // two pixels.
  for (int k = 0; k < 4; ++k) b->across[k] = _mm256_set1_epi16(int16_t((4 * k + 1) << 8 | 4 * k));
  b->down[0] = _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 6, 7, 6, 7, 6, 7, 6, 7,
                                2, 3, 2, 3, 2, 3, 2, 3, 6, 7, 6, 7, 6, 7, 6, 7);
  b->down[1] = _mm256_setr_epi8(10, 11, 10, 11, 10, 11, 10, 11, 14, 15, 14, 15, 14, 15, 14, 15,
                                10, 11, 10, 11, 10, 11, 10, 11, 14, 15, 14, 15, 14, 15, 14, 15);
  b->ones = _mm256_set1_epi32(-1);
  b->pairs = RowPairsOfExpanded(p.expanded, p.widthMask + 1, p.heightMask + 1);
  // Cells marked for another key are not this key's: the texels are
  // compared with the key then.
  const uint32_t* cells = KeyedCellsOfExpanded(p.expanded, p.widthMask + 1, p.heightMask + 1);
  [[maybe_unused]] const bool cellsOfKey = kKeyed && cells[0] == p.chroma;
  b->keyedCells = cells + 1;
  b->thirtyOne = _mm256_set1_epi32(31);
  b->heightMask = p.heightMask;
  b->pairStride = p.widthMask + 2;
  b->flatOow = std::numeric_limits<float>::quiet_NaN();
  if constexpr (kNeedW) {
    const bool flat = r.oowDx == 0.0f;
    if (sameQ && flat && r.tDx == 0.0f) {
      if constexpr (kKeyed) {
        if (cellsOfKey && p.widthMask < 32) {
          b->kernel = &BilinearChunkFusedAvx2<true, true, kKeepW, true, true, true, kCellsOneWord>;
        } else if (cellsOfKey) {
          b->kernel = &BilinearChunkFusedAvx2<true, true, kKeepW, true, true, true, kCellsWide>;
        } else {
          b->kernel = &BilinearChunkFusedAvx2<true, true, kKeepW, true, true, true>;
        }
      } else {
        b->kernel = &BilinearChunkFusedAvx2<true, true, kKeepW, false, true, true>;
      }
    } else if (sameQ && flat) {
      b->kernel = &BilinearChunkFusedAvx2<true, true, kKeepW, kKeyed, true, false>;
    } else if (sameQ) {
      b->kernel = &BilinearChunkFusedAvx2<true, true, kKeepW, kKeyed, false, false>;
    } else if (flat) {
      b->kernel = &BilinearChunkFusedAvx2<true, false, kKeepW, kKeyed, true, false>;
    } else {
      b->kernel = &BilinearChunkFusedAvx2<true, false, kKeepW, kKeyed, false, false>;
    }
  } else {
    b->kernel = &BilinearChunkFusedAvx2<false, false, false, kKeyed, false, false>;
  }
}

// FogAmountForW for eight W values. The table's W are powers of two times
// its first four (1, 8/7, 8/6, 8/5; a rounded quotient scales with the
// power exactly), so the entry is four times W's exponent plus the compares
// of W's mantissa with those four, and the fraction between two entries is
// the same quotient of the mantissa's distances: the same float operations
// on the same values, so the same amounts. `padded`: the 64 entries, room
// after them for a four-byte read at the last.
struct FogConstantsAvx2 {
  __m256 firstW;  // the first four W, in lanes 0-3
  __m256 steps;   // fw[i + 1] - fw[i] of those, in lanes 0-3
  __m256 w1, w2, w3, last;  // W of entries 1, 2, 3 and 63 in every lane
};
CARD_AVX2 __m256i FogAmountsAvx2(__m256 w, const uint8_t* padded, const FogConstantsAvx2& k) {
  const __m256i bits = _mm256_castps_si256(w);
  const __m256 mantissa = _mm256_castsi256_ps(_mm256_or_si256(
      _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)), _mm256_set1_epi32(0x3F800000)));
  // The compares give -1 where the mantissa has reached an entry's W.
  const __m256i j = _mm256_sub_epi32(
      _mm256_setzero_si256(),
      _mm256_add_epi32(
          _mm256_add_epi32(
              _mm256_castps_si256(_mm256_cmp_ps(mantissa, k.w1, _CMP_GE_OQ)),
              _mm256_castps_si256(_mm256_cmp_ps(mantissa, k.w2, _CMP_GE_OQ))),
          _mm256_castps_si256(_mm256_cmp_ps(mantissa, k.w3, _CMP_GE_OQ))));
  const __m256i group = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
  // W outside the table's range gives other entries (below) but must still
  // read inside it.
  const __m256i entry = _mm256_min_epi32(
      _mm256_max_epi32(_mm256_add_epi32(_mm256_slli_epi32(group, 2), j), _mm256_setzero_si256()),
      _mm256_set1_epi32(kFogTableSize - 1));
  const __m256 frac = _mm256_div_ps(_mm256_sub_ps(mantissa, _mm256_permutevar8x32_ps(k.firstW, j)),
                                    _mm256_permutevar8x32_ps(k.steps, j));
  const __m256i both = _mm256_i32gather_epi32(reinterpret_cast<const int*>(padded), entry, 1);
  const __m256i a = _mm256_and_si256(both, _mm256_set1_epi32(255));
  const __m256i b = _mm256_and_si256(_mm256_srli_epi32(both, 8), _mm256_set1_epi32(255));
  const __m256 spread = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(b, a)), frac),
                                      _mm256_set1_ps(0.5f));
  __m256i f = _mm256_add_epi32(a, _mm256_cvttps_epi32(_mm256_floor_ps(spread)));
  // As FogAmountForW: not above the first W (NaN too) takes the first
  // entry, the last W and above the last.
  const __m256 low = _mm256_cmp_ps(w, _mm256_set1_ps(1.0f), _CMP_NGT_UQ);
  const __m256 high = _mm256_cmp_ps(w, k.last, _CMP_GE_OQ);
  f = _mm256_blendv_epi8(f, _mm256_set1_epi32(padded[0]), _mm256_castps_si256(low));
  return _mm256_blendv_epi8(f, _mm256_set1_epi32(padded[kFogTableSize - 1]), _mm256_castps_si256(high));
}

// Eight colours fogged by amounts f (32-bit lanes): each channel
// (c (255 - f) + fog f + 127) / 255 in 16-bit lanes (the sum stays below
// 65536), the division exact as the high half of x times 0x8081 shifted by
// 7. `fog`: the fog colour's channels over four 16-bit lanes, repeated.
CARD_AVX2 __m256i FogMixAvx2(__m256i channels, __m256i amount, __m256i fog) {
  __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(channels, _mm256_sub_epi16(_mm256_set1_epi16(255), amount)),
                               _mm256_mullo_epi16(fog, amount));
  x = _mm256_add_epi16(x, _mm256_set1_epi16(127));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
}
CARD_AVX2 __m256i FogEightAvx2(__m256i c, __m256i f, __m256i fog) {
  const __m256i zero = _mm256_setzero_si256();
  // Unpacking works within 128-bit halves: pixels (0 1 | 4 5) and (2 3 | 6 7).
  const __m256i f16 = _mm256_unpacklo_epi16(_mm256_packs_epi32(f, f), _mm256_packs_epi32(f, f));
  const __m256i fLo = _mm256_unpacklo_epi32(f16, f16), fHi = _mm256_unpackhi_epi32(f16, f16);
  return _mm256_packus_epi16(FogMixAvx2(_mm256_unpacklo_epi8(c, zero), fLo, fog),
                             FogMixAvx2(_mm256_unpackhi_epi8(c, zero), fHi, fog));
}

// What the fog steps read, made once per triangle and band of rows.
struct FogAvx2 {
  alignas(32) uint8_t padded[kFogTableSize + 32];  // the table, zeros after it
  FogConstantsAvx2 k;
  __m256i color;  // the fog colour's channels in 16-bit lanes, B G R 0, repeated
  // Up to this W the amount is 0 (the table's first entries are 0 up to the
  // one whose W this is), and a colour fogged by 0 is itself:
  // (c x 255 + 127) / 255 is c. -1 when the first entry is not 0.
  __m256 clearUpTo;
};
__attribute__((target("avx2"))) void MakeFogAvx2(const uint8_t* table, uint32_t fogColor, FogAvx2* out) {
  static_assert(kFogTableSize == 64);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 32));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->padded), low);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->padded + 32), high);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->padded + 64), _mm256_setzero_si256());
  static const std::array<float, 6> kFw = [] {
    std::array<float, 6> w{};
    for (int e = 0; e < 5; ++e) w[size_t(e)] = FogTableIndexToW(e);
    w[5] = FogTableIndexToW(kFogTableSize - 1);
    return w;
  }();
  const float* fw = kFw.data();
  FogConstantsAvx2& k = out->k;
  k.firstW = _mm256_setr_ps(fw[0], fw[1], fw[2], fw[3], 0, 0, 0, 0);
  // fw[i + 1] - fw[i] as the scalar form subtracts them, over the first
  // octave (the fourth step ends at 2, the next octave's first W).
  k.steps = _mm256_setr_ps(fw[1] - fw[0], fw[2] - fw[1], fw[3] - fw[2], fw[4] - fw[3], 1, 1, 1, 1);
  k.w1 = _mm256_set1_ps(fw[1]);
  k.w2 = _mm256_set1_ps(fw[2]);
  k.w3 = _mm256_set1_ps(fw[3]);
  k.last = _mm256_set1_ps(fw[5]);
  out->color = _mm256_set1_epi64x(int64_t(fogColor & 255) | int64_t((fogColor >> 8) & 255) << 16 |
                                  int64_t((fogColor >> 16) & 255) << 32);
  // Past the last W every amount is the last entry's, so an all-zero table
  // clears every W. Made for every triangle and band that draws: the
  // leading zeros are counted from the entries' compares with 0 at once.
  const __m256i zero = _mm256_setzero_si256();
  const uint64_t nonZero =
      ~(uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)))) |
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)))) << 32);
  const int zeros = nonZero == 0 ? kFogTableSize : __builtin_ctzll(nonZero);
  out->clearUpTo = _mm256_set1_ps(zeros == 0                ? -1.0f
                                  : zeros == kFogTableSize ? std::numeric_limits<float>::infinity()
                                                           : FogTableIndexToW(zeros - 1));
}

// Eight colours fogged at their W: themselves where every W is clear of
// the fog (near pixels, as a rule).
CARD_AVX2 __m256i FogAtAvx2(__m256i c, __m256 w, const FogAvx2& fog) {
  if (_mm256_movemask_ps(_mm256_cmp_ps(w, fog.clearUpTo, _CMP_NLE_UQ)) == 0) return c;
  return FogEightAvx2(c, FogAmountsAvx2(w, fog.padded, fog.k), fog.color);
}

// The fogged colours of pixels i..i+7 of a chunk (from its colours and W).
CARD_AVX2 __m256i FoggedEightAvx2(const ChunkValues& cv, int i, const FogAvx2& fog) {
  return FogAtAvx2(_mm256_load_si256(reinterpret_cast<const __m256i*>(cv.color + i)),
                   _mm256_load_ps(cv.w + i), fog);
}

// FoggedEightAvx2 out of the writer's way, for groups with a W past the
// clear ones: inlined, its constants are made at every call of the writer,
// fogged pixels or not.
__attribute__((target("avx2"), noinline, cold)) __m256i FoggedEightApartAvx2(const ChunkValues& cv, int i,
                                                                             const FogAvx2& fog) {
  return FoggedEightAvx2(cv, i, fog);
}

// cv.fogged for the groups of eight from `from` (a multiple of eight) to n.
__attribute__((target("avx2"))) void FogChunkAvx2(ChunkValues* cv, int from, int n, const FogAvx2& fog) {
  for (int i = from; i < n; i += 8) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(cv->fogged + i), FoggedEightAvx2(*cv, i, fog));
  }
}

// WriteChunk sixteen pixels at a time. The 32-to-16-bit packs work within
// 128-bit halves; the permute puts the pixels back in order. kFogged: the
// fog is worked here from cv.w (`fog`), only for pixels that are written.
// kPart: only the pixels whose 16-bit lane is set in `lanes` may pass (a
// chunk's last, partial group); the others are stored back as they were
// read, so the sixteen must lie inside the row.
template <ChunkTest kTest, bool kConstant, bool kFogged, bool kPart, bool kChroma>
CARD_AVX2 void WriteSixteenAvx2(const ChunkValues& cv, const uint32_t* colors, uint32_t constant, int i,
                                __m256i lanes, uint16_t bias, bool depthWrite, uint32_t chromaValue,
                                uint16_t* depth, uint32_t* color, const FogAvx2* fog) {
  const __m256i vbias = _mm256_set1_epi16(int16_t(bias));
  const __m256i rgbMask = _mm256_set1_epi32(0xFFFFFF);
  const __m256i vchroma = _mm256_set1_epi32(int(chromaValue));
  const __m256i flip = _mm256_set1_epi32(0x8000);
  const __m256i flip16 = _mm256_set1_epi16(int16_t(0x8000));
  __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + i));
  const __m256i ownRaw0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(cv.depth + i));
  const __m256i ownRaw1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(cv.depth + i + 8));
  // The own depths (0..0xFFFF) as 16 bits: the tests against the own depth
  // compare them signed, flipped by 0x8000; the bias test only stores them,
  // which the unsigned pack gives as they are.
  __m256i ownSigned = _mm256_setzero_si256(), own;
  if constexpr (kTest == kTestBiasEqual) {
    own = _mm256_permute4x64_epi64(_mm256_packus_epi32(ownRaw0, ownRaw1), 0xD8);
  } else {
    ownSigned = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_sub_epi32(ownRaw0, flip), _mm256_sub_epi32(ownRaw1, flip)), 0xD8);
    own = _mm256_xor_si256(ownSigned, flip16);
  }
  __m256i pass;
  if constexpr (kTest == kTestBiasEqual) {
    pass = _mm256_cmpeq_epi16(d, vbias);
  } else if constexpr (kTest == kTestOwnLess) {
    pass = _mm256_cmpgt_epi16(_mm256_xor_si256(d, flip16), ownSigned);
  } else {
    pass = _mm256_andnot_si256(_mm256_cmpgt_epi16(ownSigned, _mm256_xor_si256(d, flip16)),
                               _mm256_set1_epi16(-1));
  }
  if constexpr (kPart) pass = _mm256_and_si256(pass, lanes);
  __m256i c0, c1;
  if constexpr (kConstant) {
    c0 = c1 = _mm256_and_si256(_mm256_set1_epi32(int(constant)), rgbMask);
  } else {
    c0 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(colors + i)), rgbMask);
    c1 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(colors + i + 8)),
                          rgbMask);
  }
  if constexpr (kChroma) {
    __m256i keyed = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_cmpeq_epi32(c0, vchroma), _mm256_cmpeq_epi32(c1, vchroma)), 0xD8);
    pass = _mm256_andnot_si256(keyed, pass);
  }
  const int passBits = _mm256_movemask_epi8(pass);
  if (passBits == 0) return;
  if constexpr (kFogged) {
    // Where every W is clear of the fog (near pixels, as a rule) the colours
    // are themselves.
    const __m256 far0 = _mm256_cmp_ps(_mm256_load_ps(cv.w + i), fog->clearUpTo, _CMP_NLE_UQ);
    const __m256 far1 = _mm256_cmp_ps(_mm256_load_ps(cv.w + i + 8), fog->clearUpTo, _CMP_NLE_UQ);
    if (_mm256_movemask_ps(_mm256_or_ps(far0, far1)) != 0) {
      c0 = _mm256_and_si256(FoggedEightApartAvx2(cv, i, *fog), rgbMask);
      c1 = _mm256_and_si256(FoggedEightApartAvx2(cv, i + 8, *fog), rgbMask);
    }
  }
  if (depthWrite) {
    __m256i nd = _mm256_or_si256(_mm256_and_si256(pass, own), _mm256_andnot_si256(pass, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth + i), nd);
  }
  if (!kPart && passBits == -1) {
    // Every pixel passes (the usual case): plain stores, no reads.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(color + i), c0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(color + i + 8), c1);
    return;
  }
  __m256i pass0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(pass));
  __m256i pass1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(pass, 1));
  __m256i old0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(color + i));
  __m256i old1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(color + i + 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(color + i),
                      _mm256_or_si256(_mm256_and_si256(pass0, c0), _mm256_andnot_si256(pass0, old0)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(color + i + 8),
                      _mm256_or_si256(_mm256_and_si256(pass1, c1), _mm256_andnot_si256(pass1, old1)));
}

// The 16-bit lanes of the first `count` pixels of a group of sixteen.
CARD_AVX2 __m256i FirstLanesAvx2(int count) {
  return _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(count)),
                            _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// WriteSixteenAvx2's partial group where it holds at most eight pixels:
// the first `count` of pixels i..i+7 may pass, the same steps on half as
// many lanes (the eight must lie inside the row).
template <ChunkTest kTest, bool kConstant, bool kFogged, bool kChroma>
CARD_AVX2 void WriteEightAvx2(const ChunkValues& cv, const uint32_t* colors, uint32_t constant, int i,
                              int count, uint16_t bias, bool depthWrite, uint32_t chromaValue,
                              uint16_t* depth, uint32_t* color, const FogAvx2* fog) {
  const __m128i rgbMask = _mm_set1_epi32(0xFFFFFF);
  const __m128i flip = _mm_set1_epi32(0x8000);
  const __m128i flip16 = _mm_set1_epi16(int16_t(0x8000));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
  const __m128i ownRaw0 = _mm_load_si128(reinterpret_cast<const __m128i*>(cv.depth + i));
  const __m128i ownRaw1 = _mm_load_si128(reinterpret_cast<const __m128i*>(cv.depth + i + 4));
  __m128i ownSigned = _mm_setzero_si128(), own;
  if constexpr (kTest == kTestBiasEqual) {
    own = _mm_packus_epi32(ownRaw0, ownRaw1);
  } else {
    ownSigned = _mm_packs_epi32(_mm_sub_epi32(ownRaw0, flip), _mm_sub_epi32(ownRaw1, flip));
    own = _mm_xor_si128(ownSigned, flip16);
  }
  __m128i pass;
  if constexpr (kTest == kTestBiasEqual) {
    pass = _mm_cmpeq_epi16(d, _mm_set1_epi16(int16_t(bias)));
  } else if constexpr (kTest == kTestOwnLess) {
    pass = _mm_cmpgt_epi16(_mm_xor_si128(d, flip16), ownSigned);
  } else {
    pass = _mm_andnot_si128(_mm_cmpgt_epi16(ownSigned, _mm_xor_si128(d, flip16)), _mm_set1_epi16(-1));
  }
  pass = _mm_and_si128(
      pass, _mm_cmpgt_epi16(_mm_set1_epi16(int16_t(count)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
  __m256i c;
  if constexpr (kConstant) {
    c = _mm256_set1_epi32(int(constant & 0xFFFFFF));
  } else {
    c = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(colors + i)),
                         _mm256_broadcastsi128_si256(rgbMask));
  }
  if constexpr (kChroma) {
    const __m256i keyed = _mm256_cmpeq_epi32(c, _mm256_set1_epi32(int(chromaValue)));
    pass = _mm_andnot_si128(_mm_packs_epi32(_mm256_castsi256_si128(keyed), _mm256_extracti128_si256(keyed, 1)),
                            pass);
  }
  if (_mm_movemask_epi8(pass) == 0) return;
  if constexpr (kFogged) {
    const __m256 far = _mm256_cmp_ps(_mm256_load_ps(cv.w + i), fog->clearUpTo, _CMP_NLE_UQ);
    if (_mm256_movemask_ps(far) != 0) {
      c = _mm256_and_si256(FoggedEightApartAvx2(cv, i, *fog), _mm256_broadcastsi128_si256(rgbMask));
    }
  }
  if (depthWrite) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i),
                     _mm_or_si128(_mm_and_si128(pass, own), _mm_andnot_si128(pass, d)));
  }
  const __m256i pass32 = _mm256_cvtepi16_epi32(pass);
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(color + i));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(color + i),
                      _mm256_or_si256(_mm256_and_si256(pass32, c), _mm256_andnot_si256(pass32, old)));
}

// The whole groups of sixteen, and with `room` (pixels from depth/color to
// the row's end) for a last group read whole, the partial one after them
// too. Gives the pixels done. kChroma: the chroma key is on (a template
// parameter, as the span loops know it: no test of it per group).
template <ChunkTest kTest, bool kConstant, bool kFogged, bool kChroma>
__attribute__((target("avx2"))) int WriteChunkAvx2(const ChunkValues& cv, const uint32_t* colors,
                                                   uint32_t constant, int n, uint16_t bias,
                                                   bool depthWrite,
                                                   uint32_t chromaValue, uint16_t* depth,
                                                   uint32_t* color, const FogAvx2* fog = nullptr,
                                                   int room = 0) {
  int i = 0;
  const __m256i all = _mm256_set1_epi16(-1);
  for (; i + 16 <= n; i += 16) {
    WriteSixteenAvx2<kTest, kConstant, kFogged, false, kChroma>(cv, colors, constant, i, all, bias, depthWrite,
                                                                chromaValue, depth, color, fog);
  }
  if (i < n && n - i <= 8 && i + 8 <= room) {
    WriteEightAvx2<kTest, kConstant, kFogged, kChroma>(cv, colors, constant, i, n - i, bias, depthWrite,
                                                       chromaValue, depth, color, fog);
    i = n;
  } else if (i < n && i + 16 <= room) {
    WriteSixteenAvx2<kTest, kConstant, kFogged, true, kChroma>(cv, colors, constant, i, FirstLanesAvx2(n - i),
                                                               bias, depthWrite, chromaValue, depth, color,
                                                               fog);
    i = n;
  }
  return i;
}

// ---- Narrow triangles (at most eight columns) ----
//
// Covered pixels are gathered row by row into one list (each row's span is
// contiguous), so every vector lane shades a covered pixel; the list is then
// written back a row at a time with masks. Planes are evaluated per pixel as
// (c + dy * fy) + dx * fx, the same expression as everywhere else.

constexpr int kDenseCapacity = kChunk;

struct DenseRow {
  int py, lo, len, offset;
};

CARD_AVX2 __m256 EvalPlaneAvx2(const Plane& p, __m256 fx, __m256 fy) {
  __m256 rowBase = _mm256_add_ps(_mm256_set1_ps(p.c), _mm256_mul_ps(_mm256_set1_ps(p.dy), fy));
  return _mm256_add_ps(rowBase, _mm256_mul_ps(_mm256_set1_ps(p.dx), fx));
}

// Per-pixel values of a list of pixels, eight at a time.
template <int kTex>
__attribute__((target("avx2"))) void ComputeDenseAvx2(const Setup& s, const float* fxs,
                                                      const float* fys, int n, bool sameQ,
                                                      float scale, const TexelAddressing& ta,
                                                      ChunkValues* out) {
  const __m256 half = _mm256_set1_ps(0.5f), fixedScale = _mm256_set1_ps(256.0f);
  const __m256 vscale = _mm256_set1_ps(scale);
  const __m256 one = _mm256_set1_ps(1.0f), far = _mm256_set1_ps(65536.0f);
  const __m256i wmask = _mm256_set1_epi32(ta.widthMask), hmask = _mm256_set1_epi32(ta.heightMask);
  const __m128i shift = _mm_cvtsi32_si128(ta.widthShift);
  const __m256i oneI = _mm256_set1_epi32(1);
  for (int i = 0; i < n; i += 8) {
    const __m256 fx = _mm256_load_ps(fxs + i), fy = _mm256_load_ps(fys + i);
    __m256 w = RecipAvx2(EvalPlaneAvx2(s.planes[kOow], fx, fy));
    __m256i bits = _mm256_castps_si256(w);
    __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    __m256i m = _mm256_and_si256(_mm256_srli_epi32(bits, 11), _mm256_set1_epi32(0xFFF));
    __m256i d = _mm256_or_si256(_mm256_slli_epi32(e, 12), m);
    __m256i ge1 = _mm256_castps_si256(_mm256_cmp_ps(w, one, _CMP_GE_OQ));
    __m256i geFar = _mm256_castps_si256(_mm256_cmp_ps(w, far, _CMP_GE_OQ));
    d = _mm256_and_si256(d, ge1);
    d = _mm256_or_si256(_mm256_andnot_si256(geFar, d), _mm256_and_si256(geFar, _mm256_set1_epi32(0xFFFF)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out->depth + i), d);
    if constexpr (kTex != 0) {
      __m256 q = sameQ ? w : RecipAvx2(EvalPlaneAvx2(s.planes[kTmuOow], fx, fy));
      __m256 u = _mm256_mul_ps(_mm256_mul_ps(EvalPlaneAvx2(s.planes[kSow], fx, fy), q), vscale);
      __m256 v = _mm256_mul_ps(_mm256_mul_ps(EvalPlaneAvx2(s.planes[kTow], fx, fy), q), vscale);
      if constexpr (kTex == 2) {
        u = _mm256_mul_ps(_mm256_sub_ps(u, half), fixedScale);
        v = _mm256_mul_ps(_mm256_sub_ps(v, half), fixedScale);
      }
      __m256i iu = FloorIntAvx2(u), iv = FloorIntAvx2(v);
      if constexpr (kTex == 1) {
        __m256i off = _mm256_add_epi32(_mm256_sll_epi32(_mm256_and_si256(iv, hmask), shift),
                                       _mm256_and_si256(iu, wmask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->u + i), off);
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->u + i), iu);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->v + i), iv);
        __m256i cu = _mm256_srai_epi32(iu, 8), cvv = _mm256_srai_epi32(iv, 8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->col0 + i), _mm256_and_si256(cu, wmask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->col1 + i),
                           _mm256_and_si256(_mm256_add_epi32(cu, oneI), wmask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->row0 + i),
                           _mm256_sll_epi32(_mm256_and_si256(cvv, hmask), shift));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->row1 + i),
                           _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(cvv, oneI), hmask), shift));
      }
    }
  }
}

// The stored depths of eight pixels at columns fx and rows fy from the
// triangle's origin, as ComputeDenseAvx2 has them; their W in `w`.
CARD_AVX2 __m256i DepthEightAvx2(const Plane& oow, __m256 fx, __m256 fy, __m256* w) {
  const __m256 one = _mm256_set1_ps(1.0f), far = _mm256_set1_ps(65536.0f);
  *w = RecipAvx2(EvalPlaneAvx2(oow, fx, fy));
  const __m256i bits = _mm256_castps_si256(*w);
  const __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
  const __m256i m = _mm256_and_si256(_mm256_srli_epi32(bits, 11), _mm256_set1_epi32(0xFFF));
  __m256i d = _mm256_or_si256(_mm256_slli_epi32(e, 12), m);
  const __m256i ge1 = _mm256_castps_si256(_mm256_cmp_ps(*w, one, _CMP_GE_OQ));
  const __m256i geFar = _mm256_castps_si256(_mm256_cmp_ps(*w, far, _CMP_GE_OQ));
  d = _mm256_and_si256(d, ge1);
  return _mm256_or_si256(_mm256_andnot_si256(geFar, d), _mm256_and_si256(geFar, _mm256_set1_epi32(0xFFFF)));
}

// The bilinear values of eight listed pixels (columns fx and rows fy from
// the triangle's origin) from an expanded texture in one pass: depth,
// texel coordinates, the pairs' offsets and weights stay in registers up to
// the loads (the same steps as ComputeDenseAvx2 followed by the pair
// filter, so the same colours and depths).
CARD_AVX2 void ShadeEightBilinearAvx2(const Setup& s, const Params& p, __m256 fx, __m256 fy,
                                      __m256i* depthOut, __m256i* colorOut) {
  const __m256 half = _mm256_set1_ps(0.5f), fixedScale = _mm256_set1_ps(256.0f);
  const __m256 vscale = _mm256_set1_ps(p.scale);
  const __m256i wmask = _mm256_set1_epi32(p.widthMask), hmask = _mm256_set1_epi32(p.heightMask);
  const __m256i byteMask = _mm256_set1_epi32(255), oneI = _mm256_set1_epi32(1);
  const __m128i shift = _mm_cvtsi32_si128(p.widthShift);
  const __m256i zero = _mm256_setzero_si256();
  const bool sameQ = s.tmuOowIsOow;
  const uint32_t* ex = p.expanded;
  auto pair = [ex](int32_t k) {
    uint64_t bits;
    std::memcpy(&bits, ex + k, sizeof bits);
    return static_cast<long long>(bits);
  };
  // Weights of four pixels as 16-bit lanes over their four channels, in
  // the order the pairs unpack to.
  auto weights = [&](__m128i w) __attribute__((target("avx2"))) {
    const __m256i wide = _mm256_cvtepi32_epi64(w);
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(wide, 0), 0);
  };
  auto filter = [&](__m256i top, __m256i bottom, __m256i wx, __m256i wy) __attribute__((target("avx2"))) {
    const __m256i topLo = _mm256_unpacklo_epi8(top, zero), topHi = _mm256_unpackhi_epi8(top, zero);
    const __m256i botLo = _mm256_unpacklo_epi8(bottom, zero), botHi = _mm256_unpackhi_epi8(bottom, zero);
    const __m256i t = Lerp16Avx2(_mm256_unpacklo_epi64(topLo, topHi), _mm256_unpackhi_epi64(topLo, topHi), wx);
    const __m256i b = Lerp16Avx2(_mm256_unpacklo_epi64(botLo, botHi), _mm256_unpackhi_epi64(botLo, botHi), wx);
    return Lerp16Avx2(t, b, wy);
  };
  {
    __m256 w;
    *depthOut = DepthEightAvx2(s.planes[kOow], fx, fy, &w);
    const __m256 q = sameQ ? w : RecipAvx2(EvalPlaneAvx2(s.planes[kTmuOow], fx, fy));
    __m256 u = _mm256_mul_ps(_mm256_mul_ps(EvalPlaneAvx2(s.planes[kSow], fx, fy), q), vscale);
    __m256 v = _mm256_mul_ps(_mm256_mul_ps(EvalPlaneAvx2(s.planes[kTow], fx, fy), q), vscale);
    u = _mm256_mul_ps(_mm256_sub_ps(u, half), fixedScale);
    v = _mm256_mul_ps(_mm256_sub_ps(v, half), fixedScale);
    const __m256i iu = FloorRoundedAvx2(u), iv = FloorRoundedAvx2(v);
    alignas(32) int32_t ti[8], bi[8];
    ExpandedPairOffsetsAvx2(iu, iv, wmask, hmask, oneI, shift, ti, bi);
    // Read back one by one: cheaper than taking them out lane by lane.
    __asm__("" : "+m"(ti), "+m"(bi));
    const __m256i wu = _mm256_and_si256(iu, byteMask), wv = _mm256_and_si256(iv, byteMask);
    const __m256i first =
        filter(_mm256_set_epi64x(pair(ti[3]), pair(ti[2]), pair(ti[1]), pair(ti[0])),
               _mm256_set_epi64x(pair(bi[3]), pair(bi[2]), pair(bi[1]), pair(bi[0])),
               weights(_mm256_castsi256_si128(wu)), weights(_mm256_castsi256_si128(wv)));
    const __m256i second =
        filter(_mm256_set_epi64x(pair(ti[7]), pair(ti[6]), pair(ti[5]), pair(ti[4])),
               _mm256_set_epi64x(pair(bi[7]), pair(bi[6]), pair(bi[5]), pair(bi[4])),
               weights(_mm256_extracti128_si256(wu, 1)), weights(_mm256_extracti128_si256(wv, 1)));
    // Packing gives (0 1 4 5 | 2 3 6 7); the permute restores the order.
    *colorOut = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
  }
}

// Writes one row of up to eight listed pixels: the whole-chunk tests with
// the lanes outside the row's span masked off. The row's eight pixels from
// the triangle's first column `rowStart` are read and written whole (the
// ones that do not pass get their own values back): all of them lie in this
// row, inside the screen and in the band of the thread drawing it, and the
// other triangle of a cell then reads both buffers at the addresses just
// stored, straight from the stores. The processor's masked store, and loads
// that only partly overlap the stores before them, cost far more here.
__attribute__((target("avx2"))) void WriteDenseRowAvx2(const ChunkValues& cv, const DenseRow& row,
                                                       int rowStart, bool constant,
                                                       uint32_t constantColor, ChunkTest test,
                                                       uint16_t bias, bool depthWrite, bool chroma,
                                                       uint32_t chromaValue, uint16_t* depthRow,
                                                       uint32_t* colorRow) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int first = row.lo - rowStart;
  // Lane l takes listed entry l - first (lanes outside the span take any).
  const __m256i from = _mm256_sub_epi32(lane, _mm256_set1_epi32(first));
  __m256i pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(first), lane),
                                     _mm256_cmpgt_epi32(_mm256_set1_epi32(first + row.len), lane));
  const __m256i own = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cv.depth + row.offset)), from);
  __m256i colors =
      constant ? _mm256_set1_epi32(int(constantColor))
               : _mm256_permutevar8x32_epi32(
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cv.color + row.offset)), from);
  colors = _mm256_and_si256(colors, _mm256_set1_epi32(0xFFFFFF));
  uint16_t* dp = depthRow + rowStart;
  uint32_t* cp = colorRow + rowStart;
  const __m256i stored = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dp)));
  if (test == kTestBiasEqual) {
    pass = _mm256_and_si256(pass, _mm256_cmpeq_epi32(stored, _mm256_set1_epi32(bias)));
  } else if (test == kTestOwnLess) {
    pass = _mm256_and_si256(pass, _mm256_cmpgt_epi32(stored, own));
  } else {
    pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(own, stored), pass);
  }
  if (chroma) pass = _mm256_andnot_si256(_mm256_cmpeq_epi32(colors, _mm256_set1_epi32(int(chromaValue))), pass);
  if (depthWrite) {
    __m256i merged = _mm256_blendv_epi8(stored, own, pass);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(merged, merged), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm256_castsi256_si128(packed));
  }
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cp));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(cp), _mm256_blendv_epi8(old, colors, pass));
}

// WriteDenseRowAvx2 with mask registers where AVX-512 is there: its masked
// stores are far cheaper than the AVX2 one on some processors.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw"))) void WriteDenseRowAvx512(
    const ChunkValues& cv, const DenseRow& row, int /*rowStart*/, bool constant, uint32_t constantColor,
    ChunkTest test, uint16_t bias, bool depthWrite, bool chroma, uint32_t chromaValue,
    uint16_t* depthRow, uint32_t* colorRow) {
  __mmask8 pass = __mmask8((1u << row.len) - 1);
  const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cv.depth + row.offset));
  __m256i colors = constant ? _mm256_set1_epi32(int(constantColor))
                            : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cv.color + row.offset));
  colors = _mm256_and_si256(colors, _mm256_set1_epi32(0xFFFFFF));
  uint16_t* dp = depthRow + row.lo;
  const __m256i stored = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dp)));
  if (test == kTestBiasEqual) {
    pass = _mm256_mask_cmpeq_epi32_mask(pass, stored, _mm256_set1_epi32(bias));
  } else if (test == kTestOwnLess) {
    pass = _mm256_mask_cmpgt_epi32_mask(pass, stored, own);
  } else {
    pass = _mm256_mask_cmple_epi32_mask(pass, own, stored);
  }
  if (chroma) pass &= __mmask8(~_mm256_cmpeq_epi32_mask(colors, _mm256_set1_epi32(int(chromaValue))));
  if (depthWrite) _mm_mask_storeu_epi16(dp, pass, _mm256_cvtepi32_epi16(own));
  _mm256_mask_storeu_epi32(colorRow + row.lo, pass, colors);
}

bool HasAvx512();

// A narrow triangle's rows [firstRow, lastRow]: minX + 16 must not pass the
// screen's right edge (every row's eight lanes stay in the row).
template <int kTex>
__attribute__((target("avx2"))) void DenseSpansAvx2(uint32_t* colorBuffer, uint16_t* depthBuffer,
                                                    const Setup& s, const Params& p,
                                                    int firstRow, int lastRow, ChunkTest test,
                                                    bool constant, bool chroma) {
  alignas(32) float fxs[kDenseCapacity + 16];
  alignas(32) float fys[kDenseCapacity + 16];
  DenseRow rows[kDenseCapacity];
  ChunkValues cv;
  const TexelAddressing ta{p.widthMask, p.heightMask, p.widthShift};
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 laneF = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  // Edge values at the first column's sample point step by -ey * 16 a
  // column and ex * 16 a row. Only their signs matter, and eight columns
  // move a value by less than 2^25, so values held to +-2^30 keep them.
  int64_t e0[3];
  __m256i laneStep[3];
  const int64_t sx = SampleCoord(s.minX);
  const int rowBegin = std::max(s.minY, firstRow), rowEnd = std::min(s.maxY, lastRow);
  for (int k = 0; k < 3; ++k) {
    const Edge& ed = s.edges[k];
    e0[k] = ed.ex * (SampleCoord(rowBegin) - ed.y0) - ed.ey * (sx - ed.x0) - ed.bias;
    laneStep[k] = _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(-ed.ey * kSubPixel)));
  }
  constexpr int64_t kHold = int64_t(1) << 30;
  const bool avx512 = HasAvx512();
  int count = 0, rowCount = 0;
  auto flush = [&]() __attribute__((target("avx2"))) {
    if (count == 0) return;
    std::fill(fxs + count, fxs + count + 8, 0.0f);  // lanes past the list
    std::fill(fys + count, fys + count + 8, 0.0f);
    if (kTex == 2 && p.expanded != nullptr) {
      for (int i = 0; i < count; i += 8) {
        __m256i depth8, color8;
        ShadeEightBilinearAvx2(s, p, _mm256_load_ps(fxs + i), _mm256_load_ps(fys + i), &depth8,
                               &color8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(cv.depth + i), depth8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(cv.color + i), color8);
      }
    } else {
      ComputeDenseAvx2<kTex>(s, fxs, fys, count, s.tmuOowIsOow, p.scale, ta, &cv);
      if constexpr (kTex == 2) {
        BilinearChunkAvx2(cv, count, p.texels, p.palette, cv.color);
      } else if constexpr (kTex == 1) {
        for (int i = 0; i < count; ++i) cv.color[i] = p.palette[p.texels[cv.u[i]]];
      }
    }
    const auto write = avx512 ? &WriteDenseRowAvx512 : &WriteDenseRowAvx2;
    for (int r = 0; r < rowCount; ++r) {
      const size_t base = size_t(rows[r].py) * kScreenWidth;
      write(cv, rows[r], s.minX, constant, p.constantColor, test, uint16_t(p.biasValue), p.depthWrite,
            chroma, p.chroma, depthBuffer + base, colorBuffer + base);
    }
    count = 0;
    rowCount = 0;
  };
  // A lane is inside when no edge value has its sign bit set; lanes past
  // the triangle's last column are outside.
  const __m256i pastLast = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(s.maxX - s.minX));
  const __m128i biasWords = _mm_set1_epi16(int16_t(p.biasValue));
  auto addRow = [&](int py, __m256i signs) __attribute__((target("avx2"))) {
    const int outside = _mm256_movemask_ps(_mm256_castsi256_ps(signs));
    const int covered = ~outside & 0xFF;
    if (covered == 0) return;
    if (test == kTestBiasEqual) {
      // The opaque state: a row whose covered pixels are all taken is not
      // shaded (in a scene drawn front to back, most rows).
      const __m128i stored = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(depthBuffer + size_t(py) * kScreenWidth + size_t(s.minX)));
      const int free = _mm_movemask_epi8(
          _mm_packs_epi16(_mm_cmpeq_epi16(stored, biasWords), _mm_setzero_si128()));
      if ((covered & free) == 0) return;
    }
    const int first = __builtin_ctz(unsigned(covered));
    const int len = 32 - __builtin_clz(unsigned(covered)) - first;
    if (count + 8 > kDenseCapacity) flush();
    const int lo = s.minX + first;
    _mm256_storeu_ps(fxs + count, _mm256_add_ps(_mm256_set1_ps(float(lo - s.originX)), laneF));
    _mm256_storeu_ps(fys + count, _mm256_set1_ps(float(py - s.originY)));
    rows[rowCount++] = DenseRow{py, lo, len, count};
    count += len;
  };
  // Edge values are linear in row and column, so the corners of the rows'
  // eight columns bound them; a small triangle's all fit the held range,
  // and then step a row with one vector add each, without a clamp.
  bool fits = true;
  for (int k = 0; k < 3; ++k) {
    const int64_t across = -s.edges[k].ey * kSubPixel * 7;
    const int64_t down = s.edges[k].ex * kSubPixel * (rowEnd - rowBegin);
    for (int64_t corner : {e0[k], e0[k] + across, e0[k] + down, e0[k] + across + down}) {
      fits = fits && corner >= -kHold && corner <= kHold;
    }
  }
  if (fits) {
    __m256i values[3], rowStep[3];
    for (int k = 0; k < 3; ++k) {
      values[k] = _mm256_add_epi32(_mm256_set1_epi32(int32_t(e0[k])), laneStep[k]);
      rowStep[k] = _mm256_set1_epi32(int32_t(s.edges[k].ex * kSubPixel));
    }
    for (int py = rowBegin; py <= rowEnd; ++py) {
      const __m256i signs =
          _mm256_or_si256(_mm256_or_si256(pastLast, values[0]), _mm256_or_si256(values[1], values[2]));
      for (int k = 0; k < 3; ++k) values[k] = _mm256_add_epi32(values[k], rowStep[k]);
      addRow(py, signs);
    }
  } else {
    for (int py = rowBegin; py <= rowEnd; ++py) {
      __m256i signs = pastLast;
      for (int k = 0; k < 3; ++k) {
        const int32_t held = int32_t(std::clamp(e0[k], -kHold, kHold));
        signs = _mm256_or_si256(signs, _mm256_add_epi32(_mm256_set1_epi32(held), laneStep[k]));
        e0[k] += s.edges[k].ex * kSubPixel;
      }
      addRow(py, signs);
    }
  }
  flush();
}

// A narrow triangle (at most eight columns, the first eight from minX inside
// the screen) in blocks of two rows of four columns, two blocks side by side
// per pair of rows: lane = 4 x row + column. Blocks without a covered pixel
// are passed over after one test; each other block is shaded and written as
// it is found, with no list of pixels to build and take apart.
// Edge values at a block's first sample step by -ey x 16 a column and ex x 16
// a row; only their signs matter, and a block pair moves a value by less than
// 2^26, so values held to +-2^30 keep them. kTex: 0 one colour, 2 bilinear
// from the expanded texture.
template <ChunkTest kTest, int kTex>
__attribute__((target("avx2"))) void QuadBlocksAvx2(uint32_t* colorBuffer, uint16_t* depthBuffer,
                                                    const Setup& s, const Params& p, int firstRow,
                                                    int lastRow, bool chroma) {
  const __m256i laneCol = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
  const __m256i laneRow = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const int rowBegin = std::max(s.minY, firstRow), rowEnd = std::min(s.maxY, lastRow);
  const int64_t sx = SampleCoord(s.minX);
  int64_t e[3];
  __m256i offset[3], rightStep[3];
  for (int k = 0; k < 3; ++k) {
    const Edge& ed = s.edges[k];
    e[k] = ed.ex * (SampleCoord(rowBegin) - ed.y0) - ed.ey * (sx - ed.x0) - ed.bias;
    const int32_t across = int32_t(-ed.ey * kSubPixel), down = int32_t(ed.ex * kSubPixel);
    offset[k] = _mm256_add_epi32(_mm256_mullo_epi32(laneCol, _mm256_set1_epi32(across)),
                                 _mm256_mullo_epi32(laneRow, _mm256_set1_epi32(down)));
    rightStep[k] = _mm256_set1_epi32(4 * across);
  }
  constexpr int64_t kHold = int64_t(1) << 30;
  // Columns of the triangle, for the left and the right block.
  const __m256i lastColumn = _mm256_set1_epi32(s.maxX - s.minX);
  const __m256i inLeft = _mm256_xor_si256(_mm256_cmpgt_epi32(laneCol, lastColumn), _mm256_set1_epi32(-1));
  const __m256i inRight = _mm256_xor_si256(
      _mm256_cmpgt_epi32(_mm256_add_epi32(laneCol, _mm256_set1_epi32(4)), lastColumn), _mm256_set1_epi32(-1));
  const __m256i topRow = _mm256_cmpeq_epi32(laneRow, _mm256_setzero_si256());
  const __m256 laneColF = _mm256_cvtepi32_ps(laneCol), laneRowF = _mm256_cvtepi32_ps(laneRow);
  const __m256i bias = _mm256_set1_epi32(int(p.biasValue));
  const __m256i key = _mm256_set1_epi32(int(p.chroma));
  const __m256i rgbMask = _mm256_set1_epi32(0xFFFFFF);
  const __m256i constantColor = _mm256_set1_epi32(int(p.constantColor & 0xFFFFFF));
  for (int py = rowBegin; py <= rowEnd; py += 2) {
    __m256i left = _mm256_setzero_si256(), right = _mm256_setzero_si256();
    for (int k = 0; k < 3; ++k) {
      const __m256i values =
          _mm256_add_epi32(_mm256_set1_epi32(int32_t(std::clamp(e[k], -kHold, kHold))), offset[k]);
      left = _mm256_or_si256(left, values);
      right = _mm256_or_si256(right, _mm256_add_epi32(values, rightStep[k]));
      e[k] += 2 * s.edges[k].ex * kSubPixel;
    }
    // The second row only while it is one of the triangle's rows here: the
    // row after is not touched (it may be another thread's).
    const bool twoRows = py < rowEnd;
    const __m256i rows = twoRows ? _mm256_set1_epi32(-1) : topRow;
    const __m256i inside[2] = {
        _mm256_andnot_si256(_mm256_srai_epi32(left, 31), _mm256_and_si256(inLeft, rows)),
        _mm256_andnot_si256(_mm256_srai_epi32(right, 31), _mm256_and_si256(inRight, rows))};
    const __m256 fy = _mm256_add_ps(_mm256_set1_ps(float(py - s.originY)), laneRowF);
    for (int half = 0; half < 2; ++half) {
      __m256i active = inside[half];
      if (_mm256_testz_si256(active, active)) continue;
      const int column = s.minX + 4 * half;
      uint16_t* depth0 = depthBuffer + size_t(py) * kScreenWidth + size_t(column);
      uint32_t* color0 = colorBuffer + size_t(py) * kScreenWidth + size_t(column);
      uint16_t* depth1 = twoRows ? depth0 + kScreenWidth : depth0;
      uint32_t* color1 = twoRows ? color0 + kScreenWidth : color0;
      const __m256i stored = _mm256_cvtepu16_epi32(
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(depth0)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(depth1))));
      if constexpr (kTest == kTestBiasEqual) {
        // The opaque state: a block whose covered pixels are all taken is
        // not shaded.
        active = _mm256_and_si256(active, _mm256_cmpeq_epi32(stored, bias));
        if (_mm256_testz_si256(active, active)) continue;
      }
      const __m256 fx = _mm256_add_ps(_mm256_set1_ps(float(column - s.originX)), laneColF);
      __m256i own, colors = constantColor;
      if constexpr (kTex == 2) {
        ShadeEightBilinearAvx2(s, p, fx, fy, &own, &colors);
        colors = _mm256_and_si256(colors, rgbMask);
      } else {
        __m256 w;
        own = DepthEightAvx2(s.planes[kOow], fx, fy, &w);
      }
      __m256i pass = active;
      if constexpr (kTest == kTestOwnLess) {
        pass = _mm256_and_si256(pass, _mm256_cmpgt_epi32(stored, own));
      } else if constexpr (kTest == kTestOwnLessEqual) {
        pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(own, stored), pass);
      }
      if (chroma) pass = _mm256_andnot_si256(_mm256_cmpeq_epi32(colors, key), pass);
      // Whole rows of four are written back (the pixels that do not pass
      // get their own values again): the next triangle's loads of them (the
      // other half of a cell, as a rule) take the values straight from these
      // stores, which the processor's masked stores would not allow. They
      // lie in this triangle's rows, so in the band of the thread drawing it.
      WriteBlockAvx2(depth0, depth1, color0, color1, stored, own, colors, pass, twoRows, p.depthWrite);
    }
  }
}

// The same for a test known only at run time.
template <int kTex>
void QuadBlocksAvx2(uint32_t* colorBuffer, uint16_t* depthBuffer, const Setup& s, const Params& p,
                    int firstRow, int lastRow, ChunkTest test, bool chroma) {
  switch (test) {
    case kTestBiasEqual:
      return QuadBlocksAvx2<kTestBiasEqual, kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow, chroma);
    case kTestOwnLess:
      return QuadBlocksAvx2<kTestOwnLess, kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow, chroma);
    case kTestOwnLessEqual:
      return QuadBlocksAvx2<kTestOwnLessEqual, kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow, chroma);
  }
}

// The translucent pass's blend over a chunk (see `fog` below), eight pixels at a
// time: each channel min(255, (src x sf + dst x df + 127) / 255) as the
// reference has it. Where sf + df <= 255 (source alpha and its complement,
// as a rule) the sum fits 16 bits and never passes 255 x 255 + 127, so the
// channels are worked in 16-bit lanes, the division being the high half of
// x times 0x8081 shifted by 7 (exact for every 16-bit x) and the limit never
// reached. Otherwise each channel goes in a 32-bit lane and the division is
// a float multiply by 1/255 nudged up by 1e-4, which truncates to the exact
// quotient over the whole range (at most 2 x 255 x 255 + 127). kTest: 0 no
// depth test, else the own-W test. `colors`: the chunk's colours, or null
// for all `constantColor`; `owns`: the own depths (read only with a test).
//
// A last part of fewer than eight pixels is done the same way where `room`
// (the pixels from the chunk's start to the row's end) holds eight from its
// start: the pixels after the span are read and written back as they were
// (they lie in the same row, so in the band of the thread drawing it), and
// the chunk's values past n are computed ones, only masked.
//
// With `fog` (then `colors` are given and `ws` holds the pixels' W) the
// colours are fogged before the blend, where a pixel passes; the chroma key
// is compared with the colour before the fog.
template <int kTest, bool kNarrowSum>
__attribute__((target("avx2"))) int BlendChunkAvx2(const uint32_t* colors, const int32_t* owns,
                                                   uint32_t constantColor, int n, int room, int sf,
                                                   int df, bool depthWrite, bool chroma,
                                                   uint32_t chromaValue, uint16_t* depth,
                                                   uint32_t* color, const float* ws, const FogAvx2* fog) {
  const __m256i rgbMask = _mm256_set1_epi32(0xFFFFFF), byte = _mm256_set1_epi32(255);
  const __m256i vsf = _mm256_set1_epi32(sf), vdf = _mm256_set1_epi32(df);
  const __m256i round = _mm256_set1_epi32(127);
  const __m256 inverse = _mm256_set1_ps(1.0f / 255.0f), nudge = _mm256_set1_ps(1e-4f);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sf16 = _mm256_set1_epi16(int16_t(sf)), df16 = _mm256_set1_epi16(int16_t(df));
  const __m256i round16 = _mm256_set1_epi16(127), magic = _mm256_set1_epi16(int16_t(0x8081));
  const __m256i constantSrc = _mm256_and_si256(_mm256_set1_epi32(int(constantColor)), rgbMask);
  // A constant source's share (src x sf + 127) is the same for every pixel.
  const __m256i constantShare =
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(constantSrc, zero), sf16), round16);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int end = n % 8 != 0 && (n & ~7) + 8 <= room ? n + 8 - n % 8 : n;
  int i = 0;
  for (; i + 8 <= end; i += 8) {
    __m256i src = colors == nullptr
                      ? constantSrc
                      : _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(colors + i)), rgbMask);
    // Lanes past the span pass nothing.
    __m256i pass = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
    __m256i own = _mm256_setzero_si256(), stored = _mm256_setzero_si256();
    if constexpr (kTest != 0) {
      own = _mm256_load_si256(reinterpret_cast<const __m256i*>(owns + i));
      stored = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i)));
      pass = kTest == kTestOwnLess ? _mm256_and_si256(_mm256_cmpgt_epi32(stored, own), pass)
                                   : _mm256_andnot_si256(_mm256_cmpgt_epi32(own, stored), pass);
    }
    if (chroma) pass = _mm256_andnot_si256(_mm256_cmpeq_epi32(src, _mm256_set1_epi32(int(chromaValue))), pass);
    if (_mm256_testz_si256(pass, pass)) continue;
    if (fog != nullptr) src = _mm256_and_si256(FogAtAvx2(src, _mm256_load_ps(ws + i), *fog), rgbMask);
    const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(color + i));
    __m256i out;
    if constexpr (kNarrowSum) {
      // Two pixels per 128-bit half in each of lo and hi, four 16-bit
      // channels each (the fourth is cleared at the end).
      __m256i shareLo = constantShare, shareHi = constantShare;
      if (colors != nullptr) {
        shareLo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(src, zero), sf16), round16);
        shareHi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(src, zero), sf16), round16);
      }
      const __m256i xLo = _mm256_add_epi16(shareLo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(dst, zero), df16));
      const __m256i xHi = _mm256_add_epi16(shareHi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(dst, zero), df16));
      const __m256i qLo = _mm256_srli_epi16(_mm256_mulhi_epu16(xLo, magic), 7);
      const __m256i qHi = _mm256_srli_epi16(_mm256_mulhi_epu16(xHi, magic), 7);
      out = _mm256_and_si256(_mm256_packus_epi16(qLo, qHi), rgbMask);
    } else {
      out = _mm256_setzero_si256();
      for (int shift = 0; shift <= 16; shift += 8) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        __m256i sc = _mm256_and_si256(_mm256_srl_epi32(src, count), byte);
        __m256i dc = _mm256_and_si256(_mm256_srl_epi32(dst, count), byte);
        __m256i x = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sc, vsf), _mm256_mullo_epi32(dc, vdf)), round);
        __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(x), inverse), nudge));
        out = _mm256_or_si256(out, _mm256_sll_epi32(_mm256_min_epi32(q, byte), count));
      }
    }
    if constexpr (kTest != 0) {
      if (depthWrite) {
        __m256i merged = _mm256_blendv_epi8(stored, own, pass);
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(merged, merged), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i), _mm256_castsi256_si128(packed));
      }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(color + i), _mm256_blendv_epi8(dst, out, pass));
  }
  return std::min(i, n);
}

// BlendChunkAvx2 with the sum form chosen by the factors.
template <int kTest>
inline int BlendChunkBestAvx2(const uint32_t* colors, const int32_t* owns, uint32_t constantColor, int n,
                              int room, int sf, int df, bool depthWrite, bool chroma,
                              uint32_t chromaValue, uint16_t* depth, uint32_t* color,
                              const float* ws = nullptr, const void* fog = nullptr) {
  const auto* f = static_cast<const FogAvx2*>(fog);
  if (sf + df <= 255) {
    return BlendChunkAvx2<kTest, true>(colors, owns, constantColor, n, room, sf, df, depthWrite,
                                       chroma, chromaValue, depth, color, ws, f);
  }
  return BlendChunkAvx2<kTest, false>(colors, owns, constantColor, n, room, sf, df, depthWrite,
                                      chroma, chromaValue, depth, color, ws, f);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && GetSimdLimit() >= SimdLimit::kAvx2;
}

// ---- Small triangles set up and drawn in one pass (AVX2) ----
//
// A triangle of at most eight columns (a cell of a grid of small ones, as a
// rule) goes from its vertices to its pixels without a Setup record, a
// prepared triangle or a row walker: snapping, edges and bounds in a few
// steps, the planes as SetupTriangle makes them (once a block has a pixel
// to shade: in the opaque state most small triangles have none), then 4x2
// blocks as QuadBlocksAvx2 has them, with each plane's row and column terms
// worked out once and the depth format, the texel coordinates and the
// filter weights in fewer steps that give the same integers.

bool HasSmallKernels() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has && GetSimdLimit() >= SimdLimit::kAvx2;
}

// Edges and bounds of a small triangle, as SetupTriangle has them (four
// lanes per array, the last unused).
struct SmallSetup {
  const Vertex* v[3];
  int32_t X[4], Y[4];  // snapped, sub-pixel units
  int32_t e0[4];       // edge value minus bias at the sample of (minX, rowBegin)
  int32_t across[4];   // its step one column on: -ey x 16
  int32_t down[4];     // and one row down: ex x 16
  int minX = 0, minY = 0, maxX = -1, maxY = -1;
  int rowBegin = 0, rowEnd = -1;
};

enum class SmallFit { kNothing, kFits, kOther };

// kNothing: the rows [firstRow, lastRow] hold no pixel of the triangle (or
// it has none at all). kOther: wider than eight columns, against the right
// edge, or spanning more than 256 pixels (then edge values may pass 32
// bits): the general path takes it. Within those spans every value below
// fits 32 bits, so the three edges are worked out side by side.
__attribute__((target("avx2"), always_inline)) inline SmallFit SmallSetupAvx2(const Vertex& a, const Vertex& b,
                                                                              const Vertex& c, int firstRow,
                                                                              int lastRow, SmallSetup* out) {
  static_assert(offsetof(Vertex, y) == offsetof(Vertex, x) + 4);
  // x0 y0 x1 y1 x2 y2, snapped as Snap does: clamped to the guard band,
  // then floor(v x 16 + 0.5) in float.
  const __m128i ab = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&a.x)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&b.x)));
  const __m128i cc = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.x));
  const __m256 xy = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(ab), cc, 1));
  if (_mm256_movemask_ps(_mm256_cmp_ps(xy, xy, _CMP_UNORD_Q)) & 0x3F) return SmallFit::kNothing;
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(xy, _mm256_set1_ps(-kGuardBand)),
                                       _mm256_set1_ps(kGuardBand));
  const __m256 scaled = _mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(float(kSubPixel))),
                                      _mm256_set1_ps(0.5f));
  const __m256i snapped = _mm256_cvttps_epi32(_mm256_floor_ps(scaled));
  // X0 X1 X2 X0 in the low half, Y0 Y1 Y2 Y0 in the high half.
  const __m256i byAxis = _mm256_permutevar8x32_epi32(snapped, _mm256_setr_epi32(0, 2, 4, 0, 1, 3, 5, 1));
  const __m256i next = _mm256_shuffle_epi32(byAxis, _MM_SHUFFLE(3, 0, 2, 1));
  const __m256i last = _mm256_shuffle_epi32(byAxis, _MM_SHUFFLE(3, 1, 0, 2));
  const __m256i lows = _mm256_min_epi32(_mm256_min_epi32(byAxis, next), last);
  const __m256i highs = _mm256_max_epi32(_mm256_max_epi32(byAxis, next), last);
  const __m128i lowX = _mm256_castsi256_si128(lows), lowY = _mm256_extracti128_si256(lows, 1);
  const __m128i highX = _mm256_castsi256_si128(highs), highY = _mm256_extracti128_si256(highs, 1);
  const int32_t minXs = _mm_cvtsi128_si32(lowX), minYs = _mm_cvtsi128_si32(lowY);
  const int32_t maxXs = _mm_cvtsi128_si32(highX), maxYs = _mm_cvtsi128_si32(highY);
  constexpr int32_t kMostSpan = 256 * kSubPixel;
  if (maxXs - minXs > kMostSpan || maxYs - minYs > kMostSpan) return SmallFit::kOther;
  // Edge vectors from each vertex to the next: ex in the low half, ey in
  // the high half.
  const __m256i d = _mm256_sub_epi32(next, byAxis);
  const int32_t ex0 = _mm256_extract_epi32(d, 0), ey0 = _mm256_extract_epi32(d, 4);
  const int32_t ex2 = _mm256_extract_epi32(d, 2), ey2 = _mm256_extract_epi32(d, 6);
  // (X1 - X0)(Y2 - Y0) - (Y1 - Y0)(X2 - X0), with X2 - X0 = -ex2.
  const int32_t area2 = ey0 * ex2 - ex0 * ey2;
  if (area2 == 0) return SmallFit::kNothing;
  SmallSetup& s = *out;
  s.v[0] = &a;
  s.v[1] = &b;
  s.v[2] = &c;
  __m256i axes = byAxis, edges = d;
  if (area2 < 0) {
    // The other winding: vertices 0 2 1.
    std::swap(s.v[1], s.v[2]);
    axes = _mm256_shuffle_epi32(byAxis, _MM_SHUFFLE(3, 1, 2, 0));
    edges = _mm256_sub_epi32(_mm256_shuffle_epi32(axes, _MM_SHUFFLE(3, 0, 2, 1)), axes);
  }
  // The first and last pixel whose sample (p x 16 + 8) lies inside the
  // sub-pixel bounds; shifts are floor divisions here.
  static_assert(kSubPixel == 16);
  const int minX = std::max(-((kSubPixel / 2 - minXs) >> kSubPixelBits), 0);
  const int maxX = std::min((maxXs - kSubPixel / 2) >> kSubPixelBits, kScreenWidth - 1);
  const int minY = std::max(-((kSubPixel / 2 - minYs) >> kSubPixelBits), 0);
  const int maxY = std::min((maxYs - kSubPixel / 2) >> kSubPixelBits, kScreenHeight - 1);
  if (minX > maxX || minY > maxY) return SmallFit::kNothing;
  if (maxX - minX >= 8 || minX + 8 > kScreenWidth) return SmallFit::kOther;
  s.minX = minX;
  s.minY = minY;
  s.maxX = maxX;
  s.maxY = maxY;
  s.rowBegin = std::max(minY, firstRow);
  s.rowEnd = std::min(maxY, lastRow);
  if (s.rowBegin > s.rowEnd) return SmallFit::kNothing;
  // Inside: ex (sy - y0) - ey (sx - x0) >= bias, bias 0 on top and left
  // edges (ey < 0, or ey = 0 and ex > 0).
  const __m128i X = _mm256_castsi256_si128(axes), Y = _mm256_extracti128_si256(axes, 1);
  const __m128i ex = _mm256_castsi256_si128(edges), ey = _mm256_extracti128_si256(edges, 1);
  const __m128i sx = _mm_set1_epi32(int32_t(SampleCoord(s.minX))), sy = _mm_set1_epi32(int32_t(SampleCoord(s.rowBegin)));
  const __m128i zero = _mm_setzero_si128();
  const __m128i topOrLeft = _mm_or_si128(_mm_cmpgt_epi32(zero, ey),
                                         _mm_and_si128(_mm_cmpeq_epi32(ey, zero), _mm_cmpgt_epi32(ex, zero)));
  const __m128i value = _mm_sub_epi32(_mm_mullo_epi32(ex, _mm_sub_epi32(sy, Y)),
                                      _mm_mullo_epi32(ey, _mm_sub_epi32(sx, X)));
  // Minus the bias: 1, or 0 (the mask's -1 put back) on top and left edges.
  const __m128i e0 = _mm_sub_epi32(_mm_sub_epi32(value, _mm_set1_epi32(1)), topOrLeft);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.X), X);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.Y), Y);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.e0), e0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.across), _mm_sub_epi32(zero, _mm_slli_epi32(ey, kSubPixelBits)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.down), _mm_slli_epi32(ex, kSubPixelBits));
  return SmallFit::kFits;
}

// Whether the rows a small triangle draws hold, in its columns, a depth
// equal to the bias (a pixel the opaque state may still take).
__attribute__((target("avx2"))) bool AnyFreeAvx2(const SmallSetup& s, const uint16_t* depth,
                                                  uint16_t biasValue) {
  const __m128i bias = _mm_set1_epi16(int16_t(biasValue));
  const int mask = (1 << (2 * (s.maxX - s.minX + 1))) - 1;  // two mask bits per depth
  for (int py = s.rowBegin; py <= s.rowEnd; ++py) {
    const __m128i stored = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(depth + size_t(py) * kScreenWidth + size_t(s.minX)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(stored, bias)) & mask) return true;
  }
  return false;
}

#define CARD_AVX2_FMA __attribute__((target("avx2,fma"), always_inline)) inline

// Constant vectors of the small-triangle kernels, in one table.
struct alignas(32) SmallConstants {
  int32_t depthBase[8], depthMost[8], one[8], byte[8], rgb[8];
  int16_t word256[16];
  float far[8], unit[8], lowest[8], highest[8], minus128[8];
};
constexpr SmallConstants MakeSmallConstants() {
  SmallConstants k{};
  for (int i = 0; i < 8; ++i) {
    k.depthBase[i] = 127 << 12;
    k.depthMost[i] = 0xFFFF;
    k.one[i] = 1;
    k.byte[i] = 255;
    k.rgb[i] = 0xFFFFFF;
    k.far[i] = 65536.0f;
    k.unit[i] = 1.0f;
    k.lowest[i] = -kCoordLimit;
    k.highest[i] = kCoordLimit;
    k.minus128[i] = -128.0f;
  }
  for (int i = 0; i < 16; ++i) k.word256[i] = 256;
  return k;
}
constexpr SmallConstants kSmallConstants = MakeSmallConstants();

CARD_AVX2_FMA __m256i LoadI(const int32_t* v) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(v)); }
CARD_AVX2_FMA __m256 LoadF(const float* v) { return _mm256_load_ps(v); }

// 1/w as Reciprocal has it: 65536 where the value is not positive.
CARD_AVX2_FMA __m256 SmallReciprocal(const SmallConstants& k, __m256 x) {
  return _mm256_blendv_ps(LoadF(k.far), _mm256_div_ps(LoadF(k.unit), x),
                          _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ));
}

// The W depth format of positive W: for W in [1, 65536) the exponent and
// top 12 mantissa bits are (bits >> 11) - (127 << 12), which runs below zero
// under 1 and past 0xFFFF from 65536 on (infinity too), so one clamp gives
// the format's limits.
CARD_AVX2_FMA __m256i SmallDepth(const SmallConstants& k, __m256 w) {
  const __m256i d = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(w), 11), LoadI(k.depthBase));
  return _mm256_min_epi32(_mm256_max_epi32(d, _mm256_setzero_si256()), LoadI(k.depthMost));
}

// Lerp16Avx2 with 256 - f given.
CARD_AVX2_FMA __m256i SmallLerp(__m256i a, __m256i b, __m256i f, __m256i nf) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, nf), _mm256_mullo_epi16(b, f)), 8);
}

// The planes of 1/w and the texture coordinates (kOow..kTmuOow) of a small
// triangle, for a state that reads no colour plane: the double steps of
// SetupPlanes in the same order (so the same planes), without its general
// record. False when a used one is not finite.
// As vectors: lane k of `c`, `dx` and `dy` are plane k's.
__attribute__((target("avx2"), always_inline)) inline bool SmallPlaneLanesAvx2(const SmallSetup& s,
                                                                               unsigned attributes, __m128* outC,
                                                                               __m128* outDx, __m128* outDy) {
  static_assert(kOow == 0 && kSow == 1 && kTow == 2 && kTmuOow == 3);
  static_assert(offsetof(Vertex, sow) == offsetof(Vertex, oow) + 4 &&
                offsetof(Vertex, tow) == offsetof(Vertex, oow) + 8 &&
                offsetof(Vertex, tmuOow) == offsetof(Vertex, oow) + 12);
  const double x0 = static_cast<double>(s.X[0]) / kSubPixel;
  const double y0 = static_cast<double>(s.Y[0]) / kSubPixel;
  const double x1 = static_cast<double>(s.X[1]) / kSubPixel - x0;
  const double y1 = static_cast<double>(s.Y[1]) / kSubPixel - y0;
  const double x2 = static_cast<double>(s.X[2]) / kSubPixel - x0;
  const double y2 = static_cast<double>(s.Y[2]) / kSubPixel - y0;
  const double invDet = 1.0 / (x1 * y2 - y1 * x2);
  const double cx = s.minX + 0.5 - x0;
  const double cy = s.minY + 0.5 - y0;
  const __m256d a0 = _mm256_cvtps_pd(_mm_loadu_ps(&s.v[0]->oow));
  const __m256d d1 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(&s.v[1]->oow)), a0);
  const __m256d d2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(&s.v[2]->oow)), a0);
  const __m256d vinv = _mm256_set1_pd(invDet);
  const __m256d dadx = _mm256_mul_pd(
      _mm256_sub_pd(_mm256_mul_pd(d1, _mm256_set1_pd(y2)), _mm256_mul_pd(d2, _mm256_set1_pd(y1))), vinv);
  const __m256d dady = _mm256_mul_pd(
      _mm256_sub_pd(_mm256_mul_pd(d2, _mm256_set1_pd(x1)), _mm256_mul_pd(d1, _mm256_set1_pd(x2))), vinv);
  const __m256d c = _mm256_add_pd(_mm256_add_pd(a0, _mm256_mul_pd(dadx, _mm256_set1_pd(cx))),
                                  _mm256_mul_pd(dady, _mm256_set1_pd(cy)));
  const __m128 pc = _mm256_cvtpd_ps(c), pdx = _mm256_cvtpd_ps(dadx), pdy = _mm256_cvtpd_ps(dady);
  // Not finite: all exponent bits set.
  const __m128i expMask = _mm_set1_epi32(0x7F800000);
  auto infinite = [&](__m128 x) __attribute__((target("avx2"))) {
    return _mm_movemask_ps(
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), expMask), expMask)));
  };
  if ((unsigned(infinite(pc) | infinite(pdx) | infinite(pdy)) & attributes & 0xF) != 0) return false;
  *outC = pc;
  *outDx = pdx;
  *outDy = pdy;
  return true;
}
// As plane records.
__attribute__((target("avx2"), always_inline)) inline bool SmallPlanesAvx2(const SmallSetup& s, unsigned attributes,
                                                                           Plane planes[4]) {
  __m128 pc, pdx, pdy;
  if (!SmallPlaneLanesAvx2(s, attributes, &pc, &pdx, &pdy)) return false;
  alignas(16) float fc[4], fdx[4], fdy[4];
  _mm_store_ps(fc, pc);
  _mm_store_ps(fdx, pdx);
  _mm_store_ps(fdy, pdy);
  for (int k = 0; k < 4; ++k) planes[k] = Plane{fc[k], fdx[k], fdy[k]};
  return true;
}

// One plane over a block: (c + dy x fy) + dx x fx, the dx x fx of the left
// and the right block's columns made once per triangle.
struct SmallPlane {
  __m256 c, dy, dxLeft, dxRight;
};

CARD_AVX2_FMA SmallPlane MakeSmallPlane(const Plane& p) {
  const __m256 dx = _mm256_set1_ps(p.dx);
  return SmallPlane{_mm256_set1_ps(p.c), _mm256_set1_ps(p.dy),
                    _mm256_mul_ps(dx, _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3)),
                    _mm256_mul_ps(dx, _mm256_setr_ps(4, 5, 6, 7, 4, 5, 6, 7))};
}

// Where a block's texel pairs start in the expanded texture (rows of width
// + 1 texels), above (`top`) and below (`bottom`), and its bilinear weights
// (u in the low, v in the high half of each lane).
CARD_AVX2_FMA __m256i SmallTexelPairs(const SmallConstants& k, __m256i wmask, __m256i hmask, __m128i shift,
                                      __m256 su, __m256 tv, __m256 size, int32_t* top, int32_t* bottom) {
  // (s x q x scale - 0.5) x 256 as the reference rounds it: the scale is a
  // power of two over 256, so s x q x size is exact and one fused step
  // rounds the subtraction alone.
  const __m256 lowest = LoadF(k.lowest), highest = LoadF(k.highest);
  const __m256 half = LoadF(k.minus128);
  const __m256 u = _mm256_fmadd_ps(su, size, half), v = _mm256_fmadd_ps(tv, size, half);
  // The clamp of FloorRoundedAvx2 (NaN goes to the low end), then the floor.
  const __m256i iu = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(u, lowest), highest)));
  const __m256i iv = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(v, lowest), highest)));
  ExpandedPairOffsetsAvx2(iu, iv, wmask, hmask, LoadI(k.one), shift, top, bottom);
  const __m256i byte = LoadI(k.byte);
  return _mm256_or_si256(_mm256_and_si256(iu, byte), _mm256_slli_epi32(_mm256_and_si256(iv, byte), 16));
}
CARD_AVX2_FMA __m256i SmallTexelPairs(const SmallConstants& k, const SpanParams& p, __m256 su, __m256 tv,
                                      __m256 size, int32_t* top, int32_t* bottom) {
  return SmallTexelPairs(k, _mm256_set1_epi32(p.widthMask), _mm256_set1_epi32(p.heightMask),
                         _mm_cvtsi32_si128(p.widthShift), su, tv, size, top, bottom);
}

// The bilinear colours, in 0x00RRGGBB, of the texel pairs and weights that
// SmallTexelPairs gave.
CARD_AVX2_FMA __m256i SmallFilter(const SmallConstants& k, const uint32_t* ex, const int32_t* ti,
                                  const int32_t* bi, __m256i wuv) {
  // Read one by one: cheaper than taking them out lane by lane.
  auto pair = [ex](int32_t at) __attribute__((always_inline)) {
    uint64_t bits;
    std::memcpy(&bits, ex + at, sizeof bits);
    return static_cast<long long>(bits);
  };
  // Both weights of a pixel in one lane (u low, v high), spread over the
  // four channels of each pixel of a group: lanes hold pixels (0 1 | 2 3)
  // and (4 5 | 6 7).
  const __m256i spreadU = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1,
                                           0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
  const __m256i spreadV = _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 6, -1, 6, -1, 6, -1, 6, -1,
                                           2, -1, 2, -1, 2, -1, 2, -1, 6, -1, 6, -1, 6, -1, 6, -1);
  // Two pixels' pairs in a lane, as (left, left, right, right) texels.
  const __m256i apart = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15,
                                         0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  const __m256i zero = _mm256_setzero_si256();
  // (Inlined by force: as a call it costs about a fifth of the kernel.)
  auto group = [&](int first, const __m256i weights) __attribute__((target("avx2,fma"), always_inline)) {
    const __m256i wx = _mm256_shuffle_epi8(weights, spreadU);
    const __m256i wy = _mm256_shuffle_epi8(weights, spreadV);
    const __m256i top = _mm256_shuffle_epi8(
        _mm256_set_epi64x(pair(ti[first + 3]), pair(ti[first + 2]), pair(ti[first + 1]), pair(ti[first])),
        apart);
    const __m256i bottom = _mm256_shuffle_epi8(
        _mm256_set_epi64x(pair(bi[first + 3]), pair(bi[first + 2]), pair(bi[first + 1]), pair(bi[first])),
        apart);
    const __m256i full = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.word256));
    const __m256i nx = _mm256_sub_epi16(full, wx), ny = _mm256_sub_epi16(full, wy);
    const __m256i t = SmallLerp(_mm256_unpacklo_epi8(top, zero), _mm256_unpackhi_epi8(top, zero), wx, nx);
    const __m256i b = SmallLerp(_mm256_unpacklo_epi8(bottom, zero), _mm256_unpackhi_epi8(bottom, zero), wx, nx);
    return SmallLerp(t, b, wy, ny);
  };
  const __m256i first = group(0, _mm256_permute4x64_epi64(wuv, 0x50));
  const __m256i second = group(4, _mm256_permute4x64_epi64(wuv, 0xFA));
  // Packing gives (0 1 4 5 | 2 3 6 7); the permute restores the order.
  return _mm256_and_si256(_mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8),
                          LoadI(k.rgb));
}

// SmallTexelPairs for the row pairs (see ExpandRowPairs): where each lane's
// four texels start among them, in pairs of entries (the entry above and
// the one below), and the bilinear weights as SmallTexelPairs gives them.
CARD_AVX2_FMA __m256i SmallTexelQuads(const SmallConstants& k, __m256i wmask, __m256i hmask, __m128i shift,
                                      __m256 su, __m256 tv, __m256 size, int32_t* at) {
  const __m256 lowest = LoadF(k.lowest), highest = LoadF(k.highest);
  const __m256 half = LoadF(k.minus128);
  const __m256 u = _mm256_fmadd_ps(su, size, half), v = _mm256_fmadd_ps(tv, size, half);
  const __m256i iu = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(u, lowest), highest)));
  const __m256i iv = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(v, lowest), highest)));
  const __m256i col = _mm256_and_si256(_mm256_srai_epi32(iu, 8), wmask);
  const __m256i row = _mm256_and_si256(_mm256_srai_epi32(iv, 8), hmask);
  _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                     _mm256_add_epi32(_mm256_add_epi32(_mm256_sll_epi32(row, shift), row), col));
  const __m256i byte = LoadI(k.byte);
  return _mm256_or_si256(_mm256_and_si256(iu, byte), _mm256_slli_epi32(_mm256_and_si256(iv, byte), 16));
}

// SmallFilter from the row pairs: a lane's four texels are one load, (above,
// below) at its column and at the next; the same steps on the same values.
CARD_AVX2_FMA __m256i SmallFilterQuads(const SmallConstants& k, const uint32_t* pairs, const int32_t* at,
                                       __m256i wuv) {
  auto quads = [pairs, at](int first) __attribute__((target("avx2"), always_inline)) {
    const __m128i* lo = reinterpret_cast<const __m128i*>(pairs + 2 * ptrdiff_t(at[first]));
    const __m128i* hi = reinterpret_cast<const __m128i*>(pairs + 2 * ptrdiff_t(at[first + 1]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(lo)), _mm_loadu_si128(hi), 1);
  };
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.word256));
  // The (u, v) words of four pixels in each half, spread by one shuffle:
  // u of the first pixel of a pair over the low half's eight words and of
  // the second over the high half's (for the step across), or v of pixels
  // (0, 2 | 1, 3) over four words each (for the step down).
  const __m256i spreadU01 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
                                             4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5);
  const __m256i spreadU23 = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9,
                                             12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13, 12, 13);
  const __m256i spreadV = _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11, 10, 11, 10, 11,
                                           6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  auto group = [&](int first, __m256i weights) __attribute__((target("avx2,fma"), always_inline)) {
    // (left above, left below | right above, right below) of pixels first
    // and first + 1, and of first + 2 and first + 3.
    const __m256i p01 = quads(first), p23 = quads(first + 2);
    const __m256i wx01 = _mm256_shuffle_epi8(weights, spreadU01);
    const __m256i wx23 = _mm256_shuffle_epi8(weights, spreadU23);
    // Across: (above, below) of each pixel.
    const __m256i h01 = SmallLerp(_mm256_unpacklo_epi8(p01, zero), _mm256_unpackhi_epi8(p01, zero), wx01,
                                  _mm256_sub_epi16(full, wx01));
    const __m256i h23 = SmallLerp(_mm256_unpacklo_epi8(p23, zero), _mm256_unpackhi_epi8(p23, zero), wx23,
                                  _mm256_sub_epi16(full, wx23));
    // Down: pixels (first, first + 2 | first + 1, first + 3).
    const __m256i wy = _mm256_shuffle_epi8(weights, spreadV);
    return SmallLerp(_mm256_unpacklo_epi64(h01, h23), _mm256_unpackhi_epi64(h01, h23), wy,
                     _mm256_sub_epi16(full, wy));
  };
  // Words of pixels (0 2 | 1 3) and (4 6 | 5 7); packed, (0 2 4 6 | 1 3 5 7).
  const __m256i packed = _mm256_packus_epi16(group(0, _mm256_permute4x64_epi64(wuv, 0x44)),
                                             group(4, _mm256_permute4x64_epi64(wuv, 0xEE)));
  return _mm256_and_si256(_mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)),
                          LoadI(k.rgb));
}

// The planes a small triangle's blocks read, as vectors.
struct SmallBlockPlanes {
  SmallPlane oow, sow, tow, tmu;
  __m256 oowDx, sowDx, towDx, tmuDx;  // each plane's column step
  bool sameQ = true;  // the texture's 1/w plane is the depth one
};

// Sets up the planes of a small triangle for its blocks: 1 when done, 0
// when the triangle draws nothing (a used plane is not finite), -1 when the
// general path must take it (a point-sampled choice of filter).
template <int kTex>
__attribute__((target("avx2,fma"), noinline)) int SmallBlockPlanesAvx2(const PreparedState& ps,
                                                                       const SmallSetup& s,
                                                                       SmallBlockPlanes* out) {
  Plane planes[4];
  if (!SmallPlanesAvx2(s, ps.attributes, planes)) return 0;
  if constexpr (kTex == 2) {
    if (ps.minFilter != ps.magFilter) {
      Setup forFilter;
      forFilter.planes[kSow] = planes[kSow];
      forFilter.planes[kTmuOow] = planes[kTmuOow];
      if (ChooseFilter(forFilter, ps.minFilter, ps.magFilter, ps.largerSide) !=
          TextureFilter::kBilinear) {
        return -1;
      }
    }
    const Plane& o = planes[kOow];
    const Plane& t = planes[kTmuOow];
    out->sameQ = o.c == t.c && o.dx == t.dx && o.dy == t.dy;
    out->sow = MakeSmallPlane(planes[kSow]);
    out->tow = MakeSmallPlane(planes[kTow]);
    out->tmu = MakeSmallPlane(planes[kTmuOow]);
    out->sowDx = _mm256_set1_ps(planes[kSow].dx);
    out->towDx = _mm256_set1_ps(planes[kTow].dx);
    out->tmuDx = _mm256_set1_ps(planes[kTmuOow].dx);
  }
  out->oow = MakeSmallPlane(planes[kOow]);
  out->oowDx = _mm256_set1_ps(planes[kOow].dx);
  return 1;
}

// For each set of a block's lanes (a mask of eight bits): the set lanes,
// first to last (the rest 0), and each lane's place among them.
struct SmallLaneTables {
  uint8_t packed[256][8];
  uint8_t place[256][8];
};
constexpr SmallLaneTables MakeSmallLaneTables() {
  SmallLaneTables t{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane) {
      t.place[m][lane] = uint8_t(n);
      if (m & (1 << lane)) t.packed[m][n++] = uint8_t(lane);
    }
  }
  return t;
}
constexpr SmallLaneTables kSmallLanes = MakeSmallLaneTables();

CARD_AVX2_FMA __m256i SmallLanes(const uint8_t (&row)[8]) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
}

// A block of a small triangle: its first row (from the triangle's first
// row), its half (0 the left four columns, 1 the right four), the lanes it
// draws (2 rows of 4) and their mask.
struct SmallBlock {
  int row, half;
  unsigned mask;
};

// A vector of a small triangle's lanes on its way to be drawn: one block,
// or two with at most eight lanes to draw between them, their lanes moved
// into one vector (the first's, then the second's) and back, so that a
// sparse block of a triangle's slanted edge does not take a whole pass of
// the filter. The first step (up to the texel pairs) is taken for every
// vector of a chunk before the second (texels, filter, write): the two
// steps of one vector hang on each other, those of different vectors do not.
struct alignas(32) SmallPending {
  int32_t top[8], bottom[8];  // see SmallTexelPairs
  __m256i weights;
  __m256i own, pass;          // the vector's lanes
  __m256i placeFirst, placeSecond;  // where each block's lanes went
  SmallBlock first, second;
  bool two;
};

// The rows of a small triangle's block in the buffers, and its stored
// depths.
struct SmallRows {
  uint16_t *depth0, *depth1;
  uint32_t *color0, *color1;
  bool twoRows;
  __m256i stored;
};

CARD_AVX2_FMA SmallRows SmallRowsOf(const SmallSetup& s, const SmallBlock& b, uint32_t* colorBuffer,
                                    uint16_t* depthBuffer) {
  SmallRows r;
  const int py = s.rowBegin + b.row;
  r.twoRows = py < s.rowEnd;
  const size_t at = size_t(py) * kScreenWidth + size_t(s.minX + 4 * b.half);
  r.depth0 = depthBuffer + at;
  r.color0 = colorBuffer + at;
  r.depth1 = r.twoRows ? r.depth0 + kScreenWidth : r.depth0;
  r.color1 = r.twoRows ? r.color0 + kScreenWidth : r.color0;
  r.stored = _mm256_cvtepu16_epi32(
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.depth0)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.depth1))));
  return r;
}

// The first step: lanes, W, depth test and texel pairs. `active` holds the
// block's lanes to draw (both blocks' when kTwo).
template <ChunkTest kTest, int kTex, bool kTwo>
CARD_AVX2_FMA void SmallPrepareAvx2(const PreparedState& ps, const SmallSetup& s, const SmallBlockPlanes& planes,
                                    const __m256i* active, SmallBlock first, SmallBlock second,
                                    uint32_t* colorBuffer, uint16_t* depthBuffer, SmallPending* out) {
  const SpanParams& p = ps.params;
  const SmallConstants& consts = kSmallConstants;
  const SmallRows a = SmallRowsOf(s, first, colorBuffer, depthBuffer);
  __m256 fy, fx{};
  __m256i stored, pass;
  auto at = [&](const SmallPlane& plane, const __m256& dx) __attribute__((target("avx2,fma"), always_inline)) {
    const __m256 rowBase = _mm256_add_ps(plane.c, _mm256_mul_ps(plane.dy, fy));
    if constexpr (kTwo) {
      return _mm256_add_ps(rowBase, _mm256_mul_ps(dx, fx));
    } else {
      (void)dx;
      return _mm256_add_ps(rowBase, first.half != 0 ? plane.dxRight : plane.dxLeft);
    }
  };
  out->first = first;
  out->second = second;
  out->two = kTwo;
  if constexpr (kTwo) {
    const SmallRows b = SmallRowsOf(s, second, colorBuffer, depthBuffer);
    // Lane i of the vector: the first block's lane `from` for i under its
    // count, then the second's.
    const int countA = __builtin_popcount(first.mask);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i nA = _mm256_set1_epi32(countA);
    const __m256i inA = _mm256_cmpgt_epi32(nA, lane);
    const __m256i packedB = _mm256_permutevar8x32_epi32(SmallLanes(kSmallLanes.packed[second.mask]),
                                                        _mm256_sub_epi32(lane, nA));
    const __m256i from = _mm256_blendv_epi8(packedB, SmallLanes(kSmallLanes.packed[first.mask]), inA);
    stored = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(b.stored, from),
                                _mm256_permutevar8x32_epi32(a.stored, from), inA);
    const __m256i col = _mm256_add_epi32(_mm256_and_si256(from, _mm256_set1_epi32(3)),
                                         _mm256_blendv_epi8(_mm256_set1_epi32(4 * second.half),
                                                            _mm256_set1_epi32(4 * first.half), inA));
    const __m256i row = _mm256_add_epi32(_mm256_srli_epi32(from, 2),
                                         _mm256_blendv_epi8(_mm256_set1_epi32(s.rowBegin + second.row - s.minY),
                                                            _mm256_set1_epi32(s.rowBegin + first.row - s.minY), inA));
    fx = _mm256_cvtepi32_ps(col);
    fy = _mm256_cvtepi32_ps(row);
    out->placeFirst = SmallLanes(kSmallLanes.place[first.mask]);
    out->placeSecond = _mm256_add_epi32(SmallLanes(kSmallLanes.place[second.mask]), nA);
    pass = _mm256_set1_epi32(-1);  // each block's own lanes are taken on the way back
  } else {
    (void)second;
    stored = a.stored;
    fy = _mm256_add_ps(_mm256_set1_ps(float(s.rowBegin + first.row - s.minY)),
                       _mm256_setr_ps(0, 0, 0, 0, 1, 1, 1, 1));
    pass = active[0];
  }
  const __m256 w = SmallReciprocal(consts, at(planes.oow, planes.oowDx));
  const __m256i own = SmallDepth(consts, w);
  if constexpr (kTex == 2) {
    const __m256 q = planes.sameQ ? w : SmallReciprocal(consts, at(planes.tmu, planes.tmuDx));
    const __m256 su = _mm256_mul_ps(at(planes.sow, planes.sowDx), q);
    const __m256 tv = _mm256_mul_ps(at(planes.tow, planes.towDx), q);
    out->weights = SmallTexelPairs(consts, p, su, tv, _mm256_set1_ps(p.scale * 256.0f), out->top, out->bottom);
  }
  if constexpr (kTest == kTestOwnLess) {
    pass = _mm256_and_si256(pass, _mm256_cmpgt_epi32(stored, own));
  } else if constexpr (kTest == kTestOwnLessEqual) {
    pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(own, stored), pass);
  }
  out->own = own;
  out->pass = pass;
}

// The second step: texels, filter, chroma key, and the rows written back
// (whole rows of four, as in QuadBlocksAvx2). `active` as for the first.
template <int kTex, bool kTwo>
CARD_AVX2_FMA void SmallFinishAvx2(const PreparedState& ps, const SmallSetup& s, const SmallPending& v,
                                   const __m256i* active, uint32_t* colorBuffer, uint16_t* depthBuffer) {
  const SpanParams& p = ps.params;
  __m256i colors = _mm256_set1_epi32(int(p.constantColor & 0xFFFFFF));
  __m256i pass = v.pass;
  if constexpr (kTex == 2) {
    colors = SmallFilter(kSmallConstants, ps.expanded, v.top, v.bottom, v.weights);
    if (ps.chroma) pass = _mm256_andnot_si256(_mm256_cmpeq_epi32(colors, _mm256_set1_epi32(int(p.chroma))), pass);
  }
  const SmallRows a = SmallRowsOf(s, v.first, colorBuffer, depthBuffer);
  if constexpr (kTwo) {
    auto back = [&](const SmallRows& r, __m256i place, __m256i mask) __attribute__((target("avx2"), always_inline)) {
      WriteBlockAvx2(r.depth0, r.depth1, r.color0, r.color1, r.stored,
                     _mm256_permutevar8x32_epi32(v.own, place), _mm256_permutevar8x32_epi32(colors, place),
                     _mm256_and_si256(_mm256_permutevar8x32_epi32(pass, place), mask), r.twoRows,
                     p.depthWrite);
    };
    back(a, v.placeFirst, active[0]);
    back(SmallRowsOf(s, v.second, colorBuffer, depthBuffer), v.placeSecond, active[1]);
  } else {
    WriteBlockAvx2(a.depth0, a.depth1, a.color0, a.color1, a.stored, v.own, colors, pass, a.twoRows,
                   p.depthWrite);
  }
}

// A small triangle's three edges over the left and the right 4x2 block of
// a pair of rows, from the pair at rowBegin down, a pair at a time.
struct SmallEdgesAvx2 {
  __m256i left0, left1, left2, right0, right1, right2, step0, step1, step2, topRow;
  CARD_AVX2 explicit SmallEdgesAvx2(const SmallSetup& s) {
    const __m256i laneCol = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i laneRow = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    auto edge = [&](int k, __m256i* left, __m256i* right, __m256i* step) __attribute__((target("avx2"), always_inline)) {
      *left = _mm256_add_epi32(
          _mm256_set1_epi32(s.e0[k]), _mm256_add_epi32(_mm256_mullo_epi32(laneCol, _mm256_set1_epi32(s.across[k])),
                                                       _mm256_mullo_epi32(laneRow, _mm256_set1_epi32(s.down[k]))));
      *right = _mm256_add_epi32(*left, _mm256_set1_epi32(4 * s.across[k]));
      *step = _mm256_set1_epi32(2 * s.down[k]);
    };
    edge(0, &left0, &right0, &step0);
    edge(1, &left1, &right1, &step1);
    edge(2, &left2, &right2, &step2);
    topRow = _mm256_cmpeq_epi32(laneRow, _mm256_setzero_si256());
  }
  // The covered lanes of this pair's left and right block (of its first
  // row alone unless twoRows), and on to the next pair.
  CARD_AVX2 void Next(bool twoRows, __m256i* coveredLeft, __m256i* coveredRight) {
    const __m256i outLeft = _mm256_or_si256(_mm256_or_si256(left0, left1), left2);
    const __m256i outRight = _mm256_or_si256(_mm256_or_si256(right0, right1), right2);
    left0 = _mm256_add_epi32(left0, step0);
    left1 = _mm256_add_epi32(left1, step1);
    left2 = _mm256_add_epi32(left2, step2);
    right0 = _mm256_add_epi32(right0, step0);
    right1 = _mm256_add_epi32(right1, step1);
    right2 = _mm256_add_epi32(right2, step2);
    const __m256i rows = twoRows ? _mm256_set1_epi32(-1) : topRow;
    *coveredLeft = _mm256_andnot_si256(_mm256_srai_epi32(outLeft, 31), rows);
    *coveredRight = _mm256_andnot_si256(_mm256_srai_epi32(outRight, 31), rows);
  }
};

// The blocks of a small triangle (see SmallSetupAvx2). kTex: 0 one colour,
// 2 bilinear from the expanded texture. False when the general path must
// take it (a point-sampled choice of filter), before anything is drawn.
// The lanes to draw of up to sixteen pairs of rows are found first (in the
// opaque state, covered and free); then the blocks with any are shaded, a
// sparse one together with another where their lanes fit one vector.
template <ChunkTest kTest, int kTex>
__attribute__((target("avx2,fma"))) bool SmallBlocksAvx2(const PreparedState& ps, const SmallSetup& s,
                                                         uint32_t* colorBuffer, uint16_t* depthBuffer) {
  const SpanParams& p = ps.params;
  SmallEdgesAvx2 edges(s);
  const __m128i bias = _mm_set1_epi16(int16_t(uint16_t(p.biasValue)));
  SmallBlockPlanes planes;
  bool ready = false;
  if constexpr (kTest != kTestBiasEqual) {
    // Every covered pixel is shaded in the translucent states: the planes
    // at once. (In the opaque state most small triangles have no free
    // pixel; its planes wait for one.)
    const int made = SmallBlockPlanesAvx2<kTex>(ps, s, &planes);
    if (made <= 0) return made == 0;
    ready = true;
  }
  constexpr int kChunkPairs = 16;
  __m256i active[2 * kChunkPairs];
  uint8_t masks[2 * kChunkPairs];
  SmallPending pending[2 * kChunkPairs];
  for (int chunk = s.rowBegin; chunk <= s.rowEnd; chunk += 2 * kChunkPairs) {
    const int chunkEnd = std::min(s.rowEnd, chunk + 2 * kChunkPairs - 1);
    // Bit 2n + half: block `half` of the chunk's pair n has lanes to draw.
    uint32_t todo = 0;
    for (int py = chunk, n = 0; py <= chunkEnd; py += 2, n += 2) {
      // The second row only while it is one of the triangle's rows here:
      // the row after is not touched (it may be another thread's).
      const bool twoRows = py < s.rowEnd;
      __m256i a0, a1;
      edges.Next(twoRows, &a0, &a1);
      if constexpr (kTest == kTestBiasEqual) {
        // The opaque state: only pixels still free are drawn.
        const size_t at = size_t(py) * kScreenWidth + size_t(s.minX);
        const uint16_t* depth0 = depthBuffer + at;
        const uint16_t* depth1 = twoRows ? depth0 + kScreenWidth : depth0;
        const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth0));
        const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth1));
        const __m256i free0 = _mm256_cvtepi16_epi32(_mm_cmpeq_epi16(_mm_unpacklo_epi64(top, bottom), bias));
        const __m256i free1 = _mm256_cvtepi16_epi32(_mm_cmpeq_epi16(_mm_unpackhi_epi64(top, bottom), bias));
        a0 = _mm256_and_si256(a0, free0);
        a1 = _mm256_and_si256(a1, free1);
      }
      active[n] = a0;
      active[n + 1] = a1;
      const unsigned m0 = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(a0)));
      const unsigned m1 = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(a1)));
      masks[n] = uint8_t(m0);
      masks[n + 1] = uint8_t(m1);
      todo |= uint32_t(m0 != 0) << n | uint32_t(m1 != 0) << (n + 1);
    }
    if (todo == 0) continue;
    if (!ready) {
      // Nothing is drawn yet: planes that are not finite drop the
      // triangle.
      const int made = SmallBlockPlanesAvx2<kTex>(ps, s, &planes);
      if (made <= 0) return made == 0;
      ready = true;
    }
    auto blockAt = [&](int k) { return SmallBlock{chunk - s.rowBegin + (k & ~1), k & 1, masks[k]}; };
    int vectors = 0;
    auto one = [&](int k) __attribute__((target("avx2,fma"), always_inline)) {
      SmallPrepareAvx2<kTest, kTex, false>(ps, s, planes, &active[k], blockAt(k), blockAt(k), colorBuffer,
                                           depthBuffer, &pending[vectors++]);
    };
    // Up to two blocks of fewer than eight lanes wait for another to share
    // a vector with.
    int open[2];
    int opened = 0;
    for (; todo != 0; todo &= todo - 1) {
      const int k = __builtin_ctz(todo);
      const int count = __builtin_popcount(masks[k]);
      if (count == 8) {
        one(k);
        continue;
      }
      int with = -1;
      for (int i = 0; i < opened; ++i) {
        if (count + __builtin_popcount(masks[open[i]]) <= 8) {
          with = i;
          break;
        }
      }
      if (with >= 0) {
        const int other = open[with];
        open[with] = open[--opened];
        const __m256i both[2] = {active[other], active[k]};
        SmallPrepareAvx2<kTest, kTex, true>(ps, s, planes, both, blockAt(other), blockAt(k), colorBuffer,
                                            depthBuffer, &pending[vectors++]);
        continue;
      }
      if (opened == 2) {
        one(open[0]);
        open[0] = open[1];
        opened = 1;
      }
      open[opened++] = k;
    }
    for (int i = 0; i < opened; ++i) one(open[i]);
    for (int i = 0; i < vectors; ++i) {
      const SmallPending& v = pending[i];
      const int k = v.first.row - (chunk - s.rowBegin) + v.first.half;
      if (v.two) {
        const int k2 = v.second.row - (chunk - s.rowBegin) + v.second.half;
        const __m256i both[2] = {active[k], active[k2]};
        SmallFinishAvx2<kTex, true>(ps, s, v, both, colorBuffer, depthBuffer);
      } else {
        SmallFinishAvx2<kTex, false>(ps, s, v, &active[k], colorBuffer, depthBuffer);
      }
    }
  }
  return true;
}

// ---- Small triangles in the depth-tested states: covered pixels packed ----
//
// Where every covered pixel is shaded (no free-pixel test), the covered
// lanes of all of a triangle's blocks are packed into one list first and
// shaded eight at a time, whatever block each came from: no vector of a
// sparse block runs part empty, and no pairing of blocks is needed. The
// depth test waits for the write-back, where each block's results come back
// to its lanes by one permute and the stored depths of a pair of rows are
// at hand. Each lane's values are the block kernel's: the plane at the
// pixel's column and row offsets, (c + dy x fy) + dx x fx.

// The planes as broadcasts for the packed lanes.
struct SmallPackedPlanes {
  __m256 c[4], dy[4], dx[4];  // kOow kSow kTow kTmuOow
  bool sameQ = true;
};

// SmallBlockPlanesAvx2 for the packed lanes: 1 done, 0 the triangle draws
// nothing, -1 the general path must take it.
__attribute__((target("avx2,fma"), always_inline)) inline int SmallPackedPlanesAvx2(const PreparedState& ps,
                                                                        const SmallSetup& s,
                                                                        SmallPackedPlanes* out) {
  __m128 c, dx, dy;
  if (!SmallPlaneLanesAvx2(s, ps.attributes, &c, &dx, &dy)) return 0;
  if (ps.minFilter != ps.magFilter) {
    alignas(16) float fc[4], fdx[4], fdy[4];
    _mm_store_ps(fc, c);
    _mm_store_ps(fdx, dx);
    _mm_store_ps(fdy, dy);
    Setup forFilter;
    forFilter.planes[kSow] = Plane{fc[kSow], fdx[kSow], fdy[kSow]};
    forFilter.planes[kTmuOow] = Plane{fc[kTmuOow], fdx[kTmuOow], fdy[kTmuOow]};
    if (ChooseFilter(forFilter, ps.minFilter, ps.magFilter, ps.largerSide) != TextureFilter::kBilinear) {
      return -1;
    }
  }
  // The texture's 1/w plane equals the depth one where lane 3 of each
  // equals lane 0 (as floats: as the planes' own comparison has it).
  auto sameAsFirst = [&](__m128 v) __attribute__((target("avx2"), always_inline)) {
    return _mm_cmpeq_ps(v, _mm_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3)));
  };
  out->sameQ =
      (_mm_movemask_ps(_mm_and_ps(_mm_and_ps(sameAsFirst(c), sameAsFirst(dx)), sameAsFirst(dy))) & 1) != 0;
  // Each plane's values broadcast straight from their lanes.
  auto lane = [&](__m128 v, int k) __attribute__((target("avx2"), always_inline)) {
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(v), _mm256_set1_epi32(k));
  };
  for (int k = 0; k < 4; ++k) {
    out->c[k] = lane(c, k);
    out->dy[k] = lane(dy, k);
    out->dx[k] = lane(dx, k);
  }
  return 1;
}

// For each set of a block's lanes: the set lanes, first to last, as places
// in a pair of rows eight columns wide (row x 8 + column; the rest 0, as
// lane 0 lies at place 0).
struct SmallPackedTables {
  uint8_t at[256][8];
};
constexpr SmallPackedTables MakeSmallPackedTables() {
  SmallPackedTables t{};
  for (int m = 0; m < 256; ++m) {
    for (int i = 0; i < 8; ++i) {
      const int lane = kSmallLanes.packed[m][i];
      t.at[m][i] = uint8_t((lane >> 2) * 8 + (lane & 3));
    }
  }
  return t;
}
constexpr SmallPackedTables kSmallPacked = MakeSmallPackedTables();

template <ChunkTest kTest>
__attribute__((target("avx2,fma"), always_inline)) inline bool SmallPackedAvx2(const PreparedState& ps,
                                                                               const SmallSetup& s,
                                                                               uint32_t* colorBuffer,
                                                                               uint16_t* depthBuffer) {
  static_assert(kTest != kTestBiasEqual);
  const SpanParams& p = ps.params;
  const SmallConstants& k = kSmallConstants;
  SmallEdgesAvx2 edges(s);
  SmallPackedPlanes planes;
  const int made = SmallPackedPlanesAvx2(ps, s, &planes);
  if (made <= 0) return made == 0;
  const __m256 size = _mm256_set1_ps(p.scale * 256.0f);
  const __m256i widthMask = _mm256_set1_epi32(p.widthMask), heightMask = _mm256_set1_epi32(p.heightMask);
  const __m128i widthShift = _mm_cvtsi32_si128(p.widthShift);
  const __m256i chroma = _mm256_set1_epi32(int(p.chroma));
  const uint32_t* pairs = RowPairsOfExpanded(ps.expanded, p.widthMask + 1, p.heightMask + 1);
  constexpr int kChunkPairs = 16;
  constexpr int kMostLanes = 2 * kChunkPairs * 8;
  // Packed places, and the colours and depths shaded for them; eight more
  // for the loads past the last.
  alignas(32) int32_t places[kMostLanes + 8];
  alignas(32) int32_t shadedColor[kMostLanes + 8];
  alignas(32) int32_t shadedDepth[kMostLanes + 8];
  // Where each packed lane's texels start among the row pairs, and its
  // weights, found for all lanes before any texel is read (see below).
  alignas(32) int32_t quads[kMostLanes + 8], weights[kMostLanes + 8];
  __m256i active[2 * kChunkPairs];
  uint8_t masks[2 * kChunkPairs];
  int starts[2 * kChunkPairs];
  for (int chunk = s.rowBegin; chunk <= s.rowEnd; chunk += 2 * kChunkPairs) {
    const int chunkEnd = std::min(s.rowEnd, chunk + 2 * kChunkPairs - 1);
    int count = 0;
    for (int py = chunk, n = 0; py <= chunkEnd; py += 2, n += 2) {
      __m256i a0, a1;
      edges.Next(py < s.rowEnd, &a0, &a1);
      active[n] = a0;
      active[n + 1] = a1;
      const unsigned m0 = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(a0)));
      const unsigned m1 = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(a1)));
      masks[n] = uint8_t(m0);
      masks[n + 1] = uint8_t(m1);
      // Places from the chunk's first row: the pair's rows are 2 (n / 2)
      // and one more; the right block starts four columns on.
      const __m256i base = _mm256_set1_epi32(8 * n);
      starts[n] = count;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(places + count),
                          _mm256_add_epi32(SmallLanes(kSmallPacked.at[m0]), base));
      count += __builtin_popcount(m0);
      starts[n + 1] = count;
      const __m256i baseRight = _mm256_add_epi32(base, _mm256_set1_epi32(4));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(places + count),
                          _mm256_add_epi32(SmallLanes(kSmallPacked.at[m1]), baseRight));
      count += __builtin_popcount(m1);
    }
    if (count == 0) continue;
    // The lanes past the last shade a place of the chunk too (their values
    // are not used).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(places + count), _mm256_setzero_si256());
    const __m256 rowOffset = _mm256_set1_ps(float(chunk - s.minY));
    for (int i = 0; i < count; i += 8) {
      const __m256i at = LoadI(places + i);
      const __m256 fx = _mm256_cvtepi32_ps(_mm256_and_si256(at, _mm256_set1_epi32(7)));
      const __m256 fy = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(at, 3)), rowOffset);
      auto plane = [&](int q) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_add_ps(_mm256_add_ps(planes.c[q], _mm256_mul_ps(planes.dy[q], fy)),
                             _mm256_mul_ps(planes.dx[q], fx));
      };
      const __m256 w = SmallReciprocal(k, plane(kOow));
      const __m256 q = planes.sameQ ? w : SmallReciprocal(k, plane(kTmuOow));
      const __m256 su = _mm256_mul_ps(plane(kSow), q);
      const __m256 tv = _mm256_mul_ps(plane(kTow), q);
      _mm256_store_si256(reinterpret_cast<__m256i*>(weights + i),
                         SmallTexelQuads(k, widthMask, heightMask, widthShift, su, tv, size, quads + i));
      _mm256_store_si256(reinterpret_cast<__m256i*>(shadedDepth + i), SmallDepth(k, w));
    }
    // The texels in a second pass: each vector's chain from its plane values
    // to its colours is long, those of different vectors are independent,
    // and split in two the processor works on several at once. The filter
    // reads the places one by one from memory: cheaper than taking
    // them out of the vectors lane by lane, which the compiler would do
    // with the arrays left to it.
    asm("" : "+m"(quads));
    for (int i = 0; i < count; i += 8) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(shadedColor + i),
                         SmallFilterQuads(k, pairs, quads + i, LoadI(weights + i)));
    }
    // Back to the blocks, a pair of rows at a time: the depth test, the key
    // and whole rows of eight written back (the triangle's columns lie in
    // them, and on the screen).
    for (int py = chunk, n = 0; py <= chunkEnd; py += 2, n += 2) {
      if ((masks[n] | masks[n + 1]) == 0) continue;
      const bool twoRows = py < s.rowEnd;
      const size_t at = size_t(py) * kScreenWidth + size_t(s.minX);
      uint16_t* depth0 = depthBuffer + at;
      uint16_t* depth1 = twoRows ? depth0 + kScreenWidth : depth0;
      uint32_t* color0 = colorBuffer + at;
      uint32_t* color1 = twoRows ? color0 + kScreenWidth : color0;
      const __m128i storedTop = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth0));
      const __m128i storedBottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth1));
      auto block = [&](int b, __m128i storedWords, __m256i* merged, __m256i* colors)
          __attribute__((target("avx2,fma"), always_inline)) {
        const __m256i place = SmallLanes(kSmallLanes.place[masks[b]]);
        const __m256i own = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shadedDepth + starts[b])), place);
        *colors = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shadedColor + starts[b])), place);
        const __m256i stored = _mm256_cvtepu16_epi32(storedWords);
        __m256i passes = active[b];
        if constexpr (kTest == kTestOwnLess) {
          passes = _mm256_and_si256(passes, _mm256_cmpgt_epi32(stored, own));
        } else {
          passes = _mm256_andnot_si256(_mm256_cmpgt_epi32(own, stored), passes);
        }
        if (ps.chroma) passes = _mm256_andnot_si256(_mm256_cmpeq_epi32(*colors, chroma), passes);
        *merged = _mm256_blendv_epi8(stored, own, passes);
        return passes;
      };
      __m256i mergedLeft, mergedRight, colorsLeft, colorsRight;
      const __m256i passLeft = block(n, _mm_unpacklo_epi64(storedTop, storedBottom), &mergedLeft, &colorsLeft);
      const __m256i passRight = block(n + 1, _mm_unpackhi_epi64(storedTop, storedBottom), &mergedRight, &colorsRight);
      if (p.depthWrite) {
        // Per half: (left's first row, right's first row | left's second,
        // right's second): the two rows of eight.
        const __m256i packed = _mm256_packus_epi32(mergedLeft, mergedRight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth0), _mm256_castsi256_si128(packed));
        if (twoRows) _mm_storeu_si128(reinterpret_cast<__m128i*>(depth1), _mm256_extracti128_si256(packed, 1));
      }
      if (twoRows) {
        const __m256i old1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(color1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(color1),
                            _mm256_blendv_epi8(old1, _mm256_permute2x128_si256(colorsLeft, colorsRight, 0x31),
                                               _mm256_permute2x128_si256(passLeft, passRight, 0x31)));
      }
      const __m256i old0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(color0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(color0),
                          _mm256_blendv_epi8(old0, _mm256_permute2x128_si256(colorsLeft, colorsRight, 0x20),
                                             _mm256_permute2x128_si256(passLeft, passRight, 0x20)));
    }
  }
  return true;
}

// A kernel of DrawSmallTriangle from the vertices on, one per state it
// draws (chosen by PrepareState): the width test, the set-up, in the opaque
// state the free-pixel test, then the blocks.
template <ChunkTest kTest, int kTex>
__attribute__((target("avx2,fma"))) bool SmallEntryAvx2(const PreparedState& ps, const Vertex& a,
                                                        const Vertex& b, const Vertex& c, uint32_t* color,
                                                        uint16_t* depth, int firstRow, int lastRow) {
  if (ps.drawsNothing) return true;
  // Wider ones are turned away before their set-up (NaN too).
  if (!(std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x}) <= 9.0f)) return false;
  SmallSetup s;
  switch (SmallSetupAvx2(a, b, c, firstRow, lastRow, &s)) {
    case SmallFit::kNothing: return true;
    case SmallFit::kOther: return false;
    case SmallFit::kFits: break;
  }
  if constexpr (kTest == kTestBiasEqual) {
    // The opaque state over pixels all taken: most small triangles there.
    if (!AnyFreeAvx2(s, depth, uint16_t(ps.params.biasValue))) return true;
  }
  if constexpr (kTest != kTestBiasEqual && kTex == 2) {
    return SmallPackedAvx2<kTest>(ps, s, color, depth);
  } else {
    return SmallBlocksAvx2<kTest, kTex>(ps, s, color, depth);
  }
}

PreparedState::SmallDrawFn PickSmallEntry(int test, bool bilinear) {
  switch (test) {
    case kTestBiasEqual: return bilinear ? SmallEntryAvx2<kTestBiasEqual, 2> : SmallEntryAvx2<kTestBiasEqual, 0>;
    case kTestOwnLess: return bilinear ? SmallEntryAvx2<kTestOwnLess, 2> : SmallEntryAvx2<kTestOwnLess, 0>;
    case kTestOwnLessEqual:
      return bilinear ? SmallEntryAvx2<kTestOwnLessEqual, 2> : SmallEntryAvx2<kTestOwnLessEqual, 0>;
  }
  return nullptr;
}

// ---- Flat spans sixteen pixels at a time (AVX-512) ----

#define CARD_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
// The compiler's own intrinsics trip its uninitialised-value warning here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return has && GetSimdLimit() >= SimdLimit::kWidest;
}

// The W depth format of sixteen positive W values: for W in [1, 65536) the
// exponent and top 12 mantissa bits are (bits >> 11) - (127 << 12), which
// runs below zero under 1 and past 0xFFFF from 65536 on (infinity too), so
// one clamp gives the format's limits.
CARD_AVX512 __attribute__((always_inline)) inline __m256i DepthOfW16Avx512(__m512 w) {
  const __m512i t = _mm512_sub_epi32(_mm512_srli_epi32(_mm512_castps_si512(w), 11),
                                     _mm512_set1_epi32(127 << 12));
  return _mm512_cvtusepi32_epi16(_mm512_max_epi32(t, _mm512_setzero_si512()));
}

// The stored depths of sixteen 1/w values, as DepthFromWInline has them.
CARD_AVX512 __attribute__((always_inline)) inline __m256i Depth16Avx512(__m512 oow) {
  const __mmask16 positive = _mm512_cmp_ps_mask(oow, _mm512_setzero_ps(), _CMP_GT_OQ);
  return DepthOfW16Avx512(
      _mm512_mask_div_ps(_mm512_set1_ps(65536.0f), positive, _mm512_set1_ps(1.0f), oow));
}

// One row's span of `n` pixels in one colour under a whole-chunk test; the
// masked loads and stores touch no pixel outside the span. No branch
// depends on the pixels: a division per sixteen pixels costs less here than
// the mispredicted branches of an estimate checked against its margins.
template <ChunkTest kTest, bool kDepthWrite>
CARD_AVX512 void FlatSpanAvx512(const RowPlanes& r, float fx0, int n, uint16_t bias,
                                uint32_t colorValue, uint16_t* depth, uint32_t* color) {
  const __m512 lane = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 base = _mm512_set1_ps(r.oowBase), dx = _mm512_set1_ps(r.oowDx);
  const __m512i colors = _mm512_set1_epi32(int(colorValue & 0xFFFFFF));
  const __m256i vbias = _mm256_set1_epi16(int16_t(bias));
  // Columns are small integers: fx0 + i is exact, and so is each step.
  __m512 fx = _mm512_add_ps(_mm512_set1_ps(fx0), lane);
  const __m512 step = _mm512_set1_ps(16.0f);
  for (int i = 0; i < n; i += 16) {
    const __mmask16 inSpan = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
    const __m256i stored = _mm256_maskz_loadu_epi16(inSpan, depth + i);
    __mmask16 pass;
    if constexpr (kTest == kTestBiasEqual) {
      pass = _mm256_mask_cmpeq_epu16_mask(inSpan, stored, vbias);
      if (pass == 0) {  // covered: the usual case of this test
        fx = _mm512_add_ps(fx, step);
        continue;
      }
    }
    if constexpr (kTest != kTestBiasEqual || kDepthWrite) {
      // The plane is evaluated with explicitly rounded steps: this unit has
      // fused multiply-adds, which the compiler may otherwise use, and a
      // fused step rounds differently.
      constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
      const __m512 oow = _mm512_add_round_ps(base, _mm512_mul_round_ps(dx, fx, kNearest), kNearest);
      const __m256i own = Depth16Avx512(oow);
      if constexpr (kTest == kTestOwnLess) pass = _mm256_mask_cmplt_epu16_mask(inSpan, own, stored);
      if constexpr (kTest == kTestOwnLessEqual) pass = _mm256_mask_cmple_epu16_mask(inSpan, own, stored);
      if constexpr (kDepthWrite) _mm256_mask_storeu_epi16(depth + i, pass, own);
    }
    _mm512_mask_storeu_epi32(color + i, pass, colors);
    fx = _mm512_add_ps(fx, step);
  }
}

CARD_AVX512 void FlatSpanAvx512(const RowPlanes& r, float fx0, int n, ChunkTest test,
                                uint16_t bias, bool depthWrite, uint32_t colorValue,
                                uint16_t* depth, uint32_t* color) {
  auto run = [&]<ChunkTest kTest>() {
    if (depthWrite) return FlatSpanAvx512<kTest, true>(r, fx0, n, bias, colorValue, depth, color);
    FlatSpanAvx512<kTest, false>(r, fx0, n, bias, colorValue, depth, color);
  };
  switch (test) {
    case kTestBiasEqual: return run.template operator()<kTestBiasEqual>();
    case kTestOwnLess: return run.template operator()<kTestOwnLess>();
    case kTestOwnLessEqual: return run.template operator()<kTestOwnLessEqual>();
  }
}
// ---- Sixteen pixels at a time for textured and narrow triangles (AVX-512) ----
//
// One kernel shades any sixteen pixels given their columns and rows (plane
// values as (c + dy * fy) + dx * fx, the same float expression as
// everywhere else; this file fuses no multiply-add); two layouts feed it:
// sixteen pixels of one row's span, and 8x2 blocks of a narrow triangle,
// whose covered pixels come straight from the edge functions. Bilinear
// texels come by gathers, two adjacent texels at a time, from the expanded
// texture.

struct Shaded16 {
  __m512i color;
  __m256i depth;
};

CARD_AVX512 __attribute__((always_inline)) inline __m512 EvalPlane16(const Plane& p, __m512 fx,
                                                                    __m512 fy) {
  const __m512 rowBase = _mm512_add_ps(_mm512_set1_ps(p.c), _mm512_mul_ps(_mm512_set1_ps(p.dy), fy));
  return _mm512_add_ps(rowBase, _mm512_mul_ps(_mm512_set1_ps(p.dx), fx));
}

CARD_AVX512 __attribute__((always_inline)) inline __m512 Reciprocal16(__m512 x) {
  const __mmask16 positive = _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_GT_OQ);
  return _mm512_mask_div_ps(_mm512_set1_ps(65536.0f), positive, _mm512_set1_ps(1.0f), x);
}

// FastFloor of sixteen texel coordinates: clamped first (NaN to the low
// end: the maximum's second operand wins an unordered compare), then
// rounded down; the clamped values are integers or small enough that the
// rounding is exact.
CARD_AVX512 __attribute__((always_inline)) inline __m512i FloorCoord16(__m512 x) {
  x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-kCoordLimit)), _mm512_set1_ps(kCoordLimit));
  return _mm512_cvttps_epi32(_mm512_roundscale_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// One step of the bilinear filter on 16-bit channels: (a (256 - f) + b f) >> 8,
// written as a + floor((b - a) f / 256), the high half of 2 (b - a) x 128 f
// (`f7` holds 128 f; both factors fit in 16 signed bits).
CARD_AVX512 __attribute__((always_inline)) inline __m512i Lerp16x32(__m512i a, __m512i b, __m512i f7) {
  __m512i d = _mm512_sub_epi16(b, a);
  d = _mm512_add_epi16(d, d);
  return _mm512_add_epi16(a, _mm512_mulhi_epi16(d, f7));
}

// Eight pixels' filtered colours as 16-bit channels, two pixels per 128-bit
// lane, from their top and bottom texel pairs.
CARD_AVX512 __attribute__((always_inline)) inline __m512i Bilinear8(__m512i top, __m512i bottom,
                                                                    __m512i wx, __m512i wy) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i topLo = _mm512_unpacklo_epi8(top, zero), topHi = _mm512_unpackhi_epi8(top, zero);
  const __m512i botLo = _mm512_unpacklo_epi8(bottom, zero), botHi = _mm512_unpackhi_epi8(bottom, zero);
  const __m512i t = Lerp16x32(_mm512_unpacklo_epi64(topLo, topHi), _mm512_unpackhi_epi64(topLo, topHi), wx);
  const __m512i b = Lerp16x32(_mm512_unpacklo_epi64(botLo, botHi), _mm512_unpackhi_epi64(botLo, botHi), wx);
  return Lerp16x32(t, b, wy);
}

// The row part (c + dy x fy) of the planes a pixel reads, per lane.
struct RowBases16 {
  __m512 oow, q, s, t;
};

CARD_AVX512 __attribute__((always_inline)) inline __m512 RowBase16(const Plane& p, __m512 fy) {
  return _mm512_add_ps(_mm512_set1_ps(p.c), _mm512_mul_ps(_mm512_set1_ps(p.dy), fy));
}

template <int kTex>
CARD_AVX512 __attribute__((always_inline)) inline RowBases16 RowBases(const Setup& s, __m512 fy) {
  RowBases16 r;
  r.oow = RowBase16(s.planes[kOow], fy);
  if constexpr (kTex != 0) {
    r.q = RowBase16(s.planes[kTmuOow], fy);
    r.s = RowBase16(s.planes[kSow], fy);
    r.t = RowBase16(s.planes[kTow], fy);
  } else {
    r.q = r.s = r.t = _mm512_setzero_ps();
  }
  return r;
}

// Colours (kTex 0: the constant; 2: bilinear from the expanded texture) and
// stored depths of sixteen pixels at columns fx of rows whose bases are `rb`.
template <int kTex>
CARD_AVX512 __attribute__((always_inline)) inline Shaded16 Shade16(const Setup& s, const Params& p,
                                                                   __m512 fx, const RowBases16& rb) {
  Shaded16 out;
  auto along = [&](__m512 base, const Plane& pl) CARD_AVX512 {
    return _mm512_add_ps(base, _mm512_mul_ps(_mm512_set1_ps(pl.dx), fx));
  };
  const __m512 w = Reciprocal16(along(rb.oow, s.planes[kOow]));
  out.depth = DepthOfW16Avx512(w);
  if constexpr (kTex == 0) {
    out.color = _mm512_set1_epi32(int(p.constantColor & 0xFFFFFF));
  } else {
    static_assert(kTex == 2);
    const __m512 q = s.tmuOowIsOow ? w : Reciprocal16(along(rb.q, s.planes[kTmuOow]));
    const __m512 half = _mm512_set1_ps(0.5f), fixedScale = _mm512_set1_ps(256.0f);
    __m512 u = _mm512_mul_ps(along(rb.s, s.planes[kSow]), q);
    __m512 v = _mm512_mul_ps(along(rb.t, s.planes[kTow]), q);
    if (p.scale != 1.0f) {  // a multiply by one changes nothing
      u = _mm512_mul_ps(u, _mm512_set1_ps(p.scale));
      v = _mm512_mul_ps(v, _mm512_set1_ps(p.scale));
    }
    u = _mm512_mul_ps(_mm512_sub_ps(u, half), fixedScale);
    v = _mm512_mul_ps(_mm512_sub_ps(v, half), fixedScale);
    const __m512i iu = FloorCoord16(u), iv = FloorCoord16(v);
    const __m512i hmask = _mm512_set1_epi32(p.heightMask);
    const __m512i col = _mm512_and_si512(_mm512_srai_epi32(iu, 8), _mm512_set1_epi32(p.widthMask));
    const __m512i row0 = _mm512_and_si512(_mm512_srai_epi32(iv, 8), hmask);
    const __m512i row1 = _mm512_and_si512(_mm512_add_epi32(_mm512_srai_epi32(iv, 8), _mm512_set1_epi32(1)), hmask);
    // Expanded rows are one texel longer than the texture's.
    const __m128i shift = _mm_cvtsi32_si128(p.widthShift);
    alignas(64) int32_t ti[16], bi[16];
    _mm512_store_si512(ti, _mm512_add_epi32(_mm512_add_epi32(_mm512_sll_epi32(row0, shift), row0), col));
    _mm512_store_si512(bi, _mm512_add_epi32(_mm512_add_epi32(_mm512_sll_epi32(row1, shift), row1), col));
    // The offsets are read back one by one: cheaper than taking them out
    // of the vector lane by lane, and than the gather instructions here.
    __asm__("" : "+m"(ti), "+m"(bi));
    const uint32_t* ex = p.expanded;
    auto pair = [&](int32_t k) {
      long long pairBits;
      std::memcpy(&pairBits, ex + k, sizeof pairBits);
      return pairBits;
    };
    const __m512i topA = _mm512_set_epi64(pair(ti[7]), pair(ti[6]), pair(ti[5]), pair(ti[4]), pair(ti[3]), pair(ti[2]), pair(ti[1]), pair(ti[0]));
    const __m512i topB = _mm512_set_epi64(pair(ti[15]), pair(ti[14]), pair(ti[13]), pair(ti[12]), pair(ti[11]), pair(ti[10]), pair(ti[9]), pair(ti[8]));
    const __m512i botA = _mm512_set_epi64(pair(bi[7]), pair(bi[6]), pair(bi[5]), pair(bi[4]), pair(bi[3]), pair(bi[2]), pair(bi[1]), pair(bi[0]));
    const __m512i botB = _mm512_set_epi64(pair(bi[15]), pair(bi[14]), pair(bi[13]), pair(bi[12]), pair(bi[11]), pair(bi[10]), pair(bi[9]), pair(bi[8]));
    // Weights as 128 f (f: the low byte of the fixed coordinate), each
    // pixel's over its four channels: word 4k + c of a group is pixel k's.
    const __m512i byteMask = _mm512_set1_epi32(255);
    const __m512i wu = _mm512_slli_epi32(_mm512_and_si512(iu, byteMask), 7);
    const __m512i wv = _mm512_slli_epi32(_mm512_and_si512(iv, byteMask), 7);
    const __m512i spreadA = _mm512_set_epi16(14, 14, 14, 14, 12, 12, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8,
                                             6, 6, 6, 6, 4, 4, 4, 4, 2, 2, 2, 2, 0, 0, 0, 0);
    const __m512i spreadB = _mm512_add_epi16(spreadA, _mm512_set1_epi16(16));
    const __m512i a = Bilinear8(topA, botA, _mm512_permutexvar_epi16(spreadA, wu),
                                _mm512_permutexvar_epi16(spreadA, wv));
    const __m512i b = Bilinear8(topB, botB, _mm512_permutexvar_epi16(spreadB, wu),
                                _mm512_permutexvar_epi16(spreadB, wv));
    // Packing interleaves the two groups per 128-bit lane: (a0 a1 b0 b1 | a2 a3 b2 b3 | ...).
    const __m512i order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    out.color = _mm512_and_si512(_mm512_permutexvar_epi32(order, _mm512_packus_epi16(a, b)),
                                 _mm512_set1_epi32(0xFFFFFF));
  }
  return out;
}

// Which of sixteen pixels pass, their stored depths being `stored`.
template <ChunkTest kTest>
CARD_AVX512 __attribute__((always_inline)) inline __mmask16 Passes16(__mmask16 active, __m256i own,
                                                                     __m256i stored) {
  if constexpr (kTest == kTestOwnLess) return _mm256_mask_cmplt_epu16_mask(active, own, stored);
  if constexpr (kTest == kTestOwnLessEqual) return _mm256_mask_cmple_epu16_mask(active, own, stored);
  return active;  // the bias test is made before shading
}

// One row's textured span under a whole-chunk test, sixteen pixels at a time.
template <ChunkTest kTest, int kTex>
CARD_AVX512 void TexturedSpanAvx512(const Setup& s, const Params& p, int py, int lo, int n,
                                    bool chroma, uint16_t* depth, uint32_t* color) {
  const __m512 lane = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const RowBases16 rb = RowBases<kTex>(s, _mm512_set1_ps(float(py - s.originY)));
  __m512 fx = _mm512_add_ps(_mm512_set1_ps(float(lo - s.originX)), lane);
  const __m256i bias = _mm256_set1_epi16(int16_t(p.biasValue));
  const __m512i key = _mm512_set1_epi32(int(p.chroma));
  for (int i = 0; i < n; i += 16) {
    __mmask16 active = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
    const __m256i stored = _mm256_maskz_loadu_epi16(active, depth + i);
    if constexpr (kTest == kTestBiasEqual) active = _mm256_mask_cmpeq_epu16_mask(active, stored, bias);
    if (active != 0) {
      const Shaded16 sh = Shade16<kTex>(s, p, fx, rb);
      __mmask16 pass = Passes16<kTest>(active, sh.depth, stored);
      if (chroma) pass &= __mmask16(~_mm512_cmpeq_epi32_mask(sh.color, key));
      if (p.depthWrite) _mm256_mask_storeu_epi16(depth + i, pass, sh.depth);
      _mm512_mask_storeu_epi32(color + i, pass, sh.color);
    }
    fx = _mm512_add_ps(fx, _mm512_set1_ps(16.0f));
  }
}

// A narrow triangle (at most eight columns) in blocks of two rows of eight
// columns: lane = 8 x row + column. Edge values at the block's first sample
// step by -ey x 16 a column and ex x 16 a row; only their signs matter, and a
// block moves a value by less than 2^25, so values held to +-2^30 keep them.
// Textured blocks are shaded in batches: the covered pixels of a few blocks
// are packed into whole groups of sixteen (a small triangle covers about half
// of its blocks), and the results unpacked into the blocks to be written.
template <ChunkTest kTest, int kTex>
CARD_AVX512 void BlockSpansAvx512(uint32_t* colorBuffer, uint16_t* depthBuffer, const Setup& s,
                                  const Params& p, int firstRow, int lastRow, bool chroma) {
  const __m512i laneCol = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m512i laneRow = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const int rowBegin = std::max(s.minY, firstRow), rowEnd = std::min(s.maxY, lastRow);
  const int64_t sx = SampleCoord(s.minX);
  int64_t e[3];
  __m512i offset[3];
  for (int k = 0; k < 3; ++k) {
    const Edge& ed = s.edges[k];
    e[k] = ed.ex * (SampleCoord(rowBegin) - ed.y0) - ed.ey * (sx - ed.x0) - ed.bias;
    offset[k] = _mm512_add_epi32(_mm512_mullo_epi32(laneCol, _mm512_set1_epi32(int32_t(-ed.ey * kSubPixel))),
                                 _mm512_mullo_epi32(laneRow, _mm512_set1_epi32(int32_t(ed.ex * kSubPixel))));
  }
  constexpr int64_t kHold = int64_t(1) << 30;
  const __mmask16 columns = _mm512_cmple_epi32_mask(laneCol, _mm512_set1_epi32(s.maxX - s.minX));
  const __m512 fx = _mm512_cvtepi32_ps(_mm512_add_epi32(laneCol, _mm512_set1_epi32(s.minX - s.originX)));
  const __m512 laneRowF = _mm512_cvtepi32_ps(laneRow);
  const __m256i bias = _mm256_set1_epi16(int16_t(p.biasValue));
  const __m512i key = _mm512_set1_epi32(int(p.chroma));
  // Eight columns from minX stay inside the row.
  const bool wide = s.minX + 8 <= kScreenWidth;

  constexpr int kBatch = kTex == 0 ? 1 : 8;  // blocks per batch
  struct Block {
    size_t row0, row1;
    __m256i stored;
    __mmask16 active;
    int offset;
  };
  Block blocks[kBatch];
  alignas(64) float fxs[kBatch * 16 + 16], fys[kBatch * 16 + 16];
  alignas(64) uint32_t colors[kBatch * 16 + 16], owns[kBatch * 16 + 16];
  int blockCount = 0, count = 0;
  auto write = [&](const Block& b, __m512i color, __m256i own) CARD_AVX512 {
    __mmask16 pass = Passes16<kTest>(b.active, own, b.stored);
    if (chroma) pass &= __mmask16(~_mm512_cmpeq_epi32_mask(color, key));
    if (p.depthWrite && wide) {
      // Whole rows of eight written back: the next triangle's loads of them
      // (the other half of a cell, as a rule) take the stored values
      // straight from these stores, which masked stores would not allow.
      // The pixels around the triangle's are its own band's, so no other
      // thread writes them meanwhile.
      const __m256i merged = _mm256_mask_blend_epi16(pass, b.stored, own);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(depthBuffer + b.row0), _mm256_castsi256_si128(merged));
      if (b.row1 != b.row0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depthBuffer + b.row1), _mm256_extracti128_si256(merged, 1));
      }
    } else if (p.depthWrite) {
      _mm_mask_storeu_epi16(depthBuffer + b.row0, __mmask8(pass), _mm256_castsi256_si128(own));
      _mm_mask_storeu_epi16(depthBuffer + b.row1, __mmask8(pass >> 8), _mm256_extracti128_si256(own, 1));
    }
    _mm256_mask_storeu_epi32(colorBuffer + b.row0, __mmask8(pass), _mm512_castsi512_si256(color));
    _mm256_mask_storeu_epi32(colorBuffer + b.row1, __mmask8(pass >> 8), _mm512_extracti64x4_epi64(color, 1));
  };
  auto flush = [&]() CARD_AVX512 {
    // Lanes past the list are shaded too (and dropped): give them values.
    _mm512_storeu_ps(fxs + count, _mm512_setzero_ps());
    _mm512_storeu_ps(fys + count, _mm512_setzero_ps());
    for (int g = 0; g < count; g += 16) {
      const Shaded16 sh =
          Shade16<kTex>(s, p, _mm512_load_ps(fxs + g), RowBases<kTex>(s, _mm512_load_ps(fys + g)));
      _mm512_store_si512(colors + g, sh.color);
      _mm512_store_si512(owns + g, _mm512_cvtepu16_epi32(sh.depth));
    }
    for (int k = 0; k < blockCount; ++k) {
      const Block& b = blocks[k];
      const __m512i color = _mm512_maskz_expand_epi32(b.active, _mm512_loadu_si512(colors + b.offset));
      const __m512i own = _mm512_maskz_expand_epi32(b.active, _mm512_loadu_si512(owns + b.offset));
      write(b, color, _mm512_cvtepi32_epi16(own));
    }
    blockCount = 0;
    count = 0;
  };
  for (int py = rowBegin; py <= rowEnd; py += 2) {
    __m512i signs = _mm512_setzero_si512();
    for (int k = 0; k < 3; ++k) {
      const int32_t held = int32_t(std::clamp(e[k], -kHold, kHold));
      signs = _mm512_or_si512(signs, _mm512_add_epi32(_mm512_set1_epi32(held), offset[k]));
      e[k] += 2 * s.edges[k].ex * kSubPixel;
    }
    const bool twoRows = py < rowEnd;
    Block b;
    b.active = _mm512_mask_cmpge_epi32_mask(twoRows ? columns : __mmask16(columns & 0xFF), signs,
                                            _mm512_setzero_si512());
    if (b.active == 0) continue;
    b.row0 = size_t(py) * kScreenWidth + size_t(s.minX);
    b.row1 = twoRows ? b.row0 + kScreenWidth : b.row0;
    if (wide) {
      b.stored = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(depthBuffer + b.row0))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthBuffer + b.row1)), 1);
    } else {
      b.stored = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_maskz_loadu_epi16(__mmask8(b.active), depthBuffer + b.row0)),
          _mm_maskz_loadu_epi16(__mmask8(b.active >> 8), depthBuffer + b.row1), 1);
    }
    if constexpr (kTest == kTestBiasEqual) b.active = _mm256_mask_cmpeq_epu16_mask(b.active, b.stored, bias);
    if (b.active == 0) continue;
    const __m512 fy = _mm512_add_ps(_mm512_set1_ps(float(py - s.originY)), laneRowF);
    if constexpr (kTex == 0) {
      const Shaded16 sh = Shade16<kTex>(s, p, fx, RowBases<kTex>(s, fy));
      write(b, sh.color, sh.depth);
      continue;
    }
    _mm512_storeu_ps(fxs + count, _mm512_maskz_compress_ps(b.active, fx));
    _mm512_storeu_ps(fys + count, _mm512_maskz_compress_ps(b.active, fy));
    b.offset = count;
    count += __builtin_popcount(unsigned(b.active));
    blocks[blockCount++] = b;
    if (blockCount == kBatch) flush();
  }
  if constexpr (kTex != 0) flush();
}

// The block and span paths for a test known only at run time.
template <int kTex>
CARD_AVX512 void BlockSpansAvx512(uint32_t* colorBuffer, uint16_t* depthBuffer, const Setup& s,
                                  const Params& p, int firstRow, int lastRow, ChunkTest test,
                                  bool chroma) {
  switch (test) {
    case kTestBiasEqual:
      return BlockSpansAvx512<kTestBiasEqual, kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow, chroma);
    case kTestOwnLess:
      return BlockSpansAvx512<kTestOwnLess, kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow, chroma);
    case kTestOwnLessEqual:
      return BlockSpansAvx512<kTestOwnLessEqual, kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow, chroma);
  }
}

template <int kTex>
CARD_AVX512 void TexturedSpanAvx512(const Setup& s, const Params& p, int py, int lo, int n,
                                    ChunkTest test, bool chroma, uint16_t* depth, uint32_t* color) {
  switch (test) {
    case kTestBiasEqual: return TexturedSpanAvx512<kTestBiasEqual, kTex>(s, p, py, lo, n, chroma, depth, color);
    case kTestOwnLess: return TexturedSpanAvx512<kTestOwnLess, kTex>(s, p, py, lo, n, chroma, depth, color);
    case kTestOwnLessEqual:
      return TexturedSpanAvx512<kTestOwnLessEqual, kTex>(s, p, py, lo, n, chroma, depth, color);
  }
}

#pragma GCC diagnostic pop
#endif

// The fog over a chunk's colours, as the pixel loop has it: cv.fogged from
// cv.color and cv.w (n pixels; with AVX2 whole groups of eight, the lanes
// past n from the chunk's computed values).
void FogChunk(ChunkValues* cv, int n, const uint8_t* table, uint32_t fogColor) {
  const uint32_t fr = (fogColor >> 16) & 255, fg = (fogColor >> 8) & 255, fb = fogColor & 255;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = cv->color[i];
    const int f = FogAmountForW(table, cv->w[i]);
    const uint32_t nf = uint32_t(255 - f), ff = uint32_t(f);
    const uint32_t r = (((c >> 16) & 255) * nf + fr * ff + 127) / 255;
    const uint32_t g = (((c >> 8) & 255) * nf + fg * ff + 127) / 255;
    const uint32_t b = ((c & 255) * nf + fb * ff + 127) / 255;
    cv->fogged[i] = r << 16 | g << 8 | b;
  }
}

template <bool kNeedW, int kTex, bool kDepthOnly = false>
inline void ComputeChunkBest([[maybe_unused]] bool avx2, const RowPlanes& r, float fx0, int n, bool sameQ, float scale,
                             const TexelAddressing& ta, ChunkValues* out) {
#if defined(CARD_HAVE_AVX2_PATH)
  if (avx2) {
    return ComputeChunkAvx2<kNeedW, kTex, kDepthOnly>(r, fx0, n, sameQ, scale, ta, out);
  }
#endif
  ComputeChunk<kNeedW, kTex>(r, fx0, n, sameQ, scale, ta, out);
}

// The AVX2 step takes the whole groups of sixteen, and the last, partial
// one where `room` (pixels to the row's end) lets it be read whole; any
// rest goes on in WriteChunk from the same offset (ChunkValues entries
// included).
// kFogged: the chunk's colours are fogged as they are written (with AVX2),
// or were fogged into cv.fogged before.
template <ChunkTest kTest, bool kConstant, bool kFogged = false>
inline void WriteChunkBest([[maybe_unused]] bool avx2, ChunkValues& cv, uint32_t constant, int n, uint16_t bias,
                           bool depthWrite, bool chroma, uint32_t chromaValue, uint16_t* depth,
                           uint32_t* color, [[maybe_unused]] const void* fogAvx2 = nullptr,
                           [[maybe_unused]] int room = 0) {
  int done = 0;
#if defined(CARD_HAVE_AVX2_PATH)
  if (avx2) {
    const auto* fog = static_cast<const FogAvx2*>(fogAvx2);
    // The span loops pass the key's state as a constant, so only one form
    // is kept where this is inlined.
    done = chroma ? WriteChunkAvx2<kTest, kConstant, kFogged, true>(cv, cv.color, constant, n, bias, depthWrite,
                                                                    chromaValue, depth, color, fog, room)
                  : WriteChunkAvx2<kTest, kConstant, kFogged, false>(cv, cv.color, constant, n, bias,
                                                                     depthWrite, chromaValue, depth, color,
                                                                     fog, room);
    if constexpr (kFogged) {
      if (done < n) FogChunkAvx2(&cv, done, n, *fog);
    }
  }
#endif
  if (done < n) {
    WriteChunk<kTest, kConstant, kFogged>(cv, done, cv.color, constant, n, bias, depthWrite, chroma,
                                          chromaValue, depth, color);
  }
}

inline void BilinearChunkBest([[maybe_unused]] bool avx2, const ChunkValues& cv, int n,
                              [[maybe_unused]] const uint32_t* expanded,
                              [[maybe_unused]] int widthShift, const uint8_t* texels,
                              const uint32_t* pal, uint32_t* out) {
#if defined(CARD_HAVE_AVX2_PATH)
  if (avx2 && expanded != nullptr) return BilinearPairsAvx2(cv, n, expanded, widthShift, out);
  if (avx2) return BilinearChunkAvx2(cv, n, texels, pal, out);
#endif
  BilinearChunk(cv, n, texels, pal, out);
}

#if !defined(CARD_HAVE_AVX2_PATH)
struct BilinearAvx2 {};
#endif

// The own depths and bilinear colours of a chunk (W too with kKeepW, for
// the fog), in one pass from the row pairs where the texture is expanded and
// the processor has AVX2. `b`: the span loop's state for that step (see
// BilinearAvx2), `made` whether its triangle part is made yet.
// kKeyed: the chroma key is on (p.chroma). True where every pixel's colour
// is the key: with the key on, nothing of the chunk is drawn.
// Inlined into the span loops: it is called for every chunk, most of them a
// few groups of eight.
template <bool kNeedW, bool kKeepW = false, bool kKeyed = false>
__attribute__((always_inline)) inline bool BilinearChunkValues([[maybe_unused]] bool avx2, const RowPlanes& r,
                                                              float fx0, int n,
                                                              bool sameQ, const Params& p,
                                                              const TexelAddressing& ta,
                                                              [[maybe_unused]] BilinearAvx2* b,
                                                              [[maybe_unused]] bool* made, ChunkValues* cv) {
#if defined(CARD_HAVE_AVX2_PATH)
  if (avx2 && p.expanded != nullptr) {
    if (!*made) {
      MakeBilinearAvx2<kNeedW, kKeepW, kKeyed>(r, sameQ, p, b);
      *made = true;
    }
    return b->kernel(*b, r, fx0, n, cv);
  }
#endif
  ComputeChunkBest<kNeedW, 2>(avx2, r, fx0, n, sameQ, p.scale, ta, cv);
  BilinearChunkBest(avx2, *cv, n, p.expanded, p.widthShift, p.texels, p.palette, cv->color);
  return false;
}

// kHasAvx2: compiled for a processor known to have AVX2 (SpansAvx2, which
// is picked only where it has), so its steps are taken without asking.
template <int kPath, int kDepth, bool kFog, bool kBlend, bool kChroma, bool kHasAvx2 = false>
__attribute__((always_inline)) inline void SpansBody(uint32_t* colorBuffer, uint16_t* depthBuffer,
                                                     const Setup& s, const Params& params, int firstRow,
                                                     int lastRow) {
  const Params p = params;  // a local copy: pixel stores cannot alias it
  constexpr bool kNeedW = kDepth != kDepthOff || kFog;
  constexpr int kTex = kPath == kPathPoint ? 1 : kPath == kPathBilinear ? 2 : 0;
  const Plane& pOow = s.planes[kOow];
  const Plane& pQ = s.planes[kTmuOow];
  const Plane& pS = s.planes[kSow];
  const Plane& pT = s.planes[kTow];
  const Plane& pR = s.planes[kRed];
  const Plane& pG = s.planes[kGreen];
  const Plane& pB = s.planes[kBlue];
  const bool sameQ = s.tmuOowIsOow;
  const uint8_t* const texels = p.texels;
  const uint32_t* const pal = p.palette;
  const TexelAddressing ta{p.widthMask, p.heightMask, p.widthShift};
#if defined(CARD_HAVE_AVX2_PATH)
  const bool avx2 = kHasAvx2 || HasAvx2();
  [[maybe_unused]] const bool avx512 = HasAvx512();
#else
  const bool avx2 = false;
#endif
  ChunkValues cv;
  // Which whole-chunk test applies, if any: the state must have no blending
  // and a colour that is the same for the whole chunk step. Fogged chunks
  // are fogged after their colours are made (the narrow and wide block paths
  // below have no fog).
  constexpr bool kChunkable = !kBlend && kPath != kPathIterated && kDepth != kDepthOff;
  int chunkTest = -1;
  if constexpr (kChunkable) {
    if (kDepth == kDepthBias && p.compare == CompareFunction::kEqual) chunkTest = kTestBiasEqual;
    if (kDepth == kDepthOwn && p.bias == 0 && p.compare == CompareFunction::kLess) {
      chunkTest = kTestOwnLess;
    }
    if (kDepth == kDepthOwn && p.bias == 0 && p.compare == CompareFunction::kLessEqual) {
      chunkTest = kTestOwnLessEqual;
    }
  }
#if defined(CARD_HAVE_AVX2_PATH)
  if constexpr (kChunkable && !kFog) {
    if constexpr (kPath == kPathConstant || kPath == kPathBilinear) {
      if (avx512 && chunkTest >= 0 && s.maxX - s.minX < 8 &&
          (kPath == kPathConstant || p.expanded != nullptr)) {
        return BlockSpansAvx512<kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow,
                                      ChunkTest(chunkTest), kChroma);
      }
    }
    if constexpr (kPath == kPathConstant || kPath == kPathBilinear) {
      if (avx2 && chunkTest >= 0 && s.maxX - s.minX < 8 && s.minX + 16 <= kScreenWidth &&
          (kPath == kPathConstant || p.expanded != nullptr)) {
        return QuadBlocksAvx2<kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow,
                                    ChunkTest(chunkTest), kChroma);
      }
    }
    if (avx2 && chunkTest >= 0 && s.maxX - s.minX < 8 && s.minX + 16 <= kScreenWidth) {
      return DenseSpansAvx2<kTex>(colorBuffer, depthBuffer, s, p, firstRow, lastRow,
                                  ChunkTest(chunkTest), kPath == kPathConstant, kChroma);
    }
  }
#endif
  // The translucent pass (blending, the own-W test or none) has a vector
  // blend where the processor has AVX2, the fog worked in it.
  constexpr bool kBlendChunkable = kBlend && kPath != kPathIterated &&
                                   (kDepth == kDepthOwn || kDepth == kDepthOff);
  int blendTest = -1;
  if constexpr (kBlendChunkable) {
    if (avx2 && kDepth == kDepthOff) blendTest = 0;
    if (avx2 && kDepth == kDepthOwn && p.bias == 0 && p.compare == CompareFunction::kLess) {
      blendTest = kTestOwnLess;
    }
    if (avx2 && kDepth == kDepthOwn && p.bias == 0 && p.compare == CompareFunction::kLessEqual) {
      blendTest = kTestOwnLessEqual;
    }
  }
  const int rowEnd = std::min(s.maxY, lastRow);
  int rowBegin = std::max(s.minY, firstRow);
  // The vector fog's tables, for the whole-chunk steps.
  [[maybe_unused]] const void* fogState = nullptr;
#if defined(CARD_HAVE_AVX2_PATH)
  struct NoFog {};
  [[maybe_unused]] std::conditional_t<(kChunkable || kBlendChunkable) && kFog, FogAvx2, NoFog> fogAvx2;
#endif
#if defined(CARD_HAVE_AVX2_PATH)
  if constexpr (kChunkable && kDepth == kDepthBias) {
    // The opaque state draws only over free pixels: the rows of the
    // triangle's bounds before the first with one are left out, and where
    // no row has one it draws nothing.
    if (avx2 && chunkTest == kTestBiasEqual) {
      rowBegin = FirstFreeRowInBoundsAvx2(depthBuffer, p, s.minX, s.maxX, rowBegin, rowEnd,
                                          uint16_t(p.biasValue));
      if (rowBegin > rowEnd) return;
    }
  }
#endif
#if defined(CARD_HAVE_AVX2_PATH)
  if constexpr (kChunkable && !kFog && kPath == kPathConstant && kDepth == kDepthOwn) {
    if (avx2 && !avx512 && (chunkTest == kTestOwnLess || chunkTest == kTestOwnLessEqual)) {
      return FlatOwnRowsAvx2(colorBuffer, depthBuffer, s, p, rowBegin, rowEnd, ChunkTest(chunkTest));
    }
  }
#endif
  // The wide bilinear step's state, made at the first chunk.
  struct NoBilinear {};
  [[maybe_unused]] std::conditional_t<kPath == kPathBilinear, BilinearAvx2, NoBilinear> bilinear;
  [[maybe_unused]] bool bilinearMade = false;
  RowSpanWalker spans(s, p, rowBegin, avx2);
#if defined(__SSE2__)
  // The row terms of 1/w, q, s and t side by side, each lane the same
  // product and sum as the scalar form's; the steps along the row are put
  // between them as RowPlanes has them.
  static_assert(sizeof(RowPlanes) == 8 * sizeof(float));
  const __m128 planeC = _mm_setr_ps(pOow.c, pQ.c, pS.c, pT.c);
  const __m128 planeDy = _mm_setr_ps(pOow.dy, pQ.dy, pS.dy, pT.dy);
  const __m128 planeDx = _mm_setr_ps(pOow.dx, pQ.dx, pS.dx, pT.dx);
#endif
  for (int py = rowBegin; py <= rowEnd; ++py) {
    int lo, hi;
    if (!spans.Next(&lo, &hi)) continue;
    uint32_t* color = colorBuffer + size_t(py) * kScreenWidth;
    uint16_t* depth = depthBuffer + size_t(py) * kScreenWidth;
    // The opaque state shades runs of the span from a free pixel on (see
    // NextFreeRunAvx2); the first is looked for before anything of the row
    // is worked out, as most rows of a frame have none.
    [[maybe_unused]] bool freeRuns = false;
    [[maybe_unused]] int runFirst = 0, runCount = 0;
#if defined(CARD_HAVE_AVX2_PATH)
    if constexpr (kChunkable && kDepth == kDepthBias) {
      if (avx2 && chunkTest == kTestBiasEqual) {
        if (!NextFreeRunAvx2(depth, lo, hi, uint16_t(p.biasValue), &runFirst, &runCount)) continue;
        freeRuns = true;
      }
    }
#endif
    const float fy = static_cast<float>(py - s.originY);
#if defined(__SSE2__)
    RowPlanes rp;
    {
      const __m128 bases = _mm_add_ps(planeC, _mm_mul_ps(planeDy, _mm_set1_ps(fy)));
      alignas(16) float lanes[8];
      _mm_store_ps(lanes, _mm_unpacklo_ps(bases, planeDx));
      _mm_store_ps(lanes + 4, _mm_unpackhi_ps(bases, planeDx));
      std::memcpy(&rp, lanes, sizeof rp);
    }
#else
    RowPlanes rp{pOow.c + pOow.dy * fy, pOow.dx, pQ.c + pQ.dy * fy, pQ.dx,
                 pS.c + pS.dy * fy,     pS.dx,   pT.c + pT.dy * fy, pT.dx};
#endif
    const float rBase = pR.c + pR.dy * fy;
    const float gBase = pG.c + pG.dy * fy;
    const float bBase = pB.c + pB.dy * fy;
#if defined(CARD_HAVE_AVX2_PATH)
    if constexpr (kChunkable && !kFog && kPath == kPathConstant) {
      if (avx512 && chunkTest >= 0) {
        FlatSpanAvx512(rp, static_cast<float>(lo - s.originX), hi - lo + 1, ChunkTest(chunkTest),
                       uint16_t(p.biasValue), p.depthWrite, p.constantColor, depth + lo,
                       color + lo);
        continue;
      }
    }
    if constexpr (kChunkable && !kFog && kPath == kPathBilinear) {
      if (avx512 && chunkTest >= 0 && p.expanded != nullptr) {
        TexturedSpanAvx512<kTex>(s, p, py, lo, hi - lo + 1, ChunkTest(chunkTest), kChroma,
                                 depth + lo, color + lo);
        continue;
      }
    }
#endif
    int next = lo;
    for (int x0 = lo; x0 <= hi; x0 = next) {
      next = x0 + kChunk;
      int n = std::min(kChunk, hi - x0 + 1);
      if constexpr (kChunkable) {
        if (chunkTest >= 0) {
          const uint16_t bias = uint16_t(p.biasValue);
          int xs = x0;
#if defined(CARD_HAVE_AVX2_PATH)
          if (freeRuns) {
            // The row's first run was found above; each next one is looked
            // for after the last. A run ends at the last free pixel of the
            // 64 from its first, so none of the pixels after it up to there
            // is free (the run's stores leave them as they were): the next
            // look starts past them. Many rows end there, with no further
            // look, and no look reads what the run has just stored.
            if (x0 != lo && !NextFreeRunAvx2(depth, x0, hi, bias, &runFirst, &runCount)) break;
            xs = runFirst;
            n = runCount;
            next = xs + kChunk;
          }
#endif
          if (!freeRuns && chunkTest == kTestBiasEqual && !AnyEqual(depth + x0, n, bias)) continue;
          const float fx0 = static_cast<float>(xs - s.originX);
          if constexpr (kPath == kPathBilinear) {
            // Every pixel the key: the write would refuse them all.
            if (BilinearChunkValues<kNeedW, kFog, kChroma>(avx2, rp, fx0, n, sameQ, p, ta, &bilinear,
                                                           &bilinearMade, &cv)) {
              continue;
            }
          } else {
            ComputeChunkBest<kNeedW, kTex, kTex == 0 && !kFog>(avx2, rp, fx0, n, sameQ, p.scale, ta, &cv);
          }
          if constexpr (kPath == kPathPoint) {
            for (int i = 0; i < n; ++i) cv.color[i] = pal[texels[cv.u[i]]];
          }
          if constexpr (kFog) {
            // The chroma key is compared with the colour before the fog.
            if constexpr (kPath == kPathConstant) std::fill(cv.color, cv.color + kChunk, p.constantColor);
            if (!avx2) FogChunk(&cv, n, p.fogTable, p.fogColor);
#if defined(CARD_HAVE_AVX2_PATH)
            // Made for the first chunk with a free pixel: most triangles of
            // a frame have none.
            if (avx2 && fogState == nullptr) {
              MakeFogAvx2(p.fogTable, p.fogColor, &fogAvx2);
              fogState = &fogAvx2;
            }
#endif
          }
          constexpr bool kConstant = kPath == kPathConstant && !kFog;
          const uint32_t k = p.constantColor;
          const int room = kScreenWidth - xs;
          if (chunkTest == kTestBiasEqual) {
            WriteChunkBest<kTestBiasEqual, kConstant, kFog>(avx2, cv, k, n, bias, p.depthWrite, kChroma,
                                                            p.chroma, depth + xs, color + xs, fogState,
                                                            room);
          } else if (chunkTest == kTestOwnLess) {
            WriteChunkBest<kTestOwnLess, kConstant, kFog>(avx2, cv, k, n, bias, p.depthWrite, kChroma,
                                                          p.chroma, depth + xs, color + xs, fogState, room);
          } else {
            WriteChunkBest<kTestOwnLessEqual, kConstant, kFog>(avx2, cv, k, n, bias, p.depthWrite,
                                                               kChroma, p.chroma, depth + xs, color + xs,
                                                               fogState, room);
          }
          continue;
        }
      }
      const float fx0 = static_cast<float>(x0 - s.originX);
      int blended = 0;  // pixels of the chunk the vector blend has done
#if defined(CARD_HAVE_AVX2_PATH)
      if constexpr (kBlendChunkable) {
        if (blendTest >= 0) {
          // Untextured and without fog, the blend reads only the own depths.
          if constexpr (kPath == kPathBilinear) {
            BilinearChunkValues<kNeedW, kFog, kChroma>(avx2, rp, fx0, n, sameQ, p, ta, &bilinear,
                                                       &bilinearMade, &cv);
          } else {
            ComputeChunkBest<kNeedW, kTex, kNeedW && kTex == 0 && !kFog>(avx2, rp, fx0, n, sameQ, p.scale,
                                                                         ta, &cv);
          }
          if constexpr (kPath == kPathPoint) {
            for (int i = 0; i < n; ++i) cv.color[i] = pal[texels[cv.u[i]]];
          }
          const float* ws = nullptr;
          if constexpr (kFog) {
            if constexpr (kPath == kPathConstant) std::fill(cv.color, cv.color + kChunk, p.constantColor);
            if (fogState == nullptr) {
              MakeFogAvx2(p.fogTable, p.fogColor, &fogAvx2);
              fogState = &fogAvx2;
            }
            ws = cv.w;
          }
          const uint32_t* colors = kPath == kPathConstant && !kFog ? nullptr : cv.color;
          const int32_t* owns = cv.depth;
          const int room = kScreenWidth - x0;
          if (blendTest == 0) {
            blended = BlendChunkBestAvx2<0>(colors, owns, p.constantColor, n, room, p.sf, p.df,
                                            p.depthWrite, kChroma, p.chroma, depth + x0, color + x0, ws,
                                            fogState);
          } else if (blendTest == kTestOwnLess) {
            blended = BlendChunkBestAvx2<kTestOwnLess>(colors, owns, p.constantColor, n, room, p.sf, p.df,
                                                       p.depthWrite, kChroma, p.chroma, depth + x0,
                                                       color + x0, ws, fogState);
          } else {
            blended = BlendChunkBestAvx2<kTestOwnLessEqual>(colors, owns, p.constantColor, n, room,
                                                            p.sf, p.df, p.depthWrite, kChroma, p.chroma,
                                                            depth + x0, color + x0, ws, fogState);
          }
          if (blended == n) continue;
        }
      }
#endif
      // After a vector blend the chunk's values are there; its tail is left.
      if (blended == 0) {
        if constexpr (kNeedW || kTex != 0) {
          ComputeChunkBest<kNeedW, kTex>(avx2, rp, fx0, n, sameQ, p.scale, ta, &cv);
        }
        if constexpr (kPath == kPathBilinear) {
          BilinearChunkBest(avx2, cv, n, p.expanded, p.widthShift, texels, pal, cv.color);
        }
      }
      for (int i = blended; i < n; ++i) {
        const int px = x0 + i;
        if constexpr (kDepth == kDepthBias) {
          if (!DepthPasses(p.compare, p.biasValue, depth[px])) continue;
        }
        uint32_t own = 0;
        if constexpr (kDepth == kDepthOwn) {
          int biased = cv.depth[i] + p.bias;
          own = uint32_t(biased < 0 ? 0 : biased > 0xFFFF ? 0xFFFF : biased);
          if (!DepthPasses(p.compare, own, depth[px])) continue;
        }
        uint32_t c;
        if constexpr (kPath == kPathConstant) {
          c = p.constantColor;
        } else if constexpr (kPath == kPathIterated) {
          const float fx = fx0 + float(i);
          c = uint32_t(ClampColor(rBase + pR.dx * fx)) << 16 |
              uint32_t(ClampColor(gBase + pG.dx * fx)) << 8 |
              uint32_t(ClampColor(bBase + pB.dx * fx));
        } else if constexpr (kPath == kPathPoint) {
          c = pal[texels[cv.u[i]]];
        } else {
          c = cv.color[i] & 0xFFFFFF;
        }
        if constexpr (kChroma) {
          if (c == p.chroma) continue;
        }
        if constexpr (kDepth == kDepthBias) {
          if (p.depthWrite) depth[px] = uint16_t(cv.depth[i]);
        } else if constexpr (kDepth == kDepthOwn) {
          if (p.depthWrite) depth[px] = uint16_t(own);
        }
        if constexpr (kFog) {
          int f = FogAmountForW(p.fogTable, cv.w[i]);
          uint32_t nf = uint32_t(255 - f), ff = uint32_t(f);
          uint32_t r = (((c >> 16) & 255) * nf + ((p.fogColor >> 16) & 255) * ff + 127) / 255;
          uint32_t g = (((c >> 8) & 255) * nf + ((p.fogColor >> 8) & 255) * ff + 127) / 255;
          uint32_t b = ((c & 255) * nf + (p.fogColor & 255) * ff + 127) / 255;
          c = r << 16 | g << 8 | b;
        }
        if constexpr (kBlend) {
          uint32_t d = color[px];
          c = BlendChannel((c >> 16) & 255, (d >> 16) & 255, p.sf, p.df) << 16 |
              BlendChannel((c >> 8) & 255, (d >> 8) & 255, p.sf, p.df) << 8 |
              BlendChannel(c & 255, d & 255, p.sf, p.df);
        }
        color[px] = c;
      }
    }
  }
}

template <int kPath, int kDepth, bool kFog, bool kBlend, bool kChroma>
void Spans(uint32_t* colorBuffer, uint16_t* depthBuffer, const Setup& s, const Params& params,
           int firstRow, int lastRow) {
  SpansBody<kPath, kDepth, kFog, kBlend, kChroma>(colorBuffer, depthBuffer, s, params, firstRow, lastRow);
}

#if defined(CARD_HAVE_AVX2_PATH)
// The opaque bilinear states (most of a frame's pixels) compiled for AVX2
// as a whole, with the steps it calls inlined (but for the chunk kernels):
// the free-run looks, the bounds scan and the walker then cost no call and
// no spills per row or run. The same body, the same choices inside it (but
// that AVX2 is known to be there); no FMA, so every float operation is the
// one the other form makes.
template <int kPath, int kDepth, bool kFog, bool kBlend, bool kChroma>
__attribute__((target("avx2"), flatten)) void SpansAvx2(uint32_t* colorBuffer, uint16_t* depthBuffer,
                                                        const Setup& s, const Params& params, int firstRow,
                                                        int lastRow) {
  SpansBody<kPath, kDepth, kFog, kBlend, kChroma, true>(colorBuffer, depthBuffer, s, params, firstRow, lastRow);
}
#endif

using SpanFn = PreparedTriangle::DrawRowsFn;

template <int kPath, int kDepth, bool kFog, bool kBlend>
SpanFn PickChroma(bool chroma) {
#if defined(CARD_HAVE_AVX2_PATH)
  if constexpr (kPath == kPathBilinear && kDepth == kDepthBias && !kBlend) {
    if (HasAvx2()) {
      return chroma ? &SpansAvx2<kPath, kDepth, kFog, kBlend, true>
                    : &SpansAvx2<kPath, kDepth, kFog, kBlend, false>;
    }
  }
#endif
  return chroma ? &Spans<kPath, kDepth, kFog, kBlend, true>
                : &Spans<kPath, kDepth, kFog, kBlend, false>;
}
template <int kPath, int kDepth, bool kFog>
SpanFn PickBlend(bool blend, bool chroma) {
  return blend ? PickChroma<kPath, kDepth, kFog, true>(chroma)
               : PickChroma<kPath, kDepth, kFog, false>(chroma);
}
template <int kPath, int kDepth>
SpanFn PickFog(bool fog, bool blend, bool chroma) {
  return fog ? PickBlend<kPath, kDepth, true>(blend, chroma)
             : PickBlend<kPath, kDepth, false>(blend, chroma);
}
template <int kPath>
SpanFn PickDepth(int depth, bool fog, bool blend, bool chroma) {
  switch (depth) {
    case kDepthOwn: return PickFog<kPath, kDepthOwn>(fog, blend, chroma);
    case kDepthBias: return PickFog<kPath, kDepthBias>(fog, blend, chroma);
    default: return PickFog<kPath, kDepthOff>(fog, blend, chroma);
  }
}
SpanFn Pick(int path, int depth, bool fog, bool blend, bool chroma) {
  switch (path) {
    case kPathIterated: return PickDepth<kPathIterated>(depth, fog, blend, chroma);
    case kPathPoint: return PickDepth<kPathPoint>(depth, fog, blend, chroma);
    case kPathBilinear: return PickDepth<kPathBilinear>(depth, fog, blend, chroma);
    default: return PickDepth<kPathConstant>(depth, fog, blend, chroma);
  }
}

int BlendFactorValue(BlendFactor f, int alpha) {
  switch (f) {
    case BlendFactor::kZero: return 0;
    case BlendFactor::kSrcAlpha: return alpha;
    case BlendFactor::kOne: return 255;
    case BlendFactor::kOneMinusSrcAlpha: return 255 - alpha;
  }
  return 0;
}

int Log2(int v) {
  int l = 0;
  while ((1 << l) < v) ++l;
  return l;
}

}  // namespace

#if defined(CARD_HAVE_AVX2_PATH)
// A clear's rows in whole 64-byte stores where the processor has AVX-512.
__attribute__((target("avx512f"))) size_t FillAvx512(void* out, size_t bytes, __m512i v) {
  char* p = static_cast<char*>(out);
  size_t i = 0;
  for (; i + 256 <= bytes; i += 256) {
    _mm512_storeu_si512(p + i, v);
    _mm512_storeu_si512(p + i + 64, v);
    _mm512_storeu_si512(p + i + 128, v);
    _mm512_storeu_si512(p + i + 192, v);
  }
  for (; i + 64 <= bytes; i += 64) _mm512_storeu_si512(p + i, v);
  return i;
}
__attribute__((target("avx512f"))) size_t FillColorAvx512(uint32_t* out, size_t count, uint32_t value) {
  return FillAvx512(out, count * 4, _mm512_set1_epi32(int(value))) / 4;
}
__attribute__((target("avx512f"))) size_t FillDepthAvx512(uint16_t* out, size_t count, uint16_t value) {
  return FillAvx512(out, count * 2, _mm512_set1_epi32(int(uint32_t(value) * 0x10001u))) / 2;
}
#endif

void FillColor(uint32_t* out, size_t count, uint32_t value) {
  size_t i = 0;
#if defined(CARD_HAVE_AVX2_PATH)
  if (HasAvx512()) i = FillColorAvx512(out, count, value);
#endif
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(int(value));
  for (; i + 16 <= count; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), v);
  }
#endif
  for (; i < count; ++i) out[i] = value;
}

void FillDepth(uint16_t* out, size_t count, uint16_t value) {
  size_t i = 0;
#if defined(CARD_HAVE_AVX2_PATH)
  if (HasAvx512()) i = FillDepthAvx512(out, count, value);
#endif
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi16(int16_t(value));
  for (; i + 32 <= count; i += 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 24), v);
  }
#endif
  for (; i < count; ++i) out[i] = value;
}

void DrawTriangleFast(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) {
  PreparedTriangle prepared;
  if (!PrepareTriangleFast(t, a, b, c, &prepared)) return;
  DrawPreparedRows(prepared, t.color, t.depth, 0, kScreenHeight - 1);
}

bool PrepareTriangleFast(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c,
                         PreparedTriangle* out) {
  PreparedState state;
  PrepareState(t, &state);
  return PrepareTriangle(state, a, b, c, out);
}

void PrepareState(const Target& t, PreparedState* out) {
  PreparedState& ps = *out;
  ps = PreparedState{};
  const RenderState& st = *t.state;
  ps.attributes = UsedAttributes(st);
  Params& p = ps.params;

  // Which colour the combine unit passes on.
  enum Source { kZeroSource, kIteratedSource, kConstantSource, kTextureSource } source;
  if (st.colorFunction == CombineFunction::kLocal) {
    source = st.colorLocal == CombineLocal::kIterated ? kIteratedSource : kConstantSource;
  } else if (st.colorFunction == CombineFunction::kScaleOther &&
             st.colorFactor == CombineFactor::kOne) {
    source = st.colorOther == CombineOther::kIterated  ? kIteratedSource
             : st.colorOther == CombineOther::kTexture ? kTextureSource
                                                       : kConstantSource;
  } else {
    source = kZeroSource;
  }
  switch (source) {
    case kZeroSource: p.constantColor = 0; break;
    case kConstantSource: p.constantColor = st.constantColor & 0xFFFFFF; break;
    case kIteratedSource: ps.colour = PreparedState::Colour::kIterated; break;
    case kTextureSource:
      if (st.textureValid && st.texFunction == TexFunction::kLocal) {
        ps.colour = PreparedState::Colour::kTextured;
        p.texels = t.textureMemory + st.textureAddress;
        p.palette = t.palette;
        ps.expanded = t.expandedTexture;
        p.widthMask = st.textureWidth - 1;
        p.heightMask = st.textureHeight - 1;
        p.widthShift = Log2(st.textureWidth);
        p.scale = static_cast<float>(std::max(st.textureWidth, st.textureHeight)) / 256.0f;
        ps.minFilter = st.minFilter;
        ps.magFilter = st.magFilter;
        ps.largerSide = static_cast<float>(std::max(st.textureWidth, st.textureHeight));
      } else {
        p.constantColor = 0;
      }
      break;
  }

  // Alpha is constant over a triangle: no source of ours varies.
  int constantAlpha = int(st.constantColor >> 24);
  int alpha = 0;
  auto alphaSource = [&](bool isLocal) {
    if (isLocal) return st.alphaLocal == CombineLocal::kConstant ? constantAlpha : 0;
    return st.alphaOther == CombineOther::kConstant  ? constantAlpha
           : st.alphaOther == CombineOther::kTexture ? 255
                                                     : 0;
  };
  if (st.alphaFunction == CombineFunction::kLocal) {
    alpha = alphaSource(true);
  } else if (st.alphaFunction == CombineFunction::kScaleOther &&
             st.alphaFactor == CombineFactor::kOne) {
    alpha = alphaSource(false);
  }
  p.sf = BlendFactorValue(st.rgbSrc, alpha);
  p.df = BlendFactorValue(st.rgbDst, alpha);
  const bool blend = !(p.sf == 255 && p.df == 0);

  ps.chroma = st.chromaKey;
  p.chroma = st.chromaValue & 0xFFFFFF;
  const bool fixed = ps.colour == PreparedState::Colour::kFixed;
  if (ps.chroma && fixed && p.constantColor == p.chroma) ps.drawsNothing = true;

  int depth = kDepthOff;
  if (st.depthMode == DepthBuffering::kWBuffer) depth = kDepthOwn;
  if (st.depthMode == DepthBuffering::kWBufferCompareToBias) depth = kDepthBias;
  p.compare = st.depthFunction;
  p.biasValue = uint32_t(uint16_t(st.depthBias));
  p.bias = st.depthBias;
  p.depthWrite = st.depthMask;
  if (depth == kDepthBias && p.compare == CompareFunction::kNever) ps.drawsNothing = true;
  ps.biasEqual = depth == kDepthBias && p.compare == CompareFunction::kEqual;

  const bool fog = st.fogMode == Fog::kWithTable;
  p.fogColor = st.fogColor & 0xFFFFFF;
  p.fogTable = t.fogTable != nullptr ? t.fogTable : st.fogTable.data();
  if (ps.biasEqual) {
    p.taken = t.taken;
    p.takenGeneration = t.takenGeneration;
  }

  // The states DrawSmallTriangle draws in one pass.
  int test = -1;
  if (depth == kDepthBias && p.compare == CompareFunction::kEqual) test = kTestBiasEqual;
  if (depth == kDepthOwn && p.bias == 0 && p.compare == CompareFunction::kLess) test = kTestOwnLess;
  if (depth == kDepthOwn && p.bias == 0 && p.compare == CompareFunction::kLessEqual) {
    test = kTestOwnLessEqual;
  }
  const bool bilinear = ps.colour == PreparedState::Colour::kTextured && ps.expanded != nullptr &&
                        (ps.minFilter == TextureFilter::kBilinear ||
                         ps.magFilter == TextureFilter::kBilinear);
  // Its kernels read no colour plane.
  constexpr unsigned kColourPlanes = 1u << kRed | 1u << kGreen | 1u << kBlue;
#if defined(CARD_HAVE_AVX2_PATH)
  if (!fog && !blend && test >= 0 && (fixed || bilinear) && (ps.attributes & kColourPlanes) == 0) {
    ps.smallDraw = PickSmallEntry(test, bilinear);
  }
#endif

  // A constant colour is never keyed: it was compared above (or, for a
  // flat iterated one, is compared per triangle).
  switch (ps.colour) {
    case PreparedState::Colour::kFixed:
      ps.drawRows[0] = Pick(kPathConstant, depth, fog, blend, false);
      break;
    case PreparedState::Colour::kIterated:
      ps.drawRows[0] = Pick(kPathConstant, depth, fog, blend, false);
      ps.drawRows[1] = Pick(kPathIterated, depth, fog, blend, ps.chroma);
      break;
    case PreparedState::Colour::kTextured:
      ps.drawRows[0] = Pick(kPathPoint, depth, fog, blend, ps.chroma);
      ps.drawRows[1] = Pick(kPathBilinear, depth, fog, blend, ps.chroma);
      break;
  }
}

bool DrawSmallTriangle(const PreparedState& ps, const Vertex& a, const Vertex& b, const Vertex& c,
                       uint32_t* color, uint16_t* depth, int firstRow, int lastRow) {
#if defined(CARD_HAVE_AVX2_PATH)
  if (ps.smallDraw == nullptr || !HasSmallKernels()) return false;
  return ps.smallDraw(ps, a, b, c, color, depth, firstRow, lastRow);
#else
  (void)ps, (void)a, (void)b, (void)c, (void)color, (void)depth, (void)firstRow, (void)lastRow;
  return false;
#endif
}

namespace {

struct TakenRows {
  const uint16_t* depth;
  int firstRow, lastRow;
  uint16_t bias;
};

// Whether a narrow triangle has a pixel in its bounds, in the rows given,
// whose stored depth is the bias: when none has, the opaque state draws
// nothing of it. Wider ones are kept unchecked.
bool HasFreePixel(const Setup& s, const void* context) {
  const TakenRows& t = *static_cast<const TakenRows*>(context);
  const int columns = s.maxX - s.minX + 1;
  if (columns > 8) return true;
  const int first = std::max(s.minY, t.firstRow), last = std::min(s.maxY, t.lastRow);
#if defined(__SSE2__)
  if (s.minX + 8 <= kScreenWidth) {
    const __m128i bias = _mm_set1_epi16(int16_t(t.bias));
    const int mask = (1 << (2 * columns)) - 1;  // two mask bits per depth
    for (int py = first; py <= last; ++py) {
      const __m128i stored = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(t.depth + size_t(py) * kScreenWidth + size_t(s.minX)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(stored, bias)) & mask) return true;
    }
    return false;
  }
#endif
  for (int py = first; py <= last; ++py) {
    const uint16_t* row = t.depth + size_t(py) * kScreenWidth;
    for (int px = s.minX; px <= s.maxX; ++px) {
      if (row[px] == t.bias) return true;
    }
  }
  return false;
}

}  // namespace

bool PrepareTriangle(const PreparedState& ps, const Vertex& a, const Vertex& b, const Vertex& c,
                     PreparedTriangle* out, const uint16_t* depth, int firstRow, int lastRow) {
  if (ps.drawsNothing) return false;
  Setup& s = out->setup;
  const TakenRows taken{depth, firstRow, lastRow, uint16_t(ps.params.biasValue)};
  const BoundsCheck check{&HasFreePixel, &taken};
  if (!SetupTriangle(a, b, c, &s, ps.attributes,
                     depth != nullptr && ps.biasEqual ? &check : nullptr)) {
    return false;
  }
  Params& p = out->params;
  p = ps.params;
  // The row-to-row steps of the wide triangles' span bounds (see
  // RowSpanWalker), divided out once; narrow triangles never read them, and
  // their three divisions would be a good part of a small one's set-up.
  if (!RowSpanWalker::IsNarrow(s)) {
    for (int i = 0; i < 3; ++i) {
      const Edge& e = s.edges[i];
      p.spanStepQ[i] = e.ey == 0 ? 0 : FloorDiv(e.ex * kSubPixel, e.ey > 0 ? e.ey : -e.ey);
    }
  }
  switch (ps.colour) {
    case PreparedState::Colour::kFixed:
      out->drawRows = ps.drawRows[0];
      break;
    case PreparedState::Colour::kIterated: {
      const Plane* rgb = &s.planes[kRed];
      bool flat = true;
      for (int i = 0; i < 3; ++i) flat = flat && rgb[i].dx == 0.0f && rgb[i].dy == 0.0f;
      if (!flat) {
        out->drawRows = ps.drawRows[1];
        break;
      }
      p.constantColor = uint32_t(ClampColor(rgb[0].c)) << 16 |
                        uint32_t(ClampColor(rgb[1].c)) << 8 | uint32_t(ClampColor(rgb[2].c));
      if (ps.chroma && p.constantColor == p.chroma) return false;
      out->drawRows = ps.drawRows[0];
      break;
    }
    case PreparedState::Colour::kTextured:
      if (ChooseFilter(s, ps.minFilter, ps.magFilter, ps.largerSide) == TextureFilter::kBilinear) {
        p.expanded = ps.expanded;
        out->drawRows = ps.drawRows[1];
      } else {
        out->drawRows = ps.drawRows[0];
      }
      break;
  }
  return true;
}

}  // namespace platform::card::detail
