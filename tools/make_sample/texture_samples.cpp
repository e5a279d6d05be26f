// Sample textures and sprite sets in the game's formats, written through the
// texture, index and sprite-set classes: plain, span and animated textures
// for the sample zone, the texture index naming them, a sequence table of
// span pictures and a Huffman-coded compressed sprite set, all drawn
// procedurally here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "player/weapon_table.h"
#include "render/decal.h"
#include "render/net_effect.h"
#include "render/shadow.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "sample_texture_names.h"
#include "sample_writer.h"

namespace {

using Painter = std::function<uint8_t(int x, int y)>;

uint8_t* Paint(int w, int h, const Painter& paint) {
  auto* p = static_cast<uint8_t*>(core::ArenaAlloc(size_t(w) * size_t(h)));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p[y * w + x] = paint(x, y);
  }
  return p;
}

bool WriteObjectFile(const std::string& path, core::PersistentObject* object) {
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

int Log2(int v) {
  int l = 0;
  while ((1 << l) < v) ++l;
  return l;
}

bool WritePlain(const std::string& dir, const char* name, int side, int scalable, const Painter& paint) {
  render::Texture t;
  t.SetName(name);
  t.SetSize(Log2(side), Log2(side));
  t.AdoptPixels(Paint(side, side, paint));
  t.SetScalable(scalable);
  return WriteObjectFile(dir + "/" + name + ".tex", &t);
}

// Span pictures: each row keeps the columns where `inside` holds, from the
// first to the last such column.
void FillSpans(render::SparseTexture* t, int w, int h, const std::function<bool(int, int)>& inside,
               const Painter& paint) {
  t->SetSize(Log2(w), Log2(h));
  t->AllocateRowSpans();
  std::vector<uint8_t> texels;
  for (int y = 0; y < h; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
      if (inside(x, y)) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;  // stays empty
    t->SetRowStart(y, first);
    t->SetRowTrailing(y, w - 1 - last);
    t->SetRowOffset(y, static_cast<int32_t>(texels.size()));
    for (int x = first; x <= last; ++x) texels.push_back(paint(x, y));
  }
  auto* buffer = static_cast<uint8_t*>(core::ArenaAlloc(texels.size() ? texels.size() : 1));
  if (!texels.empty()) std::memcpy(buffer, texels.data(), texels.size());
  t->SetSpanTexelCount(static_cast<int32_t>(texels.size()));
  t->AdoptSpanTexels(buffer);
}

// A prefix code over the symbols a picture set uses: a balanced tree, leaves
// and branches numbered children first so the root is the last node.
struct Code {
  render::HuffmanTree tree;
  std::map<uint8_t, std::vector<int>> bits;
};

Code BuildCode(const std::vector<uint8_t>& used) {
  std::vector<uint8_t> symbols, leaves;
  std::vector<int32_t> zeros, ones;
  Code code;
  std::function<int(size_t, size_t, std::vector<int>)> build = [&](size_t lo, size_t hi, std::vector<int> path) {
    if (hi - lo == 1) {
      symbols.push_back(used[lo]);
      leaves.push_back(1);
      zeros.push_back(0);
      ones.push_back(0);
      code.bits[used[lo]] = path;
      return static_cast<int>(symbols.size() - 1);
    }
    const size_t mid = lo + (hi - lo) / 2;
    std::vector<int> left = path, right = path;
    left.push_back(0);
    right.push_back(1);
    const int a = build(lo, mid, left);
    const int b = build(mid, hi, right);
    symbols.push_back(0);
    leaves.push_back(0);
    zeros.push_back(a);
    ones.push_back(b);
    return static_cast<int>(symbols.size() - 1);
  };
  const int root = build(0, used.size(), {});
  code.tree.SetNodes(root, symbols, leaves, zeros, ones);
  return code;
}

// Bits least significant first.
std::vector<uint8_t> Encode(const Code& code, const std::vector<uint8_t>& texels) {
  std::vector<uint8_t> out;
  int bit = 8;
  for (uint8_t t : texels) {
    for (int b : code.bits.at(t)) {
      if (bit == 8) {
        out.push_back(0);
        bit = 0;
      }
      out.back() = static_cast<uint8_t>(out.back() | (b << bit));
      ++bit;
    }
  }
  return out;
}

// A disc of the radius over the 32 x 32 picture, shaded from the centre.
struct Disc {
  int radius;
  int shade;
};

render::CompressedSpriteSet::Picture DiscPicture(const Disc& d, int side, std::vector<uint8_t>* texels) {
  render::CompressedSpriteSet::Picture p;
  const int c = side / 2;
  p.top = static_cast<int8_t>(d.radius);
  p.bottom = static_cast<int8_t>(d.radius);
  p.left = static_cast<int8_t>(d.radius);
  p.right = static_cast<int8_t>(d.radius);
  p.fill = 0;
  for (int y = c - d.radius; y < c + d.radius; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < side; ++x) {
      const int dx = x - c, dy = y - c;
      if (dx * dx + dy * dy < d.radius * d.radius) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) {
      p.rowStarts.push_back(static_cast<uint8_t>(side));
      p.rowTrailing.push_back(0);
      continue;
    }
    p.rowStarts.push_back(static_cast<uint8_t>(first));
    p.rowTrailing.push_back(static_cast<uint8_t>(side - 1 - last));
    for (int x = first; x <= last; ++x) {
      const int r = static_cast<int>(std::sqrt(float((x - c) * (x - c) + (y - c) * (y - c))));
      texels->push_back(static_cast<uint8_t>(d.shade + (d.radius - r) * 4 > 255 ? 255 : d.shade + (d.radius - r) * 4));
    }
  }
  return p;
}

bool WriteCompressedSet(const std::string& path) {
  constexpr int kSide = 32;
  // Sequence 0: a spark growing over four frames; sequence 1: two frames
  // seen from two views.
  const std::vector<std::vector<Disc>> frames = {
      {{3, 180}}, {{6, 170}}, {{9, 160}}, {{12, 150}}, {{8, 200}, {5, 120}}, {{10, 190}, {7, 110}},
  };
  std::vector<std::vector<uint8_t>> pictureTexels;
  std::vector<render::CompressedSpriteSet::Picture> pictures;
  for (const auto& views : frames) {
    for (const Disc& d : views) {
      std::vector<uint8_t> texels;
      pictures.push_back(DiscPicture(d, kSide, &texels));
      pictureTexels.push_back(texels);
    }
  }
  std::vector<uint8_t> used;
  for (const auto& t : pictureTexels) used.insert(used.end(), t.begin(), t.end());
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  const Code code = BuildCode(used);
  for (size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].codedBytes = Encode(code, pictureTexels[i]);
    pictures[i].symbols = static_cast<int32_t>(pictureTexels[i].size());
  }
  render::CompressedSpriteSet::Content content;
  content.log2Width = 5;
  content.log2Height = 5;
  content.framesPerSequence = {4, 2};
  content.viewsPerSequence = {1, 2};
  content.cues = {-1, 3, -1, -1, 7, -1};
  content.durations = {40, 40, 60, 80, 100, 100};
  content.pictures = pictures;
  render::CompressedSpriteSet set;
  set.SetName(sample::kSampleCompressedSpriteSet);
  const uint8_t attributes[4] = {200, 0, 0, 10};
  set.SetAttributes(attributes);
  if (!set.SetContent(code.tree, content)) return false;
  return WriteObjectFile(path, &set);
}

bool WriteSequenceTable(const std::string& path) {
  render::SpriteSequenceTable table;
  table.SetName(sample::kSampleSpriteTable);
  std::vector<render::Texture*> pictures;
  for (int frame = 0; frame < 2; ++frame) {
    auto* t = new render::SparseTexture;
    t->SetName(frame == 0 ? "marker0" : "marker1");
    t->SetFillColor(0);
    t->SetFrameDuration(120);
    t->SetExtents(8, 8, 8, 8);
    const int arm = frame == 0 ? 2 : 4;
    FillSpans(
        t, 16, 16, [&](int x, int y) { return std::abs(x - 8) < arm || std::abs(y - 8) < arm; },
        [](int x, int y) { return static_cast<uint8_t>(120 + ((x + y) & 7) * 8); });
    pictures.push_back(t);
  }
  table.AddSequence(2, 1, pictures, {5, -1});
  return WriteObjectFile(path, &table);
}

}  // namespace

SAMPLE_WRITER(texture_samples, 200) {
  const std::string textures = outDir + "/textures";
  const std::string sprites = outDir + "/sprites";
  const std::string csprites = outDir + "/csprites";
  for (const std::string& d : {textures, sprites, csprites}) {
    if (!core::MakeDirectories(d.c_str(), false)) return false;
  }
  // Walls: bricks with dark mortar; the floor 128 texels, halved for the card.
  bool ok = WritePlain(textures, sample::kWallTexture, 64, 1, [](int x, int y) {
    const int row = y / 8;
    const int bx = (x + (row & 1) * 8) % 16;
    const bool mortar = (y % 8) == 7 || bx == 15;
    return static_cast<uint8_t>(mortar ? 40 : 120 + ((x * 7 + y * 3) % 13));
  });
  ok = ok && WritePlain(textures, sample::kFloorTexture, 128, 1, [](int x, int y) {
    return static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 90 : 150);
  });
  ok = ok && WritePlain(textures, sample::kCeilingTexture, 32, 1, [](int x, int y) {
    return static_cast<uint8_t>(170 + ((x ^ y) & 15));
  });
  // A grille of bars over the fill colour, which the card keys out.
  {
    render::SparseTexture grate;
    grate.SetName(sample::kGrateTexture);
    grate.SetFillColor(0);
    grate.SetExtents(32, 32, 32, 32);
    FillSpans(
        &grate, 64, 64, [](int x, int y) { return (x % 16) < 4 || (y % 16) < 4 || (x > 8 && x < 56); },
        [](int x, int y) { return static_cast<uint8_t>((x % 16) < 4 || (y % 16) < 4 ? 60 : 100 + (y & 7)); });
    ok = ok && WriteObjectFile(textures + "/" + sample::kGrateTexture + ".tex", &grate);
  }
  // Animated: the lamp loops through six brightening frames; the glow swings
  // back and forth over three.
  {
    render::AnimatedTexture lamp;
    lamp.SetName(sample::kLampTexture);
    lamp.SetSize(5, 5);
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 6; ++f) {
      std::vector<uint8_t> p(32 * 32);
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const int d = std::abs(x - 16) + std::abs(y - 16);
          p[size_t(y * 32 + x)] = static_cast<uint8_t>(d < 6 + f * 2 ? 200 + f * 9 : 50);
        }
      }
      frames.push_back(p);
    }
    lamp.SetFrames(frames, {100, 100, 100, 100, 100, 300}, 0);
    ok = ok && WriteObjectFile(textures + "/" + sample::kLampTexture + ".tex", &lamp);
    render::AnimatedTexture glow;
    glow.SetName(sample::kGlowTexture);
    glow.SetSize(4, 4);
    frames.clear();
    for (int f = 0; f < 3; ++f) frames.push_back(std::vector<uint8_t>(16 * 16, static_cast<uint8_t>(100 + f * 40)));
    glow.SetFrames(frames, {150, 150, 150}, render::AnimatedTexture::kPingPong);
    ok = ok && WriteObjectFile(textures + "/" + sample::kGlowTexture + ".tex", &glow);
  }
  // The shadows' texture: a dark disc fading to its edge.
  ok = ok && WritePlain(textures, render::kShadowTextureName, 32, 0, [](int x, int y) {
    const int dx = 2 * x - 31, dy = 2 * y - 31;
    const int d = dx * dx + dy * dy;
    return static_cast<uint8_t>(d < 400 ? 1 : d < 900 ? 2 + (d - 400) / 100 : 0);
  });
  // The weapons' beam texture: a light streak, bright along its middle.
  ok = ok && WritePlain(textures, player::kDefaultBeamTextureName, 16, 0, [](int x, int y) {
    const int d = std::abs(2 * y - 15);
    return static_cast<uint8_t>(x < 1 ? 0 : d < 4 ? 250 - 8 * d : d < 10 ? 200 - 10 * d : 0);
  });
  // The replicated beams' two named textures: a warm streak and a cold one
  // (the palette's warm band, and its night band up to white).
  ok = ok && WritePlain(textures, render::kBeamTextureNames[0], 16, 0, [](int x, int y) {
    const int d = std::abs(2 * y - 15);
    return static_cast<uint8_t>(x < 1 ? 0 : d < 3 ? 230 - 6 * d : d < 10 ? 210 - 2 * d : 0);
  });
  ok = ok && WritePlain(textures, render::kBeamTextureNames[1], 16, 0, [](int x, int y) {
    const int d = std::abs(2 * y - 15);
    return static_cast<uint8_t>(x < 1 ? 0 : d < 3 ? 255 : d < 10 ? 191 - 6 * d : 0);
  });
  // The mesh look's two faces: a plate with a stripe, light in front, dark
  // behind.
  ok = ok && WritePlain(textures, sample::kMeshLookFront, 16, 0, [](int x, int y) {
    return static_cast<uint8_t>(std::abs(x - y) < 2 ? 240 : 180);
  });
  ok = ok && WritePlain(textures, sample::kMeshLookBack, 16, 0, [](int x, int y) {
    return static_cast<uint8_t>(std::abs(x + y - 15) < 2 ? 60 : 20);
  });
  // The sky: the zenith's deep blue at the top row down to the horizon's
  // light blue, with soft bands of cloud in the palette's light entries.
  ok = ok && WritePlain(textures, sample::kSkyTexture, sample::kSkySide, 0, [](int x, int y) {
    const int band = (x * 3 + y * 5) % 41;
    const bool cloud = y > 20 && y < 52 && band < 6 && ((x / 8 + y / 6) % 3 == 0);
    if (cloud) return static_cast<uint8_t>(200 + band * 4);
    return static_cast<uint8_t>(sample::kSkyZenith - y * sample::kSkyZenith / (sample::kSkySide - 1));
  });
  if (!ok) return false;
  render::TextureIndex index;
  for (const char* name : {sample::kWallTexture, sample::kFloorTexture, sample::kCeilingTexture,
                           sample::kGrateTexture, sample::kLampTexture, sample::kGlowTexture,
                           render::kDecalScorchTexture, render::kDecalMarkTexture, render::kDecalWaterTexture,
                           render::kDecalRippleTexture,
                           render::kShadowTextureName, player::kDefaultBeamTextureName,
                           render::kBeamTextureNames[0], render::kBeamTextureNames[1], sample::kMeshLookFront,
                           sample::kMeshLookBack, sample::kSkyTexture}) {
    index.AddEntry(name, (std::string(name) + ".tex").c_str());
  }
  {
    core::Stream s;
    if (!s.OpenWrite((textures + "/" + render::kTextureIndexFileName).c_str())) return false;
    index.Save(s);
    if (!s.CloseWrite()) return false;
  }
  char file[64];
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, sample::kSampleSpriteTable);
  if (!WriteSequenceTable(sprites + "/" + file)) return false;
  std::snprintf(file, sizeof file, render::kSpriteSetFilePattern, sample::kSampleCompressedSpriteSet);
  return WriteCompressedSet(csprites + "/" + file);
}
