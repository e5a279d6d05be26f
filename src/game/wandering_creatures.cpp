// The wandering creatures: the weak creature that only takes damage and
// alerts its neighbours, the ambient critters that wander round their home
// with five probes and keep a unit record of their own, and the
// free-flying fighter. Host only; main thread.
#include <cmath>

#include "core/class_registry.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/stream.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/critter_record.h"
#include "game/detail/actor_math.h"
#include "game/leaf_creatures.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"

namespace game {

using core::Channel;
using core::Level;
using core::Log;
using detail::Add;
using detail::Finite;
using detail::Length;
using detail::Scale;
using detail::Sub;

namespace {

// The critters' half-size factor and the heights they are placed at: a
// draw below kLowDraws keeps the low height, the others raise them by the
// draw less kRaiseOffset.
constexpr float kHalfSize = 0.5f;
constexpr int kLowDraws = 16;
constexpr float kLowRaise = 0.5f;
constexpr int kRaiseOffset = 16;
// A step remaining at or below this is no step.
constexpr float kNoStep = 0.0f;
// Turning of the wander: the side axis is the forward crossed with
// (0, 0, kSideAxis); the turn is within +-kTurnRange radians; the climb
// lies within -kClimbBase..kClimbRange - kClimbBase.
constexpr float kSideAxis = 1.0f;
constexpr float kRandUnit = 1.0f / 32767.0f;
constexpr float kTurnRange = 0.8f;
constexpr float kClimbBase = 0.2f;
constexpr float kClimbRange = 0.4f;
// The critters' own turn budget (seconds).
constexpr float kCritterTurnBudget = 100.0f;
// A component change outside these bounds is a new direction.
constexpr float kDirectionChangeUp = 0.1f;
constexpr float kDirectionChangeDown = -0.1f;
// The fifth creature's sounds and hit effect.
constexpr int32_t kFlyerSound = 102;
constexpr int32_t kFlyerShotSound = 31;
constexpr const char* kFlyerHitEffect = "flyhit";
constexpr int32_t kTypedProjectile = 92;

bool InCritterRange(const core::Vec3& p) {
  const float lim = WanderingCreatureB::kCoordinateLimit;
  // Written so that a value that is not a number counts as outside.
  return p.x >= -lim && p.x <= lim && p.y >= -lim && p.y <= lim && p.z >= -lim && p.z <= lim;
}

render::AnimPlayer* AnimPlayerOf(Actor& actor) {
  core::NamedNode* node = actor.GetAnimPlayer();
  return core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId) ? static_cast<render::AnimPlayer*>(node)
                                                                         : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- weak creature

WanderingCreature::WanderingCreature() {
  turnRate = 10.0f;
  awareness = 2;
  hitPoints = static_cast<float>(GetActorWorld().Random() % 6);
}

void WanderingCreature::PackReplication(int32_t ms) {
  if (!GetAnimPlayer() || !updateRecord) return;
  PackNetUpdate(updateRecord.get() + kActorViewStateOffset, ms);
  const uint32_t id = static_cast<uint32_t>(netId);
  for (int i = 0; i < 4; ++i) updateRecord[4 + i] = static_cast<uint8_t>(id >> (8 * i));
}

void WanderingCreature::Update(int32_t ms, float dt) {
  const bool gib = GibsOnFault();
  RunContained(
      *this, ms,
      [&] {
        if (dt == 0.0f) {
          thinkTimer = 0.0f;
        } else {
          thinkTimer += dt;
        }
        Think(dt);
        if (hitPoints < kAliveThreshold) Die(ms);
        PackReplication(ms);
      },
      gib, gib, true);
}

int WanderingCreature::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  if (message != kMessageDamage || !data) return core::kMessageNotHandled;
  auto* info = static_cast<world::DamageInfo*>(data);
  if (sender == this) return 0;
  if (subState == kAiDying || subState == kAiDyingB) return 0;
  if (!std::isfinite(info->damage)) {
    Log(Channel::kGame, Level::kWarn, "creature %s: damage record not finite, ignored", ClassName());
    return kMessageRefused;
  }
  // What the hit took: never below 0, so that a hit on a creature already
  // below 0 (or a negative amount) does not give its projectile damage back.
  const float taken = std::min(hitPoints, info->damage);
  info->damageDone = taken > 0.0f ? taken : 0.0f;
  hitPoints -= info->damage;
  EmitWoundDebris(info->damage);
  if (hitPoints > kAliveThreshold) {
    // The shared danger direction is used as it stands: this handler does
    // not set it.
    Actor*& alerting = AlertingActor();
    Actor* previous = alerting;
    alerting = this;
    GetActorWorld().ForEachInSphere(Position(), kNeighbourRadius, [this](world::CollidableObject* o) -> int32_t {
      return AlertNeighbour(this, o);
    });
    AlertingActor() = previous;
  }
  return 0;
}

int WanderingCreature::CanSee(const core::Vec3& point, const world::NamedRef* ref, int32_t mode, int32_t hiding) {
  float d = 0.0f;
  VectorTo(point, nullptr, &d);
  targetDistance = d;
  if (mode == 1 || !std::isfinite(d) || (d >= kHidingSight && hiding && awareness == 0) || d >= kSightLimit) {
    ForgetTarget();
    return 0;
  }
  // No view window of its own: the facing counts as straight across.
  float facing = 0.0f;
  return CheckLineOfSight(&facing, point, ref);
}

// ---------------------------------------------------------------- critters

WanderingCreatureB::WanderingCreatureB() {
  ActorWorld& w = GetActorWorld();
  // Whole-number division: 4, or 8 only when the draw is 32767.
  moveSpeed = 4.0f + 4.0f * static_cast<float>(w.Random() / 32767);
  hitPoints = static_cast<float>(w.Random() % 6);
  turnRate = 2.0f;
  stepRemaining = 0.0f;
}

WanderingCreatureC::WanderingCreatureC() { moveSpeed = static_cast<float>(GetActorWorld().Random() % 3 + 8); }

WanderingCreatureD::WanderingCreatureD() { moveSpeed = static_cast<float>(GetActorWorld().Random() % 3 + 5); }

void WanderingCreatureB::PlaceAt(const ActorPlacement& record) {
  if (!Finite(record.position) || !Finite(record.direction)) {
    Log(Channel::kGame, Level::kWarn, "critter %s: placement not finite, ignored", ClassName());
    return;
  }
  homePoint = record.position;
  halfHeight = GetBodyHeight() * kHalfSize;
  halfWidth = GetBodyWidth() * kHalfSize;
  core::Vec3 at = record.position;
  const int r = GetActorWorld().Random() % 20;
  at.z += r < kLowDraws ? kLowRaise : static_cast<float>(r - kRaiseOffset);
  SetPosition(at);
  FaceDirection(record.direction);
  SetSize(GetHalfHeight(0), 2.0f * halfWidth, 2.0f * halfWidth);
  // Nothing collides with a critter.
  if (world::CollisionEntry* entry = GetCollisionEntry()) entry->Deactivate();
  ownerAddress = record.ownerAddress;
}

void WanderingCreatureB::WriteState(core::Stream& s) {
  CritterRecord r;
  r.feet = Position();
  r.feet.z -= halfHeight;
  if (Forward()) r.facing = Forward()->position;
  render::AnimPlayer* anim = AnimPlayerOf(*this);
  render::SpriteSet* set = anim ? anim->GetSpriteSet() : nullptr;
  if (set && set->Name()) {
    r.look = set->Name();
  } else {
    Log(Channel::kGame, Level::kWarn, "critter %s without a sprite set is written without a look", ClassName());
  }
  r.zone = zoneName;
  WriteCritterRecord(s, r);
}

int WanderingCreatureB::ReadState(core::Stream& s, int16_t owner, const char*) {
  CritterRecord r;
  const UnitReadResult result = ReadCritterRecord(s, &r);
  render::SpriteSet* set = result == UnitReadResult::kRead ? render::FindOrLoadSpriteSet(r.look.c_str(), 0) : nullptr;
  render::SpriteObject* prototype = set ? render::FindOrLoadSpritePrototype(r.look.c_str()) : nullptr;
  if (!prototype) {
    if (result == UnitReadResult::kRead) {
      Log(Channel::kGame, Level::kWarn, "critter %s: no sprite set or prototype %s", ClassName(), r.look.c_str());
    }
    // The caller must not touch the critter after a 0.
    delete this;
    return 0;
  }
  auto player = std::make_unique<render::AnimPlayer>(false);
  render::AnimPlayer* anim = player.get();
  anim->SetSpriteSet(set);
  anim->StartSequence(0);
  render::SpriteObject* sprite = render::SpriteObject::CloneFrom(*prototype);
  sprite->SetPlayer(anim);
  sprite->world::MovableMesh::SetPosition(r.feet);
  sprite->SetOrientation(r.facing, nullptr);
  SetModel(sprite);
  SetAnimPlayer(std::move(player));
  ActorPlacement placement;
  placement.position = r.feet;
  placement.direction = r.facing;
  placement.ownerAddress = owner;
  PlaceAt(placement);
  zoneName = r.zone;
  return 1;
}

void WanderingCreatureB::Update(int32_t ms, float dt) {
  // Any coordinate out of range or not a number puts the critter back at
  // the origin, before and after its step.
  auto keepInWorld = [this] {
    if (InCritterRange(Position())) return;
    SetPosition(core::Vec3(0.0f, 0.0f, 0.0f));
    stepRemaining = 0.0f;
  };
  RunContained(
      *this, ms,
      [&] {
        keepInWorld();
        if (stepRemaining > kNoStep) {
          StepAlong(dt);
        } else if (PickWanderTarget()) {
          StepAlong(dt);
        }
        keepInWorld();
        PackReplication(ms);
      },
      false, false, false);
}

int WanderingCreatureB::MoveToward(const core::Vec3& vector) {
  const float len = Length(vector);
  if (!(len > 0.0f) || !std::isfinite(len)) {
    // No direction to take: the old one stays and there is no step.
    stepRemaining = 0.0f;
    return 0;
  }
  const core::Vec3 old = leafPoint;
  leafPoint = Scale(vector, 1.0f / len);
  stepRemaining = len;
  const float change[3] = {old.x - leafPoint.x, old.y - leafPoint.y, old.z - leafPoint.z};
  for (float c : change) {
    if (c >= kDirectionChangeUp || c <= kDirectionChangeDown) return 1;
  }
  return 0;
}

int WanderingCreatureB::StepAlong(float dt) {
  const float step = std::isfinite(dt) && dt > 0.0f ? GetMoveSpeed() * dt : 0.0f;
  const core::Vec3 p = Position();
  core::Vec3 goal;
  if (step < stepRemaining) {
    stepRemaining -= step;
    goal = Add(p, Scale(leafPoint, step));
  } else {
    // The last piece of the step: exactly to the goal, never beyond.
    goal = Add(p, Scale(leafPoint, stepRemaining));
    stepRemaining = 0.0f;
  }
  float budget = dt;
  TurnToward(goal, &budget);
  GetActorWorld().Translate(this, Sub(goal, Position()));
  return 1;
}

int WanderingCreatureB::TurnToward(const core::Vec3& point, float*) {
  float budget = kCritterTurnBudget;
  RotateToward(point, &budget);
  return 1;
}

bool WanderingCreatureB::PickWanderTarget() {
  ActorWorld& w = GetActorWorld();
  const float k = 2.0f * kWanderRange * kRandUnit;
  const float kz = 2.0f * kWanderRangeZ * kRandUnit;
  const float rx = static_cast<float>(w.Random());
  const float ry = static_cast<float>(w.Random());
  const float rz = static_cast<float>(w.Random());
  const core::Vec3 target(homePoint.x + rx * k - kWanderRange, homePoint.y + ry * k - kWanderRange,
                          homePoint.z + rz * kz - kWanderRangeZ);
  core::Vec3 direction(0.0f, 0.0f, 0.0f);
  float d = 0.0f;
  VectorTo(target, &direction, &d);
  leafPoint = direction;
  const core::Vec3 p = Position();
  const core::Vec3 forward = Forward() ? Forward()->position : core::Vec3(0.0f, 1.0f, 0.0f);
  if (d > kWanderRange) {
    // Toward the point, turned a little to either side and tilted.
    const core::Vec3 side = detail::Unit(core::Vec3(forward.y * kSideAxis, -forward.x * kSideAxis, 0.0f));
    const float angle = static_cast<float>(w.Random()) * kRandUnit * 2.0f * kTurnRange - kTurnRange;
    direction = Add(Scale(direction, std::cos(angle)), Scale(side, std::sin(angle)));
    direction.z -= kClimbBase - static_cast<float>(w.Random()) * kRandUnit * kClimbRange;
    direction = detail::Unit(direction);
  } else {
    direction = forward;
  }
  core::Vec3 probe = Add(p, Scale(direction, kProbeDistance));
  // The first probe, then 50, 40, 30 and 20 units along the direction. Each
  // is tested half a body further, so that a critter never ends its step on
  // a wall or floor, where the next trace would start inside it.
  const core::Vec3 margin = Scale(direction, GetHalfWidth());
  int n = 50;
  do {
    if (!TraceLine(p, Add(probe, margin), nullptr)) {
      MoveToward(Sub(probe, p));
      return true;
    }
    probe = Add(p, Scale(direction, static_cast<float>(n)));
    n -= 10;
  } while (n > 0);
  return false;
}

// ---------------------------------------------------------------- the flyer

WanderingCreatureE::WanderingCreatureE() {
  moveSpeed = 70.0f;
  hitPoints = 1500.0f;
  turnRate = 1.5f;
  awareness = 0;
  shotsLeft = 15;
  leashRadius = 300.0f;
  engageRange = 1000.0f;
  SetPartOffset(muzzle, -0.6f, 1.75f, 0.3f);
  jumpStartHeight = 100.0f;
  jumpHeight = 100.0f;
  // It flies: no ground following.
  movementMode = 1;
  aimMode = 2;
}

void WanderingCreatureE::Update(int32_t ms, float dt) {
  GetActorWorld().PlaySound(kFlyerSound, Position());
  // Its message handling answers no animation-done message, so a task that
  // parked it waiting for one (state 13) would hold it there for good, and
  // it dies only in state 0: it leaves that wait at once.
  if (aiState == kAiWaitToFree) SetStates(kAiFree, kAiFree);
  Actor::Update(ms, dt);
}

void WanderingCreatureE::Attack(float dt) {
  if (hitPoints < kAliveThreshold) {
    Die(0);
    return;
  }
  if (awareness == 1) {
    float budget = dt;
    RotateToward(GetAimPoint(), &budget);
    PlanTask(0.0f);
  } else if (patrolPath) {
    FollowPatrol();
  }
}

int WanderingCreatureE::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  shotSpeed = 300.0f;
  return 1;
}

int WanderingCreatureE::FireCycle(int32_t ms) {
  if (RunBurstLoop(*this, ms, 0.001f, [this](float lateness) { FireLate(lateness); })) {
    ReloadBurst();
    return 1;
  }
  SetAiState(kAiTask);
  return 0;
}

void WanderingCreatureE::FireLate(float lateness) {
  StandardShot v;
  v.projectileClass = kTypedProjectile;
  v.kind = 0;
  v.damage = 10.0f;
  v.impactEffect = kFlyerHitEffect;
  v.impactValue = 5.0f;
  v.sound = kFlyerShotSound;
  FireStandardShot(*this, v, muzzle ? muzzle->position : Position(), lateness);
}

// ---------------------------------------------------------------- the critters' record

bool IsCritterClass(int32_t classId) {
  return classId == kWanderingCreatureBClassId || classId == kWanderingCreatureCClassId ||
         classId == kWanderingCreatureDClassId;
}

bool WriteCritterRecord(core::Stream& s, const CritterRecord& r) {
  s.WriteVector(r.feet);
  s.WriteVector(r.facing);
  s.WriteString(r.look.c_str());
  r.zone.Write(s);
  return !s.Failed();
}

UnitReadResult ReadCritterRecord(core::Stream& s, CritterRecord* out) {
  CritterRecord r;
  // A string read is false for the empty text too: only a false one at the
  // end of the data (or a failed stream) is a cut.
  bool cut = false;
  auto number = [&](bool got) { cut = cut || !got || s.Failed(); };
  auto text = [&](bool got) { cut = cut || s.Failed() || (!got && s.AtEnd()); };
  number(s.ReadVector(&r.feet));
  number(s.ReadVector(&r.facing));
  text(s.ReadStdString(&r.look));
  number(r.zone.Read(s));
  if (cut) {
    Log(Channel::kGame, Level::kWarn, "critter record cut short");
    return UnitReadResult::kBroken;
  }
  const char* refusal = nullptr;
  // The name becomes a file name.
  if (!core::IsSafeLoadName(r.look.c_str())) refusal = "a sprite-set name that is not a safe name";
  if (!refusal && !(Finite(r.feet) && Finite(r.facing))) refusal = "a position or facing that is not finite";
  *out = std::move(r);
  if (refusal) {
    Log(Channel::kGame, Level::kWarn, "critter record refused: %s", refusal);
    return UnitReadResult::kRefused;
  }
  return UnitReadResult::kRead;
}

}  // namespace game
