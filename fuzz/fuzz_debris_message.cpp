// Hostile debris bursts: the input is one kind-48 message as the client
// dispatch hands it over; the pieces it makes (from debris sets built here)
// fly a few steps and are thrown away. None may crash, hang or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object_list.h"
#include "fuzz_memory_fs.h"
#include "render/debris.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/placed_object.h"

namespace {

void MakeSets() {
  for (const char* name : {"debris01", "debris02", "debris03", "debris04", "debris05", "debris06", "debris07",
                           "debris08", "gib01", "gib02", "gib03", "gib04", "trail01"}) {
    auto* table = new render::SpriteSequenceTable();
    table->SetName(name);
    std::vector<render::Texture*> pictures;
    for (int f = 0; f < 2; ++f) {
      auto* t = new render::Texture();
      t->SetSize(2, 2);
      pictures.push_back(t);
    }
    table->AddSequence(2, 1, pictures, {-1, -1});
    table->AttachToList(table->DefaultList());
  }
}

void DropPieces(core::ObjectList* list) {
  if (!list) return;
  for (core::NamedNode* n = list->FirstMember(); n;) {
    core::NamedNode* next = list->MemberAfter(n);
    if (core::ClassRegistry::IsKindOf(n, render::kDebrisClassId) || n->List() == world::RemovedObjectList()) delete n;
    n = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)FuzzFileSystem();
  static const bool made = (MakeSets(), true);
  (void)made;
  render::SetDebrisLoad(0);
  std::vector<uint8_t> message(data, data + size);
  render::ReceiveDebris(message.empty() ? nullptr : message.data(), static_cast<int>(message.size()));
  core::ObjectList* pieces = core::DefaultObjectList(core::kListClientObjects);
  for (int step = 0; step < 3 && pieces; ++step) {
    for (core::NamedNode* n = pieces->FirstMember(); n;) {
      core::NamedNode* next = pieces->MemberAfter(n);
      if (core::ClassRegistry::IsKindOf(n, render::kDebrisClassId)) static_cast<render::Debris*>(n)->Update(100, 0.1f);
      n = next;
    }
  }
  DropPieces(pieces);
  DropPieces(world::RemovedObjectList());
  return 0;
}
