// The front end's frame costs on the sample's pictures: DrawMenu copying the
// menu image to the back buffer with and without a rebuild of the page (the
// Quit question over the background and the tab labels), and the status
// panel and the full-view read-out each with a radar of 200 marked replicas.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/data_sources.h"
#include "frontend/hud.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "platform/card/card.h"
#include "platform/card/display.h"
#include "render/palette.h"
#include "render/renderer.h"

namespace {

// Times menu and panel drawing against a headless display. Each benchmark calls Setup first, which
// prepares the renderer, data sources and interface once per process and returns at once on later
// calls. The radar reaches the shared replicas list through the callbacks of the radar source
// installed there. Drawing then runs between one frame buffer lock and unlock, both outside the
// timed loop.
struct Marked {
  core::Vec3 at;
  int mark;
};
std::vector<Marked> replicas;

// False means the benchmark was already marked as skipped and must return. The ready flag is set
// only at the end, so a failed renderer start is tried again by the next benchmark. Display and
// palette are static because the renderer is handed their addresses and goes on using them after
// this returns.
bool Setup(benchmark::State& state) {
  static platform::card::HeadlessDisplay display;
  static bool ready = false;
  if (ready) return true;
  render::SetRendererDisplay(&display);
  if (render::InitRenderer() != 1) {
    state.SkipWithError("no card");
    return false;
  }
  static render::Palette ramp;
  for (int i = 0; i < 256; ++i) ramp.SetEntry(i, i, i, i);
  render::SetDisplayPalette(&ramp);
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  frontend::InitUi();
  frontend::LoadHudImages();
  // 200 replicas spread around the player, most within the radar's reach.
  for (int i = 0; i < 200; ++i) {
    // Heights run from -4 to 4 and marks from 1 to 3. For i = 75 the angle is 27.75 radians, the
    // radius 75 % 70 = 5, the height 3 - 4 = -1 and the mark 1.
    const float a = static_cast<float>(i) * 0.37f, r = static_cast<float>(i % 70);
    replicas.push_back({core::Vec3(r * std::cos(a), r * std::sin(a), static_cast<float>(i % 9) - 4), 1 + i % 3});
  }
  frontend::RadarSource radar;
  radar.ownPosition = [](core::Vec3* out) {
    *out = core::Vec3(0, 0, 0);
    return true;
  };
  // Both vectors have unit length (0.36 + 0.64 = 1) and are at right angles; keep them so when
  // changing the view direction.
  radar.cameraAxes = [](core::Vec3* f, core::Vec3* u) {
    *f = core::Vec3(0.6f, 0.8f, 0);
    *u = core::Vec3(0, 0, 1);
  };
  radar.forEachMarked = [](void (*visit)(const core::Vec3&, int, void*), void* context) {
    for (const Marked& m : replicas) visit(m.at, m.mark, context);
  };
  frontend::SetRadarSource(radar);
  ready = true;
  return true;
}

void BM_DrawMenu(benchmark::State& state) {
  if (!Setup(state)) return;
  const bool rebuild = state.range(0) != 0;
  frontend::MenuKey('q');
  frontend::MenuHover(20, 20);
  if (render::LockFrameBuffer() != 1) {
    state.SkipWithError("no lock");
    return;
  }
  for (auto _ : state) {
    // Asked for inside the loop so that every timed pass requests its own rebuild, not just the
    // first.
    if (rebuild) frontend::SetMenuRedraw(true);
    frontend::DrawMenu();
  }
  render::UnlockFrameBuffer();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawMenu)->Arg(0)->Arg(1)->ArgName("rebuild");

void BM_StatusPanelWithRadar(benchmark::State& state) {
  if (!Setup(state)) return;
  frontend::HudValues& v = frontend::MutableHudValuesForTests();
  v.health = 250;
  v.healthCap = 400;
  v.displayedWeapon = 1;
  v.displayedAmmo = 150;
  v.ammo = {200, 40, 3, 5, 7, 1, 2, 5};
  v.selection = 2;
  v.chargeDisplay = 0.7f;
  v.radarScale = 1.0f;
  const bool overlay = state.range(0) != 0;
  if (render::LockFrameBuffer() != 1) {
    state.SkipWithError("no lock");
    return;
  }
  for (auto _ : state) {
    frontend::CountDownHudTimer(16);
    if (overlay) frontend::DrawStatusOverlay();
    else frontend::DrawStatusPanel();
  }
  render::UnlockFrameBuffer();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusPanelWithRadar)->Arg(0)->Arg(1)->ArgName("overlay");

void BM_RadarOf200Replicas(benchmark::State& state) {
  if (!Setup(state)) return;
  // Set here as well, so this benchmark gives the same scale when it is run alone through a
  // filter.
  frontend::MutableHudValuesForTests().radarScale = 1.0f;
  if (render::LockFrameBuffer() != 1) {
    state.SkipWithError("no lock");
    return;
  }
  for (auto _ : state) frontend::DrawRadar(559, 392);
  render::UnlockFrameBuffer();
  // Items are replicas here, 200 per draw, while the other two benchmarks count one item per
  // frame.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(replicas.size()));
}
BENCHMARK(BM_RadarOf200Replicas);

}  // namespace
