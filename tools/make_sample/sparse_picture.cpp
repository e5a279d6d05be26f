// Plain grids of texels turned into the sparse pictures sprites show.
#include "sparse_picture.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory_arena.h"
#include "core/stream.h"
#include "render/sprite_set.h"
#include "render/texture.h"

namespace sample {

// Rows are trimmed of fill at both ends and packed into one buffer that the texture adopts, and a
// finished sprite table goes to disk through a stream. The grid carries no length, so texels must
// hold all w * h bytes.
render::SparseTexture* SparsePicture(const std::string& name, int log2Width, int log2Height, const uint8_t* texels,
                                     uint8_t fill, int32_t frameDuration) {
  const int w = 1 << log2Width, h = 1 << log2Height;
  auto* t = new render::SparseTexture();
  t->SetName(name.c_str());
  t->SetSize(log2Width, log2Height);
  t->SetFillColor(fill);
  t->SetExtents(h / 2, w / 2, h / 2, w / 2);
  t->SetFrameDuration(frameDuration);
  t->AllocateRowSpans();
  std::vector<uint8_t> spans;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = texels + static_cast<size_t>(y) * static_cast<size_t>(w);
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
      if (row[x] == fill) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) {
      // All fill colour: the span starts past the row's end.
      t->SetRowStart(y, w);
      // Start w and trailing 0 leave w - w - 0 = 0 texels, so the offset of such a row points at
      // nothing of its own.
      t->SetRowTrailing(y, 0);
      t->SetRowOffset(y, 0);
      continue;
    }
    t->SetRowStart(y, first);
    t->SetRowTrailing(y, w - 1 - last);
    // The offset is the packed size before this row is appended: after rows of 5 and 3 texels the
    // next one starts at 8.
    t->SetRowOffset(y, static_cast<int32_t>(spans.size()));
    spans.insert(spans.end(), row + first, row + last + 1);
  }
  // An all-fill picture still gets a one-byte buffer, with a texel count of 0.
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(spans.empty() ? 1 : spans.size()));
  if (!spans.empty()) std::memcpy(buffer, spans.data(), spans.size());
  t->SetSpanTexelCount(static_cast<int32_t>(spans.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

bool WriteSpriteSetFile(const std::string& dir, const char* name, render::SpriteSequenceTable& table) {
  char file[64];
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, name);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + file).c_str())) return false;
  s.WriteObject(&table);
  // Success is taken from the close, after the table has been written.
  return s.CloseWrite();
}

}  // namespace sample
