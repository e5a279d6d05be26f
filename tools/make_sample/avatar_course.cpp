// The avatar's course: a zone built to the avatar's size (a standing player
// is 6.5 units tall), west of the yard, with what the movement answers to:
// floors of the special materials (soft, slippery, machinery, harmful and
// deadly), a slope that holds and a slippery one that does not, a water
// pool deep enough to swim, a ledge that is never a floor, a low canopy to
// crouch under, push surfaces that carry, a switch to use and a portal
// into the yard. Also the avatar's sprite set (sequences 0-18) and the set
// its gibs trail.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "avatar_course.h"
#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "game/event_link.h"
#include "player/player.h"
#include "player/movement_tuning.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "sparse_picture.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/push_polygon.h"
#include "world/zone.h"

namespace {

using core::Vec3;
using namespace sample::course;

enum class Kind { kPlain, kTrigger, kPortal, kPush, kTarget };

struct Face {
  Vec3 c[4];
  int material = 0;
  Kind kind = Kind::kPlain;
};

// The corners in order around a face whose normal is (a - b) x (c - b)
// turned to point along `normal`.
Face Oriented(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const Vec3& normal, int material = 0, Kind kind = Kind::kPlain) {
  Face f{{a, b, c, d}, material, kind};
  Vec3 e1(a.x - b.x, a.y - b.y, a.z - b.z), e2(c.x - b.x, c.y - b.y, c.z - b.z), n;
  e1.Cross(e2, &n);
  if (n.Dot(normal) < 0.0f) std::swap(f.c[1], f.c[3]);
  return f;
}

Face Floor(float x0, float x1, float y0, float y1, float z, int material = 0, Kind kind = Kind::kPlain) {
  return Oriented(Vec3(x0, y0, z), Vec3(x0, y1, z), Vec3(x1, y1, z), Vec3(x1, y0, z), Vec3(0, 0, 1), material, kind);
}
Face Ceiling(float x0, float x1, float y0, float y1, float z) {
  return Oriented(Vec3(x0, y0, z), Vec3(x0, y1, z), Vec3(x1, y1, z), Vec3(x1, y0, z), Vec3(0, 0, -1));
}
// A wall in the plane x = at, facing along +x (inward 1) or -x (-1).
Face WallX(float at, float y0, float y1, float z0, float z1, float inward, Kind kind = Kind::kPlain) {
  return Oriented(Vec3(at, y0, z0), Vec3(at, y0, z1), Vec3(at, y1, z1), Vec3(at, y1, z0), Vec3(inward, 0, 0), 0, kind);
}
Face WallY(float at, float x0, float x1, float z0, float z1, float inward, Kind kind = Kind::kPlain) {
  return Oriented(Vec3(x0, at, z0), Vec3(x0, at, z1), Vec3(x1, at, z1), Vec3(x1, at, z0), Vec3(0, inward, 0), 0, kind);
}
// A slope rising along +x from z0 at x0 to z1 at x1.
Face Slope(float x0, float x1, float y0, float y1, float z0, float z1, int material) {
  return Oriented(Vec3(x0, y0, z0), Vec3(x0, y1, z0), Vec3(x1, y1, z1), Vec3(x1, y0, z1), Vec3(0, 0, 1), material);
}

void Texture(world::Polygon* polygon, const Face& face) {
  const Vec3& n = polygon->Normal();
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const int drop = az >= ax && az >= ay ? 2 : (ax >= ay ? 0 : 1);
  const int uAxis = drop == 0 ? 1 : 0;
  const int vAxis = drop == 2 ? 1 : 2;
  for (int k = 0; k < 4; ++k) {
    const float c[3] = {face.c[k].x, face.c[k].y, face.c[k].z};
    polygon->SetUV(k, c[uAxis] * sample::kTexelsPerUnit / 4, c[vAxis] * sample::kTexelsPerUnit / 4);
  }
  const char* name = drop != 2 ? sample::kWallTexture : (n.z > 0.0f ? sample::kFloorTexture : sample::kCeilingTexture);
  if (face.material == player::kMaterialWater) name = sample::kGrateTexture;
  polygon->GetSurface().SetTextureName(name);
}

// The faces are laid out in layout units and stand at their world place;
// their texel coordinates stay those of the layout.
void FillMesh(world::Mesh* mesh, const std::vector<Face>& faces) {
  mesh->AllocVertices(static_cast<int>(faces.size() * 4));
  mesh->AllocPolygons(static_cast<int>(faces.size()));
  for (size_t i = 0; i < faces.size(); ++i) {
    const int p = static_cast<int>(i);
    const Face& f = faces[i];
    switch (f.kind) {
      case Kind::kTrigger: {
        // The switch answers its user with a text.
        auto trigger = std::make_unique<world::TriggerPolygon>();
        auto links = std::make_unique<game::EventLinkSet>();
        links->messageText = kSwitchText;
        auto click = std::make_unique<game::SoundEventLink>();
        click->soundId = kSwitchSound;
        click->Entries() = {{game::kEventTriggered, 0.0f, 0}};
        links->Links().push_back(std::move(click));
        trigger->SetEventLinks(std::move(links));
        mesh->SetPolygon(p, std::move(trigger));
        break;
      }
      case Kind::kTarget: {
        // The shooting target sounds when a shot or a strike damages it.
        auto target = std::make_unique<world::TriggerPolygon>();
        auto links = std::make_unique<game::EventLinkSet>();
        auto ring = std::make_unique<game::SoundEventLink>();
        ring->soundId = kTargetSound;
        ring->Entries() = {{kTargetEvent, 0.0f, 0}};
        links->Links().push_back(std::move(ring));
        target->SetEventLinks(std::move(links));
        mesh->SetPolygon(p, std::move(target));
        break;
      }
      case Kind::kPortal: {
        auto portal = std::make_unique<world::NamedPolygon>();
        portal->SetZoneName(kPortalZone);
        mesh->SetPolygon(p, std::move(portal));
        break;
      }
      case Kind::kPush: {
        auto push = std::make_unique<world::PushPolygon>();
        push->SetPush(kPushVelocity, kPushHeight);
        mesh->SetPolygon(p, std::move(push));
        break;
      }
      default: break;
    }
    mesh->AllocPolygonVertices(p, 4);
    world::Polygon* polygon = mesh->GetPolygon(p);
    for (int k = 0; k < 4; ++k) {
      mesh->SetVertexPosition(p * 4 + k, sample::WorldAt(f.c[k]));
      mesh->SetPolygonVertex(p, k, p * 4 + k);
    }
    polygon->ComputePlane();
    if (f.kind != Kind::kPortal && f.kind != Kind::kPush) Texture(polygon, f);
    polygon->GetSurface().SetMaterial(f.material);
  }
}

// The room, its floors by lane and what stands in it.
std::vector<Face> WorldFaces() {
  std::vector<Face> f;
  const float x0 = kX0, x1 = kX1, w = kWidth, h = kHeight;
  f.push_back(Ceiling(x0, x1, 0, w, h));
  f.push_back(WallY(0, x0, x1, 0, h, 1));
  f.push_back(WallY(w, x0, x1, 0, h, -1));
  f.push_back(WallX(x0, 0, w, 0, h, 1));
  // The east wall opens on the portal into the yard.
  f.push_back(WallX(x1, 0, kPortalY0, 0, h, -1));
  f.push_back(WallX(x1, kPortalY1, w, 0, h, -1));
  f.push_back(WallX(x1, kPortalY0, kPortalY1, kPortalTop, h, -1));
  // Lane A (the walk to the portal): strips of floor by material.
  for (const Strip& s : LaneAStrips()) f.push_back(Floor(s.x0, s.x1, kLaneA0, kLaneA1, 0, s.material));
  // Lane B: the pool, and the low canopy east of it.
  f.push_back(Floor(x0, kPoolX0, 0, kLaneA0, 0));
  f.push_back(Floor(kPoolX0, kPoolX1, 0, kPoolY0, 0));
  f.push_back(Floor(kPoolX0, kPoolX1, kPoolY1, kLaneA0, 0));
  f.push_back(Floor(kPoolX1, x1, 0, kLaneA0, 0));
  f.push_back(Floor(kPoolX0, kPoolX1, kPoolY0, kPoolY1, kPoolBottom));
  f.push_back(WallX(kPoolX0, kPoolY0, kPoolY1, kPoolBottom, 0, 1));
  f.push_back(WallX(kPoolX1, kPoolY0, kPoolY1, kPoolBottom, 0, -1));
  f.push_back(WallY(kPoolY0, kPoolX0, kPoolX1, kPoolBottom, 0, 1));
  f.push_back(WallY(kPoolY1, kPoolX0, kPoolX1, kPoolBottom, 0, -1));
  f.push_back(Floor(kPoolX0, kPoolX1, kPoolY0, kPoolY1, kWaterLevel, player::kMaterialWater));
  f.push_back(Ceiling(kCanopyX0, kCanopyX1, kCanopyY0, kCanopyY1, kCanopyHeight));
  // Lane C: the slopes, the deadly floor, the ledge and the switch.
  f.push_back(Floor(x0, kDeadlyX0, kLaneA1, w, 0));
  f.push_back(Floor(kDeadlyX0, kDeadlyX1, kLaneA1, w, 0, kDeadlyMaterial));
  f.push_back(Floor(kDeadlyX1, x1, kLaneA1, w, 0));
  f.push_back(Slope(kHoldSlopeX0, kHoldSlopeX1, kSlopeY0, kSlopeY1, 0.01f, kHoldSlopeRise, 0));
  f.push_back(Slope(kSlideSlopeX0, kSlideSlopeX1, kSlopeY0, kSlopeY1, 0.01f, kSlideSlopeRise, kSlipperyMaterial));
  f.push_back(Floor(kLedgeX0, kLedgeX1, kLedgeY0, kLedgeY1, kLedgeTop, player::kMaterialNoFloor));
  f.push_back(WallX(kLedgeX0, kLedgeY0, kLedgeY1, 0, kLedgeTop, -1));
  f.push_back(WallX(kLedgeX1, kLedgeY0, kLedgeY1, 0, kLedgeTop, 1));
  f.push_back(WallY(kLedgeY0, kLedgeX0, kLedgeX1, 0, kLedgeTop, -1));
  f.push_back(WallY(kLedgeY1, kLedgeX0, kLedgeX1, 0, kLedgeTop, 1));
  f.push_back(WallY(w - 0.01f, kSwitchX0, kSwitchX1, kSwitchZ0, kSwitchZ1, -1, Kind::kTrigger));
  f.push_back(WallY(w - 0.01f, kTargetX0, kTargetX1, kTargetZ0, kTargetZ1, -1, Kind::kTarget));
  return f;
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

bool WriteCourse(const std::string& outDir) {
  world::Zone zone(false);
  zone.SetName(kZoneName);
  // The portal into the yard, facing the course.
  FillMesh(zone.ZoneMesh(), {WallX(kX1, kPortalY0, kPortalY1, 0, kPortalTop, -1, Kind::kPortal)});
  auto worldMesh = std::make_unique<world::Mesh>();
  worldMesh->SetName(kZoneName);
  FillMesh(worldMesh.get(), WorldFaces());
  world::Mesh* worldMeshPtr = worldMesh.get();
  zone.SetWorldMesh(std::move(worldMesh));
  auto push = std::make_unique<world::Mesh>();
  push->SetName("push");
  FillMesh(push.get(), {Floor(kPushX0, kPushX1, kLaneA0, kLaneA1, 0.05f, 0, Kind::kPush)});
  zone.SetPushMesh(std::move(push));
  auto set = std::make_unique<core::NameIdSet>();
  set->SetFromNames({core::PackedName::FromText(kPortalZone)});
  zone.SetNeighbourZones(std::move(set));
  const std::string member = std::string(kZoneName) + ".zon";
  return WriteObjectFile(outDir + "/zones/" + member, &zone) && WriteBspFile(outDir + "/worldbsp/" + member, worldMeshPtr);
}

// A figure of the colour, its pose shifted by sequence and frame, anchored
// at its middle (the avatar's centre), so that with the prototype's texel
// scale it spans the standing height from the feet to the head. The first
// and last rows stay empty: the card filters across the picture's edge, and
// a figure touching it would bleed onto the other side.
render::Texture* Picture(const std::string& name, int sequence, int frame, uint8_t colour) {
  constexpr int kW = kAvatarPictureWidth, kH = kAvatarPictureHeight;
  std::vector<uint8_t> p(kW * kH, 0);
  for (int y = 0; y < kH - 1; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int swing = (frame % 2 == 0 ? 1 : -1) * (y > 20 ? (y - 20) / 3 : 0);
      const bool body = std::abs(x - kW / 2 - swing) <= (y < 8 ? 3 : 2) &&
                        y >= (sequence == player::kDeathSequence ? 24 : 2);
      p[y * kW + x] = body ? static_cast<uint8_t>(colour + (sequence * 3 + y / 4) % 24) : 0;
    }
  }
  return sample::SparsePicture(name, 4, 5, p.data(), 0, sequence == player::kDeathSequence ? 200 : 100);
}

bool WriteSpriteTable(const std::string& dir, const char* name, int sequences, int frames, uint8_t colour) {
  render::SpriteSequenceTable table;
  table.SetName(name);
  for (int s = 0; s < sequences; ++s) {
    std::vector<render::Texture*> pictures;
    for (int f = 0; f < frames; ++f) {
      pictures.push_back(Picture(std::string(name) + "_" + std::to_string(s) + "_" + std::to_string(f), s, f, colour));
    }
    table.AddSequence(frames, 1, pictures, std::vector<int32_t>(static_cast<size_t>(frames), -1));
  }
  char file[64];
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, name);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + file).c_str())) return false;
  s.WriteObject(&table);
  return s.CloseWrite();
}

}  // namespace

SAMPLE_WRITER(avatar_course, 320) {
  const std::string sprites = outDir + "/sprites";
  if (!core::MakeDirectories(sprites.c_str(), false)) return false;
  return WriteSpriteTable(sprites, player::kPlayerSpriteSetName, player::kDeathSequence + 1, 4, 96) &&
         WriteSpriteTable(sprites, player::kGibSpriteSetName, 1, 3, 160) && WriteCourse(outDir);
}
