// The SDL2 input devices: an event watch copies the SDL window's key and mouse
// events into the two device buffers as they are pumped, so the display keeps
// its own event stream; joysticks through SDL's joystick interface.
#include <SDL.h>

#include <deque>

#include "platform/display.h"
#include "platform/input.h"

namespace platform {

namespace {

// Turns SDL events into buffered keyboard and mouse records, and polls joysticks on demand. Open
// registers Watch with SDL; from then on SDL hands it the events it queues, Take translates them
// and Add appends the result to the buffer of an acquired device, from which Read drains it. Open
// must succeed before Acquire, and Acquire must come before Read, or nothing is buffered. A focus
// loss takes the same path but sets just a flag, which the next Read turns into kInputLost; the
// device then needs a new Acquire. Joysticks bypass the buffers: ReadJoystick asks SDL for the
// current state.
class SdlInput final : public InputDevices {
 public:
  // SDL holds a raw pointer to this object as the watch's data, so the watch must be removed
  // before the object goes.
  ~SdlInput() override { Close(); }

  bool Open() override {
    if (open_) return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_AddEventWatch(&SdlInput::Watch, this);
    open_ = true;
    // Joysticks are optional: when their subsystem does not start, Open still succeeds and no
    // joystick id exists.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
      joystickInit_ = true;
      int n = SDL_NumJoysticks();
      // A stick that cannot be opened leaves a null slot but keeps its id, so the ids of the
      // sticks after it do not shift.
      for (int i = 0; i < n && i < 16; ++i) joysticks_[i] = SDL_JoystickOpen(i);
      joystickIds_ = n < 16 ? n : 16;
    }
    return true;
  }

  void Close() override {
    if (!open_) return;
    // SDL finds the watch by function and data pointer together, so both must be the ones given in
    // Open.
    SDL_DelEventWatch(&SdlInput::Watch, this);
    for (SDL_Joystick*& j : joysticks_) {
      if (j) SDL_JoystickClose(j);
      j = nullptr;
    }
    // SDL counts the starts of a subsystem, so a quit is owed only for a start that succeeded.
    if (joystickInit_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    joystickInit_ = false;
    joystickIds_ = 0;
    open_ = false;
  }

  bool HasDevice(DeviceKind) const override { return open_; }
  int MouseAxisCount() const override { return 3; }
  int MouseButtonCount() const override { return 4; }

  bool Acquire(DeviceKind device) override {
    if (!open_) return false;
    Dev(device).acquired = true;
    Dev(device).lost = false;
    // The mouse is taken exclusively: relative movement, no cursor.
    if (device == DeviceKind::kMouse) SDL_SetRelativeMouseMode(SDL_TRUE);
    return true;
  }

  void Unacquire(DeviceKind device) override {
    Dev(device).acquired = false;
    Dev(device).events.clear();
    if (device == DeviceKind::kMouse && open_) SDL_SetRelativeMouseMode(SDL_FALSE);
  }

  ReadResult Read(DeviceKind device, DeviceEvent* out, int max, int* count) override {
    *count = 0;
    Device& d = Dev(device);
    if (!open_ || !d.acquired) return ReadResult::kFailed;
    // Tested before the drain: events still buffered at the loss are discarded and the count stays
    // 0.
    if (d.lost) {
      d.acquired = false;
      d.events.clear();
      return ReadResult::kInputLost;
    }
    while (*count < max && !d.events.empty()) {
      out[(*count)++] = d.events.front();
      d.events.pop_front();
    }
    // Reported once, along with the events that did fit: 40 events between two reads leave 32
    // buffered and 8 dropped.
    if (d.overflow) {
      d.overflow = false;
      return ReadResult::kOverflow;
    }
    return ReadResult::kOk;
  }

  int JoystickIdCount() const override { return joystickIds_; }

  bool ReadJoystick(int id, JoystickPosition* out) override {
    if (id < 0 || id >= joystickIds_ || !joysticks_[id]) return false;
    SDL_JoystickUpdate();
    SDL_Joystick* j = joysticks_[id];
    if (!SDL_JoystickGetAttached(j)) return false;
    *out = JoystickPosition{};
    int axes = SDL_JoystickNumAxes(j);
    for (int a = 0; a < kJoystickAxes && a < axes; ++a) {
      // SDL's -32768, 0 and 32767 become 0, 32768 and 65535. Axes the stick lacks keep the centre
      // value set above.
      out->axes[a] = static_cast<uint32_t>(static_cast<int>(SDL_JoystickGetAxis(j, a)) + 32768);
    }
    int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; ++b) {
      if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    }
    return true;
  }

  bool ReadJoystickCaps(int id) override {
    return id >= 0 && id < joystickIds_ && joysticks_[id] && SDL_JoystickName(joysticks_[id]);
  }

 private:
  struct Device {
    std::deque<DeviceEvent> events;
    bool acquired = false;
    bool lost = false;
    bool overflow = false;
  };

  Device& Dev(DeviceKind d) { return d == DeviceKind::kKeyboard ? keyboard_ : mouse_; }

  void Add(DeviceKind device, uint32_t offset, uint32_t data, uint32_t time) {
    Device& d = Dev(device);
    if (!d.acquired) return;
    if (static_cast<int>(d.events.size()) >= kDeviceBufferSize) {
      d.overflow = true;
      return;
    }
    // The number is drawn after the overflow test, so a dropped event uses none and the stored
    // ones stay consecutive across both devices.
    d.events.push_back(DeviceEvent{offset, data, time, ++sequence_});
  }

  static int Watch(void* self, SDL_Event* e) {
    static_cast<SdlInput*>(self)->Take(*e);
    return 0;
  }

  void Take(const SDL_Event& e) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Held keys repeat in SDL; the devices report only the changes.
        if (e.key.repeat) return;
        // A key that maps to 0 has no code in the original numbering and is dropped.
        int code = MapSdlScancode(e.key.keysym.scancode);
        if (code) Add(DeviceKind::kKeyboard, static_cast<uint32_t>(code), e.type == SDL_KEYDOWN ? kDeviceDown : 0, e.key.timestamp);
        return;
      }
      case SDL_MOUSEMOTION:
        // One motion can take two buffer slots, one per axis that moved. A movement of -3 is
        // stored as 0xFFFFFFFD.
        if (e.motion.xrel) Add(DeviceKind::kMouse, kMouseOffsetX, static_cast<uint32_t>(e.motion.xrel), e.motion.timestamp);
        if (e.motion.yrel) Add(DeviceKind::kMouse, kMouseOffsetY, static_cast<uint32_t>(e.motion.yrel), e.motion.timestamp);
        return;
      case SDL_MOUSEWHEEL:
        // One notch counts 120, so a step of -1 is stored as 0xFFFFFF88.
        if (e.wheel.y) Add(DeviceKind::kMouse, kMouseOffsetWheel, static_cast<uint32_t>(e.wheel.y * 120), e.wheel.timestamp);
        return;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // SDL numbers left, middle, right, X1; the mouse record left, right,
        // middle, fourth.
        int b;
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: b = 0; break;
          case SDL_BUTTON_RIGHT: b = 1; break;
          case SDL_BUTTON_MIDDLE: b = 2; break;
          case SDL_BUTTON_X1: b = 3; break;
          default: return;
        }
        Add(DeviceKind::kMouse, kMouseOffsetButton0 + static_cast<uint32_t>(b),
            e.type == SDL_MOUSEBUTTONDOWN ? kDeviceDown : 0, e.button.timestamp);
        return;
      }
      case SDL_WINDOWEVENT:
        // Only flags are set here; Read does the unacquiring, so regaining the focus before the
        // next read does not hide the loss.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // As the foreground devices did: the next read reports the loss.
          if (keyboard_.acquired) keyboard_.lost = true;
          if (mouse_.acquired) mouse_.lost = true;
        }
        return;
      default:
        return;
    }
  }

  bool open_ = false;
  bool joystickInit_ = false;
  Device keyboard_, mouse_;
  uint32_t sequence_ = 0;
  int joystickIds_ = 0;
  SDL_Joystick* joysticks_[16] = {};
};

}  // namespace

std::unique_ptr<InputDevices> CreateSdlInput() { return std::make_unique<SdlInput>(); }

}  // namespace platform
