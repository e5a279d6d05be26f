// The dropping creature's hanging, perception, fall and bursts.
#include "game/dropping_creature.h"

#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/actor_replication.h"
#include "game/leaf_creatures.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/named_ref.h"
#include "world/path.h"

namespace game {

// Drives a creature that waits overhead, drops once it has seen a player and then fights from the
// ground. Until landed is set, updates go to Attack whatever aiState holds; afterwards aiState
// picks the handler. PerceptionPass feeds this through CanSee, which sets awareness and goalPoint:
// the first lets Attack begin the drop, the second is where Fire starts its aim. PlaceAt stores
// the halfHeight that the eye height, the fall distance and the saved position are all worked out
// from.
IMPLEMENT_PERSISTENT_CLASS(DroppingCreature, Creature, kDroppingCreatureClassId);

using detail::Finite;
using detail::InWorld;
using detail::Sub;

namespace {

using core::Channel;
using core::Level;

// Distances the pass leaves when nothing was seen, and after a failed sight.
constexpr float kNothingSeenDistance = 70000.0f;
// Replaces the pass's 70000 whenever a tested player is not seen, so 70000 remains only when no
// record reached CanSee.
constexpr float kSightFailedDistance = 1000070.0f;
// Player records come from the players' clients: not believed beyond this.
constexpr float kWorldCoordinateLimit = 1.0e6f;

// A missing slot record repeats every pass: logged the first few times.
int gMissingSlotLogs = 0;

}  // namespace

DroppingCreature::DroppingCreature() {
  hitPoints = 350.0f;
  turnRate = 10.0f;
  shotsLeft = 2;
  burstLength = 80;
  flag37 = 1;
  leashRadius = 200.0f;
  shotSpeed = 100.0f;
}

// A bad record is refused before any field changes. The half sizes come first because the lowering
// needs them: with a body height of 4, a record at z 100 puts the centre at z 98.
void DroppingCreature::PlaceAt(const ActorPlacement& record) {
  if (!Finite(record.position) || !Finite(record.direction)) {
    core::Log(Channel::kGame, Level::kWarn, "creature %s: placement not finite, ignored", ClassName());
    return;
  }
  ownerAddress = record.ownerAddress;
  SetRoute(record.routeNode);
  halfHeight = GetBodyHeight() * kSizeFactor;
  halfWidth = GetBodyWidth() * kSizeFactor;
  core::Vec3 at = record.position;
  at.z -= halfHeight;
  SetPosition(at);
  FaceDirection(record.direction);
  Roll(kHalfTurn);
  SetSize(2.0f * halfHeight, 2.0f * halfWidth, 2.0f * halfWidth);
}

void DroppingCreature::Update(int32_t ms, float dt) {
  RunContained(*this, ms, [&] { UpdateBody(ms, dt); }, false, false, false);
}

void DroppingCreature::UpdateBody(int32_t ms, float dt) {
  // A zero dt restarts the count instead of leaving it as it was.
  thinkTimer = dt == 0.0f ? 0.0f : thinkTimer + dt;
  ActorWorld& w = GetActorWorld();
  world::Zone* zone = GetZone();
  if (thinkTimer >= kPerceptionPeriod) {
    thinkTimer = 0.0f;
    hasTarget = 0;
    targetDistance = kNothingSeenDistance;
    // A slot without its record ends the update, as the actor's pass does.
    if (!PerceptionPass()) return;
  } else if (hasTarget && targetSlot >= 0 && zone) {
    // Between passes the distance is not measured again; the value from the last sighting is
    // reported.
    w.ReportPlayerDistance(zone, targetSlot, reportedDistance);
  }
  timeSinceAttack = dt == 0.0f ? 0.0f : timeSinceAttack + dt;
  float budget = dt;
  if (!landed) {
    Attack(dt);
  } else {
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
  }
  // The handlers above can kill the creature, for instance when StartDrop finds no ground, and
  // then no update is packed.
  if (HasDied()) return;
  if (GetAnimPlayer()) {
    PackNetUpdate(updateRecord.get() + kActorViewStateOffset, ms);
    const uint32_t id = static_cast<uint32_t>(netId);
    // The id goes into bytes 4 to 7, lowest byte first.
    for (int i = 0; i < 4; ++i) updateRecord[4 + i] = static_cast<uint8_t>(id >> (8 * i));
  }
}

bool DroppingCreature::PerceptionPass() {
  ActorWorld& w = GetActorWorld();
  world::Zone* zone = GetZone();
  // Cleared before the zone check, so a creature without a zone keeps no old target while its
  // update still goes on.
  targetSlot = -1;
  targetVelocityValid = 0;
  if (!zone) return true;
  PlayerSighting record;
  const int first = w.FirstPlayerSlot(zone);
  for (int slot = first; slot != -1; slot = w.NextPlayerSlot(zone, first, slot)) {
    if (!w.GetPlayerSlot(zone, slot, &record)) {
      if (gMissingSlotLogs < 5 || gMissingSlotLogs % 1000 == 0) {
        core::Log(Channel::kGame, Level::kInfo, "creature %s: no record for player slot %d", ClassName(), slot);
      }
      ++gMissingSlotLogs;
      return false;
    }
    if (!InWorld(record.position, kWorldCoordinateLimit)) continue;
    if (CanSee(record.position, record.node, record.mode, record.hiding)) {
      targetSlot = slot;
      VectorTo(record.position, nullptr, &reportedDistance);
      w.ReportPlayerDistance(zone, slot, reportedDistance);
      hasTarget = 1;
      return true;
    }
  }
  return true;
}

int DroppingCreature::CanSee(const core::Vec3& point, const world::NamedRef* ref, int32_t mode, int32_t) {
  float d = 0.0f;
  VectorTo(point, nullptr, &d);
  targetDistance = d;
  if (mode != 1 && std::isfinite(d) && d < kSightRange) {
    const core::Vec3& p = Position();
    const core::Vec3 eye(p.x, p.y, p.z + halfHeight);
    const core::Vec3 low(point.x, point.y, point.z - kEyeLineLowering);
    // TraceLine is true on a hit, so one unblocked line is enough; the second is traced only when
    // the lowered one is blocked.
    if (!TraceLine(eye, low, nullptr) || !TraceLine(eye, point, nullptr)) {
      *goalPoint = point;
      // A copy: the slot's reference stays the slot's.
      SetGoalRef(ref);
      if (awareness == 2) SetTask(nullptr, nullptr, 1);
      awareness = 1;
      return 1;
    }
  }
  targetDistance = kSightFailedDistance;
  awareness = 0;
  return 0;
}

void DroppingCreature::Attack(float dt) {
  // Low hit points set the flag without calling Land, so roll and position stay as they are.
  if (hitPoints <= kLandedHitPoints) landed = 1;
  if (landed) {
    Creature::Attack(dt);
    return;
  }
  // Once dropping is set the fall goes on even if the player is lost from sight.
  if (awareness != 1 && !dropping) return;
  // The -1 marks an unmeasured fall, so StartDrop measures once and later updates only advance the
  // time.
  if (fallDistance == -1.0f && !StartDrop()) return;
  fallElapsed += dt;
  if (fallElapsed >= fallDuration) {
    // Without the clamp a long last step would carry the creature below the ground.
    fallElapsed = fallDuration;
    Land();
  } else {
    Roll(dt * fallTurnRate);
  }
  // The height is worked out from the start point, not summed step by step, so rounding does not
  // build up. Translate takes an offset, hence the subtraction of the current position.
  core::Vec3 to = dropStart;
  to.z -= fallElapsed * fallElapsed * kGravity;
  GetActorWorld().Translate(this, Sub(to, Position()));
}

bool DroppingCreature::StartDrop() {
  dropStart = Position();
  const core::Vec3 below(dropStart.x, dropStart.y, dropStart.z - kTraceDepth);
  core::Vec3 ground = below;
  if (!TraceLine(dropStart, below, &ground)) {
    core::Log(Channel::kGame, Level::kInfo, "creature %s: no ground below its drop, it dies", ClassName());
    Die(0);
    return false;
  }
  // The centre stops half a body above the ground. From z 102 over ground at 50 with a half height
  // of 2, the fall is 50, lasts sqrt(50 x 0.02) = 1 s, and is 12.5 down after half a second.
  fallDistance = (dropStart.z - ground.z) - halfHeight;
  // Already standing (or below its feet's height): no fall to time, so it
  // lands where it is instead of dividing by a zero duration.
  if (!(fallDistance > 0.0f)) {
    fallDistance = 0.0f;
    fallElapsed = 0.0f;
    fallDuration = 0.0f;
    dropping = 1;
    Land();
    return false;
  }
  fallDuration = std::sqrt(fallDistance * kFallFactor);
  fallElapsed = 0.0f;
  dropping = 1;
  fallTurnRate = kHalfTurn / fallDuration;
  return true;
}

void DroppingCreature::Land() {
  // Set outright, because the rolls added during the fall need not sum to exactly half a turn.
  SetRoll(0.0f);
  SetStates(kAiFree, kAiFree);
  landed = 1;
}

// timerA is when the next shot is due and timerB the time reached. With both at 0 and two shots
// left, a 100 ms update fires both, 100 and 20 ms late, and ends the burst; a 50 ms update fires
// one and returns 0, keeping the task state for the other.
int DroppingCreature::FireCycle(int32_t ms) {
  timerB += ms;
  while (timerA <= timerB) {
    if (shotsLeft <= 0) {
      ReloadBurst();
      return 1;
    }
    Fire(timerB - timerA);
    timerA += burstLength;
    shotsLeft -= 1;
  }
  if (shotsLeft > 0) {
    SetStates(kAiTask, kAiTask);
    return 0;
  }
  ReloadBurst();
  return 1;
}

void DroppingCreature::Fire(int32_t) {
  // Aiming works on a copy, so goalPoint keeps the point that was seen.
  core::Vec3 aim = *goalPoint;
  ComputeAimPoint(&aim);
  LeafShot shot;
  shot.kind = 0;
  shot.damage = kShotDamage;
  shot.start = muzzle ? muzzle->position : Position();
  shot.target = aim;
  shot.speed = shotSpeed;
  shot.lifetime = 3.0f;
  shot.look = kDroppingShotLook;
  shot.lookSize = 2.0f;
  shot.impactEffect = kDroppingShotImpact;
  shot.impactValue = 2.0f;
  const LeafWorld& w = GetLeafWorld();
  if (w.launch) w.launch(this, shot);
}

int DroppingCreature::EndAttack() {
  // The attack animation backwards from its end.
  PlayAnimation(-GetAttackAnimation());
  SetStates(kAiAttackEnded, kAiAttackEnded);
  timeSinceAttack = 0.0f;
  return 1;
}

void DroppingCreature::SetAttackInterval(float seconds) {
  // The comparison is false for NaN, so that also stores 3 s; exactly 1 is kept.
  attackInterval = seconds >= kAttackIntervalBound ? seconds : 3.0f;
}

void DroppingCreature::WriteState(core::Stream& s) {
  core::Vec3 hangAt = Position();
  // Undoes the lowering done in PlaceAt: a centre at z 98 is written as 100.
  hangAt.z += halfHeight;
  core::Vec3 facing(0.0f, 1.0f, 0.0f);
  if (Forward()) facing = Forward()->position;
  core::NamedNode* node = GetAnimPlayer();
  // The kind is checked first because the node is only known as a NamedNode and the cast itself
  // checks nothing.
  render::SpriteSet* set = core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId)
                               ? static_cast<render::AnimPlayer*>(node)->GetSpriteSet()
                               : nullptr;
  const char* look = set && set->Name() ? set->Name() : nullptr;
  auto* route = const_cast<world::NamedRef*>(RouteNode());
  const char* pathName = patrolPath ? patrolPath->Name() : nullptr;
  WriteUnitRecord(s, hangAt, facing, look, route, patrolPath != nullptr, patrolIndex, pathName, zoneName);
}

void DroppingCreature::Die(int32_t) {
  DeathEffects e;
  e.sound = kDeathSound;
  e.debrisMaterial = kDebrisMaterial;
  e.debrisCount = kDebrisCount;
  e.debrisSet = kCommonDebris;
  PlayDeathEffects(*this, e);
}

}  // namespace game
