// The sample world's zones read from their files on the loader thread, drawn
// through a fresh card: what the tests that walk or draw a real zone share.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "core/loader.h"
#include "core/object_list.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/view.h"
#include "render_fixture.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/world_services.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace render::testing {

class SampleZoneTest : public RenderTest {
 protected:
  // Everything a zone load needs but the loader itself, which the test starts
  // once it has installed its own services.
  void StartSampleWorld() {
    core::ResetObjectListsForTests();
    world::ResetWorldServices();
    SetDisplayMode(kFullViewDisplayMode);
    InitView();
    InstallRamp();
    UseDataDirectory(GAME_SAMPLE_DIR);
    world::InitBspPools();
    world::InitDeferredCalls();
    world::InitZoneLoading();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    CreateTextureIndex();
    InstallTextureServices();
  }
  // Undoes StartSampleWorld once the test has stopped the loader and let go
  // of what it made beyond it.
  void StopSampleWorld() {
    core::ResetObjectListsForTests();
    world::FreeZoneGraphTable();
    world::FreeBspPools();
    SetTextureIndex(nullptr);
    FlushTextureCache();
    InitTextureCache();
    world::ResetWorldServices();
    world::SetCurrentAreaMask(0);
  }
  // Asks for the zone and waits (by the wall clock: the loader is a real
  // thread) until it is read and its deferred calls have run. Null when it
  // could not be had within ten seconds.
  static world::Zone* LoadZoneAndWait(const char* name) {
    world::Zone* zone = world::FindOrLoadZone(name, true);
    if (!zone) return nullptr;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!zone->IsLoaded() || world::CountDeferredCalls() > 0) && std::chrono::steady_clock::now() < limit) {
      world::RunDeferredCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    world::RunDeferredCalls();
    return zone->IsLoaded() ? zone : nullptr;
  }
};

}  // namespace render::testing
