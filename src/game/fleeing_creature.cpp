// The fleeing creature: its own light update and perception pass, the
// flight to the patrol point farthest from the player it saw, and the item
// its death throws up, chosen by the name of its zone. Host only; main
// thread.
#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/trace.h"
#include "game/actor_world.h"
#include "game/leaf_creatures.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "world/named_ref.h"
#include "world/path.h"

namespace game {

namespace {

using core::Channel;
using core::Level;

// The missing patrol path is logged once per run.
bool gNoPathLogged = false;
// The flight's speed and the calm walk's.
constexpr float kFleeSpeed = 20.0f;
constexpr float kCalmSpeed = 8.0f;
constexpr int32_t kDebrisMaterial = 10;
constexpr int32_t kDebrisCount = 4;
constexpr float kDropSpeed = 20.0f;

}  // namespace

const char* FleeingDropFor(const char* zoneName) {
  if (!zoneName) return nullptr;
  for (const ZoneDrop& d : kFleeingDrops) {
    if (std::strcmp(d.zone, zoneName) == 0) return d.propTemplate;
  }
  return nullptr;
}

void ResetFleeingLogForTests() { gNoPathLogged = false; }

FleeingCreature::FleeingCreature() {
  hitPoints = 500.0f;
  fleeing = 0;
}

void FleeingCreature::Update(int32_t ms, float dt) {
  core::TraceScope trace("FleeingCreature::Update");
  RunContained(*this, ms, [&] { UpdateBody(ms, dt); }, false, false, false);
}

void FleeingCreature::UpdateBody(int32_t ms, float dt) {
  ActorWorld& w = GetActorWorld();
  world::Zone* zone = GetZone();
  if (dt == 0.0f) {
    thinkTimer = 0.0f;
  } else {
    thinkTimer += dt;
  }
  if (thinkTimer >= kThinkPeriod) {
    thinkTimer = 0.0f;
    hasTarget = 0;
    // The distance and slot of an earlier pass stay until a player is seen.
    // Whatever a record holds, the sight test refuses what is not finite or
    // far away (and forgets the target then).
    const int first = w.FirstPlayerSlot(zone);
    for (int slot = first; slot != -1; slot = w.NextPlayerSlot(zone, first, slot)) {
      PlayerSighting record;
      if (!w.GetPlayerSlot(zone, slot, &record)) {
        core::Log(Channel::kGame, Level::kInfo, "fleeing creature: no record for player slot %d", slot);
        return;
      }
      if (!CanSee(record.position, record.node, record.mode, record.hiding)) continue;
      targetSlot = slot;
      if (zone) {
        const core::Vec3& p = Position();
        const float dx = record.position.x - p.x, dy = record.position.y - p.y, dz = record.position.z - p.z;
        reportedDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
        w.ReportPlayerDistance(zone, slot, reportedDistance);
      }
      hasTarget = 1;
      PublishGroupSlot();
      break;
    }
  } else if (hasTarget && zone) {
    w.ReportPlayerDistance(zone, targetSlot, reportedDistance);
  }
  float budget = dt;
  switch (aiState) {
    case kAiFree:
      Attack(dt);
      break;
    case kAiTask:
      RunTask(ms, &budget);
      break;
    case kAiUnstick:
      UpdateMovement(ms, &budget);
      break;
    case kAiReaction:
      RunReaction(&budget);
      break;
    default:
      break;
  }
  // A wait for an animation that cannot end must not hold it for ever.
  CheckAnimationWait(dt);
  if (GetAnimPlayer()) {
    uint8_t* record = UpdateRecord();
    PackNetUpdate(record + kActorViewStateOffset, ms);
    const uint32_t id = static_cast<uint32_t>(netId);
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<uint8_t>(id >> (8 * i));
  }
}

void FleeingCreature::Attack(float) {
  core::TraceScope trace("FleeingCreature::Attack");
  PlayAnimation(GetIdleAnimation());
  world::Path* path = PatrolPath();
  if (!path) {
    if (!gNoPathLogged) {
      gNoPathLogged = true;
      core::Log(Channel::kGame, Level::kInfo, "fleeing creature in zone %s has no patrol path", zoneName.ToString());
    }
    return;
  }
  if (fleeing) {
    const world::PathPoint* point =
        patrolIndex >= 0 && patrolIndex < path->PointCount() ? path->GetPoint(patrolIndex) : nullptr;
    if (point && IsNearXY(&point->position, GetBodyWidth()) && awareness != 1) {
      PlayAnimation(GetIdleAnimation());
      fleeing = 0;
      return;
    }
  }
  if (awareness == 1) {
    Flee();
  } else if (patrolling) {
    FollowPatrol();
  } else {
    moveSpeed = kCalmSpeed;
  }
}

int32_t FleeingCreature::FarthestPoint(const world::Path* path, const core::Vec3& from) {
  if (!path || path->PointCount() <= 0) return -1;
  float best = 0.0f;
  int32_t bestIndex = 0;
  for (int32_t i = 0; i < path->PointCount(); ++i) {
    const world::PathPoint* p = path->GetPoint(i);
    if (!p) continue;
    const float dx = p->position.x - from.x, dy = p->position.y - from.y, dz = p->position.z - from.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Only a strictly farther point wins: the earliest of equals stays.
    if (d > best) {
      best = d;
      bestIndex = i;
    }
  }
  return bestIndex;
}

void FleeingCreature::Flee() {
  const int32_t bestIndex = FarthestPoint(PatrolPath(), *goalPoint);
  if (bestIndex < 0) {
    // Nowhere to run: it stays where it is, calm.
    fleeing = 0;
    return;
  }
  world::Path* path = PatrolPath();
  const world::PathPoint* point = path->GetPoint(bestIndex);
  if (!point) return;
  const core::Vec3 target = point->position;
  auto* order = new RouteOrder(1, 1);
  if (!SetTask(RouteFollowKind(), order, 1)) {
    delete order;
    return;
  }
  world::OwnedRef node(GetActorWorld().FindNodeAt(this, target));
  if (RequestRouteTo(target, node.get())) {
    moveSpeed = kFleeSpeed;
    SetStates(kAiTask, kAiTask);
    patrolIndex = bestIndex;
    fleeing = 1;
    return;
  }
  core::Log(Channel::kGame, Level::kInfo, "fleeing creature found no route to patrol point %d and is removed",
            static_cast<int>(bestIndex));
  Die(0);
}

void FleeingCreature::RunTask(int32_t ms, float* dt) {
  core::TraceScope trace("FleeingCreature::RunTask");
  if (fleeing == 0 && awareness == 1) {
    // Back to the free behaviour, which starts the flight.
    SetStates(kAiFree, kAiFree);
    return;
  }
  Actor::RunTask(ms, dt);
}

void FleeingCreature::Die(int32_t) {
  core::TraceScope trace("FleeingCreature::Die");
  if (!BeginDeath()) return;
  ActorWorld& w = GetActorWorld();
  world::Zone* zone = GetZone();
  const core::Vec3 at = Position();
  w.SpawnDebris(zone, kDebrisMaterial, at, kDebrisCount, kCommonDebris);
  char name[9];
  zoneName.ToBuffer(name);
  const char* drop = FleeingDropFor(name);
  if (drop && GetLeafWorld().dropProp) GetLeafWorld().dropProp(drop, at, kDropSpeed, zone);
  RemoveFromWorld();
}

}  // namespace game
