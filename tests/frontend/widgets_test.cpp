// List boxes, sliders and the text prompt.
#include <string>

#include "frontend_fixture.h"

namespace frontend {
namespace {

using testing::FrontEndTest;

// One static buffer serves every call, so a returned pointer keeps its text only until the next
// call.
const char* ItemName(int i) {
  static std::string text;
  text = "item " + std::to_string(i);
  return text.c_str();
}

class WidgetsTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // The shared list's frame, row and arrows; the slider knob (8 wide).
    Solid("ui134", 320, 340, 1);
    // The pictures carry different colour indices, so one pixel read back tells which was drawn
    // there: 1 is the frame, 4 the down arrow.
    Solid("ui135", 280, 26, 2);
    Solid("ui138", 14, 14, 3);
    Solid("ui139", 14, 14, 4);
    Solid("ui136", 8, 10, 5);
  }
};

TEST_F(WidgetsTest, ListArrowsShowOnlyWhenThereIsMoreToScroll) {
  struct Case {
    int count;
    bool down;
  };
  // Thirteen rows fit, so 13 items need no arrow and 14 leave one item below the last row.
  for (const Case& c : {Case{5, false}, Case{13, false}, Case{14, true}}) {
    SCOPED_TRACE(c.count);
    ListBox list = SharedList();
    list.SetItems(c.count, ItemName);
    // Cleared to 0, an index none of the list pictures uses, so that a pixel left by the case
    // before cannot pass for a drawn one.
    std::fill(MenuPixels(), MenuPixels() + kMenuImageBytes, uint8_t(0));
    list.Draw();
    EXPECT_EQ(Menu(588 + 1, 312 + 1), 1);  // up arrow's place shows the frame
    EXPECT_EQ(Menu(588 + 1, 349 + 1), c.down ? 4 : 1);
  }
  ListBox list = SharedList();
  list.SetItems(14, ItemName);
  EXPECT_EQ(list.ScrollClick(590, 351), 1);
  EXPECT_EQ(list.firstRow, 1);
  EXPECT_EQ(list.ScrollClick(590, 351), 0);  // 1 + 13 rows show all 14
  EXPECT_EQ(list.ScrollClick(590, 314), 1);
  EXPECT_EQ(list.firstRow, 0);
}

TEST_F(WidgetsTest, ListHoverItemAtAndSelect) {
  ListBox list = SharedList();
  list.SetItems(3, ItemName);
  // Rows from (300, 56), 26 apart.
  EXPECT_EQ(list.ItemAt(301, 57), 0);
  EXPECT_EQ(list.ItemAt(301, 57 + 52), 2);
  EXPECT_EQ(list.ItemAt(301, 57 + 78), -1);  // no fourth item
  // Hover returns a flag and keeps the row in hovered. Both are 1 here; the miss below tells them
  // apart, returning 0 while hovered becomes -1.
  EXPECT_EQ(list.Hover(301, 57 + 26), 1);
  EXPECT_EQ(list.hovered, 1);
  EXPECT_EQ(list.Hover(10, 10), 0);
  EXPECT_EQ(list.hovered, -1);
  for (int bad : {-1, 3, 100}) EXPECT_EQ(list.Select(bad), -1);
  EXPECT_EQ(list.Select(2), 2);
}

TEST_F(WidgetsTest, SliderPressDragAndRelease) {
  Slider s = GammaSlider();  // track 321..549 x 77..86, range 0..100, knob 8 wide
  s.value = 50;
  const int knob = s.KnobX();
  // The knob's travel is 549 - 321 - 8 + 2 = 222 pixels, so value 50 puts it at 321 + 111 = 432.
  EXPECT_EQ(knob, 321 + static_cast<int>((549.0 - 321 - 8 + 2) / 100 * 50));
  // On the knob: the value stays until the mouse moves.
  EXPECT_EQ(s.Press(knob + 2, 80), 1);
  EXPECT_EQ(s.value, 50);
  EXPECT_TRUE(s.IsDragging());
  EXPECT_EQ(s.Drag(2000), 1);
  EXPECT_EQ(s.value, 100);
  // Release applies the last mouse position, clamped as in a drag, and then ends the drag.
  EXPECT_EQ(s.Release(-2000), 1);
  EXPECT_EQ(s.value, 0);
  EXPECT_FALSE(s.IsDragging());
  EXPECT_EQ(s.Drag(400), 0);
  // Left of the knob: the value jumps under the mouse, the knob centred.
  s.value = 80;
  // At 80 the knob stands at 498, so 340 misses it. Centring puts its left edge at 336, 15 pixels
  // along the track; at 2.22 pixels a unit that is a value between 6 and 7.
  EXPECT_EQ(s.Press(340, 77), 1);
  const int jumped = s.value;
  EXPECT_LT(jumped, 20);
  s.Release(340);
  s.value = jumped;
  EXPECT_NEAR(s.KnobX() + 4, 340, 3);
  // Outside the track (edges included) nothing happens.
  EXPECT_EQ(s.Press(320, 80), 0);
  EXPECT_EQ(s.Press(549, 86), 1);
  EXPECT_EQ(s.Press(549, 87), 0);
}

TEST_F(WidgetsTest, SliderWithOneStepOrANarrowTrackStaysInRange) {
  struct Case {
    const char* what;
    int min, max, left, right;
  };
  // By the travel formula of the test above, the two short tracks give -1 and -4 pixels, and equal
  // limits give a range of zero, so neither can be divided by blindly.
  const Case cases[] = {{"min equals max", 5, 5, 321, 549}, {"track as wide as the knob", 0, 10, 100, 105},
                        {"track narrower than the knob", 0, 10, 100, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Slider s;
    s.SetGeometry(152, c.left, 10, c.right, 20);
    s.SetRange(c.min, c.max, c.min);
    s.Draw();
    for (int x : {c.left - 50, c.left, (c.left + c.right) / 2, c.right, c.right + 50}) {
      s.Press(x, 15);
      s.Drag(x);
      s.Release(x);
      EXPECT_GE(s.value, c.min);
      EXPECT_LE(s.value, c.max);
    }
  }
}

TEST_F(WidgetsTest, PromptSetupClampsAndOpenBoundsTheText) {
  TextPrompt& p = GetTextPrompt();
  struct Case {
    int maxLength, width;
    int expectMax, expectWidth;
  };
  // The length is capped at 127. The width is held between 4 and the length plus one, which leaves
  // a place for the cursor: 300 becomes 128 and 2 becomes 4.
  const Case cases[] = {{200, 300, 127, 128}, {16, 17, 16, 17}, {16, 2, 16, 4}, {64, 64, 64, 64}};
  for (const Case& c : cases) {
    p.Setup(255, 0, 0, c.maxLength, c.width);
    EXPECT_EQ(p.MaxLength(), c.expectMax);
    EXPECT_EQ(p.Width(), c.expectWidth);
  }
  const std::string longName(255, 'a');
  p.Setup(255, 0, 0, 200, 300);
  p.Open(longName.c_str(), 320, 64);
  EXPECT_EQ(p.Length(), 127);
  EXPECT_EQ(std::string(p.Text()), std::string(127, 'a'));
  p.Open(nullptr, 0, 0);
  EXPECT_EQ(p.Length(), 0);
  EXPECT_TRUE(p.IsActive());
  EXPECT_EQ(p.CursorPhase(), 0);
  EXPECT_EQ(p.BlinkTimer(), 200);
}

TEST_F(WidgetsTest, PromptKeysAndVisibleEnd) {
  TextPrompt& p = GetTextPrompt();
  p.Setup(255, 0, 0, 16, 17);
  p.Open("", 320, 64);
  for (char c : std::string("ab'c,-.;[]_ 9")) p.Key(c);
  EXPECT_EQ(std::string(p.Text()), "ab'c,-.;[]_ 9");
  // Key also answers 1 for characters it does not add, so its result does not tell whether the
  // text grew.
  for (int c : {int('A'), int('!'), int('/'), 200, 13, 9}) EXPECT_EQ(p.Key(c), 1);
  EXPECT_EQ(std::string(p.Text()), "ab'c,-.;[]_ 9");
  p.Open("0123456789abcdef", 0, 0);
  p.Key('x');
  EXPECT_EQ(p.Length(), 16);  // full: nothing added
  EXPECT_EQ(p.FirstShown(), 0);  // width 17 shows all 16
  p.Open("", 0, 0);
  p.Key(8);
  EXPECT_EQ(p.Length(), 0);
  p.Setup(255, 0, 0, 16, 6);
  p.Open("0123456789", 0, 0);
  // Width 6 leaves room for five characters beside the cursor, so ten characters are shown from
  // index 5 on.
  EXPECT_EQ(std::string(p.Text() + p.FirstShown()), "56789");
}

TEST_F(WidgetsTest, PromptBlinksEvery200Ms) {
  TextPrompt& p = GetTextPrompt();
  p.Open("x", 0, 0);
  p.Blink(150);
  EXPECT_EQ(p.CursorPhase(), 0);
  p.Blink(60);
  EXPECT_EQ(p.CursorPhase(), 1);
  // 150 ms leave 50 on the timer; the next 60 overshoot by 10, which is taken off the new period:
  // 200 - 10 = 190.
  EXPECT_EQ(p.BlinkTimer(), 190);
  p.Close();
  p.Blink(1000);
  EXPECT_EQ(p.CursorPhase(), 1);
}

TEST_F(WidgetsTest, PromptTextAndCursorPastTheRightEdgeAreCut) {
  Solid("caret0", 6, 8, 200);
  TextPrompt& p = GetTextPrompt();
  // Width 64 holds all ten letters, so the cut is made by the screen edge and not by the prompt's
  // own scrolling.
  p.Setup(77, 0, 0, 64, 64);
  p.Open("abcdefghij", 610, 100);
  ASSERT_EQ(render::LockFrameBuffer(), 1);
  p.Draw();
  render::UnlockFrameBuffer();
  // Glyphs are 5 wide, one apart: 'a' at 610, ..., 'e' at 634; the rest and
  // the cursor lie beyond the edge and are cut there.
  bool ink = false;
  for (int y = 100; y < 107; ++y) ink = ink || Back(634, y) == Ramp(77) || Back(635, y) == Ramp(77);
  EXPECT_TRUE(ink);
}

}  // namespace
}  // namespace frontend
