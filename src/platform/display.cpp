// The headless display, the back-end choice and the process-wide display.
#include "platform/display.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/signals.h"

namespace platform {

namespace {

HeadlessDisplay& BuiltinHeadless() {
  static HeadlessDisplay display;
  return display;
}

std::atomic<Display*> currentDisplay{nullptr};

}  // namespace

bool HeadlessDisplay::Open(const std::string&) {
  if (failOpen_) return false;
  open_ = true;
  return true;
}

bool HeadlessDisplay::PollEvent(Event* out) {
  if (TakeQuitSignal()) {
    *out = Event{};
    out->type = EventType::kClose;
    return true;
  }
  if (queue_.empty()) return false;
  *out = queue_.front();
  queue_.pop_front();
  return true;
}

bool HeadlessDisplay::WaitEvent(Event* out, uint32_t timeoutMs) {
  if (PollEvent(out)) return true;
  // Nothing can arrive but a signal; sleep the period through the clock so
  // simulated time moves in tests.
  GetClock().SleepMs(timeoutMs);
  return PollEvent(out);
}

void HeadlessDisplay::Present(const uint32_t*, int) {
  ++presents_;
  if (frameIntervalMs_ == 0) return;
  Clock& clock = GetClock();
  uint32_t since = clock.TickMs() - lastPresentTick_;
  if (presents_ > 1 && since < frameIntervalMs_) clock.SleepMs(frameIntervalMs_ - since);
  lastPresentTick_ = clock.TickMs();
}

void HeadlessDisplay::GetMousePosition(int* x, int* y) {
  if (x) *x = mouseX_;
  if (y) *y = mouseY_;
}

void HeadlessDisplay::WarpMouse(int x, int y) {
  mouseX_ = x;
  mouseY_ = y;
}

bool ShouldRunHeadless() {
  const char* h = std::getenv("GAME_HEADLESS");
  if (h && *h && std::strcmp(h, "0") != 0) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return !(x11 && *x11) && !(wl && *wl);
}

Display& GetDisplay() {
  Display* d = currentDisplay.load(std::memory_order_acquire);
  return d ? *d : BuiltinHeadless();
}

void SetDisplay(Display* display) { currentDisplay.store(display, std::memory_order_release); }

}  // namespace platform
