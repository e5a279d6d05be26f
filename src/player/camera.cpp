/*
 * Turns the own avatar's position and angles and the player's controls into a view once per frame,
 * and carries blast shake from the host to the clients. UpdateCamera rebinds the camera when the
 * avatar changes; Camera::Update then applies zoom and look, target angles, smoothing, pivot,
 * shake and a wall trace, in that order, and passes the result to the setView service. World,
 * sound and drawing are reached through a replaceable table of function pointers, whose entries
 * may be null. Camera, zoom and shake state are globals without a lock; only the published player
 * position has one.
 */
#include "player/camera.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/log.h"
#include "core/player_input.h"
#include "core/random.h"
#include "core/sound_system.h"
#include "net/client.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/player_slot.h"
#include "net/transport.h"
#include "player/player_movement.h"
#include "player/weapon_table.h"
#include "render/net_avatar.h"
#include "render/view.h"
#include "world/bsp_query.h"
#include "world/polygon.h"

namespace player {

namespace {

constexpr float kHalfPi = 1.570796f;
constexpr float kPiApprox = 3.14159f;
constexpr float kTwoPiApprox = 6.28318f;
// Below this height the view turns toward straight down, fully at 100 below.
constexpr float kDeepFallStart = -400.0f;
constexpr float kDeepFallEnd = -500.0f;
constexpr float kSteepOffsetPitch = 0.9f;
constexpr float kZoomAcceleration = 0.01f;
constexpr float kShakeRangeScale = 40000.0f;
// This is 1/255, which undoes the scaling in CameraShakeByte.
constexpr float kShakeByteScale = 0.003921568859f;
// Own-avatar record byte 16: bit 5 swimming, bits 6-7 the life state.
constexpr int kAvatarStateByte = 16;
constexpr uint8_t kSwimmingBit = 1u << 5;
constexpr uint8_t kLifeStateBits = 3u << 6;

// A hit that comes without a polygon reports straight up as its normal, so callers always have a
// usable one.
bool RealTrace(const core::Vec3& from, const core::Vec3& to, int flag, core::Vec3* hit, core::Vec3* normal) {
  world::Polygon* polygon = nullptr;
  if (!world::TraceWorldPolygons(from, to, hit, &polygon, flag)) return false;
  *normal = polygon ? polygon->Normal() : core::Vec3(0, 0, 1);
  return true;
}

CameraServices DefaultServices() {
  CameraServices s;
  s.trace = &RealTrace;
  s.noteSound = [](int32_t id, float distance) { core::NoteSoundLevel(id, distance); };
  s.setFieldOfView = &render::SetFieldOfView;
  s.setupSecondViewFrustum = &render::SetupSecondViewFrustum;
  s.setView = &render::SetViewCamera;
  s.cameraFlag = [] { return false; };
  s.zoomLimit = [] { return GetWeaponTables().zoomLimit; };
  return s;
}

CameraServices services = DefaultServices();

// S[i] = 1 - e^(-9 i / 1000), i = 0..100.
struct SmoothingTable {
  float s[101];
  SmoothingTable() {
    for (int i = 0; i <= 100; ++i) s[i] = 1.0f - std::exp(-9.0f * static_cast<float>(i) / 1000.0f);
  }
};
const SmoothingTable& Smoothing() {
  static const SmoothingTable table;
  return table;
}

Camera gCamera;
ZoomState gZoom;
ShakeState gShake;

std::mutex listenerLock;
float listener[3] = {0, 0, 0};

float Fraction() { return static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax); }

// The range test is written negated so that a NaN, which fails both comparisons, also falls back
// to the default.
float ZoomLimit() {
  float limit = services.zoomLimit ? services.zoomLimit() : kDefaultZoomLimit;
  // The table's value must leave room to zoom at all.
  if (!(limit > 0.0f && limit < kCameraZoomStart)) limit = kDefaultZoomLimit;
  return limit;
}

void Sound(int32_t id) {
  if (services.noteSound) services.noteSound(id, kZoomSoundDistance);
}

void FieldOfView(float degrees) {
  if (services.setFieldOfView) services.setFieldOfView(degrees);
  const bool flag = services.cameraFlag ? services.cameraFlag() : false;
  if (!flag && services.setupSecondViewFrustum) services.setupSecondViewFrustum(degrees);
}

bool Trace(const core::Vec3& from, const core::Vec3& to, int flag, core::Vec3* hit, core::Vec3* normal) {
  return services.trace && services.trace(from, to, flag, hit, normal);
}

uint8_t AvatarState(const render::NetAvatar* a) { return a->CurrentRecord()[kAvatarStateByte]; }

// New offsets of the opposite sign, of size r x jitter.
void RedrawOffsets() {
  // The -1 is only a marker: the lines below replace it with a positive offset. Without this
  // random step the offsets would strictly alternate in sign.
  if (Fraction() > 0.5f) gShake.pitch = -1.0f;
  if (Fraction() > 0.5f) gShake.yaw = -1.0f;
  gShake.pitch = gShake.pitch >= 0.0f ? -Fraction() * gShake.jitter : Fraction() * gShake.jitter;
  gShake.startAmplitude = gShake.amplitude;
  gShake.yaw = gShake.yaw >= 0.0f ? -Fraction() * gShake.jitter : Fraction() * gShake.jitter;
}

}  // namespace

const CameraServices& GetCameraServices() { return services; }
void SetCameraServices(const CameraServices& s) { services = s; }
void ResetCameraServices() { services = DefaultServices(); }

// Exponential smoothing makes the result independent of the frame rate: two 10 ms steps leave
// e^-0.09 twice, the same as one 20 ms step. At 100 ms about 0.59 of the angle is closed, at 0 ms
// none.
float CameraSmoothing(int ms) { return Smoothing().s[std::clamp(ms, 0, 100)]; }

ZoomState& GetZoomState() { return gZoom; }

Camera::Camera() = default;

// A null avatar is allowed: the camera then rests at the origin and Update returns at once.
void Camera::Init(core::PlayerInput* input, render::NetAvatar* avatar) {
  input_ = input;
  avatar_ = avatar;
  (void)Smoothing();
  distance = kCameraDefaultDistance;
  zoom = 0;
  lookOffset = 0;
  pitch = yaw = 0;
  position = avatar ? avatar->Position() : core::Vec3(0, 0, 0);
  forward = core::Vec3(0, 1, 0);
  up = core::Vec3(0, 0, 1);
  if (services.setView) services.setView(position, forward, up);
}

// Needs an avatar; Update checks for one first. Besides returning the angles it stores them on the
// avatar.
void Camera::GetTargetAngles(float* outPitch, float* outYaw) {
  float tp = avatar_->GetPitch() + lookOffset;
  const float ty = avatar_->GetYaw();
  const float z = avatar_->Position().z;
  if (z < kDeepFallStart) {
    // f runs from 0 at -400 to 1 at -500. At z = -450 it is 0.5, so a level pitch becomes about
    // -0.785, halfway to straight down.
    const float f = -(std::max(z, kDeepFallEnd) - kDeepFallStart) * 0.01f;
    tp = tp + (-kHalfPi - tp) * f;
  }
  tp = std::clamp(tp, -kHalfPi, kHalfPi);
  avatar_->viewPitch = tp;
  avatar_->viewYaw = ty;
  // Applied after the avatar's viewPitch is stored, so the tilt moves the camera and not the
  // avatar's own aim.
  if (zoom == 0.0f) tp -= kCameraDefaultTilt;
  *outPitch = tp;
  *outYaw = ty;
}

// Finds the point the camera hangs from. Each trace starts at the model position, and a hit means
// that something blocks the way to the wanted point.
core::Vec3 Camera::GetPivot() {
  const core::Vec3 model = avatar_->Position();
  const bool swimming = (AvatarState(avatar_) & kSwimmingBit) != 0;
  core::Vec3 eye = avatar_->GetEyePoint();
  if (!swimming) eye.z += 1.0f;
  core::Vec3 hit, normal;
  if (zoom != 0.0f) {
    const core::Vec3 p = avatar_->GetPosition();
    if (!Trace(model, p, 0, &hit, &normal)) return p;
    if (Trace(model, eye, 0, &hit, &normal)) return core::Vec3(hit.x, hit.y, hit.z - 0.1f);
    return eye;
  }
  if (Trace(model, eye, 0, &hit, &normal)) return core::Vec3(hit.x, hit.y, hit.z - 0.2f);
  // Looks slightly above the eye for a ceiling the first trace just missed. With the eye at 10 and
  // a ceiling at 10.05, the pivot becomes 9.85.
  if (Trace(model, core::Vec3(eye.x, eye.y, eye.z + 0.1f), 0, &hit, &normal)) {
    return core::Vec3(hit.x, hit.y, hit.z - 0.2f);
  }
  return eye;
}

// The motor flag makes the stop sound play once per run, however often this is called.
void Camera::StopMotor() {
  if (gZoom.motor) {
    Sound(kSoundZoomStop);
    gZoom.motor = 0;
  }
}

void Camera::Cancel() {
  zoom = 0;
  distance = kCameraDefaultDistance;
  gZoom.inTime = gZoom.outTime = 0;
  FieldOfView(kCameraUnzoomedFov);
}

void Camera::UpdateZoomAndLook(int ms) {
  if (!input_ || !avatar_) return;
  int32_t* f = input_->flags;
  int32_t* a = input_->axes;
  if (AvatarState(avatar_) & kLifeStateBits) {
    // In any life state but zero both zoom flags are forced on, which the code below takes as a
    // cancel, and looking is blocked. This overwrites the shared input flags.
    f[kFlagZoomIn] = f[kFlagZoomOut] = 1;
    f[kFlagLookUp] = f[kFlagLookDown] = 0;
  }
  if (f[kFlagLookUp]) {
    // Scales the look strength by zoom / 60, so a narrower view turns more slowly: at zoom 30 a
    // strength of 1000 becomes 500. The scaled value is written back to the input.
    if (zoom != 0.0f) a[kAxisLookUp] = static_cast<int32_t>(zoom * static_cast<float>(a[kAxisLookUp]) * 0.016666668f);
    lookOffset = std::clamp(lookOffset + static_cast<float>(a[kAxisLookUp]) * kLookStep, -kLookOffsetLimit,
                            kLookOffsetLimit);
  }
  if (f[kFlagLookDown]) {
    if (zoom != 0.0f) {
      a[kAxisLookDown] = static_cast<int32_t>(zoom * static_cast<float>(a[kAxisLookDown]) * 0.016666668f);
    }
    lookOffset = std::clamp(lookOffset - static_cast<float>(a[kAxisLookDown]) * kLookStep, -kLookOffsetLimit,
                            kLookOffsetLimit);
  }
  const float limit = ZoomLimit();
  // Both zoom controls together cancel the zoom at once. The sound depends on whether the motor
  // was still running.
  if (f[kFlagZoomIn] && f[kFlagZoomOut]) {
    if (zoom == 0.0f) return;
    if (gZoom.motor) {
      Sound(kSoundZoomStop);
      gZoom.motor = 0;
    } else {
      Sound(kSoundZoomCancel);
    }
    Cancel();
    return;
  }
  if (f[kFlagZoomIn]) {
    gZoom.outTime = 0;
    // Starts the motor sound only on the first frame of a press, and only if there is still room
    // to zoom.
    if (gZoom.inTime == 0.0f && (zoom == 0.0f || zoom > limit) && !gZoom.motor) {
      Sound(kSoundZoomMotor);
      gZoom.motor = 1;
    }
    const float before = zoom;
    if (zoom != 0.0f) {
      gZoom.inTime += static_cast<float>(ms);
      // The step grows with the time held. In 16 ms frames the first sets zoom to 45, the second
      // takes off 0.32 and the third 0.48.
      zoom -= gZoom.inTime * kZoomAcceleration;
    } else {
      gZoom.inTime = static_cast<float>(ms);
      zoom = kCameraZoomStart;
      distance = kCameraZoomedDistance;
    }
    if (zoom <= limit) {
      // True only on the frame that reaches the limit, so the stop sound is not repeated while the
      // control stays down.
      if (before > limit && gZoom.motor) {
        Sound(kSoundZoomStop);
        gZoom.motor = 0;
      }
      zoom = limit;
    }
    FieldOfView(zoom);
    return;
  }
  // The frame after zoom-in is released only ends that press; a held zoom-out takes effect from
  // the next frame.
  if (gZoom.inTime != 0.0f) {
    StopMotor();
    gZoom.inTime = 0;
  } else if (f[kFlagZoomOut]) {
    gZoom.inTime = 0;
    if (zoom != 0.0f) {
      if (gZoom.outTime == 0.0f && !gZoom.motor) {
        Sound(kSoundZoomMotor);
        gZoom.motor = 1;
      }
      gZoom.outTime += static_cast<float>(ms);
      zoom += gZoom.outTime * kZoomAcceleration;
      // Back at the starting angle the zoom is over. Zero stands for "not zoomed" throughout, so
      // the normal distance and field of view return with it.
      if (zoom >= kCameraZoomStart) {
        zoom = 0;
        distance = kCameraDefaultDistance;
        FieldOfView(kCameraUnzoomedFov);
        StopMotor();
        gZoom.outTime = 0;
      } else {
        FieldOfView(zoom);
      }
    }
  } else if (gZoom.outTime != 0.0f) {
    Sound(kSoundZoomStop);
    gZoom.motor = 0;
    gZoom.outTime = 0;
  } else {
    StopMotor();
  }
}

void Camera::Update(int ms, float seconds) {
  (void)seconds;
  if (!avatar_) return;
  UpdateZoomAndLook(ms);
  float tp = 0, ty = 0;
  GetTargetAngles(&tp, &ty);
  const float s = CameraSmoothing(ms);
  float d = ty - yaw;
  // Takes the shorter way round: from yaw 6.2 to 0.1 the difference of -6.1 becomes about +0.18.
  if (d > kPiApprox) d -= kTwoPiApprox;
  else if (d < -kPiApprox) d += kTwoPiApprox;
  float newYaw;
  // Within the snap angle the target is taken as it is, since smoothing alone would approach it
  // without arriving.
  if (std::fabs(d) > kCameraSnapAngle) {
    newYaw = yaw + d * s;
    if (newYaw > kTwoPiApprox) newYaw -= kTwoPiApprox;
    else if (newYaw < 0.0f) newYaw += kTwoPiApprox;
  } else {
    newYaw = ty;
  }
  d = tp - pitch;
  float newPitch = std::fabs(d) > kCameraSnapAngle ? pitch + d * s : tp;
  const core::Vec3 pivot = GetPivot();
  // Shake is added after smoothing but stored in pitch and yaw below, so the next frame's
  // smoothing starts from the shaken view and pulls it back toward the target.
  newPitch += gShake.pitch;
  newYaw += gShake.yaw;
  DirectionFromAngles(newYaw, newPitch, &forward);
  DirectionFromAngles(newYaw, newPitch + kHalfPi, &up);
  core::Vec3 o = forward;
  const bool swimming = (AvatarState(avatar_) & kSwimmingBit) != 0;
  // When looking up steeply, only the offset direction stops at 0.9; forward still follows the
  // full pitch. This keeps the eye from swinging right under the player.
  if (!swimming && newPitch > kSteepOffsetPitch) DirectionFromAngles(newYaw, kSteepOffsetPitch, &o);
  // A positive distance puts the eye behind the pivot; the negative zoomed distance puts it in
  // front.
  core::Vec3 eye(pivot.x - o.x * distance, pivot.y - o.y * distance, pivot.z - o.z * distance);
  core::Vec3 hit, n;
  if (Trace(pivot, eye, 1, &hit, &n)) {
    const core::Vec3 v(pivot.x - hit.x, pivot.y - hit.y, pivot.z - hit.z);
    const float nv = n.x * v.x + n.y * v.y + n.z * v.z;
    if (v.Length() > 1.0f && nv >= 1.0f) {
      // Dividing by nv puts the eye one unit off the wall's plane, on the line back to the pivot.
      // With normal (0,0,1) and v = (3,0,4), nv is 4 and the offset is (0.75,0,1). Requiring nv of
      // at least 1 keeps the eye from passing the pivot.
      eye = core::Vec3(hit.x + v.x / nv, hit.y + v.y / nv, hit.z + v.z / nv);
    } else {
      eye = pivot;
    }
  }
  position = eye;
  pitch = newPitch;
  yaw = newYaw;
  if (services.setView) services.setView(position, forward, up);
}

Camera& GetCamera() { return gCamera; }
const core::Vec3& GetCameraForward() { return gCamera.forward; }
const core::Vec3& GetCameraUp() { return gCamera.up; }
bool IsCameraZoomed() { return gCamera.zoom != 0.0f; }

void UpdateCamera(int ms, float seconds) {
  // The camera follows this machine's own-avatar display; a new or vanished
  // display starts it again.
  render::NetAvatar* own = render::OwnAvatar();
  if (gCamera.Avatar() != own) gCamera.Init(own ? &net::GetPlayerInput() : nullptr, own);
  // The lower bound matters as well: a time of 0 would smooth nothing and leave the zoom timers at
  // zero, which UpdateZoomAndLook reads as "not held".
  gCamera.Update(std::clamp(ms, 1, 100), seconds);
  PublishLocalPlayerPosition();
}

void PublishLocalPlayerPosition() {
  const render::NetAvatar* own = gCamera.Avatar();
  const core::Vec3 p = own ? own->Position() : core::Vec3(0, 0, 0);
  // The three coordinates are stored under one lock so that a reader never mixes two frames.
  std::lock_guard<std::mutex> hold(listenerLock);
  listener[0] = p.x;
  listener[1] = p.y;
  listener[2] = p.z;
}

void GetLocalPlayerPosition(float out[3]) {
  std::lock_guard<std::mutex> hold(listenerLock);
  out[0] = listener[0];
  out[1] = listener[1];
  out[2] = listener[2];
}

// ---------------------------------------------------------------- shake

const ShakeState& GetShakeState() { return gShake; }

void StartCameraShake(float x) {
  if (!std::isfinite(x)) return;
  // A weaker blast never shortens a shake in progress, though it does replace the jitter. Strength
  // 1 gives amplitude 2, which lasts 2 seconds, and jitter 0.35.
  gShake.amplitude = std::max(gShake.amplitude, 2.0f * x);
  gShake.jitter = 0.35f * x;
  RedrawOffsets();
}

void DecayCameraShake(float t) {
  gShake.amplitude -= t;
  if (gShake.amplitude <= 0.0f) {
    gShake.pitch = gShake.yaw = 0;
    gShake.amplitude = 0;
    gShake.jitter = kShakeRestJitter;
    return;
  }
  // The reduction compounds, because jitter carries over between calls. From amplitude 2 and
  // jitter 0.35, two steps of 0.5 give about 0.26 and then 0.13.
  if (gShake.startAmplitude > 0.0f) gShake.jitter = gShake.jitter * gShake.amplitude / gShake.startAmplitude;
  gShake.jitter = std::clamp(gShake.jitter, kShakeMinJitter, kShakeMaxJitter);
  const float keep = gShake.startAmplitude;
  RedrawOffsets();
  // The decay keeps the amplitude the shake started from.
  gShake.startAmplitude = keep;
}

void ResetCameraShake() {
  gShake.pitch = gShake.yaw = 0;
  if (gShake.amplitude < 0.0f) gShake.amplitude = 0;
  gShake.jitter = kShakeRestJitter;
}

float GetCameraShakePitch() { return gShake.pitch; }
float GetCameraShakeYaw() { return gShake.yaw; }

// Strength falls with the squared distance. For strength 1, radius 10 and d2 = 200000, e is 1 -
// 0.5 = 0.5 and the byte is 127. Strengths above 1 stop at 255.
int CameraShakeByte(float strength, float d2, float radius) {
  if (!(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(strength) || !std::isfinite(d2)) return -1;
  const float e = strength - d2 / (kShakeRangeScale * radius);
  if (!(e > 0.0f)) return -1;
  return std::min(255, static_cast<int>(e * 255.0f));
}

void SendCameraShake(float strength, const core::Vec3& position, float radius) {
  for (int slot = 0; slot < net::kMaxPlayers; ++slot) {
    const net::PlayerSlot* p = net::GetPlayerSlot(slot);
    if (!p) continue;
    const core::Vec3 d(p->position.x - position.x, p->position.y - position.y, p->position.z - position.z);
    const int byte = CameraShakeByte(strength, d.x * d.x + d.y * d.y + d.z * d.z, radius);
    // A byte of 0 is still sent; only -1 means out of reach.
    if (byte < 0) continue;
    uint8_t m[kCameraShakeBytes] = {};
    net::WriteNetMessageHeader(m, {p->avatarAddress, kCameraShakeBytes, net::kMsgCameraShake, false});
    m[4] = static_cast<uint8_t>(byte);
    net::SendReliable(m);
  }
}

// Longer messages are accepted, and only the intensity byte is read from them.
void ReceiveCameraShake(const uint8_t* message, int length) {
  if (!message || length < kCameraShakeBytes) {
    core::LogPrintf("camera: a shake message of %d bytes refused\n", length);
    return;
  }
  StartCameraShake(static_cast<float>(message[4]) * kShakeByteScale);
}

void InstallCameraServices() {
  // Starts from the current table so that callbacks set elsewhere survive; only the three camera
  // entries are replaced.
  net::ClientServices c = net::GetClientServices();
  c.decayCameraShake = &DecayCameraShake;
  c.updateCamera = &UpdateCamera;
  c.cameraZoom = [] { return gCamera.zoom; };
  net::SetClientServices(c);
  net::SetCameraShakeReceiver(&ReceiveCameraShake);
}

}  // namespace player
