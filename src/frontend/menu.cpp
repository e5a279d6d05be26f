// The front end's tab state machine, input routing, redraw rule, entering
// and leaving, and the way into a game.
#include "frontend/menu.h"

#include <cctype>
#include <string>

#include "core/app_state.h"
#include "core/input.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/overlay.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "core/string_util.h"
#include "core/trace.h"
#include "frontend/hud.h"
#include "frontend/info_screen.h"
#include "frontend/network_page.h"
#include "frontend/settings.h"
#include "frontend/shop.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "net/transport.h"
#include "player/profile.h"
#include "render/font.h"
#include "render/image.h"
#include "render/palette.h"
#include "render/renderer.h"

namespace frontend {

namespace {

// Runs the front end as a state machine held in this record: currentTab picks the page, and inside
// the Play tab playSubState and subPage pick further. Mouse and keys go to the open page first and
// reach the tab labels only when it returns 0. Handlers change the state and request a redraw;
// DrawMenu repaints the menu image on request, copies it to the screen, and draws the text prompt
// and map markers on top. The menu counts as open while that image exists. The ways into a game
// load their file first and close the menu only after that succeeds.
MenuState st;
MenuServices services;

// Cells of the front page, the Play tab's choices and the dialogs.
constexpr int kCellBackground = 1;
// DrawMenuPage finds a label's highlight as tab number + 1, so these cells and the tab constants
// have to stay in step.
constexpr int kCellPlayLabel = 2;
constexpr int kCellInformationLabel = 3;
constexpr int kCellShopLabel = 4;
constexpr int kCellOptionsLabel = 5;
constexpr int kCellQuitLabel = 6;
constexpr int kCellChoicePanel = 7;
constexpr int kCellChoiceSingle = 8;
constexpr int kCellChoiceNetwork = 9;
// DrawSinglePlayerPage adds the sub-page number to this cell for the hovered and the open
// sub-page, so renumbering either moves the highlights.
constexpr int kCellSinglePanel = 10;
constexpr int kCellNewGameTab = 12;
constexpr int kCellLoadTab = 13;
constexpr int kCellSaveTab = 14;
constexpr int kCellDialog = 156;
constexpr int kCellYes = 157;
constexpr int kCellNo = 158;

constexpr int kQuestionX = 166;
constexpr int kQuestionY = 337;
constexpr int kQuestionColor = 255;

constexpr int kTabSound = 35;
constexpr float kInterfaceSoundDistance = 10.0f;

constexpr int kBackspace = 8;

bool GameRuns() { return core::GetGameState() == core::kGameStateRunning; }

void Redraw() { SetMenuRedraw(true); }

void CloseMenuSteps();

// Looks at the current sub-page, so callers run it before they change that field; afterwards the
// prompt would stay open.
void CloseSavePagePrompt() {
  if (st.playSubState == kPlaySinglePlayer && st.subPage == kSubPageSave) GetTextPrompt().Close();
}

// The Play tab's clean-up when it is left.
void ClosePlayPage() {
  if (st.playSubState == kPlaySinglePlayer && st.subPage == kSubPageSave) GetTextPrompt().Close();
  else if (st.playSubState == kPlayNetwork) CloseNetworkPage();
}

// Cleans up after the tab in st.currentTab, so it has to run before that field takes the new tab.
void LeaveMenuTab() {
  switch (st.currentTab) {
    case kTabPlay: ClosePlayPage(); break;
    case kTabInformation: LeaveInfoScreen(); break;
    case kTabOptions: CloseOptionsTab(); break;
    default: break;
  }
}

void Quit() {
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  render::ApplyTextureFilter();
  // Without an installed service, quitting only gives the input back and reapplies the texture
  // filter.
  if (services.shutdown) services.shutdown();
}

void DrawQuestion(const char* text) {
  DrawUiCell(kCellDialog);
  // The text goes into the menu image, not the frame buffer, and is skipped while there is no
  // image.
  if (uint8_t* page = MenuPixels()) FontA().DrawTextColored(text, kQuestionX, kQuestionY, kQuestionColor, page, -1);
}

// Answer hover of a yes/no dialog: 1 yes, 2 no, 0 neither.
int AnswerUnder(int x, int y) {
  if (HitTestUiCell(kCellYes, x, y, 0, 0)) return 1;
  if (HitTestUiCell(kCellNo, x, y, 0, 0)) return 2;
  return 0;
}

// Sets a hover field; redraw when it changed.
void SetHover(int32_t* field, int value) {
  if (*field != value) {
    *field = value;
    Redraw();
  }
}

void DrawAnswer(int hover) {
  if (hover == 1) DrawUiCell(kCellYes);
  else if (hover == 2) DrawUiCell(kCellNo);
}

// ---- Single-player pages ----

constexpr int kEnter = 13;
constexpr int kTab = 9;
constexpr int kCellSavePanel = 150;
constexpr int kProfileNameX = 320;
constexpr int kProfileNameY = 64;

// Why a typed name cannot name a profile, or null when it can: the player
// module's own rule (it refuses the same names when saving), told to the
// player in words.
const char* ProfileNameRefusal(const char* typed) {
  std::string name(typed ? typed : "");
  // Lower-casing a copy makes the comparison with the reserved name ignore case. The cast matters
  // because tolower is undefined for negative char values.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.empty()) return "A profile needs a name.";
  if (name[0] == '.') return "A profile name cannot start with a dot.";
  if (static_cast<int>(name.size()) > player::kMaxProfileNameLength) return "That profile name is too long.";
  if (name == player::kDefaultWorkingDirectoryName) return "That name is kept for the game itself.";
  // Comes last, as the catch-all for names the more specific messages above did not cover.
  if (!player::IsSafeProfileName(name.c_str())) return "That profile name cannot be used.";
  return nullptr;
}

void OpenLoadPage() {
  // Has to come before subPage changes, since it closes the prompt only while the save page is
  // still the current one.
  CloseSavePagePrompt();
  st.subPage = kSubPageLoad;
  st.subPageHover = 0;
  OpenPlayPage(kPlaySinglePlayer);
  // -1 means no row is chosen, which keeps the load question hidden and its answers inactive.
  st.selectedProfile = -1;
  st.loadHover = 0;
  // Scanned again at each opening. The row numbers of this list are the indices LoadAndPlay later
  // passes to the profile module.
  st.profileCount = player::ScanProfiles();
  ListBox& list = SharedList();
  list.SetItems(st.profileCount, &player::GetProfileName);
  list.Select(-1);
}

// The save page's own way back to the panel (its keys also re-open the
// Play tab's single-player state).
void LeaveSavePage() {
  GetTextPrompt().Close();
  st.confirming = 0;
  OpenSinglePlayerPage(kSubPageNone);
}

void SaveRequest() {
  // Saving needs a stored respawn point and no pending variable flag, as the
  // host last reported them in the own-avatar record.
  const HudValues& own = GetHudValues();
  if (own.respawnStored && !own.variableFlag) {
    OpenSinglePlayerPage(kSubPageSave);
    st.confirming = 0;
    TextPrompt& prompt = GetTextPrompt();
    prompt.Setup(kQuestionColor, 0, 1, kProfileNameChars + 1, kProfileNameChars + 1);
    // The prompt starts with the name last taken, which stays in the state between saves.
    prompt.Open(st.profileName, kProfileNameX, kProfileNameY);
    Redraw();
    return;
  }
  // A missing respawn point is reported first; the variable flag is named only when a point is
  // stored.
  core::ShowMessage(0, own.respawnStored ? kSaveRefusedVariable : kSaveRefusedNoPoint);
  OpenSinglePlayerPage(kSubPageNone);
}

// The name is checked once more before the save. Whether it is refused, fails or succeeds, the
// page is left, and the first two cases show a message.
void SaveUnderName() {
  if (const char* why = ProfileNameRefusal(st.profileName)) {
    core::ShowMessage(0, why);
  } else if (!player::SelectProfile(st.profileName)) {
    core::ShowMessage(0, kSaveFailedMessage);
  }
  LeaveSavePage();
}

// Enter on the save page's prompt: the typed name, checked before the
// question is asked.
void TakeProfileName() {
  TextPrompt& prompt = GetTextPrompt();
  // Copied while the prompt is still open, so the name does not depend on what the prompt keeps
  // after closing.
  core::StrCopyN(st.profileName, prompt.Text(), sizeof st.profileName);
  prompt.Close();
  // An empty name is taken as giving up: back to the panel with no message.
  if (st.profileName[0] == 0) {
    LeaveSavePage();
    return;
  }
  if (const char* why = ProfileNameRefusal(st.profileName)) {
    // A name that cannot become a directory is refused at once, and the
    // prompt opens again on it.
    core::ShowMessage(0, why);
    prompt.Open(st.profileName, kProfileNameX, kProfileNameY);
    Redraw();
    return;
  }
  // Turns the page from typing into the yes/no question. DrawSinglePlayerPage now draws the name
  // itself, because the prompt is closed.
  st.confirming = 1;
  st.saveHover = 0;
  Redraw();
}

void LoadAndPlay() {
  render::ApplyTextureFilter();
  core::DisableLoadWaitLog();
  const int loaded = player::LoadProfileByIndex(st.selectedProfile);
  // Turned on again before the result is looked at, so both outcomes leave it enabled.
  core::EnableLoadWaitLog();
  if (!loaded) {
    // The menu stays: the game behind it is not the saved one.
    core::Log(core::Channel::kFrontend, core::Level::kWarn, "profile %d did not load; the menu stays",
              st.selectedProfile);
    core::ShowMessage(0, kLoadFailedMessage);
    // Dropping the selection also removes the question, and the player is back at the plain list.
    st.selectedProfile = -1;
    SharedList().Select(-1);
    Redraw();
    return;
  }
  // The game state changes only from here on, after a successful load.
  core::SetSwitch(core::kSwitchFrontEnd, 0);
  core::SetGameState(core::kGameStateRunning);
  CloseMenuSteps();
  // ClickPlayLabel reads this mark: the first use of the Play label in the next menu goes straight
  // to the single-player page.
  player::SetGameStartedLocally();
}

void OpenNewGamePage() {
  st.newGameHover = 0;
  OpenSinglePlayerPage(kSubPageNewGame);
}

void AnswerNewGame() {
  // Comes first so that, if the start file cannot be read, the menu that stays is at its front
  // page and not at the question.
  SwitchMenuTab(kTabNone);
  StartGameFromMenu();
}

void DrawSinglePlayerPage() {
  DrawUiCell(kCellSinglePanel);
  // Hover first, then the open sub-page, then its contents, so later cells cover earlier ones.
  if (st.subPageHover != 0) DrawUiCell(kCellSinglePanel + st.subPageHover);
  if (st.subPage != kSubPageNone) DrawUiCell(kCellSinglePanel + st.subPage);
  if (st.subPage == kSubPageNewGame) {
    DrawQuestion(kNewGameQuestion);
    DrawAnswer(st.newGameHover);
  } else if (st.subPage == kSubPageLoad) {
    SharedList().Draw();
    // The question appears once a row is chosen; the hover, click and key handlers test the same
    // condition before they accept an answer.
    if (st.selectedProfile >= 0) {
      DrawQuestion(kLoadQuestion);
      DrawAnswer(st.loadHover);
    }
  } else if (st.subPage == kSubPageSave) {
    DrawUiCell(kCellSavePanel);
    if (st.confirming) {
      DrawQuestion(kSaveQuestion);
      if (uint8_t* page = MenuPixels()) {
        FontA().DrawTextColored(st.profileName, kProfileNameX, kProfileNameY, kQuestionColor, page, -1);
      }
      DrawAnswer(st.saveHover);
    }
  }
}

int SinglePlayerHover(int x, int y) {
  if (st.subPage == kSubPageNewGame) {
    const int a = AnswerUnder(x, y);
    SetHover(&st.newGameHover, a);
    // An answer under the pointer ends the search, and the sub-page hover keeps its last value.
    if (a != 0) return 1;
  } else if (st.subPage == kSubPageLoad) {
    if (SharedList().Hover(x, y)) {
      Redraw();
      return 1;
    }
    if (st.selectedProfile >= 0) {
      const int a = AnswerUnder(x, y);
      SetHover(&st.loadHover, a);
      if (a != 0) return 1;
    }
  } else if (st.subPage == kSubPageSave && st.confirming) {
    const int a = AnswerUnder(x, y);
    SetHover(&st.saveHover, a);
    if (a != 0) return 1;
  }
  int hover = 0;
  if (HitTestUiCell(kCellNewGameTab, x, y, 0, 0)) hover = kSubPageNewGame;
  else if (HitTestUiCell(kCellLoadTab, x, y, 0, 0)) hover = kSubPageLoad;
  else if (GameRuns() && HitTestUiCell(kCellSaveTab, x, y, 0, 0)) hover = kSubPageSave;
  SetHover(&st.subPageHover, hover);
  return hover != 0 ? 1 : 0;
}

int SinglePlayerClick(int x, int y) {
  if (st.subPage == kSubPageNewGame) {
    const int a = AnswerUnder(x, y);
    if (a == 1) {
      AnswerNewGame();
      return 1;
    }
    if (a == 2) {
      OpenSinglePlayerPage(kSubPageNone);
      return 1;
    }
  } else if (st.subPage == kSubPageLoad) {
    ListBox& list = SharedList();
    const int row = list.ItemAt(x, y);
    // Rows come first, then the scroll parts, then the answers, so a click on another row changes
    // the choice while the question is showing.
    if (row >= 0) {
      st.selectedProfile = list.Select(row);
      st.loadHover = 0;
      Redraw();
      return 1;
    }
    if (list.ScrollClick(x, y)) {
      Redraw();
      return 1;
    }
    if (st.selectedProfile >= 0) {
      const int a = AnswerUnder(x, y);
      if (a == 1) {
        LoadAndPlay();
        return 1;
      }
      if (a == 2) {
        st.selectedProfile = -1;
        list.Select(-1);
        Redraw();
        return 1;
      }
    }
  } else if (st.subPage == kSubPageSave && st.confirming) {
    const int a = AnswerUnder(x, y);
    if (a == 1) {
      SaveUnderName();
      return 1;
    }
    if (a == 2) {
      LeaveSavePage();
      return 1;
    }
  }
  if (HitTestUiCell(kCellNewGameTab, x, y, 0, 0)) {
    OpenNewGamePage();
    return 1;
  }
  if (HitTestUiCell(kCellLoadTab, x, y, 0, 0)) {
    OpenLoadPage();
    return 1;
  }
  // The save tab reacts only while a game runs; otherwise the click is passed on as not handled.
  if (GameRuns() && HitTestUiCell(kCellSaveTab, x, y, 0, 0)) {
    SaveRequest();
    return 1;
  }
  return 0;
}

void ClickPlayLabel();

int SinglePlayerKey(int ch) {
  if (st.subPage == kSubPageNewGame) {
    if (ch == kBackspace || ch == 'n') {
      OpenSinglePlayerPage(kSubPageNone);
      return 1;
    }
    if (ch == 'y') {
      AnswerNewGame();
      return 1;
    }
  } else if (st.subPage == kSubPageLoad) {
    if (ch == kBackspace) {
      OpenSinglePlayerPage(kSubPageNone);
      return 1;
    }
    // With a row chosen, 'n' means no. With none chosen it falls through to the switch below and
    // opens the new-game page.
    if (st.selectedProfile >= 0) {
      if (ch == 'y') {
        LoadAndPlay();
        return 1;
      }
      if (ch == 'n') {
        OpenSinglePlayerPage(kSubPageNone);
        return 1;
      }
    }
  } else if (st.subPage == kSubPageSave) {
    // While the prompt is active it takes every key, so letters such as 'q' or 'o' are typed and
    // do not act as shortcuts. Enter takes the name, Tab leaves the page, and Backspace goes to
    // the prompt.
    if (!st.confirming && GetTextPrompt().IsActive()) {
      if (ch == kEnter) TakeProfileName();
      else if (ch == kTab) LeaveSavePage();
      else GetTextPrompt().Key(ch);
      return 1;
    }
    if (st.confirming) {
      if (ch == kBackspace || ch == 'n') {
        LeaveSavePage();
        return 1;
      }
      if (ch == 'y') {
        SaveUnderName();
        return 1;
      }
    }
  }
  switch (ch) {
    // From the panel with nothing else to undo, Backspace acts like the Play label.
    case kBackspace: ClickPlayLabel(); return 1;
    case 'l': OpenLoadPage(); return 1;
    case 'n': OpenNewGamePage(); return 1;
    case 's':
      if (!GameRuns()) return 0;
      SaveRequest();
      return 1;
    default: return 0;
  }
}

// ---- Play tab ----

void OpenSinglePlayerFromChoice() {
  CloseSavePagePrompt();
  st.subPage = kSubPageNone;
  st.subPageHover = 0;
  OpenPlayPage(kPlaySinglePlayer);
}

// In a game started locally, the first use since OpenMenu leads to the single-player page and sets
// playVisited; the next one leads to the choice between single player and network. OpenMenu clears
// the mark.
void ClickPlayLabel() {
  CloseSavePagePrompt();
  if (player::IsGameStartedLocally() && !st.playVisited) {
    st.playVisited = 1;
    OpenSinglePlayerPage(kSubPageNone);
  } else {
    st.playSubState = kPlayChoice;
    st.choiceHover = 0;
    SwitchMenuTab(kTabPlay);
    Redraw();
  }
}

int ChoiceHover(int x, int y) {
  int hover = 0;
  if (HitTestUiCell(kCellChoiceSingle, x, y, 0, 0)) hover = 1;
  else if (HitTestUiCell(kCellChoiceNetwork, x, y, 0, 0)) hover = 2;
  SetHover(&st.choiceHover, hover);
  return hover != 0 ? 1 : 0;
}

int ChoiceClick(int x, int y) {
  if (HitTestUiCell(kCellChoiceSingle, x, y, 0, 0)) {
    OpenSinglePlayerFromChoice();
    return 1;
  }
  if (HitTestUiCell(kCellChoiceNetwork, x, y, 0, 0)) {
    OpenNetworkPage(0);
    return 1;
  }
  return 0;
}

int ChoiceKey(int ch) {
  switch (ch) {
    case kBackspace: SwitchMenuTab(kTabNone); return 1;
    case 'm': OpenNetworkPage(0); return 1;
    case 's': OpenSinglePlayerFromChoice(); return 1;
    default: return 0;
  }
}

int PlayHover(int x, int y) {
  switch (st.playSubState) {
    case kPlayChoice: return ChoiceHover(x, y);
    case kPlaySinglePlayer: return SinglePlayerHover(x, y);
    case kPlayNetwork: return NetworkPageHover(x, y);
    default: return 0;
  }
}

int PlayClick(int x, int y) {
  switch (st.playSubState) {
    case kPlayChoice: return ChoiceClick(x, y);
    case kPlaySinglePlayer: return SinglePlayerClick(x, y);
    case kPlayNetwork: return NetworkPageClick(x, y);
    default: return 0;
  }
}

int PlayKey(int ch) {
  switch (st.playSubState) {
    case kPlayChoice: return ChoiceKey(ch);
    case kPlaySinglePlayer: return SinglePlayerKey(ch);
    case kPlayNetwork: return NetworkPageKey(ch);
    default: return 0;
  }
}

// ---- Quit tab ----

int QuitHover(int x, int y) {
  const int a = AnswerUnder(x, y);
  SetHover(&st.quitHover, a);
  return a != 0 ? 1 : 0;
}

int QuitClick(int x, int y) {
  const int a = AnswerUnder(x, y);
  if (a == 1) {
    Quit();
    return 1;
  }
  if (a == 2) {
    SwitchMenuTab(kTabNone);
    return 1;
  }
  return 0;
}

int PageHover(int x, int y) {
  switch (st.currentTab) {
    case kTabPlay: return PlayHover(x, y);
    case kTabInformation: return InfoScreenHover(x, y);
    case kTabShop: return ShopHover(x, y);
    case kTabOptions: return OptionsHover(x, y);
    case kTabQuit: return QuitHover(x, y);
    default: return 0;
  }
}

int PageClick(int x, int y) {
  switch (st.currentTab) {
    case kTabPlay: return PlayClick(x, y);
    case kTabInformation: return InfoScreenClick(x, y);
    case kTabShop: return ShopClick(x, y);
    case kTabOptions: return OptionsClick(x, y);
    case kTabQuit: return QuitClick(x, y);
    default: return 0;
  }
}

int PageKey(int ch) {
  switch (st.currentTab) {
    case kTabPlay: return PlayKey(ch);
    case kTabInformation: return InfoScreenKey(ch);
    case kTabOptions: return OptionsKey(ch);
    case kTabShop:
      if (ch == kBackspace) {
        OpenShop();
        return 1;
      }
      return 0;
    case kTabQuit:
      if (ch == kBackspace || ch == 'n') {
        SwitchMenuTab(kTabNone);
        return 1;
      }
      if (ch == 'y') {
        Quit();
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// Undoes OpenMenu: the image, the pause, the input switch, the palette and the released input
// devices. Both closing the menu and starting a game pass through here, the latter only after
// their file was read.
void CloseMenuSteps() {
  FreeMenuImageRecord();
  // currentTab keeps its value, so the next OpenMenu may run the same tab's clean-up again when it
  // switches away. Those clean-ups have to bear a second call.
  LeaveMenuTab();
  core::ClearWorldPaused();
  core::ResetKeyStates();
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  render::ApplyTextureFilter();
  render::UseGamePalettes();
  // The status panel shows exactly outside the full-view mode; re-applying
  // the mode recomputes it.
  render::ApplyDisplayMode();
  FreeUiImagePixels();
  core::AcquireInputDevices();
}

// Reads the start file; false when it read nothing.
bool LoadStartFile() {
  core::DisableLoadWaitLog();
  // Cleared before the file is read. StartNetworkGameFromMenu loads the same file without this
  // step.
  player::ResetSavedGameState();
  const int32_t objects = core::LoadObjectFile(kStartFileName);
  core::EnableLoadWaitLog();
  // Zero objects counts as a failure, just as a negative result does.
  if (objects > 0) return true;
  core::Log(core::Channel::kFrontend, core::Level::kWarn, "the start file %s read nothing; the menu stays",
            kStartFileName);
  core::ShowMessage(0, kStartFailedMessage);
  return false;
}

}  // namespace

const MenuState& GetMenuState() { return st; }
void SetMenuServices(const MenuServices& s) { services = s; }

void SwitchMenuTab(int tab) {
  st.hoveredTab = 0;
  // Skipped when the tab stays the same, so moving between pages of one tab does not trigger its
  // clean-up.
  if (tab != st.currentTab) LeaveMenuTab();
  st.currentTab = tab;
  Redraw();
  // Markers would otherwise show over any tab. A caller that wants a map has to set it up after
  // the switch, as OpenMissionLogAtNewEntry does.
  ClearMapMarkers();
  core::NoteSoundLevel(kTabSound, kInterfaceSoundDistance);
}

void OpenPlayPage(int subState) {
  // Can be set before the switch, because the switch cleans up only when another tab is being
  // left, and that tab does not read this field.
  st.playSubState = subState;
  st.choiceHover = 0;
  SwitchMenuTab(kTabPlay);
  Redraw();
}

void OpenSinglePlayerPage(int subPage) {
  // Going from the save page to itself leaves the prompt alone; any other target closes it.
  if (st.subPage == kSubPageSave && subPage != kSubPageSave) GetTextPrompt().Close();
  st.subPage = subPage;
  st.subPageHover = 0;
  OpenPlayPage(kPlaySinglePlayer);
}

void DrawMenuPage() {
  if (!MenuPixels()) return;
  // The background is painted first, then the highlights and the page, so nothing of the previous
  // page remains.
  DrawUiCell(kCellBackground);
  if (st.hoveredTab != 0) DrawUiCell(st.hoveredTab + 1);
  if (st.currentTab != 0) DrawUiCell(st.currentTab + 1);
  switch (st.currentTab) {
    case kTabPlay:
      if (st.playSubState == kPlayChoice) {
        DrawUiCell(kCellChoicePanel);
        if (st.choiceHover == 1) DrawUiCell(kCellChoiceSingle);
        else if (st.choiceHover == 2) DrawUiCell(kCellChoiceNetwork);
      } else if (st.playSubState == kPlaySinglePlayer) {
        DrawSinglePlayerPage();
      } else if (st.playSubState == kPlayNetwork) {
        DrawNetworkPage();
      }
      break;
    case kTabInformation: DrawInfoScreen(); break;
    case kTabShop: DrawShop(); break;
    case kTabOptions: DrawOptionsTab(); break;
    case kTabQuit:
      DrawQuestion(kQuitQuestion);
      DrawAnswer(st.quitHover);
      break;
    default:
      break;
  }
}

void DrawMenu() {
  core::TraceScope scope("DrawMenu");
  render::Image* image = MenuImage();
  if (!image) return;
  if (GetMenuRedraw()) {
    DrawMenuPage();
    // Cleared after the drawing, so a request made while the page is being drawn is dropped with
    // it.
    SetMenuRedraw(false);
  }
  // Copied on every call, which wipes the prompt and markers of the last frame. That lets both
  // blink without a repaint of the page.
  render::BlitImage(image, 0, 0, -1, 0);
  // If the lock fails, the prompt and markers are left out for this frame and the page still
  // shows.
  if (render::LockFrameBuffer() == 1) {
    GetTextPrompt().Draw();
    DrawMapMarkers();
    render::UnlockFrameBuffer();
  }
}

void UpdateMenu(int ms) {
  GetTextPrompt().Blink(ms);
  BlinkMapMarkers(ms);
  PumpSessionList();
}

int MenuHover(int x, int y) {
  // When the page takes the pointer, the labels are not tested and the hovered label stays as it
  // was.
  if (PageHover(x, y)) return 1;
  struct LabelTab {
    int cell, tab;
    bool needsGame;
  };
  static constexpr LabelTab kLabels[] = {
      {kCellPlayLabel, kTabPlay, false},
      {kCellOptionsLabel, kTabOptions, false},
      {kCellQuitLabel, kTabQuit, false},
      {kCellInformationLabel, kTabInformation, true},
      {kCellShopLabel, kTabShop, true},
  };
  for (const LabelTab& l : kLabels) {
    // Information and shop are skipped without a running game, the same rule MenuClick and MenuKey
    // apply.
    if (l.needsGame && !GameRuns()) continue;
    if (HitTestUiCell(l.cell, x, y, 0, 0)) {
      SetHover(&st.hoveredTab, l.tab);
      return 1;
    }
  }
  SetHover(&st.hoveredTab, 0);
  return 0;
}

int MenuClick(int x, int y) {
  if (PageClick(x, y)) return 1;
  if (HitTestUiCell(kCellPlayLabel, x, y, 0, 0)) {
    ClickPlayLabel();
  } else if (HitTestUiCell(kCellOptionsLabel, x, y, 0, 0)) {
    OpenOptionsTab(0);
  } else if (HitTestUiCell(kCellQuitLabel, x, y, 0, 0)) {
    SwitchMenuTab(kTabQuit);
    st.quitHover = 0;
    Redraw();
  } else if (GameRuns() && HitTestUiCell(kCellInformationLabel, x, y, 0, 0)) {
    // Page 0 shows the tab with its page buttons and no list.
    OpenMissionLog(0);
  } else if (GameRuns() && HitTestUiCell(kCellShopLabel, x, y, 0, 0)) {
    OpenShop();
  } else {
    return 0;
  }
  return 1;
}

int MenuKey(int ch) {
  // The open page wins over the shortcuts below: 'd' opens page 2 of the Information tab when that
  // tab is showing, and the tab itself from elsewhere.
  if (PageKey(ch)) return 1;
  switch (ch) {
    case 'd':
      if (!GameRuns()) return 0;
      OpenMissionLog(0);
      break;
    case 'g': ClickPlayLabel(); break;
    case 'i':
      if (!GameRuns()) return 0;
      OpenShop();
      break;
    case 'o': OpenOptionsTab(0); break;
    case 'q':
      SwitchMenuTab(kTabQuit);
      st.quitHover = 0;
      break;
    default: return 0;
  }
  Redraw();
  return 1;
}

void MenuMouseMove(int x, int y) { MenuHover(x, y); }

void MenuMouseButton(int x, int y, int pressed) {
  // Releasing the button matters to the Options tab alone; the other pages act on the press.
  if (pressed) MenuClick(x, y);
  else if (st.currentTab == kTabOptions) OptionsRelease(x, y);
}

void MenuChar(int ch) {
  core::TraceScope scope("MenuChar");
  ch &= 0xFF;
  // Folding capitals here lets the key handlers test lower-case letters only. Names typed into the
  // save prompt arrive in lower case as well.
  if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
  MenuKey(ch);
}

void OpenMenu() {
  if (core::IsClosing()) return;
  // Esc over a menu that shows already (its image exists) would make a
  // second menu image and pause the world again: nothing happens.
  if (IsMenuOpen()) return;
  core::ResetKeyStates();
  st.playVisited = 0;
  // New entries on the information screen open it on their page.
  const int page = FirstPageWithNewEntries();
  // Runs before the menu image exists. The redraw request simply waits, since DrawMenu returns
  // without clearing it until there is an image.
  if (page != 0) OpenMissionLogAtNewEntry(page);
  else SwitchMenuTab(kTabNone);
  render::UseMenuPalette();
  // A hosting player's menu does not pause the world.
  if (!net::IsHosting()) core::SetWorldPaused();
  core::SetSwitch(core::kSwitchInputToMenus, 1);
  render::ClearFrameBuffer();
  CreateMenuImage();
  core::UnacquireInputDevices();
}

void CloseMenu() {
  if (!IsMenuOpen()) return;
  CloseMenuSteps();
}

bool IsMenuOpen() { return MenuImage() != nullptr; }

// The file is read before any state changes, so a false result means the menu is still open and
// the front-end switch untouched.
bool StartGameFromMenu() {
  render::ApplyTextureFilter();
  if (!LoadStartFile()) return false;
  core::SetSwitch(core::kSwitchFrontEnd, 0);
  core::SetGameState(core::kGameStateRunning);
  CloseMenuSteps();
  player::SetGameStartedLocally();
  return true;
}

// Differs from the local start: saved-game state is not reset, the front-end switch is left alone,
// and the game is not marked as started locally.
bool StartNetworkGameFromMenu() {
  core::DisableLoadWaitLog();
  const int32_t objects = core::LoadObjectFile(kStartFileName);
  core::EnableLoadWaitLog();
  if (objects <= 0) {
    core::Log(core::Channel::kFrontend, core::Level::kWarn, "the start file %s read nothing; the menu stays",
              kStartFileName);
    core::ShowMessage(0, kStartFailedMessage);
    return false;
  }
  core::SetGameState(core::kGameStateRunning);
  CloseMenuSteps();
  return true;
}

void InitMenu() {
  // Also fills in the map cells, without which page 3's entries would have no pictures.
  ClearInfoScreenSets();
  InitShop();
  // One list box serves both the load page and the Information tab. Each fills it with its own
  // items on opening, so the geometry set here applies to both.
  ListBox& shared = SharedList();
  shared.SetGeometry(13, 320, 64, 26);
  shared.SetCells(150, 151, 154, 155);
  ListBox& shop = ShopCategoryList();
  shop.SetGeometry(17, 173, 61, 18);
  shop.SetCells(96, 115, 113, 114);
}

void FreeMenuImage() { FreeMenuImageRecord(); }

void ResetMenuForTests() {
  // Drops the state and the installed services without running any tab's clean-up.
  st = MenuState();
  services = MenuServices();
}

}  // namespace frontend
