// The chat line's text, keys and drawing.
#include "frontend/chat_line.h"

#include <chrono>

#include "core/binding_text.h"
#include "core/overlay.h"
#include "frontend/ui.h"
#include "render/font.h"

namespace frontend {

namespace {

// Keeps the one chat line being typed and draws it with a blinking cursor. Opening clears the
// text, key codes append or delete a character, and submitting closes the line and hands its text
// to the sink, or to core::SendChatLine when no sink is set. The functions share this state
// without a lock, so they must not run on several threads at once.
struct ChatLine {
  int32_t open = 0;
  char text[kChatLineChars + 1] = {};
  int32_t length = 0;
};
ChatLine line;
uint32_t (*clockFn)() = nullptr;
void (*sinkFn)(const char*) = nullptr;

constexpr int kEnterCode = 28;
constexpr int kEscCode = 1;
constexpr int kBackspaceCode = 14;

uint32_t NowMs() {
  if (clockFn) return clockFn();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

void OpenChatLine() {
  // Opening an open line keeps what was typed so far.
  if (line.open) return;
  line = ChatLine{};
  line.open = 1;
}

void SubmitChatLine() {
  // Only the flag changes: the receiver gets a pointer into line, whose text lasts until the next
  // open clears it.
  line.open = 0;
  // The typed text is handed on as data, never as a format.
  if (sinkFn) sinkFn(line.text);
  else core::SendChatLine(line.text);
}

int IsChatLineOpen() { return line.open; }
const char* ChatLineText() { return line.text; }

void ChatLineKey(int code) {
  if (code == kEnterCode || code == kEscCode) return;
  if (code == kBackspaceCode) {
    if (line.length > 0) line.text[--line.length] = 0;
    return;
  }
  if (code < 0 || code > 127) return;
  const char* typed = core::GetKeyTypedText(code);
  // Stopping at kChatLineChars leaves the last array element for the terminator.
  if (!typed || !typed[0] || line.length >= kChatLineChars) return;
  line.text[line.length++] = typed[0];
  line.text[line.length] = 0;
}

int ChatLineX(int width, int cursorWidth) {
  // A width of 100 starts at 270. Text wider than the menu gives a negative start, which keeps its
  // end and the cursor in view.
  const int centred = 320 - width / 2;
  // Centred, the end of a wide line and its cursor would leave the screen.
  if (centred + width + cursorWidth > kMenuWidth) return kMenuWidth - width - cursorWidth;
  return centred;
}

void DrawChatLine() {
  if (!line.open) return;
  const render::Font& font = FontA();
  const int width = font.TextWidth(line.text);
  const int cursorWidth = font.TextWidth(kChatCursorText);
  const int x = ChatLineX(width, cursorWidth);
  font.DrawText(line.text, x, kChatLineY);
  if ((NowMs() / kChatCursorMs) % 2 == 0) font.DrawText(kChatCursorText, x + width, kChatLineY);
}

void SetChatLineClock(uint32_t (*clock)()) { clockFn = clock; }
void SetChatLineSink(void (*sink)(const char*)) { sinkFn = sink; }

void ResetChatLineForTests() {
  line = ChatLine{};
  clockFn = nullptr;
  sinkFn = nullptr;
}

}  // namespace frontend
