// The tuning values of the avatar's movement: one table, each value used
// wherever the movement code names it.
#pragma once

#include <cstdint>

namespace player {

struct MovementTuning {
  // Guards against falling out of the world (heights of the centre).
  static constexpr float kInputCutHeight = -900.0f;
  static constexpr float kGibHeight = -1000.0f;
  static constexpr float kResetHeight = -1200.0f;
  // Below this height nothing pulls the avatar any more.
  static constexpr float kGravityFloor = -1300.0f;
  static constexpr float kGravity = -32.0f;
  // Falling damage: the speed lost in one frame's contact.
  static constexpr float kDamageThreshold = 40.0f;
  static constexpr float kDamageFactor = 2.0f;
  static constexpr float kDeadlyThreshold = 80.0f;
  static constexpr int32_t kDeadlyDamage = 2000;
  // Strengths are 16-bit; full strength is one.
  static constexpr float kStrengthScale = 1.0f / 65535.0f;
  static constexpr float kSpeedFactor = 1.0f;
  // Also the least walkable normal of the slope search and the share of the
  // body under water at which the avatar swims.
  static constexpr float kCrouchFactor = 0.5f;
  static constexpr float kFadeHeight = -900.0f;
  static constexpr float kFadeSlope = 1.0f / (kResetHeight - kFadeHeight);
  static constexpr float kSmall = 0.001f;
  // One integration step of a millisecond: velocity step, square step, and
  // the displacement step while the movement switch is on.
  static constexpr float kStepQ = 0.001f;
  static constexpr float kStepP = 0.5f * 0.001f * 0.001f;
  static constexpr float kStepR = 0.0008f;
  static constexpr float kRestThreshold = 0.01f;
  static constexpr float kBrakingFactor = -1.0f;
  static constexpr float kTurnDampingBase = -3.0f;
  static constexpr float kTurnDampingSlope = -2.0f;
  static constexpr float kTractionThreshold = 0.0f;
  static constexpr float kDragExponent = 0.5f;
  static constexpr float kAirDragFactor = -0.0005f;
  static constexpr float kWaterDragFactor = -0.5f;
  static constexpr float kSwimFactor = 4.0f;
  static constexpr float kSurfaceThreshold = 0.8f;
  static constexpr float kSurfaceU1 = 5.0f;
  static constexpr float kSurfaceU2 = 1.25f;
  static constexpr float kSurfaceU3 = -160.0f;
  static constexpr float kSurfaceU4 = 32.0f;
  static constexpr float kSinking = -1.28f;
  static constexpr float kSwitchSwimFactor = 0.5f;
  // Zoom is in degrees: at 90 the turn keys keep their full strength.
  static constexpr float kZoomTurnScale = 1.0f / 90.0f;
  static constexpr float kTurnResponse = 10.0f;
  // Probes and contact.
  static constexpr float kHeadingThreshold = 0.0001f;
  static constexpr float kTopMargin = 0.25f;
  static constexpr float kWallMargin = 0.25f;
  static constexpr float kCornerPushOff = 0.1f;
  static constexpr float kMinFloorNormal = 0.7f;
  static constexpr float kMediumLandingSpeed = -30.0f;
  static constexpr float kHardLandingSpeed = -45.0f;
  static constexpr float kSplashSpeed = -10.0f;
  static constexpr float kLowProbeDrop = 1.5f;
  static constexpr float kStandClearance = 4.8f;
  static constexpr float kHeadClearance = 3.3f;
  static constexpr float kSlopeProbeDistance = 2.0f;
  static constexpr float kSlopeProbeDrop = 4.0f;
  static constexpr float kPushSurfaceReach = 8.0f;
  // The aim ray.
  static constexpr float kAimRange = 1000.0f;
  static constexpr float kAimPullBack = 0.5f;
  static constexpr float kNoAimDistance = 10000.0f;
};

// The debris a fall out of the world leaves.
inline constexpr const char* kGibSpriteSetName = "gibs";
// The game variable that forbids jumping when it reads 1.
inline constexpr const char* kJumpDisableVariable = "nojump";

// Sounds of the contact steps.
inline constexpr int32_t kSoundSplash = 8;
inline constexpr int32_t kSoundLandSoft = 11;
inline constexpr int32_t kSoundLandHard = 13;
inline constexpr int32_t kSoundLandMedium = 200;

// Materials (surface-flag bits 1-5) with a meaning to the movement.
inline constexpr int32_t kMaterialWater = 17;
inline constexpr int32_t kMaterialNoFloor = 18;

}  // namespace player
