// The makers of the built-in movement tasks that carry a creature across a
// passage of the navigation graph (move to a point, jump, pass a doorway):
// each finds its kind in the task-kind folder by its fixed name and makes
// the instance that holds the task's points. The kinds' behaviour belongs to
// the creatures; these instances are what it works from. Main thread.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "game/class_ids.h"
#include "game/task.h"

namespace world {
class NullPassage;
class ZoneLink;
class ZoneNode;
}  // namespace world

namespace game {

// Fixed names of the built-in kinds in the task-kind folder.
inline constexpr const char* kMoveTaskKindName = "MoveToPoint";
inline constexpr const char* kJumpTaskKindName = "JumpTo";
inline constexpr const char* kPassageTaskKindName = "PassDoorway";
// Time a new move-to-point task has to arrive, seconds.
inline constexpr float kMoveTaskTime = 2.5f;

// Move to a point (the registry's default: both flags 1 and 0, 0.5 s).
class MoveTaskInstance : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  MoveTaskInstance() = default;
  TaskInstance* Clone() const override;
  // Over once the creature stands at the point.
  int IsFinished() const override { return 1; }

  core::Vec3 target{0.0f, 0.0f, 0.0f};
  int32_t chase = 1;
  int32_t faceTheWay = 0;
  float timeLeft = 0.5f;
};

// Leap to a landing point, then take the node as home region. Its clone
// copies only the point and the state.
class JumpTaskInstance : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  JumpTaskInstance() = default;
  TaskInstance* Clone() const override;

  core::Vec3 landing{0.0f, 0.0f, 0.0f};
  int32_t state = 0;  // 0 not started, 1 flying
  world::ZoneNode* landingNode = nullptr;
};

// Pass a doorway: head for the entry (phase 4), then the exit (phase 5).
// Its clone carries only the done flag.
class PassageTaskInstance : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  PassageTaskInstance() = default;

  core::PersistentObject* route = nullptr;
  world::ZoneNode* nextNode = nullptr;
  // The link's passage; not necessarily a doorway (the class test that the
  // steering makes does not stop the creation).
  world::NullPassage* passage = nullptr;
  core::Vec3 entry{0.0f, 0.0f, 0.0f};
  core::Vec3 exit{0.0f, 0.0f, 0.0f};
  int32_t side = 0;
  int32_t phase = 4;
  int32_t chase = 1;
  int32_t stopInRange = 1;
};

// Each sets *kind (null when the folder has no kind of its name) and
// *instance (a new instance the caller owns).
void MakeMoveTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& point, int32_t chase,
                  int32_t faceTheWay);
// A missing node is logged; the instance then keeps its zero fields.
void MakeJumpTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& landing, world::ZoneNode* node);
// A missing link or node leaves the instance empty.
void MakePassageTask(TaskKind** kind, TaskInstance** instance, core::PersistentObject* route, world::ZoneNode* node,
                     const core::Vec3& entry, const core::Vec3& exit, world::ZoneLink* link, int32_t side,
                     int32_t chase, int32_t stopInRange);

// Hands the makers and the spawn tables' name and run to the world's
// navigation services (start-up).
void InstallNavigationServices();

}  // namespace game
