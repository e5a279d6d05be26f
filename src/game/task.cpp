// Task kinds and task instances: the folder, the done flag, clone and reset.
#include "game/task.h"

#include "core/object_list.h"
#include "game/class_ids.h"

namespace game {

IMPLEMENT_PERSISTENT_CLASS(TaskKind, core::NamedNode, kTaskKindClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstance, core::PersistentObject, kTaskInstanceClassId);

TaskKind::TaskKind(bool attach) {
  if (attach) AttachToList(DefaultList());
}

TaskKind::~TaskKind() = default;

core::ObjectList* TaskKind::DefaultList() { return core::DefaultObjectList(core::kListTaskKinds); }

void TaskKind::Step(int32_t, float*, core::PersistentObject*, TaskInstance*) {}

int TaskKind::IsFinished(const TaskInstance* instance) { return instance ? instance->Done() : 0; }

TaskInstance::TaskInstance() = default;
TaskInstance::~TaskInstance() = default;

TaskInstance* TaskInstance::Clone() const {
  auto* copy = new TaskInstance();
  copy->CopyState(*this);
  return copy;
}

void TaskInstance::Reset() { done_ = 0; }

int TaskInstance::IsFinished() const { return 0; }

TaskKind* FindTaskKind(const char* name) {
  core::NamedNode* found = core::ObjectList::FindIn(core::DefaultObjectList(core::kListTaskKinds), name);
  return found && core::ClassRegistry::IsKindOf(found, kTaskKindClassId) ? static_cast<TaskKind*>(found) : nullptr;
}

}  // namespace game
