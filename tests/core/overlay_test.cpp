// Message lines, the centred text, the overlay pages and the console
// commands with the chat line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/overlay.h"

namespace {

// Runs the overlay code against callbacks that record what they are given, then checks those
// records and the state read back through the core getters. The core state is global, so it is
// reset both before and after each test. Time moves only when a test calls Frame, which advances
// the game clock and draws once. Expiry, blinking and line stepping are therefore checked after a
// Frame call. The console and chat tests change ownSlot to play the host, slot 0, or another
// player.
struct Drawn {
  std::string text;
  int x, y;
};

// The installed callbacks capture this fixture, so they may be called only while it lives.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetAppStateForTests();
    core::ResetOverlayForTests();
    Install();
  }
  void TearDown() override {
    core::ResetOverlayForTests();
    core::ResetAppStateForTests();
  }
  void Install() {
    core::OverlayServices s;
    s.drawText = [this](const char* text, int x, int y, int) { drawn.push_back({text, x, y}); };
    // The slot is read at call time, so a test can change ownSlot without installing the services
    // again.
    s.ownPlayerSlot = [this] { return ownSlot; };
    s.sendUnreliable = [this](std::span<const uint8_t> m) {
      // The bytes are copied out of the span, so a recorded message does not depend on the
      // sender's buffer.
      sent.emplace_back(m.begin(), m.end());
      return 1;
    };
    s.sendSystemText = [this](const char* text) {
      announced.push_back(text);
      return true;
    };
    s.storeRespawnPoint = [this] { ++respawnsStored; };
    s.setGameVariable = [this](const char* name, int value) { variables.push_back(std::string(name) + "=" + std::to_string(value)); };
    core::SetOverlayServices(s);
  }
  // One frame of `seconds` game time, then the drawing.
  void Frame(float seconds) {
    core::AdvanceGameClock(seconds);
    // Clearing between the clock step and the drawing leaves only the latest frame's calls in
    // drawn.
    drawn.clear();
    core::DrawMessages();
  }
  std::string Shown() const { return core::GetCentredText().shownLine; }

  std::vector<Drawn> drawn;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::string> announced;
  std::vector<std::string> variables;
  int respawnsStored = 0;
  int ownSlot = 0;
};

// The ring holds four lines, so adding "five" drops "one". Rows are 8 apart, which puts the four
// survivors at y 0, 8, 16 and 24.
TEST_F(OverlayTest, AFifthLinePushesOutTheOldestAndLinesDrawOldestFirst) {
  for (const char* t : {"one", "two", "three", "four", "five"}) core::ShowMessage(0, t);
  ASSERT_EQ(core::RingLineCount(), 4);
  Frame(0.01f);
  // This is a lower bound because more than the ring may be drawn; the ring lines must come first.
  ASSERT_GE(drawn.size(), 4u);
  const char* expected[] = {"two", "three", "four", "five"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(drawn[i].text, expected[i]);
    EXPECT_EQ(drawn[i].y, 8 * i);
  }
  core::ShowMessage(0, std::string(120, 'x').c_str());
  // The long text is now the newest of four lines, hence index 3, and it is cut to the limit
  // rather than refused.
  EXPECT_EQ(core::RingLine(3).size(), static_cast<size_t>(core::kRingLineChars));
}

TEST_F(OverlayTest, ExpiredLinesLeaveOnePerFrame) {
  core::ShowMessage(0, "a");
  core::ShowMessage(0, "b");
  Frame(core::kMessageLifetime - 0.5f);
  EXPECT_EQ(core::RingLineCount(), 2);
  // Both lines are now half a second past their lifetime, yet one frame removes just the older
  // one. The next frame takes the other, however short it is.
  Frame(1.0f);
  EXPECT_EQ(core::RingLineCount(), 1);
  EXPECT_EQ(core::RingLine(0), "b");
  Frame(0.01f);
  EXPECT_EQ(core::RingLineCount(), 0);
  core::ShowMessageF(0, "%d players", 3);
  EXPECT_EQ(core::RingLine(0), "3 players");
}

// A trailing break opens no extra line, while a leading or doubled break yields an empty one. A
// carriage return is ordinary text. An overlong line is cut, not wrapped, so forty still counts as
// one line.
TEST_F(OverlayTest, CentredTextsSplitAtLineBreaksOnly) {
  struct Case {
    const char* text;
    int lines;
    const char* first;
    bool several;
  };
  const std::string forty(40, 'w');
  const std::string twelve = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12";
  const Case cases[] = {
      {"one\ntwo", 2, "one", true},
      {"word", 1, "word", false},
      {"word\n", 1, "word", false},
      {"\nword", 2, "", true},
      {"a\n\nb", 3, "a", true},
      {"cr\rstays", 1, "cr\rstays", false},
      {forty.c_str(), 1, "wwwwwwwwwwwwwwwwwwwwwwwwwwwwww", false},
      {twelve.c_str(), 10, "1", true},
      {"", 0, "", false},
  };
  // The cases run without a reset in between, so the final empty text must also clear what the
  // twelve-line case left shown.
  for (const Case& c : cases) {
    core::ShowCenteredText(c.text);
    const core::CentredText& t = core::GetCentredText();
    EXPECT_EQ(t.lineCount, c.lines) << c.text;
    EXPECT_EQ(Shown(), c.first) << c.text;
    EXPECT_EQ(t.severalLines != 0, c.several) << c.text;
  }
  core::ShowCenteredText(twelve.c_str());
  // Ten lines are kept from the start of the text, so index 9 holds "10" and the last two lines
  // are dropped.
  EXPECT_STREQ(core::GetCentredText().lines[9], "10");
}

TEST_F(OverlayTest, ACentredTextBlinksThenStaysThenStepsThroughItsLinesAndClears) {
  // Kind 1 goes to the centred text, where the other tests pass 0 to reach the ring.
  core::ShowMessage(1, "first\nsecond");
  int counter = core::GetCentredText().changeCounter;
  EXPECT_EQ(Shown(), "first");
  Frame(core::kBlinkPeriod + 0.01f);  // first toggle: off
  EXPECT_EQ(Shown(), "");
  EXPECT_GT(core::GetCentredText().changeCounter, counter);
  Frame(core::kBlinkPeriod);  // on again
  EXPECT_EQ(Shown(), "first");
  // A new text while blinking shows its own first line at once.
  core::ShowCenteredText("new\nlines\nhere");
  EXPECT_EQ(Shown(), "new");
  Frame(core::kBlinkEnd + 0.01f);  // steady
  EXPECT_EQ(Shown(), "new");
  // The delay counts on from the end of the blinking, so this frame reaches the second line but
  // not the third.
  Frame(core::kSecondLineDelay);  // the second line falls due
  EXPECT_EQ(Shown(), "lines");
  EXPECT_EQ(core::GetCentredText().severalLines, 1);
  Frame(core::GetCentredText().lineStep);
  EXPECT_EQ(Shown(), "here");
  // severalLines falls to 0 once the last line is up, so it tells whether more lines are still to
  // come.
  EXPECT_EQ(core::GetCentredText().severalLines, 0);
  Frame(core::kMessageLifetime);
  EXPECT_EQ(Shown(), "");
}

TEST_F(OverlayTest, OverlayPagesCycleAndTheFrameRatePageComesWithItsCommand) {
  EXPECT_EQ(core::OverlayPageCount(), 2);
  core::CycleOverlayPage();
  EXPECT_EQ(core::OverlayPage(), 1);
  core::CycleOverlayPage();
  EXPECT_EQ(core::OverlayPage(), 0);
  EXPECT_EQ(core::ExecuteConsoleCommand(core::ConsoleCommandWord(2)), 1);
  EXPECT_EQ(core::OverlayPageCount(), 4);
  EXPECT_EQ(core::OverlayPage(), 2);
  // With four pages, two steps from page 2 go to 3 and wrap to 0; the next two steps lead through
  // 1 back to 2.
  core::CycleOverlayPage();
  core::CycleOverlayPage();
  EXPECT_EQ(core::OverlayPage(), 0);
  core::CycleOverlayPage();
  core::CycleOverlayPage();
  EXPECT_EQ(core::ExecuteConsoleCommand(core::ConsoleCommandWord(2)), 1);  // raised already: nothing
  EXPECT_EQ(core::OverlayPage(), 2);
}

TEST_F(OverlayTest, TheOverlayLineShowsThePagesFiguresUnderTheRing) {
  core::OverlayServices s;
  s.drawText = [this](const char* text, int x, int y, int) { drawn.push_back({text, x, y}); };
  // The meter reports no value, so page 0 has to show the health figure, 73.
  s.meterValue = [](int*) { return false; };
  s.healthReadout = [](int* v) { *v = 73; return true; };
  s.currentZoneName = [](std::string* name) { *name = "yard"; return true; };
  s.currentAreaIndex = [] { return 4; };
  s.frameRate = [] { return 29.5f; };
  core::SetOverlayServices(s);
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  core::ShowMessage(0, "line");
  Frame(0.01f);
  EXPECT_EQ(core::OverlayText(), "73");
  ASSERT_EQ(drawn.size(), 2u);
  // One ring line lies above, so the overlay line starts at 1 * 8.
  EXPECT_EQ(drawn[1].y, 8);
  core::CycleOverlayPage();
  Frame(0.01f);
  EXPECT_EQ(core::OverlayText(), "zone yard area 4");
  core::ExecuteConsoleCommand(core::ConsoleCommandWord(2));
  core::GetFrameStats().receivedPerSecond = 1200;
  core::SetSwitch(core::kSwitchInputToMenus, 1);
  Frame(0.01f);
  EXPECT_EQ(core::OverlayText(), "fps 29.5");
  // With the switch at 1 the overlay line moves to the top, although the ring line is far from
  // expiring.
  EXPECT_EQ(drawn.back().y, 0);
  core::CycleOverlayPage();
  Frame(0.01f);
  EXPECT_NE(core::OverlayText().find("in 1200"), std::string::npos);
  EXPECT_LE(core::OverlayText().size(), static_cast<size_t>(core::kOverlayChars));
}

// A request made while a log is active is dropped, not queued: the flag stays 0 until the request
// is made again.
TEST_F(OverlayTest, AStatsLogRequestWaitsForTheRunningOne) {
  core::GetFrameStats().logActive = 1;
  core::RequestStatsLog();
  EXPECT_EQ(core::GetFrameStats().logRequested, 0);
  core::GetFrameStats().logActive = 0;
  core::RequestStatsLog();
  EXPECT_EQ(core::GetFrameStats().logRequested, 1);
}

TEST_F(OverlayTest, ConsoleCommandsActOnTheHostAndAreRefusedElsewhere) {
  struct Case {
    int command;
    int slot;
    int ringLines;  // lines added
    bool item, movement, debug;
    int announcements;
    int respawns;
    bool closing;
  };
  // Commands 3 to 5 each flip their own flag and announce it, 6 stores a respawn point and 7
  // starts closing. From slot 2 each of these adds one refusal line and changes nothing else,
  // whereas command 1 prints its two lines for any slot.
  const Case cases[] = {
      {1, 0, 2, false, false, false, 0, 0, false},
      {1, 3, 2, false, false, false, 0, 0, false},
      {3, 0, 0, true, false, false, 1, 0, false},
      {4, 0, 0, false, true, false, 1, 0, false},
      {5, 0, 0, false, false, true, 1, 0, false},
      {6, 0, 0, false, false, false, 0, 1, false},
      {7, 0, 0, false, false, false, 0, 0, true},
      {3, 2, 1, false, false, false, 0, 0, false},
      {4, 2, 1, false, false, false, 0, 0, false},
      {5, 2, 1, false, false, false, 0, 0, false},
      {6, 2, 1, false, false, false, 0, 0, false},
      {7, 2, 1, false, false, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    // Flags and closing would carry over from case to case, so both states are reset before the
    // callbacks are installed again.
    core::ResetOverlayForTests();
    core::ResetAppStateForTests();
    announced.clear();
    variables.clear();
    respawnsStored = 0;
    Install();
    ownSlot = c.slot;
    // A refused command still returns 1, because the result says that the word was recognised, not
    // that it was carried out.
    EXPECT_EQ(core::ExecuteConsoleCommand(core::ConsoleCommandWord(c.command)), 1) << c.command;
    EXPECT_EQ(core::RingLineCount(), c.ringLines) << c.command << " slot " << c.slot;
    EXPECT_EQ(core::ItemTimerFreeze(), c.item) << c.command;
    EXPECT_EQ(core::MovementFactorSwitch(), c.movement) << c.command;
    EXPECT_EQ(core::DebugFlag(), c.debug) << c.command;
    EXPECT_EQ(static_cast<int>(announced.size()), c.announcements) << c.command;
    EXPECT_EQ(respawnsStored, c.respawns) << c.command;
    // Storing a respawn point also sets exactly one game variable, so both counts match.
    EXPECT_EQ(variables.size(), static_cast<size_t>(c.respawns)) << c.command;
    EXPECT_EQ(core::IsClosing(), c.closing) << c.command;
  }
  // The two refusals differ; toggling twice announces on, then off.
  ownSlot = 2;
  core::ExecuteConsoleCommand(core::ConsoleCommandWord(3));
  core::ExecuteConsoleCommand(core::ConsoleCommandWord(4));
  // Index 0 still holds the refusal from the table's last case, so the two new ones sit at 1 and
  // 2.
  EXPECT_NE(core::RingLine(1), core::RingLine(2));
  ownSlot = 0;
  announced.clear();
  core::ExecuteConsoleCommand(core::ConsoleCommandWord(5));
  core::ExecuteConsoleCommand(core::ConsoleCommandWord(5));
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_NE(announced[0], announced[1]);
  EXPECT_FALSE(core::DebugFlag());
}

TEST_F(OverlayTest, CommandWordsMatchWholeLinesWithoutRegardToCase) {
  std::string upper = core::ConsoleCommandWord(1);
  // The cast to unsigned char is needed because toupper is undefined for negative char values
  // other than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(core::ExecuteConsoleCommand(upper.c_str()), 1);
  EXPECT_EQ(core::ExecuteConsoleCommand((std::string(core::ConsoleCommandWord(1)) + " now").c_str()), 0);
  EXPECT_EQ(core::ExecuteConsoleCommand(""), 0);
  EXPECT_EQ(core::ExecuteConsoleCommand(nullptr), 0);
}

TEST_F(OverlayTest, ChatLinesGoToTheHostUnlessTheyAreCommands) {
  ownSlot = 5;
  core::SendChatLine(core::ConsoleCommandWord(7));  // a refused command: still not chat
  core::SendChatLine(nullptr);
  EXPECT_TRUE(sent.empty());
  core::SendChatLine((std::string(core::ConsoleCommandWord(7)) + "!").c_str());
  ASSERT_EQ(sent.size(), 1u);
  core::SendChatLine("hello");
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<uint8_t>& m = sent[1];
  // The whole fixed-size buffer is sent whatever the text length; the length field tells how much
  // of it counts.
  ASSERT_EQ(m.size(), static_cast<size_t>(core::kChatBufferBytes));
  EXPECT_EQ(m[0] | m[1] << 8, 0);
  // The low 9 bits hold the length: 4 header bytes, 1 slot byte, 5 letters and the terminator make
  // 11.
  EXPECT_EQ((m[2] | m[3] << 8) & 0x1FF, 11);
  EXPECT_EQ(((m[2] | m[3] << 8) >> 9) & 0x3F, 52);
  EXPECT_EQ(m[4], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[5])), "hello");
  core::SendChatLine(std::string(100, 'c').c_str());
  const std::vector<uint8_t>& longLine = sent[2];
  // The text is cut to 69 characters: 4 + 1 + 69 + 1 = 75, which puts the terminator at index 74.
  EXPECT_EQ((longLine[2] | longLine[3] << 8) & 0x1FF, 75);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&longLine[5])).size(), 69u);
  EXPECT_EQ(longLine[74], 0);
}

}  // namespace
