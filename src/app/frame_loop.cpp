// The frame loop: one frame is the timer reading, the game clock, the
// deferred calls, the statistics, two network polls around the world update
// and the client frame; a fault in a frame is logged with the trace and ends
// the program in order.
#include "app/frame_loop.h"

#include <exception>
#include <stdexcept>

#include "app/closing_sequence.h"
#include "app/main_window.h"
#include "app/shutdown.h"
#include "core/app_state.h"
#include "core/binding_text.h"
#include "core/log.h"
#include "core/sound_system.h"
#include "core/timer.h"
#include "core/trace.h"
#include "frontend/hud.h"
#include "frontend/menu.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "net/net_log.h"
#include "net/net_message.h"
#include "net/session.h"
#include "player/camera.h"
#include "render/debris.h"
#include "render/decal.h"
#include "render/frame_draw.h"
#include "render/net_avatar.h"
#include "render/renderer.h"
#include "render/view.h"
#include "world/deferred_call.h"
#include "world/world_update.h"

namespace app {

namespace {

bool frameFaulted = false;
FrameObserver frameObserver = nullptr;
int faultFrame = 0;
int frameNumber = 0;
// How many more faults of the guarded view-plane update are written.
int viewPlaneFailureBudget = 10;

void RunOneFrame(core::FrameTimer& timer) {
  ++frameNumber;
  // A shut-down asked for by another thread runs here, on the main thread.
  if (RunPendingShutdown()) return;
  int ms = static_cast<int>(timer.ElapsedMs());
  int dt = net::ClampFrameTime(ms);
  float dts = static_cast<float>(dt) * kMsToSeconds;
  core::AdvanceGameClock(dts);
  if (frameObserver) frameObserver(dt, dts);
  if (faultFrame != 0 && faultFrame == frameNumber) throw std::runtime_error("injected frame fault");
  net::NetLogPrintf("---- frame ----\n");
  world::RunDeferredCalls();
  UpdateFrameStats();
  net::ServiceNetwork();
  net::UpdateUnloadTimers(dt, dts);
  world::UpdateWorld(dt, dts);
  net::ServiceNetwork();
  net::ClientFrame(dt, dts);
  net::UpdateFrameRate(ms);
}

}  // namespace

// The client frame calls back into the frame (pump, closing sequence,
// drawing) and into the layers that exist so far; the rest keep their
// places in its order until their layers install them.
void InstallClientFrameServices() {
  net::ClientServices services = net::GetClientServices();
  services.updateMenu = [](int ms, float) { frontend::UpdateMenu(ms); };
  services.countDownHudTimer = [](int ms, float) { frontend::CountDownHudTimer(ms); };
  services.initMenu = &frontend::InitMenu;
  services.pumpMessages = [] { return PumpMessages() != 0; };
  services.updateClosingSequence = &UpdateClosingSequence;
  services.renderFrame = &RenderFrame;
  services.setSoundMode = &core::SetSoundMode;
  services.endSoundFrame = &core::EndSoundFrame;
  services.beginSoundFrame = &core::BeginSoundFrame;
  services.decayDebrisLoad = &render::DecayDebrisLoad;
  services.updateDecals = &render::UpdateDecals;
  services.forwardCapturedKeys = &core::ForwardCapturedKeys;
  // The viewer of the BSP code and the place a travel without a position
  // starts from are the own-avatar display's. The camera (zoom, update,
  // shake) and the local player's records (full state, area, place) are
  // installed by their own layers once they exist.
  services.eyePoint = [] {
    const render::NetAvatar* avatar = render::OwnAvatar();
    return avatar ? avatar->GetEyePoint() : core::Vec3(0, 0, 0);
  };
  net::SetClientServices(services);
  player::InstallCameraServices();
  net::ZoneTravelServices travel = net::GetZoneTravelServices();
  travel.displayPlace = [](core::Vec3* position, float* pitch, float* yaw) {
    const render::NetAvatar* avatar = render::OwnAvatar();
    if (!avatar) return;
    *position = avatar->Position();
    *pitch = avatar->GetPitch();
    *yaw = avatar->GetYaw();
  };
  net::SetZoneTravelServices(travel);
}

void RunFrameLoop(int count) {
  core::TraceScope scope("RunFrameLoop");
  InstallClientFrameServices();
  core::TraceSetThreadName("main");
  core::SetMainLoopRunning(true);
  core::FrameTimer timer;
  while (core::IsMainLoopRunning() && count != 0) {
    try {
      RunOneFrame(timer);
      if (count != -1) --count;
    } catch (...) {
      frameFaulted = true;
      core::LogPrintf("A fault ended the frame loop.\n");
      try {
        core::TraceDump();
      } catch (...) {
        core::LogPrintf("A second fault came while the trace was written.\n");
      }
      Shutdown();
    }
  }
}

bool FrameLoopFaulted() { return frameFaulted; }

void UpdateFrameStats() {
  core::FrameStats& fs = core::GetFrameStats();
  // The client frame's time is one frame old here: this runs before it.
  fs.milliseconds += net::GetLastFrameTime();
  if (fs.milliseconds < 1000) {
    core::SetSecondCompleted(false);
    return;
  }
  float seconds = static_cast<float>(fs.milliseconds) * kMsToSeconds;
  fs.receivedPerSecond = static_cast<int32_t>(static_cast<float>(fs.bytesReceived) / seconds);
  fs.sentPerSecond = static_cast<int32_t>(static_cast<float>(fs.bytesSent) / seconds);
  fs.lastCountA = fs.countA;
  fs.lastCountB = fs.countB;
  fs.countA = 0;
  fs.countB = 0;
  core::SetSecondCompleted(true);
  if (fs.logRequested) {
    fs.logActive = 1;
    fs.logRequested = 0;
    core::LogPrintfTo(core::kStatsLogName, "statistics: milliseconds, bytes sent per second\n");
  } else if (fs.logActive) {
    fs.logActive = 0;
    core::LogPrintfTo(core::kStatsLogName, "%d %d\n", fs.milliseconds, fs.sentPerSecond);
  }
  fs.bytesReceived = 0;
  fs.bytesSent = 0;
  fs.milliseconds = 0;
}

void RenderFrame() {
  core::TraceScope scope("RenderFrame");
  if (core::IsClosingBeforeImages()) {
    if (core::IsInputToMenus()) {
      render::DrawMenuFrame();
    } else {
      render::DrawWorldFrame();
    }
  }
  render::TakePendingScreenshot();
}

void DrawMouseCursor() {
  core::TraceScope scope("DrawMouseCursor");
  render::DrawSoftwareCursor();
}

void UpdateViewPlanesGuarded() {
  core::TraceScope scope("UpdateViewPlanesGuarded");
  try {
    render::UpdateViewPlanes();
  } catch (...) {
    if (viewPlaneFailureBudget > 0) {
      --viewPlaneFailureBudget;
      core::LogPrintf("The view planes could not be updated.\n");
    }
  }
}

void SetFrameObserverForTests(FrameObserver observer) { frameObserver = observer; }
void SetFrameFaultForTests(int frame) { faultFrame = frame; }

void ResetFrameLoopForTests() {
  frameFaulted = false;
  frameObserver = nullptr;
  faultFrame = 0;
  frameNumber = 0;
  viewPlaneFailureBudget = 10;
}

}  // namespace app
