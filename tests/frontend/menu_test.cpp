// The front end's tabs and routing: hover, click and key routing with the
// tabs that exist only during a game, the clean-up rule of a tab switch,
// the Play tab's first visit, the Quit question, opening and closing.
#include <string>

#include "core/app_state.h"
#include "frontend_fixture.h"

namespace frontend {
namespace {

using testing::FrontEndTest;

int shutdowns = 0;

class MenuTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    core::ResetAppStateForTests();
    shutdowns = 0;
    MenuServices s;
    s.shutdown = [] { ++shutdowns; };
    SetMenuServices(s);
    // Every picture a 20x10 block of its own index, so cells can be hit.
    for (int i = 1; i < kUiImageCount; ++i) {
      if (UiImageFileName(i)) Solid(UiImageFileName(i), 20, 10, i);
    }
    Solid("ui000", 640, 480, 1);
  }
  void TearDown() override {
    core::ResetAppStateForTests();
    FrontEndTest::TearDown();
  }
  // A point inside a cell.
  static void At(int cell, int* x, int* y) {
    *x = GetUiCell(cell).x + 2;
    *y = GetUiCell(cell).y + 2;
  }
  static int Hover(int cell) {
    int x, y;
    At(cell, &x, &y);
    return MenuHover(x, y);
  }
  static int Click(int cell) {
    int x, y;
    At(cell, &x, &y);
    return MenuClick(x, y);
  }
  static const MenuState& S() { return GetMenuState(); }
};

TEST_F(MenuTest, InformationAndShopExistOnlyWhileAGameRuns) {
  struct Case {
    bool running;
    int hoverInfo, hoverShop, hoveredTab;
    int keyD, keyI;
  };
  const Case cases[] = {{false, 0, 0, 0, 0, 0}, {true, 1, 1, kTabShop, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    core::SetGameState(c.running ? core::kGameStateRunning : core::kGameStateFrontEnd);
    SwitchMenuTab(kTabNone);
    EXPECT_EQ(Hover(3), c.hoverInfo);
    EXPECT_EQ(Hover(4), c.hoverShop);
    EXPECT_EQ(S().hoveredTab, c.hoveredTab);
    EXPECT_EQ(MenuKey('d'), c.keyD);
    EXPECT_EQ(MenuKey('i'), c.keyI);
    EXPECT_EQ(S().currentTab, c.running ? kTabShop : kTabNone);
    SwitchMenuTab(kTabNone);
    EXPECT_EQ(Click(3), c.hoverInfo);
    EXPECT_EQ(S().currentTab, c.running ? kTabInformation : kTabNone);
  }
}

TEST_F(MenuTest, TabLabelsHoverInTheirOrderAndClearWhenLeft) {
  EXPECT_EQ(Hover(2), 1);
  EXPECT_EQ(S().hoveredTab, kTabPlay);
  EXPECT_EQ(Hover(5), 1);
  EXPECT_EQ(S().hoveredTab, kTabOptions);
  SetMenuRedraw(false);
  EXPECT_EQ(MenuHover(600, 20), 0);
  EXPECT_EQ(S().hoveredTab, 0);
  EXPECT_TRUE(GetMenuRedraw());
  // The hovered and current labels are drawn over the background.
  SwitchMenuTab(kTabQuit);
  Hover(2);
  DrawMenuPage();
  EXPECT_EQ(Menu(13, 17), 1);   // Play label's picture (index 1)
  EXPECT_EQ(Menu(30, 109), 5);  // Quit label's picture (index 5)
  EXPECT_EQ(Menu(149, 326), 140);  // the dialog box
}

TEST_F(MenuTest, ChoosingTheCurrentTabAgainRunsNoCleanUp) {
  // Leaving the network page closes the prompt; choosing Play again while on
  // it does not.
  Hover(2);
  MenuKey('g');
  MenuKey('m');
  ASSERT_EQ(S().playSubState, kPlayNetwork);
  GetTextPrompt().Open("host", 0, 0);
  SetMenuRedraw(false);
  SwitchMenuTab(kTabPlay);
  EXPECT_TRUE(GetTextPrompt().IsActive());
  EXPECT_TRUE(GetMenuRedraw());
  EXPECT_EQ(S().hoveredTab, 0);
  SwitchMenuTab(kTabOptions);
  EXPECT_FALSE(GetTextPrompt().IsActive());
}

TEST_F(MenuTest, FirstPlayClickOfALocalGameGoesToTheSinglePlayerPages) {
  core::SetGameState(core::kGameStateRunning);
  player::SetGameStartedLocally();
  EXPECT_EQ(Click(2), 1);
  EXPECT_EQ(S().currentTab, kTabPlay);
  EXPECT_EQ(S().playSubState, kPlaySinglePlayer);
  EXPECT_EQ(Click(2), 1);
  EXPECT_EQ(S().playSubState, kPlayChoice);
  // Without a local game the first click already shows the choices.
  ResetMenuForTests();
  player::ShutdownProfiles();
  Click(2);
  EXPECT_EQ(S().playSubState, kPlayChoice);
}

TEST_F(MenuTest, KeysOfTheQuitTab) {
  struct Case {
    int key;
    int tab;
    int shutdowns;
  };
  const Case cases[] = {{8, kTabNone, 0}, {'n', kTabNone, 0}, {'y', kTabQuit, 1}, {'x', kTabQuit, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    shutdowns = 0;
    MenuKey('q');
    ASSERT_EQ(S().currentTab, kTabQuit);
    MenuKey(c.key);
    EXPECT_EQ(S().currentTab, c.tab);
    EXPECT_EQ(shutdowns, c.shutdowns);
  }
  // The answers by click: yes quits with the input taken from the menus.
  core::SetSwitch(core::kSwitchInputToMenus, 1);
  MenuKey('q');
  EXPECT_EQ(Hover(157), 1);
  EXPECT_EQ(S().quitHover, 1);
  EXPECT_EQ(Click(157), 1);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(core::GetSwitch(core::kSwitchInputToMenus), 0);
  EXPECT_EQ(Click(158), 1);
  EXPECT_EQ(S().currentTab, kTabNone);
}

TEST_F(MenuTest, LettersFoldToLowerCaseAndTheWayIntoTheNewGameQuestion) {
  MenuChar('G');
  EXPECT_EQ(S().currentTab, kTabPlay);
  EXPECT_EQ(S().playSubState, kPlayChoice);
  MenuChar('S');
  EXPECT_EQ(S().playSubState, kPlaySinglePlayer);
  EXPECT_EQ(S().subPage, kSubPageNone);
  MenuChar('n');
  EXPECT_EQ(S().subPage, kSubPageNewGame);
  // 'n' on the question answers no; Backspace then leaves as the Play label.
  MenuChar('n');
  EXPECT_EQ(S().subPage, kSubPageNone);
  MenuChar(8);
  EXPECT_EQ(S().playSubState, kPlayChoice);
  MenuChar(8);
  EXPECT_EQ(S().currentTab, kTabNone);
  // The save sub-tab reacts only while a game runs.
  MenuChar('g');
  MenuChar('s');
  EXPECT_EQ(MenuKey('s'), 0);
  EXPECT_EQ(Hover(14), 0);
}

TEST_F(MenuTest, OpeningTwiceChangesNothingAndClosingFreesTheImages) {
  DrawMenuPage();
  EXPECT_TRUE(GetUiImage(0).Loaded());
  CloseMenu();
  EXPECT_FALSE(IsMenuOpen());
  for (int i = 0; i < kUiImageCount; ++i) EXPECT_FALSE(GetUiImage(i).Loaded()) << i;
  EXPECT_EQ(core::GetSwitch(core::kSwitchInputToMenus), 0);
  EXPECT_FALSE(core::IsWorldPaused());
  // Closing again does nothing.
  core::SetWorldPaused();
  CloseMenu();
  EXPECT_TRUE(core::IsWorldPaused());
  core::ClearWorldPaused();
  OpenMenu();
  ASSERT_TRUE(IsMenuOpen());
  render::Image* first = MenuImage();
  EXPECT_TRUE(core::IsWorldPaused());
  EXPECT_EQ(core::GetSwitch(core::kSwitchInputToMenus), 1);
  core::ClearWorldPaused();
  MenuKey('q');
  OpenMenu();
  EXPECT_EQ(MenuImage(), first);
  EXPECT_FALSE(core::IsWorldPaused());
  EXPECT_EQ(S().currentTab, kTabQuit);
  // Reopened, the pictures are read again as they are drawn.
  DrawMenu();
  EXPECT_TRUE(GetUiImage(0).Loaded());
}

TEST_F(MenuTest, DrawMenuRebuildsOnlyWhenAsked) {
  SetMenuRedraw(true);
  DrawMenu();
  EXPECT_FALSE(GetMenuRedraw());
  EXPECT_EQ(Back(300, 300), Ramp(1));
  // A change to the menu image without the flag is not rebuilt away.
  MenuPixels()[300 * kMenuWidth + 300] = 77;
  DrawMenu();
  EXPECT_EQ(Back(300, 300), Ramp(77));
  SetMenuRedraw(true);
  DrawMenu();
  EXPECT_EQ(Back(300, 300), Ramp(1));
}

}  // namespace
}  // namespace frontend
