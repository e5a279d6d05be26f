// The game window and its events: one 640x480 frame shown scaled with the
// aspect kept, activation, quit, keys (original keyboard scan codes), typed
// characters, mouse in 640x480 coordinates and mouse grab. Two back ends: SDL2
// with a real window, and a headless one (no window, an injectable event
// queue) for tests and machines without a display. Main thread only, except
// that the quit signal may arrive from anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace platform {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

enum class EventType {
  kNone,
  kClose,       // the user closed the window, or the process was asked to end
  kActivate,    // the window gained the input focus
  kDeactivate,  // the window lost it
  kRestore,     // the window came back from being minimised
  kExpose,      // the window needs painting
  kKeyDown,
  kKeyUp,
  kChar,        // a typed character (after the key that made it)
  kMouseMove,
  kMouseDown,
  kMouseUp,
};

struct Event {
  EventType type = EventType::kNone;
  int scancode = 0;      // keys: the original keyboard scan code (Esc 1, Enter 28, ...)
  bool alt = false;      // keys: Alt was held (a system key)
  int character = 0;     // kChar: 1..255
  int x = 0, y = 0;      // mouse: position in 640x480 frame coordinates
  int button = 0;        // mouse buttons: 0 left, 1 right, 2 middle
};

class Display {
 public:
  virtual ~Display() = default;
  // Creates the window (or nothing, headless); false when it cannot be made.
  virtual bool Open(const std::string& title) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // True when a real window exists (message boxes can be shown over it).
  virtual bool HasWindow() const = 0;
  // Takes the next event without waiting; false when there is none.
  virtual bool PollEvent(Event* out) = 0;
  // Waits up to timeoutMs for an event; false when none came.
  virtual bool WaitEvent(Event* out, uint32_t timeoutMs) = 0;
  // Shows one 640x480 frame of 0x00RRGGBB pixels (pitch in pixels); null
  // shows a black frame.
  virtual void Present(const uint32_t* pixels, int pitch) = 0;
  virtual void ShowCursor(bool shown) = 0;
  virtual void SetMouseGrab(bool grabbed) = 0;
  // Mouse position in frame coordinates, and moving it there.
  virtual void GetMousePosition(int* x, int* y) = 0;
  virtual void WarpMouse(int x, int y) = 0;
};

// No window: events come from PushEvent (and the quit signal); presented
// frames are counted.
class HeadlessDisplay final : public Display {
 public:
  bool Open(const std::string& title) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool HasWindow() const override { return false; }
  bool PollEvent(Event* out) override;
  bool WaitEvent(Event* out, uint32_t timeoutMs) override;
  void Present(const uint32_t* pixels, int pitch) override;
  void ShowCursor(bool shown) override { cursorShown_ = shown; }
  void SetMouseGrab(bool grabbed) override { grabbed_ = grabbed; }
  void GetMousePosition(int* x, int* y) override;
  void WarpMouse(int x, int y) override;

  void PushEvent(const Event& e) { queue_.push_back(e); }
  size_t PendingEvents() const { return queue_.size(); }
  int PresentCount() const { return presents_; }
  bool IsCursorShown() const { return cursorShown_; }
  bool IsMouseGrabbed() const { return grabbed_; }
  // Present waits until this many ms passed since the previous present, as a
  // display's refresh would (0 = no wait).
  void SetFrameIntervalMs(uint32_t ms) { frameIntervalMs_ = ms; }
  // Open fails when set, so tests can run a failed window creation.
  void SetFailOpen(bool fail) { failOpen_ = fail; }

 private:
  std::deque<Event> queue_;
  bool open_ = false;
  bool failOpen_ = false;
  bool cursorShown_ = true;
  bool grabbed_ = false;
  int presents_ = 0;
  uint32_t frameIntervalMs_ = 0;
  uint32_t lastPresentTick_ = 0;
  int mouseX_ = 0, mouseY_ = 0;
};

// The SDL2 window; defined in display_sdl.cpp.
std::unique_ptr<Display> CreateSdlDisplay();

// True when the process should run without a window: GAME_HEADLESS is set to
// anything but "0", or neither DISPLAY nor WAYLAND_DISPLAY is set.
bool ShouldRunHeadless();

// The display every subsystem uses; a headless one until SetDisplay.
Display& GetDisplay();
// Installs a display (not owned); null restores the built-in headless one.
void SetDisplay(Display* display);

// Maps an SDL scancode to the original keyboard scan code; 0 for keys that
// have none.
int MapSdlScancode(int sdlScancode);

// The characters a typed UTF-8 text (at most size bytes, or up to its
// terminator) holds that the game can take (1..255: ASCII and the Latin-1
// range), in order, at most max of them; others are skipped. Returns how many
// were stored in out.
int DecodeTypedText(const char* utf8, size_t size, int* out, int max);

// Where the frame goes in a window: the window's real output size in pixels
// (whatever size was asked for, and after every change), the largest
// rectangle of the frame's aspect that fits it, centred, and the window's
// size in the units its mouse positions use (which differ from pixels on
// scaled desktops).
struct FrameMapping {
  int outputW = kFrameWidth, outputH = kFrameHeight;
  int windowW = kFrameWidth, windowH = kFrameHeight;
  int x = 0, y = 0, w = kFrameWidth, h = kFrameHeight;  // the frame's rectangle in output pixels
};
// Sizes of 0 or below are taken as the frame's own.
FrameMapping MapFrame(int outputW, int outputH, int windowW, int windowH);
// A window position in frame coordinates, clamped to the frame; and a frame
// position in window coordinates.
void WindowToFrame(const FrameMapping& m, int wx, int wy, int* fx, int* fy);
void FrameToWindow(const FrameMapping& m, int fx, int fy, int* wx, int* wy);

}  // namespace platform
