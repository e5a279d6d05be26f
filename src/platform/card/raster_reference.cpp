// The slow reference rasteriser: every pixel of the bounding box is tested
// against the three edges and shaded from scratch, one step after another,
// as the card's pipeline describes it. Kept simple on purpose; the fast
// rasteriser must give the same pixels.
#include <algorithm>
#include <cmath>

#include "platform/card/detail/raster.h"

namespace platform::card::detail {

namespace {

// DrawTriangleReference sets a triangle up once, then carries each covered pixel through
// interpolation, texturing, colour and alpha selection, chroma key, depth, fog and blending. The
// order matters: a pixel dropped by the key or the depth test leaves the colour buffer untouched,
// and a keyed one leaves the depth buffer untouched too. The helpers work on integer channels from
// 0 to 255, so their rounding is part of the result. Nothing is kept between pixels except what is
// written to the target's colour and depth buffers.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb Unpack(uint32_t c) { return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)}; }
uint32_t Pack(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

// The negated test also sends NaN to 0, so the cast only meets values it can hold. Fractions are
// cut off: 254.9 gives 254.
int ClampColor(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<int>(v);
}

int FloorToInt(float v) { return static_cast<int>(std::floor(ClampCoord(v))); }

uint32_t Texel(const Target& t, int x, int y) {
  const RenderState& s = *t.state;
  // Masking wraps coordinates only for power-of-two sizes, which TextureSize produces. With width
  // 64, x = -1 becomes 63 and x = 64 becomes 0.
  x &= s.textureWidth - 1;
  y &= s.textureHeight - 1;
  uint32_t offset = s.textureAddress + uint32_t(y) * uint32_t(s.textureWidth) + uint32_t(x);
  return t.palette[t.textureMemory[offset]];
}

// The weight f runs from 0 to 255 out of 256, so f = 0 gives a exactly but b is never reached in
// full. Lerp8(0, 255, 64) is 16320 >> 8 = 63.
int Lerp8(int a, int b, int f) { return (a * (256 - f) + b * f) >> 8; }

Rgb SampleTexture(const Target& t, float u, float v, bool bilinear) {
  if (!bilinear) return Unpack(Texel(t, FloorToInt(u), FloorToInt(v)));
  // Texel centres lie at half coordinates, hence the 0.5; the rest is fixed point with 8 fraction
  // bits. u = 2.75 gives 576, so x = 2 and wx = 64, a quarter of the way to texel 3. u = 0.25
  // gives -64, so x = -1 and wx = 192, and Texel wraps the -1.
  int fu = FloorToInt((u - 0.5f) * 256.0f);
  int fv = FloorToInt((v - 0.5f) * 256.0f);
  int x = fu >> 8, y = fv >> 8;
  int wx = fu & 255, wy = fv & 255;
  Rgb c00 = Unpack(Texel(t, x, y)), c10 = Unpack(Texel(t, x + 1, y));
  Rgb c01 = Unpack(Texel(t, x, y + 1)), c11 = Unpack(Texel(t, x + 1, y + 1));
  Rgb out;
  out.r = Lerp8(Lerp8(c00.r, c10.r, wx), Lerp8(c01.r, c11.r, wx), wy);
  out.g = Lerp8(Lerp8(c00.g, c10.g, wx), Lerp8(c01.g, c11.g, wx), wy);
  out.b = Lerp8(Lerp8(c00.b, c10.b, wx), Lerp8(c01.b, c11.b, wx), wy);
  return out;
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

int BlendChannel(int src, int dst, int sf, int df) {
  // Adding 127 rounds the division by 255 to nearest. The cap is needed because two factors can
  // sum to more than 255: 200 and 100, both at kOne, would give 300.
  return std::min(255, (src * sf + dst * df + 127) / 255);
}

}  // namespace

void DrawTriangleReference(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) {
  Setup s;
  const RenderState& st = *t.state;
  if (!SetupTriangle(a, b, c, &s, UsedAttributes(st))) return;
  for (int py = s.minY; py <= s.maxY; ++py) {
    for (int px = s.minX; px <= s.maxX; ++px) {
      int64_t sx = SampleCoord(px), sy = SampleCoord(py);
      if (!InsideEdge(s.edges[0], sx, sy) || !InsideEdge(s.edges[1], sx, sy) ||
          !InsideEdge(s.edges[2], sx, sy)) {
        continue;
      }
      // The planes hold their constant at the centre of pixel (originX, originY), so they must be
      // evaluated with offsets from that pixel, not with screen coordinates.
      float fx = static_cast<float>(px - s.originX);
      float fy = static_cast<float>(py - s.originY);
      float oow = EvalPlane(s.planes[kOow], fx, fy);
      float w = Reciprocal(oow);

      // Colour sources.
      Rgb iterated{ClampColor(EvalPlane(s.planes[kRed], fx, fy)),
                   ClampColor(EvalPlane(s.planes[kGreen], fx, fy)),
                   ClampColor(EvalPlane(s.planes[kBlue], fx, fy))};
      Rgb constant = Unpack(st.constantColor);
      // Stays black when the state asks for a texture but none is valid or the texture function is
      // not kLocal.
      Rgb texture;
      bool needTexture = st.colorFunction == CombineFunction::kScaleOther &&
                         st.colorOther == CombineOther::kTexture;
      if (needTexture && st.textureValid && st.texFunction == TexFunction::kLocal) {
        float tmuOow = EvalPlane(s.planes[kTmuOow], fx, fy);
        float q = Reciprocal(tmuOow);
        float larger = static_cast<float>(std::max(st.textureWidth, st.textureHeight));
        // Texture coordinates span 256 along the larger side whatever the real size. For a 64 x 32
        // texture the scale is 0.25, so 256 maps to texel 64.
        float scale = larger / 256.0f;
        float u = (EvalPlane(s.planes[kSow], fx, fy) * q) * scale;
        float v = (EvalPlane(s.planes[kTow], fx, fy) * q) * scale;
        texture = SampleTexture(t, u, v, ChooseFilter(s, st) == TextureFilter::kBilinear);
      }

      Rgb local = st.colorLocal == CombineLocal::kIterated ? iterated : constant;
      Rgb other = st.colorOther == CombineOther::kIterated  ? iterated
                  : st.colorOther == CombineOther::kTexture ? texture
                                                            : constant;
      Rgb color;
      if (st.colorFunction == CombineFunction::kLocal) {
        color = local;
      } else if (st.colorFunction == CombineFunction::kScaleOther &&
                 st.colorFactor == CombineFactor::kOne) {
        color = other;
      }

      int constantAlpha = int(st.constantColor >> 24);
      auto alphaOf = [&](bool isLocal) {
        if (isLocal) return st.alphaLocal == CombineLocal::kConstant ? constantAlpha : 0;
        return st.alphaOther == CombineOther::kConstant  ? constantAlpha
               : st.alphaOther == CombineOther::kTexture ? 255
                                                         : 0;
      };
      int alpha = 0;
      if (st.alphaFunction == CombineFunction::kLocal) {
        alpha = alphaOf(true);
      } else if (st.alphaFunction == CombineFunction::kScaleOther &&
                 st.alphaFactor == CombineFactor::kOne) {
        alpha = alphaOf(false);
      }

      // The key is compared with the combined colour, after filtering but before fog. Pack leaves
      // the top byte zero, so the key's top byte is masked off.
      if (st.chromaKey && Pack(color) == (st.chromaValue & 0xFFFFFF)) continue;

      size_t index = size_t(py) * kScreenWidth + size_t(px);
      if (st.depthMode != DepthBuffering::kDisable) {
        uint32_t own = DepthFromW(w);
        if (st.depthMode == DepthBuffering::kWBuffer) {
          // Clamped so that a bias cannot wrap round the 16-bit range: 5 with a bias of -10
          // becomes 0, not a far depth.
          own = uint32_t(std::clamp<int>(int(own) + st.depthBias, 0, 0xFFFF));
        }
        // In kWBufferCompareToBias the bias itself, read as 16 bits, is what gets tested, while
        // the pixel's own depth is still what gets stored.
        uint32_t tested = st.depthMode == DepthBuffering::kWBufferCompareToBias
                              ? uint32_t(uint16_t(st.depthBias))
                              : own;
        if (!DepthPasses(st.depthFunction, tested, t.depth[index])) continue;
        if (st.depthMask) t.depth[index] = uint16_t(own);
      }

      if (st.fogMode == Fog::kWithTable) {
        int f = FogAmountForW(st.fogTable.data(), w);
        Rgb fog = Unpack(st.fogColor);
        // With f = 0 the rounding gives the colour back unchanged, and with f = 255 it gives
        // exactly the fog colour.
        color.r = (color.r * (255 - f) + fog.r * f + 127) / 255;
        color.g = (color.g * (255 - f) + fog.g * f + 127) / 255;
        color.b = (color.b * (255 - f) + fog.b * f + 127) / 255;
      }

      Rgb dst = Unpack(t.color[index]);
      int sf = BlendFactorValue(st.rgbSrc, alpha);
      int df = BlendFactorValue(st.rgbDst, alpha);
      Rgb out{BlendChannel(color.r, dst.r, sf, df), BlendChannel(color.g, dst.g, sf, df),
              BlendChannel(color.b, dst.b, sf, df)};
      t.color[index] = Pack(out);
    }
  }
}

}  // namespace platform::card::detail
