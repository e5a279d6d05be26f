// The settings files: bounded reads, escaped values, atomic replacement.
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr const char* kFileName = "settings.txt";

// One mutex for all FileSettingsStore objects, so two of them over the same directory still take
// turns. Write holds it from reading the old file to the rename, so no update made by another
// thread is lost.
std::mutex storeMutex;

struct Entry {
  std::string name;
  std::string value;
};

// Reads at most kMaxSettingsFileBytes of the file; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[4096];
  size_t n;
  while (out->size() < kMaxSettingsFileBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    size_t room = kMaxSettingsFileBytes - out->size();
    // The limit is 256 blocks of 4096 bytes, so full reads end exactly on it; the cut keeps the
    // bound if either size changes.
    out->append(buf, n < room ? n : room);
  }
  std::fclose(f);
  return true;
}

// Undoes Escape. A bare carriage return is dropped, so files with CR LF line ends read the same; a
// lone backslash at the very end is kept. The size limit counts decoded bytes.
std::string Unescape(const std::string& raw) {
  std::string v;
  for (size_t i = 0; i < raw.size() && v.size() < kMaxSettingValue; ++i) {
    char c = raw[i];
    if (c == '\\' && i + 1 < raw.size()) {
      char n = raw[++i];
      if (n == 'n') v.push_back('\n');
      else if (n == 'r') v.push_back('\r');
      else v.push_back(n);
    } else if (c != '\r') {
      v.push_back(c);
    }
  }
  return v;
}

// Leaves no raw line feed in the value, which is what lets Parse split the text into lines before
// it decodes anything.
std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

// Every well-formed line; the last line may lack its line end.
std::vector<Entry> Parse(const std::string& text) {
  std::vector<Entry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // For a last line without a line end this puts pos one past the size, which ends the loop.
    pos = end + 1;
    // The first '=' splits the line, so a value may hold more of them: "a=b=c" is name "a" with
    // value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    Entry e{line.substr(0, eq), std::string()};
    if (!IsValidSettingName(e.name)) continue;
    e.value = Unescape(line.substr(eq + 1));
    entries.push_back(std::move(e));
  }
  return entries;
}

// Creates each leading part in turn: "/a/b" makes "/a", then "/a/b". Starting at index 1 skips the
// root slash.
bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also reported for a plain file, so only this check proves that the path is a
  // directory.
  struct stat st{};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::atomic<SettingsStore*> currentStore{nullptr};

}  // namespace

bool IsValidSettingName(const std::string& name) {
  if (name.empty() || name.size() > kMaxSettingName) return false;
  // Read as unsigned so bytes from 0x80 up, as in UTF-8 names, pass; as negative chars they would
  // fall below 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '=') return false;
  }
  return true;
}

FileSettingsStore::FileSettingsStore(std::string userDir, std::string machineDir)
    : userDir_(std::move(userDir)), machineDir_(std::move(machineDir)) {}

std::string FileSettingsStore::FilePath(SettingsScope scope) const {
  const std::string& dir = scope == SettingsScope::kUser ? userDir_ : machineDir_;
  if (dir.empty()) return std::string();
  return dir + "/" + kFileName;
}

// Reads the file afresh on each call, so outside edits show at the next one. On false, *value is
// left untouched.
bool FileSettingsStore::Read(SettingsScope scope, const std::string& name, std::string* value) {
  if (!value || !IsValidSettingName(name)) return false;
  std::string path = FilePath(scope);
  if (path.empty()) return false;
  std::lock_guard lock(storeMutex);
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  // The last occurrence wins, as an editor appending a line would expect.
  bool found = false;
  for (Entry& e : Parse(text)) {
    if (e.name == name) {
      *value = std::move(e.value);
      found = true;
    }
  }
  return found;
}

// Rebuilds the whole file from its parsed entries, so lines that Parse skips are not carried over.
bool FileSettingsStore::Write(const std::string& name, const std::string& value) {
  if (!IsValidSettingName(name) || value.size() > kMaxSettingValue) return false;
  std::string path = FilePath(SettingsScope::kUser);
  if (path.empty()) return false;
  std::lock_guard lock(storeMutex);
  if (!MakeDirs(userDir_)) return false;
  std::string text;
  std::vector<Entry> entries;
  if (ReadWholeFile(path, &text)) entries = Parse(text);
  bool replaced = false;
  std::vector<Entry> kept;
  // The first occurrence keeps its place and takes the new value: writing a=9 over a=1, b=2, a=3
  // gives a=9, b=2.
  for (Entry& e : entries) {
    if (e.name == name) {
      if (replaced) continue;  // drop duplicates of the name being written
      e.value = value;
      replaced = true;
    }
    kept.push_back(std::move(e));
  }
  if (!replaced) kept.push_back(Entry{name, value});
  std::string out;
  for (const Entry& e : kept) out += e.name + "=" + Escape(e.value) + "\n";

  // The temporary file sits beside the target because rename cannot cross file systems. The
  // process id keeps two processes off the same temporary name.
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < out.size()) {
    // A write may take only part of the data, so the loop goes on from done; an interrupted call
    // is repeated from the same place.
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  // On failure the old settings file is still in place; only the temporary one is removed.
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Relative or empty variables are passed over. An empty result makes FilePath return an empty
// path, and Read and Write then fail for that scope.
std::string DefaultUserSettingsDir(const std::string& program) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + program;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/" + program;
  return std::string();
}

std::string DefaultMachineSettingsDir(const std::string& program) { return "/etc/" + program; }

SettingsStore& GetSettingsStore() {
  SettingsStore* s = currentStore.load(std::memory_order_acquire);
  if (s) return *s;
  // Built on the first call that finds no installed store; the environment is read at that moment
  // and not again.
  static FileSettingsStore defaultStore(DefaultUserSettingsDir("game"), DefaultMachineSettingsDir("game"));
  return defaultStore;
}

void SetSettingsStore(SettingsStore* store) { currentStore.store(store, std::memory_order_release); }

}  // namespace platform
