// The spawn table's stored record.
#include "game/spawn_table.h"

#include <cmath>

#include "core/log.h"
#include "core/stream.h"
#include "world/detail/stream_io.h"
#include "world/world_services.h"

namespace game {

IMPLEMENT_PERSISTENT_CLASS(SpawnTable, core::PersistentObject, kSpawnTableClassId);

namespace world_io = world::detail;

namespace {

// Smallest stored size of a spawn point and of an entry.
constexpr int64_t kMinPointBytes = 6 * 4 + 8 + 8;
constexpr int64_t kMinEntryBytes = 16;

bool Finite(const core::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Refuse(core::Stream& s, const char* why) {
  core::Log(core::Channel::kGame, core::Level::kError, "spawn table in %s: %s", s.Name(), why);
  s.SetFailed();
  return false;
}

bool ReadCount(core::Stream& s, int32_t* count, int64_t minBytes) {
  if (!world_io::ReadI32(s, count)) return false;
  if (*count < 0 || *count > kMaxSpawnRecords || !world_io::CountFits(s, *count, minBytes)) {
    return Refuse(s, "bad count");
  }
  return true;
}

}  // namespace

SpawnTable::SpawnTable() = default;
SpawnTable::~SpawnTable() = default;

void SpawnTable::SetName(const char* name) {
  hasName_ = name != nullptr;
  name_ = name ? name : "";
}

void SpawnTable::Spawn(core::ObjectList*, int32_t) {}

bool SpawnTable::Load(core::Stream& s) {
  bool present = false;
  if (!world_io::ReadStr(s, &name_, &present)) return false;
  hasName_ = present;
  int32_t count = 0;
  if (!world_io::ReadI32(s, &minCount) || !world_io::ReadI32(s, &maxCount) || !ReadCount(s, &count, kMinPointBytes)) {
    return false;
  }
  points.clear();
  points.resize(static_cast<size_t>(count));
  for (SpawnPoint& p : points) {
    if (!world_io::ReadVec(s, &p.position) || !world_io::ReadVec(s, &p.orientation) || !p.zoneName.Read(s)) {
      return false;
    }
    if (!Finite(p.position) || !Finite(p.orientation)) return Refuse(s, "a spawn point is not finite");
    p.location = std::make_unique<world::ObjectHandle>();
    if (!p.location->ReadBody(s)) return false;
  }
  if (!ReadCount(s, &count, kMinEntryBytes)) return false;
  entries.clear();
  entries.resize(static_cast<size_t>(count));
  for (SpawnEntry& e : entries) {
    if (!world_io::ReadI32(s, &e.kind) || !world_io::ReadI32(s, &e.unused) || !world_io::ReadI32(s, &e.guaranteed) ||
        !world_io::ReadF32(s, &e.threshold)) {
      return false;
    }
    if (e.kind < 0 || e.kind >= kSpawnKindCount || !std::isfinite(e.threshold)) {
      return Refuse(s, "an entry names no spawn kind or has a threshold that is not finite");
    }
  }
  hasRouteName = false;
  routeName.clear();
  if (world_io::StreamVersion(s) >= 40 && !world_io::ReadStr(s, &routeName, &hasRouteName)) return false;
  eventLinks.reset();
  if (world_io::StreamVersion(s) >= 75) {
    uint8_t hasLinks = 0;
    if (!world_io::ReadU8(s, &hasLinks)) return false;
    if (hasLinks == 1) {
      const int linkClass = world::GetWorldServices().eventLinkSetClassId;
      if (linkClass < 0) return Refuse(s, "no event-link class to read its links");
      eventLinks = world_io::ReadObjectOfKind(s, linkClass, false, "spawn table event links");
      if (!eventLinks) return false;
    }
  }
  creatureOption = 1;
  if (world_io::StreamVersion(s) >= 84 && !world_io::ReadI32(s, &creatureOption)) return false;
  return world_io::StreamGood(s);
}

bool SpawnTable::Save(core::Stream& s) {
  s.WriteString(Name());
  world_io::WriteI32(s, minCount);
  world_io::WriteI32(s, maxCount);
  world_io::WriteI32(s, static_cast<int32_t>(points.size()));
  for (SpawnPoint& p : points) {
    world_io::WriteVec(s, p.position);
    world_io::WriteVec(s, p.orientation);
    p.zoneName.Write(s);
    world::ObjectHandle empty;
    (p.location ? *p.location : empty).WriteBody(s);
  }
  world_io::WriteI32(s, static_cast<int32_t>(entries.size()));
  for (const SpawnEntry& e : entries) {
    world_io::WriteI32(s, e.kind);
    world_io::WriteI32(s, e.unused);
    world_io::WriteI32(s, e.guaranteed);
    world_io::WriteF32(s, e.threshold);
  }
  s.WriteString(hasRouteName ? routeName.c_str() : nullptr);
  world_io::WriteU8(s, eventLinks ? 1 : 0);
  if (eventLinks && !world_io::WriteObject(s, *eventLinks)) return false;
  return world_io::WriteI32(s, creatureOption);
}

}  // namespace game
