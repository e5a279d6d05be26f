// The switch table, the game state and the menu test, the world-paused flag.
#include <gtest/gtest.h>

#include "core/app_state.h"

namespace {

// Writes the process-wide switches, game state, pause flag and closing state through their setters
// and reads them back. That state outlives a test, so each test resets it first.
TEST(AppStateTest, SwitchTable) {
  core::ResetAppStateForTests();
  // Each slot gets its own non-zero value, so a write of 99 to -1 or kSwitchCount that landed in a
  // neighbouring slot would show in the read-back.
  for (int i = 0; i < core::kSwitchCount; ++i) core::SetSwitch(i, 10 + i);
  core::SetSwitch(-1, 99);
  core::SetSwitch(core::kSwitchCount, 99);
  for (int i = 0; i < core::kSwitchCount; ++i) EXPECT_EQ(core::GetSwitch(i), 10 + i);
  EXPECT_EQ(core::GetSwitch(-1), 0);
  EXPECT_EQ(core::GetSwitch(core::kSwitchCount), 0);
  EXPECT_TRUE(core::IsInputToMenus());
  core::ClearSwitches();
  for (int i = 0; i < core::kSwitchCount; ++i) EXPECT_EQ(core::GetSwitch(i), 0);
  EXPECT_FALSE(core::IsInputToMenus());
}

TEST(AppStateTest, MenuShowing) {
  struct Case {
    int32_t state;
    int32_t menus;
    bool showing;
  };
  // In the front end the menus show whatever the switch says; in a running game the switch
  // decides.
  const Case cases[] = {
      {core::kGameStateFrontEnd, 0, true},
      {core::kGameStateFrontEnd, 1, true},
      {core::kGameStateRunning, 1, true},
      {core::kGameStateRunning, 0, false},
  };
  for (const Case& c : cases) {
    core::ResetAppStateForTests();
    core::SetGameState(c.state);
    core::SetSwitch(core::kSwitchInputToMenus, c.menus);
    EXPECT_EQ(core::IsMenuShowing(), c.showing) << c.state << " " << c.menus;
  }
}

TEST(AppStateTest, WorldPauseAndClosingFlags) {
  core::ResetAppStateForTests();
  EXPECT_FALSE(core::IsWorldPaused());
  core::SetWorldPaused();
  EXPECT_TRUE(core::IsWorldPaused());
  core::ClearWorldPaused();
  EXPECT_FALSE(core::IsWorldPaused());
  EXPECT_FALSE(core::IsClosing());
  core::StartClosingSequence();
  EXPECT_TRUE(core::IsClosing());
  EXPECT_TRUE(core::IsClosingBeforeImages());
  // GetClosingState gives access to the live state, so this assignment skips ahead to the images
  // without running frames.
  core::GetClosingState().state = core::kClosingImages;
  EXPECT_FALSE(core::IsClosingBeforeImages());
  core::ResetAppStateForTests();
}

}  // namespace
