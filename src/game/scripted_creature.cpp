// The scripted final creature: weapons, flights, summoning and its death.
#include "game/scripted_creature.h"

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/log.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "net/control.h"
#include "net/session.h"
#include "net/transport.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace game {

// Runs a final creature through fighting, flying, summoning and a staged death that ends the game.
// Update guards UpdateBody, which advances the timers, thinks and then acts by aiState. DrawWeapon
// picks the mode that FireCycle later reads, and EndAttack draws the next one and lets the summon
// cooldown run. A task that finishes once that cooldown is used up leads into RunSummoning.
// StartDying sets the die task, and Die then advances a little with each call until LastBlast
// announces the end and starts the closing. Effects such as the ray, scatter and seeking shots go
// through the hooks in gWorld, which tests can replace.
IMPLEMENT_PERSISTENT_CLASS(ScriptedCreature, HeavyCreatureB, kScriptedCreatureClassId);

using detail::Add;
using detail::Length;
using detail::Scale;
using detail::Sub;

namespace {

using core::Channel;
using core::Level;

// The next summoning path, 1..5.
int32_t gSummonCounter = 1;

bool RealSummon(Actor* creature, const char* pathName) {
  if (!creature) return false;
  MatchController* controller = FindMatchControllerByAddress(creature->ownerAddress);
  if (!controller) {
    core::Log(Channel::kGame, Level::kInfo, "creature %s: no match controller %d to summon from",
              creature->ClassName(), static_cast<int>(creature->ownerAddress));
    return false;
  }
  world::Zone* zone = creature->GetZone();
  // A creature that is in no zone falls back on the zone name it carries, so the controller still
  // gets a place for the unit.
  const core::PackedName zoneName = zone ? zone->GetNameId() : creature->zoneName;
  return controller->SpawnUnit(pathName, zoneName, creature->RouteNode());
}

// Only a host with remote players has anyone to tell.
void RealAnnounceEnd(const char* text) {
  if (!net::IsHosting() || net::GetPlayerCount() <= 1) return;
  net::SendChatToAll(net::GetLocalPeerAddress(), 1, text);
}

void RealStartClosing() { core::StartClosingSequence(); }

// Being constexpr, it lets both worlds below be filled before any start-up code runs. The hooks
// not named here keep their defaults, and their callers test them for null.
constexpr ScriptedWorld DefaultWorld() {
  ScriptedWorld w;
  w.summon = &RealSummon;
  w.announceEnd = &RealAnnounceEnd;
  w.startClosing = &RealStartClosing;
  return w;
}

// gWorld is what the creature calls, and gReal is what ResetScriptedWorld goes back to.
ScriptedWorld gReal = DefaultWorld();
ScriptedWorld gWorld = DefaultWorld();

}  // namespace

const ScriptedWorld& GetScriptedWorld() { return gWorld; }
// The world is taken as it is, with no defaults filled in: a null hook here switches that effect
// off.
void SetScriptedWorld(const ScriptedWorld& world) { gWorld = world; }
void ResetScriptedWorld() { gWorld = gReal; }
// Replaces both worlds, so a world set for a test is dropped too. The three hooks with a built-in
// version are never left null, while the others may be: without a ray hook, mode 6 fires nothing
// and its attack still ends.
void InstallScriptedWorld(const ScriptedWorld& real) {
  gReal = real;
  if (!gReal.summon) gReal.summon = &RealSummon;
  if (!gReal.announceEnd) gReal.announceEnd = &RealAnnounceEnd;
  if (!gReal.startClosing) gReal.startClosing = &RealStartClosing;
  gWorld = gReal;
}
void ResetSummonCounterForTests() { gSummonCounter = 1; }

ScriptedCreature::ScriptedCreature() {
  aimMode = 2;
  burstLength = 50;
  hitPoints = 50000.0f;
  leashRadius = 1700.0f;
  engageRange = 500.0f;
  moveSpeed = 25.0f;
  SetPartOffset(muzzle, 0.0f, 1.0f, 1.778f);
  stimulusThreshold = 0.001f;
  SetStates(kAiFree, kAiFree);
  // The first attack needs a weapon before EndAttack has ever drawn one.
  DrawWeapon();
}

void ScriptedCreature::DrawWeapon() {
  // The remainder runs from 0 to 13, and WeaponForDraw turns it into a mode, so how often a weapon
  // comes up is decided there.
  mode = WeaponForDraw(GetActorWorld().Random() % 14);
  // The scatter burst counts its shots down from a full load, whatever the
  // other weapons left in the counter.
  if (mode == 4) ReloadBurst();
  // Left out during a summoning, when RunSummoning holds variantFlag at 1 itself.
  if (!summoning) ToggleVariant();
}

// ---------------------------------------------------------------- cycle

void ScriptedCreature::Update(int32_t ms, float dt) {
  try {
    UpdateBody(ms, dt);
  } catch (const std::exception& e) {
    const char* task = taskKind && taskKind->Name() ? taskKind->Name() : "no task";
    core::Log(Channel::kGame, Level::kError, "creature %s failed in its update (%s, task %s)", ClassName(), e.what(),
              task);
    // Dying can throw for the same reason the update did. The inner try keeps that second failure
    // from leaving Update, which would take the caller's loop down with it.
    try {
      gibFlag = 1;
      StartDying(ms);
    } catch (...) {
      core::Log(Channel::kGame, Level::kError, "creature %s failed again while dying", ClassName());
    }
  } catch (...) {
    core::Log(Channel::kGame, Level::kError, "creature update failed");
  }
}

void ScriptedCreature::UpdateBody(int32_t ms, float dt) {
  // The cooldown stands still until the first attack has ended and set cooldownRunning. It may run
  // below zero, as RunTask asks just whether it is above.
  if (cooldownRunning == 1) summonCooldown -= dt;
  thinkTimer = dt == 0.0f ? 0.0f : thinkTimer + dt;
  Think(dt);
  timeSinceAttack = dt > 0.0f ? timeSinceAttack + dt : 0.0f;
  // The steps below get a pointer to this copy and may use it up, while dt stays whole for the
  // animation wait.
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
    case kSummonState:
      RunSummoning(dt);
      break;
    default:
      break;
  }
  // The state step may have ended the creature and taken it out of the world, so nothing after
  // this point may animate or describe it.
  if (HasDied()) return;
  CheckAnimationWait(dt);
  if (GetAnimPlayer()) {
    PackNetUpdate(updateRecord.get() + kActorViewStateOffset, ms);
    const uint32_t id = static_cast<uint32_t>(netId);
    // The id goes into bytes 4 to 7, lowest byte first: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) updateRecord[4 + i] = static_cast<uint8_t>(id >> (8 * i));
  }
}

void ScriptedCreature::Think(float dt) {
  Actor::Think(dt);
  // One timer serves two purposes. In the air it holds the flight time left and asks for the
  // descent at zero. On the ground it counts up the time since landing, which CanAttack compares
  // with kFlightThreshold.
  if (airborne) {
    flightTimer -= dt;
    if (flightTimer <= 0.0f) {
      flightTimer = 0.0f;
      descendRequest = 1;
    }
  } else {
    flightTimer += dt;
  }
}

void ScriptedCreature::RunSummoning(float dt) {
  variantFlag = 1;
  // The unit is summoned on the first call, and the calls after it just wait for summonTime to run
  // out.
  if (!summonStarted) {
    SummonUnit();
    summonStarted = 1;
    summoning = 1;
  }
  summonTime -= dt;
  if (summonTime > 0.0f) return;
  summoning = 0;
  // Both times are set anew, so the next summoning needs a full cooldown first and then lasts its
  // full time.
  summonCooldown = kSummonSeconds;
  summonTime = kSummonSeconds;
  summonStarted = 0;
  variantFlag = 0;
  SetStates(kAiFree, kAiFree);
}

void ScriptedCreature::SummonUnit() {
  // The counter runs 1 to 5 and the table 0 to 4: after path 5, index 4, the counter goes back to
  // 1. It is shared by all creatures of this class and moves on even when the summoning fails.
  const char* path = kSummonPaths[gSummonCounter - 1];
  gSummonCounter = gSummonCounter >= 5 ? 1 : gSummonCounter + 1;
  if (gWorld.summon) gWorld.summon(this, path);
}

void ScriptedCreature::RunTask(int32_t ms, float* dt) {
  if (!taskKind) {
    SetStates(kAiFree, kAiFree);
    return;
  }
  // The death flies on its own: no landing or route check runs under it.
  const bool dying = deathLookTaken || core::ClassRegistry::IsKindOf(taskKind, kTaskKindEClassId);
  if (!dying && !PrepareTaskStep(dt)) return;
  Actor::RunTask(ms, dt);
  // Death is tested first, since the task step may have ended the creature. A finished task leads
  // to the free state while the cooldown runs, and to a summoning otherwise.
  if (HasDied() || !TaskKind::IsFinished(taskInstance)) return;
  if (summonCooldown > 0.0f) {
    SetStates(kAiFree, kAiFree);
    return;
  }
  PlayAnimation(GetIdleAnimation());
  SetStates(kSummonState, kSummonState);
}

// ---------------------------------------------------------------- attack

int ScriptedCreature::CanAttack(const core::Vec3& point, float* budget) {
  if (!airborne && flightTimer >= kFlightThreshold) {
    const float time = budget ? *budget : 0.0f;
    // No vertical speed means the rise has not begun. It then takes several calls, each returning
    // 0 so that no attack starts, until RiseStep reports it done and flightTimer is loaded with
    // the flight time that Think counts down.
    if (VerticalSpeed() == 0.0f) {
      if (StartRise(kHeavyRiseSpeed)) {
        if (RiseStep(time)) flightTimer = kFlightSeconds;
        return 0;
      }
      // No room to rise here: fight from the ground and count the ground
      // time again, instead of stepping a rise that never started.
      flightTimer = 0.0f;
    } else {
      // Unlike the first step above, the call that completes the rise goes on to turn and may
      // attack at once.
      if (!RiseStep(time)) return 0;
      flightTimer = kFlightSeconds;
    }
  }
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(GetAttackAnimation());
  SetStates(kAiAttacking, kAiAttacking);
  return 1;
}

int ScriptedCreature::EndAttack() {
  timeSinceAttack = 0.0f;
  DrawWeapon();
  // From the first finished attack on, UpdateBody counts the summon cooldown down.
  cooldownRunning = 1;
  return 1;
}

// A result of 1 ends the attack. Mode 4 is the one case that can return 0 and be continued on a
// later call, and an unknown mode ends without a shot.
int ScriptedCreature::FireCycle(int32_t ms) {
  const HeavyWeapons& weapons = GetHeavyWeapons();
  switch (mode) {
    case 1:
    case 2:
      shotSpeed = 150.0f;
      FireLaunchers(0);
      return 1;
    case 3: {
      shotSpeed = 250.0f;
      core::Vec3 aim = *goalPoint;
      ComputeAimPoint(&aim);
      float turn = 5.0f;
      RotateToward(aim, &turn);
      HeavyScaledShot shot;
      shot.soundPoint = Position();
      shot.row = 2;
      shot.damage = 500.0f;
      shot.start = Position();
      // The target is a point one unit from the creature: it gives the direction, not the place
      // where the shot ends.
      shot.target = Add(Position(), detail::Unit(Sub(aim, Position())));
      shot.speed = shotSpeed;
      shot.lifetime = 3.0f;
      if (weapons.scaled) weapons.scaled(this, shot);
      return 1;
    }
    case 4:
      shotSpeed = 220.0f;
      return FireScatterBurst(ms);
    case 5: {
      shotSpeed = 50.0f;
      core::Vec3 aim = *goalPoint;
      ComputeAimPoint(&aim);
      float turn = 5.0f;
      RotateToward(aim, &turn);
      HeavyCharge charge;
      float flight = 0.0f;
      // When no lob reaches the aim point, the attack ends without a charge, and EndAttack can
      // draw another weapon.
      if (!ComputeLob(Position(), aim, kLobTimePerUnit, kLobSpeed, kLobHalfGravity, &charge.direction, &charge.speed,
                      &flight)) {
        return 1;
      }
      charge.kind = 0;
      charge.start = Position();
      charge.damage = 300.0f;
      charge.blastRadius = 20.0f;
      charge.look = kFinalChargeLook;
      charge.size = 3.0f;
      charge.effect = kFinalChargeEffect;
      charge.strength = 20.0f;
      charge.cue = 43;
      if (weapons.charge) weapons.charge(this, charge);
      return 1;
    }
    case 6: {
      shotSpeed = 200.0f;
      core::Vec3 aim = *goalPoint;
      ComputeAimPoint(&aim);
      float turn = 5.0f;
      RotateToward(aim, &turn);
      ScriptedRayShot shot;
      shot.soundPoint = Position();
      shot.start = muzzle ? muzzle->position : Position();
      shot.target = aim;
      shot.speed = shotSpeed;
      if (gWorld.ray) gWorld.ray(this, shot);
      return 1;
    }
    case 7:
      shotSpeed = 200.0f;
      FireFan();
      return 1;
    default:
      return 1;
  }
}

int ScriptedCreature::FireScatterBurst(int32_t ms) {
  // timerB is the time gone by and timerA the moment the next shot is due. With both at 0, a
  // spacing of 50 and a call of 120 ms, shots due at 0, 50 and 100 go out with delays of 0.12,
  // 0.07 and 0.02 s, and timerA stands at 150. A long frame therefore loses no shots.
  timerB += ms;
  while (timerA <= timerB) {
    if (shotsLeft <= 0) {
      ReloadBurst();
      return 1;
    }
    core::Vec3 aim = *goalPoint;
    ComputeAimPoint(&aim);
    float turn = 5.0f;
    RotateToward(*goalPoint, &turn);
    ScriptedScatterShot shot;
    shot.safePoint = Position();
    shot.delay = static_cast<float>(timerB - timerA) * 0.001f;
    shot.start = muzzle ? muzzle->position : Position();
    shot.target = aim;
    shot.speed = shotSpeed;
    // The sound belongs to the first shot of a full load, so a burst is heard once.
    shot.playSound = shotsLeft == kScatterBurstShots ? 1 : 0;
    if (gWorld.scatter) gWorld.scatter(this, shot);
    timerA += burstLength;
    shotsLeft -= 1;
  }
  // Ends the burst in the call that fired its last shot, not one call later.
  if (shotsLeft > 0) return 0;
  ReloadBurst();
  return 1;
}

void ScriptedCreature::FireFan() {
  const core::Vec3 aim = GetAimPoint();
  const core::Vec3 start = muzzle ? muzzle->position : Position();
  // The offset from the aim point back to the creature, as a unit so that
  // the turn below is a rotation.
  core::Vec3 o = Sub(Position(), aim);
  o.Normalize();
  // The horizontal perpendicular: of the offset's horizontal part, or of
  // the facing when the offset is straight up or down.
  core::Vec3 base(o.x, o.y, 0.0f);
  if (detail::LengthXY(base) < 1e-6f && Forward()) base = Forward()->position;
  base.z = 0.0f;
  base.Normalize();
  // The base turned by 90 degrees in the horizontal plane. Turning about this axis tilts the
  // offset up or down, so the fan is spread vertically.
  const core::Vec3 w(-base.y, base.x, 0.0f);
  float angle = kFanFirstAngle;
  // Seven shots, from kFanFirstAngle down to six steps below it. All share the start, the aim
  // point and the view vector and differ in the target point. The members spreadDirection and
  // spreadPoint keep the last shot's values.
  for (int i = 0; i < 7; ++i, angle -= kFanStep) {
    spreadDirection = o;
    core::Vec3 turned;
    o.Rotate(w, angle, &turned, 1);
    spreadPoint = Add(start, Scale(turned, kFanPull));
    ScriptedSeekingShot shot;
    shot.soundPoint = Position();
    shot.start = start;
    shot.aimPoint = aim;
    shot.targetPoint = spreadPoint;
    shot.viewVector = spreadDirection;
    shot.speed = shotSpeed;
    if (gWorld.seeking) gWorld.seeking(this, shot);
  }
}

void ScriptedCreature::FireLaunchers(int32_t) {
  core::PersistentObject* target = nullptr;
  int32_t seekMode = 0;
  // Mode 0 is used for weapon 1 or when awareness is not 1, mode 1 comes with a locked target to
  // follow, and mode 2 means awareness without a lock. The target stays null except in mode 1.
  if (mode == 1 || awareness != 1) {
    seekMode = 0;
  } else if (IsTargetLocked() && LockedTarget()) {
    target = LockedTarget();
    seekMode = 1;
  } else {
    seekMode = 2;
  }
  core::Vec3 aim = *goalPoint;
  if (mode == 1) {
    ComputeAimPoint(&aim);
  } else {
    aim = GetAimPoint();
  }
  LaunchPair(target, seekMode, aim, 150.0f, 15.0f, shotSpeed);
}

// ---------------------------------------------------------------- death

void ScriptedCreature::StartDying(int32_t ms) {
  // The lock is held while the die task is put in and released once the dying state is set. If
  // there is no such task, it stays on and Die is called directly.
  stateLock = 1;
  TaskKind* die = FindTaskKind(kDieTaskKindName);
  if (die && SetTask(die, new TaskInstance(), 1)) {
    SetStates(kAiTask, kAiDying);
    stateLock = 0;
    return;
  }
  core::Log(Channel::kGame, Level::kError, "no die task kind: creature %s dies at once", ClassName());
  Die(ms);
}

bool ScriptedCreature::TakeLook(const char* name) {
  render::SpriteSet* set = render::FindOrLoadSpriteSet(name, 0);
  render::SpriteObject* prototype = set ? render::FindOrLoadSpritePrototype(name) : nullptr;
  if (!prototype) {
    // The ending goes on in the old look: the closing sequence must come.
    core::Log(Channel::kGame, Level::kWarn, "creature %s: no sprite set or prototype %s for its death", ClassName(),
              name);
    return false;
  }
  auto player = std::make_unique<render::AnimPlayer>(false);
  // The plain pointer is needed because ownership moves to the creature at the end, after the
  // sprite has been tied to the player.
  render::AnimPlayer* anim = player.get();
  anim->SetSpriteSet(set);
  anim->StartSequence(0);
  render::SpriteObject* sprite = render::SpriteObject::CloneFrom(*prototype);
  sprite->SetPlayer(anim);
  core::Vec3 feet = Position();
  // The sprite stands on its feet, while the creature's position is its centre.
  feet.z -= halfHeight;
  sprite->world::MovableMesh::SetPosition(feet);
  if (Forward()) sprite->SetOrientation(Forward()->position, nullptr);
  SetModel(sprite);
  SetAnimPlayer(std::move(player));
  // The clients must be told of the new model, since this one was swapped in the middle of the
  // creature's life.
  if (world::Zone* zone = GetZone()) world::BroadcastDescriptionToAll(zone, this);
  return true;
}

void ScriptedCreature::Explode(float xOffset) {
  ActorWorld& w = GetActorWorld();
  core::Vec3 at = Position();
  at.x += xOffset;
  at.z -= kExplosionLowering;
  w.SendEffectWithCue(GetZone(), 50.0f, at, 22, kFinalBlastEffect);
  if (gWorld.cameraShake) gWorld.cameraShake(1.0f, at, 8.0f);
  w.SpawnDebris(GetZone(), 16, at, 17, kCommonDebris);
}

void ScriptedCreature::LastBlast() {
  ActorWorld& w = GetActorWorld();
  // Copied, not referenced, so the last camera shake still has the place after everything before
  // it has run.
  const core::Vec3 at = Position();
  core::Vec3 low = at;
  low.z -= kExplosionLowering;
  w.SendEffectWithCue(GetZone(), 50.0f, low, 22, kFinalBlastEffect);
  w.SpawnDebris(GetZone(), 16, low, 17, kCommonDebris);
  // The victims are collected first and killed after the walk, so no actor dies or leaves the
  // world while the sphere is still being searched. The creature itself, its own group and those
  // already dead are left out.
  std::vector<Actor*> doomed;
  w.ForEachInSphere(at, kLastBlastRadius, [&](world::CollidableObject* o) -> int32_t {
    if (o == this || !core::ClassRegistry::IsKindOf(o, kActorClassId)) return 1;
    auto* other = static_cast<Actor*>(o);
    if (other->groupId == groupId || other->HasDied()) return 1;
    doomed.push_back(other);
    return 1;
  });
  TaskKind* die = FindTaskKind(kDieTaskKindName);
  for (Actor* other : doomed) {
    other->gibFlag = 1;
    // Path units and wandering creatures run no tasks in their update: a
    // die task would leave them living on, marked dying. They die here.
    const bool runsTasks = !core::ClassRegistry::IsKindOf(other, kPathCreatureClassId) &&
                           !core::ClassRegistry::IsKindOf(other, kWanderingCreatureClassId);
    if (!die || !runsTasks) {
      other->Die(0);
      continue;
    }
    other->stateLock = 1;
    if (!other->SetTask(die, new TaskInstance(), 1)) {
      other->Die(0);
      continue;
    }
    other->SetStates(kAiTask, kAiDying);
    other->stateLock = 0;
  }
  if (gWorld.announceEnd) gWorld.announceEnd(kFinalEndText);
  if (gWorld.startClosing) gWorld.startClosing();
  if (gWorld.cameraShake) gWorld.cameraShake(1.0f, at, 8.0f);
  // These come last: the hooks above still run with the creature in the world, and nothing uses it
  // after its removal.
  BeginDeath();
  RemoveFromWorld();
}

// Called again and again with the frame's milliseconds, it goes through three stages: the flight
// to deathPoint, the wait there, and the explosions. Each stage returns until it is done, and the
// members keep the progress between calls.
void ScriptedCreature::Die(int32_t ms) {
  if (HasDied()) return;
  variantFlag = 0;
  if (!deathLookTaken) {
    // Set before the look is tried, so a missing look is not searched for again on every call.
    deathLookTaken = 1;
    TakeLook(kFinalDeathLookA);
  }
  if (!deathArrived) {
    const core::Vec3 left = Sub(deathPoint, Position());
    const float distance = Length(left);
    const float step = moveSpeed * static_cast<float>(ms) * kDeathMsFactor;
    // Keeps the division below from a distance of zero and from a value that is not finite.
    if (distance > 0.0f && std::isfinite(distance)) {
      // Never past the point: a step longer than what is left would step
      // over the tolerance for ever.
      const float s = step < distance ? step : distance;
      GetActorWorld().Translate(this, Scale(left, s / distance));
    }
    const core::Vec3& p = Position();
    // Arrival is judged from the position after the move, on each axis by itself, so a move that
    // was held up simply goes on with the next call. The wait begins with the call after arrival.
    if (std::fabs(p.x - deathPoint.x) <= kArrivalTolerance && std::fabs(p.y - deathPoint.y) <= kArrivalTolerance &&
        std::fabs(p.z - deathPoint.z) <= kArrivalTolerance) {
      deathArrived = 1;
      TakeLook(kFinalDeathLookB);
    }
    return;
  }
  // The wait counts whole milliseconds, so that it lasts exactly its time
  // whatever the frames.
  if (static_cast<float>(deathWaitedMs) * kDeathMsFactor < deathWait) {
    // A negative time counts as nothing, so the wait cannot grow longer.
    deathWaitedMs += ms > 0 ? ms : 0;
    if (static_cast<float>(deathWaitedMs) * kDeathMsFactor < deathWait) return;
  }
  // The first explosion follows the wait at once, and the later ones wait for the countdown.
  if (explosions > 0) {
    explosionCountdown -= ms;
    if (explosionCountdown > 0) return;
  }
  // Explosions 0 and 1 go off at the centre and 2 is set off to the side. The fourth time round,
  // at 3, comes the last blast, which ends the creature and must not count on.
  switch (explosions) {
    case 0:
    case 1:
      Explode(0.0f);
      break;
    case 2:
      Explode(kThirdExplosionOffset);
      break;
    default:
      LastBlast();
      return;
  }
  explosions += 1;
  // Kept to the cadence: what a frame overshot comes off the next wait.
  explosionCountdown = explosions == 1 ? kExplosionSpacingMs : explosionCountdown + kExplosionSpacingMs;
}

}  // namespace game
