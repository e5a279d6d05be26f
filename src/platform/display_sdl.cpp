// The SDL2 back end of the display: a desktop-sized window whose renderer
// shows the 640x480 frame with the aspect kept (letterboxed) in whatever size
// the window really has, and the translation of SDL events (mouse positions
// into frame coordinates) into the display's events.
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
    // frame scaled to the screen, the aspect kept. The window is asked for at
    // the desktop's size, so that it has that size even where no window
    // manager makes it full-screen; what it really got is read at every
    // frame (MapFrame), so a window kept small, or resized later, still
    // shows the whole frame.
    int width = kFrameWidth, height = kFrameHeight;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
      width = desktop.w;
      height = desktop.h;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI);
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
    UpdateMapping();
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
    UpdateMapping();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect to{mapping_.x, mapping_.y, mapping_.w, mapping_.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &to);
    SDL_RenderPresent(renderer_);
    // Not every renderer waits for the display's refresh (software and
    // virtual ones return at once): frames never come faster than a 60 Hz
    // display would show them.
    uint32_t since = SDL_GetTicks() - lastPresent_;
    if (since < kMinFrameMs) SDL_Delay(kMinFrameMs - since);
    lastPresent_ = SDL_GetTicks();
  }

  void ShowCursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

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
    UpdateMapping();
    int wx = 0, wy = 0;
    FrameToWindow(mapping_, x, y, &wx, &wy);
    SDL_WarpMouseInWindow(window_, wx, wy);
  }

 private:
  static bool MakeClose(Event* out) {
    *out = Event{};
    out->type = EventType::kClose;
    return true;
  }

  void FrameFromWindow(int wx, int wy, int* x, int* y) { WindowToFrame(mapping_, wx, wy, x, y); }

  // The window's real output size, read from the renderer, and its size in
  // mouse units: the frame's place follows them.
  void UpdateMapping() {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    if (renderer_) SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    if (window_) SDL_GetWindowSize(window_, &ww, &wh);
    mapping_ = MapFrame(ow, oh, ww, wh);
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
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Painted again at the new size.
            UpdateMapping();
            out->type = EventType::kExpose;
            return true;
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
        out->type = EventType::kMouseMove;
        FrameFromWindow(e.motion.x, e.motion.y, &out->x, &out->y);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out->type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::kMouseDown : EventType::kMouseUp;
        out->button = Button(e.button.button);
        FrameFromWindow(e.button.x, e.button.y, &out->x, &out->y);
        return true;
      default:
        return false;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool videoInit_ = false;
  FrameMapping mapping_;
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
