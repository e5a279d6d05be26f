// Drawing one polygon on the card.
#include "render/card_polygon.h"

#include "core/class_registry.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "world/poly_fragment.h"
#include "world/polygon.h"

namespace render {

namespace card = platform::card;

// Turns the current polygon into one draw call, with its state kept in a single shared record.
// SetCurrentDrawPolygon names the fragment whose surface is used, the view fills count and in, and
// DrawCardPolygon reads both. Drawing first settles whether a texture is on the card, because that
// decides the vertex fields, the combine mode and the chroma key alike.
CardPolygon& GetCardPolygon() {
  static CardPolygon polygon;
  return polygon;
}

void SetCurrentDrawPolygon(world::PolyFragment* fragment) { GetCardPolygon().current = fragment; }

namespace {

// Span and generated textures get their card pixels, their place in the
// card-pixel cache and a card block when first drawn; plain and animated
// textures were put on the card when they were loaded.
Texture* ResidentTexture(core::NamedNode* node) {
  if (!node || !core::ClassRegistry::IsKindOf(node, kTextureClassId)) return nullptr;
  auto* t = static_cast<Texture*>(node);
  const bool span = core::ClassRegistry::IsExactly(t, kSparseTextureClassId);
  const bool generated = core::ClassRegistry::IsExactly(t, kGenTextureClassId);
  // With no card record yet, the order matters: a generated texture makes its content first,
  // pixels are expanded only if absent, and the download comes last because it needs them.
  if (!t->CardRecord() && (span || generated)) {
    auto* s = static_cast<SparseTexture*>(t);
    if (generated) static_cast<GenTexture*>(t)->Generate();
    if (!s->Pixels()) ExpandTextureForCard(s);
    TouchCachedTexture(s);
    DownloadTexture(s);
  }
  if (core::ClassRegistry::IsKindOf(t, kSparseTextureClassId)) TouchCachedTexture(static_cast<SparseTexture*>(t));
  // A download that left no record gives null here, so the caller falls back to the flat
  // missing-texture colour.
  return t->CardRecord() ? t : nullptr;
}

// The cast truncates: 10.47 becomes 167.52, then 167, then 10.4375. Callers clamp to zero or above
// first, so this rounds down.
float Snap(float v) { return static_cast<float>(static_cast<int32_t>(v * kSubPixelSnap)) / kSubPixelSnap; }

}  // namespace

void DrawCardPolygon() {
  CardPolygon& p = GetCardPolygon();
  if (!p.current || !p.current->source || p.count < 3) return;
  const world::Surface& surface = p.current->source->GetSurface();
  card::Card& c = RendererCard();
  Texture* texture = surface.IsTextured() ? ResidentTexture(surface.Texture()) : nullptr;
  uint8_t rgb[3] = {0, 0, 0};
  if (!texture) {
    if (surface.IsTextured()) {
      rgb[0] = kMissingTextureColor[0];
      rgb[1] = kMissingTextureColor[1];
      rgb[2] = kMissingTextureColor[2];
    } else {
      rgb[0] = surface.Colour()[0];
      rgb[1] = surface.Colour()[1];
      rgb[2] = surface.Colour()[2];
    }
  }
  float k = 1.0f;
  if (texture) {
    const int32_t larger = texture->Width() > texture->Height() ? texture->Width() : texture->Height();
    // Scales texture coordinates so the larger side spans 256: a 64 by 32 texture gives k = 4, and
    // u = 64 with a scale of 1 becomes 256. A size of zero is treated as 1 to avoid dividing by
    // it.
    k = 256.0f / static_cast<float>(larger > 0 ? larger : 1);
  }
  const float left = static_cast<float>(ViewLeft()), top = static_cast<float>(ViewTop());
  for (int i = 0; i < p.count; ++i) {
    const CardVertexInput& in = p.in[i];
    card::Vertex& v = p.vertices[i];
    float x = in.x + left, y = in.y + top;
    if (x < 0.0f) x = 0.0f;
    if (y < 0.0f) y = 0.0f;
    if (x > 639.0f) x = 639.0f;
    if (y > 479.0f) y = 479.0f;
    v.x = Snap(x);
    v.y = Snap(y);
    const float oow = kCardOowScale / in.z;
    v.oow = oow;
    v.tmuOow = oow;
    if (texture) {
      // Multiplied by 1/w because only u/w and v/w vary linearly across the screen, which keeps
      // the texture in perspective.
      v.sow = in.u * texture->ScaleU() * k * oow;
      v.tow = in.v * texture->ScaleV() * k * oow;
    } else {
      v.r = rgb[0];
      v.g = rgb[1];
      v.b = rgb[2];
    }
  }
  if (!texture) {
    c.ColorCombine(card::CombineFunction::kLocal, card::CombineFactor::kZero, card::CombineLocal::kIterated,
                   card::CombineOther::kConstant, false);
  } else {
    c.ColorCombine(card::CombineFunction::kScaleOther, card::CombineFactor::kOne, card::CombineLocal::kConstant,
                   card::CombineOther::kTexture, false);
    c.TexCombineFunction(0, card::TexFunction::kDecal);
    c.TexSource(0, texture->CardRecord()->address, card::kMipMapLevelsBoth, texture->CardRecord()->info);
    // A fill colour of -1 means the texture has no transparent colour, so keying is turned off.
    if (texture->FillColor() != -1) {
      c.ChromakeyMode(true);
      c.ChromakeyValue(SetChromaKeyEntry(texture->FillColor()));
    } else {
      c.ChromakeyMode(false);
      SetChromaKeyEntry(std::nullopt);
    }
    c.TexCombine(0, card::TexFunction::kLocal, card::CombineFactor::kOne, card::CombineFunction::kZero,
                 card::CombineFactor::kZero, false, false);
  }
  c.DrawPolygonVertexList(p.count, p.vertices);
}

}  // namespace render
