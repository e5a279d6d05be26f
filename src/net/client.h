// The client layer and the client frame: every machine's own client (the
// host's included, over its loopback), the local player's controls sent to
// the host, the threat and tension state behind the sound mode, the
// frame-time clamp and the frames-per-second ring, and the small requests a
// client sends for game code. Main thread.
//
// Messages written here (offsets from the message start; header first):
//   17 input      36 U  to 0: +4 u32 bits 0-3 own slot; +8 the packed input
//                       record (22 bytes; +13 overwritten by the camera zoom
//                       x 4.25); +30 u16 view yaw, +32 u16 view pitch (angle
//                       in 0..2 pi x 10432); +34 u16 0
//   49 kill own   8  R  to the current zone: +4 u32 bits 0-3 own slot
//   51 upgrade    12 R  to 0: +4 u32 bits 0-3 own slot; +8 u8 category (+1
//                       from 3 on); +9 u8 level - 1; +10 u16 price
#pragma once

#include <cstdint>

#include "core/player_input.h"
#include "core/vec3.h"
#include "net/net_message.h"

namespace world {
class PlacedObject;
}

namespace net {

// What the client frame calls in the layers around it, in the frame's order:
// the application frame (pump, closing sequence, drawing), the front end,
// the sound, the camera and the player, the replicas and the effects. Each
// owner installs its entries; a missing entry is skipped (queries answer
// the neutral value beside them), so a step whose layer is not built keeps
// its place in the order.
struct ClientServices {
  void (*forwardCapturedKeys)() = nullptr;
  void (*updateMenu)(int ms, float seconds) = nullptr;
  // The front end's defaults, at the end of a client reset.
  void (*initMenu)() = nullptr;
  // False when the pump saw the quit request. Neutral: true.
  bool (*pumpMessages)() = nullptr;
  void (*setSoundMode)(int mode) = nullptr;
  void (*decayCameraShake)(float seconds) = nullptr;
  void (*decayDebrisLoad)(int ms) = nullptr;
  void (*decayEffectSpawnLoad)(int ms) = nullptr;
  void (*flipReplicaStates)() = nullptr;
  void (*updateReplicas)(int ms) = nullptr;
  void (*clearTranslucentBuckets)() = nullptr;
  void (*updatePaletteCycle)() = nullptr;
  void (*countDownHudTimer)(int ms, float seconds) = nullptr;
  void (*updateCountdown)(float seconds) = nullptr;
  void (*updatePaletteEffects)(int ms) = nullptr;
  void (*updateEffectObjects)(int ms, float seconds) = nullptr;
  void (*updateAnimations)(int ms, float seconds) = nullptr;
  void (*updateAnimatedTextures)(int ms, float seconds) = nullptr;
  void (*updateDecals)(int ms, float seconds) = nullptr;
  void (*updateCamera)(int ms, float seconds) = nullptr;
  void (*updateObjectLists)(int ms, float seconds) = nullptr;
  void (*updateClosingSequence)(int ms) = nullptr;
  void (*endSoundFrame)() = nullptr;
  void (*beginSoundFrame)() = nullptr;
  void (*renderFrame)() = nullptr;
  // The camera's zoom amount and the own-avatar display's view angles
  // (radians). Neutral: 0.
  float (*cameraZoom)() = nullptr;
  float (*viewPitch)() = nullptr;
  float (*viewYaw)() = nullptr;
  // The own-avatar display's eye point. Neutral: the origin.
  core::Vec3 (*eyePoint)() = nullptr;
  // The local player takes the client address, slot and network id the
  // session gives this machine.
  void (*setLocalPlayerIdentity)(NetAddress address, int slot, int32_t netId) = nullptr;
};
const ClientServices& GetClientServices();
void SetClientServices(const ClientServices& services);

void InitClient();
void ShutdownClient();
// Leaves every subscribed zone, then shuts the client down and starts it
// again.
void ResetClient();

void SetClientAddress(NetAddress address);
void SetLocalPlayerSlot(int slot, int id);
NetAddress GetClientAddress();
int GetLocalPlayerSlot();
// The network id the host's welcome gave the local player's avatar (-1 on
// the host and before a welcome).
int32_t GetLocalNetId();
// The local player's avatar in play in the current zone; null while the
// client waits to enter a zone, or when the zone is not loaded or holds no
// avatar of this client.
world::PlacedObject* FindLocalAvatar();
// The viewer position of the BSP code.
core::Vec3 GetLocalEyePoint();

// 1 when ms <= 0, 100 when ms > 100, else ms.
int ClampFrameTime(int ms);
// Adds the frame to the ring of the last 32 frame times.
void UpdateFrameRate(int ms);
// The frames-per-second value shown on screen.
float GetShownFrameRate();
// One client frame, in its fixed order: menus, pump, pending zones, sound
// mode, tension, threat window, input and controls, replicas, effects,
// camera, closing sequence, drawing and the end-of-frame deletions.
void ClientFrame(int ms, float seconds);
// The ms of the latest ClientFrame (the frame statistics read it).
int GetLastFrameTime();
int GetClientFrameCounter();

// Threats: a report of the nearest distance and the count (kind 40; within
// one second the counts add and the nearest distance is kept), and the
// tension the own avatar adds.
void ReportThreat(float nearest, int count);
void AddThreatLevel(int amount);
// The sound mode the threat state asks for now (0..2), before the minimum.
int ThreatSoundMode(float nearest, int count);
float GetTension();

// The local player's control record, filled by the poll.
core::PlayerInput& GetPlayerInput();
// Writes one kind-17 message (36 bytes) for the record as it stands.
void BuildClientInput(uint8_t out[36]);
void SendClientInput();
void SendKillRequest();
void SendUpgradePurchase(int category, int level, uint8_t price);

// An angle in radians as the 16-bit angle word of the wire: wrapped into
// 0..2 pi, x 10432.
uint16_t AngleWord(float radians);

// Back to the start, for tests.
void ResetClientForTests();

}  // namespace net
