// The avatar's course, described in code: the course writer builds the zone
// from it and the tests use it to know where each feature lies. Layout
// units, as the rest of the sample (sample::WorldAt gives the world place):
// the course lies west of the yard (x < 0), the portal in its east wall
// leads into the yard.
#pragma once

#include <vector>

#include "core/vec3.h"
#include "sample_zone_layout.h"

namespace sample::course {

inline constexpr const char* kZoneName = "course";
inline constexpr const char* kPortalZone = "yard";
inline constexpr float kX0 = -80.0f, kX1 = 0.0f, kWidth = 40.0f, kHeight = 16.0f;
inline constexpr float kPortalY0 = 18.0f, kPortalY1 = 22.0f, kPortalTop = 8.0f;
// Lane A, the walk to the portal, from y kLaneA0 to kLaneA1.
inline constexpr float kLaneA0 = 16.0f, kLaneA1 = 24.0f;
struct Strip {
  float x0, x1;
  int material;
};
inline const std::vector<Strip>& LaneAStrips() {
  static const std::vector<Strip> strips = {
      {-80, -62, 0}, {-62, -52, 0}, {-52, -46, 19}, {-46, -40, 0}, {-40, -34, 1},
      {-34, -28, 2}, {-28, -22, 16}, {-22, 0, 0},
  };
  return strips;
}
// Push surfaces over lane A carry east.
inline constexpr float kPushX0 = -62.0f, kPushX1 = -52.0f, kPushHeight = 4.0f;
inline const core::Vec3 kPushVelocity{10.0f, 0.0f, 0.0f};
inline constexpr float kHarmX0 = -52.0f, kHarmX1 = -46.0f;
// Lane B: the pool and the canopy.
inline constexpr float kPoolX0 = -70.0f, kPoolX1 = -40.0f, kPoolY0 = 2.0f, kPoolY1 = 12.0f;
inline constexpr float kPoolBottom = -12.0f, kWaterLevel = -1.0f;
inline constexpr float kCanopyX0 = -30.0f, kCanopyX1 = -20.0f, kCanopyY0 = 4.0f, kCanopyY1 = 10.0f;
inline constexpr float kCanopyHeight = 5.0f;
// Lane C: slopes, the deadly floor, the ledge and the switch.
inline constexpr float kSlopeY0 = 26.0f, kSlopeY1 = 32.0f;
inline constexpr float kHoldSlopeX0 = -75.0f, kHoldSlopeX1 = -65.0f, kHoldSlopeRise = 2.7f;  // 15 degrees
inline constexpr float kSlideSlopeX0 = -60.0f, kSlideSlopeX1 = -50.0f, kSlideSlopeRise = 5.77f;  // 30 degrees
inline constexpr int kSlipperyMaterial = 2;
inline constexpr float kDeadlyX0 = -30.0f, kDeadlyX1 = -20.0f;
inline constexpr int kDeadlyMaterial = 20;
inline constexpr float kLedgeX0 = -15.0f, kLedgeX1 = -8.0f, kLedgeY0 = 30.0f, kLedgeY1 = 38.0f, kLedgeTop = 3.0f;
inline constexpr int kSwitchSound = 20;
inline constexpr const char* kSwitchText = "The switch clicks.";
inline constexpr float kSwitchX0 = -5.0f, kSwitchX1 = -3.0f, kSwitchZ0 = 2.0f, kSwitchZ1 = 4.0f;
// The shooting target on the north wall over lane C: a trigger polygon whose
// links answer the damage message (7) with a sound.
inline constexpr float kTargetX0 = -39.0f, kTargetX1 = -31.0f, kTargetZ0 = 1.0f, kTargetZ1 = 9.0f;
inline constexpr int kTargetEvent = 7;
inline constexpr int kTargetSound = 3;

// The avatar's pictures: a figure of 16 x 32 texels anchored at its middle,
// the avatar's centre; the prototype's texel scale makes the 32 rows the
// standing height of 6.5 units.
inline constexpr int kAvatarPictureWidth = 16, kAvatarPictureHeight = 32;
inline constexpr float kAvatarTexelScale = 6.5f / static_cast<float>(kAvatarPictureHeight);

}  // namespace sample::course
