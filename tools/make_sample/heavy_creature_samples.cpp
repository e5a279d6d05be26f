// The heavy creatures' looks: a sprite set for each form with the five
// sequences they play (idle, walk, attack on foot; hover and attack in the
// air), the missile with its impact and trail, the charge with its blast and
// fragments, the death effect and the debris. Each is a sequence table of
// small span pictures drawn here.
#include <algorithm>
#include <cmath>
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
// The charges, blasts and bursts are drawn four times finer than the
// bodies: the card filters a picture's edge into the transparent colour over
// one texel, and a coarse ball seen close up would wear a thick dark rim.
constexpr int kFineSide = 64;
constexpr int kFine = kFineSide / kSide;

using Inside = std::function<bool(int x, int y)>;
// The texel of a picture at (x, y) from its base colour; 0 for none.
using Shade = std::function<uint8_t(int x, int y)>;

render::Texture* Picture(const char* name, int side, const Inside& inside, const Shade& shade) {
  auto* t = new render::SparseTexture;
  t->SetName(name);
  t->SetFillColor(0);
  t->SetFrameDuration(120);
  t->SetExtents(side / 2, side / 2, side / 2, side / 2);
  int log2 = 0;
  while ((1 << log2) < side) ++log2;
  t->SetSize(log2, log2);
  t->AllocateRowSpans();
  std::vector<uint8_t> texels;
  for (int y = 0; y < side; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < side; ++x) {
      if (!inside(x, y)) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    t->SetRowStart(y, first);
    t->SetRowTrailing(y, side - 1 - last);
    t->SetRowOffset(y, static_cast<int32_t>(texels.size()));
    for (int x = first; x <= last; ++x) texels.push_back(shade(x, y));
  }
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(texels.empty() ? 1 : texels.size()));
  if (!texels.empty()) std::memcpy(buffer, texels.data(), texels.size());
  t->SetSpanTexelCount(static_cast<int32_t>(texels.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

// The bodies' flicker over their base colour.
Shade Flicker(uint8_t base) {
  return [=](int x, int y) { return static_cast<uint8_t>(base + ((x * 3 + y) & 3) * 4); };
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

// A ball of that radius in body texels, drawn fine: the middle of the
// fine picture holds it.
Inside Ball(int radius, bool) {
  const float r = static_cast<float>(radius * kFine);
  return [=](int x, int y) {
    const float dx = static_cast<float>(x) + 0.5f - kFineSide / 2, dy = static_cast<float>(y) + 0.5f - kFineSide / 2;
    return dx * dx + dy * dy < r * r;
  };
}

// Brightest in the middle, a step darker towards the rim; a sparse ball is
// speckled with darker texels.
Shade Glow(uint8_t base, bool sparse) {
  return [=](int x, int y) {
    const float dx = static_cast<float>(x) + 0.5f - kFineSide / 2, dy = static_cast<float>(y) + 0.5f - kFineSide / 2;
    const float d = std::sqrt(dx * dx + dy * dy) / (kFineSide / 2);
    int c = base + 12 - static_cast<int>(d * 10.0f);
    if (sparse && ((x * 7 + y * 13) % 5) == 0) c -= 6;
    return static_cast<uint8_t>(std::clamp(c, 1, 254));
  };
}

Inside Streak(int length) {
  return [=](int x, int y) {
    return y >= 7 * kFine && y < 9 * kFine && x >= (8 - length) * kFine && x < (9 + length) * kFine;
  };
}

struct Sequence {
  std::vector<Inside> frames;
  uint8_t shade;
  std::vector<int32_t> cues;
  // Balls and streaks: fine pictures shaded from the middle.
  bool fine = false;
  bool sparse = false;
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
      pictures.push_back(s.fine ? Picture(picture, kFineSide, f, Glow(s.shade, s.sparse))
                                : Picture(picture, kSide, f, Flicker(s.shade)));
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
  // The missile, its impact and trail, the charge, its blast and fragments,
  // the death and the debris.
  auto fine = [](std::vector<Inside> frames, uint8_t shade, bool sparse) {
    Sequence s{std::move(frames), shade, {}};
    s.fine = true;
    s.sparse = sparse;
    return std::vector<Sequence>{s};
  };
  ok = ok && WriteTable(sprites, game::kHeavyMissileLook, fine({Streak(2), Streak(3)}, 200, false));
  ok = ok && WriteTable(sprites, game::kHeavyMissileImpact, fine({Ball(2, false), Ball(4, true), Ball(6, true)}, 230, true));
  ok = ok && WriteTable(sprites, game::kHeavyMissileTrail, fine({Ball(1, false), Ball(2, true)}, 20, true));
  ok = ok && WriteTable(sprites, game::kHeavyChargeLook, fine({Ball(2, false), Ball(3, false)}, 170, false));
  ok = ok && WriteTable(sprites, game::kHeavyChargeEffect, fine({Ball(3, true), Ball(6, true), Ball(8, true)}, 210, true));
  ok = ok && WriteTable(sprites, game::kHeavyFragmentEffect, fine({Ball(2, true), Ball(4, true)}, 215, true));
  ok = ok && WriteTable(sprites, game::kHeavyDeathEffect,
                        fine({Ball(3, true), Ball(5, false), Ball(8, true), Ball(7, true), Ball(5, true)}, 190, true));
  ok = ok && WriteTable(sprites, game::kHeavyDebris, fine({Ball(1, false), Ball(2, false)}, 70, false));
  return ok;
}
