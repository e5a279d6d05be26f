// The movement-task makers and their instances, and their installation as
// the world's navigation services.
#include "game/task_makers.h"

#include <cmath>

#include "core/log.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/spawn_table.h"
#include "world/navigation_services.h"
#include "world/world_services.h"
#include "world/zone_graph.h"

namespace game {

// Builds pairs of a task kind and a filled instance, and plugs these makers into the world's
// service tables. A maker looks the kind up by name, allocates the instance and hands both back
// through the out pointers. The adapters further down wrap the move, jump and doorway makers so
// that the world can call them through function pointers; the attack maker has no such adapter.
// Other adapters check an object's class before they read it, and answer with zero or null when it
// does not match.
void MakeAttackTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& point, float delay,
                    float remaining) {
  *kind = FindTaskKind(kAttackTaskKindName);
  auto* attack = new TaskInstanceC();
  attack->target = point;
  attack->delay = delay;
  attack->remaining = remaining;
  *instance = attack;
}

// The instance is made even when the lookup gives a null kind, so a caller that cannot run the
// task still has an instance to release.
void MakeMoveTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& point, int32_t chase,
                  int32_t faceTheWay) {
  *kind = FindTaskKind(kMoveTaskKindName);
  auto* move = new TaskInstanceG();
  move->target = point;
  move->chase = chase;
  move->faceTheWay = faceTheWay;
  // Replaces the instance's default of 0.5 s. The time does not depend on distance: a point 1 unit
  // away and one 50 units away both get 2.5 s.
  move->timeLeft = kMoveTaskTime;
  *instance = move;
}

void MakeJumpTask(TaskKind** kind, TaskInstance** instance, const core::Vec3& landing, world::ZoneNode* node) {
  *kind = FindTaskKind(kJumpTaskKindName);
  if (!*kind) core::Log(core::Channel::kGame, core::Level::kWarn, "jump task: no kind named %s", kJumpTaskKindName);
  auto* jump = new TaskInstanceE();
  // One bad component rejects the whole point: (1, NaN, 3) leaves the landing at its default (0,
  // 0, 0).
  const bool pointOk = std::isfinite(landing.x) && std::isfinite(landing.y) && std::isfinite(landing.z);
  if (!pointOk) core::Log(core::Channel::kGame, core::Level::kWarn, "jump task: no usable landing point");
  if (!node) core::Log(core::Channel::kGame, core::Level::kWarn, "jump task: no landing node");
  // Point and node are stored together or not at all, so a non-null landingNode means that this
  // maker also stored a finite landing point.
  if (pointOk && node) {
    jump->landing = landing;
    jump->landingNode = node;
  }
  *instance = jump;
}

void MakePassageTask(TaskKind** kind, TaskInstance** instance, core::PersistentObject* route, world::ZoneNode* node,
                     const core::Vec3& entry, const core::Vec3& exit, world::ZoneLink* link, int32_t side,
                     int32_t chase, int32_t stopInRange) {
  *kind = FindTaskKind(kPassageTaskKindName);
  auto* pass = new TwoPointTaskInstance();
  // When either is missing, the caller's flags are dropped too and the defaults stay, such as
  // chase 1 even if 0 was passed. The phase is not set in either case: it starts at 4, heading for
  // the entry.
  if (node && link) {
    pass->route = route;
    pass->nextNode = node;
    // The passage type is not checked here; the doorway step works only with a BoxPassage.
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

// flag1 is passed on as chase and flag2 as faceTheWay. Both are plain integers, so the compiler
// would not notice a swap.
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

// The world's aim becomes the task's entry point, stepCode its side, flag1 its chase and flag2 its
// stopInRange.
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

// An object of another class is ignored without a message.
void RunSpawnTableService(core::PersistentObject* table, core::ObjectList* target, int32_t argument) {
  if (core::ClassRegistry::IsKindOf(table, kSpawnTableClassId)) static_cast<SpawnTable*>(table)->Spawn(target, argument);
}

// The services receive a const mover, while the callers here use a plain Actor pointer, hence the
// const_cast. They only read sizes and the route reference through it.
Actor* AsActor(const world::PlacedObject* mover) {
  return core::ClassRegistry::IsKindOf(mover, kActorClassId) ? const_cast<Actor*>(static_cast<const Actor*>(mover))
                                                             : nullptr;
}

float ArrivalRadiusService(const world::PlacedObject* mover) {
  Actor* a = AsActor(mover);
  return a ? a->GetArrivalRadius() : 0.0f;
}

float BodyHeightService(const world::PlacedObject* mover) {
  Actor* a = AsActor(mover);
  return a ? a->GetBodyHeight() : 0.0f;
}

// The regions keep a walker's centre this body's radius from their edges (the
// rooms' walls), and a doorway lets through only what fits its width.
float BodyWidthService(const world::PlacedObject* mover) {
  Actor* a = AsActor(mover);
  return a ? a->GetBodyWidth() : 0.0f;
}

float JumpHeightService(const world::PlacedObject* mover) {
  Actor* a = AsActor(mover);
  return a ? a->jumpHeight : 0.0f;
}

// The doorway task keeps the mover's route reference as its route object.
core::PersistentObject* RouteService(const world::PlacedObject* mover) {
  Actor* a = AsActor(mover);
  return a ? const_cast<world::NamedRef*>(a->RouteNode()) : nullptr;
}

}  // namespace

void InstallNavigationServices() {
  // Starts from a copy of the current table, so entries that are not assigned below keep their
  // values. The assignments take effect only when the copy is set again.
  world::NavigationServices services = world::GetNavigationServices();
  services.moverArrivalRadius = &ArrivalRadiusService;
  services.moverBodyHeight = &BodyHeightService;
  services.moverJumpHeight = &JumpHeightService;
  services.moverRoute = &RouteService;
  services.makeMoveTask = &MoveService;
  services.makeJumpTask = &JumpService;
  services.makePassageTask = &PassageService;
  services.spawnTableClassId = kSpawnTableClassId;
  services.spawnTableName = &SpawnTableNameService;
  services.runSpawnTable = &RunSpawnTableService;
  world::SetNavigationServices(services);
  world::WorldServices worldServices = world::GetWorldServices();
  worldServices.moverBodyWidth = &BodyWidthService;
  world::SetWorldServices(worldServices);
}

}  // namespace game
