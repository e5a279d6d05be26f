// The window procedure's table, the events it is fed from, and the message
// pump's active, inactive and quit paths.
#include <chrono>
#include <fstream>
#include <thread>

#include "app_fixture.h"
#include "platform/signals.h"

namespace {

using app::WindowMessage;

// Checks the path from a platform event to its effect: the headless display queues events,
// MessageFromEvent turns them into window messages, MainWindowProc applies those to the shared
// state, and PumpMessages runs the whole chain. The pump's result steers the frame loop: 1 means
// go on with a frame, 0 means the program has shut down. Some tests call one stage directly,
// others push events and pump. Set-up installs the display and creates the window first. A
// separate fixture at the end covers the choice of sound bank file.
class MainWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The display goes in before the window is created, because creation hides that display's
    // cursor and the pump later reads its queue. A failed assertion here skips the test body.
    platform::SetDisplay(&display_);
    ASSERT_EQ(app::CreateMainWindow(), 1);
  }
  // Queues the event and nothing more; its effect appears at the next PumpMessages call.
  void Push(platform::EventType type, int scancode = 0) {
    platform::Event e;
    e.type = type;
    e.scancode = scancode;
    display_.PushEvent(e);
  }
};

TEST_F(MainWindowTest, CreateHidesTheSystemCursor) {
  EXPECT_TRUE(app::HasMainWindow());
  EXPECT_FALSE(display_.IsCursorShown());
}

// What each message does to the shared state, with input to the menus or not.
TEST_F(MainWindowTest, MessageTable) {
  struct Case {
    const char* name;
    WindowMessage msg;
    uint32_t wParam;
    bool menus;
    int64_t result;
    int appActive;      // switch 0 afterwards, -1 = unchanged from 7
    int worldPaused;    // afterwards, -1 = unchanged from the start (paused)
    bool screenshot;
    bool statsRequested;
  };
  // Activation and restore both let the world run again, but restore leaves the active switch at
  // 7. The F6 and Print Screen rows come in pairs, since the same key asks for nothing while input
  // goes to the game.
  const Case cases[] = {
      {"activate", WindowMessage::kActivateApp, 1, true, 0, 1, 0, false, false},
      {"deactivate", WindowMessage::kActivateApp, 0, true, 0, 0, 1, false, false},
      {"restore", WindowMessage::kSysCommand, app::kSysCommandRestore, true, 0, -1, 0, false, false},
      {"minimise", WindowMessage::kSysCommand, app::kSysCommandMinimize, true, 0, -1, -1, false, false},
      {"screen saver", WindowMessage::kSysCommand, app::kSysCommandScreenSave, false, 0, -1, -1, false, false},
      {"monitor power", WindowMessage::kSysCommand, app::kSysCommandMonitorPower, false, 0, -1, -1, false, false},
      {"F6 in menus", WindowMessage::kKeyDown, app::kKeyF6, true, 0, -1, -1, false, true},
      {"F6 in game", WindowMessage::kKeyDown, app::kKeyF6, false, 0, -1, -1, false, false},
      {"print screen down", WindowMessage::kKeyDown, app::kKeyPrintScreen, true, 0, -1, -1, true, false},
      {"print screen up", WindowMessage::kKeyUp, app::kKeyPrintScreen, true, 0, -1, -1, true, false},
      {"print screen alt", WindowMessage::kSysKeyDown, app::kKeyPrintScreen, true, 0, -1, -1, true, false},
      {"print screen in game", WindowMessage::kKeyDown, app::kKeyPrintScreen, false, 0, -1, -1, false, false},
      {"set cursor", WindowMessage::kSetCursor, 0, true, 1, -1, -1, false, false},
      {"create", WindowMessage::kCreate, 0, true, 0, -1, -1, false, false},
  };
  for (const Case& c : cases) {
    // The reset comes before the seeding, which it would otherwise undo. Without it the statistics
    // request from "F6 in menus" would still stand in "F6 in game"; the screenshot request is
    // cleared separately for the same reason.
    core::ResetAppStateForTests();
    render::SetScreenshotRequested(false);
    // Activation writes 1 and deactivation 0, so 7 can be told apart from both when a message
    // should leave the switch alone.
    core::SetSwitch(core::kSwitchAppActive, 7);
    core::SetSwitch(core::kSwitchInputToMenus, c.menus ? 1 : 0);
    // The world starts paused, so a message that resumes it is visible; -1 in the table therefore
    // expects true.
    core::SetWorldPaused();
    EXPECT_EQ(app::MainWindowProc(c.msg, c.wParam, 0), c.result) << c.name;
    EXPECT_EQ(core::GetSwitch(core::kSwitchAppActive), c.appActive < 0 ? 7 : c.appActive) << c.name;
    EXPECT_EQ(core::IsWorldPaused(), c.worldPaused < 0 ? true : c.worldPaused == 1) << c.name;
    EXPECT_EQ(render::IsScreenshotRequested(), c.screenshot) << c.name;
    EXPECT_EQ(core::GetFrameStats().logRequested != 0, c.statsRequested) << c.name;
  }
}

TEST_F(MainWindowTest, EventsBecomeMessages) {
  struct Case {
    const char* name;
    platform::Event event;
    bool menus;
    // False means the event is dropped without a message, and the row's remaining fields are not
    // compared.
    bool made;
    WindowMessage msg;
    uint32_t wParam;
    int32_t lParam;
  };
  // The code fills both the scancode and the character, so key rows and character rows can share
  // one argument.
  auto ev = [](platform::EventType t, int code = 0, int x = 0, int y = 0, int button = 0, bool alt = false) {
    platform::Event e;
    e.type = t;
    e.scancode = code;
    e.character = code;
    e.x = x;
    e.y = y;
    e.button = button;
    e.alt = alt;
    return e;
  };
  using T = platform::EventType;
  // Mouse positions are packed with y in the high 16 bits and x in the low: (10, 20) becomes 20 *
  // 65536 + 10 = 1310730. Alt changes a key press into kSysKeyDown, and Print Screen's plain press
  // yields no message, which leaves the request to its release.
  const Case cases[] = {
      {"close", ev(T::kClose), true, true, WindowMessage::kClose, 0, 0},
      {"activate", ev(T::kActivate), true, true, WindowMessage::kActivateApp, 1, 0},
      {"deactivate", ev(T::kDeactivate), true, true, WindowMessage::kActivateApp, 0, 0},
      {"restore", ev(T::kRestore), true, true, WindowMessage::kSysCommand, app::kSysCommandRestore, 0},
      {"key", ev(T::kKeyDown, 28), false, true, WindowMessage::kKeyDown, 28, 0},
      {"alt key", ev(T::kKeyDown, 183, 0, 0, 0, true), true, true, WindowMessage::kSysKeyDown, 183, 0},
      {"key up", ev(T::kKeyUp, 1), true, true, WindowMessage::kKeyUp, 1, 0},
      {"print screen pressed", ev(T::kKeyDown, app::kKeyPrintScreen), true, false, WindowMessage::kOther, 0, 0},
      {"print screen released", ev(T::kKeyUp, app::kKeyPrintScreen), true, true, WindowMessage::kKeyUp,
       app::kKeyPrintScreen, 0},
      {"char in menus", ev(T::kChar, 'a'), true, true, WindowMessage::kChar, 'a', 0},
      {"char in game", ev(T::kChar, 'a'), false, false, WindowMessage::kOther, 0, 0},
      {"mouse", ev(T::kMouseMove, 0, 639, 479), true, true, WindowMessage::kMouseMove, 0, (479 << 16) | 639},
      {"left down", ev(T::kMouseDown, 0, 10, 20, 0), true, true, WindowMessage::kLButtonDown, 1, (20 << 16) | 10},
      {"left up", ev(T::kMouseUp, 0, 10, 20, 0), true, true, WindowMessage::kLButtonUp, 1, (20 << 16) | 10},
      {"right down", ev(T::kMouseDown, 0, 10, 20, 1), true, false, WindowMessage::kOther, 0, 0},
  };
  for (const Case& c : cases) {
    core::SetSwitch(core::kSwitchInputToMenus, c.menus ? 1 : 0);
    app::Message m;
    // Asserted rather than expected, because the fields of m mean nothing if the conversion went
    // the wrong way.
    ASSERT_EQ(app::MessageFromEvent(c.event, &m), c.made) << c.name;
    if (!c.made) continue;
    EXPECT_EQ(m.id, c.msg) << c.name;
    EXPECT_EQ(m.wParam, c.wParam) << c.name;
    EXPECT_EQ(m.lParam, c.lParam) << c.name;
  }
}

// In the menus a press of Print Screen asks for one screenshot, when the
// key comes up, not one for the press and another for the release.
TEST_F(MainWindowTest, PrintScreenInTheMenusAsksForOneScreenshotPerPress) {
  core::SetSwitch(core::kSwitchAppActive, 1);
  core::SetSwitch(core::kSwitchInputToMenus, 1);
  render::SetScreenshotRequested(false);
  // Press and release are pumped separately, so the request can be pinned to the release.
  // MainWindowProc would accept a key-down message too; it is the event conversion that holds the
  // press back.
  Push(platform::EventType::kKeyDown, app::kKeyPrintScreen);
  EXPECT_EQ(app::PumpMessages(), 1);
  EXPECT_FALSE(render::IsScreenshotRequested()) << "the press alone";
  Push(platform::EventType::kKeyUp, app::kKeyPrintScreen);
  EXPECT_EQ(app::PumpMessages(), 1);
  EXPECT_TRUE(render::IsScreenshotRequested()) << "the release";
  render::SetScreenshotRequested(false);
}

// An active program with an empty queue must not wait for events, or no frame would run between
// inputs.
TEST_F(MainWindowTest, PumpReturnsAtOnceWhenActiveAndIdle) {
  core::SetSwitch(core::kSwitchAppActive, 1);
  EXPECT_EQ(app::PumpMessages(), 1);
}

// The deactivation sets the switch to 0, which alone would leave the pump waiting. The activation
// queued behind it must be read in the same call, putting the switch back to 1 and resuming the
// world before the pump returns 1.
TEST_F(MainWindowTest, MessagesQueuedBehindADeactivationStillRun) {
  core::SetSwitch(core::kSwitchAppActive, 1);
  Push(platform::EventType::kDeactivate);
  Push(platform::EventType::kActivate);
  EXPECT_EQ(app::PumpMessages(), 1);
  EXPECT_EQ(core::GetSwitch(core::kSwitchAppActive), 1);
  EXPECT_FALSE(core::IsWorldPaused());
  EXPECT_EQ(display_.PendingEvents(), 0u);
}

TEST_F(MainWindowTest, InactivePumpSleepsInTheQueueUntilAQuitArrives) {
  core::SetSwitch(core::kSwitchAppActive, 0);
  core::SetMainLoopRunning(true);
  uint32_t before = clock_.TickMs();
  // PumpMessages blocks this thread while the program is inactive, so the quit has to come from
  // another one. The 20 ms are real time, giving the pump a chance to start waiting first.
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    platform::RaiseQuitSignal();
  });
  EXPECT_EQ(app::PumpMessages(), 0);
  // Joined before the thread object goes out of scope, since destroying a joinable std::thread
  // terminates the process.
  signaller.join();
  EXPECT_TRUE(app::IsShutdownDone());
  // It waited in the event queue (simulated sleeps), it did not return to run frames.
  EXPECT_GE(clock_.TickMs() - before, 100u);
}

// The close is read after the deactivation has taken effect, so it has to be handled by the
// inactive path as well: the pump returns 0, the loop flag is cleared and the window is gone.
TEST_F(MainWindowTest, CloseWhileInactiveStillShutsDown) {
  core::SetSwitch(core::kSwitchAppActive, 1);
  core::SetMainLoopRunning(true);
  Push(platform::EventType::kDeactivate);
  Push(platform::EventType::kClose);
  EXPECT_EQ(app::PumpMessages(), 0);
  EXPECT_TRUE(app::IsShutdownDone());
  EXPECT_FALSE(core::IsMainLoopRunning());
  EXPECT_FALSE(app::HasMainWindow());
}

// Here the active switch stays at 1 up to the close, so the shut-down is reached without the
// inactive wait.
TEST_F(MainWindowTest, CloseWhileActiveShutsDownThroughTheQuitMessage) {
  core::SetSwitch(core::kSwitchAppActive, 1);
  core::SetMainLoopRunning(true);
  Push(platform::EventType::kKeyDown, app::kKeyF6);
  Push(platform::EventType::kClose);
  EXPECT_EQ(app::PumpMessages(), 0);
  EXPECT_TRUE(app::IsShutdownDone());
  // The key before the close was handled; the shut-down then posted its own
  // quit, which nobody reads, and a second pump ends at once.
  EXPECT_EQ(app::PumpMessages(), 0);
}

}  // namespace

namespace {

// Needs no window, just the scratch directory and the settings handling of the base fixture.
class SoundBankTest : public AppTest {};

// The first bank is taken if its file exists; otherwise the second is returned without a check, so
// with neither file present the answer is still b.bnk. A setting that is not written falls back to
// its default name.
TEST_F(SoundBankTest, FirstExistingBankOrElseTheSecond) {
  struct Case {
    const char* name;
    const char* setting1;  // null: not set
    const char* setting2;
    // Files to create before the choice is made, relative to the case's directory.
    std::vector<std::string> existing;
    std::string expected;
  };
  const Case cases[] = {
      {"first exists", "a.bnk", "b.bnk", {"a.bnk", "b.bnk"}, "a.bnk"},
      {"first missing", "a.bnk", "b.bnk", {"b.bnk"}, "b.bnk"},
      {"neither exists: still the second", "a.bnk", "b.bnk", {}, "b.bnk"},
      {"defaults", nullptr, nullptr, {}, app::kDefaultSoundBank2},
      {"first default exists", nullptr, "b.bnk", {app::kDefaultSoundBank1}, app::kDefaultSoundBank1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case in its own settings and working directory.
    std::filesystem::path caseDir = dir_ / std::to_string(n++);
    // The directory must exist before it can become the working directory, against which the
    // relative bank names are resolved. A fresh one per case keeps an earlier a.bnk from
    // satisfying "first missing".
    std::filesystem::create_directories(caseDir);
    std::filesystem::current_path(caseDir);
    platform::FileSettingsStore store((caseDir / "user").string(), "");
    platform::SetSettingsStore(&store);
    if (c.setting1) {
      ASSERT_TRUE(store.Write(app::kSoundBankSetting1, c.setting1));
    }
    if (c.setting2) {
      ASSERT_TRUE(store.Write(app::kSoundBankSetting2, c.setting2));
    }
    for (const std::string& f : c.existing) {
      // A bank name may include directories, and opening an output stream does not create them.
      std::filesystem::create_directories((caseDir / f).parent_path());
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the choice. Its content is a mere word, as the test depends on the file's existence.
      std::ofstream(caseDir / f) << "bank";
    }
    EXPECT_EQ(app::SelectSoundBankPath(), c.expected) << c.name;
    // Puts the fixture's store back before the local one is destroyed at the end of this pass, so
    // the global pointer does not dangle.
    platform::SetSettingsStore(settings_.get());
  }
}

}  // namespace
