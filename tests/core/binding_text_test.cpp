// Binding texts: names of slots' bindings, the sources offered, binding
// from a chosen source with sharing, the binding line (a table of bad
// lines), the bindings file and the settings copy round trips with shared
// bindings, and the key capture that keeps Esc, minus, equals and the
// function keys to the controls screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/binding_text.h"
#include "core/input.h"
#include "core/memory_fs_fixture.h"
#include "platform/input.h"
#include "platform/settings_store.h"
#include "test_dir.h"

namespace {

// Binds sources to the slots of the global action-binding table, then reads the slots back as
// names, as lines or as pointers, where equal pointers mean one shared, counted binding. The
// devices are a fake that must be installed before InitInput, and the bindings files live in a
// memory file system. The capture test follows key presses from the fake through the poster and
// the capture handler; these two vectors collect what arrives, and are globals because those
// lambdas capture nothing.
std::vector<std::string> gCaptured;
std::vector<int> gPosted;

class BindingTextTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetAppStateForTests();
    core::ResetInputForTests();
    // SourcesOfferedInOrder counts on these numbers: two joysticks, each with four buttons and two
    // axes.
    fake_.SetJoysticks(2, 3);
    fake_.SetJoystickCaps(4, 2);
    platform::SetInputDevices(&fake_);
    core::InitInput();
    // Empties whatever InitInput left bound, so that a slot the test does not bind reads as
    // unbound.
    for (int s = 0; s < core::kBindingSlots; ++s) core::SetActionBinding(s, nullptr);
    gCaptured.clear();
    gPosted.clear();
  }
  void TearDown() override {
    core::EndKeyCapture();
    core::SetCapturedKeyPoster(nullptr);
    core::SetControlCaptureHandler(nullptr);
    core::ShutdownDirectInput();
    core::ResetInputForTests();
    // The global pointer must not outlive fake_, which dies with the test object. It is cleared
    // after ShutdownDirectInput, which may still need the devices.
    platform::SetInputDevices(nullptr);
    MemoryFsTest::TearDown();
  }
  // The slot's binding as text, so that bindings can be compared by value after a save and load
  // has replaced the objects.
  static std::string Line(int slot) {
    char buffer[64];
    core::FormatBinding(slot, buffer, sizeof buffer);
    return buffer;
  }
  platform::FakeInput fake_;
};

TEST_F(BindingTextTest, KeyTablesNameAndTypeTheirKeys) {
  EXPECT_STREQ(core::GetKeyDisplayName(16), "Q");
  EXPECT_STREQ(core::GetKeyTypedText(16), "Q");
  // 71 and 82 are keypad keys; they type their digits.
  EXPECT_STREQ(core::GetKeyTypedText(71), "7");
  EXPECT_STREQ(core::GetKeyTypedText(82), "0");
  EXPECT_STREQ(core::GetKeyTypedText(57), " ");
  EXPECT_STREQ(core::GetKeyTypedText(53), "/");
  EXPECT_STRNE(core::GetKeyDisplayName(53), "/");
  // 1 is Esc, 12 minus, 13 equals, and 59 to 68, 87 and 88 are F1 to F12. Having no display name
  // goes with their staying with the controls screen during a capture.
  for (int sc : {0, 1, 12, 13, 59, 68, 87, 88, 255}) EXPECT_EQ(core::GetKeyDisplayName(sc), nullptr) << sc;
  EXPECT_NE(core::GetKeyDisplayName(200), nullptr);
  // Scancodes of 128 and up type nothing.
  for (int sc : {128, 156, 200, 255, 256, -1}) EXPECT_EQ(core::GetKeyTypedText(sc), nullptr) << sc;
}

TEST_F(BindingTextTest, NamesOfBindings) {
  // The arguments are slot, kind (0 key, 1 mouse, 2 joystick), device, index within the device,
  // and sensitivity, which counts for analogue sources.
  core::BindFromEvent(0, 0, 0, 30, 0);
  core::BindFromEvent(1, 0, 0, 200, 0);  // a key above 127 shows no name
  core::BindFromEvent(2, 1, 0, 5, 40);
  core::BindFromEvent(3, 2, 1, 33, 70);
  // Made directly because BindFromEvent turns away a mouse index outside its table, and this name
  // is for a mouse binding that matches no entry there.
  core::SetActionBinding(4, new core::MouseBinding(99, 1, 0, 50));
  EXPECT_STREQ(core::GetBindingName(0), "A");
  EXPECT_STREQ(core::GetBindingName(1), core::kNamelessKeyText);
  EXPECT_STREQ(core::GetBindingName(2), core::GetMouseSource(5).name);
  // The prefix is J and the device number, so the same button or axis on two joysticks can be told
  // apart.
  EXPECT_EQ(std::string(core::GetBindingName(3)), std::string("J1 ") + core::GetJoystickSource(33).name);
  EXPECT_STREQ(core::GetBindingName(4), core::kUnmatchedMouseText);
  EXPECT_STREQ(core::GetBindingName(5), core::kUnboundText);
  EXPECT_STREQ(core::GetBindingName(26), core::kUnboundText);
  EXPECT_EQ(core::IsAnalogBinding(2), 1);
  EXPECT_EQ(core::IsAnalogBinding(0), 0);
  EXPECT_EQ(core::GetBindingSensitivity(2), 40);
  EXPECT_EQ(core::GetBindingSensitivity(3), 70);
  core::SetBindingSensitivity(3, 12);
  EXPECT_EQ(core::GetBindingSensitivity(3), 12);
  core::SetBindingSensitivity(0, 12);  // not analogue: unchanged
  EXPECT_EQ(core::GetBindingSensitivity(0), 0);
}

TEST_F(BindingTextTest, EqualBindingsAreSharedAndOthersMadeAnew) {
  core::BindFromEvent(0, 0, 0, 30, 0);
  core::BindFromEvent(5, 0, 0, 30, 0);
  ASSERT_EQ(core::GetActionBinding(0), core::GetActionBinding(5));
  EXPECT_EQ(core::GetActionBinding(0)->RefCount(), 2);
  // Emptying one slot gives up one reference; the binding lives on through slot 5, with the count
  // going from 2 to 1.
  core::SetActionBinding(0, nullptr);
  ASSERT_NE(core::GetActionBinding(5), nullptr);
  EXPECT_EQ(core::GetActionBinding(5)->RefCount(), 1);
  // Button 3 of joystick 1 while button 3 of joystick 0 is bound.
  core::BindFromEvent(1, 2, 0, 3, 0);
  // Kind and index match slot 1 and the joystick differs, so a search for an equal binding has to
  // compare the device too, or both slots would answer to joystick 0.
  core::BindFromEvent(2, 2, 1, 3, 0);
  EXPECT_NE(core::GetActionBinding(1), core::GetActionBinding(2));
  core::BindFromEvent(3, 2, 1, 3, 0);
  EXPECT_EQ(core::GetActionBinding(2), core::GetActionBinding(3));
  // Out of the tables: nothing.
  core::BindFromEvent(6, 1, 0, 10, 0);
  core::BindFromEvent(6, 2, 0, 45, 0);
  core::BindFromEvent(6, 3, 0, 0, 0);
  core::BindFromEvent(26, 0, 0, 30, 0);
  // SetUp left slot 6 empty, so a null here shows that mouse index 10, joystick index 45 and kind
  // 3 each bound nothing.
  EXPECT_EQ(core::GetActionBinding(6), nullptr);
}

TEST_F(BindingTextTest, SourcesOfferedInOrder) {
  std::vector<std::string> seen;
  // Flattens each offered source to "kind/device/index text". The list under test travels through
  // the context pointer, as the lambda captures nothing.
  auto record = [](void* context, int kind, int device, int index, const char* text) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(kind) + "/" + std::to_string(device) +
                                                               "/" + std::to_string(index) + " " + text);
  };
  core::EnumerateInputSources(1, record, &seen);
  // Four mouse buttons, then four buttons of each of the two joysticks.
  ASSERT_EQ(seen.size(), 12u);
  EXPECT_EQ(seen[0], "1/0/0 Mouse 1");
  EXPECT_EQ(seen[4].substr(0, 9), "2/0/0 J0 ");
  EXPECT_EQ(seen[8].substr(0, 9), "2/1/0 J1 ");
  seen.clear();
  core::EnumerateInputSources(2, record, &seen);
  // Three mouse axes both ways, then two axes both ways per joystick.
  ASSERT_EQ(seen.size(), 6u + 8u);
  EXPECT_EQ(seen[0].substr(0, 6), "1/0/4 ");
  EXPECT_EQ(seen[6].substr(0, 7), "2/0/32 ");
  // Mouse axes take indices 4 to 9 and each joystick's start at 32. Entry 13 is the last: six for
  // the mouse, four for joystick 0, then 32 to 35 of joystick 1.
  EXPECT_EQ(seen[13].substr(0, 7), "2/1/35 ");
  seen.clear();
  core::EnumerateInputSources(4, record, &seen);
  ASSERT_EQ(seen.size(), 2u);
  // These two entries stand for no usable source: as binding lines, key -1 and kind -1 are both
  // refused in BadLinesLeaveTheSlotAlone.
  EXPECT_EQ(seen[0].substr(0, 7), "0/0/-1 ");
  EXPECT_EQ(seen[1].substr(0, 7), "-1/0/0 ");
}

TEST_F(BindingTextTest, BadLinesLeaveTheSlotAlone) {
  // A line holds kind, device, index and sensitivity in decimal. 2147483648 is one more than a
  // signed 32-bit number can hold, and must be refused rather than wrap to a negative device.
  struct Case {
    const char* name;
    const char* line;
    bool binds;
  } cases[] = {
      {"a key", "0 0 30 0", true},
      {"a mouse axis", "1 0 4 50\n", true},
      {"a joystick axis", "2 1 32 20", true},
      {"an absent joystick binds, inert", "2 9 0 0", true},
      {"no key", "0 0 -1 0", false},
      {"three numbers", "0 0 30", false},
      {"words", "zero 0 30 0", false},
      {"empty", "", false},
      {"the empty-slot line", core::kEmptySlotLine, false},
      {"mouse index 10", "1 0 10 0", false},
      {"joystick index 45", "2 0 45 0", false},
      {"negative joystick", "2 -1 0 0", false},
      {"scancode 256", "0 0 256 0", false},
      {"kind 3", "3 0 0 0", false},
      {"kind -1", "-1 0 0 0", false},
      {"overflow", "0 0 99999999999 0", false},
      {"just past 32 bits", "2 2147483648 0 0", false},
  };
  for (const Case& c : cases) {
    // Key 44 appears in none of the lines. If one named it, sharing could hand back this same
    // object, and a line that binds would look like one that was refused.
    core::SetActionBinding(7, new core::KeyBinding(44));
    core::InputBinding* before = core::GetActionBinding(7);
    core::ParseBindingLine(7, c.line);
    EXPECT_EQ(core::GetActionBinding(7) != before, c.binds) << c.name;
  }
  // Slots outside the table and a null line must be ignored without touching memory; slot 3 then
  // still reads empty.
  core::ParseBindingLine(26, "0 0 30 0");
  core::ParseBindingLine(-1, "0 0 30 0");
  core::ParseBindingLine(3, nullptr);
  EXPECT_EQ(core::GetActionBinding(3), nullptr);
}

TEST_F(BindingTextTest, FileRoundTripKeepsSharedBindings) {
  core::BindFromEvent(0, 0, 0, 30, 0);
  core::BindFromEvent(4, 0, 0, 30, 0);
  core::BindFromEvent(1, 1, 0, 6, 35);
  core::BindFromEvent(2, 2, 1, 34, 80);
  // Button 5 is beyond the four the fake joystick has. A binding is checked against the source
  // table, not the attached hardware, so it must survive the round trip as well.
  core::BindFromEvent(3, 2, 0, 5, 0);
  std::vector<std::string> lines;
  for (int s = 0; s < core::kBindingSlots; ++s) lines.push_back(Line(s));
  core::SaveBindingsFile("mine");
  // With the table emptied, whatever matches below can have come from the file alone.
  for (int s = 0; s < core::kBindingSlots; ++s) core::SetActionBinding(s, nullptr);
  core::LoadBindingsFile("mine");
  for (int s = 0; s < core::kBindingSlots; ++s) EXPECT_EQ(Line(s), lines[s]) << s;
  // The slots are compared as pointers, since equal text would also come from two separate
  // bindings; loading has to join slots 0 and 4 again.
  EXPECT_EQ(core::GetActionBinding(0), core::GetActionBinding(4));
  EXPECT_EQ(core::GetActionBinding(0)->RefCount(), 2);
  EXPECT_EQ(core::GetBindingSensitivity(2), 80);
}

TEST_F(BindingTextTest, TheSampleBindingsFileHoldsTheDefaults) {
  std::ifstream in(std::string(GAME_SAMPLE_DIR) + "/default.bnd", std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // LoadBindingsFile reads from the memory file system, so the sample is copied there from disk.
  fs.PutFile("default.bnd", bytes);
  core::SetDefaultBindings();
  std::vector<std::string> defaults;
  for (int s = 0; s < core::kBindingSlots; ++s) defaults.push_back(Line(s));
  core::ClearActionBindings();
  core::LoadBindingsFile("default");
  // The defaults exist twice, in SetDefaultBindings and in the sample file. A change to one needs
  // the same change in the other, or this comparison fails.
  for (int s = 0; s < core::kBindingSlots; ++s) EXPECT_EQ(Line(s), defaults[s]) << s;
}

TEST_F(BindingTextTest, FileLinesAreCutAndUnsafeNamesRefused) {
  core::BindFromEvent(9, 0, 0, 30, 0);
  // A missing file leaves the bindings.
  core::LoadBindingsFile("none");
  EXPECT_NE(core::GetActionBinding(9), nullptr);
  core::LoadBindingsFile("../escape");
  EXPECT_NE(core::GetActionBinding(9), nullptr);
  // The name is given without its extension; an absolute path must create no file.
  core::SaveBindingsFile("/abs");
  EXPECT_FALSE(fs.Exists("/abs.bnd"));
  // Line 0 too long: cut at 255 characters (four numbers survive), its rest
  // skipped rather than read as line 1; a bad line leaves its slot empty.
  std::string text = "0 0 31 0" + std::string(400, ' ') + "0 0 32 0\n";
  // The first line is 8 + 400 + 8 characters, so the cut at 255 drops the second group. Were that
  // rest read as a line of its own, slot 1 would get key 32 and this junk would move to slot 2.
  text += "junk\n";
  // No newline at the end: the last line must count all the same.
  text += "0 0 33 0";
  fs.PutFile("cut.bnd", std::vector<uint8_t>(text.begin(), text.end()));
  core::LoadBindingsFile("cut");
  ASSERT_NE(core::GetActionBinding(0), nullptr);
  EXPECT_STREQ(core::GetBindingName(0), "S");
  EXPECT_EQ(core::GetActionBinding(1), nullptr);
  ASSERT_NE(core::GetActionBinding(2), nullptr);
  EXPECT_STREQ(core::GetBindingName(2), "F");
  // Slot 9 was bound before the load. A file that is found replaces the whole table, including
  // slots it has no line for, whereas a missing file changes nothing.
  EXPECT_EQ(core::GetActionBinding(9), nullptr);
}

TEST_F(BindingTextTest, SettingsCopyKeepsDefaultsForBadValues) {
  std::filesystem::path dir = MakeTestDir();
  std::filesystem::create_directories(dir / "machine");
  // This store works on real directories, hence the test directory beside the memory file system.
  platform::FileSettingsStore store((dir / "user").string(), (dir / "machine").string());
  platform::SetSettingsStore(&store);
  core::BindFromEvent(0, 0, 0, 30, 0);
  core::BindFromEvent(1, 0, 0, 30, 0);
  core::SaveBindingsToRegistry();
  for (int s = 0; s < core::kBindingSlots; ++s) core::SetActionBinding(s, nullptr);
  // Bound after the save, so the store holds slot 2 as empty while the table has key 40 in it.
  core::BindFromEvent(2, 0, 0, 40, 0);  // slot 2's "default"
  core::LoadBindingsFromRegistry();
  EXPECT_EQ(core::GetActionBinding(0), core::GetActionBinding(1));
  EXPECT_STREQ(core::GetBindingName(0), "A");
  // Slot 2 was saved empty: its value makes no binding, so it keeps its own.
  EXPECT_STREQ(core::GetBindingName(2), "'");
  // The store is a local, so the global pointer is cleared before it goes out of scope.
  platform::SetSettingsStore(nullptr);
}

TEST_F(BindingTextTest, CaptureSkipsTheScreensOwnKeys) {
  core::SetCapturedKeyPoster([](int scancode) { gPosted.push_back(scancode); });
  core::SetControlCaptureHandler([](int kind, int, int index, const char* text) {
    gCaptured.push_back(std::to_string(kind) + ":" + std::to_string(index) + ":" + (text ? text : "null"));
  });
  // Not capturing: nothing is read or forwarded.
  fake_.PushKey(30, true);
  core::ForwardCapturedKeys();
  EXPECT_TRUE(gPosted.empty());
  // The handler is set, yet nothing may reach it until BeginKeyCapture has run.
  core::ForwardCaptureToControls(0, 0, 30, "A");
  EXPECT_TRUE(gCaptured.empty());

  core::BeginKeyCapture();
  EXPECT_EQ(core::IsKeyCaptureActive(), 1);
  std::vector<int> keys = {1, 12, 13, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88, 200, 16};
  for (int k : keys) fake_.PushKey(k, true);
  fake_.PushKey(16, false);  // releases are not captured
  gPosted.clear();
  core::ForwardCapturedKeys();
  // The leading 30 is the press pushed before the capture began: it was left unread in the device,
  // so the first read delivers it. Of the keys pushed since, the screen's own are dropped and 200
  // and 16 remain.
  EXPECT_EQ(gPosted, (std::vector<int>{30, 200, 16}));
  // At most 32 events per read.
  gPosted.clear();
  // Of 40 presses the first read takes 32 and leaves 8 for the next call.
  for (int i = 0; i < 40; ++i) fake_.PushKey(30, true);
  core::ForwardCapturedKeys();
  EXPECT_EQ(gPosted.size(), 32u);
  core::ForwardCapturedKeys();
  core::ForwardCaptureToControls(0, 0, 200, core::GetKeyDisplayName(200));
  ASSERT_EQ(gCaptured.size(), 1u);
  // The text holds kind, index and name; the handler above leaves the device out.
  EXPECT_EQ(gCaptured[0], std::string("0:200:") + core::GetKeyDisplayName(200));
  // The captured arrow key binds and shows the nameless-key text.
  core::BindFromEvent(8, 0, 0, 200, 0);
  EXPECT_STREQ(core::GetBindingName(8), core::kNamelessKeyText);
  core::EndKeyCapture();
  EXPECT_EQ(core::IsKeyCaptureActive(), 0);
}

}  // namespace
