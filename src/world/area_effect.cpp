// Area effects and the near notification, over the sphere search. Each
// running effect keeps its own record and its own copy of the centre, so an
// effect started from a handler of another leaves the outer one whole.
#include "world/area_effect.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/trace.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/collision_query.h"
#include "world/collision_services.h"
#include "world/damage_info.h"
#include "world/detail/geom.h"

namespace world {

using detail::Dot;
using detail::Sub;

namespace {

// Notification reaches this much beyond the effect's radius, and at least
// this far for small effects.
constexpr float kNearMargin = 30.0f;
// At this radius both rules agree, as 20 + 30 is 50, so the reach grows without a jump: 5 gives
// 50, 25 gives 55.
constexpr float kNearSmallRadius = 20.0f;
constexpr float kNearSmallReach = 50.0f;

int gDepth = 0;

struct AreaEffectRecord {
  core::PersistentObject* instigator;
  float amount;
  float fullAmount;
  float radius;
  core::Vec3 centre;
  int32_t lineOfSight;
  Zone* zone;
  std::string effectName;
  float effectParameter;
  int32_t messageFlag;
};

// The instigator is not left out here, unlike in Affect.
void Notify(core::PersistentObject* instigator, const core::Vec3& centre, float radius) {
  const core::Vec3 point = centre;
  ForEachInSphere(nullptr, point, radius, [&](CollidableObject* object) {
    if (object) object->OnCollide(instigator, point);
    return 1;
  });
}

int Affect(const AreaEffectRecord& r, CollidableObject* object) {
  if (!object || object == r.instigator) return 1;
  core::Vec3 position;
  object->GetPosition(&position);
  // Only the value 1 asks for the sight test, and without a zone or a tree the object counts as
  // visible. A blocked object takes no damage, though it may already have been notified.
  if (r.lineOfSight == 1 && r.zone) {
    BspOwner* world = CollisionZoneWorldBsp(r.zone);
    core::Vec3 hit;
    Polygon* polygon = nullptr;
    if (world && world->Root() && TraceBsp(world->Root(), 1, r.centre, position, &hit, &polygon, 0)) return 1;
  }
  const core::Vec3 away = Sub(r.centre, position);
  const CollisionEntry* entry = object->GetCollisionEntry();
  // Half the box diagonal stands for the object's size. Half sizes 3, 4, 12 give 13, so at
  // distance 20 d is 7; with radius 28 and amount 100, f is 0.25 and 75 is received. Within 13 the
  // full amount applies.
  const float halfLength = entry ? std::sqrt(Dot(entry->halfSize, entry->halfSize)) : 0.0f;
  const float d = std::sqrt(Dot(away, away)) - halfLength;
  float received = r.amount;
  if (d > 0.0f) {
    const float f = d / r.radius;
    // Written as a negation so that a NaN is dropped too; a zero radius gives infinity here and
    // also ends.
    if (!(f < 1.0f)) return 1;
    received = (1.0f - f) * r.fullAmount;
  }
  if (!(received > 0.0f)) return 1;
  // Sent only for objects about to be damaged, and before the damage message.
  if (r.effectParameter > 0.0f) {
    const CollisionServices& services = GetCollisionServices();
    if (services.sendEffect) services.sendEffect(r.zone, r.effectParameter, position, r.effectName.c_str());
  }
  if (received > r.amount) received = r.amount;
  DamageInfo info;
  info.damage = received;
  info.flag = r.messageFlag;
  object->HandleMessage(kMessageDamage, r.instigator, &info);
  return 1;
}

}  // namespace

void ApplyAreaEffect(Zone* zone, core::PersistentObject* instigator, const core::Vec3& centre, int32_t messageFlag,
                     float amount, float radius, const char* effectName, float effectParameter, int32_t lineOfSight) {
  core::TraceScope trace("ApplyAreaEffect");
  // Damage handlers can start further effects, so this bounds the recursion; beyond it the call
  // does nothing, not even notify.
  if (gDepth >= kMaxAreaEffects) return;
  AreaEffectRecord r;
  r.instigator = instigator;
  r.amount = amount;
  r.fullAmount = amount;
  r.radius = radius;
  // A copy: the point given may belong to an object the effect moves.
  r.centre = centre;
  r.lineOfSight = lineOfSight;
  r.zone = zone ? zone : CollisionCurrentZone();
  // Copied, so the name does not depend on the caller's buffer while handlers run; longer names
  // are cut at kMaxAreaEffectName.
  if (effectParameter > 0.0f && effectName) r.effectName.assign(effectName, strnlen(effectName, kMaxAreaEffectName));
  r.effectParameter = effectParameter;
  r.messageFlag = messageFlag ? 1 : 0;
  struct Depth {
    Depth() { ++gDepth; }
    ~Depth() { --gDepth; }
  } depth;
  // The whole notification pass ends before the first damage, and Affect reads positions
  // afterwards, so it sees moves made by OnCollide handlers.
  Notify(instigator, r.centre, radius > kNearSmallRadius ? radius + kNearMargin : kNearSmallReach);
  ForEachInSphere(nullptr, r.centre, radius, [&](CollidableObject* object) { return Affect(r, object); });
}

void ApplyAreaDamage(Zone* zone, core::PersistentObject* instigator, const core::Vec3& centre, float amount,
                     float radius, int32_t lineOfSight) {
  // The zero effect parameter keeps sendEffect from being called.
  ApplyAreaEffect(zone, instigator, centre, 0, amount, radius, nullptr, 0.0f, lineOfSight);
}

// Uses the radius as given, without the margin, and does not count towards gDepth.
void NotifyObjectsNear(Zone*, core::PersistentObject* instigator, const core::Vec3& centre, float radius) {
  core::TraceScope trace("NotifyObjectsNear");
  Notify(instigator, centre, radius);
}

// Inside a handler this includes the effect that called it.
int RunningAreaEffects() { return gDepth; }

}  // namespace world
