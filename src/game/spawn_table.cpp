// Spawn tables: the stored record, the count range of a run, and the run
// itself (which kinds, on which points, how each unit is set up).
#include "game/spawn_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "core/class_registry.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/detail/stream_io.h"
#include "world/class_ids.h"
#include "world/navigation_services.h"
#include "world/world_services.h"

namespace game {

// Reads and writes spawn tables and turns one into live units. Load fills the points and entries
// and refuses bad values; Spawn then draws a count from SpawnCountRange, takes a free point for
// each unit and passes it with a selector to CreateOne. CreateOne picks the entry, makes the class
// and calls the installed set-up, which by default dresses the unit and places it on the point's
// node. The count mode and the set-up hook are file-wide, so a change to either affects the later
// runs of all tables.
IMPLEMENT_PERSISTENT_CLASS(SpawnTable, core::PersistentObject, kSpawnTableClassId);

namespace world_io = world::detail;

namespace {

// Smallest stored size of a spawn point and of an entry.
constexpr int64_t kMinPointBytes = 6 * 4 + 8 + 8;
// Four 4-byte fields: kind, unused, guaranteed and threshold.
constexpr int64_t kMinEntryBytes = 16;

bool Finite(const core::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Marks the stream failed as well as logging, and returns false so that a reader can refuse and
// leave in one statement.
bool Refuse(core::Stream& s, const char* why) {
  core::Log(core::Channel::kGame, core::Level::kError, "spawn table in %s: %s", s.Name(), why);
  s.SetFailed();
  return false;
}

// The route name's first five characters are not part of the path name.
constexpr size_t kRoutePrefixLength = 5;
// The event a run fires at its links.
constexpr int32_t kSpawnEvent = 2;
// Turns the 15-bit generator into [0, 1].
constexpr float kRandomScale = 1.0f / 32767.0f;
// Draws for a free spawn point before taking the next free one in order.
constexpr int32_t kMaxPointDraws = 64;

int32_t gCountMode = 0;
SpawnSetUp gSetUp = &SetUpSpawnedUnit;

// Points into the given string, so the result lasts only as long as that string stays unchanged.
// "abcdefgh" gives "fgh"; a name of five characters or fewer gives "".
const char* RoutePart(const std::string& route) {
  return route.size() > kRoutePrefixLength ? route.c_str() + kRoutePrefixLength : "";
}

// The count is checked against the record limit and minBytes per record before Load sizes a vector
// by it, so a damaged count cannot ask for a huge allocation.
bool ReadCount(core::Stream& s, int32_t* count, int64_t minBytes) {
  if (!world_io::ReadI32(s, count)) return false;
  if (*count < 0 || *count > kMaxSpawnRecords || !world_io::CountFits(s, *count, minBytes)) {
    return Refuse(s, "bad count");
  }
  return true;
}

}  // namespace

// The last fight's classes (the final creature, both heavy forms and the
// dropping creature) are kinds too, so that a territory's tables can bring
// them into a new game.
const SpawnKind kSpawnKinds[kSpawnKindCount] = {
    {kRocketCreatureClassId, "rocketer"},    {kRocketCreatureBClassId, "rocketb"},
    {kBurstCreatureClassId, "gunner"},       {kCreatureTypeBClassId, "walker"},
    {kCreatureTypeCClassId, "flamer"},       {kWanderingCreatureClassId, "critter"},
    {kWanderingCreatureBClassId, "crawler"}, {kWanderingCreatureCClassId, "crawlerc"},
    {kWanderingCreatureDClassId, "crawlerd"}, {kWanderingCreatureEClassId, "flyer"},
    {kActorVariantClassId, "trooper"},       {kActorVariantBClassId, "trooperb"},
    {kRangeModeCreatureClassId, "ranger"},   {kVariableCreatureClassId, "hunter"},
    {kVariableCreatureBClassId, "hunterb"},  {kZoneSpawnerCreatureClassId, "escort"},
    {kPathCreatureClassId, "pathunit"},      {kHardpointCreatureClassId, "turret"},
    {kTwoLauncherCreatureClassId, "launcher"}, {kTwoLauncherCreatureBClassId, "launchb"},
    {kAimingCreatureClassId, "mortar"},      {kFleeingCreatureClassId, "runner"},
    {kCreatureClassId, "grunt"},             {kScriptedCreatureClassId, "fboss"},
    {kDroppingCreatureClassId, "dropper"},   {kBurstCreatureClassId, "gunner2"},
    {kHeavyCreatureClassId, "heavy"},        {kHeavyCreatureBClassId, "heavyb"},
    {kFleeingCreatureClassId, "runner2"},
};

void SetSpawnCountMode(int32_t mode) { gCountMode = mode; }
int32_t SpawnCountMode() { return gCountMode; }

// Modes 1 and 2 raise the top of the range with the number of points, capped at two and three
// times the maximum, and mostly keep its width. For 2..4 with 10 points, mode 1 gives 5..7 and
// mode 2 gives 8..10; with 20 points the caps give 6..8 and 10..12. With few points the low end
// can fall below zero, which Spawn treats as a draw of nothing.
void SpawnCountRange(int32_t mode, int32_t minCount, int32_t maxCount, int32_t points, int32_t* lo, int32_t* hi) {
  // Worked in 64 bits: a raised range of large counts must not overflow.
  const int64_t mn = minCount;
  const int64_t mx = maxCount;
  const int64_t p = points;
  int64_t l = 0;
  int64_t h = 0;
  switch (mode) {
    case 0:
      l = mn;
      h = mx;
      break;
    case 1:
      // A table for exactly one unit stays at one; without this case 1..1 with 9 points would
      // become 2..2.
      if ((mn == 0 && mx == 0) || (mn == 1 && mx == 1)) {
        l = mn;
        h = mx;
        break;
      }
      h = mx + (p - mx) / 2;
      if (h > 2 * mx) {
        h = 2 * mx;
        l = 2 * mx - (mx - mn);
      } else {
        // A minimum of zero stays zero here, so that the run may still make nothing: 0..4 with 10
        // points gives 0..7, not 3..7.
        l = mn == 0 ? 0 : h - (mx - mn);
      }
      break;
    case 2:
      h = p;
      if (p > 3 * mx) {
        h = 3 * mx;
        l = 3 * mx - (mx - mn);
      } else {
        l = p - (mx - mn);
      }
      break;
    default:
      break;
  }
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  *lo = clamp(l);
  *hi = clamp(h);
}

// Both lookups that can fail come before the first change to the unit, which is what leaves it
// untouched on false.
bool DressUnit(Actor& unit, const char* look, int onlyLoaded, const core::Vec3& position,
               const core::Vec3& orientation) {
  if (!look || !look[0]) return false;
  render::SpriteSet* set = render::FindOrLoadSpriteSet(look, onlyLoaded);
  render::SpriteObject* prototype = set ? render::FindOrLoadSpritePrototype(look) : nullptr;
  if (!prototype) return false;
  auto player = std::make_unique<render::AnimPlayer>(false);
  player->SetSpriteSet(set);
  player->StartSequence(0);
  render::SpriteObject* sprite = render::SpriteObject::CloneFrom(*prototype);
  // The sprite gets a plain pointer while the unit takes ownership of the player below; moving the
  // unique_ptr does not move the player, so the pointer stays valid.
  sprite->SetPlayer(player.get());
  sprite->world::MovableMesh::SetPosition(position);
  sprite->SetOrientation(orientation, nullptr);
  unit.SetModel(sprite);
  unit.SetAnimPlayer(std::move(player));
  return true;
}

// Keeps gSetUp non-null, which CreateOne relies on when it calls it unchecked.
void SetSpawnSetUp(SpawnSetUp setUp) { gSetUp = setUp ? setUp : &SetUpSpawnedUnit; }

// A false return makes CreateOne delete the unit, so nothing here may hand the unit to a lasting
// owner before the last check has passed.
bool SetUpSpawnedUnit(Actor& unit, const SpawnTable& table, const SpawnPoint& point, const char* look,
                      int16_t owner) {
  world::ZoneNode* node = point.location ? point.location->ResolveNode(nullptr) : nullptr;
  if (!node) {
    // The handle's parents are walked only to name the point in the log as graph/area/index.
    const world::NamedRef* area = point.location ? point.location->Parent() : nullptr;
    const world::NamedRef* graph = area ? area->Parent() : nullptr;
    auto nameOf = [](const world::NamedRef* r) {
      return core::ClassRegistry::IsKindOf(r, world::kPathNamedRefClassId)
                 ? static_cast<const world::PathNamedRef*>(r)->GetName()
                 : "?";
    };
    const std::string graphName = nameOf(graph);
    core::Log(core::Channel::kGame, core::Level::kWarn, "spawn table %s: point %s/%s/%d names no node",
              table.Name() ? table.Name() : "(unnamed)", graphName.c_str(), nameOf(area),
              point.location ? point.location->Index() : -1);
    return false;
  }
  unit.flag37 = table.creatureOption;
  // The flag is inverted on the way: a non-zero appearanceCreate allows a missing sprite set to be
  // loaded. It is not part of the stored record, so a loaded table keeps the value it had.
  if (!DressUnit(unit, look, table.appearanceCreate ? 0 : 1, point.position, point.orientation)) return false;
  // Only a table without a route name skips this; a name too short for a path part still passes
  // "".
  if (const char* route = table.UnitRouteName()) unit.LoadResource(route);
  ActorPlacement placement;
  placement.position = point.position;
  placement.direction = point.orientation;
  placement.ownerAddress = owner;
  // Borrowed from the table, which goes on owning the handle.
  placement.routeNode = point.location.get();
  unit.PlaceAt(placement);
  unit.zoneName = point.zoneName;
  return true;
}

SpawnTable::SpawnTable() = default;

const char* SpawnTable::UnitRouteName() const { return hasRouteName ? RoutePart(routeName) : nullptr; }
SpawnTable::~SpawnTable() = default;

// Null and "" differ: after "" the table has an empty name, after null it has none.
void SpawnTable::SetName(const char* name) {
  hasName_ = name != nullptr;
  name_ = name ? name : "";
}

// Takes the first entry whose threshold is strictly above the selector. With thresholds 0.3 and
// 1.0, a selector of 0.29 picks the first entry and 0.3 the second. The point index is not checked
// here, so the caller must pass a valid one.
bool SpawnTable::CreateOne(float selector, int32_t k, core::ObjectList* target, int16_t owner) {
  const SpawnEntry* entry = nullptr;
  for (const SpawnEntry& e : entries) {
    if (e.threshold > selector) {
      entry = &e;
      break;
    }
  }
  if (!entry || entry->kind < 0 || entry->kind >= kSpawnKindCount) return false;
  const SpawnKind& kind = kSpawnKinds[entry->kind];
  core::PersistentObject* made = core::ClassRegistry::Create(kind.classId);
  if (!made) return false;
  // The kind is confirmed before the static_cast below; until the unit joins the target list, each
  // failing path has to delete it.
  if (!core::ClassRegistry::IsKindOf(made, kActorClassId)) {
    delete made;
    return false;
  }
  auto* unit = static_cast<Actor*>(made);
  if (!gSetUp(*unit, *this, points[static_cast<size_t>(k)], kind.look, owner)) {
    delete unit;
    return false;
  }
  unit->AttachToList(target);
  // Counted after joining the list, so failed attempts leave the variable alone.
  SetGameVariable(kSpawnCounterVariable, ReadGameVariable(kSpawnCounterVariable) + 1);
  return true;
}

void SpawnTable::Spawn(core::ObjectList* target, int32_t argument) {
  if (!world::IsSpawningEnabled() || points.empty()) return;
  const auto pointCount = static_cast<int32_t>(points.size());
  int32_t lo = 0;
  int32_t hi = 0;
  SpawnCountRange(gCountMode, minCount, maxCount, pointCount, &lo, &hi);
  if (hi < lo) return;
  ActorWorld& w = GetActorWorld();
  // Both ends are included: for 5..7 the span is 3, and a draw of 10 gives 5 + 10 % 3 = 6.
  const int64_t span = static_cast<int64_t>(hi) - lo + 1;
  int64_t count = lo + w.Random() % span;
  if (count < 1) return;
  // Fired once per run, after the count is known to be at least one but before any unit is made,
  // so the links hear it even if every creation then fails. They get a copy of the position.
  if (eventLinks && core::ClassRegistry::IsKindOf(eventLinks.get(), kEventLinkSetClassId)) {
    core::Vec3 at = points[0].position;
    static_cast<EventLinkSet*>(eventLinks.get())->Fire(&at, kSpawnEvent, nullptr, nullptr);
  }
  const auto owner = static_cast<int16_t>(argument);
  std::vector<bool> used(points.size(), false);
  int32_t freePoints = pointCount;
  // A free point by drawing until one is free; -1 when none is left. The
  // draws are bounded: after that many the next free point after the last
  // draw is taken, so a generator that keeps repeating cannot hang the run.
  auto takePoint = [&]() -> int32_t {
    // This check also lets the search below end: with at least one point free, stepping on and
    // wrapping from the last index to 0 must reach it.
    if (freePoints <= 0) return -1;
    int32_t k = w.Random() % pointCount;
    for (int32_t tries = 0; used[static_cast<size_t>(k)] && tries < kMaxPointDraws; ++tries) {
      k = w.Random() % pointCount;
    }
    while (used[static_cast<size_t>(k)]) k = (k + 1) % pointCount;
    used[static_cast<size_t>(k)] = true;
    --freePoints;
    return k;
  };
  for (size_t e = 0; e < entries.size(); ++e) {
    // The previous threshold is the lowest selector that lands on this entry, because CreateOne
    // compares strictly. With 0.3 and 0.8, the second entry uses 0.3, which passes over the first.
    // This needs thresholds that rise from entry to entry.
    const float selector = e == 0 ? 0.0f : entries[e - 1].threshold;
    // Guaranteed units are not limited by the drawn count: a count of 2 with 3 guaranteed still
    // tries 3 and leaves -1, which skips the random loop.
    for (int32_t g = 0; g < entries[e].guaranteed; ++g) {
      const int32_t k = takePoint();
      if (k < 0) return;
      CreateOne(selector, k, target, owner);
      --count;
    }
  }
  while (count > 0) {
    // An entry's share is the gap between its threshold and the one before it; a draw of 16384
    // gives about 0.5.
    const float x = static_cast<float>(w.Random()) * kRandomScale;
    const int32_t k = takePoint();
    if (k < 0) return;
    // A failed creation still uses up its point and its place in the count, so the loop ends even
    // when nothing can be made.
    CreateOne(x, k, target, owner);
    --count;
  }
}

// Reads fields strictly in stored order. A false return can leave the table partly overwritten.
bool SpawnTable::Load(core::Stream& s) {
  bool present = false;
  if (!world_io::ReadStr(s, &name_, &present)) return false;
  hasName_ = present;
  int32_t count = 0;
  if (!world_io::ReadI32(s, &minCount) || !world_io::ReadI32(s, &maxCount)) return false;
  if (minCount < 0 || maxCount < minCount || maxCount > kMaxSpawnRecords) {
    return Refuse(s, "counts out of range or a max count below its min count");
  }
  if (!ReadCount(s, &count, kMinPointBytes)) return false;
  // Clearing first gives fresh records, so a second load keeps no old handles.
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
    // CreateOne uses the kind as an index into kSpawnKinds. A NaN threshold would compare false
    // with every selector, so its entry could never be picked.
    if (e.kind < 0 || e.kind >= kSpawnKindCount || !std::isfinite(e.threshold)) {
      return Refuse(s, "an entry names no spawn kind or has a threshold that is not finite");
    }
  }
  // Reset before the version test, so an older stream does not keep a route from an earlier load.
  hasRouteName = false;
  routeName.clear();
  if (world_io::StreamVersion(s) >= 40 && !world_io::ReadStr(s, &routeName, &hasRouteName)) return false;
  // Checks the same part that units later pass to LoadResource.
  if (hasRouteName && routeName.size() > kRoutePrefixLength && !core::IsSafeLoadName(RoutePart(routeName))) {
    return Refuse(s, "a route name that is no safe file name");
  }
  eventLinks.reset();
  if (world_io::StreamVersion(s) >= 75) {
    uint8_t hasLinks = 0;
    if (!world_io::ReadU8(s, &hasLinks)) return false;
    // Any byte other than 1 counts as no links.
    if (hasLinks == 1) {
      const int linkClass = world::GetWorldServices().eventLinkSetClassId;
      if (linkClass < 0) return Refuse(s, "no event-link class to read its links");
      eventLinks = world_io::ReadObjectOfKind(s, linkClass, false, "spawn table event links");
      if (!eventLinks) return false;
    }
  }
  // Streams before version 84 hold no option and get this default.
  creatureOption = 1;
  if (world_io::StreamVersion(s) >= 84 && !world_io::ReadI32(s, &creatureOption)) return false;
  return world_io::StreamGood(s);
}

// Writes every section without looking at the version, so the layout is the one Load expects from
// version 84 on. A new field must be added to both in the same place.
bool SpawnTable::Save(core::Stream& s) {
  s.WriteString(Name());
  world_io::WriteI32(s, minCount);
  world_io::WriteI32(s, maxCount);
  world_io::WriteI32(s, static_cast<int32_t>(points.size()));
  for (SpawnPoint& p : points) {
    world_io::WriteVec(s, p.position);
    world_io::WriteVec(s, p.orientation);
    p.zoneName.Write(s);
    // Load reads a handle for each point, so a point without one writes an empty handle to keep
    // the following data in step.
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
  // Null rather than "" records that there is no route name, which Load reads back into
  // hasRouteName.
  s.WriteString(hasRouteName ? routeName.c_str() : nullptr);
  world_io::WriteU8(s, eventLinks ? 1 : 0);
  if (eventLinks && !world_io::WriteObject(s, *eventLinks)) return false;
  return world_io::WriteI32(s, creatureOption);
}

}  // namespace game
