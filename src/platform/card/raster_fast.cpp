// The fast rasteriser: exact span ends per row from the edge functions, then
// one inner loop specialised per combination of colour path, depth mode,
// fog, blending and chroma key. Per-triangle constants (flat colour, alpha,
// blend factors) are folded before the loop; the opaque depth state tests
// the stored depth before anything is shaded, so covered pixels cost one
// load. Results equal the reference rasteriser's bit for bit.
#include <algorithm>

#include "platform/card/detail/raster.h"

namespace platform::card::detail {

namespace {

enum ColorPath { kPathConstant, kPathIterated, kPathPoint, kPathBilinear };
enum DepthPath { kDepthOff, kDepthOwn, kDepthBias };

struct Params {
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
};

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Columns of row py inside all three edges, as [lo, hi]; false when none.
bool RowSpan(const Setup& s, int py, int* lo, int* hi) {
  int64_t sy = SampleCoord(py);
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

inline int FastFloor(float v) {
  v = ClampCoord(v);
  int i = static_cast<int>(v);
  return i - (v < static_cast<float>(i) ? 1 : 0);
}

inline int ClampColor(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<int>(v);
}

inline uint32_t LerpPacked(uint32_t a, uint32_t b, uint32_t f) {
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

template <int kPath, int kDepth, bool kFog, bool kBlend, bool kChroma>
void Spans(const Target& t, const Setup& s, const Params& p) {
  const Plane& pOow = s.planes[kOow];
  const Plane& pQ = s.planes[kTmuOow];
  const Plane& pS = s.planes[kSow];
  const Plane& pT = s.planes[kTow];
  const Plane& pR = s.planes[kRed];
  const Plane& pG = s.planes[kGreen];
  const Plane& pB = s.planes[kBlue];
  const bool sameQ = s.tmuOowIsOow;
  for (int py = s.minY; py <= s.maxY; ++py) {
    int lo, hi;
    if (!RowSpan(s, py, &lo, &hi)) continue;
    const float fy = static_cast<float>(py - s.originY);
    const float oowBase = pOow.c + pOow.dy * fy;
    const float qBase = pQ.c + pQ.dy * fy;
    const float sBase = pS.c + pS.dy * fy;
    const float tBase = pT.c + pT.dy * fy;
    const float rBase = pR.c + pR.dy * fy;
    const float gBase = pG.c + pG.dy * fy;
    const float bBase = pB.c + pB.dy * fy;
    uint32_t* color = t.color + size_t(py) * kScreenWidth;
    uint16_t* depth = t.depth + size_t(py) * kScreenWidth;
    float fx = static_cast<float>(lo - s.originX);
    for (int px = lo; px <= hi; ++px, fx += 1.0f) {
      if constexpr (kDepth == kDepthBias) {
        if (!DepthPasses(p.compare, p.biasValue, depth[px])) continue;
      }
      float w = 0.0f;
      uint32_t own = 0;
      if constexpr (kDepth != kDepthOff || kFog) {
        w = Reciprocal(oowBase + pOow.dx * fx);
      }
      if constexpr (kDepth == kDepthOwn) {
        own = DepthFromWInline(w);
        int biased = int(own) + p.bias;
        own = uint32_t(biased < 0 ? 0 : biased > 0xFFFF ? 0xFFFF : biased);
        if (!DepthPasses(p.compare, own, depth[px])) continue;
      }
      uint32_t c;
      if constexpr (kPath == kPathConstant) {
        c = p.constantColor;
      } else if constexpr (kPath == kPathIterated) {
        c = uint32_t(ClampColor(rBase + pR.dx * fx)) << 16 |
            uint32_t(ClampColor(gBase + pG.dx * fx)) << 8 |
            uint32_t(ClampColor(bBase + pB.dx * fx));
      } else {
        float q;
        if constexpr (kDepth != kDepthOff || kFog) {
          q = sameQ ? w : Reciprocal(qBase + pQ.dx * fx);
        } else {
          q = Reciprocal(qBase + pQ.dx * fx);
        }
        float u = ((sBase + pS.dx * fx) * q) * p.scale;
        float v = ((tBase + pT.dx * fx) * q) * p.scale;
        if constexpr (kPath == kPathPoint) {
          int x = FastFloor(u) & p.widthMask;
          int y = FastFloor(v) & p.heightMask;
          c = p.palette[p.texels[(y << p.widthShift) + x]];
        } else {
          int fu = FastFloor((u - 0.5f) * 256.0f);
          int fv = FastFloor((v - 0.5f) * 256.0f);
          int x0 = (fu >> 8) & p.widthMask, x1 = ((fu >> 8) + 1) & p.widthMask;
          int y0 = ((fv >> 8) & p.heightMask) << p.widthShift;
          int y1 = (((fv >> 8) + 1) & p.heightMask) << p.widthShift;
          const uint8_t* tx = p.texels;
          const uint32_t* pal = p.palette;
          uint32_t top = LerpPacked(pal[tx[y0 + x0]], pal[tx[y0 + x1]], uint32_t(fu & 255));
          uint32_t bottom = LerpPacked(pal[tx[y1 + x0]], pal[tx[y1 + x1]], uint32_t(fu & 255));
          c = LerpPacked(top, bottom, uint32_t(fv & 255));
        }
      }
      if constexpr (kChroma) {
        if (c == p.chroma) continue;
      }
      if constexpr (kDepth == kDepthBias) {
        if (p.depthWrite) depth[px] = DepthFromWInline(w);
      } else if constexpr (kDepth == kDepthOwn) {
        if (p.depthWrite) depth[px] = uint16_t(own);
      }
      if constexpr (kFog) {
        int f = FogAmountForW(p.fogTable, w);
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

using SpanFn = void (*)(const Target&, const Setup&, const Params&);

template <int kPath, int kDepth, bool kFog, bool kBlend>
SpanFn PickChroma(bool chroma) {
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

void DrawTriangleFast(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) {
  Setup s;
  if (!SetupTriangle(a, b, c, &s)) return;
  const RenderState& st = *t.state;
  Params p;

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
  int path = kPathConstant;
  switch (source) {
    case kZeroSource: p.constantColor = 0; break;
    case kConstantSource: p.constantColor = st.constantColor & 0xFFFFFF; break;
    case kIteratedSource: {
      const Plane* rgb = &s.planes[kRed];
      bool flat = true;
      for (int i = 0; i < 3; ++i) flat = flat && rgb[i].dx == 0.0f && rgb[i].dy == 0.0f;
      if (flat) {
        p.constantColor = uint32_t(ClampColor(rgb[0].c)) << 16 |
                          uint32_t(ClampColor(rgb[1].c)) << 8 | uint32_t(ClampColor(rgb[2].c));
      } else {
        path = kPathIterated;
      }
      break;
    }
    case kTextureSource:
      if (st.textureValid && st.texFunction == TexFunction::kLocal) {
        path = ChooseFilter(s, st) == TextureFilter::kBilinear ? kPathBilinear : kPathPoint;
        p.texels = t.textureMemory + st.textureAddress;
        p.palette = t.palette;
        p.widthMask = st.textureWidth - 1;
        p.heightMask = st.textureHeight - 1;
        p.widthShift = Log2(st.textureWidth);
        p.scale = static_cast<float>(std::max(st.textureWidth, st.textureHeight)) / 256.0f;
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
  bool blend = !(p.sf == 255 && p.df == 0);

  bool chroma = st.chromaKey;
  p.chroma = st.chromaValue & 0xFFFFFF;
  if (chroma && path == kPathConstant && p.constantColor == p.chroma) return;
  if (path == kPathConstant) chroma = false;

  int depth = kDepthOff;
  if (st.depthMode == DepthBuffering::kWBuffer) depth = kDepthOwn;
  if (st.depthMode == DepthBuffering::kWBufferCompareToBias) depth = kDepthBias;
  p.compare = st.depthFunction;
  p.biasValue = uint32_t(uint16_t(st.depthBias));
  p.bias = st.depthBias;
  p.depthWrite = st.depthMask;
  if (depth == kDepthBias && p.compare == CompareFunction::kNever) return;

  bool fog = st.fogMode == Fog::kWithTable;
  p.fogColor = st.fogColor & 0xFFFFFF;
  p.fogTable = st.fogTable.data();

  Pick(path, depth, fog, blend, chroma)(t, s, p);
}

}  // namespace platform::card::detail
