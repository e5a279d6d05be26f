// The shut-down steps in their fixed order: later steps free what earlier
// ones still use (the client before the world, the renderer before the
// display, the network after everything that sends).
#include "app/shutdown.h"

#include <atomic>

#include "app/main_window.h"
#include "core/app_state.h"
#include "core/input.h"
#include "core/log.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/read_buffer.h"
#include "core/thread_scratch.h"
#include "core/trace.h"
#include "frontend/hud.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "net/client.h"
#include "player/player.h"
#include "net/net_worker.h"
#include "net/transport.h"
#include "net/session.h"
#include "net/slot_group.h"
#include "player/profile.h"
#include "player/weapon_table.h"
#include "render/debris.h"
#include "render/decal.h"
#include "render/display_2d.h"
#include "render/renderer.h"
#include "render/image.h"
#include "render/palette.h"
#include "render/net_effect.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "world/bsp_pools.h"
#include "world/world_update.h"
#include "world/zone_graph.h"

namespace app {

namespace {

bool shutdownDone = false;
std::atomic<bool> shutdownRequested{false};
ShutdownStepObserver stepObserver = nullptr;

struct Step {
  const char* name;
  void (*run)();
};

const Step kSteps[] = {
    {"quit request", RequestQuit},
    {"network worker", net::StopNetWorker},
    // The loader's jobs use zones, sprite sets, BSP pools and the data
    // sources freed below: it must be idle and gone first.
    {"loader", core::StopLoader},
    {"texture cache", render::FlushTextureCache},
    {"client", [] {
       player::DestroyLocalPlayer();
       net::ShutdownClient();
       // The weapons' beam texture is held past the texture lists otherwise.
       player::ReleaseBeamTexture();
     }},
    // The decal kinds hold their textures until given back, and the
    // decals stand in the zones' trees: both go while the trees are there.
    {"decals", render::FreeDecals},
    {"world", world::ShutdownWorld},
    {"session", net::EndSession},
    {"zone graphs", world::FreeZoneGraphTable},
    {"object lists", [] {
       core::DestroyObjectLists();
       // The solid-colour textures lived in those lists, and so did the
       // beams' named textures and the sprite sets the debris looks found.
       render::ResetSolidColorTextures();
       render::ResetBeamTextures();
       render::ResetDebrisState();
     }},
    {"reference registry", core::DeleteObjectRefRegistry},
    {"overlay images", render::FreeOverlayImages},
    {"status panel images", frontend::FreeHudImages},
    {"menu image", frontend::FreeMenuImage},
    {"renderer", render::ShutdownRenderer},
    {"display", render::ClosePrimaryDisplay},
    {"bsp pools", world::FreeBspPools},
    {"texture index", render::DestroyTextureIndex},
    {"palettes", render::FreePalettes},
    {"network", net::ShutdownNetwork},
    {"thread scratch", core::FreeThreadScratch},
    {"slot groups", net::DeleteAllSlotGroups},
    {"data sources", core::DeleteDataSources},
    {"read buffers", core::FreeReadBuffers},
    {"action bindings", core::ClearActionBindings},
    {"interface", frontend::ShutdownUi},
    {"profiles", player::ShutdownProfiles},
    {"bsp movers", world::ClearBspMovers},
};

}  // namespace

void Shutdown() {
  if (!core::IsMainThread()) {
    // Everything below belongs to the main thread; it runs the request at its
    // next frame or message pump.
    shutdownRequested.store(true);
    return;
  }
  if (shutdownDone) return;
  core::TraceSetThreadName("shutdown");
  shutdownDone = true;
  shutdownRequested.store(false);
  core::SetMainLoopRunning(false);
  core::Log(core::Channel::kApp, core::Level::kInfo, "shutting down");
  for (const Step& s : kSteps) {
    // The step name doubles as the trace label, so a fault report shows
    // which step was running.
    core::TraceSetThreadName(s.name);
    if (stepObserver) stepObserver(s.name);
    s.run();
  }
  core::TraceSetThreadName("main");
  core::Log(core::Channel::kApp, core::Level::kInfo, "shut down");
}

bool IsShutdownDone() { return shutdownDone; }

void RequestShutdown() { shutdownRequested.store(true); }

bool RunPendingShutdown() {
  if (!shutdownRequested.load() || !core::IsMainThread()) return false;
  Shutdown();
  return true;
}

void SetShutdownStepObserverForTests(ShutdownStepObserver observer) { stepObserver = observer; }

void ResetShutdownForTests() {
  shutdownDone = false;
  shutdownRequested.store(false);
  stepObserver = nullptr;
}

}  // namespace app
