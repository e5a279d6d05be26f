// The makers of the built-in tasks (attack a point, move to a point, jump,
// pass a doorway): each finds its kind in the task-kind folder by its fixed
// name and makes the instance that holds the task's points; and their
// installation as the world's navigation services, with the mover's sizes
// that the passages ask. Main thread.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "game/class_ids.h"
#include "game/task.h"
#include "game/task_kinds.h"

namespace world {
class NullPassage;
class ZoneLink;
class ZoneNode;
}  // namespace world

namespace game {

// A new attack at the point: attack state 0, not started.
void MakeAttackTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& point, float delay, float remaining);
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

// Hands the makers, the spawn tables' name and run and the movers' sizes to
// the world's navigation services, and the movers' body width to the world's
// services (start-up).
void InstallNavigationServices();

}  // namespace game
