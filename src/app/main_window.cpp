// The window procedure's table, the message pump over the display's events,
// and the window's start and end.
#include "app/main_window.h"

#include <cstdio>
#include <deque>

#include "app/shutdown.h"
#include "core/app_state.h"
#include "core/binding_text.h"
#include "core/input.h"
#include "core/log.h"
#include "core/overlay.h"
#include "core/files.h"
#include "core/memory_arena.h"
#include "core/registry.h"
#include "core/sound_system.h"
#include "core/trace.h"
#include "frontend/menu.h"
#include "render/display_2d.h"
#include "render/frame_draw.h"
#include "render/renderer.h"

namespace app {

namespace {

// Messages waiting for the pump: those posted to the thread and those made
// from display events, in arrival order.
std::deque<Message> queue;
bool windowOpen = false;

// How long one wait of the inactive pump lasts before it looks at the
// shut-down requests again.
constexpr uint32_t kInactiveWaitMs = 100;

int32_t PackPoint(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

// Unsigned 16-bit halves of the second parameter.
void UnpackPoint(int32_t lParam, int* x, int* y) {
  uint32_t u = static_cast<uint32_t>(lParam);
  *x = static_cast<int>(u & 0xFFFF);
  *y = static_cast<int>(u >> 16);
}

// Moves display events into the queue; true when the queue holds a message.
bool FillQueue() {
  platform::Event e;
  while (queue.empty() && platform::GetDisplay().PollEvent(&e)) {
    Message m;
    if (MessageFromEvent(e, &m)) queue.push_back(m);
  }
  return !queue.empty();
}

bool WaitForMessage(Message* out, uint32_t timeoutMs) {
  if (!FillQueue()) {
    platform::Event e;
    if (!platform::GetDisplay().WaitEvent(&e, timeoutMs)) return false;
    Message m;
    if (MessageFromEvent(e, &m)) queue.push_back(m);
    if (queue.empty()) return false;
  }
  *out = queue.front();
  queue.pop_front();
  return true;
}

// Character messages exist only when input goes to the menus: only then are
// key presses translated. Printable characters come from the display's text
// events; the control keys make theirs here.
void TranslateMessage(const Message& m) {
  if (m.id != WindowMessage::kKeyDown) return;
  int c = 0;
  switch (m.wParam) {
    case kKeyBackspace: c = 8; break;
    case kKeyTab: c = 9; break;
    case kKeyEnter:
    case kKeyPadEnter: c = 13; break;
    case kKeyEscape: c = 27; break;
    default: return;
  }
  queue.push_front(Message{WindowMessage::kChar, static_cast<uint32_t>(c), 0});
}

bool Menus() { return core::IsInputToMenus(); }

}  // namespace

bool MessageFromEvent(const platform::Event& e, Message* out) {
  Message m;
  switch (e.type) {
    case platform::EventType::kClose: m.id = WindowMessage::kClose; break;
    case platform::EventType::kActivate: m = {WindowMessage::kActivateApp, 1, 0}; break;
    case platform::EventType::kDeactivate: m = {WindowMessage::kActivateApp, 0, 0}; break;
    case platform::EventType::kRestore: m = {WindowMessage::kSysCommand, kSysCommandRestore, 0}; break;
    case platform::EventType::kExpose: m.id = WindowMessage::kPaint; break;
    case platform::EventType::kKeyDown:
      // The window system this procedure answers keeps the Print Screen
      // key's press to itself and passes on only its release, so one press
      // writes one screenshot; the display here reports both.
      if (!e.alt && e.scancode == kKeyPrintScreen) return false;
      m = {e.alt ? WindowMessage::kSysKeyDown : WindowMessage::kKeyDown, static_cast<uint32_t>(e.scancode), 0};
      break;
    case platform::EventType::kKeyUp: m = {WindowMessage::kKeyUp, static_cast<uint32_t>(e.scancode), 0}; break;
    case platform::EventType::kChar:
      // Without translation there are no character messages.
      if (!Menus() || e.character <= 0 || e.character > 255) return false;
      m = {WindowMessage::kChar, static_cast<uint32_t>(e.character), 0};
      break;
    case platform::EventType::kMouseMove: m = {WindowMessage::kMouseMove, 0, PackPoint(e.x, e.y)}; break;
    case platform::EventType::kMouseDown:
    case platform::EventType::kMouseUp:
      if (e.button != 0) return false;
      m = {e.type == platform::EventType::kMouseDown ? WindowMessage::kLButtonDown : WindowMessage::kLButtonUp, 1,
           PackPoint(e.x, e.y)};
      break;
    case platform::EventType::kNone: return false;
  }
  *out = m;
  return true;
}

int CreateMainWindow() {
  // The floating-point precision and the process priority of the original
  // platform need nothing here.
  platform::Display& d = platform::GetDisplay();
  if (!d.Open(kWindowTitle)) return 0;
  windowOpen = true;
  // Keys captured for the controls screen come back as command 10.
  core::SetCapturedKeyPoster([](int scancode) {
    PostThreadMessage(Message{WindowMessage::kCommand, kCommandKeyCaptured, scancode});
  });
  // Window events that arrive while a movie plays reach the procedure.
  render::SetMovieEventHandler([](const platform::Event& e) {
    Message m;
    if (MessageFromEvent(e, &m)) MainWindowProc(m.id, m.wParam, m.lParam);
  });
  d.ShowCursor(false);
  return 1;
}

bool HasMainWindow() { return windowOpen; }

int64_t MainWindowProc(WindowMessage message, uint32_t wParam, int32_t lParam) {
  switch (message) {
    case WindowMessage::kCreate:
      return 0;
    case WindowMessage::kDestroy:
    case WindowMessage::kClose:
      windowOpen = false;
      PostThreadMessage(Message{WindowMessage::kQuit, 0, 0});
      return 0;
    case WindowMessage::kPaint:
    case WindowMessage::kNcPaint:
      // The next frame paints the window; only a movie lets the system do it.
      return 0;
    case WindowMessage::kEraseBackground:
      return render::GetMovieIdleFlag() ? 0 : 1;
    case WindowMessage::kActivateApp:
      core::SetSwitch(core::kSwitchAppActive, static_cast<int32_t>(wParam));
      if (wParam == 1) {
        OnActivateApp();
        core::ClearWorldPaused();
      } else {
        OnDeactivateApp();
        core::SetWorldPaused();
      }
      return 0;
    case WindowMessage::kSetCursor:
      platform::GetDisplay().ShowCursor(false);
      return 1;
    case WindowMessage::kKeyDown:
      if (!Menus()) return 0;
      if (wParam == kKeyEscape && core::GetGameState() == core::kGameStateRunning) frontend::CloseMenu();
      else if (wParam == kKeyF5) core::CycleOverlayPage();
      else if (wParam == kKeyF6) core::RequestStatsLog();
      else if (wParam == kKeyPrintScreen) render::SetScreenshotRequested(true);
      return 0;
    case WindowMessage::kKeyUp:
    case WindowMessage::kSysKeyDown:
      if (!Menus()) return 0;
      if (wParam == kKeyPrintScreen) render::SetScreenshotRequested(true);
      return 0;
    case WindowMessage::kChar:
      if (Menus()) frontend::MenuChar(static_cast<int>(wParam & 0xFF));
      return 0;
    case WindowMessage::kCommand:
      if (wParam == kCommandKeyCaptured) {
        int scancode = static_cast<int>(lParam);
        const char* name = scancode >= 0 && scancode <= 255 ? core::GetKeyDisplayName(scancode) : nullptr;
        core::ForwardCaptureToControls(0, 0, scancode, name);
      }
      return 0;
    case WindowMessage::kSysCommand:
      if (wParam == kSysCommandRestore) {
        OnActivateApp();
        core::ClearWorldPaused();
      }
      // Minimising, the screen saver and the monitor power-down do nothing.
      return 0;
    case WindowMessage::kMouseMove:
      if (Menus()) {
        int x, y;
        UnpackPoint(lParam, &x, &y);
        frontend::MenuMouseMove(x, y);
      }
      return 0;
    case WindowMessage::kLButtonDown:
    case WindowMessage::kLButtonUp:
      if (Menus()) {
        int x, y;
        UnpackPoint(lParam, &x, &y);
        frontend::MenuMouseButton(x, y, message == WindowMessage::kLButtonDown ? 1 : 0);
      }
      return 0;
    case WindowMessage::kQuit:
    case WindowMessage::kOther:
      return 0;
  }
  return 0;
}

void PostThreadMessage(const Message& message) { queue.push_back(message); }

int PumpMessages() {
  core::TraceScope scope("PumpMessages");
  for (;;) {
    if (RunPendingShutdown()) return 0;
    if (!FillQueue()) {
      if (core::GetSwitch(core::kSwitchAppActive)) return 1;
      // Inactive: no frame runs; sleep in the event queue until activated.
      while (!core::GetSwitch(core::kSwitchAppActive)) {
        if (RunPendingShutdown()) return 0;
        Message m;
        if (!WaitForMessage(&m, kInactiveWaitMs)) continue;
        // A quit while inactive ends the program as it would when active.
        if (m.id == WindowMessage::kQuit) {
          Shutdown();
          return 0;
        }
        MainWindowProc(m.id, m.wParam, m.lParam);
        if (IsShutdownDone()) return 0;
      }
      if (!FillQueue()) return 1;
    }
    Message m = queue.front();
    queue.pop_front();
    if (m.id == WindowMessage::kQuit) {
      Shutdown();
      return 0;
    }
    if (Menus()) TranslateMessage(m);
    MainWindowProc(m.id, m.wParam, m.lParam);
    // A message that ran the shut-down (the menu's quit) leaves the rest of
    // the queue undelivered: what it would reach is freed.
    if (IsShutdownDone()) return 0;
  }
}

void RequestQuit() {
  render::FreeCursorImage();
  // After the window is gone the quit itself is posted; either way the pump
  // ends at its next look.
  PostThreadMessage(Message{windowOpen ? WindowMessage::kDestroy : WindowMessage::kQuit, 0, 0});
  core::StopSound();
  core::ShutdownDirectInput();
}

void OnActivateApp() {
  render::OnDisplayActivate();
  render::ActivateRenderer();
  platform::GetDisplay().ShowCursor(false);
}

void OnDeactivateApp() {
  render::OnDisplayDeactivate();
  render::DeactivateRenderer();
}

int InitCursorImage() { return render::LoadCursorImage(); }

std::string SelectSoundBankPath() {
  char bank1[256];
  char bank2[256];
  if (!core::ReadRegistryString(kSoundBankSetting1, bank1, sizeof bank1)) {
    snprintf(bank1, sizeof bank1, "%s", kDefaultSoundBank1);
  }
  if (!core::ReadRegistryString(kSoundBankSetting2, bank2, sizeof bank2)) {
    snprintf(bank2, sizeof bank2, "%s", kDefaultSoundBank2);
  }
  return core::FileExists(bank1) ? bank1 : bank2;
}

void StartSoundFromSettings() {
  std::string bank = SelectSoundBankPath();
  core::StartSound(core::GetSoundPeriodBase(), core::GetSoundBudget() / (1024 * 1024), bank.c_str(), bank.c_str());
}

void ResetMainWindowForTests() {
  queue.clear();
  windowOpen = false;
}

}  // namespace app
