// Player profiles: directories under the profile root named after the
// profile (lower case) holding a saved game, listed for the front end's load
// page, written by its save page and read back to continue; and the flag
// that tells whether the running game was started from this machine's menus.
// What a profile holds beyond its name and its object file is written and
// read through the services the application installs (the player file and
// the settings record). Main thread.
#pragma once

namespace core {
class Stream;
}

namespace player {

inline constexpr const char* kProfileRoot = "profiles";
inline constexpr const char* kWorkingDirectoryName = "current";
inline constexpr const char* kPlayerFileName = "player.sav";
// The settings record doubles as the object file a load reads back; its
// presence marks a directory as a profile.
inline constexpr const char* kProfileObjectFileName = "world.inf";
inline constexpr int kMaxProfileName = 63;
inline constexpr int kMaxProfiles = 256;

void InitProfiles();
void ShutdownProfiles();

// Whether the running game was started on this machine from the menu (a new
// single-player game or a loaded profile), as the front end's Play tab asks.
bool IsGameStartedLocally();
// Hosting or joining a network game clears it.
void SetGameStartedLocally(bool on = true);
// Ends the saved game held in memory before a new game starts.
void ResetSavedGameState();

// A profile name is a single lower-case directory name: not empty, not "."
// or "..", no leading dot, only safe characters, not the working directory.
// Null `why` or a message when refused.
bool IsValidProfileName(const char* name, const char** why);

// The profiles found under the root, in ascending order; returns the count.
int ScanProfiles();
// The index-th name of the last scan ("" past the end).
const char* GetProfileName(int index);
// Saves the running game into the named profile (lower-cased); 1 saved.
int SelectProfile(const char* name);
// Makes the index-th scanned profile current and loads its game; 1 loaded.
int LoadProfileByIndex(int index);
const char* CurrentProfile();

// What a profile holds besides its object file. Unset: nothing is written
// or read, and the object file is not made.
struct ProfileServices {
  // The player file's content.
  bool (*writePlayerFile)(core::Stream& stream) = nullptr;
  bool (*readPlayerFile)(core::Stream& stream) = nullptr;
  // Writes the settings record (the object file) to the path.
  bool (*writeSettingsRecord)(const char* path) = nullptr;
  // The game in memory back to a fresh one (client, session, variables).
  void (*resetGame)() = nullptr;
};
void SetProfileServices(const ProfileServices& services);

}  // namespace player
