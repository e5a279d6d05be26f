// The action slots, the three binding classes, the per-frame poll over the
// platform's devices and the fixed keys.
#include "core/input.h"

#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/log.h"
#include "core/overlay.h"
#include "core/trace.h"
#include "platform/input.h"

namespace core {

// Turns keyboard, mouse and joystick data into one PlayerInput record per poll. PollInput clears
// the bindings' edges, reads the devices into the shared state, passes the events to the bindings
// in the slots and then queries those bindings to fill the record. Key and mouse bindings get only
// an index and look the event up in the shared buffers, so OnEvent makes sense only during the
// poll that filled them. Key presses that no binding takes can fall through to the fixed keys,
// most of which act through the installed services. InitInput comes before the first poll, as it
// finds the devices and stores the default bindings.
IMPLEMENT_PERSISTENT_CLASS(InputBinding, PersistentObject, kInputBindingClassId);
IMPLEMENT_PERSISTENT_CLASS(KeyBinding, InputBinding, kKeyBindingClassId);
IMPLEMENT_PERSISTENT_CLASS(MouseBinding, InputBinding, kMouseBindingClassId);
IMPLEMENT_PERSISTENT_CLASS(JoystickBinding, InputBinding, kJoystickBindingClassId);

namespace {

using platform::DeviceEvent;
using platform::DeviceKind;
using platform::ReadResult;

constexpr int kMaxJoysticks = 16;

struct InputState {
  // Each filled slot owns one counted reference, so slots are changed through SetActionBinding; a
  // plain assignment would upset the count.
  InputBinding* slots[kActionSlotCount] = {};
  bool opened = false;
  bool hasMouse = false;
  bool hasKeyboard = false;
  int mouseAxes = 0;
  int mouseButtons = 0;
  DeviceEvent keyEvents[platform::kDeviceBufferSize];
  DeviceEvent mouseEvents[platform::kDeviceBufferSize];
  // Only the first keyCount entries of keyEvents belong to the current poll.
  int keyCount = 0;
  int mouseCount = 0;
  int joystickCount = 0;
  // Indexed by joystick number, which is the place in the list of present joysticks and not the
  // device id.
  int joystickIds[kMaxJoysticks] = {};
  platform::JoystickPosition joystickPos[kMaxJoysticks];
  // Divides the mouse movement; PollInput keeps it at 1 or more.
  int pollMs = 1;
  // While this is 0, key bindings answer 0 to every query but go on recording their events.
  int bindingsActive = 1;
  // Carries over from poll to poll, flipped by each press on slot 20.
  int runLock = 0;
  // 0 for none, 1 to 10 from the digit keys, 100 from slot 23 and 101 from slot 22.
  int selectionRequest = 0;
};

InputState state;
InputServices services;

platform::InputDevices& Devices() { return platform::GetInputDevices(); }

int ChatOpen() { return services.isChatLineOpen ? services.isChatLineOpen() : 0; }

int HeldValue(int slot) {
  InputBinding* b = state.slots[slot];
  return b ? b->Query(kQueryHeld) : 0;
}

int QueryOf(int slot, int mode) {
  InputBinding* b = state.slots[slot];
  return b ? b->Query(mode) : 0;
}

// An event index belongs to one device's buffer, so a binding of another class must not be handed
// it.
bool Exactly(const InputBinding* b, int id) { return b && ClassRegistry::IsExactly(b, id); }

// Fixed keys by their original scan code.
constexpr int kKeyEsc = 1;
constexpr int kKeyDigit1 = 2;
constexpr int kKeyDigit0 = 11;
constexpr int kKeyMinus = 12;
constexpr int kKeyEquals = 13;
constexpr int kKeyC = 46;
constexpr int kKeyComma = 51;
constexpr int kKeyPeriod = 52;
constexpr int kKeyF5 = 63;
constexpr int kKeyF6 = 64;
constexpr int kKeySysRq = 183;

void HandleFixedKey(int code) {
  if (code == kKeyEsc) {
    if (services.openMenu) services.openMenu();
  } else if (code >= kKeyDigit1 && code <= kKeyDigit0) {
    // Codes 2 to 11 become 1 to 10, so the digit 0 key selects 10.
    state.selectionRequest = code - 1;
  } else if (code == kKeyMinus) {
    int mode = services.getDisplayMode ? services.getDisplayMode() : 0;
    if (mode > 0 && services.setDisplayMode) services.setDisplayMode(mode - 1);
  } else if (code == kKeyEquals) {
    int mode = services.getDisplayMode ? services.getDisplayMode() : 0;
    int count = services.displayModeCount ? services.displayModeCount() : 0;
    // With 4 modes, 2 steps up to 3 and 3 stays. Without a count service the count is 0 and mode 0
    // already fails the test.
    if (mode < count - 1 && services.setDisplayMode) services.setDisplayMode(mode + 1);
  } else if (code == kKeyC) {
    if (services.flipOverlayImage) services.flipOverlayImage();
  } else if (code == kKeyComma) {
    if (services.zoomRadarOut) services.zoomRadarOut();
  } else if (code == kKeyPeriod) {
    if (services.zoomRadarIn) services.zoomRadarIn();
  } else if (code == kKeyF5) {
    CycleOverlayPage();
  } else if (code == kKeyF6) {
    RequestStatsLog();
  } else if (code == kKeySysRq) {
    if (services.requestScreenshot) services.requestScreenshot();
  }
}

// With the chat line open a key press goes to it and still reaches the bindings, so their held
// states remain right for when the line closes.
void HandleKeyEvent(int i) {
  const DeviceEvent& e = state.keyEvents[i];
  bool down = (e.data & platform::kDeviceDown) != 0;
  int code = static_cast<int>(e.offset);
  if (ChatOpen() && down && services.chatLineKey) services.chatLineKey(code);
  for (InputBinding* b : state.slots) {
    // The first binding to take the event ends the search, so a key that is bound to a slot loses
    // its fixed action.
    if (Exactly(b, kKeyBindingClassId) && b->OnEvent(i)) return;
  }
  // Fixed keys act on the press only, and not while the player is typing.
  if (ChatOpen() || !down) return;
  HandleFixedKey(code);
}

void HandleMouseEvent(int i) {
  for (InputBinding* b : state.slots) {
    if (Exactly(b, kMouseBindingClassId) && b->OnEvent(i)) return;
  }
}

// Keyboard and mouse events in the order they happened: the sequence numbers
// compared as a signed difference, so the counter may wrap.
void DispatchInputEvents() {
  int k = 0, m = 0;
  while (k < state.keyCount && m < state.mouseCount) {
    // A key numbered 0xFFFFFFFF against a mouse event numbered 1 gives -2, so the key goes first.
    // On a tie the mouse goes first.
    int32_t d = static_cast<int32_t>(state.keyEvents[k].sequence - state.mouseEvents[m].sequence);
    if (d < 0) HandleKeyEvent(k++);
    else HandleMouseEvent(m++);
  }
  while (k < state.keyCount) HandleKeyEvent(k++);
  while (m < state.mouseCount) HandleMouseEvent(m++);
  if (state.joystickCount > 0) {
    for (InputBinding* b : state.slots) {
      // Joysticks have no event buffer: the binding reads the position ReadDevices stored, and the
      // index is not used.
      if (Exactly(b, kJoystickBindingClassId)) b->OnEvent(0);
    }
  }
}

void ReadDevices() {
  state.mouseCount = 0;
  state.keyCount = 0;
  if (state.hasMouse) {
    ReadResult r = Devices().Read(DeviceKind::kMouse, state.mouseEvents, platform::kDeviceBufferSize, &state.mouseCount);
    if (r == ReadResult::kInputLost) {
      // The device is acquired again for later polls; this one goes on without mouse events.
      Devices().Acquire(DeviceKind::kMouse);
      state.mouseCount = 0;
    } else if (r == ReadResult::kOverflow) {
      // The mouse events that did arrive are kept, unlike the keyboard's below.
      Log(Channel::kCore, Level::kWarn, "input: mouse buffer overflow");
    } else if (r != ReadResult::kOk) {
      state.mouseCount = 0;
    }
  }
  if (state.hasKeyboard) {
    ReadResult r = Devices().Read(DeviceKind::kKeyboard, state.keyEvents, platform::kDeviceBufferSize, &state.keyCount);
    if (r == ReadResult::kInputLost) {
      Devices().Acquire(DeviceKind::kKeyboard);
      state.keyCount = 0;
    } else if (r == ReadResult::kOverflow) {
      // Half a key sequence is worse than none: a lost key-up would leave
      // an action held.
      Log(Channel::kCore, Level::kWarn, "input: keyboard buffer overflow, events dropped");
      state.keyCount = 0;
    } else if (r != ReadResult::kOk) {
      state.keyCount = 0;
    }
  }
  for (int j = 0; j < state.joystickCount; ++j) {
    Devices().ReadJoystick(state.joystickIds[j], &state.joystickPos[j]);
  }
}

int Active(int v) { return v != 0 ? 1 : 0; }

void FillRecord(PlayerInput* r) {
  int v[kActionSlotCount];
  // All held values are read up front, while bindingsActive still has the value PollInput chose;
  // the slot 25 step at the end changes it.
  for (int s = 0; s < kActionSlotCount; ++s) v[s] = HeldValue(s);
  bool turnStrafes = v[21] != 0;
  for (int& f : r->flags) f = 0;
  r->flags[0] = Active(v[0]);
  r->axes[0] = v[0];
  r->flags[1] = Active(v[1]);
  r->axes[1] = v[1];
  r->axes[2] = v[2];
  // While slot 21 is held, slots 2 and 3 lose their own flags here, and their amounts are added to
  // axes 4 and 5 below.
  r->flags[2] = v[2] && !turnStrafes;
  r->axes[3] = v[3];
  r->flags[3] = v[3] && !turnStrafes;
  r->axes[4] = v[4];
  r->flags[4] = v[4] || (turnStrafes && r->axes[2] != 0);
  r->axes[5] = v[5];
  r->flags[5] = v[5] || (turnStrafes && r->axes[3] != 0);
  if (turnStrafes) {
    r->axes[4] += r->axes[2];
    r->axes[5] += r->axes[3];
  }
  // A held key on slot 4 (65535) plus a mouse amount of 20000 makes 85535, which is cut back to
  // 65535.
  if (r->axes[4] > 65535) r->axes[4] = 65535;
  if (r->axes[5] > 65535) r->axes[5] = 65535;
  r->axes[6] = v[6];
  r->flags[6] = Active(v[6]);
  r->axes[7] = v[7];
  r->flags[7] = Active(v[7]);
  r->flags[8] = Active(v[8]);
  r->flags[9] = Active(v[9]);
  // Uses the pressed edge, so holding the key flips the lock once and not on every poll.
  if (QueryOf(20, kQueryPressed)) state.runLock = !state.runLock;
  r->flags[10] = v[11] || state.runLock;
  r->flags[11] = Active(v[12]);
  r->flags[12] = Active(v[13]);
  r->flags[13] = Active(v[14]);
  r->flags[14] = Active(QueryOf(14, kQueryReleased));
  r->flags[15] = Active(v[15]);
  r->flags[16] = Active(v[16]);
  r->flags[17] = Active(QueryOf(17, kQueryPressed));
  r->flags[18] = Active(QueryOf(18, kQueryPressed));
  r->flags[19] = Active(QueryOf(19, kQueryPressed));
  if (QueryOf(23, kQueryPressed)) state.selectionRequest = 100;
  // Tested last, so 101 wins over 100, and both win over a digit key from the same poll.
  if (QueryOf(22, kQueryPressed)) state.selectionRequest = 101;
  r->selection = state.selectionRequest;
  // Any of these turns flags 8 and 9 on whatever their slots say, so this must follow their
  // assignment above.
  if (r->flags[0] || r->flags[1] || r->flags[4] || r->flags[5] || r->flags[11]) {
    r->flags[8] = 1;
    r->flags[9] = 1;
  }
  r->flags[20] = Active(services.inputSetting ? services.inputSetting(0) : 0);
  int second = services.inputSetting ? services.inputSetting(1) : 0;
  // Holding slot 24 suppresses the second setting; with the slot empty the setting alone decides.
  r->flags[21] = (!state.slots[24] || v[24] == 0) && second != 0;
  // Must stay behind the other key queries: once bindingsActive is 1 again, keys typed into the
  // chat line would count as actions.
  if (state.slots[25]) {
    // Its key works while the chat line is open.
    state.bindingsActive = 1;
    if (state.slots[25]->Query(kQueryPressed)) {
      if (ChatOpen()) {
        if (services.submitChatLine) services.submitChatLine();
      } else if (services.openChatLine) {
        services.openChatLine();
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- bindings

int InputBinding::OnEvent(int) { return 0; }
int InputBinding::Query(int) { return 0; }
void InputBinding::ClearEdges() {}

void InputBinding::Release() {
  // A new binding starts with no references, so the first slot to take it makes the count 1 and
  // the matching Release deletes it. The object may be gone after this line.
  if (--refCount_ < 1) delete this;
}

int KeyBinding::OnEvent(int index) {
  if (index < 0 || index >= state.keyCount) return 0;
  const DeviceEvent& e = state.keyEvents[index];
  if (static_cast<int32_t>(e.offset) != scancode_) return 0;
  if (e.data & platform::kDeviceDown) {
    held_ = 1;
    pressed_ = 1;
  } else {
    // pressed_ is left alone, so a tap within one poll reports both pressed and released although
    // the key is no longer held.
    held_ = 0;
    released_ = 1;
  }
  return 1;
}

int KeyBinding::Query(int mode) {
  if (!state.bindingsActive) return 0;
  switch (mode) {
    // A held key counts as full deflection, on the same 0 to 65535 scale as the analogue bindings.
    case kQueryHeld: return held_ ? 65535 : 0;
    case kQueryPressed: return pressed_;
    case kQueryReleased: return released_;
    default: return 0;
  }
}

// held_ is kept, since a key that stays down may send no further event.
void KeyBinding::ClearEdges() { pressed_ = released_ = 0; }

// The mouse always comes as buffered events, on every system: there is no
// path that polls the cursor and the button states each frame. Such a path
// would set a button's pressed edge on every poll while it is down (and the
// released edge on every poll while it is up); from events a click gives one
// pressed and one released edge.
int MouseBinding::OnEvent(int index) {
  if (index < 0 || index >= state.mouseCount) return 0;
  const DeviceEvent& e = state.mouseEvents[index];
  if (e.offset != source_) return 0;
  if (!analogue_) {
    // Down sets bits 1 and 2; up keeps bit 1, drops bit 2 and sets bit 0. A click within one poll
    // goes 0, 6, 3: pressed and released, but not held.
    if (e.data & platform::kDeviceDown) state_ |= 6;
    else state_ = (state_ & 2) | 1;
    return 1;
  }
  int32_t data = static_cast<int32_t>(e.data);
  // Each binding covers one half of an axis, and movement adds up over the poll. Returning 0 for
  // the other sign lets the search go on to the binding for the opposite half.
  if (direction_ == 0 && data > 0) {
    state_ += static_cast<uint32_t>(data);
    return 1;
  }
  if (direction_ == 1 && data < 0) {
    // Widening to 64 bits before negating keeps the lowest 32-bit value from overflowing.
    state_ += static_cast<uint32_t>(-static_cast<int64_t>(data));
    return 1;
  }
  return 0;
}

int MouseBinding::Query(int mode) {
  if (analogue_) {
    // 10 counts in a 16 ms poll at sensitivity 35 give 10 * 35 * 1310 / 16 = 28656. Dividing by
    // the time makes the answer a speed, so it does not grow with longer frames. The mode plays no
    // part for an axis.
    double v = static_cast<double>(state_) * sensitivity_ * kMouseScale / (state.pollMs > 0 ? state.pollMs : 1);
    if (v <= 0.0) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<int>(v);
  }
  switch (mode) {
    case kQueryHeld: return (state_ & 4) ? 65535 : 0;
    case kQueryPressed: return (state_ >> 1) & 1;
    case kQueryReleased: return state_ & 1;
    default: return 0;
  }
}

void MouseBinding::ClearEdges() {
  // Movement counts for one poll only, while a button keeps its held bit until the up event.
  if (analogue_) state_ = 0;
  else state_ &= ~3u;
}

int JoystickBinding::OnEvent(int) {
  // The joystick number comes from settings and files: only a present one
  // is read.
  if (joystick_ >= static_cast<uint32_t>(state.joystickCount)) {
    state_ = 0;
    return 1;
  }
  const platform::JoystickPosition& p = state.joystickPos[joystick_];
  if (!analogue_) {
    state_ = (p.buttons & source_) ? 1 : 0;
    return 1;
  }
  // Lets through only 8, 12, 16, 20, 24 and 28, which become the axis indexes 0 to 5 below;
  // another value could index outside the axes.
  if (source_ < kJoystickOffsetX || source_ > kJoystickOffsetX + 20 || (source_ - kJoystickOffsetX) % 4) {
    state_ = 0;
    return 1;
  }
  int32_t pos = static_cast<int32_t>(p.axes[(source_ - kJoystickOffsetX) / 4]);
  // Positions from 30768 to 34768 are a dead zone and give 0. Just below it, 30767 gives 1001, and
  // the far end at 0 gives 31768.
  if (direction_ == 1) state_ = pos < 30768 ? 31768 - pos : 0;
  else state_ = pos > 34768 ? pos - 33768 : 0;
  return 1;
}

int JoystickBinding::Query(int mode) {
  // Doubling brings the result near the common scale: a position of 0 in direction 1 gives 31768 *
  // 2 = 63536.
  if (analogue_) return state_ * 2;
  switch (mode) {
    case kQueryHeld: return state_ ? 65535 : 0;
    // For a button extra_ is the state of the previous poll, so an edge is a difference between
    // the two.
    case kQueryPressed: return state_ && !extra_ ? 1 : 0;
    case kQueryReleased: return !state_ && extra_ ? 1 : 0;
    default: return 0;
  }
}

void JoystickBinding::ClearEdges() {
  // The button's state has to be saved before the next line clears it. An axis is left out because
  // its extra_ holds the sensitivity.
  if (!analogue_) extra_ = state_;
  state_ = 0;
}

// ---------------------------------------------------------------- devices

const InputServices& GetInputServices() { return services; }
void SetInputServices(const InputServices& s) { services = s; }

int InitDirectInput() {
  platform::InputDevices& d = Devices();
  state.hasMouse = state.hasKeyboard = false;
  if (!d.Open()) {
    Log(Channel::kCore, Level::kError, "input: the input devices could not be opened");
    return 0;
  }
  state.opened = true;
  state.hasMouse = d.HasDevice(DeviceKind::kMouse);
  if (!state.hasMouse) {
    // Without the mouse the keyboard set-up is skipped, as it always was.
    Log(Channel::kCore, Level::kError, "input: no mouse device");
    // The result says that the devices could be opened, not that a mouse was found.
    return 1;
  }
  state.hasKeyboard = d.HasDevice(DeviceKind::kKeyboard);
  return 1;
}

void InitJoysticks() {
  platform::InputDevices& d = Devices();
  state.joystickCount = 0;
  int ids = d.JoystickIdCount();
  for (int id = 0; id < ids && state.joystickCount < kMaxJoysticks; ++id) {
    platform::JoystickPosition p;
    // Absent ids are passed over, so the list has no gaps: with ids 0 and 2 present, the joystick
    // numbers are 0 and 1.
    if (!d.ReadJoystick(id, &p)) continue;
    Log(Channel::kCore, Level::kInfo, "input: joystick %d present", id);
    state.joystickIds[state.joystickCount] = id;
    state.joystickPos[state.joystickCount] = p;
    ++state.joystickCount;
  }
  for (int j = 0; j < state.joystickCount; ++j) {
    if (!d.ReadJoystickCaps(state.joystickIds[j])) {
      // Only logged; the joystick stays in the list and usable.
      Log(Channel::kCore, Level::kWarn, "input: joystick %d capabilities could not be read", state.joystickIds[j]);
    }
  }
}

void InitInput() {
  TraceScope scope("InitInput");
  InitDirectInput();
  if (state.hasMouse) {
    state.mouseAxes = Devices().MouseAxisCount();
    state.mouseButtons = Devices().MouseButtonCount();
  }
  InitJoysticks();
  // Runs whichever devices were found, because a binding does not need its device to exist.
  SetDefaultBindings();
}

void AcquireInputDevices() {
  if (state.hasMouse) Devices().Acquire(DeviceKind::kMouse);
  if (state.hasKeyboard) Devices().Acquire(DeviceKind::kKeyboard);
}

void UnacquireInputDevices() {
  if (state.hasMouse) Devices().Unacquire(DeviceKind::kMouse);
  if (state.hasKeyboard) Devices().Unacquire(DeviceKind::kKeyboard);
}

void ShutdownDirectInput() {
  if (!state.opened) return;
  // Has to come before the flags are cleared, since UnacquireInputDevices goes by them.
  UnacquireInputDevices();
  Devices().Close();
  state.opened = false;
  state.hasMouse = state.hasKeyboard = false;
}

// ---------------------------------------------------------------- slots

void SetActionBinding(int slot, InputBinding* binding) {
  if (slot < 0 || slot >= kActionSlotCount) return;
  // Without this test, setting a slot to the binding it already holds could delete that binding
  // before AddRef is reached.
  if (state.slots[slot] == binding) return;
  if (state.slots[slot]) state.slots[slot]->Release();
  state.slots[slot] = nullptr;
  if (binding) {
    binding->AddRef();
    state.slots[slot] = binding;
  }
}

InputBinding* GetActionBinding(int slot) {
  return slot >= 0 && slot < kActionSlotCount ? state.slots[slot] : nullptr;
}

void ClearActionBindings() {
  for (int s = 0; s < kActionSlotCount; ++s) SetActionBinding(s, nullptr);
}

// Sets or empties every slot, so any other bindings in place are released.
void SetDefaultBindings() {
  struct Key {
    int slot;
    int code;
  };
  // None of these codes belongs to a fixed key, which would otherwise lose its action to the
  // binding.
  static const Key kKeys[] = {{0, 18},  {1, 32},  {4, 31},  {5, 33},  {8, 47},  {9, 45},  {11, 42},
                              {12, 57}, {13, 30}, {15, 50}, {16, 34}, {17, 19}, {18, 16}, {19, 44},
                              {20, 58}, {22, 20}, {23, 48}, {25, 28}};
  for (const Key& k : kKeys) SetActionBinding(k.slot, new KeyBinding(k.code));
  // Slots 2 and 3 share the X axis, one for each direction, as slots 6 and 7 share Y at a lower
  // sensitivity.
  SetActionBinding(2, new MouseBinding(platform::kMouseOffsetX, 1, 1, 50));
  SetActionBinding(3, new MouseBinding(platform::kMouseOffsetX, 1, 0, 50));
  SetActionBinding(6, new MouseBinding(platform::kMouseOffsetY, 1, 0, 35));
  SetActionBinding(7, new MouseBinding(platform::kMouseOffsetY, 1, 1, 35));
  SetActionBinding(10, nullptr);
  SetActionBinding(14, new MouseBinding(platform::kMouseOffsetButton0, 0, 1, 0));
  SetActionBinding(21, nullptr);
  SetActionBinding(24, new MouseBinding(platform::kMouseOffsetButton0 + 1, 0, 1, 0));
}

void ResetKeyStates() {
  for (int s = 0; s < kActionSlotCount; ++s) {
    if (s == 20 || s == 21 || s == 24) continue;
    InputBinding* b = state.slots[s];
    // The class test guards the cast; mouse and joystick bindings keep their state.
    if (b && ClassRegistry::IsKindOf(b, kKeyBindingClassId)) static_cast<KeyBinding*>(b)->ResetState();
  }
}

// ---------------------------------------------------------------- poll

void PollInput(PlayerInput* record, int ms) {
  // While the menus have the input, the caller's record is left as it was.
  if (IsInputToMenus() || !record) return;
  TraceScope scope("PollInput");
  state.pollMs = ms > 0 ? ms : 1;
  for (InputBinding* b : state.slots) {
    // Edges last for one poll. Clearing must come before the dispatch, which sets them anew, and
    // it is also where joystick buttons save their previous state.
    if (b) b->ClearEdges();
  }
  // Reset before the dispatch, because the digit keys set it there.
  state.selectionRequest = 0;
  ReadDevices();
  DispatchInputEvents();
  // Taken after the dispatch, as handling an event may open or close the chat line, and before the
  // first query, which depends on it.
  state.bindingsActive = ChatOpen() ? 0 : 1;
  for (int slot = 0; slot < kActionSlotCount; ++slot) {
    InputBinding* b = state.slots[slot];
    if (b && ClassRegistry::IsKindOf(b, kKeyBindingClassId) && b->Query(kQueryPressed)) {
      Log(Channel::kCore, Level::kDebug, "input: key %d pressed for action %d",
          static_cast<KeyBinding*>(b)->Scancode(), slot);
    }
  }
  FillRecord(record);
}

int GetRunLock() { return state.runLock; }
int GetSelectionRequest() { return state.selectionRequest; }
int GetBindingsActive() { return state.bindingsActive; }
int GetPresentJoystickCount() { return state.joystickCount; }
int GetPresentJoystickId(int n) { return n >= 0 && n < state.joystickCount ? state.joystickIds[n] : -1; }
int GetMouseAxisCount() { return state.mouseAxes; }
int GetMouseButtonCount() { return state.mouseButtons; }

void ResetInputForTests() {
  // Must come before the state is replaced, which would overwrite the slots without releasing
  // their references.
  ClearActionBindings();
  state = InputState{};
  services = InputServices{};
}

}  // namespace core
