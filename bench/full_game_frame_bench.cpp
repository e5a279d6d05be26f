// A full game frame of the sample world on one core: the world update, the
// client frame (replica flips and updates, effects, animations, the object
// passes that queue translucent sprites) and the frame drawing at 640x480
// (the sample zone's tree, the translucent buckets, the overlays, the swap),
// with 100 replicas that hear a view state every frame and 200 effects.
// Reported per frame; the repetitions give the median.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tools/make_sample/sample_texture_names.h"
#include "../tools/make_sample/sample_zone_layout.h"
#include "core/app_state.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "net/client.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "platform/card/card.h"
#include "platform/card/display.h"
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
#include "world/model_group.h"
#include "world/mesh.h"
#include "world/world_update.h"

namespace {

constexpr int kReplicas = 100;
constexpr int kEffects = 200;
constexpr int kFrameMs = 16;

world::BspOwner* gOwner = nullptr;
std::unique_ptr<world::Mesh> gMesh;
std::unique_ptr<world::BspOwner> gOwnerHolder;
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

// The world, the replicas and the effects, made once for every repetition;
// null with the reason when the sample is missing.
const char* SetUpOnce() {
  static const char* error = []() -> const char* {
  core::SetLogSink([](std::string_view, std::string_view) {});
  static platform::card::HeadlessDisplay display;
  render::SetRendererDisplay(&display);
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
  core::InitLoader();
  render::SpriteSet* spark = render::FindOrLoadSpriteSet("spark", 0);
  if (!spark) return "no sample sprite set";
  spark->WaitUntilLoaded();

  {
    core::Stream s;
    world::Mesh* m = nullptr;
    if (!s.OpenRead((dir + "/" + sample::kSampleZoneMeshFile).c_str()) || !s.ReadObjectAs<world::Mesh>(&m)) {
      delete m;
      return "no sample zone mesh";
    }
    gMesh.reset(m);
  }
  gOwnerHolder = std::make_unique<world::BspOwner>();
  {
    core::Stream s;
    if (!s.OpenRead((dir + "/" + sample::kSampleZoneBspFile).c_str()) || !gOwnerHolder->Load(s, gMesh.get())) {
      return "no sample zone tree";
    }
  }
  world::SetCurrentAreaMask(1);
  gOwner = gOwnerHolder.get();
  world::SetClientWorldBsp(gOwner);  // the view draws the current world
  render::SetViewCamera(core::Vec3(1.5f, 4.2f, 1.8f), core::Vec3(0.995f, 0.0998f, 0.0f), core::Vec3(0, 0, 1));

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
  // stand on the floor all over the zone's rooms and halls; the effects
  // (0.3 units) float among them, the camera looks from the first room down
  // the zone; every effect loops its animation.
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
    const core::Vec3 at(1.0f + (i % 20) * 2.0f, 1.0f + (i / 20) * 1.6f, 0.0f);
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
    const core::Vec3 at(0.5f + (i % 40) * 1.0f, 0.5f + (i / 40) * 1.8f, 0.5f + (i % 5) * 0.5f);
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
