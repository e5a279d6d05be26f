// The sprite sets the program loads at start-up for its effects (explosions,
// smoke, sparks, blood, fire, flashes, splashes, glows, shells, trails, beams,
// rings, dust, steam) that no other writer has made: each a sequence table of
// a few frames of a soft disc that grows, in the sprite-set source. Runs after
// the writers of the named looks, so their own sets stay as they wrote them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/init_subsystems.h"
#include "core/files.h"
#include "core/stream.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_writer.h"
#include "sparse_picture.h"

namespace {

constexpr int kSide = 16;
constexpr int kFrames = 4;

// Frame f of a disc of the colour band, its radius growing with the frame.
render::Texture* Disc(const std::string& name, int frame, uint8_t colour) {
  std::vector<uint8_t> p(kSide * kSide, 0);
  const float radius = 3.0f + 1.5f * static_cast<float>(frame);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float dx = static_cast<float>(x) - 7.5f;
      const float dy = static_cast<float>(y) - 7.5f;
      const float d = dx * dx + dy * dy;
      const int shade = static_cast<int>(d / (radius * radius) * 8.0f);
      p[y * kSide + x] = d <= radius * radius ? static_cast<uint8_t>(colour + 8 - shade) : 0;
    }
  }
  return sample::SparsePicture(name, 4, 4, p.data(), 0, 70);
}

bool WriteSet(const std::string& path, const char* name, uint8_t colour) {
  render::SpriteSequenceTable table;
  table.SetName(name);
  std::vector<render::Texture*> pictures;
  for (int f = 0; f < kFrames; ++f) pictures.push_back(Disc(std::string(name) + "_" + std::to_string(f), f, colour));
  table.AddSequence(kFrames, 1, pictures, std::vector<int32_t>(kFrames, -1));
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(&table);
  return s.CloseWrite();
}

}  // namespace

SAMPLE_WRITER(effect_sprite_samples, 890) {
  const std::string sprites = outDir + "/sprites";
  if (!core::MakeDirectories(sprites.c_str(), false)) return false;
  bool ok = true;
  for (int i = 0; i < app::kPreloadSpriteSetCount; ++i) {
    const char* name = app::PreloadSpriteSetName(i);
    char file[64];
    std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, name);
    if (std::filesystem::exists(sprites + "/" + file) || std::filesystem::exists(outDir + "/csprites/" + file)) {
      continue;
    }
    // Each family of names in a band of its own.
    const uint8_t colour = static_cast<uint8_t>(32 + (name[0] * 7 + name[1] * 3) % 200);
    ok = ok && WriteSet(sprites + "/" + file, name, colour);
  }
  return ok;
}
