// Game variables: the named integers in the game-variable folder through which
// level logic, scripts and rules talk to each other. A variable is found by
// name and made on first use (from its own data file when the game data has
// one, else a plain integer of 0); variables answer the toggle, set, clear,
// raise, lower, add and subtract messages; compound variables compute their
// value from member variables; the persistent ones go into the saved game.
// Main thread; the folder's lock guards the list itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/named_node.h"

namespace core {
class ObjectList;
class Stream;
}  // namespace core

namespace game {

// Class ids. The plain integer is the persistent kind; the sum compound is the
// kind the counter conditions of the text commands require.
inline constexpr int kGameVariableClassId = 106;
inline constexpr int kNumberVariableClassId = 107;
inline constexpr int kPersistentVariableClassId = kNumberVariableClassId;
inline constexpr int kSumVariableClassId = 108;
inline constexpr int kCounterConditionClassId = kSumVariableClassId;
inline constexpr int kProductVariableClassId = 109;
inline constexpr int kGameVariableDClassId = 110;
inline constexpr int kCompoundVariableClassId = 111;  // the compounds' base, never stored

// The variable file of a name in the game-variable data source.
inline constexpr const char* kGameVariableFilePattern = "%s.var";
// Compound variables nested deeper than this (a cycle of members) count 0
// and take no value.
inline constexpr int kMaxCompoundDepth = 16;
// Member counts and persistent-variable counts above these are refused.
inline constexpr int32_t kMaxCompoundMembers = 4096;
inline constexpr int32_t kMaxPersistentVariables = 1 << 16;

// Messages the variables answer (data: a float, converted toward zero).
inline constexpr int32_t kMessageToggle = 2;
inline constexpr int32_t kMessageSet = 13;
inline constexpr int32_t kMessageClear = 14;
inline constexpr int32_t kMessageRaiseTo = 22;
inline constexpr int32_t kMessageLowerTo = 23;
inline constexpr int32_t kMessageAdd = 24;
inline constexpr int32_t kMessageSubtract = 25;

// A float argument as an integer, toward zero, saturating at the int32 range;
// NaN gives 0. Every receiver of a float argument that needs an integer uses it.
int32_t FloatToInt(float value);

// The common base: its value is 0 and it takes no value.
//   stored form: name (string)
class GameVariable : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  GameVariable() = default;

  core::ObjectList* DefaultList() override;
  int32_t HandleMessage(int32_t message, core::PersistentObject* sender, void* data) override;

  virtual int32_t GetValue();
  virtual void SetValue(int32_t value);
};

// A stored integer.
//   stored form: name (string); value (int32)
class NumberVariable : public GameVariable {
 public:
  DECLARE_PERSISTENT_CLASS();
  NumberVariable() = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int32_t GetValue() override { return value_; }
  void SetValue(int32_t value) override { value_ = value; }

 private:
  int32_t value_ = 0;
};

// A variable computed from named members, resolved on first use in the
// folder the compound lives in (the members are not owned). Setting it sets
// every member (members not yet resolved are resolved first).
//   stored form: name (string); member count (int32, 0..kMaxCompoundMembers);
//   one string per member name
class CompoundVariable : public GameVariable {
 public:
  DECLARE_PERSISTENT_CLASS();
  CompoundVariable() = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int32_t GetValue() override;
  void SetValue(int32_t value) override;

  void SetMembers(std::vector<std::string> names);
  int32_t MemberCount() const { return static_cast<int32_t>(names_.size()); }
  // The member pointer as resolved so far (null: not yet or not found).
  GameVariable* ResolvedMember(int32_t i) const { return members_[static_cast<size_t>(i)]; }

 protected:
  // The value rule over the members.
  virtual int32_t Combine();
  GameVariable* Member(size_t i);

 private:
  std::vector<std::string> names_;
  std::vector<GameVariable*> members_;
};

// The sum of the members (0 without members).
class GameVariableB : public CompoundVariable {
 public:
  DECLARE_PERSISTENT_CLASS();
};

// The product of the members: 0 as soon as one is 0 (the rest not asked),
// 1 without members; an unresolved member counts 0.
class GameVariableC : public CompoundVariable {
 public:
  DECLARE_PERSISTENT_CLASS();

 protected:
  int32_t Combine() override;
};

// The third compound kind, summing like GameVariableB.
class GameVariableD : public CompoundVariable {
 public:
  DECLARE_PERSISTENT_CLASS();
};

// The game-variable folder (default list 17).
core::ObjectList* GameVariableFolder();

// The variable of that name in `folder` (null name or folder: null): a
// member of another kind gives null; a missing one comes from its data file
// (safe names only; an object of another kind is dropped) or is made as a
// NumberVariable of 0.
GameVariable* FindOrCreateGameVariable(const char* name, core::ObjectList* folder);
GameVariable* GetGameVariable(const char* name);
// A name beginning with '>' runs the rest as a text command with no sender;
// otherwise the variable takes the value.
void SetGameVariable(const char* name, int32_t value);
// The value of a variable, 0 when there is none (the texture code's reader).
int32_t ReadGameVariable(const char* name);
void DeleteAllGameVariables();

// World-file section: count (int32), then that many framed objects.
bool SavePersistentVariables(core::Stream& stream);
// Objects of another kind than the persistent one are dropped with a log line.
bool LoadPersistentVariables(core::Stream& stream);

}  // namespace game
