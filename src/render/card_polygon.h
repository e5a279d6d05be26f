// One polygon on the card: the polygon being drawn, the card's vertex array
// for it, texture residency (span and generated textures are expanded, cached
// and downloaded when first drawn), vertex set-up, the combine and chroma-key
// state, and the draw call. The 3-D view fills the vertices and hands over.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/card/card.h"

namespace world {
struct PolyFragment;
}

namespace render {

inline constexpr int kMaxCardVertices = 36;
// Drawn for a textured surface whose texture is not on the card.
inline constexpr uint8_t kMissingTextureColor[3] = {255, 0, 255};
// 1/w = kCardOowScale / view z.
inline constexpr float kCardOowScale = 1.0f;
// Screen positions are snapped to 1/16 pixel.
inline constexpr float kSubPixelSnap = 16.0f;

// Per vertex, as the view fills them: the screen position relative to the
// view, the view-space z, and the texture coordinates.
struct CardVertexInput {
  float x = 0, y = 0;
  float z = 1;
  float u = 0, v = 0;
};

struct CardPolygon {
  world::PolyFragment* current = nullptr;  // CurrentDrawPolygon
  int count = 0;
  CardVertexInput in[kMaxCardVertices];
  platform::card::Vertex vertices[kMaxCardVertices];  // CardVertices
};

CardPolygon& GetCardPolygon();
void SetCurrentDrawPolygon(world::PolyFragment* fragment);
// Draws GetCardPolygon() with the current polygon's surface.
void DrawCardPolygon();

}  // namespace render
