// Spawn nodes' tables: read from the companion file next to the node in the
// graph hierarchy, and run all at once, by name or by index while the
// spawning switch is on.
#include <cstring>

#include "core/data_sources.h"
#include "core/file_source.h"
#include "core/files.h"
#include "core/log.h"
#include "core/stream.h"
#include "world/detail/stream_io.h"
#include "world/navigation_services.h"
#include "world/zone_graph.h"

namespace world {

namespace {

// Longest companion path formed.
constexpr int32_t kMaxSpawnPath = 256;
// Smallest stream size of one framed object (number and class id).
constexpr int64_t kMinFramedBytes = 8;

// Without a table or an installed hook this does nothing, so the run methods below need no check
// of their own.
void RunTable(core::PersistentObject* table, core::ObjectList* target, int32_t argument) {
  const NavigationServices& services = GetNavigationServices();
  if (table && services.runSpawnTable) services.runSpawnTable(table, target, argument);
}

// Null when the table or the hook is missing; callers then treat the table as nameless.
const char* TableName(const core::PersistentObject* table) {
  const NavigationServices& services = GetNavigationServices();
  return table && services.spawnTableName ? services.spawnTableName(table) : nullptr;
}

}  // namespace

// Writes the companion's path plus the graph suffix. False means there is no usable name: the node
// has no reference, the text does not fit, or the finished name fails the relative-name check.
bool SpawnZoneNode::MakeSpawnTableFileName(char* out, int32_t size) const {
  if (!Reference() || size < 1) return false;
  out[0] = '\0';
  // A companion reference below the node's own, borrowed for the path only.
  PathNamedRef companion(kSpawnTableFileName);
  companion.SetParent(Reference(), false);
  const int32_t end = companion.AppendPath(out, size, 0);
  companion.SetParent(nullptr, false);
  const auto suffix = static_cast<int32_t>(std::strlen(kZoneGraphFileSuffix));
  // One byte is kept for the terminator: in 256 bytes a 250-character path with a 6-character
  // suffix is refused, one with a 5-character suffix fits.
  if (end <= 0 || end + suffix >= size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out + end, kZoneGraphFileSuffix, static_cast<size_t>(suffix) + 1);
  return core::IsSafeRelativeName(out, size - 1);
}

// Replaces the node's tables. The old ones go first, so each early return leaves the node with
// none.
void SpawnZoneNode::LoadSpawnTables() {
  spawnTables_.clear();
  if (!Reference()) return;
  char fileName[kMaxSpawnPath];
  if (!MakeSpawnTableFileName(fileName, sizeof fileName)) return;
  core::FileSource* source = core::GetDataSource(core::kSourceMisc);
  if (!source || !source->Exists(fileName)) return;
  core::Stream* stream = source->OpenStream(fileName);
  if (!stream) return;
  std::vector<std::unique_ptr<core::PersistentObject>> tables;
  int32_t count = 0;
  const int tableClass = GetNavigationServices().spawnTableClassId;
  if (!stream->Failed() && detail::ReadI32(*stream, &count) && count >= 1) {
    // The count comes from the file, so it is held against the table limit and the bytes the
    // stream can still supply before the loop relies on it.
    if (count > kMaxSpawnTables || !detail::CountFits(*stream, count, kMinFramedBytes)) {
      core::Log(core::Channel::kWorld, core::Level::kError, "spawn tables %s: bad count %d", fileName, count);
    } else if (tableClass < 0) {
      core::Log(core::Channel::kWorld, core::Level::kError, "spawn tables %s: no spawn-table class to read them",
                fileName);
    } else {
      for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<core::PersistentObject> table =
            detail::ReadObjectOfKind(*stream, tableClass, false, "spawn table");
        if (!table) {
          // All or nothing: one unreadable table drops those already read, so indices never refer
          // to a partly filled list.
          tables.clear();
          break;
        }
        tables.push_back(std::move(table));
      }
    }
  }
  // The checks above branch instead of returning, so an opened stream reaches this close even
  // after a bad count.
  source->CloseStream(stream);
  spawnTables_ = std::move(tables);
}

// Tables whose name starts with '^' are left out and run only by name or index; a nameless table
// does run.
void SpawnZoneNode::RunAllSpawnTables(core::ObjectList* target, int32_t argument) {
  if (!IsSpawningEnabled()) return;
  for (auto& table : spawnTables_) {
    const char* name = TableName(table.get());
    if (!name || name[0] != '^') RunTable(table.get(), target, argument);
  }
}

// Runs every table of that name, not just the first, unlike FindSpawnTable.
void SpawnZoneNode::RunSpawnTableByName(core::ObjectList* target, int32_t argument, const char* name) {
  if (!name || !IsSpawningEnabled()) return;
  for (auto& table : spawnTables_) {
    const char* own = TableName(table.get());
    if (own && std::strcmp(own, name) == 0) RunTable(table.get(), target, argument);
  }
}

void SpawnZoneNode::RunSpawnTable(core::ObjectList* target, int32_t argument, int32_t index) {
  // -1 is what FindSpawnTable returns for no match, so it passes silently; other bad indices are
  // logged.
  if (index == -1 || !IsSpawningEnabled()) return;
  if (index < 0 || index >= SpawnTableCount()) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "spawn table %d of %d asked for", index, SpawnTableCount());
    return;
  }
  RunTable(spawnTables_[static_cast<size_t>(index)].get(), target, argument);
}

// Gives the first match in file order, whether or not spawning is enabled.
int32_t SpawnZoneNode::FindSpawnTable(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < spawnTables_.size(); ++i) {
    const char* own = TableName(spawnTables_[i].get());
    if (own && std::strcmp(own, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace world
