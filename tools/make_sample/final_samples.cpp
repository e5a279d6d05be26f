// The last fight's data: the sprite sets of the dropping creature and of the
// final creature (with both looks of its death and their prototypes), the
// looks of their shots, the five paths its summoning sends units along, the
// final zone that holds its death point (three regions of heights 19, 24 and
// 40 under one high ceiling, for the dropping creature to hang from), the
// zone's territory naming the five paths, and the eight closing images.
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
#include "sample_picture.h"
#include "sample_writer.h"
#include "world/hermite_path.h"
#include "world/path.h"
#include "world/zone_graph.h"

namespace {

using core::Vec3;
using Inside = std::function<bool(int x, int y)>;

constexpr int kSide = 16;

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

// A broad body with `legs` legs spread by `stride` and a gun reaching by
// `reach`; `flip` hangs it upside down.
Inside Beast(int stride, int reach, bool flip) {
  return [=](int x, int yIn) {
    const int y = flip ? kSide - 1 - yIn : yIn;
    const bool body = y >= 3 && y < 10 && x >= 3 && x < 13;
    const bool gun = y == 6 && x >= 13 && x < 13 + reach;
    const bool legs = y >= 10 && (x == 4 - stride / 2 || x == 11 + stride / 2 || x == 7);
    return body || gun || legs;
  };
}

Inside Ring(int radius) {
  return [=](int x, int y) {
    const int dx = x - 8, dy = y - 8, d = dx * dx + dy * dy;
    return d < radius * radius && d >= (radius - 2) * (radius - 2);
  };
}

struct Sequence {
  std::vector<Inside> frames;
  uint8_t shade;
};

bool WriteSpriteSet(const std::string& dir, const char* name, const std::vector<Sequence>& sequences) {
  render::SpriteSequenceTable table;
  table.SetName(name);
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

bool WritePrototype(const std::string& dir, const char* name, const Vec3& size) {
  render::SpriteObject sprite(false);
  sprite.SetName(name);
  sprite.SetSize(size);
  sprite.SetTexelScale(0.05f);
  sprite.SetShape(1);
  char file[64];
  std::snprintf(file, sizeof file, render::kSpritePrototypePattern, name);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + file).c_str())) return false;
  s.WriteObject(&sprite);
  return s.CloseWrite();
}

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
  for (int i = 0; i < 6; ++i) finale.push_back({{Beast(i % 3, i % 4, false), Beast((i + 1) % 3, i % 4, false)}, 180});
  bool ok = WriteSpriteSet(sprites, game::kFinalCreatureLook, finale) &&
            WriteSpriteSet(sprites, game::kDroppingCreatureLook, dropper) &&
            WriteSpriteSet(sprites, game::kFinalDeathLookA, {{{Beast(1, 0, false), Ring(7), Beast(2, 0, false)}, 200}}) &&
            WriteSpriteSet(sprites, game::kFinalDeathLookB, {{{Ring(5), Ring(7)}, 210}}) &&
            WriteSpriteSet(sprites, game::kFinalBlastEffect, {{{Ring(3), Ring(6), Ring(8)}, 220}}) &&
            WriteSpriteSet(sprites, game::kFinalChargeLook, {{{Ring(3)}, 230}}) &&
            WriteSpriteSet(sprites, game::kFinalChargeEffect, {{{Ring(4), Ring(8)}, 230}}) &&
            WriteSpriteSet(sprites, game::kDroppingShotLook, {{{Ring(2)}, 240}}) &&
            WriteSpriteSet(sprites, game::kDroppingShotImpact, {{{Ring(3), Ring(5)}, 240}});
  ok = ok && WritePrototype(protos, game::kFinalCreatureLook, Vec3(8.0f, 8.0f, 15.0f)) &&
       WritePrototype(protos, game::kDroppingCreatureLook, Vec3(4.0f, 4.0f, 4.0f)) &&
       WritePrototype(protos, game::kFinalDeathLookA, Vec3(8.0f, 8.0f, 15.0f)) &&
       WritePrototype(protos, game::kFinalDeathLookB, Vec3(8.0f, 8.0f, 10.0f));
  return ok;
}

// Five loops round the final zone's floor, each a little higher and wider,
// from which the controller sends its path units.
bool WriteSummonPaths(const std::string& outDir) {
  const std::string dir = outDir + "/paths";
  if (!core::MakeDirectories(dir.c_str(), false)) return false;
  for (int k = 0; k < 5; ++k) {
    world::Path path;
    path.SetName(game::kSummonPaths[k]);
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
    for (int i = 0; i < 3; ++i) {
      auto segment = std::make_unique<world::PathSegment>();
      segment->start = world::PathLink(i - 1, i);
      segment->end = world::PathLink(i < 2 ? i + 1 : -1, i + 1);
      const Vec3 a = corners[i], b = corners[i + 1];
      Vec3 along;
      along.SetDifference(b, a);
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
    const uint8_t base = static_cast<uint8_t>(20 + i * 20);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const bool stripe = ((x / (8 + 4 * i)) + (y / 24)) % 2 == 0;
        p.At(x, y) = static_cast<uint8_t>(stripe ? base : base + 8);
      }
    }
    char caption[16];
    std::snprintf(caption, sizeof caption, "END %d", i + 1);
    sample::DrawText(p, caption, 320 - sample::TextWidth(caption, 6) / 2, 220, 6, 255);
    const char* name = app::ClosingImageName(i);
    if (!name || !sample::WriteBmp(images + "/" + name, p)) return false;
  }
  return true;
}

}  // namespace

SAMPLE_WRITER(final_samples, 330) {
  return WriteLooks(outDir) && WriteSummonPaths(outDir) && WriteClosingImages(outDir);
}
