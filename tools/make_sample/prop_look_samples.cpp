// The props' looks: a wooden crate with a brace, a glowing pickup and a
// banded barrel, each a sequence table of one view (the prop turns it to
// face the screen), its picture drawn here over the fill colour with an
// empty border (the card filters across a picture's edge).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/stream.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_writer.h"
#include "sparse_picture.h"
#include "zone_part_samples.h"

namespace {

constexpr int kSide = 16;
constexpr uint8_t kFill = 0;

// Colours of the game palette: its night band (0..191) for the dark
// parts, its warm band (192..254) for the lit ones, 255 white.
constexpr uint8_t kWoodDark = 196, kWood = 206, kWoodLight = 218, kOutline = 110;
constexpr uint8_t kGlowEdge = 226, kGlow = 240, kGlowCore = 252, kWhite = 255;
constexpr uint8_t kBarrelShade = 150, kBarrel = 200, kBarrelLight = 214, kBand = 90;

using Pixels = std::vector<uint8_t>;

// A crate seen from the front: planks, a frame and a diagonal brace.
Pixels Crate(int frame) {
  Pixels p(kSide * kSide, kFill);
  for (int y = 2; y <= 13; ++y) {
    for (int x = 2; x <= 13; ++x) {
      uint8_t c = (y % 4 == 1) ? kWoodDark : kWood;
      if (x == 2 || x == 13 || y == 2 || y == 13) c = kOutline;
      else if (x == 3 || x == 12 || y == 3 || y == 12) c = kWoodLight;
      else if (x - 3 == y - 3 || x - 4 == y - 3) c = kWoodLight;
      // The second frame lights the upper edge a little more.
      if (frame == 1 && y == 3 && x > 3 && x < 12) c = kGlowEdge;
      p[size_t(y) * kSide + size_t(x)] = c;
    }
  }
  return p;
}

// A pickup: a gem that pulses, bright at its core.
Pixels Pickup(int frame) {
  Pixels p(kSide * kSide, kFill);
  const int reach = 5 + (frame & 1);
  for (int y = 1; y < kSide - 1; ++y) {
    for (int x = 1; x < kSide - 1; ++x) {
      const int d = std::abs(x - 8) + std::abs(y - 8);
      if (d > reach) continue;
      p[size_t(y) * kSide + size_t(x)] = d <= 1 ? kWhite : d <= 2 ? kGlowCore : d + 1 < reach ? kGlow : kGlowEdge;
    }
  }
  return p;
}

// An upright barrel: a rounded body with two bands and a lit side.
Pixels Barrel(int) {
  Pixels p(kSide * kSide, kFill);
  for (int y = 1; y <= 14; ++y) {
    const int half = (y == 1 || y == 14) ? 4 : 5;
    for (int x = 8 - half; x < 8 + half; ++x) {
      uint8_t c = kBarrel;
      if (x == 8 - half) c = kBarrelShade;
      if (x == 8 + half - 3) c = kBarrelLight;
      if (y == 4 || y == 11) c = kBand;
      if (y == 1 || y == 14) c = kBarrelShade;
      p[size_t(y) * kSide + size_t(x)] = c;
    }
  }
  return p;
}

bool WriteSet(const std::string& dir, const char* name, Pixels (*draw)(int), int frames, int32_t frameMs) {
  render::SpriteSequenceTable table;
  table.SetName(name);
  std::vector<render::Texture*> pictures;
  for (int f = 0; f < frames; ++f) {
    const Pixels p = draw(f);
    pictures.push_back(sample::SparsePicture(std::string(name) + std::to_string(f), 4, 4, p.data(), kFill, frameMs));
  }
  table.AddSequence(frames, 1, pictures, std::vector<int32_t>(size_t(frames), -1));
  char file[64];
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, name);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + file).c_str())) return false;
  s.WriteObject(&table);
  return s.CloseWrite();
}

}  // namespace

SAMPLE_WRITER(prop_look_samples, 206) {
  const std::string sprites = outDir + "/sprites";
  if (!core::MakeDirectories(sprites.c_str(), false)) return false;
  return WriteSet(sprites, sample::kSampleCrateLook, Crate, 2, 400) &&
         WriteSet(sprites, sample::kSamplePickupLook, Pickup, 2, 250) &&
         WriteSet(sprites, sample::kSampleBarrelLook, Barrel, 1, 1000);
}
