// The last fight's data: the sprite sets of the dropping creature and of the
// final creature (with both looks of its death and their prototypes), the
// looks of their shots, the five paths its summoning sends units along, the
// final zone that holds its death point (three regions of heights 19, 24 and
// 40 under one high ceiling, for the dropping creature to hang from; a portal
// in its west wall to the tunnel up from the arena), the zone's territory
// naming the five paths, and the eight closing images.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/closing_sequence.h"
#include "core/app_state.h"
#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "game/dropping_creature.h"
#include "game/scripted_creature.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "arena_samples.h"
#include "final_samples.h"
#include "passage_samples.h"
#include "sample_picture.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/bsp_tree.h"
#include "world/hermite_path.h"
#include "world/mesh.h"
#include "world/named_ref.h"
#include "world/path.h"
#include "world/polygon.h"
#include "world/region.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

using core::Vec3;
using Inside = std::function<bool(int x, int y)>;

// Width and height in texels of the pictures drawn below. The shape functions are laid out for 16:
// the body, gun and leg columns of `Beast`, the centre at 8 in `Ring` and the extents of 8 in
// `SpanPicture` all have to change with it. `WriteLookPrototype` divides by it too.
constexpr int kSide = 16;

// Asks `inside` for each texel but keeps one span per row, from the first hit to the last, so gaps
// between hits come out filled. For `Ring(7)` at row 8 the hits are x = 2, 3, 13 and 14, and the
// stored span is the whole of 2 to 14. Only the outline of a shape survives.
render::Texture* SpanPicture(const char* name, const Inside& inside, uint8_t shade) {
  auto* t = new render::SparseTexture;
  t->SetName(name);
  t->SetFillColor(0);
  t->SetFrameDuration(120);
  t->SetExtents(8, 8, 8, 8);
  t->SetSize(4, 4);
  t->AllocateRowSpans();
  std::vector<uint8_t> texels;
  for (int y = 0; y < kSide; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < kSide; ++x) {
      if (!inside(x, y)) continue;
      if (first < 0) first = x;
      last = x;
    }
    // A row without hits adds no texels and keeps the values that `AllocateRowSpans` left in it.
    if (first < 0) continue;
    t->SetRowStart(y, first);
    // The start, the span's length and the trailing count add up to `kSide`: a span from 3 to 12
    // has 3 texels before it, 10 in it and 15 - 12 = 3 after it.
    t->SetRowTrailing(y, kSide - 1 - last);
    // Must be read before the row's texels are pushed, while the size is still the index of the
    // row's first texel.
    t->SetRowOffset(y, static_cast<int32_t>(texels.size()));
    // The pattern adds 0, 4, 8 or 12 to the shade. The brightest shade used here is 240, which
    // gives at most 252; a shade above 243 would wrap round in the byte.
    for (int x = first; x <= last; ++x) texels.push_back(static_cast<uint8_t>(shade + ((x * 3 + y) & 3) * 4));
  }
  // The vector goes away on return, so the texels move to an arena block for the texture to adopt.
  // A picture with no texels still gets a block of one byte, with a texel count of 0.
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(texels.empty() ? 1 : texels.size()));
  if (!texels.empty()) std::memcpy(buffer, texels.data(), texels.size());
  t->SetSpanTexelCount(static_cast<int32_t>(texels.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

// A broad body with `legs` legs spread by `stride` and a gun reaching by
// `reach`; `flip` hangs it upside down.
Inside Beast(int stride, int reach, bool flip) {
  return [=](int x, int yIn) {
    // Mirrors the rows: body rows 3 to 9 land on picture rows 6 to 12, and leg rows 10 to 15 on
    // rows 5 to 0, so the legs reach the top edge.
    const int y = flip ? kSide - 1 - yIn : yIn;
    const bool body = y >= 3 && y < 10 && x >= 3 && x < 13;
    // The barrel starts at column 13 and the picture ends at 15, so a reach above 3 shows no more
    // than 3 does.
    const bool gun = y == 6 && x >= 13 && x < 13 + reach;
    // The halving is whole-number division, so an odd stride looks like the even one below it.
    // Stride 2 puts the outer legs at columns 3 and 12, stride 4 at 2 and 13. As `SpanPicture`
    // fills between them, the stride shows as the width of a solid block.
    const bool legs = y >= 10 && (x == 4 - stride / 2 || x == 11 + stride / 2 || x == 7);
    return body || gun || legs;
  };
}

// A band two texels wide, tested on squared distances to avoid a root. With radius 2 the inner
// limit is 0 and the shape is a full disc. Radius 8 covers columns 1 to 15; a larger one would be
// cut by the picture's edge.
Inside Ring(int radius) {
  return [=](int x, int y) {
    const int dx = x - 8, dy = y - 8, d = dx * dx + dy * dy;
    return d < radius * radius && d >= (radius - 2) * (radius - 2);
  };
}

// One animation: its frames in order, all drawn from the same base shade. Its place in the list
// given to `WriteSpriteSet` is its sequence number.
struct Sequence {
  std::vector<Inside> frames;
  uint8_t shade;
};

bool WriteSpriteSet(const std::string& dir, const char* name, const std::vector<Sequence>& sequences) {
  render::SpriteSequenceTable table;
  table.SetName(name);
  // Counts on through all the sequences, so no two pictures of a set share a name. Only the first
  // five letters of the set's name go in: sets that begin with the same five letters repeat each
  // other's picture names.
  int n = 0;
  for (const Sequence& s : sequences) {
    std::vector<render::Texture*> pictures;
    for (const Inside& f : s.frames) {
      char picture[16];
      std::snprintf(picture, sizeof picture, "%.5s%d", name, n++);
      pictures.push_back(SpanPicture(picture, f, s.shade));
    }
    std::vector<int32_t> cues(s.frames.size(), -1);
    table.AddSequence(static_cast<int32_t>(s.frames.size()), 1, pictures, cues);
  }
  char file[64];
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, name);
  core::Stream out;
  if (!out.OpenWrite((dir + "/" + file).c_str())) return false;
  out.WriteObject(&table);
  return out.CloseWrite();
}

// Creates both directories first, because neither `WriteSpriteSet` nor `WriteLookPrototype` makes
// its own. The creatures and the two death looks get a set and a prototype; shots and effects get
// a set only.
bool WriteLooks(const std::string& outDir) {
  const std::string sprites = outDir + "/sprites";
  const std::string protos = outDir + "/protos";
  if (!core::MakeDirectories(sprites.c_str(), false) || !core::MakeDirectories(protos.c_str(), false)) return false;
  // The dropping creature: idle, run, attack (sequence 3 is its attack)
  // and the hit, hanging or standing alike.
  const std::vector<Sequence> dropper = {
      {{Beast(2, 0, true), Beast(2, 1, true)}, 120},
      {{Beast(0, 0, false), Beast(4, 0, false)}, 120},
      {{Beast(2, 2, false)}, 140},
      {{Beast(2, 2, false), Beast(2, 4, false), Beast(2, 2, false)}, 150},
      {{Beast(2, 0, false)}, 170},
  };
  // The final creature: idle, run, attack on foot; hover, run and attack
  // in the air (3, 4, 5).
  std::vector<Sequence> finale;
  // The stride cycles by three and the gun's reach by four, so sequence 4, for example, has
  // strides 1 and 2 and no gun, while sequence 3 has strides 0 and 1 and a reach of 3.
  for (int i = 0; i < 6; ++i) finale.push_back({{Beast(i % 3, i % 4, false), Beast((i + 1) % 3, i % 4, false)}, 180});
  // The first set that fails stops the chain, and the prototypes are then skipped as well.
  bool ok = WriteSpriteSet(sprites, game::kFinalCreatureLook, finale) &&
            WriteSpriteSet(sprites, game::kDroppingCreatureLook, dropper) &&
            WriteSpriteSet(sprites, game::kFinalDeathLookA, {{{Beast(1, 0, false), Ring(7), Beast(2, 0, false)}, 200}}) &&
            WriteSpriteSet(sprites, game::kFinalDeathLookB, {{{Ring(5), Ring(7)}, 210}}) &&
            WriteSpriteSet(sprites, game::kFinalBlastEffect, {{{Ring(3), Ring(6), Ring(8)}, 220}}) &&
            WriteSpriteSet(sprites, game::kFinalChargeLook, {{{Ring(3)}, 230}}) &&
            WriteSpriteSet(sprites, game::kFinalChargeEffect, {{{Ring(4), Ring(8)}, 230}}) &&
            WriteSpriteSet(sprites, game::kDroppingShotLook, {{{Ring(2)}, 240}}) &&
            WriteSpriteSet(sprites, game::kDroppingShotImpact, {{{Ring(3), Ring(5)}, 240}});
  ok = ok && sample::WriteLookPrototype(protos, game::kFinalCreatureLook, Vec3(8.0f, 8.0f, 15.0f)) &&
       sample::WriteLookPrototype(protos, game::kDroppingCreatureLook, Vec3(4.0f, 4.0f, 4.0f)) &&
       sample::WriteLookPrototype(protos, game::kFinalDeathLookA, Vec3(8.0f, 8.0f, 15.0f)) &&
       sample::WriteLookPrototype(protos, game::kFinalDeathLookB, Vec3(8.0f, 8.0f, 10.0f));
  return ok;
}

// Five loops round the final zone's floor, each a little higher and wider,
// from which the controller sends its path units.
bool WriteSummonPaths(const std::string& outDir) {
  const std::string dir = outDir + "/paths";
  if (!core::MakeDirectories(dir.c_str(), false)) return false;
  // The territory in `WriteFinalZone` names every entry of `game::kSummonPaths`, while this loop
  // writes files for the first five. The bound has to follow the array, or a named path would have
  // no file.
  for (int k = 0; k < 5; ++k) {
    world::Path path;
    path.SetName(game::kSummonPaths[k]);
    // Half the side of the square: 15 for the first path and 31 for the last, at 6 and 14 above
    // the floor.
    const float r = 15.0f + 4.0f * static_cast<float>(k);
    const float z = game::kFinalFloorZ + 6.0f + 2.0f * static_cast<float>(k);
    const Vec3 c(game::kFinalDeathPoint.x, game::kFinalDeathPoint.y, z);
    const Vec3 corners[4] = {{c.x - r, c.y - r, z}, {c.x + r, c.y - r, z}, {c.x + r, c.y + r, z}, {c.x - r, c.y + r, z}};
    for (int i = 0; i < 4; ++i) {
      auto point = std::make_unique<world::PathPoint>();
      point->position = corners[i];
      point->speed = 10.0f;
      char name[16];
      std::snprintf(name, sizeof name, "p%d%d", k, i);
      point->name = core::PackedName::FromText(name);
      path.AppendPoint(std::move(point));
    }
    // Three segments join the four corners, so the path is open: nothing leads from corner 3 back
    // to corner 0.
    for (int i = 0; i < 3; ++i) {
      auto segment = std::make_unique<world::PathSegment>();
      // A link pairs the neighbouring segment with the point at that end, and -1 stands for no
      // neighbour. Segment 0 starts at (-1, 0) and ends at (1, 1); segment 2 starts at (1, 2) and
      // ends at (-1, 3).
      segment->start = world::PathLink(i - 1, i);
      segment->end = world::PathLink(i < 2 ? i + 1 : -1, i + 1);
      const Vec3 a = corners[i], b = corners[i + 1];
      Vec3 along;
      along.SetDifference(b, a);
      // The sides are at least 30 long, so the vector is never zero here. Used as the tangent at
      // both ends, it keeps the curve on the straight side, and the path turns sharply at the
      // corners.
      along.Normalize();
      auto curve = std::make_unique<world::HermitePath>();
      curve->Fit(a, along, b, along);
      segment->SetCurve(std::move(curve));
      path.AppendSegment(std::move(segment));
    }
    char file[64];
    std::snprintf(file, sizeof file, "/%s.pth", game::kSummonPaths[k]);
    core::Stream out;
    if (!out.OpenWrite((dir + file).c_str())) return false;
    out.WriteObject(&path);
    if (!out.CloseWrite()) return false;
  }
  return true;
}

// The eight closing images: each its own shade and pattern with its number,
// so that a screenshot tells them apart.
bool WriteClosingImages(const std::string& outDir) {
  const std::string images = outDir + "/images";
  if (!core::MakeDirectories(images.c_str(), false)) return false;
  for (int i = 0; i < core::kClosingImageCount; ++i) {
    sample::Picture p;
    p.width = 640;
    p.height = 480;
    p.pixels.assign(640u * 480u, 0);
    sample::SetTitlePalette(p);
    // Runs from 20 to 160 over the eight images. Even the lighter cells, 8 above it, stay well
    // below the caption's 255.
    const uint8_t base = static_cast<uint8_t>(20 + i * 20);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        // A checkerboard of cells 24 pixels high, whose width grows from 8 in the first image to
        // 36 in the eighth.
        const bool stripe = ((x / (8 + 4 * i)) + (y / 24)) % 2 == 0;
        p.At(x, y) = static_cast<uint8_t>(stripe ? base : base + 8);
      }
    }
    char caption[16];
    std::snprintf(caption, sizeof caption, "END %d", i + 1);
    sample::DrawText(p, caption, 320 - sample::TextWidth(caption, 6) / 2, 220, 6, 255);
    const char* name = app::ClosingImageName(i);
    // An image without a name counts as a failure, just like a file that can't be written.
    if (!name || !sample::WriteBmp(images + "/" + name + ".bmp", p)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- the final zone

struct Quad {
  // The corners of one face in layout units, in order round its edge. `FillMesh` turns them into
  // world places.
  Vec3 c[4];
};

// Faces share no vertices: quad q owns vertices 4q to 4q + 3, so quad 2 uses 8 to 11. The mesh is
// sized from the list at the start.
void FillMesh(world::Mesh* mesh, const std::vector<Quad>& quads) {
  mesh->AllocVertices(static_cast<int>(quads.size() * 4));
  mesh->AllocPolygons(static_cast<int>(quads.size()));
  for (size_t q = 0; q < quads.size(); ++q) {
    const int p = static_cast<int>(q);
    mesh->AllocPolygonVertices(p, 4);
    world::Polygon* polygon = mesh->GetPolygon(p);
    for (int k = 0; k < 4; ++k) {
      const int v = p * 4 + k;
      mesh->SetVertexPosition(v, sample::WorldAt(quads[q].c[k]));
      mesh->SetPolygonVertex(p, k, v);
    }
    // Needs the four corners in place, and has to come before the normal is read to choose the
    // axes and the texture.
    polygon->ComputePlane();
    const Vec3& n = polygon->Normal();
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Drops the axis the face looks along most and maps the texture over the other two. A floor
    // drops z and uses x and y; a wall facing along x uses y and z; one facing along y uses x and
    // z. On a tie z wins, then x.
    const int drop = az >= ax && az >= ay ? 2 : (ax >= ay ? 0 : 1);
    const int uAxis = drop == 0 ? 1 : 0;
    const int vAxis = drop == 2 ? 1 : 2;
    for (int k = 0; k < 4; ++k) {
      // Layout coordinates, not world ones, so the pattern runs on across neighbouring faces in
      // the same plane.
      const float c[3] = {quads[q].c[k].x, quads[q].c[k].y, quads[q].c[k].z};
      polygon->SetUV(k, c[uAxis] * sample::kTexelsPerUnit, c[vAxis] * sample::kTexelsPerUnit);
    }
    const char* name = drop != 2 ? sample::kWallTexture : (n.z > 0.0f ? sample::kFloorTexture : sample::kCeilingTexture);
    polygon->GetSurface().SetTextureName(name);
  }
}

// The path ends in a file name here, hence `true` for `MakeDirectories`; the calls on plain
// directories pass `false`.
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
  // Checked before the file is opened, so a mesh that yields no tree leaves no empty file behind.
  if (!owner.Root()) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  const bool ok = owner.Save(s, mesh);
  // `CloseWrite` stands first so that the stream is closed even when `Save` has failed.
  return s.CloseWrite() && ok;
}

// The room of the final zone, and its graph: three regions side by
// side along x under the one ceiling, of the three heights the heavy
// creatures hover by.
bool WriteFinalZone(const std::string& outDir) {
  using namespace sample;
  const float x0 = kFinalRoomMin[0], y0 = kFinalRoomMin[1], z0 = kFinalRoomMin[2];
  const float x1 = kFinalRoomMax[0], y1 = kFinalRoomMax[1];
  // The room opens west onto the landing of the tunnel up from the arena;
  // the tunnel's last stretch, seen through the portal, is part of the
  // world mesh.
  std::vector<Quad> walls;
  for (const PassageFace& f : FinalRoomFaces()) walls.push_back(Quad{{f.c[0], f.c[1], f.c[2], f.c[3]}});
  for (const PassageFace& f : PassageEndFaces()) walls.push_back(Quad{{f.c[0], f.c[1], f.c[2], f.c[3]}});
  world::Zone zone(false);
  zone.SetName(kFinalZoneName);
  const PassageFace portal = FinalPortal();
  auto* zoneMesh = zone.ZoneMesh();
  zoneMesh->AllocVertices(4);
  zoneMesh->AllocPolygons(1);
  auto named = std::make_unique<world::NamedPolygon>();
  // The portal and the neighbour set below both take the last entry of `WorldZones()`, so the
  // arena has to stay last in that list.
  named->SetZoneName(WorldZones().back().name);
  // The named polygon takes the slot before its corners are allotted, because they are set on
  // whichever polygon is there.
  zoneMesh->SetPolygon(0, std::move(named));
  zoneMesh->AllocPolygonVertices(0, 4);
  for (int k = 0; k < 4; ++k) {
    zoneMesh->SetVertexPosition(k, WorldAt(portal.c[k]));
    zoneMesh->SetPolygonVertex(0, k, k);
    // Corners 0 to 3 get (0, 0), (0, 1), (1, 1) and (1, 0), which spreads the texture once over
    // the portal.
    zoneMesh->GetPolygon(0)->SetUV(k, (k == 2 || k == 3) ? 1.0f : 0.0f, (k == 1 || k == 2) ? 1.0f : 0.0f);
  }
  zoneMesh->GetPolygon(0)->ComputePlane();
  auto neighbours = std::make_unique<core::NameIdSet>();
  neighbours->SetFromNames({core::PackedName::FromText(WorldZones().back().name)});
  zone.SetNeighbourZones(std::move(neighbours));
  auto worldMesh = std::make_unique<world::Mesh>();
  worldMesh->SetName(kFinalZoneName);
  FillMesh(worldMesh.get(), walls);
  // Taken before the move, because the BSP is built from the same mesh after the zone has become
  // its owner. `zone` must outlive its use.
  world::Mesh* worldMeshPtr = worldMesh.get();
  zone.SetWorldMesh(std::move(worldMesh));
  zone.AddGraphRef(world::MakeNamedRef(kFinalZoneName));
  // The final creature's territory, which the arena names too.
  zone.AddGraphRef(world::MakeNamedRef(kFinalSpawnNodeName));
  const std::string member = std::string(kFinalZoneName) + ".zon";
  if (!WriteObjectFile(outDir + "/zones/" + member, &zone) || !WriteBspFile(outDir + "/worldbsp/" + member, worldMeshPtr)) {
    return false;
  }
  world::ZoneGraph graph;
  // The room is 80 long in x, so each region takes about 26.7. A region's end and the next one's
  // start come from the same expression, which leaves no gap between them.
  const float step = (x1 - x0) / 3.0f;
  for (int i = 0; i < 3; ++i) {
    auto node = std::make_unique<world::RegionZoneNode>();
    char name[16];
    // Gives r19, r24 and r40. The fraction is cut off, so two heights with the same whole part
    // would get the same name.
    std::snprintf(name, sizeof name, "r%d", static_cast<int>(kFinalRegionHeights[i]));
    node->SetReference(new world::PathNamedRef(name));
    node->SetRegion(WorldBoxRegion(x0 + step * static_cast<float>(i), x0 + step * static_cast<float>(i + 1), y0, y1, z0,
                              kFinalRegionHeights[i]));
    graph.AddNode(std::move(node));
  }
  graph.SetOwnRef(new world::PathNamedRef(kFinalZoneName));
  std::string upper = kFinalZoneName;
  // Only the file name is in capitals, as in FINALE; the graph's own reference keeps the lower
  // case. The cast is needed because `toupper` is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!WriteObjectFile(outDir + "/misc/" + world::kRootPathText + "/" + upper + world::kZoneGraphFileSuffix, &graph)) {
    return false;
  }
  // The final creature's territory: one area, the final zone, whose units
  // come along the five summoning paths.
  world::ZoneGraph territory;
  auto area = std::make_unique<world::NamedZoneNode>();
  area->SetReference(new world::PathNamedRef(kFinalZoneName));
  area->SetNameText(kFinalZoneName);
  area->SetValues(5, 10.0f);
  for (const char* path : game::kSummonPaths) area->PathNames().push_back(core::PackedName::FromText(path));
  territory.AddNode(std::move(area));
  territory.SetOwnRef(new world::PathNamedRef(kFinalSpawnNodeName));
  std::string t = kFinalSpawnNodeName;
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return WriteObjectFile(outDir + "/misc/" + world::kRootPathText + "/" + t + world::kZoneGraphFileSuffix, &territory);
}

}  // namespace

namespace sample {

// Carries the same name as the territory graph's own reference in `WriteFinalZone`; the two must
// change together.
std::unique_ptr<world::ZoneNode> FinalSpawnNode() {
  auto node = std::make_unique<world::SpawnZoneNode>();
  node->SetReference(new world::PathNamedRef(kFinalSpawnNodeName));
  return node;
}

std::unique_ptr<world::ZoneNode> FinalZoneNode() {
  auto node = std::make_unique<world::NamedZoneNode>();
  node->SetReference(new world::PathNamedRef(kFinalZoneName));
  node->SetNameText(kFinalZoneName);
  // The box reaches one unit below the floor and one above the ceiling, from 1179 to 1241 in
  // layout height, so a point exactly on either surface lies well inside.
  node->SetBox(WorldAt(Vec3(kFinalRoomMin[0], kFinalRoomMin[1], kFinalRoomMin[2] - 1.0f)),
               WorldAt(Vec3(kFinalRoomMax[0], kFinalRoomMax[1], kFinalRoomMax[2] + 1.0f)));
  return node;
}

}  // namespace sample

// Runs the four writers in turn and stops at the first failure. Files already written stay on
// disk.
SAMPLE_WRITER(final_samples, 330) {
  return WriteLooks(outDir) && WriteSummonPaths(outDir) && WriteClosingImages(outDir) && WriteFinalZone(outDir);
}

namespace sample {

// Only the height sets the scale: 15 over 16 texels gives 0.9375 per texel, and 4 gives 0.25. The
// width and depth go no further than `SetSize`. `dir` must exist already.
bool WriteLookPrototype(const std::string& dir, const char* name, const core::Vec3& size) {
  render::SpriteObject sprite(false);
  sprite.SetName(name);
  sprite.SetSize(size);
  // The pictures are kSide texels tall: each look stands as tall as its size.
  sprite.SetTexelScale(size.z / static_cast<float>(kSide));
  sprite.SetShape(1);
  char file[64];
  std::snprintf(file, sizeof file, render::kSpritePrototypePattern, name);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + file).c_str())) return false;
  s.WriteObject(&sprite);
  return s.CloseWrite();
}

}  // namespace sample
