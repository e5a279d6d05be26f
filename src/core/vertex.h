// The point record of meshes and model objects: a position, the frame stamp of
// its last transform, a second position and two floats for its owner.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace core {

// Nine 32-bit words in this order.
struct Vertex {
  Vec3 position;
  int32_t stamp;  // -1: not transformed in any frame yet
  Vec3 second;    // view-space position in meshes, local position in model points
  float aux[2];   // owner's use

  // Sets only the stamp: owners fill the positions themselves.
  Vertex() : stamp(-1) {}
  // Copies all nine words.
  Vertex& Assign(const Vertex& w) {
    *this = w;
    return *this;
  }
};

static_assert(sizeof(Vertex) == 36, "Vertex is nine 32-bit words");

}  // namespace core
