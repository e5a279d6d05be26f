// Sequence tasks: stepping children in order, finishing, looping with fresh
// clones of the prototypes, cloning (the clone resets as well), and
// positions that either side's list does not reach.
#include "game/task_sequence.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/object_list.h"

namespace {

// A child instance that counts the steps it was given and finishes after
// `needed` of them; its clone copies both.
class CountingInstance : public game::TaskInstance {
 public:
  explicit CountingInstance(int needed) : needed(needed) {}
  TaskInstance* Clone() const override {
    auto* c = new CountingInstance(needed);
    c->CopyState(*this);
    c->steps = steps;
    return c;
  }
  int needed;
  int steps = 0;
};

class CountingKind : public game::TaskKind {
 public:
  void Step(int32_t, float*, game::Actor*, game::TaskInstance* instance) override {
    ++calls;
    auto* c = static_cast<CountingInstance*>(instance);
    if (!c) return;
    if (++c->steps >= c->needed) c->SetDone(1);
  }
  int calls = 0;
};

class TaskSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetObjectListsForTests();
    kind.AppendChild("first", &a);
    kind.AppendChild("second", &b);
    sequence.AppendChild(std::make_unique<CountingInstance>(2));
    sequence.AppendChild(std::make_unique<CountingInstance>(1));
  }
  void Step(game::TaskInstance* instance) {
    float dt = 0.03f;
    kind.Step(30, &dt, nullptr, instance);
  }
  CountingInstance* Child(game::TaskSequence& s, int i) { return static_cast<CountingInstance*>(s.Child(i)); }

  CountingKind a, b;
  game::SequenceTaskKind kind;
  game::TaskSequence sequence;
};

TEST_F(TaskSequenceTest, ChildrenRunInOrderAndTheSequenceFinishes) {
  Step(&sequence);
  EXPECT_EQ(sequence.Position(), 0);
  Step(&sequence);
  EXPECT_EQ(sequence.Position(), 1);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(b.calls, 0);
  EXPECT_EQ(game::TaskKind::IsFinished(&sequence), 0);
  Step(&sequence);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(game::TaskKind::IsFinished(&sequence), 1);
  Step(&sequence);  // past the end: nothing more
  EXPECT_EQ(a.calls + b.calls, 3);
}

TEST_F(TaskSequenceTest, ALoopStartsAgainWithFreshChildren) {
  sequence.SetLoop(1);
  for (int i = 0; i < 3; ++i) Step(&sequence);
  EXPECT_EQ(sequence.Position(), 0);
  EXPECT_EQ(game::TaskKind::IsFinished(&sequence), 0);
  EXPECT_EQ(Child(sequence, 0)->steps, 0);
  EXPECT_EQ(Child(sequence, 0)->Done(), 0);
  EXPECT_NE(sequence.Child(0), sequence.Prototype(0));
  for (int i = 0; i < 3; ++i) Step(&sequence);
  EXPECT_EQ(a.calls, 4);
  EXPECT_EQ(b.calls, 2);
}

TEST_F(TaskSequenceTest, ACloneKeepsItsStateAndCanBeReset) {
  Step(&sequence);
  Step(&sequence);
  std::unique_ptr<game::TaskInstance> copy(sequence.Clone());
  auto* clone = static_cast<game::TaskSequence*>(copy.get());
  EXPECT_EQ(clone->Position(), 1);
  EXPECT_EQ(clone->ChildCount(), 2);
  EXPECT_EQ(Child(*clone, 0)->steps, 2);
  EXPECT_NE(clone->Child(0), sequence.Child(0));
  clone->Reset();
  EXPECT_EQ(clone->Position(), 0);
  ASSERT_NE(clone->Child(0), nullptr);
  EXPECT_EQ(Child(*clone, 0)->steps, 0);
  EXPECT_EQ(Child(*clone, 1)->needed, 1);
  // The original is untouched by its clone's reset.
  EXPECT_EQ(Child(sequence, 0)->steps, 2);
}

TEST_F(TaskSequenceTest, PositionsOutsideEitherListStepNothing) {
  game::SequenceTaskKind empty;
  float dt = 0.03f;
  empty.Step(30, &dt, nullptr, &sequence);
  EXPECT_EQ(sequence.Position(), 0);
  EXPECT_EQ(game::TaskKind::IsFinished(&sequence), 0);

  // A kind with more children than the instance.
  game::SequenceTaskKind longer;
  longer.AppendChild("first", &a);
  longer.AppendChild("second", &b);
  longer.AppendChild("third", &b);
  game::TaskSequence shorter;
  shorter.AppendChild(std::make_unique<CountingInstance>(1));
  longer.Step(30, &dt, nullptr, &shorter);
  EXPECT_EQ(game::TaskKind::IsFinished(&shorter), 1);
  shorter.SetPosition(1);
  longer.Step(30, &dt, nullptr, &shorter);
  EXPECT_EQ(b.calls, 0);

  for (int position : {-1, 2, 7}) {
    sequence.SetPosition(position);
    Step(&sequence);
  }
  EXPECT_EQ(a.calls + b.calls, 1);

  // An instance that is not a sequence.
  CountingInstance plain(1);
  Step(&plain);
  EXPECT_EQ(plain.steps, 0);
}

}  // namespace
