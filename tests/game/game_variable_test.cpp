// Game variables: the message table, lookup and creation, variable files
// (wrong kinds, unsafe names), compounds (product short cut, cycles) and the
// persistent section of the world file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/command_interpreter.h"
#include "game/game_variable.h"

namespace {

using game::GameVariable;

// Exercises game variables by name against an in-memory file system whose /d/gamevars folder SetUp
// creates. A lookup first searches the variable folder, then tries a file of that name, and
// otherwise creates a number variable holding 0. That fallback is why many tests expect a plain
// zero where a file was refused. Since lookups create, tests that must prove a name absent search
// the folder itself with FindByName. TearDown empties the folder, so no value carries over into
// the next test.
class GameVariableTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/gamevars");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    game::ResetCommandServices();
  }
  void TearDown() override {
    game::DeleteAllGameVariables();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    game::ResetCommandServices();
    MemoryFsTest::TearDown();
  }
  void WriteFile(const std::string& name, core::PersistentObject* object) {
    core::Stream s;
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on without a
    // complete file.
    ASSERT_TRUE(s.OpenWrite(("/d/gamevars/" + name + ".var").c_str()));
    s.WriteObject(object);
    ASSERT_TRUE(s.CloseWrite());
  }
  // The lookup creates an unknown name with value 0, so the result can be used without a null
  // check unless an object of another kind holds the name.
  static int32_t Value(const char* name) { return game::GetGameVariable(name)->GetValue(); }
  static void Set(const char* name, int32_t v) { game::GetGameVariable(name)->SetValue(v); }
};

TEST(FloatToInt, TowardZeroAndSaturating) {
  // 3.0e9 lies beyond the 32-bit limit of 2147483647, where a plain cast would be undefined; it
  // must stop at the limit, and a NaN must become 0.
  const struct {
    float in;
    int32_t out;
  } cases[] = {{2.9f, 2},
               {-2.9f, -2},
               {0.0f, 0},
               {3.0e9f, std::numeric_limits<int32_t>::max()},
               {-3.0e9f, std::numeric_limits<int32_t>::min()},
               {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
               {std::nanf(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(game::FloatToInt(c.in), c.out) << c.in;
}

TEST_F(GameVariableTest, MessageTable) {
  // Message 2 swaps zero and nonzero, 13 sets, 14 clears, 22 raises to at least the argument, 23
  // lowers to at most it, 24 adds and 25 subtracts. Fractions are dropped, so 5 plus 2.5 gives 7.
  // Without data, 22 to 25 answer 2 and 13 answers 0, all leaving the value alone; the unknown 99
  // answers 3.
  const struct {
    int32_t start;
    int32_t message;
    bool hasData;
    float argument;
    int32_t result;
    int32_t value;
  } cases[] = {
      {5, 2, false, 0.0f, 0, 0},       {0, 2, false, 0.0f, 0, 1},       {7, 13, true, 2.9f, 0, 2},
      {7, 13, true, -2.9f, 0, -2},     {7, 13, false, 0.0f, 0, 7},      {7, 14, false, 0.0f, 0, 0},
      {5, 22, true, 3.0f, 0, 5},       {1, 22, true, 3.0f, 0, 3},       {5, 22, false, 0.0f, 2, 5},
      {5, 23, true, 3.0f, 0, 3},       {1, 23, true, 3.0f, 0, 1},       {5, 23, false, 0.0f, 2, 5},
      {5, 24, true, 2.5f, 0, 7},       {5, 24, false, 0.0f, 2, 5},      {5, 25, true, 7.0f, 0, -2},
      {5, 25, false, 0.0f, 2, 5},      {5, 99, true, 1.0f, 3, 5},
      // Add and subtract wrap at the 32-bit range instead of overflowing.
      {std::numeric_limits<int32_t>::max(), 24, true, 1.0f, 0, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<int32_t>::min(), 25, true, 1.0f, 0, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) {
    GameVariable* v = game::GetGameVariable("table_var");
    // All rows share one variable, so each must set its start value or it would inherit the
    // previous row's result.
    v->SetValue(c.start);
    float arg = c.argument;
    EXPECT_EQ(v->HandleMessage(c.message, nullptr, c.hasData ? &arg : nullptr), c.result) << c.message;
    EXPECT_EQ(v->GetValue(), c.value) << c.start << " message " << c.message;
  }
}

TEST_F(GameVariableTest, FirstUseCreatesAnIntegerTheNextLookupFinds) {
  GameVariable* v = game::GetGameVariable("Fresh_One");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->ClassId(), game::kNumberVariableClassId);
  EXPECT_EQ(v->GetValue(), 0);
  v->SetValue(4);
  EXPECT_EQ(game::GetGameVariable("fresh_one"), v);  // names ignore case
  // A null name yields null and creates nothing.
  EXPECT_EQ(game::GetGameVariable(nullptr), nullptr);
  EXPECT_EQ(game::ReadGameVariable("fresh_one"), 4);
}

TEST_F(GameVariableTest, AnObjectOfAnotherKindInTheFolderYieldsNone) {
  auto* other = new core::NamedNode();
  other->SetName("not_a_var");
  other->AttachToList(game::GameVariableFolder());
  // The name is already taken by a node that is no variable, so the lookup gives null rather than
  // creating a second object beside it.
  EXPECT_EQ(game::GetGameVariable("not_a_var"), nullptr);
  game::SetGameVariable("not_a_var", 3);  // nothing to set, no crash
}

TEST_F(GameVariableTest, VariableFileIsReadUnderTheAskedName) {
  game::NumberVariable stored;
  // The stored name differs from the file's on purpose. The loaded variable must take the asked
  // name, or the second lookup below would miss it in the folder.
  stored.SetName("another_name");
  stored.SetValue(42);
  WriteFile("from_file", &stored);
  GameVariable* v = game::GetGameVariable("from_file");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetValue(), 42);
  EXPECT_STREQ(v->Name(), "from_file");
  EXPECT_EQ(game::GetGameVariable("from_file"), v);
}

TEST_F(GameVariableTest, WrongClassFileIsDiscarded) {
  // The file holds a readable object, but not a variable; the lookup logs that and falls back to a
  // new number variable.
  core::ObjectList list;
  list.SetName("wrong");
  WriteFile("wrong", &list);
  GameVariable* v = game::GetGameVariable("wrong");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->ClassId(), game::kNumberVariableClassId);
  EXPECT_EQ(v->GetValue(), 0);
  EXPECT_TRUE(Logged("holds no variable"));
}

TEST_F(GameVariableTest, UnsafeNamesNeverReachTheDataSource) {
  game::NumberVariable stored;
  stored.SetName("x");
  stored.SetValue(9);
  WriteFile("secret", &stored);
  // The folder exists so that "sub/../secret" would really resolve. Each of the three names leads
  // to the stored file, so a value of 9 would show that the path had been followed.
  fs.MakeDirectory("/d/gamevars/sub");
  for (const char* name : {"../gamevars/secret", "sub/../secret", "/d/gamevars/secret"}) {
    GameVariable* v = game::GetGameVariable(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->GetValue(), 0) << name;
  }
}

TEST_F(GameVariableTest, SumAndProductCompounds) {
  auto* product = new game::GameVariableC();
  product->SetName("prod");
  // Members are given as names and resolved only when a value is needed, so the variables may be
  // created afterwards.
  product->SetMembers({"p_two", "p_zero", "p_unresolved"});
  product->AttachToList(game::GameVariableFolder());
  Set("p_two", 2);
  Set("p_zero", 0);
  EXPECT_EQ(product->GetValue(), 0);
  // The product stopped at the zero: the third member was never looked up.
  EXPECT_EQ(product->ResolvedMember(2), nullptr);
  EXPECT_EQ(game::GameVariableFolder()->FindByName("p_unresolved"), nullptr);
  Set("p_zero", 3);
  Set("p_unresolved", 5);
  // With no zero left, all three members count: 2 * 3 * 5 = 30.
  EXPECT_EQ(product->GetValue(), 30);

  auto* sum = new game::GameVariableB();
  sum->SetName("sum");
  sum->SetMembers({"s_a", "s_b"});
  sum->AttachToList(game::GameVariableFolder());
  Set("s_a", 4);
  Set("s_b", -1);
  EXPECT_EQ(sum->GetValue(), 3);
  sum->SetValue(7);  // setting a compound sets every member
  EXPECT_EQ(Value("s_a"), 7);
  EXPECT_EQ(Value("s_b"), 7);

  auto* empty = new game::GameVariableC();
  empty->SetName("empty_product");
  empty->AttachToList(game::GameVariableFolder());
  // A product without members is 1, the neutral value for multiplying.
  EXPECT_EQ(empty->GetValue(), 1);
}

TEST_F(GameVariableTest, SelfNamingCompoundCountsZero) {
  auto* self = new game::GameVariableB();
  self->SetName("loop");
  // Reading "loop" reads itself again plus "loop_other", which is 1. Each level therefore adds 1
  // and the level where the cycle is cut adds 0, so the total equals the depth limit.
  self->SetMembers({"loop", "loop_other"});
  self->AttachToList(game::GameVariableFolder());
  Set("loop_other", 1);
  // Each level adds the other member once before the cycle is cut.
  EXPECT_EQ(self->GetValue(), game::kMaxCompoundDepth);
  self->SetValue(5);  // ends too
  EXPECT_EQ(Value("loop_other"), 5);
}

TEST_F(GameVariableTest, CompoundFileWithHostileCountIsRefused) {
  core::Stream s;
  ASSERT_TRUE(s.OpenWrite("/d/gamevars/bad_compound.var"));
  // The record is written field by field because a real compound couldn't carry this count. It
  // announces 2147483647 members and supplies none, so the reader must refuse it before trusting
  // the count; the lookup then falls back to a number variable.
  s.WriteObjectNumber();
  s.WriteInt(game::kSumVariableClassId);
  s.WriteString("bad_compound");
  s.WriteInt(0x7fffffff);
  ASSERT_TRUE(s.CloseWrite());
  GameVariable* v = game::GetGameVariable("bad_compound");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->ClassId(), game::kNumberVariableClassId);
}

TEST_F(GameVariableTest, SetGameVariableRunsCommands) {
  // Being static, it can be set from the lambda without a capture.
  static int started = -1;
  game::CommandServices services;
  services.startCountdown = [](int32_t seconds) { started = seconds; };
  game::SetCommandServices(services);
  // A leading ">" makes the name a command: 30 comes from its text and the value 5 plays no part.
  // No variable may appear under the name, with or without the sign.
  game::SetGameVariable(">countstart 30", 5);
  EXPECT_EQ(started, 30);
  EXPECT_EQ(game::GameVariableFolder()->FindByName(">countstart 30"), nullptr);
  EXPECT_EQ(game::GameVariableFolder()->FindByName("countstart 30"), nullptr);
  game::SetGameVariable(nullptr, 1);
  game::SetGameVariable("plain", 6);
  EXPECT_EQ(Value("plain"), 6);
}

TEST_F(GameVariableTest, PersistentRoundTripKeepsOnlyThePersistentKind) {
  Set("kept_a", 11);
  Set("kept_b", -3);
  auto* sum = new game::GameVariableB();
  sum->SetName("not_kept");
  sum->AttachToList(game::GameVariableFolder());
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/world.sav"));
    ASSERT_TRUE(game::SavePersistentVariables(s));
    ASSERT_TRUE(s.CloseWrite());
  }
  // Emptying the folder first makes sure the values checked below come from the file and not from
  // memory.
  game::DeleteAllGameVariables();
  EXPECT_TRUE(game::GameVariableFolder()->IsEmpty());
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/world.sav"));
  ASSERT_TRUE(game::LoadPersistentVariables(s));
  // The count is taken before the Value calls, which would create any name that had failed to
  // load.
  EXPECT_EQ(game::GameVariableFolder()->CountMembers(), 2);
  EXPECT_EQ(Value("kept_a"), 11);
  EXPECT_EQ(Value("kept_b"), -3);
}

TEST_F(GameVariableTest, PersistentSectionDropsOtherClassesAndBadCounts) {
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/mixed.sav"));
    // The section starts with its entry count. The wrong class comes first, to show that dropping
    // it doesn't stop the good entry behind it from loading.
    s.WriteInt(2);
    core::ObjectList list;
    list.SetName("intruder");
    s.WriteObject(&list);
    game::NumberVariable good;
    good.SetName("good");
    good.SetValue(8);
    s.WriteObject(&good);
    ASSERT_TRUE(s.CloseWrite());
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/mixed.sav"));
    EXPECT_TRUE(game::LoadPersistentVariables(s));
    EXPECT_EQ(game::GameVariableFolder()->FindByName("intruder"), nullptr);
    EXPECT_EQ(Value("good"), 8);
    EXPECT_TRUE(Logged("dropped"));
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/huge.sav"));
    // Over a thousand million entries are announced and none follow, so the load must report
    // failure.
    s.WriteInt(0x40000000);
    ASSERT_TRUE(s.CloseWrite());
  }
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/huge.sav"));
  EXPECT_FALSE(game::LoadPersistentVariables(s));
}

}  // namespace
