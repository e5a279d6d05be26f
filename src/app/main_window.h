// The game window as the program sees it: its creation, the window messages
// made from the display's events, the window procedure that handles them, the
// message pump the client frame runs once per frame, the quit request of the
// shut-down, the cursor image step and the sound start from the settings.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display.h"

namespace app {

enum class WindowMessage {
  kCreate,
  kDestroy,
  kClose,
  kPaint,
  kNcPaint,
  kEraseBackground,
  kActivateApp,  // wParam 1 active, 0 inactive
  kSetCursor,
  kKeyDown,      // wParam: keyboard scan code
  kKeyUp,
  kSysKeyDown,
  kChar,         // wParam: the character 1..255
  kCommand,      // wParam 10: a key captured for the controls screen, lParam its scan code
  kSysCommand,   // wParam: a system command
  kMouseMove,    // lParam: x in bits 0-15, y in bits 16-31
  kLButtonDown,
  kLButtonUp,
  kQuit,
  kOther,
};

struct Message {
  WindowMessage id = WindowMessage::kOther;
  uint32_t wParam = 0;
  int32_t lParam = 0;
};

inline constexpr uint32_t kCommandKeyCaptured = 10;
inline constexpr uint32_t kSysCommandRestore = 0xF120;
inline constexpr uint32_t kSysCommandMinimize = 0xF020;
inline constexpr uint32_t kSysCommandScreenSave = 0xF140;
inline constexpr uint32_t kSysCommandMonitorPower = 0xF170;

// Keyboard scan codes the window procedure and the translation look at.
inline constexpr int kKeyEscape = 1;
inline constexpr int kKeyBackspace = 14;
inline constexpr int kKeyTab = 15;
inline constexpr int kKeyEnter = 28;
inline constexpr int kKeyF5 = 63;
inline constexpr int kKeyF6 = 64;
inline constexpr int kKeyPadEnter = 156;
inline constexpr int kKeyPrintScreen = 183;

inline constexpr const char* kWindowTitle = "game";

// Opens the window (hidden cursor); 1 on success, 0 when it cannot be made.
int CreateMainWindow();
// True from CreateMainWindow until the window was closed or destroyed.
bool HasMainWindow();

// The window procedure: what each message does.
int64_t MainWindowProc(WindowMessage message, uint32_t wParam, int32_t lParam);

// 1 to go on with the frame, 0 after the quit message (the shut-down has then
// run). While the application is inactive it waits in the event queue.
int PumpMessages();
// Queues a message for the pump, as a message posted to the thread.
void PostThreadMessage(const Message& message);
// The message a display event becomes; false for events that make none.
bool MessageFromEvent(const platform::Event& event, Message* out);

// First step of the shut-down: frees the cursor image, posts the quit request
// and stops sound and input.
void RequestQuit();
void OnActivateApp();
void OnDeactivateApp();
// The result of loading the cursor image: nonzero when it is loaded.
int InitCursorImage();
// Starts the sound system with the sound bank named in the settings.
void StartSoundFromSettings();
// The bank it starts with: the first setting (or its default) when that file
// exists, else the second (or its default) whether it exists or not.
std::string SelectSoundBankPath();

// Built-in sound-bank paths, when the settings name none.
inline constexpr const char* kSoundBankSetting1 = "SoundBank";
inline constexpr const char* kSoundBankSetting2 = "SoundBank2";
inline constexpr const char* kDefaultSoundBank1 = "sound/sounds.bnk";
inline constexpr const char* kDefaultSoundBank2 = "data/sounds.bnk";

// The posted queue and the window flag back to their start, for tests.
void ResetMainWindowForTests();

}  // namespace app
