// Text commands: the word table (lengths, no word a prefix of a later one),
// each row against the calls it makes for each kind of sender, numbers, and
// the item counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/object_list.h"
#include "fake_senders.h"
#include "game/command_interpreter.h"
#include "game/game_variable.h"
#include "support/log_capture.h"

namespace {

// The service lambdas capture nothing, so they share this log. Run empties it before each command.
std::vector<std::string> gCalls;

void Note(const std::string& call) { gCalls.push_back(call); }

// Each service notes a tag and the text or number it was given. The object argument is dropped, so
// the tests see that a call was made but not which object it was made for.
game::CommandServices RecordingServices() {
  game::CommandServices s;
  s.enableConditionalSpawns = [] { Note("spawns"); };
  s.sendRunSpawnTable = [](core::PersistentObject*, const char* t) { Note(std::string("table:") + t); };
  s.sendRunSpawnTableByIndex = [](const char* t) { Note(std::string("index:") + t); };
  s.spawnPlayerUnit = [](const char* t) { Note(std::string("unit:") + t); };
  s.startMeter = [](int32_t v) { Note("meter:" + std::to_string(v)); };
  s.refillMeter = [] { Note("refill"); };
  s.stopMeter = [] { Note("stopmeter"); };
  s.startCountdown = [](int32_t v) { Note("count:" + std::to_string(v)); };
  s.addToCountdown = [](int32_t v) { Note("addcount:" + std::to_string(v)); };
  s.enableHealthReadout = [] { Note("health"); };
  s.storeRespawnPoint = [](core::PersistentObject*) { Note("store"); };
  s.clearRespawnPoint = [](core::PersistentObject*) { Note("clear"); };
  s.startClosingSequence = [] { Note("closing"); };
  s.showMessage = [](core::PersistentObject*, const char* text, int32_t style) {
    // The style number follows "show" directly, so "show1:" in an expected string means style 1.
    Note("show" + std::to_string(style) + ":" + text);
  };
  return s;
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.Start();
    core::ResetObjectListsForTests();
    game::SetCommandServices(RecordingServices());
    gCalls.clear();
  }
  // Services and variables outlive the fixture, so both are cleared here to keep tests independent
  // of their order.
  void TearDown() override {
    game::DeleteAllGameVariables();
    game::ResetCommandServices();
    log.Stop();
  }
  // Returns the calls made by this one command, joined by " | ". An empty result means no service
  // was called; it does not prove that no variable changed, which is why some tests also read
  // values.
  std::string Run(const char* text, core::PersistentObject* sender) {
    gCalls.clear();
    game::ExecuteCommand(text, 0, sender);
    std::string out;
    for (const auto& c : gCalls) out += (out.empty() ? "" : " | ") + c;
    return out;
  }
  static void Set(const char* name, int32_t v) { game::GetGameVariable(name)->SetValue(v); }
  static int32_t Value(const char* name) { return game::GetGameVariable(name)->GetValue(); }

  test_support::LogCapture log;
  testgame::FakePlayer player;
  // Separates rows that accept anything derived from a player from rows that want the exact class:
  // tellvar answers this sender, setspot does not.
  testgame::FakePlayerSubclass subPlayer;
  testgame::FakeSpawnActor spawnActor;
  core::PersistentObject actor;
};

// Guards the table against edits. The lengths are listed by row, so a row added, removed or moved
// needs the same change here.
TEST(CommandWords, LengthsAndNoWordPrefixesALaterOne) {
  const int lengths[] = {0, 6, 6, 8, 9, 11, 15, 15, 11, 15, 8, 7, 8, 10, 16, 16};
  for (int i = 0; i < game::kCommandRowCount; ++i) {
    const game::CommandWord& w = game::kCommandWords[i];
    EXPECT_EQ(w.compare, lengths[i]) << w.word;
    // A length of 0 does not state the word's length, so such a row skips the comparison with
    // strlen.
    if (w.compare > 0) {
      EXPECT_EQ(static_cast<int>(std::strlen(w.word)), w.compare) << w.word;
    }
    // Only later rows are checked, because a search from the top would stop at a shorter earlier
    // word and never reach the longer one. A long word may stand before its own prefix.
    for (int j = i + 1; j < game::kCommandRowCount; ++j) {
      const char* later = game::kCommandWords[j].word;
      EXPECT_NE(std::strncmp(later, w.word, std::strlen(w.word)), 0) << w.word << " prefixes " << later;
    }
  }
  for (const auto& c : game::kConditionWords) EXPECT_EQ(static_cast<int>(std::strlen(c.word)), 6);
}

// Leading spaces and one sign are accepted, and reading stops at the first character that is not a
// digit. No digits gives 0, so "--4" is 0 because the second sign ends it. Values out of range
// stop at the limits: 2147483648, one too many, gives 2147483647.
TEST(CommandNumbers, ParseAndSaturate) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"  42", 42},          {"-7x", -7},         {"+3", 3},
               {"abc", 0},            {"", 0},             {"--4", 0},
               {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"2147483648", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(game::ParseCommandNumber(c.text), c.value) << c.text;
}

// The same text can act or do nothing depending on who sends it: "table north" works from the
// spawn actor and not from the player. Arguments keep their inner spaces, as "index node7 tab"
// shows.
TEST_F(CommandTest, RowsAgainstSenders) {
  Set("shown", 5);
  const struct {
    const char* text;
    int sender;  // 0 none, 1 player, 2 player subclass, 3 spawn actor, 4 other actor
    const char* calls;
  } cases[] = {
      {"spawns_on", 0, "spawns"},
      {"spawns_on and more", 0, ""},
      {"table north", 3, "table:north"},
      {"table north", 1, ""},
      {"index node7 tab", 0, "index:node7 tab"},
      {"tellvar shown", 1, "show1:shown is 5"},
      {"tellvar shown", 2, "show1:shown is 5"},
      {"tellvar nothing_yet", 1, "show1:nothing_yet is not set"},
      {"tellvar shown", 4, ""},
      {"playunit ann grunt 3", 0, "unit:ann grunt 3"},
      {"meterstart 40", 0, "meter:40"},
      {"meterstart x", 0, "meter:0"},
      {"meter_refill_n 9", 0, "refill"},
      {"meter_stop_all ", 0, "stopmeter"},
      {"countstart -5", 0, "count:-5"},
      {"countdown_plus 12", 0, "addcount:12"},
      {"healthon", 0, "health"},
      {"setspot", 1, "store"},
      {"setspot", 2, ""},
      {"setspot", 4, ""},
      {"killspot", 1, "clear"},
      {"killspot", 3, ""},
      {"finishgame", 0, "closing"},
      {"no such word", 1, ""},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    // The order must match the sender numbers in the rows, since they are used as indexes.
    core::PersistentObject* senders[] = {nullptr, &player, &subPlayer, &spawnActor, &actor};
    EXPECT_EQ(Run(c.text, senders[c.sender]), c.calls) << c.text << " from " << c.sender;
  }
  // A null text must simply return; reaching the end of the test is the check.
  game::ExecuteCommand(nullptr, 0, &player);
}

// An item counts only while its variable is not 0, and taking it sets it to 0. The first gem1
// moves the counter from 3 to 2; the second finds gem1 at 0 and leaves the counter, but the
// message is still shown.
TEST_F(CommandTest, ItemCountTakesOnceAndReportsTheRest) {
  Set(game::kItemCounter, 3);
  Set("gem1", 1);
  EXPECT_EQ(Run("collect_the_item gem1", &player), "show1:2 pieces left to collect");
  EXPECT_EQ(Value(game::kItemCounter), 2);
  EXPECT_EQ(Value("gem1"), 0);
  EXPECT_EQ(Run("collect_the_item gem1", &player), "show1:2 pieces left to collect");
  EXPECT_EQ(Value(game::kItemCounter), 2);
  Set("gem2", 1);
  // The counter goes from 2 to 1, where the message changes to the singular "piece".
  EXPECT_EQ(Run("collect_the_item gem2", &player), "show1:1 piece left to collect");
  Set("gem3", 1);
  EXPECT_EQ(Run("collect_the_item gem3", &player), "show1:Every piece collected");
  EXPECT_EQ(Run("collect_the_item gem3", &actor), "");
}

TEST_F(CommandTest, BareItemWordReadsNothingPastTheText) {
  // The argument starts one past the compared word: clamped to the end.
  const std::string bare = "collect_the_item";
  // The copy is exactly 17 bytes, 16 letters and the ending zero. An argument starting at index 17
  // would lie outside the block, where a memory checker can notice the read; a string literal
  // might hide it.
  char* heap = new char[bare.size() + 1];
  std::memcpy(heap, bare.c_str(), bare.size() + 1);
  Set(game::kItemCounter, 2);
  EXPECT_EQ(Run(heap, &player), "");
  delete[] heap;
  // The counter is unchanged, so an empty item name takes nothing.
  EXPECT_EQ(Value(game::kItemCounter), 2);
}

// Here the item name follows the command word with no space between. The name "redkeyidol" leads
// to the condition "key_red", yet the item variable keeps the whole name.
TEST_F(CommandTest, ConditionalItemFollowsItsCondition) {
  Set(game::kConditionalItemCounter, 2);
  Set("redkeyidol", 1);
  // No condition variable of the required kind: logged, nothing else.
  EXPECT_EQ(Run("conditional_itemredkeyidol", &player), "");
  EXPECT_TRUE(log.Has("missing or of the wrong kind"));
  // The condition has to be of this class, and it draws its value from its member variables. It
  // must be in the variable folder to be found by name.
  auto* condition = new game::GameVariableB();
  condition->SetName("key_red");
  condition->SetMembers({"key_red_member"});
  condition->AttachToList(game::GameVariableFolder());
  // Condition of value 0: nothing at all.
  EXPECT_EQ(Run("conditional_itemredkeyidol", &player), "");
  EXPECT_EQ(Value(game::kConditionalItemCounter), 2);
  // Only the member is set, and that is enough to make the condition true. The item is then taken:
  // the counter drops from 2 to 1 and the item goes to 0.
  Set("key_red_member", 1);
  EXPECT_EQ(Run("conditional_itemredkeyidol", &player), "show1:1 still to find");
  EXPECT_EQ(Value("redkeyidol"), 0);
  // Without a condition word the whole argument is the item.
  Set("plainidol", 1);
  // The last item brings the counter from 1 to 0 and changes the message. The player subclass is
  // accepted as sender here too.
  EXPECT_EQ(Run("conditional_itemplainidol", &subPlayer), "show1:You found them all");
}

}  // namespace
