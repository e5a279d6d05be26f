// Storage and accessors of the application frame's shared state.
#include "core/app_state.h"

#include <atomic>
#include <thread>

namespace core {

namespace {
// Keeps the frame's shared state in file-local variables reached through small accessors. The
// window procedure writes the active switch and the pause flag, the message pump waits on that
// switch, and the shut-down asks IsMainThread whether to run at once or leave a request. Only the
// main-thread mark is synchronised; the other values are plain variables.
int32_t switches[kSwitchCount] = {};
int32_t gameState = kGameStateFrontEnd;
bool worldPaused = false;
bool mainLoopRunning = false;
float gameClock = 0.0f;
FrameStats frameStats;
bool secondCompleted = false;
ClosingState closing;
std::atomic<bool> mainThreadMarked{false};
std::thread::id mainThreadId;
}  // namespace

void ClearSwitches() {
  for (int32_t& s : switches) s = 0;
}

int32_t GetSwitch(int index) {
  if (index < 0 || index >= kSwitchCount) return 0;
  return switches[index];
}

void SetSwitch(int index, int32_t value) {
  if (index < 0 || index >= kSwitchCount) return;
  switches[index] = value;
}

bool IsInputToMenus() { return switches[kSwitchInputToMenus] != 0; }

// Any state but running counts as showing menus, whatever the input switch says.
bool IsMenuShowing() { return !(gameState == kGameStateRunning && !IsInputToMenus()); }

void SetGameState(int32_t state) { gameState = state; }
int32_t GetGameState() { return gameState; }

void SetWorldPaused() { worldPaused = true; }
void ClearWorldPaused() { worldPaused = false; }
bool IsWorldPaused() { return worldPaused; }

bool IsMainLoopRunning() { return mainLoopRunning; }
void SetMainLoopRunning(bool running) { mainLoopRunning = running; }

float GetGameClock() { return gameClock; }
void AdvanceGameClock(float seconds) { gameClock += seconds; }

FrameStats& GetFrameStats() { return frameStats; }
bool IsSecondCompleted() { return secondCompleted; }
void SetSecondCompleted(bool completed) { secondCompleted = completed; }

ClosingState& GetClosingState() { return closing; }

// A repeated call leaves a sequence under way alone, so its fade timer does not restart.
void StartClosingSequence() {
  if (closing.state != kClosingIdle) return;
  closing.state = kClosingFading;
  closing.fadeTimer = 0;
}

bool IsClosing() { return closing.state != kClosingIdle; }
// Also true when idle, so it does not imply IsClosing.
bool IsClosingBeforeImages() { return closing.state == kClosingIdle || closing.state == kClosingFading; }

void MarkMainThread() {
  mainThreadId = std::this_thread::get_id();
  // Stored after the id: the release pairs with the acquire in IsMainThread, so a thread that sees
  // the mark also sees the id.
  mainThreadMarked.store(true, std::memory_order_release);
}

bool IsMainThread() {
  // Until a thread is marked, every caller passes as the main one.
  if (!mainThreadMarked.load(std::memory_order_acquire)) return true;
  return std::this_thread::get_id() == mainThreadId;
}

void ResetAppStateForTests() {
  closing = ClosingState{};
  mainThreadMarked.store(false);
  ClearSwitches();
  gameState = kGameStateFrontEnd;
  worldPaused = false;
  mainLoopRunning = false;
  gameClock = 0.0f;
  frameStats = FrameStats{};
  secondCompleted = false;
}

}  // namespace core
