// The headless display's event queue, the quit signal and the key map.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/signals.h"

namespace {

TEST(HeadlessDisplayTest, EventsInOrderThenQuitSignalFirst) {
  platform::HeadlessDisplay d;
  ASSERT_TRUE(d.Open("t"));
  EXPECT_FALSE(d.HasWindow());
  platform::Event e;
  e.type = platform::EventType::kKeyDown;
  e.scancode = 28;
  d.PushEvent(e);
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
  EXPECT_FALSE(d.WaitEvent(&got, 100));
  EXPECT_EQ(clock.TotalSleptMs(), 100u);
  platform::SetClock(nullptr);
}

TEST(HeadlessDisplayTest, FrameIntervalPacesPresents) {
  platform::FakeClock clock;
  platform::SetClock(&clock);
  platform::HeadlessDisplay d;
  d.SetFrameIntervalMs(16);
  d.Present(nullptr, 0);
  EXPECT_EQ(clock.TotalSleptMs(), 0u);
  clock.AdvanceMs(5);
  d.Present(nullptr, 0);
  EXPECT_EQ(clock.TotalSleptMs(), 11u);
  clock.AdvanceMs(40);
  d.Present(nullptr, 0);
  EXPECT_EQ(clock.TotalSleptMs(), 11u);
  EXPECT_EQ(d.PresentCount(), 3);
  platform::SetClock(nullptr);
}

TEST(KeyMapTest, OriginalScanCodes) {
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
