// Triangle set-up shared by the card's two rasterisers, and their entry
// points. Both find the covered pixels from the same exact edge functions and
// evaluate each attribute plane at a pixel centre with the same float
// expression (row base + step x column), so their outputs agree bit for bit;
// everything after set-up (traversal, sampling, combine, depth, fog, blend)
// is written separately in each, and the differential tests compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/card/card.h"

namespace platform::card::detail {

inline constexpr int kSubPixelBits = 4;
inline constexpr int kSubPixel = 1 << kSubPixelBits;
// Vertices further off screen than this are pulled in before snapping, which
// keeps every edge product inside 64 bits.
inline constexpr float kGuardBand = 8192.0f;

// One attribute: value(px, py) = (c + dy * (py - originY)) + dx * (px - originX),
// at the centre of pixel (px, py), evaluated in float in exactly that order.
struct Plane {
  float c = 0, dx = 0, dy = 0;
};

// Edge i runs from vertex i to vertex i + 1 (mod 3), winding made positive.
// A sample (sx, sy) in sub-pixel units is inside when, for every edge,
//   ex * (sy - y0) - ey * (sx - x0) >= bias   (bias 0 on top and left edges)
struct Edge {
  int64_t x0 = 0, y0 = 0;  // start vertex, sub-pixel units
  int64_t ex = 0, ey = 0;  // end minus start
  int64_t bias = 0;
};

enum AttributeIndex { kOow, kSow, kTow, kTmuOow, kRed, kGreen, kBlue, kAttributeCount };

struct Setup {
  Edge edges[3];
  // Pixel bounds of the triangle, clipped to the screen (inclusive).
  int minX = 0, minY = 0, maxX = -1, maxY = -1;
  int originX = 0, originY = 0;
  Plane planes[kAttributeCount];
  bool tmuOowIsOow = false;  // the two 1/w planes are identical
};

// The attributes (bit per AttributeIndex) a render state reads: 1/w always,
// the colours when the combine passes the iterated colour on, the texture
// coordinates when it passes a texel on. Planes of the others are not set
// up, and their values (even non-finite ones) do not matter.
unsigned UsedAttributes(const RenderState& state);
inline constexpr unsigned kAllAttributes = (1u << kAttributeCount) - 1;

// Called with a triangle's edges and bounds before its planes are set up:
// false drops the triangle (nothing of it would be drawn).
struct BoundsCheck {
  bool (*keep)(const Setup& setup, const void* context) = nullptr;
  const void* context = nullptr;
};

// False when nothing can be drawn (zero area, off screen, a NaN position, a
// used plane that is not finite, or dropped by `check`). Planes outside
// `attributes` are zero.
bool SetupTriangle(const Vertex& a, const Vertex& b, const Vertex& c, Setup* out,
                   unsigned attributes = kAllAttributes, const BoundsCheck* check = nullptr);

// The attribute planes of a triangle whose vertices v (in the winding
// SetupTriangle gives them) snap to X, Y (sub-pixel units), about the pixel
// (originX, originY); SetupTriangle's own step, for callers that find the
// edges and bounds themselves. False when a used plane is not finite.
bool SetupPlanes(const Vertex* const v[3], const int64_t X[3], const int64_t Y[3], int originX,
                 int originY, unsigned attributes, Plane* planes, bool* tmuOowIsOow);

inline float EvalPlane(const Plane& p, float fx, float fy) {
  float rowBase = p.c + p.dy * fy;
  return rowBase + p.dx * fx;
}

// Sample point of pixel column/row p, in sub-pixel units.
inline int64_t SampleCoord(int p) { return static_cast<int64_t>(p) * kSubPixel + kSubPixel / 2; }

inline bool InsideEdge(const Edge& e, int64_t sx, int64_t sy) {
  return e.ex * (sy - e.y0) - e.ey * (sx - e.x0) >= e.bias;
}

// The W depth format (see DepthFromW), inline for the inner loops.
inline uint16_t DepthFromWInline(float w) {
  if (!(w >= 1.0f)) return 0;
  if (w >= 65536.0f) return 0xFFFF;
  uint32_t bits;
  std::memcpy(&bits, &w, sizeof bits);
  return static_cast<uint16_t>((((bits >> 23) - 127) << 12) | ((bits >> 11) & 0xFFF));
}

// 1/w for a plane value; a value that is not positive is taken as farthest.
inline float Reciprocal(float oow) { return oow > 0.0f ? 1.0f / oow : 65536.0f; }

// Texture coordinates are clamped before they become integers (NaN goes to
// the low end), so wild values wrap somewhere instead of overflowing.
inline constexpr float kCoordLimit = 4194304.0f;
inline float ClampCoord(float v) {
  if (!(v >= -kCoordLimit)) v = -kCoordLimit;
  if (v > kCoordLimit) v = kCoordLimit;
  return v;
}

// What the opaque state's scan of a triangle's bounds for its first row
// with a free pixel has learnt of the depth buffer: for each row, the
// aligned 64-pixel pieces that held no pixel of the free value when the
// scan last read them whole, so that later scans pass them by without
// reading their depths (most pieces a frame's later layers' bounds cover
// were filled by the earlier ones). A row's record holds only for the
// generation it was made in: the card starts a new one for the opaque draws
// after anything else may have written depth (a clear, another state's
// depth writes, a write through MutableDepthBuffer) or when the free value
// changes. Within one generation a taken piece stays taken, as the opaque
// state writes over free pixels only. A row is written only by the thread
// drawing its band.
inline constexpr int kDepthPiece = 64;
inline constexpr int kDepthPiecesPerRow = kScreenWidth / kDepthPiece;
static_assert(kScreenWidth % kDepthPiece == 0 && kDepthPiecesPerRow < 32);
struct TakenPieces {
  // generation << kDepthPiecesPerRow | a bit per taken piece (bit 0: x 0-63)
  uint64_t rows[kScreenHeight] = {};
};

// What drawing needs from the card: buffers and state. The palette and the
// fog table are given apart from the state so that queued drawing can read
// copies while the card's own tables change.
struct Target {
  uint32_t* color = nullptr;  // kScreenWidth x kScreenHeight
  uint16_t* depth = nullptr;
  const RenderState* state = nullptr;
  const uint32_t* palette = nullptr;
  const uint8_t* fogTable = nullptr;
  const uint8_t* textureMemory = nullptr;
  // The selected texture in palette colours (see ExpandTexture), followed
  // by its row pairs and keyed cells (see ExpandedTextureEntries), or null;
  // only a speed-up, the pixels are the same without it.
  const uint32_t* expandedTexture = nullptr;
  // The opaque state's record of taken pieces and the generation its draw
  // reads it in (see TakenPieces); null for other states and where none is
  // kept.
  TakenPieces* taken = nullptr;
  uint64_t takenGeneration = 0;
};

// Writes a texture's palette colours row by row, each row followed by its
// first texel again: (width + 1) x height entries.
void ExpandTexture(const uint8_t* texels, int width, int height, const uint32_t* palette,
                   uint32_t* out);

// From an expanded texture, its row pairs: for each row y and each of its
// width + 1 entries x, the entry and the one below it (row y + 1, the first
// row again after the last), so that the four texels a bilinear pixel reads
// are four adjacent entries: (x, y) (x, y + 1) (x + 1, y) (x + 1, y + 1).
// 2 (width + 1) x height entries.
void ExpandRowPairs(const uint32_t* expanded, int width, int height, uint32_t* out);

// From a texture's row pairs, which of its texel cells are keyed: cell
// (x, y) is set where all four texels a bilinear pixel there reads, (x, y)
// (x, y + 1) (x + 1, y) (x + 1, y + 1), are the key (compared whole, as the
// filter's own key test compares them). Entry 0 holds the key; then each
// row's cells in kKeyedCellRowWords entries (256 bits, the widest
// texture's), bit x % 32 of entry x / 32 for cell x.
inline constexpr size_t kKeyedCellRowWords = 8;
inline size_t KeyedCellEntries(int height) { return 1 + kKeyedCellRowWords * size_t(height); }
void MarkKeyedCells(const uint32_t* rowPairs, int width, int height, uint32_t key, uint32_t* out);

// The card keeps a texture's row pairs right after its expanded colours,
// and its keyed cells after them, in one block of this many entries
// (Target::expandedTexture points at it).
inline size_t ExpandedTextureEntries(int width, int height) {
  return size_t(3) * size_t(width + 1) * size_t(height) + KeyedCellEntries(height);
}
// The places in that block, as const as the block given (the card writes
// them, the rasteriser reads them).
template <class Entry>
Entry* RowPairsOfExpanded(Entry* expanded, int width, int height) {
  return expanded + size_t(width + 1) * size_t(height);
}
template <class Entry>
Entry* KeyedCellsOfExpanded(Entry* expanded, int width, int height) {
  return expanded + size_t(3) * size_t(width + 1) * size_t(height);
}

// Everything the fast rasteriser folds out of the render state for one
// triangle; the pointers must stay valid until the triangle is drawn.
struct SpanParams {
  uint32_t constantColor = 0;  // the colour when the path is constant
  int sf = 255, df = 0;        // blend factors, alpha being per triangle
  uint32_t chroma = 0;
  CompareFunction compare = CompareFunction::kAlways;
  uint32_t biasValue = 0;
  int bias = 0;
  bool depthWrite = false;
  const uint8_t* texels = nullptr;
  const uint32_t* palette = nullptr;
  int widthMask = 0, heightMask = 0, widthShift = 0;
  float scale = 1.0f;
  uint32_t fogColor = 0;
  const uint8_t* fogTable = nullptr;
  const uint32_t* expanded = nullptr;  // see Target::expandedTexture
  int64_t spanStepQ[3] = {};  // floor(ex x 16 / |ey|) of each edge (0 for level ones)
  TakenPieces* taken = nullptr;  // see Target::taken
  uint64_t takenGeneration = 0;
};

// A triangle set up and bound to its inner loop, ready to be drawn a band
// of rows at a time (on any thread). Rows are independent: drawing rows
// [a, b] then [b + 1, c] gives the pixels of drawing [a, c] at once.
struct PreparedTriangle {
  using DrawRowsFn = void (*)(uint32_t* color, uint16_t* depth, const Setup& setup,
                              const SpanParams& params, int firstRow, int lastRow);
  Setup setup;
  SpanParams params;
  DrawRowsFn drawRows = nullptr;
};

// False when the triangle draws nothing.
bool PrepareTriangleFast(const Target& target, const Vertex& a, const Vertex& b, const Vertex& c,
                         PreparedTriangle* out);

// The part of PrepareTriangleFast that depends only on the target (state,
// tables, texture), made once for the many triangles drawn under one state;
// PrepareTriangle adds a triangle's own. The two give what
// PrepareTriangleFast gives.
struct PreparedState {
  enum class Colour : uint8_t { kFixed, kIterated, kTextured };
  SpanParams params;  // all but the triangle's own fields
  unsigned attributes = 0;
  Colour colour = Colour::kFixed;
  bool drawsNothing = false;
  bool chroma = false;
  bool biasEqual = false;  // the opaque state's test: stored depth equal to the bias
  // kFixed: [0]. kIterated: [0] flat, [1] varying. kTextured: [0] point
  // sampled, [1] bilinear.
  PreparedTriangle::DrawRowsFn drawRows[2] = {};
  // The filter's choice (see ChooseFilter).
  TextureFilter minFilter = TextureFilter::kPointSampled;
  TextureFilter magFilter = TextureFilter::kPointSampled;
  float largerSide = 0.0f;
  const uint32_t* expanded = nullptr;  // for bilinear triangles
  // DrawSmallTriangle's kernel for the state, from the vertices on (see
  // there), or none.
  using SmallDrawFn = bool (*)(const PreparedState& state, const Vertex& a, const Vertex& b,
                               const Vertex& c, uint32_t* color, uint16_t* depth, int firstRow,
                               int lastRow);
  SmallDrawFn smallDraw = nullptr;
};
void PrepareState(const Target& target, PreparedState* out);
// `depth`, when given, is the depth buffer as its rows [firstRow, lastRow]
// (those the caller draws) stand: in the opaque state a narrow triangle
// whose pixels there are all taken is dropped before its planes are set up.
bool PrepareTriangle(const PreparedState& state, const Vertex& a, const Vertex& b,
                     const Vertex& c, PreparedTriangle* out, const uint16_t* depth = nullptr,
                     int firstRow = 0, int lastRow = kScreenHeight - 1);

// A small triangle set up and drawn in one pass, its rows [firstRow,
// lastRow] only: where the state has no fog and no blending, a whole-chunk
// depth test, one colour or a bilinear texture from its expanded copy, and
// the triangle is at most eight columns wide (and not far larger off
// screen). False, with nothing drawn, where it does not qualify: the caller
// then takes PrepareTriangle and DrawPreparedRows, which give the same
// pixels. True also when the triangle draws nothing.
bool DrawSmallTriangle(const PreparedState& state, const Vertex& a, const Vertex& b,
                       const Vertex& c, uint32_t* color, uint16_t* depth, int firstRow,
                       int lastRow);

// The rows [first, last] a triangle's pixels can lie in, as SetupTriangle
// bounds them; false when it has none on the screen (or a NaN position).
bool TriangleRows(const Vertex& a, const Vertex& b, const Vertex& c, int* first, int* last);
inline void DrawPreparedRows(const PreparedTriangle& t, uint32_t* color, uint16_t* depth,
                             int firstRow, int lastRow) {
  t.drawRows(color, depth, t.setup, t.params, firstRow, lastRow);
}

// A clear's rows, in whole vectors (the compiler leaves std::fill's loop
// scalar at this optimisation level).
void FillColor(uint32_t* out, size_t count, uint32_t value);
void FillDepth(uint16_t* out, size_t count, uint16_t value);

void DrawTriangleFast(const Target& target, const Vertex& a, const Vertex& b, const Vertex& c);
void DrawTriangleReference(const Target& target, const Vertex& a, const Vertex& b,
                           const Vertex& c);

// The filter of a triangle: with one level of detail, minification and
// magnification are told apart once per triangle, by the texel step across
// one pixel at its first pixel.
TextureFilter ChooseFilter(const Setup& setup, const RenderState& state);
// The same from the state's filters and its texture's larger side.
TextureFilter ChooseFilter(const Setup& setup, TextureFilter minFilter, TextureFilter magFilter,
                           float largerSide);

// The fast rasteriser uses the widest vector unit the processor has; tests
// hold it to a narrower one to compare those paths too.
enum class SimdLimit : int { kBaseline = 0, kAvx2 = 1, kWidest = 2 };  // baseline: SSE2
void SetSimdLimit(SimdLimit limit);
SimdLimit GetSimdLimit();

// Shared pixel rules, tested directly.
inline bool DepthPasses(CompareFunction function, uint32_t incoming, uint32_t stored) {
  switch (function) {
    case CompareFunction::kNever: return false;
    case CompareFunction::kLess: return incoming < stored;
    case CompareFunction::kEqual: return incoming == stored;
    case CompareFunction::kLessEqual: return incoming <= stored;
    case CompareFunction::kGreater: return incoming > stored;
    case CompareFunction::kNotEqual: return incoming != stored;
    case CompareFunction::kGreaterEqual: return incoming >= stored;
    case CompareFunction::kAlways: return true;
  }
  return false;
}

}  // namespace platform::card::detail
