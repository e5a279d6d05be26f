// The movement controller of one player avatar: turns the frame's controls
// into a heading, a velocity and a displacement, resolves it against the
// world, keeps the avatar on floors, in the air or in water, crouches and
// stands it, deals falling and floor damage, and drives the weapon and item
// keys. Its stored layout and its 256-byte state record live here too.
#pragma once

#include <array>
#include <cstdint>

#include "core/persistent_object.h"
#include "core/player_input.h"
#include "core/vec3.h"
#include "player/movement_host.h"

namespace core {
class Stream;
}

namespace player {

// Direction for a yaw and pitch: yaw 0 looks along +y, a larger yaw turns
// to the left seen from above, z is up.
void DirectionFromAngles(float yaw, float pitch, core::Vec3* out);

enum MovementMode : int32_t { kModeGround = 0, kModeAirborne = 1, kModeSwimming = 2 };
enum LifeState : int32_t { kAlive = 0, kDead = 1, kGibbed = 2 };

inline constexpr float kStandingHalfHeight = 3.25f;
inline constexpr float kCrouchedHalfHeight = 1.75f;
// The region under the avatar is looked up again after this many ms; the
// frame keeps the countdown within 0..kRegionLookupMs.
inline constexpr int32_t kRegionLookupMs = 901;

// The controller's fields, in the order the controller keeps them.
struct MovementData {
  core::PlayerInput input;
  int32_t lifeState = kAlive;
  int32_t mode = kModeAirborne;
  SurfaceRef floor = nullptr;
  int32_t crouched = 0;
  float airControlSpeed = 20.0f;
  float airControlFactor = 0.5f;
  int32_t jumped = 0;
  int32_t jumpArmed = 1;
  core::Vec3 lastMovingCentre{0, 0, 0};
  core::Vec3 centre{0, 0, kStandingHalfHeight};
  core::Vec3 feet{0, 0, 0};
  core::Vec3 head{0, 0, 2 * kStandingHalfHeight};
  int32_t onPlatform = 0;
  core::Vec3 platformLocalA{0, 0, 0};
  core::Vec3 platformLocalB{0, 0, 0};
  core::Vec3 platformWorldA{0, 0, 0};
  core::Vec3 platformWorldB{0, 0, 0};
  MeshRef platform = nullptr;
  core::Vec3 velocity{0, 0, 0};
  float turnRate = 0.0f;
  float submersion = 0.0f;
  int32_t muffled = 0;
  int32_t remotePitchFlag = 0;
  float reservedFloatA = 0.0f;
  float reservedFloatB = 0.0f;
  int32_t reservedFlag = 0;
  core::Vec3 reservedVectorA{0, 0, 0};
  float reservedFloatC = 0.0f;
  core::Vec3 reservedVectorB{0, 0, 0};
  float remotePitch = 0.0f;
  core::Vec3 previousCentre{0, 0, kStandingHalfHeight};
  float walkSpeedLimit = 8.0f;
  float runSpeedLimit = 27.0f;
  float walkTurnRate = 1.570796f;
  float runTurnRate = 4.712394f;
  float useReach = 4.0f;
  float pitchWindow = 1.0f;
  float jumpSpeed = 26.37f;
  float halfHeight = kStandingHalfHeight;
  float halfWidth = 1.25f;
  float turnResponse = 10.0f;
  float yaw = 0.0f;
  float pitch = 0.0f;
  core::Vec3 flatForward{0, 1, 0};
  core::Vec3 look{0, 1, 0};
  float cosYaw = 1.0f;
  float sinYaw = 0.0f;
  float cosPitch = 1.0f;
  float sinPitch = 0.0f;
  core::Vec3 aimDirection{0, 0, 0};
  core::Vec3 flatAimDirection{0, 0, 0};
  core::Vec3 aimHitPoint{0, 0, 0};
  core::Vec3 aimOrigin{0, 0, 0};
  float aimDistance = 0.0f;
  int32_t resultKind = 0;
  std::array<float, 7> pitchHistory{};
  ObjectRef aimedActor = nullptr;
  ObjectRef autoAimTarget = nullptr;
  core::Vec3 autoAimPoint{0, 0, 0};
  int32_t weaponKeyArmed = 1;
  RegionRef regionObject = nullptr;
  int32_t regionTimer = 0;
  int32_t onDamagingFloor = 0;
  float floorDamageTime = 0.0f;
  float floorDamageCarry = 0.0f;
  core::Vec3 reservedVectorC{0, 0, 0};
  int32_t autoAimDone = 0;
  float zoom = 0.0f;
};

// The controller's part of the avatar's full state record.
inline constexpr int kControllerStateRecordBytes = 256;
struct ControllerStateRecord {
  std::array<uint8_t, kControllerStateRecordBytes> bytes{};
};

class PlayerMovement : public core::PersistentObject {
 public:
  explicit PlayerMovement(MovementHost* host);
  ~PlayerMovement() override;
  PlayerMovement(const PlayerMovement&) = delete;
  PlayerMovement& operator=(const PlayerMovement&) = delete;

  // One world frame of ms milliseconds (held within 0..100).
  void Update(int32_t ms, float seconds);

  void SetPosition(const core::Vec3& centre);
  void SetYaw(float yaw);
  void SetPitch(float pitch);
  void SetAngles(float yaw, float pitch);
  bool IsSwimming() const { return d_.mode == kModeSwimming; }
  bool IsOnGround() const { return d_.mode == kModeGround; }
  void SetSwimming(int32_t on);
  void BecomeAirborne(int32_t jump);
  void SetLifeState(int32_t state);
  void AddImpulse(const core::Vec3& impulse, float mass);
  float PushBy(const core::Vec3& delta, ObjectRef pusher);
  void SettleOnFloor(int32_t suppress);
  RegionRef GetRegionObject() const { return d_.regionObject; }
  // The zone changed or its geometry went: no floor, platform or region
  // pointer of the old one survives.
  void ForgetWorld();
  // A movable mesh is being deleted.
  void ForgetMesh(MeshRef mesh);
  // The floor's owner went: no floor and no platform, and no message to
  // either (they are gone).
  void ForgetFloor();
  // The avatar leaves the world: sounds it muffled come back.
  void Unmuffle();

  void WriteState(ControllerStateRecord* record) const;
  // Refuses (false, nothing changed) a record with a mode or life state
  // outside 0..2 or a float that is not finite.
  bool ReadState(const ControllerStateRecord& record);
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  const MovementData& Data() const { return d_; }
  MovementData& MutableData() { return d_; }
  core::PlayerInput& Input() { return d_.input; }
  // The aim ray of this frame: origin, hit point, distance, result kind.
  void GetAimRay(core::Vec3* origin, core::Vec3* hit, float* distance, int32_t* kind) const;
  // The best visible actor in the narrow cone around the aim direction, or
  // null (auto-aim off, an actor already aimed at, zoomed); one cone search
  // a frame.
  ObjectRef GetAutoAimTarget();
  ObjectRef AimedActor() const { return d_.aimedActor; }
  // Step 16 of the update: casts this frame's aim ray.
  void UpdateAimRay();

  // The integrators and their forces.
  void InputMotion(const core::Vec3& forward, core::Vec3* motion) const;
  void MoveGround(int32_t ms, float seconds, core::Vec3* displacement, core::Vec3* velocity);
  void MoveAirborne(int32_t ms, float seconds, core::Vec3* displacement, core::Vec3* velocity);
  void MoveSwimming(int32_t ms, float seconds, core::Vec3* displacement, core::Vec3* velocity);
  float TurnFromKeys(int32_t ms, float seconds, float oldRate, float* newRate);

  // Collision and contact.
  int32_t ProbeMove(core::Vec3* displacement, const core::Vec3& centre, core::Vec3* velocity);
  int32_t MoveCollisionEntry(core::Vec3* displacement, const core::Vec3& centre, core::Vec3* velocity);
  void CollideMove(int32_t ms, float seconds, core::Vec3 targets[3], core::Vec3* velocity, float speedBefore,
                   float verticalSpeedBefore);
  void SetFloor(SurfaceRef floor);
  bool CanStand();
  bool IsHeadBlocked();
  void TrackPlatform();
  void CarriedMotion(float seconds, core::Vec3* displacement, const core::Vec3& velocity);
  float PlatformTurn();
  float SmoothPitch(float target, float seconds);

  // The share of a turn-rate difference left after i milliseconds.
  static float TurnResponseLeft(int32_t ms);

 private:
  float Friction() const;
  float WalkOrRunLimit() const;
  core::Vec3 Gravity() const;
  core::Vec3 SlopeGravity(const core::Vec3& g) const;
  core::Vec3 GroundDrive(const core::Vec3& m, const core::Vec3& v, const core::Vec3& g, bool jumping) const;
  core::Vec3 LimitTraction(const core::Vec3& f, const core::Vec3& g) const;
  core::Vec3 JumpDirection(const core::Vec3& n) const;
  core::Vec3 LimitAirControl(const core::Vec3& w, const core::Vec3& v) const;
  bool FloorNormal(core::Vec3* n) const;

  void Crouch();
  void Stand();
  void StoreYaw(float yaw);
  void StorePitch(float pitch);
  void LeaveFloor();
  void UpdateWeaponKeys(float seconds);
  static void ConsiderAutoAimTarget(void* context, const AimCandidate& candidate);
  void SetAimedActor(ObjectRef actor);
  void SetAutoAimTarget(ObjectRef target);

  void CollideGround(int32_t ms, float seconds, core::Vec3 targets[3], core::Vec3* velocity);
  void CollideAirborne(int32_t ms, float seconds, core::Vec3 targets[3], core::Vec3* velocity,
                       float verticalSpeedBefore);
  void CollideSwimming(core::Vec3 targets[3], core::Vec3* velocity);
  void UpdateSubmersion();
  void UseProbes();
  bool TryUse(const core::Vec3& start, const core::Vec3& end);
  float SlopePitch(float g, const core::Vec3 targets[3]);
  void PutOnHit(core::Vec3 targets[3], float hitZ) const;

  MovementHost* host_;
  MovementData d_;
  SurfaceHit lastHit_;
  // The normal of the last floor contact (the floor's own normal).
  core::Vec3 floorNormal_{0, 0, 1};
};

}  // namespace player
