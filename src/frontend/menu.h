// The front end: the menu screen shown at start-up and on Esc over a game.
// A row of five tabs down the left edge, each owning a page to its right,
// composed in the 640x480 menu image from interface cells and copied to the
// screen each frame. This owns the tab state machine, the routing of mouse
// and character input to the tabs and their pages, the redraw rule,
// entering and leaving the front end, and starting a game from it; of the
// pages, the Play tab's choice page, the single-player panel with its
// new-game question, and the Quit question. Main thread only.
#pragma once

#include <cstdint>

namespace frontend {

inline constexpr int kTabNone = 0;
inline constexpr int kTabPlay = 1;
inline constexpr int kTabInformation = 2;
inline constexpr int kTabShop = 3;
inline constexpr int kTabOptions = 4;
inline constexpr int kTabQuit = 5;

// Play tab sub-states and single-player sub-pages.
inline constexpr int kPlayChoice = 0;
inline constexpr int kPlaySinglePlayer = 1;
inline constexpr int kPlayNetwork = 2;
inline constexpr int kSubPageNone = 0;
inline constexpr int kSubPageNewGame = 2;
inline constexpr int kSubPageLoad = 3;
inline constexpr int kSubPageSave = 4;

// The start file a new game loads: a world-info record that places the
// player in the first zone.
inline constexpr const char* kStartFileName = "start.inf";

// The texts the pages draw, and the message a start that read nothing shows.
inline constexpr const char* kQuitQuestion = "Leave the game?";
inline constexpr const char* kNewGameQuestion = "Start a new game?";
inline constexpr const char* kStartFailedMessage = "The game could not be started: its start file is missing.";
inline constexpr const char* kLoadQuestion = "Continue this saved game?";
inline constexpr const char* kSaveQuestion = "Save the game under this name?";
inline constexpr const char* kSaveRefusedVariable = "The game cannot be saved just now.";
inline constexpr const char* kSaveRefusedNoPoint = "Reach a save point before saving.";
inline constexpr const char* kLoadFailedMessage = "That saved game could not be loaded.";
inline constexpr const char* kSaveFailedMessage = "The game could not be saved.";
inline constexpr int kProfileNameChars = 63;

struct MenuState {
  int32_t currentTab = kTabNone;
  int32_t hoveredTab = 0;
  int32_t playVisited = 0;
  int32_t playSubState = kPlayChoice;
  int32_t choiceHover = 0;
  int32_t quitHover = 0;
  // Single-player pages.
  int32_t subPage = kSubPageNone;
  int32_t subPageHover = 0;
  int32_t newGameHover = 0;
  int32_t selectedProfile = -1;
  int32_t profileCount = 0;
  int32_t loadHover = 0;
  char profileName[kProfileNameChars + 1] = {};
  int32_t confirming = 0;
  int32_t saveHover = 0;
};
const MenuState& GetMenuState();

// What the front end calls in the application frame: the program's
// shut-down (the Quit answer). Unset: nothing happens.
struct MenuServices {
  void (*shutdown)() = nullptr;
};
void SetMenuServices(const MenuServices& services);

// From the window procedure, in 640x480 screen coordinates.
void MenuMouseMove(int x, int y);
// A press runs the click handling; a release would end a slider drag on the
// Options tab.
void MenuMouseButton(int x, int y, int pressed);
// A typed character (Backspace, Tab and Enter as 8, 9 and 13); letters are
// folded to lower case.
void MenuChar(int ch);

// Enters the front end (Esc during play). While the front end shows
// already, nothing happens.
void OpenMenu();
// Back to the game.
void CloseMenu();
// True from OpenMenu (or start-up) until CloseMenu: the menu image exists.
bool IsMenuOpen();
// Each front-end frame, inside the frame's back-buffer lock.
void DrawMenu();
// Rebuilds the menu image now (what DrawMenu does when the redraw flag is
// set).
void DrawMenuPage();
// Each client frame, with the elapsed milliseconds.
void UpdateMenu(int ms);
// The front end's defaults (the client reset).
void InitMenu();
// Starts a new single-player game; false (the menu stays, with a message)
// when the start file read nothing.
bool StartGameFromMenu();
// Leaves into a network game the session layer set up.
bool StartNetworkGameFromMenu();
void FreeMenuImage();

void SwitchMenuTab(int tab);
void OpenPlayPage(int subState);
void OpenSinglePlayerPage(int subPage);
int MenuHover(int x, int y);
int MenuClick(int x, int y);
int MenuKey(int ch);

// Back to the state before start-up, for tests.
void ResetMenuForTests();

}  // namespace frontend
