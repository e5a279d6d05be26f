// Hostile sprite-set files: the input is a stream file read as one framed
// object (a sequence table or a compressed set, whose Huffman tree and
// blocks come from the file), then every query asked at and beyond its
// edges and every picture decoded and read. None may crash, hang or read out
// of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "render/sprite_set.h"
#include "render/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.spr", std::vector<uint8_t>(data, data + size));
  {
    core::Stream s;
    if (!s.OpenRead("/in.spr")) return 0;
    core::NamedNode* node = nullptr;
    s.ReadNamedObjectOfKind(&render::SpriteSet::kClassInfo, &node);
    // A failed read still leaves a set whose queries answer from what was read.
    if (node) {
      auto* set = static_cast<render::SpriteSet*>(node);
      unsigned sum = 0;
      const int32_t sequences = set->GetSequenceCount();
      for (int32_t q = -1; q <= sequences && q < 64; ++q) {
        sum += static_cast<unsigned>(set->GetSequenceDuration(q)) + static_cast<unsigned>(set->GetFrameHeight());
        const int32_t frames = set->GetFrameCount(q);
        const int32_t views = set->GetViewCount(q);
        for (int32_t f = -1; f <= frames && f < 32; ++f) {
          sum += static_cast<unsigned>(set->GetFrameSound(q, f));
          for (int32_t v = -1; v <= views && v < 8; ++v) {
            render::Texture* t = set->GetFrameImage(q, v, f);
            if (!t) continue;
            for (int y = 0; y < t->Height() && y < 64; y += 3) {
              for (int x = 0; x < t->Width() && x < 64; x += 3) sum += static_cast<unsigned>(t->GetTexel(x, y));
            }
          }
        }
      }
      (void)sum;
    }
    delete node;
  }
  render::FlushTextureCache();
  for (int i = 0; i < core::kDefaultListCount; ++i) {
    if (core::ObjectList* l = core::DefaultObjectList(i)) l->DeleteAll();
  }
  return 0;
}
