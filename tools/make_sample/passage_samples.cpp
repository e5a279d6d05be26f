// The sample world's passages (a doorway through every portal and in the
// yard, a jump in the works, none in the arena) and the spawn node's
// companion file: a table that runs with all the others, its points on the
// route posts of the works' east half, and a '^' table run only by name,
// written through the game's own records.
#include "passage_samples.h"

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

// A handle naming a room of a zone: zone\room, index 0.
world::NamedRef* RoomHandle(const char* zone, const char* room) {
  auto* roomRef = new world::PathNamedRef(room);
  roomRef->SetParent(world::MakeNamedRef(zone), true);
  auto* handle = new world::ObjectHandle(0);
  handle->SetParent(roomRef, true);
  return handle;
}

world::BoxPassage* Doorway(const Vec3& a, const Vec3& b, float height) {
  auto* door = new world::BoxPassage();
  door->SetDoor(a, b, height);
  return door;
}

}  // namespace

std::unique_ptr<world::ZoneLink> RootPortalLink(size_t i) {
  const auto& zones = WorldZones();
  auto link = std::make_unique<world::ZoneLinkRefs>();
  link->SetEndIndices(static_cast<int32_t>(i), static_cast<int32_t>(i) + 1);
  const float x = zones[i + 1].x0;
  link->SetPassage(Doorway(Vec3(x, kPortalY0, 0.0f), Vec3(x, kPortalY1, 0.0f), kPortalTop));
  // refA names the place in end0's graph beside the portal, refB the one in end1's.
  link->SetRefs(RoomHandle(zones[i].name, "east"), RoomHandle(zones[i + 1].name, "west"));
  return link;
}

std::unique_ptr<world::ZoneLink> ZoneHalvesLink(size_t i) {
  const WorldZone& zone = WorldZones()[i];
  const float mid = zone.x0 + kWorldZoneLength * 0.5f;
  auto link = std::make_unique<world::ZoneLink>();
  link->SetEndIndices(0, 1);
  if (i == 0) {
    link->SetPassage(Doorway(Vec3(mid, 0.0f, 0.0f), Vec3(mid, kWorldZoneWidth, 0.0f), kWorldZoneHeight));
  } else if (i == 1) {
    // Down from a ledge in the west half to the floor of the east half.
    link->SetPassage(new world::SegmentPassage(Vec3(mid - Scaled(1.0f), Scaled(5.0f), Scaled(1.0f)),
                                                Vec3(mid + Scaled(1.0f), Scaled(5.0f), 0.0f)));
  } else {
    link->SetPassage(new world::NullPassage());
  }
  return link;
}

bool WriteRoutePosts(const std::string& outDir, const char* zone, const char* half, int32_t posts) {
  world::ZoneGraph graph;
  for (int32_t i = 0; i < posts; ++i) {
    auto node = std::make_unique<world::ZoneNode>();
    node->SetReference(new world::ObjectHandle(i));
    graph.AddNode(std::move(node));
  }
  graph.SetOwnRef(new world::PathNamedRef(half));
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
  };
  const std::string path = outDir + "/misc/" + world::kRootPathText + "/" + upper(zone) + "/" + upper(half) +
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
  game::SpawnTable guards;
  guards.SetName("works");
  guards.minCount = 1;
  guards.maxCount = 2;
  // Each point stands on a route post of the works' east half, so a unit
  // placed there finds its place in the works' graph.
  const core::Vec3 spots[sample::kWorksTablePoints] = {core::Vec3(sample::Scaled(32.0f), sample::Scaled(4.0f), 0.0f),
                                                             core::Vec3(sample::Scaled(36.0f), sample::Scaled(6.0f), 0.0f)};
  for (int32_t i = 0; i < sample::kWorksTablePoints; ++i) {
    game::SpawnPoint point;
    point.position = spots[i];
    point.orientation = core::Vec3(0.0f, 0.0f, 0.0f);
    point.zoneName = core::PackedName::FromText("works");
    auto* room = new world::PathNamedRef("east");
    room->SetParent(world::MakeNamedRef("works"), true);
    point.location = std::make_unique<world::ObjectHandle>(i);
    point.location->SetParent(room, true);
    guards.points.push_back(std::move(point));
  }
  if (!sample::WriteRoutePosts(outDir, "works", "east", sample::kWorksTablePoints)) return false;
  // The sample's own creature look (kind 22, the plain creature).
  guards.entries.push_back({22, 0, 1, 1.0f});
  game::SpawnTable boss;
  boss.SetName("^boss");
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteInt(2);
  s.WriteObject(&guards);
  s.WriteObject(&boss);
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
                        {"works", 3, -1.0f, nullptr, "works"},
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
