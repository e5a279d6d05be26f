// The short texts on the screen and the line the player types: the message
// ring (four lines at the top left, each shown for a while), the centred text
// that the status panel shows line by line, the overlay line of figures under
// the ring, and the console commands offered every typed line before it goes
// to the host as chat. All state is process-wide; the main thread draws,
// while lines may also be added from other threads (the ring has its lock).
//
// Chat message (kind 52), built in 75 bytes, sent unreliably:
//   0-1   receiver address 0 (the host's session)
//   2-3   header word 1: length = text length + 6, kind 52
//   4     own player slot (low byte)
//   5-74  the text, at most 69 characters, terminated
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/log.h"

namespace core {

inline constexpr int kRingLines = 4;
inline constexpr int kRingLineChars = 80;
inline constexpr int kCentredLines = 10;
inline constexpr int kCentredLineChars = 30;
inline constexpr int kOverlayChars = 87;
inline constexpr int kChatChars = 69;
inline constexpr int kChatBufferBytes = 75;
inline constexpr int kConsoleCommandCount = 7;
inline constexpr int kTextColor = 255;

// Durations of the texts, in seconds of game time.
inline constexpr float kMessageLifetime = 6.0f;     // ring lines and the centred text
inline constexpr float kBlinkPeriod = 0.25f;
inline constexpr float kBlinkEnd = 2.0f;            // the centred text stays steady after this
inline constexpr float kSecondLineDelay = 1.0f;     // after the blinking
inline constexpr float kSingleLineDelay = 0.0f;
inline constexpr float kLineStepExtra = 0.0f;       // added to the span before it is shared out
inline constexpr float kLineStepPad = 0.0f;         // added to each share

// What the texts need from the layers above; installed by the application
// at start-up, main thread. Unset, nothing is drawn or sent, the own slot is
// 0 and the overlay pages show their stand-in texts.
struct OverlayServices {
  // Draws a text in one colour index into the locked frame buffer.
  std::function<void(const char* text, int x, int y, int color)> drawText;
  std::function<int()> ownPlayerSlot;
  std::function<int(std::span<const uint8_t>)> sendUnreliable;
  // Sends a system text to every player through the local player's avatar;
  // false when there is no avatar.
  std::function<bool(const char* text)> sendSystemText;
  // Stores the local player's respawn point through the script command.
  std::function<void()> storeRespawnPoint;
  std::function<void(const char* name, int value)> setGameVariable;
  std::function<bool(int* value)> meterValue;      // false while the meter is off
  std::function<bool(int* value)> healthReadout;   // false while the readout is off
  std::function<bool(std::string* name)> currentZoneName;  // false with no zone
  std::function<int()> currentAreaIndex;
  std::function<float()> frameRate;
  std::function<float()> lossEstimate;
};
void SetOverlayServices(OverlayServices services);

// The centred text, as the status panel reads it.
struct CentredText {
  char lines[kCentredLines][kCentredLineChars + 1] = {};
  int32_t lineCount = 0;
  int32_t currentLine = 0;
  char shownLine[kCentredLineChars + 1] = {};
  int32_t severalLines = 0;
  int32_t changeCounter = 0;
  float endTime = 0, nextToggle = 0, steadyTime = 0, nextLineTime = 0;
  float lineStep = 0;
};
const CentredText& GetCentredText();

// With the flag, the text becomes the centred text; else a ring line.
void ShowMessage(int centred, const char* text);
void ShowMessageF(int centred, const char* fmt, ...) GAME_PRINTF(2, 3);
void ShowCenteredText(const char* text);
// Per frame, with the frame buffer locked.
void DrawMessages();
void CycleOverlayPage();
// Asks for one statistics log sample; ignored while one is being taken.
void RequestStatsLog();
// 1 when the line is a command word (whatever the command then did).
int ExecuteConsoleCommand(const char* line);
// A line the player typed: a command, or chat to the host.
void SendChatLine(const char* line);
// Builds the chat message; returns its length (text length + 6).
int WriteChatMessage(uint8_t out[kChatBufferBytes], int ownSlot, const char* line);

// The console switches the player code reads.
bool ItemTimerFreeze();
bool MovementFactorSwitch();
bool DebugFlag();

// The ring as drawn, oldest first (for tests and the status panel).
int RingLineCount();
std::string RingLine(int i);
const char* ConsoleCommandWord(int command);  // 1..7
int OverlayPage();
int OverlayPageCount();
std::string OverlayText();
// Everything back to its start, for tests.
void ResetOverlayForTests();

}  // namespace core
