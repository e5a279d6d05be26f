// Fuzzes the readers of named references: after one control byte the input
// is an archive stream (its header gives the version) holding reference
// bodies or framed reference objects, as zone graphs, placements, slot
// records and unit files carry them. Every reference that reads is then
// printed as a path and a graph file name, cloned, compared, given its id
// and deleted with its chain.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/class_registry.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "world/class_ids.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"

namespace {

void Exercise(world::NamedRef* ref) {
  if (!ref) return;
  char buffer[96];
  ref->AppendPath(buffer, sizeof buffer, 0);
  world::MakeZoneGraphFileName(ref);
  ref->ComputeId();
  world::NamedRef* clone = ref->Clone();
  world::NamedRef::Equals(ref, clone);
  world::NamedRef::SameDepth(ref, clone);
  ref->MatchesName("BASE");
  ref->Depth();
  clone->DeleteChain();
  ref->DeleteChain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.ref", std::vector<uint8_t>(data + 1, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.ref")) return 0;
  for (int i = 0; i < 8 && !s.Failed() && !s.AtEnd(); ++i) {
    switch ((data[0] >> (i % 4 * 2)) & 3) {
      case 0: {
        auto* ref = new world::PathNamedRef();
        ref->ReadBody(s);
        Exercise(ref);
        break;
      }
      case 1: {
        auto* ref = new world::PathNamedRef();
        ref->ReadTopLevel(s);
        Exercise(ref);
        break;
      }
      case 2: {
        auto* handle = new world::ObjectHandle();
        handle->ReadBody(s);
        Exercise(handle);
        break;
      }
      default: {
        core::PersistentObject* object = nullptr;
        s.ReadObject(&object);
        if (object && core::ClassRegistry::IsKindOf(object, world::kNamedRefClassId)) {
          Exercise(static_cast<world::NamedRef*>(object));
        } else {
          delete object;
        }
        break;
      }
    }
  }
  return 0;
}
