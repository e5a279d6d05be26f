// The gun and wandering creatures' looks: a sprite set and a sprite
// prototype for each of their spawn kinds (seven sequences, the most any
// of them plays), the looks and effects of their shots and deaths, the
// template of the box two of them drop, and a unit file of critters as a
// match controller writes it.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "game/class_ids.h"
#include "game/critter_record.h"
#include "game/leaf_creatures.h"
#include "game/event_link.h"
#include "game/prop.h"
#include "platform/file_system.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "zone_part_samples.h"

namespace {

constexpr int kSide = 16;

using Inside = std::function<bool(int x, int y)>;

render::Texture* Picture(const char* name, const Inside& inside, uint8_t shade) {
  auto* t = new render::SparseTexture;
  t->SetName(name);
  t->SetFillColor(0);
  t->SetFrameDuration(100);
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
    for (int x = first; x <= last; ++x) texels.push_back(static_cast<uint8_t>(shade + ((x * 3 + y) & 7)));
  }
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(texels.empty() ? 1 : texels.size()));
  if (!texels.empty()) std::memcpy(buffer, texels.data(), texels.size());
  t->SetSpanTexelCount(static_cast<int32_t>(texels.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

// A squat body with a barrel that swings by `aim` and legs apart by `step`.
Inside Gunner(int step, int aim, int wide) {
  return [=](int x, int y) {
    const bool body = y >= 5 && y < 11 && x >= 8 - wide && x < 8 + wide;
    const bool barrel = y == 6 + aim / 2 && x >= 8 + wide && x < 14;
    const bool legs = y >= 11 && y < 15 && (x == 8 - wide + step || x == 7 + wide - step);
    return body || barrel || legs;
  };
}

// A small winged speck whose wings beat by `beat`.
Inside Critter(int beat) {
  return [=](int x, int y) {
    const bool body = (x - 8) * (x - 8) + (y - 8) * (y - 8) <= 4;
    const bool wing = y == 7 - beat && (x == 5 || x == 11 || x == 4 || x == 12);
    return body || wing;
  };
}

Inside Ring(int radius, int parity) {
  return [=](int x, int y) {
    const int dx = x - 8, dy = y - 8;
    return dx * dx + dy * dy < radius * radius && ((dx + dy + parity) & 1) == 0;
  };
}

struct Sequence {
  std::vector<Inside> frames;
  uint8_t shade;
};

bool WriteSet(const std::string& dir, const char* name, const std::vector<Sequence>& sequences) {
  render::SpriteSequenceTable table;
  table.SetName(name);
  int n = 0;
  for (const Sequence& s : sequences) {
    std::vector<render::Texture*> pictures;
    for (const Inside& f : s.frames) {
      char picture[24];
      std::snprintf(picture, sizeof picture, "%.6s%d", name, n++);
      pictures.push_back(Picture(picture, f, s.shade));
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

bool WritePrototype(const std::string& dir, const char* name, float size) {
  render::SpriteObject sprite(false);
  sprite.SetName(name);
  sprite.SetSize(core::Vec3(size, size, size));
  // The pictures are kSide texels tall: a unit stands as tall as its size.
  sprite.SetTexelScale(size / static_cast<float>(kSide));
  sprite.SetShape(1);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + name + ".spr").c_str())) return false;
  s.WriteObject(&sprite);
  return s.CloseWrite();
}

// Idle, run, attack and the gun creatures' own sequences 3 to 6.
std::vector<Sequence> GunnerSequences(int wide, uint8_t shade) {
  return {
      {{Gunner(0, 0, wide), Gunner(0, 1, wide)}, shade},
      {{Gunner(0, 0, wide), Gunner(2, 0, wide), Gunner(0, 0, wide), Gunner(1, 0, wide)}, shade},
      {{Gunner(0, 2, wide), Gunner(0, 4, wide), Gunner(0, 2, wide)}, static_cast<uint8_t>(shade + 16)},
      {{Gunner(1, 4, wide), Gunner(2, 6, wide)}, static_cast<uint8_t>(shade + 24)},
      {{Gunner(0, 6, wide), Gunner(0, 3, wide)}, static_cast<uint8_t>(shade + 8)},
      {{Gunner(0, 1, wide), Gunner(0, 3, wide), Gunner(0, 5, wide)}, static_cast<uint8_t>(shade + 32)},
      {{Gunner(0, 5, wide), Gunner(0, 4, wide)}, static_cast<uint8_t>(shade + 40)},
  };
}

std::vector<Sequence> CritterSequences(uint8_t shade) {
  const Sequence flap{{Critter(0), Critter(1), Critter(2), Critter(1)}, shade};
  return std::vector<Sequence>(7, flap);
}

std::vector<Sequence> Effect(int size, uint8_t shade) {
  std::vector<Inside> frames;
  for (int r = 2; r <= size; r += 2) frames.push_back(Ring(r, r & 2));
  return {{frames, shade}};
}

}  // namespace

SAMPLE_WRITER(gun_creature_samples, 345) {
  const std::string sprites = outDir + "/sprites";
  const std::string protos = outDir + "/protos";
  const std::string save = outDir + "/save";
  const std::string props = outDir + "/props";
  for (const std::string& d : {sprites, protos, save, props}) {
    if (!core::MakeDirectories(d.c_str(), false)) return false;
  }
  // The spawn kinds' looks: name, body width in the sprite's pixels, shade,
  // prototype size.
  struct Look {
    const char* name;
    int wide;
    uint8_t shade;
    float size;
    bool critter;
  };
  const Look looks[] = {
      {"rocketer", 3, 64, 7.0f, false},  {"rocketb", 2, 80, 4.0f, false},
      {"gunner", 4, 96, 8.0f, false},    {"gunner2", 4, 104, 8.0f, false},  {"walker", 6, 112, 20.0f, false},
      {"flamer", 6, 120, 20.0f, false},  {"flyer", 5, 136, 10.0f, false},   {"critter", 0, 144, 1.5f, true},
      {"crawler", 0, 152, 1.5f, true},   {"crawlerc", 0, 160, 1.5f, true},  {"crawlerd", 0, 168, 1.5f, true},
  };
  bool ok = true;
  for (const Look& l : looks) {
    ok = ok && WriteSet(sprites, l.name, l.critter ? CritterSequences(l.shade) : GunnerSequences(l.wide, l.shade));
    ok = ok && WritePrototype(protos, l.name, l.size);
  }
  // Shot looks and effects of these classes (the shared hit and blast
  // names among them; the burst effect and the debris come with the
  // launcher creatures' looks).
  struct Fx {
    const char* name;
    int size;
    uint8_t shade;
  };
  const Fx effects[] = {
      {game::kCommonHitEffect, 4, 200}, {game::kBlastEffect, 6, 220}, {"bigblast", 8, 230}, {"shell", 2, 180},
      {"shellhit", 6, 190},             {"walkshot", 2, 240},          {"flame", 6, 248},
      {"flyhit", 4, 236},
  };
  for (const Fx& f : effects) ok = ok && WriteSet(sprites, f.name, Effect(f.size, f.shade));
  if (!ok) return false;

  // The box the leaping and flame creatures drop when they die.
  game::PropTemplate box;
  box.mass = 5.0f;
  box.size = core::Vec3(1.0f, 1.0f, 1.0f);
  box.touchFlag = 1;
  box.hasModel = 1;
  box.modelName = sample::kSamplePickupLook;
  box.touchLinks = std::make_unique<game::EventLinkSet>();
  {
    core::Stream out;
    if (!out.OpenWrite((props + "/" + game::kDropTemplate + ".prp").c_str())) return false;
    out.WriteObject(&box);
    if (!out.CloseWrite()) return false;
  }

  // A match's critters, as its unit file holds them: class id, record; -1.
  // The feet are layout places.
  struct Unit {
    int32_t classId;
    core::Vec3 feet;
    const char* look;
  };
  const Unit critters[] = {
      {game::kWanderingCreatureBClassId, core::Vec3(sample::Scaled(5.0f), sample::Scaled(8.0f), 1.0f), "crawler"},
      {game::kWanderingCreatureCClassId, core::Vec3(sample::Scaled(12.0f), sample::Scaled(4.0f), 1.0f), "crawlerc"},
      {game::kWanderingCreatureDClassId, core::Vec3(sample::Scaled(16.0f), sample::Scaled(7.0f), 1.0f), "crawlerd"},
  };
  core::Stream s;
  if (!s.OpenWrite((save + "/critters.unt").c_str())) return false;
  for (const Unit& u : critters) {
    game::CritterRecord r;
    r.feet = sample::WorldAt(u.feet);
    r.facing = core::Vec3(0.0f, 1.0f, 0.0f);
    r.look = u.look;
    r.zone = core::PackedName::FromText("yard");
    s.WriteInt(u.classId);
    game::WriteCritterRecord(s, r);
  }
  s.WriteInt(-1);
  return s.CloseWrite();
}
