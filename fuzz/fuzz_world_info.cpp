// Fuzzes the saved game's world-info record: the input is a stream file read
// either as a framed object (byte 0 even) or straight into the record's
// reader (byte 0 odd), with services that record what the record asks for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "net/world_info.h"
#include "platform/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static const bool installed = [] {
    net::WorldInfoServices w;
    w.setCamera = [](const core::Vec3&, const core::Vec3&, const core::Vec3&) {};
    w.setSpawningSwitch = [](int32_t) {};
    w.findOrLoadSpriteSet = [](const char*) {};
    w.sendActionForZone = [](const char*, int32_t, const core::Vec3&, float, float) { return 1; };
    net::SetWorldInfoServices(w);
    return true;
  }();
  (void)installed;
  if (size < 1) return 0;
  fs->PutFile("in.bin", std::vector<uint8_t>(data + 1, data + size));
  core::Stream s;
  if (!s.OpenRead("in.bin")) return 0;
  if (data[0] & 1) {
    net::WorldInfo info;
    info.Load(s);
  } else {
    core::PersistentObject* o = nullptr;
    s.ReadObject(&o);
    // A node leaves its list as it is deleted; a list of nodes deletes them.
    delete o;
  }
  return 0;
}
