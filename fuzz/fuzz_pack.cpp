// Fuzzes the pack-file reader: the input is a pack file; every member it
// accepts is looked up, loaded as an object and read raw.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/file_source.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("in.pak", std::vector<uint8_t>(data, data + size));
  core::PackFileSource pack;
  pack.Open("in.pak");
  for (int32_t i = 0; i < pack.EntryCount() && i < 32; ++i) {
    std::string name = pack.EntryAt(i).name;
    if (!pack.Exists(name.c_str())) __builtin_trap();  // every accepted entry is found
    delete pack.LoadObject(name.c_str());  // the caller owns what it loads
    platform::File* f = pack.OpenFile(name.c_str());
    if (f) {
      uint8_t buf[512];
      int64_t total = 0, got;
      while ((got = f->Read(buf, sizeof buf)) > 0) total += got;
      // A member reads exactly its size (with duplicate names, the one found).
      if (total != pack.Find(name.c_str())->size) __builtin_trap();
      pack.CloseFile(f);
    }
  }
  pack.Exists("missing");
  for (int i = 0; i < core::kDefaultListCount; ++i) {
    if (core::ObjectList* l = core::DefaultObjectList(i)) l->DeleteAll();
  }
  return 0;
}
