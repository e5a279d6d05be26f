// File helpers over the platform layer.
#include "core/files.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log.h"
#include "platform/file_system.h"

namespace core {

namespace {
// Gives the program existence checks, directory creation, file copying, tree removal and wildcard
// scans on top of the platform file system. A copy does not write to its destination directly: the
// data goes to a temporary name in the same directory, is synced and is then renamed over the old
// file. Each of these steps is first announced through NoteSaveStep to one process-wide hook.
// DirectoryScan stands apart: it lists a directory on the first Next and then filters that listing
// one name at a time.
std::atomic<SaveStepHook> saveStepHook{nullptr};

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the result is never
// empty.
std::string DirectoryPart(const std::string& p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}
}  // namespace

void SetSaveStepHook(SaveStepHook hook) { saveStepHook.store(hook); }

void NoteSaveStep(const char* step, const char* path) {
  // The pointer is loaded once, so the test and the call use the same hook even if SetSaveStepHook
  // runs in between.
  if (SaveStepHook hook = saveStepHook.load()) hook(step, path ? path : "");
}

// "zones/a.zon" becomes "zones/.a.zon.tmp". Staying in the same directory matters because a rename
// can only replace a file within one file system.
std::string TemporarySavePath(const char* path) {
  std::string p = platform::NormalizePath(path ? path : "");
  const size_t slash = p.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  return dir + "." + file + ".tmp";
}

bool SyncDirectoryOf(const char* path) {
  return platform::GetFileSystem().SyncDirectory(DirectoryPart(platform::NormalizePath(path ? path : "")));
}

bool CopyFileReplacing(const char* from, const char* to) {
  if (!from || !to) return false;
  auto& fs = platform::GetFileSystem();
  std::unique_ptr<platform::File> in = fs.OpenRead(platform::NormalizePath(from));
  if (!in) {
    Log(Channel::kCore, Level::kError, "copy: cannot read %s", from);
    return false;
  }
  const std::string temp = TemporarySavePath(to);
  bool ok = true;
  {
    // The inner block destroys out before the rename or the removal below touches the temporary
    // file.
    std::unique_ptr<platform::File> out = fs.OpenWrite(temp);
    if (!out) {
      Log(Channel::kCore, Level::kError, "copy: cannot create %s", temp.c_str());
      return false;
    }
    std::vector<char> block(64 * 1024);
    for (;;) {
      const int64_t n = in->Read(block.data(), static_cast<int64_t>(block.size()));
      if (n < 0) {
        Log(Channel::kCore, Level::kError, "copy: read error in %s", from);
        ok = false;
        break;
      }
      if (n == 0) break;
      NoteSaveStep("copy", to);
      if (out->Write(block.data(), n) != n) {
        Log(Channel::kCore, Level::kError, "copy: short write to %s", temp.c_str());
        ok = false;
        break;
      }
    }
    NoteSaveStep("sync", to);
    // A failed read or write skips the sync, and a failed sync in turn blocks the rename.
    ok = ok && out->Sync();
  }
  if (ok) {
    NoteSaveStep("rename", to);
    ok = fs.Rename(temp, platform::NormalizePath(to));
    if (!ok) Log(Channel::kCore, Level::kError, "copy: cannot rename %s to %s", temp.c_str(), to);
  }
  if (!ok) fs.Remove(temp);
  return ok;
}

bool RemoveTree(const char* path) {
  if (!path || !*path) return false;
  auto& fs = platform::GetFileSystem();
  const std::string p = platform::NormalizePath(path);
  if (!fs.Exists(p)) return true;
  if (fs.IsDirectory(p)) {
    std::vector<std::string> names;
    fs.ListDirectory(p, &names);
    // The contents go first, so that the directory has been worked through before its own Remove.
    for (const std::string& n : names) RemoveTree((p + "/" + n).c_str());
  }
  return fs.Remove(p);
}

bool FileExists(const char* path) {
  if (!path || !*path) return false;
  return platform::GetFileSystem().Exists(platform::NormalizePath(path));
}

bool MakeDirectories(const char* path, bool lastIsFile) {
  if (!path || !*path) return false;
  std::string p = platform::NormalizePath(path);
  auto& fs = platform::GetFileSystem();
  if (fs.Exists(p)) return true;
  // Every directory before each separator, from the left.
  for (size_t i = 1; i < p.size(); ++i) {
    // "a/b/c" creates "a" and then "a/b". Starting at 1 passes over a leading separator, and the
    // second test passes over doubled ones.
    if (p[i] == '/' && p[i - 1] != '/') fs.MakeDirectory(p.substr(0, i));
  }
  if (!lastIsFile) {
    fs.MakeDirectory(p);
    return fs.IsDirectory(p);
  }
  size_t slash = p.rfind('/');
  // A bare name or a file directly under the root has no directory that needed creating.
  return slash == std::string::npos || slash == 0 || fs.IsDirectory(p.substr(0, slash));
}

const char* GetCurrentDir() {
  static char buffer[257];
  std::string dir = platform::GetFileSystem().CurrentDirectory();
  size_t n = dir.size() < 256 ? dir.size() : 256;
  std::memcpy(buffer, dir.data(), n);
  buffer[n] = '\0';
  return buffer;
}

bool IsSafeRelativeName(const char* name, int maxLength) {
  if (!name || !*name) return false;
  size_t len = std::strlen(name);
  if (static_cast<int64_t>(len) > maxLength) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  size_t start = 0;
  // Running up to len includes the terminator, which closes the last component as a separator
  // would. So "a/" is refused for its empty last part and "a//b" for its empty middle one.
  for (size_t i = 0; i <= len; ++i) {
    char c = name[i];
    if (c == ':') return false;
    if (c == '/' || c == '\\' || c == '\0') {
      size_t n = i - start;
      if (n == 0) return false;
      if (n == 1 && name[start] == '.') return false;
      if (n == 2 && name[start] == '.' && name[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

DirectoryScan::DirectoryScan(const char* pattern) {
  if (pattern && *pattern) {
    pattern_ = platform::NormalizePath(pattern);
  } else {
    more_ = false;
  }
}

DirectoryScan::~DirectoryScan() = default;

bool DirectoryScan::Next(const char** out) {
  *out = nullptr;
  if (!more_) return false;
  if (!started_) {
    started_ = true;
    names_.clear();
    index_ = 0;
    size_t slash = pattern_.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern_.substr(0, slash));
    if (!platform::GetFileSystem().ListDirectory(dir, &names_)) {
      more_ = false;
      return false;
    }
  }
  std::string mask = pattern_.substr(pattern_.rfind('/') == std::string::npos ? 0 : pattern_.rfind('/') + 1);
  while (index_ < names_.size()) {
    const std::string& n = names_[index_++];
    if (n == "." || n == "..") continue;
    if (!platform::WildcardMatch(mask, n)) continue;
    // The caller's pointer refers to this copy, so it outlives the clearing of names_ in Rewind.
    current_ = n;
    *out = current_.c_str();
    return true;
  }
  more_ = false;
  return false;
}

// Dropping the listing makes the next Next read the directory afresh. An empty pattern stays at
// its end.
void DirectoryScan::Rewind() {
  started_ = false;
  more_ = !pattern_.empty();
  names_.clear();
  index_ = 0;
}

}  // namespace core
