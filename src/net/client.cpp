// The client layer: its state, the client frame in its fixed order, the
// controls sent to the host and the small requests.
#include "net/client.h"

#include <algorithm>

#include <cmath>

#include "core/app_state.h"
#include "core/input.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/trace.h"
#include "net/client_zones.h"
#include "net/message_bytes.h"
#include "net/replica.h"
#include "net/session.h"
#include "world/bsp_tree.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace net {

namespace {

constexpr int kRingSize = 32;
// A client sends its controls about thirty times a second; the host's own
// client every frame.
constexpr int kClientInputIntervalMs = 33;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kAngleScale = 10432.0f;
constexpr float kFarThreat = 16000.0f;

struct ClientState {
  NetAddress ownAddress = 0;
  int ownSlot = 0;
  int32_t ownNetId = -1;
  int inputTimer = 0;
  int lastFrameTime = 0;
  float threatDistance = kFarThreat;
  int threatCount = 0;
  int threatWindow = 0;
  float tension = 0.0f;
  float tensionHighest = 0.0f;
  int minSoundMode = 0;
  int ring[kRingSize] = {};
  int ringPos = 0;
  int ringSum = 0;
  bool ringStarted = false;
  float shownFps = 0.0f;
  int frameCounter = 0;
  core::PlayerInput input;
};

ClientState c;
ClientServices services;

void OwnSlotWord(uint8_t* p) { PutU32(p, static_cast<uint32_t>(c.ownSlot) & 0xF); }

// Objects removed from the world live one more frame: list 2 goes, list 1
// takes its place.
void RotateRemovedObjects() {
  core::ObjectList* older = core::DefaultObjectList(2);
  core::ObjectList* removed = core::DefaultObjectList(1);
  if (older) older->DeleteAll();
  if (removed && older) {
    core::ObjectListLock lock(removed);
    removed->MoveAllTo(older);
  }
}

}  // namespace

const ClientServices& GetClientServices() { return services; }
void SetClientServices(const ClientServices& s) { services = s; }

void InitClient() {
  core::TraceScope scope("InitClient");
  CreateOwnAvatar();
  InitZoneTravel();
  c.inputTimer = 0;
  c.input = core::PlayerInput{};
  // The session tells the client its address and slot.
  SessionServices s = GetSessionServices();
  s.setClientAddress = &SetClientAddress;
  s.setLocalPlayerSlot = &SetLocalPlayerSlot;
  SetSessionServices(s);
}

void ShutdownClient() {
  ShutdownReplicas();
  // The effects, debris and shadows made on this client; their animation
  // players go with them.
  if (core::ObjectList* effects = core::DefaultObjectList(core::kListClientObjects)) effects->DeleteAll();
  DeleteZoneLists();
  ReleaseClientBspOwner();
}

void ResetClient() {
  LeaveAllZones();
  ShutdownClient();
  InitClient();
  if (services.initMenu) services.initMenu();
}

void SetClientAddress(NetAddress address) {
  c.ownAddress = address;
  if (services.setLocalPlayerIdentity) services.setLocalPlayerIdentity(c.ownAddress, c.ownSlot, c.ownNetId);
}

void SetLocalPlayerSlot(int slot, int id) {
  c.ownSlot = slot;
  // The id goes with the local player into its full avatar record; without
  // it every joined player's avatar would carry the same id.
  c.ownNetId = id;
  core::Log(core::Channel::kNet, core::Level::kInfo, "client: local player in slot %d", slot);
  if (services.setLocalPlayerIdentity) services.setLocalPlayerIdentity(c.ownAddress, c.ownSlot, c.ownNetId);
}

NetAddress GetClientAddress() { return c.ownAddress; }
int GetLocalPlayerSlot() { return c.ownSlot; }
int32_t GetLocalNetId() { return c.ownNetId; }

world::PlacedObject* FindLocalAvatar() {
  if (GetWaitingToEnterAddress() != kNoAddress) return nullptr;
  char name[9];
  GetCurrentZoneName().ToBuffer(name);
  world::Zone* zone = world::FindOrLoadZone(name, false);
  return zone ? world::FindAvatar(zone, c.ownAddress) : nullptr;
}

core::Vec3 GetLocalEyePoint() { return services.eyePoint ? services.eyePoint() : core::Vec3{}; }

int ClampFrameTime(int ms) {
  if (ms <= 0) return 1;
  if (ms > 100) return 100;
  return ms;
}

void UpdateFrameRate(int ms) {
  if (!c.ringStarted) {
    c.ringStarted = true;
    for (int& r : c.ring) r = 0;
    c.ringPos = 0;
    c.ringSum = 0;
  }
  c.ringSum += ms - c.ring[c.ringPos];
  c.ring[c.ringPos] = ms;
  c.ringPos = (c.ringPos + 1) % kRingSize;
  if (c.ringSum <= 0) return;
  float fps = kRingSize / (static_cast<float>(c.ringSum) * 0.001f);
  c.shownFps = fps >= 10.0f ? fps + 4.0f : fps * 1.4f;
}

float GetShownFrameRate() { return c.shownFps; }

int ThreatSoundMode(float t, int n) {
  if (t < 50.0f) return n >= 5 ? 2 : 1;
  if (t < 14.2857f + 7.14286f * n) return 2;
  if (t < 50.0f + 16.6667f * n) return 1;
  return 0;
}

void ReportThreat(float nearest, int count) {
  // Several zones may report in one window: the counts add up and the
  // nearest distance wins, until the window of a second closes.
  if (count < 1) return;
  c.threatCount += count;
  c.threatDistance = std::min(c.threatDistance, nearest);
}

void AddThreatLevel(int amount) {
  c.tension += static_cast<float>(amount);
  if (c.tension > c.tensionHighest) {
    c.minSoundMode = c.tension >= 20.0f ? 2 : 1;
    c.tensionHighest = c.tension;
  }
}

float GetTension() { return c.tension; }

void ClientFrame(int ms, float seconds) {
  core::TraceScope scope("ClientFrame");
  const ClientServices& s = services;
  c.lastFrameTime = ms;
  if (core::IsInputToMenus()) {
    if (s.forwardCapturedKeys) s.forwardCapturedKeys();
    if (s.updateMenu) s.updateMenu(ms, seconds);
  }
  bool running = s.pumpMessages ? s.pumpMessages() : true;
  if (!running || !core::IsMainLoopRunning()) return;

  SubscribePendingZones();

  int mode = ThreatSoundMode(c.threatDistance, c.threatCount);
  if (s.setSoundMode) s.setSoundMode(mode > c.minSoundMode ? mode : c.minSoundMode);

  if (c.tension > 100.0f) c.tension -= ms * 0.01f;
  else if (c.tension > 30.0f) c.tension -= ms * 0.005f;
  else c.tension -= ms * 0.002f;
  if (c.tension < 1.0f) {
    c.tension = 0.0f;
    c.tensionHighest = 0.0f;
    c.minSoundMode = 0;
  }

  c.threatWindow += ms;
  if (c.threatWindow >= 1000) {
    c.threatWindow -= 1000;
    c.threatCount = 0;
    c.threatDistance = kFarThreat;
  }

  if (!core::IsMenuShowing()) {
    if (s.decayCameraShake) s.decayCameraShake(seconds);
    if (s.decayDebrisLoad) s.decayDebrisLoad(ms);
    if (s.decayEffectSpawnLoad) s.decayEffectSpawnLoad(ms);
    if (c.inputTimer < 0) {
      core::PollInput(&c.input, ms);
      SendClientInput();
      if (!IsSessionHost()) c.inputTimer += kClientInputIntervalMs;
    }
    c.inputTimer -= ms;
    if (s.flipReplicaStates) s.flipReplicaStates();
    if (s.updateReplicas) s.updateReplicas(ms);
    // The tree pruned is the one the world update files the movers and the
    // sprites into, so that what it filed last frame never stays.
    const world::WorldUpdateServices& w = world::GetWorldUpdateServices();
    world::BspOwner* owner = w.clientWorldBsp ? w.clientWorldBsp() : GetClientBspOwner();
    if (owner) owner->PruneLevels(world::IsWorldChanged() ? 1 : 2);
    if (s.clearTranslucentBuckets) s.clearTranslucentBuckets();
    // Also clears the world-changed flag.
    world::FileBspMovers();
    if (s.updatePaletteCycle) s.updatePaletteCycle();
    if (s.countDownHudTimer) s.countDownHudTimer(ms, seconds);
    if (s.updateCountdown) s.updateCountdown(seconds);
  }

  if (s.updatePaletteEffects) s.updatePaletteEffects(ms);

  if (!core::IsWorldPaused()) {
    if (s.updateEffectObjects) s.updateEffectObjects(ms, seconds);
    if (s.updateAnimations) s.updateAnimations(ms, seconds);
    if (s.updateAnimatedTextures) s.updateAnimatedTextures(ms, seconds);
    if (s.updateDecals) s.updateDecals(ms, seconds);
  }

  if (!core::IsMenuShowing()) {
    if (s.updateCamera) s.updateCamera(ms, seconds);
    if (s.updateObjectLists) s.updateObjectLists(ms, seconds);
  }

  if (s.updateClosingSequence) s.updateClosingSequence(ms);

  if (core::IsMainLoopRunning()) {
    if (s.endSoundFrame) s.endSoundFrame();
    if (s.beginSoundFrame) s.beginSoundFrame();
    if (s.renderFrame) s.renderFrame();
    if (!core::IsWorldPaused()) RotateRemovedObjects();
    ++c.frameCounter;
  }
}

int GetLastFrameTime() { return c.lastFrameTime; }
int GetClientFrameCounter() { return c.frameCounter; }

core::PlayerInput& GetPlayerInput() { return c.input; }

uint16_t AngleWord(float radians) {
  // Wrapped through an integer: an angle just below 2 pi gives a product
  // past 65535, which no 16-bit conversion of the float may see.
  if (!std::isfinite(radians)) return 0;
  double a = std::fmod(static_cast<double>(radians), static_cast<double>(kTwoPi));
  if (a < 0.0) a += kTwoPi;
  int64_t v = static_cast<int64_t>(a * kAngleScale);
  return static_cast<uint16_t>(v & 0xFFFF);
}

void BuildClientInput(uint8_t m[36]) {
  for (int i = 0; i < 36; ++i) m[i] = 0;
  WriteNetMessageHeader(m, {0, 36, kMsgPlayerInput, true});
  OwnSlotWord(m + 4);
  c.input.Pack(m + 8);
  float zoom = services.cameraZoom ? services.cameraZoom() : 0.0f;
  int zoomByte = static_cast<int>(zoom * 4.25f);
  m[13] = static_cast<uint8_t>(zoomByte < 0 ? 0 : (zoomByte > 255 ? 255 : zoomByte));
  // The host reads the yaw first and the pitch after it.
  PutU16(m + 30, AngleWord(services.viewYaw ? services.viewYaw() : 0.0f));
  PutU16(m + 32, AngleWord(services.viewPitch ? services.viewPitch() : 0.0f));
}

void SendClientInput() {
  uint8_t m[36];
  BuildClientInput(m);
  for (const RequestNode* n = GetSubscribedZones(); n; n = n->next) {
    if (n->kind == kZoneStateCurrent) SendUnreliable(m);
  }
}

void SendKillRequest() {
  uint8_t m[8] = {};
  WriteNetMessageHeader(m, {GetCurrentZoneAddress(), 8, kMsgKillOwnAvatar, false});
  OwnSlotWord(m + 4);
  SendReliable(m);
}

void SendUpgradePurchase(int category, int level, uint8_t price) {
  uint8_t m[12] = {};
  WriteNetMessageHeader(m, {0, 12, kMsgBuyUpgrade, false});
  OwnSlotWord(m + 4);
  m[8] = static_cast<uint8_t>(category >= 3 ? category + 1 : category);
  m[9] = static_cast<uint8_t>(level - 1);
  PutU16(m + 10, price);
  SendReliable(m);
}

void ResetClientForTests() {
  ResetZoneTravelForTests();
  c = ClientState{};
  services = ClientServices{};
}

}  // namespace net
