// Hostile passages and zone graphs: after a mode byte the input is an
// archive stream holding either one passage (mode 0), whose legs,
// passability, side, band and steering tests and crossing tasks are then
// asked for points taken from the input, or one zone graph (mode 1), which
// is bound under an owner and searched for routes between its nodes, each
// step's crossing tasks made. None may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/class_registry.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "world/class_ids.h"
#include "world/named_ref.h"
#include "world/passage.h"
#include "world/route.h"
#include "world/zone_graph.h"

namespace {

core::Vec3 PointFrom(const uint8_t* data, size_t size, size_t at) {
  auto byte = [&](size_t i) { return size ? static_cast<float>(data[(at + i) % size]) - 128.0f : 0.0f; };
  return core::Vec3(byte(0) * 0.25f, byte(1) * 0.25f, byte(2) * 0.05f);
}

void ExercisePassage(world::NullPassage* passage, const uint8_t* data, size_t size) {
  world::RegionZoneNode region;
  world::RouteStep step;
  step.node = &region;
  for (size_t k = 0; k < 6; ++k) {
    const core::Vec3 from = PointFrom(data, size, k * 7);
    const core::Vec3 goal = PointFrom(data, size, k * 7 + 3);
    core::Vec3 crossing(0, 0, 0), exit(0, 0, 0);
    float extra = 0.0f;
    passage->GetLeg(k & 1 ? world::kLegFromEnd0 : world::kLegFromEnd1, from, goal, &crossing, &exit, &extra);
    passage->IsPassable(nullptr, k & 1 ? world::kStepFromEnd0 : world::kStepFromEnd1);
    passage->GetFirstEnd(&crossing);
    passage->GetSecondEnd(&exit);
    passage->GetExtraCost();
    step.side = k & 1 ? world::kStepFromEnd0 : world::kStepFromEnd1;
    world::DeleteTaskChain(passage->MakeCrossingTasks(from, crossing, goal, &step, nullptr, 1, 0));
    if (core::ClassRegistry::IsKindOf(passage, world::kBoxPassageClassId)) {
      auto* door = static_cast<world::BoxPassage*>(passage);
      float along = 0.0f;
      door->BandPosition(from, 0.5f, &along);
      door->HasReachedSide(goal, step.side);
      door->IsClearOfDoorLine(goal, 0.25f);
      core::Vec3 steer;
      door->GetSteerPoint(from, goal, goal, 0.5f, &steer);
    }
  }
}

void ExerciseGraph(world::ZoneGraph* graph, const uint8_t* data, size_t size) {
  world::ZoneNode owner;
  owner.SetReference(world::MakeNamedRef("owner"));
  if (graph->Bind(&owner) != 1 || graph->NodeCount() == 0) return;
  const int32_t last = graph->NodeCount() - 1;
  for (int32_t pair = 0; pair < 4; ++pair) {
    world::ZoneNode* start = graph->GetEntry(pair == 0 ? 0 : (pair * 7) % (last + 1));
    world::ZoneNode* goal = graph->GetEntry(pair == 0 ? last : (pair * 3) % (last + 1));
    const core::Vec3 a = PointFrom(data, size, static_cast<size_t>(pair) * 5);
    const core::Vec3 b = PointFrom(data, size, static_cast<size_t>(pair) * 5 + 2);
    std::unique_ptr<world::RouteSteps> route = world::FindRoute(a, start, b, goal, nullptr);
    if (!route) continue;
    core::Vec3 at = a;
    for (world::RouteStep& step : route->steps) {
      world::DeleteTaskChain(step.link->ComputeCrossing(at, step.crossing, b, &step, nullptr, 1, 1));
      at = step.crossing;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.zx", std::vector<uint8_t>(data + 1, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.zx")) return 0;
  if (data[0] % 2 == 0) {
    world::NullPassage* passage = nullptr;
    s.ReadObjectAs<world::NullPassage>(&passage);
    std::unique_ptr<world::NullPassage> owned(passage);
    if (passage && !s.Failed()) ExercisePassage(passage, data, size);
  } else {
    world::ZoneGraph* graph = nullptr;
    s.ReadObjectAs<world::ZoneGraph>(&graph);
    std::unique_ptr<world::ZoneGraph> owned(graph);
    if (graph && !s.Failed()) ExerciseGraph(graph, data, size);
  }
  return 0;
}
