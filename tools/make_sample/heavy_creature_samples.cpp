// The heavy creatures' looks: a sprite set for each form with the five
// sequences they play (idle, walk, attack on foot; hover and attack in the
// air), the missile with its impact and trail, the charge with its blast and
// fragments, the death effect and the debris. Each is a sequence table of
// small span pictures drawn here.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "game/heavy_creature.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_writer.h"

namespace {

constexpr int kSide = 16;

using Inside = std::function<bool(int x, int y)>;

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

// A broad walker: a wide hull on two heavy legs with a launcher on each
// shoulder; `lift` raises the hull (legs tucked in the air), `stride`
// spreads the legs, `flash` lights the launchers.
Inside Walker(int lift, int stride, bool flash, int width) {
  return [=](int x, int y) {
    const int top = 3 - lift;
    const int left = 8 - width, right = 8 + width;
    const bool hull = y >= top && y < top + 5 && x >= left && x < right;
    const bool launchers = y == top - 1 && (x == left || x == right - 1 || (flash && (x == left + 1 || x == right - 2)));
    const bool legs = lift == 0 ? y >= top + 5 && y < 15 && (x == left + 1 - stride || x == right - 2 + stride)
                                : y >= top + 5 && y < top + 7 && (x == left + 2 || x == right - 3);
    const bool jets = lift > 0 && y == top + 8 && (x == left + 2 || x == right - 3) && flash;
    return hull || launchers || legs || jets;
  };
}

Inside Ball(int radius, bool sparse) {
  return [=](int x, int y) {
    const int dx = x - 8, dy = y - 8;
    return dx * dx + dy * dy < radius * radius && (!sparse || ((dx + dy) & 1) == 0);
  };
}

Inside Streak(int length) {
  return [=](int x, int y) { return y >= 7 && y <= 8 && x >= 8 - length && x <= 8 + length; };
}

struct Sequence {
  std::vector<Inside> frames;
  uint8_t shade;
  std::vector<int32_t> cues;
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
    std::vector<int32_t> cues = s.cues;
    cues.resize(s.frames.size(), -1);
    table.AddSequence(static_cast<int32_t>(s.frames.size()), 1, pictures, cues);
  }
  char file[64];
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, name);
  core::Stream out;
  if (!out.OpenWrite((dir + "/" + file).c_str())) return false;
  out.WriteObject(&table);
  return out.CloseWrite();
}

// The five sequences of a form: 0 idle, 1 walk, 2 attack on foot, 3 hover,
// 4 attack in the air.
std::vector<Sequence> Form(int width, uint8_t shade) {
  return {
      {{Walker(0, 0, false, width), Walker(0, 0, false, width)}, shade, {}},
      {{Walker(0, 0, false, width), Walker(0, 2, false, width), Walker(0, 0, false, width),
        Walker(0, -1, false, width)},
       shade,
       {}},
      {{Walker(0, 0, true, width), Walker(0, 0, false, width), Walker(0, 0, true, width)}, shade, {}},
      {{Walker(2, 0, true, width), Walker(2, 0, false, width), Walker(3, 0, true, width)}, shade, {}},
      {{Walker(2, 0, true, width), Walker(3, 0, true, width), Walker(2, 0, false, width)}, shade, {}},
  };
}

}  // namespace

SAMPLE_WRITER(heavy_creature_samples, 211) {
  const std::string sprites = outDir + "/sprites";
  if (!core::MakeDirectories(sprites.c_str(), false)) return false;
  bool ok = WriteTable(sprites, game::kHeavySpriteSet, Form(5, 60));
  ok = ok && WriteTable(sprites, game::kHeavyBSpriteSet, Form(7, 90));
  ok = ok && WriteTable(sprites, game::kHeavyMissileLook, {{{Streak(2), Streak(3)}, 200, {}}});
  ok = ok && WriteTable(sprites, game::kHeavyMissileImpact, {{{Ball(2, false), Ball(4, true), Ball(6, true)}, 230, {}}});
  ok = ok && WriteTable(sprites, game::kHeavyMissileTrail, {{{Ball(1, false), Ball(2, true)}, 20, {}}});
  ok = ok && WriteTable(sprites, game::kHeavyChargeLook, {{{Ball(2, false), Ball(3, false)}, 170, {}}});
  ok = ok && WriteTable(sprites, game::kHeavyChargeEffect, {{{Ball(3, true), Ball(6, true), Ball(8, true)}, 210, {}}});
  ok = ok && WriteTable(sprites, game::kHeavyFragmentEffect, {{{Ball(2, true), Ball(4, true)}, 215, {}}});
  ok = ok && WriteTable(sprites, game::kHeavyDeathEffect,
                        {{{Ball(3, true), Ball(5, false), Ball(8, true), Ball(7, true), Ball(5, true)}, 190, {}}});
  ok = ok && WriteTable(sprites, game::kHeavyDebris, {{{Ball(1, false), Ball(2, false)}, 70, {}}});
  return ok;
}
