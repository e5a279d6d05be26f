// Movement collision and contact: the probe segments against the world, the
// collision entry, the contact step of each mode (floors, landing, water),
// the use action, the stand tests, the body pitch, moving platforms, push
// surfaces, impulses and pushes.
#include <algorithm>
#include <cmath>

#include "player/movement_tuning.h"
#include "world/class_ids.h"
#include "player/player_movement.h"

namespace player {

namespace {

using T = MovementTuning;
using core::Vec3;

Vec3 Scaled(const Vec3& v, float s) { return Vec3(v.x * s, v.y * s, v.z * s); }
Vec3 Diff(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Sum(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
// Takes out of v its part along n, which is exact only when n has unit length. For v (3, 0, -4)
// and n (0, 0, 1), k is -4 and (3, 0, 0) is left.
Vec3 WithoutAlong(const Vec3& v, const Vec3& n) {
  const float k = v.Dot(n);
  return Vec3(v.x - n.x * k, v.y - n.y * k, v.z - n.z * k);
}
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Read by SetFloor and raised only for the duration of SettleOnFloor. It is one flag for every
// controller in the process, so it has to be lowered again before SettleOnFloor returns.
bool suppressFloorMessages = false;

}  // namespace

// Moves the body by sliding it along what it meets. On return the displacement holds the move that
// was achieved and the velocity has lost its part along the met normals; the result is 1 if any
// probe hit. Each pass casts seven rays: four corners, one ahead, one at the top and one from the
// centre.
int32_t PlayerMovement::ProbeMove(Vec3* displacement, const Vec3& centre, Vec3* velocity) {
  Vec3 s = centre;
  const Vec3 flat(displacement->x, displacement->y, 0.0f);
  // The heading aims the forward probe. A move with almost no horizontal part takes the direction
  // travelled since the last moving centre instead, and (1, 0, 0) when there is none, so h is
  // never a zero vector.
  Vec3 h(1, 0, 0);
  if (flat.Dot(flat) > T::kHeadingThreshold) {
    h = flat;
    h.Normalize();
    d_.lastMovingCentre = centre;
  } else {
    const Vec3 since(centre.x - d_.lastMovingCentre.x, centre.y - d_.lastMovingCentre.y, 0.0f);
    if (since.Dot(since) > T::kHeadingThreshold) {
      h = since;
      h.Normalize();
    }
  }
  if (displacement->Length() <= T::kSmall) {
    *displacement = Vec3(0, 0, 0);
    return 0;
  }
  const float w = d_.halfWidth;
  constexpr float kDiag = 0.7071f;
  const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  int32_t anyHit = 0;
  Vec3 r = *displacement;
  // Each pass advances s and leaves in r the part of the wish still to be tried along the surface.
  // Whatever is left after ten passes is dropped, which bounds the work in tight corners.
  for (int pass = 0; pass < 10 && r.Length() >= T::kSmall; ++pass) {
    const Vec3 target = Sum(s, r);
    bool met = false;
    Vec3 metNormal(0, 0, 1);
    // A hit shortens r at once, so later probes of the same pass test the corrected move. The
    // normal of the last hit is the one used for sliding.
    for (int probe = 0; probe < 7; ++probe) {
      Vec3 start;
      Vec3 dir;
      float push;
      Vec3 traceFrom;
      if (probe < 4) {
        start = Vec3(s.x + signs[probe][0] * w, s.y + signs[probe][1] * w, s.z);
        dir = Vec3(signs[probe][0] * kDiag, signs[probe][1] * kDiag, 0.0f);
        push = T::kCornerPushOff;
        traceFrom = start;
      } else if (probe == 4) {
        start = Sum(s, Scaled(h, w));
        dir = h;
        push = w - T::kWallMargin;
        // The ray starts at the centre although it ends ahead of the leading edge, so a wall
        // already between the two is still found. The push then leaves the centre w minus the wall
        // margin away from it.
        traceFrom = s;
      } else if (probe == 5) {
        start = Vec3(s.x, s.y, s.z + d_.halfHeight - T::kTopMargin);
        dir = Vec3(0, 0, 1);
        push = 0.0f;
        traceFrom = start;
      } else {
        start = s;
        // With a zero direction the facing test below sees a dot product of 0 whatever the normal,
        // so this ray does not sort surfaces by facing.
        dir = Vec3(0, 0, 0);
        push = w - T::kWallMargin;
        traceFrom = start;
      }
      SurfaceHit hit;
      if (!host_->Trace(traceFrom, Sum(start, r), 0, true, &hit)) continue;
      // Skips surfaces that face the same way as the probe points. A floor normal (0, 0, 1)
      // against a horizontal corner direction gives 0 and still counts.
      if (!(hit.normal.Dot(dir) < T::kSmall)) continue;
      // The offset is measured from the ray's own start, so it can be applied to the centre
      // unchanged even when a corner made the hit.
      r = Sum(Diff(hit.point, traceFrom), Scaled(hit.normal, push));
      met = true;
      metNormal = hit.normal;
      anyHit = 1;
    }
    const Vec3 reached = Sum(s, r);
    s = reached;
    if (!met) break;
    // Only the unreached part of the wish slides on. With (3, 4, 0) left and a wall normal of (-1,
    // 0, 0), the dot product is -3 and (0, 4, 0) remains for the next pass.
    r = WithoutAlong(Diff(target, reached), metNormal);
    *velocity = WithoutAlong(*velocity, metNormal);
  }
  *displacement = Diff(s, centre);
  return anyHit;
}

int32_t PlayerMovement::MoveCollisionEntry(Vec3* displacement, const Vec3& centre, Vec3* velocity) {
  return host_->MoveCollide(displacement, centre, velocity);
}

// The mode's step corrects the targets and the velocity first, and only then are they stored.
// UpdateSubmersion and UseProbes read the stored values, so they have to come after.
void PlayerMovement::CollideMove(int32_t ms, float seconds, Vec3 targets[3], Vec3* velocity, float speedBefore,
                                 float verticalSpeedBefore) {
  (void)speedBefore;
  switch (d_.mode) {
    case kModeGround: CollideGround(ms, seconds, targets, velocity); break;
    case kModeAirborne: CollideAirborne(ms, seconds, targets, velocity, verticalSpeedBefore); break;
    default: CollideSwimming(targets, velocity); break;
  }
  d_.velocity = *velocity;
  d_.centre = targets[0];
  d_.feet = targets[1];
  d_.head = targets[2];
  UpdateSubmersion();
  UseProbes();
}

// Changes heights only. With a half height of 30 and a hit at 100, the feet go to 100, the centre
// to 130 and the head to 160.
void PlayerMovement::PutOnHit(Vec3 targets[3], float hitZ) const {
  targets[1].z = hitZ;
  targets[0].z = hitZ + d_.halfHeight;
  targets[2].z = targets[0].z + d_.halfHeight;
}

// Messages go out only on a change: the old floor hears that it was left before the new one hears
// that it is stood on. A null floor sends just the first.
void PlayerMovement::SetFloor(SurfaceRef floor) {
  if (floor == d_.floor) return;
  if (!suppressFloorMessages) {
    if (d_.floor) host_->SendSurfaceMessage(d_.floor, 1);
    if (floor) host_->SendSurfaceMessage(floor, 0);
  }
  d_.floor = floor;
}

void PlayerMovement::CollideGround(int32_t ms, float seconds, Vec3 targets[3], Vec3* velocity) {
  (void)ms;
  if (d_.lifeState == kGibbed) return;
  SurfaceHit hit;
  // The ray reaches one unit below the feet, so a small drop in the floor keeps the player
  // grounded instead of starting a fall.
  const Vec3 down(targets[0].x, targets[0].y, targets[0].z - (d_.halfHeight + 1.0f));
  if (host_->Trace(targets[0], down, 0, true, &hit)) {
    PutOnHit(targets, hit.point.z);
    *velocity = WithoutAlong(*velocity, hit.normal);
    // A surface that is too steep or marked as no floor fails here after it has already set the
    // height and trimmed the velocity; control then goes on to the airborne switch below.
    if (hit.normal.z > T::kMinFloorNormal && hit.material != kMaterialNoFloor) {
      floorNormal_ = hit.normal;
      SetFloor(hit.surface);
      float g = d_.remotePitchFlag ? d_.remotePitch : d_.pitch;
      if (d_.input.flags[20]) g = SlopePitch(g, targets);
      StorePitch(SmoothPitch(g, seconds));
      if (d_.lifeState == kAlive) {
        const core::PlayerInput& in = d_.input;
        host_->SetAnimState(0);
        // Opposite keys cancel each other, so holding both leaves the choice to the side keys or
        // the standing animation. Crouching outranks flag 10.
        const bool fwd = in.flags[0] && !in.flags[1];
        const bool back = in.flags[1] && !in.flags[0];
        int32_t anim;
        int32_t direction = 0;
        if (fwd) {
          anim = d_.crouched ? 13 : (in.flags[10] ? 11 : 10);
        } else if (back) {
          anim = d_.crouched ? 13 : 10;
          direction = 1;
        } else if (in.flags[4] || in.flags[5]) {
          anim = d_.crouched ? 13 : 10;
        } else {
          anim = d_.crouched ? 12 : 9;
        }
        host_->SetGroundAnimation(anim, direction);
      }
      return;
    }
  }
  LeaveFloor();
  d_.mode = kModeAirborne;
  host_->SetAnimState(1);
  // Marks a fall, not a jump. CollideAirborne then neither cuts upward speed when the jump key is
  // up nor refuses a landing while the player is still rising.
  d_.jumped = 0;
  host_->SetAirAnimation(6);
}

void PlayerMovement::CollideAirborne(int32_t ms, float seconds, Vec3 targets[3], Vec3* velocity,
                                     float verticalSpeedBefore) {
  (void)ms;
  (void)seconds;
  // Letting go of the jump key ends the rise of a jump at once, so the length of the press sets
  // its height.
  if (velocity->z > 0.0f && d_.jumped && !d_.input.flags[11]) velocity->z = 0.0f;
  SurfaceHit hit;
  if (host_->Trace(targets[0], targets[1], 0, true, &hit)) {
    PutOnHit(targets, hit.point.z);
    // A jump still on its way up is lifted onto the surface it touches but keeps its speed and
    // stays airborne; otherwise it could land again right after take-off.
    if (!(velocity->z > 0.0f && d_.jumped)) {
      if (hit.normal.z > T::kMinFloorNormal && hit.material != kMaterialNoFloor) {
        d_.mode = kModeGround;
        host_->SetAnimState(0);
        floorNormal_ = hit.normal;
        SetFloor(hit.surface);
        // The fall speed handed in is used because the trims above may have changed the current
        // one. Downward is negative, so the tests run from the hardest landing to the softest, and
        // a speed such as -0.5 makes no sound.
        const float u = verticalSpeedBefore;
        if (u < T::kMediumLandingSpeed) host_->SetGroundAnimation(8, 0);
        if (u < T::kHardLandingSpeed) {
          host_->PlaySoundAt(kSoundLandHard, d_.centre);
        } else if (u < T::kMediumLandingSpeed) {
          host_->PlaySoundAt(kSoundLandMedium, d_.centre);
        } else if (u < -1.0f) {
          host_->PlaySoundAt(kSoundLandSoft, d_.centre);
        }
        *velocity = WithoutAlong(*velocity, hit.normal);
        return;
      }
      *velocity = WithoutAlong(*velocity, hit.normal);
    }
  }
  // The stored velocity is still the one from before this step, so the test is true just when the
  // rise turns into a fall.
  if (velocity->z <= 0.0f && d_.velocity.z > 0.0f) host_->SetAirAnimation(6);
}

void PlayerMovement::CollideSwimming(Vec3 targets[3], Vec3* velocity) {
  SurfaceHit hit;
  if (host_->Trace(targets[0], targets[1], 0, true, &hit)) {
    PutOnHit(targets, hit.point.z);
    *velocity = WithoutAlong(*velocity, hit.normal);
  }
}

// Uses two traces that also report water. The path of the centre shows whether a water surface was
// crossed, and the line from head to feet shows whether one cuts the body. The second decides when
// it hits something; otherwise the first does.
void PlayerMovement::UpdateSubmersion() {
  // Without a crossing the earlier state stands, which keeps a fully submerged player swimming
  // when no surface is near.
  bool in = d_.mode == kModeSwimming;
  SurfaceHit hit;
  if (host_->Trace(d_.previousCentre, d_.centre, 1, true, &hit) && hit.material == kMaterialWater) {
    in = hit.normal.z >= 0.0f;
  }
  d_.previousCentre = d_.centre;
  if (host_->Trace(d_.head, d_.feet, 1, true, &hit)) {
    if (hit.material == kMaterialWater) {
      // The share of the body below the water line: with the feet at 0, a half height of 30 and
      // the surface at 45, it is 45 / 60 = 0.75.
      d_.submersion = (hit.point.z - d_.feet.z) / (2 * d_.halfHeight);
      // The limit for swimming is the same constant that slows crouched movement, so changing one
      // changes the other. At or below it a swimmer becomes airborne, while a grounded player
      // keeps the mode and wades.
      if (d_.submersion > T::kCrouchFactor) {
        if (d_.velocity.z < T::kSplashSpeed) host_->PlaySoundAt(kSoundSplash, d_.centre);
        d_.mode = kModeSwimming;
        host_->SetAnimState(2);
        host_->SetSwimAnimation(14);
        SetFloor(nullptr);
      } else if (d_.mode == kModeSwimming) {
        d_.mode = kModeAirborne;
        host_->SetAnimState(1);
        d_.jumped = 0;
        host_->SetAirAnimation(6);
      }
    } else {
      // Something other than water was met first, so no water line can be measured and the current
      // mode stands in for the depth.
      d_.submersion = d_.mode == kModeSwimming ? 1.0f : 0.0f;
    }
  } else if (in) {
    if (d_.mode != kModeSwimming && d_.velocity.z < T::kSplashSpeed) host_->PlaySoundAt(kSoundSplash, d_.centre);
    d_.mode = kModeSwimming;
    d_.submersion = 1.0f;
    host_->SetAnimState(2);
    host_->SetSwimAnimation(14);
    LeaveFloor();
  } else {
    d_.submersion = 0.0f;
  }
  // The muffled flag pairs each suspend with one resume, however many steps the player stays
  // under. Only full submersion muffles.
  if (d_.mode == kModeSwimming && d_.submersion >= 1.0f) {
    if (!d_.muffled) {
      host_->SuspendSoundEmitters();
      d_.muffled = 1;
    }
  } else if (d_.muffled) {
    host_->ResumeSoundEmitters();
    d_.muffled = 0;
  }
}

bool PlayerMovement::TryUse(const Vec3& start, const Vec3& end) {
  SurfaceHit hit;
  if (!host_->Trace(start, end, 1, true, &hit) || hit.classId != world::kTriggerPolygonClassId) return false;
  host_->SendSurfaceMessage(hit.surface, 2);
  return true;
}

// Casts up to five parallel rays and stops at the first that finds a trigger polygon, so one call
// sends at most one use message.
void PlayerMovement::UseProbes() {
  if (!d_.input.flags[16]) return;
  const Vec3& f = d_.flatForward;
  const Vec3 reach = Scaled(f, d_.useReach);
  const float w = d_.halfWidth;
  Vec3 p = d_.centre;
  if (TryUse(p, Sum(p, reach))) return;
  p = Vec3(d_.centre.x, d_.centre.y, d_.centre.z + 1.0f);
  if (TryUse(p, Sum(p, reach))) return;
  // The drop is taken from the point raised by one unit, so this ray runs the drop less one below
  // the centre.
  p.z -= T::kLowProbeDrop;
  if (TryUse(p, Sum(p, reach))) return;
  p = Sum(d_.centre, Vec3(-f.y * w, f.x * w, 0.0f));
  if (TryUse(p, Sum(p, reach))) return;
  p = Sum(d_.centre, Vec3(f.y * w, -f.x * w, 0.0f));
  TryUse(p, Sum(p, reach));
}

bool PlayerMovement::CanStand() {
  SurfaceHit hit;
  const Vec3 up(d_.centre.x, d_.centre.y, d_.centre.z + T::kStandClearance);
  return !host_->Trace(d_.centre, up, 0, true, &hit);
}

bool PlayerMovement::IsHeadBlocked() {
  SurfaceHit hit;
  const Vec3 up(d_.centre.x, d_.centre.y, d_.centre.z + T::kHeadClearance);
  return host_->Trace(d_.centre, up, 0, true, &hit);
}

// Starts from the forward direction laid into the floor's plane and replaces it by the line from
// the feet to a second ground point, if the way there is free and the ground there is flat enough.
// The second point follows steps and ramps that the floor normal alone does not show.
float PlayerMovement::SlopePitch(float g, const Vec3 targets[3]) {
  (void)g;
  Vec3 a = WithoutAlong(d_.flatForward, floorNormal_);
  a.Normalize();
  const Vec3 q = Diff(targets[0], Scaled(a, T::kSlopeProbeDistance));
  SurfaceHit hit;
  if (d_.lifeState == kAlive && !host_->Trace(targets[0], q, 0, true, &hit)) {
    const Vec3 below(q.x, q.y, q.z - T::kSlopeProbeDrop);
    if (host_->Trace(q, below, 0, true, &hit) && hit.normal.z > T::kCrouchFactor) {
      a = Diff(hit.point, targets[1]);
      a.Normalize();
    }
  }
  // Rounding can leave the component slightly outside -1 to 1, where the arc sine has no value.
  return std::asin(std::clamp(a.z, -1.0f, 1.0f));
}

// Averages the pitch over a sliding time window. The history holds three pairs of value and
// duration, newest first, and the last average in the seventh slot. A repeated target only
// lengthens the newest pair.
float PlayerMovement::SmoothPitch(float target, float seconds) {
  std::array<float, 7>& h = d_.pitchHistory;
  if (target != h[0]) {
    h[4] = h[2];
    h[5] = h[3];
    h[2] = h[0];
    h[3] = h[1];
    h[0] = target;
    h[1] = seconds;
  } else {
    h[1] += seconds;
  }
  const float window = d_.pitchWindow;
  if (!(window > 0.0f) || h[1] > window) return target;
  float left = window;
  float sum = 0.0f;
  for (int i = 0; i < 3 && left > 0.0f; ++i) {
    const float part = std::min(std::max(h[2 * i + 1], 0.0f), left);
    sum += h[2 * i] * part;
    left -= part;
  }
  // Window time the three pairs do not cover counts with the previous average. For a window of
  // 0.2, pairs of 10 for 0.05 and 0 for 0.1, and a last average of 4, the sum is 0.5 + 0 + 0.2 and
  // the result 3.5.
  sum += h[6] * left;
  h[6] = sum / window;
  return h[6];
}

// Stores the feet and a point one step ahead in both world and mesh coordinates. CarriedMotion and
// PlatformTurn later map the mesh points back to the world and take the difference as the
// platform's motion.
void PlayerMovement::TrackPlatform() {
  MeshRef mesh = nullptr;
  if (d_.floor && host_->FloorMesh(d_.floor, &mesh) && mesh) {
    d_.onPlatform = 1;
    d_.platform = mesh;
    d_.platformWorldA = d_.feet;
    d_.platformWorldB = Sum(d_.feet, d_.flatForward);
    if (!host_->MeshWorldToLocal(mesh, d_.platformWorldA, &d_.platformLocalA) ||
        !host_->MeshWorldToLocal(mesh, d_.platformWorldB, &d_.platformLocalB)) {
      d_.onPlatform = 0;
      d_.platform = nullptr;
    }
    return;
  }
  d_.onPlatform = 0;
}

// Overwrites the displacement, so the integrators call it before adding their own steps. The
// velocity is left alone: the platform's speed is not passed on to the player here.
void PlayerMovement::CarriedMotion(float seconds, Vec3* displacement, const Vec3& velocity) {
  (void)velocity;
  *displacement = Vec3(0, 0, 0);
  if (d_.centre.z < T::kGravityFloor) return;
  if (d_.onPlatform) {
    Vec3 now;
    if (!d_.platform || !host_->MeshLocalToWorld(d_.platform, d_.platformLocalA, &now)) return;
    const Vec3 carried = Diff(now, d_.platformWorldA);
    if (Finite(carried)) *displacement = Sum(*displacement, carried);
  }
  PushSurfaceHit push;
  const Vec3 down(d_.centre.x, d_.centre.y, d_.centre.z - T::kPushSurfaceReach);
  if (host_->TracePushSurface(d_.centre, down, &push) && d_.centre.z - push.point.z <= push.height &&
      Finite(push.pushVelocity)) {
    displacement->AddScaled(push.pushVelocity, seconds);
  }
}

float PlayerMovement::PlatformTurn() {
  if (!d_.onPlatform || !d_.platform) return 0.0f;
  Vec3 a;
  Vec3 b;
  if (!host_->MeshLocalToWorld(d_.platform, d_.platformLocalA, &a) ||
      !host_->MeshLocalToWorld(d_.platform, d_.platformLocalB, &b)) {
    return 0.0f;
  }
  Vec3 t = Diff(b, a);
  t.z = 0.0f;
  const float tl = t.Length();
  if (!(tl >= T::kSmall)) return 0.0f;
  t = Scaled(t, 1.0f / tl);
  // The turn from the old heading o to t, from their cross and dot products
  // on the floor plane: both scale alike with o's length. Far from the
  // world's origin the difference of two world points one unit apart is not
  // of unit length (each coordinate is rounded to the float steps there), and
  // the arc cosine of that raw dot product clamped a platform's small turns
  // per frame to nothing.
  const Vec3 o = Diff(d_.platformWorldB, d_.platformWorldA);
  // Positive means counterclockwise seen from above. From (1, 0) to (0, 1) the cross product is 1
  // and the dot product 0, a turn of plus a quarter circle.
  const float cross = o.x * t.y - o.y * t.x;
  const float turn = std::atan2(std::fabs(cross), o.x * t.x + o.y * t.y);
  return cross <= 0.0f ? -turn : turn;
}

// Without a positive mass the impulse is added as it is. With one it sets a floor for the speed on
// each axis, so repeated hits do not pile up: a push of 5 turns 3 or -2 into 5 and leaves 8 alone.
void PlayerMovement::AddImpulse(const Vec3& impulse, float mass) {
  if (!Finite(impulse) || !std::isfinite(mass)) return;
  if (mass <= 0.0f) {
    d_.velocity = Sum(d_.velocity, impulse);
    return;
  }
  const Vec3 dv = Scaled(impulse, 1.0f / mass);
  if (!Finite(dv)) return;
  float* v[3] = {&d_.velocity.x, &d_.velocity.y, &d_.velocity.z};
  const float p[3] = {dv.x, dv.y, dv.z};
  for (int i = 0; i < 3; ++i) {
    if ((p[i] > 0.0f && p[i] > *v[i]) || (p[i] < 0.0f && p[i] < *v[i])) *v[i] = p[i];
  }
}

// Returns the share of the push that was carried out, from which the pusher can tell how far the
// player gave way. The collision works on a copy of the velocity, so the player's own stays as it
// was.
float PlayerMovement::PushBy(const Vec3& delta, ObjectRef pusher) {
  const float length = delta.Length();
  if (!Finite(delta) || length == 0.0f) return 1.0f;
  Vec3 moved = delta;
  Vec3 velocity = d_.velocity;
  host_->MoveCollide(&moved, d_.centre, &velocity);
  if (!Finite(moved)) return 0.0f;
  d_.centre = Sum(d_.centre, moved);
  d_.feet = Sum(d_.feet, moved);
  d_.head = Sum(d_.head, moved);
  host_->SetOwnerPosition(d_.centre);
  // The push has already moved the player along with this platform; staying attached would let
  // CarriedMotion apply the same motion again.
  if (d_.onPlatform && d_.platform && host_->MeshOwner(d_.platform) == pusher) d_.onPlatform = 0;
  return moved.Length() / length;
}

// Runs the ground contact with no time passing to fit the body to the floor. It can also end in
// the airborne mode when no floor is found.
void PlayerMovement::SettleOnFloor(int32_t suppress) {
  if (d_.mode != kModeGround) return;
  suppressFloorMessages = suppress != 0;
  Vec3 targets[3] = {d_.centre, d_.feet, d_.head};
  Vec3 velocity = d_.velocity;
  CollideGround(0, 0.0f, targets, &velocity);
  d_.centre = targets[0];
  d_.feet = targets[1];
  d_.head = targets[2];
  d_.velocity = velocity;
  suppressFloorMessages = false;
}

}  // namespace player
