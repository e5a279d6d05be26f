// Hostile link sets: the input is an archive stream read as one framed
// object of any class, as owners read their sets. A set that loads is fired
// with a few events, cloned and its targets cleared. None may crash or read
// out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/event_link.h"
#include "game/game_variable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.lnk", std::vector<uint8_t>(data, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.lnk")) return 0;
  core::PersistentObject* object = nullptr;
  s.ReadObject(&object);
  std::unique_ptr<core::PersistentObject> owned(object);
  if (owned && core::ClassRegistry::IsKindOf(owned.get(), game::kEventLinkSetClassId) && !s.Failed()) {
    auto* set = static_cast<game::EventLinkSet*>(owned.get());
    game::GameVariable receiver;
    set->SetReceiver(&receiver);
    const core::Vec3 at(1.0f, 2.0f, 3.0f);
    for (int32_t event : {0, 1, 2, 7}) {
      float zero = 0.0f;
      set->Fire(&at, event, nullptr, &zero);
    }
    auto copy = set->Clone();
    copy->Fire(nullptr, 2, nullptr, nullptr);
    set->ClearTargets();
  }
  owned.reset();
  game::DeleteAllGameVariables();
  return 0;
}
