// Fuzzes the avatar's readers of what others wrote: the first byte picks the
// full-avatar record a client sends when it enters a zone (0), its input
// record (1) or the avatar's stored form in an archive stream (2); what was
// accepted then runs a few frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "player/player.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static const bool ready = [] {
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    // The avatar's sprite set by name (stored animation players name it).
    static render::SpriteSet set;
    set.SetName(player::kPlayerSpriteSetName);
    set.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  auto p = std::make_unique<player::Player>(false);
  bool accepted = false;
  if (data[0] == 0) {
    accepted = p->ReadFullState(data + 1, static_cast<int>(size - 1));
  } else if (data[0] == 1) {
    p->ApplyRemoteInput(data + 1, static_cast<int>(size - 1));
    accepted = true;
  } else {
    fs->PutFile("avatar.bin", std::vector<uint8_t>(data + 1, data + size));
    core::Stream s;
    if (!s.OpenRead("avatar.bin")) return 0;
    accepted = p->Load(s) && !s.Failed();
  }
  if (!accepted) return 0;
  for (int i = 0; i < 3; ++i) {
    p->Update(100, 0.1f);
    p->HandleMessage(render::kMsgAnimationPassEnded, p->Anim(), nullptr);
  }
  return 0;
}
