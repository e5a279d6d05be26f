// The movement-task makers and their instances, and their installation as
// the world's navigation services.
#include "game/task_makers.h"

#include "core/log.h"
#include "game/class_ids.h"
#include "game/spawn_table.h"
#include "world/navigation_services.h"
#include "world/zone_graph.h"

namespace game {

IMPLEMENT_PERSISTENT_CLASS(MoveTaskInstance, TaskInstance, kMoveTaskInstanceClassId);
IMPLEMENT_PERSISTENT_CLASS(JumpTaskInstance, TaskInstance, kJumpTaskInstanceClassId);
IMPLEMENT_PERSISTENT_CLASS(PassageTaskInstance, TaskInstance, kPassageTaskInstanceClassId);

TaskInstance* MoveTaskInstance::Clone() const {
  auto* c = new MoveTaskInstance();
  c->CopyState(*this);
  c->target = target;
  c->chase = chase;
  c->faceTheWay = faceTheWay;
  c->timeLeft = timeLeft;
  return c;
}

TaskInstance* JumpTaskInstance::Clone() const {
  auto* c = new JumpTaskInstance();
  c->landing = landing;
  c->state = state;
  return c;
}

void MakeMoveTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& point, int32_t chase,
                  int32_t faceTheWay) {
  *kind = FindTaskKind(kMoveTaskKindName);
  auto* move = new MoveTaskInstance();
  move->target = point;
  move->chase = chase;
  move->faceTheWay = faceTheWay;
  move->timeLeft = kMoveTaskTime;
  *instance = move;
}

void MakeJumpTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& landing, world::ZoneNode* node) {
  *kind = FindTaskKind(kJumpTaskKindName);
  if (!*kind) core::Log(core::Channel::kGame, core::Level::kWarn, "jump task: no kind named %s", kJumpTaskKindName);
  auto* jump = new JumpTaskInstance();
  if (!node) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "jump task: no landing node");
  } else {
    jump->landing = landing;
    jump->landingNode = node;
  }
  *instance = jump;
}

void MakePassageTask(TaskKind** kind, TaskInstance** instance, core::PersistentObject* route, world::ZoneNode* node,
                     const core::Vec3& entry, const core::Vec3& exit, world::ZoneLink* link, int32_t side,
                     int32_t chase, int32_t stopInRange) {
  *kind = FindTaskKind(kPassageTaskKindName);
  auto* pass = new PassageTaskInstance();
  if (node && link) {
    pass->route = route;
    pass->nextNode = node;
    pass->passage = link->GetPassage();
    pass->entry = entry;
    pass->exit = exit;
    pass->side = side;
    pass->chase = chase;
    pass->stopInRange = stopInRange;
  }
  *instance = pass;
}

namespace {

world::TaskPair Pair(TaskKind* kind, TaskInstance* instance) {
  world::TaskPair pair;
  pair.kind = kind;
  pair.instance = instance;
  return pair;
}

world::TaskPair MoveService(const core::Vec3& point, int32_t flag1, int32_t flag2) {
  TaskKind* kind = nullptr;
  TaskInstance* instance = nullptr;
  MakeMoveTask(&kind, &instance, point, flag1, flag2);
  return Pair(kind, instance);
}

world::TaskPair JumpService(const core::Vec3& landing, world::ZoneNode* node) {
  TaskKind* kind = nullptr;
  TaskInstance* instance = nullptr;
  MakeJumpTask(&kind, &instance, landing, node);
  return Pair(kind, instance);
}

world::TaskPair PassageService(core::PersistentObject* route, world::ZoneNode* node, const core::Vec3& aim,
                               const core::Vec3& exit, world::ZoneLink* link, int32_t stepCode, int32_t flag1,
                               int32_t flag2) {
  TaskKind* kind = nullptr;
  TaskInstance* instance = nullptr;
  MakePassageTask(&kind, &instance, route, node, aim, exit, link, stepCode, flag1, flag2);
  return Pair(kind, instance);
}

const char* SpawnTableNameService(const core::PersistentObject* table) {
  return core::ClassRegistry::IsKindOf(table, kSpawnTableClassId) ? static_cast<const SpawnTable*>(table)->Name()
                                                                  : nullptr;
}

void RunSpawnTableService(core::PersistentObject* table, core::ObjectList* target, int32_t argument) {
  if (core::ClassRegistry::IsKindOf(table, kSpawnTableClassId)) static_cast<SpawnTable*>(table)->Spawn(target, argument);
}

}  // namespace

void InstallNavigationServices() {
  world::NavigationServices services = world::GetNavigationServices();
  services.makeMoveTask = &MoveService;
  services.makeJumpTask = &JumpService;
  services.makePassageTask = &PassageService;
  services.spawnTableClassId = kSpawnTableClassId;
  services.spawnTableName = &SpawnTableNameService;
  services.runSpawnTable = &RunSpawnTableService;
  world::SetNavigationServices(services);
}

}  // namespace game
