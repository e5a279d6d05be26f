// Sprite pictures of the sample world: a sprite shows only sparse pictures
// (one span of texels per row over the fill colour), so the writers that draw
// a picture into a plain grid of texels turn it into one here.
#pragma once

#include <cstdint>
#include <string>

namespace render {
class SparseTexture;
class SpriteSequenceTable;
}

namespace sample {

// A sparse picture of 2^log2Width x 2^log2Height texels anchored at its
// middle: row y spans from its first to its last texel that differs from
// `fill` (texels between them keep their values). `texels` holds the rows
// top first. The caller owns the result (a sprite set adopts it).
render::SparseTexture* SparsePicture(const std::string& name, int log2Width, int log2Height, const uint8_t* texels,
                                     uint8_t fill, int32_t frameDuration);

// Writes the table as the sprite set `name` into dir (the sprite sets' file
// name pattern); false when the file cannot be written.
bool WriteSpriteSetFile(const std::string& dir, const char* name, render::SpriteSequenceTable& table);

}  // namespace sample
