// The choice of file system and the path helpers every back end shares.
#include "platform/file_system.h"

#include <atomic>
#include <cctype>

namespace platform {

FileSystem& HostFileSystem();  // file_system_host.cpp

namespace {
std::atomic<FileSystem*> current{nullptr};
}  // namespace

FileSystem& GetFileSystem() {
  FileSystem* fs = current.load(std::memory_order_acquire);
  return fs ? *fs : HostFileSystem();
}

void SetFileSystem(FileSystem* fs) { current.store(fs, std::memory_order_release); }

std::string NormalizePath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative match with one backtrack point for the last '*'.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace platform
