// The one line of text typed over the 3-D picture during play: a chat
// message or a console command, opened and submitted by the input layer's
// chat action and fed its key presses while open. Main thread only.
#pragma once

#include <cstdint>

namespace frontend {

inline constexpr int kChatLineChars = 69;
inline constexpr int kChatLineY = 140;
inline constexpr int kChatCursorMs = 200;
inline constexpr const char* kChatCursorText = "_";

void OpenChatLine();
void SubmitChatLine();
int IsChatLineOpen();
// A keyboard scan code of a pressed key.
void ChatLineKey(int scancode);
// With the back buffer locked.
void DrawChatLine();
const char* ChatLineText();
// Where the line starts for a text width: centred on the screen, or ending
// at its right edge (with room for the cursor) when wider than the screen.
int ChatLineX(int width, int cursorWidth);

// The millisecond clock the cursor blinks by; null: the steady clock.
void SetChatLineClock(uint32_t (*clock)());
// Where a submitted line goes; null: the console and chat handler.
void SetChatLineSink(void (*sink)(const char* line));
void ResetChatLineForTests();

}  // namespace frontend
