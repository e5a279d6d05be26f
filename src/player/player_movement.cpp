// The movement controller's frame: the guards against falling out of the
// world, the region lookup, crouch and stand, heading, integration,
// collision, falling and floor damage, and the weapon and item keys.
#include "player/player_movement.h"

#include <cmath>

#include "player/movement_tuning.h"

namespace player {

namespace {

using T = MovementTuning;
constexpr float kFullTurn = 6.2831853f;

// Damage points from a float amount: the amounts come from speeds and
// timers a stored game may hold at any finite size, and a float beyond the
// int range has no defined conversion. Nothing, a negative amount or NaN
// deals none; the largest deals the most an int holds.
int32_t DamagePoints(float amount) {
  // Written as a negated test because every comparison with NaN is false, so NaN ends up here as
  // well.
  if (!(amount > 0.0f)) return 0;
  // 2147483520 is the largest float below 2^31. The next one up, 2147483648, no longer fits an
  // int32_t.
  if (amount >= 2147483520.0f) return 2147483520;
  return static_cast<int32_t>(amount);
}

// Entry i is the share of a turn response left after i milliseconds: 1 at entry 0, falling
// exponentially. The 101 entries cover the 0 to 100 ms that Update lets a frame last. The table is
// built once, on the first call.
const std::array<float, 101>& TurnResponseTable() {
  static const std::array<float, 101> table = [] {
    std::array<float, 101> t{};
    for (int i = 0; i <= 100; ++i) t[i] = std::exp(-T::kTurnResponse * static_cast<float>(i) / 1000.0f);
    return t;
  }();
  return table;
}

}  // namespace

// Yaw 0 with pitch 0 looks along +y, and a quarter turn of yaw gives (-1, 0, 0). Positive pitch
// looks up. The result has unit length.
void DirectionFromAngles(float yaw, float pitch, core::Vec3* out) {
  const float cp = std::cos(pitch);
  out->x = -std::sin(yaw) * cp;
  out->y = std::cos(yaw) * cp;
  out->z = std::sin(pitch);
}

float PlayerMovement::TurnResponseLeft(int32_t ms) {
  // The clamp keeps the index inside the table for callers that have not limited their time step.
  if (ms < 0) ms = 0;
  if (ms > 100) ms = 100;
  return TurnResponseTable()[ms];
}

PlayerMovement::PlayerMovement(MovementHost* host) : host_(host) {
  TurnResponseTable();
  SetPosition(core::Vec3(0, 0, kStandingHalfHeight));
  SetAngles(0.0f, 0.0f);
  d_.mode = kModeAirborne;
  host_->SetAnimState(1);
  host_->SetAirAnimation(6);
}

PlayerMovement::~PlayerMovement() {
  // Both refs are registered by the address of fields in d_, so they are dropped before d_ goes.
  // These calls need the host, which must outlive the controller.
  SetAimedActor(nullptr);
  SetAutoAimTarget(nullptr);
  if (d_.regionObject) host_->ReleaseRegion(d_.regionObject);
  // A diver removed under water must not leave the host's sounds muffled.
  if (d_.muffled) host_->ResumeSoundEmitters();
}

void PlayerMovement::SetPosition(const core::Vec3& centre) {
  d_.centre = centre;
  d_.feet = core::Vec3(centre.x, centre.y, centre.z - d_.halfHeight);
  d_.head = core::Vec3(centre.x, centre.y, centre.z + d_.halfHeight);
  // The previous centre moves along, so a placement does not look like a distance travelled.
  d_.previousCentre = centre;
}

// The look vector is rebuilt from the stored pitch terms, just as StorePitch rebuilds it from
// flatForward. Yaw and pitch must be changed through these methods, or the cached vectors go
// stale.
void PlayerMovement::StoreYaw(float yaw) {
  d_.yaw = yaw;
  d_.cosYaw = std::cos(yaw);
  d_.sinYaw = std::sin(yaw);
  d_.flatForward = core::Vec3(-d_.sinYaw, d_.cosYaw, 0.0f);
  d_.look = core::Vec3(d_.flatForward.x * d_.cosPitch, d_.flatForward.y * d_.cosPitch, d_.sinPitch);
}

void PlayerMovement::StorePitch(float pitch) {
  d_.pitch = pitch;
  d_.cosPitch = std::cos(pitch);
  d_.sinPitch = std::sin(pitch);
  d_.look = core::Vec3(d_.flatForward.x * d_.cosPitch, d_.flatForward.y * d_.cosPitch, d_.sinPitch);
}

void PlayerMovement::SetYaw(float yaw) { StoreYaw(yaw); }
void PlayerMovement::SetPitch(float pitch) { StorePitch(pitch); }
void PlayerMovement::SetAngles(float yaw, float pitch) {
  // The pitch terms are stored before StoreYaw runs, because it builds the look vector from them.
  d_.cosPitch = std::cos(pitch);
  d_.sinPitch = std::sin(pitch);
  d_.pitch = pitch;
  StoreYaw(yaw);
}

// Goes through SetFloor, unlike ForgetFloor, which clears the fields directly for a floor that may
// no longer exist.
void PlayerMovement::LeaveFloor() { SetFloor(nullptr); }

void PlayerMovement::SetSwimming(int32_t on) {
  if (on) {
    d_.mode = kModeSwimming;
    d_.submersion = 1.0f;
    host_->SetAnimState(2);
    host_->SetSwimAnimation(14);
    LeaveFloor();
  } else {
    d_.mode = kModeAirborne;
    host_->SetAnimState(1);
    d_.jumped = 0;
    host_->SetAirAnimation(6);
    d_.submersion = 0.0f;
  }
}

void PlayerMovement::BecomeAirborne(int32_t jump) {
  d_.mode = kModeAirborne;
  host_->SetAnimState(1);
  d_.jumped = jump;
  if (jump) {
    host_->SetAirAnimation(4);
    // Disarms the jump until Update sees the jump key up, so holding the key gives one jump only.
    d_.jumpArmed = 0;
  } else {
    host_->SetAirAnimation(6);
  }
}

// Shrinks the body towards its feet, which stay put. With half heights of, say, 40 and 24 the drop
// is 16: the centre falls by 16 and the head by 32. ResizeBox takes the full height, hence the
// doubling.
void PlayerMovement::Crouch() {
  const float drop = kStandingHalfHeight - kCrouchedHalfHeight;
  d_.halfHeight = kCrouchedHalfHeight;
  d_.crouched = 1;
  d_.centre.z -= drop;
  d_.head.z -= 2 * drop;
  host_->ResizeBox(d_.centre, 2 * kCrouchedHalfHeight);
}

// The exact reverse of Crouch, growing upwards from the feet. It does not look for room above; the
// caller must have asked CanStand.
void PlayerMovement::Stand() {
  const float rise = kStandingHalfHeight - kCrouchedHalfHeight;
  d_.halfHeight = kStandingHalfHeight;
  d_.crouched = 0;
  d_.centre.z += rise;
  d_.head.z += 2 * rise;
  host_->ResizeBox(d_.centre, 2 * kStandingHalfHeight);
}

void PlayerMovement::SetLifeState(int32_t state) {
  // States outside the range are ignored, and so is a repeat of the current one, which keeps a
  // second call from spawning the debris again.
  if (state < kAlive || state > kGibbed || state == d_.lifeState) return;
  d_.lifeState = state;
  if (state == kAlive) {
    // Revival stands the body up on the feet it had.
    if (d_.halfHeight != kStandingHalfHeight) {
      d_.halfHeight = kStandingHalfHeight;
      d_.centre.z = d_.feet.z + kStandingHalfHeight;
      d_.head.z = d_.feet.z + 2 * kStandingHalfHeight;
    }
    d_.crouched = 0;
    host_->ResizeBox(d_.centre, 2 * kStandingHalfHeight);
    host_->SetAnimState(1);
    host_->SetAirAnimation(7);
    return;
  }
  host_->SetAnimState(3);
  if (state == kGibbed) host_->SpawnDebris(16, 17, d_.centre, kGibSpriteSetName);
}

void PlayerMovement::ForgetWorld() {
  // The old zone's floor gets no message: it may be gone already.
  d_.floor = nullptr;
  d_.onPlatform = 0;
  d_.platform = nullptr;
  SetAimedActor(nullptr);
  SetAutoAimTarget(nullptr);
  // The region belongs to the old zone and is handed back here; clearing the ref afterwards keeps
  // the destructor from releasing it twice.
  if (d_.regionObject) host_->ReleaseRegion(d_.regionObject);
  d_.regionObject = nullptr;
}

void PlayerMovement::ForgetMesh(MeshRef mesh) {
  // Only the mesh being ridden matters; the loss of another one leaves the platform alone.
  if (d_.platform != mesh) return;
  d_.platform = nullptr;
  d_.onPlatform = 0;
}

// Drops the floor without the message a normal departure may send, for the case where its mesh
// owner is gone and the polygon must not be touched.
void PlayerMovement::ForgetFloor() {
  d_.floor = nullptr;
  d_.onPlatform = 0;
  d_.platform = nullptr;
}

void PlayerMovement::Unmuffle() {
  if (!d_.muffled) return;
  // The flag is cleared so that the destructor, or a second call, does not resume the same
  // suspension again.
  d_.muffled = 0;
  host_->ResumeSoundEmitters();
}

void PlayerMovement::Update(int32_t ms, float seconds) {
  // A long frame is cut to 100 ms: one of 250 ms moves the body by a tenth of a second only. This
  // bounds the step for the collision and keeps the turn table index in range.
  if (ms > 100) {
    ms = 100;
    seconds = 0.1f;
  }
  // The negated test also catches NaN. Such a frame still runs every step, but with no time
  // passing.
  if (ms < 0 || !(seconds >= 0.0f)) {
    ms = 0;
    seconds = 0.0f;
  }
  core::PlayerInput& in = d_.input;
  // 1. Falling out of the world: the controls go first, then the body.
  if (d_.centre.z < T::kInputCutHeight) {
    for (int f : {0, 1, 4, 5}) in.flags[f] = 0;
    for (int f = 11; f <= 19; ++f) in.flags[f] = 0;
    in.selection = 0;
  }
  if (d_.centre.z < T::kGibHeight && d_.lifeState != kGibbed) {
    // The state is set before the host is told, so if the avatar's death state calls SetLifeState
    // again, it finds nothing to change.
    SetLifeState(kGibbed);
    host_->OwnerGibbed();
  }
  // 2. Region lookup, about once a second.
  d_.regionTimer -= ms;
  if (d_.regionTimer < 0) {
    // The period is added instead of assigned, so the overshoot is kept: with a period of 1000 and
    // a timer at -16, the next lookup is due in 984 ms.
    d_.regionTimer += kRegionLookupMs;
    RegionRef found = nullptr;
    const RegionRef old = d_.regionObject;
    if (host_->FindRegionAt(d_.centre, &found)) {
      // The old region is released only once a new one was found; a failed lookup keeps the last
      // known region.
      if (old) host_->ReleaseRegion(old);
      d_.regionObject = found;
    }
  }
  // 3. Crouch and stand.
  if (d_.lifeState == kAlive) {
    if (!in.flags[11]) d_.jumpArmed = 1;
    // A low ceiling forces a crouch even without the key. Standing up again needs both the key
    // released and enough room.
    if (!d_.crouched && d_.mode == kModeGround && (in.flags[12] || IsHeadBlocked())) {
      Crouch();
    } else if (d_.crouched && !in.flags[12] && CanStand()) {
      Stand();
    }
  }
  // 4. Heading.
  float newRate = d_.turnRate;
  float yaw = d_.yaw + TurnFromKeys(ms, seconds, d_.turnRate, &newRate) + PlatformTurn();
  // One correction brings the yaw back into a single turn, as long as a frame turns by less than
  // that: 6.4 becomes about 0.117.
  if (yaw > kFullTurn) yaw -= kFullTurn;
  if (yaw < 0.0f) yaw += kFullTurn;
  StoreYaw(yaw);
  d_.turnRate = newRate;
  // 5. Integrate.
  core::Vec3 velocity = d_.velocity;
  core::Vec3 displacement(0, 0, 0);
  if (d_.lifeState != kGibbed) {
    switch (d_.mode) {
      case kModeGround: MoveGround(ms, seconds, &displacement, &velocity); break;
      case kModeAirborne: MoveAirborne(ms, seconds, &displacement, &velocity); break;
      default: MoveSwimming(ms, seconds, &displacement, &velocity); break;
    }
  } else {
    // A gibbed body gets no velocity and no displacement, so it also has no speed to lose in the
    // falling damage below.
    velocity = core::Vec3(0, 0, 0);
  }
  // Taken after integration and before collision, so that the loss measured later is what the
  // impact took, not what gravity or friction did.
  const float speedBefore = velocity.Length();
  const float verticalBefore = velocity.z;
  // 6. Collision.
  ProbeMove(&displacement, d_.centre, &velocity);
  MoveCollisionEntry(&displacement, d_.centre, &velocity);
  // Centre, feet and head are moved by the same displacement, which keeps the body upright and its
  // height unchanged.
  core::Vec3 targets[3] = {d_.centre, d_.feet, d_.head};
  for (core::Vec3& t : targets) t.SetSum(t, displacement);
  CollideMove(ms, seconds, targets, &velocity, speedBefore, verticalBefore);
  // 7. Falling damage.
  const float loss = speedBefore - d_.velocity.Length();
  if (loss > T::kDamageThreshold) {
    // Only the part of the loss above the threshold is charged. Beyond the deadly threshold the
    // forced damage comes on top of this call.
    host_->TakeDamage(DamagePoints((loss - T::kDamageThreshold) * T::kDamageFactor), false);
    if (loss > T::kDeadlyThreshold) host_->TakeDamage(T::kDeadlyDamage, true);
  }
  // 8. Lost below the world: back to the origin.
  if (d_.centre.z < T::kResetHeight) {
    // The centre is set one half height up, which puts the feet at z = 0 whether crouched or
    // standing.
    SetPosition(core::Vec3(0, 0, d_.halfHeight));
    SetAngles(0.0f, 0.0f);
    d_.velocity = core::Vec3(0, 0, 0);
    d_.floor = nullptr;
    d_.turnRate = 0.0f;
    d_.onPlatform = 0;
    if (d_.mode == kModeGround) d_.mode = kModeAirborne;
  }
  // Step 3 tested the headroom before the move, and the body may since have gone under something
  // low.
  if (!d_.crouched && d_.mode == kModeGround && IsHeadBlocked()) Crouch();
  TrackPlatform();
  // 9. Floor damage, the fraction carried to the next frame.
  if (d_.floor) {
    d_.floorDamageTime += seconds;
    const float rate = host_->MaterialDamageRate(d_.floor);
    if (rate > 0.0f) {
      // Whole points are dealt and the rest is carried. At a rate of 10 and frames of 0.016 s each
      // adds 0.16, so six frames deal nothing and the seventh reaches 1.12: one point, with 0.12
      // carried. Without the carry, short frames would never hurt.
      const float amount = rate * d_.floorDamageTime + d_.floorDamageCarry;
      const float whole = std::trunc(amount);
      host_->TakeDamage(DamagePoints(whole), false);
      // An amount past the float range leaves no fraction to carry.
      d_.floorDamageCarry = std::isfinite(amount) ? amount - whole : 0.0f;
      d_.floorDamageTime = 0.0f;
      d_.onDamagingFloor = 1;
    } else {
      d_.floorDamageTime = 0.0f;
      d_.floorDamageCarry = 0.0f;
      d_.onDamagingFloor = 0;
    }
  } else if (d_.onDamagingFloor) {
    // Time off a damaging floor keeps counting until the next landing. After a hop of 0.4 s, a
    // landing on a floor with rate 10 charges about 4 points; a harmless floor discards the time.
    d_.floorDamageTime += seconds;
  }
  // Must come before the weapon keys: a shot fired there may ask for the aimed actor, and this
  // call also lets the auto-aim search run anew.
  UpdateAimRay();
  UpdateWeaponKeys(seconds);
  host_->UpdateInventory(seconds, in.flags[17]);
  if (in.flags[18]) {
    host_->SelectNextItem();
  } else if (in.flags[19]) {
    host_->SelectPreviousItem();
  }
}

void PlayerMovement::UpdateWeaponKeys(float seconds) {
  core::PlayerInput& in = d_.input;
  // One selection per key press: a code that is used disarms the key, and only a later frame with
  // no selection arms it again. Codes 1 to 10 select indices 0 to 9; an unknown code, or none,
  // leaves it armed.
  if (d_.weaponKeyArmed) {
    const int32_t code = in.selection;
    in.selection = 0;
    d_.weaponKeyArmed = 0;
    if (code >= 1 && code <= 10) {
      host_->SelectWeapon(code - 1);
    } else if (code == 100) {
      host_->SelectPreviousWeapon();
    } else if (code == 101) {
      host_->SelectNextWeapon();
    } else {
      d_.weaponKeyArmed = 1;
    }
  } else if (in.selection == 0) {
    d_.weaponKeyArmed = 1;
  }
  if (d_.lifeState != kAlive) {
    // Done before the flags are read below, so a dead avatar cannot fire and a trigger held at
    // death is let go.
    in.flags[13] = 0;
    in.flags[14] = 1;
  }
  if (in.flags[14]) host_->ReleaseTriggerThisFrame();
  host_->SetWeaponHoldFlag(in.flags[15]);
  // Results 1 and 2 choose fire animations 0 and 1; any other value plays none.
  const int32_t r = host_->UpdateFire(seconds, in.flags[13]);
  if (r == 1) host_->PlayFireAnimation(0);
  if (r == 2) host_->PlayFireAnimation(1);
}

void PlayerMovement::SetAimedActor(ObjectRef actor) {
  if (d_.aimedActor != actor) host_->TrackObject(&d_.aimedActor, actor);
}

void PlayerMovement::SetAutoAimTarget(ObjectRef target) {
  if (d_.autoAimTarget != target) host_->TrackObject(&d_.autoAimTarget, target);
}

void PlayerMovement::UpdateAimRay() {
  d_.autoAimDone = 0;
  core::Vec3 origin = d_.centre;
  // The origin is set again because HandPoint may have written to it before failing.
  if (!host_->HandPoint(&origin)) origin = d_.centre;
  core::Vec3 end = origin;
  end.AddScaled(d_.aimDirection, T::kAimRange);
  AimHit hit;
  host_->AimQuery(origin, end, &hit);
  d_.aimOrigin = origin;
  // Cleared first, so a miss, or a hit on something that may not be aimed at, leaves no actor from
  // the last frame.
  SetAimedActor(nullptr);
  if (hit.kind != 0) {
    d_.resultKind = hit.kind;
    if (hit.kind == 2) SetAimedActor(hit.actor);
    core::Vec3 u;
    u.SetDifference(hit.point, origin);
    const float distance = u.Length();
    u.Normalize();
    d_.aimHitPoint = hit.point;
    // The aim point is pulled back along the ray to lie in front of what was struck, and the
    // distance is shortened by the same amount to match.
    d_.aimHitPoint.AddScaled(u, -T::kAimPullBack);
    d_.aimDistance = distance - T::kAimPullBack;
  } else {
    d_.aimDistance = T::kNoAimDistance;
    d_.aimHitPoint = end;
    d_.resultKind = 0;
  }
}

void PlayerMovement::GetAimRay(core::Vec3* origin, core::Vec3* hit, float* distance, int32_t* kind) const {
  *origin = d_.aimOrigin;
  *hit = d_.aimHitPoint;
  *distance = d_.aimDistance;
  *kind = d_.resultKind;
}

namespace {
// The seven probe points of a target, as shares of its half sizes.
constexpr float kAimProbeOffsets[7][3] = {{0, 0, 0},  {0.5f, 0, 0}, {-0.5f, 0, 0}, {0, 0.5f, 0},
                                          {0, -0.5f, 0}, {0, 0, 0.5f}, {0, 0, -0.5f}};
constexpr float kAutoAimConeDegrees = 10.0f;
// Also the starting best score, which is in squared units: 1.44e10 is 120000 squared, so a target
// straight ahead must be nearer than 120000 to be taken.
constexpr float kAutoAimRange = 1.44e10f;
constexpr int kAutoAimInputFlag = 21;

struct AutoAimSearch {
  PlayerMovement* self;
  MovementHost* host;
  const MovementData* d;
  ObjectRef target = nullptr;
  core::Vec3 point{0, 0, 0};
  float best = kAutoAimRange;
};
}  // namespace

void PlayerMovement::ConsiderAutoAimTarget(void* context, const AimCandidate& c) {
  auto* s = static_cast<AutoAimSearch*>(context);
  if (!c.aimable || !c.object) return;
  const core::Vec3 d(c.position.x - s->d->centre.x, c.position.y - s->d->centre.y, c.position.z - s->d->centre.z);
  const float length = d.Length();
  // A target at the centre has no direction to score.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  const core::Vec3& a = s->d->aimDirection;
  // Squared distance times the cosine off the axis: as the weapons always
  // chose, a target further off the axis scores lower.
  const float score = length * length * ((a.x * d.x + a.y * d.y + a.z * d.z) / length);
  // The lowest score wins, and on a tie the candidate visited first stays.
  if (!(score < s->best)) return;
  for (const auto& k : kAimProbeOffsets) {
    const core::Vec3 q(c.position.x + k[0] * c.halfSize.x, c.position.y + k[1] * c.halfSize.y,
                       c.position.z + k[2] * c.halfSize.z);
    AimHit hit;
    s->host->AimQuery(s->d->centre, q, &hit);
    // A probe fails when the ray ends on kind 1 or on another object. One that meets nothing, or
    // the candidate itself, counts as a clear line.
    if (hit.kind == 1) continue;
    if (hit.kind == 2 && hit.object != c.object) continue;
    // The score is taken over only once a probe is clear, so a hidden candidate never displaces a
    // visible one.
    s->target = c.object;
    s->point = q;
    s->best = score;
    return;
  }
}

ObjectRef PlayerMovement::GetAutoAimTarget() {
  // Auto-aim gives way when its input flag is off, when the aim ray already struck an actor, and
  // while zoomed.
  if (!d_.input.flags[kAutoAimInputFlag] || d_.aimedActor || d_.zoom > 0.0f) return nullptr;
  if (d_.autoAimDone == 1) return d_.autoAimTarget;
  // Caches the answer until the next aim ray, including an empty one, so several calls in a frame
  // cost one search.
  d_.autoAimDone = 1;
  SetAutoAimTarget(nullptr);
  AutoAimSearch s{this, host_, &d_};
  host_->ForEachInAimCone(kAutoAimConeDegrees, d_.aimOrigin, d_.aimDirection, kAutoAimRange, &s,
                          &PlayerMovement::ConsiderAutoAimTarget);
  // Stored through the tracked field and not just returned, so the host can follow the object's
  // lifetime. autoAimPoint keeps its old value without a target and means something only beside
  // one.
  SetAutoAimTarget(s.target);
  if (s.target) d_.autoAimPoint = s.point;
  return d_.autoAimTarget;
}

}  // namespace player
