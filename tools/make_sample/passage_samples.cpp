// The sample world's passages (a doorway through every portal and in the
// yard, a jump in the works, none in the arena) and the spawn node's
// companion file: the tables every start runs (the works' guards and
// patrols, the yard's critters, runners and weak creatures), their points
// on route posts of the zones' halves, and a '^' table run only by name, written
// through the game's own records.
#include "passage_samples.h"

#include <initializer_list>
#include <memory>
#include <string>

#include "core/files.h"
#include "core/stream.h"
#include "game/spawn_table.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/named_ref.h"
#include "world/passage.h"

namespace sample {

namespace {

using core::Vec3;

// The post of a zone's half at its outer wall, where the portal opens.
world::NamedRef* RoomHandle(const char* zone, const char* room) { return PostHandle(zone, room, 0); }

// The width of one post's strip.
constexpr float kPostLength = kWorldZoneLength * 0.5f / static_cast<float>(kPostsPerHalf);

world::BoxPassage* Doorway(const Vec3& a, const Vec3& b, float height) {
  auto* door = new world::BoxPassage();
  door->SetDoor(a, b, height);
  return door;
}

}  // namespace

world::ObjectHandle* PostHandle(const char* zone, const char* half, int32_t index) {
  auto* halfRef = new world::PathNamedRef(half);
  halfRef->SetParent(world::MakeNamedRef(zone), true);
  auto* handle = new world::ObjectHandle(index);
  handle->SetParent(halfRef, true);
  return handle;
}

int32_t PostIndexAt(size_t zone, bool east, float x) {
  const WorldZone& z = WorldZones()[zone];
  const float fromWall = east ? z.x0 + kWorldZoneLength - x : x - z.x0;
  const auto i = static_cast<int32_t>(fromWall / kPostLength);
  return i < 0 ? 0 : (i >= kPostsPerHalf ? kPostsPerHalf - 1 : i);
}

world::ConvexRegion* BoxRegion(float x0, float x1) {
  return WorldBoxRegion(x0, x1, 0.0f, kWorldZoneWidth, 0.0f, kWorldZoneHeight);
}

world::ConvexRegion* WorldBoxRegion(float x0, float x1, float y0, float y1, float floor, float height) {
  // Each edge line a x + b y + c passes through the box's side at its world
  // place; only the corners' heights are read.
  const Vec3 lo = WorldAt(Vec3(x0, y0, floor)), hi = WorldAt(Vec3(x1, y1, floor));
  auto* r = new world::ConvexRegion();
  std::vector<world::ConvexRegion::Edge> edges(4);
  edges[0] = {Vec3(lo.x, lo.y, lo.z), -1.0f, 0.0f, lo.x};
  edges[1] = {Vec3(hi.x, lo.y, lo.z), 1.0f, 0.0f, -hi.x};
  edges[2] = {Vec3(hi.x, hi.y, lo.z), 0.0f, -1.0f, lo.y};
  edges[3] = {Vec3(lo.x, hi.y, lo.z), 0.0f, 1.0f, -hi.y};
  r->SetEdges(std::move(edges));
  r->SetHeight(height);
  return r;
}

std::unique_ptr<world::ZoneLink> RootPortalLink(size_t i) {
  const auto& zones = WorldZones();
  auto link = std::make_unique<world::ZoneLinkRefs>();
  link->SetEndIndices(static_cast<int32_t>(i), static_cast<int32_t>(i) + 1);
  const float x = zones[i + 1].x0;
  link->SetPassage(Doorway(WorldAt(Vec3(x, kPortalY0, 0.0f)), WorldAt(Vec3(x, kPortalY1, 0.0f)), kPortalTop));
  // refA names the place in end0's graph beside the portal, refB the one in end1's.
  link->SetRefs(RoomHandle(zones[i].name, "east"), RoomHandle(zones[i + 1].name, "west"));
  return link;
}

std::unique_ptr<world::ZoneLink> ZoneHalvesLink(size_t i) {
  const WorldZone& zone = WorldZones()[i];
  const float mid = zone.x0 + kWorldZoneLength * 0.5f;
  // refA names the west half's post by the middle, refB the east half's:
  // a route from any post of one half to the other comes there first.
  auto link = std::make_unique<world::ZoneLinkRefs>();
  link->SetEndIndices(0, 1);
  link->SetRefs(PostHandle(zone.name, "west", kPostsPerHalf - 1), PostHandle(zone.name, "east", kPostsPerHalf - 1));
  if (i == 0) {
    link->SetPassage(
        Doorway(WorldAt(Vec3(mid, 0.0f, 0.0f)), WorldAt(Vec3(mid, kWorldZoneWidth, 0.0f)), kWorldZoneHeight));
  } else if (i == 1) {
    // Down from a ledge in the west half to the floor of the east half.
    link->SetPassage(new world::SegmentPassage(WorldAt(Vec3(mid - Scaled(1.0f), Scaled(5.0f), Scaled(1.0f))),
                                                WorldAt(Vec3(mid + Scaled(1.0f), Scaled(5.0f), 0.0f))));
  } else {
    link->SetPassage(new world::NullPassage());
  }
  return link;
}

bool WriteRoutePosts(const std::string& outDir, size_t zoneIndex, bool east) {
  const WorldZone& zone = WorldZones()[zoneIndex];
  const char* half = east ? "east" : "west";
  world::ZoneGraph graph;
  for (int32_t i = 0; i < kPostsPerHalf; ++i) {
    // Post i's strip, counted from the half's outer wall.
    const float wall = east ? zone.x0 + kWorldZoneLength : zone.x0;
    const float a = east ? wall - kPostLength * static_cast<float>(i + 1) : wall + kPostLength * static_cast<float>(i);
    auto node = std::make_unique<world::RegionZoneNode>();
    node->SetReference(new world::ObjectHandle(i));
    node->SetRegion(BoxRegion(a, a + kPostLength));
    std::vector<int32_t> links;
    if (i > 0) links.push_back(i - 1);
    if (i + 1 < kPostsPerHalf) links.push_back(i);
    node->SetLinkIndices(std::move(links));
    graph.AddNode(std::move(node));
  }
  // Post i and post i + 1 meet in a doorway across the whole room.
  for (int32_t i = 0; i + 1 < kPostsPerHalf; ++i) {
    const float x = east ? zone.x0 + kWorldZoneLength - kPostLength * static_cast<float>(i + 1)
                         : zone.x0 + kPostLength * static_cast<float>(i + 1);
    auto link = std::make_unique<world::ZoneLink>();
    link->SetEndIndices(i, i + 1);
    link->SetPassage(
        Doorway(WorldAt(Vec3(x, 0.0f, 0.0f)), WorldAt(Vec3(x, kWorldZoneWidth, 0.0f)), kWorldZoneHeight));
    graph.AddLink(std::move(link));
  }
  graph.SetOwnRef(new world::PathNamedRef(half));
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
  };
  const std::string path = outDir + "/misc/" + world::kRootPathText + "/" + upper(zone.name) + "/" + upper(half) +
                           world::kZoneGraphFileSuffix;
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(&graph);
  return s.CloseWrite();
}

std::unique_ptr<world::ZoneNode> GuardSpawnNode() {
  auto node = std::make_unique<world::SpawnZoneNode>();
  node->SetReference(new world::PathNamedRef(kGuardSpawnNodeName));
  return node;
}

}  // namespace sample

SAMPLE_WRITER(passage_samples, 315) {
  // WORLD\GUARDS\SPAWNTAB.zx in the zone-graph directory.
  const std::string path = outDir + "/misc/" + world::kRootPathText + "/GUARDS/" +
                           world::kSpawnTableFileName + world::kZoneGraphFileSuffix;
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  // A table of the territory: each point names the route post of its half
  // that holds it, so a unit placed there starts on the place its region
  // search finds, at the depth of every route it asks for.
  struct Spot {
    float x, y;
  };
  auto makeTable = [](const char* name, size_t zoneIndex, bool east, std::initializer_list<Spot> spots,
                      int32_t minCount, int32_t maxCount) {
    const char* zone = sample::WorldZones()[zoneIndex].name;
    auto table = std::make_unique<game::SpawnTable>();
    table->SetName(name);
    table->minCount = minCount;
    table->maxCount = maxCount;
    for (const Spot& at : spots) {
      game::SpawnPoint point;
      const core::Vec3 layout(sample::Scaled(at.x), sample::Scaled(at.y), 0.0f);
      point.position = sample::WorldAt(layout);
      point.orientation = core::Vec3(0.0f, 0.0f, 0.0f);
      point.zoneName = core::PackedName::FromText(zone);
      point.location.reset(
          sample::PostHandle(zone, east ? "east" : "west", sample::PostIndexAt(zoneIndex, east, layout.x)));
      table->points.push_back(std::move(point));
    }
    return table;
  };
  // Kinds by their place in the fixed kind list; the last threshold lies
  // above 1 so that every draw finds an entry.
  constexpr int32_t kGunner = 2, kCritter = 5, kTrooper = 10, kLauncher = 18,
                    kRunner = 21, kGrunt = 22;
  // The works' guards: gunners and launcher creatures, standing by the far
  // end of the works along its side walls, clear of the way from portal to
  // portal (plan y 5).
  constexpr size_t kYard = 0, kWorks = 1;
  auto guards = makeTable(sample::kWorksTableName, kWorks, true,
                          {{32.0f, 1.5f}, {36.0f, 8.5f}, {33.0f, 8.5f}, {37.0f, 1.5f}}, 3, sample::kWorksTablePoints);
  static_assert(sample::kWorksTablePoints == 4);
  // No mortar or rocketer: their blasts kill a player at full health
  // outright, and the player has to get past the guards to the arena.
  guards->entries = {{kGunner, 0, 1, 0.5f}, {kLauncher, 0, 1, 1.01f}};
  // Route units walking the works' patrol round along the zone graph.
  auto patrols = makeTable(sample::kPatrolTableName, kWorks, true,
                           {{31.0f, 8.5f}, {35.0f, 1.5f}}, 1, sample::kWorksPatrolPoints);
  static_assert(sample::kWorksPatrolPoints == 2);
  patrols->routeName = std::string("route") + sample::kGuardPatrolPath;
  patrols->hasRouteName = true;
  patrols->entries = {{kTrooper, 0, 1, 1.01f}};
  // The yard's critters west of the middle, where the player starts: two
  // that wander, and runners that go round the yard's corners and run from
  // the player.
  auto critters = makeTable(sample::kYardTableName, kYard, false, {{8.0f, 2.0f}, {9.0f, 8.0f}}, 2, 2);
  critters->entries = {{kCritter, 0, 0, 1.01f}};
  auto runners = makeTable(sample::kRunnerTableName, kYard, false, {{7.0f, 7.0f}, {9.0f, 4.0f}}, 1, 2);
  static_assert(sample::kYardCritterPoints == 4);
  runners->routeName = std::string("route") + sample::kGuardRunnerPath;
  runners->hasRouteName = true;
  runners->entries = {{kRunner, 0, 1, 1.01f}};
  // A few weak creatures of the sample's own look, which attack: in the
  // works' west half by its side walls, off the way from the yard's portal,
  // so the yard keeps only critters that flee.
  auto weak = makeTable(sample::kYardWeakTableName, kWorks, false, {{24.0f, 1.5f}, {26.0f, 8.5f}}, 2,
                        sample::kYardWeakPoints);
  static_assert(sample::kYardWeakPoints == 2);
  weak->entries = {{kGrunt, 0, 0, 1.01f}};
  // The posts are written with the zones' graphs.
  game::SpawnTable boss;
  boss.SetName("^boss");
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteInt(sample::kGuardTables);
  for (game::SpawnTable* t : {guards.get(), patrols.get(), critters.get(), runners.get(), weak.get(), &boss}) {
    s.WriteObject(t);
  }
  if (!s.CloseWrite()) return false;
  // The guards' territory: one node per zone, in the zones' order and linked
  // like them, with its own budgets and delays; the yard's units walk the
  // patrol path, the works run the guards' table.
  struct Area {
    const char* zone;
    int32_t budget;
    float delay;
    const char* path;
    const char* table;
  };
  const Area areas[] = {{"yard", 2, 5.0f, "patrol", nullptr},
                        {"works", 3, -1.0f, nullptr, sample::kWorksTableName},
                        {"arena", -1, 10.0f, nullptr, nullptr}};
  constexpr int32_t kAreas = 3;
  world::ZoneGraph territory;
  for (int32_t i = 0; i < kAreas; ++i) {
    auto node = std::make_unique<world::NamedZoneNode>();
    node->SetReference(new world::PathNamedRef(areas[i].zone));
    node->SetNameText(areas[i].zone);
    node->SetValues(areas[i].budget, areas[i].delay);
    if (areas[i].path) node->PathNames().push_back(core::PackedName::FromText(areas[i].path));
    if (areas[i].table) node->SpawnTableNames().push_back(core::PackedName::FromText(areas[i].table));
    std::vector<int32_t> links;
    if (i > 0) links.push_back(i - 1);
    if (i + 1 < kAreas) links.push_back(i);
    node->SetLinkIndices(std::move(links));
    territory.AddNode(std::move(node));
  }
  for (int32_t i = 0; i + 1 < kAreas; ++i) {
    auto link = std::make_unique<world::ZoneLink>();
    link->SetEndIndices(i, i + 1);
    link->SetPassage(new world::NullPassage());
    territory.AddLink(std::move(link));
  }
  territory.SetOwnRef(new world::PathNamedRef(sample::kGuardSpawnNodeName));
  const std::string graphPath = outDir + "/misc/" + world::kRootPathText + "/GUARDS" + world::kZoneGraphFileSuffix;
  core::Stream g;
  if (!g.OpenWrite(graphPath.c_str())) return false;
  g.WriteObject(&territory);
  return g.CloseWrite();
}
