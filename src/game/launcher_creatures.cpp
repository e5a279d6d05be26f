// The launcher creatures' attacks: the hard-point creature's two-gun bursts
// and launcher salvo, the two-launcher creature's mode roll, volley, cluster
// lob, reduced damage and its lock until the end of its attack animation,
// its lighter form, and the aiming creature's exact lob with the attack task
// it runs beside its route. Host only; main thread.
#include <algorithm>
#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "game/actor_world.h"
#include "game/leaf_creatures.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "render/anim_player.h"
#include "world/damage_info.h"

namespace game {

namespace {

using core::Channel;
using core::Level;

// The guns' own look and the launchers' and lobs' looks and effects.
constexpr const char* kGunLook = "hpbolt";
constexpr const char* kMissileImpact = "mslhit";
constexpr const char* kMissileTrail = "msltrail";
constexpr const char* kLobLook = "lobshell";
constexpr const char* kLobEffect = "lobblast";
constexpr const char* kFragmentEffect = "fragbrst";

// Sounds.
constexpr int32_t kGunSound = 203;
constexpr int32_t kLauncherSound = 17;
constexpr int32_t kVolleySound = 18;
constexpr int32_t kLobSound = 126;
constexpr int32_t kBlastCue = 43;

// The hard-point launchers: the missile's first target lies this far behind
// the launcher (it turns toward its target from there); its speed is the
// base less up to the spread.
constexpr float kLauncherBackOffset = 10.0f;
constexpr float kMissileSpeed = 60.0f;
constexpr float kMissileSpeedSpread = 20.0f / 32767.0f;
constexpr float kGunShotSpeed = 90.0f;
constexpr float kMsToSeconds = 0.001f;

// The cluster lob: horizontal speed, flight time per unit of horizontal
// distance, half the explosives' gravity (an exact arc), and the pre-fuse
// delay per unit of distance (the charge bursts at four fifths of its way).
constexpr float kClusterSpeed = 20.0f;
constexpr float kClusterTimePerUnit = 1.0f / kClusterSpeed;
constexpr float kHalfGravity = 16.0f;
constexpr float kClusterFusePerUnit = 0.8f * kClusterTimePerUnit;

// The sequences of the two-launcher creature: its raise and its third one.
constexpr int32_t kRaiseAnimation = 2;
constexpr int32_t kThirdAnimation = 3;

// The two-launcher creature's lighter form turns its frame time into the
// volley's argument with this factor.
constexpr float kVolleyMsFactor = 0.001f;

bool Playing(Actor& actor, int32_t sequence) {
  core::NamedNode* node = actor.GetAnimPlayer();
  if (!core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId)) return false;
  return static_cast<render::AnimPlayer*>(node)->GetSequence() == sequence;
}

// The aim of both lobs: the locked target's position while the lock runs
// (none without the object), else the computed aim point.
bool LobAim(Creature& c, core::Vec3* aim) {
  if (c.IsTargetLocked()) {
    Actor* target = c.LockedTarget();
    if (!target) return false;
    *aim = target->Position();
    return true;
  }
  c.ComputeAimPoint(aim);
  return std::isfinite(aim->x) && std::isfinite(aim->y) && std::isfinite(aim->z);
}

// The velocity of a lob from `start` to `aim` with the horizontal speed and
// flight time per unit given; false for a target straight above or below.
bool LobVelocity(const core::Vec3& start, const core::Vec3& aim, float speed, float timePerUnit,
                 core::Vec3* velocity, float* horizontal) {
  const float dx = aim.x - start.x, dy = aim.y - start.y, dz = aim.z - start.z;
  if (dx == 0.0f && dy == 0.0f) return false;
  const float h = std::sqrt(dx * dx + dy * dy);
  if (!(h > 0.0f) || !std::isfinite(h)) return false;
  const float t = h * timePerUnit;
  *velocity = core::Vec3(dx / h * speed, dy / h * speed, (t * t * kHalfGravity + dz) / t);
  *horizontal = h;
  return true;
}

void SetDirectionAndSpeed(const core::Vec3& v, LeafLob* lob) {
  const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  lob->speed = speed;
  lob->direction = speed > 0.0f ? core::Vec3(v.x / speed, v.y / speed, v.z / speed) : core::Vec3(0.0f, 0.0f, 1.0f);
}

}  // namespace

// ---------------------------------------------------------------- hard point

int HardpointCreature::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(GetAttackAnimation());
  EnterAttackState(*this, kAiAttacking);
  return 1;
}

int HardpointCreature::FireCycle(int32_t ms) {
  const float d = awareness == 1 ? targetDistance : kUnseenDistance;
  // Exactly the delay is not yet enough: the launchers need more.
  if (d > kLauncherDistance && timeSinceAttack > launcherDelay) {
    FireLaunchers();
    EnterAttackState(*this, kAiTask);
    return 1;
  }
  PlayAnimation(GetAttackAnimation());
  shotSpeed = kGunShotSpeed;
  if (RunBurstLoop(*this, ms, kMsToSeconds, [this](float lateness) { FireGuns(lateness); })) {
    ReloadBurst();
    return 1;
  }
  EnterAttackState(*this, kAiTask);
  return 0;
}

int HardpointCreature::EndAttack() {
  PlayAnimation(GetAttackAnimation(), 1);
  EnterAttackState(*this, kAiAttackEnded);
  timeSinceAttack = 0.0f;
  return 1;
}

void HardpointCreature::Fire(int32_t ms) { FireGuns(static_cast<float>(ms) * kMsToSeconds); }

void HardpointCreature::FireGuns(float lateness) {
  StandardShot values;
  values.turnFirst = true;
  values.damage = 15.0f;
  values.look = kGunLook;
  values.lookSize = 1.0f;
  values.impactValue = 4.0f;
  ActorWorld& w = GetActorWorld();
  const core::Vertex* guns[2] = {muzzle, rightGun};
  for (const core::Vertex* gun : guns) {
    w.PlaySound(kGunSound, Position());
    FireStandardShot(*this, values, gun ? gun->position : Position(), lateness);
  }
}

void HardpointCreature::FireLaunchers() {
  // The locked target whenever there is one; the lock timer is not asked.
  core::PersistentObject* target = LockedTarget();
  const int32_t mode = target ? 1 : (awareness == 1 ? 2 : 0);
  ActorWorld& w = GetActorWorld();
  const core::Vec3 forward = Forward() ? Forward()->position : core::Vec3(0.0f, 1.0f, 0.0f);
  const core::Vertex* launchers[2] = {leftLauncher, rightLauncher};
  for (const core::Vertex* launcher : launchers) {
    LeafShot shot;
    shot.seeking = true;
    shot.start = launcher ? launcher->position : Position();
    shot.target = core::Vec3(shot.start.x - forward.x * kLauncherBackOffset,
                             shot.start.y - forward.y * kLauncherBackOffset,
                             shot.start.z - forward.z * kLauncherBackOffset);
    shot.look = kMissileLook;
    shot.lookSize = 3.0f;
    shot.impactEffect = kMissileImpact;
    shot.impactValue = 25.0f;
    shot.trail = kMissileTrail;
    shot.trailSpacing = 2.0f;
    shot.seekTarget = target;
    shot.forward = forward;
    shot.seekValue = 37.0f;
    shot.seekMode = mode;
    shot.kind = 3;
    shot.damage = 50.0f;
    shot.splashRadius = 7.5f;
    shot.speed = kMissileSpeed - static_cast<float>(w.Random()) * kMissileSpeedSpread;
    shot.lifetime = 180.0f;
    shot.impactSound = kBlastCue;
    if (GetLeafWorld().launch) GetLeafWorld().launch(this, shot);
    w.PlaySound(kLauncherSound, Position());
  }
}

// ---------------------------------------------------------------- two launchers

void TwoLauncherCreature::RollMode() {
  const int r = GetActorWorld().Random() % 5;
  attackMode = r > 2 ? 2 : 1;
  if (IsTargetLocked()) {
    SetAttackInterval(1.0f);
  } else {
    SetAttackInterval(attackMode == 2 ? 2.0f : 4.0f);
  }
}

int TwoLauncherCreature::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(kRaiseAnimation);
  EnterAttackState(*this, kAiAttacking);
  return 1;
}

int TwoLauncherCreature::FireCycle(int32_t) {
  PlayAnimation(GetFireAnimation());
  if (attackMode == 1) {
    Fire(0);
  } else {
    LobCharge();
  }
  EnterAttackState(*this, kAiAttacking);
  return 1;
}

int TwoLauncherCreature::EndAttack() {
  if (stateLock != 1) return 1;
  PlayAnimation(kRaiseAnimation, 1);
  EnterAttackState(*this, kAiAttackEnded);
  // Held until the reversed raise has played (message 11 in sub-state 23).
  stateLock = 0;
  timeSinceAttack = 0.0f;
  RollMode();
  return 1;
}

void TwoLauncherCreature::Fire(int32_t) { FireTwinVolley(*this, Volley(), secondLauncher, false); }

bool TwoLauncherCreature::LobCharge() {
  ActorWorld& w = GetActorWorld();
  w.PlaySound(kLobSound, Position());
  const core::Vec3 start = Position();
  core::Vec3 aim = start;
  if (!LobAim(*this, &aim)) return false;
  core::Vec3 velocity;
  float h = 0.0f;
  if (!LobVelocity(start, aim, kClusterSpeed, kClusterTimePerUnit, &velocity, &h)) return false;
  LeafLob lob;
  lob.kind = 4;
  lob.start = start;
  SetDirectionAndSpeed(velocity, &lob);
  lob.damage = 20.0f;
  lob.blastRadius = 5.0f;
  lob.look = kLobLook;
  lob.size = 1.0f;
  lob.effect = kMissileImpact;
  lob.strength = 15.0f;
  lob.cue = kBlastCue;
  lob.fragments = 20;
  lob.fragmentDamage = 50.0f;
  lob.fragmentBlastRadius = 20.0f;
  lob.fragmentLook = kLobLook;
  lob.fragmentSize = 0.5f;
  lob.fragmentEffect = kFragmentEffect;
  lob.fragmentStrength = 8.0f;
  lob.fragmentCue = kBlastCue;
  lob.preFuse = h * kClusterFusePerUnit;
  return GetLeafWorld().lob && GetLeafWorld().lob(this, lob) != 0;
}

int TwoLauncherCreature::HandleMessage(int message, core::PersistentObject*, void* data) {
  if (message == kMessageDamage) return HandleHit(data);
  if (message == kMessageAnimationDone) return HandleAnimationEnd();
  return core::kMessageNotHandled;
}

int TwoLauncherCreature::HandleHit(void* data) {
  // Links and scripts may send 7 without a damage record: not ours.
  if (!data) return core::kMessageNotHandled;
  if (subState == kAiDying || subState == kAiDyingB) return 0;
  auto* info = static_cast<world::DamageInfo*>(data);
  if (!std::isfinite(info->damage)) {
    core::Log(Channel::kGame, Level::kWarn, "creature %s: damage not finite, ignored", ClassName());
    return kMessageRefused;
  }
  if (awareness == 0) awareness = 2;
  const float amount = info->damage;
  const bool exposed =
      Playing(*this, kThirdAnimation) || Playing(*this, GetFireAnimation()) || Playing(*this, kRaiseAnimation);
  // What the sender is told it did is never below 0: a creature already
  // below 0 or a negative amount must not hand damage back to the shot.
  if (!exposed && amount <= hitPoints) {
    const float taken = amount * kDamageFactor;
    info->damageDone = std::max(0.0f, taken);
    hitPoints -= taken;
    EmitWoundDebris(taken);
  } else {
    info->damageDone = std::max(0.0f, std::min(hitPoints, amount));
    hitPoints -= amount;
    EmitWoundDebris(amount);
  }
  if (hitPoints > 0.0f) return 0;
  // The kill takes the lock back first: a hit between the end of an attack
  // and the end of its animation would otherwise leave it alive at 0.
  stateLock = 1;
  SetStates(kAiTask, kAiDying);
  TaskKind* die = FindTaskKind(kDieTaskKindName);
  if (die) {
    taskKind = die;
  } else {
    core::Log(Channel::kGame, Level::kError, "no die task kind: creature %s dies at once", ClassName());
    Die(0);
  }
  return 0;
}

int TwoLauncherCreature::HandleAnimationEnd() {
  switch (subState) {
    case kAiReactionDone:
      SetAiState(kAiTask);
      return 0;
    case kAiDyingB:
      SetSubState(kAiDead);
      return 0;
    case kAiWaitToFree:
      SetAiState(kAiFree);
      return 0;
    case 15:
    case kAiAttacking:
    case 21:
      SetAiState(kAiTask);
      return 0;
    case kAiAttackEnded:
      stateLock = 1;
      aiState = kAiFree;
      subState = kAiFree;
      return 0;
    case kAiSpecial:
      SetAiState(kAiSpecialDone);
      return 0;
    default:
      return core::kMessageNotHandled;
  }
}

// ---------------------------------------------------------------- lighter form

int TwoLauncherCreatureB::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(GetAttackAnimation());
  return 1;
}

int TwoLauncherCreatureB::FireCycle(int32_t ms) {
  Fire(static_cast<int32_t>(static_cast<float>(ms) * kVolleyMsFactor));
  return 1;
}

int TwoLauncherCreatureB::EndAttack() {
  PlayAnimation(GetIdleAnimation());
  timeSinceAttack = 0.0f;
  return 1;
}

void TwoLauncherCreatureB::Fire(int32_t) { FireTwinVolley(*this, Volley(), secondLauncher, false); }

// ---------------------------------------------------------------- aiming

AimingCreature::~AimingCreature() = default;

int AimingCreature::PlanTask(float) {
  if (GetAttackInterval() > timeSinceAttack) return 0;
  auto* order = new RouteOrder(1, 1);
  if (!SetTask(RouteFollowKind(), order, 0)) {
    delete order;
    return 0;
  }
  const core::Vec3 goal = *goalPoint;
  if (CheckAttackRange() || !RequestRouteTo(goal, GoalRef())) {
    secondary = 0;
    TaskKind* kind = nullptr;
    TaskInstance* instance = nullptr;
    MakeAttackTask(&kind, &instance, GetAimPoint(), GetAttackInterval() - timeSinceAttack, 1.5f);
    if (!kind || !SetTask(kind, instance, 1)) {
      delete instance;
      return 0;
    }
    SetStates(kAiTask, kAiTask);
    return 1;
  }
  secondary = 1;
  float distance = 0.0f;
  VectorTo(goal, nullptr, &distance);
  const float speed = GetMoveSpeed();
  // A creature that cannot move keeps lobbing only for as long as a step.
  const float travel = speed > 0.0f ? distance / speed : 0.0f;
  TaskKind* kind = nullptr;
  TaskInstance* instance = nullptr;
  MakeAttackTask(&kind, &instance, GetAimPoint(), GetAttackInterval() - timeSinceAttack, travel);
  if (steppingSecondary_) {
    retired_ = std::move(secondaryInstance_);
  }
  secondaryInstance_.reset(instance);
  if (!secondaryKind) secondaryKind = kind;
  SetStates(kAiTask, kAiTask);
  return 1;
}

void AimingCreature::RunTask(int32_t ms, float* dt) {
  const float dtCopy = dt ? *dt : 0.0f;
  if (!taskKind) {
    SetStates(kAiFree, kAiFree);
  } else {
    Actor::RunTask(ms, dt);
  }
  if (!secondary) return;
  if (secondaryKind && secondaryInstance_) {
    float budget = dtCopy;
    steppingSecondary_ = true;
    secondaryKind->Step(ms, &budget, this, secondaryInstance_.get());
    steppingSecondary_ = false;
    retired_.reset();
  }
  if (TaskKind::IsFinished(taskInstance)) {
    secondary = 0;
    SetAttackInterval(-1.0f);
  }
}

void AimingCreature::FinishTask() {
  // The route is not cut short while the second attack runs beside it.
  if (secondary) return;
  Actor::FinishTask();
}

int AimingCreature::FireCycle(int32_t ms) {
  timerB += ms;
  if (burstLength - timerB > 0) return 0;
  Lob();
  timerB = 0;
  return 1;
}

int AimingCreature::EndAttack() {
  timeSinceAttack = 0.0f;
  return 1;
}

bool AimingCreature::Lob() {
  const core::Vec3 start = Position();
  core::Vec3 aim = start;
  if (!LobAim(*this, &aim)) return false;
  core::Vec3 velocity;
  float h = 0.0f;
  if (!LobVelocity(start, aim, kLobSpeed, 1.0f / kLobSpeed, &velocity, &h)) return false;
  LeafLob lob;
  lob.kind = 0;
  lob.start = start;
  SetDirectionAndSpeed(velocity, &lob);
  lob.damage = 300.0f;
  lob.blastRadius = 20.0f;
  lob.look = kLobLook;
  lob.size = 3.0f;
  lob.effect = kLobEffect;
  lob.strength = 20.0f;
  lob.cue = kBlastCue;
  return GetLeafWorld().lob && GetLeafWorld().lob(this, lob) != 0;
}

}  // namespace game
