// Sixteen player avatars on the sample world's course, each running its
// whole frame on 100 ms frames against the zone's real trees: the
// controller's hundred 1 ms steps, probes and contact traces, the avatar's
// animation, variable and record packing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../tools/make_sample/avatar_course.h"
#include "core/data_sources.h"
#include "core/object_ref_registry.h"
#include "game/event_link.h"
#include "player/player.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

constexpr int kAvatars = 16;

void BM_SixteenAvatarsOnTheCourse(benchmark::State& state) {
  static const bool ready = [] {
    core::SetDataDirectory(GAME_SAMPLE_DIR);
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::InitZoneLoading();
    world::InitZoneGraphs();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    // The switch polygon reads its link set.
    game::InstallEventLinkServices();
    return true;
  }();
  (void)ready;
  world::Zone zone(false);
  zone.SetName(sample::course::kZoneName);
  if (!core::GetDataSource(core::kSourceZones)->LoadIntoObject("course.zon", &zone) || !zone.WorldBspNoWait()) {
    state.SkipWithError("the course did not load");
    return;
  }
  zone.MarkLoaded();
  std::vector<std::unique_ptr<player::Player>> avatars;
  for (int i = 0; i < kAvatars; ++i) {
    auto p = std::make_unique<player::Player>(false);
    p->ResetHealth();
    // Four rows of four, running east and turning: walls, water and slopes
    // all come into play.
    p->Place(sample::WorldAt(core::Vec3(-76.0f + 4.0f * (i % 4), 4.0f + 9.0f * (i / 4), 4.0f)), 4.712389f, 0.0f);
    p->SetZone(&zone);
    core::PlayerInput& in = p->Movement().Input();
    in.flags[0] = in.flags[10] = 1;
    in.axes[0] = 65535;
    in.flags[2] = i % 2;
    in.axes[2] = 6000;
    avatars.push_back(std::move(p));
  }
  for (auto _ : state) {
    for (auto& p : avatars) p->Update(100, 0.1f);
  }
  state.SetItemsProcessed(state.iterations() * kAvatars);
  for (auto& p : avatars) p->SetZone(nullptr);
}
BENCHMARK(BM_SixteenAvatarsOnTheCourse)->Unit(benchmark::kMicrosecond);

}  // namespace
