// The span pictures that sprites draw, made from a plain grid of texels: the
// sample's effect, debris and shot looks are drawn as grids first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {
class SparseTexture;
}

namespace sample {

// A picture of 2^log2Width x 2^log2Height texels given row by row (row 0 on
// top, texel 0 clear), centred on the sprite's point; each row keeps the
// texels from its first set one to its last.
render::SparseTexture* MakeSpanPicture(const std::string& name, int log2Width, int log2Height,
                                       const std::vector<uint8_t>& texels, int32_t frameDuration);

}  // namespace sample
