// The creature task framework's two bases: a task kind (the behaviour, one
// shared named object per kind, kept in the task-kind folder, list 19) and a
// task instance (one actor's state of that behaviour, with its done flag).
// An actor keeps its current pair, steps the kind every frame it follows the
// task and leaves the task once the done flag is set. Kinds live for the
// whole run and are never owned by actors; instances are owned by the actor
// (or by the instance that queues them as sub-tasks). Main thread.
#pragma once

#include <cstdint>

#include "core/named_node.h"
#include "core/vec3.h"

namespace game {

class Actor;
class TaskInstance;

class TaskKind : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  // With attach set the kind joins the task-kind folder.
  explicit TaskKind(bool attach = false);
  ~TaskKind() override;

  core::ObjectList* DefaultList() override;
  // A projectile aimed at the actor arrives in `timeToImpact` seconds; the
  // base lets the actor react (it may sidestep).
  virtual void OnStimulus(float timeToImpact, Actor* actor);
  // One frame of the behaviour: frame milliseconds, the frame's time budget
  // in seconds (a step may use part of it), the actor, its instance. The
  // base does nothing.
  virtual void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance);
  // Whether a task whose move was blocked can go on now; kinds that move the
  // actor try the move again and return it (and its direction) through the
  // outputs. The base says yes.
  virtual int IsApplicable(int32_t ms, float* dt, Actor* actor, TaskInstance* instance, core::Vec3* move,
                           core::Vec3* direction);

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

  // Two words the base clears and two it leaves to its subclasses.
  int32_t wordA = 0;
  int32_t wordB = 0;
  int32_t wordC;
  int32_t wordD;

 private:
  int32_t done_ = 0;
};

// The first kind of that name in the task-kind folder (case-insensitive)
// that is a task kind; null for none. A data object of another class that
// carries a kind's name does not hide the kind behind it.
TaskKind* FindTaskKind(const char* name);

}  // namespace game
