// Hostile stored projectiles (a saved zone's members): read as framed
// objects of the projectile classes, then ticked outside any zone and saved
// again. None may crash, read out of bounds or turn a bad state into a step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "player/projectile.h"
#include "render/anim_player.h"
#include "world/placed_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static bool ready = [] {
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    return true;
  }();
  (void)ready;
  fs->PutFile("/p.bin", std::vector<uint8_t>(data, data + size));
  core::Stream s;
  if (!s.OpenRead("/p.bin")) return 0;
  player::Projectile* p = nullptr;
  const bool ok = s.ReadObjectAs<player::Projectile>(&p);
  std::unique_ptr<player::Projectile> owned(p);
  if (!p) return 0;
  if (ok && !s.Failed()) {
    if (p->State() < 0 || p->State() > player::Projectile::kFlyingOn) __builtin_trap();
    for (int tick = 0; tick < 4; ++tick) p->Update(20, 0.02f);
    core::Stream out;
    if (out.OpenWrite("/out.bin")) {
      out.WriteObject(p);
      out.CloseWrite();
    }
  }
  // A projectile that removed itself sits in the removed list: take it out
  // before it is deleted here.
  p->AttachToList(nullptr);
  if (core::ObjectList* removed = world::RemovedObjectList()) {
    while (core::NamedNode* n = removed->FirstMember()) delete n;
  }
  return 0;
}
