// The concrete creature and unit classes: small classes over Creature (or
// directly over Actor) that set their own values in the constructor and
// replace a handful of the actor's operations (sizes, burst reload, the
// attack interval's bound, the death, the update's fault handling). What
// they share lives here too: the burst fire loop, the standard creature
// shot, the twin seeking volley, entering the attack state, the death
// effects and the fault handling of a replaced update. Classes whose own
// behaviour is not built yet run their base's. Host only; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "game/creature.h"

namespace core {
class Stream;
}
namespace world {
class PathFollower;
class Path;
}  // namespace world

namespace game {

// ---------------------------------------------------------------- effects
// What the death effects and shots ask of the world beyond the actor's own
// world (explosions, camera shakes, dropped props, seeking missiles). The
// real engine answers by default; tests install their own.
struct LeafShot {
  const char* look = nullptr;
  float lookSize = 0.0f;
  const char* impactEffect = nullptr;
  float impactValue = 1.0f;
  int32_t projectileClass = 0;  // a projectile class id; 0 = the plain kind
  int32_t kind = 0;
  float damage = 0.0f;
  float splashRadius = 0.0f;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 target{0.0f, 0.0f, 0.0f};
  float speed = 0.0f;
  float lifetime = 3.0f;
  int32_t flags = 0;
  // Seeking missiles: the object followed (may be null), the launcher's
  // forward axis, the steering value and the seeking mode.
  bool seeking = false;
  core::PersistentObject* seekTarget = nullptr;
  core::Vec3 forward{0.0f, 1.0f, 0.0f};
  float seekValue = 0.0f;
  int32_t seekMode = 0;
  // The missiles' trail (name, spacing) and impact sound (-2: the default).
  const char* trail = nullptr;
  float trailSpacing = 0.0f;
  int32_t impactSound = -2;
};

// A lobbed explosive charge: kind 0 (thrown) or kind 4 (a delayed burst of
// fragments, with its detonation and pre-fuse delay).
struct LeafLob {
  int32_t kind = 0;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 direction{0.0f, 0.0f, 1.0f};
  float speed = 0.0f;
  float damage = 0.0f;
  float blastRadius = 0.0f;
  const char* look = nullptr;
  float size = 1.0f;
  const char* effect = nullptr;
  float strength = 0.0f;
  int32_t cue = -1;
  // Kind 4 only.
  int32_t fragments = 0;
  float fragmentDamage = 0.0f;
  float fragmentBlastRadius = 0.0f;
  const char* fragmentLook = nullptr;
  float fragmentSize = 0.0f;
  const char* fragmentEffect = nullptr;
  float fragmentStrength = 0.0f;
  int32_t fragmentCue = -1;
  float preFuse = 0.0f;
};

struct LeafWorld {
  void (*explosion)(world::Zone* zone, float strength, const core::Vec3& at, int32_t cue, const char* pieces,
                    const char* centre) = nullptr;
  void (*cameraShake)(float strength, const core::Vec3& at, float radius) = nullptr;
  // A prop of the template dropped at the point (moving up at the speed).
  void (*dropProp)(const char* templateName, const core::Vec3& at, float speed, world::Zone* zone) = nullptr;
  // Launches a shot of the creature; 1 launched.
  int (*launch)(Actor* owner, const LeafShot& shot) = nullptr;
  // Spawns a lobbed charge of the creature in its zone; 1 made.
  int (*lob)(Actor* owner, const LeafLob& lob) = nullptr;
};
const LeafWorld& GetLeafWorld();
void SetLeafWorld(const LeafWorld& world);
void ResetLeafWorld();

// Shared names of the leaf classes' looks and effects.
inline constexpr const char* kCommonHitEffect = "hitspark";
inline constexpr const char* kCommonDebris = "scrap";
inline constexpr const char* kBurstEffect = "burst";
inline constexpr const char* kBlastEffect = "blast";
inline constexpr const char* kMissileLook = "missile";
inline constexpr const char* kDropTemplate = "dropbox";

// One row of the death-effect table.
struct DeathEffects {
  enum class Effect { kNone, kExplosion, kEffect };
  int32_t sound = -1;           // -1: none
  int32_t debrisMaterial = -1;  // -1: no debris
  int32_t debrisCount = 0;
  const char* debrisSet = nullptr;
  Effect effect = Effect::kNone;
  const char* effectName = nullptr;
  float size = 0.0f;  // the explosion's strength or the effect's size
  int32_t cue = 0;
  float raise = 0.0f;  // added to the z of the effect's position
  float shake = 0.0f;  // 0: no camera shake
  float shakeRadius = 1.0f;
  bool dropsProp = false;
};
// Plays the effects at the actor's position, then removes it from the world.
// Runs once (a second death does nothing).
void PlayDeathEffects(Actor& actor, const DeathEffects& effects);

// ---------------------------------------------------------------- fire
// The burst fire loop: elapsed += ms; while the next shot is due and shots
// are left, one shot with its lateness in seconds; true when the burst is
// finished. The timers are never reset, so a later burst goes on from them.
bool RunBurstLoop(Actor& actor, int32_t ms, float msToSeconds, const std::function<void(float lateness)>& shot);

// The standard creature shot's values of one class.
struct StandardShot {
  bool aimAtLockedTarget = false;
  bool turnFirst = false;
  int32_t projectileClass = 0;
  int32_t kind = 0;
  float damage = 0.0f;
  float damageSpread = 0.0f;  // damage + spread x random / 32767
  float splashRadius = 0.0f;
  const char* look = nullptr;
  float lookSize = 0.0f;
  const char* impactEffect = kCommonHitEffect;
  float impactValue = 1.0f;
  int32_t flags = 0;
  int32_t sound = -1;
};
// One projectile from `start`; false when the shot was not fired (aimed at
// a locked target that is not there).
bool FireStandardShot(Creature& creature, const StandardShot& values, const core::Vec3& start, float lateness);

struct VolleyValues {
  float damage = 85.0f;
  float splashRadius = 10.0f;
  float lifetime = 15.0f;
  float seekValue = 5.0f;
  int32_t sound = -1;  // after each launch
};
// Two seeking missiles, from the muzzle and then the second launcher; the
// result of the last launch (0 when the volley was not fired).
int FireTwinVolley(Creature& creature, const VolleyValues& values, const core::Vertex* secondLauncher,
                   bool hunting);

// AI state and reaction sub-state := state, unless the state lock is taken.
void EnterAttackState(Actor& actor, int32_t state);

// The update's fault handling of the leaf classes that replace Update: a
// C++ exception is logged with the class name (and, with `withTask`, the
// task kind's), the trace stack dumped when `dumpTrace`, the gib flag set
// when `gib`, and the actor dies; a fault while dying is only logged.
void RunContained(Actor& actor, int32_t ms, const std::function<void()>& body, bool gib, bool dumpTrace,
                  bool withTask);

// ---------------------------------------------------------------- classes
#define GAME_LEAF_SIZES(width, height)                 \
  float GetBodyWidth() override { return (width); }   \
  float GetBodyHeight() override { return (height); }

// The gun creatures (gun_creatures.cpp). Lateness is in seconds: how long
// ago, within the frame, the shot fell due.
class RocketCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  RocketCreature();
  void ReloadBurst() override { shotsLeft = 2; }
  // Turning only: no interval test, no animation.
  int CanAttack(const core::Vec3& point, float* budget) override;
  // The two-shot salvo; the burst length field is its timer (ms).
  int FireCycle(int32_t ms) override;
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 2.0f; }
  void Die(int32_t ms) override;
  GAME_LEAF_SIZES(3.0f, 7.0f)
  // One shot from the muzzle the selector names.
  void FireFromMuzzle();
  // 1: the next shot leaves from the second muzzle; 2: from the muzzle point.
  int32_t muzzleSelector = 1;
  core::Vertex* secondMuzzle = nullptr;
};

class RocketCreatureB : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  RocketCreatureB();
  void ReloadBurst() override { shotsLeft = 7; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  void Fire(int32_t ms) override { FireLate(static_cast<float>(ms) * 0.001f); }
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 3.0f; }
  void Die(int32_t ms) override;
  GAME_LEAF_SIZES(4.0f, 4.0f)
  // A body shot from the creature's own position; the launch result.
  int FireLate(float lateness);
};

class BurstCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  BurstCreature();
  float GetArrivalRadius() override { return 5.0f; }
  // The reload follows the variant: 25 in the machine-gun variant, else 5.
  void ReloadBurst() override { shotsLeft = variant == kMachineGun ? 25 : 5; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  // Redraws the variant for the next attack.
  int EndAttack() override;
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 2.0f; }
  void Die(int32_t ms) override;
  void Fire(int32_t ms) override { FireLate(static_cast<float>(ms) * 0.001f); }
  GAME_LEAF_SIZES(8.0f, 8.0f)
  void FireLate(float lateness);
  // The shell fan's fire loop; true when the attack's shells are all out.
  bool FireFan(int32_t ms);
  void LaunchFanShell(const core::Vec3& target, float lateness);

  static constexpr int32_t kMachineGun = 1;
  static constexpr int32_t kShellFan = 2;
  // The fan: forward and side factors of its seven shells, and the height
  // of the launch point above the feet.
  static constexpr float kFanForward[7] = {0.80f, 0.92f, 0.98f, 1.0f, 0.98f, 0.92f, 0.80f};
  static constexpr float kFanSide[7] = {-0.60f, -0.40f, -0.20f, 0.0f, 0.20f, 0.40f, 0.60f};
  static constexpr float kLaunchHeight = 1.5f;
  int32_t variant = kMachineGun;
  core::Vec3 launchPoint{0.0f, 0.0f, 0.0f};
};

class CreatureTypeB : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  CreatureTypeB();
  float GetArrivalRadius() override { return 15.0f; }
  void ReloadBurst() override { shotsLeft = 300; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  // Every value stores 0.
  void SetAttackInterval(float) override { attackInterval = 0.0f; }
  void Die(int32_t ms) override;
  void Fire(int32_t ms) override { FireLate(static_cast<float>(ms) * 0.001f); }
  float GetAttackRange() override { return 6.0f; }
  GAME_LEAF_SIZES(25.0f, 20.0f)
  // One shot from each gun: the second gun first.
  void FireLate(float lateness);
  // Damage to every player in play within kSlamRadius of the creature.
  void GroundSlam();

  static constexpr int32_t kGuns = 1;
  static constexpr int32_t kLeap = 2;
  static constexpr float kSlamRadius = 300.0f;
  int32_t mode = kLeap;
  core::Vertex* secondGun = nullptr;
};

class CreatureTypeC : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  CreatureTypeC();
  float GetArrivalRadius() override { return 14.0f; }
  void ReloadBurst() override { shotsLeft = 10; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 1.0f; }
  void Die(int32_t ms) override;
  float GetAttackRange() override { return 25.0f; }
  GAME_LEAF_SIZES(25.0f, 20.0f)
  // A short-lived flame along the aim direction.
  void LaunchFlame(float lateness);
  core::Vec3 launchPoint{0.0f, 0.0f, 0.0f};
  core::Vec3 aimPoint{0.0f, 0.0f, 0.0f};
};

// The wandering creatures (wandering_creatures.cpp).
class WanderingCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  WanderingCreature();
  // Damage only (7): hit points fall, neighbours within kNeighbourRadius
  // are alerted while it lives; every other message is not handled (3).
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  // Thinks and dies when its hit points fall below kAliveThreshold; never
  // runs the AI states.
  void Update(int32_t ms, float dt) override;
  // The actor's placement, without the creature's home.
  void PlaceAt(const ActorPlacement& record) override { Actor::PlaceAt(record); }
  void Die(int32_t ms) override;
  int32_t GetRunAnimation() override { return 0; }
  int CanSee(const core::Vec3& point, const world::NamedRef* ref, int32_t mode, int32_t hiding) override;
  GAME_LEAF_SIZES(1.5f, 1.5f)

  // Alive while the hit points are at or above this.
  static constexpr float kAliveThreshold = 0.0f;
  static constexpr float kNeighbourRadius = 125.0f;
  // Beyond the first a hiding player escapes an unaware one; beyond the
  // second nothing is seen.
  static constexpr float kHidingSight = 100.0f;
  static constexpr float kSightLimit = 300.0f;

 protected:
  // The replication part of the actor's update.
  void PackReplication(int32_t ms);
  // The gib flag and the trace dump of the fault handling.
  virtual bool GibsOnFault() const { return true; }
};

// Ambient critters: wander round their home without thinking, colliding or
// being hurt.
class WanderingCreatureB : public WanderingCreature {
 public:
  DECLARE_PERSISTENT_CLASS();
  WanderingCreatureB();
  void WriteState(core::Stream& stream) override;
  // 1, or 0 after the critter deleted itself (a refused record, a missing
  // sprite set or prototype): the caller must not touch it then.
  int ReadState(core::Stream& stream, int16_t ownerAddress, const char* prefix) override;
  void PlaceAt(const ActorPlacement& record) override;
  void Update(int32_t ms, float dt) override;
  // Direction := the vector normalised, step remaining := its length; true
  // when the direction changed noticeably. A zero vector changes nothing.
  int MoveToward(const core::Vec3& vector) override;
  int StepAlong(float dt) override;
  int TurnToward(const core::Vec3& point, float* budget) override;
  // Picks a point round home and the first clear probe toward it; false
  // when all five probes are blocked.
  bool PickWanderTarget();

  // Coordinates beyond this (or not finite) put the critter back at the
  // world origin.
  static constexpr float kCoordinateLimit = 8192.0f;
  // The wander range round home (x and y, and z).
  static constexpr float kWanderRange = 20.0f;
  static constexpr float kWanderRangeZ = 1.0f;
  // The first probe's distance.
  static constexpr float kProbeDistance = 10.0f;
  // Home is the creature's home point, set by the placement.

 protected:
  bool GibsOnFault() const override { return false; }
};

class WanderingCreatureC : public WanderingCreatureB {
 public:
  DECLARE_PERSISTENT_CLASS();
  WanderingCreatureC();
};

class WanderingCreatureD : public WanderingCreatureB {
 public:
  DECLARE_PERSISTENT_CLASS();
  WanderingCreatureD();
};

// The free-flying fighter: the actor's whole cycle with the wandering
// creature's messages, sight and placement.
class WanderingCreatureE : public WanderingCreature {
 public:
  DECLARE_PERSISTENT_CLASS();
  WanderingCreatureE();
  void Update(int32_t ms, float dt) override;
  void Attack(float dt) override;
  void ReloadBurst() override { shotsLeft = 15; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 3.0f; }
  int EndAttack() override { return 1; }
  void Die(int32_t ms) override;
  void Fire(int32_t ms) override { FireLate(static_cast<float>(ms) * 0.001f); }
  float GetAttackRange() override { return 30.0f; }
  GAME_LEAF_SIZES(15.0f, 10.0f)
  void FireLate(float lateness);
};

class ActorVariant : public Actor {
 public:
  DECLARE_PERSISTENT_CLASS();
  ActorVariant();
  // Reports leaving its route node (kind 38, new index -1) to its owner.
  ~ActorVariant() override;
  void Attack(float dt) override;
  // Every change of the route node's index in its territory graph goes to
  // the owner's match controller as kind 38 (old, new); none without owner.
  void SetRoute(const world::NamedRef* node) override;
  float GetMoveSpeed() override { return patrolling ? kPatrolSpeed : moveSpeed; }
  int32_t GetRunAnimation() override { return patrolling ? 1 : 2; }
  virtual int IsTargetClose() { return targetDistance <= kCloseDistance ? 1 : 0; }
  // Steps aside along its facing with the face-the-danger task.
  void Evade();
  // A route toward the goal; without one the unit is left free (and a
  // range-mode unit turns long-range).
  void ApproachTarget();
  // The index of the referenced node in the graph two levels up its chain;
  // -1 without a reference or when it does not resolve.
  static int32_t RouteNodeIndex(const world::NamedRef* node);

  static constexpr float kCloseDistance = 60.0f;
  static constexpr float kPatrolSpeed = 6.0f;
  static constexpr float kEvadeLength = 10.0f;
};

class ActorVariantB : public ActorVariant {
 public:
  DECLARE_PERSISTENT_CLASS();
  ActorVariantB();
  int CanAttack(const core::Vec3& point, float* budget) override { return TurnToward(point, budget); }
  int FireCycle(int32_t ms) override;
  int IsTargetClose() override { return targetDistance <= kCloseDistanceB ? 1 : 0; }

  static constexpr float kCloseDistanceB = 120.0f;
};

class RangeModeCreature : public ActorVariant {
 public:
  DECLARE_PERSISTENT_CLASS();
  RangeModeCreature();
  void React(float stimulus) override;
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  // Every interval below the bound stores 2.
  void SetAttackInterval(float s) override { attackInterval = s >= kLowBound ? s : 2.0f; }
  void Die(int32_t ms) override;
  int IsTargetClose() override { return CheckAttackRange(); }
  int32_t GetAttackAnimation() override { return 5; }
  int32_t GetSpecialAnimation() override { return 6; }

  // rand() % 10 is always drawn: above 6 (or forced) the long mode with
  // engage range 500, else the close mode with 15.
  void RollRangeMode(int forced);
  void LaunchCloseShot(float lateness);
  void FireLongShot();

  static constexpr int32_t kCloseMode = 1;
  static constexpr int32_t kLongMode = 2;
  // The bound of the stimulus and the interval tests.
  static constexpr float kLowBound = 0.0f;
  // The close shot starts ahead by its lateness at this speed.
  static constexpr float kCloseShotLead = 25.0f;

  core::Vec3 launchPoint{0.0f, 0.0f, 0.0f};
  core::Vec3 aimPoint{0.0f, 0.0f, 0.0f};
  int32_t rangeMode = kCloseMode;
};

class VariableCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  // Counts itself in the live count (and out again in the destructor).
  VariableCreature();
  ~VariableCreature() override;
  void Think(float dt) override;
  void Die(int32_t ms) override;
  void Fire(int32_t ms) override;
  float GetBodyHeight() override { return 9.0f; }
  int IsTargetClass(core::PersistentObject* object) override;
  int32_t hunting = 0;
  core::Vertex* secondLauncher = nullptr;

  // The pass interval and the lock timer's bound of the think.
  static constexpr float kThinkInterval = 0.5f;
  static constexpr float kLockBound = 0.0f;
  static constexpr float kHuntRadius = 250.0f;
};

class VariableCreatureB : public VariableCreature {
 public:
  DECLARE_PERSISTENT_CLASS();
  VariableCreatureB() = default;
  int FireCycle(int32_t ms) override;
  void Die(int32_t ms) override { Actor::Die(ms); }
  int32_t GetRunAnimation() override { return 2; }
  int32_t GetAttackAnimation() override { return 3; }
  int32_t GetSpecialAnimation() override { return 4; }
  float GetBodyHeight() override { return Actor::GetBodyHeight(); }
};

class ZoneSpawnerCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  ZoneSpawnerCreature();
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  void Think(float dt) override;
  int SetTask(TaskKind* kind, TaskInstance* instance, int enterTaskState) override;
  void RunTask(int32_t ms, float* dt) override;
  void FinishTask() override { SetStates(kAiTask, kAiTask); }
  void Attack(float dt) override;
  float GetArrivalRadius() override { return 6.0f; }
  int CheckAttackRange() override { return 0; }
  void Die(int32_t ms) override;
  GAME_LEAF_SIZES(6.0f, 9.0f)

  // Wakes (once) when no counted creature is left or the awake variable
  // says so; false while asleep or without a patrol path.
  bool IsActive();
  // The next leg of its path, with reinforcements at points 3, 35 and 72;
  // at the end it opens the arrival part once per run. False when no leg
  // was started.
  bool NextLeg();

  int32_t active = 0;

  static constexpr float kThinkInterval = 1.0f;
  static constexpr float kRouseRadius = 500.0f;
};

class PathCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  PathCreature();
  ~PathCreature() override;
  // Damage only; every message answers 0.
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  void Update(int32_t ms, float dt) override;
  void Die(int32_t ms) override;
  // Every removal tells the controller that the node's slot is free again
  // (kind 43 with the node index, once however often it is removed), then
  // leaves the world.
  void RemoveFromWorld() override;
  // Unit record: the follower's record, the look, the zone name, the node.
  void WriteState(core::Stream& stream) override;
  int ReadState(core::Stream& stream, int16_t ownerAddress, const char* prefix) override;
  GAME_LEAF_SIZES(13.0f, 10.0f)

  // Puts the creature at the start of the path for its controller; false
  // (nothing changed) without a path.
  bool StartOnPath(world::Path* path, int16_t owner, int32_t node, const core::PackedName& zone);
  // move speed += (1 - e^-dt) x (target - move speed); the new speed is
  // handed back in `target`. A dt that is not above 0 changes nothing.
  void EaseSpeed(float& target, float dt);
  world::PathFollower* Follower() const { return follower_.get(); }
  bool SlotReleased() const { return released_; }
  int32_t nodeIndex = -1;

 private:
  void UpdateBody(int32_t ms, float dt);
  void PlaceOnFollower();

  std::unique_ptr<world::PathFollower> follower_;
  bool released_ = false;
};

// Two guns beside the body and two missile launchers above it: two-gun
// bursts close up, one seeking missile from each launcher when the target
// is far and it has not attacked for a while.
class HardpointCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  HardpointCreature();
  void ReloadBurst() override { shotsLeft = 15; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  // Every interval below the unseen distance stores 2 (the bound is that
  // distance).
  void SetAttackInterval(float s) override { attackInterval = s >= kUnseenDistance ? s : 2.0f; }
  // Both guns, each turned toward its aim first (ms of lateness).
  void Fire(int32_t ms) override;
  void Die(int32_t ms) override;
  float GetAttackRange() override { return 40.0f; }
  GAME_LEAF_SIZES(9.0f, 9.0f)

  // One seeking missile from each launcher.
  void FireLaunchers();
  // The two gun shots of one burst step, `lateness` seconds late.
  void FireGuns(float lateness);

  // The distance taken for a target it does not see; beyond the launcher
  // distance it fires its launchers.
  static constexpr float kUnseenDistance = 1000.0f;
  static constexpr float kLauncherDistance = 60.0f;
  core::Vertex* rightGun = nullptr;
  core::Vertex* leftLauncher = nullptr;
  core::Vertex* rightLauncher = nullptr;
  float launcherDelay = 4.0f;
};

// Rolls an attack mode after every attack: a twin seeking volley or a
// lobbed cluster charge. Hits are reduced while it is not raising, firing
// or playing its third sequence; it dies through the die task. Between its
// own end of attack and the end of that animation its state lock is taken.
class TwoLauncherCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  TwoLauncherCreature();
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  // Negative intervals store 7.
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 7.0f; }
  // In range when the attack range reaches the target; the interval stays.
  int CheckAttackRange() override { return GetAttackRange() >= targetDistance ? 1 : 0; }
  void Fire(int32_t ms) override;
  void Die(int32_t ms) override;
  virtual int32_t GetFireAnimation() { return kFireAnimation; }
  GAME_LEAF_SIZES(10.0f, 10.0f)

  // Mode 2 in two cases of five, else 1; then the interval for the mode.
  void RollMode();
  // The cluster charge lobbed at the aim point; false when nothing was
  // thrown (no aim, or a target straight above or below).
  bool LobCharge();

  static constexpr int32_t kFireAnimation = 4;
  // The share of a hit taken outside the raise, fire and third sequences.
  static constexpr float kDamageFactor = 0.5f;
  core::Vertex* secondLauncher = nullptr;
  int32_t attackMode = 1;  // 1 twin seeking volley, 2 lob

 protected:
  virtual VolleyValues Volley() const { return {85.0f, 10.0f, 15.0f, 5.0f, 18}; }
  int HandleHit(void* data);
  int HandleAnimationEnd();
};

// The lighter form: one twin seeking volley per attack whatever its mode,
// and the actor's own message handling.
class TwoLauncherCreatureB : public TwoLauncherCreature {
 public:
  DECLARE_PERSISTENT_CLASS();
  TwoLauncherCreatureB();
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override {
    return Actor::HandleMessage(message, sender, data);
  }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  void SetAttackInterval(float s) override { attackInterval = s >= 4.0f ? s : 4.0f; }
  void Fire(int32_t ms) override;

 protected:
  VolleyValues Volley() const override { return {100.0f, 5.0f, 10.0f, 3.0f, 18}; }
};

// Lobs explosive charges on the exact arc under the explosives' gravity.
// Out of range it walks a route toward its goal and keeps lobbing on the
// way through a second attack task beside the route task.
class AimingCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  AimingCreature();
  ~AimingCreature() override;
  void RunTask(int32_t ms, float* dt) override;
  void FinishTask() override;
  float GetArrivalRadius() override { return 8.0f; }
  int CanAttack(const core::Vec3&, float*) override { return 1; }
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  int PlanTask(float x) override;
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 5.0f; }
  void Die(int32_t ms) override;
  int32_t GetAttackAnimation() override { return 0; }
  int IsBeyondLeash(int) override { return 0; }
  float GetAttackRange() override { return 20.0f; }
  GAME_LEAF_SIZES(7.0f, 7.0f)

  // The charge lobbed at the aim point; false when nothing was thrown.
  bool Lob();
  TaskInstance* SecondaryTask() const { return secondaryInstance_.get(); }

  // Horizontal speed of the lob; its arc is exact under this gravity.
  static constexpr float kLobSpeed = 25.0f;
  static constexpr float kLobGravity = 32.0f;
  // Set while a second attack task runs beside the route task.
  int32_t secondary = 0;
  TaskKind* secondaryKind = nullptr;

 private:
  std::unique_ptr<TaskInstance> secondaryInstance_;
  // An instance replaced while its own step runs is freed after the step.
  std::unique_ptr<TaskInstance> retired_;
  bool steppingSecondary_ = false;
};

// A harmless creature that walks its patrol path, runs along a route to the
// patrol point farthest from a player it sees and calms down there; killed,
// it throws up an item chosen by its zone's name. Its update is a lighter
// one with its own perception pass.
class FleeingCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  FleeingCreature();
  void Update(int32_t ms, float dt) override;
  void RunTask(int32_t ms, float* dt) override;
  void Attack(float dt) override;
  float GetArrivalRadius() override { return 2.0f; }
  // Below every distance: no engage-range test ever passes.
  float GetEngageRange() override { return -7.0f; }
  void Die(int32_t ms) override;
  int32_t GetRunAnimation() override { return fleeing ? 2 : 1; }
  float GetAttackRange() override { return 0.0f; }
  GAME_LEAF_SIZES(2.75f, 4.0f)

  // Runs to the patrol point farthest from the goal point; a creature that
  // finds no route there dies on the spot.
  void Flee();
  // The index of the path's point farthest from `from`; the earliest of
  // equally far points wins; -1 for a path without points.
  static int32_t FarthestPoint(const world::Path* path, const core::Vec3& from);

  int32_t fleeing = 0;

 private:
  void UpdateBody(int32_t ms, float dt);
};

// The item a fleeing creature drops in a zone of that name (null: none).
struct ZoneDrop {
  const char* zone;
  const char* propTemplate;
};
inline constexpr ZoneDrop kFleeingDrops[] = {
    {"depot", "dropammo"}, {"vault", "dropgem"}, {"yard", "dropcell"},
    {"mines", "drophealth"}, {"docks", "dropkey"},
};
const char* FleeingDropFor(const char* zoneName);
// Forgets that the missing patrol path was logged (tests).
void ResetFleeingLogForTests();

#undef GAME_LEAF_SIZES

// Every leaf class id with its class name, for tools and tests.
struct LeafClassEntry {
  int32_t classId;
  const char* name;
};
inline constexpr LeafClassEntry kLeafClasses[] = {
    {58, "RocketCreature"},      {59, "RocketCreatureB"},      {60, "BurstCreature"},
    {61, "CreatureTypeB"},       {62, "CreatureTypeC"},        {63, "WanderingCreature"},
    {65, "WanderingCreatureB"},  {66, "WanderingCreatureC"},   {69, "WanderingCreatureD"},
    {83, "WanderingCreatureE"},  {185, "ActorVariant"},        {98, "ActorVariantB"},
    {18, "RangeModeCreature"},   {193, "VariableCreature"},    {103, "VariableCreatureB"},
    {194, "ZoneSpawnerCreature"}, {105, "PathCreature"},       {157, "HardpointCreature"},
    {159, "TwoLauncherCreature"}, {179, "TwoLauncherCreatureB"}, {188, "AimingCreature"},
    {184, "FleeingCreature"},
};

}  // namespace game
