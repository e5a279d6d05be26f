// Sequence tasks: a kind that runs a fixed list of child kinds one after the
// other, and the per-creature instance that holds the child instances, the
// prototypes fresh children are cloned from, and the position reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/task.h"

namespace game {

// The kind's lists are filled by whoever builds the sequence (no file
// record fills them).
class SequenceTaskKind : public TaskKind {
 public:
  DECLARE_PERSISTENT_CLASS();
  SequenceTaskKind();
  ~SequenceTaskKind() override;

  // Steps child kind number `position` of the instance with its child
  // instance; moves on when that child is done, and at the end of the list
  // resets a looping instance or marks it done. Nothing unless the instance
  // is a sequence whose position is a valid child of both the kind and the
  // instance.
  void Step(int32_t ms, float* dt, Actor* actor, TaskInstance* instance) override;

  // Kinds are shared and not owned.
  void AppendChild(const char* name, TaskKind* kind);
  int32_t ChildCount() const { return static_cast<int32_t>(childKinds_.size()); }
  TaskKind* ChildKind(int32_t index) const;
  const char* ChildName(int32_t index) const;

 private:
  std::vector<std::string> childNames_;
  std::vector<TaskKind*> childKinds_;
};

class TaskSequence : public TaskInstance {
 public:
  DECLARE_PERSISTENT_CLASS();
  TaskSequence();
  // Deletes every child and every prototype.
  ~TaskSequence() override;

  // The same loop, position and done flag, a clone of every child and of
  // every prototype (so that the clone can be reset too).
  TaskInstance* Clone() const override;
  // Every child replaced by a fresh clone of its prototype; position 0.
  void Reset() override;

  // Adds a child built from the prototype (the sequence owns both).
  void AppendChild(std::unique_ptr<TaskInstance> prototype);

  int32_t Loop() const { return loop_; }
  void SetLoop(int32_t loop) { loop_ = loop; }
  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  // Null outside 0..count-1.
  TaskInstance* Child(int32_t index) const;
  TaskInstance* Prototype(int32_t index) const;

 private:
  int32_t loop_ = 0;
  int32_t position_ = 0;
  std::vector<std::unique_ptr<TaskInstance>> children_;
  std::vector<std::unique_ptr<TaskInstance>> prototypes_;
};

}  // namespace game
