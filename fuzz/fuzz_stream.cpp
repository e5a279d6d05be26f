// Fuzzes the archive stream reader: the input is a stream file read as
// primitives, strings and framed objects (lists, name sets, named nodes)
// until it ends or fails.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/named_node.h"
#include "core/object_list.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "render/shadow.h"
#include "render/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  // The first byte picks the reading plan; the rest is the file.
  if (size < 1) return 0;
  uint8_t plan = data[0];
  fs->PutFile("in.bin", std::vector<uint8_t>(data + 1, data + size));
  core::ObjectList holder;
  {
    core::Stream s;
    if (!s.OpenRead("in.bin")) return 0;
    for (int step = 0; step < 64 && !s.Failed() && !s.AtEnd(); ++step) {
      switch ((plan >> (step % 4 * 2)) & 3) {
        case 0: {
          core::PersistentObject* o = nullptr;
          s.ReadObject(&o);
          // Nodes sit in their default lists; anything else has no owner,
          // nor has a node whose class keeps no default list.
          if (o && (!core::ClassRegistry::IsKindOf(o, core::kClassIdNamedNode) ||
                    static_cast<core::NamedNode*>(o)->List() == o ||
                    static_cast<core::NamedNode*>(o)->List() == nullptr)) {
            delete o;
          }
          break;
        }
        case 1: {
          core::NamedNode* n = nullptr;
          s.ReadNamedObject(&n);
          if (n) n->AttachToList(&holder);
          if (n && n->List() == n) delete n;  // a list joins no other list
          break;
        }
        case 2: {
          char* text = nullptr;
          s.ReadString(&text);
          core::FreeStreamString(text);
          char buf[16];
          s.ReadStringInto(buf, sizeof buf);
          break;
        }
        default: {
          int32_t i;
          float f;
          uint8_t b;
          core::PackedName n;
          s.ReadInt(&i);
          s.ReadFloat(&f);
          s.ReadByte(&b);
          n.Read(s);
          uint8_t block[300];
          s.ReadBytes(block, plan % 2 ? 300 : 7);
          break;
        }
      }
    }
  }
  // The held nodes go first: a model object among them owns meshes that sit
  // in the default mesh list, and must let go of them before that list
  // deletes its members.
  holder.DeleteAll();
  // Objects read as named nodes joined default lists; they go with them.
  // Objects of classes with no list of their own (an avatar, say) stand in
  // the named-node list and own members of earlier lists (their animation
  // player, their meshes): that list goes first.
  if (core::ObjectList* l = core::DefaultObjectList(core::kListNamedNodes)) l->DeleteAll();
  for (int i = 0; i < core::kDefaultListCount; ++i) {
    if (core::ObjectList* l = core::DefaultObjectList(i)) l->DeleteAll();
  }
  // The textures went with their lists: caches that point at them start over.
  render::ResetSolidColorTextures();
  render::ResetShadowTexture();
  return 0;
}
