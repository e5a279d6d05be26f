// The network game page of the Play tab: the player name, the connection
// choice, joining (typed address or a LAN server-list row, with port and
// password) and hosting (port, game name, password). The name, address,
// port and game name are kept in the settings; the password only while the
// program runs, and it is never written to the settings or the log. Joining
// and browsing run on the network worker; hosting at once. Main thread,
// except where said.
#pragma once

#include <cstdint>

namespace frontend {

inline constexpr int kNetModeStart = 0;
inline constexpr int kNetModeChoice = 1;
inline constexpr int kNetModeJoin = 2;
inline constexpr int kNetModeHost = 4;

inline constexpr int kFieldNone = 0;
inline constexpr int kFieldPlayerName = 1;
inline constexpr int kFieldHostAddress = 2;
inline constexpr int kFieldPort = 3;
inline constexpr int kFieldGameName = 4;
inline constexpr int kFieldPassword = 5;

inline constexpr const char* kSettingPlayerName = "NetPlayerName";
inline constexpr const char* kSettingHostAddress = "NetHostAddress";
inline constexpr const char* kSettingPort = "NetPort";
inline constexpr const char* kSettingGameName = "NetGameName";
inline constexpr const char* kDefaultPortText = "24800";
inline constexpr int kNetMaxPlayers = 16;
inline constexpr char kPasswordMask = '*';
inline constexpr const char* kChoiceTexts[2] = {"Connection: network", "Connection: this machine only"};
inline constexpr const char* kHostPortRefusal = "Hosting needs a port from 1025 to 65535.";

struct NetworkPageState {
  int32_t mode = kNetModeStart;
  int32_t activeField = kFieldNone;
  int32_t hover = 0;
  int32_t choice = 0;
  char playerName[17] = {};
  char hostAddress[81] = {};
  char port[6] = {};
  char gameName[17] = {};
  char password[17] = {};
  // Set when this front end asked the worker to join; the host's welcome
  // starts the game only then, once.
  int32_t joinRequested = 0;
};
const NetworkPageState& GetNetworkPageState();

// The page's port rule: trimmed; fewer than 3 characters, anything but
// digits, or a number outside 100..65535 gives the default port text,
// otherwise the number's decimal. `out` holds 6 bytes.
void NormalizePortText(const char* text, char out[6]);

void OpenNetworkPage(int mode);
void CloseNetworkPage();
void CommitNetworkField();
void DrawNetworkPage();
int NetworkPageHover(int x, int y);
int NetworkPageClick(int x, int y);
int NetworkPageKey(int ch);

// The server list's line of entry i (empty without an entry); copied from
// the list under its lock.
void ServerListLine(int index, char* buffer, int size);
// Any thread (the browse runs on the worker): asks the main thread to
// refresh the list at its next menu update.
void PostSessionListChanged();
// Main thread: refreshes the list when a change was posted.
void PumpSessionList();
void RefreshSessionList();
// The host's welcome of this machine (session layer, main thread).
void OnJoinWelcomed();

// Test seams: what the page asks of the network (unset: the real calls).
struct NetworkPageActions {
  void (*requestJoin)(int entry, const char* host, const char* port, const char* name, const char* password) = nullptr;
  void (*requestBrowse)(const char* port) = nullptr;
  int (*hostGame)(const char* port, int maxPlayers, const char* game, const char* name, const char* password) = nullptr;
};
void SetNetworkPageActions(const NetworkPageActions& actions);
void ResetNetworkPageForTests();

}  // namespace frontend
