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

class Actor;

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

// One of the fixed spawn kinds: the class made and its look (both the
// sprite set's and the sprite prototype's name).
struct SpawnKind {
  int32_t classId;
  const char* look;
};
extern const SpawnKind kSpawnKinds[kSpawnKindCount];

// Every unit a table makes counts one up on this game variable.
inline constexpr const char* kSpawnCounterVariable = "units_spawned";

// How many objects a run asks for: 0 the table's own range, 1 and 2 raised
// ranges, anything else none. 0 at start.
void SetSpawnCountMode(int32_t mode);
int32_t SpawnCountMode();
// The run's range (lo, hi) in that mode for the table's counts.
void SpawnCountRange(int32_t mode, int32_t minCount, int32_t maxCount, int32_t points, int32_t* lo, int32_t* hi);

// Gives a new unit its look: the sprite set of the name (loaded when missing
// unless onlyLoaded) with sequence 0 playing, a sprite cloned from the
// prototype of the same name at the position and orientation. False (the
// unit unchanged) when either is missing.
bool DressUnit(Actor& unit, const char* look, int onlyLoaded, const core::Vec3& position,
               const core::Vec3& orientation);

class SpawnTable;
// The set-up of one new unit on a spawn point; the real one places it on
// the point's node with the kind's look. Tests replace it (null restores).
using SpawnSetUp = bool (*)(Actor& unit, const SpawnTable& table, const SpawnPoint& point, const char* look,
                            int16_t owner);
void SetSpawnSetUp(SpawnSetUp setUp);
bool SetUpSpawnedUnit(Actor& unit, const SpawnTable& table, const SpawnPoint& point, const char* look, int16_t owner);

// Stored form, v = stream version (after the root part):
//   string name; int32 min count; int32 max count
//   int32 n; n points: position, orientation (3 floats each), zone name
//     (packed name), location (the handle's own stored data)
//   int32 m; m entries: int32 kind (0..28), int32 unused, int32 guaranteed,
//     float cumulative threshold
//   v >= 40: string route name
//   v >= 75: byte 1 when event links follow, then one framed link set
//   v >= 84: int32 creature option (1 before)
// Counts out of range, a max below the min, unknown kinds, non-finite values
// and a route name whose part after the fifth character is no safe file
// name are refused.
class SpawnTable : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  SpawnTable();
  ~SpawnTable() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // One run while spawning is on: a count drawn from the range, the
  // guaranteed objects of each entry, then random ones by cumulative weight,
  // each on a free spawn point of its own; the units join the target list
  // with the owner address. The event links hear event 2 at the first point.
  // A table without points makes nothing and fires nothing.
  virtual void Spawn(core::ObjectList* target, int32_t argument);
  // Makes and sets up one object chosen by the selector on point k; true
  // when one joined the target.
  bool CreateOne(float selector, int32_t point, core::ObjectList* target, int16_t owner);

  // The patrol path its units load: the route name from its sixth
  // character on ("" for a shorter one); null without a route name.
  const char* UnitRouteName() const;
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
