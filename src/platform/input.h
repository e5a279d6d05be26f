// The input devices under the action bindings: the keyboard and the mouse as
// buffered device events (at most kDeviceBufferSize waiting per device, in the
// original numbering: keys by their original scan code, mouse controls by the
// byte offset of the control in the classic mouse-state record), and the
// joysticks as six axes 0..65535 (centre 32768) and a button word. Two back
// ends: SDL2, and a fake that a recorded event list feeds. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace platform {

inline constexpr int kDeviceBufferSize = 32;
inline constexpr int kJoystickAxes = 6;

// Mouse controls by their offset in the classic mouse-state record.
inline constexpr uint32_t kMouseOffsetX = 0;
inline constexpr uint32_t kMouseOffsetY = 4;
inline constexpr uint32_t kMouseOffsetWheel = 8;
inline constexpr uint32_t kMouseOffsetButton0 = 12;  // buttons 0..3 at 12..15

// Key and button data: bit 7 set while down. Axis data: the signed movement
// as a 32-bit word.
inline constexpr uint32_t kDeviceDown = 0x80;

struct DeviceEvent {
  uint32_t offset = 0;
  uint32_t data = 0;
  uint32_t timeStamp = 0;  // ms tick
  uint32_t sequence = 0;   // one counter over both devices, so they can be merged
};

enum class DeviceKind { kKeyboard, kMouse };

enum class ReadResult {
  kOk,
  kOverflow,   // more events came than the buffer holds; the oldest were kept
  kInputLost,  // the device was taken away (focus lost); acquire it again
  kFailed,     // no device, or not acquired
};

struct JoystickPosition {
  uint32_t axes[kJoystickAxes] = {32768, 32768, 32768, 32768, 32768, 32768};  // X Y Z R U V
  uint32_t buttons = 0;
};

class InputDevices {
 public:
  virtual ~InputDevices() = default;
  // Opens the keyboard and the mouse; false when there is no input system
  // at all. A missing device shows in HasDevice.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool HasDevice(DeviceKind device) const = 0;
  virtual int MouseAxisCount() const = 0;
  virtual int MouseButtonCount() const = 0;
  // An acquired device buffers events; an unacquired one gives none.
  virtual bool Acquire(DeviceKind device) = 0;
  virtual void Unacquire(DeviceKind device) = 0;
  // Takes up to max buffered events, oldest first.
  virtual ReadResult Read(DeviceKind device, DeviceEvent* out, int max, int* count) = 0;
  // How many joystick ids exist; an id is present when its position reads.
  virtual int JoystickIdCount() const = 0;
  virtual bool ReadJoystick(int id, JoystickPosition* out) = 0;
  // The capabilities read; false when they cannot be read.
  virtual bool ReadJoystickCaps(int id) = 0;
};

// One entry of a recorded input list: what happens at which poll.
struct RecordedInput {
  enum class Type { kKey, kMouseMove, kMouseWheel, kMouseButton, kJoystick, kLoseInput, kOverflow };
  int poll = 0;  // the device read (counting from 0) from which it is seen
  Type type = Type::kKey;
  int code = 0;    // key: scan code; button: 0..3; joystick: id; lost/overflow: 0 keyboard, 1 mouse
  int value = 0;   // key/button: 1 down, 0 up; wheel: movement
  int dx = 0, dy = 0;                 // mouse movement
  JoystickPosition joystick;          // kJoystick: the position from that poll on
};

// Fed by a recorded list (or by the push calls); the devices read what is due
// at each read. Every device exists unless told otherwise.
class FakeInput final : public InputDevices {
 public:
  bool Open() override { return !failOpen_; }
  void Close() override {}
  bool HasDevice(DeviceKind device) const override {
    return device == DeviceKind::kKeyboard ? hasKeyboard_ : hasMouse_;
  }
  int MouseAxisCount() const override { return 3; }
  int MouseButtonCount() const override { return 4; }
  bool Acquire(DeviceKind device) override;
  void Unacquire(DeviceKind device) override;
  ReadResult Read(DeviceKind device, DeviceEvent* out, int max, int* count) override;
  int JoystickIdCount() const override { return joystickIds_; }
  bool ReadJoystick(int id, JoystickPosition* out) override;
  bool ReadJoystickCaps(int id) override { return id >= 0 && id < joystickIds_ && !failCaps_; }

  // The list plays from the next read on: an entry's poll counts reads of
  // its device from now.
  void Play(std::vector<RecordedInput> events);
  void PushKey(int scancode, bool down);
  void PushMouseMove(int dx, int dy);
  void PushMouseButton(int button, bool down);
  // Joystick ids 0..ids-1 exist; those in presentMask are plugged in.
  void SetJoysticks(int ids, uint32_t presentMask);
  void SetJoystick(int id, const JoystickPosition& position);
  void SetDevices(bool keyboard, bool mouse) {
    hasKeyboard_ = keyboard;
    hasMouse_ = mouse;
  }
  void SetFailOpen(bool fail) { failOpen_ = fail; }
  void SetFailCaps(bool fail) { failCaps_ = fail; }
  int AcquireCount(DeviceKind device) const { return acquires_[Index(device)]; }
  bool IsAcquired(DeviceKind device) const { return acquired_[Index(device)]; }

 private:
  static int Index(DeviceKind d) { return d == DeviceKind::kKeyboard ? 0 : 1; }
  void Queue(DeviceKind device, uint32_t offset, uint32_t data);
  void Due(DeviceKind device);

  std::deque<DeviceEvent> queue_[2];
  std::vector<RecordedInput> script_;
  size_t scriptPos_[2] = {0, 0};
  int reads_[2] = {0, 0};
  int joystickReads_[16] = {};
  bool overflow_[2] = {false, false};
  bool lost_[2] = {false, false};
  bool acquired_[2] = {true, true};
  int acquires_[2] = {0, 0};
  bool hasKeyboard_ = true, hasMouse_ = true, failOpen_ = false, failCaps_ = false;
  uint32_t sequence_ = 0;
  int joystickIds_ = 0;
  uint32_t joystickPresent_ = 0;
  JoystickPosition joysticks_[16];
};

// The SDL2 devices; defined in input_sdl.cpp. They see the events of the SDL
// window, so the display must be the SDL one.
std::unique_ptr<InputDevices> CreateSdlInput();

// The devices every subsystem uses; a fake with nothing pressed until
// SetInputDevices.
InputDevices& GetInputDevices();
// Installs devices (not owned); null restores the built-in fake.
void SetInputDevices(InputDevices* devices);

}  // namespace platform
