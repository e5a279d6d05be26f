// The gun creatures' attacks: the rocket creature's two-muzzle salvo, the
// second rocket creature's body bursts, the burst creature's machine gun and
// shell fan, the leaping creature's twin guns and ground slam, and the flame
// creature's short flames. The attack-a-point task calls CanAttack,
// FireCycle and EndAttack in turn. Host only; main thread.
#include <cmath>

#include "core/log.h"
#include "game/actor_world.h"
#include "game/detail/actor_math.h"
#include "game/leaf_creatures.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "world/placed_object.h"
#include "world/zone_net.h"

namespace game {

using detail::Add;
using detail::Scale;
using detail::Sub;

namespace {

// Sounds of the gun creatures.
constexpr int32_t kRocketSound = 31;
constexpr int32_t kBurstSound = 34;
constexpr int32_t kFanSound = 29;
constexpr int32_t kGunSound = 21;
constexpr int32_t kLeapSound = 91;
constexpr int32_t kSlamSound = 249;
// Own looks and impact effects.
constexpr const char* kShellLook = "shell";
constexpr const char* kShellImpact = "shellhit";
constexpr const char* kWalkerShotLook = "walkshot";
constexpr const char* kFlameLook = "flame";
// The projectile classes the launch asks for (0: the plain projectile).
constexpr int32_t kPlainProjectile = 0;
constexpr int32_t kTypedProjectile = world::kTypedProjectileClassId;
constexpr int32_t kBallisticProjectile = world::kBallisticProjectileClassId;
// Milliseconds to seconds in every fire loop here.
constexpr float kMsToSeconds = 0.001f;
// The salvo's time between its two shots (ms, falling twice per call).
constexpr int32_t kSalvoGap = 500;
// The fan's spread of its aim after each volley (either way, per axis).
constexpr float kFanJitter = 0.3f;
// The fan's shells aim this far from the launch point.
constexpr float kFanReach = 10.0f;
constexpr float kFlameSpeed = 25.0f;

float Unit15(int r) { return static_cast<float>(r) / 32767.0f; }

// A unit vector, or the fallback for a vector of no length (or not finite).
core::Vec3 NormalisedOr(const core::Vec3& v, const core::Vec3& fallback) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(len > 0.0f) || !std::isfinite(len)) return fallback;
  return Scale(v, 1.0f / len);
}

int Launch(Actor& owner, const LeafShot& shot) {
  const LeafWorld& w = GetLeafWorld();
  return w.launch ? w.launch(&owner, shot) : 0;
}

core::Vec3 PointOf(const core::Vertex* v, const Actor& fallback) { return v ? v->position : fallback.Position(); }

// The aim of the classes that aim at their locked target: false when the
// lock runs without a target object (nothing is to be fired).
bool AimLockedOrComputed(Creature& c, core::Vec3* aim) {
  if (c.IsTargetLocked()) {
    Actor* target = c.LockedTarget();
    if (!target) return false;
    *aim = target->Position();
    return true;
  }
  c.ComputeAimPoint(aim);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- rocket creature

int RocketCreature::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  // Always 18, whatever the attack-state field holds.
  SetStates(kAiAttacking, kAiAttacking);
  return 1;
}

int RocketCreature::FireCycle(int32_t ms) {
  // The burst length field is the salvo timer. It falls twice per call
  // while it stays above zero, so the gap between the two shots is about
  // half its 500 ms of frame time; the salvo's rhythm relies on that.
  int32_t& t = burstLength;
  if (t > 0) {
    t -= ms;
    if (t <= 0) {
      PlayAnimation(muzzleSelector == 2 ? 3 : GetAttackAnimation());
      SetStates(kAiAttacking, kAiAttacking);
      return 0;
    }
  }
  t -= ms;
  if (t > 0) {
    PlayAnimation(3);
    SetStates(kAiAttacking, kAiAttacking);
    PlayAnimation(GetIdleAnimation());
    return 0;
  }
  FireFromMuzzle();
  t = kSalvoGap;
  if (muzzleSelector == 2) {
    timeSinceAttack = 0.0f;
    muzzleSelector = 1;
    return 1;
  }
  PlayAnimation(GetIdleAnimation());
  muzzleSelector = 2;
  return 0;
}

void RocketCreature::FireFromMuzzle() {
  StandardShot v;
  v.aimAtLockedTarget = true;
  v.projectileClass = kTypedProjectile;
  v.kind = 1;
  v.damage = 15.0f;
  v.damageSpread = 5.0f;
  v.impactValue = 4.0f;
  v.sound = kRocketSound;
  const core::Vec3 start = muzzleSelector == 1 ? PointOf(secondMuzzle, *this) : PointOf(muzzle, *this);
  FireStandardShot(*this, v, start, 0.0f);
}

// ---------------------------------------------------------------- second rocket creature

int RocketCreatureB::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  PlayAnimation(GetAttackAnimation());
  SetStates(kAiAttacking, kAiAttacking);
  return 1;
}

int RocketCreatureB::FireCycle(int32_t ms) {
  PlayAnimation(GetAttackAnimation());
  if (RunBurstLoop(*this, ms, kMsToSeconds, [this](float lateness) { FireLate(lateness); })) {
    ReloadBurst();
    return 1;
  }
  SetAiState(kAiTask);
  return 0;
}

int RocketCreatureB::FireLate(float lateness) {
  StandardShot v;
  v.projectileClass = kTypedProjectile;
  v.kind = 1;
  v.damage = 5.0f;
  v.impactValue = 4.0f;
  return FireStandardShot(*this, v, Position(), lateness) ? 1 : 0;
}

// ---------------------------------------------------------------- burst creature

int BurstCreature::CanAttack(const core::Vec3& point, float* budget) {
  // A target beyond the leash is met with the machine gun.
  if (GetLeashRadius() < targetDistance) variant = kMachineGun;
  if (!TurnToward(point, budget)) return 0;
  if (variant == kMachineGun) {
    shotSpeed = 150.0f;
    PlayAnimation(5);
  } else {
    ReloadBurst();
    core::Vec3 aim = point;
    if (!AimLockedOrComputed(*this, &aim)) return 1;
    const core::Vec3& p = Position();
    leafPoint = NormalisedOr(core::Vec3(aim.x - p.x, aim.y - p.y, 0.0f), Forward()->position);
    leafPoint.z = 0.0f;
    launchPoint = core::Vec3(p.x, p.y, p.z - GetBodyHeight() * 0.5f + kLaunchHeight);
    PlayAnimation(2);
    GetActorWorld().PlaySound(kFanSound, Position());
    shotSpeed = 30.0f;
  }
  SetStates(kAiAttacking, kAiAttacking);
  return 1;
}

int BurstCreature::FireCycle(int32_t ms) {
  if (variant != kMachineGun) {
    GetActorWorld().PlaySound(kFanSound, Position());
    PlayAnimation(3);
    const bool done = FireFan(ms);
    SetAiState(kAiTask);
    return done ? 1 : 0;
  }
  PlayAnimation(6);
  timerB += ms;
  float budget = 5.0f;
  RotateToward(*goalPoint, &budget);
  // The loop without its first step: the elapsed time went on above.
  const bool done = RunBurstLoop(*this, 0, kMsToSeconds, [this](float lateness) { FireLate(lateness); });
  if (done) ReloadBurst();
  SetAiState(kAiTask);
  return done ? 1 : 0;
}

void BurstCreature::FireLate(float lateness) {
  StandardShot v;
  v.aimAtLockedTarget = true;
  v.projectileClass = kTypedProjectile;
  v.kind = 0;
  v.damage = 25.0f;
  v.damageSpread = 6.0f;
  v.impactValue = 1.0f;
  v.sound = kBurstSound;
  FireStandardShot(*this, v, PointOf(muzzle, *this), lateness);
}

bool BurstCreature::FireFan(int32_t ms) {
  ActorWorld& w = GetActorWorld();
  timerB += ms;
  while (timerA <= timerB && shotsLeft > 0) {
    const float lateness = static_cast<float>(timerB - timerA) * kMsToSeconds;
    const core::Vec3 d = leafPoint;
    const core::Vec3 s(-d.y, d.x, 0.0f);
    for (int i = 0; i < 7; ++i) {
      const core::Vec3 v = Add(Scale(d, kFanForward[i]), Scale(s, kFanSide[i]));
      LaunchFanShell(Add(launchPoint, Scale(v, kFanReach)), lateness);
    }
    timerA += burstLength;
    shotsLeft -= 1;
    core::Vec3 next = d;
    next.x += (Unit15(w.Random()) - 0.5f) * kFanJitter;
    next.y += (Unit15(w.Random()) - 0.5f) * kFanJitter;
    leafPoint = NormalisedOr(next, d);
  }
  if (shotsLeft <= 0) {
    ReloadBurst();
    return true;
  }
  return false;
}

void BurstCreature::LaunchFanShell(const core::Vec3& target, float lateness) {
  LeafShot shot;
  shot.projectileClass = kBallisticProjectile;
  shot.kind = 0;
  shot.damage = 100.0f;
  shot.splashRadius = 15.0f;
  // A shell that fell due earlier in the frame starts as far along as it
  // would have flown since.
  shot.start = Add(launchPoint, Scale(leafPoint, lateness * shotSpeed));
  shot.target = target;
  shot.speed = shotSpeed;
  shot.lifetime = 4.0f;
  shot.look = kShellLook;
  shot.lookSize = 2.0f * kLaunchHeight;
  shot.impactEffect = kShellImpact;
  shot.impactValue = 4.0f;
  Launch(*this, shot);
}

int BurstCreature::EndAttack() {
  if (variant == kMachineGun) {
    PlayAnimation(5, 1);
  } else {
    PlayAnimation(4);
  }
  variant = Unit15(GetActorWorld().Random()) > 0.4f ? kShellFan : kMachineGun;
  ReloadBurst();
  timeSinceAttack = 0.0f;
  return 1;
}

// ---------------------------------------------------------------- leaping creature

int CreatureTypeB::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  if (mode == kLeap) {
    const core::Vec3& p = Position();
    // Straight up, landing where it stood.
    if (StartJump(25.0f, core::Vec3(p.x, p.y, p.z - GetHalfHeight(0)))) {
      PlayAnimation(2);
      SetStates(kAiAttacking, kAiAttacking);
      GetActorWorld().PlaySound(kLeapSound, Position());
      return 1;
    }
    // A jump already under way: the guns this time.
    mode = kGuns;
    return 0;
  }
  shotSpeed = 100.0f;
  PlayAnimation(GetIdleAnimation());
  return 1;
}

int CreatureTypeB::FireCycle(int32_t ms) {
  if (mode == kGuns) {
    if (RunBurstLoop(*this, ms, kMsToSeconds, [this](float lateness) { FireLate(lateness); })) {
      ReloadBurst();
      SetAiState(kAiTask);
      return 1;
    }
    return 0;
  }
  PlayAnimation(3);
  if (!StepJump(static_cast<float>(ms) * kMsToSeconds)) return 0;
  PlayAnimation(2);
  GetActorWorld().PlaySound(kSlamSound, Position());
  const LeafWorld& w = GetLeafWorld();
  if (w.cameraShake) w.cameraShake(1.0f, Position(), 5.0f);
  GroundSlam();
  SetAiState(kAiTask);
  return 1;
}

void CreatureTypeB::FireLate(float lateness) {
  StandardShot v;
  v.aimAtLockedTarget = true;
  v.turnFirst = true;
  v.projectileClass = kPlainProjectile;
  v.damage = 15.0f;
  v.look = kWalkerShotLook;
  v.lookSize = 3.0f;
  v.impactValue = 4.0f;
  // The gun's sound comes before its shot, so it is played here.
  v.sound = -1;
  const core::Vertex* guns[2] = {secondGun, muzzle};
  for (const core::Vertex* gun : guns) {
    GetActorWorld().PlaySound(kGunSound, Position());
    if (!FireStandardShot(*this, v, PointOf(gun, *this), lateness)) return;
  }
}

void CreatureTypeB::GroundSlam() {
  const net::SessionServices& services = net::GetSessionServices();
  ActorWorld& w = GetActorWorld();
  const core::Vec3& p = Position();
  const float limit = kSlamRadius * kSlamRadius;
  for (int i = 0; i < net::kMaxPlayers; ++i) {
    net::PlayerSlot* slot = net::GetPlayerSlot(i);
    if (!slot) continue;
    world::PlacedObject* avatar = slot->FindAvatar();
    if (!avatar) continue;
    // The position comes from the player's client: a value that is not
    // finite fails the test below and hurts nobody.
    const core::Vec3 d = Sub(slot->position, p);
    if (!(d.x * d.x + d.y * d.y + d.z * d.z <= limit)) continue;
    const int amount = static_cast<int>(150.0f + 30.0f * Unit15(w.Random()));
    if (services.damageAvatar) services.damageAvatar(avatar, amount, 0);
  }
}

int CreatureTypeB::EndAttack() {
  if (mode == kGuns) {
    mode = kLeap;
  } else {
    PlayAnimation(2, 1);
    SetStates(kAiAttackEnded, kAiAttackEnded);
    mode = kGuns;
  }
  timeSinceAttack = 0.0f;
  return 1;
}

// ---------------------------------------------------------------- flame creature

int CreatureTypeC::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  launchPoint = PointOf(muzzle, *this);
  core::Vec3 aim = point;
  if (!AimLockedOrComputed(*this, &aim)) return 1;
  aimPoint = aim;
  ReloadBurst();
  leafPoint = NormalisedOr(Sub(aimPoint, launchPoint), Forward()->position);
  PlayAnimation(GetAttackAnimation());
  SetStates(kAiAttacking, kAiAttacking);
  return 1;
}

int CreatureTypeC::FireCycle(int32_t ms) {
  // No reload here: CanAttack reloads.
  if (RunBurstLoop(*this, ms, kMsToSeconds, [this](float lateness) { LaunchFlame(lateness); })) {
    SetAiState(kAiTask);
    return 1;
  }
  return 0;
}

void CreatureTypeC::LaunchFlame(float lateness) {
  LeafShot shot;
  shot.projectileClass = kPlainProjectile;
  shot.kind = 0;
  shot.damage = 50.0f;
  shot.start = Add(launchPoint, Scale(leafPoint, lateness * kFlameSpeed));
  shot.target = aimPoint;
  shot.speed = kFlameSpeed;
  shot.lifetime = 1.5f;
  shot.look = kFlameLook;
  shot.lookSize = 9.0f;
  shot.impactEffect = kFlameLook;
  shot.impactValue = 4.0f;
  Launch(*this, shot);
}

int CreatureTypeC::EndAttack() {
  PlayAnimation(GetAttackAnimation(), 1);
  SetStates(kAiAttackEnded, kAiAttackEnded);
  timeSinceAttack = 0.0f;
  return 1;
}

}  // namespace game
