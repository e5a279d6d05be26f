// The registered task kinds and instances: the named kinds without a
// behaviour of their own (B, D), attack a point (C), die (E), jump (F), move
// to a point (G), pass a doorway (the steering kind), the approach chain (H),
// face the danger (I) and route following; their instances with their clone
// rules; the start-up that enters the built-in kinds in the task-kind folder
// and keeps the three route kinds. Every step receives (frame ms, the time
// budget dt, the actor, its instance) and does nothing for a missing actor, a
// budget not above 0 or an instance of the wrong class, except where a kind
// says otherwise. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vec3.h"
#include "game/task.h"
#include "world/placement.h"
#include "world/route.h"
#include "world/zone_graph.h"

namespace world {
class NullPassage;
}

namespace game {

// Fixed names of the kinds in the task-kind folder; each registry-made kind
// carries the name of the built-in kind of its class.
inline constexpr const char* kTaskKindBName = "NamedTaskB";
inline constexpr const char* kTaskKindDName = "NamedTaskD";
inline constexpr const char* kAttackTaskKindName = "AttackPoint";
inline constexpr const char* kDieTaskKindName = "Die";
inline constexpr const char* kJumpTaskKindName = "JumpTo";
inline constexpr const char* kMoveTaskKindName = "MoveToPoint";
inline constexpr const char* kPassageTaskKindName = "PassDoorway";
inline constexpr const char* kApproachTaskKindName = "Approach";
inline constexpr const char* kDangerTaskKindName = "FaceDanger";
inline constexpr const char* kRouteTaskKindName = "FollowRoute";

// Time a new move-to-point task has to arrive, seconds.
inline constexpr float kMoveTaskTime = 2.5f;
// Launch speed of the jump task.
inline constexpr float kJumpTaskLaunchSpeed = 15.0f;
// The danger's point lies this far along the danger direction.
inline constexpr float kDangerPointDistance = 10.0f;
// Points closer than this count as reached.
inline constexpr float kTaskPointEpsilon = 0.0006f;
// The chain's wait at its fallback point, ms.
inline constexpr int32_t kChainCountdownMs = 3;
// The final leg of a route aims this fraction of the body height below the
// goal point.
inline constexpr float kRouteGoalLowering = 0.5f;

// ---- named kinds without a behaviour, and their instances

class TaskKindB : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskKindB();
};

class TaskInstanceB : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskInstance* Clone() const override;
  int32_t words[7] = {};
};

class TaskKindD : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskKindD();
};

class TaskInstanceD : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskInstance* Clone() const override;
  int32_t words[4] = {};
};

class TaskInstanceF : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  // Copies its two words only.
  TaskInstance* Clone() const override;
  int32_t words[2] = {};
};

// ---- attack a point

class TaskInstanceC : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  // Starts not started, and clears the started flag of the original.
  TaskInstance* Clone() const override;

  float delay = 0.0f;
  float remaining = 0.0f;
  core::Vec3 target{0.0f, 0.0f, 0.0f};
  int32_t attackState = 0;  // 0 turn, 1 fire, 2 end, 3 finished
  mutable int32_t started = 0;
};

class TaskKindC : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskKindC();
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
  // Only a finished attack of an actor in AI state 0 lets it react.
  void OnStimulus(float timeToImpact, Actor* actor) override;

 private:
  void StepVariant(int32_t ms, float* dt, Actor* actor, TaskInstanceC* attack);
};

// ---- die

class TaskKindE : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskKindE();
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
};

// ---- jump

class TaskInstanceE : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  // Copies only the landing point and the jump state.
  TaskInstance* Clone() const override;

  core::Vec3 landing{0.0f, 0.0f, 0.0f};
  int32_t state = 0;  // 0 not started, 1 flying
  world::ZoneNode* landingNode = nullptr;
};

class TaskKindF : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskKindF();
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
};

// ---- move to a point

class TaskInstanceG : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskInstanceG() = default;
  TaskInstance* Clone() const override;
  int IsFinished() const override { return 1; }

  core::Vec3 target{0.0f, 0.0f, 0.0f};
  int32_t chase = 1;
  int32_t faceTheWay = 0;
  float timeLeft = 0.5f;
};

class TaskKindG : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskKindG();
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
  int IsApplicable(int32_t ms, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                   core::Vec3* direction) override;
};

// ---- pass a doorway

class TwoPointTaskInstance : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  TwoPointTaskInstance() = default;

  // The route object the doorway handed over (kept, not used by the step).
  core::PersistentObject* route = nullptr;
  world::ZoneNode* nextNode = nullptr;
  // The link's passage; the step works only with a doorway (BoxPassage).
  world::NullPassage* passage = nullptr;
  core::Vec3 entry{0.0f, 0.0f, 0.0f};
  core::Vec3 exit{0.0f, 0.0f, 0.0f};
  int32_t side = 0;
  int32_t phase = 4;  // 4 heading for the entry, 5 for the exit
  int32_t chase = 1;
  int32_t stopInRange = 1;
};

class SteeringTaskKind : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  SteeringTaskKind();
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
  int IsApplicable(int32_t ms, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                   core::Vec3* direction) override;
};

// ---- the queue of sub-tasks of the chain and of route following

struct SubTask {
  TaskKind* kind = nullptr;
  std::unique_ptr<TaskInstance> instance;
  std::unique_ptr<SubTask> next;
};

class SubTaskQueue {
 public:
  ~SubTaskQueue();
  // Takes the instance over (a null kind or instance is dropped).
  void Append(TaskKind* kind, TaskInstance* instance);
  void PopFront();
  void Clear();
  bool Empty() const { return !head_; }
  SubTask* Head() const { return head_.get(); }

 private:
  std::unique_ptr<SubTask> head_;
  SubTask* tail_ = nullptr;
};

// ---- approach chain

class TaskInstanceH : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  // A plain instance with the done flag.
  TaskInstance* Clone() const override;

  // End A is the approach point, end B the fallback point.
  world::Placement placement;
  int32_t chainState = 0;  // 0 start, 1 approach A, 2 fall back to B
  SubTaskQueue queue;
  int32_t countdown = kChainCountdownMs;
};

class TaskKindH : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  explicit TaskKindH(bool attach = false);
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
  // Shot at: fall back to B.
  void OnStimulus(float timeToImpact, Actor* actor) override;
  int IsApplicable(int32_t ms, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                   core::Vec3* direction) override;
};

// ---- face the danger

class DirectionTaskInstance : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  DirectionTaskInstance() = default;
  // The point lies kDangerPointDistance along the direction.
  DirectionTaskInstance(const core::Vec3& position, const core::Vec3& direction);
  TaskInstance* Clone() const override;

  core::Vec3 point{0.0f, 0.0f, 0.0f};
  int32_t state = 0;  // 0 turning, 2 dodging
};

class TaskKindI : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  explicit TaskKindI(bool attach = false);
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
};

// ---- route following

class RouteOrder : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  RouteOrder() : RouteOrder(1, 1) {}
  RouteOrder(int32_t chase, int32_t faceTheWay);
  ~RouteOrder() override;

  // Replaces the request by a new one; true when a route was found.
  bool RequestRoute(const core::Vec3& from, const world::NamedRef* fromNode, const core::Vec3& goal,
                    const world::NamedRef* goalNode, world::PlacedObject* mover);
  void PopFront() { queue.PopFront(); }

  int32_t finalLegQueued = 0;
  std::unique_ptr<world::RouteRequest> request;
  std::unique_ptr<world::Route> cursor;
  world::RouteStep current;
  bool hasCurrent = false;
  int32_t word = 0;
  int32_t needNextStep = 1;
  SubTaskQueue queue;
  int32_t chase = 1;
  int32_t faceTheWay = 1;
  core::Vec3 goal{0.0f, 0.0f, 0.0f};
};

class RouteTaskKind : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  explicit RouteTaskKind(bool attach = false);
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;
  int IsApplicable(int32_t ms, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                   core::Vec3* direction) override;
};

// ---- start-up and the program-wide kinds

// The five built-in kinds (attack, die, move, doorway, jump) in the folder.
void CreateBuiltinTaskKinds();
// The chain, danger and route kinds, kept in the pointers below.
void CreateRouteTaskKinds();
TaskKindH* ApproachTaskKind();
TaskKindI* DangerTaskKind();
RouteTaskKind* RouteFollowKind();
// Forgets the three pointers (tests that empty the folder).
void ResetRouteTaskKindsForTests();

// Pulls a move task's target back to the route node's free distance along
// the way from the position (when that is shorter).
void ClipTaskTarget(const core::Vec3& position, world::ZoneNode* node, TaskInstance* instance, Actor* actor);

// A plain step toward a point as the moving kinds make it: min(distance,
// speed x dt) along the way. Returns the move and the unit direction.
void StepTowards(Actor* actor, const core::Vec3& aim, float dt, core::Vec3* move, core::Vec3* direction);

}  // namespace game
