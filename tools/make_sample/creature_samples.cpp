// The sample creature's looks: its sprite set with the five sequences the
// actor plays (idle, run, attack, hit, guard), the two death effects, the
// debris of a creature blown apart and the look of its shot. Each is a
// sequence table of small span pictures drawn here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "game/actor.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sparse_picture.h"

namespace {

constexpr int kSide = 16;

using Inside = std::function<bool(int x, int y)>;

// One 16 x 16 span picture: the rows keep the columns where `inside` holds.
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
    for (int x = first; x <= last; ++x) texels.push_back(static_cast<uint8_t>(shade + ((x + y) & 3) * 4));
  }
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(texels.empty() ? 1 : texels.size()));
  if (!texels.empty()) std::memcpy(buffer, texels.data(), texels.size());
  t->SetSpanTexelCount(static_cast<int32_t>(texels.size()));
  t->AdoptSpanTexels(buffer);
  return t;
}

// A figure: a head and a body whose legs spread by `stride` and whose arm
// reaches by `reach`.
Inside Figure(int stride, int reach, bool crouch) {
  return [=](int x, int y) {
    const int top = crouch ? 4 : 1;
    const bool head = y >= top && y < top + 4 && x >= 6 && x < 10;
    const bool body = y >= top + 4 && y < 11 && x >= 5 && x < 11;
    const bool arm = y == top + 5 && x >= 11 && x < 11 + reach;
    const bool legs = y >= 11 && (x == 6 - stride / 2 || x == 9 + stride / 2);
    return head || body || arm || legs;
  };
}

Inside Burst(int radius) {
  return [=](int x, int y) {
    const int dx = x - 8, dy = y - 8;
    return dx * dx + dy * dy < radius * radius && ((dx + dy) & 1) == 0;
  };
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
  return sample::WriteSpriteSetFile(dir, name, table);
}

}  // namespace

SAMPLE_WRITER(creature_samples, 210) {
  const std::string sprites = outDir + "/sprites";
  if (!core::MakeDirectories(sprites.c_str(), false)) return false;
  // The actor's sequence numbers: idle 0, run 1, attack 2; the hit and the
  // guard are the leaf classes' special and guard-hit sequences.
  const std::vector<Sequence> creature = {
      {{Figure(2, 0, false), Figure(2, 1, false)}, 110, {}},
      {{Figure(0, 0, false), Figure(4, 0, false), Figure(0, 0, false), Figure(6, 0, false)}, 110, {}},
      {{Figure(2, 2, false), Figure(2, 4, false), Figure(2, 2, false)}, 130, {game::kShotSound}},
      {{Figure(2, 0, true), Figure(2, 0, false)}, 160, {}},
      {{Figure(0, 3, true)}, 100, {}},
  };
  bool ok = WriteTable(sprites, sample::kCreatureSpriteSet, creature);
  ok = ok && WriteTable(sprites, game::kDeathEffectFront, {{{Burst(3), Burst(5), Burst(7), Burst(5)}, 180, {}}});
  ok = ok && WriteTable(sprites, game::kDeathEffectBack, {{{Burst(2), Burst(6), Burst(8)}, 200, {}}});
  ok = ok && WriteTable(sprites, game::kGibDebrisSet, {{{Burst(2), Burst(3)}, 140, {}}});
  ok = ok && WriteTable(sprites, game::kBaseShotLook, {{{Burst(2)}, 250, {}}});
  return ok;
}
