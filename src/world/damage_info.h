// The data of damage messages: 7 (damage) and 29 (crushing by a door plate).
// The collision world builds it for area effects and plate sweeps; the
// receivers (actors, props, the player) read the amount and may write the
// damage they took back.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace world {

inline constexpr int32_t kMessageDamage = 7;
inline constexpr int32_t kMessageCrushed = 29;

struct DamageInfo {
  float damage = 0.0f;      // set by the sender
  float damageDone = 0.0f;  // written back by the receiver
  core::Vec3 direction{};
  int32_t unused = 0;
  int32_t flag = 0;  // the area effect's message flag (0 or 1)
};

}  // namespace world
