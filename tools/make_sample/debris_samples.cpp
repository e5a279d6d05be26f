// The sprite sets of the debris looks (small tumbling chips and gibs, three
// frames each) and the puff set that debris trails leave, as sequence tables
// of plain pictures in the sprite-set source.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "render/debris.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_writer.h"
#include "sparse_picture.h"

namespace {

constexpr int kSide = 8;
// The puff set debris trails name in the sample world.
constexpr const char* kTrailPuffSet = "trail01";

// A blob of the colour turned by a quarter per frame.
render::Texture* Picture(const std::string& name, int frame, uint8_t colour) {
  std::vector<uint8_t> p(kSide * kSide, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int u = (frame & 1) ? y : x;
      const int v = (frame & 1) ? x : y;
      const bool inside = u >= 1 + frame && u <= 6 && v >= 2 && v <= 5 + (frame == 2);
      p[y * kSide + x] = inside ? static_cast<uint8_t>(colour + u * 2) : 0;
    }
  }
  return sample::SparsePicture(name, 3, 3, p.data(), 0, 80);
}

bool WriteSet(const std::string& dir, const char* name, uint8_t colour, int frames) {
  render::SpriteSequenceTable table;
  table.SetName(name);
  std::vector<render::Texture*> pictures;
  for (int f = 0; f < frames; ++f) pictures.push_back(Picture(std::string(name) + "_" + std::to_string(f), f, colour));
  table.AddSequence(frames, 1, pictures, std::vector<int32_t>(static_cast<size_t>(frames), -1));
  return sample::WriteSpriteSetFile(dir, name, table);
}

}  // namespace

SAMPLE_WRITER(debris_samples, 202) {
  const std::string sprites = outDir + "/sprites";
  if (!core::MakeDirectories(sprites.c_str(), false)) return false;
  std::set<std::string> names;
  for (int kind = 0; kind < render::kDebrisKindCount; ++kind) {
    const render::DebrisKind& k = render::GetDebrisKind(kind);
    for (int i = 0; i < k.count; ++i) names.insert(k.looks[static_cast<size_t>(i)].name);
  }
  bool ok = true;
  uint8_t colour = 60;
  for (const std::string& name : names) {
    ok = ok && WriteSet(sprites, name.c_str(), colour, 3);
    colour = static_cast<uint8_t>(colour + 12);
  }
  return ok && WriteSet(sprites, kTrailPuffSet, 200, 4);
}
