// Fuzzes the pack-file reader: the input is a pack file; every member it
// accepts is looked up, loaded as an object and read raw. The first byte
// picks how the pack is made, so that short runs get past the header: bit 0
// set, the rest describes members that our writer packs (the reader must
// then accept all of them, and their fuzzed contents are read as streams);
// else bit 1 set puts a valid header ahead of the rest; else the rest is the
// whole file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/file_source.h"
#include "core/object_list.h"
#include "core/pack_writer.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "render/shadow.h"
#include "render/texture.h"

namespace {
const std::vector<uint8_t> kHeader = {'A', 'R', 'C', 'H', 'I', 'V', 0x20, 0x7D};

// Members from (size byte, name byte, that many content bytes) records; each
// member is a stream file whose fields are the content.
std::vector<core::PackMember> MembersFrom(const uint8_t* data, size_t size) {
  std::vector<core::PackMember> members;
  size_t i = 0;
  while (i + 2 <= size && members.size() < 8) {
    size_t len = std::min<size_t>(data[i], size - i - 2);
    char c = static_cast<char>(data[i + 1] ? data[i + 1] : 1);
    i += 2;
    core::PackMember m;
    m.name = std::string("m") + c;
    m.bytes = kHeader;
    m.bytes.insert(m.bytes.end(), data + i, data + i + len);
    i += len;
    bool taken = std::any_of(members.begin(), members.end(), [&](const core::PackMember& o) { return o.name == m.name; });
    if (!taken) members.push_back(std::move(m));
  }
  return members;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  size_t written = 0;
  if (mode & 1) {
    std::vector<core::PackMember> members = MembersFrom(data, size);
    written = members.size();
    if (!core::WritePackFile("in.pak", std::move(members))) __builtin_trap();
  } else {
    std::vector<uint8_t> file;
    if (mode & 2) file = kHeader;
    file.insert(file.end(), data, data + size);
    fs->PutFile("in.pak", std::move(file));
  }
  core::PackFileSource pack;
  bool opened = pack.Open("in.pak");
  // What our writer packs, the reader takes whole.
  if ((mode & 1) && (!opened || pack.EntryCount() != static_cast<int32_t>(written))) __builtin_trap();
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
  // The textures went with their lists: caches that point at them start over.
  render::ResetSolidColorTextures();
  render::ResetShadowTexture();
  return 0;
}
