// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "net/client.h"

#include "app/closing_sequence.h"
#include "app/frame_loop.h"
#include "app/main_window.h"
#include "core/app_state.h"
#include "core/sound_system.h"
#include "core/trace.h"

namespace net {

namespace {

constexpr int kRingSize = 32;
int lastFrameTime = 0;
int ring[kRingSize] = {};
int ringPos = 0;
int ringSum = 0;
bool ringStarted = false;
float shownFps = 0.0f;

}  // namespace

void InitClient() {}
void ShutdownClient() {}

int ClampFrameTime(int ms) {
  if (ms <= 0) return 1;
  if (ms > 100) return 100;
  return ms;
}

void UpdateFrameRate(int ms) {
  if (!ringStarted) {
    ringStarted = true;
    for (int& r : ring) r = 0;
    ringPos = 0;
    ringSum = 0;
  }
  ringSum += ms - ring[ringPos];
  ring[ringPos] = ms;
  ringPos = (ringPos + 1) % kRingSize;
  if (ringSum <= 0) return;
  float fps = kRingSize / (static_cast<float>(ringSum) * 0.001f);
  shownFps = fps >= 10.0f ? fps + 4.0f : fps * 1.4f;
}

float GetShownFrameRate() { return shownFps; }

void ClientFrame(int ms, float) {
  core::TraceScope scope("ClientFrame");
  lastFrameTime = ms;
  if (!app::PumpMessages() || !core::IsMainLoopRunning()) return;
  app::UpdateClosingSequence(ms);
  if (core::IsMainLoopRunning()) app::RenderFrame();
  // The sounds heard this frame become mixer commands; the next frame
  // starts a fresh list.
  core::EndSoundFrame();
  core::BeginSoundFrame();
}

int GetLastFrameTime() { return lastFrameTime; }

void ResetClientForTests() {
  lastFrameTime = 0;
  ringStarted = false;
  shownFps = 0.0f;
}

}  // namespace net
