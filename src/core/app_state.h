// Process-wide state of the application frame that many subsystems consult:
// the switch table, the game state, the world-paused flag, the running flag,
// the game clock and the per-second traffic figures. Main thread only unless
// a field says otherwise.
#pragma once

#include <cstdint>

namespace core {

// Switch table entries.
inline constexpr int kSwitchAppActive = 0;     // set from window activation
inline constexpr int kSwitchInputToMenus = 1;  // keyboard and mouse go to the menus
inline constexpr int kSwitchFrontEnd = 2;      // set and cleared by the front end, read by nothing
inline constexpr int kSwitchUnused = 3;        // never set
inline constexpr int kSwitchCount = 4;

void ClearSwitches();
int32_t GetSwitch(int index);  // 0 for an index outside 0..3
void SetSwitch(int index, int32_t value);
bool IsInputToMenus();
// 1 unless a game is running with input going to the game.
bool IsMenuShowing();

inline constexpr int32_t kGameStateFrontEnd = 0;
inline constexpr int32_t kGameStateRunning = 1;
void SetGameState(int32_t state);
int32_t GetGameState();

void SetWorldPaused();
void ClearWorldPaused();
bool IsWorldPaused();

bool IsMainLoopRunning();
void SetMainLoopRunning(bool running);

// Game time in seconds, advanced once per frame.
float GetGameClock();
void AdvanceGameClock(float seconds);

// Per-second traffic and replication figures; the transport adds to the byte
// counts, the zone replication to counts A and B.
struct FrameStats {
  int32_t lastCountA = 0;
  int32_t lastCountB = 0;
  int32_t receivedPerSecond = 0;
  int32_t sentPerSecond = 0;
  int32_t countA = 0;  // actor update records sent since the last full second
  int32_t countB = 0;  // actor update records considered since the last full second
  int32_t logRequested = 0;
  int32_t logActive = 0;
  int32_t bytesSent = 0;
  int32_t bytesReceived = 0;
  int32_t milliseconds = 0;
};
FrameStats& GetFrameStats();
// 1 during the frame in which a full second was closed.
bool IsSecondCompleted();
void SetSecondCompleted(bool completed);

// The closing sequence that runs after the player chose to quit: fade out,
// then the closing images, then the shut-down. Driven once per frame by the
// application frame; the front end starts it.
inline constexpr int32_t kClosingIdle = 0;
inline constexpr int32_t kClosingFading = 1;
inline constexpr int32_t kClosingImages = 3;  // no other value is ever set
inline constexpr int32_t kClosingImageCount = 8;
struct ClosingState {
  int32_t state = kClosingIdle;
  int32_t fadeTimer = 0;         // ms spent fading out, at most 5000
  int32_t imageIndex = 0;        // image now shown, 0..8 (8 = all shown)
  int32_t imageTimer = 0;        // ms the current image has been shown
  int32_t loadedImageIndex = -1; // image held in memory, -1 none
};
ClosingState& GetClosingState();
// State 1 and fade timer 0, unless the sequence runs already.
void StartClosingSequence();
// 1 once the sequence has started.
bool IsClosing();
// 1 while normal frames are still rendered (state 0 or 1).
bool IsClosingBeforeImages();

// The thread that runs start-up, the frame loop and the shut-down.
void MarkMainThread();
// True on that thread (and on every thread before MarkMainThread).
bool IsMainThread();

// Everything above back to its start-up value, for tests.
void ResetAppStateForTests();

}  // namespace core
