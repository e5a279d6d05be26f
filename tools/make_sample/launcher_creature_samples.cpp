// The launcher creatures' and the fleeing creature's looks: a sprite set per
// spawn kind (idle, run, raise, third and fire sequences for the launchers;
// idle, walk and run for the runners), the looks and effects of their guns,
// missiles and lobbed charges, and the prop templates of the items a runner
// throws up when it dies, and the yard runners' patrol round.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "game/event_link.h"
#include "game/leaf_creatures.h"
#include "game/prop.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/path.h"
#include "passage_samples.h"
#include "render/texture.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "sparse_picture.h"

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
    for (int x = first; x <= last; ++x) texels.push_back(static_cast<uint8_t>(shade + ((x ^ y) & 3) * 3));
  }
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(texels.empty() ? 1 : texels.size()));
  if (!texels.empty()) std::memcpy(buffer, texels.data(), texels.size());
  t->SetSpanTexelCount(static_cast<int32_t>(texels.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

// A squat body on legs with a tube on top raised by `raise` (0..3) and a
// flash at its mouth when `flash`.
Inside Launcher(int raise, int legs, bool flash) {
  return [=](int x, int y) {
    const bool body = y >= 6 && y < 11 && x >= 3 && x < 13;
    const bool tube = x >= 7 && x < 9 && y >= 5 - raise && y < 6;
    const bool mouth = flash && y == 4 - raise && x >= 6 && x < 10;
    const bool leg = y >= 11 && (x == 4 - legs || x == 11 + legs);
    return body || tube || mouth || leg;
  };
}

// A small runner: a round body with legs spread by `stride`.
Inside Runner(int stride) {
  return [=](int x, int y) {
    const int dx = x - 8, dy = y - 9;
    const bool body = dx * dx + dy * dy < 9;
    const bool legs = y >= 12 && (x == 7 - stride || x == 9 + stride);
    return body || legs;
  };
}

Inside Ring(int radius, int width) {
  return [=](int x, int y) {
    const int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
    return d < radius * radius && d >= (radius - width) * (radius - width);
  };
}

Inside Dot(int radius) {
  return [=](int x, int y) { return (x - 8) * (x - 8) + (y - 8) * (y - 8) < radius * radius; };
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
      char picture[16];
      std::snprintf(picture, sizeof picture, "%.5s%d", name, n++);
      pictures.push_back(Picture(picture, f, s.shade));
    }
    std::vector<int32_t> cues(s.frames.size(), -1);
    table.AddSequence(static_cast<int32_t>(s.frames.size()), 1, pictures, cues);
  }
  return sample::WriteSpriteSetFile(dir, name, table);
}

// Idle 0, run 1, raise 2, third 3, fire 4 (the two-launcher creature's fire
// animation).
std::vector<Sequence> LauncherSequences(uint8_t shade) {
  return {
      {{Launcher(0, 0, false), Launcher(0, 1, false)}, shade},
      {{Launcher(0, 0, false), Launcher(0, 2, false), Launcher(0, 0, false), Launcher(0, 1, false)}, shade},
      {{Launcher(1, 0, false), Launcher(2, 0, false), Launcher(3, 0, false)}, shade},
      {{Launcher(3, 1, false), Launcher(2, 1, false)}, shade},
      {{Launcher(3, 0, true), Launcher(3, 0, false)}, static_cast<uint8_t>(shade + 20)},
  };
}

std::vector<Sequence> RunnerSequences(uint8_t shade) {
  return {
      {{Runner(0), Runner(1)}, shade},
      {{Runner(0), Runner(2), Runner(0), Runner(1)}, shade},
      {{Runner(0), Runner(3), Runner(0), Runner(3)}, static_cast<uint8_t>(shade + 12)},
  };
}

constexpr const char* kDropLook = "glow01";

bool WriteDropTemplate(const std::string& props, const char* name) {
  game::PropTemplate t;
  t.mass = 1.5f;
  t.size = core::Vec3(0.8f, 0.8f, 0.8f);
  t.hasModel = 1;
  // A look the game loads at start-up: a prop finds its look only among
  // the loaded sprite sets, and an item is dropped at any time.
  t.modelName = kDropLook;
  t.touchFlag = 1;
  t.touchLinks = std::make_unique<game::EventLinkSet>();
  const std::string path = props + name + ".prp";
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream out;
  if (!out.OpenWrite(path.c_str())) return false;
  out.WriteObject(&t);
  return out.CloseWrite();
}

// The yard runners' round: the four corners of the yard, across both halves.
bool WriteRunnerPath(const std::string& outDir) {
  const std::string file = outDir + "/paths/" + sample::kGuardRunnerPath + ".pth";
  if (!core::MakeDirectories(file.c_str(), true)) return false;
  world::Path path;
  path.SetName(sample::kGuardRunnerPath);
  const core::Vec3 corners[] = {{3.0f, 3.0f, 1.0f}, {17.0f, 3.0f, 1.0f}, {17.0f, 7.0f, 1.0f}, {3.0f, 7.0f, 1.0f}};
  for (const core::Vec3& c : corners) {
    auto point = std::make_unique<world::PathPoint>();
    point->position = sample::WorldAt(core::Vec3(sample::Scaled(c.x), sample::Scaled(c.y), c.z));
    point->speed = 4.0f;
    path.AppendPoint(std::move(point));
  }
  core::Stream out;
  if (!out.OpenWrite(file.c_str())) return false;
  out.WriteObject(&path);
  return out.CloseWrite();
}

// The sprite prototype a spawned unit of that look is cloned from.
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

}  // namespace

SAMPLE_WRITER(launcher_creature_samples, 212) {
  const std::string sprites = outDir + "/sprites";
  const std::string protos = outDir + "/protos";
  if (!core::MakeDirectories(sprites.c_str(), false) || !core::MakeDirectories(protos.c_str(), false)) return false;
  // The spawn kinds' looks of the four launcher classes and the runners,
  // each with the prototype its units are cloned from.
  struct Look {
    const char* name;
    bool runner;
    uint8_t shade;
    float size;
  };
  // Sizes are the classes' body heights, so each stands on the floor.
  const Look looks[] = {{"turret", false, 60, 8.0f},  {"launcher", false, 80, 10.0f}, {"launchb", false, 90, 10.0f},
                        {"mortar", false, 100, 7.0f}, {"runner", true, 120, 4.0f},    {"runner2", true, 140, 4.0f}};
  bool ok = true;
  for (const Look& l : looks) {
    ok = ok && WriteTable(sprites, l.name, l.runner ? RunnerSequences(l.shade) : LauncherSequences(l.shade));
    ok = ok && WritePrototype(protos, l.name, l.size);
  }
  // Shots, missiles and lobs, and the effects they end in.
  ok = ok && WriteTable(sprites, "hpbolt", {{{Dot(2)}, 200}});
  ok = ok && WriteTable(sprites, game::kMissileLook, {{{Dot(3), Dot(2)}, 210}});
  ok = ok && WriteTable(sprites, "mslhit", {{{Ring(3, 2), Ring(5, 2), Ring(7, 2)}, 180}});
  ok = ok && WriteTable(sprites, "msltrail", {{{Dot(2), Dot(1)}, 90}});
  ok = ok && WriteTable(sprites, "lobshell", {{{Dot(3)}, 70}});
  ok = ok && WriteTable(sprites, "lobblast", {{{Ring(4, 3), Ring(6, 3), Ring(8, 3), Ring(8, 1)}, 190}});
  ok = ok && WriteTable(sprites, "fragbrst", {{{Ring(2, 1), Ring(4, 2), Ring(5, 1)}, 170}});
  ok = ok && WriteTable(sprites, game::kBurstEffect, {{{Ring(3, 3), Ring(6, 3), Ring(8, 2)}, 185}});
  ok = ok && WriteTable(sprites, game::kCommonDebris, {{{Dot(1), Dot(2)}, 40}});
  // The items the runners drop, one template per zone name.
  const std::string props = outDir + "/props/";
  for (const game::ZoneDrop& d : game::kFleeingDrops) ok = ok && WriteDropTemplate(props, d.propTemplate);
  return ok && WriteRunnerPath(outDir);
}
