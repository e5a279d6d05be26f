// Saved games and profiles. During play the zones (their part states) and
// the match controllers (their units) write files into one working
// directory and register each name here. A profile is a directory beside it,
// named after the profile in lower case, that receives a copy of those
// files, the list of saved names, the player file (the local avatar, the
// persistent game variables, the information screen's state) and the
// settings record. The front end lists profiles, saves into one, loads one
// and resets everything for a new game. Also kept here: whether the running
// game was started from this machine's menus. Main thread.
//
// Layout under the profile root ($XDG_DATA_HOME/game, or
// ~/.local/share/game):
//   working/                the working directory (the default name)
//   <profile>/names.lst     saved-name list
//   <profile>/player.sav    player file
//   <profile>/world.sav     settings record (also the profile's object file)
//   <profile>/<unit>.zps    a zone's part states, <unit>.unt a territory's
//                           units, copied from the working directory
//   .lock                   held by the one copy of the game that may save
//   .stage-<profile>/       a save being built (never a profile)
//   .old-<profile>/         the profile a save is replacing
//
// Saved-name list (archive stream):
//   int32 count, 0..kMaxSavedNames
//   count packed names, each two int32 (first word first), ascending
// Player file (archive stream):
//   the avatar (a framed Player object, class 50)
//   the persistent game variables (count, then framed objects)
//   the information screen's state (what its writer writes)
// Settings record (archive stream): one framed WorldInfo object.
//
// A save is atomic: every file is written to a temporary file beside it,
// synced and renamed; a profile is built whole in its staging directory and
// swapped in with one exchange of the two directories (or, where the system
// cannot exchange, two renames that InitProfiles completes). A save killed
// at any instant leaves the old profile or the new one, never a mix.
#pragma once

#include <cstdint>
#include <string>

#include "core/packed_name.h"

namespace core {
class PersistentObject;
class Stream;
}  // namespace core

namespace player {

inline constexpr const char* kDefaultWorkingDirectoryName = "working";
inline constexpr const char* kSavedNameListFile = "names.lst";
inline constexpr const char* kPlayerFile = "player.sav";
inline constexpr const char* kSettingsRecordFile = "world.sav";
// Nothing else in the program writes a file of this name, and its presence
// is what makes a directory a profile.
inline constexpr const char* kProfileObjectFile = kSettingsRecordFile;
// The two kinds of saved unit files a name stands for.
inline constexpr const char* kZonePartStateSuffix = ".zps";
inline constexpr const char* kUnitFileSuffix = ".unt";
inline constexpr const char* kStagingPrefix = ".stage-";
inline constexpr const char* kRetiredPrefix = ".old-";
inline constexpr const char* kRootLockFile = ".lock";
inline constexpr const char* kProgramDataName = "game";

inline constexpr int32_t kMaxSavedNames = 1100;
inline constexpr int kMaxProfileNameLength = 127;
inline constexpr int32_t kPlayerClassIdRequired = 50;

// What the saved games call in the layers around them; unset entries do
// nothing (a missing local avatar makes a save fail).
struct ProfileServices {
  // True on the machine whose process hosts the game (the immediate
  // loopback): only there are the world's objects saved and reset.
  bool (*isHost)() = nullptr;
  // Raised around the host's calls into its own session and world below, so
  // that what they send this machine's zones (the reset's unloads above all)
  // is handled before they return, not at a later poll when the load has
  // already bound the zones again.
  void (*beginImmediateLoopback)() = nullptr;
  void (*endImmediateLoopback)() = nullptr;
  void (*returnNamedZoneActors)() = nullptr;
  void (*saveNamedWorldObjects)(const char* directory) = nullptr;
  void (*resetClient)() = nullptr;
  void (*resetSession)() = nullptr;
  void (*clearCollisionTree)() = nullptr;
  // The local player's avatar to save (null: none).
  core::PersistentObject* (*localAvatar)() = nullptr;
  // Takes a loaded avatar (class 50) as the client's local player; owns it.
  void (*setLocalPlayer)(core::PersistentObject* avatar) = nullptr;
  void (*writeInfoScreenState)(core::Stream& stream) = nullptr;
  void (*readInfoScreenState)(core::Stream& stream) = nullptr;
  void (*resetInfoScreen)() = nullptr;
};
void SetProfileServices(const ProfileServices& services);
const ProfileServices& GetProfileServices();
// The game's own: the session, the client, the collision tree, the local
// player; also tells the zones and the world record where saves live.
void InstallProfileServices();

// The root the next InitProfiles uses; empty (the default) takes the user's
// data directory. For tests and tools.
void SetProfileRoot(const char* path);
const std::string& GetProfileRoot();
// The working directory's path under the root.
const char* GetWorkingDirectory();

// Start-up: the root and the working directory are made, the lock taken
// (without it this copy of the game loads but does not save), a save cut
// short is completed or undone and staging leftovers removed; empty lists,
// no current profile.
void InitProfiles();
void ShutdownProfiles();
// Whether this copy holds the root's lock (and so may save).
bool HoldsProfileRoot();
// On (the default) a save swaps the profile in with one exchange where the
// system can; off it always takes the two renames (tests of that path).
void SetProfileSwapByExchange(bool on);

// Whether the running game was started on this machine from the menu (a new
// single-player game or a loaded profile), as the front end's Play tab asks.
bool IsGameStartedLocally();
void SetGameStartedLocally(bool on = true);

// A zone or a match controller wrote the unit file of this name into the
// working directory.
void AddSavedPlayer(const core::PackedName& name);
// Where the unit file of that name is to be read: the working directory, the
// current profile's directory, or null.
const char* FindSavedPlayerDirectory(const core::PackedName& name);

// The profiles under the root, ascending, lower-case; returns the count.
int ScanProfiles();
// The index-th name of the last scan; "" outside it.
const char* GetProfileName(int index);
// Saves the game into the profile of that name (lower-cased): 1 saved, 0
// failed. A failure changes no profile on disk and keeps the working list
// and the current profile.
int SelectProfile(const char* name);
// Loads the index-th profile of the last scan: 1 loaded, 0 failed. An index
// outside the scan fails before anything is reset.
int LoadProfileByIndex(int index);
// Everything back to a fresh game: the session and the client (on the
// host), both lists, the game variables, the information screen, the
// countdown, and the started-locally flag.
void ResetSavedGameState();

// The steps of a save and a load, into or from a profile directory (a full
// path); each true when it did its whole part.
bool SaveAvatarFile(const char* profileDir);
bool SaveSettingsRecord(const char* profileDir);
bool SaveSavedNameList(const char* profileDir);
bool LoadSavedNameList(const char* profileDir);

// Whether a profile name may name a directory: 1..127 letters, digits,
// blanks, '_', '-' and '.', not starting with '.'.
bool IsSafeProfileName(const char* name);
// The text of a saved name when it may name a file (lower-case), else empty.
std::string SavedNameFileStem(const core::PackedName& name);

// Read-only views for tests and the menus.
const char* GetCurrentProfile();  // null: none
int GetWorkingListCount();
int GetProfileListCount();
const core::PackedName* GetProfileListEntry(int index);
bool IsLoadingProfile();

}  // namespace player
