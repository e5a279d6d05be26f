// The heavy creature and its second form: constructor values, the hover
// machinery (rise, land, ground following, the route's lower regions), the
// launchers, the lobbed charge and the variant flag.
#include "game/heavy_creature.h"

#include <bit>
#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/trace.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/leaf_creatures.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "world/collidable_object.h"
#include "world/zone_graph.h"

namespace game {

IMPLEMENT_PERSISTENT_CLASS(HeavyCreature, Creature, kHeavyCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(HeavyCreatureB, HeavyCreature, kHeavyCreatureBClassId);

namespace {

using core::Channel;
using core::Level;
using core::Vec3;
using detail::Add;
using detail::Length;
using detail::Scale;
using detail::Sub;
using detail::Unit;

// Sounds of the launchers, the heavy shot's sound point and the lob.
constexpr int32_t kLauncherSound = 17;
// The second form plays this cue at the start of each lob, while the launcher sound above goes
// with each missile of a pair.
constexpr int32_t kLobSound = 126;
constexpr int32_t kHeavyDeathCue = 22;
constexpr float kHeavyDeathSize = 30.0f;
constexpr float kHeavyDeathShake = 0.25f;
constexpr int32_t kHeavyDebrisMaterial = 13;
constexpr int32_t kHeavyBDebrisMaterial = 16;
constexpr int32_t kHeavyDebrisCount = 7;
// Hover speeds: a rise triples the walk and makes the turn half as fast
// again; the landing takes both back.
constexpr float kHoverSpeedFactor = 3.0f;
constexpr float kHoverTurnFactor = 1.5f;
// The ground probe of a rise reaches this far below the feet.
constexpr float kRiseGroundProbe = 10.0f;
// The mode-2 turn budget and the launchers' one.
constexpr float kLauncherTurnBudget = 5.0f;
constexpr float kLobTurnBudget = 50.0f;
// Falls logged at most this often (a creature over a hole tries every frame).
int gNoGroundLogsLeft = 16;

// The plain launch of the leaf classes, for a homing shot when the
// projectile layer has installed nothing.
int LeafHoming(Actor* owner, const HeavyHomingShot& h) {
  // This fallback carries over neither the trail and its spacing nor the impact sound. The result
  // is 0 when no launch is installed, but LaunchPair ignores it and counts the shot anyway.
  const LeafWorld& w = GetLeafWorld();
  if (!w.launch) return 0;
  LeafShot s;
  s.seeking = true;
  s.look = h.look;
  s.lookSize = h.lookSize;
  s.impactEffect = h.impactEffect;
  s.impactValue = h.impactValue;
  s.kind = h.kind;
  s.damage = h.damage;
  s.splashRadius = h.splashRadius;
  s.start = h.start;
  // The names cross over here: a leaf shot's target is a point, so it takes the aim, while the
  // object to be followed goes into seekTarget and may be null.
  s.target = h.aim;
  s.speed = h.speed;
  s.lifetime = h.lifetime;
  s.flags = h.flags;
  s.seekTarget = h.target;
  s.forward = h.facing;
  s.seekValue = h.seekValue;
  s.seekMode = h.seekMode;
  return w.launch(owner, s);
}

// The scaled shot's sound point and row are not passed on by this fallback; the leaf launch gets a
// plain shot of kind 4 instead.
int LeafScaled(Actor* owner, const HeavyScaledShot& h) {
  const LeafWorld& w = GetLeafWorld();
  if (!w.launch) return 0;
  LeafShot s;
  s.kind = 4;
  s.damage = h.damage;
  s.start = h.start;
  s.target = h.target;
  s.speed = h.speed;
  s.lifetime = h.lifetime;
  return w.launch(owner, s);
}

// The count of warnings is static, so all creatures together log four of them and later charges
// are dropped silently.
int NoCharge(Actor* owner, const HeavyCharge&) {
  static int logsLeft = 4;
  if (logsLeft > 0) {
    --logsLeft;
    core::Log(Channel::kGame, Level::kWarn, "creature %s: no thrower installed, the charge is not thrown",
              owner ? owner->ClassName() : "?");
  }
  return 0;
}

HeavyWeapons DefaultWeapons() {
  HeavyWeapons w;
  w.homing = &LeafHoming;
  w.scaled = &LeafScaled;
  w.charge = &NoCharge;
  return w;
}

// No entry here is ever null: the table starts with the defaults, and SetHeavyWeapons puts a
// default in place of each null it is given. The fire methods rely on this and call through the
// pointers without a test.
HeavyWeapons gWeapons = DefaultWeapons();

// The result is null when the object yields no point. The fire methods therefore read their points
// through PointOr, which falls back to the creature's own position.
core::Vertex* AddPoint(world::ModelObject& object, float x, float y, float z) {
  auto points = object.AddPoints(1, nullptr);
  core::Vertex* v = points.empty() ? nullptr : points[0].get();
  Actor::SetPartOffset(v, x, y, z);
  return v;
}

Vec3 PointOr(const core::Vertex* point, const Vec3& fallback) { return point ? point->position : fallback; }

DeathEffects HeavyDeath(int32_t material) {
  DeathEffects e;
  e.debrisMaterial = material;
  e.debrisCount = kHeavyDebrisCount;
  e.debrisSet = kHeavyDebris;
  e.effect = DeathEffects::Effect::kEffect;
  e.effectName = kHeavyDeathEffect;
  e.size = kHeavyDeathSize;
  e.cue = kHeavyDeathCue;
  e.shake = kHeavyDeathShake;
  e.shakeRadius = 1.0f;
  return e;
}

}  // namespace

const HeavyWeapons& GetHeavyWeapons() { return gWeapons; }

// A null entry brings back the default launch for that weapon; it does not keep the one installed
// before.
void SetHeavyWeapons(const HeavyWeapons& weapons) {
  const HeavyWeapons d = DefaultWeapons();
  gWeapons.homing = weapons.homing ? weapons.homing : d.homing;
  gWeapons.scaled = weapons.scaled ? weapons.scaled : d.scaled;
  gWeapons.charge = weapons.charge ? weapons.charge : d.charge;
}

void ResetHeavyWeapons() { gWeapons = DefaultWeapons(); }

// The horizontal speed and the time per unit must multiply to 1, or the charge arrives above or
// below the target at the wrong distance. With 60 and 1/60, a target 120 units away on the same
// level gives t = 2, a climb of (4 * 16 + 0) / 2 = 32 and a speed of sqrt(60 * 60 + 32 * 32) = 68.
bool ComputeLob(const Vec3& from, const Vec3& to, float timePerUnit, float horizontalSpeed, float halfGravity,
                Vec3* direction, float* speed, float* flightTime) {
  const Vec3 h(to.x - from.x, to.y - from.y, 0.0f);
  const float d = detail::LengthXY(h);
  // Written as a negated comparison so that a NaN distance fails too. It also guards the division
  // by d below; on every false return the three outputs are left unwritten.
  if (!(d > 1e-6f) || !std::isfinite(d)) return false;
  const float t = d * timePerUnit;
  if (!(t > 0.0f)) return false;
  const float dz = to.z - from.z;
  // The vertical part must make up the fall during the flight, t * t * halfGravity, plus the
  // height difference, spread over t seconds. A target below the start has a negative dz and
  // lowers the climb.
  const Vec3 v(h.x / d * horizontalSpeed, h.y / d * horizontalSpeed, (t * t * halfGravity + dz) / t);
  const float len = Length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  *direction = Scale(v, 1.0f / len);
  *speed = len;
  *flightTime = t;
  return true;
}

// ---------------------------------------------------------------- heavy creature

HeavyCreature::HeavyCreature() {
  hitPoints = 2000.0f;
  turnRate = 10.0f;
  leashRadius = 5000.0f;
  engageRange = 120.0f;
  attackInterval = 3.0f;
  stimulusThreshold = 0.005f;
  // The launcher timer (milliseconds): the first pair leaves at once.
  burstLength = 0;
  shotsLeft = kHeavyBurstShots;
  flag37 = 1;
  jumpHeight = 0.0f;
  jumpStartHeight = 100.0f;
  // The field is an integer word, but it holds the bit pattern of the float 100, not the integer
  // 100.
  word75 = std::bit_cast<int32_t>(100.0f);
  SetPartOffset(muzzle, 1.55f, 3.3f, 1.0f);
  secondLauncher = AddPoint(*this, -1.55f, 3.3f, 1.0f);
  mode = DrawMode();
}

// Remainders 0, 1 and 2 give mode 1, the attack from a hover; 3 and 4 give mode 2, the attack from
// the ground. The mode is drawn at construction and again after each attack.
int32_t HeavyCreature::DrawMode() { return GetActorWorld().Random() % 5 < 3 ? 1 : 2; }

// A route node that is missing or is not a region counts as height 0, which lies below the least
// height for a rise, so StartRise refuses there.
float HeavyCreature::RouteRegionHeight() {
  auto* node = dynamic_cast<world::RegionZoneNode*>(RouteNodeTarget());
  return node ? node->GetRegionHeight() : 0.0f;
}

// Call this only from the ground with no rise under way: it measures the ground below the present
// position, and a second call halfway up would measure from the wrong height or miss the ground.
// The region height is stored even when the rise is refused.
bool HeavyCreature::StartRise(float speed) {
  regionHeight = RouteRegionHeight();
  if (regionHeight < kHeavyMinRiseRegion) return false;
  jumpHeight = speed;
  const Vec3& p = Position();
  const Vec3 below(p.x, p.y, p.z - kRiseGroundProbe - GetHalfHeight(0));
  Vec3 hit(0.0f, 0.0f, 0.0f);
  if (!TraceLine(p, below, &hit)) {
    // No rise is under way: a later attack must not climb from a ground it
    // never measured.
    jumpHeight = 0.0f;
    return false;
  }
  groundZ = hit.z;
  // The hover height is measured from the ground to the creature's position. A region of 27 gives
  // the first form, 9 high, 27 - 6 = 21, and the second form, 12 high, 27 - 8 = 19. A region of
  // exactly 30 still uses the formula; anything taller gets 15.
  hoverHeight = regionHeight > kHeavyTallRegion ? kHeavyTallHover : regionHeight - GetBodyHeight() * 2.0f / 3.0f;
  hoverRequest = 1;
  return true;
}

bool HeavyCreature::RiseStep(float time) {
  // Without a rise under way there is no measured ground to climb from.
  if (jumpHeight == 0.0f || airborne) return airborne != 0;
  // Normalising drops the size of speed and time, so any nonzero product moves one unit per call.
  // Starting 5 above the ground with a hover height of 21, the creature is airborne after 16
  // calls.
  const Vec3 step = Unit(Vec3(0.0f, 0.0f, jumpHeight * time));
  if (step.z != 0.0f) GetActorWorld().Translate(this, step);
  if (hoverHeight > std::fabs(Position().z - groundZ)) return false;
  airborne = 1;
  PlayAnimation(3);
  // The early return for an airborne creature keeps these factors from being applied twice.
  // Touchdown divides by the same two, so a change to the speeds during a hover is scaled down
  // with them.
  moveSpeed *= kHoverSpeedFactor;
  turnRate *= kHoverTurnFactor;
  return true;
}

// This may also run for a creature that never got airborne, as when CheckPath drops it off an
// edge; then it just cancels a rise that was half done.
void HeavyCreature::Touchdown() {
  jumpHeight = 0.0f;
  hoverRequest = 0;
  if (!airborne) return;
  // Only a hovering creature had its speeds raised.
  airborne = 0;
  moveSpeed /= kHoverSpeedFactor;
  turnRate /= kHoverTurnFactor;
}

bool HeavyCreature::LandStep(float time) {
  ActorWorld& w = GetActorWorld();
  // A landing asked for without a rise's speed would never come down.
  const float speed = jumpHeight > 0.0f ? jumpHeight : kHeavyRiseSpeed;
  Vec3 feet = Position();
  // The full half-height is asked for on purpose. While airborne the plain request returns the
  // hover height, which would put the feet at the ground far below the body.
  feet.z -= GetHalfHeight(1);
  const float drop = time > 0.0f ? time * speed : 0.0f;
  const Vec3 to(feet.x, feet.y, feet.z - drop);
  Vec3 hit(0.0f, 0.0f, 0.0f);
  // The stretch about to be crossed is searched before the body moves, so whatever stands there is
  // crushed or alerted first. After Destroy the object is not touched again.
  if (world::CollidableObject* below = w.CastSegment(feet, to, this, &hit)) {
    if (core::ClassRegistry::IsKindOf(below, kPlayerAvatarClassId)) {
      below->Destroy();
    } else if (core::ClassRegistry::IsKindOf(below, kActorClassId)) {
      static_cast<Actor*>(below)->Alert(kAiSidestepStart);
    }
  }
  if (!TraceLine(feet, to, &hit)) {
    w.Translate(this, Vec3(0.0f, 0.0f, -drop));
    return false;
  }
  // The last step goes down only as far as the ground, and never up: a hit above the feet gives 0.
  const float down = std::fmin(0.0f, hit.z - feet.z);
  w.Translate(this, Vec3(0.0f, 0.0f, down));
  Touchdown();
  return true;
}

bool HeavyCreature::PrepareTaskStep(float* dt) {
  if (hoverRequest && core::ClassRegistry::IsKindOf(taskKind, kRouteTaskKindClassId) &&
      core::ClassRegistry::IsKindOf(taskInstance, kRouteOrderClassId)) {
    // The route's next place is the node the head doorway task leads into.
    const SubTask* head = static_cast<RouteOrder*>(taskInstance)->queue.Head();
    TaskInstance* passage = head ? head->instance.get() : nullptr;
    if (core::ClassRegistry::IsKindOf(passage, kPassageTaskInstanceClassId)) {
      world::ZoneNode* next = static_cast<TwoPointTaskInstance*>(passage)->nextNode;
      auto* region = dynamic_cast<world::RegionZoneNode*>(next);
      // The comparison is with the region height stored by the last StartRise, and an equal height
      // asks for nothing. Remembering the node keeps the same doorway from asking for a second
      // landing.
      if (region && next != lastCheckedNode && region->GetRegionHeight() < regionHeight) {
        lastCheckedNode = next;
        descendRequest = 1;
        hoverRequest = 0;
      }
    }
  }
  // Requests from the route check above and from CanAttack both end up here. The request stays set
  // across calls until LandStep reports the ground, so a landing takes as many task steps as it
  // needs.
  if (descendRequest) {
    if (!LandStep(dt ? *dt : 0.0f)) return false;
    descendRequest = 0;
  }
  return true;
}

void HeavyCreature::RunTask(int32_t ms, float* dt) {
  if (taskKind && !PrepareTaskStep(dt)) return;
  Actor::RunTask(ms, dt);
}

// The budget doubles as the frame's time for the rise. Mode 1 climbs over several calls, each
// returning 0, and attacks once airborne; if the rise is refused it goes on to attack from the
// ground in the same call. Mode 2 in the air only asks for a landing, which later task steps carry
// out.
int HeavyCreature::CanAttack(const Vec3& point, float* budget) {
  if (mode == 1 && !airborne) {
    // The order of the two tests matters: a nonzero climb speed means a rise is under way, and
    // StartRise must not measure the ground again.
    const bool underway = jumpHeight != 0.0f || StartRise(kHeavyRiseSpeed);
    if (underway) {
      RiseStep(budget ? *budget : 0.0f);
      return 0;
    }
  } else if (mode == 2 && airborne) {
    descendRequest = 1;
    hoverRequest = 0;
    return 0;
  }
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(GetAttackAnimation());
  EnterAttackState(*this, kAiAttacking);
  return 1;
}

int HeavyCreature::UpdateLaunchers(int32_t ms) {
  burstLength -= ms;
  if (burstLength > 0) return 0;
  const Vec3 aim = GetAimPoint();
  float budget = kLauncherTurnBudget;
  TurnToward(aim, &budget);
  FireLaunchers(0);
  // The period starts afresh and the overshoot is dropped, so the real gap is rounded up to whole
  // calls: at 30 ms a call, 400 ms becomes 14 calls, or 420 ms.
  burstLength = kHeavyLauncherPeriodMs;
  return 1;
}

int HeavyCreature::FireCycle(int32_t ms) {
  if (!UpdateLaunchers(ms)) return 0;
  // Each launch uses two of the four shots, so the first launch returns 0 here and the second, one
  // period later, refills the burst and ends the attack.
  if (shotsLeft <= 0) {
    ReloadBurst();
    return 1;
  }
  EnterAttackState(*this, kAiTask);
  return 0;
}

int HeavyCreature::EndAttack() {
  PlayAnimation(GetIdleAnimation());
  timeSinceAttack = 0.0f;
  mode = DrawMode();
  return 1;
}

void HeavyCreature::FireLaunchers(int32_t) {
  core::PersistentObject* target = nullptr;
  int32_t aimMode = 0;
  if (IsTargetLocked()) {
    target = LockedTarget();
    if (!target) {
      // Locked onto nothing: the pair is not fired but counts, so the burst
      // still ends.
      shotsLeft -= 2;
      return;
    }
    aimMode = 1;
  } else {
    // Without a lock the target stays null and the missiles get only the aim point; the mode is
    // then 2 when awareness is 1 and otherwise 0.
    aimMode = awareness == 1 ? 2 : 0;
  }
  LaunchPair(target, aimMode, GetAimPoint(), 95.0f, 7.5f, 120.0f);
}

void HeavyCreature::LaunchPair(core::PersistentObject* target, int32_t aimMode, const Vec3& aim, float damage,
                               float splashRadius, float speed) {
  ActorWorld& w = GetActorWorld();
  for (int i = 0; i < 2; ++i) {
    const core::Vertex* point = nullptr;
    // Two shots bring the toggle back to where it was, so every pair starts from the same
    // launcher; from the initial value 1 that is the muzzle.
    if (launcherToggle == 1) {
      point = muzzle;
      launcherToggle = 2;
    } else {
      point = secondLauncher;
      launcherToggle = 1;
    }
    HeavyHomingShot s;
    s.look = kHeavyMissileLook;
    s.lookSize = 3.0f;
    s.impactEffect = kHeavyMissileImpact;
    s.impactValue = 10.0f;
    s.trail = kHeavyMissileTrail;
    s.trailSpacing = 2.0f;
    s.target = target;
    if (Forward()) s.facing = Forward()->position;
    s.seekValue = 35.0f;
    s.seekMode = aimMode;
    s.kind = 0;
    s.damage = damage;
    s.splashRadius = splashRadius;
    s.start = PointOr(point, Position());
    s.aim = aim;
    s.speed = speed;
    s.lifetime = 180.0f;
    s.impactSound = 27;
    s.flags = 8;
    gWeapons.homing(this, s);
    w.PlaySound(kLauncherSound, Position());
    // The shot counts whether or not the launch reported success, so a burst ends even when
    // nothing can be fired.
    shotsLeft -= 1;
  }
}

void HeavyCreature::CheckPath(const Vec3& move, const Vec3& newPosition) {
  ActorWorld& w = GetActorWorld();
  Vec3 hit(0.0f, 0.0f, 0.0f);
  // In the air this is the hover height, so the same code keeps a walker on the ground and a
  // hovering creature above it: over ground at 2 with a hover height of 21, the position is set to
  // 23.
  const float keep = GetHalfHeight(0);
  const Vec3 below(newPosition.x, newPosition.y, newPosition.z - 1.0f - keep);
  if (TraceLine(newPosition, below, &hit)) {
    w.Translate(this, Sub(Vec3(hit.x, hit.y, hit.z + keep), Position()));
    return;
  }
  // Over a gap the hovering creature makes its move as given, with no height correction, until a
  // later probe finds ground again.
  if (airborne) {
    w.Translate(this, move);
    return;
  }
  // On foot over an edge: find the place again and stand on what lies below.
  RelocateRouteNode();
  const Vec3 p = Position();
  const Vec3 deep(p.x, p.y, p.z - kHeavyGroundSearch);
  if (TraceLine(p, deep, &hit)) {
    // The field is read directly because a creature on foot stands at its plain half-height. The
    // move itself is not made: the creature drops straight down from its present position.
    w.Translate(this, Sub(Vec3(hit.x, hit.y, hit.z + halfHeight), p));
    Touchdown();
    SetStates(kAiFree, kAiFree);
    return;
  }
  if (gNoGroundLogsLeft > 0) {
    --gNoGroundLogsLeft;
    core::Log(Channel::kGame, Level::kWarn, "creature %s in zone %s found no ground at (%g, %g, %g)", ClassName(),
              zoneName.ToString(), p.x, p.y, p.z);
  }
  gibFlag = 1;
  // Die is virtual, so the second form leaves its own debris here.
  Die(0);
}

void HeavyCreature::Die(int32_t) {
  core::TraceScope trace("HeavyCreature::Die");
  PlayDeathEffects(*this, HeavyDeath(kHeavyDebrisMaterial));
}

// ---------------------------------------------------------------- second form

HeavyCreatureB::HeavyCreatureB() {
  // The base constructor has already drawn a mode; this draw replaces it. Values not set here,
  // such as the turn rate, the attack interval and the shots left, stay as the base set them.
  mode = DrawMode();
  hitPoints = 10000.0f;
  SetPartOffset(muzzle, -2.4f, 4.09f, 6.36f);
  stimulusThreshold = 0.005f;
  leashRadius = 1000.0f;
  engageRange = 200.0f;
  thirdPoint = AddPoint(*this, -2.68f, 4.09f, 5.79f);
}

// Unlike the first form, a refused rise switches to mode 2 and returns 0, so the attack begins on
// a later call and is a lob. Mode 1 therefore reaches FireCycle only while hovering.
int HeavyCreatureB::CanAttack(const Vec3& point, float* budget) {
  const float time = budget ? *budget : 0.0f;
  if (mode == 1 && !airborne) {
    if (jumpHeight == 0.0f) {
      if (StartRise(kHeavyRiseSpeed)) {
        RiseStep(time);
      } else {
        // Too low a region or no ground: fight from the ground.
        mode = 2;
      }
      return 0;
    }
    RiseStep(time);
    return 0;
  }
  if (mode == 2 && airborne) {
    descendRequest = 1;
    return 0;
  }
  if (mode != 1 && mode != 2) return 0;
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(GetAttackAnimation());
  EnterAttackState(*this, kAiAttacking);
  return 1;
}

int HeavyCreatureB::FireCycle(int32_t ms) {
  if (mode == 1) {
    if (!UpdateLaunchers(ms)) return 0;
    // One launch takes one shot in this form, so a burst of four needs four launches, each at
    // least 400 ms after the one before.
    if (shotsLeft <= 0) {
      ReloadBurst();
      return 1;
    }
    EnterAttackState(*this, kAiTask);
    return 0;
  }
  if (mode == 2) {
    const Vec3 aim = GetAimPoint();
    float budget = kLobTurnBudget;
    TurnToward(aim, &budget);
    LobCharge();
    // The attack is over after one lob, even when LobCharge found no target and threw nothing.
    return 1;
  }
  return 0;
}

void HeavyCreatureB::FireLaunchers(int32_t) {
  // Counted before anything else, so the burst runs out whatever the launch does.
  shotsLeft -= 1;
  Vec3 target(0.0f, 0.0f, 0.0f);
  // A lock without a target object falls back to the computed aim point here, where the first form
  // and the lob fire nothing.
  Actor* locked = IsTargetLocked() ? LockedTarget() : nullptr;
  if (locked) {
    target = locked->Position();
  } else {
    ComputeAimPoint(&target);
  }
  const Vec3 p = Position();
  const Vec3 direction = Unit(Sub(target, p));
  HeavyScaledShot s;
  s.soundPoint = PointOr(thirdPoint, p);
  s.row = 2;
  s.damage = 500.0f;
  s.start = p;
  // The target point lies one unit from the start and serves only to give the direction.
  s.target = Add(p, direction);
  s.speed = 250.0f;
  s.lifetime = 3.0f;
  gWeapons.scaled(this, s);
}

void HeavyCreatureB::LobCharge() {
  ActorWorld& w = GetActorWorld();
  w.PlaySound(kLobSound, Position());
  Vec3 target(0.0f, 0.0f, 0.0f);
  if (IsTargetLocked()) {
    Actor* locked = LockedTarget();
    if (!locked) return;
    target = locked->Position();
  } else {
    ComputeAimPoint(&target);
  }
  HeavyCharge c;
  c.kind = 4;
  c.start = PointOr(muzzle, Position());
  float flight = 0.0f;
  // A target straight above or below has no lob, and the charge is not thrown although its sound
  // has already played.
  if (!ComputeLob(c.start, target, kLobFlightTimePerUnit, kLobHorizontalSpeed, kLobHalfGravity, &c.direction,
                  &c.speed, &flight)) {
    return;
  }
  c.damage = 20.0f;
  c.blastRadius = 5.0f;
  c.look = kHeavyChargeLook;
  c.size = 1.0f;
  c.effect = kHeavyChargeEffect;
  c.strength = 15.0f;
  c.cue = 43;
  c.fragments = 20;
  c.fragmentDamage = 50.0f;
  c.fragmentBlastRadius = 20.0f;
  c.fragmentLook = kHeavyChargeLook;
  c.fragmentSize = 0.5f;
  c.fragmentEffect = kHeavyFragmentEffect;
  c.fragmentStrength = 8.0f;
  c.fragmentCue = 43;
  // A flight of 2 seconds sets the fuse to 2.1, a tenth of a second after the charge comes down.
  c.preFuse = flight * kLobFuseShare;
  gWeapons.charge(this, c);
}

// The flag is never 1 after two attacks running. From 0, the remainders 6 to 9 out of ten set it.
void HeavyCreatureB::ToggleVariant() {
  if (variantFlag == 1) {
    variantFlag = 0;
  } else {
    variantFlag = GetActorWorld().Random() % 10 > 5 ? 1 : 0;
  }
}

int HeavyCreatureB::EndAttack() {
  if (mode == 1) {
    PlayAnimation(3);
  } else if (mode == 2) {
    EnterAttackState(*this, 21);
    PlayAnimation(GetIdleAnimation());
  }
  timeSinceAttack = 0.0f;
  // The new mode is drawn only after the branches above have used the old one to choose the
  // closing animation.
  mode = DrawMode();
  ToggleVariant();
  return 1;
}

void HeavyCreatureB::PackNetUpdate(uint8_t* viewState, int32_t ms) {
  Actor::PackNetUpdate(viewState, ms);
  if (!viewState) return;
  // The base class fills the view state first and this bit is laid over it, leaving the other
  // seven bits alone: 0x05 becomes 0x85 with the flag set and stays 0x05 without it.
  viewState[kVariantFlagByte] = static_cast<uint8_t>((viewState[kVariantFlagByte] & ~kVariantFlagBit) |
                                                     (variantFlag ? kVariantFlagBit : 0));
}

void HeavyCreatureB::Die(int32_t) {
  core::TraceScope trace("HeavyCreatureB::Die");
  PlayDeathEffects(*this, HeavyDeath(kHeavyBDebrisMaterial));
}

}  // namespace game
