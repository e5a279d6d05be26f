// The decals' per-frame update through a periodic refiling: every decal's
// lifetime step, then all links dropped, every tree's lists forgotten, the
// decal pools reset and every decal filed into the sample zone's world tree
// again. The decals lie on the sample zone's floors.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../tools/make_sample/sample_zone_layout.h"
#include "core/data_sources.h"
#include "core/object_list.h"
#include "core/random.h"
#include "core/stream.h"
#include "platform/card/display.h"
#include "render/decal.h"
#include "render/renderer.h"
#include "render/texture_index.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/zone.h"

namespace {

// Strews decals over the sample zone's floors, then times UpdateDecals with the refile countdown
// forced to zero before each call, so every iteration pays for a full refiling. The mesh is loaded
// first because the tree is built against it, and the zone then receives the tree and becomes the
// current one before any decal is made. Teardown runs the other way: decals go while the zone
// still exists, then the zone, the pools and the renderer.
void BM_UpdateDecalsThroughARefiling(benchmark::State& state) {
  platform::card::HeadlessDisplay display;
  render::SetRendererDisplay(&display);
  if (render::InitRenderer() != 1) {
    state.SkipWithError("no card");
    return;
  }
  const std::string dir = GAME_SAMPLE_DIR;
  core::SetDataDirectory(dir.c_str());
  core::CreateDataSources();
  render::CreateTextureIndex();
  world::InitBspPools();
  std::unique_ptr<world::Mesh> mesh;
  {
    core::Stream s;
    world::Mesh* m = nullptr;
    if (!s.OpenRead((dir + "/" + sample::kSampleZoneMeshFile).c_str()) || !s.ReadObjectAs<world::Mesh>(&m)) {
      // If the file did not open, the read was skipped and the pointer is still null, which delete
      // accepts.
      delete m;
      state.SkipWithError("no sample zone mesh");
      return;
    }
    mesh.reset(m);
  }
  auto zone = std::make_unique<world::Zone>();
  {
    auto* owner = new world::BspOwner();
    core::Stream s;
    if (!s.OpenRead((dir + "/" + sample::kSampleZoneBspFile).c_str()) || !owner->Load(s, mesh.get())) {
      delete owner;
      state.SkipWithError("no sample zone tree");
      return;
    }
    // The tree is handed over here; up to this point the failure path above had to delete it.
    zone->SetWorldBsp(owner);
  }
  world::SetCurrentZone(zone.get());
  core::SeedRandom(11);
  const int wanted = static_cast<int>(state.range(0));
  int made = 0;
  // Polygons that are no floor and decals that are refused both use up an attempt. The cap, 10,000
  // tries for 500 decals, ends the loop even if the floors take too few.
  for (int attempt = 0; made < wanted && attempt < wanted * 20; ++attempt) {
    world::Polygon* floor = mesh->GetPolygon(core::RandomNext() % mesh->PolygonCount());
    // Keeps polygons that face up within about 8 degrees of level, which is why the first corner's
    // z can serve for the whole point below.
    if (floor->Normal().z < 0.99f) continue;
    // A point between the floor's first and third corners.
    const core::Vec3& a = floor->VertexPosition(0);
    const core::Vec3& c = floor->VertexPosition(2);
    // The range 0.1 to 0.9 stays clear of both corners. With corners (0, 0) and (10, 4), a middle
    // draw gives 0.5 and the point (5, 2).
    const float t = 0.1f + 0.8f * static_cast<float>(core::RandomNext()) / core::kRandomMax;
    const core::Vec3 p(a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t, a.z);
    if (render::Decal::Make(2, p, floor)) ++made;
  }
  if (made < wanted) {
    state.SkipWithError("the sample floors took too few decals");
    return;
  }
  for (auto _ : state) {
    render::SetDecalRefileCountdown(0);
    render::UpdateDecals(0, 0.0f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * made);
  render::FreeDecals();
  world::SetCurrentZone(nullptr);
  zone.reset();
  world::FreeBspPools();
  render::SetTextureIndex(nullptr);
  core::DeleteDataSources();
  render::ShutdownRenderer();
}
BENCHMARK(BM_UpdateDecalsThroughARefiling)->Arg(500);

}  // namespace
