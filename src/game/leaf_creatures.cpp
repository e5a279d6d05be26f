// The leaf creature classes: registration, constructor values, sizes and
// muzzles, the death effects and the fault handling of replaced updates.
#include "game/leaf_creatures.h"

#include <exception>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/trace.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/prop.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "render/effect_object.h"
#include "world/path.h"
#include "world/path_follower.h"

namespace game {

// The second name on each line is the direct base, so the chains matter: WanderingCreatureC goes
// through WanderingCreatureB and WanderingCreature to Creature, while RangeModeCreature goes
// through ActorVariant to Actor and is no Creature.
IMPLEMENT_PERSISTENT_CLASS(RocketCreature, Creature, kRocketCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(RocketCreatureB, Creature, kRocketCreatureBClassId);
IMPLEMENT_PERSISTENT_CLASS(BurstCreature, Creature, kBurstCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(CreatureTypeB, Creature, kCreatureTypeBClassId);
IMPLEMENT_PERSISTENT_CLASS(CreatureTypeC, Creature, kCreatureTypeCClassId);
IMPLEMENT_PERSISTENT_CLASS(WanderingCreature, Creature, kWanderingCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(WanderingCreatureB, WanderingCreature, kWanderingCreatureBClassId);
IMPLEMENT_PERSISTENT_CLASS(WanderingCreatureC, WanderingCreatureB, kWanderingCreatureCClassId);
IMPLEMENT_PERSISTENT_CLASS(WanderingCreatureD, WanderingCreatureB, kWanderingCreatureDClassId);
IMPLEMENT_PERSISTENT_CLASS(WanderingCreatureE, WanderingCreature, kWanderingCreatureEClassId);
IMPLEMENT_PERSISTENT_CLASS(ActorVariant, Actor, kActorVariantClassId);
IMPLEMENT_PERSISTENT_CLASS(ActorVariantB, ActorVariant, kActorVariantBClassId);
IMPLEMENT_PERSISTENT_CLASS(RangeModeCreature, ActorVariant, kRangeModeCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(VariableCreature, Creature, kVariableCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(VariableCreatureB, VariableCreature, kVariableCreatureBClassId);
IMPLEMENT_PERSISTENT_CLASS(ZoneSpawnerCreature, Creature, kZoneSpawnerCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(PathCreature, Creature, kPathCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(HardpointCreature, Creature, kHardpointCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(TwoLauncherCreature, Creature, kTwoLauncherCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(TwoLauncherCreatureB, TwoLauncherCreature, kTwoLauncherCreatureBClassId);
IMPLEMENT_PERSISTENT_CLASS(AimingCreature, Creature, kAimingCreatureClassId);
IMPLEMENT_PERSISTENT_CLASS(FleeingCreature, Creature, kFleeingCreatureClassId);

namespace {

using core::Channel;
using core::Level;
using Effect = DeathEffects::Effect;

// Effect names of single classes.
constexpr const char* kLargeBlastEffect = "bigblast";
// RangeModeCreature::Die picks between these two by hitSide: zero takes the first, nonzero the
// second, and with gibFlag set neither is used.
constexpr const char* kRangeDeathFront = "rmdeathf";
constexpr const char* kRangeDeathBack = "rmdeathb";
// The offsets of the lowered death effects.
constexpr float kSmallLowering = 1.0f;
// Given to WithEffect with a minus sign as its raise, so a larger value here puts the effect
// lower.
constexpr float kBurstLowering = 2.0f;
// The burst creature's effect size.
constexpr float kBurstCreatureEffectSize = 16.0f;

// PlayDeathEffects passes the effect name as `pieces` and null as `centre`.
void RealExplosion(world::Zone* zone, float strength, const core::Vec3& at, int32_t cue, const char* pieces,
                   const char* centre) {
  render::SendExplosion(zone, strength, at, cue, pieces, centre);
}

// The prop gets the +z axis as its vector along with the caller's speed, which is 20 when it comes
// from PlayDeathEffects.
void RealDropProp(const char* templateName, const core::Vec3& at, float speed, world::Zone* zone) {
  CreateProp(templateName, at, 0.0f, 0.0f, 0.0f, core::Vec3(0.0f, 0.0f, 1.0f), speed, zone);
}

// Until the projectile classes give their own launch, a shot goes out as the
// actor's shot does.
int RealLaunch(Actor* owner, const LeafShot& shot) {
  // Without an owner nothing is fired and the result is 0. Otherwise the result is 1, and
  // FireTwinVolley hands that value on to its caller.
  if (!owner) return 0;
  ActorShot s;
  s.look = shot.look;
  s.size = shot.lookSize;
  s.kind = shot.kind;
  s.damage = shot.damage;
  s.start = shot.start;
  s.target = shot.target;
  s.owner = owner;
  s.speed = shot.speed;
  s.lifetime = shot.lifetime;
  GetActorWorld().FireShot(owner, s);
  return 1;
}

// Three hooks are filled in here and the rest keep LeafWorld's defaults. Callers therefore test a
// hook before using it, and a new call site must do the same.
LeafWorld RealLeafWorld() {
  LeafWorld w;
  w.explosion = &RealExplosion;
  w.dropProp = &RealDropProp;
  w.launch = &RealLaunch;
  return w;
}

// One table shared by all creatures and read afresh at each use, so a replacement takes effect
// from the next call on.
LeafWorld gLeafWorld = RealLeafWorld();

// Adds one point to the model and places it. The result is a plain pointer that owns nothing, and
// it is null when no point came back; FireTwinVolley then starts the missile at the creature's own
// position.
core::Vertex* AddMuzzle(world::ModelObject& object, float x, float y, float z) {
  auto points = object.AddPoints(1, nullptr);
  core::Vertex* v = points.empty() ? nullptr : points[0].get();
  Actor::SetPartOffset(v, x, y, z);
  return v;
}

// The starting record that the With... helpers below build on. A negative material would switch
// the debris off in PlayDeathEffects, since only values from 0 up are spawned.
DeathEffects Debris(int32_t material, int32_t count, const char* set = kCommonDebris) {
  DeathEffects e;
  e.debrisMaterial = material;
  e.debrisCount = count;
  e.debrisSet = set;
  return e;
}

// Works on its own copy and returns it, so calls can be nested. It shares the `effect` field with
// WithExplosion: a record has one or the other, and the later call wins.
DeathEffects WithEffect(DeathEffects e, const char* name, float size, int32_t cue, float raise, float shake,
                        float radius = 1.0f) {
  e.effect = Effect::kEffect;
  e.effectName = name;
  e.size = size;
  e.cue = cue;
  e.raise = raise;
  e.shake = shake;
  e.shakeRadius = radius;
  return e;
}

// Size and cue are fixed here, while raise and shakeRadius stay as they were in the record passed
// in.
DeathEffects WithExplosion(DeathEffects e, float shake) {
  e.effect = Effect::kExplosion;
  e.effectName = kBlastEffect;
  e.size = 10.0f;
  e.cue = 22;
  e.shake = shake;
  return e;
}

// The death shared by the large blast classes (the path creature and the
// fifth wandering creature).
DeathEffects LargeBlast() {
  // Null replaces the common debris set. The 22 is the cue sent with the effect; the sound set
  // below is played separately, so both go out.
  DeathEffects e = WithEffect(Debris(17, 20, nullptr), kLargeBlastEffect, 60.0f, 22, 0.0f, 1.0f, 5.0f);
  e.sound = 27;
  return e;
}

// The launchers' and the counted creatures' death.
DeathEffects BurstDeath(int32_t material) {
  // The raise comes out as -2: a creature dying at z = 10 shows its effect at z = 8.
  return WithEffect(Debris(material, 7), kBurstEffect, 24.0f, 27, -kBurstLowering, 0.2f);
}

// The trace scope stays open until the effects have been played and the actor has been removed.
void DieTraced(Actor& actor, const char* scope, const DeathEffects& effects) {
  core::TraceScope trace(scope);
  PlayDeathEffects(actor, effects);
}

}  // namespace

const LeafWorld& GetLeafWorld() { return gLeafWorld; }
// Replaces the whole table, not single hooks. To change one hook, copy GetLeafWorld(), alter the
// copy and pass it in; a hook left empty makes the shared routines skip that step.
void SetLeafWorld(const LeafWorld& world) { gLeafWorld = world; }
void ResetLeafWorld() { gLeafWorld = RealLeafWorld(); }

// ---------------------------------------------------------------- shared routines

void PlayDeathEffects(Actor& actor, const DeathEffects& e) {
  // When BeginDeath refuses, nothing below happens, neither the effects nor the removal, so a
  // refused call leaves no sound or debris behind.
  if (!actor.BeginDeath()) return;
  ActorWorld& w = GetActorWorld();
  world::Zone* zone = actor.GetZone();
  const core::Vec3 at = actor.Position();
  // Negative means none for sound and material alike; 0 is a valid number for both.
  if (e.sound >= 0) w.PlaySound(e.sound, at);
  if (e.debrisMaterial >= 0) w.SpawnDebris(zone, e.debrisMaterial, at, e.debrisCount, e.debrisSet);
  // Only the effect is moved by the raise. Sound, debris, camera shake and the dropped prop stay
  // at the actor's position.
  core::Vec3 effectAt = at;
  effectAt.z += e.raise;
  // With the explosion kind chosen but no hook set, the second branch does not step in, because it
  // tests for its own kind; no effect is shown then.
  if (e.effect == Effect::kExplosion && gLeafWorld.explosion) {
    gLeafWorld.explosion(zone, e.size, effectAt, e.cue, e.effectName, nullptr);
  } else if (e.effect == Effect::kEffect) {
    w.SendEffectWithCue(zone, e.size, effectAt, e.cue, e.effectName);
  }
  if (e.shake > 0.0f && gLeafWorld.cameraShake) gLeafWorld.cameraShake(e.shake, at, e.shakeRadius);
  if (e.dropsProp && gLeafWorld.dropProp) gLeafWorld.dropProp(kDropTemplate, at, 20.0f, zone);
  // Comes last, after everything that uses the actor's zone and position.
  actor.RemoveFromWorld();
}

// timerB is the time run so far and timerA the time the next shot is due. Each shot is told how
// late it is, so several can be made up in one long frame. With both timers at 0, burstLength 50,
// 3 shots left, ms 120 and a factor of 0.001, shots go out with lateness 0.12, 0.07 and 0.02;
// timerA ends at 150 and the result is true.
bool RunBurstLoop(Actor& actor, int32_t ms, float msToSeconds, const std::function<void(float)>& shot) {
  actor.timerB += ms;
  // The shot count also bounds the loop when burstLength is 0 and timerA never moves on.
  while (actor.timerA <= actor.timerB && actor.shotsLeft > 0) {
    shot(static_cast<float>(actor.timerB - actor.timerA) * msToSeconds);
    actor.timerA += actor.burstLength;
    actor.shotsLeft -= 1;
  }
  // True means the burst is used up, also when no shots were left on entry.
  // HardpointCreature::FireCycle reloads on true; this routine resets neither the timers nor the
  // count.
  return actor.shotsLeft <= 0;
}

// Returns false in one case: the values ask for the locked target, the lock runs, but the object
// is gone. Nothing is launched and no sound plays then.
bool FireStandardShot(Creature& c, const StandardShot& v, const core::Vec3& start, float lateness) {
  core::Vec3 aim(0.0f, 0.0f, 0.0f);
  if (v.aimAtLockedTarget && c.IsTargetLocked()) {
    Actor* target = c.LockedTarget();
    if (!target) return false;
    aim = target->Position();
  } else {
    c.ComputeAimPoint(&aim);
  }
  // The shot's lateness serves as the turning budget. RotateToward gets a local copy, so the
  // lateness itself is unchanged.
  if (v.turnFirst) {
    float budget = lateness;
    c.RotateToward(aim, &budget);
  }
  ActorWorld& w = GetActorWorld();
  LeafShot shot;
  shot.look = v.look;
  shot.lookSize = v.lookSize;
  shot.impactEffect = v.impactEffect;
  shot.impactValue = v.impactValue;
  shot.projectileClass = v.projectileClass;
  shot.kind = v.kind;
  // A random value of 0 gives the plain damage and 32767 gives damage plus the full spread: damage
  // 10 with spread 5 ranges from 10 to 15.
  shot.damage = v.damage + v.damageSpread * static_cast<float>(w.Random()) / 32767.0f;
  shot.splashRadius = v.splashRadius;
  shot.start = start;
  shot.target = aim;
  // The speed comes from the creature, not from the values, so it must be set before firing, as
  // HardpointCreature::FireCycle does.
  shot.speed = c.shotSpeed;
  shot.lifetime = 3.0f;
  shot.flags = v.flags;
  if (gLeafWorld.launch) gLeafWorld.launch(&c, shot);
  if (v.sound >= 0) w.PlaySound(v.sound, c.Position());
  return true;
}

// Seek mode 1 follows the locked target, 2 is used for an unlocked creature with awareness 1, and
// 0 for the rest. `hunting` demands the target even when the lock is not running; if there is
// none, the volley is dropped before either missile starts.
int FireTwinVolley(Creature& c, const VolleyValues& v, const core::Vertex* secondLauncher, bool hunting) {
  core::PersistentObject* target = nullptr;
  int32_t mode = 0;
  if (c.IsTargetLocked() || hunting) {
    target = c.LockedTarget();
    if (!target) return 0;
    mode = 1;
  } else {
    mode = c.awareness == 1 ? 2 : 0;
  }
  int result = 0;
  const core::Vertex* launchers[2] = {c.muzzle, secondLauncher};
  for (const core::Vertex* launcher : launchers) {
    LeafShot shot;
    shot.seeking = true;
    shot.kind = 0;
    shot.damage = v.damage;
    shot.splashRadius = v.splashRadius;
    shot.start = launcher ? launcher->position : c.Position();
    // Uses the aim point the creature already holds, where FireStandardShot computes a new one.
    shot.target = c.GetAimPoint();
    shot.speed = c.shotSpeed;
    shot.lifetime = v.lifetime;
    shot.flags = 8;
    shot.seekTarget = target;
    if (c.Forward()) shot.forward = c.Forward()->position;
    shot.seekValue = v.seekValue;
    shot.seekMode = mode;
    shot.look = kMissileLook;
    shot.lookSize = 3.0f;
    shot.impactEffect = kCommonHitEffect;
    shot.impactValue = 4.0f;
    // Overwritten on each pass, so the caller gets the result of the second launcher's missile.
    result = gLeafWorld.launch ? gLeafWorld.launch(&c, shot) : 0;
    if (v.sound >= 0) GetActorWorld().PlaySound(v.sound, c.Position());
  }
  return result;
}

// With stateLock at 0 the request is dropped silently. TwoLauncherCreature::EndAttack relies on
// this: it enters its end state first and clears the lock afterwards, which holds that state until
// the animation ends or a kill sets the lock again.
void EnterAttackState(Actor& actor, int32_t state) {
  if (actor.stateLock == 0) return;
  actor.aiState = state;
  actor.subState = state;
}

// Runs one update so that an exception ends this creature and not the caller's loop. A standard
// exception is logged and the creature is killed through its own Die.
void RunContained(Actor& actor, int32_t ms, const std::function<void()>& body, bool gib, bool dumpTrace,
                  bool withTask) {
  try {
    body();
  } catch (const std::exception& e) {
    const core::ClassInfo* info = nullptr;
    // Asking for the class can throw as well. In that case the creature is not touched again, and
    // Die is not called.
    try {
      info = actor.GetClassInfo();
    } catch (...) {
      core::Log(Channel::kGame, Level::kError, "a creature failed in its update");
      return;
    }
    const char* name = info && info->name ? info->name : "creature";
    if (withTask) {
      const char* task = actor.taskKind && actor.taskKind->Name() ? actor.taskKind->Name() : "no task";
      core::Log(Channel::kGame, Level::kError, "creature %s failed in its update (%s, task %s)", name, e.what(), task);
    } else {
      core::Log(Channel::kGame, Level::kError, "creature %s failed in its update (%s)", name, e.what());
    }
    // A second guard, since Die runs on an actor that has just failed. gibFlag has to be set
    // before Die, because a Die such as RangeModeCreature's reads it to choose its effects.
    try {
      if (dumpTrace) core::TraceDump();
      if (gib) actor.gibFlag = 1;
      actor.Die(ms);
    } catch (...) {
      core::Log(Channel::kGame, Level::kError, "creature %s failed again while dying", name);
    }
  } catch (...) {
    // Reached for exceptions not derived from std::exception; these are logged without a name and
    // the creature is not killed.
    core::Log(Channel::kGame, Level::kError, "creature update failed");
  }
}

// ---------------------------------------------------------------- constructors

RocketCreature::RocketCreature() {
  hitPoints = 150.0f;
  moveSpeed = 15.0f;
  attackInterval = 2.0f;
  engageRange = 100.0f;
  leashRadius = 300.0f;
  stimulusThreshold = 2.0f;
  // The burst length field is the salvo timer: the first salvo fires at once.
  burstLength = 0;
  // The muzzle point is there already and is only moved, while the second one must be added. The
  // two offsets are not mirror images.
  SetPartOffset(muzzle, -2.35f, 1.11f, 2.53f);
  secondMuzzle = AddMuzzle(*this, 2.24f, 0.59f, 2.29f);
}

void RocketCreature::Die(int32_t) {
  DeathEffects e = WithExplosion(Debris(5, 8), 0.15f);
  e.sound = 72;
  DieTraced(*this, "RocketCreature::Die", e);
}

RocketCreatureB::RocketCreatureB() {
  engageRange = 50.0f;
  leashRadius = 30.0f;
  stimulusThreshold = 0.85f;
  shotSpeed = 100.0f;
  SetPartOffset(muzzle, 0.0f, 2.5f, 1.38f);
}

// A shake of 0 means the camera hook is not called.
void RocketCreatureB::Die(int32_t) { DieTraced(*this, "RocketCreatureB::Die", WithExplosion(Debris(15, 7), 0.0f)); }

BurstCreature::BurstCreature() {
  hitPoints = 1500.0f;
  moveSpeed = 12.0f;
  turnRate = 4.0f;
  attackInterval = 2.0f;
  engageRange = 70.0f;
  leashRadius = 80.0f;
  burstLength = 45;
  aimMode = 2;
  // Random values from 0 to 13106 give the machine gun and higher ones the shell fan, about 40 to
  // 60. The choice is made once per creature.
  variant = static_cast<float>(GetActorWorld().Random()) / 32767.0f < 0.4f ? kMachineGun : kShellFan;
  ReloadBurst();
}

void BurstCreature::Die(int32_t) {
  // Half the difference between effect size and body height: a body 4 high raises the effect by 6,
  // and one taller than 16 would lower it.
  const float raise = (kBurstCreatureEffectSize - GetBodyHeight()) / 2.0f;
  DieTraced(*this, "BurstCreature::Die",
            WithEffect(Debris(7, 7), kBurstEffect, kBurstCreatureEffectSize, 27, raise, 0.2f));
}

CreatureTypeB::CreatureTypeB() {
  hitPoints = 2500.0f;
  moveSpeed = 30.0f;
  turnRate = 10.0f;
  engageRange = 300.0f;
  leashRadius = 700.0f;
  shotSpeed = 100.0f;
  burstLength = 50;
  aimMode = 2;
  SetPartOffset(muzzle, 2.615f, 4.0f, 1.076f);
  // Mirrors the muzzle across x; change both offsets together.
  secondGun = AddMuzzle(*this, -2.615f, 4.0f, 1.076f);
}

void CreatureTypeB::Die(int32_t) {
  DeathEffects e = WithEffect(Debris(8, 7), kBurstEffect, 30.0f, 27, 5.0f, 0.2f);
  e.dropsProp = true;
  DieTraced(*this, "CreatureTypeB::Die", e);
}

CreatureTypeC::CreatureTypeC() {
  hitPoints = 2500.0f;
  moveSpeed = 30.0f;
  turnRate = 4.0f;
  engageRange = 45.0f;
  leashRadius = 200.0f;
  burstLength = 50;
  aimMode = 1;
}

void CreatureTypeC::Die(int32_t) {
  DeathEffects e = WithEffect(Debris(9, 7), kBurstEffect, 30.0f, 27, 5.0f, 0.2f);
  e.dropsProp = true;
  DieTraced(*this, "CreatureTypeC::Die", e);
}

void WanderingCreature::Die(int32_t) {
  DieTraced(*this, "WanderingCreature::Die", WithEffect(Debris(16, 7), kBlastEffect, 3.0f, 27, -kSmallLowering, 0.0f));
}

void WanderingCreatureE::Die(int32_t) { DieTraced(*this, "WanderingCreatureE::Die", LargeBlast()); }

void RangeModeCreature::Die(int32_t) {
  DeathEffects e;
  e.sound = 25;
  // The two branches exclude each other in what they set: gibs bring debris, the ordinary death a
  // named effect. The sound is common to both.
  if (gibFlag) {
    e.debrisMaterial = 16;
    e.debrisCount = 8;
    e.debrisSet = kGibDebrisSet;
  } else {
    e.effect = Effect::kEffect;
    e.effectName = hitSide ? kRangeDeathBack : kRangeDeathFront;
    e.size = 12.0f;
    e.cue = 25;
  }
  DieTraced(*this, "RangeModeCreature::Die", e);
}

void VariableCreature::Die(int32_t) { DieTraced(*this, "VariableCreature::Die", BurstDeath(7)); }

void PathCreature::Die(int32_t) { DieTraced(*this, "PathCreature::Die", LargeBlast()); }

HardpointCreature::HardpointCreature() {
  hitPoints = 1000.0f;
  moveSpeed = 10.0f;
  attackInterval = 2.0f;
  engageRange = 120.0f;
  leashRadius = 125.0f;
  // Counts firings, not bolts: FireGuns shoots from both guns each time, so this first burst is 30
  // bolts.
  shotsLeft = 15;
  aimMode = 1;
  SetPartOffset(muzzle, -3.0f, 0.0f, 0.95f);
  rightGun = AddMuzzle(*this, 3.0f, 0.0f, 0.95f);
  leftLauncher = AddMuzzle(*this, -1.11f, 0.0f, 4.55f);
  rightLauncher = AddMuzzle(*this, 1.11f, 0.0f, 4.55f);
}

void HardpointCreature::Die(int32_t) { DieTraced(*this, "HardpointCreature::Die", BurstDeath(11)); }

TwoLauncherCreature::TwoLauncherCreature() {
  hitPoints = 2000.0f;
  moveSpeed = 8.0f;
  turnRate = 1.0f;
  engageRange = 100.0f;
  leashRadius = 50.0f;
  shotSpeed = 20.0f;
  shotsLeft = 2;
  aimMode = 2;
  SetPartOffset(muzzle, -2.39f, 4.14f, 2.47f);
  secondLauncher = AddMuzzle(*this, 2.39f, 4.14f, 2.47f);
  // Gives the first attack its mode and interval; without a lock, mode 2 goes with 2 seconds and
  // mode 1 with 4. Later rolls come from EndAttack.
  RollMode();
}

void TwoLauncherCreature::Die(int32_t) { DieTraced(*this, "TwoLauncherCreature::Die", BurstDeath(7)); }

TwoLauncherCreatureB::TwoLauncherCreatureB() {
  // The base constructor has already run, so both launchers are in place and a mode has been
  // rolled. Only the values that differ are set here.
  hitPoints = 1500.0f;
  turnRate = 4.0f;
  attackInterval = 4.0f;
  engageRange = 105.0f;
  leashRadius = 700.0f;
  shotSpeed = 17.0f;
}

AimingCreature::AimingCreature() {
  hitPoints = 1500.0f;
  moveSpeed = 20.0f;
  engageRange = 120.0f;
  leashRadius = 130.0f;
  // Milliseconds that FireCycle collects before a lob. Frames of 80 ms lob on the third, at 240,
  // and the count then restarts from 0 without carrying the extra 40.
  burstLength = 200;
  aimMode = 2;
  // May find nothing at this point; PlanTask then fills it in from the attack task it makes.
  // RunTask steps the second task only when both kind and instance are present.
  secondaryKind = FindTaskKind(kAttackTaskKindName);
}

void AimingCreature::Die(int32_t) {
  DieTraced(*this, "AimingCreature::Die", WithEffect(Debris(16, 7), kBurstEffect, 24.0f, 27, 4.5f, 0.175f));
}

}  // namespace game
