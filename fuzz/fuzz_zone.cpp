// Hostile zone data: after a mode byte the input is an archive stream read
// as a zone file into a zone (as the loader reads it), as a zone-graph file
// bound under a fixed owner node and searched for region nodes, or as a
// part-state file restored into a zone's parts. None may crash, hang or read
// out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

// A part whose state is two ints.
class StatePart : public world::ObjectRef {
 public:
  void ReadState(core::Stream& s) override {
    int32_t a = 0;
    s.ReadInt(&a);
    s.ReadInt(&a);
  }
};

void ReadZone(core::Stream& s) {
  auto zone = std::make_unique<world::Zone>(false);
  zone->SetName("fuzz");
  if (s.CheckClassTag(zone.get())) zone->Load(s);
  const core::Vec3 probe(1.0f, 2.0f, 0.5f);
  if (world::NamedRef* found = zone->FindNodeAt(probe)) found->DeleteChain();
  zone->FindPartObject("door");
  zone->StopParts();
}

void ReadGraph(core::Stream& s) {
  world::ZoneGraph* graph = nullptr;
  s.ReadObjectAs<world::ZoneGraph>(&graph);
  std::unique_ptr<world::ZoneGraph> owned(graph);
  if (!graph) return;
  world::ZoneLink a, b;
  world::ZoneNode owner;
  owner.SetReference(new world::PathNamedRef("owner"));
  owner.SetLinkIndices({0, 1});
  owner.SetLink(0, &a);
  owner.SetLink(1, &b);
  owner.SetExitCodes({0});
  owner.SetExit(0, &a);
  if (!graph->Bind(&owner)) return;
  for (float x : {-1.0f, 0.0f, 0.5f, 3.0f, 100.0f}) {
    graph->FindRegionNode(core::Vec3(x, x * 0.5f, 1.0f));
  }
  for (int32_t i = 0; i < graph->NodeCount(); ++i) {
    world::ZoneNode* node = graph->GetEntry(i);
    graph->FindNodeByRef(node->Reference());
    node->Distance(core::Vec3(0, 0, 0), core::Vec3(1, 0, 0), nullptr);
    for (int32_t j = 0; j < node->LinkCount(); ++j) {
      world::ZoneLink* link = node->GetLink(j);
      core::Vec3 crossing, exit;
      float cost = 0.0f;
      link->GetLeg(node, core::Vec3(0, 0, 0), core::Vec3(1, 1, 1), &crossing, &exit, &cost);
      link->GetOtherNode(node);
    }
  }
}

void ReadPartStates(const std::vector<uint8_t>& bytes) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->MakeDirectory("/saved");
  fs->PutFile("/saved/fuzz.zps", bytes);
  world::Zone zone(false);
  zone.SetName("fuzz");
  for (int i = 0; i < 3; ++i) zone.AddPart(std::make_unique<StatePart>());
  zone.LoadParts("/saved");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  std::vector<uint8_t> body(data + 1, data + size);
  const int mode = data[0] % 3;
  if (mode == 2) {
    ReadPartStates(body);
    return 0;
  }
  fs->PutFile("/in.bin", body);
  core::Stream s;
  if (!s.OpenRead("/in.bin")) return 0;
  if (mode == 0) {
    ReadZone(s);
  } else {
    ReadGraph(s);
  }
  return 0;
}
