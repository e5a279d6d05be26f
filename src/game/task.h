// The creature task framework's two bases: a task kind (the behaviour, one
// shared named object per kind, kept in the task-kind folder, list 19) and a
// task instance (one creature's state of that behaviour, with its done flag).
// Only what the engine's sequences and route crossings use is here; the kinds'
// behaviour belongs to the creatures. Main thread.
#pragma once

#include <cstdint>

#include "core/named_node.h"

namespace game {

class TaskInstance;

class TaskKind : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  // With attach set the kind joins the task-kind folder.
  explicit TaskKind(bool attach = false);
  ~TaskKind() override;

  core::ObjectList* DefaultList() override;
  // One frame of the behaviour: frame milliseconds, the frame's time budget
  // in seconds (a step may use part of it), the creature, its instance.
  // The base does nothing.
  virtual void Step(int32_t ms, float* dt, core::PersistentObject* actor, TaskInstance* instance);

  // The instance's done flag; 0 for a null instance.
  static int IsFinished(const TaskInstance* instance);
};

class TaskInstance : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskInstance();
  ~TaskInstance() override;

  // A new instance of the same class and state; the caller owns it. The
  // base copies the done flag.
  virtual TaskInstance* Clone() const;
  // Back to the start: the base clears the done flag.
  virtual void Reset();
  // The instance's own view of being over; the base answers 0.
  virtual int IsFinished() const;

  // Copies the done flag of another instance.
  void CopyState(const TaskInstance& other) { done_ = other.done_; }
  int32_t Done() const { return done_; }
  void SetDone(int32_t done) { done_ = done; }

 private:
  int32_t done_ = 0;
};

// The first kind of that name in the task-kind folder (case-insensitive);
// null for none.
TaskKind* FindTaskKind(const char* name);

}  // namespace game
