// How an actor moves: collision probes, steps within its route node's free
// distance, ground following for walkers, turning at a limited rate, the
// ballistic jump with its landing crush, and the unstick behaviour (AI
// state 3) that sidesteps around what blocks a task's move.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/math_util.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/task.h"

namespace game {

using detail::Add;
using detail::Dot;
using detail::Finite;
using detail::Length;
using detail::LengthXY;
using detail::Scale;
using detail::Sub;

namespace {

// A free distance at or below this means blocked.
constexpr float kFreeEpsilon = 0.01f;
// A step shorter than this (squared) made no progress.
constexpr float kTinyMoveSq = 1e-8f;
// How far below its feet a walker looks for ground before it falls out of
// the world.
constexpr float kDeepGroundProbe = 20.0f;
// Turning: nearer than this horizontally there is no direction to turn to;
// facing within this cosine counts as facing.
constexpr float kMinTurnDistance = 1e-3f;
// A cosine of 0.9995 is an angle of about 1.8 degrees.
constexpr float kFacingCosine = 0.9995f;
// Half the gravity of 32 units/s^2: the jump arc lands at the computed time.
constexpr float kHalfGravity = 16.0f;
// Keep this at twice kHalfGravity, and the 64 in StartJump at twice this value; otherwise the
// computed duration no longer matches the arc that StepJump flies.
constexpr float kGravity = 32.0f;
// Within this distance of its landing point a jumper checks what it lands on.
constexpr float kLandingNearLimit = 8.0f;
// Sidestep tests: a blocker sidestepping our way makes us yield; below the
// second limit a fresh sidestep turns the other way.
constexpr float kYieldLimit = 0.0f;
constexpr float kReverseLimit = kFreeEpsilon;
// Moves with collision of the movement code: probe only, blockers are not
// told.
constexpr int32_t kProbeFlags = static_cast<int32_t>(0x80000001u);
constexpr int32_t kMoveByFlags = 1;
// The program's life allows this many logs of walkers that fell out.
int gFallLogsLeft = 5;

// The first collision of an armed move (one for the program; main thread).
struct Probe {
  // While this is 1, OnHit records contacts; ProbeMove sets and clears it, and OnHit clears it
  // early for a contact that must not be overwritten.
  int armed = 0;
  int hit = 0;
  core::Vec3 normal{0.0f, 0.0f, 0.0f};
  // Set just for an actor that is itself sidestepping; another kind of obstacle leaves it null,
  // and BeginSidestep branches on that.
  Actor* blocker = nullptr;
  int32_t blockerSidestepping = 0;
};
// The result of a probe lasts until the next ProbeMove of whichever actor, so read the normal and
// blocker before probing again.
Probe gProbe;

// Nonzero when the world's move reports a hit or when OnHit recorded one during the call. The
// world gets a copy of the move, so the caller's vector stays as it was.
int ProbeMove(Actor* actor, const core::Vec3& move) {
  gProbe = Probe{};
  gProbe.armed = 1;
  core::Vec3 delta = move;
  const int hit = GetActorWorld().MoveCollide(actor, &delta, kProbeFlags);
  gProbe.armed = 0;
  return hit || gProbe.hit;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// A sidestepping actor or a player avatar ends the recording, so its normal stays. After other
// blockers the probe remains armed, and a later contact in the same move replaces the normal. A
// null blocker records nothing, which leaves the normal at zero.
void Actor::OnHit(world::CollidableObject* blocker, const core::Vec3&, const core::Vec3& normal) {
  if (!gProbe.armed || !blocker) return;
  gProbe.hit = 1;
  gProbe.normal = normal;
  if (core::ClassRegistry::IsKindOf(blocker, kActorClassId)) {
    auto* other = static_cast<Actor*>(blocker);
    gProbe.blockerSidestepping = other->sidestepping;
    if (other->sidestepping == 1) {
      gProbe.blocker = other;
      gProbe.armed = 0;
    }
  } else if (core::ClassRegistry::IsKindOf(blocker, kPropClassId)) {
    gProbe.blockerSidestepping = 0;
  } else if (core::ClassRegistry::IsKindOf(blocker, kPlayerAvatarClassId)) {
    gProbe.blockerSidestepping = 0;
    gProbe.armed = 0;
  } else {
    gProbe.blockerSidestepping = 0;
  }
}

int Actor::MoveBy(const core::Vec3& move) {
  core::Vec3 delta = move;
  return GetActorWorld().MoveCollide(this, &delta, kMoveByFlags);
}

// A distance that is not finite comes back as 0, which callers read as blocked.
float Actor::FreeDistanceAlong(const core::Vec3& direction) {
  if (!routeNode) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: no route node for a step", ClassName());
    return 0.0f;
  }
  const float d = GetActorWorld().FreeDistance(this, RouteNodeTarget(), Position(), direction);
  return std::isfinite(d) ? d : 0.0f;
}

// Prepares a leg for StepAlong without moving the actor: it picks the given direction or its
// opposite and stores how far to go. Returns 1 when a leg is ready and 0 when neither way is open.
int Actor::MoveToward(const core::Vec3& direction) {
  stepDirection = direction;
  if (!routeNode) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: no route node to step in", ClassName());
    stepRemaining = 0.0f;
    return 0;
  }
  stepRemaining = FreeDistanceAlong(stepDirection);
  if (stepRemaining <= kFreeEpsilon) {
    stepDirection = Scale(stepDirection, -1.0f);
    stepRemaining = FreeDistanceAlong(stepDirection);
    if (stepRemaining <= kFreeEpsilon) {
      stepRemaining = 0.0f;
      return 0;
    }
  }
  // A leg is at most two body widths: with the base width of 3, a free distance of 40 is cut to 6.
  const float limit = 2.0f * GetBodyWidth();
  stepRemaining = std::min(stepRemaining, limit);
  if (!ProbeMove(this, stepDirection)) return 1;
  stepDirection = Scale(stepDirection, -1.0f);
  stepRemaining = std::min(FreeDistanceAlong(stepDirection), limit);
  return ProbeMove(this, stepDirection) ? 0 : 1;
}

// Returns 1 when the leg is over (blocked, no progress or used up) and 0 while it goes on. At
// speed 10 and a dt of 0.05 a call covers 0.5, so a leg of 6 takes about 12 calls.
int Actor::StepAlong(float dt) {
  const float step = std::min(GetMoveSpeed() * dt, stepRemaining);
  stepRemaining -= step;
  const core::Vec3 move = Scale(stepDirection, step);
  if (ProbeMove(this, move)) return 1;
  if (Dot(move, move) < kTinyMoveSq) return 1;
  CheckPath(move, Add(Position(), move));
  return stepRemaining <= kFreeEpsilon ? 1 : 0;
}

// Carries out a move that was already probed, fitting the height to the ground. Positions are at
// half height above the feet, hence halfHeight in the traces and in the resting height. The call
// can end in the actor's death.
void Actor::CheckPath(const core::Vec3& move, const core::Vec3& newPosition) {
  ActorWorld& w = GetActorWorld();
  core::Vec3 hit{0.0f, 0.0f, 0.0f};
  // Reaches 1 unit below the feet, so a walker follows slopes and small steps down. With a
  // halfHeight of 3.25 the trace is 4.25 long, and ground at z 0 puts the actor at 3.25.
  const core::Vec3 below(newPosition.x, newPosition.y, newPosition.z - 1.0f - halfHeight);
  if (w.TraceSegment(this, newPosition, below, &hit)) {
    w.Translate(this, Sub(core::Vec3(hit.x, hit.y, hit.z + halfHeight), Position()));
    return;
  }
  // These two modes need no ground and take the move as it is.
  if (movementMode == 1 || movementMode == 2) {
    w.Translate(this, move);
    return;
  }
  const core::Vec3 deep(newPosition.x, newPosition.y, Position().z - kDeepGroundProbe - halfHeight);
  if (w.TraceSegment(this, newPosition, deep, &hit)) {
    w.Translate(this, Sub(core::Vec3(hit.x, hit.y, hit.z + halfHeight), Position()));
    // After a drop the old route node may not contain the new place, so the current behaviour is
    // given up and the node is looked up again.
    SetStates(kAiFree, kAiFree);
    RelocateRouteNode();
    return;
  }
  if (gFallLogsLeft > 0) {
    --gFallLogsLeft;
    const core::Vec3& p = Position();
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s in zone %s found no ground at (%g, %g, %g)",
              ClassName(), zoneName.ToString(), p.x, p.y, p.z);
  }
  gibFlag = 1;
  Die(0);
}

void Actor::RelocateRouteNode() {
  world::OwnedRef ref(GetActorWorld().FindNodeAt(this, Position()));
  if (!ref) {
    const core::Vec3& p = Position();
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: no navigation node at (%g, %g, %g)", ClassName(),
              p.x, p.y, p.z);
    // The previous route node is kept when no node is found here.
    return;
  }
  SetRoute(ref.get());
}

// Tests a square, not a circle: each horizontal axis must be strictly within halfSize, and height
// is ignored.
bool Actor::IsNearXY(const core::Vec3* point, float halfSize) const {
  if (!point) return false;
  const core::Vec3& p = Position();
  return std::fabs(point->x - p.x) < halfSize && std::fabs(point->y - p.y) < halfSize;
}

int Actor::TraceLine(const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) {
  core::Vec3 scratch;
  return GetActorWorld().TraceSegment(this, from, to, hit ? hit : &scratch);
}

// ---------------------------------------------------------------- turning

void Actor::RotateToward(const core::Vec3& point, float* budget) {
  // The budget is time in seconds, and the turn spends it. At the base turnRate of 7 a quarter
  // turn needs 1.571 / 7, about 0.224 s; a budget of 0.05 turns 0.35 radians and is left at 0.
  core::Vec3 v = Sub(point, Position());
  v.z = 0.0f;
  const float len = LengthXY(v);
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(len >= kMinTurnDistance) || !std::isfinite(len)) return;
  const core::Vec3 unit = Scale(v, 1.0f / len);
  // Rounding can push the dot product just past 1, outside the domain of the arc cosine.
  const float c = Clamp(Dot(unit, Forward()->position), -1.0f, 1.0f);
  const float need = core::AcosF(c) / turnRate;
  if (*budget > need) {
    FaceDirection(v);
    *budget -= need;
    return;
  }
  const float angle = *budget * turnRate;
  Yaw(Dot(v, Right()->position) > 0.0f ? -angle : angle);
  *budget = 0.0f;
}

// Returns 1 when the actor faces the point with time to spare, so the caller may act in this
// frame, and 0 when the turn used up the budget. Already facing costs nothing.
int Actor::TurnToward(const core::Vec3& point, float* budget) {
  core::Vec3 v = Sub(point, Position());
  v.z = 0.0f;
  const float len = LengthXY(v);
  if (len > 0.0f && Dot(Scale(v, 1.0f / len), Forward()->position) > kFacingCosine) return 1;
  RotateToward(point, budget);
  return *budget > 0.0f ? 1 : 0;
}

// ---------------------------------------------------------------- jump

int Actor::StartJump(float speed, const core::Vec3& landing) {
  if (jumping) return 0;
  if (!Finite(landing) || !std::isfinite(speed)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: jump to a point that is not finite refused",
              ClassName());
    return 0;
  }
  // The landing is a ground point; the jump works with the actor's own position, half a height
  // above it.
  const core::Vec3 target(landing.x, landing.y, landing.z + halfHeight);
  const float dz = Position().z - target.z;
  float v = speed;
  // A higher landing needs a faster launch. For speed 10 and a rise of 2, sqrt(64) adds 8 and
  // gives 18; the duration is (18 + sqrt(324 - 128)) / 32 = 1 s, and 18 * 1 - 16 * 1 is the rise
  // of 2.
  if (dz < 0.0f) v += std::sqrt(-kGravity * dz);
  // The square root of a negative number counts as 1 here, as everywhere in
  // the program's arithmetic.
  const float duration = (v + core::SafeSqrt(v * v + 64.0f * dz)) / kGravity;
  if (!(duration > 0.0f) || !std::isfinite(duration)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: jump of duration %g refused", ClassName(),
              duration);
    return 0;
  }
  // Fields are written from here on, after the checks, so a refused jump leaves the actor
  // unchanged.
  landingPoint = target;
  launchSpeed = v;
  jumpDuration = duration;
  core::Vec3 h = Sub(target, Position());
  h.z = 0.0f;
  const float len = LengthXY(h);
  // A jump nearly straight up has no usable direction, and dividing by its length would blow up.
  if (len <= 0.0006f) {
    jumpDirection = core::Vec3(0.0f, 0.0f, 0.0f);
    jumpHorizontalSpeed = 0.0f;
  } else {
    jumpDirection = Scale(h, 1.0f / len);
    jumpHorizontalSpeed = len / duration;
  }
  jumpElapsed = 0.0f;
  jumpStartHeight = Position().z;
  jumping = 1;
  // Stays 0 for the flight; StepJump puts back 1 on landing.
  stateLock = 0;
  return 1;
}

// Returns 0 in flight and 1 once landed.
int Actor::StepJump(float dt) {
  if (!jumping) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "actor %s: jump step without a jump", ClassName());
    return 1;
  }
  ActorWorld& w = GetActorWorld();
  jumpElapsed += dt;
  if (jumpElapsed <= jumpDuration) {
    const core::Vec3& p = Position();
    core::Vec3 next = Add(p, Scale(jumpDirection, jumpHorizontalSpeed * dt));
    // The height comes from the elapsed time rather than from adding up steps, so the frame rate
    // does not change the arc.
    next.z = jumpStartHeight + jumpElapsed * (launchSpeed - jumpElapsed * kHalfGravity);
    w.Translate(this, Sub(next, p));
    if (Length(Sub(landingPoint, Position())) < kLandingNearLimit) {
      core::Vec3 hit;
      world::CollidableObject* below = w.CastSegment(Position(), landingPoint, this, &hit);
      if (core::ClassRegistry::IsKindOf(below, kActorClassId)) {
        static_cast<Actor*>(below)->Alert(kAiSidestepStart);
      } else if (core::ClassRegistry::IsKindOf(below, kPlayerAvatarClassId) &&
                 Length(Sub(below->Position(), Position())) < GetBodyHeight()) {
        // Landing on a player crushes it: its own destruction (a gibbing
        // death for the avatar).
        below->Destroy();
      }
    }
    return 0;
  }
  // Ends exactly on the landing point, whatever the last step or rounding left over.
  w.Translate(this, Sub(landingPoint, Position()));
  jumping = 0;
  stateLock = 1;
  return 1;
}

// ---------------------------------------------------------------- unstick

bool Actor::SideFromNormal(const core::Vec3& n, int side, core::Vec3* out) {
  // Side 1 is the normal turned a quarter counterclockwise: (1, 0, 0) gives (0, 1, 0), and (0, 1,
  // 0) gives (-1, 0, 0). Another side value gives the opposite. The x axis is tested first, so a
  // diagonal normal yields a direction along y. On false the output is not written.
  const float e = kFreeEpsilon;
  if (n.x > e || n.x < -e) {
    const bool plus = (n.x > e && side == 1) || (n.x < -e && side != 1);
    *out = core::Vec3(0.0f, plus ? 1.0f : -1.0f, 0.0f);
    return true;
  }
  if (n.y > e || n.y < -e) {
    const bool minus = (n.y > e && side == 1) || (n.y < -e && side != 1);
    *out = core::Vec3(minus ? -1.0f : 1.0f, 0.0f, 0.0f);
    return true;
  }
  return false;
}

// Starts the unstick sequence held in unstickState: 0 waits, 1 walks aside, 2 waits again, 3 walks
// back. If the probe finds the way clear, the task resumes at once.
void Actor::BeginSidestep(const core::Vec3& move, const core::Vec3& desired) {
  SetStates(kAiUnstick, kAiUnstick);
  unstickState = 0;
  unstickWait = 0.5f;
  sidestepping = 0;
  sidestepDirection = core::Vec3(0.0f, 0.0f, 0.0f);
  if (!ProbeMove(this, move)) {
    SetStates(kAiTask, kAiTask);
    return;
  }
  const core::Vec3 perpendicular(desired.y, -desired.x, 0.0f);
  core::Vec3 out{0.0f, 0.0f, 0.0f};
  // Waits 2 s without a direction; as sidestepping is 0, UpdateMovement then calls StartSidestep
  // to choose afresh.
  auto yield = [&] {
    unstickState = 0;
    unstickWait = 2.0f;
    sidestepping = 0;
    sidestepDirection = core::Vec3(0.0f, 0.0f, 0.0f);
  };
  if (Actor* other = gProbe.blocker) {
    if (Dot(desired, other->sidestepDirection) > kYieldLimit) {
      yield();
      return;
    }
    // Picks the side opposite to the other actor's. Moving along (0, 1, 0) against a normal of (0,
    // -1, 0), with the other going (-1, 0, 0), the dot product is -1, side is 1 and the result is
    // (1, 0, 0).
    const int side = Dot(perpendicular, other->sidestepDirection) < kFreeEpsilon ? 1 : 0;
    if (!SideFromNormal(gProbe.normal, side, &out)) {
      yield();
      return;
    }
  } else if (!SideFromNormal(gProbe.normal, 1, &out)) {
    out = perpendicular;
  } else if (Dot(desired, out) < kFreeEpsilon) {
    out = Scale(out, -1.0f);
  }
  sidestepDirection = out;
  sidestepRemaining = std::min(FreeDistanceAlong(out), 2.0f * GetBodyWidth());
  // The way aside is chosen now (others see it at once), and taken after
  // the first half-second wait.
  unstickState = 0;
  sidestepping = 1;
}

// Chooses a way after a wait that had none, probing again because the blocker may have left.
// Unlike in BeginSidestep, the perpendicular fallback also passes the reversal test below.
void Actor::StartSidestep(const core::Vec3& move, const core::Vec3& desired) {
  if (!ProbeMove(this, move)) {
    SetStates(kAiTask, kAiTask);
    return;
  }
  const core::Vec3 perpendicular(desired.y, -desired.x, 0.0f);
  core::Vec3 out{0.0f, 0.0f, 0.0f};
  if (!SideFromNormal(gProbe.normal, 1, &out)) out = perpendicular;
  if (Dot(desired, out) < kReverseLimit) out = Scale(out, -1.0f);
  sidestepDirection = out;
  sidestepRemaining = std::min(FreeDistanceAlong(out), 2.0f * GetBodyWidth());
  unstickState = 1;
  sidestepping = 1;
}

void Actor::UpdateMovement(int32_t ms, float* dt) {
  PlayAnimation(GetIdleAnimation());
  core::Vec3 move{0.0f, 0.0f, 0.0f};
  core::Vec3 direction{0.0f, 0.0f, 0.0f};
  // On the way back (3) the task is not asked, so the return walk is finished first. In the other
  // states the task can end the unstick early, and it fills the move and direction that
  // StartSidestep needs.
  if (unstickState != 3) {
    const int goOn = taskKind ? taskKind->IsApplicable(ms, dt, this, taskInstance, &move, &direction) : 1;
    if (goOn) {
      SetStates(kAiTask, kAiTask);
      return;
    }
  }
  if (unstickState == 0 || unstickState == 2) {
    // Waiting consumes frame time and the rest is left for walking: with 0.02 s to wait and a dt
    // of 0.05, 0.03 s remains.
    if (unstickWait > *dt) {
      unstickWait -= *dt;
      *dt = 0.0f;
      return;
    }
    *dt -= unstickWait;
    unstickWait = 0.0f;
    if (unstickState == 0) {
      if (sidestepping) {
        unstickState = 1;
      } else {
        StartSidestep(move, direction);
      }
    } else {
      unstickState = 3;
    }
  }
  if (aiState == kAiUnstick && (unstickState == 1 || unstickState == 3)) SidestepMove(ms, dt);
}

void Actor::SidestepMove(int32_t, float* dt) {
  const float step = std::min(GetMoveSpeed() * *dt, sidestepRemaining);
  sidestepRemaining -= step;
  const core::Vec3 move = Scale(sidestepDirection, step);
  if (ProbeMove(this, move)) {
    if (unstickState == 1) {
      sidestepDirection = Scale(sidestepDirection, -1.0f);
      sidestepRemaining = std::min(FreeDistanceAlong(sidestepDirection), 2.0f * GetBodyWidth());
      // The wait is already 0 here, so a blocked sidestep turns back in the next update without
      // the 1 s pause of a completed one.
      unstickState = 2;
      return;
    }
    SetStates(kAiTask, kAiTask);
  }
  PlayAnimation(GetRunAnimation());
  CheckPath(move, Add(Position(), move));
  if (sidestepRemaining > kFreeEpsilon) return;
  if (unstickState == 1) {
    // The way back is measured afresh and capped at two body widths; it is not the distance just
    // walked.
    sidestepDirection = Scale(sidestepDirection, -1.0f);
    sidestepRemaining = std::min(FreeDistanceAlong(sidestepDirection), 2.0f * GetBodyWidth());
    unstickWait = 1.0f;
    unstickState = 2;
    return;
  }
  SetStates(kAiTask, kAiTask);
}

}  // namespace game
