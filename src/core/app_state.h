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

// Everything above back to its start-up value, for tests.
void ResetAppStateForTests();

}  // namespace core
