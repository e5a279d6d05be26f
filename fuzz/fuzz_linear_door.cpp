// Hostile doors: after one selector byte the input is an archive stream read
// as one framed object; a linear door that loads is stepped through requests
// and updates, packs and unpacks its network bytes and, with selector bit 0,
// reads the rest of the stream as its saved state. None may crash, hang or
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static bool quiet = [] {
    game::LinkServices s;
    s.playSoundAt = [](int32_t, const core::Vec3&) {};
    game::SetLinkServices(s);
    return true;
  }();
  (void)quiet;
  fs->PutFile("/in.dor", std::vector<uint8_t>(data + 1, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.dor")) return 0;
  core::PersistentObject* object = nullptr;
  s.ReadObject(&object);
  std::unique_ptr<core::PersistentObject> owned(object);
  if (owned && core::ClassRegistry::IsKindOf(owned.get(), game::kDoorClassId) && !s.Failed()) {
    auto* door = static_cast<game::Door*>(owned.get());
    if ((data[0] & 1) && core::ClassRegistry::IsKindOf(door, game::kLinearDoorClassId)) door->ReadState(s);
    const int32_t messages[] = {2, 3, 4, 5, 6, 21};
    for (int i = 0; i < 12; ++i) {
      door->HandleMessage(messages[(data[0] >> 1) % 6], nullptr, nullptr);
      door->Update(0, 0.25f * static_cast<float>(1 + (i & 3)));
      uint8_t bytes[2];
      if (core::ClassRegistry::IsKindOf(door, game::kLinearDoorClassId)) {
        door->PackUpdate(bytes);
        bytes[1] = static_cast<uint8_t>(bytes[1] ^ data[0]);
        door->UnpackUpdate(bytes);
      }
    }
  }
  owned.reset();
  game::DeleteAllGameVariables();
  return 0;
}
