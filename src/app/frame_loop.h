// The frame loop and what it drives each frame: the frame statistics, the
// frame drawing step and the traced wrappers the frame drawing calls back.
// Main thread only.
#pragma once

#include <cstdint>

namespace app {

// Seconds per millisecond, as the frame loop converts the frame time.
inline constexpr float kMsToSeconds = 0.001f;

// Gives the client frame the frame's own steps (pump, closing sequence,
// drawing) and the sound frame; the loop does it before its first frame.
void InstallClientFrameServices();
// Runs count frames, or until MainLoopRunning is cleared when count is -1.
void RunFrameLoop(int count);
// True once a fault was caught in a frame (the program then shut down).
bool FrameLoopFaulted();

// Closes a full second of traffic figures; once per frame.
void UpdateFrameStats();
// The frame's drawing step; called by the client frame.
void RenderFrame();
// The software cursor inside a trace scope; called by the menu frame.
void DrawMouseCursor();
// The view-plane update inside a catch-all; a fault is logged while the
// failure budget lasts and then ignored.
void UpdateViewPlanesGuarded();

// For tests: the frame time each frame used, and a fault thrown in frame n
// (counting from 1; 0 = none).
using FrameObserver = void (*)(int dt, float dts);
void SetFrameObserverForTests(FrameObserver observer);
void SetFrameFaultForTests(int frame);
void ResetFrameLoopForTests();

}  // namespace app
