// The network game page: its fields, the server list, joining and hosting.
#include "frontend/network_page.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/overlay.h"
#include "core/registry.h"
#include "core/string_util.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "net/control.h"
#include "net/net_worker.h"
#include "player/profile.h"
#include "render/font.h"

namespace frontend {

namespace {

// State shared by the whole page: hover, click and key handling change it, and DrawNetworkPage
// paints from it. While activeField names a field, that field's live text sits in the shared text
// prompt and the copy here is stale until CommitNetworkField runs.
NetworkPageState s;
// Optional replacements for the net calls; each one left unset falls back to its net:: function.
NetworkPageActions actions;
// Set by PostSessionListChanged and consumed by PumpSessionList, so posting a change touches
// neither the list box nor the redraw flag.
std::atomic<bool> listChanged{false};

// The same cell numbers are used to draw a button and to hit-test it, so changing one moves both.
constexpr int kCellPanel = 16;
constexpr int kCellConnection = 17;
constexpr int kCellHost = 18;
constexpr int kCellJoin = 19;
constexpr int kCellChoicePanel = 20;
constexpr int kCellChoice1 = 21;
constexpr int kCellChoice0 = 22;
constexpr int kCellJoinPanel = 32;
constexpr int kCellConnect = 33;
constexpr int kCellBrowse = 34;
constexpr int kCellHostPanel = 26;
constexpr int kCellStartHosting = 27;
constexpr int kTextColor = 255;
constexpr int kEnter = 13;
constexpr int kTab = 9;

// x0 to y1 is the click rectangle, edges included. px and py place the text prompt and must match
// the coordinates DrawNetworkPage uses for the same field, or the text jumps when editing starts.
struct Field {
  int field;
  int x0, x1, y0, y1;
  int px, py;
  int maxLength, width;
  int mode;  // 0 every mode
};
// Port and password appear twice because they sit elsewhere in join and host mode; the mode column
// picks the right row.
constexpr Field kFields[] = {
    {kFieldPlayerName, 155, 326, 95, 110, 163, 100, 16, 17, 0},
    {kFieldHostAddress, 374, 544, 110, 125, 381, 115, 80, 20, kNetModeJoin},
    {kFieldPort, 374, 435, 150, 166, 381, 155, 5, 6, kNetModeJoin},
    {kFieldPassword, 374, 544, 319, 334, 381, 325, 16, 17, kNetModeJoin},
    {kFieldGameName, 374, 544, 166, 181, 381, 171, 16, 17, kNetModeHost},
    {kFieldPassword, 374, 544, 202, 217, 381, 206, 16, 17, kNetModeHost},
    {kFieldPort, 374, 435, 314, 329, 381, 319, 5, 6, kNetModeHost},
};

void Redraw() { SetMenuRedraw(true); }

// Returns a writable pointer into the page state. The capacity is the full array size, so it
// includes the terminating zero.
char* FieldText(int field, int* capacity) {
  switch (field) {
    case kFieldPlayerName: *capacity = sizeof s.playerName; return s.playerName;
    case kFieldHostAddress: *capacity = sizeof s.hostAddress; return s.hostAddress;
    case kFieldPort: *capacity = sizeof s.port; return s.port;
    case kFieldGameName: *capacity = sizeof s.gameName; return s.gameName;
    case kFieldPassword: *capacity = sizeof s.password; return s.password;
    default: *capacity = 0; return nullptr;
  }
}

// A null name makes CommitNetworkField keep the text in memory only.
const char* SettingName(int field) {
  switch (field) {
    case kFieldPlayerName: return kSettingPlayerName;
    case kFieldHostAddress: return kSettingHostAddress;
    case kFieldPort: return kSettingPort;
    case kFieldGameName: return kSettingGameName;
    default: return nullptr;  // the password is never stored
  }
}

// Each call overwrites the one static buffer, so a returned line holds only until the next call.
// The longest line, 25 + 3 + 20 = 48 characters, fits in the 64 bytes.
const char* ServerLineText(int index) {
  static char line[64];
  ServerListLine(index, line, sizeof line);
  return line;
}

void SetUpServerList() {
  ListBox& list = ServerList();
  list.SetGeometry(8, 381, 210, 9);
  list.SetCells(0, 23, 24, 25);
  list.SetItems(net::GetServerListCount(), ServerLineText);
}

// Draws nothing when there is no menu image to draw into.
void DrawText(const char* text, int x, int y, int count) {
  if (uint8_t* page = MenuPixels()) FontA().DrawTextColored(text, x, y, kTextColor, page, count);
}

// Builds a string with one mask character per typed character, so the password itself never
// reaches the font code.
void DrawMasked(const char* text, int x, int y, int count) {
  char masked[sizeof s.password];
  int n = 0;
  for (; text[n] && n < static_cast<int>(sizeof masked) - 1; ++n) masked[n] = kPasswordMask;
  masked[n] = 0;
  DrawText(masked, x, y, count);
}

// Skips rows belonging to another mode before testing the rectangle. With y at 320 and x at 400,
// join mode finds the password and host mode finds the port.
const Field* FieldAt(int x, int y) {
  for (const Field& f : kFields) {
    if (f.mode != 0 && f.mode != s.mode) continue;
    if (x >= f.x0 && x <= f.x1 && y >= f.y0 && y <= f.y1) return &f;
  }
  return nullptr;
}

void OpenField(const Field& f) {
  // There is one prompt for all fields, so the previous field's text has to be stored before the
  // prompt is set up again.
  CommitNetworkField();
  s.activeField = f.field;
  // Editing the address drops the list selection, so the next Connect passes -1 as its entry along
  // with the typed address.
  if (f.field == kFieldHostAddress) ServerList().Select(-1);
  int cap = 0;
  const char* text = FieldText(f.field, &cap);
  TextPrompt& prompt = GetTextPrompt();
  prompt.Setup(kTextColor, 0, 1, f.maxLength, f.width);
  if (f.field == kFieldPassword) prompt.SetMask(kPasswordMask);
  prompt.Open(text, f.px, f.py);
  Redraw();
}

// Stores any open field first, so the request carries what was just typed. A selected row goes out
// as its index, no selection as a negative entry.
void Connect() {
  CommitNetworkField();
  player::ResetSavedGameState();
  player::SetGameStartedLocally(false);
  const int entry = ServerList().selected;
  // Set before the request is made, so a welcome delivered from within that call is already
  // expected.
  s.joinRequested = 1;
  core::Log(core::Channel::kFrontend, core::Level::kInfo, "joining %s", entry >= 0 ? "a listed game" : s.hostAddress);
  if (actions.requestJoin) actions.requestJoin(entry, s.hostAddress, s.port, s.playerName, s.password);
  else net::RequestJoin(entry, s.hostAddress, s.port, s.playerName, s.password);
}

void Browse() {
  CommitNetworkField();
  if (actions.requestBrowse) actions.requestBrowse(s.port);
  else net::RequestLanBrowse(s.port);
}

void StartHosting() {
  CommitNetworkField();
  int32_t port = 0;
  // "2302" builds up as 2, 23, 230, 2302. Normalized text has at most five digits, so the sum
  // cannot overflow.
  for (const char* p = s.port; *p; ++p) port = port * 10 + (*p - '0');
  // Hosting is stricter than NormalizePortText, which accepts 100 and up: 1024 is kept as text but
  // refused here. The check comes before the saved-game state is reset, so a refusal leaves that
  // state alone.
  if (port < 1025 || port > 65535) {
    core::ShowMessage(0, kHostPortRefusal);
    return;
  }
  player::ResetSavedGameState();
  const int started = actions.hostGame ? actions.hostGame(s.port, kNetMaxPlayers, s.gameName, s.playerName, s.password)
                                       : net::HostGame(s.port, kNetMaxPlayers, s.gameName, s.playerName, s.password);
  // Only a result of 1 counts as started; anything else is logged and the menu stays.
  if (started != 1) {
    core::Log(core::Channel::kFrontend, core::Level::kWarn, "hosting on port %s did not start", s.port);
    return;
  }
  player::SetGameStartedLocally(false);
  StartNetworkGameFromMenu();
}

}  // namespace

const NetworkPageState& GetNetworkPageState() { return s; }
void SetNetworkPageActions(const NetworkPageActions& a) { actions = a; }

// Accepts three to five digits with a value of 100 to 65535, and replaces everything else with the
// default. "00123" becomes "123", while "80" is too short and "00099" too small. The input is
// copied first, so text and out may be the same buffer.
void NormalizePortText(const char* text, char out[6]) {
  char buf[128] = {};
  core::StrCopyN(buf, text ? text : "", sizeof buf);
  const int n = core::StrTrim(buf);
  bool digits = n >= 3 && n <= 5;
  int32_t v = 0;
  for (int i = 0; digits && i < n; ++i) {
    if (buf[i] < '0' || buf[i] > '9') digits = false;
    else v = v * 10 + (buf[i] - '0');
  }
  if (!digits || v < 100 || v > 65535) {
    std::snprintf(out, 6, "%s", kDefaultPortText);
    return;
  }
  std::snprintf(out, 6, "%d", v);
}

// Moves the prompt's text into the active field, closes the prompt and stores the setting. Does
// nothing when no field is being edited, so callers can run it unconditionally.
void CommitNetworkField() {
  if (s.activeField == kFieldNone) return;
  TextPrompt& prompt = GetTextPrompt();
  int cap = 0;
  char* field = FieldText(s.activeField, &cap);
  if (field) {
    if (s.activeField == kFieldPort) NormalizePortText(prompt.Text(), field);
    else core::StrCopyN(field, prompt.Text(), cap);
  }
  prompt.Close();
  // Writes the stored field, not the raw prompt text, so the registry receives the port after
  // normalization.
  if (const char* name = SettingName(s.activeField)) core::WriteRegistryString(name, field);
  s.activeField = kFieldNone;
  Redraw();
}

void OpenNetworkPage(int mode) {
  const MenuState& m = GetMenuState();
  // The save page types into the same prompt, so it is closed before this page can use it.
  if (m.playSubState == kPlaySinglePlayer && m.subPage == kSubPageSave) GetTextPrompt().Close();
  s.mode = mode;
  // Runs before the registry reads below, so they return the text just typed instead of an older
  // value.
  CommitNetworkField();
  s.hover = 0;
  char buf[81] = {};
  // The read sizes are the fields' maximum lengths plus the terminator: 17, 81 and 6. A failed
  // read leaves the current value in place.
  if (core::ReadRegistryString(kSettingPlayerName, buf, 17)) core::StrCopyN(s.playerName, buf, sizeof s.playerName);
  if (core::ReadRegistryString(kSettingHostAddress, buf, 81)) core::StrCopyN(s.hostAddress, buf, sizeof s.hostAddress);
  std::memset(buf, 0, sizeof buf);
  if (core::ReadRegistryString(kSettingPort, buf, 6)) core::StrCopyN(s.port, buf, sizeof s.port);
  if (core::ReadRegistryString(kSettingGameName, buf, 17)) core::StrCopyN(s.gameName, buf, sizeof s.gameName);
  // A stored port may hold anything, so it is normalized again before the page shows or uses it.
  NormalizePortText(s.port, s.port);
  SetUpServerList();
  OpenPlayPage(kPlayNetwork);
}

void CloseNetworkPage() {
  // Leaving while typing drops the typed text.
  GetTextPrompt().Close();
  // With no active field, a later CommitNetworkField returns at once and cannot store the dropped
  // text.
  s.activeField = kFieldNone;
}

void DrawNetworkPage() {
  DrawUiCell(kCellPanel);
  // A field being edited is left out here and below, since its stored copy is out of date.
  if (s.activeField != kFieldPlayerName) DrawText(s.playerName, 163, 100, 16);
  if (s.mode == kNetModeChoice) {
    DrawUiCell(kCellConnection);
    DrawUiCell(kCellChoicePanel);
  } else if (s.mode == kNetModeJoin) {
    DrawUiCell(kCellJoinPanel);
    DrawUiCell(kCellJoin);
    if (s.activeField != kFieldHostAddress) DrawText(s.hostAddress, 381, 115, 20);
    if (s.activeField != kFieldPort) DrawText(s.port, 381, 155, 5);
    if (s.activeField != kFieldPassword) DrawMasked(s.password, 381, 325, 16);
    ServerList().Draw();
  } else if (s.mode == kNetModeHost) {
    DrawUiCell(kCellHostPanel);
    DrawUiCell(kCellHost);
    if (s.activeField != kFieldPort) DrawText(s.port, 381, 319, 5);
    if (s.activeField != kFieldGameName) DrawText(s.gameName, 381, 171, 16);
    if (s.activeField != kFieldPassword) DrawMasked(s.password, 381, 206, 16);
  }
  DrawText(kChoiceTexts[s.choice ? 1 : 0], 166, 155, -1);
  // Indexed by the hover numbers NetworkPageHover assigns, 1 to 8; the two must stay in step.
  // Entry 0 is a filler for no hover.
  static constexpr int kHoverCells[9] = {0, kCellConnection, kCellHost, kCellJoin, kCellChoice1,
                                         kCellChoice0, kCellConnect, kCellBrowse, kCellStartHosting};
  if (s.hover > 0 && s.hover < 9) DrawUiCell(kHoverCells[s.hover]);
}

int NetworkPageHover(int x, int y) {
  int hover = 0;
  if (s.mode == kNetModeChoice) {
    if (HitTestUiCell(kCellChoice1, x, y, 0, 0)) hover = 4;
    else if (HitTestUiCell(kCellChoice0, x, y, 0, 0)) hover = 5;
  } else if (s.mode == kNetModeJoin) {
    if (HitTestUiCell(kCellConnect, x, y, 0, 0)) hover = 6;
    else if (HitTestUiCell(kCellBrowse, x, y, 0, 0)) hover = 7;
    else if (ServerList().Hover(x, y)) return 1;
  } else if (s.mode == kNetModeHost) {
    if (HitTestUiCell(kCellStartHosting, x, y, 0, 0)) hover = 8;
  }
  // The mode's own buttons win; the three mode buttons are tested only when none of those was hit.
  if (hover == 0) {
    if (HitTestUiCell(kCellConnection, x, y, 0, 0)) hover = 1;
    else if (HitTestUiCell(kCellHost, x, y, 0, 0)) hover = 2;
    else if (HitTestUiCell(kCellJoin, x, y, 0, 0)) hover = 3;
  }
  // Redraws only on a change, so moving the mouse within one button costs nothing.
  if (hover != s.hover) {
    s.hover = hover;
    Redraw();
  }
  return hover != 0 ? 1 : 0;
}

// Tests the current mode's controls first, then the player name, then the mode buttons, and
// returns 1 once a click is used up.
int NetworkPageClick(int x, int y) {
  if (s.mode == kNetModeChoice) {
    if (HitTestUiCell(kCellChoice1, x, y, 0, 0)) {
      OpenNetworkPage(kNetModeStart);
      s.hover = 0;
      // Set after the page is reopened; it selects the text drawn from kChoiceTexts, and a nonzero
      // choice bars join mode.
      s.choice = 1;
      return 1;
    }
    if (HitTestUiCell(kCellChoice0, x, y, 0, 0)) {
      OpenNetworkPage(kNetModeStart);
      s.hover = 0;
      s.choice = 0;
      return 1;
    }
  }
  if (s.mode == kNetModeJoin || s.mode == kNetModeHost) {
    // The player name row has mode 0 and is passed over here; it gets its turn further down, in
    // every mode.
    if (const Field* f = FieldAt(x, y); f && f->mode != 0) {
      OpenField(*f);
      return 1;
    }
  }
  if (s.mode == kNetModeJoin) {
    if (HitTestUiCell(kCellBrowse, x, y, 0, 0)) {
      Browse();
      return 1;
    }
    if (HitTestUiCell(kCellConnect, x, y, 0, 0)) {
      Connect();
      return 1;
    }
    ListBox& list = ServerList();
    const int row = list.ItemAt(x, y);
    if (row >= 0) {
      list.Select(row);
      Redraw();
      return 1;
    }
    if (list.ScrollClick(x, y)) return 1;
  }
  if (s.mode == kNetModeHost && HitTestUiCell(kCellStartHosting, x, y, 0, 0)) {
    StartHosting();
    return 1;
  }
  if (const Field* f = FieldAt(x, y); f && f->field == kFieldPlayerName) {
    OpenField(*f);
    return 1;
  }
  if (HitTestUiCell(kCellConnection, x, y, 0, 0)) {
    OpenNetworkPage(kNetModeChoice);
  } else if (HitTestUiCell(kCellJoin, x, y, 0, 0)) {
    // With a nonzero choice the click is still consumed, but the mode stays as it is.
    if (s.choice == 0) OpenNetworkPage(kNetModeJoin);
  } else if (HitTestUiCell(kCellHost, x, y, 0, 0)) {
    OpenNetworkPage(kNetModeHost);
  } else {
    return 0;
  }
  s.hover = 0;
  return 1;
}

int NetworkPageKey(int ch) {
  // While a field is open, every character goes to the prompt, so typing c, j or d in a name does
  // not trigger the shortcuts below.
  if (s.activeField != kFieldNone) {
    if (ch == kEnter || ch == kTab) CommitNetworkField();
    else GetTextPrompt().Key(ch);
    return 1;
  }
  switch (ch) {
    case 'c': OpenNetworkPage(kNetModeHost); break;
    case 'j':
      if (s.choice != 0) return 1;
      OpenNetworkPage(kNetModeJoin);
      break;
    case 'd':
      if (s.mode == kNetModeJoin) Connect();
      else if (s.mode == kNetModeHost) StartHosting();
      return 1;
    default: return 0;
  }
  s.hover = 0;
  Redraw();
  return 1;
}

// Leaves an empty string when the entry cannot be read, for instance after the list has shrunk.
void ServerListLine(int index, char* buffer, int size) {
  if (size <= 0) return;
  buffer[0] = 0;
  net::GameDescription d;
  if (!net::GetServerListEntry(index, &d)) return;
  // Each name at most its field's width, whatever the reply held.
  std::snprintf(buffer, size, "%.25s - %.20s", d.gameName, d.hostName);
}

void PostSessionListChanged() { listChanged.store(true, std::memory_order_release); }

void PumpSessionList() {
  // The flag is cleared before the refresh, so a change posted during it is picked up by the next
  // pump. Several posts between two pumps cause one refresh.
  if (listChanged.exchange(false, std::memory_order_acq_rel)) RefreshSessionList();
}

void RefreshSessionList() {
  ServerList().SetItems(net::GetServerListCount(), ServerLineText);
  Redraw();
}

// Accepts one welcome per Connect: the request mark is cleared on use, so a repeated welcome
// cannot start the game again.
void OnJoinWelcomed() {
  if (!s.joinRequested) {
    core::Log(core::Channel::kFrontend, core::Level::kWarn, "a welcome this front end did not ask for is ignored");
    return;
  }
  s.joinRequested = 0;
  StartNetworkGameFromMenu();
}

void ResetNetworkPageForTests() {
  s = NetworkPageState{};
  actions = NetworkPageActions{};
  listChanged.store(false);
}

}  // namespace frontend
