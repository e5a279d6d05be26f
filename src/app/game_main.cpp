// Process entry: the start-up stages in their fixed order, each named before
// it runs so a fault report can say where start-up stopped; then the frame
// loop and the shut-down.
#include "app/game_main.h"

#include <atomic>
#include <memory>
#include <string>

#include "app/closing_sequence.h"
#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/init_subsystems.h"
#include "app/main_window.h"
#include "app/shutdown.h"
#include "core/app_state.h"
#include "core/log.h"
#include "core/os_check.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/memory_arena.h"
#include "core/object_list.h"
#include "core/read_buffer.h"
#include "core/timer.h"
#include "core/trace.h"
#include "frontend/settings.h"
#include "net/net_worker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/signals.h"
#include "render/display_2d.h"
#include "render/renderer.h"
#include "render/palette.h"

namespace app {

namespace {

std::atomic<const char*> startupStage{""};

// Waits of the start-up, in milliseconds.
constexpr uint32_t kLoadingImageDelayMs = 1000;
constexpr int32_t kLoadingFadeMs = 1000;
constexpr int32_t kCalibrationSpanMs = 2500;

// Runs in a signal handler on the faulting thread: the stage and the trace,
// without waiting for the log lock.
void ReportFatalSignal(int sig) {
  core::SetThreadLogFaultMode(true);
  core::LogPrintf("Fatal %s during start-up stage '%s'.\n", platform::SignalName(sig), GetStartupStage());
  core::TraceDump();
}

void Stage(const char* name) {
  SetStartupStage(name);
  core::Log(core::Channel::kApp, core::Level::kInfo, "start-up stage: %s", name);
}

// The catch-all's report: the stage that was running.
int StartupFault() {
  core::LogPrintf("Start-up failed in stage '%s'.\n", GetStartupStage());
  // The console gets the reason too: a new user sees that before the log.
  std::string reason = std::string("start-up failed in stage '") + GetStartupStage() + "'";
  if (!core::AnyGameDataPresent()) reason += ": data not found in the working directory, see README";
  platform::ConsoleWrite(reason + "\n");
  // The loader and the network worker may be running already; they must be
  // gone before the trace records and everything their jobs use are freed on
  // the way out.
  net::StopNetWorker();
  core::StopLoader();
  return kExitStartupFailed;
}

bool TickBefore(uint32_t tick, uint32_t limit) { return static_cast<int32_t>(tick - limit) < 0; }

int RunStages(const std::string& commandLine) {
  platform::Clock& clock = platform::GetClock();

  // The options choose what is logged: they are read before the first line.
  SetStartupStage("command line");
  ParseCommandLine(commandLine.c_str());
  core::InitTrace();
  core::MarkMainThread();
  core::TraceSetThreadName("main");
  Stage("command line");

  Stage("operating system");
  if (!core::CheckOperatingSystem()) return StartupFault();
  core::CreateObjectLists();
  core::StartTimerCalibration();
  render::CreatePalettes();

  Stage("window");
  // These three failures end the start-up without a report.
  if (!CreateMainWindow()) return kExitStartupFailed;
  if (!render::OpenPrimaryDisplay()) return kExitStartupFailed;
  if (!render::CreateDisplaySurfaces()) return kExitStartupFailed;

  Stage("intro movie");
  render::PlayMovie(IntroMovieName(), render::GetPrimarySurface(), render::GetBackSurface());

  Stage("switches");
  core::ClearSwitches();

  Stage("display mode");
  render::SelectDefaultDisplayMode();

  Stage("3-D card");
  if (!OpenDisplay()) return kExitStartupFailed;

  Stage("memory budget");
  core::SetMemoryBudget();

  Stage("memory arena");
  core::InitMemoryArena();

  Stage("data sources");
  render::ApplyTextureFilter();
  core::InitReadBuffers();
  core::CreateDataSources();

  Stage("start-up image");
  if (render::BeginLoadingScreen() == 1) {
    clock.SleepMs(kLoadingImageDelayMs);
    uint32_t t0 = clock.TickMs();
    uint32_t previous = t0;
    for (uint32_t now = clock.TickMs(); TickBefore(now, t0 + kLoadingFadeMs); now = clock.TickMs()) {
      render::AdvanceLoadingScreen(static_cast<int>(now - previous));
      previous = now;
      clock.SleepMs(1);
    }
    render::EndLoadingScreen();
  }
  uint32_t fadeEnd = clock.TickMs();
  core::DisableLoadWaitLog();

  Stage("subsystems");
  if (!InitSubsystems()) return StartupFault();

  Stage("cursor");
  if (!InitCursorImage()) return StartupFault();
  core::EnableLoadWaitLog();

  Stage("sound and settings");
  StartSoundFromSettings();
  frontend::LoadSettings();

  Stage("activation");
  core::SetSwitch(core::kSwitchAppActive, 1);
  core::SetSwitch(core::kSwitchInputToMenus, 1);
  core::SetWorldPaused();

  Stage("timer calibration");
  // The calibration spans the whole start-up and at least this long after
  // the start-up image.
  while (clock.TickMs() - fadeEnd < static_cast<uint32_t>(kCalibrationSpanMs)) clock.SleepMs(1);
  core::FinishTimerCalibration();

  Stage("texture filter");
  render::ApplyTextureFilter();

  Stage("menu palette");
  render::UseMenuPalette();

  Stage("front end");
  core::SetGameState(core::kGameStateFrontEnd);

  Stage("frame loop");
  RunFrameLoop(-1);

  Stage("shutdown");
  Shutdown();
  return FrameLoopFaulted() ? kExitFault : kExitNormal;
}

}  // namespace

const char* GetStartupStage() { return startupStage.load(std::memory_order_relaxed); }
void SetStartupStage(const char* stage) { startupStage.store(stage ? stage : "", std::memory_order_relaxed); }

const char* IntroMovieName() { return "intro.mpg"; }

int OpenDisplay() {
  if (render::InitRenderer()) return 1;
  Shutdown();
  return 0;
}

int RunGame(const std::string& commandLine, platform::Display* display) {
  platform::SetDisplay(display);
  int code;
  try {
    code = RunStages(commandLine);
  } catch (...) {
    code = StartupFault();
  }
  ReleaseClosingImage();
  platform::GetDisplay().Close();
  platform::SetDisplay(nullptr);
  core::FreeTraceStacks();
  return code;
}

int GameMain(int argc, char** argv) {
  platform::InstallQuitSignalHandlers();
  platform::InstallFaultSignalHandlers(ReportFatalSignal);
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    if (i) commandLine.push_back(' ');
    commandLine += argv[i];
  }
  std::unique_ptr<platform::Display> display;
  platform::HeadlessDisplay headless;
  if (!platform::ShouldRunHeadless()) {
    display = platform::CreateSdlDisplay();
    // A display that names no reachable server (a stale DISPLAY) is the same
    // as none: the game still runs, headless. The window stays open for the
    // start-up's own window stage.
    if (!display->Open(kWindowTitle)) {
      platform::ConsoleWrite("no usable display: running headless\n");
      display.reset();
    }
  }
  // Without a window nothing paces the frames; a display's refresh would.
  if (!display) headless.SetFrameIntervalMs(16);
  platform::Display* chosen = display ? display.get() : &headless;
  // The SDL devices read the SDL window's events; headless, the built-in
  // fake with nothing pressed stands in.
  std::unique_ptr<platform::InputDevices> input;
  if (display) {
    input = platform::CreateSdlInput();
    platform::SetInputDevices(input.get());
  }
  int code = RunGame(commandLine, chosen);
  platform::SetInputDevices(nullptr);
  return code;
}

}  // namespace app
