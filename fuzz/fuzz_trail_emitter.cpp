// Hostile trail-emitter records: the input is a stream file read into an
// emitter; an emitter that loads is advanced by movements taken from the
// input's first bytes and saved again. None may crash, hang or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "render/trail_emitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.trl", std::vector<uint8_t>(data, data + size));
  render::TrailEmitter trail;
  bool ok = false;
  {
    core::Stream s;
    if (!s.OpenRead("/in.trl")) return 0;
    ok = trail.Load(s);
  }
  if (ok) {
    for (size_t i = 0; i + 12 <= size && i < 120; i += 12) {
      core::Vec3 m(0, 0, 0);
      std::memcpy(&m.x, data + i, 4);
      std::memcpy(&m.y, data + i + 4, 4);
      std::memcpy(&m.z, data + i + 8, 4);
      trail.Advance(m);
    }
    core::Stream out;
    if (out.OpenWrite("/out.trl")) {
      trail.Save(out);
      out.CloseWrite();
    }
  }
  if (core::ObjectList* l = core::DefaultObjectList(core::kListClientObjects)) l->DeleteAll();
  return 0;
}
