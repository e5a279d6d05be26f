// The headless display, the back-end choice, the process-wide display and the
// decoding of typed text into the game's characters.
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

int DecodeTypedText(const char* utf8, size_t size, int* out, int max) {
  if (!utf8 || !out) return 0;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(utf8);
  size_t i = 0;
  int n = 0;
  while (i < size && t[i] && n < max) {
    unsigned char c = t[i];
    if (c < 0x80) {
      out[n++] = c;
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < size && (t[i + 1] & 0xC0) == 0x80) {
      int v = ((c & 0x1F) << 6) | (t[i + 1] & 0x3F);
      if (v <= 255) out[n++] = v;
      i += 2;
    } else {
      // A longer sequence (or a stray byte): skip to the next lead byte.
      ++i;
      while (i < size && (t[i] & 0xC0) == 0x80) ++i;
    }
  }
  return n;
}

Display& GetDisplay() {
  Display* d = currentDisplay.load(std::memory_order_acquire);
  return d ? *d : BuiltinHeadless();
}

void SetDisplay(Display* display) { currentDisplay.store(display, std::memory_order_release); }

FrameMapping MapFrame(int outputW, int outputH, int windowW, int windowH) {
  FrameMapping m;
  m.outputW = outputW > 0 ? outputW : kFrameWidth;
  m.outputH = outputH > 0 ? outputH : kFrameHeight;
  m.windowW = windowW > 0 ? windowW : m.outputW;
  m.windowH = windowH > 0 ? windowH : m.outputH;
  // Width-bound or height-bound, whichever is smaller; integer arithmetic in
  // 64 bits so that no output size overflows.
  if (int64_t{m.outputW} * kFrameHeight <= int64_t{m.outputH} * kFrameWidth) {
    m.w = m.outputW;
    m.h = static_cast<int>(int64_t{m.outputW} * kFrameHeight / kFrameWidth);
  } else {
    m.h = m.outputH;
    m.w = static_cast<int>(int64_t{m.outputH} * kFrameWidth / kFrameHeight);
  }
  if (m.w < 1) m.w = 1;
  if (m.h < 1) m.h = 1;
  m.x = (m.outputW - m.w) / 2;
  m.y = (m.outputH - m.h) / 2;
  return m;
}

void WindowToFrame(const FrameMapping& m, int wx, int wy, int* fx, int* fy) {
  const int64_t px = int64_t{wx} * m.outputW / m.windowW;
  const int64_t py = int64_t{wy} * m.outputH / m.windowH;
  int64_t x = (px - m.x) * kFrameWidth / m.w;
  int64_t y = (py - m.y) * kFrameHeight / m.h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x >= kFrameWidth) x = kFrameWidth - 1;
  if (y >= kFrameHeight) y = kFrameHeight - 1;
  if (fx) *fx = static_cast<int>(x);
  if (fy) *fy = static_cast<int>(y);
}

void FrameToWindow(const FrameMapping& m, int fx, int fy, int* wx, int* wy) {
  // The centre of the frame pixel, so that the way back lands on it.
  const int64_t px = m.x + (int64_t{fx} * m.w + m.w / 2) / kFrameWidth;
  const int64_t py = m.y + (int64_t{fy} * m.h + m.h / 2) / kFrameHeight;
  if (wx) *wx = static_cast<int>(px * m.windowW / m.outputW);
  if (wy) *wy = static_cast<int>(py * m.windowH / m.outputH);
}

}  // namespace platform
