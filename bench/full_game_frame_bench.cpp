// A full game frame of the sample world's yard on one core: the world update,
// the client frame (replica flips and updates, effects, animations, the object
// passes that queue translucent sprites) and the frame drawing at 640x480
// (the yard's tree, the sky, the translucent buckets, the overlays, the swap),
// with 100 replicas that hear a view state every frame and 200 effects.
// Reported per frame; the repetitions give the median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tools/make_sample/sample_texture_names.h"
#include "../tools/make_sample/sample_zone_layout.h"
#include "core/app_state.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/object_list.h"
#include "net/client.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "platform/card/card.h"
#include "render/effect_object.h"
#include "render/frame_draw.h"
#include "render/palette.h"
#include "render/renderer.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/view.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/deferred_call.h"
#include "world/model_group.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

constexpr int kReplicas = 100;
constexpr int kEffects = 200;
constexpr int kFrameMs = 16;

world::BspOwner* gOwner = nullptr;
std::vector<std::vector<uint8_t>> gStates;
int gWorld = 0;

std::vector<uint8_t> Message(int kind, int length, int32_t id) {
  std::vector<uint8_t> m(static_cast<size_t>(length), 0);
  net::WriteNetMessageHeader(m.data(), {0x0001, length, kind, false});
  net::PutI32(m.data() + 4, id);
  return m;
}
void Dispatch(const std::vector<uint8_t>& m) {
  net::ReceivedMessage r;
  r.data = m.data();
  r.length = static_cast<int>(m.size());
  r.header = net::ReadNetMessageHeader(m.data());
  net::ClientDispatch(r);
}

// Asks for a zone and waits (the loader is a real thread) until it is read
// and its deferred calls have run; null when it could not be had in ten
// seconds.
world::Zone* LoadZoneAndWait(const char* name) {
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

// The world, the replicas and the effects, made once for every repetition;
// null with the reason when the sample is missing.
const char* SetUpOnce() {
  static const char* error = []() -> const char* {
  core::SetLogSink([](std::string_view, std::string_view) {});
  // The card presents as the game run without a window does: through the
  // renderer's own presenter to the window layer's headless display, which
  // keeps no copy of the frame (the card's swap exchanges its two buffers).
  render::SetRendererDisplay(nullptr);
  if (render::InitRenderer() != 1) return "no card";
  render::SetDisplayMode(render::kFullViewDisplayMode);
  render::InitView();
  static render::Palette ramp;
  for (int i = 0; i < 256; ++i) ramp.SetEntry(i, i, i, i);
  render::SetDisplayPalette(&ramp);
  const std::string dir = GAME_SAMPLE_DIR;
  core::SetDataDirectory(dir.c_str());
  core::CreateDataSources();
  render::CreateTextureIndex();
  render::InstallTextureServices();
  render::BuildSpriteShapeTables();
  world::InitBspPools();
  world::InitDeferredCalls();
  world::InitZoneLoading();
  if (world::InitZoneGraphs() != 1) return "no zone graph table";
  core::InitLoader();
  render::SpriteSet* spark = render::FindOrLoadSpriteSet("spark", 0);
  if (!spark) return "no sample sprite set";
  spark->WaitUntilLoaded();

  // The yard of the sample world, read as zone travel reads it; the frame
  // draws the sky's backdrop zone over its open top.
  world::Zone* yard = LoadZoneAndWait(sample::WorldZones()[sample::kOpenSkyZone].name);
  if (!yard || !yard->GetWorldBsp()) return "no sample yard";
  if (!LoadZoneAndWait(render::kBackdropZoneName)) return "no sample backdrop zone";
  world::SetCurrentAreaMask(1);
  gOwner = yard->GetWorldBsp();
  world::SetClientWorldBsp(gOwner);  // the view draws the current world
  // A player standing at the yard's west end, eyes at the avatar's height,
  // looking east down the yard.
  render::SetViewCamera(sample::WorldAt(core::Vec3(4.0f, 20.0f, 5.5f)), core::Vec3(1, 0, 0), core::Vec3(0, 0, 1));

  render::InstallFrameDrawingServices();
  net::ClientServices client = net::GetClientServices();
  client.renderFrame = &render::DrawWorldFrame;
  net::SetClientServices(client);
  world::WorldUpdateServices w = world::GetWorldUpdateServices();
  w.currentWorld = [] { return reinterpret_cast<core::PersistentObject*>(&gWorld); };
  w.clientWorldBsp = [] { return gOwner; };
  world::SetWorldUpdateServices(w);
  core::SetMainLoopRunning(true);
  // A game running with the input going to the game, not the menus.
  core::SetGameState(core::kGameStateRunning);
  core::SetSwitch(core::kSwitchInputToMenus, 0);

  // The replicas are the sample's creatures as a host describes them (the
  // look of the creature prototype: size, texel scale, shape and row) and
  // stand on the yard's floor in ten rows ahead of the player, the nearest
  // ten units away; the effects (0.3 units) float among them at head height
  // and below; every effect loops its animation.
  render::SpriteObject* creature = render::FindOrLoadSpritePrototype(sample::kCreatureSpriteSet);
  render::SpriteSet* creatureSet = render::FindOrLoadSpriteSet(sample::kCreatureSpriteSet, 0);
  if (!creature || !creatureSet) return "no sample creature look";
  creatureSet->WaitUntilLoaded();
  net::CompactSpriteDescription look;
  look.look.SetName(sample::kCreatureSpriteSet);
  look.look.heightScale = creature->Size().z;
  look.look.widthScale = creature->Size().y;
  look.look.texelScale = creature->TexelScale();
  look.look.spriteFlags = static_cast<uint32_t>(creature->ShapeType()) |
                          static_cast<uint32_t>(creature->ElevationRowIndex()) << render::kSpriteRowShift;
  for (int i = 0; i < kReplicas; ++i) {
    const core::Vec3 at = sample::WorldAt(core::Vec3(14.0f + (i % 10) * 6.5f, 3.8f + (i / 10) * 3.6f, 0.0f));
    look.view.position = at;
    std::vector<uint8_t> d(net::kDescribeCompactSpriteBytes, 0);
    if (!net::BuildCompactSpriteDescription(look, static_cast<uint32_t>(1000 + i), 0x0001, d.data())) {
      return "creature description refused";
    }
    Dispatch(d);
    auto s = Message(net::kMsgObjectView, 21, 1000 + i);
    net::PackPosition(at, s.data() + 10);
    s[20] = 0x80;  // animate
    gStates.push_back(s);
  }
  for (int i = 0; i < kEffects; ++i) {
    const core::Vec3 at =
        sample::WorldAt(core::Vec3(12.0f + (i % 20) * 3.25f, 3.0f + (i / 20) * 3.6f, 1.0f + (i % 5) * 1.0f));
    if (render::EffectObject* e = render::SpawnEffectObjectUnlimited(0.0f, 0.3f, at, spark, 0)) e->SetRemoveAtEnd(0);
  }
  return nullptr;
  }();
  return error;
}

void BM_FullGameFrame(benchmark::State& state) {
  if (const char* error = SetUpOnce()) {
    state.SkipWithError(error);
    return;
  }
  int32_t stamp = 1;
  render::ResetDrawnPolygonCount();
  for (auto _ : state) {
    render::SetViewFrameStamp(++stamp);
    world::UpdateWorld(kFrameMs, kFrameMs / 1000.0f);
    for (const auto& s : gStates) Dispatch(s);
    net::ClientFrame(kFrameMs, kFrameMs / 1000.0f);
    benchmark::ClobberMemory();
  }
  state.counters["polygons/frame"] =
      static_cast<double>(render::DrawnPolygonCount()) / static_cast<double>(state.iterations());
  state.counters["replicas"] = net::ReplicaCount();
  state.counters["effects"] = core::DefaultObjectList(core::kListClientObjects)->CountMembers();
}
BENCHMARK(BM_FullGameFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
