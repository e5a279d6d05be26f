// The headless display's event queue, the quit signal, the typed-text decoding and the key map.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/signals.h"

namespace {

// The signal is raised after both keys are queued but is polled first, so it overtakes waiting
// events without dropping them. One poll uses it up: the next returns the key press, and the
// fourth finds nothing.
TEST(HeadlessDisplayTest, EventsInOrderThenQuitSignalFirst) {
  platform::HeadlessDisplay d;
  ASSERT_TRUE(d.Open("t"));
  EXPECT_FALSE(d.HasWindow());
  platform::Event e;
  e.type = platform::EventType::kKeyDown;
  e.scancode = 28;
  d.PushEvent(e);
  // The same object is changed and pushed again, so the queue has to hold its own copy; otherwise
  // the first event would also read kKeyUp below.
  e.type = platform::EventType::kKeyUp;
  d.PushEvent(e);
  platform::RaiseQuitSignal();
  platform::Event got;
  ASSERT_TRUE(d.PollEvent(&got));
  EXPECT_EQ(got.type, platform::EventType::kClose);
  ASSERT_TRUE(d.PollEvent(&got));
  EXPECT_EQ(got.type, platform::EventType::kKeyDown);
  EXPECT_EQ(got.scancode, 28);
  ASSERT_TRUE(d.PollEvent(&got));
  EXPECT_EQ(got.type, platform::EventType::kKeyUp);
  EXPECT_FALSE(d.PollEvent(&got));
}

TEST(HeadlessDisplayTest, WaitSleepsThroughTheClock) {
  platform::FakeClock clock;
  platform::SetClock(&clock);
  platform::HeadlessDisplay d;
  platform::Event got;
  // With nothing queued the wait runs its full 100 ms and returns false. The time is counted on
  // the fake clock, which lets the exact total be checked.
  EXPECT_FALSE(d.WaitEvent(&got, 100));
  EXPECT_EQ(clock.TotalSleptMs(), 100u);
  // The clock lives on this test's stack, so it must be taken out before the function returns. The
  // checks above are EXPECT, not ASSERT, so a failure still reaches this line.
  platform::SetClock(nullptr);
}

TEST(HeadlessDisplayTest, FrameIntervalPacesPresents) {
  platform::FakeClock clock;
  platform::SetClock(&clock);
  platform::HeadlessDisplay d;
  d.SetFrameIntervalMs(16);
  // The first present has no earlier one to keep a distance from, so it does not sleep.
  d.Present(nullptr, 0);
  EXPECT_EQ(clock.TotalSleptMs(), 0u);
  clock.AdvanceMs(5);
  // Only 5 of the 16 ms have passed, so this present sleeps the remaining 11.
  d.Present(nullptr, 0);
  EXPECT_EQ(clock.TotalSleptMs(), 11u);
  clock.AdvanceMs(40);
  // 40 ms is already more than the interval: no sleep is added, and the total stays at 11.
  d.Present(nullptr, 0);
  EXPECT_EQ(clock.TotalSleptMs(), 11u);
  EXPECT_EQ(d.PresentCount(), 3);
  platform::SetClock(nullptr);
}

TEST(TypedTextTest, CharactersTheGameCanTake) {
  struct Case {
    const char* name;
    std::string text;
    size_t size;  // bytes the decoder may look at (0: the whole text with its terminator)
    int max;
    std::vector<int> expected;
  };
  // A two-byte character joins five bits of the lead and six of the continuation: C3 A9 gives 0xC0
  // + 0x29 = 0xE9, which fits, while C5 93 gives 0x153, above 255, and is dropped. Skipped
  // characters do not end the decoding. Some literals are split because a hex escape would
  // otherwise swallow the following letter.
  const Case cases[] = {
      {"one letter", "a", 0, 32, {'a'}},
      {"several in one event", "ab c", 0, 32, {'a', 'b', ' ', 'c'}},
      {"latin-1 letter", "\xC3\xA9", 0, 32, {0xE9}},
      {"outside latin-1 skipped", "a\xE2\x82\xAC" "b", 0, 32, {'a', 'b'}},
      {"two-byte above 255 skipped", "\xC5\x93x", 0, 32, {'x'}},
      {"stray continuation skipped", "\x80" "a", 0, 32, {'a'}},
      {"lead byte cut by the size", "a\xC3\xA9", 2, 32, {'a'}},
      {"no terminator within the size", "abcdef", 3, 32, {'a', 'b', 'c'}},
      {"at most max", "abcdef", 0, 2, {'a', 'b'}},
      {"empty", "", 0, 32, {}},
  };
  for (const Case& c : cases) {
    // The largest max in the table is 32, so this buffer holds whatever a case can produce.
    int out[32];
    size_t size = c.size ? c.size : c.text.size() + 1;
    int n = platform::DecodeTypedText(c.text.c_str(), size, out, c.max);
    EXPECT_EQ(std::vector<int>(out, out + n), c.expected) << c.name;
  }
}

TEST(KeyMapTest, OriginalScanCodes) {
  // Return and keypad Enter keep separate codes, 28 and 156. Keys without an entry, such as F20,
  // give 0, the same as the unknown key.
  const std::pair<int, int> cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},   {SDL_SCANCODE_1, 2},       {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},  {SDL_SCANCODE_Q, 16},
      {SDL_SCANCODE_RETURN, 28},  {SDL_SCANCODE_A, 30},      {SDL_SCANCODE_C, 46},
      {SDL_SCANCODE_COMMA, 51},   {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_F1, 59},      {SDL_SCANCODE_F5, 63},     {SDL_SCANCODE_F6, 64},
      {SDL_SCANCODE_F12, 88},     {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_LEFT, 203},
      {SDL_SCANCODE_RIGHT, 205},  {SDL_SCANCODE_DOWN, 208},  {SDL_SCANCODE_DELETE, 211},
      {SDL_SCANCODE_UNKNOWN, 0},  {SDL_SCANCODE_F20, 0},
  };
  for (const auto& [sdl, code] : cases) EXPECT_EQ(platform::MapSdlScancode(sdl), code) << sdl;
}

}  // namespace

namespace {

TEST(FrameMappingTest, TheFrameFillsTheRealOutputWithItsAspectKept) {
  struct Case {
    const char* what;
    int outW, outH;
    int x, y, w, h;
  };
  // The smaller of outW/640 and outH/480 sets the scale, and the rest is split into two bars. For
  // 1280x1024 that is 2, giving 1280x960 and y = (1024 - 960) / 2 = 32. For 320x100 the width is
  // 133.3, cut to 133, and x is 93.5, cut to 93.
  const Case cases[] = {
      {"the frame's own size", 640, 480, 0, 0, 640, 480},
      {"a 5:4 desktop: bars above and below", 1280, 1024, 0, 32, 1280, 960},
      {"a wide desktop: bars left and right", 1920, 1080, 240, 0, 1440, 1080},
      {"a window resized small", 320, 100, 93, 0, 133, 100},
      {"no size known yet", 0, 0, 0, 0, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FrameMapping m = platform::MapFrame(c.outW, c.outH, c.outW, c.outH);
    EXPECT_EQ(m.x, c.x);
    EXPECT_EQ(m.y, c.y);
    EXPECT_EQ(m.w, c.w);
    EXPECT_EQ(m.h, c.h);
  }
}

TEST(FrameMappingTest, MousePositionsMapToTheFrameAndBack) {
  // A 1920x1080 output shown in a window of half that size in mouse units
  // (a scaled desktop).
  platform::FrameMapping m = platform::MapFrame(1920, 1080, 960, 540);
  // Starting at -1 keeps an output that was never written from passing as 0.
  int fx = -1, fy = -1;
  // The frame covers 1440 of 1920 output pixels from x = 240; in mouse units that is 720 from x =
  // 120.
  platform::WindowToFrame(m, 120, 0, &fx, &fy);  // the frame's top-left corner
  EXPECT_EQ(fx, 0);
  EXPECT_EQ(fy, 0);
  // (480 - 120) * 640 / 720 = 320, and 270 * 480 / 540 = 240.
  platform::WindowToFrame(m, 480, 270, &fx, &fy);  // the window's centre
  EXPECT_EQ(fx, 320);
  EXPECT_EQ(fy, 240);
  platform::WindowToFrame(m, 5, 539, &fx, &fy);  // in the left bar: clamped
  EXPECT_EQ(fx, 0);
  EXPECT_EQ(fy, 479);
  for (int x : {0, 1, 319, 639}) {
    for (int y : {0, 240, 479}) {
      int wx = 0, wy = 0, bx = -1, by = -1;
      platform::FrameToWindow(m, x, y, &wx, &wy);
      platform::WindowToFrame(m, wx, wy, &bx, &by);
      // Whole mouse units lose the fraction: frame x = 1 lies at 121.125, and 121 maps back to
      // 0.89. One pixel of difference is therefore allowed.
      EXPECT_NEAR(bx, x, 1) << x << "," << y;
      EXPECT_NEAR(by, y, 1) << x << "," << y;
    }
  }
}

}  // namespace
