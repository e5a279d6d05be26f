// The sample files of the route units, path units, counted creatures and the
// escort: a sprite set per class look and the looks of their shots and
// deaths (each a small sequence table drawn here, with its prototype), the
// escort's path up and down the works past point 72, the three paths the
// reinforcements ride, and the escort's two gates as zone parts: doors that
// open on message 3. Written through the game's own records.
#include "escort_samples.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "game/actor_replication.h"
#include "game/class_ids.h"
#include "game/door.h"
#include "game/escort_creatures.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "platform/file_system.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/hermite_path.h"
#include "world/named_ref.h"
#include "world/object_ref.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/zone.h"
#include "sparse_picture.h"

namespace sample {

namespace {

using core::Vec3;
using Inside = std::function<bool(int x, int y)>;
constexpr int kSide = 16;

render::Texture* Picture(const char* name, const Inside& inside, uint8_t shade) {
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
    if (first < 0) continue;
    t->SetRowStart(y, first);
    t->SetRowTrailing(y, kSide - 1 - last);
    t->SetRowOffset(y, static_cast<int32_t>(texels.size()));
    for (int x = first; x <= last; ++x) texels.push_back(static_cast<uint8_t>(shade + ((x * 3 + y) & 3) * 4));
  }
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(texels.empty() ? 1 : texels.size()));
  if (!texels.empty()) std::memcpy(buffer, texels.data(), texels.size());
  t->SetSpanTexelCount(static_cast<int32_t>(texels.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

// A unit: a box of a body on legs; `wide` for the heavier kinds, `reach`
// for the gun arm.
Inside Unit(int wide, int reach, int stride) {
  return [=](int x, int y) {
    const bool head = y >= 1 && y < 4 && x >= 7 - wide / 2 && x < 9 + wide / 2;
    const bool body = y >= 4 && y < 11 && x >= 5 - wide && x < 11 + wide;
    const bool gun = y == 6 && x >= 11 + wide && x < 11 + wide + reach;
    const bool legs = y >= 11 && (x == 6 - stride || x == 9 + stride);
    return head || body || gun || legs;
  };
}

Inside Blob(int radius, int parity) {
  return [=](int x, int y) {
    const int dx = x - 8, dy = y - 8;
    return dx * dx + dy * dy < radius * radius && ((dx + dy + parity) & 1) == 0;
  };
}

struct Sequence {
  std::vector<Inside> frames;
  uint8_t shade;
};

bool WriteTable(const std::string& dir, const char* name, const std::vector<Sequence>& sequences) {
  render::SpriteSequenceTable table;
  table.SetName(name);
  int n = 0;
  for (const Sequence& s : sequences) {
    std::vector<render::Texture*> pictures;
    for (const Inside& f : s.frames) {
      char picture[24];
      std::snprintf(picture, sizeof picture, "%.6s%d", name, n++ % 1000);
      pictures.push_back(Picture(picture, f, s.shade));
    }
    std::vector<int32_t> cues(s.frames.size(), -1);
    table.AddSequence(static_cast<int32_t>(s.frames.size()), 1, pictures, cues);
  }
  return sample::WriteSpriteSetFile(dir, name, table);
}

bool WritePrototype(const std::string& dir, const char* name, float height) {
  render::SpriteObject sprite(false);
  sprite.SetName(name);
  sprite.SetSize(Vec3(height * 0.4f, height * 0.4f, height));
  // The pictures are kSide texels tall: a unit stands as tall as its height.
  sprite.SetTexelScale(height / static_cast<float>(kSide));
  sprite.SetShape(1);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + name + ".spr").c_str())) return false;
  s.WriteObject(&sprite);
  return s.CloseWrite();
}

// A unit look of seven sequences: idle, run, attack, hit, guard, and the
// two the range-mode unit plays (5 its attack, 6 its special).
std::vector<Sequence> UnitLook(int wide, int reach, uint8_t shade) {
  return {
      {{Unit(wide, 0, 1), Unit(wide, 1, 1)}, shade},
      {{Unit(wide, 0, 0), Unit(wide, 0, 2), Unit(wide, 0, 0), Unit(wide, 0, 3)}, shade},
      {{Unit(wide, reach, 1), Unit(wide, reach + 1, 1)}, static_cast<uint8_t>(shade + 20)},
      {{Unit(wide, 0, 2)}, static_cast<uint8_t>(shade + 40)},
      {{Unit(wide, reach, 0)}, static_cast<uint8_t>(shade + 10)},
      {{Unit(wide, reach + 2, 1), Unit(wide, reach, 1)}, static_cast<uint8_t>(shade + 30)},
      {{Unit(wide, 0, 3), Unit(wide, 0, 1)}, static_cast<uint8_t>(shade + 50)},
  };
}

// Looks that other groups of creatures share are written only when no
// writer has made them yet.
bool WriteEffect(const std::string& dir, const char* name, const std::vector<Sequence>& sequences) {
  char file[64];
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, name);
  if (platform::GetFileSystem().Exists((dir + "/" + file).c_str())) return true;
  return WriteTable(dir, name, sequences);
}

// A path through the points, each with its speed, segment after segment.
void FillPath(world::Path& path, const char* name, const std::vector<Vec3>& points, float speed) {
  path.SetName(name);
  for (const Vec3& p : points) {
    auto point = std::make_unique<world::PathPoint>();
    point->position = p;
    point->speed = speed;
    path.AppendPoint(std::move(point));
  }
  const int n = static_cast<int>(points.size());
  for (int i = 0; i + 1 < n; ++i) {
    auto segment = std::make_unique<world::PathSegment>();
    segment->start = world::PathLink(i > 0 ? i - 1 : -1, i);
    segment->end = world::PathLink(i + 2 < n ? i + 1 : -1, i + 1);
    auto curve = std::make_unique<world::HermitePath>();
    curve->SetStraightLine(points[static_cast<size_t>(i)], points[static_cast<size_t>(i + 1)]);
    segment->SetCurve(std::move(curve));
    path.AppendSegment(std::move(segment));
  }
}

bool WritePath(const std::string& file, const char* name, const std::vector<Vec3>& points, float speed) {
  world::Path path;
  FillPath(path, name, points, speed);
  core::Stream out;
  if (!out.OpenWrite(file.c_str())) return false;
  out.WriteObject(&path);
  return out.CloseWrite();
}

// A unit file of a controller's convoy: two path units part-way along the
// first two reinforcement paths (one spawned for node 0, one without a
// node), as each writes its own unit record, then a route unit and a
// range-mode unit with the actor's record; class id first, -1 last.
bool WriteConvoyUnits(const std::string& file, const std::vector<Vec3>* lanes) {
  render::SpriteSequenceTable look;
  look.SetName(game::kPathUnitLook);
  core::Stream s;
  if (!s.OpenWrite(file.c_str())) return false;
  for (int i = 0; i < 2; ++i) {
    // The follower owns its path from here on (it goes with its last one).
    auto* path = new world::Path();
    FillPath(*path, game::kReinforcementPaths[i], lanes[i], 6.0f);
    game::PathCreature unit;
    auto player = std::make_unique<render::AnimPlayer>(false);
    player->SetSpriteSet(&look);
    unit.SetAnimPlayer(std::move(player));
    unit.StartOnPath(path, 0, i == 0 ? 0 : -1, core::PackedName::FromText("works"));
    unit.Follower()->SetPlace(i, 0, 1.5f);
    s.WriteInt(game::kPathCreatureClassId);
    unit.WriteState(s);
    unit.SetAnimPlayer(nullptr);
  }
  const int32_t classes[2] = {game::kActorVariantClassId, game::kRangeModeCreatureClassId};
  for (int i = 0; i < 2; ++i) {
    auto* handle = new world::ObjectHandle(i);
    auto* room = new world::PathNamedRef("east");
    room->SetParent(world::MakeNamedRef("works"), true);
    handle->SetParent(room, true);
    s.WriteInt(classes[i]);
    const Vec3 feet = WorldAt(Vec3(WorldZones()[1].x0 + Scaled(12.0f + 4.0f * static_cast<float>(i)), Scaled(4.0f), 0.0f));
    game::WriteUnitRecord(s, feet, Vec3(1, 0, 0), game::kPathUnitLook, handle, false, 0, nullptr,
                          core::PackedName::FromText("works"));
    handle->DeleteChain();
  }
  s.WriteInt(-1);
  return s.CloseWrite();
}

// The escort's lane: back and forth between the works' two halves, each
// leg longer than the escort's arrival radius, shifting a little each time.
std::vector<Vec3> EscortLane() {
  std::vector<Vec3> points;
  const float x0 = WorldZones()[1].x0;
  for (int i = 0; i < kEscortPathPoints; ++i) {
    const float shift = static_cast<float>(i % 5);
    points.push_back(
        WorldAt(Vec3(x0 + Scaled(i % 2 == 0 ? 3.0f + shift * 0.5f : 17.0f - shift * 0.5f), Scaled(2.5f + shift), 1.0f)));
  }
  return points;
}

// A gate that the zone writes and reads as a door: the placed object, then
// the door's fields (as a level's door record holds them).
class GateDoor : public game::LinearDoor {
 public:
  GateDoor(const char* name, const Vec3& at) {
    SetName(name);
    world::PlacedObject::SetPosition(at);
    AddPoints(1, nullptr);
    AddDirections(3, nullptr);
    // The door's points are places in the world: it rises from where it
    // stands.
    const Vec3 closed = at;
    const Vec3 open(at.x, at.y, at.z + 3.0f);
    const Vec3* extra[3] = {&closed, &closed, &open};
    AddExtraPoints(3, extra);
    AddMeshes(1, nullptr);
  }
  const core::ClassInfo* GetClassInfo() const override { return &game::LinearDoor::kClassInfo; }
  bool Save(core::Stream& s) override {
    if (!game::LinearDoor::Save(s)) return false;
    s.WriteInt(0);
    s.WriteFloat(0.0f);
    s.WriteFloat(0.0f);
    s.WriteFloat(3.0f);  // wait time
    s.WriteFloat(0.0f);
    s.WriteInt(1);  // closed
    s.WriteInt(0);  // not locked
    s.WriteInt(0);
    s.WriteInt(0);  // stays open
    for (int32_t id : {20, 21, 22, 23}) s.WriteInt(id);
    for (int i = 0; i < 4; ++i) s.WriteInt(0);
    s.WriteFloat(2.0f);  // speed
    return s.WriteInt(0);  // no collision plates
  }
};

std::unique_ptr<world::ObjectRef> Gate(const char* name, const Vec3& at) {
  auto part = std::make_unique<world::IndexedObjectRef>();
  part->SetObject(std::make_unique<GateDoor>(name, at));
  return part;
}

}  // namespace

void AddEscortZoneParts(world::Zone& zone, size_t index) {
  if (index == 1) {
    zone.AddPart(Gate(game::kEscortWakePart, WorldAt(Vec3(WorldZones()[1].x0 + Scaled(18.0f), Scaled(5.0f), 0.0f))));
  } else if (index == 2) {
    zone.AddPart(Gate(game::kEscortArrivalPart, WorldAt(Vec3(WorldZones()[2].x0 + Scaled(2.0f), Scaled(5.0f), 0.0f))));
  }
}

}  // namespace sample

SAMPLE_WRITER(escort_samples, 330) {
  using sample::Sequence;
  const std::string sprites = outDir + "/sprites";
  const std::string protos = outDir + "/protos";
  const std::string paths = outDir + "/paths";
  for (const std::string& d : {sprites, protos, paths}) {
    if (!core::MakeDirectories((d + "/x").c_str(), true)) return false;
  }
  struct Look {
    const char* name;
    int wide, reach;
    uint8_t shade;
    float height;
  };
  const Look looks[] = {{sample::kTrooperLook, 0, 2, 60, 6.5f},  {sample::kTrooperBLook, 0, 4, 70, 6.5f},
                        {sample::kRangerLook, 1, 3, 80, 6.5f},   {sample::kHunterLook, 2, 3, 90, 9.0f},
                        {sample::kHunterBLook, 1, 2, 100, 6.5f}, {sample::kEscortLook, 3, 0, 120, 9.0f}};
  bool ok = true;
  for (const Look& l : looks) {
    ok = ok && sample::WriteTable(sprites, l.name, sample::UnitLook(l.wide, l.reach, l.shade)) &&
         sample::WritePrototype(protos, l.name, l.height);
  }
  using sample::Blob;
  // The range-mode unit's shots and deaths, and the shared looks.
  ok = ok && sample::WriteTable(sprites, "rmshell", {{{Blob(2, 0), Blob(3, 1)}, 150}});
  ok = ok && sample::WriteTable(sprites, "rmbolt", {{{Blob(2, 1)}, 170}});
  ok = ok && sample::WriteTable(sprites, "rmdeathf", {{{Blob(3, 0), Blob(6, 1), Blob(8, 0)}, 190}});
  ok = ok && sample::WriteTable(sprites, "rmdeathb", {{{Blob(4, 1), Blob(7, 0)}, 195}});
  for (const char* shared : {"bigblast", "shellhit", game::kBurstEffect, game::kMissileLook, game::kCommonHitEffect,
                             game::kCommonDebris}) {
    ok = ok && sample::WriteEffect(sprites, shared, {{{Blob(3, 0), Blob(5, 1), Blob(7, 0)}, 210}});
  }
  // The escort's path and the reinforcements' three: into the works from
  // the yard, across the works, and from the arena back into the works.
  const float works = sample::WorldZones()[1].x0;
  ok = ok && sample::WritePath(paths + "/" + sample::kEscortPathName + ".pth", sample::kEscortPathName,
                               sample::EscortLane(), 3.0f);
  using sample::Scaled;
  const auto at = [&](float x, float y) { return sample::WorldAt(core::Vec3(works + Scaled(x), Scaled(y), 1.0f)); };
  const std::vector<core::Vec3> reinforcements[3] = {
      {at(-4.0f, 5.0f), at(2.0f, 5.0f), at(8.0f, 4.0f)},
      {at(2.0f, 2.0f), at(10.0f, 5.0f), at(18.0f, 8.0f)},
      {at(24.0f, 5.0f), at(18.0f, 5.0f), at(12.0f, 6.0f)},
  };

  for (int i = 0; i < 3; ++i) {
    const char* name = game::kReinforcementPaths[i];
    ok = ok && sample::WritePath(paths + "/" + name + ".pth", name, reinforcements[i], 6.0f);
  }
  platform::GetFileSystem().MakeDirectory(outDir + "/save");
  ok = ok && sample::WriteConvoyUnits(outDir + "/save/convoy.unt", reinforcements);
  return ok;
}
