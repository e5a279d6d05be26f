// The input devices and the action bindings: 26 action slots, each holding
// at most one reference-counted binding (a key, a mouse control or a joystick
// control; one binding may sit in several slots), the per-frame poll that
// feeds the devices' events to the bindings and fills the player's control
// record, and the fixed keys that are not bindable. The devices are the
// platform's (platform::GetInputDevices). Main thread only.
#pragma once

#include <cstdint>

#include "core/persistent_object.h"
#include "core/player_input.h"

namespace core {

inline constexpr int kActionSlotCount = 26;

// Class ids of the bindings (written into binding files).
inline constexpr int kInputBindingClassId = 45;
inline constexpr int kKeyBindingClassId = 46;
inline constexpr int kMouseBindingClassId = 47;
inline constexpr int kJoystickBindingClassId = 48;

// Query modes.
inline constexpr int kQueryHeld = 0;
inline constexpr int kQueryPressed = 1;
inline constexpr int kQueryReleased = 2;

// The mouse's analogue value is movement x sensitivity x this / poll ms:
// at the default sensitivity of 50 a mouse moving one count a millisecond
// gives the full value (65535), so the mouse turns as fast as a held key.
inline constexpr float kMouseScale = 1310.0f;

// Joystick axis positions by their byte offset in the classic joystick
// position record.
inline constexpr uint32_t kJoystickOffsetX = 8;  // then Y 12, Z 16, R 20, U 24, V 28

// The base of the bindings; never put into a slot itself.
class InputBinding : public PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  // Non-zero when the binding took the event. The index is the event's place
  // in this poll's buffer of its device.
  virtual int OnEvent(int index);
  // mode 0 held, 1 pressed, 2 released: 0..65535 for analogue bindings, a
  // non-zero value for a set state otherwise.
  virtual int Query(int mode);
  // Once per poll, before the events.
  virtual void ClearEdges();
  // Drops one reference; deletes the binding when none is left.
  void Release();
  void AddRef() { ++refCount_; }
  int32_t RefCount() const { return refCount_; }

 private:
  int32_t refCount_ = 0;
};

class KeyBinding : public InputBinding {
 public:
  DECLARE_PERSISTENT_CLASS();
  KeyBinding() = default;
  explicit KeyBinding(int32_t scancode) : scancode_(scancode) {}
  int OnEvent(int index) override;
  int Query(int mode) override;
  void ClearEdges() override;

  int32_t Scancode() const { return scancode_; }
  void SetScancode(int32_t scancode) { scancode_ = scancode; }
  // Clears held, released and pressed.
  void ResetState() { held_ = released_ = pressed_ = 0; }
  int32_t Held() const { return held_; }

 private:
  int32_t held_ = 0;
  int32_t released_ = 0;
  int32_t pressed_ = 0;
  int32_t scancode_ = -1;  // -1: no key
};

class MouseBinding : public InputBinding {
 public:
  DECLARE_PERSISTENT_CLASS();
  MouseBinding() = default;
  MouseBinding(uint32_t source, int32_t analogue, int32_t direction, int32_t sensitivity)
      : analogue_(analogue), source_(source), direction_(direction), sensitivity_(sensitivity) {}
  int OnEvent(int index) override;
  int Query(int mode) override;
  void ClearEdges() override;

  uint32_t Source() const { return source_; }
  int32_t IsAnalogue() const { return analogue_; }
  int32_t Direction() const { return direction_; }
  int32_t Sensitivity() const { return sensitivity_; }
  void SetSensitivity(int32_t s) { sensitivity_ = s; }

 private:
  uint32_t state_ = 0;  // button: bit 0 released, 1 pressed, 2 held; axis: movement
  int32_t analogue_ = 0;
  uint32_t source_ = 0;
  int32_t direction_ = 0;
  int32_t sensitivity_ = 50;
};

class JoystickBinding : public InputBinding {
 public:
  DECLARE_PERSISTENT_CLASS();
  JoystickBinding() = default;
  // source: a button's mask, or an axis's record offset (8, 12, ... 28).
  JoystickBinding(uint32_t joystick, int32_t analogue, uint32_t source, int32_t direction)
      : joystick_(joystick), analogue_(analogue), source_(source), direction_(direction) {}
  int OnEvent(int index) override;
  int Query(int mode) override;
  void ClearEdges() override;

  int32_t State() const { return state_; }
  int32_t Sensitivity() const { return analogue_ ? extra_ : 0; }
  // For the binding texts.
  uint32_t Joystick() const { return joystick_; }
  int32_t IsAnalogue() const { return analogue_; }
  uint32_t Source() const { return source_; }
  int32_t Direction() const { return direction_; }
  // The last word: an axis's sensitivity, a button's previous held state.
  int32_t LastWord() const { return extra_; }
  void SetLastWord(int32_t value) { extra_ = value; }

 private:
  uint32_t joystick_ = 0;
  int32_t analogue_ = 0;
  uint32_t source_ = 0;
  int32_t state_ = 0;
  int32_t direction_ = 0;
  int32_t extra_ = 0;  // a button's previous held state; an axis's sensitivity
};

// What the poll calls outside core: the front end's menu, chat line, radar
// and input settings, and the renderer's view sizes, screenshot request and
// overlay-image switch. The owners install their functions; a missing one
// does nothing (queries answer 0).
struct InputServices {
  void (*openMenu)() = nullptr;
  void (*zoomRadarIn)() = nullptr;
  void (*zoomRadarOut)() = nullptr;
  void (*chatLineKey)(int scancode) = nullptr;
  int (*isChatLineOpen)() = nullptr;
  void (*openChatLine)() = nullptr;
  void (*submitChatLine)() = nullptr;
  int (*getDisplayMode)() = nullptr;
  int (*displayModeCount)() = nullptr;
  void (*setDisplayMode)(int mode) = nullptr;
  void (*requestScreenshot)() = nullptr;
  void (*flipOverlayImage)() = nullptr;
  // The front end's two input settings.
  int (*inputSetting)(int which) = nullptr;
};
const InputServices& GetInputServices();
void SetInputServices(const InputServices& services);

// Start-up: opens the devices, finds the joysticks, stores the default
// bindings. A failed step leaves its device missing; start-up goes on.
void InitInput();
// 1 when the devices could be opened, 0 otherwise (logged).
int InitDirectInput();
void InitJoysticks();
// The game takes the input back from the menus / the menus take it.
void AcquireInputDevices();
void UnacquireInputDevices();
// Releases the keyboard and mouse devices.
void ShutdownDirectInput();

// Slots outside 0..25 are ignored; null empties the slot.
void SetActionBinding(int slot, InputBinding* binding);
InputBinding* GetActionBinding(int slot);
void ClearActionBindings();
void SetDefaultBindings();
// Clears the key states of every slot but 20, 21 and 24.
void ResetKeyStates();

// The per-frame poll: reads the devices, feeds the bindings and fills the
// record. ms is the frame's elapsed milliseconds (at least 1). Nothing while
// the input goes to the menus.
void PollInput(PlayerInput* record, int ms);

// State the poll keeps, for the front end and tests.
int GetRunLock();
int GetSelectionRequest();
int GetBindingsActive();
int GetPresentJoystickCount();
// The device id of present joystick n (the joystick number of the bindings);
// -1 outside the list.
int GetPresentJoystickId(int n);
int GetMouseAxisCount();
int GetMouseButtonCount();
// Back to the start (no slots, no devices, neutral services), for tests.
void ResetInputForTests();

}  // namespace core
