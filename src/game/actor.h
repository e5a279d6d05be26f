// Actor: the base of every computer-controlled creature and unit (host
// only; clients see replicas). A collidable object with an AI state machine
// stepped once per frame by its zone, hit points and damage, a current task
// (a shared kind and an owned instance), perception of the zone's players
// and a shared sighting board (the slot group of its owner), an attack
// cycle, collision moves with ground following, a ballistic jump, the
// unstick behaviour and death with debris or a death effect. Leaf classes
// state their behaviour as overrides of the virtual operations below.
// Main thread.
//
// Files: actor.cpp (cycle, messages, tasks, placement, death),
// actor_movement.cpp (moves, turning, jump, unstick), actor_perception.cpp
// (sight, sightings, aim, attack, stimuli, alerts), actor_net.cpp (what the
// replication reads).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/packed_name.h"
#include "core/vec3.h"
#include "world/collidable_object.h"
#include "world/zone_graph.h"

namespace core {
class Stream;
}
namespace net {
class SlotGroup;
}
namespace world {
class Path;
class ZoneNode;
}  // namespace world

namespace game {

class TaskKind;
class TaskInstance;

// Where and how an actor is placed: the feet position, the facing, the
// owner's address (selects the slot group) and the route node (not owned:
// the actor keeps a copy).
struct ActorPlacement {
  core::Vec3 position{0.0f, 0.0f, 0.0f};
  core::Vec3 direction{0.0f, 1.0f, 0.0f};
  int16_t ownerAddress = -1;
  const world::NamedRef* routeNode = nullptr;
};

// AI states and reaction sub-states the base gives a meaning.
enum ActorState : int32_t {
  kAiFree = 0,
  kAiTask = 2,
  kAiUnstick = 3,
  kAiReaction = 4,
  kAiReactionDone = 5,
  kAiHitReaction = 6,
  kAiHitWait = 7,
  kAiSidestepStart = 8,
  kAiSidestepping = 9,
  kAiDying = 10,
  kAiDyingB = 11,
  kAiDead = 12,
  kAiWaitToFree = 13,
  kAiAttacking = 18,
  kAiAttackEnded = 23,
  kAiGuardHit = 24,
  kAiGuarding = 25,
  kAiSpecial = 26,
  kAiSpecialDone = 27,
};

// Messages the actor answers.
inline constexpr int32_t kMessageAnimationDone = 11;
inline constexpr int32_t kMessageDamage = 7;
// The answer to a message whose data is refused.
inline constexpr int32_t kMessageRefused = 2;

// Damage answers: what a self-inflicted or posthumous hit reports as taken,
// and what a hit on an actor already at no hit points reports.
inline constexpr float kDamageRefused = 1e8f;
inline constexpr float kDamageOnDead = 1e7f;
// Neighbours within this distance hear of a hit or a death.
inline constexpr float kAlertRadius = 200.0f;
// Sounds of death and of a shot.
inline constexpr int32_t kDeathSound = 25;
inline constexpr int32_t kShotSound = 31;
// The update record: header, net id, two bytes, the 11-byte view state.
inline constexpr int kActorUpdateRecordSize = 21;
inline constexpr int kActorViewStateOffset = 10;
// A think pass runs when the think timer reaches this (seconds).
inline constexpr float kThinkPeriod = 1.0f;

class Actor : public world::CollidableObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  Actor();
  // Frees the goal point, the task instance, the owned object, the goal and
  // route references, the update record and the patrol path; clears every
  // registered reference to the actor; counts the actor in the destroyed
  // counter.
  ~Actor() override;
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  // Actors belong to no default list.
  core::ObjectList* DefaultList() override { return nullptr; }
  // Damage (7) and animation done (11); 0 handled, 3 not.
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  void SetNetId(int32_t id) override { netId = id; }
  int32_t GetNetId() const override { return netId; }
  // The per-frame cycle: think, the AI state's work, the view state. A C++
  // exception raised inside is logged and the actor dies blown apart.
  void Update(int32_t ms, float dt) override;
  // Contact with a non-actor while unaware: face the way it came from.
  void OnCollide(core::PersistentObject* other, const core::Vec3& normal) override;
  // Probe capture of an armed collision move.
  void OnHit(world::CollidableObject* blocker, const core::Vec3& remaining, const core::Vec3& normal) override;

  // ---- the virtual operations (base behaviour; leaf classes override)
  virtual void PlaceAt(const ActorPlacement& record);
  virtual void PackNetUpdate(uint8_t* viewState, int32_t ms);
  virtual void OnWounded() {}
  virtual void CheckTask();
  virtual void Think(float dt);
  virtual void UpdateMovement(int32_t ms, float* dt);
  virtual int MoveBy(const core::Vec3& move);
  virtual int PickGroupSlot();
  // AI state 4 with the sub-state; returns the code (0 when locked).
  virtual int32_t Alert(int32_t code);
  virtual int MoveToward(const core::Vec3& direction);
  virtual int StepAlong(float dt);
  virtual void CheckPath(const core::Vec3& move, const core::Vec3& newPosition);
  virtual int StepJump(float dt);
  // Refused (0) while the state lock is taken; the caller then deletes its
  // instance. Otherwise the actor owns the instance (1).
  virtual int SetTask(TaskKind* kind, TaskInstance* instance, int enterTaskState);
  virtual void RunTask(int32_t ms, float* dt);
  virtual void FinishTask();
  virtual void Attack(float dt) { (void)dt; }
  virtual float GetArrivalRadius() { return 2.5f; }
  // Keeps a copy of the reference (null: none).
  virtual void SetRoute(const world::NamedRef* node);
  virtual void OnStimulus(float timeToImpact);
  virtual void React(float timeToImpact);
  virtual int AcquireTarget() { return 0; }
  // Loads the patrol path of that name; 1 when one was loaded.
  virtual int LoadResource(const char* name);
  virtual int CheckAttackRange();
  virtual void ReloadBurst() { shotsLeft = 3; }
  virtual int CanAttack(const core::Vec3& point, float* budget);
  virtual int FireCycle(int32_t ms);
  virtual int EndAttack();
  // The player's position while it is seen, else the goal point. Only the
  // latest result is valid.
  virtual const core::Vec3& GetAimPoint();
  virtual int PlanTask(float x);
  virtual int IsAttackReady() { return timeSinceAttack >= GetAttackInterval(); }
  virtual float GetAttackInterval() { return attackInterval; }
  // A negative value stores the default 3 s.
  virtual void SetAttackInterval(float seconds) { attackInterval = seconds >= 0.0f ? seconds : 3.0f; }
  virtual float GetEngageRange() { return engageRange; }
  virtual void SetEngageRange(float range) { engageRange = range; }
  virtual void SetLeashRadius(float radius) { leashRadius = radius; }
  virtual float GetLeashRadius() { return leashRadius; }
  virtual void Die(int32_t ms);
  virtual void EmitWoundDebris(float damage) { (void)damage; }
  virtual int32_t GetRunAnimation() { return 1; }
  virtual int32_t GetAttackAnimation() { return 2; }
  virtual int32_t GetIdleAnimation() { return 0; }
  virtual int32_t GetGuardHitAnimation() { return 0; }
  virtual int32_t GetSpecialAnimation() { return 0; }
  virtual int CanSee(const core::Vec3& point, const world::NamedRef* ref, int32_t mode, int32_t hiding);
  virtual void Fire(int32_t ms);
  virtual int TurnToward(const core::Vec3& point, float* budget);
  virtual float GetMoveSpeed() { return moveSpeed; }
  virtual float GetMaxRange() { return 1000.0f; }
  virtual float GetAttackRange() { return 25.0f; }
  virtual float GetBodyWidth() { return 3.0f; }
  virtual float GetBodyHeight() { return 6.5f; }
  virtual float GetHalfHeight(int full) { return full == 1 ? GetBodyHeight() : halfHeight; }
  virtual float GetHalfWidth() { return halfWidth; }
  virtual int IsTargetClass(core::PersistentObject* object);

  // ---- operations of the movement
  void RotateToward(const core::Vec3& point, float* budget);
  int StartJump(float launchSpeed, const core::Vec3& landing);
  void BeginSidestep(const core::Vec3& move, const core::Vec3& desired);
  void StartSidestep(const core::Vec3& move, const core::Vec3& desired);
  void SidestepMove(int32_t ms, float* dt);
  // An axis-aligned horizontal direction across the normal; false for a
  // vertical normal.
  static bool SideFromNormal(const core::Vec3& normal, int side, core::Vec3* out);
  bool IsNearXY(const core::Vec3* point, float halfSize) const;
  // 1 when the segment meets world geometry.
  int TraceLine(const core::Vec3& from, const core::Vec3& to, core::Vec3* hit);
  void RelocateRouteNode();
  // The route node's free distance along a direction from the position
  // (0 and a log line without a route node).
  float FreeDistanceAlong(const core::Vec3& direction);

  // ---- operations of the perception and attack
  int CheckLineOfSight(float* facing, const core::Vec3& point, const world::NamedRef* ref);
  void PublishGroupSlot();
  void ClearGroupSlot();
  void ComputeAimPoint(core::Vec3* out);
  // Unit vector and distance to a point; either output may be null.
  void VectorTo(const core::Vec3& point, core::Vec3* unit, float* distance) const;
  void ForgetTarget();
  // Callback of the alert sphere around a hit actor (the alerting actor,
  // null for contact); true goes on.
  static int AlertNeighbour(Actor* alerting, core::PersistentObject* object);
  // Alerts every actor within the alert radius with this danger direction.
  void AlertNeighbours(const core::Vec3& dangerDirection);

  // ---- tasks and routes
  // Only while the current task is route following: asks for a route from
  // here to the goal; true when one was found.
  bool RequestRouteTo(const core::Vec3& goal, const world::NamedRef* goalNode);
  // The walk along the patrol points, one leg at a time.
  void FollowPatrol();
  // A copy of the node's reference becomes the route node.
  void SetRouteNode(world::ZoneNode* node);
  // The resolved route node (null when none or unresolved).
  world::ZoneNode* RouteNodeTarget();
  // Plays a sequence of the sprite set (a negative id plays it reversed;
  // reverse flips the direction).
  void PlayAnimation(int32_t id, int32_t reverse = 0);
  bool HasDied() const { return diedFlag_ != 0; }
  // Marks the actor dead; false when it had died before (a death runs once).
  bool BeginDeath() {
    if (diedFlag_) return false;
    diedFlag_ = 1;
    return true;
  }
  // Sets a point's local offset (the muzzle).
  static void SetPartOffset(core::Vertex* point, float x, float y, float z);
  // The model becomes the object's mesh (the old one is replaced).
  void SetModel(world::Mesh* mesh);
  // The update record when the send countdown has run below 0, else null.
  uint8_t* GetDueNetRecord();
  // The kind-26 description for the zone address (or value) given, in the
  // one record every actor shares (valid until the next call); null (logged)
  // without an animation player or its sprite set.
  uint8_t* BuildNetRecord(uint16_t value);
  // The unit record of the unit files (layout: actor_replication.h).
  void WriteState(core::Stream& stream) override;
  // 1, or 0 after the actor has deleted itself (the caller must not touch
  // it then): a refused record, a route node that does not resolve, or a
  // look without its sprite set or prototype.
  virtual int ReadState(core::Stream& stream, int16_t ownerAddress, const char* prefix);
  uint8_t* UpdateRecord() { return updateRecord.get(); }
  // The AI state and sub-state, unless the state lock is taken.
  void SetStates(int32_t state, int32_t subState);
  void SetAiState(int32_t state);
  void SetSubState(int32_t subState);
  TaskKind* CurrentTaskKind() const { return taskKind; }
  TaskInstance* CurrentTaskInstance() const { return taskInstance; }
  const world::NamedRef* RouteNode() const { return routeNode.get(); }
  const world::NamedRef* GoalRef() const { return goalRef.get(); }
  // The goal reference becomes a copy of the reference (null: none).
  void SetGoalRef(const world::NamedRef* ref);
  world::Path* PatrolPath() const { return patrolPath; }

  // ---- fields (defaults from the constructor)
  int32_t timedMoves = 1;
  int32_t hitSide = 0;
  int32_t groupId = 0;
  int32_t sendCountdown = 0;
  float shotSpeed = 150.0f;
  int32_t gibFlag = 0;
  float thinkTimer = 0.0f;
  int16_t ownerAddress = -1;
  int32_t netId = -1;
  std::unique_ptr<uint8_t[]> updateRecord;
  net::SlotGroup* slotGroup = nullptr;
  float moveSpeed = 10.0f;
  float hitPoints = 100.0f;
  float halfHeight = 3.25f;
  float leashRadius = 100.0f;
  float turnRate = 7.0f;
  float attackInterval = 3.0f;
  float stimulusThreshold = 5.0f;
  float halfWidth = 1.5f;
  float engageRange = 90.0f;
  // The height a jump passage may ask of it (0: it cannot jump); leaf
  // classes set it.
  float jumpHeight = 0.0f;
  int32_t word22 = 0;
  world::Mesh* model = nullptr;
  core::Vertex* muzzle = nullptr;
  float timeSinceAttack = 7000.0f;
  int32_t timerA = 0;
  int32_t timerB = 0;
  int32_t burstLength = 100;
  int32_t shotsLeft = 3;
  int32_t aiState = kAiFree;
  int32_t savedAiState = kAiFree;
  int32_t subState = kAiFree;
  int32_t attackState = kAiAttacking;
  int32_t awareness = 0;
  TaskKind* taskKind = nullptr;
  TaskInstance* taskInstance = nullptr;
  int32_t flag37 = 1;
  float stepRemaining = 0.0f;
  core::Vec3 leafPoint{0.0f, 0.0f, 0.0f};
  core::Vec3 stepDirection{0.0f, 0.0f, 0.0f};
  world::OwnedRef routeNode;
  int32_t leafIndex = -1;
  int32_t movementMode = 0;
  void* pointer44 = nullptr;
  std::unique_ptr<core::PersistentObject> ownedObject;
  int32_t stateLock = 1;
  world::OwnedRef goalRef;
  std::unique_ptr<core::Vec3> goalPoint;
  int32_t targetSlot = -1;
  float reportedDistance = 100.0f;
  int32_t hasTarget = 0;
  world::Path* patrolPath = nullptr;
  int32_t patrolling = 0;
  int32_t patrolIndex = 0;
  float targetDistance = 7e7f;
  int32_t sidestepping = 0;
  core::Vec3 sidestepDirection{0.0f, 0.0f, 0.0f};
  int32_t unstickState = 0;
  float unstickWait = 0.0f;
  float sidestepRemaining = 0.0f;
  core::PackedName zoneName;
  int32_t flag62 = 1;
  core::Vec3 targetVelocity{0.0f, 0.0f, 0.0f};
  int32_t targetVelocityValid = 0;
  int32_t aimMode = 0;
  int32_t jumping = 0;
  core::Vec3 landingPoint{0.0f, 0.0f, 0.0f};
  core::Vec3 jumpDirection{0.0f, 0.0f, 0.0f};
  float launchSpeed = 0.0f;
  float jumpStartHeight = 7.0f;
  float jumpHorizontalSpeed = 0.0f;
  float jumpElapsed = 0.0f;
  float jumpDuration = 0.0f;
  // While set, a non-lethal hit gives no face-the-danger task.
  int32_t noDangerTask = 0;
  int32_t word75 = 0;
  // Lets a creature chase a goal it does not see (spawn tables set it).
  int32_t pursuit = 0;

 protected:
  // The reaction machine (AI state 4).
  void RunReaction(float* dt);
  // A wait for an animation's end that cannot end (no sprite set) or lasts
  // too long is ended as if the animation had ended.
  void CheckAnimationWait(float dt);
  int HandleDamage(core::PersistentObject* sender, void* data);
  int HandleAnimationDone();
  // A task replaced while its own step runs is freed after the step.
  void DisposeInstance(TaskInstance* instance);

  // The cycle that Update runs inside its fault handling; leaf classes with
  // fault handling of their own run it inside theirs.
  void UpdateCycle(int32_t ms, float dt);

 private:
  // The cached target of the route node.
  world::ZoneNode* routeTarget_ = nullptr;
  bool routeResolved_ = false;
  // Set while a task's step runs; instances replaced meanwhile wait here.
  int stepDepth_ = 0;
  TaskInstance* pendingDelete_[4] = {};
  int pendingCount_ = 0;
  std::vector<TaskInstance*> overflow_;
  float animationWait_ = 0.0f;
  // Set once the actor has died (left the world through its death).
  int32_t diedFlag_ = 0;
};

// The shared danger direction that alerts hand to the neighbours' tasks.
core::Vec3& DangerDirection();
// The actor that is alerting its neighbours (null: contact with itself).
Actor*& AlertingActor();

// The process-wide counter of constructed actors (each takes the next value
// as its group id), and its reset for tests.
void ResetActorCountersForTests();

// The name of the counter variable of destroyed actors.
inline constexpr const char* kDestroyedActorsVariable = "actors_destroyed";
// The effect names of the two deaths (by the side of the lethal hit), the
// debris of a blown-apart actor and the look of the base shot.
inline constexpr const char* kDeathEffectFront = "deathfr";
inline constexpr const char* kDeathEffectBack = "deathbk";
inline constexpr const char* kGibDebrisSet = "gibs";
inline constexpr const char* kBaseShotLook = "shotlook";

// The zone's replication asks actors for their kind-26 description and for
// the update record they have due; other objects go to the services that
// were installed before.
void InstallActorNetServices();

}  // namespace game
