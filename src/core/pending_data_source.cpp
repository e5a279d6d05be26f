// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "core/pending_data_source.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace core {

void CreateDataSources() {}
void DeleteDataSources() {}

int FileExists(const char* path) {
  if (!path || !*path) return 0;
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? 1 : 0;
}

int MakeDirectories(const char* path, int lastIsFile) {
  if (!path || !*path) return 0;
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  std::filesystem::path target(p);
  if (lastIsFile) target = target.parent_path();
  std::error_code ec;
  if (!target.empty()) std::filesystem::create_directories(target, ec);
  return std::filesystem::exists(std::filesystem::path(p), ec) ? 1 : 0;
}

}  // namespace core
