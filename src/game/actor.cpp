// The actor's cycle, messages, task hookup, placement, death and lifetime.
#include "game/actor.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/random.h"
#include "core/trace.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/slot_group.h"
#include "render/anim_player.h"
#include "world/damage_info.h"
#include "world/mesh.h"
#include "world/path.h"

namespace game {

// Runs a game actor as a state machine over aiState and subState, advanced once per Update: it
// thinks, acts for its current state, checks for an overlong animation wait and packs its network
// record. Messages such as damage or the end of an animation change the same two states between
// updates. stateLock guards them: zero means closed, and the setters and SetTask then do nothing,
// so code that closes the lock must do so after setting its states. The current task belongs to
// the actor, and an instance replaced during its own step is freed only after that step returns.
IMPLEMENT_PERSISTENT_CLASS(Actor, world::CollidableObject, kActorClassId);

using detail::Dot;
using detail::Finite;
using detail::Scale;

namespace {

// Gives each new actor the next number, from 0; actors that are destroyed do not give theirs back.
int32_t gNextGroupId = 0;
core::Vec3 gDanger{0.0f, 0.0f, 0.0f};
// Not owned; the destructor clears it when it points at the actor being destroyed.
Actor* gAlerting = nullptr;

// Seconds an actor waits for an animation to end before it goes on as if it
// had: a missing sprite set, a missing sequence or a looping one would
// otherwise hold it (and its state lock) for ever.
constexpr float kAnimationWaitLimit = 5.0f;

bool IsAnimationWait(int32_t aiState, int32_t subState) {
  // HandleAnimationDone often changes aiState alone and leaves the old subState behind. Without
  // this test, an actor back at its task with a leftover kAiAttacking would still count as
  // waiting.
  if (aiState == kAiFree || aiState == kAiTask || aiState == kAiUnstick) return false;
  switch (subState) {
    case kAiReactionDone:
    case kAiHitWait:
    case kAiWaitToFree:
    case 15:
    case kAiAttacking:
    case 21:
    case kAiAttackEnded:
    case kAiGuardHit:
    case kAiSpecial:
      return true;
    default:
      return false;
  }
}

}  // namespace

core::Vec3& DangerDirection() { return gDanger; }
Actor*& AlertingActor() { return gAlerting; }
void ResetActorCountersForTests() { gNextGroupId = 0; }

Actor::Actor() {
  groupId = gNextGroupId++;
  // Random starts, 0..999 here and 0 to 1 for thinkTimer, so that actors created together do not
  // begin with equal counters.
  sendCountdown = core::RandomNext() % 1000;
  thinkTimer = static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax);
  updateRecord = std::make_unique<uint8_t[]>(kActorUpdateRecordSize);
  std::memset(updateRecord.get(), 0, kActorUpdateRecordSize);
  // The record goes out unreliably: the delivery bit of the header's second
  // word stays clear.
  updateRecord[3] &= 0x7f;
  auto meshes = AddMeshes(1, nullptr);
  // A borrowed pointer to a part held elsewhere; null when no mesh could be added. The same goes
  // for muzzle, and SetPartOffset accepts null.
  model = meshes.empty() ? nullptr : meshes[0].get();
  auto points = AddPoints(1, nullptr);
  muzzle = points.empty() ? nullptr : points[0].get();
  SetPartOffset(muzzle, -0.6f, 1.75f, 1.3f);
  goalPoint = std::make_unique<core::Vec3>(0.0f, 0.0f, 0.0f);
  sidestepping = 0;
  sidestepDirection = core::Vec3(0.0f, 0.0f, 0.0f);
}

Actor::~Actor() {
  const bool died = diedFlag_ != 0;
  delete taskInstance;
  taskInstance = nullptr;
  taskKind = nullptr;
  for (int i = 0; i < pendingCount_; ++i) delete pendingDelete_[i];
  pendingCount_ = 0;
  ownedObject.reset();
  goalRef.reset();
  routeNode.reset();
  updateRecord.reset();
  goalPoint.reset();
  if (patrolPath) {
    world::Path* path = patrolPath;
    patrolPath = nullptr;
    path->ReleaseFollower();
  }
  if (gAlerting == this) gAlerting = nullptr;
  // References to this actor held in other objects become null instead of dangling. The registry
  // may not exist, for instance once it has been torn down, so that is checked first.
  if (core::ObjectRefRegistryExists()) core::RedirectObjectRefs(this, nullptr);
  // Only actors that died are counted: actors freed with their zone or
  // handed to their match are not destroyed in the game's sense.
  if (died) GetActorWorld().CountUp(kDestroyedActorsVariable);
}

void Actor::SetPartOffset(core::Vertex* point, float x, float y, float z) {
  if (point) world::SetVertexSecond(point, x, y, z);
}

void Actor::SetModel(world::Mesh* mesh) {
  if (!mesh) return;
  // The old part must still be in model at this point, because ReplacePart needs it to know what
  // to exchange.
  ReplacePart(model, mesh);
  model = mesh;
}

// ---------------------------------------------------------------- states

void Actor::SetStates(int32_t state, int32_t sub) {
  // Both states change together or not at all; a closed lock drops the request silently.
  if (stateLock == 0) return;
  aiState = state;
  subState = sub;
}

void Actor::SetAiState(int32_t state) {
  if (stateLock != 0) aiState = state;
}

void Actor::SetSubState(int32_t sub) {
  if (stateLock != 0) subState = sub;
}

// Starts a reaction that RunReaction picks up in a later switch on aiState. Returns the code, or 0
// when the lock is closed and nothing changed.
int32_t Actor::Alert(int32_t code) {
  if (stateLock == 0) return 0;
  aiState = kAiReaction;
  subState = code;
  return code;
}

void Actor::PlayAnimation(int32_t id, int32_t reverse) {
  core::NamedNode* node = GetAnimPlayer();
  if (!core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId)) return;
  auto* player = static_cast<render::AnimPlayer*>(node);
  const int32_t sequence = id < 0 ? -id : id;
  // A negative id and the reverse argument each flip the direction, and together they cancel: -12
  // with reverse 0 plays sequence 12 in direction 1, while -12 with reverse 1 plays it in
  // direction 0.
  const int32_t dir = id < 0 ? (reverse ? 0 : 1) : (reverse ? 1 : 0);
  player->Play(sequence, dir, 1);
}

// ---------------------------------------------------------------- cycle

void Actor::Update(int32_t ms, float dt) {
  // An exception costs only this actor: it is logged and the actor dies, while the caller carries
  // on. A second failure during that death is only logged.
  try {
    UpdateCycle(ms, dt);
  } catch (const std::exception& e) {
    const char* kindName = taskKind && taskKind->Name() ? taskKind->Name() : "no task";
    core::Log(core::Channel::kGame, core::Level::kError, "actor %s failed in its update (%s, task %s)", ClassName(),
              e.what(), kindName);
    core::TraceDump();
    try {
      // Makes Die take its debris branch, whatever an earlier hit had stored.
      gibFlag = 1;
      Die(ms);
    } catch (...) {
      core::Log(core::Channel::kGame, core::Level::kError, "actor %s failed again while dying", ClassName());
    }
  } catch (...) {
    core::Log(core::Channel::kGame, core::Level::kError, "actor update failed");
  }
}

void Actor::UpdateCycle(int32_t ms, float dt) {
  if (dt == 0.0f) {
    thinkTimer = 0.0f;
  } else {
    thinkTimer += dt;
  }
  // Runs before the switch, so a state chosen while thinking is acted on in this same cycle.
  Think(dt);
  if (dt > 0.0f) {
    timeSinceAttack += dt;
  } else {
    timeSinceAttack = 0.0f;
  }
  // A working copy that the state's handler may use up; the timers and the animation check keep
  // the full dt.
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
  CheckAnimationWait(dt);
  if (GetAnimPlayer()) {
    PackNetUpdate(updateRecord.get() + kActorViewStateOffset, ms);
    const uint32_t id = static_cast<uint32_t>(netId);
    // Writes the id into bytes 4 to 7, lowest byte first: 0x01020304 is stored as 04 03 02 01,
    // whatever the machine's byte order.
    for (int i = 0; i < 4; ++i) updateRecord[4 + i] = static_cast<uint8_t>(id >> (8 * i));
  }
}

void Actor::CheckAnimationWait(float dt) {
  if (!IsAnimationWait(aiState, subState)) {
    animationWait_ = 0.0f;
    return;
  }
  core::NamedNode* node = GetAnimPlayer();
  // Without a player or a sprite set no end message can come, so the wait is ended at once instead
  // of after the time limit.
  const bool canEnd = core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId) &&
                      static_cast<render::AnimPlayer*>(node)->GetSpriteSet() != nullptr;
  if (dt > 0.0f) animationWait_ += dt;
  if (!canEnd || animationWait_ >= kAnimationWaitLimit) {
    // Cleared before the message, so that a new wait begun by its handler starts from zero.
    animationWait_ = 0.0f;
    // Through the class's own answer to the animation's end: a class that
    // takes its state lock until then gives it back there.
    HandleMessage(kMessageAnimationDone, this, nullptr);
  }
}

void Actor::RunReaction(float* dt) {
  switch (subState) {
    case kAiHitReaction:
      PlayAnimation(GetSpecialAnimation());
      // Leaves the start state at once, so the animation is started a single time;
      // HandleAnimationDone moves on from the wait.
      SetSubState(kAiHitWait);
      break;
    case kAiSidestepStart: {
      PlayAnimation(GetRunAnimation());
      const core::Vec3& f = Forward()->position;
      const int r = core::RandomNext() % 5;
      // Both vectors are level and at right angles to the facing. Facing (0, 1, 0), the first is
      // (1, 0, 0) and the second (-1, 0, 0); the first is taken for three of the five remainders.
      const core::Vec3 side = r < 3 ? core::Vec3(f.y, -f.x, 0.0f) : core::Vec3(-f.y, f.x, 0.0f);
      MoveToward(side);
      StepAlong(*dt);
      SetSubState(kAiSidestepping);
      break;
    }
    case kAiSidestepping:
      if (StepAlong(*dt)) {
        PlayAnimation(GetIdleAnimation());
        // Holds the actor until the idle animation ends; HandleAnimationDone then sends it back to
        // its task.
        SetStates(kAiReactionDone, kAiReactionDone);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- messages

int Actor::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  if (message == kMessageAnimationDone) return HandleAnimationDone();
  if (message == kMessageDamage) return HandleDamage(sender, data);
  return core::kMessageNotHandled;
}

int Actor::HandleAnimationDone() {
  switch (subState) {
    case kAiReactionDone:
      SetAiState(kAiTask);
      return 0;
    case kAiHitWait:
      PlayAnimation(GetIdleAnimation());
      SetStates(kAiTask, kAiTask);
      return 0;
    case kAiDying:
    case kAiDyingB:
      SetSubState(kAiDead);
      return 0;
    case kAiWaitToFree:
      SetAiState(kAiFree);
      return 0;
    case 15:
    case kAiAttacking:
    case 21:
    case kAiAttackEnded:
      SetAiState(kAiTask);
      return 0;
    case kAiGuardHit:
      // Opens the lock that the guard branch of HandleDamage closed. Without this, every later
      // state change would be refused.
      stateLock = 1;
      aiState = savedAiState;
      return 0;
    case kAiSpecial:
      SetAiState(kAiSpecialDone);
      return 0;
    default:
      return core::kMessageNotHandled;
  }
}

int Actor::HandleDamage(core::PersistentObject* sender, void* data) {
  // Links and scripts may send 7 without a damage record: not ours.
  if (!data) return core::kMessageNotHandled;
  auto* info = static_cast<world::DamageInfo*>(data);
  // An actor cannot hurt itself; the refusal is reported through the record.
  if (sender == this) {
    info->damageDone = kDamageRefused;
    return 0;
  }
  if (subState == kAiDying || subState == kAiDyingB || subState == kAiDead) {
    info->damageDone = kDamageRefused;
    return 0;
  }
  // A record that is not finite would poison the hit points and the facing.
  if (!std::isfinite(info->damage) || !Finite(info->direction)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: damage record not finite, ignored", ClassName());
    return kMessageRefused;
  }
  const int32_t kind = info->flag;
  // While guarding, every kind of damage but 1 costs no hit points: the actor turns, plays the
  // guard animation and stays locked until it ends.
  if (aiState == kAiGuarding && kind != 1) {
    core::NamedNode* node = GetAnimPlayer();
    if (core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId)) {
      static_cast<render::AnimPlayer*>(node)->StartSequence(GetGuardHitAnimation());
    }
    // Far more than one update's time, so the turn is not limited to what a single frame allows.
    float budget = 1000.0f;
    RotateToward(*goalPoint, &budget);
    // The states come before the lock, since SetStates does nothing once it is closed.
    SetStates(kAiGuardHit, kAiGuardHit);
    stateLock = 0;
    return 0;
  }
  // Reports only the points that were really there: 50 damage against 30 hit points reports 30,
  // though hitPoints then falls to -20. It must be read before the subtraction.
  info->damageDone = hitPoints <= 0.0f ? kDamageOnDead : std::min(hitPoints, info->damage);
  hitPoints -= info->damage;
  EmitWoundDebris(info->damage);
  // Points back along the blow, towards where it came from.
  const core::Vec3 danger = Scale(info->direction, -1.0f);
  if (hitPoints > 0.0f) {
    Alert(kAiHitReaction);
    OnWounded();
    if (awareness != 1 && noDangerTask == 0 && !core::ClassRegistry::IsKindOf(sender, kActorClassId)) {
      auto* instance = new DirectionTaskInstance(Position(), danger);
      // Alert has normally just set the hit reaction. Passing 0 keeps that state, so the new task
      // waits until the reaction is over. If the lock refuses the task, the instance is still ours
      // to delete.
      if (!SetTask(DangerTaskKind(), instance, aiState == kAiReaction ? 0 : 1)) delete instance;
      awareness = 2;
      AlertNeighbours(danger);
    }
    return 0;
  }
  AlertNeighbours(danger);
  gibFlag = kind;
  // A positive product means the blow travels the way the actor faces, so it struck from behind:
  // direction and facing both (0, 1, 0) give 1. Die uses this to choose between the back and front
  // effect.
  if (kind != 1) hitSide = Dot(info->direction, Forward()->position) > 0.0f ? 1 : 0;
  // A guard hit may have left the lock closed. It is opened for the die task and closed again
  // below, so that no later alert or task can pull the actor out of dying.
  stateLock = 1;
  TaskKind* die = FindTaskKind(kDieTaskKindName);
  if (die) {
    if (!SetTask(die, new TaskInstance(), 1)) {
      // Not reached: the lock was given back just above.
    }
    // Replaces the substate SetTask has just set; the dying substate is what makes HandleDamage
    // refuse further hits.
    SetStates(kAiTask, kAiDying);
    stateLock = 0;
    moveSpeed = 10.0f;
  } else {
    // Without the die kind the actor would live on at no hit points.
    core::Log(core::Channel::kGame, core::Level::kError, "no die task kind: actor %s dies at once", ClassName());
    SetStates(kAiTask, kAiDying);
    stateLock = 0;
    Die(0);
  }
  return 0;
}

// ---------------------------------------------------------------- death

void Actor::Die(int32_t) {
  // Death can be asked for more than once, for example by the error path in Update after an
  // earlier death, but its sound and effects happen a single time.
  if (diedFlag_) return;
  diedFlag_ = 1;
  ActorWorld& w = GetActorWorld();
  // Zone and position are read before the actor leaves the world, because the effect sent
  // afterwards still needs them.
  world::Zone* zone = GetZone();
  const core::Vec3 at = Position();
  w.PlaySound(kDeathSound, at);
  if (gibFlag) {
    w.SpawnDebris(zone, 4, at, 8, kGibDebrisSet);
    RemoveFromWorld();
  } else {
    RemoveFromWorld();
    w.SendEffectWithCue(zone, 12.0f, at, kDeathSound, hitSide ? kDeathEffectBack : kDeathEffectFront);
  }
}

// ---------------------------------------------------------------- tasks

void Actor::DisposeInstance(TaskInstance* instance) {
  if (!instance) return;
  if (stepDepth_ > 0) {
    // Replaced from inside its own step (an alert raised there): the step
    // still holds it, so it is freed once the step has returned.
    if (pendingCount_ < static_cast<int>(std::size(pendingDelete_))) {
      pendingDelete_[pendingCount_++] = instance;
      return;
    }
    core::Log(core::Channel::kGame, core::Level::kError, "actor %s: too many tasks replaced in one step", ClassName());
    // Kept in a growing list once the fixed array is full; RunTask empties both.
    overflow_.push_back(instance);
    return;
  }
  delete instance;
}

// Returns 0 when the lock is closed, and the instance then stays with the caller. After 1 it
// belongs to the actor, which frees it when it is replaced.
int Actor::SetTask(TaskKind* kind, TaskInstance* instance, int enterTaskState) {
  if (stateLock == 0) return 0;
  // Setting the current instance again must not free it, hence the comparison.
  if (taskInstance && taskInstance != instance) DisposeInstance(taskInstance);
  taskInstance = nullptr;
  if (kind && instance) {
    taskKind = kind;
    taskInstance = instance;
    if (enterTaskState == 1) SetStates(kAiTask, kAiTask);
  } else {
    // An instance given without a kind has nobody to run it: it is freed
    // here rather than lost.
    if (instance) DisposeInstance(instance);
    taskKind = nullptr;
    SetStates(kAiFree, kAiFree);
  }
  return 1;
}

void Actor::RunTask(int32_t ms, float* dt) {
  if (!taskKind) {
    SetStates(kAiFree, kAiFree);
    return;
  }
  // While this is above zero, DisposeInstance postpones its deletes. Steps can nest, so only the
  // outermost one empties the lists.
  ++stepDepth_;
  taskKind->Step(ms, dt, this, taskInstance);
  --stepDepth_;
  if (stepDepth_ == 0) {
    for (int i = 0; i < pendingCount_; ++i) delete pendingDelete_[i];
    pendingCount_ = 0;
    for (TaskInstance* t : overflow_) delete t;
    overflow_.clear();
  }
  // Looks at the instance held now, which may be one that was set during the step.
  CheckTask();
}

void Actor::CheckTask() {
  // Goes through the lock, so a finished task does not free an actor whose states are held, such
  // as a dying one.
  if (TaskKind::IsFinished(taskInstance)) SetStates(kAiFree, kAiFree);
}

void Actor::FinishTask() {
  if (taskInstance) taskInstance->SetDone(1);
}

// ---------------------------------------------------------------- routes

void Actor::SetRoute(const world::NamedRef* node) {
  // Keeps its own copy, made before the old one is freed. The cached target belonged to the old
  // reference, so it is dropped as well.
  routeNode.reset(node ? node->Clone() : nullptr);
  routeTarget_ = nullptr;
  routeResolved_ = false;
}

void Actor::SetRouteNode(world::ZoneNode* node) {
  SetRoute(node ? node->Reference() : nullptr);
  if (node) {
    // The node is already known, so the cache is filled and no lookup is needed. This has to
    // follow SetRoute, which clears it.
    routeTarget_ = node;
    routeResolved_ = true;
  }
}

world::ZoneNode* Actor::RouteNodeTarget() {
  if (!routeNode) return nullptr;
  if (!routeResolved_) {
    routeTarget_ = routeNode->ResolveNode(nullptr);
    // Set even when the lookup found nothing, so a failed search is not repeated until the route
    // changes.
    routeResolved_ = true;
  }
  return routeTarget_;
}

void Actor::SetGoalRef(const world::NamedRef* ref) { goalRef.reset(ref ? ref->Clone() : nullptr); }

bool Actor::RequestRouteTo(const core::Vec3& goal, const world::NamedRef* goalNode) {
  // Both class checks are needed: the cast below is valid only for a route order, and the order
  // has to be run by its own kind of task.
  if (!core::ClassRegistry::IsKindOf(taskKind, kRouteTaskKindClassId) ||
      !core::ClassRegistry::IsKindOf(taskInstance, kRouteOrderClassId)) {
    return false;
  }
  auto* order = static_cast<RouteOrder*>(taskInstance);
  return order->RequestRoute(Position(), routeNode.get(), goal, goalNode, this);
}

int Actor::LoadResource(const char* name) {
  // The path loader refuses unsafe names and objects that are not paths.
  world::Path* path = world::FindOrLoadPath(name, 1);
  if (!path) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: no patrol path %s", ClassName(),
              name ? name : "(null)");
    return 0;
  }
  // The new path is taken before the old one is released, so loading the same path again never
  // drops its follower count to zero in between.
  path->AddFollower();
  if (patrolPath) patrolPath->ReleaseFollower();
  patrolPath = path;
  patrolling = 1;
  return 1;
}

void Actor::FollowPatrol() {
  if (!patrolPath || patrolPath->PointCount() <= 0) {
    patrolling = 0;
    return;
  }
  // The index may come from an earlier, longer path.
  if (patrolIndex < 0 || patrolIndex >= patrolPath->PointCount()) patrolIndex = 0;
  const world::PathPoint* point = patrolPath->GetPoint(patrolIndex);
  if (!point) return;
  const core::Vec3 target = point->position;
  // Advanced before the task is set, so a refused leg is skipped, not retried. On a path of 4
  // points, index 3 is followed by 0.
  patrolIndex = (patrolIndex + 1) % patrolPath->PointCount();
  // A leg along the navigation graph when one leads there, else straight.
  auto* order = new RouteOrder(1, 1);
  if (!SetTask(RouteFollowKind(), order, 1)) {
    delete order;
    return;
  }
  world::OwnedRef goalNode(GetActorWorld().FindNodeAt(this, target));
  // The order is already the actor's current task here, which is what RequestRouteTo works on.
  if (RequestRouteTo(target, goalNode.get())) {
    SetStates(kAiTask, kAiTask);
    return;
  }
  TaskKind* kind = nullptr;
  TaskInstance* instance = nullptr;
  MakeMoveTask(&kind, &instance, target, 1, 1);
  // Replaces the route order, which SetTask frees, with a straight move; a refused instance is
  // deleted here.
  if (!SetTask(kind, instance, 1) && instance) delete instance;
}

// ---------------------------------------------------------------- placement

void Actor::PlaceAt(const ActorPlacement& record) {
  // Checked before anything changes, so a bad record leaves the actor as it was.
  if (!Finite(record.position) || !Finite(record.direction)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: placement not finite, ignored", ClassName());
    return;
  }
  // Set first, because the lift and the size below build on these halves.
  halfHeight = GetBodyHeight() * 0.5f;
  halfWidth = GetBodyWidth() * 0.5f;
  core::Vec3 at = record.position;
  at.z += GetHalfHeight(0);
  SetPosition(at);
  FaceDirection(record.direction);
  // The two horizontal sizes are three quarters of the body's width: a width of 2 gives a half of
  // 1 and a size of 1.5.
  SetSize(GetBodyHeight(), halfWidth * 1.5f, halfWidth * 1.5f);
  ownerAddress = record.ownerAddress;
  slotGroup = GetActorWorld().FindSlotGroup(ownerAddress);
  // Must come before AttachSource, which is given the actor's own copy of the route node.
  SetRoute(record.routeNode);
  if (slotGroup) {
    if (!slotGroup->AttachSource(routeNode.get())) {
      core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: slot group has no source", ClassName());
    }
  } else {
    core::Log(core::Channel::kGame, core::Level::kInfo, "actor %s: no slot group for owner %d", ClassName(),
              static_cast<int>(ownerAddress));
  }
}

int Actor::IsTargetClass(core::PersistentObject* object) {
  // Only player avatars and classes derived from them count as targets here.
  return core::ClassRegistry::IsKindOf(object, kPlayerAvatarClassId) ? 1 : 0;
}

}  // namespace game
