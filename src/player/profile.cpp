// Saved games and profiles: the module state, the save into a profile built
// whole beside it and swapped in, the scan and the load.
#include "player/profile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "core/stream.h"
#include "game/escort_creatures.h"
#include "game/game_variable.h"
#include "game/mission_timers.h"
#include "net/client.h"
#include "net/session.h"
#include "net/transport.h"
#include "net/world_info.h"
#include "platform/file_system.h"
#include "player/player.h"
#include "world/collision_tree.h"
#include "world/zone.h"

namespace player {

namespace {

using core::Channel;
using core::Level;
using core::Log;

// All module state but the configured root, the services and the swap choice. Two name lists drive
// it: workingList names what was saved since the last profile save and lies in workingPath,
// profileList names what the current profile holds. Both stay sorted and free of duplicates,
// because the lookups and merges depend on it.
struct ProfileState {
  std::string root;
  std::string workingName = kDefaultWorkingDirectoryName;
  std::string workingPath;
  std::vector<core::PackedName> workingList;
  std::vector<core::PackedName> profileList;
  // Tells whether currentProfile and currentPath mean anything; ForgetCurrent clears the three
  // together.
  bool hasCurrent = false;
  std::string currentProfile;
  std::string currentPath;
  // Result of the last scan, in lower case and sorted. The index given to GetProfileName and
  // LoadProfileByIndex counts into this list, so a new scan can change what an index means.
  std::vector<std::string> profileNames;
  // Nonzero only while LoadProfileByIndex runs.
  int loading = 0;
  bool startedLocally = false;
  // Null means that this process does not hold the root: SelectProfile then refuses to save, while
  // scanning and loading still work.
  std::unique_ptr<platform::FileLock> lock;
};

// The state is allocated once and never deleted, so it outlives static destructors that might
// still call in. The root lock is therefore not released by a destructor of the state;
// ShutdownProfiles does it.
ProfileState& S() {
  static ProfileState* state = new ProfileState();
  return *state;
}

// Kept apart from the state because it is only a request: InitProfiles reads it, and a change has
// no effect on the root until then.
std::string gConfiguredRoot;
// Any entry may be empty, so each use tests it first and skips the step when it is not there.
ProfileServices gServices;
// When false, SelectProfile skips the exchange and replaces an existing profile by two renames.
bool gSwapByExchange = true;

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Less and Same must agree on which names are equal: the lists are sorted with one and stripped of
// duplicates with the other.
bool Less(const core::PackedName& a, const core::PackedName& b) { return a.Less(b); }
bool Same(const core::PackedName& a, const core::PackedName& b) { return a.Equals(b); }

bool Contains(const std::vector<core::PackedName>& list, const core::PackedName& name) {
  return std::binary_search(list.begin(), list.end(), name, Less);
}

// The union of two sorted lists without duplicates.
std::vector<core::PackedName> Merge(const std::vector<core::PackedName>& a, const std::vector<core::PackedName>& b) {
  std::vector<core::PackedName> out;
  out.reserve(a.size() + b.size());
  // Both inputs must be sorted by Less. For example {a, c} and {b, c} give {a, b, c}, with c once.
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), Less);
  return out;
}

// Copies the files a saved name stands for (whichever of its kinds exist)
// from one directory to another.
bool CopySavedFiles(const std::vector<core::PackedName>& names, const std::string& from, const std::string& to) {
  // Stops at the first copy that fails and leaves the files already copied; SelectProfile then
  // removes the whole staging directory.
  for (const core::PackedName& n : names) {
    const std::string stem = SavedNameFileStem(n);
    if (stem.empty()) continue;
    for (const char* suffix : {kZonePartStateSuffix, kUnitFileSuffix}) {
      const std::string src = Join(from, stem + suffix);
      // A name need not have both kinds of file, so a missing one is skipped and is not an error.
      if (!core::FileExists(src.c_str())) continue;
      if (!core::CopyFileReplacing(src.c_str(), Join(to, stem + suffix).c_str())) return false;
    }
  }
  return true;
}

// Completes or undoes a save cut short: a retired profile whose new one
// never arrived is put back; retired ones whose new one is in place and
// every staging directory are removed.
bool IsTemporaryName(const std::string& n) {
  // The length test asks for at least one character between the leading dot and the ending:
  // ".a.tmp" has 6 and matches, "..tmp" has 5 and does not.
  return n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, ".tmp") == 0;
}

// Call this only while holding the root lock, since it deletes staging directories and a running
// save of another copy would lose its own.
void RepairRoot(ProfileState& s) {
  std::vector<std::string> names;
  // A unit file whose write was cut short left its temporary file.
  if (platform::GetFileSystem().ListDirectory(s.workingPath, &names)) {
    for (const std::string& n : names) {
      if (IsTemporaryName(n)) platform::GetFileSystem().Remove(Join(s.workingPath, n));
    }
  }
  names.clear();
  if (!platform::GetFileSystem().ListDirectory(s.root, &names)) return;
  for (const std::string& n : names) {
    const std::string path = Join(s.root, n);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (n.rfind(kRetiredPrefix, 0) == 0) {
      const std::string live = Join(s.root, n.substr(std::strlen(kRetiredPrefix)));
      // If the prefix followed by "sam" is found and "sam" is missing, the kill came between the
      // two renames, and renaming it back restores the old profile. If "sam" is there, the new one
      // arrived and the retired copy is dropped. A remainder that is no valid profile name is
      // never put back.
      if (!core::FileExists(live.c_str()) && IsSafeProfileName(n.c_str() + std::strlen(kRetiredPrefix))) {
        Log(Channel::kPlayer, Level::kWarn, "profiles: a save was cut short; %s is put back", live.c_str());
        platform::GetFileSystem().Rename(path, live);
      } else {
        core::RemoveTree(path.c_str());
      }
    } else if (n.rfind(kStagingPrefix, 0) == 0) {
      Log(Channel::kPlayer, Level::kInfo, "profiles: removing the unfinished save %s", n.c_str());
      core::RemoveTree(path.c_str());
    } else if (IsTemporaryName(n)) {
      platform::GetFileSystem().Remove(path);
    }
  }
  platform::GetFileSystem().SyncDirectory(s.root);
}

// Leaves profileList alone, so callers that drop the profile clear that list too.
void ForgetCurrent(ProfileState& s) {
  s.hasCurrent = false;
  s.currentProfile.clear();
  s.currentPath.clear();
}

// Step 2 of a load and the whole of a reset; the started-locally flag is
// the caller's.
// The host's messages to itself, handled as they are sent while it lasts.
class ImmediateLoopbackScope {
 public:
  // Begin and end are tied to a scope so that they stay paired however the block is left. Copying
  // is forbidden because a copy would call end a second time.
  ImmediateLoopbackScope() {
    if (gServices.beginImmediateLoopback) gServices.beginImmediateLoopback();
  }
  ~ImmediateLoopbackScope() {
    if (gServices.endImmediateLoopback) gServices.endImmediateLoopback();
  }
  ImmediateLoopbackScope(const ImmediateLoopbackScope&) = delete;
  ImmediateLoopbackScope& operator=(const ImmediateLoopbackScope&) = delete;
};

// Empties the running game before a load or a new start. It forgets the names of saved files
// without deleting any file itself, and it does not touch hasCurrent or the paths, which
// LoadProfileByIndex has already set when it calls this.
void ResetGame() {
  ProfileState& s = S();
  // Client, session and collision tree are reset only on the host. The scope ends with this block,
  // so the clearing below runs with ordinary message handling again.
  if (gServices.isHost && gServices.isHost()) {
    const ImmediateLoopbackScope immediate;
    if (gServices.resetClient) gServices.resetClient();
    if (gServices.resetSession) gServices.resetSession();
    if (gServices.clearCollisionTree) gServices.clearCollisionTree();
  }
  s.workingList.clear();
  s.profileList.clear();
  game::DeleteAllGameVariables();
  if (gServices.resetInfoScreen) gServices.resetInfoScreen();
  // The countdown is not part of a game's variables: a new game must not
  // inherit it.
  game::ResetMissionTimers();
  // Nor the escort's arrival of an earlier game.
  game::ResetEscortRunState();
}

bool WriteSavedNameList(const std::string& dir, const std::vector<core::PackedName>& names) {
  const std::string path = Join(dir, kSavedNameListFile);
  core::Stream st;
  if (!st.OpenWriteReplacing(path.c_str())) return false;
  st.WriteInt(static_cast<int32_t>(names.size()));
  for (const core::PackedName& n : names) n.Write(st);
  // The single writes are not checked; the result of closing decides whether the list counts as
  // written.
  if (!st.CloseWrite()) {
    Log(Channel::kPlayer, Level::kError, "profiles: the saved-name list %s was not written", path.c_str());
    return false;
  }
  return true;
}

// The saved-name list of a directory into `out`, sorted, without duplicates
// or names that cannot name a file.
bool ReadSavedNameList(const std::string& dir, std::vector<core::PackedName>* out) {
  const std::string path = Join(dir, kSavedNameListFile);
  core::Stream st;
  if (!st.OpenRead(path.c_str())) return false;
  int32_t count = -1;
  // The count comes from a file, so it is bounded before it is used to reserve memory and to run
  // the loop.
  if (!st.ReadInt(&count) || count < 0 || count > kMaxSavedNames) {
    Log(Channel::kPlayer, Level::kError, "profiles: %s holds a bad count %d", path.c_str(), count);
    return false;
  }
  std::vector<core::PackedName> names;
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    core::PackedName n;
    if (!n.Read(st)) {
      Log(Channel::kPlayer, Level::kError, "profiles: %s ends after %d of %d names", path.c_str(), i, count);
      return false;
    }
    // One unusable name is dropped and the rest of the list is kept, unlike a list that ends
    // early, which fails as a whole.
    if (SavedNameFileStem(n).empty()) {
      Log(Channel::kPlayer, Level::kWarn, "profiles: %s: name %d cannot name a file; skipped", path.c_str(), i);
      continue;
    }
    names.push_back(n);
  }
  // The order in the file is not relied on. Sorting must come first, because unique removes only
  // equal neighbours. The output is assigned last, so a failed read leaves the caller's list as it
  // was.
  std::sort(names.begin(), names.end(), Less);
  names.erase(std::unique(names.begin(), names.end(), Same), names.end());
  *out = std::move(names);
  return true;
}

// Writes the player file and the settings record of the running game.
bool WriteProfileRecords(const std::string& dir) {
  // If the settings record fails, the player file is not attempted.
  return SaveSettingsRecord(dir.c_str()) && SaveAvatarFile(dir.c_str());
}

// The real services.
bool IsSessionHostNow() { return net::IsSessionHost() != 0; }
core::PersistentObject* LocalAvatarNow() {
  // The avatar in the world comes first; Player::Local() is the fallback when the network layer
  // finds none.
  if (world::PlacedObject* a = net::FindLocalAvatar()) return a;
  return Player::Local();
}
// Takes over an avatar read from a file, so the cast relies on the loader having asked for the
// Player class. The identity and network id come from the present connection and replace those the
// object held.
void AdoptLocalPlayer(core::PersistentObject* object) {
  auto* p = static_cast<Player*>(object);
  p->SetIdentity(net::GetClientAddress(), net::GetLocalPlayerSlot());
  p->SetNetId(net::GetLocalNetId());
  p->DestroyCollision();
  Player* old = Player::Local();
  // The comparison keeps the adopted object from being deleted when it is already the local
  // player.
  if (old && old != p) delete old;
  Player::SetLocal(p);
}

}  // namespace

void SetProfileServices(const ProfileServices& services) { gServices = services; }
const ProfileServices& GetProfileServices() { return gServices; }

// Starts from an empty table and carries over just the three information-screen entries, so
// anything else set earlier through SetProfileServices is replaced.
void InstallProfileServices() {
  ProfileServices p;
  p.isHost = &IsSessionHostNow;
  p.beginImmediateLoopback = &net::BeginImmediateLoopback;
  p.endImmediateLoopback = &net::EndImmediateLoopback;
  p.returnNamedZoneActors = &net::ReturnNamedZoneActors;
  p.saveNamedWorldObjects = &net::SaveNamedWorldObjects;
  p.resetClient = &net::ResetClient;
  p.resetSession = &net::ResetSession;
  p.clearCollisionTree = &world::CollisionTree::Clear;
  p.localAvatar = &LocalAvatarNow;
  p.setLocalPlayer = &AdoptLocalPlayer;
  // The information screen installs its own readers and writers.
  p.writeInfoScreenState = gServices.writeInfoScreenState;
  p.readInfoScreenState = gServices.readInfoScreenState;
  p.resetInfoScreen = gServices.resetInfoScreen;
  gServices = p;

  world::ZoneServices z = world::GetZoneServices();
  z.findSavedPlayerDirectory = &FindSavedPlayerDirectory;
  z.workingDirectory = &GetWorkingDirectory;
  z.addSavedPlayer = &AddSavedPlayer;
  world::SetZoneServices(z);

  net::WorldInfoServices w = net::GetWorldInfoServices();
  // Evaluated at each call, so it follows the loading flag that LoadProfileByIndex raises and
  // lowers.
  w.leaveOnly = [] { return IsLoadingProfile(); };
  net::SetWorldInfoServices(std::move(w));
}

void SetProfileRoot(const char* path) { gConfiguredRoot = path ? path : ""; }
const std::string& GetProfileRoot() { return S().root; }
// The pointer leads into the module state and holds until InitProfiles sets the path again.
const char* GetWorkingDirectory() { return S().workingPath.c_str(); }

// Chooses the root, makes the working directory, takes the lock and repairs what a broken save
// left. It can be called again: the shutdown inside drops lists and lock first. When a step fails
// it returns with no lock, and that alone blocks saving.
void InitProfiles() {
  ProfileState& s = S();
  // ShutdownProfiles clears this flag, so it is carried across by hand.
  const bool started = s.startedLocally;
  ShutdownProfiles();
  s.startedLocally = started;
  s.workingName = kDefaultWorkingDirectoryName;
  // The configured root wins, then the platform's user data directory, then a directory below the
  // current one.
  s.root = gConfiguredRoot.empty() ? platform::DefaultUserDataDir(kProgramDataName) : gConfiguredRoot;
  if (s.root.empty()) s.root = Join(core::GetCurrentDir(), kProgramDataName);
  while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
  // Trailing slashes are already gone, so "/saves//" has become "/saves" and Join adds exactly
  // one. A root of "/" alone keeps its slash.
  s.workingPath = Join(s.root, s.workingName);
  s.lock.reset();
  // Comes before the lock because the lock file lies in the root, which must exist by then.
  if (!core::MakeDirectories(s.workingPath.c_str(), false)) {
    Log(Channel::kPlayer, Level::kError, "profiles: cannot make %s; games will not be saved", s.workingPath.c_str());
    return;
  }
  s.lock = platform::GetFileSystem().TryLock(Join(s.root, kRootLockFile));
  if (!s.lock) {
    Log(Channel::kPlayer, Level::kWarn,
        "profiles: another copy of the game uses %s; this one loads profiles but does not save", s.root.c_str());
    return;
  }
  RepairRoot(s);
}

void ShutdownProfiles() {
  ProfileState& s = S();
  s.workingList.clear();
  s.profileList.clear();
  s.profileNames.clear();
  ForgetCurrent(s);
  s.loading = 0;
  s.startedLocally = false;
  s.lock.reset();
}

bool HoldsProfileRoot() { return S().lock != nullptr; }
void SetProfileSwapByExchange(bool on) { gSwapByExchange = on; }

bool IsGameStartedLocally() { return S().startedLocally; }
void SetGameStartedLocally(bool on) { S().startedLocally = on; }

// The name becomes a directory below the root, so a slash or ".." must not get through. "sam 2"
// passes; "a/b", "a..b" and ".sam" do not. Refusing a leading dot also keeps profiles apart from
// the temporary names that RepairRoot removes.
bool IsSafeProfileName(const char* name) {
  if (!name || !*name || name[0] == '.') return false;
  const size_t n = std::strlen(name);
  if (n > static_cast<size_t>(kMaxProfileNameLength)) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (!(std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '.')) return false;
  }
  return std::strstr(name, "..") == nullptr;
}

// An empty result means the name cannot name a file, and callers test for that. Lower case makes
// the stem independent of how the name was typed: "Sam_1" and "sam_1" share one file.
std::string SavedNameFileStem(const core::PackedName& name) {
  char text[9];
  name.ToBuffer(text);
  if (!text[0] || text[0] == '.') return {};
  for (const char* c = text; *c; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (!(std::isalnum(u) || u == '_' || u == '-')) return {};
  }
  return Lower(text);
}

void AddSavedPlayer(const core::PackedName& name) {
  auto& list = S().workingList;
  // The lower bound is both where an equal name would be and where a new one belongs, so one
  // search serves the duplicate test and the sorted insert.
  auto at = std::lower_bound(list.begin(), list.end(), name, Less);
  if (at != list.end() && at->Equals(name)) return;
  list.insert(at, name);
}

const char* FindSavedPlayerDirectory(const core::PackedName& name) {
  ProfileState& s = S();
  // The working directory is asked first: a name in both lists was saved again since the last
  // profile save, and its file there is the newer one.
  if (Contains(s.workingList, name)) return s.workingPath.c_str();
  if (s.hasCurrent && Contains(s.profileList, name)) return s.currentPath.c_str();
  return nullptr;
}

int ScanProfiles() {
  ProfileState& s = S();
  s.profileNames.clear();
  std::vector<std::string> entries;
  auto& fs = platform::GetFileSystem();
  if (s.root.empty() || !fs.ListDirectory(s.root, &entries)) return 0;
  for (const std::string& e : entries) {
    if (e == "." || e == ".." || e.empty() || e[0] == '.') continue;
    // IsSafeProfileName would refuse such a name as well, but silently; testing here gets it
    // logged.
    if (e.size() > static_cast<size_t>(kMaxProfileNameLength)) {
      Log(Channel::kPlayer, Level::kWarn, "profiles: a directory name of %zu characters is skipped", e.size());
      continue;
    }
    const std::string lower = Lower(e);
    if (lower == Lower(s.workingName) || !IsSafeProfileName(e.c_str())) continue;
    const std::string dir = Join(s.root, e);
    // A directory counts as a profile only when it holds the object file that LoadProfileByIndex
    // loads at the end.
    if (!fs.IsDirectory(dir) || !core::FileExists(Join(dir, kProfileObjectFile).c_str())) continue;
    auto at = std::upper_bound(s.profileNames.begin(), s.profileNames.end(), lower);
    s.profileNames.insert(at, lower);
  }
  return static_cast<int>(s.profileNames.size());
}

// An index out of range gives an empty string, not null. The pointer holds until the next scan.
const char* GetProfileName(int index) {
  const auto& names = S().profileNames;
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return "";
  return names[static_cast<size_t>(index)].c_str();
}

bool SaveSettingsRecord(const char* profileDir) {
  const std::string path = Join(profileDir, kSettingsRecordFile);
  core::Stream st;
  if (!st.OpenWriteReplacing(path.c_str())) return false;
  net::WorldInfo info(false);
  st.WriteObject(&info);
  if (!st.CloseWrite()) {
    Log(Channel::kPlayer, Level::kError, "profiles: the settings record %s was not written", path.c_str());
    return false;
  }
  return true;
}

// Writes the avatar, then the variables, then the information screen. LoadProfileByIndex reads
// them back in this order, so a change here needs the same change there. With no avatar it fails
// before the file is opened, and an existing one is left alone.
bool SaveAvatarFile(const char* profileDir) {
  const std::string path = Join(profileDir, kPlayerFile);
  core::PersistentObject* avatar = gServices.localAvatar ? gServices.localAvatar() : nullptr;
  if (!avatar) {
    Log(Channel::kPlayer, Level::kError, "profiles: no local avatar to save");
    return false;
  }
  core::Stream st;
  if (!st.OpenWriteReplacing(path.c_str())) return false;
  st.WriteObject(avatar);
  game::SavePersistentVariables(st);
  if (gServices.writeInfoScreenState) gServices.writeInfoScreenState(st);
  if (!st.CloseWrite()) {
    Log(Channel::kPlayer, Level::kError, "profiles: the player file %s was not written", path.c_str());
    return false;
  }
  return true;
}

bool SaveSavedNameList(const char* profileDir) { return WriteSavedNameList(profileDir, S().profileList); }

// Adds to the list in memory instead of replacing it. During a load ResetGame has emptied that
// list, so the result is then just what the file holds.
bool LoadSavedNameList(const char* profileDir) {
  std::vector<core::PackedName> names;
  if (!ReadSavedNameList(profileDir, &names)) return false;
  S().profileList = Merge(S().profileList, names);
  return true;
}

// Saves the running game under the typed name. Everything is written into a staging directory
// first and takes the target's name only when complete, so a failure before the swap leaves the
// old profile untouched. Returns 1 when saved, 0 otherwise, and the module state changes only on
// success.
int SelectProfile(const char* typed) {
  ProfileState& s = S();
  if (!typed || !*typed) return 0;
  const std::string name = Lower(typed);
  if (name == Lower(s.workingName)) {
    Log(Channel::kPlayer, Level::kWarn, "profiles: \"%s\" is the working directory's name", name.c_str());
    return 0;
  }
  if (!IsSafeProfileName(name.c_str())) {
    Log(Channel::kPlayer, Level::kWarn, "profiles: \"%.64s\" cannot name a profile", name.c_str());
    return 0;
  }
  if (!s.lock) {
    Log(Channel::kPlayer, Level::kError,
        "profiles: %s is not this copy's to save into (in use, or not made); not saved", s.root.c_str());
    return 0;
  }
  auto& fs = platform::GetFileSystem();
  const std::string target = Join(s.root, name);
  const std::string staging = Join(s.root, kStagingPrefix + name);
  // Files left in staging by an earlier attempt would otherwise become part of the new profile.
  core::RemoveTree(staging.c_str());
  bool ok = core::MakeDirectories(staging.c_str(), false) && WriteProfileRecords(staging);
  // The host's objects are written into the working directory, so this must come before the
  // working files are copied and the lists merged, or the save would miss them.
  if (ok && gServices.isHost && gServices.isHost()) {
    const ImmediateLoopbackScope immediate;
    if (gServices.returnNamedZoneActors) gServices.returnNamedZoneActors();
    if (gServices.saveNamedWorldObjects) gServices.saveNamedWorldObjects(s.workingPath.c_str());
  }
  // The new profile holds what the current one holds (from its own
  // directory: the swap replaces it whole) and the working files.
  if (ok && s.hasCurrent) ok = CopySavedFiles(s.profileList, s.currentPath, staging);
  // Copied after the current profile's files, so that for a name in both lists the newer working
  // file replaces the older one.
  if (ok) ok = CopySavedFiles(s.workingList, s.workingPath, staging);
  const std::vector<core::PackedName> merged = Merge(s.profileList, s.workingList);
  if (ok) ok = WriteSavedNameList(staging, merged);
  if (ok) {
    // The contents are synced before the rename, so that the final name does not point at files
    // that have not reached the disk.
    fs.SyncDirectory(staging);
    if (!fs.Exists(target)) {
      core::NoteSaveStep("rename", target.c_str());
      ok = fs.Rename(staging, target);
    } else {
      core::NoteSaveStep("exchange", target.c_str());
      // An exchange leaves no moment without a profile under the target name. Afterwards the
      // staging name holds the old profile, which is why that one is removed.
      if (gSwapByExchange && fs.Exchange(staging, target)) {
        fs.SyncDirectory(s.root);
        core::RemoveTree(staging.c_str());
      } else {
        // Two renames; InitProfiles puts the retired one back when a kill
        // comes between them.
        const std::string retired = Join(s.root, kRetiredPrefix + name);
        core::RemoveTree(retired.c_str());
        core::NoteSaveStep("rename", retired.c_str());
        // The old profile is moved aside, not deleted, so that it can be renamed back if the
        // second rename fails.
        ok = fs.Rename(target, retired);
        if (ok) {
          fs.SyncDirectory(s.root);
          core::NoteSaveStep("rename", target.c_str());
          ok = fs.Rename(staging, target);
          if (ok) {
            fs.SyncDirectory(s.root);
            core::RemoveTree(retired.c_str());
          } else {
            fs.Rename(retired, target);
          }
        }
      }
    }
    fs.SyncDirectory(s.root);
  }
  // The current profile and both lists are still as before, so the player can try again, also
  // under another name.
  if (!ok) {
    Log(Channel::kPlayer, Level::kError, "profiles: the game was not saved into %s", target.c_str());
    core::RemoveTree(staging.c_str());
    return 0;
  }
  // Saving under a new name switches to it, and the next save copies from there. The working names
  // are dropped because merged includes them, so lookups now lead to the profile's directory.
  s.hasCurrent = true;
  s.currentProfile = name;
  s.currentPath = target;
  s.profileList = merged;
  s.workingList.clear();
  Log(Channel::kPlayer, Level::kInfo, "profiles: saved into %s (%zu names)", name.c_str(), merged.size());
  return 1;
}

// Replaces the running game with a scanned profile: reset, name list, player file, then object
// file. Returns 1 when loaded and 0 when not.
int LoadProfileByIndex(int index) {
  ProfileState& s = S();
  if (index < 0 || static_cast<size_t>(index) >= s.profileNames.size()) {
    Log(Channel::kPlayer, Level::kError, "profiles: no profile %d in the last scan of %zu", index,
        s.profileNames.size());
    return 0;
  }
  const std::string name = s.profileNames[static_cast<size_t>(index)];
  const std::string dir = Join(s.root, name);
  // Cleared on every way out: the world record reads it while it loads.
  struct LoadingScope {
    int& flag;
    explicit LoadingScope(int& f) : flag(f) { flag = 1; }
    ~LoadingScope() { flag = 0; }
  } loading(s.loading);
  // ResetGame leaves these three alone. They must be set before the object file loads, because
  // FindSavedPlayerDirectory answers from them.
  s.hasCurrent = true;
  s.currentProfile = name;
  s.currentPath = dir;
  // From here on the earlier game is gone; a later failure does not bring it back.
  ResetGame();
  // Leaves no current profile and an empty list, so a half-read profile cannot be used as the
  // source of the next save.
  const auto fail = [&](const char* why) {
    Log(Channel::kPlayer, Level::kError, "profiles: %s not loaded: %s", name.c_str(), why);
    ForgetCurrent(s);
    s.profileList.clear();
    return 0;
  };
  if (!LoadSavedNameList(dir.c_str())) return fail("bad saved-name list");
  {
    core::Stream st;
    const std::string path = Join(dir, kPlayerFile);
    if (!st.OpenRead(path.c_str())) return fail("no player file");
    core::NamedNode* avatar = nullptr;
    st.ReadNamedObjectOfKind(&Player::kClassInfo, &avatar);
    // A stream error counts even when an object came back, since it may be only partly read; it is
    // deleted, and deleting null does nothing.
    if (!avatar || st.Failed()) {
      delete avatar;
      return fail("the player file holds no avatar");
    }
    // The service takes over the avatar. Without one nobody would own it, so it is deleted here.
    if (gServices.setLocalPlayer) {
      gServices.setLocalPlayer(avatar);
    } else {
      delete avatar;
    }
    // Read errors past the avatar keep what was read.
    game::LoadPersistentVariables(st);
    if (gServices.readInfoScreenState) gServices.readInfoScreenState(st);
  }
  // Runs last, with avatar, variables and name list in place and the loading flag still set.
  core::LoadObjectFile(Join(dir, kProfileObjectFile).c_str());
  Log(Channel::kPlayer, Level::kInfo, "profiles: %s loaded (%zu names)", name.c_str(), s.profileList.size());
  return 1;
}

// A load calls ResetGame directly and so keeps the started-locally flag, which this entry clears.
void ResetSavedGameState() {
  ResetGame();
  // Hosting and joining start here too: a game that was not started from
  // this machine's menus must not keep the chat commands.
  S().startedLocally = false;
}

// Null means no profile is current, in contrast to GetProfileName, which gives an empty string for
// a bad index.
const char* GetCurrentProfile() { return S().hasCurrent ? S().currentProfile.c_str() : nullptr; }
int GetWorkingListCount() { return static_cast<int>(S().workingList.size()); }
int GetProfileListCount() { return static_cast<int>(S().profileList.size()); }
const core::PackedName* GetProfileListEntry(int index) {
  const auto& l = S().profileList;
  // Points into the vector itself, so it must not be kept across a save, load or reset. Null when
  // the index is out of range.
  return index >= 0 && static_cast<size_t>(index) < l.size() ? &l[static_cast<size_t>(index)] : nullptr;
}
bool IsLoadingProfile() { return S().loading != 0; }

}  // namespace player
