// Card texture memory state.
#include "render/texture_memory.h"

namespace render {

CardMemoryState& GetCardMemory() {
  static CardMemoryState state;
  return state;
}

void FreeCardMemoryLists() {
  for (auto& c : GetCardMemory().classes) c.blocks.clear();
}

void ResetCardMemory(uint32_t lowest, uint32_t highest) {
  CardMemoryState& m = GetCardMemory();
  for (auto& c : m.classes) {
    c.texels = 0;
    c.blocks.clear();
  }
  m.nextAddress = lowest;
  m.topAddress = highest;
}

}  // namespace render
