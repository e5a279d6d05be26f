// The controls screen: the action rows, a source clicked before an action,
// binding by a captured key and by a listed source, the sensitivity of an
// analogue binding, binding files (at most 101 listed, long names shown cut
// and loaded whole, a typed name saved first, refused names), and the
// bindings written to the settings on close.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/binding_text.h"
#include "core/input.h"
#include "core/overlay.h"
#include "platform/input.h"
#include "pages_fixture.h"

namespace frontend {
namespace {

using testing::PagesTest;

constexpr int kScancodeQ = 16;

// Each test starts from fake input devices and no bindings, then drives the screen through menu
// clicks and keys. Results are read back from the screen's state, the core's binding slots and the
// files written.
class ControlsScreenTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    core::ResetOverlayForTests();
    core::ResetInputForTests();
    // The fake devices go in before InitInput, so start-up runs against them. The slots are
    // emptied after it, so a binding found later was made by the test itself.
    platform::SetInputDevices(&fake_);
    core::InitInput();
    for (int s = 0; s < core::kBindingSlots; ++s) core::SetActionBinding(s, nullptr);
  }
  // This undoes SetUp in reverse: the capture and its handler end first, then input shuts down
  // while the fake devices are still set. The base fixture is torn down last.
  void TearDown() override {
    core::EndKeyCapture();
    core::SetControlCaptureHandler(nullptr);
    core::ShutdownDirectInput();
    core::ResetInputForTests();
    platform::SetInputDevices(nullptr);
    PagesTest::TearDown();
  }
  static const ControlsState& C() { return GetControlsState(); }
  // The row counts from the top of the visible part, not from the start of the list, so an item
  // further down needs firstRow moved first. The click lands 2 pixels inside the row: row 3 is hit
  // at y + 3 * rowHeight + 2.
  static int ClickRow(const ListBox& l, int row) {
    return MenuClick(GetUiCell(l.rowCell).x + 2, GetUiCell(l.rowCell).y + row * l.rowHeight + 2);
  }
  static std::string Row(int action) { return C().rows[action]; }
  static std::string LastMessage() {
    const int n = core::RingLineCount();
    return n > 0 ? core::RingLine(n - 1) : std::string();
  }
  // The index in the screen's source list of the first analogue mouse source.
  static int AnalogueSourceRow() {
    for (size_t i = 0; i < C().sources.size(); ++i) {
      // Byte 0 of a record equal to 1 selects the mouse sources, and only then is byte 8 used as
      // the index for GetMouseSource.
      const uint8_t* r = C().sources[i].record;
      if (r[0] == 1 && core::GetMouseSource(r[8]).analogue) return static_cast<int>(i);
    }
    return -1;
  }
  // The text is left in the open prompt without Enter, so the caller chooses what ends the typing.
  // A failed ASSERT here returns from this helper only; the test itself carries on.
  static void TypeFileName(const std::string& name) {
    ASSERT_EQ(MenuClick(420, 125), 1);
    ASSERT_TRUE(GetTextPrompt().IsActive());
    // Key 8 is backspace; 300 of them clear even the 200-character name used below.
    for (int i = 0; i < 300; ++i) MenuKey(8);
    Keys(name);
  }
  void Open() {
    MenuKey('o');
    MenuKey('c');
    ASSERT_EQ(GetOptionsState().controlsOpen, 1);
  }
  platform::FakeInput fake_;
};

TEST_F(ControlsScreenTest, RowsNameTheActionsAndTheirBindings) {
  // Bound before the screen opens, so the rows have to pick up a binding that already exists.
  core::BindFromEvent(0, 0, 0, kScancodeQ, 0);
  Open();
  ASSERT_EQ(ActionList().count, kActionRows);
  for (int a = 0; a < kActionRows; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(Row(a).substr(0, std::string(ActionName(a)).size()), ActionName(a));
    EXPECT_LE(Row(a).size(), size_t(kActionNameChars + 30));
  }
  EXPECT_EQ(Row(0).substr(kActionNameChars), core::GetKeyDisplayName(kScancodeQ));
  EXPECT_EQ(Row(1).substr(kActionNameChars), core::kUnboundText);
  EXPECT_FALSE(C().sources.empty());
  EXPECT_EQ(C().selected, -1);
}

TEST_F(ControlsScreenTest, SourceBeforeAnActionShowsTheHintAndBindsNothing) {
  Open();
  ASSERT_GT(BindableInputList().count, 0);
  // The click counts as handled even though it binds nothing.
  EXPECT_EQ(ClickRow(BindableInputList(), 0), 1);
  EXPECT_EQ(LastMessage(), kNoActionHint);
  for (int s = 0; s < core::kBindingSlots; ++s) EXPECT_EQ(core::GetActionBinding(s), nullptr) << s;
}

TEST_F(ControlsScreenTest, ACapturedKeyBindsTheSelectedAction) {
  Open();
  // A capture without a selected action does nothing.
  OnControlCaptured(0, 0, kScancodeQ, "Q");
  EXPECT_EQ(core::GetActionBinding(3), nullptr);
  EXPECT_EQ(ClickRow(ActionList(), 3), 1);
  EXPECT_EQ(C().selected, 3);
  EXPECT_TRUE(core::IsKeyCaptureActive());
  // Keys are the capture's while an action is chosen.
  EXPECT_EQ(MenuKey(8), 1);
  // Backspace was handled, yet the options tab is still the current one.
  EXPECT_EQ(S().currentTab, kTabOptions);
  // This goes through the core's forwarding call instead of straight to OnControlCaptured, so the
  // link between the two is tested as well.
  core::ForwardCaptureToControls(0, 0, kScancodeQ, "Q");
  EXPECT_NE(core::GetActionBinding(3), nullptr);
  EXPECT_EQ(Row(3).substr(kActionNameChars), core::GetKeyDisplayName(kScancodeQ));
  EXPECT_EQ(C().selected, -1);
  EXPECT_EQ(ActionList().selected, -1);
  EXPECT_FALSE(core::IsKeyCaptureActive());
}

TEST_F(ControlsScreenTest, AnAnalogueBindingShowsItsSensitivity) {
  Open();
  const int row = AnalogueSourceRow();
  ASSERT_GE(row, 0);
  ClickRow(ActionList(), 5);
  EXPECT_EQ(C().sensitivityVisible, 0);
  // The source list scrolls to the row when it is past the first five.
  ListBox& inputs = BindableInputList();
  // With the analogue source scrolled to the top, visible row 0 is that source wherever it stands
  // in the list.
  inputs.firstRow = row;
  EXPECT_EQ(ClickRow(inputs, 0), 1);
  ASSERT_TRUE(core::IsAnalogBinding(5));
  EXPECT_EQ(C().sensitivityVisible, 0);  // the binding made, the action let go
  // Making the binding dropped the selection, so the action is chosen again before its sensitivity
  // can show.
  ClickRow(ActionList(), 5);
  EXPECT_EQ(C().sensitivityVisible, 1);
  Slider& sens = SensitivitySlider();
  EXPECT_EQ(sens.GetValue(), core::GetBindingSensitivity(5));
  const int y = (sens.trackTop + sens.trackBottom) / 2;
  // A press, move and release at the track's right end must give the top value, 100.
  MenuMouseButton(sens.trackRight, y, 1);
  MenuMouseMove(sens.trackRight, y);
  MenuMouseButton(sens.trackRight, y, 0);
  EXPECT_EQ(core::GetBindingSensitivity(5), 100);
  // Without an analogue binding the track only hints.
  ClickRow(ActionList(), 6);
  EXPECT_EQ(C().sensitivityVisible, 0);
  MenuClick(sens.trackLeft + 1, y);
  EXPECT_EQ(LastMessage(), kNoSensitivityHint);
}

TEST_F(ControlsScreenTest, AtMostAHundredAndOneFilesAreListed) {
  // 105 files are four more than the list may hold.
  for (int i = 0; i < 105; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "set%03d.bnd", i);
    std::ofstream(name) << "empty\n";
  }
  Open();
  EXPECT_EQ(C().files.size(), size_t(kMaxBindingFiles));
  EXPECT_EQ(BindingFileList().count, kMaxBindingFiles);
  // A rescan replaces the list rather than adding to it.
  ScanBindingFiles();
  EXPECT_EQ(C().files.size(), size_t(kMaxBindingFiles));
}

TEST_F(ControlsScreenTest, ALongFileNameShowsCutAndLoadsWhole) {
  const std::string name(200, 'k');
  core::BindFromEvent(2, 0, 0, kScancodeQ, 0);
  core::SaveBindingsFile(name.c_str());
  ASSERT_TRUE(std::filesystem::exists(name + ".bnd"));
  // Cleared after saving, so a binding in slot 2 at the end can only have come from the file.
  core::SetActionBinding(2, nullptr);
  Open();
  ASSERT_EQ(C().files.size(), 1u);
  EXPECT_EQ(std::string(BindingFileList().itemText(0)).size(), 127u);
  EXPECT_EQ(ClickRow(BindingFileList(), 0), 1);
  // The list shows 127 characters, but the click takes over all 200.
  EXPECT_EQ(std::string(C().fileName), name);
  EXPECT_EQ(Click(134), 1);
  EXPECT_NE(core::GetActionBinding(2), nullptr);
  EXPECT_EQ(Row(2).substr(kActionNameChars), core::GetKeyDisplayName(kScancodeQ));
}

TEST_F(ControlsScreenTest, ATypedNameIsTakenBeforeSaving) {
  Open();
  core::BindFromEvent(0, 0, 0, kScancodeQ, 0);
  TypeFileName("mine");
  // Enter was not pressed: the save button itself must close the prompt and take its text.
  EXPECT_EQ(Click(135), 1);
  EXPECT_FALSE(GetTextPrompt().IsActive());
  EXPECT_EQ(std::string(C().fileName), "mine");
  EXPECT_TRUE(std::filesystem::exists("mine.bnd"));
  EXPECT_EQ(C().files, std::vector<std::string>{"mine"});
  // Names that are no safe file name, and an empty one, write nothing.
  for (const std::string bad : {"..", ""}) {
    SCOPED_TRACE(bad);
    TypeFileName(bad);
    MenuKey(13);
    Click(135);
    EXPECT_EQ(C().files, std::vector<std::string>{"mine"});
  }
  // With the extension added, \"..\" would become \"...bnd\" and the empty name \".bnd\".
  EXPECT_FALSE(std::filesystem::exists("...bnd"));
  EXPECT_FALSE(std::filesystem::exists(".bnd"));
}

TEST_F(ControlsScreenTest, TheSamplesTwoBindingSetsAreListedAndLoad) {
  for (const char* name : {"default.bnd", "lefthand.bnd"}) {
    std::filesystem::copy_file(std::string(GAME_SAMPLE_DIR) + "/" + name, name);
  }
  Open();
  ASSERT_EQ(C().files.size(), 2u);
  // The order of the two files is not assumed; the index of lefthand is looked up.
  const int other = C().files[0] == "lefthand" ? 0 : 1;
  ASSERT_EQ(C().files[other], "lefthand");
  ClickRow(BindingFileList(), other);
  Click(134);
  // The lefthand set puts scan code 23 on action 0. Loading the default set afterwards must
  // replace it with another binding, not merely clear it.
  EXPECT_EQ(Row(0).substr(kActionNameChars), core::GetKeyDisplayName(23));
  ClickRow(BindingFileList(), 1 - other);
  Click(134);
  EXPECT_NE(Row(0).substr(kActionNameChars), core::GetKeyDisplayName(23));
  EXPECT_NE(core::GetActionBinding(0), nullptr);
}

TEST_F(ControlsScreenTest, ClosingWritesTheBindingsToTheSettings) {
  Open();
  ClickRow(ActionList(), 4);
  OnControlCaptured(0, 0, kScancodeQ, "Q");
  SwitchMenuTab(kTabNone);
  EXPECT_EQ(GetOptionsState().controlsOpen, 0);
  EXPECT_TRUE(C().files.empty());
  EXPECT_TRUE(C().sources.empty());
  char value[16];
  core::BindingValueName(4, value, sizeof value);
  // The stored text begins with the three captured numbers, 0, 0 and scan code 16, and ends in a
  // newline.
  EXPECT_EQ(Setting(value), "0 0 16 0\n");
}

}  // namespace
}  // namespace frontend
