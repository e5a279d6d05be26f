// Card texture memory of texture unit 0 and the card-pixel cache of span
// textures: reducing textures the card cannot take or that are large for it,
// building plain pixel buffers from row spans, bump allocation of card memory
// with reuse of freed blocks by exact texel count in 45 size classes (no
// texture straddles the 2 MB line), download, re-download and release, and the
// least-recently-used list that bounds the texels of expanded span textures.
// The card back end resets the memory when the card is (re)opened. Main
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/card/card.h"

namespace render {

class Texture;
class SparseTexture;

inline constexpr int kCardMemorySizeClasses = 45;
// A texture never straddles this card address.
inline constexpr uint32_t kCardMemoryBoundary = 0x200000;
// Texels of expanded span textures the cache keeps before it evicts.
inline constexpr int32_t kTextureCacheBudget = 700000;
// The largest side the card takes.
inline constexpr int32_t kCardMaxSide = 256;

struct FreeCardBlock {
  int32_t texels = 0;
  uint32_t address = 0;
};

struct CardMemorySizeClass {
  int32_t texels = 0;                 // 0 = not yet given a size
  std::vector<FreeCardBlock> blocks;  // the list; the head is the back
};

struct CardMemoryState {
  uint32_t nextAddress = 0;  // CardTextureNextAddress
  uint32_t topAddress = 0;   // CardTextureTopAddress
  CardMemorySizeClass classes[kCardMemorySizeClasses];
};

CardMemoryState& GetCardMemory();
// Deletes every free block of every size class (sizes stay).
void FreeCardMemoryLists();
// Every class back to no size and no blocks; allocation starts at `lowest`.
void ResetCardMemory(uint32_t lowest, uint32_t highest);

// One texture's place on the card, owned by the texture. The first fields
// form the description the card's download and source calls take.
struct CardTextureRecord {
  platform::card::TexInfo info;  // both LODs, aspect, 8-bit palettised, pixels
  int32_t texels = 0;
  uint32_t address = 0;
};

// Gives the texture a card block and downloads its pixels: 1, or 0 when the
// card cannot take it (a side above 256 or not a power of two, an aspect
// beyond 8, logged with the name) or its memory is used up (not logged).
int DownloadTexture(Texture* texture);
// New pixels into the same block; nothing without a record or pixels.
void RedownloadTexture(CardTextureRecord* record, const uint8_t* pixels);
// Releases the texture's block for reuse.
void EvictTextureFromCard(Texture* texture);
// Files the record's block in the size class of its texel count (the first
// class of no size takes it; with all 45 taken by other sizes the block is
// logged and lost) and deletes the record.
void FreeCardTextureMemory(CardTextureRecord* record);

// How far a scalable texture is reduced for the card: the steps (both 1 when
// nothing changes) and, as a side effect, its scale factors.
void ComputeCardReduction(Texture* texture, int* stepX, int* stepY);
// Replaces *pixels (width x height bytes) by every stepX-th column of every
// stepY-th row; newBytes is the reduced size. Buffers come from the arena.
void DownsampleTexels(Texture* texture, uint8_t** pixels, int stepX, int stepY, int32_t newBytes);
// Builds a span texture's card pixels (reduced as above) while it has none.
void ExpandTextureForCard(SparseTexture* texture);
// Undoes the expansion and reduction while it holds card pixels.
void RestoreTextureScale(SparseTexture* texture);

// The card-pixel cache.
void InitTextureCache();
// Makes a listed texture the most recent; lists a new one, first evicting the
// least recent textures of its width while the budget would be exceeded.
void TouchCachedTexture(SparseTexture* texture);
void RemoveCachedTexture(SparseTexture* texture);
// Texels the cache counts now.
int32_t TextureCacheTotal();
int32_t TextureCacheCount();

}  // namespace render
