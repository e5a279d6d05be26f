// Card texture memory: reduction, span expansion, allocation with reuse by
// texel count, downloads, and the card-pixel LRU of span textures.
#include "render/texture_memory.h"

#include <cstring>

#include "core/log.h"
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "render/texture.h"

namespace render {

using platform::card::kAspect1x1;
using platform::card::kMipMapLevelsBoth;
using platform::card::kTexFormatP8;

// Places textures in card memory and bounds how many expanded span textures are kept. A span
// texture gets plain pixels from ExpandTextureForCard, a card address from DownloadTexture and a
// place in the recency list from TouchCachedTexture; dropping it from the list undoes all three.
// Addresses come from blocks freed earlier with the same texel count, or else from nextAddress,
// which moves only upward until ResetCardMemory. The list counts Width() times Height() when it
// takes a texture and again when it drops it, so the size must not change in between.
CardMemoryState& GetCardMemory() {
  static CardMemoryState state;
  return state;
}

void FreeCardMemoryLists() {
  // nextAddress does not move back, so the addresses forgotten here are not handed out again
  // before ResetCardMemory.
  for (auto& c : GetCardMemory().classes) c.blocks.clear();
}

void ResetCardMemory(uint32_t lowest, uint32_t highest) {
  CardMemoryState& m = GetCardMemory();
  for (auto& c : m.classes) {
    c.texels = 0;
    c.blocks.clear();
  }
  // Records still held by textures keep their old addresses, so those textures must be downloaded
  // again before use.
  m.nextAddress = lowest;
  m.topAddress = highest;
}

namespace {

// log2 of a power of two in 1..2^30, -1 for anything else.
int Log2Exact(int32_t v) {
  // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64.
  if (v <= 0 || (v & (v - 1)) != 0) return -1;
  int l = 0;
  while ((1 << l) != v) ++l;
  return l;
}

// The card's aspect code for larger / smaller side; -1 beyond 8.
int AspectCode(int32_t ratio, bool tall) {
  switch (ratio) {
    case 1: return kAspect1x1;
    case 2: return tall ? 4 : 2;
    case 4: return tall ? 5 : 1;
    case 8: return tall ? 6 : 0;
    default: return -1;
  }
}

// The reduction rule shared by plain and span textures: sides of 256 and 128
// are halved, larger ones brought to 256 on the larger side. Each axis is
// clamped to its own side, so a thin texture (128 x 1, 1024 x 2) never
// reaches a side of 0.
void ReductionSteps(int32_t width, int32_t height, int32_t log2Width, int32_t log2Height, int* stepX,
                    int* stepY) {
  int step = 1;
  if (width <= kCardMaxSide && height <= kCardMaxSide) {
    // One side of 128 or 256 is enough to halve both: 128x64 becomes 64x32, while 64x64 stays
    // whole.
    if (width == 256 || width == 128 || height == 256 || height == 128) step = 2;
  } else {
    const int l = width >= height ? log2Width : log2Height;
    // The larger side decides: 1024x512 has log2 10, so the step is 4 and the result 256x128,
    // which is not halved again.
    step = 1 << (l - 8);
  }
  *stepX = step < width ? step : (width > 0 ? width : 1);
  *stepY = step < height ? step : (height > 0 ? height : 1);
}

}  // namespace

int DownloadTexture(Texture* texture) {
  if (!texture) return 0;
  const int32_t w = texture->width_, h = texture->height_;
  if (w > kCardMaxSide || h > kCardMaxSide || w <= 0 || h <= 0) return 0;
  const bool tall = h > w;
  const int32_t larger = tall ? h : w;
  const int32_t smaller = tall ? w : h;
  const int l = Log2Exact(larger);
  if (l < 0 || l > 8) return 0;
  // A larger side of 256 gives 0, 64 gives 2 and 1 gives 8.
  const int lod = 8 - l;
  // 64x48 leaves a remainder and is refused. A smaller side that divides a power of two is one
  // itself.
  const int aspect = (larger % smaller == 0) ? AspectCode(larger / smaller, tall) : -1;
  if (aspect < 0) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "Texture %s has an aspect the card cannot take (%dx%d)",
              texture->Name() ? texture->Name() : "(unnamed)", w, h);
    return 0;
  }
  // A texture given a block before keeps none twice.
  if (texture->card_) EvictTextureFromCard(texture);

  auto* record = new CardTextureRecord;
  record->info.smallLod = lod;
  record->info.largeLod = lod;
  record->info.aspect = aspect;
  record->info.format = kTexFormatP8;
  // The record only points at the texture's pixels and does not own them.
  record->info.data = texture->pixels_;
  record->texels = w * h;

  CardMemoryState& m = GetCardMemory();
  bool placed = false;
  for (auto& c : m.classes) {
    // Only the product counts, so a block freed by a 64x16 texture can serve a 32x32 one. Classes
    // without a size hold 0 and cannot match, as both sides are positive here.
    if (c.texels != record->texels) continue;
    if (!c.blocks.empty()) {
      record->address = c.blocks.back().address;
      c.blocks.pop_back();
      placed = true;
    }
    // FreeCardTextureMemory gives each texel count at most one class, so no later class can match.
    break;
  }
  if (!placed) {
    platform::card::Card& card = RendererCard();
    const uint32_t n = card.TexCalcMemRequired(lod, lod, aspect, kTexFormatP8);
    uint32_t a = m.nextAddress;
    // With a at 0x1FF000 and n at 0x4000 the block would end at 0x203000, so it starts at 0x200000
    // instead. The gap left below is not used again. A block ending exactly on the boundary stays
    // put.
    if (a < kCardMemoryBoundary && a + n > kCardMemoryBoundary) a = kCardMemoryBoundary;
    // The sum is made in 64 bits so it cannot wrap past topAddress.
    if (n == 0 || uint64_t(a) + n > m.topAddress) {
      m.nextAddress = a;
      delete record;
      return 0;
    }
    m.nextAddress = a + n;
    record->address = a;
  }
  texture->card_ = record;
  // Without pixels the block is still reserved and the result is 1; RedownloadTexture can fill it
  // later.
  if (texture->pixels_) {
    RendererCard().TexDownloadMipMap(0, record->address, kMipMapLevelsBoth, record->info);
  }
  return 1;
}

void RedownloadTexture(CardTextureRecord* record, const uint8_t* pixels) {
  if (!record || !pixels) return;
  record->info.data = pixels;
  RendererCard().TexDownloadMipMap(0, record->address, kMipMapLevelsBoth, record->info);
}

void EvictTextureFromCard(Texture* texture) {
  if (!texture || !texture->card_) return;
  // The callee deletes the record, so the pointer must be cleared afterwards.
  FreeCardTextureMemory(texture->card_);
  texture->card_ = nullptr;
}

void FreeCardTextureMemory(CardTextureRecord* record) {
  if (!record) return;
  CardMemoryState& m = GetCardMemory();
  CardMemorySizeClass* found = nullptr;
  for (auto& c : m.classes) {
    if (c.texels == record->texels) {
      found = &c;
      break;
    }
  }
  // An unused class is taken only after no class of this size was found, which keeps texel counts
  // unique. The class keeps that size until ResetCardMemory.
  if (!found) {
    for (auto& c : m.classes) {
      if (c.texels == 0) {
        c.texels = record->texels;
        found = &c;
        break;
      }
    }
  }
  if (found) {
    // DownloadTexture takes from the back, so the block freed last is reused first.
    found->blocks.push_back({record->texels, record->address});
  } else {
    core::Log(core::Channel::kRender, core::Level::kWarn,
              "No card memory size class is free for a block of %d texels; it is not reused", record->texels);
  }
  delete record;
}

void ComputeCardReduction(Texture* texture, int* stepX, int* stepY) {
  // On this return and the one for unchanged sizes the outputs are not written, so the caller must
  // set both steps to 1 beforehand.
  if (!texture || texture->scalable_ != 1) return;
  int sx = 1, sy = 1;
  ReductionSteps(texture->width_, texture->height_, texture->log2Width_, texture->log2Height_, &sx, &sy);
  if (sx == 1 && sy == 1) return;
  *stepX = sx;
  *stepY = sy;
  texture->scaleU_ = 1.0f / static_cast<float>(sx);
  texture->scaleV_ = 1.0f / static_cast<float>(sy);
}

void DownsampleTexels(Texture* texture, uint8_t** pixels, int stepX, int stepY, int32_t newBytes) {
  if (!texture || !pixels || stepX <= 0 || stepY <= 0 || newBytes <= 0) return;
  const int32_t w = texture->width_, h = texture->height_;
  auto* out = static_cast<uint8_t*>(core::ArenaAlloc(static_cast<size_t>(newBytes)));
  if (!out) return;
  int32_t n = 0;
  const uint8_t* in = *pixels;
  // width_ is the row length of the source buffer, so the texture must still carry its unreduced
  // size here.
  for (int32_t y = 0; y < h; y += stepY) {
    for (int32_t x = 0; x < w && n < newBytes; x += stepX) out[n++] = in ? in[size_t(y) * size_t(w) + size_t(x)] : 0;
  }
  // The old buffer goes only after the copy; if the allocation fails, the caller keeps it
  // unchanged.
  core::ArenaFree(*pixels);
  *pixels = out;
}

void ExpandTextureForCard(SparseTexture* texture) {
  // Existing pixels mark a texture as already expanded; a second pass would reduce its size again.
  if (!texture || texture->pixels_) return;
  const int32_t w = texture->width_, h = texture->height_;
  if (w <= 0 || h <= 0) return;
  // The scalable flag is honoured here as it is for plain textures: sprite
  // pictures are made unscalable so the card keeps them whole.
  int sx = 1, sy = 1;
  if (texture->scalable_ == 1) ReductionSteps(w, h, texture->log2Width_, texture->log2Height_, &sx, &sy);
  const int32_t nw = w / sx, nh = h / sy;
  auto* out = static_cast<uint8_t*>(core::ArenaAlloc(static_cast<size_t>(nw) * static_cast<size_t>(nh)));
  if (!out) return;
  size_t n = 0;
  for (int32_t y = 0; y < h; y += sy) {
    for (int32_t x = 0; x < w; x += sx) {
      // Sides that are no multiple of the step yield extra samples: 128x5 at step 2 has room for
      // 64x2, but y runs over 0, 2 and 4, so the third row is left out.
      if (n >= size_t(nw) * size_t(nh)) break;
      out[n++] = static_cast<uint8_t>(texture->SpanTexel(x, y));
    }
  }
  texture->pixels_ = out;
  texture->width_ = nw;
  texture->height_ = nh;
  // Subtracts the log2 of each step: a side of 1024 at step 4 goes from 10 to 8.
  int lx = 0, ly = 0;
  while ((1 << lx) < sx) ++lx;
  while ((1 << ly) < sy) ++ly;
  texture->log2Width_ -= lx;
  texture->log2Height_ -= ly;
  texture->scaleU_ = 1.0f / static_cast<float>(sx);
  texture->scaleV_ = 1.0f / static_cast<float>(sy);
}

void RestoreTextureScale(SparseTexture* texture) {
  if (!texture || !texture->pixels_) return;
  // Needs the factors set by the expansion, so they are reset only afterwards: 64 / 0.5 gives 128.
  texture->width_ = static_cast<int32_t>(static_cast<float>(texture->width_) / texture->scaleU_);
  texture->height_ = static_cast<int32_t>(static_cast<float>(texture->height_) / texture->scaleV_);
  texture->log2Width_ = Log2Exact(texture->width_) < 0 ? 0 : Log2Exact(texture->width_);
  texture->log2Height_ = Log2Exact(texture->height_) < 0 ? 0 : Log2Exact(texture->height_);
  texture->scaleU_ = 1.0f;
  texture->scaleV_ = 1.0f;
  core::ArenaFree(texture->pixels_);
  texture->pixels_ = nullptr;
}

// ---------------------------------------------------------------- the LRU

struct TextureLruEntry {
  TextureLruEntry* next;
  TextureLruEntry* prev;
  SparseTexture* texture;
};

namespace {

struct LruState {
  // The head is a sentinel in a ring: head.next is the least recent entry, head.prev the most
  // recent, and an empty list points at itself. Unlinking therefore needs no null checks.
  TextureLruEntry head{&head, &head, nullptr};
  int32_t total = 0;
  int32_t count = 0;
};

LruState& Lru() {
  static LruState state;
  return state;
}

void Unlink(TextureLruEntry* e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
}

void LinkMostRecent(TextureLruEntry* e) {
  TextureLruEntry& head = Lru().head;
  e->next = &head;
  e->prev = head.prev;
  head.prev->next = e;
  head.prev = e;
}

// Takes a listed texture out: its texels leave the total, its card block and
// its card pixels go.
void DropEntry(TextureLruEntry* e) {
  LruState& s = Lru();
  SparseTexture* t = e->texture;
  // Must come before RestoreTextureScale changes the size: a 256x256 texture listed at 128x128
  // gives back 16384 texels, not 65536.
  s.total -= t->Width() * t->Height();
  --s.count;
  Unlink(e);
  // The card record points at the pixels that RestoreTextureScale frees, so it goes first.
  EvictTextureFromCard(t);
  RestoreTextureScale(t);
  t->SetLruEntry(nullptr);
  delete e;
}

}  // namespace

void InitTextureCache() {
  LruState& s = Lru();
  while (s.head.next != &s.head) DropEntry(s.head.next);
  s.total = 0;
  s.count = 0;
}

void TouchCachedTexture(SparseTexture* texture) {
  if (!texture) return;
  LruState& s = Lru();
  // A listed texture only moves to the recent end; its texels are already in the total.
  if (TextureLruEntry* e = texture->LruEntry()) {
    Unlink(e);
    LinkMostRecent(e);
    return;
  }
  const int32_t size = texture->Width() * texture->Height();
  // With 695000 texels listed, a 128x64 texture would make 703192, so eviction starts. It repeats
  // until the new one fits or no entry of its width is left.
  while (s.total + size > kTextureCacheBudget) {
    TextureLruEntry* victim = nullptr;
    for (TextureLruEntry* e = s.head.next; e != &s.head; e = e->next) {
      if (e->texture->Width() == texture->Width()) {
        victim = e;
        break;
      }
    }
    if (!victim) {
      core::Log(core::Channel::kRender, core::Level::kWarn,
                "The texture cache is full and holds no texture %d texels wide to evict", texture->Width());
      // The texture is listed all the same, so the total can exceed the budget.
      break;
    }
    DropEntry(victim);
  }
  auto* e = new TextureLruEntry{nullptr, nullptr, texture};
  LinkMostRecent(e);
  texture->SetLruEntry(e);
  s.total += size;
  ++s.count;
}

void RemoveCachedTexture(SparseTexture* texture) {
  // Entries hold plain pointers, so a listed texture must be removed here before it is deleted.
  if (!texture || !texture->LruEntry()) return;
  DropEntry(texture->LruEntry());
}

int32_t TextureCacheTotal() { return Lru().total; }
int32_t TextureCacheCount() { return Lru().count; }

}  // namespace render
