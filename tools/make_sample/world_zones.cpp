// The sample world's three zones: for each, the zone file (its zone mesh
// holding the portals to the neighbours, its world mesh and its graph
// reference), the world BSP file over the world mesh, and its navigation
// graph below the root graph that joins the three.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "arena_samples.h"
#include "final_samples.h"
#include "game/event_link.h"
#include "info_samples.h"
#include "passage_samples.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "escort_samples.h"
#include "wiring_samples.h"
#include "zone_part_samples.h"
#include "world/bsp_tree.h"
#include "game/door.h"
#include "world/mesh.h"
#include "world/object_ref.h"
#include "world/polygon.h"
#include "world/push_polygon.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

using core::Vec3;

struct Quad {
  Vec3 c[4];
  const char* portalTo;  // null: a wall
  int plate = -1;        // a plate of the works' floor: a trigger polygon
  // A switch on a wall: a trigger polygon with these links.
  const game::EventLinkSet* switchLinks = nullptr;
};

// A rectangle in the plane coordinate[axis] = at, spanning u0..u1 along
// uAxis and v0..v1 along vAxis, wound so its normal points along `inward`.
Quad MakeQuad(int axis, float at, float inward, int uAxis, float u0, float u1, int vAxis, float v0, float v1) {
  auto corner = [&](float u, float v) {
    float p[3] = {0.0f, 0.0f, 0.0f};
    p[axis] = at;
    p[uAxis] = u;
    p[vAxis] = v;
    return Vec3(p[0], p[1], p[2]);
  };
  Quad q{{corner(u0, v0), corner(u0, v1), corner(u1, v1), corner(u1, v0)}, nullptr, -1, nullptr};
  Vec3 e1(q.c[0].x - q.c[1].x, q.c[0].y - q.c[1].y, q.c[0].z - q.c[1].z);
  Vec3 e2(q.c[2].x - q.c[1].x, q.c[2].y - q.c[1].y, q.c[2].z - q.c[1].z);
  Vec3 n;
  e1.Cross(e2, &n);
  const float along = axis == 0 ? n.x : (axis == 1 ? n.y : n.z);
  if (along * inward < 0.0f) std::swap(q.c[1], q.c[3]);
  return q;
}

// Floors, ceilings and walls take the sample textures, with texel
// coordinates from the face's own two axes so one scale runs through the zone.
void Texture(world::Polygon* polygon, const Quad& quad) {
  const Vec3& n = polygon->Normal();
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const int drop = az >= ax && az >= ay ? 2 : (ax >= ay ? 0 : 1);
  const int uAxis = drop == 0 ? 1 : 0;
  const int vAxis = drop == 2 ? 1 : 2;
  for (int k = 0; k < 4; ++k) {
    const float c[3] = {quad.c[k].x, quad.c[k].y, quad.c[k].z};
    polygon->SetUV(k, c[uAxis] * sample::kTexelsPerUnit, c[vAxis] * sample::kTexelsPerUnit);
  }
  const char* name = drop != 2 ? sample::kWallTexture : (n.z > 0.0f ? sample::kFloorTexture : sample::kCeilingTexture);
  polygon->GetSurface().SetTextureName(name);
}

// The quads are laid out in layout units; the mesh holds them at their world
// place. Texel coordinates stay those of the layout, so the textures line up
// with the rooms as they were drawn.
void FillMesh(world::Mesh* mesh, const std::vector<Quad>& quads) {
  mesh->AllocVertices(static_cast<int>(quads.size() * 4));
  mesh->AllocPolygons(static_cast<int>(quads.size()));
  for (size_t q = 0; q < quads.size(); ++q) {
    const int p = static_cast<int>(q);
    if (quads[q].portalTo) {
      auto portal = std::make_unique<world::NamedPolygon>();
      portal->SetZoneName(quads[q].portalTo);
      mesh->SetPolygon(p, std::move(portal));
    } else if (quads[q].plate >= 0) {
      auto plate = std::make_unique<world::TriggerPolygon>();
      plate->SetEventLinks(sample::WorksPlateLinks(static_cast<size_t>(quads[q].plate)));
      mesh->SetPolygon(p, std::move(plate));
    } else if (quads[q].switchLinks) {
      auto panel = std::make_unique<world::TriggerPolygon>();
      panel->SetEventLinks(quads[q].switchLinks->Clone());
      mesh->SetPolygon(p, std::move(panel));
    }
    mesh->AllocPolygonVertices(p, 4);
    world::Polygon* polygon = mesh->GetPolygon(p);
    for (int k = 0; k < 4; ++k) {
      const int v = p * 4 + k;
      mesh->SetVertexPosition(v, sample::WorldAt(quads[q].c[k]));
      mesh->SetPolygonVertex(p, k, v);
      polygon->SetUV(k, (k == 2 || k == 3) ? 1.0f : 0.0f, (k == 1 || k == 2) ? 1.0f : 0.0f);
    }
    polygon->ComputePlane();
    if (!quads[q].portalTo) Texture(polygon, quads[q]);
    if (quads[q].plate >= 0 || quads[q].switchLinks) polygon->GetSurface().SetTextureName(sample::kGlowTexture);
  }
}

// The room's walls, with an opening where a neighbour lies; the portals
// fill the openings. A side given as leftOut (0 west, 1 east) gets neither.
// An open room has no ceiling.
void RoomQuads(float x0, const char* west, const char* east, std::vector<Quad>* walls, std::vector<Quad>* portals,
               int leftOut = -1, bool open = false) {
  const float x1 = x0 + sample::kWorldZoneLength;
  const float w = sample::kWorldZoneWidth;
  const float h = sample::kWorldZoneHeight;
  walls->push_back(MakeQuad(2, 0.0f, 1.0f, 0, x0, x1, 1, 0.0f, w));
  if (!open) walls->push_back(MakeQuad(2, h, -1.0f, 0, x0, x1, 1, 0.0f, w));
  walls->push_back(MakeQuad(1, 0.0f, 1.0f, 0, x0, x1, 2, 0.0f, h));
  walls->push_back(MakeQuad(1, w, -1.0f, 0, x0, x1, 2, 0.0f, h));
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? x0 : x1;
    const float inward = side == 0 ? 1.0f : -1.0f;
    const char* neighbour = side == 0 ? west : east;
    if (side == leftOut) continue;
    if (!neighbour) {
      walls->push_back(MakeQuad(0, x, inward, 1, 0.0f, w, 2, 0.0f, h));
      continue;
    }
    walls->push_back(MakeQuad(0, x, inward, 1, 0.0f, sample::kPortalY0, 2, 0.0f, h));
    walls->push_back(MakeQuad(0, x, inward, 1, sample::kPortalY1, w, 2, 0.0f, h));
    walls->push_back(MakeQuad(0, x, inward, 1, sample::kPortalY0, sample::kPortalY1, 2, sample::kPortalTop, h));
    Quad portal = MakeQuad(0, x, inward, 1, sample::kPortalY0, sample::kPortalY1, 2, 0.0f, sample::kPortalTop);
    portal.portalTo = neighbour;
    portals->push_back(portal);
  }
}

// The works' floor (the room's first quad) in strips along x, the plates
// among them.
void SplitFloorAtPlates(float x0, std::vector<Quad>* walls) {
  auto strip = [](float from, float to) {
    return MakeQuad(2, 0.0f, 1.0f, 0, from, to, 1, 0.0f, sample::kWorldZoneWidth);
  };
  std::vector<Quad> strips;
  float from = x0;
  const auto& plates = sample::WorksPlates();
  for (size_t i = 0; i < plates.size(); ++i) {
    if (x0 + plates[i].x0 > from) strips.push_back(strip(from, x0 + plates[i].x0));
    strips.push_back(strip(x0 + plates[i].x0, x0 + plates[i].x1));
    strips.back().plate = static_cast<int>(i);
    from = x0 + plates[i].x1;
  }
  strips.push_back(strip(from, x0 + sample::kWorldZoneLength));
  walls->erase(walls->begin());
  walls->insert(walls->begin(), strips.begin(), strips.end());
}

// The ledge beside the works lift: its top, its north and west faces, and
// its east face along the lift's way up, into which the lift's panels are
// let; the south wall of the room closes it. Panels carry their links only
// in the works itself (`panelLinks`, one set per panel, else plain faces).
void LedgeQuads(const std::vector<std::unique_ptr<game::EventLinkSet>>* panelLinks, std::vector<Quad>* walls) {
  const float x0 = sample::WorldZones()[1].x0;
  const sample::WorksLedge& l = sample::kWorksLedge;
  const float wx0 = x0 + l.x0, wx1 = x0 + l.x1;
  walls->push_back(MakeQuad(2, l.top, 1.0f, 0, wx0, wx1, 1, l.y0, l.y1));
  walls->push_back(MakeQuad(1, l.y1, 1.0f, 0, wx0, wx1, 2, 0.0f, l.top));
  walls->push_back(MakeQuad(0, wx0, -1.0f, 1, l.y0, l.y1, 2, 0.0f, l.top));
  // The east face, cut round the panels, which lie side by side at one
  // height.
  float py0 = l.y1, pY1 = l.y0, pz0 = l.top, pz1 = 0.0f;
  for (const sample::LiftPanel& panel : sample::kWorksLiftPanels) {
    py0 = std::min(py0, panel.y0);
    pY1 = std::max(pY1, panel.y1);
    pz0 = std::min(pz0, panel.z0);
    pz1 = std::max(pz1, panel.z1);
  }
  walls->push_back(MakeQuad(0, wx1, 1.0f, 1, l.y0, py0, 2, 0.0f, l.top));
  walls->push_back(MakeQuad(0, wx1, 1.0f, 1, pY1, l.y1, 2, 0.0f, l.top));
  walls->push_back(MakeQuad(0, wx1, 1.0f, 1, py0, pY1, 2, 0.0f, pz0));
  walls->push_back(MakeQuad(0, wx1, 1.0f, 1, py0, pY1, 2, pz1, l.top));
  for (size_t i = 0; i < std::size(sample::kWorksLiftPanels); ++i) {
    const sample::LiftPanel& panel = sample::kWorksLiftPanels[i];
    Quad q = MakeQuad(0, wx1, 1.0f, 1, panel.y0, panel.y1, 2, panel.z0, panel.z1);
    if (panelLinks && i < panelLinks->size()) q.switchLinks = (*panelLinks)[i].get();
    walls->push_back(q);
  }
}

// The tram's panels beside its stations, facing the line; like the lift's,
// they carry their links only in the works itself.
void TramPanelQuads(const std::vector<std::unique_ptr<game::EventLinkSet>>* panelLinks, std::vector<Quad>* walls) {
  const float x0 = sample::WorldZones()[1].x0;
  for (size_t i = 0; i < std::size(sample::kWorksTramPanels); ++i) {
    const sample::TramPanel& panel = sample::kWorksTramPanels[i];
    Quad q = MakeQuad(1, panel.y, -1.0f, 0, x0 + panel.x0, x0 + panel.x1, 2, panel.z0, panel.z1);
    if (panelLinks && i < panelLinks->size()) q.switchLinks = (*panelLinks)[i].get();
    walls->push_back(q);
  }
}

Quad FromFace(const sample::PassageFace& f, const char* portalTo = nullptr) {
  return Quad{{f.c[0], f.c[1], f.c[2], f.c[3]}, portalTo};
}

void AddFaces(const std::vector<sample::PassageFace>& faces, std::vector<Quad>* out) {
  for (const sample::PassageFace& f : faces) out->push_back(FromFace(f));
}

// The arena's side of the way up: its east wall opens into the tunnel, the
// tunnel and the final room beyond its far portal are part of its world
// mesh, that portal is one of its own, and the tunnel's floors carry.
void AddArenaPassage(world::Zone* zone, std::vector<Quad>* walls, std::vector<Quad>* portals) {
  AddFaces(sample::ArenaEastWall(), walls);
  AddFaces(sample::PassageFaces(), walls);
  AddFaces(sample::FinalRoomFaces(), walls);
  sample::PassageFace portal = sample::FinalPortal();
  std::swap(portal.c[1], portal.c[3]);  // facing back into the tunnel
  portals->push_back(FromFace(portal, sample::kFinalZoneName));
  auto push = std::make_unique<world::Mesh>();
  push->SetName("arenapush");
  const std::vector<sample::PushFace> floors = sample::PassagePushFaces();
  push->AllocVertices(static_cast<int>(floors.size() * 4));
  push->AllocPolygons(static_cast<int>(floors.size()));
  for (size_t i = 0; i < floors.size(); ++i) {
    const int p = static_cast<int>(i);
    auto polygon = std::make_unique<world::PushPolygon>();
    polygon->SetPush(floors[i].velocity, sample::kPassagePushHeight);
    push->SetPolygon(p, std::move(polygon));
    push->AllocPolygonVertices(p, 4);
    for (int k = 0; k < 4; ++k) {
      push->SetVertexPosition(p * 4 + k, sample::WorldAt(floors[i].face.c[k]));
      push->SetPolygonVertex(p, k, p * 4 + k);
    }
    push->GetPolygon(p)->ComputePlane();
  }
  zone->SetPushMesh(std::move(push));
}

bool WriteObjectFile(const std::string& path, core::PersistentObject* object) {
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

bool WriteBspFile(const std::string& path, world::Mesh* mesh) {
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, mesh, 0);
  if (!owner.Root()) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  const bool ok = owner.Save(s, mesh);
  return s.CloseWrite() && ok;
}

std::string Upper(const char* name) {
  std::string s = name;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The root graph: one named node per zone, its box the zone's room; links
// join neighbours, so node i has links i - 1 and i.
bool WriteRootGraph(const std::string& outDir) {
  const auto& zones = sample::WorldZones();
  world::ZoneGraph root;
  for (size_t i = 0; i < zones.size(); ++i) {
    auto node = std::make_unique<world::NamedZoneNode>();
    node->SetReference(new world::PathNamedRef(zones[i].name));
    node->SetNameText(zones[i].name);
    node->SetBox(sample::WorldAt(Vec3(zones[i].x0, 0.0f, -1.0f)),
                 sample::WorldAt(Vec3(zones[i].x0 + sample::kWorldZoneLength, sample::kWorldZoneWidth,
                                      sample::kWorldZoneHeight + 1.0f)));
    std::vector<int32_t> links;
    if (i > 0) links.push_back(static_cast<int32_t>(i) - 1);
    if (i + 1 < zones.size()) links.push_back(static_cast<int32_t>(i));
    node->SetLinkIndices(std::move(links));
    root.AddNode(std::move(node));
  }
  for (size_t i = 0; i + 1 < zones.size(); ++i) root.AddLink(sample::RootPortalLink(i));
  root.AddNode(sample::GuardSpawnNode());
  root.AddNode(sample::FinalSpawnNode());
  root.AddNode(sample::FinalZoneNode());
  root.SetOwnRef(new world::NamedRefC());
  return WriteObjectFile(outDir + "/misc/" + world::kRootPathText + world::kZoneGraphFileSuffix, &root);
}

// A zone's graph: west and east halves of its room joined by a link; each
// half that touches a neighbour exits through the owner's link on that side.
// A half is a named place whose box is its part of the room, refined into
// the route posts of its own graph (the places creatures stand on).
bool WriteZoneGraph(const std::string& outDir, size_t index) {
  const auto& zones = sample::WorldZones();
  const sample::WorldZone& zone = zones[index];
  const float mid = zone.x0 + sample::kWorldZoneLength * 0.5f;
  world::ZoneGraph graph;
  std::vector<int32_t> westExits;
  std::vector<int32_t> eastExits;
  if (index > 0) westExits.push_back(0);                                         // owner's first link
  if (index + 1 < zones.size()) eastExits.push_back(index > 0 ? 1 : 0);          // owner's last link
  const float w = sample::kWorldZoneWidth, top = sample::kWorldZoneHeight + 1.0f;
  auto west = std::make_unique<world::NamedZoneNode>();
  west->SetReference(new world::PathNamedRef("west"));
  west->SetBox(sample::WorldAt(Vec3(zone.x0, 0.0f, -1.0f)), sample::WorldAt(Vec3(mid, w, top)));
  west->SetLinkIndices({0});
  west->SetExitCodes(std::move(westExits));
  auto east = std::make_unique<world::NamedZoneNode>();
  east->SetReference(new world::PathNamedRef("east"));
  east->SetBox(sample::WorldAt(Vec3(mid, 0.0f, -1.0f)),
               sample::WorldAt(Vec3(zone.x0 + sample::kWorldZoneLength, w, top)));
  east->SetLinkIndices({0});
  east->SetExitCodes(std::move(eastExits));
  graph.AddNode(std::move(west));
  graph.AddNode(std::move(east));
  graph.AddLink(sample::ZoneHalvesLink(index));
  graph.SetOwnRef(new world::PathNamedRef(zone.name));
  if (!sample::WriteRoutePosts(outDir, index, false) || !sample::WriteRoutePosts(outDir, index, true)) return false;
  return WriteObjectFile(outDir + "/misc/" + world::kRootPathText + "/" + Upper(zone.name) + world::kZoneGraphFileSuffix,
                         &graph);
}

bool WriteZone(const std::string& outDir, size_t index) {
  const auto& zones = sample::WorldZones();
  const sample::WorldZone& z = zones[index];
  const char* west = index > 0 ? zones[index - 1].name : nullptr;
  const char* east = index + 1 < zones.size() ? zones[index + 1].name : nullptr;
  std::vector<Quad> walls;
  std::vector<Quad> portals;
  // The arena, the last room in the row, leads on through a tunnel in its
  // east wall.
  const bool arena = index + 1 == zones.size();
  RoomQuads(z.x0, west, east, &walls, &portals, arena ? 1 : -1, index == sample::kOpenSkyZone);
  if (index == 1) SplitFloorAtPlates(z.x0, &walls);
  // The works' gate switch and the arena's lift switch, each on its room's
  // south wall.
  std::unique_ptr<game::EventLinkSet> switchLinks;
  if (index == 1 || index == 2) {
    const sample::WallSwitch at = index == 1 ? sample::WorksGateSwitch() : sample::ArenaLiftSwitch();
    switchLinks = index == 1 ? sample::WorksGateSwitchLinks() : sample::ArenaLiftSwitchLinks();
    Quad panel = MakeQuad(1, sample::kSwitchWallGap, 1.0f, 0, at.x0, at.x1, 2, at.z0, at.z1);
    panel.switchLinks = switchLinks.get();
    walls.push_back(panel);
  }
  // The view draws only the current zone's world tree, so the rooms seen
  // through the portals are part of this zone's world mesh too. Each one
  // leaves out its wall on this zone's side: it faces away from here, and the
  // next room's stands where this room's own wall and opening are.
  for (size_t other = 0; other < zones.size(); ++other) {
    if (other == index) continue;
    std::vector<Quad> unusedPortals;
    RoomQuads(zones[other].x0, other > 0 ? zones[other - 1].name : nullptr,
              other + 1 < zones.size() ? zones[other + 1].name : nullptr, &walls, &unusedPortals,
              other > index ? 0 : 1, other == sample::kOpenSkyZone);
  }

  world::Zone zone(false);
  zone.SetName(z.name);
  if (arena) AddArenaPassage(&zone, &walls, &portals);
  // The works' ledge, last, so that no earlier polygon moves; the rooms
  // beyond the portals show it too.
  std::vector<std::unique_ptr<game::EventLinkSet>> liftPanels;
  if (index == 1) {
    for (size_t i = 0; i < std::size(sample::kWorksLiftPanels); ++i) {
      liftPanels.push_back(sample::WorksLiftPanelLinks(i));
    }
  }
  LedgeQuads(index == 1 ? &liftPanels : nullptr, &walls);
  // The tram's panels, after the ledge.
  std::vector<std::unique_ptr<game::EventLinkSet>> tramPanels;
  if (index == 1) {
    for (size_t i = 0; i < std::size(sample::kWorksTramPanels); ++i) {
      tramPanels.push_back(sample::WorksTramPanelLinks(i));
    }
  }
  TramPanelQuads(index == 1 ? &tramPanels : nullptr, &walls);
  FillMesh(zone.ZoneMesh(), portals);
  auto worldMesh = std::make_unique<world::Mesh>();
  worldMesh->SetName(z.name);
  FillMesh(worldMesh.get(), walls);
  world::Mesh* worldMeshPtr = worldMesh.get();
  zone.SetWorldMesh(std::move(worldMesh));
  std::vector<core::PackedName> neighbours;
  for (const char* n : {west, east}) {
    if (n) neighbours.push_back(core::PackedName::FromText(n));
  }
  if (arena) neighbours.push_back(core::PackedName::FromText(sample::kFinalZoneName));
  auto set = std::make_unique<core::NameIdSet>();
  set->SetFromNames(std::move(neighbours));
  zone.SetNeighbourZones(std::move(set));
  // The props' looks, loaded with the zone: a prop loads no sprite set itself.
  auto preload = std::make_unique<core::NameIdSet>();
  std::vector<core::PackedName> looks;
  for (const char* look : sample::kSamplePropLooks) looks.push_back(core::PackedName::FromText(look));
  preload->SetFromNames(std::move(looks));
  zone.SetPreloadSet(std::move(preload));
  zone.AddGraphRef(world::MakeNamedRef(z.name));
  // The yard and the works belong to the guards' territory: the first of
  // them to go live on the host names it, and the host starts the
  // territory's controller, which runs its tables and brings their units in.
  if (index < 2) zone.AddGraphRef(world::MakeNamedRef(sample::kGuardSpawnNodeName));
  // The arena belongs to the final creature's territory: when it goes live
  // the territory's tables bring in both heavy forms (and the final creature
  // once the final room beyond is live too).
  if (arena) zone.AddGraphRef(world::MakeNamedRef(sample::kFinalSpawnNodeName));
  sample::AddSampleZoneParts(zone, index);
  sample::AddEscortZoneParts(zone, index);
  sample::AddInfoZoneParts(zone, index);
  // The doors the switches move, after the other parts.
  if (index == 1 || index == 2) {
    auto door = std::make_unique<world::IndexedObjectRef>();
    door->SetObject(index == 1 ? sample::WorksGate() : sample::ArenaLift());
    zone.AddPart(std::move(door));
  }
  // The works gate's key, last, so no earlier part moves.
  if (index == 1) zone.AddPart(sample::WorksKeySpawner());
  const std::string member = std::string(z.name) + ".zon";
  return WriteObjectFile(outDir + "/zones/" + member, &zone) && WriteBspFile(outDir + "/worldbsp/" + member, worldMeshPtr);
}

}  // namespace

SAMPLE_WRITER(world_zones, 310) {
  if (!WriteRootGraph(outDir)) return false;
  for (size_t i = 0; i < sample::WorldZones().size(); ++i) {
    if (!WriteZoneGraph(outDir, i) || !WriteZone(outDir, i)) return false;
  }
  return true;
}
