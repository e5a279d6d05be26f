// Fuzzes the spawner record: the input is an archive stream of framed
// spawners (as a zone file's spawner parts hold them). Every spawner that
// reads is updated a few times without a zone and written back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/spawner.h"
#include "platform/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.spn", std::vector<uint8_t>(data, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.spn")) return 0;
  for (int i = 0; i < 4 && !s.Failed() && !s.AtEnd(); ++i) {
    game::Spawner* spawner = nullptr;
    if (!s.ReadObjectAs<game::Spawner>(&spawner) || !spawner) {
      delete spawner;
      break;
    }
    std::unique_ptr<game::Spawner> owned(spawner);
    for (int f = 0; f < 3; ++f) owned->Update(16, 0.016f);
    core::Stream out;
    if (out.OpenWrite("/out.spn")) {
      out.WriteObject(owned.get());
      out.CloseWrite();
    }
  }
  return 0;
}
