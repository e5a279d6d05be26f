// How an actor notices the zone's players, shares sightings through its
// owner's slot group, aims, decides to attack and fires, and reacts to
// projectiles aimed at it and to hits on its neighbours.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/notice_table.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/slot_group.h"

namespace game {

using detail::Add;
using detail::Dot;
using detail::Finite;
using detail::InWorld;
using detail::Length;
using detail::Scale;
using detail::Sub;

namespace {

// Sight limits: beyond kSightLimit nothing is seen, beyond kHidingLimit a
// hiding player escapes an unaware actor, within kNearLimit the rays decide
// alone. Actors weaker than kModeSightHitPoints do not see players in sight
// mode 1.
constexpr float kSightLimit = 512.0f;
constexpr float kHidingLimit = 200.0f;
constexpr float kNearLimit = 125.0f;
constexpr float kModeSightHitPoints = 1000.0f;
// The view window: the facing cosine must be at least this.
constexpr float kViewWindowCosine = 0.0f;
// The first ray aims this much below the point (the player's body).
constexpr float kRayLowering = 2.0f;
// Distances reported when nothing was seen in a pass, and after a failed
// sight test.
constexpr float kNothingSeenDistance = 70000.0f;
constexpr float kSightFailedDistance = 1000070.0f;
// Farther than this the attack task is not planned.
constexpr float kPlanTaskRange = 500.0f;
constexpr float kShortEngageRange = 50.0f;
// Player records come from the players' clients: coordinates beyond this
// are not believed.
constexpr float kWorldCoordinateLimit = 1.0e6f;
// The base shot: damage kShotDamage - rand() x kShotDamageSpread.
constexpr float kShotDamage = 12.0f;
constexpr float kShotDamageSpread = 4.0f / 32767.0f;
// rand() x kRandToSpread - 1 maps 0..32767 onto -1..1.
constexpr float kRandToSpread = 6.1037019e-5f;

bool gPickLogged = false;
bool gPublishLogged = false;

// Logs that repeat every pass are written the first few times and then
// only now and then.
bool LogAllowed(int* counter) {
  const int n = (*counter)++;
  return n < 5 || n % 1000 == 0;
}
int gMissingSlotLogs = 0;
int gBadSlotLogs = 0;
int gBandLogs = 0;

}  // namespace

// ---------------------------------------------------------------- sight

void Actor::Think(float) {
  ActorWorld& w = GetActorWorld();
  world::Zone* zone = GetZone();
  if (thinkTimer < kThinkPeriod) {
    if (hasTarget && targetSlot >= 0 && zone) w.ReportPlayerDistance(zone, targetSlot, reportedDistance);
    return;
  }
  thinkTimer = 0.0f;
  hasTarget = 0;
  targetDistance = kNothingSeenDistance;
  targetVelocityValid = 0;
  targetSlot = -1;
  int seen = -1;
  PlayerSighting record;
  if (zone) {
    const int first = w.FirstPlayerSlot(zone);
    for (int slot = first; slot != -1; slot = w.NextPlayerSlot(zone, first, slot)) {
      if (!w.GetPlayerSlot(zone, slot, &record)) {
        if (LogAllowed(&gMissingSlotLogs)) {
          core::Log(core::Channel::kGame, core::Level::kInfo, "actor %s: no record for player slot %d", ClassName(),
                    slot);
        }
        break;
      }
      // A player in another zone is not seen; only a record of this zone
      // with values no place in the world has is logged.
      if (record.elsewhere) continue;
      if (!InWorld(record.position, kWorldCoordinateLimit) || !InWorld(record.velocity, kWorldCoordinateLimit)) {
        if (LogAllowed(&gBadSlotLogs)) {
          core::Log(core::Channel::kGame, core::Level::kWarn, "player slot %d: position or velocity out of range",
                    slot);
        }
        continue;
      }
      if (CanSee(record.position, record.node, record.mode, record.hiding)) {
        seen = slot;
        break;
      }
    }
  }
  if (seen >= 0) {
    targetVelocity = record.velocity;
    targetVelocityValid = 1;
    targetSlot = seen;
    VectorTo(record.position, nullptr, &reportedDistance);
    w.ReportPlayerDistance(zone, seen, reportedDistance);
    hasTarget = 1;
    if (!slotGroup) {
      if (!gPublishLogged) {
        gPublishLogged = true;
        core::Log(core::Channel::kGame, core::Level::kInfo, "actor %s has no slot group to publish to", ClassName());
      }
    } else {
      slotGroup->SetSlot(*goalPoint, seen, goalRef.get());
    }
    return;
  }
  if (PickGroupSlot()) hasTarget = 1;
}

int Actor::CanSee(const core::Vec3& point, const world::NamedRef* ref, int32_t mode, int32_t hiding) {
  core::Vec3 unit{0.0f, 0.0f, 0.0f};
  float d = 0.0f;
  VectorTo(point, &unit, &d);
  targetDistance = d;
  float facing = Dot(unit, Forward()->position);
  bool tested = false;
  // The distance is checked before it becomes an integer band.
  if (!std::isfinite(d) || (hitPoints < kModeSightHitPoints && mode == 1) ||
      (d >= kHidingLimit && hiding && awareness == 0) || d >= kSightLimit) {
    tested = false;
  } else if (d <= kNearLimit) {
    return CheckLineOfSight(&facing, point, ref);
  } else {
    const int band = NoticeBand(d);
    if (band < 0 || band > kNoticeBands - 1) {
      if (LogAllowed(&gBandLogs)) {
        core::Log(core::Channel::kGame, core::Level::kInfo, "actor %s: sight band %d out of the table", ClassName(),
                  band);
      }
    } else {
      const int r = GetActorWorld().Random() >> 8;
      if (!(static_cast<float>(r) < NoticeChance(band))) tested = true;
    }
  }
  if (tested) return CheckLineOfSight(&facing, point, ref);
  targetDistance = kSightFailedDistance;
  awareness = 0;
  return 0;
}

int Actor::CheckLineOfSight(float* facing, const core::Vec3& point, const world::NamedRef* ref) {
  // An unaware actor sees only inside its view window (straight ahead
  // included).
  if (awareness == 0 && !(*facing <= 1.0f && *facing >= kViewWindowCosine)) {
    targetDistance = kSightFailedDistance;
    awareness = 0;
    return 0;
  }
  const core::Vec3 eye(Position().x, Position().y, Position().z + halfHeight);
  const core::Vec3 low(point.x, point.y, point.z - kRayLowering);
  if (!TraceLine(eye, low, nullptr) || !TraceLine(eye, point, nullptr)) {
    *goalPoint = point;
    SetGoalRef(ref);
    awareness = 1;
    return 1;
  }
  targetDistance = kSightFailedDistance;
  awareness = 0;
  return 0;
}

void Actor::ForgetTarget() {
  targetDistance = kSightFailedDistance;
  awareness = 0;
}

void Actor::VectorTo(const core::Vec3& point, core::Vec3* unit, float* distance) const {
  const core::Vec3 v = Sub(point, Position());
  const float d = Length(v);
  if (unit) *unit = d > 0.0f ? Scale(v, 1.0f / d) : core::Vec3(0.0f, 0.0f, 0.0f);
  if (distance) *distance = d;
}

// ---------------------------------------------------------------- sightings

int Actor::PickGroupSlot() {
  if (!slotGroup) {
    if (!gPickLogged) {
      gPickLogged = true;
      core::Log(core::Channel::kGame, core::Level::kInfo, "actor %s has no slot group to read", ClassName());
    }
    return 0;
  }
  core::Vec3 point{0.0f, 0.0f, 0.0f};
  int32_t index = -1;
  world::NamedRef* ref = nullptr;
  if (!slotGroup->FindNearestSlot(&point, &index, &ref, Position(), GetMaxRange(), false)) return 0;
  if (ref) {
    // A sighting's node must still name a place: three links up the chain.
    const world::NamedRef* p = ref->Parent();
    if (!p || !p->Parent() || !p->Parent()->Parent()) return 0;
    SetGoalRef(ref);
  }
  *goalPoint = point;
  targetSlot = index;
  return 1;
}

void Actor::PublishGroupSlot() {
  if (!slotGroup) {
    if (!gPublishLogged) {
      gPublishLogged = true;
      core::Log(core::Channel::kGame, core::Level::kInfo, "actor %s has no slot group to publish to", ClassName());
    }
    return;
  }
  slotGroup->SetSlot(*goalPoint, targetSlot, goalRef.get());
}

void Actor::ClearGroupSlot() {
  if (slotGroup) slotGroup->ClearSlot(targetSlot);
}

// ---------------------------------------------------------------- aim

const core::Vec3& Actor::GetAimPoint() {
  static core::Vec3 aim;
  if (targetSlot != -1 && GetZone() && awareness == 1) {
    const core::Vec3* p = GetActorWorld().GetPlayerSlotPosition(targetSlot);
    if (p && InWorld(*p, kWorldCoordinateLimit)) {
      aim = *p;
      return aim;
    }
  }
  return *goalPoint;
}

void Actor::ComputeAimPoint(core::Vec3* out) {
  ActorWorld& w = GetActorWorld();
  const core::Vec3& f = Forward()->position;
  const core::Vec3 side(f.y, -f.x, 0.0f);
  auto spread = [&](float d, float divisor) {
    const float s1 = (static_cast<float>(w.Random()) * kRandToSpread - 1.0f) * d / divisor;
    const float s2 = (static_cast<float>(w.Random()) * kRandToSpread - 1.0f) * d / divisor;
    *out = Add(Add(*out, Scale(side, s1)), core::Vec3(0.0f, 0.0f, s2));
  };
  if (aimMode != 0 && targetVelocityValid) {
    const core::Vec3 a = GetAimPoint();
    const float d = Length(Sub(a, Position()));
    const float lead = shotSpeed != 0.0f ? d / shotSpeed : 0.0f;
    if (aimMode == 1) {
      *out = Add(a, Scale(targetVelocity, lead));
      spread(d, 60.0f);
    } else if (aimMode == 2) {
      *out = Add(a, Scale(targetVelocity, lead));
    }
    return;
  }
  *out = *goalPoint;
  spread(Length(Sub(*out, Position())), 30.0f);
}

// ---------------------------------------------------------------- attack

int Actor::PlanTask(float x) {
  const float interval = GetAttackInterval();
  if (interval > timeSinceAttack) return 0;
  if (targetDistance > kPlanTaskRange) return 0;
  const float engage = GetEngageRange();
  if (engage < kShortEngageRange && engage < targetDistance) return 0;
  TaskKind* kind = nullptr;
  TaskInstance* instance = nullptr;
  MakeAttackTask(&kind, &instance, *goalPoint, std::min(interval - timeSinceAttack, 0.0f), x);
  if (!kind || !SetTask(kind, instance, 1)) {
    delete instance;
    return 0;
  }
  SetStates(kAiTask, kAiTask);
  sidestepping = 0;
  sidestepDirection = core::Vec3(0.0f, 0.0f, 0.0f);
  return 1;
}

int Actor::CanAttack(const core::Vec3& point, float* budget) {
  if (GetAttackInterval() > timeSinceAttack) return 0;
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(GetAttackAnimation());
  SetStates(attackState, attackState);
  return 1;
}

int Actor::FireCycle(int32_t ms) {
  Fire(ms);
  return 1;
}

int Actor::EndAttack() {
  PlayAnimation(GetIdleAnimation());
  SetStates(kAiAttackEnded, kAiAttackEnded);
  timeSinceAttack = 0.0f;
  return 1;
}

int Actor::CheckAttackRange() {
  if (GetAttackRange() >= targetDistance) {
    SetAttackInterval(1.0f);
    return 1;
  }
  SetAttackInterval(-1.0f);
  return 0;
}

void Actor::Fire(int32_t) {
  ActorWorld& w = GetActorWorld();
  core::Vec3 aim = *goalPoint;
  ComputeAimPoint(&aim);
  ActorShot shot;
  shot.look = kBaseShotLook;
  shot.size = 1.0f;
  shot.kind = 0;
  shot.damage = kShotDamage - static_cast<float>(w.Random()) * kShotDamageSpread;
  shot.start = muzzle ? muzzle->position : Position();
  shot.target = aim;
  shot.owner = this;
  shot.speed = shotSpeed;
  shot.lifetime = 3.0f;
  shot.last = -2;
  w.FireShot(this, shot);
  w.PlaySound(kShotSound, Position());
}

// ---------------------------------------------------------------- stimuli

void Actor::OnStimulus(float timeToImpact) {
  if (awareness != 1 || aiState == kAiReaction) return;
  if (taskKind) {
    taskKind->OnStimulus(timeToImpact, this);
  } else {
    React(timeToImpact);
  }
}

void Actor::React(float timeToImpact) {
  if (stimulusThreshold > timeToImpact) return;
  if (aiState == kAiReaction || aiState == kAiAttacking || aiState == kAiGuardHit || aiState == kAiGuarding) return;
  Alert(kAiSidestepStart);
}

int Actor::AlertNeighbour(Actor* alerting, core::PersistentObject* object) {
  if (!object || !core::ClassRegistry::IsKindOf(object, kActorClassId)) return 1;
  auto* other = static_cast<Actor*>(object);
  if (other == alerting) return 1;
  // Contact alerts have no alerting actor: no group to share.
  if (alerting && other->groupId == alerting->groupId) return 1;
  if (other->awareness != 0) return 1;
  auto* instance = new DirectionTaskInstance(other->Position(), DangerDirection());
  if (!other->SetTask(DangerTaskKind(), instance, other->aiState == kAiReaction ? 0 : 1)) {
    delete instance;
    return 0;
  }
  other->awareness = 2;
  return 1;
}

void Actor::AlertNeighbours(const core::Vec3& dangerDirection) {
  DangerDirection() = dangerDirection;
  Actor* previous = AlertingActor();
  AlertingActor() = this;
  GetActorWorld().ForEachInSphere(Position(), kAlertRadius, [this](world::CollidableObject* o) -> int32_t {
    return AlertNeighbour(this, o);
  });
  AlertingActor() = previous;
}

void Actor::OnCollide(core::PersistentObject* other, const core::Vec3& normal) {
  if (core::ClassRegistry::IsKindOf(other, kActorClassId) || awareness != 0) return;
  if (!Finite(normal)) return;
  DangerDirection() = Scale(normal, -1.0f);
  hasTarget = 0;
  AlertNeighbour(nullptr, this);
}

}  // namespace game
