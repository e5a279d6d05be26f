// The profile list, saving into a profile and loading one back.
#include "player/profile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "core/stream.h"
#include "core/string_util.h"

namespace player {

namespace {

struct Profiles {
  bool startedLocally = false;
  std::vector<std::string> names;
  std::string current;
  ProfileServices services;
};
Profiles& P() {
  static Profiles p;
  return p;
}

std::string Lower(const char* name) {
  std::string s(name ? name : "");
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string ProfileDir(const std::string& name) { return std::string(kProfileRoot) + "/" + name; }

}  // namespace

void InitProfiles() {
  Profiles& p = P();
  p.startedLocally = false;
  p.names.clear();
  p.current.clear();
}

void ShutdownProfiles() {
  Profiles& p = P();
  p.startedLocally = false;
  p.names.clear();
  p.current.clear();
}

bool IsGameStartedLocally() { return P().startedLocally; }
void SetGameStartedLocally(bool on) { P().startedLocally = on; }

void ResetSavedGameState() {
  Profiles& p = P();
  p.startedLocally = false;
  if (p.services.resetGame) p.services.resetGame();
}

bool IsValidProfileName(const char* name, const char** why) {
  const char* reason = nullptr;
  const std::string n = Lower(name);
  if (n.empty()) reason = "A profile needs a name.";
  else if (n == "." || n == ".." || n[0] == '.') reason = "A profile name cannot start with a dot.";
  else if (static_cast<int>(n.size()) > kMaxProfileName) reason = "That profile name is too long.";
  else if (n == kWorkingDirectoryName) reason = "That name is kept for the game itself.";
  else if (n.find('/') != std::string::npos || n.find('\\') != std::string::npos || n.find(':') != std::string::npos ||
           !core::IsSafeRelativeName(n.c_str(), kMaxProfileName)) {
    reason = "That profile name cannot be used.";
  }
  if (why) *why = reason;
  return reason == nullptr;
}

int ScanProfiles() {
  Profiles& p = P();
  p.names.clear();
  core::DirectoryScan scan((std::string(kProfileRoot) + "/*").c_str());
  const char* entry = nullptr;
  while (scan.Next(&entry)) {
    if (!entry || !IsValidProfileName(entry, nullptr)) continue;
    const std::string dir = ProfileDir(entry);
    if (!core::FileExists((dir + "/" + kProfileObjectFileName).c_str())) continue;
    if (static_cast<int>(p.names.size()) >= kMaxProfiles) break;
    const std::string n = Lower(entry);
    p.names.insert(std::upper_bound(p.names.begin(), p.names.end(), n), n);
  }
  return static_cast<int>(p.names.size());
}

const char* GetProfileName(int index) {
  const Profiles& p = P();
  if (index < 0 || index >= static_cast<int>(p.names.size())) return "";
  return p.names[index].c_str();
}

const char* CurrentProfile() { return P().current.c_str(); }

int SelectProfile(const char* name) {
  Profiles& p = P();
  const char* why = nullptr;
  if (!IsValidProfileName(name, &why)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "profile name refused: %s", why);
    return 0;
  }
  const std::string n = Lower(name);
  const std::string dir = ProfileDir(n);
  if (!core::MakeDirectories(dir.c_str(), false)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "profile directory %s could not be made", dir.c_str());
    return 0;
  }
  if (p.services.writeSettingsRecord &&
      !p.services.writeSettingsRecord((dir + "/" + kProfileObjectFileName).c_str())) {
    return 0;
  }
  core::Stream out;
  if (!out.OpenWrite((dir + "/" + kPlayerFileName).c_str())) return 0;
  if (p.services.writePlayerFile && !p.services.writePlayerFile(out)) {
    out.CloseWrite();
    return 0;
  }
  if (!out.CloseWrite()) return 0;
  p.current = n;
  core::Log(core::Channel::kGame, core::Level::kInfo, "game saved into profile %s", n.c_str());
  return 1;
}

int LoadProfileByIndex(int index) {
  Profiles& p = P();
  const std::string n = GetProfileName(index);
  if (n.empty()) return 0;
  p.current = n;
  ResetSavedGameState();
  const std::string dir = ProfileDir(n);
  core::Stream in;
  if (!in.OpenRead((dir + "/" + kPlayerFileName).c_str())) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "profile %s has no player file", n.c_str());
    return 0;
  }
  if (p.services.readPlayerFile) p.services.readPlayerFile(in);
  // The avatar and the variables are in; an object file that adds nothing
  // leaves a loaded game all the same.
  if (core::LoadObjectFile((dir + "/" + kProfileObjectFileName).c_str()) <= 0) {
    core::Log(core::Channel::kGame, core::Level::kInfo, "profile %s read no objects", n.c_str());
  }
  return 1;
}

void SetProfileServices(const ProfileServices& services) { P().services = services; }

}  // namespace player
