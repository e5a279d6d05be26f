// The typed projectile: a straight, fast shot without a look. Clients draw
// it as a beam between its launch point and its flight from the kind-28
// description, coloured by its kind code (0..15). State record kind 7 (15
// bytes: byte 10 zero, the flight time at 11 on a hit tick). Creatures fire
// it with kind codes 0 and 1, the scatter launcher with 2 and the flag set.
// Host only; main thread.
#pragma once

#include <cstdint>

#include "player/projectile.h"

namespace player {

inline constexpr int32_t kKindCodeMask = 15;
// The impact effect of a surface hit sits this far inside the hit point.
inline constexpr float kTypedEffectInset = 1.0f;

class ProjectileC : public Projectile {
 public:
  DECLARE_PERSISTENT_CLASS();
  ProjectileC() = default;
  explicit ProjectileC(int32_t kindCode);

  bool LaunchAt(const ShotDesc& shot, world::Zone* zone) override;
  void Update(int32_t ms, float seconds) override;
  const uint8_t* BuildDescription(uint16_t zoneAddress, int* length) override;
  void SetFlag(int32_t value) { flag_ = value; }

  int32_t Flag() const { return flag_; }
  int32_t KindCode() const { return kindCode_; }
  float DistanceFlown() const { return distance_; }
  float TypedFlightTime() const { return flightTime_; }

 private:
  int32_t flag_ = 0;
  float distance_ = 0;
  int32_t kindCode_ = 0;
};

}  // namespace player
