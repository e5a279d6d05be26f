// Loading the sample zones: the zone file with its world tree and portal
// tree read in place, the whole round through the loader thread and the
// deferred-call queue, and the graph look-up of the node under a point.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/deferred_call.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

// The sample world's data sources and graphs, set up once per process.
void UseSampleWorld() {
  static const bool ready = [] {
    core::SetDataDirectory(GAME_SAMPLE_DIR);
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::InitZoneLoading();
    world::InitZoneGraphs();
    return true;
  }();
  (void)ready;
}

void BM_LoadSampleZoneInPlace(benchmark::State& state) {
  UseSampleWorld();
  core::FileSource* source = core::GetDataSource(core::kSourceZones);
  for (auto _ : state) {
    world::Zone zone(false);
    zone.SetName("works");
    const bool ok = source->LoadIntoObject("works.zon", &zone);
    if (!ok || !zone.WorldBspNoWait()) {
      state.SkipWithError("the sample zone did not load");
      return;
    }
    benchmark::DoNotOptimize(zone.GetPortalBsp());
  }
}
BENCHMARK(BM_LoadSampleZoneInPlace);

void BM_LoadSampleZoneThroughTheLoader(benchmark::State& state) {
  UseSampleWorld();
  core::DisableLoadWaitLog();  // the finder waits for the load
  if (!core::InitLoader()) {
    state.SkipWithError("no loader thread");
    return;
  }
  for (auto _ : state) {
    world::Zone* zone = world::FindOrLoadZone("works", true);
    if (!zone) {
      state.SkipWithError("no sample zone");
      break;
    }
    world::RunDeferredCalls();
    delete zone;
  }
  core::StopLoader();
}
BENCHMARK(BM_LoadSampleZoneThroughTheLoader);

void BM_FindNodeAt(benchmark::State& state) {
  UseSampleWorld();
  world::Zone zone(false);
  zone.SetName("works");
  if (!core::GetDataSource(core::kSourceZones)->LoadIntoObject("works.zon", &zone)) {
    state.SkipWithError("the sample zone did not load");
    return;
  }
  float x = 20.5f;
  for (auto _ : state) {
    world::NamedRef* found = zone.FindNodeAt(core::Vec3(x, 5.0f, 1.0f));
    if (found) found->DeleteChain();
    x = x > 39.0f ? 20.5f : x + 0.75f;
  }
}
BENCHMARK(BM_FindNodeAt);

}  // namespace
