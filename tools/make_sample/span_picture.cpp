// Span pictures from texel grids (see span_picture.h).
#include "span_picture.h"

#include <cstring>

#include "core/memory_arena.h"
#include "render/texture.h"

namespace sample {

// Each row is scanned for its first and last non-zero texel, and these runs are packed end to end
// in one buffer, while the texture gets each run's start, trailing gap and offset.
render::SparseTexture* MakeSpanPicture(const std::string& name, int log2Width, int log2Height,
                                       const std::vector<uint8_t>& texels, int32_t frameDuration) {
  const int w = 1 << log2Width, h = 1 << log2Height;
  auto* t = new render::SparseTexture;
  t->SetName(name.c_str());
  t->SetFillColor(0);
  t->SetFrameDuration(frameDuration);
  t->SetExtents(h / 2, w / 2, h / 2, w / 2);
  t->SetSize(log2Width, log2Height);
  t->AllocateRowSpans();
  std::vector<uint8_t> kept;
  for (int y = 0; y < h; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y * w + x);
      // A grid shorter than w * h is accepted: the texels it lacks count as clear.
      if (i >= texels.size() || texels[i] == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    t->SetRowStart(y, first);
    // With w = 16 and set texels from 3 to 10, the start is 3, the gap 5, and 8 texels are kept.
    t->SetRowTrailing(y, w - 1 - last);
    t->SetRowOffset(y, static_cast<int32_t>(kept.size()));
    for (int x = first; x <= last; ++x) kept.push_back(texels[static_cast<size_t>(y * w + x)]);
  }
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(kept.empty() ? 1 : kept.size()));
  if (!kept.empty()) std::memcpy(buffer, kept.data(), kept.size());
  t->SetSpanTexelCount(static_cast<int32_t>(kept.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

}  // namespace sample
