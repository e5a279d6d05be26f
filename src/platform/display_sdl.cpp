// The SDL2 back end of the display: a resizable window whose renderer shows
// the 640x480 frame with the aspect kept (letterboxed), and the translation of
// SDL events into the display's events.
#include <SDL.h>

#include <cstring>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/signals.h"

namespace platform {

namespace {

class SdlDisplay final : public Display {
 public:
  ~SdlDisplay() override { Close(); }

  bool Open(const std::string& title) override {
    if (window_) return true;
    // The process handles its own interrupt and terminate signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      ConsoleWrite(std::string("display: ") + SDL_GetError() + "\n");
      return false;
    }
    videoInit_ = true;
    // The game is a full-screen program: the desktop-sized window shows the
    // frame scaled to the screen, the aspect kept.
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kFrameWidth, kFrameHeight, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!window_) {
      ConsoleWrite(std::string("display: ") + SDL_GetError() + "\n");
      Close();
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      Close();
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Logical size keeps the aspect and maps mouse events to frame coordinates.
    SDL_RenderSetLogicalSize(renderer_, kFrameWidth, kFrameHeight);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 kFrameWidth, kFrameHeight);
    if (!texture_) {
      Close();
      return false;
    }
    SDL_StartTextInput();
    Present(nullptr, 0);
    return true;
  }

  void Close() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoInit_ = false;
    pendingCount_ = 0;
    pendingNext_ = 0;
  }

  bool IsOpen() const override { return window_ != nullptr; }
  bool HasWindow() const override { return window_ != nullptr; }

  bool PollEvent(Event* out) override {
    if (TakeQuitSignal()) return MakeClose(out);
    if (!window_) return false;
    if (TakePendingChar(out)) return true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (Translate(e, out)) return true;
    }
    return false;
  }

  bool WaitEvent(Event* out, uint32_t timeoutMs) override {
    if (TakeQuitSignal()) return MakeClose(out);
    if (!window_) return false;
    if (TakePendingChar(out)) return true;
    SDL_Event e;
    // Short slices, so a quit signal is seen promptly.
    uint32_t start = SDL_GetTicks();
    while (SDL_GetTicks() - start < timeoutMs) {
      if (SDL_WaitEventTimeout(&e, 50) && Translate(e, out)) return true;
      if (TakeQuitSignal()) return MakeClose(out);
    }
    return false;
  }

  void Present(const uint32_t* pixels, int pitch) override {
    if (!renderer_) return;
    if (pixels) {
      SDL_UpdateTexture(texture_, nullptr, pixels, pitch * 4);
    } else {
      void* dst = nullptr;
      int dstPitch = 0;
      if (SDL_LockTexture(texture_, nullptr, &dst, &dstPitch) == 0) {
        std::memset(dst, 0, static_cast<size_t>(dstPitch) * kFrameHeight);
        SDL_UnlockTexture(texture_);
      }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    // Not every renderer waits for the display's refresh (software and
    // virtual ones return at once): frames never come faster than a 60 Hz
    // display would show them.
    uint32_t since = SDL_GetTicks() - lastPresent_;
    if (since < kMinFrameMs) SDL_Delay(kMinFrameMs - since);
    lastPresent_ = SDL_GetTicks();
  }

  void ShowCursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

  void Minimize() override {
    if (window_) SDL_MinimizeWindow(window_);
  }
  void Restore() override {
    if (window_) SDL_RestoreWindow(window_);
  }

  void SetMouseGrab(bool grabbed) override {
    if (window_) SDL_SetWindowGrab(window_, grabbed ? SDL_TRUE : SDL_FALSE);
  }

  void GetMousePosition(int* x, int* y) override {
    int wx = 0, wy = 0;
    SDL_GetMouseState(&wx, &wy);
    FrameFromWindow(wx, wy, x, y);
  }

  void WarpMouse(int x, int y) override {
    if (!window_ || !renderer_) return;
    int wx = 0, wy = 0;
    SDL_RenderLogicalToWindow(renderer_, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    SDL_WarpMouseInWindow(window_, wx, wy);
  }

 private:
  static bool MakeClose(Event* out) {
    *out = Event{};
    out->type = EventType::kClose;
    return true;
  }

  void FrameFromWindow(int wx, int wy, int* x, int* y) {
    float lx = static_cast<float>(wx), ly = static_cast<float>(wy);
    if (renderer_) SDL_RenderWindowToLogical(renderer_, wx, wy, &lx, &ly);
    ClampToFrame(static_cast<int>(lx), static_cast<int>(ly), x, y);
  }

  static void ClampToFrame(int fx, int fy, int* x, int* y) {
    if (fx < 0) fx = 0;
    if (fy < 0) fy = 0;
    if (fx >= kFrameWidth) fx = kFrameWidth - 1;
    if (fy >= kFrameHeight) fy = kFrameHeight - 1;
    if (x) *x = fx;
    if (y) *y = fy;
  }

  bool TakePendingChar(Event* out) {
    if (pendingNext_ >= pendingCount_) return false;
    *out = Event{};
    out->type = EventType::kChar;
    out->character = pendingChars_[pendingNext_++];
    return true;
  }

  static int Button(uint8_t b) {
    if (b == SDL_BUTTON_LEFT) return 0;
    if (b == SDL_BUTTON_RIGHT) return 1;
    if (b == SDL_BUTTON_MIDDLE) return 2;
    return 3 + b;
  }

  bool Translate(const SDL_Event& e, Event* out) {
    *out = Event{};
    switch (e.type) {
      case SDL_QUIT:
        out->type = EventType::kClose;
        return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: out->type = EventType::kClose; return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out->type = EventType::kActivate; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: out->type = EventType::kDeactivate; return true;
          case SDL_WINDOWEVENT_RESTORED: out->type = EventType::kRestore; return true;
          case SDL_WINDOWEVENT_EXPOSED: out->type = EventType::kExpose; return true;
          default: return false;
        }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        int code = MapSdlScancode(e.key.keysym.scancode);
        if (code == 0) return false;
        out->type = e.type == SDL_KEYDOWN ? EventType::kKeyDown : EventType::kKeyUp;
        out->scancode = code;
        out->alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        return true;
      }
      case SDL_TEXTINPUT: {
        // One event may carry several characters (an input method, a
        // compose sequence): each becomes its own character event, in order.
        // Characters outside Latin-1 cannot be typed into the game.
        pendingCount_ = DecodeTypedText(e.text.text, sizeof e.text.text, pendingChars_, kMaxPendingChars);
        pendingNext_ = 0;
        return TakePendingChar(out);
      }
      case SDL_MOUSEMOTION:
        // The renderer's logical size has already mapped these to the frame.
        out->type = EventType::kMouseMove;
        ClampToFrame(e.motion.x, e.motion.y, &out->x, &out->y);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out->type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::kMouseDown : EventType::kMouseUp;
        out->button = Button(e.button.button);
        ClampToFrame(e.button.x, e.button.y, &out->x, &out->y);
        return true;
      default:
        return false;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool videoInit_ = false;
  uint32_t lastPresent_ = 0;
  static constexpr uint32_t kMinFrameMs = 16;
  // Characters of the last text event not yet handed out.
  static constexpr int kMaxPendingChars = sizeof(SDL_TextInputEvent::text);
  int pendingChars_[kMaxPendingChars] = {};
  int pendingCount_ = 0;
  int pendingNext_ = 0;
};

}  // namespace

std::unique_ptr<Display> CreateSdlDisplay() { return std::make_unique<SdlDisplay>(); }

}  // namespace platform
