// Task kinds and task instances: the folder, the done flag, clone and reset.
#include "game/task.h"

#include "core/object_list.h"
#include "core/string_util.h"
#include "game/actor.h"
#include "game/class_ids.h"

namespace game {

IMPLEMENT_PERSISTENT_CLASS(TaskKind, core::NamedNode, kTaskKindClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskInstance, core::PersistentObject, kTaskInstanceClassId);

TaskKind::TaskKind(bool attach) {
  if (attach) AttachToList(DefaultList());
}

TaskKind::~TaskKind() = default;

core::ObjectList* TaskKind::DefaultList() { return core::DefaultObjectList(core::kListTaskKinds); }

void TaskKind::OnStimulus(float timeToImpact, Actor* actor) {
  if (actor) actor->React(timeToImpact);
}

void TaskKind::Step(int32_t, float*, Actor*, TaskInstance*) {}

int TaskKind::IsApplicable(int32_t, float*, Actor*, TaskInstance*, core::Vec3*, core::Vec3*) { return 1; }

int TaskKind::IsFinished(const TaskInstance* instance) { return instance ? instance->Done() : 0; }

TaskInstance::TaskInstance() : wordC(0), wordD(0) {}
TaskInstance::~TaskInstance() = default;

TaskInstance* TaskInstance::Clone() const {
  auto* copy = new TaskInstance();
  copy->CopyState(*this);
  return copy;
}

void TaskInstance::Reset() { done_ = 0; }

int TaskInstance::IsFinished() const { return 0; }

TaskKind* FindTaskKind(const char* name) {
  core::ObjectList* folder = core::DefaultObjectList(core::kListTaskKinds);
  if (!folder || !name) return nullptr;
  // The folder may hold data objects of other classes under a kind's name:
  // walk on to the first member of that name that is a task kind.
  core::ObjectListLock lock(folder);
  for (core::NamedNode* n = folder->FirstMember(); n; n = folder->MemberAfter(n)) {
    if (core::ClassRegistry::IsKindOf(n, kTaskKindClassId) && n->Name() && core::StrEqualNoCase(n->Name(), name)) {
      return static_cast<TaskKind*>(n);
    }
  }
  return nullptr;
}

}  // namespace game
