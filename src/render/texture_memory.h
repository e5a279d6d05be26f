// Card texture memory of texture unit 0: the next free and top addresses and
// the 45 size classes of freed blocks kept for reuse by exact texel count.
// The card back end resets it when the card is (re)opened; the texture
// download code allocates from it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace render {

inline constexpr int kCardMemorySizeClasses = 45;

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

}  // namespace render
