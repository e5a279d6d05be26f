// Textures: named, reference-counted 8-bit palettised pictures that polygons
// carry. The plain Texture; the SparseTexture, one span of texels per row over
// a fill colour; the GenTexture, a sprite picture whose spans are decoded from
// its compressed sprite set when drawn and kept in a byte-budgeted cache; and
// the AnimatedTexture, frames with durations advanced once per client frame.
// Also finding and loading textures by name, and the solid-colour textures.
// Textures are used on the main thread; lists 20 and 13 are locked because the
// loader thread attaches objects it reads.
//
// File formats (one framed object per stream file, integers int32):
//   Texture          name; log2 width, log2 height, width, height; frame
//                    duration (ms); fill colour index; width x height texels
//                    row by row; from stream version 92 on: scalable flag.
//   SparseTexture    name; log2 width, log2 height, width, height; top, right,
//                    bottom, left extents; span texel count N; frame
//                    duration; fill colour; per row: start, trailing count,
//                    offset; N span texel bytes. (Scalable stays 1.)
//   AnimatedTexture  the Texture fields (frame 0); start frame (ignored);
//                    direction; time left (ms); frame count F; mode; F - 1
//                    durations of frames 1..F-1; F - 1 blocks of texels.
// Sides must be powers of two that agree with their log2 values, at most
// kMaxTextureSide; counts and offsets must fit what the file holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/named_node.h"
#include "core/object_list.h"
#include "render/texture_memory.h"

namespace render {

class CompressedSpriteSet;
struct TextureCacheEntry;
struct TextureLruEntry;

inline constexpr int32_t kTextureClassId = 53;
inline constexpr int32_t kAnimatedTextureClassId = 52;
inline constexpr int32_t kSparseTextureClassId = 130;
inline constexpr int32_t kGenTextureClassId = 131;

inline constexpr int32_t kMaxTextureLog2 = 12;
inline constexpr int32_t kMaxTextureSide = 1 << kMaxTextureLog2;
inline constexpr int32_t kMaxAnimationFrames = 1024;
inline constexpr int32_t kDefaultFrameDuration = 50;
inline constexpr int kSolidColorCount = 96;
// Bytes of decoded sprite spans the generated-texture cache keeps.
inline constexpr int32_t kGeneratedTextureBudget = 1 << 21;
// An animated texture of this name holds at frame 4 while the game variable
// below reads 0 (a lamp that lights when its switch is thrown).
inline constexpr const char* kHeldTextureName = "lamp_anim";
inline constexpr const char* kHeldTextureVariable = "lamp_switch";
// Where a texture is found without an index: the object file of its name.
inline constexpr const char* kTexturePathPattern = "%s.tex";
inline constexpr const char* kSolidColorNamePattern = "solid%02d";

class Texture : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  Texture();
  // Frees the pixels and the card block.
  ~Texture() override;

  // Refuses a malformed record (the stream is failed and logged).
  bool Load(core::Stream& stream) override;
  // The whole record as Load reads it (the sample tools write textures).
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override;
  // The main thread's half of a load made on the loader thread: the texture
  // goes on the card here (the card is the main thread's).
  void OnLoaded() override;

  // Reduces the texture once for the card (only while it is unscaled).
  virtual void PrepareForCard();
  virtual void AddRef();
  // The last release forgets the name in the texture index and deletes the
  // texture; true when it was deleted.
  virtual bool Release();
  virtual void SetFillColor(int32_t index);
  virtual void SetFrameDuration(int32_t ms);
  // The texel at (x, y); 0 outside the picture.
  virtual int GetTexel(int x, int y);
  virtual int32_t GetFrameDuration() const { return frameDuration_; }

  int32_t FillColor() const { return fillColor_; }
  uint32_t FillWord() const { return fillWord_; }
  int32_t RefCount() const { return refCount_; }
  void SetRefCount(int32_t count) { refCount_ = count; }
  int32_t Scalable() const { return scalable_; }
  void SetScalable(int32_t scalable) { scalable_ = scalable; }
  int32_t Log2Width() const { return log2Width_; }
  int32_t Log2Height() const { return log2Height_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Sides from log2 values (0..kMaxTextureLog2); the pixels are not touched.
  void SetSize(int32_t log2Width, int32_t log2Height);
  float ScaleU() const { return scaleU_; }
  float ScaleV() const { return scaleV_; }
  CardTextureRecord* CardRecord() const { return card_; }
  const uint8_t* Pixels() const { return pixels_; }
  uint8_t* MutablePixels() { return pixels_; }
  // Takes an arena buffer of width x height bytes (the old one is freed).
  void AdoptPixels(uint8_t* pixels);

 protected:
  // The shared part of the plain and animated records after the name.
  bool LoadTexturePart(core::Stream& stream);
  bool SaveTexturePart(core::Stream& stream);
  // log2 sides and sides, checked against each other and kMaxTextureLog2.
  bool ReadSize(core::Stream& stream);
  bool SaveSize(core::Stream& stream);
  // Fails the stream with a log line naming the texture; returns false.
  bool Refuse(core::Stream& stream, const char* why);

 private:
  friend int DownloadTexture(Texture*);
  friend void EvictTextureFromCard(Texture*);
  friend void ComputeCardReduction(Texture*, int*, int*);
  friend void DownsampleTexels(Texture*, uint8_t**, int, int, int32_t);
  friend void ExpandTextureForCard(SparseTexture*);
  friend void RestoreTextureScale(SparseTexture*);
  friend class AnimatedTexture;

  int32_t fillColor_ = -1;
  uint32_t fillWord_ = 0xFFFFFFFFu;
  int32_t frameDuration_ = kDefaultFrameDuration;
  int32_t refCount_ = 0;
  int32_t scalable_ = 1;
  int32_t log2Width_ = 0;
  int32_t log2Height_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  CardTextureRecord* card_ = nullptr;
  float scaleU_ = 1.0f;
  float scaleV_ = 1.0f;
  uint8_t* pixels_ = nullptr;
  bool pendingDownload_ = false;  // queued for OnLoaded on the main thread

  friend void QueueTextureDownload(Texture*);
};

// One row of a span texture: the span covers columns start..width-trailing-1;
// start + trailing >= width is an empty row.
struct RowSpan {
  int32_t start = 0;
  int32_t trailing = 0;
  int32_t offset = 0;
};

class SparseTexture : public Texture {
 public:
  DECLARE_PERSISTENT_CLASS();
  SparseTexture() = default;
  // Frees the row spans, leaves the card-pixel cache, frees the span texels.
  ~SparseTexture() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int GetTexel(int x, int y) override;
  // Nothing: span textures are reduced when their card pixels are built.
  void PrepareForCard() override;

  // Used by the sprite frame decoder. Row setters ignore rows outside the
  // height; AllocateRowSpans makes height empty rows.
  void AllocateRowSpans();
  void SetSpanTexelCount(int32_t count) { spanTexelCount_ = count; }
  void SetRowStart(int row, int32_t v);
  void SetRowTrailing(int row, int32_t v);
  void SetRowOffset(int row, int32_t v);
  // Takes an arena buffer of SpanTexelCount bytes (the old one is freed).
  void AdoptSpanTexels(uint8_t* texels);
  void FreeSpans();

  int32_t SpanTexelCount() const { return spanTexelCount_; }
  const RowSpan* Rows() const { return rows_.empty() ? nullptr : rows_.data(); }
  const uint8_t* SpanTexels() const { return spanTexels_; }
  bool HasSpans() const { return spanTexels_ != nullptr || (!rows_.empty() && spanTexelCount_ == 0); }
  // Extents of the visible picture from the centre, in texels.
  int32_t Top() const { return top_; }
  int32_t Left() const { return left_; }
  int32_t Bottom() const { return bottom_; }
  int32_t Right() const { return right_; }
  void SetExtents(int32_t top, int32_t right, int32_t bottom, int32_t left);
  TextureLruEntry* LruEntry() const { return lru_; }
  void SetLruEntry(TextureLruEntry* entry) { lru_ = entry; }

 protected:
  // The texel of the spans at a stored-size position (no generation).
  int SpanTexel(int x, int y) const;

 private:
  friend void ExpandTextureForCard(SparseTexture*);
  int32_t spanTexelCount_ = 0;
  std::vector<RowSpan> rows_;
  uint8_t* spanTexels_ = nullptr;
  int32_t top_ = 0, left_ = 0, bottom_ = 0, right_ = 0;
  TextureLruEntry* lru_ = nullptr;
};

// A picture of a compressed sprite set; never read from a file of its own.
class GenTexture : public SparseTexture {
 public:
  DECLARE_PERSISTENT_CLASS();
  GenTexture() = default;
  // Drops its generated-texture cache entry first.
  ~GenTexture() override;

  int GetTexel(int x, int y) override;
  void SetFillColor(int32_t index) override;
  void SetFrameDuration(int32_t ms) override;

  // Makes sure the picture's spans exist, evicting least recent pictures
  // while the cache would exceed its budget.
  void Generate();

  void SetPicture(CompressedSpriteSet* set, int32_t sequence, int32_t frame, int32_t view) {
    set_ = set;
    sequence_ = sequence;
    frame_ = frame;
    view_ = view;
  }
  CompressedSpriteSet* Set() const { return set_; }
  int32_t Sequence() const { return sequence_; }
  int32_t Frame() const { return frame_; }
  int32_t View() const { return view_; }
  int32_t SizeEstimate() const { return sizeEstimate_; }
  void SetSizeEstimate(int32_t bytes) { sizeEstimate_ = bytes; }
  TextureCacheEntry* CacheEntry() const { return cache_; }
  // Sets a field without reaching the set (the set's own loader uses these).
  void StoreFillColor(int32_t index) { Texture::SetFillColor(index); }
  void StoreFrameDuration(int32_t ms) { Texture::SetFrameDuration(ms); }

 private:
  friend struct TextureCacheAccess;
  int32_t sequence_ = 0, frame_ = 0, view_ = 0;
  int32_t sizeEstimate_ = 0;
  CompressedSpriteSet* set_ = nullptr;
  TextureCacheEntry* cache_ = nullptr;
};

class AnimatedTexture : public Texture {
 public:
  DECLARE_PERSISTENT_CLASS();
  AnimatedTexture() = default;
  ~AnimatedTexture() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override;
  // Reduces every frame for the card once, then shows frame 0 again.
  void PrepareForCard() override;

  // Advances by elapsed milliseconds; re-downloads only the frame it ends on.
  void Update(int32_t elapsed);
  // Shows that frame (ignored when out of range).
  void SetFrame(int32_t frame);
  int32_t GetFrameDurationAt(int32_t frame) const;
  int32_t FrameCount() const { return frameCount_; }
  int32_t CurrentFrame() const { return current_; }
  int32_t Mode() const { return mode_; }
  int32_t Direction() const { return direction_; }
  int32_t TimeLeft() const { return timeLeft_; }
  static constexpr int32_t kPingPong = 2;

  // Builds an animation in memory (tools and tests): frames of width x height
  // texels each, with their durations.
  void SetFrames(const std::vector<std::vector<uint8_t>>& frames, const std::vector<int32_t>& durations,
                 int32_t mode);

 private:
  void FreeFrames();
  void ShowFrame(int32_t frame);

  int32_t frameCount_ = 0;
  int32_t current_ = 0;
  int32_t mode_ = 0;
  int32_t direction_ = 0;
  std::vector<uint8_t*> frames_;
  std::vector<int32_t> durations_;
  int32_t timeLeft_ = 0;
};

// The generated-texture cache (most recent first).
int32_t GeneratedTextureTotal();
// Deletes every entry (shut-down).
void FlushTextureCache();

// Finds or loads a texture by name, prepared and on the card; null (logged)
// when it is found nowhere. Any thread: on the loader thread (a zone's
// polygons naming their textures) the download is handed to the main thread
// through the deferred-call queue. The texture lock serialises finding,
// loading and the index.
Texture* FindOrLoadTexture(const char* name);
// The solid texture of a colour index below 96, made on first use; null for
// 96 and above. Made textures are put on the card so they show their colour.
Texture* GetSolidColorTexture(int index);
// The solid texture of the nearest of entries 0..95 of the game palette.
Texture* FindSolidColorTexture(uint8_t r, uint8_t g, uint8_t b);
// Every animated texture of list 13 advances (the client frame).
void UpdateAnimatedTextures(int32_t elapsed);

// The held-texture game variable; unset, every variable reads 0 (a missing
// variable is made with the value 0).
using GameVariableReader = int32_t (*)(const char* name);
void SetGameVariableReader(GameVariableReader reader);

// The texture services of the world's polygons (find, add and release a
// reference) are installed into the world services.
void InstallTextureServices();
// Forgets the solid-colour textures (tests, shut-down; the textures
// themselves go with list 20).
void ResetSolidColorTextures();

}  // namespace render
