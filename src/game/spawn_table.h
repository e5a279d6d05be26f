// Spawn tables as the spawn nodes of the navigation graph hold them: the
// stored record (read from a node's companion file) and the name the nodes
// run them by. Creating the creatures of a run belongs to the spawning code
// that builds on this record. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/packed_name.h"
#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/named_ref.h"

namespace core {
class ObjectList;
}

namespace game {

inline constexpr int kSpawnTableClassId = 172;
// Counts of spawn points and entries above this are refused.
inline constexpr int32_t kMaxSpawnRecords = 4096;
// Entries name one of this many spawn kinds.
inline constexpr int32_t kSpawnKindCount = 29;

struct SpawnPoint {
  core::Vec3 position{0.0f, 0.0f, 0.0f};
  core::Vec3 orientation{0.0f, 0.0f, 0.0f};
  core::PackedName zoneName;
  std::unique_ptr<world::ObjectHandle> location;
};

struct SpawnEntry {
  int32_t kind = 0;
  int32_t unused = 0;
  int32_t guaranteed = 0;
  float threshold = 0.0f;
};

// Stored form, v = stream version (after the root part):
//   string name; int32 min count; int32 max count
//   int32 n; n points: position, orientation (3 floats each), zone name
//     (packed name), location (the handle's own stored data)
//   int32 m; m entries: int32 kind (0..28), int32 unused, int32 guaranteed,
//     float cumulative threshold
//   v >= 40: string route name
//   v >= 75: byte 1 when event links follow, then one framed link set
//   v >= 84: int32 creature option (1 before)
// Counts out of range, unknown kinds and non-finite values are refused.
class SpawnTable : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  SpawnTable();
  ~SpawnTable() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // One run for the target list and owner argument; the creatures a run
  // makes are the spawning code's (the base makes none).
  virtual void Spawn(core::ObjectList* target, int32_t argument);

  // Null when the table has none.
  const char* Name() const { return hasName_ ? name_.c_str() : nullptr; }
  void SetName(const char* name);

  int32_t minCount = 0;
  int32_t maxCount = 0;
  std::vector<SpawnPoint> points;
  std::vector<SpawnEntry> entries;
  int32_t appearanceCreate = 1;
  int32_t creatureOption = 1;
  std::string routeName;
  bool hasRouteName = false;
  std::unique_ptr<core::PersistentObject> eventLinks;

 private:
  std::string name_;
  bool hasName_ = false;
};

}  // namespace game
