// The tunnel from the arena up to the final room (its faces, for the two
// zone writers), and the arena's creatures: the looks the heavy creatures
// are cloned from, the posts of the arena's east half and the final
// territory's tables that put both heavy forms and the final creature there.
#include "arena_samples.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/files.h"
#include "core/stream.h"
#include "final_samples.h"
#include "game/class_ids.h"
#include "game/heavy_creature.h"
#include "game/scripted_creature.h"
#include "game/spawn_table.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "passage_samples.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/named_ref.h"
#include "world/region.h"
#include "world/zone_graph.h"

namespace sample {

namespace {

using core::Vec3;

// Winds the four corners so that the normal the mesh computes points along
// `inward`.
PassageFace Face(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& inward) {
  PassageFace f{{a, b, c, d}};
  const Vec3 e1(f.c[0].x - f.c[1].x, f.c[0].y - f.c[1].y, f.c[0].z - f.c[1].z);
  const Vec3 e2(f.c[2].x - f.c[1].x, f.c[2].y - f.c[1].y, f.c[2].z - f.c[1].z);
  Vec3 n;
  e1.Cross(e2, &n);
  if (n.x * inward.x + n.y * inward.y + n.z * inward.z < 0.0f) std::swap(f.c[1], f.c[3]);
  return f;
}

constexpr float kRunEast = kCornerX0 - kArenaExitX;
constexpr float kRunNorth = kLandingY0 - kArenaExitY1;

// The east ramp: floor, ceiling and its two walls.
void EastRamp(std::vector<PassageFace>* out) {
  const float x0 = kArenaExitX, x1 = kCornerX0, y0 = kArenaExitY0, y1 = kArenaExitY1;
  const float z1 = CornerFloorZ(), h = kPassageHeight;
  out->push_back(Face({x0, y0, 0}, {x0, y1, 0}, {x1, y1, z1}, {x1, y0, z1}, {0, 0, 1}));
  out->push_back(Face({x0, y0, h}, {x0, y1, h}, {x1, y1, z1 + h}, {x1, y0, z1 + h}, {0, 0, -1}));
  out->push_back(Face({x0, y0, 0}, {x0, y0, h}, {x1, y0, z1 + h}, {x1, y0, z1}, {0, 1, 0}));
  out->push_back(Face({x0, y1, 0}, {x0, y1, h}, {x1, y1, z1 + h}, {x1, y1, z1}, {0, -1, 0}));
}

// The corner: open west (the east ramp) and north (the north ramp).
void Corner(std::vector<PassageFace>* out) {
  const float x0 = kCornerX0, x1 = kCornerX1, y0 = kArenaExitY0, y1 = kArenaExitY1;
  const float z = CornerFloorZ(), h = kPassageHeight;
  out->push_back(Face({x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {0, 0, 1}));
  out->push_back(Face({x0, y0, z + h}, {x0, y1, z + h}, {x1, y1, z + h}, {x1, y0, z + h}, {0, 0, -1}));
  out->push_back(Face({x0, y0, z}, {x0, y0, z + h}, {x1, y0, z + h}, {x1, y0, z}, {0, 1, 0}));
  out->push_back(Face({x1, y0, z}, {x1, y0, z + h}, {x1, y1, z + h}, {x1, y1, z}, {-1, 0, 0}));
}

void NorthRamp(std::vector<PassageFace>* out) {
  const float x0 = kCornerX0, x1 = kCornerX1, y0 = kArenaExitY1, y1 = kLandingY0;
  const float z0 = CornerFloorZ(), z1 = kLandingZ, h = kPassageHeight;
  out->push_back(Face({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1}));
  out->push_back(Face({x0, y0, z0 + h}, {x1, y0, z0 + h}, {x1, y1, z1 + h}, {x0, y1, z1 + h}, {0, 0, -1}));
  out->push_back(Face({x0, y0, z0}, {x0, y0, z0 + h}, {x0, y1, z1 + h}, {x0, y1, z1}, {1, 0, 0}));
  out->push_back(Face({x1, y0, z0}, {x1, y0, z0 + h}, {x1, y1, z1 + h}, {x1, y1, z1}, {-1, 0, 0}));
}

// The landing: open south where the north ramp arrives and east into the
// final room.
void Landing(std::vector<PassageFace>* out) {
  const float x0 = kCornerX0, x1 = kFinalWallX, y0 = kLandingY0, y1 = kLandingY1;
  const float z = kLandingZ, h = kPassageHeight;
  out->push_back(Face({x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {0, 0, 1}));
  out->push_back(Face({x0, y0, z + h}, {x0, y1, z + h}, {x1, y1, z + h}, {x1, y0, z + h}, {0, 0, -1}));
  out->push_back(Face({x0, y1, z}, {x0, y1, z + h}, {x1, y1, z + h}, {x1, y1, z}, {0, -1, 0}));
  out->push_back(Face({x0, y0, z}, {x0, y0, z + h}, {x0, y1, z + h}, {x0, y1, z}, {1, 0, 0}));
  out->push_back(Face({kCornerX1, y0, z}, {kCornerX1, y0, z + h}, {x1, y0, z + h}, {x1, y0, z}, {0, 1, 0}));
}

Vec3 Along(float dx, float dy, float dz, float speed) {
  const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
  return Vec3(dx / l * speed, dy / l * speed, dz / l * speed);
}

}  // namespace

float CornerFloorZ() { return kLandingZ * kRunEast / (kRunEast + kRunNorth); }

std::vector<PassageFace> PassageFaces() {
  std::vector<PassageFace> faces;
  EastRamp(&faces);
  Corner(&faces);
  NorthRamp(&faces);
  Landing(&faces);
  return faces;
}

std::vector<PassageFace> PassageEndFaces() {
  std::vector<PassageFace> faces;
  NorthRamp(&faces);
  Landing(&faces);
  return faces;
}

std::vector<PushFace> PassagePushFaces() {
  // The floors, lifted a little so the push trace meets them before the
  // world's own floor.
  std::vector<PassageFace> faces = PassageFaces();
  const float zc = CornerFloorZ();
  const Vec3 velocities[4] = {Along(kRunEast, 0.0f, zc, kPassageRampSpeed), Along(0.0f, 1.0f, 0.0f, kPassagePushSpeed),
                              Along(0.0f, kRunNorth, kLandingZ - zc, kPassageRampSpeed),
                              Along(1.0f, 0.0f, 0.0f, kPassagePushSpeed)};
  // Each stretch's floor is its first face: the east ramp, the corner, the
  // north ramp and the landing have 4, 4, 4 and 5 faces.
  const size_t floors[4] = {0, 4, 8, 12};
  std::vector<PushFace> out;
  for (int i = 0; i < 4; ++i) {
    PushFace p{faces[floors[i]], velocities[i]};
    for (Vec3& c : p.face.c) c.z += 0.05f;
    out.push_back(p);
  }
  return out;
}

std::vector<PassageFace> ArenaEastWall() {
  const float x = kArenaExitX, w = kWorldZoneWidth, h = kWorldZoneHeight;
  const Vec3 in(-1, 0, 0);
  return {Face({x, 0, 0}, {x, 0, h}, {x, kArenaExitY0, h}, {x, kArenaExitY0, 0}, in),
          Face({x, kArenaExitY1, 0}, {x, kArenaExitY1, h}, {x, w, h}, {x, w, 0}, in),
          Face({x, kArenaExitY0, kPassageHeight}, {x, kArenaExitY0, h}, {x, kArenaExitY1, h},
               {x, kArenaExitY1, kPassageHeight}, in)};
}

std::vector<PassageFace> FinalWestWall() {
  const float x = kFinalWallX, y0 = kFinalRoomMin[1], y1 = kFinalRoomMax[1];
  const float z0 = kFinalRoomMin[2], z1 = kFinalRoomMax[2], top = kLandingZ + kPassageHeight;
  const Vec3 in(1, 0, 0);
  return {Face({x, y0, z0}, {x, y0, z1}, {x, kLandingY0, z1}, {x, kLandingY0, z0}, in),
          Face({x, kLandingY1, z0}, {x, kLandingY1, z1}, {x, y1, z1}, {x, y1, z0}, in),
          Face({x, kLandingY0, top}, {x, kLandingY0, z1}, {x, kLandingY1, z1}, {x, kLandingY1, top}, in)};
}

std::vector<PassageFace> FinalRoomFaces() {
  const float x0 = kFinalRoomMin[0], y0 = kFinalRoomMin[1], z0 = kFinalRoomMin[2];
  const float x1 = kFinalRoomMax[0], y1 = kFinalRoomMax[1], z1 = kFinalRoomMax[2];
  std::vector<PassageFace> faces = {
      Face({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, 1}),
      Face({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, -1}),
      Face({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, 1, 0}),
      Face({x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, -1, 0}),
      Face({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {-1, 0, 0}),
  };
  for (const PassageFace& f : FinalWestWall()) faces.push_back(f);
  return faces;
}

PassageFace FinalPortal() {
  const float x = kFinalWallX, z = kLandingZ, top = kLandingZ + kPassageHeight;
  return Face({x, kLandingY0, z}, {x, kLandingY0, top}, {x, kLandingY1, top}, {x, kLandingY1, z}, {1, 0, 0});
}

}  // namespace sample

namespace {


// The spawn kinds of the last fight, by their place in the kind list.
int32_t KindOf(int32_t classId) {
  for (int32_t i = 0; i < game::kSpawnKindCount; ++i) {
    if (game::kSpawnKinds[i].classId == classId) return i;
  }
  return -1;
}

// A post (in layout units): a region node of its own under one region of a zone's graph, in
// whose sub-graph the posts are numbered from 0. A heavy creature placed on
// one rises by the post's height.
struct Post {
  const char* zone;
  const char* region;
  float x, y, floor, height;
};

// Both heavy forms across the arena's east half; the final creature at the
// far end of the final room, beside its death point.
constexpr Post kHeavyPosts[2] = {{"arena", "east", 214.0f, 10.0f, 0.0f, sample::kWorldZoneHeight},
                                 {"arena", "east", 214.0f, 30.0f, 0.0f, sample::kWorldZoneHeight}};
constexpr Post kFinalPost = {sample::kFinalZoneName, sample::kFinalPostRegion, sample::kFinalRoomMin[0] + 66.0f,
                             sample::kFinalRoomMin[1] + 30.0f, sample::kFinalRoomMin[2],
                             sample::kFinalRegionHeights[2]};
// The dropping creature hangs under the arena's ceiling over the way in
// from the works, on a post of the west half, and drops when it sees the
// player come in.
constexpr Post kDropperPost = {"arena", "west", 186.0f, 20.0f, sample::kWorldZoneHeight - 0.5f, 0.0f};
constexpr float kPostHalf = 4.0f;

world::ConvexRegion* PostRegion(const Post& at) {
  return sample::WorldBoxRegion(at.x - kPostHalf, at.x + kPostHalf, at.y - kPostHalf, at.y + kPostHalf, at.floor,
                                at.height);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// The sub-graph of one region holding the posts, numbered in order.
bool WritePosts(const std::string& outDir, const Post* posts, int32_t count) {
  world::ZoneGraph graph;
  for (int32_t i = 0; i < count; ++i) {
    auto node = std::make_unique<world::RegionZoneNode>();
    node->SetReference(new world::ObjectHandle(i));
    node->SetRegion(PostRegion(posts[i]));
    graph.AddNode(std::move(node));
  }
  graph.SetOwnRef(new world::PathNamedRef(posts[0].region));
  const std::string path = outDir + "/misc/" + world::kRootPathText + "/" + Upper(posts[0].zone) + "/" +
                           Upper(posts[0].region) + world::kZoneGraphFileSuffix;
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(&graph);
  return s.CloseWrite();
}

// A table with one point on each post, every point taken each start.
std::unique_ptr<game::SpawnTable> PostTable(const char* name, const Post* posts, int32_t count) {
  auto table = std::make_unique<game::SpawnTable>();
  table->SetName(name);
  table->minCount = count;
  table->maxCount = count;
  for (int32_t i = 0; i < count; ++i) {
    const Post& at = posts[i];
    game::SpawnPoint point;
    point.position = sample::WorldAt(core::Vec3(at.x, at.y, at.floor));
    // Facing west, toward the way the player comes in.
    point.orientation = core::Vec3(-1.0f, 0.0f, 0.0f);
    point.zoneName = core::PackedName::FromText(at.zone);
    auto* room = new world::PathNamedRef(at.region);
    room->SetParent(world::MakeNamedRef(at.zone), true);
    const bool arena = std::strcmp(at.zone, sample::WorldZones()[2].name) == 0;
    const bool east = std::strcmp(at.region, "east") == 0;
    point.location = std::make_unique<world::ObjectHandle>(arena ? sample::PostIndexAt(2, east, at.x) : i);
    point.location->SetParent(room, true);
    table->points.push_back(std::move(point));
  }
  return table;
}

}  // namespace

SAMPLE_WRITER(arena_samples, 335) {
  const std::string protos = outDir + "/protos";
  if (!core::MakeDirectories(protos.c_str(), false)) return false;
  if (!sample::WriteLookPrototype(protos, game::kHeavySpriteSet, core::Vec3(6.0f, 6.0f, 9.0f)) ||
      !sample::WriteLookPrototype(protos, game::kHeavyBSpriteSet, core::Vec3(7.0f, 7.0f, 12.0f))) {
    return false;
  }
  // The heavy creatures stand on the route posts of the arena's east half,
  // which the zones' writer lays out; the final room's post is this file's.
  if (!WritePosts(outDir, &kFinalPost, 1)) return false;
  const int32_t heavy = KindOf(game::kHeavyCreatureClassId);
  const int32_t heavyB = KindOf(game::kHeavyCreatureBClassId);
  const int32_t finalKind = KindOf(game::kScriptedCreatureClassId);
  const int32_t dropper = KindOf(game::kDroppingCreatureClassId);
  if (heavy < 0 || heavyB < 0 || finalKind < 0 || dropper < 0) return false;
  auto heavies = PostTable(sample::kArenaHeavyTable, kHeavyPosts, 2);
  heavies->entries = {{heavy, 0, 1, 0.5f}, {heavyB, 0, 1, 1.01f}};
  auto boss = PostTable(sample::kFinalTable, &kFinalPost, 1);
  boss->entries = {{finalKind, 0, 1, 1.01f}};
  auto hanging = PostTable(sample::kArenaDropperTable, &kDropperPost, 1);
  hanging->entries = {{dropper, 0, 1, 1.01f}};
  const std::string path = outDir + "/misc/" + world::kRootPathText + "/" + Upper(sample::kFinalSpawnNodeName) + "/" +
                           world::kSpawnTableFileName +
                           world::kZoneGraphFileSuffix;
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteInt(3);
  s.WriteObject(heavies.get());
  s.WriteObject(boss.get());
  s.WriteObject(hanging.get());
  return s.CloseWrite();
}
