// Sequence task kinds and instances: stepping through the children, looping,
// resetting from the prototypes and cloning.
#include "game/task_sequence.h"

#include "game/class_ids.h"

namespace game {

// Runs child tasks one after another. SequenceTaskKind holds the behaviours and TaskSequence the
// progress of one run; the two lists are matched by index, so children must be appended to both in
// the same order. Beside its working children an instance keeps prototypes that are not stepped,
// which lets a looping sequence start again from fresh copies.
IMPLEMENT_PERSISTENT_CLASS(SequenceTaskKind, TaskKind, kSequenceTaskKindClassId);
IMPLEMENT_PERSISTENT_CLASS(TaskSequence, TaskInstance, kTaskSequenceClassId);

SequenceTaskKind::SequenceTaskKind() = default;
SequenceTaskKind::~SequenceTaskKind() = default;

// Both vectors grow together, so a null name still takes a slot, as an empty string.
void SequenceTaskKind::AppendChild(const char* name, TaskKind* kind) {
  childNames_.emplace_back(name ? name : "");
  childKinds_.push_back(kind);
}

TaskKind* SequenceTaskKind::ChildKind(int32_t index) const {
  return index >= 0 && index < ChildCount() ? childKinds_[static_cast<size_t>(index)] : nullptr;
}

const char* SequenceTaskKind::ChildName(int32_t index) const {
  return index >= 0 && index < ChildCount() ? childNames_[static_cast<size_t>(index)].c_str() : nullptr;
}

void SequenceTaskKind::Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) {
  if (!instance || !core::ClassRegistry::IsKindOf(instance, kTaskSequenceClassId)) return;
  auto* sequence = static_cast<TaskSequence*>(instance);
  const int32_t position = sequence->Position();
  // The kind's list and the instance's children are filled apart: a
  // position valid for one need not be valid for the other.
  if (position < 0 || position >= ChildCount() || position >= sequence->ChildCount()) return;
  TaskInstance* child = sequence->Child(position);
  if (TaskKind* kind = ChildKind(position)) kind->Step(ms, dt, actor, child);
  // At most one child is stepped per call; its successor waits for the next one.
  if (!TaskKind::IsFinished(child)) return;
  sequence->SetPosition(position + 1);
  // With three children, finishing the second gives 2 < 3 and the sequence goes on; finishing the
  // third gives 3 and ends the round.
  if (sequence->Position() < sequence->ChildCount()) return;
  if (sequence->Loop()) {
    sequence->Reset();
  } else {
    sequence->SetDone(1);
  }
}

TaskSequence::TaskSequence() = default;

TaskSequence::~TaskSequence() {
  children_.clear();
  prototypes_.clear();
}

TaskInstance* TaskSequence::Child(int32_t index) const {
  return index >= 0 && index < ChildCount() ? children_[static_cast<size_t>(index)].get() : nullptr;
}

TaskInstance* TaskSequence::Prototype(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(prototypes_.size()) ? prototypes_[static_cast<size_t>(index)].get()
                                                                        : nullptr;
}

void TaskSequence::AppendChild(std::unique_ptr<TaskInstance> prototype) {
  // Must come before the move below, which empties the pointer. A null prototype still fills a
  // slot in both lists.
  children_.emplace_back(prototype ? prototype->Clone() : nullptr);
  prototypes_.push_back(std::move(prototype));
}

// Replaces the child objects, so pointers obtained from Child() earlier dangle afterwards.
void TaskSequence::Reset() {
  for (size_t i = 0; i < children_.size(); ++i) {
    const TaskInstance* prototype = i < prototypes_.size() ? prototypes_[i].get() : nullptr;
    children_[i].reset(prototype ? prototype->Clone() : nullptr);
  }
  position_ = 0;
}

// Children are cloned as well as prototypes, so the copy resumes at the same position and can
// reset independently.
TaskInstance* TaskSequence::Clone() const {
  auto* copy = new TaskSequence();
  copy->CopyState(*this);
  copy->loop_ = loop_;
  copy->position_ = position_;
  for (const auto& child : children_) copy->children_.emplace_back(child ? child->Clone() : nullptr);
  for (const auto& prototype : prototypes_) {
    copy->prototypes_.emplace_back(prototype ? prototype->Clone() : nullptr);
  }
  return copy;
}

}  // namespace game
