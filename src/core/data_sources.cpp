// The twelve data sources and their fixed pack-file and directory names.
#include "core/data_sources.h"

#include <memory>
#include <string>

#include "core/files.h"
#include "core/log.h"

namespace core {

namespace {
// Ties each source index to a pack name and a directory name and owns one FileSource per index,
// all below one shared data directory. CreateDataSources joins that directory with the names,
// picks the kind of source by whether the pack exists, and fills the array that GetDataSource
// reads. SetDataDirectory has to come first, because the paths are formed during creation.
struct Category {
  const char* pack;
  const char* directory;
};
constexpr Category kCategories[kDataSourceCount] = {
    {"textures.pak", "textures"}, {"sprites.pak", "sprites"},   {"csprites.pak", "csprites"},
    {"misc.pak", "misc"},         {"zones.pak", "zones"},       {"worldbsp.pak", "worldbsp"},
    {"gamevars.pak", "gamevars"}, {"props.pak", "props"},       {"protos.pak", "protos"},
    {"images.pak", "images"},     {"paths.pak", "paths"},       {"misc.pak", "misc"},
};

std::string dataDirectory;
std::unique_ptr<FileSource> sources[kDataSourceCount];

std::string InData(const char* name) {
  if (dataDirectory.empty()) return name;
  std::string d = dataDirectory;
  // With "data" and "misc.pak" the result is "data/misc.pak"; a directory already ending in either
  // slash gets no second one.
  if (d.back() != '/' && d.back() != '\\') d += '/';
  return d + name;
}
}  // namespace

const char* DataSourcePackName(int32_t index) {
  return index >= 0 && index < kDataSourceCount ? kCategories[index].pack : nullptr;
}

const char* DataSourceDirectoryName(int32_t index) {
  return index >= 0 && index < kDataSourceCount ? kCategories[index].directory : nullptr;
}

void SetDataDirectory(const char* path) { dataDirectory = path ? path : ""; }
const char* GetDataDirectory() { return dataDirectory.c_str(); }

bool AnyGameDataPresent() {
  for (const Category& c : kCategories) {
    if (FileExists(InData(c.pack).c_str()) || FileExists(InData(c.directory).c_str())) return true;
  }
  return false;
}

void CreateDataSources() {
  DeleteDataSources();
  for (int32_t i = 0; i < kDataSourceCount; ++i) {
    std::string pack = InData(kCategories[i].pack);
    if (FileExists(pack.c_str())) {
      auto source = std::make_unique<PackFileSource>();
      // A pack that is refused still takes the slot and answers every name with no member; the
      // loose directory is not tried instead.
      source->Open(pack.c_str());
      sources[i] = std::move(source);
    } else {
      std::string dir = InData(kCategories[i].directory);
      sources[i] = std::make_unique<DirectorySource>(dir.c_str());
    }
  }
}

void DeleteDataSources() {
  for (auto& s : sources) s.reset();
}

// The array keeps ownership, so the pointer is good until the next CreateDataSources or
// DeleteDataSources.
FileSource* GetDataSource(int32_t index) {
  return index >= 0 && index < kDataSourceCount ? sources[index].get() : nullptr;
}

}  // namespace core
