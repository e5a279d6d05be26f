// Homing projectiles and their launch records: the sub-state cycle on
// Hermite segments, the cone searches with decoys, steering, the blast, the
// records sent to clients and the launchers' spawner.
#include "player/homing_projectile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/random.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "player/explosive.h"
#include "player/weapon_table.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/class_ids.h"
#include "world/collidable_object.h"
#include "world/collision_query.h"
#include "world/collision_services.h"
#include "world/placed_object.h"
#include "world/polygon.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace player {

// Flies shots toward a target or along a given two-part path until a countdown, a lifetime or a
// hit ends them. InitFromShot takes target, mode and seek value from the launch record, LaunchAt
// starts the flight, and Update then looks after lifetime, speed and target before Step moves the
// shot. state_ tells whether the shot flies, is due to explode or is due for removal, while sub_
// selects how Step finds the next point. seek_ has two uses: a distance at which a chase becomes
// an approach, and a countdown in seconds in mode 0 and in the straight flight of mode 2. When
// Step sets kStopping, the next Update explodes the shot and the one after removes it.
IMPLEMENT_PERSISTENT_CLASS(ProjectileLaunch, ShotDesc, kProjectileLaunchClassId);
IMPLEMENT_PERSISTENT_CLASS(HomingProjectile, Projectile, kHomingProjectileClassId);

static_assert(kHomingProjectileClassId == world::kHomingProjectileClassId, "the zones' sending pass tests this id");

using core::Vec3;

namespace {

Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Scale(const Vec3& a, float k) { return Vec3(a.x * k, a.y * k, a.z * k); }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// A vector of no length gives the y axis instead of a division by zero, so callers get a usable
// direction in that case too.
Vec3 Unit(const Vec3& v) {
  const float l = v.Length();
  return l > 0.0f ? Scale(v, 1.0f / l) : Vec3(0, 1, 0);
}
float RandomFraction() { return static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax); }

const world::PlacedObject* AsPlaced(const core::PersistentObject* o) {
  return core::ClassRegistry::IsKindOf(o, world::kPlacedObjectClassId) ? static_cast<const world::PlacedObject*>(o)
                                                                      : nullptr;
}

// Decoys are explosives of kind 3. Callers pass the result of a search straight in, null included,
// so this relies on IsKindOf coping with null.
bool IsDecoy(const core::PersistentObject* o) {
  return core::ClassRegistry::IsKindOf(o, kExplosiveClassId) && static_cast<const Explosive*>(o)->Kind() == 3;
}

// Works on each component alone, so the length changes and callers normalize afterwards. A
// component of 0.9 ends between 0.72 and 1.08; one of 0.1 ends between -0.05 and 0.25 and may
// change sign.
void Wobble(Vec3* d) {
  float* v[3] = {&d->x, &d->y, &d->z};
  for (float* c : v) {
    if (std::fabs(*c) > kWobbleBand) *c *= kWobbleLow + RandomFraction() * (kWobbleHigh - kWobbleLow);
    else *c -= (RandomFraction() * 2.0f - 1.0f) * kWobbleAmount;
  }
}

}  // namespace

// ---------------------------------------------------------------- ProjectileLaunch

void ProjectileLaunch::SetTarget(core::PersistentObject* object, const Vec3& direction, float seek,
                                 int32_t targetMode) {
  targetObject = object;
  aimDirection = direction;
  seekValue = seek;
  mode = targetMode;
}

// Keeps the name pointer without copying the text, so the text must stay valid until InitFromShot
// has copied it into the projectile.
void ProjectileLaunch::SetTrail(const char* name, float spacing, const Vec3* velocity) {
  launchTrailName = name;
  trailSpacing = spacing;
  hasTrail = 1;
  trailVelocity = velocity ? *velocity : Vec3(0, 0, 0);
}

// ---------------------------------------------------------------- HomingProjectile

HomingProjectile::HomingProjectile(int32_t detach) : Projectile(detach) {}

// The registry holds the address of target_, so the field has to be unregistered before its memory
// goes away.
HomingProjectile::~HomingProjectile() { SetTargetObject(nullptr); }

// All changes of target_ go through here to keep the registry in step: the old object is
// unregistered while the field still holds it, and the new one registered after the assignment.
void HomingProjectile::SetTargetObject(core::PersistentObject* target) {
  if (target_ == target) return;
  if (target_) core::UnregisterObjectRefField(&target_, target_);
  target_ = target;
  if (target_) core::RegisterObjectRefField(&target_, target_);
}

void HomingProjectile::InitFromShot(const ShotDesc& shot) {
  Projectile::InitFromShot(shot);
  // The sub-states replace the plain projectile's flight.
  state_ = kHoming;
  travelled_ = 0.0f;
  sub_ = kChase;
  lifeLeft_ = shot.lifetime;
  // Clearing all eight bytes first supplies the terminator, because strncpy writes none when the
  // name fills the seven it may use.
  std::memset(homingTrail_, 0, sizeof homingTrail_);
  if (core::ClassRegistry::IsKindOf(&shot, kProjectileLaunchClassId)) {
    const auto& l = static_cast<const ProjectileLaunch&>(shot);
    SetTargetObject(l.targetObject);
    mode_ = l.mode;
    seek_ = l.seekValue;
    if (l.hasTrail && l.launchTrailName) {
      // Seven characters at most: the description carries a terminator.
      std::strncpy(homingTrail_, l.launchTrailName, sizeof homingTrail_ - 1);
      trailSpacing_[0] = trailSpacing_[1] = l.trailSpacing;
      trailVelocity_ = l.trailVelocity;
    }
  } else {
    SetTargetObject(nullptr);
    mode_ = 0;
    // Mode 0 counts this down, but 1e8 is so large for a float that subtracting a frame's fraction
    // of a second leaves it unchanged. A plain shot therefore does not run out this way.
    seek_ = kNoSeek;
  }
}

bool HomingProjectile::LaunchAt(const ShotDesc& shot, world::Zone* zone) {
  // The copy is a plain ShotDesc, so the extra fields of a ProjectileLaunch do not reach the base
  // launch.
  ShotDesc launch = shot;
  launch.speed = std::fabs(shot.speed);
  // A launch speed of 0 (a guided shot that accelerates from rest) still
  // needs a direction to start along.
  if (launch.speed == 0.0f) launch.speed = kHomingStartSpeed;
  const bool launched = Projectile::LaunchAt(launch, zone);
  // Puts the signed speed back, since the first Update reads the sign. With -150 the base launches
  // at 150 and the shot flies at 150 from the start; with 300 it has to accelerate.
  speed_ = shot.speed;
  if (launched) WriteView();
  return launched;
}

// With an actor as target the base trace is skipped, and the actor is told the flight time
// instead: 600 units away at speed 300 gives 2 seconds. A speed of 0 is excluded because it is the
// divisor.
int32_t HomingProjectile::TraceAhead() {
  if (target_ && core::ClassRegistry::IsKindOf(target_, world::kActorClassId)) {
    Vec3 at;
    if (TargetPoint(&at) && std::fabs(speed_) > 0.0f && GetProjectileServices().stimulateActor) {
      GetProjectileServices().stimulateActor(static_cast<world::CollidableObject*>(target_),
                                             Sub(at, Position()).Length() / std::fabs(speed_));
    }
    return 0;
  }
  return Projectile::TraceAhead();
}

bool HomingProjectile::TargetPoint(Vec3* out) const {
  const world::PlacedObject* p = AsPlaced(target_);
  if (!p) return false;
  *out = p->Position();
  return FiniteVec(*out);
}

bool HomingProjectile::TargetGone() const {
  const world::PlacedObject* p = AsPlaced(target_);
  if (!p) return true;
  // Taken out of the world: in its zone's removed list, or in the lists of
  // objects removed outside a zone and waiting for deletion.
  const core::ObjectList* list = p->List();
  // An object in no list counts as still present; only the removal lists below mark it as gone.
  if (!list) return false;
  world::Zone* zone = p->GetZone();
  return (zone && list == zone->GetRemovedList()) || list == world::RemovedObjectList() ||
         list == core::DefaultObjectList(core::kListPendingDelete);
}

// best_ is both input and output: a candidate must score strictly below it, so callers reset it to
// kNoScore for a fresh search or leave it to carry a limit over. The callback returns 1 on every
// path, accepted or not.
core::PersistentObject* HomingProjectile::Search(float halfAngle, float range, Rule rule) {
  core::PersistentObject* found = nullptr;
  const Vec3 from = Position();
  const Vec3 axis = Unit(ForwardAxis());
  world::BspOwner* tree = world::CollisionZoneWorldBsp(GetZone());
  world::CollidableObject* owner = OwnerObject();
  world::ForEachInCone(halfAngle, from, axis, range, [&](world::CollidableObject* o) -> int32_t {
    if (!o || o == owner) return 1;
    const bool decoy = IsDecoy(o);
    if (rule == Rule::kChase) {
      if (!decoy && !core::ClassRegistry::IsKindOf(o, world::kPlayerAvatarClassId)) return 1;
    } else if (!decoy && (!core::ClassRegistry::IsKindOf(o, world::kActorClassId) ||
                          core::ClassRegistry::IsKindOf(o, kUnchasedActorClassId))) {
      return 1;
    }
    const Vec3 at = o->Position();
    Vec3 hit;
    world::Polygon* polygon = nullptr;
    // Candidates behind world geometry are skipped. Without a tree there is no such test and
    // everything in the cone counts as visible.
    if (tree && tree->Root() && world::TraceBsp(tree->Root(), 1, from, at, &hit, &polygon, 1)) return 1;
    const Vec3 d = Sub(at, from);
    float score = Dot(d, d);
    if (rule == Rule::kActors) {
      const float length = d.Length();
      // The score is kept as d^2 x cos: within the cone it favours a target
      // a little off the axis over one dead ahead at the same distance.
      score *= length > 0.0f ? Dot(axis, d) / length : 1.0f;
    }
    // Scores are squared distances, so a quarter of the score equals half the distance. A decoy
    // 190 units away scores 9025 and beats a player at 100 units with 10000; at 200 units the two
    // tie.
    if (decoy) score *= kDecoyFactor;
    if (score < best_) {
      best_ = score;
      found = o;
    }
    return 1;
  });
  return found;
}

void HomingProjectile::FindTarget() {
  // Dropping the target first also makes the TraceAhead below take the base trace instead of the
  // actor branch.
  SetTargetObject(nullptr);
  best_ = kNoScore;
  if (mode_ == 0) {
    (void)TraceAhead();
    if (seek_ != 0.0f) {
      best_ = kNoScore;
      core::PersistentObject* first = Search(kChaseCone, kChaseRange, Rule::kChase);
      // Only a decoy stays; the best score stays too, so a player must beat
      // the candidate of this search to be taken by the next.
      SetTargetObject(IsDecoy(first) ? first : nullptr);
    }
  }
  // The comparison is exact, so a seek_ that a countdown has begun to lower no longer matches and
  // the wide cone is used.
  const float cone = seek_ == kNarrowSeekValue ? kNarrowCone : kChaseCone;
  const float range = mode_ == 1 ? kActorChaseRange : kChaseRange;
  // If this search finds nothing better, a decoy taken by the first one stays the target.
  if (core::PersistentObject* second = Search(cone, range, mode_ == 1 ? Rule::kActors : Rule::kChase)) {
    SetTargetObject(second);
  }
  (void)TraceAhead();
}

void HomingProjectile::Retarget() {
  // Gives a wait of 0.25 to 0.75 seconds until the next check.
  retarget_ = RandomFraction() * kRetargetScale + kRetargetOffset;
  best_ = kNoScore;
  core::PersistentObject* found = Search(kChaseCone, kChaseRange, Rule::kChase);
  // Only a decoy replaces the target. If a player scores best, the current target is kept, even
  // when a decoy was also in the cone.
  if (IsDecoy(found)) SetTargetObject(found);
  (void)TraceAhead();
}

void HomingProjectile::SetPathToPoint(const Vec3& firstEnd, const Vec3& secondEnd, const Vec3& firstDirection,
                                      const Vec3& secondDirection) {
  // Only the first segment is fitted now. Step fits the second from the stored end and direction
  // when the first runs out, and moves sub_ on to kFollowPath.
  sub_ = kPathGiven;
  secondEnd_ = secondEnd;
  secondDirection_ = secondDirection;
  travelled_ = 0.0f;
  path_.Fit(Position(), ForwardAxis(), firstEnd, firstDirection);
  pathSet_ = true;
}

void HomingProjectile::SetPath(const Vec3& firstEnd, const Vec3& secondEnd, const Vec3& direction) {
  SetPathToPoint(firstEnd, secondEnd, direction, direction);
}

void HomingProjectile::SteerTo(const Vec3& point) { SteerFrom(Position(), ForwardAxis(), point); }

void HomingProjectile::PathEnd(Vec3* point, Vec3* tangent) const {
  if (!pathSet_) {
    *point = Position();
    *tangent = Unit(ForwardAxis());
    return;
  }
  path_.GetPoint(path_.GetLength(), point);
  path_.GetTangent(path_.GetLength(), tangent);
  *tangent = tangent->Length() > 0.0f ? Unit(*tangent) : Unit(ForwardAxis());
}

void HomingProjectile::SteerFrom(const Vec3& position, const Vec3& forward, const Vec3& point) {
  Vec3 d = Sub(point, position);
  const float r = d.Length();
  // Written as a negated comparison so that a NaN distance also stops the shot instead of reaching
  // the division.
  if (!(r >= kSteerMinDistance)) {
    state_ = kStopping;
    return;
  }
  // kSteerLength is 1, so d is now a unit vector, and the shares and drops below are in world
  // units or parts of one.
  d = Scale(d, kSteerLength / r);
  travelled_ = 0.0f;
  if (seek_ == 0.0f) {
    if (r > kSteerWobbleDistance) {
      Wobble(&d);
      d = Unit(d);
    }
    path_.Fit(position, forward, point, d);
    pathSet_ = true;
    return;
  }
  Vec3 end = point;
  // Uses d before it wobbles, so only the arrival direction is random. For a level target 500
  // units ahead the segment ends 450 units ahead and 20 lower.
  if (r > kSteerApproachDistance) {
    // The approach point lies short of the target and below it.
    end = Sub(point, Scale(d, kSteerApproachShare));
    end.z -= kSteerApproachLowering;
    Wobble(&d);
    d = Unit(d);
  } else {
    // Tilts the arrival slightly downward: a level direction (0, 1, 0) becomes about (0, 0.995,
    // -0.1).
    d.z -= kSteerFinalDrop;
    d = Unit(d);
  }
  path_.Fit(position, forward, end, d);
  pathSet_ = true;
}

void HomingProjectile::WriteView() {
  int32_t sequence = 0, frame = 0;
  if (core::NamedNode* n = GetAnimPlayer(); n && core::ClassRegistry::IsKindOf(n, render::kAnimPlayerClassId)) {
    auto* p = static_cast<render::AnimPlayer*>(n);
    sequence = p->GetSequence();
    frame = p->GetFrame();
  }
  const net::ViewStateFields view = net::ViewStateB(Position(), YawAngle(), PitchAngle(), sequence, frame, false);
  if (!net::WriteViewStateRecord(stateRecord_.data(), static_cast<uint32_t>(netId_), view)) {
    net::LogRefusedRecord("homing projectile state");
  }
}

void HomingProjectile::Detonation() {
  if (impactEffectPtr_ && impactEffectPtr_[0]) {
    const Vec3 at = effectAtSet_ ? effectAt_ : Position();
    world::Zone* zone = GetZone();
    const ProjectileServices& s = GetProjectileServices();
    // The first character selects the message: "+" alone sends the standard explosion sized by the
    // splash radius, "+name" an explosion with the name after the sign, and a bare name a simple
    // effect. An empty name sends nothing.
    if (impactEffectPtr_[0] == '+') {
      if (impactEffectPtr_[1] == 0) {
        if (s.sendStandardExplosion) s.sendStandardExplosion(zone, splashRadius_, at);
      } else if (s.sendExplosion) {
        s.sendExplosion(zone, impactValue_, at, impactEffectPtr_ + 1, kDefaultBurstCentre);
      }
    } else if (s.sendEffect) {
      s.sendEffect(zone, impactValue_, at, impactEffectPtr_);
    }
  }
  if (shake_ && GetExplosiveServices().shake) {
    GetExplosiveServices().shake(kHomingShakeStrength, Position(), kHomingShakeRadius);
  }
  state_ = kRemove;
}

bool HomingProjectile::Step(float step) {
  const Vec3 position = Position();
  if (mode_ == 0) {
    // In mode 0 seek_ is the time left in seconds, and it runs in every sub-state.
    seek_ -= step;
    if (seek_ < 0.0f) {
      state_ = kStopping;
      return false;
    }
  }
  if (!target_ && sub_ == kChase) {
    FindTarget();
    if (!target_) sub_ = kStraight;
  }
  const float distance = std::fabs(speed_) * step;
  Vec3 next = position;
  Vec3 tangent = Unit(ForwardAxis());
  Vec3 at;
  // Here seek_ is a distance: with 15, a target 14 units away switches the shot to the approach.
  if (sub_ == kChase && TargetPoint(&at) && Sub(at, position).Length() < seek_) sub_ = kApproach;
  if (sub_ == kApproach) {
    // The approach refits its path from the current position on each step, so only the first
    // stretch of each path is flown and a moving target is followed closely.
    if (TargetPoint(&at)) SteerTo(at);
    if (state_ == kStopping) return false;
    if (path_.GetLength() >= distance && TargetPoint(&at)) {
      path_.GetPoint(distance, &next);
      path_.GetTangent(distance, &tangent);
    } else {
      // The path is shorter than the step, so the shot passes its target and flies straight on.
      // With 8 units of path and a step of 10, the last 2 follow the end tangent.
      sub_ = kStraight;
      seek_ = kLostTargetSeek;
      const float used = std::min(path_.GetLength(), distance);
      path_.GetPoint(used, &next);
      path_.GetTangent(used, &tangent);
      next = Add(next, Scale(Unit(tangent), distance - used));
    }
  } else if (sub_ == kStraight) {
    next = Add(position, Scale(tangent, distance));
    if (mode_ == 2) {
      seek_ -= step;
      if (seek_ <= 0.0f) {
        state_ = kStopping;
        return false;
      }
    }
  } else {
    travelled_ += distance;
    float left = 0.0f;
    bool straight = false;
    for (int resteer = 0;; ++resteer) {
      if (travelled_ <= path_.GetLength()) {
        path_.GetPoint(travelled_, &next);
        path_.GetTangent(travelled_, &tangent);
        break;
      }
      // The part of the step beyond the path's end. With a path of 100, 95 travelled and a step of
      // 12, 7 units are left for the next segment.
      left = travelled_ - path_.GetLength();
      // The next segment starts where this one ends, so the flight goes on
      // without a jump; the cast of the step covers the whole way.
      Vec3 end, endTangent;
      PathEnd(&end, &endTangent);
      // The limit ends the loop when new segments have no length; the shot then leaves the path in
      // a straight line.
      if (sub_ == kChase && resteer < kMaxResteersPerStep && TargetPoint(&at)) {
        SteerFrom(end, endTangent, at);
        if (state_ == kStopping) {
          // At the target: the step ends at the path's end.
          next = end;
          tangent = endTangent;
          break;
        }
        // SteerFrom has reset travelled_ to 0, so the remainder is put in again and the loop
        // places the shot on the new segment.
        travelled_ = left;
        continue;
      }
      if (sub_ == kPathGiven) {
        path_.Fit(end, endTangent, secondEnd_, secondDirection_);
        pathSet_ = true;
        sub_ = kFollowPath;
        travelled_ = left;
        continue;
      }
      straight = true;
      break;
    }
    if (straight) {
      Vec3 end;
      PathEnd(&end, &tangent);
      next = Add(end, Scale(tangent, left));
      // A chase that ends here had no usable target point or spent its re-steers. A finished given
      // path goes over to chasing instead, except in mode 0.
      if (sub_ == kChase || mode_ == 0) {
        sub_ = kStraight;
      } else {
        sub_ = kChase;
        if (target_) Retarget();
        else FindTarget();
      }
    }
  }
  // A broken position is removed without an explosion, before it can reach the cast or the client
  // record.
  if (!FiniteVec(next)) {
    state_ = kRemove;
    return false;
  }
  // The flight to the next point; a hit ends the steps.
  const Vec3 from = Position();
  bool stopped = false;
  if (Cast(from, next) != world::RayQuery::kNothing) {
    // The hit is copied before Impact() runs, so the code below works with this cast's values
    // whatever Impact() does to ray_.
    const int32_t result = ray_.result;
    const world::Polygon* polygon = ray_.hitPolygon;
    const Vec3 hit = ray_.hitPoint;
    const Vec3 normal = ray_.hitNormal;
    Impact();
    if (state_ == kStopping) {
      next = hit;
      // The shot itself stops at the hit point, while the effect goes 1 unit behind the surface,
      // against its normal.
      effectAt_ = result == world::RayQuery::kPolygon ? Sub(hit, Scale(normal, kHomingEffectInset)) : hit;
      effectAtSet_ = true;
      if (result == world::RayQuery::kPolygon && polygon && GetProjectileServices().makeDecal) {
        GetProjectileServices().makeDecal(kind_, hit, polygon);
      }
      stopped = true;
    } else if (state_ == kFlying || state_ == kFlyingOn) {
      // Impact() may leave one of the plain projectile's flight states; a shot that goes on
      // returns to homing and still moves to the full next point.
      state_ = kHoming;
    }
  }
  Translate(Sub(next, Position()));
  WriteView();
  if (tangent.Length() > 0.0f) {
    AimAlong(tangent);
    if (look_) look_->SetOrientation(Unit(tangent), nullptr);
  }
  return !stopped && state_ != kStopping;
}

void HomingProjectile::Update(int32_t, float dt) {
  if (state_ == kRemove) {
    RemoveFromWorld();
    return;
  }
  if (state_ == kStopping) {
    Detonation();
    return;
  }
  // The shot stays hidden until its delay is over, and only the rest of the frame is flown: a
  // delay of 0.03 in a frame of 0.05 leaves 0.02.
  if (delay_ > dt) {
    delay_ -= dt;
    Hide();
    return;
  }
  if (delay_ > 0.0f) {
    dt -= delay_;
    delay_ = 0.0f;
    Show();
  }
  // A lifetime that starts at 0 or below is not counted and so sets no limit.
  if (lifeLeft_ > 0.0f) {
    lifeLeft_ -= dt;
    if (lifeLeft_ <= 0.0f) state_ = kStopping;
  }
  if (!started_) {
    started_ = true;
    // A negative speed means full speed at once. A positive one is the top speed, approached from
    // 20 at 200 per second: with a top of 300 and a first frame of 0.05 the shot starts at 30.
    if (speed_ < 0.0f) {
      topSpeed_ = -speed_;
      speed_ = topSpeed_;
    } else {
      topSpeed_ = speed_;
      speed_ = std::min(topSpeed_, kHomingStartSpeed + kHomingAcceleration * dt);
    }
  } else if (speed_ < topSpeed_) {
    speed_ = std::min(topSpeed_, speed_ + kHomingAcceleration * dt);
  }
  // Catches a lifetime that ran out just above, so the shot explodes in this frame without another
  // step.
  if (state_ == kStopping) {
    Detonation();
    return;
  }
  // Shots on a given path ignore targets until the path is finished.
  if (sub_ != kPathGiven && sub_ != kFollowPath) {
    retarget_ -= dt;
    if (retarget_ <= 0.0f) Retarget();
    if (target_ && TargetGone()) SetTargetObject(nullptr);
    // The approach needs a target point, so it is given up before Step runs. A chase without a
    // target is left alone, because Step then searches for a new one.
    if (!target_ && sub_ != kChase && sub_ != kStraight) {
      sub_ = kStraight;
      seek_ = kLostTargetSeek;
    }
  }
  const Vec3 p = Position();
  // The negated test also removes a shot whose position is NaN.
  if (!(std::fabs(p.x) <= kHomingWorldLimit && std::fabs(p.y) <= kHomingWorldLimit &&
        std::fabs(p.z) <= kHomingWorldLimit)) {
    RemoveFromWorld();
    return;
  }
  const bool given = sub_ == kPathGiven || sub_ == kFollowPath;
  // Each step is cast as a straight line, so a given curve is cut into ten tenths of the frame to
  // follow it more closely. The steps together still cover dt.
  const int steps = given ? kGivenPathSteps : 1;
  const float step = given ? dt * kGivenPathStepFraction : dt;
  for (int i = 0; i < steps; ++i) {
    if (!Step(step)) break;
  }
}

const uint8_t* HomingProjectile::BuildDescription(uint16_t zoneAddress, int* length) {
  // The buffer is shared by all homing projectiles, so the returned bytes hold only until the next
  // call. On a null return the length is not set.
  static uint8_t record[net::kDescribeReplicaBytes];
  if (!Describable("homing projectile")) return nullptr;
  net::ReplicaDescription d;
  d.look = Look();
  if (homingTrail_[0]) {
    d.SetTrailName(homingTrail_);
    d.trailSpacing = trailSpacing_[0];
    d.trailSpacingB = trailSpacing_[1];
    d.trailVelocity = trailVelocity_;
    d.trailFields = true;
  }
  d.lifetime = net::ProjectileLifetimeByte(lifeLeft_);
  int32_t sequence = 0, frame = 0;
  if (core::NamedNode* n = GetAnimPlayer(); n && core::ClassRegistry::IsKindOf(n, render::kAnimPlayerClassId)) {
    auto* p = static_cast<render::AnimPlayer*>(n);
    sequence = p->GetSequence();
    frame = p->GetFrame();
  }
  d.view = net::ViewStateB(Position(), YawAngle(), PitchAngle(), sequence, frame, false);
  if (!net::BuildReplicaDescription(d, static_cast<uint32_t>(netId_), zoneAddress, record)) return nullptr;
  *length = net::kDescribeReplicaBytes;
  return record;
}

}  // namespace player
