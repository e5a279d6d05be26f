// The whole program headless in simulated time: start-up stages, frames with
// their clamped frame times, the ordered shut-down that runs once, and the
// exit codes.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/game_main.h"
#include "app_fixture.h"
#include "core/object_list.h"
#include "core/trace.h"
#include "game/task_kinds.h"
#include "platform/card/display.h"
#include "platform/signals.h"
#include "render/image.h"
#include "render/renderer.h"

namespace {

// What the frame observer does, frame by frame; the tests fill it.
struct FrameScript {
  std::vector<uint32_t> advanceMs;  // simulated length of frame n (index n - 1)
  int quitAfter = 0;                // frames until a close event is injected
  std::vector<int> seenDt;
  std::vector<float> seenDts;
  platform::FakeClock* clock = nullptr;
  platform::HeadlessDisplay* display = nullptr;
  void (*onFrame)(int frame) = nullptr;
};
FrameScript script;
std::vector<std::string> steps;
std::vector<std::thread::id> stepThreads;

void ObserveFrame(int dt, float dts) {
  script.seenDt.push_back(dt);
  script.seenDts.push_back(dts);
  int n = static_cast<int>(script.seenDt.size());
  if (script.onFrame) script.onFrame(n);
  if (n <= static_cast<int>(script.advanceMs.size())) script.clock->AdvanceMs(script.advanceMs[n - 1]);
  if (script.quitAfter && n == script.quitAfter) {
    platform::Event e;
    e.type = platform::EventType::kClose;
    script.display->PushEvent(e);
  }
}

void ObserveStep(const char* step) {
  steps.emplace_back(step);
  stepThreads.push_back(std::this_thread::get_id());
}

class StartupTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    script = FrameScript{};
    script.clock = &clock_;
    script.display = &display_;
    steps.clear();
    stepThreads.clear();
    app::SetFrameObserverForTests(ObserveFrame);
    app::SetShutdownStepObserverForTests(ObserveStep);
  }

  std::vector<std::string> StageLines() const {
    std::vector<std::string> out;
    const std::string tag = "app: start-up stage: ";
    for (const std::string& l : lines_) {
      if (l.rfind(tag, 0) == 0) out.push_back(l.substr(tag.size(), l.size() - tag.size() - 1));
    }
    return out;
  }

  int Run(const std::string& commandLine = "game -log") { return app::RunGame(commandLine, &display_); }
};

const std::vector<std::string> kStages = {
    "command line",  "operating system", "window",         "intro movie",     "switches",
    "display mode",  "3-D card",         "memory budget",  "memory arena",    "data sources",
    "start-up image", "subsystems",      "cursor",         "sound and settings", "activation",
    "timer calibration", "texture filter", "menu palette", "front end",       "frame loop",
    "shutdown",
};

const std::vector<std::string> kShutdownSteps = {
    "quit request", "network worker", "loader", "texture cache", "client", "decals", "world", "session",
    "zone graphs", "object lists", "reference registry", "overlay images", "status panel images",
    "menu image", "renderer", "display", "bsp pools", "texture index", "palettes", "network",
    "thread scratch", "slot groups", "data sources", "read buffers", "action bindings", "interface",
    "profiles", "bsp movers",
};

TEST_F(StartupTest, RunsStagesFramesAndShutdownInOrder) {
  // Frame n's simulated length becomes frame n + 1's frame time.
  script.advanceMs = {0, 5, 40, 100, 101, 250, 17};
  script.quitAfter = 8;
  const std::vector<int> expectedDt = {1 /* first frame: calibration just ended */, 1, 5, 40, 100, 100, 100, 17};

  EXPECT_EQ(Run(), app::kExitNormal);
  EXPECT_EQ(StageLines(), kStages);
  EXPECT_EQ(script.seenDt, expectedDt);
  float sum = 0.0f;
  for (size_t i = 0; i < script.seenDts.size(); ++i) {
    EXPECT_FLOAT_EQ(script.seenDts[i], static_cast<float>(expectedDt[i]) * 0.001f);
    sum += script.seenDts[i];
  }
  EXPECT_FLOAT_EQ(core::GetGameClock(), sum);
  EXPECT_EQ(steps, kShutdownSteps);
  for (std::thread::id id : stepThreads) EXPECT_EQ(id, std::this_thread::get_id());
  // The calibration spanned the start-up: 1000 counts per simulated ms.
  EXPECT_EQ(core::GetTicksPerMs(), platform::FakeClock::kCountsPerMs);
  // Activation left the menus in charge: the front end shows, with the
  // input and the world paused, until the player starts a game.
  EXPECT_EQ(core::GetSwitch(core::kSwitchAppActive), 1);
  EXPECT_TRUE(core::IsWorldPaused());
  EXPECT_EQ(core::GetGameState(), core::kGameStateFrontEnd);
  EXPECT_EQ(core::GetSwitch(core::kSwitchInputToMenus), 1);
  EXPECT_FALSE(core::IsMainLoopRunning());
  EXPECT_FALSE(display_.IsOpen());

  // A second shut-down does nothing.
  app::Shutdown();
  EXPECT_EQ(steps.size(), kShutdownSteps.size());
}

TEST_F(StartupTest, CalibrationWaitsTwoAndAHalfSecondsAfterTheStartupImage) {
  script.quitAfter = 1;
  uint32_t before = clock_.TickMs();
  EXPECT_EQ(Run(), app::kExitNormal);
  // No start-up image: the wait counts from the moment it was found missing.
  EXPECT_GE(clock_.TickMs() - before, 2500u);
  EXPECT_LT(clock_.TickMs() - before, 2600u);
}

TEST_F(StartupTest, WindowFailureEndsWithOneAndNoReport) {
  display_.SetFailOpen(true);
  EXPECT_EQ(Run(), app::kExitStartupFailed);
  EXPECT_FALSE(HasLine("Start-up failed"));
  EXPECT_TRUE(steps.empty());
}

TEST_F(StartupTest, FailureAwayFromTheDataSaysWhyOnTheConsole) {
  // Started where no data is: the cursor image is missing, and the console
  // says which stage failed and why, not only which files were missing.
  std::vector<std::string> console;
  platform::SetConsoleSink([&](const std::string& text) { console.push_back(text); });
  std::filesystem::remove_all(dir_ / "images");
  EXPECT_EQ(Run(), app::kExitStartupFailed);
  EXPECT_NE(std::find(console.begin(), console.end(),
                      "start-up failed in stage 'cursor': data not found in the working directory, see README\n"),
            console.end());
  // With the data there, a failing stage is named without blaming the data.
  console.clear();
  ResetAll();
  std::filesystem::create_directories(dir_ / "images");
  app::SetInitFaultForTests(3);
  EXPECT_EQ(Run(), app::kExitStartupFailed);
  app::SetInitFaultForTests(0);
  EXPECT_NE(std::find(console.begin(), console.end(), "start-up failed in stage 'subsystems'\n"), console.end());
  platform::SetConsoleSink(nullptr);
}

TEST_F(StartupTest, EachSubsystemGroupFaultHasItsOwnLineAndEndsWithOne) {
  std::vector<std::string> groupLines;
  for (int group = 1; group <= app::kInitGroupCount; ++group) {
    ResetAll();
    core::SetLogSink([this](std::string_view file, std::string_view line) {
      if (file == core::kMainLogName) lines_.emplace_back(line);
    });
    lines_.clear();
    app::SetInitFaultForTests(group);
    EXPECT_EQ(Run(), app::kExitStartupFailed) << "group " << group;
    EXPECT_TRUE(HasLine("Start-up failed in stage 'subsystems'")) << "group " << group;
    std::vector<std::string> failures;
    for (const std::string& l : lines_) {
      if (l.rfind("start-up failed: ", 0) == 0) failures.push_back(l);
    }
    ASSERT_EQ(failures.size(), 1u) << "group " << group;
    groupLines.push_back(failures[0]);
    // Nothing after the subsystems ran, nothing was released.
    EXPECT_FALSE(HasLine("start-up stage: cursor")) << "group " << group;
    EXPECT_FALSE(app::IsShutdownDone());
  }
  std::sort(groupLines.begin(), groupLines.end());
  EXPECT_EQ(std::unique(groupLines.begin(), groupLines.end()), groupLines.end()) << "26 different texts";
}

TEST_F(StartupTest, FrameFaultDumpsTraceShutsDownAndIsNotANormalEnd) {
  app::SetFrameFaultForTests(3);
  EXPECT_EQ(Run(), app::kExitFault);
  EXPECT_EQ(script.seenDt.size(), 3u);
  EXPECT_TRUE(HasLine("A fault ended the frame loop."));
  EXPECT_TRUE(HasLine("trace of thread"));
  EXPECT_TRUE(HasLine("  RunFrameLoop\n"));
  EXPECT_EQ(steps, kShutdownSteps);
}

TEST_F(StartupTest, ShutdownAskedFromAnotherThreadRunsOnTheMainThread) {
  script.onFrame = [](int frame) {
    if (frame != 2) return;
    std::thread t([] { app::Shutdown(); });
    t.join();
    // Nothing ran on the other thread.
    EXPECT_FALSE(app::IsShutdownDone());
    EXPECT_TRUE(steps.empty());
  };
  EXPECT_EQ(Run(), app::kExitNormal);
  EXPECT_EQ(script.seenDt.size(), 2u);
  EXPECT_EQ(steps, kShutdownSteps);
  for (std::thread::id id : stepThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(StartupTest, TerminateSignalEndsInOrderWithZero) {
  platform::InstallQuitSignalHandlers();
  script.onFrame = [](int frame) {
    if (frame == 5) std::raise(SIGTERM);
  };
  EXPECT_EQ(Run(), app::kExitNormal);
  EXPECT_EQ(script.seenDt.size(), 5u);
  EXPECT_EQ(steps, kShutdownSteps);
}

TEST_F(StartupTest, ClosingSequenceEndsTheProgramInOrderWithZero) {
  script.advanceMs.assign(2000, 100);
  script.onFrame = [](int frame) {
    if (frame == 1) core::StartClosingSequence();
  };
  EXPECT_EQ(Run(), app::kExitNormal);
  // Frame 1 fades 1 ms, then 100 ms a frame: the fade passes 5000 ms in frame
  // 51, each image shows for 81 frames, and frame 699 finds all eight shown.
  EXPECT_EQ(script.seenDt.size(), 699u);
  EXPECT_EQ(core::GetClosingState().state, core::kClosingImages);
  EXPECT_EQ(core::GetClosingState().imageIndex, core::kClosingImageCount);
  EXPECT_EQ(steps, kShutdownSteps);
}

// The default object lists die with a shut-down; a start-up later in the
// same process makes them again, so its task kinds (and everything else it
// files in them) are held there and freed by its own shut-down.
bool attackKindFiled = false;
void NoteTaskKinds(int) {
  core::ObjectList* kinds = core::DefaultObjectList(core::kListTaskKinds);
  attackKindFiled = kinds && kinds->FindByName(game::kAttackTaskKindName) != nullptr;
}

TEST_F(StartupTest, ASecondStartUpInTheProcessFilesItsTaskKinds) {
  script.quitAfter = 1;
  ASSERT_EQ(Run(), app::kExitNormal);
  EXPECT_EQ(core::DefaultObjectList(core::kListTaskKinds), nullptr) << "gone with the shut-down";
  // The process state back at its start, as a new run finds it, but the
  // object lists: those the shut-down destroyed.
  ResetAll();
  app::SetFrameObserverForTests(ObserveFrame);
  script.seenDt.clear();
  script.onFrame = NoteTaskKinds;
  attackKindFiled = false;
  ASSERT_EQ(Run(), app::kExitNormal);
  EXPECT_TRUE(attackKindFiled);
}

TEST_F(StartupTest, CountedLoopRunsExactlyThatManyFrames) {
  platform::SetDisplay(&display_);
  core::SetTicksPerMsForTests(1000);
  core::SetSwitch(core::kSwitchAppActive, 1);
  app::RunFrameLoop(3);
  EXPECT_EQ(script.seenDt.size(), 3u);
  // Only the shut-down clears the running flag.
  EXPECT_TRUE(core::IsMainLoopRunning());
  EXPECT_TRUE(steps.empty());
  // A shut-down in the first frame ends a counted loop early.
  script.seenDt.clear();
  script.quitAfter = 1;
  app::RunFrameLoop(3);
  EXPECT_EQ(script.seenDt.size(), 1u);
  EXPECT_EQ(steps, kShutdownSteps);
}

TEST_F(StartupTest, CommandLineSwitchesTheLogOn) {
  script.quitAfter = 1;
  EXPECT_EQ(Run("game -logsys -log"), app::kExitNormal);
  EXPECT_EQ(core::GetLogFlags(), core::kLogOn | core::kLogDetailed);
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_[0], "---- log started ----\n");
  EXPECT_TRUE(HasLine("memory load"));
}

}  // namespace

// ---- The start-up image fades in from black ----

namespace {

struct FadeFrame {
  int index = 0;
  std::vector<uint32_t> pixels;
};

// Keeps the frames the card presents while the start-up image is shown:
// the first, every hundredth and the last.
class FadeRecorder final : public platform::card::Display {
 public:
  bool Present(const uint32_t* pixels, int width, int height, int strideBytes) override {
    if (std::string(app::GetStartupStage()) != "start-up image") return true;
    ++count;
    FadeFrame f;
    f.index = count;
    f.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
      std::memcpy(&f.pixels[size_t(y) * width], reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * strideBytes,
                  size_t(width) * 4);
    }
    if (count == 1 || count % 100 == 0) kept.push_back(f);
    last = std::move(f);
    return true;
  }
  int count = 0;
  std::vector<FadeFrame> kept;
  FadeFrame last;
};

// The fade level p (0..1000) at which every pixel is the image's colour
// through its palette scaled by p / 1000; -1 when no level fits.
int FadeLevel(const FadeFrame& frame, const render::Image& image, const uint8_t* bmpTable) {
  auto expected = [&](int x, int y, int p) {
    uint8_t i = image.pixels[size_t(y) * size_t(image.stride) + size_t(x)];
    float f = float(p) / 1000.0f;
    auto c = [&](int k) { return uint32_t(int(float(bmpTable[i * 4 + k]) * f)); };
    return c(2) << 16 | c(1) << 8 | c(0);
  };
  for (int p = 0; p <= 1000; ++p) {
    bool all = true;
    for (int y = 0; y < 480 && all; y += 3) {
      for (int x = 0; x < 640 && all; x += 3) all = frame.pixels[size_t(y) * 640 + size_t(x)] == expected(x, y, p);
    }
    if (all) return p;
  }
  return -1;
}

}  // namespace

TEST_F(StartupTest, StartupImageFadesInFromBlackThroughItsPalette) {
  namespace fs = std::filesystem;
  fs::copy_file(fs::path(GAME_SAMPLE_DIR) / "images" / "startup.bmp", dir_ / "images" / "startup.bmp");
  FadeRecorder recorder;
  render::SetRendererDisplay(&recorder);
  script.quitAfter = 1;
  uint32_t before = clock_.TickMs();
  EXPECT_EQ(Run(), app::kExitNormal);
  render::SetRendererDisplay(nullptr);
  // One second shown black, one second of fade, then the 2500 ms wait.
  EXPECT_GE(clock_.TickMs() - before, 1000u + 1000u + 2500u);

  std::ifstream in(dir_ / "images" / "startup.bmp", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  render::Image* image = render::ParseBmpImage(bytes, "startup.bmp");
  ASSERT_NE(image, nullptr);
  std::vector<uint8_t> table(render::BmpColorTable(), render::BmpColorTable() + 1024);

  ASSERT_GE(recorder.kept.size(), 5u);
  for (uint32_t c : recorder.kept.front().pixels) ASSERT_EQ(c, 0u);
  int previous = 0;
  for (const FadeFrame& f : recorder.kept) {
    int p = FadeLevel(f, *image, table.data());
    ASSERT_GE(p, previous) << "frame " << f.index;
    previous = p;
  }
  int middle = FadeLevel(recorder.kept[recorder.kept.size() / 2], *image, table.data());
  EXPECT_GT(middle, 200);
  EXPECT_LT(middle, 800);
  // After the fade: the image in (almost) its own colours.
  int end = FadeLevel(recorder.last, *image, table.data());
  EXPECT_GE(end, 990);
  render::FreeImage(image);
}

TEST_F(StartupTest, MissingCursorImageEndsStartUpInItsStage) {
  std::filesystem::remove(dir_ / "images" / "cursor.bmp");
  EXPECT_EQ(Run(), app::kExitStartupFailed);
  EXPECT_TRUE(HasLine("Start-up failed in stage 'cursor'"));
}
