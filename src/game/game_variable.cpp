// Game variables: lookup and creation by name, messages, compounds and the
// persistent section of the world file.
#include "game/game_variable.h"

#include <cmath>
#include <limits>

#include "core/data_sources.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/command_interpreter.h"
#include "world/detail/stream_io.h"

namespace game {

// The parent class given in each entry is what lets the IsKindOf tests further down accept any
// derived kind before the cast to GameVariable. GameVariableB and GameVariableD define no rule of
// their own and use the summing Combine of CompoundVariable.
IMPLEMENT_PERSISTENT_CLASS(GameVariable, core::NamedNode, kGameVariableClassId);
IMPLEMENT_PERSISTENT_CLASS(NumberVariable, GameVariable, kNumberVariableClassId);
IMPLEMENT_ABSTRACT_CLASS(CompoundVariable, GameVariable, kCompoundVariableClassId);
IMPLEMENT_PERSISTENT_CLASS(GameVariableB, CompoundVariable, kSumVariableClassId);
IMPLEMENT_PERSISTENT_CLASS(GameVariableC, CompoundVariable, kProductVariableClassId);
IMPLEMENT_PERSISTENT_CLASS(GameVariableD, CompoundVariable, kGameVariableDClassId);

namespace io = world::detail;

namespace {

// Nesting of compound evaluations; a cycle of members stops here.
int compoundDepth = 0;

// Counting in the constructor and destructor keeps the depth right on every early return. Reads
// and writes share the one counter, which includes the current call: levels 1 to 16 work, level 17
// is too deep.
class CompoundDepthScope {
 public:
  CompoundDepthScope() { ++compoundDepth; }
  ~CompoundDepthScope() { --compoundDepth; }
  CompoundDepthScope(const CompoundDepthScope&) = delete;
  CompoundDepthScope& operator=(const CompoundDepthScope&) = delete;
  bool TooDeep() const { return compoundDepth > kMaxCompoundDepth; }
};

// A name of one string per member needs at least its length word.
constexpr int64_t kMinMemberBytes = 4;

}  // namespace

// The range is tested before the cast because converting NaN or an out-of-range float to an
// integer is undefined. The upper bound is 2^31, since a float cannot hold 2147483647 exactly. So
// 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
int32_t FloatToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

core::ObjectList* GameVariable::DefaultList() { return GameVariableFolder(); }

int32_t GameVariable::GetValue() { return 0; }

void GameVariable::SetValue(int32_t) {}

// Works only through the virtual GetValue and SetValue, so compounds answer the same messages:
// toggling a sum whose members are 0 and 3 reads 3 and sets both to 0. The answer is 0 when
// handled and 2 when a needed argument is missing; a set without argument changes nothing and
// still answers 0.
int32_t GameVariable::HandleMessage(int32_t message, core::PersistentObject*, void* data) {
  const float* arg = static_cast<const float*>(data);
  const int32_t n = arg ? FloatToInt(*arg) : 0;
  switch (message) {
    case kMessageToggle:
      SetValue(GetValue() == 0 ? 1 : 0);
      return 0;
    case kMessageSet:
      if (arg) SetValue(n);
      return 0;
    case kMessageClear:
      SetValue(0);
      return 0;
    case kMessageRaiseTo:
      if (!arg) return 2;
      // Writes only when the value has to rise: with 5 stored, an argument of 8 stores 8 and an
      // argument of 3 leaves 5.
      if (GetValue() < n) SetValue(n);
      return 0;
    case kMessageLowerTo:
      if (!arg) return 2;
      if (GetValue() > n) SetValue(n);
      return 0;
    case kMessageAdd:
    case kMessageSubtract: {
      if (!arg) return 2;
      // Wraps as the 32-bit value does, without the undefined overflow.
      const uint32_t v = static_cast<uint32_t>(GetValue());
      const uint32_t d = static_cast<uint32_t>(n);
      // Adding 1 to 2147483647 gives -2147483648, and 1 minus 3 gives -2.
      SetValue(static_cast<int32_t>(message == kMessageAdd ? v + d : v - d));
      return 0;
    }
    default:
      return core::kMessageNotHandled;
  }
}

bool NumberVariable::Load(core::Stream& stream) {
  if (!GameVariable::Load(stream)) return false;
  return io::ReadI32(stream, &value_);
}

bool NumberVariable::Save(core::Stream& stream) { return GameVariable::Save(stream) && io::WriteI32(stream, value_); }

// The old members go as soon as a count has been read, so a refused count or a broken name leaves
// an empty compound. Names are collected in a local vector first, and a half-read list never
// becomes the member list.
bool CompoundVariable::Load(core::Stream& stream) {
  if (!GameVariable::Load(stream)) return false;
  int32_t count = 0;
  if (!io::ReadI32(stream, &count)) return false;
  names_.clear();
  members_.clear();
  if (count <= 0) return true;
  // Both tests must come before the vector is sized, or a damaged count could demand a huge
  // allocation. At 4 bytes a name, 4096 members need at least 16384 bytes.
  if (count > kMaxCompoundMembers || !io::CountFits(stream, count, kMinMemberBytes)) {
    core::Log(core::Channel::kGame, core::Level::kError, "game variable in %s: bad member count %d", stream.Name(),
              static_cast<int>(count));
    stream.SetFailed();
    return false;
  }
  std::vector<std::string> names(static_cast<size_t>(count));
  for (auto& name : names) {
    bool present = false;
    if (!io::ReadStr(stream, &name, &present)) return false;
  }
  SetMembers(std::move(names));
  return true;
}

bool CompoundVariable::Save(core::Stream& stream) {
  if (!GameVariable::Save(stream) || !io::WriteI32(stream, MemberCount())) return false;
  for (const auto& name : names_) {
    if (!io::WriteStr(stream, name)) return false;
  }
  return true;
}

// Keeps the two vectors equally long, as Member uses one index for both. Resolved pointers are
// dropped because they belong to the old names.
void CompoundVariable::SetMembers(std::vector<std::string> names) {
  names_ = std::move(names);
  members_.assign(names_.size(), nullptr);
}

// A found pointer is kept and used without another lookup until the members are replaced; a null
// result is looked up again on the next call. The index is not checked, so callers must stay below
// MemberCount.
GameVariable* CompoundVariable::Member(size_t i) {
  if (!members_[i]) members_[i] = FindOrCreateGameVariable(names_[i].c_str(), List());
  return members_[i];
}

// Adds unsigned so that overflow wraps. A name listed twice counts twice, and an unresolved member
// adds nothing.
int32_t CompoundVariable::Combine() {
  uint32_t sum = 0;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (GameVariable* m = Member(i)) sum += static_cast<uint32_t>(m->GetValue());
  }
  return static_cast<int32_t>(sum);
}

// The scope must live across Combine, which comes back here for nested compounds. A sum of itself
// and a variable of 1 ends with 16: sixteen levels add 1 each and the seventeenth returns 0.
int32_t CompoundVariable::GetValue() {
  CompoundDepthScope scope;
  if (scope.TooDeep()) return 0;
  return Combine();
}

// Each member takes the whole value, not a share: a sum of three plain variables set to 5 then
// reads 15.
void CompoundVariable::SetValue(int32_t value) {
  CompoundDepthScope scope;
  if (scope.TooDeep()) return;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (GameVariable* m = Member(i)) m->SetValue(value);
  }
}

int32_t GameVariableC::Combine() {
  uint32_t product = 1;
  for (size_t i = 0; i < static_cast<size_t>(MemberCount()); ++i) {
    GameVariable* m = Member(i);
    const int32_t v = m ? m->GetValue() : 0;
    // Leaving here also means that later members are neither resolved nor created by this read.
    if (v == 0) return 0;
    product *= static_cast<uint32_t>(v);
  }
  return static_cast<int32_t>(product);
}

core::ObjectList* GameVariableFolder() { return core::DefaultObjectList(core::kListGameVariables); }

namespace {

// The variable kept in the named data file, or null.
GameVariable* LoadVariableFile(const char* name, core::ObjectList* folder) {
  char fileName[core::kLoadFileNameSize];
  core::FileSource* source = core::GetDataSource(core::kSourceGameVariables);
  if (!source || !core::MakeLoadFileName(kGameVariableFilePattern, name, fileName, sizeof fileName)) return nullptr;
  core::Stream* stream = source->OpenStream(fileName);
  if (!stream) return nullptr;
  core::NamedNode* node = nullptr;
  if (!stream->Failed()) stream->ReadNamedObject(&node);
  // The failure state has to be fetched before CloseStream, after which the stream must not be
  // used.
  const bool failed = stream->Failed();
  source->CloseStream(stream);
  if (!node) return nullptr;
  // Until it is attached to the folder the node belongs to this function, so a rejected one is
  // deleted here. The kind test must precede the static_cast below.
  if (failed || !core::ClassRegistry::IsKindOf(node, kGameVariableClassId)) {
    core::Log(core::Channel::kGame, core::Level::kError, "game variable file %s holds no variable", fileName);
    delete node;
    return nullptr;
  }
  auto* variable = static_cast<GameVariable*>(node);
  // The folder finds it by the name it was asked for, whatever the file says.
  variable->SetName(name);
  variable->AttachToList(folder);
  return variable;
}

}  // namespace

// The lock spans lookup, loading and attaching, so the list cannot change between finding no such
// name and adding it. An unusable data file ends like a missing one, with a new variable of 0.
GameVariable* FindOrCreateGameVariable(const char* name, core::ObjectList* folder) {
  if (!name || !*name || !folder) return nullptr;
  core::ObjectListLock lock(folder);
  if (core::NamedNode* found = folder->FindByName(name)) {
    return core::ClassRegistry::IsKindOf(found, kGameVariableClassId) ? static_cast<GameVariable*>(found) : nullptr;
  }
  if (GameVariable* loaded = LoadVariableFile(name, folder)) return loaded;
  auto* variable = new NumberVariable();
  variable->SetName(name);
  variable->AttachToList(folder);
  return variable;
}

GameVariable* GetGameVariable(const char* name) { return FindOrCreateGameVariable(name, GameVariableFolder()); }

void SetGameVariable(const char* name, int32_t value) {
  if (!name) return;
  if (name[0] == '>') {
    ExecuteCommand(name + 1, value, nullptr);
    return;
  }
  if (GameVariable* variable = GetGameVariable(name)) variable->SetValue(value);
}

// Reading is not passive: an unknown name is loaded or created by the lookup and stays in the
// folder.
int32_t ReadGameVariable(const char* name) {
  GameVariable* variable = GetGameVariable(name);
  return variable ? variable->GetValue() : 0;
}

void DeleteAllGameVariables() {
  if (core::ObjectList* folder = GameVariableFolder()) folder->DeleteAll();
}

// One lock covers both passes, so the count written first matches the objects that follow. Without
// a folder a count of 0 is still written, which keeps the section readable.
bool SavePersistentVariables(core::Stream& stream) {
  core::ObjectList* folder = GameVariableFolder();
  if (!folder) return io::WriteI32(stream, 0);
  core::ObjectListLock lock(folder);
  int32_t count = 0;
  for (core::NamedNode* n = folder->FirstMember(); n; n = folder->MemberAfter(n)) {
    if (core::ClassRegistry::IsKindOf(n, kPersistentVariableClassId)) ++count;
  }
  if (!io::WriteI32(stream, count)) return false;
  for (core::NamedNode* n = folder->FirstMember(); n; n = folder->MemberAfter(n)) {
    if (core::ClassRegistry::IsKindOf(n, kPersistentVariableClassId) && !stream.WriteObject(n)) return false;
  }
  return true;
}

bool LoadPersistentVariables(core::Stream& stream) {
  int32_t count = 0;
  if (!io::ReadI32(stream, &count)) return false;
  if (count < 1) return true;
  // An object frame takes at least its number and class id.
  if (count > kMaxPersistentVariables || !io::CountFits(stream, count, 8)) {
    core::Log(core::Channel::kGame, core::Level::kError, "persistent variables in %s: bad count %d", stream.Name(),
              static_cast<int>(count));
    stream.SetFailed();
    return false;
  }
  core::ObjectList* folder = GameVariableFolder();
  for (int32_t i = 0; i < count; ++i) {
    core::NamedNode* node = nullptr;
    const bool good = stream.ReadNamedObject(&node);
    if (!node) {
      // A null node from a good read is a skipped entry and the loop goes on; after a failed read
      // the position in the stream is unreliable, so loading stops.
      if (!good) return false;
      continue;
    }
    // A node that is not attached has no other owner and is deleted here. Without a folder every
    // object is still read and dropped, which moves the stream past the section.
    if (!good || !core::ClassRegistry::IsKindOf(node, kPersistentVariableClassId) || !folder) {
      core::Log(core::Channel::kGame, core::Level::kError, "persistent variables in %s: dropped a %s", stream.Name(),
                node->ClassName());
      delete node;
      if (!good) return false;
      continue;
    }
    node->AttachToList(folder);
  }
  return !stream.Failed();
}

}  // namespace game
