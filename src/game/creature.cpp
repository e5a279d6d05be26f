// The creature's home and leash, target lock, wound debris, free behaviour
// and volleys.
#include "game/creature.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/object_ref_registry.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/task_kinds.h"

namespace game {

// Decides what a creature does on top of the plain actor: whom it is turned against, how far it
// strays from home, and when it attacks, chases, volleys or patrols. While a target lock runs,
// Think refreshes the goal point, goal node, distance and sight flag, and Attack acts on those
// same fields. lockTimer is the switch between the two modes: from zero up the lock holds and the
// leash is ignored, below zero Actor's own thinking runs and the leash counts. PlaceAt must have
// run first, because it sets the home that the leash is measured from.
IMPLEMENT_PERSISTENT_CLASS(Creature, Actor, kCreatureClassId);

using detail::Length;
using detail::Sub;

namespace {
// The volley's log line of a creature that found no way home is written
// this many times in the program's life.
int gVolleyLogsLeft = 10;
// Wound debris per message (the burst's count is a byte).
constexpr int32_t kMaxDebrisPerBurst = 255;
}  // namespace

Creature::Creature() {
  stimulusThreshold = 2.5f;
  word75 = 0;
}

// Takes the field out of the reference registry, which would otherwise keep the address of a
// member of a destroyed object.
Creature::~Creature() { SetLockedTarget(nullptr); }

void Creature::SetLockedTarget(Actor* target) {
  if (lockedTarget_ == target) return;
  // The old value is part of the unregistering call, so this has to come before the assignment.
  // The registry may already be gone, hence the test.
  if (lockedTarget_ && core::ObjectRefRegistryExists()) core::UnregisterObjectRefField(&lockedTarget_, lockedTarget_);
  lockedTarget_ = target;
  if (lockedTarget_ && core::ObjectRefRegistryExists()) core::RegisterObjectRefField(&lockedTarget_, lockedTarget_);
}

void Creature::PlaceAt(const ActorPlacement& record) {
  Actor::PlaceAt(record);
  homePoint = Position();
  // A copy of its own, so home stays put while the creature's route node changes. Without a node
  // it stays null, and PlanAttack then never sends the creature home.
  homeNode.reset(RouteNode() ? RouteNode()->Clone() : nullptr);
}

int Creature::IsTargetLocked() {
  if (lockTimer >= 0.0f) return 1;
  SetAttackInterval(-1.0f);
  return 0;
}

// The lock outranks even a forced answer. A distance exactly equal to the radius already counts as
// beyond.
int Creature::IsBeyondLeash(int force) {
  if (lockTimer >= 0.0f) return 0;
  if (force == 1) return 1;
  return Length(Sub(homePoint, Position())) >= GetLeashRadius() ? 1 : 0;
}

const core::Vec3& Creature::GetAimPoint() { return lockTimer >= 0.0f ? *goalPoint : Actor::GetAimPoint(); }

void Creature::EmitWoundDebris(float damage) {
  // The total is carried from hit to hit, so a single NaN would spoil it for good.
  if (!std::isfinite(damage)) return;
  woundTotal += damage;
  const float pieces = std::floor(woundTotal / kWoundDebrisDamage);
  if (!(pieces > 0.0f)) return;
  const int32_t count = pieces > kMaxDebrisPerBurst ? kMaxDebrisPerBurst : static_cast<int32_t>(pieces);
  GetActorWorld().SpawnDebris(GetZone(), kWoundDebrisMaterial, Position(), count, nullptr);
  // The pieces are subtracted uncapped, so damage above the cap is not thrown later. A total of
  // 250 throws 2 pieces and carries 50; a total of 30000 throws 255 and carries 0.
  woundTotal -= kWoundDebrisDamage * pieces;
}

int Creature::AcquireTarget() {
  Actor* best = nullptr;
  float bestDistance = kTargetSearchDistance;
  GetActorWorld().ForEachInSphere(Position(), kTargetSearchRadius, [&](world::CollidableObject* o) -> int32_t {
    if (o != this && core::ClassRegistry::IsKindOf(o, kActorClassId)) {
      const float d = Length(Sub(o->Position(), Position()));
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<Actor*>(o);
      }
    }
    return 1;
  });
  if (!best) {
    // With nobody near, the first call starts a lock without a target and reports success. Later
    // calls during that lock report 0 until an actor comes into reach.
    if (lockTimer >= 0.0f) return 0;
    lockTimer = kTargetLockSeconds;
    return 1;
  }
  SetLockedTarget(best);
  SetAttackInterval(1.0f);
  // A lock that is already running is not extended by finding a target.
  if (lockTimer < 0.0f) lockTimer = kTargetLockSeconds;
  *goalPoint = best->Position();
  SetGoalRef(best->RouteNode());
  targetDistance = bestDistance;
  awareness = TraceLine(Position(), best->Position(), nullptr) ? 0 : 1;
  hasTarget = 1;
  thinkTimer = 0.0f;
  return 1;
}

void Creature::Think(float dt) {
  // Frames inside a think period, and creatures without a lock, are left to the actor's thinking.
  if (thinkTimer < kThinkPeriod || lockTimer < 0.0f) {
    Actor::Think(dt);
    return;
  }
  // The lock runs down by the time since the last pass, so that it lasts
  // its seconds whatever the frame rate.
  lockTimer -= thinkTimer;
  thinkTimer = 0.0f;
  if (Actor* target = lockedTarget_) {
    *goalPoint = target->Position();
    SetGoalRef(target->RouteNode());
    awareness = 0;
    targetDistance = Length(Sub(target->Position(), Position()));
    awareness = TraceLine(Position(), target->Position(), nullptr) ? 0 : 1;
    hasTarget = 1;
    return;
  }
  if (AcquireTarget()) {
    // Both classes are tested because the cast below relies on the instance's class.
    if (core::ClassRegistry::IsKindOf(taskKind, kTaskKindCClassId) &&
        core::ClassRegistry::IsKindOf(taskInstance, kTaskInstanceCClassId)) {
      static_cast<TaskInstanceC*>(taskInstance)->attackState = 2;
    }
    return;
  }
  awareness = 0;
  hasTarget = 0;
  SetVolley(0);
  Actor::Think(dt);
}

void Creature::SetVolley(int32_t on) {
  volleyPending = on;
  if (on == 0) {
    // -1 marks a series whose length is not drawn yet. Switching the flag on leaves the count
    // alone, so a second call does not restart a running series.
    volleysLeft = -1;
    volleyPause = 1;
  }
}

void Creature::Attack(float dt) {
  PlayAnimation(GetIdleAnimation());
  if (hasTarget) {
    patrolling = 0;
    if (IsNearXY(goalPoint.get(), GetArrivalRadius()) && awareness != 1) ClearGroupSlot();
    if (PlanAttack(dt)) return;
  }
  if (awareness != 1 && patrolPath) patrolling = 1;
  if (awareness != 1 && volleyPending) {
    VolleyAtGoal();
  } else if (patrolling) {
    FollowPatrol();
  }
}

bool Creature::RouteTo(const core::Vec3& point, const world::NamedRef* node, int32_t faceTheWay) {
  auto* order = new RouteOrder(1, faceTheWay);
  if (!SetTask(RouteFollowKind(), order, 1)) {
    // A refused order still belongs to this method; an accepted one is left to the task. When the
    // route request below fails, the order is already set, which is why callers follow a false
    // result with a reset to the free state.
    delete order;
    return false;
  }
  if (!RequestRouteTo(point, node)) return false;
  SetStates(kAiTask, kAiTask);
  return true;
}

void Creature::GiveUp() {
  SetTask(nullptr, nullptr, 1);
  SetStates(kAiFree, kAiFree);
}

int Creature::PlanAttack(float dt) {
  const int32_t walkerFace = movementMode == 0 ? 1 : 0;
  float budget = 5.0f * dt;
  if (awareness == 1) {
    if (PlanTask(0.0f)) return 1;
    TurnToward(*goalPoint, &budget);
    if (goalRef && RouteTo(*goalPoint, goalRef.get(), walkerFace)) return 1;
    GiveUp();
    return 0;
  }
  VectorTo(*goalPoint, nullptr, &targetDistance);
  TurnToward(*goalPoint, &budget);
  if (IsBeyondLeash(0) && homeNode) {
    if (RouteTo(homePoint, homeNode.get(), 0)) {
      if (patrolPath) patrolIndex = 0;
      return 1;
    }
    GiveUp();
    // The present spot becomes the new home. The leash distance is then zero, and the creature
    // does not search for an unreachable home again on the next call.
    homePoint = Position();
    homeNode.reset(RouteNode() ? RouteNode()->Clone() : nullptr);
    core::Log(core::Channel::kGame, core::Level::kInfo, "creature %s found no way home and stays here", ClassName());
    return 1;
  }
  if (!pursuit) return 0;
  const bool chase =
      lockTimer >= 0.0f || (targetDistance <= GetLeashRadius() && !CheckAttackRange());
  if (!chase) return 0;
  if (goalRef && RouteTo(*goalPoint, goalRef.get(), walkerFace)) return 1;
  GiveUp();
  return 0;
}

void Creature::VolleyAtGoal() {
  ActorWorld& w = GetActorWorld();
  if (volleysLeft == 0) {
    // Every attack of the series was made: the series ends and the creature
    // heads home.
    SetVolley(0);
    if (!homeNode) return;
    const core::Vec3& p = Position();
    if (std::fabs(homePoint.x - p.x) <= 0.0006f && std::fabs(homePoint.y - p.y) <= 0.0006f &&
        std::fabs(homePoint.z - p.z) <= 0.0006f) {
      return;
    }
    if (!RouteTo(homePoint, homeNode.get(), 0)) {
      if (gVolleyLogsLeft > 0) {
        --gVolleyLogsLeft;
        core::Log(core::Channel::kGame, core::Level::kInfo, "creature %s: no way home after a volley", ClassName());
      }
      SetTask(nullptr, nullptr, 1);
      SetStates(kAiFree, kAiFree);
    }
    return;
  }
  if (volleysLeft < 0) {
    // For a non-negative random number this gives 3 to 5 attacks, after a pause of 0 or 1.
    volleysLeft = 3 + w.Random() % 3;
    volleyPause = w.Random() % 2;
  }
  if (static_cast<float>(volleyPause) > timeSinceAttack) return;
  const float interval = GetAttackInterval();
  timeSinceAttack += interval > 0.0f ? interval : 0.0f;
  PlanTask(0.0f);
  // Counted whatever PlanTask answers, so a series ends even if its attacks cannot be made. The
  // call after the count reaches 0 heads home.
  volleysLeft -= 1;
}

}  // namespace game
