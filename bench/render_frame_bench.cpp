// A full frame of the sample zone from the fixed camera of the render test:
// the near-to-far walk of the world tree with sphere culling, the per-frame
// transform, clipping, projection and the card's drawing of every polygon
// into a cleared frame. Items are polygons handed to the card.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../tools/make_sample/sample_zone_layout.h"
#include "core/data_sources.h"
#include "core/stream.h"
#include "platform/card/card.h"
#include "platform/card/display.h"
#include "render/palette.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/view.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/polygon.h"

namespace {

// Draws one unchanging view again and again on a display without a window. The setup runs in a
// fixed order: display and renderer, palette, data sources and textures, then the mesh and the
// tree that is loaded against it. Each timed frame takes a new stamp, updates the view planes,
// clears the buffer and walks the world. A failed step ends the benchmark with an error instead of
// a figure.
void BM_SampleZoneFrame(benchmark::State& state) {
  platform::card::HeadlessDisplay display;
  render::SetRendererDisplay(&display);
  if (render::InitRenderer() != 1) {
    state.SkipWithError("no card");
    return;
  }
  render::SetDisplayMode(render::kFullViewDisplayMode);
  render::InitView();
  render::Palette ramp;
  // A grey ramp: entry i has red, green and blue all equal to i.
  for (int i = 0; i < 256; ++i) ramp.SetEntry(i, i, i, i);
  render::SetDisplayPalette(&ramp);
  const std::string dir = GAME_SAMPLE_DIR;
  core::SetDataDirectory(dir.c_str());
  core::CreateDataSources();
  render::CreateTextureIndex();
  render::InstallTextureServices();
  std::unique_ptr<world::Mesh> mesh;
  {
    core::Stream s;
    world::Mesh* m = nullptr;
    // If the file does not open, the read is skipped and m is still null, which delete accepts.
    if (!s.OpenRead((dir + "/" + sample::kSampleZoneMeshFile).c_str()) || !s.ReadObjectAs<world::Mesh>(&m)) {
      delete m;
      state.SkipWithError("no sample zone mesh");
      return;
    }
    mesh.reset(m);
  }
  auto owner = std::make_unique<world::BspOwner>();
  {
    core::Stream s;
    if (!s.OpenRead((dir + "/" + sample::kSampleZoneBspFile).c_str()) || !owner->Load(s, mesh.get())) {
      state.SkipWithError("no sample zone tree");
      return;
    }
  }
  world::SetCurrentAreaMask(1);
  world::SetClientWorldBsp(owner.get());
  // The second vector is the cosine and sine of 0.1 radians, so it has unit length and turns
  // slightly from the x axis towards y.
  render::SetViewCamera(core::Vec3(1.5f, 4.2f, 1.8f), core::Vec3(0.995f, 0.0998f, 0.0f), core::Vec3(0, 0, 1));
  int32_t stamp = 1;
  // The count restarts after the setup, so the totals below cover the timed frames alone.
  render::ResetDrawnPolygonCount();
  for (auto _ : state) {
    render::SetViewFrameStamp(++stamp);
    render::UpdateViewPlanes();
    render::ClearFrameBuffer();
    render::RenderWorld();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(render::DrawnPolygonCount());
  state.counters["polygons/frame"] =
      static_cast<double>(render::DrawnPolygonCount()) / static_cast<double>(state.iterations());
  // The world lets go of the tree before the tree is freed, and the tree goes before the mesh it
  // was loaded with.
  world::SetClientWorldBsp(nullptr);
  owner.reset();
  mesh.reset();
  render::DestroyTextureIndex();
  render::ShutdownRenderer();
}
BENCHMARK(BM_SampleZoneFrame)->Unit(benchmark::kMillisecond);

}  // namespace
