// The view camera: follows the machine's own-avatar display, turns the look
// and zoom controls into the view, smooths the view angles, keeps the eye out
// of walls, shakes on nearby blasts and writes the view globals the drawing
// reads. Client part of each frame (the host's own machine too); it never
// touches the simulation. The host side sends the camera-shake message.
//
// Camera-shake message (kind 47, 5 bytes, reliable): +0 u16 receiver (the
// player slot's client address), +2 u16 length 5 / kind 47, +4 u8 intensity
// 0..255 (strength x 255). Taken only from the host's connection.
//
// Main thread, except GetLocalPlayerPosition, which any thread may call.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace core {
struct PlayerInput;
}
namespace render {
class NetAvatar;
}
namespace world {
class Polygon;
}

namespace player {

// The camera's own choices.
inline constexpr float kCameraDefaultDistance = 14.0f;
inline constexpr float kCameraZoomedDistance = -1.5f;
inline constexpr float kCameraDefaultTilt = 0.2f;
inline constexpr float kCameraZoomStart = 45.0f;
inline constexpr float kCameraUnzoomedFov = 60.0f;
inline constexpr float kShakeMinJitter = 0.005f;
inline constexpr float kShakeMaxJitter = 0.35f;
inline constexpr float kShakeRestJitter = 0.25f;
inline constexpr float kLookOffsetLimit = 3.1f;
inline constexpr float kLookStep = 2.28e-6f;
inline constexpr float kCameraSnapAngle = 0.01f;
inline constexpr float kZoomSoundDistance = 10.0f;
inline constexpr int32_t kSoundZoomMotor = 49;
inline constexpr int32_t kSoundZoomStop = 50;
inline constexpr int32_t kSoundZoomCancel = 52;
// The controls the camera reads: look up, look down, zoom in, zoom out
// (flags) and the two look strengths (axes).
inline constexpr int kFlagLookUp = 6;
inline constexpr int kFlagLookDown = 7;
inline constexpr int kFlagZoomIn = 8;
inline constexpr int kFlagZoomOut = 9;
inline constexpr int kAxisLookUp = 6;
inline constexpr int kAxisLookDown = 7;
inline constexpr int kCameraShakeBytes = 5;

// What the camera asks of the world and the drawing; the defaults are the
// real ones (tests install fakes).
struct CameraServices {
  // A world trace over every level of the current world's tree; true on a
  // hit with its point and polygon normal.
  bool (*trace)(const core::Vec3& from, const core::Vec3& to, int flag, core::Vec3* hit,
                core::Vec3* normal) = nullptr;
  void (*noteSound)(int32_t id, float distance) = nullptr;
  void (*setFieldOfView)(float degrees) = nullptr;
  void (*setupSecondViewFrustum)(float degrees) = nullptr;
  void (*setView)(const core::Vec3& position, const core::Vec3& forward, const core::Vec3& up) = nullptr;
  // The settings' camera flag: while it is set the second frustum is left.
  bool (*cameraFlag)() = nullptr;
  // The smallest zoomed field of view (the weapon table's).
  float (*zoomLimit)() = nullptr;
};
const CameraServices& GetCameraServices();
void SetCameraServices(const CameraServices& services);
void ResetCameraServices();

class Camera {
 public:
  Camera();
  void Init(core::PlayerInput* input, render::NetAvatar* avatar);
  void Update(int ms, float seconds);
  void UpdateZoomAndLook(int ms);
  void GetTargetAngles(float* pitch, float* yaw);
  core::Vec3 GetPivot();

  render::NetAvatar* Avatar() const { return avatar_; }
  core::PlayerInput* Input() const { return input_; }

  core::Vec3 position{0, 0, 0};
  core::Vec3 forward{0, 1, 0};
  core::Vec3 up{0, 0, 1};
  float zoom = 0;
  float pitch = 0, yaw = 0;
  float distance = kCameraDefaultDistance;
  float lookOffset = 0;

 private:
  void StopMotor();
  void Cancel();
  core::PlayerInput* input_ = nullptr;
  render::NetAvatar* avatar_ = nullptr;
};

// The share of the remaining angle closed in a frame of ms milliseconds
// (ms taken within 0..100).
float CameraSmoothing(int ms);

// Zoom state shared by the program (the zoom times and the motor flag).
struct ZoomState {
  float inTime = 0, outTime = 0;
  int32_t motor = 0;
};
ZoomState& GetZoomState();

// The machine's camera and its vectors.
Camera& GetCamera();
const core::Vec3& GetCameraForward();
const core::Vec3& GetCameraUp();
bool IsCameraZoomed();
void UpdateCamera(int ms, float seconds);
// The own-avatar display's model position, or zero without one. Published
// by the main thread under a lock: safe from any thread, never torn.
void GetLocalPlayerPosition(float out[3]);
void PublishLocalPlayerPosition();

// The shake.
struct ShakeState {
  float pitch = 0, yaw = 0;
  float jitter = kShakeRestJitter;
  float startAmplitude = 0, amplitude = 0;
};
const ShakeState& GetShakeState();
void StartCameraShake(float strength);
void DecayCameraShake(float seconds);
void ResetCameraShake();
float GetCameraShakePitch();
float GetCameraShakeYaw();

// Host side: a shake of the strength at the position to every present player
// it reaches (strength - d^2 / (40000 x radius) above 0). A radius of 0 or
// less, or values that are not finite, send nothing.
void SendCameraShake(float strength, const core::Vec3& position, float radius);
// The intensity byte for a player at squared distance d2; -1 when none.
int CameraShakeByte(float strength, float d2, float radius);
// The client's receipt of a kind-47 message (length checked).
void ReceiveCameraShake(const uint8_t* message, int length);

// Installs the camera in the client frame and the client dispatch.
void InstallCameraServices();

}  // namespace player
