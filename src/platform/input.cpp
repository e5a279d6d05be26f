// The fake input devices that recorded lists feed, and the process-wide
// devices.
#include "platform/input.h"

#include <atomic>

namespace platform {

namespace {

// Plays keyboard, mouse and joystick input from a recorded list or from direct pushes, with no
// hardware behind it. Play stores the list; each Read first lets Due move the entries whose poll
// number has come into that device's queue, then hands out queued events. A device must be
// acquired before Read gives events, and again after a loss. Joystick entries skip the queues and
// are looked up by ReadJoystick. A process-wide pointer decides whether callers get this built-in
// object or another one.
FakeInput& BuiltinFake() {
  static FakeInput devices;
  return devices;
}

std::atomic<InputDevices*> currentDevices{nullptr};

bool IsMouseEntry(RecordedInput::Type t) {
  return t == RecordedInput::Type::kMouseMove || t == RecordedInput::Type::kMouseWheel ||
         t == RecordedInput::Type::kMouseButton;
}

}  // namespace

bool FakeInput::Acquire(DeviceKind device) {
  // Counts attempts, including those that fail because the device is absent.
  ++acquires_[Index(device)];
  if (!HasDevice(device)) return false;
  acquired_[Index(device)] = true;
  // A successful acquire clears a pending loss but leaves queued events in place.
  lost_[Index(device)] = false;
  return true;
}

void FakeInput::Unacquire(DeviceKind device) { acquired_[Index(device)] = false; }

void FakeInput::Queue(DeviceKind device, uint32_t offset, uint32_t data) {
  std::deque<DeviceEvent>& q = queue_[Index(device)];
  // When the queue is full the new event is dropped and the older ones stay; the flag makes the
  // next successful Read report it.
  if (static_cast<int>(q.size()) >= kDeviceBufferSize) {
    overflow_[Index(device)] = true;
    return;
  }
  DeviceEvent e;
  e.offset = offset;
  e.data = data;
  // One counter serves all queues, so events of different devices can be put in order. It also
  // acts as the time stamp, which keeps runs repeatable.
  e.sequence = ++sequence_;
  e.timeStamp = e.sequence;
  q.push_back(e);
}

void FakeInput::PushKey(int scancode, bool down) {
  Queue(DeviceKind::kKeyboard, static_cast<uint32_t>(scancode), down ? kDeviceDown : 0);
}

void FakeInput::PushMouseMove(int dx, int dy) {
  // An axis that did not move makes no event, so a move of (5, 0) takes one queue slot. A negative
  // step wraps to unsigned: -3 becomes 0xFFFFFFFD.
  if (dx) Queue(DeviceKind::kMouse, kMouseOffsetX, static_cast<uint32_t>(dx));
  if (dy) Queue(DeviceKind::kMouse, kMouseOffsetY, static_cast<uint32_t>(dy));
}

void FakeInput::PushMouseButton(int button, bool down) {
  if (button < 0 || button > 3) return;
  Queue(DeviceKind::kMouse, kMouseOffsetButton0 + static_cast<uint32_t>(button), down ? kDeviceDown : 0);
}

void FakeInput::Play(std::vector<RecordedInput> events) {
  script_ = std::move(events);
  // Positions and read counts restart so poll numbers count from this call. Queued events,
  // acquired states and joystick positions are left as they were.
  scriptPos_[0] = scriptPos_[1] = 0;
  reads_[0] = reads_[1] = 0;
  for (int& r : joystickReads_) r = 0;
}

void FakeInput::Due(DeviceKind device) {
  // Entries are taken in list order; each device walks the list on its own.
  int d = Index(device);
  while (scriptPos_[d] < script_.size()) {
    const RecordedInput& r = script_[scriptPos_[d]];
    bool mine;
    switch (r.type) {
      case RecordedInput::Type::kKey: mine = d == 0; break;
      case RecordedInput::Type::kLoseInput:
      case RecordedInput::Type::kOverflow: mine = r.code == d; break;
      case RecordedInput::Type::kJoystick: mine = false; break;
      default: mine = IsMouseEntry(r.type) && d == 1; break;
    }
    // An entry that is not due yet stops this device's walk, so later entries wait behind it even
    // with a smaller poll number. Entries of other devices are passed over, since each device has
    // its own position.
    if (mine && r.poll > reads_[d]) return;
    ++scriptPos_[d];
    if (!mine) continue;
    switch (r.type) {
      case RecordedInput::Type::kKey: PushKey(r.code, r.value != 0); break;
      case RecordedInput::Type::kMouseMove: PushMouseMove(r.dx, r.dy); break;
      case RecordedInput::Type::kMouseWheel: Queue(DeviceKind::kMouse, kMouseOffsetWheel, static_cast<uint32_t>(r.value)); break;
      case RecordedInput::Type::kMouseButton: PushMouseButton(r.code, r.value != 0); break;
      case RecordedInput::Type::kLoseInput: lost_[d] = true; break;
      case RecordedInput::Type::kOverflow: overflow_[d] = true; break;
      case RecordedInput::Type::kJoystick: break;
    }
  }
}

ReadResult FakeInput::Read(DeviceKind device, DeviceEvent* out, int max, int* count) {
  int d = Index(device);
  *count = 0;
  Due(device);
  // Counted after Due and before the failure test: poll 0 arrives with the first read, poll 2 with
  // the third, and failed reads count too.
  ++reads_[d];
  if (!HasDevice(device) || !acquired_[d]) return ReadResult::kFailed;
  if (lost_[d]) {
    // The loss is reported once; reads then fail until Acquire is called again.
    acquired_[d] = false;
    return ReadResult::kInputLost;
  }
  std::deque<DeviceEvent>& q = queue_[d];
  while (*count < max && !q.empty()) {
    out[(*count)++] = q.front();
    q.pop_front();
  }
  // Events are handed out along with the overflow result, so the caller should use count in this
  // case as well.
  if (overflow_[d]) {
    overflow_[d] = false;
    return ReadResult::kOverflow;
  }
  return ReadResult::kOk;
}

void FakeInput::SetJoysticks(int ids, uint32_t presentMask) {
  // Clamped to 0 to 16, the range of ids SetJoystick accepts. With 2 ids and a mask of binary 10,
  // only joystick 1 answers.
  joystickIds_ = ids < 0 ? 0 : (ids > 16 ? 16 : ids);
  joystickPresent_ = presentMask;
}

void FakeInput::SetJoystick(int id, const JoystickPosition& position) {
  if (id >= 0 && id < 16) joysticks_[id] = position;
}

bool FakeInput::ReadJoystick(int id, JoystickPosition* out) {
  if (id < 0 || id >= joystickIds_ || !(joystickPresent_ & (1u << id))) return false;
  // Recorded positions for this joystick that are due by now.
  for (const RecordedInput& r : script_) {
    // The whole list is scanned on each read and the last due entry wins, also over a position
    // given to SetJoystick. With entries at polls 0 and 3, the first three reads give the first
    // and the fourth gives the second.
    if (r.type == RecordedInput::Type::kJoystick && r.code == id && r.poll <= joystickReads_[id]) {
      joysticks_[id] = r.joystick;
    }
  }
  ++joystickReads_[id];
  *out = joysticks_[id];
  return true;
}

InputDevices& GetInputDevices() {
  // The acquire load pairs with the release store in SetInputDevices, so a thread that sees the
  // pointer also sees the object set up before it. The object is not owned and must outlive its
  // use.
  InputDevices* d = currentDevices.load(std::memory_order_acquire);
  return d ? *d : BuiltinFake();
}

void SetInputDevices(InputDevices* devices) { currentDevices.store(devices, std::memory_order_release); }

}  // namespace platform
