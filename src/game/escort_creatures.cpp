// The counted creatures and the escort: counted creatures keep their live
// count in a game variable, fire seeking volleys (or plain bursts) and, once
// roused, hunt the escort's kind; the escort sleeps until none is left,
// then walks its patrol path leg by leg, calls reinforcements from its match
// controller at three points, opens a named part when it arrives, shows its
// hit points in the overlay line and fails the mission when it dies.
#include "game/escort_creatures.h"

#include <algorithm>
#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/trace.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/command_interpreter.h"
#include "game/detail/actor_math.h"
#include "game/game_variable.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/task_kinds.h"
#include "net/control.h"
#include "net/player_slot.h"
#include "world/named_ref.h"
#include "world/path.h"
#include "world/zone.h"

namespace game {

namespace {

using detail::Length;
using detail::Sub;

int32_t gLiveCount = 0;
int32_t gReadoutEnabled = 0;
int32_t gReadoutValue = 0;
int32_t gArrived = 0;
const void* gHuntSearcher = nullptr;

constexpr int32_t kOpenMessage = 3;
constexpr int32_t kEscortDeathSound = 25;

core::PersistentObject* RealFindPart(const char* zone, const char* part) {
  world::Zone* z = world::FindOrLoadZone(zone, false);
  return z ? z->FindPartObject(part) : nullptr;
}
void RealTextToAll(const char* text) { net::SendChatToAll(0, 1, text); }
void RealKillPlayers() { net::KillPlayers(-1); }
void RealRunCommand(const char* text) { ExecuteCommand(text, 1, nullptr); }

EscortServices RealServices() {
  EscortServices s;
  s.findPart = &RealFindPart;
  s.textToAll = &RealTextToAll;
  s.killPlayers = &RealKillPlayers;
  s.runCommand = &RealRunCommand;
  return s;
}
EscortServices gServices = RealServices();

int32_t VariableValue(const char* name) {
  GameVariable* v = GetGameVariable(name);
  return v ? v->GetValue() : 0;
}

void SetVariable(const char* name, int32_t value) {
  if (GameVariable* v = GetGameVariable(name)) v->SetValue(value);
}

void WriteLiveCount() { SetVariable(kLiveCountVariable, gLiveCount); }

}  // namespace

// ---------------------------------------------------------------- program-wide state

void ChangeLiveCount(int32_t delta) {
  gLiveCount = std::max<int32_t>(0, gLiveCount + delta);
  WriteLiveCount();
}

int32_t LiveCount() {
  WriteLiveCount();
  return gLiveCount;
}

void EnableHealthReadout() { gReadoutEnabled = 1; }
int32_t IsHealthReadoutEnabled() { return gReadoutEnabled; }
int32_t GetHealthReadout() { return gReadoutValue; }
void SetHealthReadout(int32_t enabled, int32_t value) {
  gReadoutEnabled = enabled;
  gReadoutValue = value;
}

int32_t EscortArrived() { return gArrived; }
void ResetEscortRunState() { gArrived = 0; }

const void* LastHuntSearcher() { return gHuntSearcher; }
void SetLastHuntSearcher(const void* creature) { gHuntSearcher = creature; }

const EscortServices& GetEscortServices() { return gServices; }
void SetEscortServices(const EscortServices& services) {
  const EscortServices real = RealServices();
  gServices = services;
  if (!gServices.findPart) gServices.findPart = real.findPart;
  if (!gServices.textToAll) gServices.textToAll = real.textToAll;
  if (!gServices.killPlayers) gServices.killPlayers = real.killPlayers;
  if (!gServices.runCommand) gServices.runCommand = real.runCommand;
}
void ResetEscortServices() { gServices = RealServices(); }

void InstallEscortServices() {
  CommandServices c = GetCommandServices();
  c.enableHealthReadout = &EnableHealthReadout;
  SetCommandServices(c);
}

// ---------------------------------------------------------------- VariableCreature

VariableCreature::VariableCreature() {
  auto points = AddPoints(1, nullptr);
  secondLauncher = points.empty() ? nullptr : points[0].get();
  SetPartOffset(secondLauncher, 2.39f, 4.14f, 2.47f);
  ChangeLiveCount(1);
}

VariableCreature::~VariableCreature() {
  if (gHuntSearcher == this) gHuntSearcher = nullptr;
  ChangeLiveCount(-1);
}

int VariableCreature::IsTargetClass(core::PersistentObject* object) {
  if (hunting) return core::ClassRegistry::IsKindOf(object, kCountedQuarryClassId) ? 1 : 0;
  return Actor::IsTargetClass(object);
}

void VariableCreature::Think(float dt) {
  const bool due = thinkTimer >= kThinkInterval;
  if (lockTimer < 0.0f) {
    if (!hunting) {
      Actor::Think(dt);
      return;
    }
    if (!due) return;
    // The nearest quarry within reach; none found leaves the timer as it is,
    // so the hunt is tried again next frame.
    gHuntSearcher = this;
    Actor* best = nullptr;
    float bestDistance = kTargetSearchDistance;
    GetActorWorld().ForEachInSphere(Position(), kHuntRadius, [&](world::CollidableObject* o) -> int32_t {
      if (o != this && core::ClassRegistry::IsKindOf(o, kCountedQuarryClassId)) {
        const float d = Length(Sub(o->Position(), Position()));
        if (d < bestDistance) {
          bestDistance = d;
          best = static_cast<Actor*>(o);
        }
      }
      return 1;
    });
    if (!best) return;
    SetLockedTarget(best);
    *goalPoint = best->Position();
    SetGoalRef(best->RouteNode());
    targetDistance = bestDistance;
    awareness = TraceLine(Position(), best->Position(), nullptr) ? 0 : 1;
    hasTarget = 1;
    thinkTimer = 0.0f;
    return;
  }
  if (!due) {
    Actor::Think(dt);
    return;
  }
  if (lockTimer >= kLockBound) {
    lockTimer -= dt;
  } else {
    lockTimer = dt;
  }
  thinkTimer = 0.0f;
  if (Actor* target = LockedTarget()) {
    *goalPoint = target->Position();
    SetGoalRef(target->RouteNode());
    targetDistance = Length(Sub(target->Position(), Position()));
    awareness = TraceLine(Position(), target->Position(), nullptr) ? 0 : 1;
    hasTarget = 1;
    return;
  }
  gHuntSearcher = this;
  if (AcquireTarget()) {
    if (core::ClassRegistry::IsKindOf(taskKind, kTaskKindCClassId) &&
        core::ClassRegistry::IsKindOf(taskInstance, kTaskInstanceCClassId)) {
      static_cast<TaskInstanceC*>(taskInstance)->attackState = 2;
    }
    return;
  }
  awareness = 0;
  hasTarget = 0;
  SetVolley(0);
}

void VariableCreature::Fire(int32_t) { FireTwinVolley(*this, VolleyValues{}, secondLauncher, hunting != 0); }

int VariableCreatureB::FireCycle(int32_t ms) {
  const bool finished = RunBurstLoop(*this, ms, 0.001f, [&](float) {
    PlayAnimation(GetAttackAnimation());
    Actor::Fire(ms);
  });
  if (finished) ReloadBurst();
  SetAiState(kAiTask);
  return finished ? 1 : 0;
}

// ---------------------------------------------------------------- ZoneSpawnerCreature

ZoneSpawnerCreature::ZoneSpawnerCreature() {
  hitPoints = 1500.0f;
  moveSpeed = 11.0f;
  groupId = 9999879;
  thinkTimer = 0.0f;
  jumpHeight = 4.0f;
  // Its walk is the route following (a shared kind without an instance yet).
  taskKind = RouteFollowKind();
  // The go variable exists from the start (found or made by name; it is
  // looked up again at each use, as a new game deletes the variables).
  GetGameVariable(kEscortGoVariable);
}

bool ZoneSpawnerCreature::IsActive() {
  if (!patrolPath) return false;
  if (active) return true;
  if (VariableValue(kEscortAwakeVariable) == 1) active = 1;
  if (LiveCount() > 0) return active != 0;
  if (VariableValue(kEscortClearedVariable) != 0) SetVariable(kEscortClearedVariable, 0);
  core::PersistentObject* part = gServices.findPart(kEscortWakeZone, kEscortWakePart);
  if (!part) return false;
  part->HandleMessage(kOpenMessage, nullptr, nullptr);
  active = 1;
  SetVariable(kEscortAwakeVariable, 1);
  SetVariable(kEscortArrivalVariable, 0);
  gServices.textToAll(kEscortAwakeText);
  return true;
}

void ZoneSpawnerCreature::Think(float) {
  if (thinkTimer < kThinkInterval || !IsActive()) return;
  const void* searcher = gHuntSearcher;
  GetActorWorld().ForEachInSphere(Position(), kRouseRadius, [&](world::CollidableObject* o) -> int32_t {
    if (o != searcher && core::ClassRegistry::IsKindOf(o, kVariableCreatureClassId)) {
      static_cast<VariableCreature*>(o)->hunting = 1;
    }
    return 1;
  });
  thinkTimer = 0.0f;
}

void ZoneSpawnerCreature::Attack(float) {
  if (!active || VariableValue(kEscortGoVariable) == 0 || !patrolPath) return;
  if (NextLeg()) SetStates(kAiTask, kAiTask);
}

bool ZoneSpawnerCreature::NextLeg() {
  if (!active || VariableValue(kEscortGoVariable) == 0 || !patrolPath) return false;
  const int32_t count = patrolPath->PointCount();
  // An index past the end (a path that shrank under a saved unit) counts as
  // the end; one below 0 starts over.
  if (patrolIndex < 0) patrolIndex = 0;
  if (patrolIndex > count) patrolIndex = count;
  if (patrolIndex == count) {
    if (!gArrived) {
      core::PersistentObject* part = gServices.findPart(kEscortArrivalZone, kEscortArrivalPart);
      if (!part) return false;
      part->HandleMessage(kOpenMessage, nullptr, nullptr);
      gArrived = 1;
      SetVariable(kEscortArrivalVariable, 1);
    }
    PlayAnimation(GetIdleAnimation());
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (patrolIndex != kReinforcementPoints[i]) continue;
    if (MatchController* c = FindMatchControllerByAddress(ownerAddress)) {
      const core::PackedName zone = GetZone() ? GetZone()->GetNameId() : zoneName;
      c->SpawnUnit(kReinforcementPaths[i], zone, RouteNode());
    }
  }
  const world::PathPoint* point = patrolPath->GetPoint(patrolIndex);
  if (!point) return false;
  auto* order = new RouteOrder(1, 1);
  if (!Actor::SetTask(RouteFollowKind(), order, 0)) {
    delete order;
    return false;
  }
  world::OwnedRef goalNode(GetActorWorld().FindNodeAt(this, point->position));
  order->RequestRoute(Position(), RouteNode(), point->position, goalNode.get(), this);
  patrolIndex += 1;
  return true;
}

void ZoneSpawnerCreature::RunTask(int32_t ms, float* dt) {
  if (!active) {
    SetStates(kAiFree, kAiFree);
    return;
  }
  if (!core::ClassRegistry::IsKindOf(taskKind, kRouteTaskKindClassId)) return;
  // The route's step, then the leg is over when its order is finished.
  Actor::RunTask(ms, dt);
}

int ZoneSpawnerCreature::SetTask(TaskKind* kind, TaskInstance* instance, int enterTaskState) {
  if (core::ClassRegistry::IsKindOf(kind, kRouteTaskKindClassId)) return Actor::SetTask(kind, instance, enterTaskState);
  // Any other task is ignored; the caller counts it as given, so the
  // instance it handed over is freed here rather than lost.
  if (instance && instance != taskInstance) delete instance;
  return 1;
}

int ZoneSpawnerCreature::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  const int result = Actor::HandleMessage(message, sender, data);
  const int32_t value = FloatToInt(hitPoints);
  if (gReadoutEnabled) {
    gReadoutValue = value;
    if (value <= 0) {
      gReadoutEnabled = 0;
      gReadoutValue = 0;
      gServices.killPlayers();
    }
  }
  // The die task is not one it takes: a killing hit ends it here, so that
  // it never walks on at no hit points.
  if (hitPoints <= 0.0f && !HasDied()) Die(0);
  return result;
}

void ZoneSpawnerCreature::Die(int32_t) {
  core::TraceScope trace("ZoneSpawnerCreature::Die");
  if (!BeginDeath()) return;
  ActorWorld& w = GetActorWorld();
  const core::Vec3 at = Position();
  w.PlaySound(kEscortDeathSound, at);
  w.SpawnDebris(GetZone(), 16, at, 8, kGibDebrisSet);
  gServices.textToAll(kEscortLostText);
  gServices.killPlayers();
  SetVariable(kEscortGoVariable, 0);
  gServices.runCommand(kEscortDeathCommand);
  RemoveFromWorld();
}

}  // namespace game
