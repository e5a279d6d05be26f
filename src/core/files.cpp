// File helpers over the platform layer.
#include "core/files.h"

#include <cstring>

#include "platform/file_system.h"

namespace core {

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
    if (p[i] == '/' && p[i - 1] != '/') fs.MakeDirectory(p.substr(0, i));
  }
  if (!lastIsFile) {
    fs.MakeDirectory(p);
    return fs.IsDirectory(p);
  }
  size_t slash = p.rfind('/');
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
    current_ = n;
    *out = current_.c_str();
    return true;
  }
  more_ = false;
  return false;
}

void DirectoryScan::Rewind() {
  started_ = false;
  more_ = !pattern_.empty();
  names_.clear();
  index_ = 0;
}

}  // namespace core
