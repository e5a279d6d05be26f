// Fuzzes the spawn-table record: the input is a spawn node's companion file,
// an archive stream (its header gives the version) of an int32 count and
// framed spawn tables. Every table that reads is run once with a
// set-up that places nothing, then written back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/actor.h"
#include "game/spawn_table.h"
#include "platform/file_system.h"

namespace {

bool NoSetUp(game::Actor&, const game::SpawnTable&, const game::SpawnPoint&, const char*, int16_t) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.zx", std::vector<uint8_t>(data, data + size));
  game::SetSpawnSetUp(&NoSetUp);
  core::Stream s;
  if (!s.OpenRead("/in.zx")) return 0;
  core::ObjectList target;
  int32_t count = 0;
  if (!s.ReadInt(&count)) return 0;
  for (int i = 0; i < 4 && i < count && !s.Failed() && !s.AtEnd(); ++i) {
    game::SpawnTable* table = nullptr;
    if (!s.ReadObjectAs<game::SpawnTable>(&table) || !table) {
      delete table;
      break;
    }
    std::unique_ptr<game::SpawnTable> owned(table);
    for (int32_t mode = 0; mode < 3; ++mode) {
      game::SetSpawnCountMode(mode);
      owned->Spawn(&target, 1);
    }
    game::SetSpawnCountMode(0);
    core::Stream out;
    if (out.OpenWrite("/out.zx")) {
      out.WriteObject(owned.get());
      out.CloseWrite();
    }
  }
  return 0;
}
