// Area effects: an amount (damage) spread over the objects around a point,
// falling off with distance, optionally only to those in line of sight and
// optionally spawning a named effect on each; the objects nearby are told
// first. Effects set off from an effect's handlers nest, up to a depth of
// kMaxAreaEffects. Main thread only.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace core {
class PersistentObject;
}

namespace world {

class Zone;

inline constexpr int kMaxAreaEffects = 100;
// Longest effect name kept; a longer one is cut.
inline constexpr int kMaxAreaEffectName = 43;

// zone: the zone whose world tree decides the line of sight (null: the
// current zone). The instigator is told of the effect but never affected.
// The named effect is spawned on each object reached only when the
// parameter is above 0.
void ApplyAreaEffect(Zone* zone, core::PersistentObject* instigator, const core::Vec3& centre, int32_t messageFlag,
                     float amount, float radius, const char* effectName, float effectParameter, int32_t lineOfSight);
void ApplyAreaDamage(Zone* zone, core::PersistentObject* instigator, const core::Vec3& centre, float amount,
                     float radius, int32_t lineOfSight);
// Tells every collidable object whose box is within the radius (the zone is
// not used).
void NotifyObjectsNear(Zone* zone, core::PersistentObject* instigator, const core::Vec3& centre, float radius);
// Effects running now (tests).
int RunningAreaEffects();

}  // namespace world
