// The start of every subsystem in its fixed order: later groups use what
// earlier ones made (the loader before the data it loads, the view before
// the sprite tables, the client before the world and the session).
#include "app/init_subsystems.h"

#include <stdexcept>

#include "app/engine_services.h"
#include "app/frame_loop.h"
#include "app/shutdown.h"
#include "core/input.h"
#include "core/log.h"
#include "core/files.h"
#include "core/loader.h"
#include "core/object_ref_registry.h"
#include "core/random.h"
#include "core/thread_scratch.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "core/trace.h"
#include "frontend/chat_line.h"
#include "frontend/hud.h"
#include "frontend/info_screen.h"
#include "frontend/menu.h"
#include "frontend/network_page.h"
#include "frontend/settings.h"
#include "frontend/shop.h"
#include "frontend/ui.h"
#include "game/actor.h"
#include "game/command_interpreter.h"
#include "net/client_dispatch.h"
#include "net/replica.h"
#include "render/net_avatar.h"
#include "render/net_effect.h"
#include "game/event_link.h"
#include "game/escort_creatures.h"
#include "game/game_variable.h"
#include "game/mission_timers.h"
#include "game/match_controller.h"
#include "game/notice_table.h"
#include "game/prop.h"
#include "game/spawner.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/client.h"
#include "net/net_worker.h"
#include "net/slot_group.h"
#include "net/world_info.h"
#include "net/transport.h"
#include "net/session.h"
#include "platform/clock.h"
#include "player/camera.h"
#include "player/creature_ordnance.h"
#include "player/heavy_creature_weapons.h"
#include "player/player.h"
#include "player/profile.h"
#include "player/explosive.h"
#include "player/projectile.h"
#include "player/projectile_spawners.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"
#include "player/scripted_creature_weapons.h"
#include "render/frame_draw.h"
#include "render/renderer.h"
#include "render/image.h"
#include "render/net_avatar.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "world/collidable_object.h"
#include "render/view.h"
#include "render/debris.h"
#include "render/decal.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/polygon.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"
#include "world/zone_graph.h"

namespace app {

namespace {

int faultGroup = 0;

// The zone a new game starts in, loaded at start-up so the first game does
// not wait for it.
constexpr const char* kFirstZoneName = "yard";

const char* const kSpriteSets[] = {
    "expl01", "expl02", "expl03", "expl04", "expl05", "expl06", "expl07",
    "expl08", "expl09", "expl10", "expl11", "expl12", "smoke01", "smoke02",
    "smoke03", "smoke04", "smoke05", "smoke06", "smoke07", "smoke08", "spark01",
    "spark02", "spark03", "spark04", "spark05", "spark06", "spark07", "spark08",
    "blood01", "blood02", "blood03", "blood04", "blood05", "blood06", "fire01",
    "fire02", "fire03", "fire04", "fire05", "fire06", "muzzle01", "debris01",
    "debris02", "debris03", "debris04", "debris05", "debris06", "debris07", "debris08",
    "flash01", "flash02", "flash03", "flash04", "flash05", "flash06", "splash01",
    "splash02", "splash03", "splash04", "bubble01", "bubble02", "bubble03", "glow01",
    "glow02", "glow03", "glow04", "glow05", "glow06", "shell01", "shell02",
    "shell03", "shell04", "trail01", "trail02", "trail03", "trail04", "trail05",
    "trail06", "beam01", "beam02", "beam03", "beam04", "ring01", "ring02",
    "ring03", "dust01", "dust02", "dust03", "dust04", "steam01", "steam02",
    "steam03", "gib01", "gib02", "gib03", "gib04", "muzzle02", "expl01",};

// Each group's own line when a fault ends it.
const char* const kGroupFailures[] = {
    "start-up failed: thread scratch, deferred calls, network, references or profiles",
    "start-up failed: input devices",
    "start-up failed: network worker",
    "start-up failed: loader",
    "start-up failed: interface",
    "start-up failed: status panel images",
    "start-up failed: zone graphs",
    "start-up failed: route task kinds",
    "start-up failed: display mode",
    "start-up failed: built-in task kinds",
    "start-up failed: texture index",
    "start-up failed: overlay images",
    "start-up failed: view planes",
    "start-up failed: view",
    "start-up failed: material tables",
    "start-up failed: sprite shape tables",
    "start-up failed: bsp pools",
    "start-up failed: weapon tables",
    "start-up failed: sound frame",
    "start-up failed: client",
    "start-up failed: world",
    "start-up failed: session",
    "start-up failed: sprite sets",
    "start-up failed: notice table",
    "start-up failed: directories",
    "start-up failed: camera",
};

static_assert(sizeof kSpriteSets / sizeof kSpriteSets[0] == kPreloadSpriteSetCount);
static_assert(sizeof kGroupFailures / sizeof kGroupFailures[0] == kInitGroupCount);

void InjectFault(int group) {
  if (faultGroup == group) throw std::runtime_error("injected start-up fault");
}

// Runs one group under its own catch-all; false when it faulted or failed.
template <typename F>
bool Group(int number, F body) {
  try {
    InjectFault(number);
    return body();
  } catch (...) {
    core::LogPrintf("%s\n", kGroupFailures[number - 1]);
    return false;
  }
}

}  // namespace

// Zones ask the frame for the shut-down through their services, and file
// the collision entries the loader queued when they become active.
// The saved game's world-info record loads the sprite sets it names and
// writes where the own-avatar display stands and the camera's position and
// vectors. The spawning switch it keeps gates the spawn tables and the
// zones' sprite preloads.
static void InstallWorldInfoServices() {
  net::WorldInfoServices services = net::GetWorldInfoServices();
  services.findOrLoadSpriteSet = [](const char* name) { render::FindOrLoadSpriteSet(name, 0); };
  // Where the own avatar stands: the model's place in its last own-avatar
  // record (the record's first place is the aim ray's start, and the
  // display object follows the model's place only while it has a model);
  // a load puts the avatar's centre there again.
  services.avatarPosition = [] {
    const render::NetAvatar* avatar = render::OwnAvatar();
    return avatar ? net::DecodePackedPosition(avatar->CurrentRecord() + render::kOwnModelPlaceOffset)
                  : core::Vec3(0, 0, 0);
  };
  services.avatarYaw = [] { return render::OwnAvatar() ? render::OwnAvatar()->GetYaw() : 0.0f; };
  services.avatarPitch = [] { return render::OwnAvatar() ? render::OwnAvatar()->GetPitch() : 0.0f; };
  services.getCamera = [](core::Vec3* position, core::Vec3* forward, core::Vec3* up) {
    const player::Camera& camera = player::GetCamera();
    *position = camera.position;
    *forward = camera.forward;
    *up = camera.up;
  };
  services.setCamera = [](const core::Vec3& position, const core::Vec3& forward, const core::Vec3& up) {
    player::Camera& camera = player::GetCamera();
    camera.position = position;
    camera.forward = forward;
    camera.up = up;
  };
  net::SetWorldInfoServices(services);
  world::NavigationServices navigation = world::GetNavigationServices();
  navigation.spawningSwitch = &net::GetSpawningSwitch;
  world::SetNavigationServices(navigation);
  world::ZoneServices zones = world::GetZoneServices();
  zones.spawningEnabled = [] { return net::GetSpawningSwitch() == 1; };
  // A zone's preload set names the looks its props and units wear: props
  // find their sprite sets among those loaded and load none themselves.
  zones.preloadSpriteSet = [](const char* name) { render::FindOrLoadSpriteSet(name, 0); };
  world::SetZoneServices(zones);
}

static void InstallZoneServices() {
  world::ZoneServices services = world::GetZoneServices();
  services.requestShutdown = &RequestShutdown;
  services.applyDeferredCollisionInserts = &world::ApplyDeferredCollisionInserts;
  services.acquireSlotGroup = [](const world::NamedRef* reference) { net::AcquireSlotGroup(reference); };
  world::SetZoneServices(services);
  render::InstallDecalServices();
  render::InstallDebrisServices();
  world::InitZoneLoading();
}

// The fixed keys reach the renderer's view sizes and screenshot request.
static void InstallInputServices() {
  core::InputServices services = core::GetInputServices();
  services.getDisplayMode = &render::GetDisplayMode;
  services.displayModeCount = &render::DisplayModeCount;
  services.setDisplayMode = &render::SetDisplayMode;
  services.requestScreenshot = [] { render::SetScreenshotRequested(true); };
  services.openMenu = &frontend::OpenMenu;
  services.zoomRadarIn = &frontend::ZoomRadarIn;
  services.zoomRadarOut = &frontend::ZoomRadarOut;
  services.chatLineKey = &frontend::ChatLineKey;
  services.isChatLineOpen = &frontend::IsChatLineOpen;
  services.openChatLine = &frontend::OpenChatLine;
  services.submitChatLine = &frontend::SubmitChatLine;
  services.inputSetting = &frontend::InputSetting;
  core::SetInputServices(services);
}

// The front end's ties to the frame: the quit answer runs the shut-down, the
// two frames draw the menu and the status panel, the own player's records
// reach the panel, and the radar reads the client's replicas.
static void InstallFrontEndServices() {
  frontend::MenuServices menu;
  menu.shutdown = &Shutdown;
  frontend::SetMenuServices(menu);
  render::FrontEndDrawing drawing;
  drawing.drawMenu = &frontend::DrawMenu;
  drawing.drawStatusPanel = &frontend::DrawStatusPanel;
  drawing.drawStatusOverlay = &frontend::DrawStatusOverlay;
  drawing.drawNewEntryLabel = &frontend::DrawNewEntryLabel;
  drawing.drawChatLine = &frontend::DrawChatLine;
  render::SetFrontEndDrawing(drawing);
  net::SetOwnStateReceiver([](const uint8_t* m, int length) { frontend::UnpackHudPosition(m, length); });
  net::SetStatusReceiver([](const uint8_t* m, int length) {
    if (frontend::UnpackHudCounters(m, length)) frontend::ApplyHudMessage(m, length);
  });
  // A purchase goes to the host; the host charges the weapon set's price,
  // the one the shop shows.
  frontend::SetUpgradeSender([](int row, int newLevel, int price) {
    net::SendUpgradePurchase(row, newLevel, static_cast<uint8_t>(price));
  });
  net::SessionServices session = net::GetSessionServices();
  session.upgradePrice = [](int weapon, int level) { return static_cast<int>(player::UpgradePrice(weapon, level)); };
  session.startNetworkGame = &frontend::OnJoinWelcomed;
  net::SetSessionServices(session);
  frontend::RadarSource radar;
  radar.ownPosition = [](core::Vec3* out) {
    auto* avatar = dynamic_cast<render::NetAvatar*>(net::GetOwnAvatar());
    if (!avatar) return false;
    *out = avatar->GetPosition();
    return true;
  };
  radar.cameraAxes = [](core::Vec3* forward, core::Vec3* up) {
    *forward = render::ViewCameraForward();
    *up = render::ViewCameraUp();
  };
  radar.forEachMarked = [](void (*visit)(const core::Vec3&, int, void*), void* context) {
    core::ObjectList* list = net::ClientObjectList();
    if (!list) return;
    for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
      if (!core::ClassRegistry::IsExactly(n, net::kNetEffectCClassId)) continue;
      auto* r = static_cast<render::NetEffectC*>(n);
      visit(r->Position(), r->RadarMark(), context);
    }
  };
  frontend::SetRadarSource(radar);
  // The information screen's own marker stands where the radar's centre
  // does: the own avatar's replica.
  frontend::InfoScreenSource info;
  info.ownPosition = radar.ownPosition;
  frontend::SetInfoScreenSource(info);
}

static void LoadFirstZone() {
  // Zones are also loaded on demand later; a world without this zone runs on
  // (the finder logs the missing file).
  world::FindOrLoadZone(kFirstZoneName, true);
}

const char* PreloadSpriteSetName(int i) {
  return i >= 0 && i < kPreloadSpriteSetCount ? kSpriteSets[i] : nullptr;
}

void PreloadSpriteSets() {
  core::TraceScope scope("PreloadSpriteSets");
  for (const char* name : kSpriteSets) render::FindOrLoadSpriteSet(name, 0);
}

int InitSubsystems() {
  core::TraceScope scope("InitSubsystems");
  bool ok = Group(1, [] {
    core::InitThreadScratch();
    world::InitDeferredCalls();
    InstallZoneServices();
    InstallWorldInfoServices();
    net::InitNetwork();
    core::CreateObjectRefRegistry();
    player::InstallProfileServices();
    player::InitProfiles();
    core::SeedRandom(static_cast<uint32_t>(platform::GetClock().CalendarTime()));
    return true;
  });
  ok = ok && Group(2, [] {
    InstallInputServices();
    core::InitInput();
    return true;
  });
  ok = ok && Group(3, [] {
    // The game runs without the worker; only joining and browsing need it.
    if (!net::StartNetWorker()) core::LogError("The network worker thread could not be started.\n");
    return true;
  });
  ok = ok && Group(4, [] {
    if (core::InitLoader()) return true;
    core::LogError("The loader thread could not be started.\n");
    return false;
  });
  ok = ok && Group(5, [] {
    InstallFrontEndServices();
    frontend::InstallInfoScreenSaving();
    frontend::InitUi();
    return true;
  });
  ok = ok && Group(6, [] { return frontend::LoadHudImages() != 0; });
  ok = ok && Group(7, [] { return world::InitZoneGraphs() != 0; });
  ok = ok && Group(8, [] {
    // The zone's replication services are a chain: each layer keeps the
    // one it wraps. A second start of the game in this process would wrap
    // the previous start's chain in itself (a layer calling itself for ever
    // on the first object it does not own), so every start builds the chain
    // anew from the world's own.
    world::ResetZoneNetServices();
    game::InstallNavigationServices();
    game::InstallEventLinkServices();
    game::InstallCommandServices();
    game::InstallMissionTimerServices();
    game::InstallPropServices();
    game::InstallActorNetServices();
    game::InstallMatchServices();
    game::InstallEscortServices();
    game::InstallSpawnerServices();
    render::SetGameVariableReader(&game::ReadGameVariable);
    game::CreateRouteTaskKinds();
    return true;
  });
  ok = ok && Group(9, [] { render::SelectDefaultDisplayMode(); return true; });
  ok = ok && Group(10, [] { game::CreateBuiltinTaskKinds(); return true; });
  ok = ok && Group(11, [] {
    render::CreateTextureIndex();
    render::InstallTextureServices();
    return true;
  });
  ok = ok && Group(12, [] { render::LoadOverlayImages(); return true; });
  ok = ok && Group(13, [] { UpdateViewPlanesGuarded(); return true; });
  ok = ok && Group(14, [] { render::InitView(); return true; });
  ok = ok && Group(15, [] { world::InitMaterialTables(); return true; });
  ok = ok && Group(16, [] { render::BuildSpriteShapeTables(); return true; });
  ok = ok && Group(17, [] { world::InitBspPools(); return true; });
  ok = ok && Group(18, [] {
    player::LoadWeaponTableFile();
    player::InstallProjectileNet();
    player::InstallExplosives();
    player::InstallProjectileSpawners();
    player::InstallCreatureOrdnance();
    player::InstallHeavyCreatureWeapons();
    player::InstallScriptedCreatureWeapons();
    return true;
  });
  ok = ok && Group(19, [] {
    InstallEngineServices();
    core::BeginSoundFrame();
    return true;
  });
  ok = ok && Group(20, [] {
    InstallClientFrameServices();
    render::InstallFrameDrawingServices();
    player::InstallPlayerServices();
    net::InitClient();
    player::CreateLocalPlayer();
    return true;
  });
  ok = ok && Group(21, [] { world::InitWorld(); return true; });
  ok = ok && Group(22, [] { net::StartSession(); return true; });
  ok = ok && Group(23, [] {
    PreloadSpriteSets();
    LoadFirstZone();
    return true;
  });
  ok = ok && Group(24, [] { game::BuildNoticeTable(); return true; });
  ok = ok && Group(25, [] { core::MakeDirectories(kStartupDirectory, 0); return true; });
  ok = ok && Group(26, [] { player::ResetCameraShake(); return true; });
  return ok ? 1 : 0;
}

void SetInitFaultForTests(int group) { faultGroup = group; }

}  // namespace app
