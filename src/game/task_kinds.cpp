// The built-in task kinds and their instances, route following, and the
// start-up that creates the kinds.
#include "game/task_kinds.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/creature.h"
#include "game/detail/actor_math.h"
#include "game/task_makers.h"
#include "world/class_ids.h"
#include "world/passage.h"

namespace game {

using detail::Add;
using detail::Length;
using detail::Scale;
using detail::Sub;

// Runs the built-in behaviours of actors one frame at a time. A kind is shared and keeps no
// actor's progress; timers, phases and targets live in the instance, whose done flag ends the
// task. Attack, jump, move and doorway steps drive the actor directly, while the chain and route
// kinds fill a queue of sub-tasks and step its head. The chain queues route orders, and a route
// order turns route steps into doorway, jump or other sub-tasks and ends with a plain move to the
// goal. CreateRouteTaskKinds must run before a chain is stepped, since the chain takes the route
// kind from a global pointer.
IMPLEMENT_PERSISTENT_CLASS(TaskKindB, TaskKind, kTaskKindBClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstanceB, TaskInstance, kTaskInstanceBClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskKindC, TaskKind, kTaskKindCClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstanceC, TaskInstance, kTaskInstanceCClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskKindD, TaskKind, kTaskKindDClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstanceD, TaskInstance, kTaskInstanceDClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstanceE, TaskInstance, kJumpTaskInstanceClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstanceF, TaskInstance, kTaskInstanceFClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskKindE, TaskKind, kTaskKindEClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskKindF, TaskKind, kTaskKindFClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstanceG, TaskInstance, kMoveTaskInstanceClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskKindG, TaskKind, kTaskKindGClassId);
IMPLEMENT_PERSISTENT_CLASS(TwoPointTaskInstance, TaskInstance, kPassageTaskInstanceClassId);
IMPLEMENT_PERSISTENT_CLASS(SteeringTaskKind, TaskKind, kSteeringTaskKindClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstanceH, TaskInstance, kTaskInstanceHClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskKindH, TaskKind, kTaskKindHClassId);
IMPLEMENT_PERSISTENT_CLASS(DirectionTaskInstance, TaskInstance, kDirectionTaskInstanceClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskKindI, TaskKind, kTaskKindIClassId);
IMPLEMENT_PERSISTENT_CLASS(RouteOrder, TaskInstance, kRouteOrderClassId);
IMPLEMENT_PERSISTENT_CLASS(RouteTaskKind, TaskKind, kRouteTaskKindClassId);

namespace {

// Null until CreateRouteTaskKinds runs. The folder holds the same objects, so these are shortcuts
// and not owners.
TaskKindH* gApproachKind = nullptr;
TaskKindI* gDangerKind = nullptr;
RouteTaskKind* gRouteKind = nullptr;

// Gate for the steps that cast their instance: the class test is what makes the static_cast after
// it valid. A spent budget (0 or less) also fails, so an earlier part of the frame that used up
// the time leaves nothing to do here.
bool Usable(Actor* actor, float* dt, TaskInstance* instance, int classId) {
  return actor && dt && *dt > 0.0f && core::ClassRegistry::IsKindOf(instance, classId);
}

// The aim point at the actor's height for walkers and level movers.
core::Vec3 AtActorHeight(Actor* actor, const core::Vec3& point) {
  core::Vec3 aim = point;
  // With equal heights the way to the aim is horizontal, so no part of the step length goes into
  // climbing. An actor at z 2 with a point at z 10 aims at z 2; other movement modes keep 10.
  if (actor->movementMode == 0 || actor->movementMode == 1) aim.z = actor->Position().z;
  return aim;
}

// The chase rules of the moving kinds: a seen target within engage range
// with an attack due, or a patrol (kept up by one class), end the move.
bool ChaseStops(Actor* actor, int32_t chase) {
  if (!chase || actor->awareness != 1) return false;
  // The range must be strictly greater: with an engage range of 20, a target at 15 stops the move
  // and one at 20 does not.
  if (actor->GetEngageRange() > actor->targetDistance && actor->IsAttackReady()) return true;
  return !core::ClassRegistry::IsKindOf(actor, kPatrolKeepingActorClassId) && actor->patrolling;
}

// Faces the way (or aims and walks reversed), then follows the ground.
// False when the turn used the frame.
bool FaceAndWalk(Actor* actor, int32_t faceTheWay, const core::Vec3& move, float* dt) {
  const core::Vec3 next = Add(actor->Position(), move);
  if (faceTheWay) {
    // Returning before the animation and the path check keeps the actor on the spot until it has
    // turned.
    if (!actor->TurnToward(next, dt)) return false;
    actor->PlayAnimation(actor->GetRunAnimation(), 0);
  } else {
    // The result is ignored on purpose of the flow here: the actor walks on even while it is still
    // turning to its aim point.
    actor->RotateToward(actor->GetAimPoint(), dt);
    actor->PlayAnimation(actor->GetRunAnimation(), 1);
  }
  actor->CheckPath(move, next);
  return true;
}

// Steps a queued sub-task; a finished head is dropped unless the step
// replaced the actor's task (its owner may be gone then).
void StepHead(SubTaskQueue* queue, int32_t ms, float* dt, Actor* actor) {
  SubTask* head = queue->Head();
  if (!head) return;
  // Remembered before the step, because the step may replace the actor's task and free the
  // instance that holds this queue.
  TaskInstance* current = actor->CurrentTaskInstance();
  head->kind->Step(ms, dt, actor, head->instance.get());
  // The comparison has to come first. Once the task was replaced, neither head nor queue may be
  // touched.
  if (actor->CurrentTaskInstance() == current && TaskKind::IsFinished(head->instance.get())) queue->PopFront();
}

}  // namespace

// ---------------------------------------------------------------- clones

TaskInstance* TaskInstanceB::Clone() const {
  auto* c = new TaskInstanceB();
  c->CopyState(*this);
  std::copy(std::begin(words), std::end(words), c->words);
  return c;
}

TaskInstance* TaskInstanceD::Clone() const {
  auto* c = new TaskInstanceD();
  c->CopyState(*this);
  std::copy(std::begin(words), std::end(words), c->words);
  return c;
}

TaskInstance* TaskInstanceF::Clone() const {
  auto* c = new TaskInstanceF();
  std::copy(std::begin(words), std::end(words), c->words);
  return c;
}

TaskInstance* TaskInstanceC::Clone() const {
  auto* c = new TaskInstanceC();
  c->CopyState(*this);
  c->delay = delay;
  c->remaining = remaining;
  c->target = target;
  c->attackState = attackState;
  c->started = 0;
  // The original is reset too, though the method is const, so both it and the copy test the line
  // of fire again before their next attack step.
  started = 0;
  return c;
}

TaskInstance* TaskInstanceE::Clone() const {
  auto* c = new TaskInstanceE();
  c->landing = landing;
  c->state = state;
  return c;
}

TaskInstance* TaskInstanceG::Clone() const {
  auto* c = new TaskInstanceG();
  c->CopyState(*this);
  c->target = target;
  c->chase = chase;
  c->faceTheWay = faceTheWay;
  c->timeLeft = timeLeft;
  return c;
}

TaskInstance* TaskInstanceH::Clone() const { return TaskInstance::Clone(); }

// The point lies along the direction from the position, and the danger step turns the actor
// towards it. From (1, 2, 0) with direction (0, 1, 0) it is (1, 2 + kDangerPointDistance, 0); a
// direction that is not of unit length scales the distance.
DirectionTaskInstance::DirectionTaskInstance(const core::Vec3& position, const core::Vec3& direction)
    : point(Add(position, Scale(direction, kDangerPointDistance))) {}

TaskInstance* DirectionTaskInstance::Clone() const { return TaskInstance::Clone(); }

// ---------------------------------------------------------------- names

TaskKindB::TaskKindB() { SetName(kTaskKindBName); }
// FindTaskKind looks a kind up by this name, so changing it breaks lookups that use the old one.
TaskKindD::TaskKindD() { SetName(kTaskKindDName); }
TaskKindC::TaskKindC() { SetName(kAttackTaskKindName); }
TaskKindE::TaskKindE() { SetName(kDieTaskKindName); }
TaskKindF::TaskKindF() { SetName(kJumpTaskKindName); }
TaskKindG::TaskKindG() { SetName(kMoveTaskKindName); }
SteeringTaskKind::SteeringTaskKind() { SetName(kPassageTaskKindName); }
// The base constructor attaches the kind before the name is set here, so the folder briefly holds
// it without a name. FindTaskKind skips nameless members.
TaskKindH::TaskKindH(bool attach) : TaskKind(attach) { SetName(kApproachTaskKindName); }
TaskKindI::TaskKindI(bool attach) : TaskKind(attach) { SetName(kDangerTaskKindName); }
RouteTaskKind::RouteTaskKind(bool attach) : TaskKind(attach) { SetName(kRouteTaskKindName); }

// ---------------------------------------------------------------- attack

void TaskKindC::Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) {
  if (!actor) return;
  // Without an instance or frame time the attack is given up through the actor's states, not
  // through a done flag.
  if (!instance || !dt || *dt <= 0.0f) {
    actor->SetStates(kAiWaitToFree, kAiWaitToFree);
    return;
  }
  // An instance of another class is left alone, and the actor's states stay as they are.
  if (!core::ClassRegistry::IsKindOf(instance, kTaskInstanceCClassId)) return;
  auto* attack = static_cast<TaskInstanceC*>(instance);
  // Both tests are needed: the first picks the variant, the second allows its cast to Creature.
  // Branching before the timers are lowered keeps the variant from counting the frame twice.
  if (core::ClassRegistry::IsKindOf(actor, kVolleyAttackerClassId) &&
      core::ClassRegistry::IsKindOf(actor, kCreatureClassId)) {
    StepVariant(ms, dt, actor, attack);
    return;
  }
  // Both timers run during the wait. With delay 0.5, remaining 2 and steps of 0.25, the attack
  // begins on the second step with 1.5 left.
  attack->delay -= *dt;
  attack->remaining -= *dt;
  if (attack->delay > 0.0f) return;
  // The line of fire is tested only between attacks; once one has started, something moving into
  // the way does not stop it.
  if (!attack->started) {
    core::Vec3 hit;
    world::CollidableObject* blocker = GetActorWorld().CastSegment(actor->Position(), attack->target, actor, &hit);
    if (blocker && !core::ClassRegistry::IsKindOf(blocker, kPlayerAvatarClassId)) {
      // A budget of its own, so the turn can be large without using the frame's time.
      float budget = 10.0f;
      actor->RotateToward(actor->GetAimPoint(), &budget);
      actor->Alert(kAiSidestepStart);
      return;
    }
  }
  attack->started = 1;
  // One state per call: aim (0), fire (1), wind down (2), then back to 0. A whole attack therefore
  // takes at least three steps.
  switch (attack->attackState) {
    case 0:
      if (actor->CanAttack(attack->target, dt)) attack->attackState = 1;
      break;
    case 1:
      if (actor->FireCycle(ms)) attack->attackState = 2;
      break;
    case 2:
      if (actor->EndAttack()) {
        attack->attackState = 0;
        attack->started = 0;
      }
      break;
    default:
      break;
  }
  // The time limit is looked at only between attacks. If remaining drops below zero while firing,
  // the attack still runs to its end before the task is done.
  if (attack->started) return;
  actor->PlayAnimation(actor->GetIdleAnimation());
  if (attack->remaining <= 0.0f) attack->SetDone(1);
}

void TaskKindC::StepVariant(int32_t ms, float* dt, Actor* actor, TaskInstanceC* attack) {
  auto* creature = static_cast<Creature*>(actor);
  attack->delay -= *dt;
  attack->remaining -= *dt;
  if (attack->delay > 0.0f) return;
  if (!attack->started) {
    core::Vec3 hit;
    world::CollidableObject* blocker = GetActorWorld().CastSegment(actor->Position(), attack->target, actor, &hit);
    if (blocker) {
      // With a locked target any actor in the way is accepted and other objects block; without a
      // lock, whatever is not of the target's class blocks.
      const bool block = creature->IsTargetLocked() ? !core::ClassRegistry::IsKindOf(blocker, kActorClassId)
                                                    : !actor->IsTargetClass(blocker);
      if (block) {
        float budget = 10.0f;
        actor->RotateToward(actor->GetAimPoint(), &budget);
        actor->Alert(kAiSidestepStart);
        return;
      }
    }
  }
  // With no volleys left and the target not noticed, the creature idles until the time runs out.
  // An attack already started is not cut short by this.
  if (!attack->started && actor->awareness != 1 && creature->volleysLeft < 0) {
    actor->PlayAnimation(actor->GetIdleAnimation());
    if (attack->remaining <= 0.0f) attack->SetDone(1);
    return;
  }
  attack->started = 1;
  switch (attack->attackState) {
    case 0:
      if (actor->CanAttack(attack->target, dt)) attack->attackState = 1;
      break;
    case 1:
      if (actor->FireCycle(ms)) attack->attackState = 2;
      break;
    case 2:
      if (actor->EndAttack()) {
        attack->started = 0;
        if (attack->remaining > 0.0f) {
          attack->attackState = 0;
        } else {
          attack->SetDone(1);
          // State 3 matches no case, so stepping the finished instance again neither aims nor
          // fires.
          attack->attackState = 3;
        }
      }
      creature->SetVolley(1);
      break;
    default:
      break;
  }
}

void TaskKindC::OnStimulus(float timeToImpact, Actor* actor) {
  if (!actor) return;
  TaskInstance* instance = actor->CurrentTaskInstance();
  // Unlike the base, which reacts at once, this lets the actor react only when its attack is done
  // and it is free, so a projectile does not break off a running attack.
  if (core::ClassRegistry::IsKindOf(instance, kTaskInstanceCClassId) && instance->Done() &&
      actor->aiState == kAiFree) {
    actor->React(timeToImpact);
  }
}

// ---------------------------------------------------------------- die

void TaskKindE::Step(int32_t ms, float*, Actor* actor, TaskInstance*) {
  // No progress is kept in the instance: Die is called again on each step with the frame's
  // milliseconds, and the done flag is not set here.
  if (actor) actor->Die(ms);
}

// ---------------------------------------------------------------- jump

void TaskKindF::Step(int32_t, float* dt, Actor* actor, TaskInstance* instance) {
  if (!actor) return;
  // Without a jump instance there is nothing to land on, so the actor is set free instead of
  // waiting in this task.
  if (!core::ClassRegistry::IsKindOf(instance, kJumpTaskInstanceClassId)) {
    actor->SetStates(kAiFree, kAiFree);
    return;
  }
  if (!dt || *dt <= 0.0f) return;
  auto* jump = static_cast<TaskInstanceE*>(instance);
  if (jump->state == 0) {
    // An empty jump (no landing node: a leap to the origin) or one the
    // actor refuses ends the task instead of leaving it stuck.
    if (!jump->landingNode || !actor->StartJump(kJumpTaskLaunchSpeed, jump->landing)) {
      jump->SetDone(1);
      return;
    }
    // The launch takes this whole step; the flight is advanced from the next one on.
    jump->state = 1;
    return;
  }
  if (actor->StepJump(*dt)) {
    // The landing node becomes the actor's route node, from which a later route request starts.
    actor->SetRouteNode(jump->landingNode);
    jump->SetDone(1);
  }
}

// ---------------------------------------------------------------- move

void StepTowards(Actor* actor, const core::Vec3& aim, float dt, core::Vec3* move, core::Vec3* direction) {
  // The step is the smaller of the distance left and speed times dt, so the aim is never overshot.
  // At speed 4 and dt 0.1 the step is 0.4, but with 0.25 left it is 0.25. At distance 0 both
  // outputs are zero vectors, which avoids a division by zero.
  const core::Vec3 v = Sub(aim, actor->Position());
  const float d = Length(v);
  *direction = d > 0.0f ? Scale(v, 1.0f / d) : core::Vec3(0.0f, 0.0f, 0.0f);
  *move = Scale(*direction, std::min(d, actor->GetMoveSpeed() * dt));
}

void TaskKindG::Step(int32_t, float* dt, Actor* actor, TaskInstance* instance) {
  if (!Usable(actor, dt, instance, kMoveTaskInstanceClassId)) return;
  auto* move = static_cast<TaskInstanceG*>(instance);
  // For timed actors the clock ends the task as done even short of the target: 0.05 left and a dt
  // of 0.1 finish it before any movement.
  if (actor->timedMoves) {
    move->timeLeft -= *dt;
    if (move->timeLeft <= 0.0f) {
      move->SetDone(1);
      return;
    }
  }
  const float arrival = actor->GetArrivalRadius();
  // Only the flat distance counts, so a target above or below the actor is reached when the actor
  // stands under or over it.
  if (actor->IsNearXY(&move->target, arrival)) {
    move->SetDone(1);
    return;
  }
  if (move->faceTheWay && actor->CheckAttackRange()) {
    // The move is over from here on; return without touching the instance again, since the actor
    // may have let go of it.
    actor->FinishTask();
    actor->SetStates(kAiWaitToFree, kAiWaitToFree);
    return;
  }
  const core::Vec3 aim = actor->movementMode == 2 ? move->target : AtActorHeight(actor, move->target);
  core::Vec3 step, direction;
  StepTowards(actor, aim, *dt, &step, &direction);
  // A nonzero result means the way is blocked. The sidestep takes over and the done flag stays
  // clear, so that the move can be resumed when IsApplicable allows it.
  if (actor->MoveBy(step)) {
    actor->BeginSidestep(step, direction);
    return;
  }
  if (!FaceAndWalk(actor, move->faceTheWay, step, dt)) return;
  if (ChaseStops(actor, move->chase)) {
    actor->FinishTask();
    return;
  }
  // Tested again after walking, so that arrival ends the task in this frame and not one later.
  if (actor->IsNearXY(&move->target, arrival)) move->SetDone(1);
}

// Answers 1 when the task can go on, which includes the cases Step settles by itself: wrong input,
// arrival and a chase that is over. The move and direction outputs are written only when a move is
// really tried.
int TaskKindG::IsApplicable(int32_t, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                            core::Vec3* direction) {
  if (!Usable(actor, dt, instance, kMoveTaskInstanceClassId)) return 1;
  auto* task = static_cast<TaskInstanceG*>(instance);
  const core::Vec3 aim = AtActorHeight(actor, task->target);
  if (actor->IsNearXY(&aim, actor->GetArrivalRadius())) return 1;
  if (ChaseStops(actor, task->chase)) return 1;
  StepTowards(actor, aim, *dt, move, direction);
  return actor->MoveBy(*move) ? 0 : 1;
}

void ClipTaskTarget(const core::Vec3& position, world::ZoneNode* node, TaskInstance* instance, Actor* actor) {
  if (!core::ClassRegistry::IsKindOf(instance, kMoveTaskInstanceClassId)) return;
  auto* move = static_cast<TaskInstanceG*>(instance);
  const core::Vec3 v = Sub(move->target, position);
  const float d = Length(v);
  // Written as a negated comparison so that a NaN distance is refused too. The epsilon keeps the
  // division below away from zero.
  if (!(d >= kTaskPointEpsilon) || !std::isfinite(d)) return;
  const core::Vec3 dir = Scale(v, 1.0f / d);
  const float free = GetActorWorld().FreeDistance(actor, node, position, dir);
  // The target is only ever pulled closer. At 10 away with 6 free it moves to 6 along the same
  // line; a negative free distance puts it at the start position.
  if (std::isfinite(free) && free < d) move->target = Add(position, Scale(dir, std::max(free, 0.0f)));
}

// ---------------------------------------------------------------- doorway

void SteeringTaskKind::Step(int32_t, float* dt, Actor* actor, TaskInstance* instance) {
  if (!Usable(actor, dt, instance, kPassageTaskInstanceClassId)) return;
  auto* pass = static_cast<TwoPointTaskInstance*>(instance);
  if (pass->stopInRange && actor->CheckAttackRange()) {
    actor->FinishTask();
    return;
  }
  // An empty instance or a passage that is no doorway cannot be steered
  // through: the task ends rather than walking to the origin.
  if (!pass->nextNode || !core::ClassRegistry::IsKindOf(pass->passage, world::kBoxPassageClassId)) {
    pass->SetDone(1);
    return;
  }
  auto* door = static_cast<world::BoxPassage*>(pass->passage);
  const float width = actor->GetBodyWidth();
  // Phase 5 means the far side has been reached and the exit is the aim; before that the actor
  // heads for the entry point.
  core::Vec3 aim = AtActorHeight(actor, pass->phase == 5 ? pass->exit : pass->entry);
  if (pass->phase == 5 && actor->IsNearXY(&pass->exit, width)) {
    pass->SetDone(1);
    return;
  }
  if (Length(Sub(aim, actor->Position())) < kTaskPointEpsilon) {
    if (pass->phase == 5) {
      pass->SetDone(1);
      return;
    }
    // The entry reached, the exit is the aim from now on.
    pass->entry = pass->exit;
    aim = AtActorHeight(actor, pass->exit);
    if (Length(Sub(aim, actor->Position())) < kTaskPointEpsilon) {
      // The exit is right here as well, so no step will carry the actor through. The route node is
      // advanced now, as it would be on crossing.
      actor->SetRouteNode(pass->nextNode);
      pass->SetDone(1);
      return;
    }
  }
  core::Vec3 step, direction;
  StepTowards(actor, aim, *dt, &step, &direction);
  if (actor->MoveBy(step)) {
    // Blocked close to the doorway, the actor gets a new entry point to steer by. For a body 0.5
    // wide, close means within 1.0, and the margin handed over is 0.25.
    if (pass->phase == 4 && door->ContainsPoint(actor->Position(), 2.0f * width)) {
      door->GetSteerPoint(actor->Position(), aim, aim, width * 0.5f, &pass->entry);
    }
    actor->BeginSidestep(step, direction);
    return;
  }
  if (!FaceAndWalk(actor, pass->stopInRange, step, dt)) return;
  // The route node changes at the moment of crossing. This stands before the chase test, so a move
  // given up in the same frame still leaves the actor with the right node.
  if (pass->phase == 4 && door->HasReachedSide(actor->Position(), pass->side)) {
    actor->SetRouteNode(pass->nextNode);
    pass->phase = 5;
  }
  if (ChaseStops(actor, pass->chase)) {
    actor->FinishTask();
    return;
  }
  // Once through, being clear of the door line is enough; the exit point itself need not be
  // reached.
  if (pass->phase == 5 && door->IsClearOfDoorLine(actor->Position(), actor->GetArrivalRadius())) pass->SetDone(1);
}

// The same contract as for the plain move, with the aim chosen by phase; the phase and the
// steering point are left unchanged.
int SteeringTaskKind::IsApplicable(int32_t, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                                   core::Vec3* direction) {
  if (!Usable(actor, dt, instance, kPassageTaskInstanceClassId)) return 1;
  auto* pass = static_cast<TwoPointTaskInstance*>(instance);
  const core::Vec3 aim = AtActorHeight(actor, pass->phase == 5 ? pass->exit : pass->entry);
  if (actor->IsNearXY(&aim, actor->GetArrivalRadius())) return 1;
  if (ChaseStops(actor, pass->chase)) return 1;
  StepTowards(actor, aim, *dt, move, direction);
  return actor->MoveBy(*move) ? 0 : 1;
}

// ---------------------------------------------------------------- queue

SubTaskQueue::~SubTaskQueue() { Clear(); }

// Takes ownership of the instance even when it refuses it: without a kind the instance is deleted,
// so callers must not use or free it after the call. The kind is shared and stays with its folder.
void SubTaskQueue::Append(TaskKind* kind, TaskInstance* instance) {
  if (!kind || !instance) {
    delete instance;
    return;
  }
  auto node = std::make_unique<SubTask>();
  node->kind = kind;
  node->instance.reset(instance);
  // The raw pointer is taken while node still owns the sub-task, because node is empty after the
  // move and tail_ needs the address.
  SubTask* raw = node.get();
  if (tail_) {
    tail_->next = std::move(node);
  } else {
    head_ = std::move(node);
  }
  tail_ = raw;
}

void SubTaskQueue::PopFront() {
  if (!head_) return;
  // The successor is detached from the old head before that head is freed, so the rest of the
  // queue survives.
  head_ = std::move(head_->next);
  // Otherwise tail_ would point at the freed node and the next Append would write through it.
  if (!head_) tail_ = nullptr;
}

void SubTaskQueue::Clear() {
  // Iteratively, so that a long queue does not recurse through the nodes.
  while (head_) head_ = std::move(head_->next);
  tail_ = nullptr;
}

// ---------------------------------------------------------------- chain

namespace {

// Queues a route order from the actor to the point; false when no route.
bool QueueRouteTo(Actor* actor, SubTaskQueue* queue, const core::Vec3& point, const world::NamedRef* ref) {
  // Flags 0 and 1: the order does not chase, and the actor faces the way it walks. The order
  // belongs to this function until Append takes it over.
  auto* order = new RouteOrder(0, 1);
  if (!order->RequestRoute(actor->Position(), actor->RouteNode(), point, ref, actor)) {
    delete order;
    return false;
  }
  queue->Append(RouteFollowKind(), order);
  return true;
}

}  // namespace

void TaskKindH::Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) {
  if (!Usable(actor, dt, instance, kTaskInstanceHClassId)) return;
  auto* chain = static_cast<TaskInstanceH*>(instance);
  const core::Vec3& a = chain->placement.EndA();
  const core::Vec3& b = chain->placement.EndB();
  // The chain decides only when the queue has run dry; on other frames it just steps the head.
  // States: 0 sends the actor to end A for the first time, 1 attacks there or returns to it, 2
  // withdraws to end B.
  if (chain->queue.Empty()) {
    switch (chain->chainState) {
      case 0:
        if (!QueueRouteTo(actor, &chain->queue, a, chain->placement.RefA())) {
          chain->SetDone(1);
          return;
        }
        chain->chainState = 1;
        break;
      case 1:
        // Being in attack range is enough, so the actor need not reach end A to open the attack.
        if (actor->IsNearXY(&a, actor->GetBodyWidth()) || actor->CheckAttackRange()) {
          TaskKind* kind = nullptr;
          TaskInstance* attack = nullptr;
          // The wait handed over is what is left of the attack interval: with an interval of 3 and
          // the last attack 1 ago it is 2, and zero or less once the interval has passed.
          MakeAttackTask(&kind, &attack, actor->GetAimPoint(), actor->GetAttackInterval() - actor->timeSinceAttack,
                         1000.0f);
          chain->queue.Append(kind, attack);
        } else if (!QueueRouteTo(actor, &chain->queue, a, chain->placement.RefA())) {
          chain->SetDone(1);
          return;
        }
        break;
      case 2:
        if (actor->IsNearXY(&b, actor->GetBodyWidth())) {
          // Counts only on frames that find the queue empty and the actor near end B, so time
          // spent walking there is not counted.
          chain->countdown -= ms;
          if (chain->countdown < 1) {
            chain->countdown = kChainCountdownMs;
            chain->chainState = 1;
          }
        }
        if (actor->CheckAttackRange()) chain->chainState = 1;
        // Queued even if the state has just gone back to 1; that change takes effect when this
        // route is finished.
        if (!QueueRouteTo(actor, &chain->queue, b, chain->placement.RefB())) {
          chain->SetDone(1);
          return;
        }
        break;
      default:
        break;
    }
  }
  // A sub-task queued above is stepped in the same frame.
  StepHead(&chain->queue, ms, dt, actor);
}

void TaskKindH::OnStimulus(float, Actor* actor) {
  if (!actor || !core::ClassRegistry::IsKindOf(actor->CurrentTaskInstance(), kTaskInstanceHClassId)) return;
  auto* chain = static_cast<TaskInstanceH*>(actor->CurrentTaskInstance());
  // Sends the actor to end B. Step queues one sub-task at a time, so dropping the head empties the
  // queue and the next step plans the withdrawal at once.
  chain->chainState = 2;
  chain->queue.PopFront();
}

int TaskKindH::IsApplicable(int32_t ms, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                            core::Vec3* direction) {
  if (!core::ClassRegistry::IsKindOf(instance, kTaskInstanceHClassId)) return 1;
  SubTask* head = static_cast<TaskInstanceH*>(instance)->queue.Head();
  // The question goes to the sub-task that made the move; with none queued nothing was blocked and
  // the answer is yes.
  return head ? head->kind->IsApplicable(ms, dt, actor, head->instance.get(), move, direction) : 1;
}

// ---------------------------------------------------------------- danger

void TaskKindI::Step(int32_t, float* dt, Actor* actor, TaskInstance* instance) {
  if (!Usable(actor, dt, instance, kDirectionTaskInstanceClassId)) return;
  auto* danger = static_cast<DirectionTaskInstance*>(instance);
  // Once the actor's awareness is 1, the task ends in whatever state it is.
  if (actor->awareness == 1) {
    danger->SetDone(1);
    return;
  }
  if (danger->state == 0) {
    actor->PlayAnimation(actor->GetIdleAnimation());
    // The turn may take several frames; the state changes only when TurnToward reports that it is
    // complete.
    if (actor->TurnToward(danger->point, dt)) danger->state = 2;
    return;
  }
  if (actor->subState == kAiReactionDone) {
    danger->SetDone(1);
    return;
  }
  // Repeated on each step until the actor's sub-state says the reaction is over, which the test
  // above then turns into the done flag.
  actor->React(100.0f);
}

// ---------------------------------------------------------------- routes

RouteOrder::RouteOrder(int32_t chaseFlag, int32_t faceFlag) : chase(chaseFlag), faceTheWay(faceFlag) {
  cursor = std::make_unique<world::Route>();
}

RouteOrder::~RouteOrder() {
  // The request was given a raw pointer to the cursor, so it must go before the cursor does.
  queue.Clear();
  request.reset();
  cursor.reset();
}

bool RouteOrder::RequestRoute(const core::Vec3& from, const world::NamedRef* fromNode, const core::Vec3& goalPoint,
                              const world::NamedRef* goalNode, world::PlacedObject* mover) {
  // The old request goes first, since it works on the cursor that is reset below.
  request.reset();
  if (!cursor) cursor = std::make_unique<world::Route>();
  // A request that cannot be built leaves the cursor alone: it must not
  // report the last request's route as found.
  cursor->RestartWalk();
  cursor->valid = 0;
  request.reset(world::CreateRouteRequest(&from, fromNode, &goalPoint, goalNode, mover, cursor.get()));
  goal = goalPoint;
  // Sub-tasks of the previous route are dropped, and the flags make the next step ask the new
  // request instead of using a saved look-ahead step.
  queue.Clear();
  finalLegQueued = 0;
  needNextStep = 1;
  hasCurrent = false;
  return request && cursor->valid != 0;
}

void RouteTaskKind::Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) {
  if (!actor || !instance) return;
  // An exact match, so even a subclass of RouteOrder is refused and the actor is set free.
  if (!core::ClassRegistry::IsExactly(instance, kRouteOrderClassId)) {
    actor->SetStates(kAiFree, kAiFree);
    return;
  }
  auto* order = static_cast<RouteOrder*>(instance);
  if (order->queue.Empty()) {
    world::RouteStep* step = nullptr;
    // The step looked up last time is used first, because the request has already moved past it.
    if (!order->needNextStep && order->hasCurrent) {
      step = &order->current;
    } else if (order->request) {
      step = order->request->NextStep(order->cursor.get(), actor);
    }
    if (step) {
      // Copied before the delete below, as the crossing is computed from the copy. A step taken
      // from the order itself has its owned flag at 0 and is not deleted.
      world::RouteStep here = *step;
      if (step->owned) delete step;
      world::RouteStep* following = order->request ? order->request->NextStep(order->cursor.get(), actor) : nullptr;
      // A crossing needs to know where the actor goes next, hence the look-ahead. For steps S1 and
      // S2 and goal G, the first pass crosses S1 heading for S2's crossing and saves S2, the
      // second crosses S2 heading for G, and a later pass queues the final leg.
      const core::Vec3 end = following ? following->crossing : order->goal;
      world::TaskLink* chain = here.link ? here.link->ComputeCrossing(actor->Position(), here.crossing, end, &here,
                                                                       actor, order->chase, order->faceTheWay)
                                         : nullptr;
      for (world::TaskLink* link = chain; link; link = link->next.get()) {
        // Released from the link, so that deleting the chain afterwards does not free an instance
        // the queue now owns.
        core::PersistentObject* object = link->instance.release();
        if (core::ClassRegistry::IsKindOf(link->kind, kTaskKindClassId) &&
            core::ClassRegistry::IsKindOf(object, kTaskInstanceClassId)) {
          order->queue.Append(static_cast<TaskKind*>(link->kind), static_cast<TaskInstance*>(object));
        } else {
          delete object;
        }
      }
      world::DeleteTaskChain(chain);
      if (following) {
        order->current = *following;
        // The saved copy lives inside the order, so it must not be marked for deletion when the
        // next pass uses it.
        order->current.owned = 0;
        order->hasCurrent = true;
        order->needNextStep = 0;
        if (following->owned) delete following;
      } else {
        order->hasCurrent = false;
        order->needNextStep = 1;
      }
    } else if (order->finalLegQueued != 3) {
      core::Vec3 target = order->goal;
      // The aim is lowered by a fraction of the body height; for an actor 2 high that is 2 times
      // kRouteGoalLowering.
      target.z -= actor->GetBodyHeight() * kRouteGoalLowering;
      TaskKind* kind = nullptr;
      TaskInstance* move = nullptr;
      MakeMoveTask(&kind, &move, target, order->chase, order->faceTheWay);
      // Shortens the last move to the free way ahead, so the actor does not keep pushing against
      // something before the goal.
      ClipTaskTarget(actor->Position(), actor->RouteNodeTarget(), move, actor);
      order->queue.Append(kind, move);
      // Marks the final leg as queued, so it is walked once per request; RequestRoute clears the
      // mark.
      order->finalLegQueued = 3;
    }
    // Still empty after planning: the final leg is behind the actor, or the route step gave no
    // sub-tasks. Either way the order ends here.
    if (order->queue.Empty()) {
      order->SetDone(1);
      return;
    }
  }
  StepHead(&order->queue, ms, dt, actor);
}

int RouteTaskKind::IsApplicable(int32_t ms, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                                core::Vec3* direction) {
  if (!actor || !core::ClassRegistry::IsExactly(instance, kRouteOrderClassId)) return 1;
  auto* order = static_cast<RouteOrder*>(instance);
  // Without a request or a queued sub-task no move can have been blocked, and past this test the
  // head is never null.
  if (!order->request || order->queue.Empty()) return 1;
  SubTask* head = order->queue.Head();
  return head->kind->IsApplicable(ms, dt, actor, head->instance.get(), move, direction);
}

// ---------------------------------------------------------------- start-up

void CreateBuiltinTaskKinds() {
  core::ObjectList* folder = core::DefaultObjectList(core::kListTaskKinds);
  TaskKind* kinds[] = {new TaskKindC(), new TaskKindE(), new TaskKindG(), new SteeringTaskKind(), new TaskKindF()};
  // These kinds are built unattached and join the folder once they have their names.
  for (TaskKind* kind : kinds) kind->AttachToList(folder);
}

void CreateRouteTaskKinds() {
  // These three attach themselves, and their pointers are kept for the accessors below. A second
  // call would add another set to the folder and point the accessors at it.
  gApproachKind = new TaskKindH(true);
  gDangerKind = new TaskKindI(true);
  gRouteKind = new RouteTaskKind(true);
}

TaskKindH* ApproachTaskKind() { return gApproachKind; }
TaskKindI* DangerTaskKind() { return gDangerKind; }
RouteTaskKind* RouteFollowKind() { return gRouteKind; }

// Forgets the pointers without deleting the kinds; whoever holds the folder's members still has
// them.
void ResetRouteTaskKindsForTests() {
  gApproachKind = nullptr;
  gDangerKind = nullptr;
  gRouteKind = nullptr;
}

}  // namespace game
