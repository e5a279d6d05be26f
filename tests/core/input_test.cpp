// The action bindings over recorded device input: the default table, key,
// mouse and joystick bindings and their edges, the record the poll fills,
// shared bindings, the chat line, the fixed keys and device failures.
#include <algorithm>
#include <gtest/gtest.h>

#include <vector>

#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/input.h"
#include "platform/input.h"

namespace {

using platform::RecordedInput;

// Calls of the services, in order.
std::vector<std::string> calls;
// The service lambdas in SetUp capture nothing, so the state they read or change lives in these
// globals. SetUp restores them, otherwise one test would see what another left.
int chatOpen = 0;
int displayMode = 3;
int settings[2] = {0, 0};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetAppStateForTests();
    // While this switch is on, PollInput reads nothing and leaves the record alone, so it has to
    // be off for the other tests to see any input.
    core::SetSwitch(core::kSwitchInputToMenus, 0);
    core::ResetInputForTests();
    calls.clear();
    chatOpen = 0;
    displayMode = 3;
    settings[0] = settings[1] = 0;
    // The fake devices and the services are both installed before InitInput runs. Tests that
    // change which devices exist have to shut down, reset and initialise again for the change to
    // count.
    platform::SetInputDevices(&fake_);
    core::InputServices s;
    s.openMenu = [] { calls.push_back("menu"); };
    s.zoomRadarIn = [] { calls.push_back("radar in"); };
    s.zoomRadarOut = [] { calls.push_back("radar out"); };
    // The code goes into the recorded text, so one list shows both which key arrived and its order
    // among the other service calls.
    s.chatLineKey = [](int code) { calls.push_back("chat key " + std::to_string(code)); };
    s.isChatLineOpen = [] { return chatOpen; };
    s.openChatLine = [] { calls.push_back("open chat"); };
    s.submitChatLine = [] { calls.push_back("submit chat"); };
    s.getDisplayMode = [] { return displayMode; };
    // With eight modes the valid numbers are 0 to 7, the limits that the view size checks rely on.
    s.displayModeCount = [] { return 8; };
    s.setDisplayMode = [](int mode) { displayMode = mode; };
    s.requestScreenshot = [] { calls.push_back("screenshot"); };
    s.flipOverlayImage = [] { calls.push_back("overlay image"); };
    // The mask keeps the index inside the two-element array for any setting number.
    s.inputSetting = [](int which) { return settings[which & 1]; };
    core::SetInputServices(s);
    core::InitInput();
  }
  void TearDown() override {
    core::ShutdownDirectInput();
    core::ResetInputForTests();
    // The fake is a member of the fixture and dies with it, so the global pointer to it is cleared
    // here, after the shutdown that may still need the devices.
    platform::SetInputDevices(nullptr);
    core::ResetAppStateForTests();
  }

  // Each call is a whole poll that takes the waiting events and ends the edges of the poll before.
  // Even a call whose result is dropped therefore moves a test one step on. The milliseconds are
  // the span over which mouse movement is turned into a rate.
  core::PlayerInput Poll(int ms = 20) {
    core::PlayerInput r;
    core::PollInput(&r, ms);
    return r;
  }

  platform::FakeInput fake_;
};

TEST_F(InputTest, DefaultTableHoldsTheDocumentedBindings) {
  struct Case {
    int slot;
    int classId;  // 0: empty
    int code;     // key scan code or mouse source
  };
  const Case cases[] = {
      {0, core::kKeyBindingClassId, 18},   {1, core::kKeyBindingClassId, 32},   {2, core::kMouseBindingClassId, 0},
      {3, core::kMouseBindingClassId, 0},  {4, core::kKeyBindingClassId, 31},   {5, core::kKeyBindingClassId, 33},
      {6, core::kMouseBindingClassId, 4},  {7, core::kMouseBindingClassId, 4},  {8, core::kKeyBindingClassId, 47},
      {9, core::kKeyBindingClassId, 45},   {10, 0, 0},                          {11, core::kKeyBindingClassId, 42},
      {12, core::kKeyBindingClassId, 57},  {13, core::kKeyBindingClassId, 30},  {14, core::kMouseBindingClassId, 12},
      {15, core::kKeyBindingClassId, 50},  {16, core::kKeyBindingClassId, 34},  {17, core::kKeyBindingClassId, 19},
      {18, core::kKeyBindingClassId, 16},  {19, core::kKeyBindingClassId, 44},  {20, core::kKeyBindingClassId, 58},
      {21, 0, 0},                          {22, core::kKeyBindingClassId, 20},  {23, core::kKeyBindingClassId, 48},
      {24, core::kMouseBindingClassId, 13}, {25, core::kKeyBindingClassId, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    core::InputBinding* b = core::GetActionBinding(c.slot);
    if (!c.classId) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(b, nullptr);
    // The exact class is checked before the casts below, which do no check of their own.
    EXPECT_TRUE(core::ClassRegistry::IsExactly(b, c.classId));
    // The slot holds the only reference to its binding.
    EXPECT_EQ(b->RefCount(), 1);
    if (c.classId == core::kKeyBindingClassId) {
      EXPECT_EQ(static_cast<core::KeyBinding*>(b)->Scancode(), c.code);
    }
    if (c.classId == core::kMouseBindingClassId) {
      auto* m = static_cast<core::MouseBinding*>(b);
      EXPECT_EQ(m->Source(), static_cast<uint32_t>(c.code));
      // Sources below 12 are movement and report as analogue; 12 and 13 are buttons.
      EXPECT_EQ(m->IsAnalogue(), c.code < 12 ? 1 : 0);
    }
  }
  // Slots 2 and 3 share source 0, as 6 and 7 share source 4, so the direction is what tells the
  // two halves of one movement apart.
  EXPECT_EQ(static_cast<core::MouseBinding*>(core::GetActionBinding(2))->Direction(), 1);
  EXPECT_EQ(static_cast<core::MouseBinding*>(core::GetActionBinding(6))->Sensitivity(), 35);
  EXPECT_EQ(static_cast<core::MouseBinding*>(core::GetActionBinding(14))->Sensitivity(), 0);
}

TEST_F(InputTest, RecordedKeysDriveFlagsAxesAndEdgesForOnePoll) {
  // The first number of each event is the poll that delivers it, counted from 0. Key 18 drives
  // slot 0 and key 19 drives slot 17.
  fake_.Play({
      RecordedInput::Key(0, 18, true),  // forward down
      RecordedInput::Key(1, 19, true),  // use down
      RecordedInput::Key(2, 18, false),  // forward up
      RecordedInput::Key(2, 19, false),
  });
  core::PlayerInput r = Poll();
  EXPECT_EQ(r.flags[0], 1);
  // A key has no partial travel, so holding it gives the full axis value.
  EXPECT_EQ(r.axes[0], 65535);
  EXPECT_EQ(r.flags[8], 1) << "moving sets flags 8 and 9";
  EXPECT_EQ(r.flags[9], 1);
  EXPECT_EQ(r.flags[17], 0);
  r = Poll();
  EXPECT_EQ(r.flags[0], 1) << "still held";
  EXPECT_EQ(r.flags[17], 1) << "pressed this poll";
  r = Poll();
  EXPECT_EQ(r.flags[0], 0);
  EXPECT_EQ(r.flags[17], 0) << "a pressed edge lives one poll";
  EXPECT_EQ(r.flags[8], 0);
}

TEST_F(InputTest, EmptyDevicesAndSlotsGiveAQuietRecord) {
  fake_.SetDevices(false, false);
  core::ShutdownDirectInput();
  core::ResetInputForTests();
  core::InitInput();
  // Slot 0 is emptied as well, so the poll meets an unbound slot along with the missing devices.
  core::SetActionBinding(0, nullptr);
  core::PlayerInput r = Poll();
  for (int f = 0; f < core::kInputFlagCount; ++f) EXPECT_EQ(r.flags[f], 0) << f;
  for (int a = 0; a < core::kInputAxisCount; ++a) EXPECT_EQ(r.axes[a], 0) << a;
  EXPECT_EQ(r.selection, 0);
}

TEST_F(InputTest, MouseMovementReachesOnlyTheBindingOfItsDirection) {
  fake_.PushMouseMove(-5, 0);
  core::PlayerInput r = Poll(20);
  // The axis value is counts times sensitivity times scale, divided by the length of the poll.
  // Five counts in 20 ms is a rate of 0.25 a millisecond, so the same movement in a shorter poll
  // gives a larger value.
  const int expected = static_cast<int>(5.0 * 50 * core::kMouseScale / 20);
  EXPECT_EQ(r.axes[2], expected) << "turn left";
  EXPECT_EQ(r.axes[3], 0);
  EXPECT_EQ(r.flags[2], 1);
  // Toward the user (+y) is slot 6; a large movement caps at 65535.
  fake_.PushMouseMove(0, 100000);
  r = Poll(1);
  EXPECT_EQ(r.axes[6], 65535);
  EXPECT_EQ(r.axes[7], 0);
  // Movement is gathered per poll, not kept.
  r = Poll(20);
  EXPECT_EQ(r.axes[2], 0);
  EXPECT_EQ(r.axes[6], 0);
  // At the default sensitivity a mouse moving one count a millisecond turns
  // as fast as a held key; a fifth of that, a fifth as fast.
  fake_.PushMouseMove(20, 0);
  r = Poll(20);
  // Twenty counts in 20 ms is one a millisecond. The bound sits a little under 65535 to leave room
  // for the scale and the cut to an integer.
  EXPECT_GE(r.axes[3], 65500);
  fake_.PushMouseMove(4, 0);
  r = Poll(20);
  EXPECT_NEAR(r.axes[3], 65535 / 5, 100);
}

TEST_F(InputTest, MouseButtonEdgesFireOncePerClick) {
  fake_.PushMouseButton(0, true);
  core::PlayerInput r = Poll();
  EXPECT_EQ(r.flags[13], 1);
  EXPECT_EQ(r.flags[14], 0);
  // Both flags come from slot 14: 13 while the button is held and 14 when it is released. The
  // press edge is asked of the binding itself, and the answer holds until the next poll.
  EXPECT_EQ(core::GetActionBinding(14)->Query(core::kQueryPressed), 1);
  r = Poll();
  EXPECT_EQ(r.flags[13], 1);
  EXPECT_EQ(core::GetActionBinding(14)->Query(core::kQueryPressed), 0) << "held, not pressed again";
  fake_.PushMouseButton(0, false);
  r = Poll();
  EXPECT_EQ(r.flags[13], 0);
  EXPECT_EQ(r.flags[14], 1) << "fire released";
  r = Poll();
  EXPECT_EQ(r.flags[14], 0);
  // A press and release within one poll shows both edges, not held.
  fake_.PushMouseButton(0, true);
  fake_.PushMouseButton(0, false);
  r = Poll();
  // Held is the state after the last event of the poll, while the edges are gathered over all of
  // its events. A quick click is therefore seen only through the edges.
  EXPECT_EQ(r.flags[13], 0);
  EXPECT_EQ(r.flags[14], 1);
  EXPECT_EQ(core::GetActionBinding(14)->Query(core::kQueryPressed), 1);
}

TEST_F(InputTest, TurnBecomesStrafeWhileSlot21IsHeld) {
  // Slot 21 is empty in the default table, so the test supplies a key for it.
  core::SetActionBinding(21, new core::KeyBinding(56));
  fake_.PushKey(56, true);
  fake_.PushMouseMove(-4, 0);
  core::PlayerInput r = Poll(20);
  // Only the turn flag is cleared. The turn axis keeps its value and the strafe axis receives the
  // same amount, so a reader of axis 2 has to look at flag 2 as well.
  EXPECT_EQ(r.flags[2], 0);
  EXPECT_EQ(r.flags[4], 1);
  EXPECT_EQ(r.axes[4], r.axes[2]);
  EXPECT_GT(r.axes[4], 0);
  // With a strafe key as well, the sum caps at 65535.
  fake_.PushKey(31, true);
  fake_.PushMouseMove(-4, 0);
  r = Poll(20);
  EXPECT_EQ(r.axes[4], 65535);
}

TEST_F(InputTest, JoystickAxesHaveADeadZoneAndButtonsOneEdge) {
  // Bindings count only the joysticks that are present, so device id 2 becomes number 0 in the
  // bindings below, while the fake is still addressed by id 2.
  fake_.SetJoysticks(3, 0b100);  // only id 2 is plugged in
  core::ShutdownDirectInput();
  core::ResetInputForTests();
  core::InitInput();
  ASSERT_EQ(core::GetPresentJoystickCount(), 1);
  // The second argument selects an axis (1) or a button (0), and the third is then the axis offset
  // or the button mask. For an axis the last argument picks the side: 1 answers below the centre
  // and 0 above it.
  auto* axis = new core::JoystickBinding(0, 1, core::kJoystickOffsetX, 1);
  auto* positive = new core::JoystickBinding(0, 1, core::kJoystickOffsetX, 0);
  auto* button = new core::JoystickBinding(0, 0, 0x4, 0);
  core::SetActionBinding(2, axis);
  core::SetActionBinding(3, positive);
  core::SetActionBinding(20, button);
  struct Case {
    uint32_t x;
    int left;
    int right;
  };
  // The centre is 32768 and a distance of up to 2000 either way reads as 0. Beyond that the values
  // are twice the distance less 2000: 30767 is 2001 away and gives 4002 - 2000 = 2002. The lower
  // side reaches one count further, hence 63536 against 63534 at the ends.
  const Case cases[] = {
      {30767, 2002, 0}, {30768, 0, 0}, {32768, 0, 0}, {34768, 0, 0}, {34769, 0, 2002}, {0, 63536, 0}, {65535, 0, 63534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    platform::JoystickPosition p;
    p.axes[0] = c.x;
    // A joystick position is a state that stays until it is set again, unlike the pushed key and
    // mouse events, which a poll uses up.
    fake_.SetJoystick(2, p);
    core::PlayerInput r = Poll();
    EXPECT_EQ(r.axes[2], c.left);
    EXPECT_EQ(r.axes[3], c.right);
  }
  // Holding the run-lock button flips the lock once.
  platform::JoystickPosition held;
  held.buttons = 0x4;
  fake_.SetJoystick(2, held);
  int before = core::GetRunLock();
  for (int i = 0; i < 5; ++i) Poll();
  EXPECT_EQ(core::GetRunLock(), !before);
  fake_.SetJoystick(2, platform::JoystickPosition{});
  // This poll also lets the binding see the button up, without which the next press would be no
  // new edge. Slot 10 is empty by default, so flag 10 comes from the lock here.
  EXPECT_EQ(Poll().flags[10], 1) << "the lock keeps running on";
  fake_.SetJoystick(2, held);
  Poll();
  EXPECT_EQ(core::GetRunLock(), before);
}

TEST_F(InputTest, AJoystickNumberPastTheListReadsNothing) {
  fake_.SetJoysticks(1, 0b1);
  core::ShutdownDirectInput();
  core::ResetInputForTests();
  core::InitInput();
  // Number 7 is past the single joystick present. It must read as not pressed and not fall back to
  // joystick 0, whose button 0x1 is down.
  auto* far = new core::JoystickBinding(7, 0, 0x1, 0);
  core::SetActionBinding(8, far);
  platform::JoystickPosition p;
  p.buttons = 0x1;
  fake_.SetJoystick(0, p);
  EXPECT_EQ(Poll().flags[8], 0);
}

TEST_F(InputTest, ASharedKeyDrivesBothSlotsAndIsNotAFixedKey) {
  auto* shared = new core::KeyBinding(52);  // full stop: a fixed key otherwise
  core::SetActionBinding(8, shared);
  core::SetActionBinding(9, shared);
  // The count equals the number of slots that hold the binding; creating it adds none.
  EXPECT_EQ(shared->RefCount(), 2);
  fake_.PushKey(52, true);
  core::PlayerInput r = Poll();
  EXPECT_EQ(r.flags[8], 1);
  EXPECT_EQ(r.flags[9], 1);
  EXPECT_TRUE(calls.empty()) << "the radar was not zoomed";
  core::SetActionBinding(8, nullptr);
  EXPECT_EQ(shared->RefCount(), 1);
  // The count is already 1, so releasing the old binding before taking the new reference would
  // bring it to 0 while it is still wanted.
  core::SetActionBinding(9, shared);  // the same binding again changes nothing
  EXPECT_EQ(shared->RefCount(), 1);
}

TEST_F(InputTest, ChatLineSilencesKeysButNotTheMouseOrItsOwnKey) {
  chatOpen = 1;
  fake_.PushKey(18, true);   // forward
  fake_.PushKey(1, true);    // Esc: fixed, but not while chatting
  fake_.PushKey(28, true);   // Enter: slot 25
  fake_.PushMouseButton(0, true);
  core::PlayerInput r = Poll();
  EXPECT_EQ(r.flags[0], 0);
  EXPECT_EQ(r.flags[13], 1);
  // Each key goes to the chat line in order of arrival, and Enter is passed on before slot 25
  // submits the line. Esc appears only as a chat key, with no menu call.
  const std::vector<std::string> expected = {"chat key 18", "chat key 1", "chat key 28", "submit chat"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(core::GetBindingsActive(), 1);
  // Closed again, the held key counts.
  chatOpen = 0;
  calls.clear();
  // No new event arrives for key 18. Its down state was followed while the chat line was open and
  // only kept out of the record.
  r = Poll();
  EXPECT_EQ(r.flags[0], 1);
  // Key 28 is still down from before, so it has to go up first to give a new down edge. With the
  // line closed, the same slot opens it instead of submitting.
  fake_.PushKey(28, false);
  fake_.PushKey(28, true);
  Poll();
  EXPECT_EQ(calls, std::vector<std::string>{"open chat"});
}

TEST_F(InputTest, FixedKeysActOnTheirDownEdge) {
  struct Case {
    int code;
    const char* call;
  };
  const Case cases[] = {{1, "menu"}, {46, "overlay image"}, {51, "radar out"}, {52, "radar in"}, {183, "screenshot"}};
  for (const Case& c : cases) {
    calls.clear();
    fake_.PushKey(c.code, true);
    // The release arrives in the same poll, which shows that the action hangs on the down edge and
    // not on the key still being held.
    fake_.PushKey(c.code, false);
    Poll();
    EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.code;
  }
  // Digits select; 0 is the tenth.
  fake_.PushKey(4, true);
  // The selection is the scan code less one: code 4 gives 3 and code 11 gives 10.
  EXPECT_EQ(Poll().selection, 3);
  fake_.PushKey(11, true);
  EXPECT_EQ(Poll().selection, 10);
  EXPECT_EQ(Poll().selection, 0) << "a request lasts one poll";
  // View sizes step within the modes.
  displayMode = 0;
  // Key 12 steps down and key 13 steps up. Both stop at the ends, 0 and 7, with no wrap to the
  // other side.
  fake_.PushKey(12, true);
  Poll();
  EXPECT_EQ(displayMode, 0);
  fake_.PushKey(13, true);
  Poll();
  EXPECT_EQ(displayMode, 1);
  displayMode = 7;
  fake_.PushKey(13, true);
  Poll();
  EXPECT_EQ(displayMode, 7);
}

TEST_F(InputTest, NextWeaponWinsOverPreviousInOnePoll) {
  fake_.PushKey(20, true);
  fake_.PushKey(48, true);
  // Slot 22 (key 20) asks for 101 and slot 23 (key 48) for 100, and both have a down edge in this
  // poll.
  EXPECT_EQ(Poll().selection, 101);
  fake_.PushKey(48, false);
  fake_.PushKey(48, true);
  // Key 20 is still held but has no new edge, so it no longer hides the request of key 48.
  EXPECT_EQ(Poll().selection, 100);
}

TEST_F(InputTest, ResetKeyStatesSparesSlots20And21And24) {
  core::SetActionBinding(21, new core::KeyBinding(56));
  fake_.PushKey(18, true);
  fake_.PushKey(58, true);
  fake_.PushKey(56, true);
  // The pushed keys reach the bindings only in a poll, so without this one there would be no held
  // state to reset or spare.
  Poll();
  core::ResetKeyStates();
  EXPECT_EQ(static_cast<core::KeyBinding*>(core::GetActionBinding(0))->Held(), 0);
  EXPECT_EQ(static_cast<core::KeyBinding*>(core::GetActionBinding(20))->Held(), 1);
  EXPECT_EQ(static_cast<core::KeyBinding*>(core::GetActionBinding(21))->Held(), 1);
}

TEST_F(InputTest, SettingsGiveFlags20And21AndTheRightButtonSuppresses21) {
  settings[0] = 1;
  settings[1] = 1;
  core::PlayerInput r = Poll();
  // Flags 20 and 21 follow the two settings and not the slots with the same numbers. Flag and slot
  // numbers do not match everywhere in the record.
  EXPECT_EQ(r.flags[20], 1);
  EXPECT_EQ(r.flags[21], 1);
  fake_.PushMouseButton(1, true);
  r = Poll();
  EXPECT_EQ(r.flags[21], 0);
}

TEST_F(InputTest, DeviceFailuresDropThatPollsEvents) {
  // Lost input: acquired again, no events this poll; the key comes later.
  fake_.Play({RecordedInput::LoseInput(0, 0), RecordedInput::Key(0, 18, true), RecordedInput::Key(1, 32, true)});
  // The count is taken first because initialisation may have acquired the keyboard already; only
  // the one extra acquire matters.
  int before = fake_.AcquireCount(platform::DeviceKind::kKeyboard);
  core::PlayerInput r = Poll();
  EXPECT_EQ(r.flags[0], 0);
  EXPECT_EQ(fake_.AcquireCount(platform::DeviceKind::kKeyboard), before + 1);
  r = Poll();
  EXPECT_EQ(r.flags[0], 1) << "the buffer survived the loss";
  EXPECT_EQ(r.flags[1], 1);
  // A keyboard overflow drops the poll's keys; a mouse overflow keeps them.
  for (int i = 0; i < platform::kDeviceBufferSize + 2; ++i) fake_.PushKey(45, (i & 1) == 0);
  r = Poll();
  EXPECT_EQ(core::GetActionBinding(9)->Query(core::kQueryPressed), 0);
  EXPECT_EQ(core::GetActionBinding(9)->Query(core::kQueryReleased), 0);
  for (int i = 0; i < platform::kDeviceBufferSize + 2; ++i) fake_.PushMouseMove(-1, 0);
  r = Poll(20);
  // The movement is 32 counts in 20 ms, or 1.6 a millisecond. One a millisecond already gives
  // about full scale, so the cap decides the expected value.
  EXPECT_EQ(r.axes[2], std::min(65535, static_cast<int>(32.0 * 50 * core::kMouseScale / 20)));
}

TEST_F(InputTest, NothingIsReadWhileTheMenusHaveTheInput) {
  core::SetSwitch(core::kSwitchInputToMenus, 1);
  fake_.PushKey(18, true);
  core::PlayerInput r;
  // The record is filled beforehand, and PollInput is called directly, because Poll would start
  // from a fresh record. The 7 shows that the record is left as it was and not cleared, so a
  // caller keeps its old values while the menus have the input.
  r.flags[3] = 7;
  core::PollInput(&r, 20);
  EXPECT_EQ(r.flags[3], 7);
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  EXPECT_EQ(Poll().flags[0], 1) << "the key waited in the device";
}

TEST(PlayerInputPack, RoundTripsFlagsSelectionAndAxes) {
  core::PlayerInput r;
  r.flags[0] = 1;
  r.flags[21] = 1;
  r.selection = 101;
  r.axes[0] = 65535;
  r.axes[7] = 0x1234;
  uint8_t b[core::kPackedInputBytes];
  r.Pack(b);
  EXPECT_EQ(b[0], 1);
  // Flags are packed eight to a byte, lowest bit first: flag 21 is bit 5 of byte 2, which is 0x20.
  EXPECT_EQ(b[2], 0x20);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[4], 101);
  EXPECT_EQ(b[6], 0xFF);
  // Axes take two bytes each from byte 6 on, low byte first, so axis 7 starts at 6 + 2 * 7 = 20.
  EXPECT_EQ(b[20], 0x34);
  EXPECT_EQ(b[21], 0x12);
  core::PlayerInput back = core::PlayerInput::Unpack(b);
  EXPECT_EQ(back.flags[21], 1);
  EXPECT_EQ(back.flags[1], 0);
  EXPECT_EQ(back.selection, 101);
  EXPECT_EQ(back.axes[7], 0x1234);
}

}  // namespace
