// Hostile texture files: the input is a stream file read as one framed
// object of a texture class (plain, span, generated or animated), then
// every texel read, span textures expanded and restored as the card would,
// and animations stepped. None may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "render/texture.h"
#include "render/texture_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.tex", std::vector<uint8_t>(data, data + size));
  {
    core::Stream s;
    if (!s.OpenRead("/in.tex")) return 0;
    core::NamedNode* node = nullptr;
    s.ReadNamedObjectOfKind(&render::Texture::kClassInfo, &node);
    if (node && !s.Failed()) {
      auto* t = static_cast<render::Texture*>(node);
      // Every texel, with a margin outside the picture.
      unsigned sum = 0;
      for (int y = -1; y <= t->Height() && y < 300; ++y) {
        for (int x = -1; x <= t->Width() && x < 300; ++x) sum += static_cast<unsigned>(t->GetTexel(x, y));
      }
      if (core::ClassRegistry::IsKindOf(t, render::kSparseTextureClassId)) {
        auto* span = static_cast<render::SparseTexture*>(t);
        render::ExpandTextureForCard(span);
        render::RestoreTextureScale(span);
      } else {
        t->PrepareForCard();
      }
      if (core::ClassRegistry::IsKindOf(t, render::kAnimatedTextureClassId)) {
        auto* a = static_cast<render::AnimatedTexture*>(t);
        for (int i = 0; i < 8; ++i) a->Update(1 << (i * 3));
        a->SetFrame(static_cast<int32_t>(sum % 7));
      }
    }
    delete node;
  }
  for (int i = 0; i < core::kDefaultListCount; ++i) {
    if (core::ObjectList* l = core::DefaultObjectList(i)) l->DeleteAll();
  }
  return 0;
}
