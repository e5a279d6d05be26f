// The decal textures in the game's texture format: the scorch, the plain
// mark, the mark on water (plain, each shown for a few seconds) and the
// ripple that only water takes (animated, one pass of four frames). The
// texture index written with the other textures names them.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "render/decal.h"
#include "render/texture.h"
#include "sample_writer.h"

namespace {

constexpr int kSide = 16;

bool WriteTexture(const std::string& dir, render::Texture* t) {
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + t->Name() + ".tex").c_str())) return false;
  s.WriteObject(t);
  return s.CloseWrite();
}

// A round mark: dark at the centre, fading to the fill colour 0 at the rim.
std::vector<uint8_t> Blot(int radius, uint8_t centre) {
  std::vector<uint8_t> p(size_t(kSide * kSide), 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const int d2 = dx * dx + dy * dy;
      if (d2 <= radius * radius) p[size_t(y * kSide + x)] = static_cast<uint8_t>(centre + d2 / 4);
    }
  }
  return p;
}

bool WritePlain(const std::string& dir, const char* name, int32_t ms, const std::vector<uint8_t>& texels) {
  render::Texture t;
  t.SetName(name);
  t.SetSize(4, 4);
  auto* pixels = static_cast<uint8_t*>(core::ArenaAlloc(texels.size()));
  std::copy(texels.begin(), texels.end(), pixels);
  t.AdoptPixels(pixels);
  t.SetFillColor(0);
  t.SetFrameDuration(ms);
  return WriteTexture(dir, &t);
}

}  // namespace

SAMPLE_WRITER(decal_samples, 201) {
  const std::string textures = outDir + "/textures";
  if (!core::MakeDirectories(textures.c_str(), false)) return false;
  bool ok = WritePlain(textures, render::kDecalScorchTexture, 6000, Blot(7, 20));
  ok = ok && WritePlain(textures, render::kDecalMarkTexture, 4000, Blot(3, 30));
  ok = ok && WritePlain(textures, render::kDecalWaterTexture, 1500, Blot(5, 140));
  if (!ok) return false;
  // Rings that widen over four frames.
  render::AnimatedTexture ripple;
  ripple.SetName(render::kDecalRippleTexture);
  ripple.SetSize(4, 4);
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> p(size_t(kSide * kSide), 0);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const int dx = x - kSide / 2, dy = y - kSide / 2;
        const int ring = std::abs(static_cast<int>(std::sqrt(float(dx * dx + dy * dy))) - (f * 2 + 1));
        if (ring == 0) p[size_t(y * kSide + x)] = static_cast<uint8_t>(160 + f * 10);
      }
    }
    frames.push_back(p);
  }
  ripple.SetFrames(frames, {120, 120, 120, 240}, 0);
  ripple.SetFillColor(0);
  return WriteTexture(textures, &ripple);
}
