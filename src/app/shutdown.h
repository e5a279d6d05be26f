// The ordered shut-down that runs once, on the main thread.
#pragma once

namespace app {

// Releases everything in a fixed order, once. On another thread it only asks
// for the shut-down, which the main thread runs at its next frame or message
// pump (RunPendingShutdown).
void Shutdown();
bool IsShutdownDone();
// Asks for the shut-down from any thread; it runs at the main thread's next
// frame, so the code that asks may finish what it is doing.
void RequestShutdown();
// Runs a shut-down asked for from another thread; true when it ran.
bool RunPendingShutdown();

// For tests: sees the name of each step as it runs.
using ShutdownStepObserver = void (*)(const char* step);
void SetShutdownStepObserverForTests(ShutdownStepObserver observer);
void ResetShutdownForTests();

}  // namespace app
