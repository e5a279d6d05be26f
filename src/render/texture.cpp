// The texture classes, their records, the generated-texture cache, animated
// textures, finding and loading by name, and the solid-colour textures.
#include "render/texture.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "core/data_sources.h"
#include "core/files.h"
#include "core/log.h"
#include "core/loader.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "core/trace.h"
#include "render/palette.h"
#include "render/sprite_set.h"
#include "render/texture_index.h"
#include "world/deferred_call.h"
#include "world/world_services.h"

namespace render {

// Textures are read from framed stream records, prepared for the card and shared by name through
// reference counts. A lookup goes through the texture index when there is one, otherwise through
// the object lists and a file named after the texture. A freshly loaded texture is reduced, then
// downloaded at once or, on the loader thread, queued so that OnLoaded downloads it; span pictures
// skip that download. Generated pictures decode their spans on demand under one byte budget, and
// animated ones copy the current frame into the ordinary pixel buffer. Finding, loading and index
// changes share one recursive lock.
IMPLEMENT_PERSISTENT_CLASS(Texture, core::NamedNode, kTextureClassId);
IMPLEMENT_PERSISTENT_CLASS(SparseTexture, Texture, kSparseTextureClassId);
IMPLEMENT_PERSISTENT_CLASS(GenTexture, SparseTexture, kGenTextureClassId);
IMPLEMENT_PERSISTENT_CLASS(AnimatedTexture, Texture, kAnimatedTextureClassId);

namespace {

void Warn(const char* fmt, const char* a) { core::Log(core::Channel::kRender, core::Level::kWarn, fmt, a); }

const char* NameOr(const core::NamedNode* n) { return n && n->Name() ? n->Name() : "(unnamed)"; }

uint8_t* AllocBytes(int64_t n) {
  // A request for nothing still asks for one byte, so a null result can mean only that memory ran
  // out. A span texture whose rows are all empty reaches this with n = 0.
  if (n <= 0) n = 1;
  return static_cast<uint8_t*>(core::ArenaAlloc(static_cast<size_t>(n)));
}

// Whether n more bytes can still come from the stream.
bool Holds(core::Stream& s, int64_t n) {
  // A negative hint means the length is unknown; the check then passes and a short stream has to
  // show itself when the read fails.
  const int64_t left = s.BytesLeftHint();
  return left < 0 || n <= left;
}

GameVariableReader gVariableReader = nullptr;

// Finding and loading by name and the index entries (the loader thread loads
// the textures a zone's polygons name).
std::recursive_mutex& TextureLock() {
  // The lock is recursive because a thread that holds it inside FindOrLoadTexture may come back to
  // it, through a nested lookup or a Release, and would otherwise wait for itself.
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

void QueueTextureDownload(Texture* t) {
  // The flag goes up before the texture is queued. OnLoaded does nothing while it is clear, so
  // with the order swapped the main thread could take the call first and skip the download.
  t->pendingDownload_ = true;
  world::QueueDeferredCall(t);
}

void SetGameVariableReader(GameVariableReader reader) { gVariableReader = reader; }

// ---------------------------------------------------------------- Texture

Texture::Texture() = default;

Texture::~Texture() {
  // The queue holds a bare pointer to this texture, so a call still waiting has to be withdrawn
  // before the memory goes.
  if (pendingDownload_) world::RemoveDeferredCalls(this);
  core::ArenaFree(pixels_);
  pixels_ = nullptr;
  EvictTextureFromCard(this);
}

core::ObjectList* Texture::DefaultList() { return core::DefaultObjectList(core::kListTextures); }

void Texture::SetSize(int32_t log2Width, int32_t log2Height) {
  log2Width_ = log2Width;
  log2Height_ = log2Height;
  width_ = 1 << log2Width;
  height_ = 1 << log2Height;
}

void Texture::AdoptPixels(uint8_t* pixels) {
  // Adopting the buffer already held must not free it, or pixels_ would be left pointing at
  // released memory.
  if (pixels_ != pixels) core::ArenaFree(pixels_);
  pixels_ = pixels;
}

bool Texture::Refuse(core::Stream& stream, const char* why) {
  core::Log(core::Channel::kRender, core::Level::kError, "Texture %s in %s refused: %s", NameOr(this),
            stream.Name(), why);
  stream.SetFailed();
  return false;
}

bool Texture::ReadSize(core::Stream& stream) {
  int32_t lw = 0, lh = 0, w = 0, h = 0;
  stream.ReadInt(&lw);
  stream.ReadInt(&lh);
  stream.ReadInt(&w);
  stream.ReadInt(&h);
  if (stream.Failed()) return false;
  // The range tests come first so that the shifts stay within 0 to 12. Past this check a picture
  // has at most 4096 x 4096 = 16777216 texels, which is why later code may hold width x height in
  // an int32.
  if (lw < 0 || lh < 0 || lw > kMaxTextureLog2 || lh > kMaxTextureLog2 || w != (1 << lw) || h != (1 << lh)) {
    return Refuse(stream, "its sides are not powers of two that match their log2 values");
  }
  SetSize(lw, lh);
  return true;
}

bool Texture::SaveSize(core::Stream& stream) {
  stream.WriteInt(log2Width_);
  stream.WriteInt(log2Height_);
  stream.WriteInt(width_);
  stream.WriteInt(height_);
  return !stream.Failed();
}

bool Texture::LoadTexturePart(core::Stream& stream) {
  if (!NamedNode::Load(stream)) return false;
  if (!ReadSize(stream)) return false;
  int32_t duration = 0, fill = 0;
  stream.ReadInt(&duration);
  stream.ReadInt(&fill);
  if (stream.Failed()) return false;
  frameDuration_ = duration;
  SetFillColor(fill);
  const int64_t bytes = int64_t(width_) * height_;
  // Checked before allocating, so a short file with large sides in its header is refused without
  // claiming megabytes for texels it does not hold.
  if (!Holds(stream, bytes)) return Refuse(stream, "its texels run past the end of the file");
  uint8_t* p = AllocBytes(bytes);
  if (!p) return Refuse(stream, "no memory for its texels");
  AdoptPixels(p);
  if (!stream.ReadBytes(pixels_, static_cast<int32_t>(bytes))) return false;
  // Older records end at the texels; for them scalable_ keeps the value it already had, which is 1
  // in a new texture.
  if (stream.Version() > 91) {
    int32_t scalable = 1;
    if (!stream.ReadInt(&scalable)) return false;
    scalable_ = scalable;
  }
  return true;
}

bool Texture::SaveTexturePart(core::Stream& stream) {
  NamedNode::Save(stream);
  SaveSize(stream);
  stream.WriteInt(frameDuration_);
  stream.WriteInt(fillColor_);
  if (pixels_) {
    stream.WriteBytes(pixels_, width_ * height_);
  } else {
    // Without pixels the record still needs its full block of texels, since Load reads width x
    // height bytes whatever they hold.
    for (int32_t i = 0; i < width_ * height_; ++i) stream.WriteByte(0);
  }
  stream.WriteInt(scalable_);
  return !stream.Failed();
}

bool Texture::Load(core::Stream& stream) { return LoadTexturePart(stream); }
bool Texture::Save(core::Stream& stream) { return SaveTexturePart(stream); }

void Texture::PrepareForCard() {
  // A scale other than 1 on either axis means no reduction is done here, so calling this again on
  // a scaled texture does not shrink it a second time.
  if (scaleU_ != 1.0f || scaleV_ != 1.0f) return;
  int sx = 1, sy = 1;
  ComputeCardReduction(this, &sx, &sy);
  if (sx == 1 && sy == 1) return;
  DownsampleTexels(this, &pixels_, sx, sy, (width_ / sx) * (height_ / sy));
  width_ /= sx;
  height_ /= sy;
  // The log2 values must follow the sides because GetTexel shifts by log2Width_ to find a row.
  // With sx = 4 a width of 256 becomes 64 and the loop runs for s = 4 and s = 2, taking 8 down to
  // 6. This counts correctly only for power-of-two factors.
  for (int s = sx; s > 1; s >>= 1) --log2Width_;
  for (int s = sy; s > 1; s >>= 1) --log2Height_;
}

void Texture::OnLoaded() {
  if (!pendingDownload_) return;
  pendingDownload_ = false;
  // A texture that reached the card by another way while it was queued keeps that block and is not
  // downloaded twice.
  if (!card_) DownloadTexture(this);
}

void Texture::AddRef() { ++refCount_; }

bool Texture::Release() {
  --refCount_;
  // A texture starts with a count of 0, so a Release without an earlier AddRef also deletes it.
  // After a true result the pointer must not be used again.
  if (refCount_ >= 1) return false;
  {
    std::lock_guard<std::recursive_mutex> hold(TextureLock());
    // The index entry is cleared under the lock and before the delete, so a later lookup by this
    // name loads the texture again and does not get the dead pointer.
    if (TextureIndex* index = GetTextureIndex()) index->SetTexture(Name(), nullptr);
  }
  delete this;
  return true;
}

void Texture::SetFillColor(int32_t index) {
  fillColor_ = index;
  // Only the low byte counts, and it is repeated in all four bytes of the word: index 0x12 gives
  // 0x12121212, and the initial -1 gives 0xFFFFFFFF.
  const uint32_t b = static_cast<uint8_t>(index);
  fillWord_ = b | (b << 8) | (b << 16) | (b << 24);
}

void Texture::SetFrameDuration(int32_t ms) { frameDuration_ = ms; }

int Texture::GetTexel(int x, int y) {
  if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[(size_t(y) << log2Width_) + size_t(x)];
}

// ---------------------------------------------------------------- SparseTexture

SparseTexture::~SparseTexture() {
  rows_.clear();
  // This and the clearing of the rows happen while the object is still a SparseTexture; the base
  // destructor then drops the card block and pixels_.
  RemoveCachedTexture(this);
  core::ArenaFree(spanTexels_);
  spanTexels_ = nullptr;
}

void SparseTexture::AllocateRowSpans() {
  // Start and trailing both equal the width, so their sum is past it and each new row reads as
  // empty until the decoder or Load fills it in.
  rows_.assign(size_t(Height() > 0 ? Height() : 0), RowSpan{Width(), Width(), 0});
}

void SparseTexture::SetRowStart(int row, int32_t v) {
  if (row >= 0 && size_t(row) < rows_.size()) rows_[size_t(row)].start = v;
}
void SparseTexture::SetRowTrailing(int row, int32_t v) {
  if (row >= 0 && size_t(row) < rows_.size()) rows_[size_t(row)].trailing = v;
}
void SparseTexture::SetRowOffset(int row, int32_t v) {
  if (row >= 0 && size_t(row) < rows_.size()) rows_[size_t(row)].offset = v;
}

void SparseTexture::AdoptSpanTexels(uint8_t* texels) {
  if (spanTexels_ != texels) core::ArenaFree(spanTexels_);
  spanTexels_ = texels;
}

void SparseTexture::FreeSpans() {
  rows_.clear();
  core::ArenaFree(spanTexels_);
  spanTexels_ = nullptr;
  spanTexelCount_ = 0;
}

void SparseTexture::SetExtents(int32_t top, int32_t right, int32_t bottom, int32_t left) {
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  left_ = left;
}

int SparseTexture::SpanTexel(int x, int y) const {
  const uint8_t fill = static_cast<uint8_t>(FillColor());
  // The spans describe the picture at its stored size, also while the
  // texture is reduced for the card.
  if (y < 0 || size_t(y) >= rows_.size() || x < 0) return fill;
  const RowSpan& r = rows_[size_t(y)];
  // Width() may already be the reduced width, while the rows still use stored columns. Dividing by
  // the scale undoes that: a width of 64 at scale 0.5 gives 128.
  const int32_t w = static_cast<int32_t>(static_cast<float>(Width()) / ScaleU());
  if (x < r.start || x >= w - r.trailing) return fill;
  // With a stored width of 64, start 10, trailing 4 and offset 100, columns 10 to 59 are covered
  // and column 12 reads span texel 102. The index is checked again below because the row setters
  // accept values as they come.
  const int64_t i = int64_t(r.offset) + x - r.start;
  if (!spanTexels_ || i < 0 || i >= spanTexelCount_) return fill;
  return spanTexels_[i];
}

int SparseTexture::GetTexel(int x, int y) { return SpanTexel(x, y); }

// Span textures are reduced when their card pixels are built.
void SparseTexture::PrepareForCard() {}

bool SparseTexture::Load(core::Stream& stream) {
  // Old spans go first, so a load that fails early leaves no rows that belong to a previous
  // picture and its size.
  FreeSpans();
  if (!NamedNode::Load(stream)) return false;
  if (!ReadSize(stream)) return false;
  int32_t top = 0, right = 0, bottom = 0, left = 0, n = 0, duration = 0, fill = 0;
  stream.ReadInt(&top);
  stream.ReadInt(&right);
  stream.ReadInt(&bottom);
  stream.ReadInt(&left);
  stream.ReadInt(&n);
  stream.ReadInt(&duration);
  stream.ReadInt(&fill);
  if (stream.Failed()) return false;
  SetExtents(top, right, bottom, left);
  SetFrameDuration(duration);
  SetFillColor(fill);
  const int32_t w = Width(), h = Height();
  if (n < 0 || int64_t(n) > int64_t(w) * h) return Refuse(stream, "its span texel count does not fit the picture");
  // Each row takes three int32 values, 12 bytes, and the n span texels follow the last row.
  if (!Holds(stream, int64_t(h) * 12 + n)) return Refuse(stream, "its rows run past the end of the file");
  AllocateRowSpans();
  for (int32_t y = 0; y < h; ++y) {
    // For a width of 64, start 10 and trailing 4 leave 50 texels; at offset 100 the row needs n to
    // be at least 150. The offset of an empty row is not checked, since no texel is read through
    // it.
    RowSpan r;
    stream.ReadInt(&r.start);
    stream.ReadInt(&r.trailing);
    stream.ReadInt(&r.offset);
    if (stream.Failed()) {
      FreeSpans();
      return false;
    }
    // A row that is not empty must take its texels from inside the spans.
    if (r.start < 0 || r.trailing < 0 ||
        (int64_t(r.start) + r.trailing < w &&
         (r.offset < 0 || int64_t(r.offset) + (w - r.start - r.trailing) > n))) {
      FreeSpans();
      return Refuse(stream, "a row's span lies outside its span texels");
    }
    rows_[size_t(y)] = r;
  }
  uint8_t* texels = AllocBytes(n);
  if (!texels) {
    FreeSpans();
    return Refuse(stream, "no memory for its span texels");
  }
  AdoptSpanTexels(texels);
  spanTexelCount_ = n;
  if (!stream.ReadBytes(spanTexels_, n)) {
    FreeSpans();
    return false;
  }
  return true;
}

bool SparseTexture::Save(core::Stream& stream) {
  NamedNode::Save(stream);
  SaveSize(stream);
  stream.WriteInt(top_);
  stream.WriteInt(right_);
  stream.WriteInt(bottom_);
  stream.WriteInt(left_);
  stream.WriteInt(spanTexelCount_);
  stream.WriteInt(GetFrameDuration());
  stream.WriteInt(FillColor());
  for (int32_t y = 0; y < Height(); ++y) {
    // Rows that were never allocated are written as empty ones, because Load expects one row
    // record for each line of the height.
    const RowSpan r = size_t(y) < rows_.size() ? rows_[size_t(y)] : RowSpan{Width(), Width(), 0};
    stream.WriteInt(r.start);
    stream.WriteInt(r.trailing);
    stream.WriteInt(r.offset);
  }
  if (spanTexelCount_ > 0) stream.WriteBytes(spanTexels_, spanTexelCount_);
  return !stream.Failed();
}

// ---------------------------------------------------------------- the generated-texture cache

struct TextureCacheEntry {
  TextureCacheEntry* next;  // toward the least recent
  TextureCacheEntry* prev;  // toward the most recent
  int32_t size;
  GenTexture* texture;
};

struct TextureCacheAccess {
  // The friend through which the cache functions below reach a picture's private entry pointer.
  static TextureCacheEntry*& Entry(GenTexture* t) { return t->cache_; }
};

namespace {

struct GenCache {
  TextureCacheEntry* mostRecent = nullptr;
  TextureCacheEntry* leastRecent = nullptr;
  int32_t total = 0;
};

GenCache& Cache() {
  static GenCache cache;
  return cache;
}

void CacheUnlink(TextureCacheEntry* e) {
  // The running total is left alone here, so the same function serves both a move to the front and
  // a real removal. Clearing both links afterwards lets the entry be pushed again.
  GenCache& c = Cache();
  if (e->prev) e->prev->next = e->next; else c.mostRecent = e->next;
  if (e->next) e->next->prev = e->prev; else c.leastRecent = e->prev;
  e->next = e->prev = nullptr;
}

void CachePushMostRecent(TextureCacheEntry* e) {
  GenCache& c = Cache();
  e->prev = nullptr;
  e->next = c.mostRecent;
  if (c.mostRecent) c.mostRecent->prev = e;
  c.mostRecent = e;
  if (!c.leastRecent) c.leastRecent = e;
}

// The picture loses its decoded spans; its card pixels, if any, stay until
// the card-pixel cache lets them go.
void DeleteCacheEntry(TextureCacheEntry* e) {
  CacheUnlink(e);
  // The size stored in the entry is subtracted, not the picture's present estimate, so the total
  // stays balanced if the estimate changed after caching.
  Cache().total -= e->size;
  e->texture->FreeSpans();
  // A null entry pointer is what makes the next Generate decode the picture again.
  TextureCacheAccess::Entry(e->texture) = nullptr;
  delete e;
}

}  // namespace

int32_t GeneratedTextureTotal() { return Cache().total; }

void FlushTextureCache() {
  while (Cache().leastRecent) DeleteCacheEntry(Cache().leastRecent);
}

GenTexture::~GenTexture() {
  // The entry points back at this picture and its removal frees the spans through that pointer, so
  // it has to go while the span members still exist, before the base destructors run.
  if (cache_) DeleteCacheEntry(cache_);
}

void GenTexture::Generate() {
  // An entry means the spans are already decoded, so a hit only moves the picture to the recent
  // end, away from eviction.
  if (cache_) {
    CacheUnlink(cache_);
    CachePushMostRecent(cache_);
    return;
  }
  // The budget is 2097152 bytes. With 2000000 in use and an estimate of 150000, the sum of 2150000
  // is over it and the oldest picture goes, until the new one fits or the list is empty. A picture
  // larger than the whole budget is still decoded, so the total can pass the limit.
  GenCache& c = Cache();
  while (c.leastRecent && c.total + sizeEstimate_ > kGeneratedTextureBudget) DeleteCacheEntry(c.leastRecent);
  if (!set_) return;
  set_->DecodeFrame(this, sequence_, frame_, view_);
  // The entry is made only after the evictions, so a picture cannot push itself out.
  auto* e = new TextureCacheEntry{nullptr, nullptr, sizeEstimate_, this};
  CachePushMostRecent(e);
  c.total += sizeEstimate_;
  cache_ = e;
}

int GenTexture::GetTexel(int x, int y) {
  // The spans may have been evicted since the last call, and reading without them would give the
  // fill colour everywhere.
  Generate();
  return SparseTexture::GetTexel(x, y);
}

void GenTexture::SetFillColor(int32_t index) {
  Texture::SetFillColor(index);
  // The set is told as well as the texture. StoreFillColor and StoreFrameDuration change the
  // texture alone, for callers that must not reach back into the set.
  if (set_) set_->SetPictureFill(sequence_, frame_, view_, index);
}

void GenTexture::SetFrameDuration(int32_t ms) {
  Texture::SetFrameDuration(ms);
  if (set_) set_->SetFrameDuration(sequence_, frame_, ms);
}

// ---------------------------------------------------------------- AnimatedTexture

AnimatedTexture::~AnimatedTexture() { FreeFrames(); }

core::ObjectList* AnimatedTexture::DefaultList() { return core::DefaultObjectList(core::kListAnimTextures); }

void AnimatedTexture::FreeFrames() {
  for (uint8_t* f : frames_) core::ArenaFree(f);
  frames_.clear();
  durations_.clear();
  frameCount_ = 0;
  current_ = 0;
}

bool AnimatedTexture::Load(core::Stream& stream) {
  FreeFrames();
  if (!LoadTexturePart(stream)) return false;
  int32_t startFrame = 0, direction = 0, timeLeft = 0, count = 0, mode = 0;
  stream.ReadInt(&startFrame);  // every animation starts at frame 0
  stream.ReadInt(&direction);
  stream.ReadInt(&timeLeft);
  stream.ReadInt(&count);
  stream.ReadInt(&mode);
  if (stream.Failed()) return false;
  const int64_t bytes = int64_t(Width()) * Height();
  if (count < 1 || count > kMaxAnimationFrames) return Refuse(stream, "its frame count is out of range");
  // Frame 0 has been read with the texture part, so only the others are counted, each with a
  // 4-byte duration: four frames of 64 x 64 need 3 x 4100 = 12300 more bytes.
  if (!Holds(stream, int64_t(count - 1) * (4 + bytes))) return Refuse(stream, "its frames run past the end of the file");
  direction_ = direction == 1 ? 1 : 0;
  timeLeft_ = timeLeft;
  mode_ = mode;
  durations_.assign(size_t(count), 0);
  durations_[0] = GetFrameDuration();
  for (int32_t i = 1; i < count; ++i) {
    if (!stream.ReadInt(&durations_[size_t(i)])) return false;
  }
  frames_.assign(size_t(count), nullptr);
  frameCount_ = count;
  // Frame 0 gets a buffer of its own because pixels_ is only the display copy, which ShowFrame
  // overwrites with each frame shown.
  frames_[0] = AllocBytes(bytes);
  if (!frames_[0]) {
    FreeFrames();
    return Refuse(stream, "no memory for its frames");
  }
  std::memcpy(frames_[0], Pixels(), size_t(bytes));
  for (int32_t i = 1; i < count; ++i) {
    frames_[size_t(i)] = AllocBytes(bytes);
    if (!frames_[size_t(i)]) {
      FreeFrames();
      return Refuse(stream, "no memory for its frames");
    }
    if (!stream.ReadBytes(frames_[size_t(i)], static_cast<int32_t>(bytes))) {
      FreeFrames();
      return false;
    }
  }
  current_ = 0;
  ShowFrame(0);
  return true;
}

bool AnimatedTexture::Save(core::Stream& stream) {
  // Frame 0 is written from its own buffer, whichever frame is showing.
  const int32_t shown = current_;
  // SaveTexturePart writes pixels_ and the current duration, so frame 0 has to be showing while it
  // runs; the frame that was showing is put back at the end.
  if (frameCount_ > 0) ShowFrame(0);
  SaveTexturePart(stream);
  stream.WriteInt(0);
  stream.WriteInt(direction_);
  stream.WriteInt(timeLeft_);
  // An animation without frames is written with a count of 1, its texture part standing as frame
  // 0, because Load refuses a count below 1.
  stream.WriteInt(frameCount_ > 0 ? frameCount_ : 1);
  stream.WriteInt(mode_);
  for (int32_t i = 1; i < frameCount_; ++i) stream.WriteInt(durations_[size_t(i)]);
  for (int32_t i = 1; i < frameCount_; ++i) stream.WriteBytes(frames_[size_t(i)], Width() * Height());
  if (frameCount_ > 0) ShowFrame(shown);
  return !stream.Failed();
}

void AnimatedTexture::SetFrames(const std::vector<std::vector<uint8_t>>& frames,
                                const std::vector<int32_t>& durations, int32_t mode) {
  FreeFrames();
  const size_t bytes = size_t(Width()) * size_t(Height());
  frameCount_ = static_cast<int32_t>(frames.size());
  mode_ = mode;
  direction_ = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    uint8_t* f = AllocBytes(int64_t(bytes));
    std::memset(f, 0, bytes);
    // A frame shorter than the picture keeps zeros in its remaining texels and a longer one is cut
    // off. The size must have been set before this call, since the buffers are made from it.
    std::memcpy(f, frames[i].data(), frames[i].size() < bytes ? frames[i].size() : bytes);
    frames_.push_back(f);
    durations_.push_back(i < durations.size() ? durations[i] : kDefaultFrameDuration);
  }
  // ShowFrame does nothing without a pixel buffer, so one is made before frame 0 is shown.
  if (!Pixels() && bytes > 0) AdoptPixels(AllocBytes(int64_t(bytes)));
  current_ = 0;
  if (frameCount_ > 0) {
    ShowFrame(0);
    timeLeft_ = durations_[0];
  }
}

// Copies the frame into the texture part (pixels and duration).
void AnimatedTexture::ShowFrame(int32_t frame) {
  if (frame < 0 || frame >= frameCount_ || !frames_[size_t(frame)] || !pixels_) return;
  std::memcpy(pixels_, frames_[size_t(frame)], size_t(Width()) * size_t(Height()));
  // GetFrameDuration thus reports the time of the frame that is showing. Neither the time left nor
  // the card is touched here; callers see to both.
  Texture::SetFrameDuration(durations_[size_t(frame)]);
  current_ = frame;
}

void AnimatedTexture::SetFrame(int32_t frame) {
  if (frame < 0 || frame >= frameCount_) return;
  ShowFrame(frame);
  RedownloadTexture(CardRecord(), Pixels());
}

int32_t AnimatedTexture::GetFrameDurationAt(int32_t frame) const {
  if (frame < 0 || frame >= frameCount_) return 0;
  return durations_[size_t(frame)];
}

void AnimatedTexture::PrepareForCard() {
  if (ScaleU() != 1.0f || ScaleV() != 1.0f) return;
  int sx = 1, sy = 1;
  ComputeCardReduction(this, &sx, &sy);
  if (sx != 1 || sy != 1) {
    // The count comes from the old sides, which change only once the buffers are done. The frames
    // and pixels_ have to shrink by the same factors because ShowFrame copies width x height bytes
    // from one to the other.
    const int32_t bytes = (Width() / sx) * (Height() / sy);
    for (uint8_t*& f : frames_) DownsampleTexels(this, &f, sx, sy, bytes);
    DownsampleTexels(this, &pixels_, sx, sy, bytes);
    width_ /= sx;
    height_ /= sy;
    for (int s = sx; s > 1; s >>= 1) --log2Width_;
    for (int s = sy; s > 1; s >>= 1) --log2Height_;
  }
  ShowFrame(0);
}

void AnimatedTexture::Update(int32_t elapsed) {
  if (frameCount_ <= 0) return;
  const int32_t before = current_;
  if (Name() && strcasecmp(Name(), kHeldTextureName) == 0 &&
      (gVariableReader ? gVariableReader(kHeldTextureVariable) : 0) == 0) {
    if (current_ == 4) return;
    if (frameCount_ > 4) ShowFrame(4);
  }
  // Durations of 0 or less would never end the stepping: each frame then
  // lasts at least 1 ms, and one update takes at most a bounded number of
  // steps (a far-behind clock catches up over a few frames).
  // The time left is worked in 64 bits: a stored one may be any 32-bit
  // value, and taking a frame's time from it must not wrap.
  constexpr int kMaxStepsPerUpdate = 4096;
  int steps = 0;
  // With 20 ms left, 50 ms frames and 130 ms elapsed, left starts at -110 and goes to -60, -10 and
  // 40. The animation moves three frames on with 40 ms remaining, and only the last frame is
  // copied and downloaded.
  int64_t left = int64_t(timeLeft_) - elapsed;
  int32_t frame = current_;
  while (left <= 0 && steps < kMaxStepsPerUpdate) {
    ++steps;
    if (direction_ == 0) {
      if (frame + 1 < frameCount_) {
        ++frame;
      } else if (mode_ == kPingPong) {
        direction_ = 1;
      } else {
        frame = 0;
      }
    } else {
      if (frame > 0) {
        --frame;
      } else if (mode_ == kPingPong) {
        direction_ = 0;
      } else {
        frame = frameCount_ - 1;
      }
    }
    const int32_t d = durations_[size_t(frame)];
    left += d > 0 ? d : 1;
  }
  // If the step limit was reached with time still owing, the rest is dropped and 1 ms is stored,
  // so the stored value is positive after each pass through here.
  timeLeft_ = static_cast<int32_t>(std::clamp<int64_t>(left, 1, INT32_MAX));
  // The second test covers the held texture: ShowFrame(4) has already changed current_, so with no
  // further step frame equals current_ although the card still has the earlier picture.
  if (frame != current_ || frame != before) {
    ShowFrame(frame);
    RedownloadTexture(CardRecord(), Pixels());
  }
}

void UpdateAnimatedTextures(int32_t elapsed) {
  core::ObjectList* list = core::DefaultObjectList(core::kListAnimTextures);
  if (!list) return;
  try {
    list->Lock();
    core::NamedNode* node = list->FirstMember();
    while (node) {
      core::NamedNode* successor = list->MemberAfter(node);
      // The list is unlocked while a texture updates, so the loader thread can attach new objects
      // during the texel copy and the download.
      list->Unlock();
      if (core::ClassRegistry::IsKindOf(node, kAnimatedTextureClassId)) {
        static_cast<AnimatedTexture*>(node)->Update(elapsed);
      }
      list->Lock();
      if (successor && successor->List() != list) break;
      node = successor;
    }
    list->Unlock();
  } catch (const std::exception& e) {
    core::Log(core::Channel::kRender, core::Level::kError, "Animated textures: %s", e.what());
  } catch (...) {
    core::Log(core::Channel::kRender, core::Level::kError, "Animated textures: a fault ended the pass");
  }
}

// ---------------------------------------------------------------- finding and loading

namespace {

Texture* FindInTextureLists(const char* name) {
  for (int32_t list : {core::kListTextures, core::kListAnimTextures}) {
    core::ObjectList* l = core::DefaultObjectList(list);
    if (!l) continue;
    core::ObjectListLock hold(l);
    core::NamedNode* n = l->FindByName(name);
    // The lists hold named nodes in general, so the class is checked before the cast. The plain
    // list is searched first and wins when both hold the same name.
    if (n && core::ClassRegistry::IsKindOf(n, kTextureClassId)) return static_cast<Texture*>(n);
  }
  return nullptr;
}

// Span textures hold no card pixels until they are first drawn, when the
// frame expands, caches and downloads them; a block given now would hold no
// texels and keep them from ever being expanded.
void ReadyForCard(Texture* t) {
  t->PrepareForCard();
  if (core::ClassRegistry::IsKindOf(t, kSparseTextureClassId)) return;
  if (core::IsLoaderThread()) {
    QueueTextureDownload(t);
  } else {
    DownloadTexture(t);
  }
}

// Reads one texture object from a member of the texture source.
Texture* ReadTextureMember(core::FileSource* source, const char* file) {
  core::Stream* stream = source->OpenStream(file);
  if (!stream) return nullptr;
  core::NamedNode* node = nullptr;
  if (!stream->Failed()) stream->ReadNamedObjectOfKind(&Texture::kClassInfo, &node);
  // The state is taken before the stream is closed. An object that came out of a stream that then
  // failed may be incomplete, so it is deleted and the caller sees a null.
  const bool failed = stream->Failed();
  source->CloseStream(stream);
  if (node && failed) {
    delete node;
    return nullptr;
  }
  return static_cast<Texture*>(node);
}

}  // namespace

Texture* FindOrLoadTexture(const char* name) {
  core::TraceScope scope("FindOrLoadTexture");
  if (!name || !name[0]) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(TextureLock());
  core::FileSource* source = core::GetDataSource(core::kSourceTextures);
  if (TextureIndex* index = GetTextureIndex()) {
    const char* file = nullptr;
    // Find answers in two ways: a texture already loaded, or the file to load it from. Neither
    // means the name is unknown, and with an index present the object lists are not searched as a
    // fallback.
    if (Texture* t = index->Find(name, &file)) return t;
    if (!file) {
      Warn("Texture %s is not in the texture index", name);
      return nullptr;
    }
    if (!source || !core::IsSafeRelativeName(file, core::kMaxLoadNameLength) || !source->Exists(file)) {
      core::Log(core::Channel::kRender, core::Level::kWarn, "Texture %s: its file %s cannot be opened", name, file);
      return nullptr;
    }
    const std::string fileName = file;  // the index entry stays, but copy before loading
    Texture* t = ReadTextureMember(source, fileName.c_str());
    if (!t) {
      core::Log(core::Channel::kRender, core::Level::kWarn, "Texture %s: %s holds no texture", name, fileName.c_str());
      return nullptr;
    }
    index->SetTexture(name, t);
    ReadyForCard(t);
    return t;
  }
  if (Texture* t = FindInTextureLists(name)) return t;
  char fileName[core::kLoadFileNameSize];
  if (source && core::MakeLoadFileName(kTexturePathPattern, name, fileName, sizeof fileName) &&
      source->Exists(fileName)) {
    core::Stream* stream = source->OpenStream(fileName);
    if (stream) {
      // The file may hold several objects and the wanted one need not be the first, so all are
      // read and the lists are searched again afterwards. A null object ends the loop even if the
      // stream reports neither failure nor its end.
      while (!stream->Failed() && !stream->AtEnd()) {
        core::NamedNode* node = nullptr;
        stream->ReadNamedObject(&node);
        if (!node) break;
      }
      source->CloseStream(stream);
    }
    if (Texture* t = FindInTextureLists(name)) {
      ReadyForCard(t);
      return t;
    }
  }
  Warn("Texture %s was not found", name);
  return nullptr;
}

namespace {
Texture* gSolid[kSolidColorCount] = {};
}

void ResetSolidColorTextures() {
  for (auto& t : gSolid) t = nullptr;
}

Texture* GetSolidColorTexture(int index) {
  // Only the low byte is used, so 261 gives colour 5, while -1 becomes 255 and is turned away by
  // the next test.
  const int i = static_cast<uint8_t>(index);
  if (i >= kSolidColorCount) return nullptr;
  if (gSolid[i]) return gSolid[i];
  auto* t = new Texture;
  // Log2 sides of 4 make a 16 x 16 picture, which is the 256 bytes allocated and filled below.
  t->SetSize(4, 4);
  uint8_t* p = AllocBytes(256);
  if (!p) {
    delete t;
    return nullptr;
  }
  std::memset(p, i, 256);
  t->AdoptPixels(p);
  // gSolid keeps a bare pointer that Release would not clear. The large count keeps the users'
  // ordinary adds and releases from ever bringing it down to a delete.
  t->SetRefCount(1000000000);
  char name[16];
  std::snprintf(name, sizeof name, kSolidColorNamePattern, i);
  t->SetName(name);
  t->AttachToList(core::DefaultObjectList(core::kListTextures));
  // Put on the card as loaded textures are, so a polygon that carries one
  // shows its own colour rather than the missing-texture colour.
  ReadyForCard(t);
  gSolid[i] = t;
  return t;
}

Texture* FindSolidColorTexture(uint8_t r, uint8_t g, uint8_t b) {
  const Palette* palette = GamePalette();
  // Without a game palette the answer is the solid texture of index 0, not a null.
  const int best = palette ? palette->FindNearest(r, g, b, true) : 0;
  return GetSolidColorTexture(best);
}

void InstallTextureServices() {
  // The current services are read, three of them replaced and the whole set written back, so the
  // entries that others installed are kept.
  world::WorldServices services = world::GetWorldServices();
  services.findOrLoadTexture = [](const char* name) -> core::NamedNode* { return FindOrLoadTexture(name); };
  services.addTextureRef = [](core::NamedNode* t) {
    if (core::ClassRegistry::IsKindOf(t, kTextureClassId)) static_cast<Texture*>(t)->AddRef();
  };
  services.releaseTextureRef = [](core::NamedNode* t) {
    // A node of another class is ignored, which keeps the cast valid. This may delete the texture,
    // and the result that would say so is not passed on, so a caller must treat its pointer as
    // gone.
    if (core::ClassRegistry::IsKindOf(t, kTextureClassId)) static_cast<Texture*>(t)->Release();
  };
  world::SetWorldServices(services);
}

}  // namespace render
