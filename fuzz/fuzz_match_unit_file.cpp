// Fuzzes the match controller's unit-file reader: the input is the unit file
// of a controller named "terr", read by LoadPlayerUnits (class ids made by
// the registry, each unit reading its own record), then written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object_list.h"
#include "fuzz_memory_fs.h"
#include "game/match_controller.h"
#include "platform/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->MakeDirectory("/save");
  fs->PutFile("/save/terr.unt", std::vector<uint8_t>(data, data + size));
  game::MatchController controller;
  controller.SetName("terr");
  controller.LoadPlayerUnits("/save");
  controller.SavePlayerUnits("/save");
  core::ObjectList* removed = core::DefaultObjectList(core::kListPendingDelete);
  if (removed) removed->DeleteAll();
  return 0;
}
