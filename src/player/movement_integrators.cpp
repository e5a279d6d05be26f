// The movement integrators: the input motion, one integrator per movement
// mode in steps of one millisecond, the forces each mode uses, and the turn
// from the turn keys as the exact integral of its exponential approach.
#include <algorithm>
#include <cmath>

#include "core/overlay.h"
#include "player/movement_tuning.h"
#include "player/player_movement.h"

namespace player {

namespace {

using T = MovementTuning;
using core::Vec3;

Vec3 Scaled(const Vec3& v, float s) { return Vec3(v.x * s, v.y * s, v.z * s); }
Vec3 Sum(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 WithoutAlong(const Vec3& v, const Vec3& n) {
  const float k = v.Dot(n);
  return Vec3(v.x - n.x * k, v.y - n.y * k, v.z - n.z * k);
}
// The exponent applies to the squared speed, so the force grows with the speed to the power of
// twice the exponent plus one.
Vec3 Drag(const Vec3& v, float factor) {
  return Scaled(v, std::pow(v.Dot(v), T::kDragExponent) * factor);
}
float Strength(const core::PlayerInput& in, int i) {
  // The cast keeps the low 16 bits, so a strength is never negative and the direction has to come
  // from the flags.
  return static_cast<float>(static_cast<uint16_t>(in.axes[i])) * T::kStrengthScale;
}
bool AnyMoveKey(const core::PlayerInput& in) {
  return in.flags[0] || in.flags[1] || in.flags[4] || in.flags[5];
}

}  // namespace

// Leaves n untouched when there is no floor. Callers have to test the result, since the stored
// normal may belong to a floor left earlier.
bool PlayerMovement::FloorNormal(Vec3* n) const {
  if (!d_.floor) return false;
  *n = floorNormal_;
  return true;
}

float PlayerMovement::Friction() const { return d_.floor ? host_->MaterialFriction(d_.floor) : 4.0f; }

float PlayerMovement::WalkOrRunLimit() const {
  return d_.input.flags[10] ? d_.runSpeedLimit : d_.walkSpeedLimit;
}

Vec3 PlayerMovement::Gravity() const {
  return d_.centre.z >= T::kGravityFloor ? Vec3(0, 0, T::kGravity) : Vec3(0, 0, 0);
}

void PlayerMovement::InputMotion(const Vec3& forward, Vec3* motion) const {
  *motion = Vec3(0, 0, 0);
  if (d_.lifeState != kAlive) return;
  const core::PlayerInput& in = d_.input;
  const Vec3& f = d_.flatForward;
  const Vec3 side(-f.y, f.x, 0.0f);
  Vec3 m(0, 0, 0);
  if (in.flags[0]) m.AddScaled(forward, Strength(in, 0));
  if (in.flags[1]) m.AddScaled(forward, -Strength(in, 1));
  if (in.flags[5]) m.AddScaled(side, -Strength(in, 5));
  if (in.flags[4]) m.AddScaled(side, Strength(in, 4));
  // Caps only the excess: two full keys at right angles give a length of 1.41 and are cut to 1,
  // while a single key at half strength stays at 0.5.
  if (m.Dot(m) > 1.0f) m.Normalize();
  Vec3 n;
  const float length = m.Length();
  // Tilts the wish into the floor without changing its speed. On a normal of (-0.6, 0, 0.8) the
  // wish (1, 0, 0) gets a height of 0.75 and is scaled back to (0.8, 0, 0.6). With no floor the
  // height of the aim direction survives, which lets a swimmer steer up and down.
  if (FloorNormal(&n) && n.z > T::kSmall && length > T::kSmall) {
    // Along the floor's plane, keeping the length.
    m.z = -(n.x * m.x + n.y * m.y) / n.z;
    m.Normalize();
    m = Scaled(m, length);
  }
  m = Scaled(m, WalkOrRunLimit() * T::kSpeedFactor);
  if (in.flags[12]) m = Scaled(m, T::kCrouchFactor);
  if (d_.centre.z < T::kFadeHeight) {
    m = Scaled(m, (std::max(d_.centre.z, T::kResetHeight) - T::kFadeHeight) * T::kFadeSlope);
  }
  *motion = m;
}

// Splits gravity into a part pressing on the floor and a part along it, and lets friction hold
// back the second. With parts of 8.66 and 5 and a friction of 0.5, the hold is 4.33 and 0.67 still
// pulls downhill; with a friction of 1 the player stands still.
Vec3 PlayerMovement::SlopeGravity(const Vec3& g) const {
  Vec3 n;
  if (!FloorNormal(&n)) return g;
  const float gn = g.Dot(n);
  if (gn >= 0.0f) return g;
  const Vec3 normalPart = Scaled(n, gn);
  const Vec3 t(g.x - normalPart.x, g.y - normalPart.y, g.z - normalPart.z);
  const float tl = t.Length();
  const float hold = Friction() * normalPart.Length();
  if (tl >= T::kSmall && tl > hold) return Scaled(t, (tl - hold) / tl);
  return Vec3(0, 0, 0);
}

// The floor can pass on no more force than friction times the pressing part of gravity. A force
// that lifts off the floor past the threshold is returned whole.
Vec3 PlayerMovement::LimitTraction(const Vec3& f, const Vec3& g) const {
  Vec3 n;
  if (!FloorNormal(&n)) return f;
  if (f.Dot(n) > T::kTractionThreshold) return f;
  Vec3 t = WithoutAlong(f, n);
  const float tl = t.Length();
  if (tl < T::kSmall) return Vec3(0, 0, 0);
  const float limit = Friction() * Scaled(n, g.Dot(n)).Length();
  if (tl > limit) return Scaled(t, limit / tl);
  return t;
}

Vec3 PlayerMovement::GroundDrive(const Vec3& m, const Vec3& v, const Vec3& g, bool jumping) const {
  if (jumping) return m;
  const float vv = v.Dot(v);
  // Moving without a move key brakes in proportion to the speed. This path returns before the
  // traction limit.
  if (vv > T::kRestThreshold && !AnyMoveKey(d_.input)) {
    return Scaled(v, Friction() * T::kBrakingFactor);
  }
  float k = -3.0f;
  const float ml = m.Length();
  if (vv > T::kRestThreshold && ml > T::kRestThreshold) {
    // The cosine between motion and wish is 1 straight ahead and -1 for a reversal, so the damping
    // depends on how sharply the player turns.
    const float c = v.Dot(m) / (std::sqrt(vv) * ml);
    k = T::kTurnDampingBase - c * T::kTurnDampingSlope;
  }
  Vec3 damped = Scaled(v, k);
  Vec3 n;
  if (FloorNormal(&n)) damped = WithoutAlong(damped, n);
  return LimitTraction(Sum(damped, m), g);
}

// When the floor faces the way the player looks, the jump leans along its normal with the sideways
// part removed. In the other cases it goes straight up.
Vec3 PlayerMovement::JumpDirection(const Vec3& n) const {
  const Vec3& f = d_.flatForward;
  if (n.Dot(f) > 0.0f) {
    const Vec3 side(f.y, -f.x, 0.0f);
    Vec3 j = WithoutAlong(n, side);
    if (j.Normalize() > T::kSmall) return j;
  }
  return Vec3(0, 0, 1);
}

void PlayerMovement::MoveGround(int32_t ms, float seconds, Vec3* displacement, Vec3* velocity) {
  // Has to come first, because it overwrites the displacement. It runs even without a floor, where
  // the rest is skipped.
  CarriedMotion(seconds, displacement, *velocity);
  if (!d_.floor) return;
  const Vec3 g = Gravity();
  const core::PlayerInput& in = d_.input;
  const bool jumping = in.flags[11] == 1 && host_->GameVariable(kJumpDisableVariable) != 1 && !d_.crouched &&
                       d_.jumpArmed && !host_->IsPlayingSequence8() && d_.lifeState == kAlive;
  Vec3 a0;
  if (jumping) {
    Vec3 j = Scaled(JumpDirection(floorNormal_), d_.jumpSpeed);
    // Keeps the jump from adding to a rise already under way. With a jump speed of 300 and an
    // upward speed of 100, a push of 300 is cut to 200; at 350 it is cut to 0 and the 350 remains.
    const float excess = j.z + velocity->z - d_.jumpSpeed;
    if (excess > 0.0f) {
      j.z -= excess;
      if (j.z < 0.0f) j.z = 0.0f;
    }
    *velocity = Sum(*velocity, j);
    a0 = g;
  } else {
    a0 = SlopeGravity(g);
  }
  Vec3 m;
  InputMotion(d_.flatForward, &m);
  Vec3 drive = GroundDrive(m, *velocity, g, jumping);
  // The switch changes only how far a velocity carries in one millisecond; the velocity itself
  // grows by the same step either way.
  const float step = core::MovementFactorSwitch() ? T::kStepR : T::kStepQ;
  for (int32_t i = 0; i < ms; ++i) {
    const Vec3 a = Sum(drive, a0);
    displacement->AddScaled(*velocity, step);
    displacement->AddScaled(a, T::kStepP);
    velocity->AddScaled(a, T::kStepQ);
    // The drive depends on the velocity just changed, so it is worked out anew for the next
    // millisecond.
    drive = GroundDrive(m, *velocity, g, jumping);
  }
  if (jumping) {
    LeaveFloor();
    d_.mode = kModeAirborne;
    host_->SetAnimState(1);
    // Lets CollideAirborne know that this rise comes from a jump and may be cut short. Disarming
    // below keeps a held key from starting another until the jump is armed again.
    d_.jumped = 1;
    host_->SetAirAnimation(4);
    d_.jumpArmed = 0;
  }
}

Vec3 PlayerMovement::LimitAirControl(const Vec3& w, const Vec3& v) const {
  Vec3 u(0, 0, 0);
  const float vl = v.NormalizeTo(&u);
  const Vec3 p = Scaled(u, w.Dot(u));
  const float pl = p.Length();
  if (pl < T::kSmall) return w;
  const Vec3 dir = Scaled(p, 1.0f / pl);
  const float limit = WalkOrRunLimit();
  if (pl + vl <= limit) return w;
  const float r = limit - vl;
  if (r < 0.0f) return Vec3(w.x - p.x, w.y - p.y, w.z - p.z);
  return Vec3(w.x - r * dir.x, w.y - r * dir.y, w.z - r * dir.z);
}

void PlayerMovement::MoveAirborne(int32_t ms, float seconds, Vec3* displacement, Vec3* velocity) {
  Vec3 w;
  InputMotion(d_.flatForward, &w);
  auto airControl = [&](const Vec3& v) {
    const float vz = std::fabs(v.z);
    // Control fades in a straight line with vertical speed: at a limit of 400 and a speed of 100
    // three quarters of the factor remain, and nothing from 400 up. A limit of zero is caught
    // here, before the division.
    if (vz >= d_.airControlSpeed || d_.airControlSpeed <= 0.0f) return Vec3(0, 0, 0);
    const float k = (d_.airControlSpeed - vz) * d_.airControlFactor / d_.airControlSpeed;
    Vec3 ac = LimitAirControl(Scaled(w, k), v);
    ac.z = 0.0f;
    return ac;
  };
  const Vec3 g = Gravity();
  Vec3 ac = airControl(*velocity);
  Vec3 dr = Drag(*velocity, T::kAirDragFactor);
  CarriedMotion(seconds, displacement, *velocity);
  const float step = core::MovementFactorSwitch() ? T::kStepR : T::kStepQ;
  for (int32_t i = 0; i < ms; ++i) {
    const Vec3 a = Sum(Sum(dr, g), ac);
    displacement->AddScaled(*velocity, step);
    displacement->AddScaled(a, T::kStepP);
    velocity->AddScaled(a, T::kStepQ);
    ac = airControl(*velocity);
    dr = Drag(*velocity, T::kAirDragFactor);
  }
}

void PlayerMovement::MoveSwimming(int32_t ms, float seconds, Vec3* displacement, Vec3* velocity) {
  const core::PlayerInput& in = d_.input;
  Vec3 w;
  InputMotion(d_.aimDirection, &w);
  w = Scaled(w, T::kSwimFactor);
  const float s = d_.submersion;
  const float th = T::kSurfaceThreshold;
  // Just past the threshold the first branch starts from zero and grows with depth.
  if (w.z > 0.0f) w.z = s > th ? (s - th) * w.z * T::kSurfaceU1 : (s * T::kSurfaceU2 - 1.0f) * w.z;
  if (in.flags[11]) w.z -= s > th ? (s - th) * T::kSurfaceU3 : (s * T::kSurfaceU2 - 1.0f) * T::kSurfaceU4;
  // The jump key counts as movement here, so holding it alone prevents the idle sinking.
  const bool idle = !AnyMoveKey(in) && !in.flags[11];
  Vec3 sink(0, 0, 0);
  const bool sw = core::MovementFactorSwitch();
  if (!sw) {
    if (idle && d_.centre.z >= T::kGravityFloor) sink.z = T::kSinking;
  } else {
    w = Scaled(w, T::kSwitchSwimFactor);
  }
  Vec3 dw = Drag(*velocity, T::kWaterDragFactor);
  CarriedMotion(seconds, displacement, *velocity);
  for (int32_t i = 0; i < ms; ++i) {
    Vec3 a = Sum(Sum(dw, sink), w);
    if (!sw) {
      displacement->AddScaled(*velocity, T::kStepQ);
      displacement->AddScaled(a, T::kStepP);
    } else if (idle) {
      *displacement = Vec3(0, 0, 0);
      *velocity = Vec3(0, 0, 0);
      a = Vec3(0, 0, 0);
    } else {
      displacement->AddScaled(*velocity, T::kStepQ);
      displacement->AddScaled(w, T::kStepP);
    }
    velocity->AddScaled(a, T::kStepQ);
    dw = Drag(*velocity, T::kWaterDragFactor);
  }
}

float PlayerMovement::TurnFromKeys(int32_t ms, float seconds, float oldRate, float* newRate) {
  if (d_.lifeState != kAlive) {
    *newRate = 0.0f;
    return 0.0f;
  }
  core::PlayerInput& in = d_.input;
  // Writes the scaled strengths back into the input, so a second call on the same input would
  // scale them again. The clamp to 65535 matters because Strength reads only 16 bits, and a larger
  // value would wrap round to a small one.
  if (d_.zoom != 0.0f) {
    for (int i : {2, 3}) {
      const float scaled = d_.zoom * static_cast<float>(static_cast<uint16_t>(in.axes[i])) * T::kZoomTurnScale;
      in.axes[i] = std::isfinite(scaled) ? static_cast<int32_t>(std::clamp(scaled, 0.0f, 65535.0f)) : 0;
    }
  }
  const float rate = in.flags[10] ? d_.runTurnRate : d_.walkTurnRate;
  // With both turn keys or neither the target stays 0, and the old rate dies away smoothly instead
  // of stopping.
  float target = 0.0f;
  if (in.flags[2] && !in.flags[3]) target = Strength(in, 2) * rate;
  if (in.flags[3] && !in.flags[2]) target = -(Strength(in, 3) * rate);
  const float k = d_.turnResponse;
  // The share of the gap between old rate and target that is left after the step. From 0 towards
  // 90 with a share of 0.25 the new rate is 67.5; at a response of 10 over 0.1386 seconds the turn
  // is 12.47 - 6.75, about 5.7.
  const float e = TurnResponseLeft(ms);
  *newRate = target + (oldRate - target) * e;
  return target * seconds + (oldRate - target) * (1.0f - e) / k;
}

}  // namespace player
