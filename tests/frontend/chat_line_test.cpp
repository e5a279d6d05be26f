// The chat line: its keys by scan code, the 69-character limit, submitting
// (an empty line too, and text that looks like a format passed as it is),
// where it is drawn, and the cursor's 200 ms blink.
#include <string>
#include <vector>

#include "core/binding_text.h"
#include "pages_fixture.h"
#include "render/renderer.h"

namespace frontend {
namespace {

using testing::PagesTest;

std::vector<std::string> submitted;
uint32_t now = 0;

constexpr int kCodeA = 30;
constexpr int kCodeBackspace = 14;
constexpr int kCodeEnter = 28;
constexpr int kCodeEsc = 1;

class ChatLineTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    submitted.clear();
    now = 0;
    SetChatLineSink([](const char* line) { submitted.emplace_back(line); });
    SetChatLineClock([] { return now; });
  }
  // The scan code whose typed text is the character.
  static int CodeOf(char c) {
    for (int code = 0; code < 128; ++code) {
      const char* t = core::GetKeyTypedText(code);
      if (t && t[0] == c) return code;
    }
    return -1;
  }
  static void Type(const std::string& text) {
    for (char c : text) ChatLineKey(CodeOf(c));
  }
};

TEST_F(ChatLineTest, KeysAndTheLimit) {
  ASSERT_STREQ(core::GetKeyTypedText(kCodeA), "A");
  EXPECT_EQ(IsChatLineOpen(), 0);
  OpenChatLine();
  EXPECT_EQ(IsChatLineOpen(), 1);
  for (int i = 0; i < kChatLineChars + 5; ++i) ChatLineKey(kCodeA);
  EXPECT_EQ(std::string(ChatLineText()), std::string(kChatLineChars, 'A'));
  ChatLineKey(kCodeBackspace);
  EXPECT_EQ(std::string(ChatLineText()).size(), size_t(kChatLineChars - 1));
  struct Case {
    int code;
    const char* why;
  };
  const Case ignored[] = {{kCodeEnter, "Enter"}, {kCodeEsc, "Esc"}, {128, "past the table"}, {255, "high"},
                          {-1, "negative"}};
  for (const Case& c : ignored) {
    SCOPED_TRACE(c.why);
    const std::string before = ChatLineText();
    ChatLineKey(c.code);
    EXPECT_EQ(std::string(ChatLineText()), before);
  }
  // Opening an open line keeps its text.
  OpenChatLine();
  EXPECT_EQ(std::string(ChatLineText()).size(), size_t(kChatLineChars - 1));
  // Backspace on an empty line does nothing.
  SubmitChatLine();
  OpenChatLine();
  ChatLineKey(kCodeBackspace);
  EXPECT_STREQ(ChatLineText(), "");
}

TEST_F(ChatLineTest, SubmitHandsTheTextOnAsItIs) {
  OpenChatLine();
  SubmitChatLine();
  EXPECT_EQ(IsChatLineOpen(), 0);
  OpenChatLine();
  const int percent = CodeOf('%');
  if (percent >= 0) {
    Type("HI%S%N");
  } else {
    Type("HI 5");
  }
  const std::string typed = ChatLineText();
  SubmitChatLine();
  ASSERT_EQ(submitted.size(), 2u);
  EXPECT_EQ(submitted[0], "");
  EXPECT_EQ(submitted[1], typed);
  EXPECT_EQ(typed.substr(0, 2), "HI");
}

TEST_F(ChatLineTest, PlacedCentredAndKeptOnTheScreen) {
  struct Case {
    int width, cursor, x;
  };
  const Case cases[] = {{0, 8, 320}, {100, 8, 270}, {101, 8, 270}, {632, 8, 0}, {624, 8, 8}, {700, 8, 640 - 708}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const int x = ChatLineX(c.width, c.cursor);
    EXPECT_EQ(x, c.x);
    // The end of the text and the cursor are on the screen.
    EXPECT_LE(x + c.width + c.cursor, kMenuWidth);
  }
}

TEST_F(ChatLineTest, CursorBlinksEvery200Ms) {
  OpenChatLine();
  Type("AB");
  const int width = FontA().TextWidth(ChatLineText());
  const int x = ChatLineX(width, FontA().TextWidth(kChatCursorText));
  auto cursorPixels = [&](uint32_t ms) {
    now = ms;
    render::ClearFrameBuffer();
    EXPECT_EQ(render::LockFrameBuffer(), 1);
    DrawChatLine();
    render::UnlockFrameBuffer();
    int lit = 0;
    for (int y = kChatLineY; y < kChatLineY + 16; ++y) {
      for (int px = x + width; px < x + width + 10; ++px) lit += Back(px, y) != 0;
    }
    return lit;
  };
  const int shown = cursorPixels(0);
  EXPECT_GT(shown, 0);
  EXPECT_EQ(cursorPixels(199), shown);
  EXPECT_EQ(cursorPixels(200), 0);
  EXPECT_EQ(cursorPixels(400), shown);
  // A closed line draws nothing.
  SubmitChatLine();
  EXPECT_EQ(cursorPixels(0), 0);
}

}  // namespace
}  // namespace frontend
