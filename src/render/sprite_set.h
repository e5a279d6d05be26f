// Sprite sets: the shared, named pictures of an animated sprite: sequences
// (one per action) of frames, each frame seen from one or more views, with a
// sound cue and a display time per frame. Two storage forms: the sequence
// table keeps every picture as a texture object of its file; the compressed
// set keeps all pictures in one size as Huffman-coded row spans, decoded into
// generated textures only when drawn. Sets are found by name and read on the
// loader thread; every query waits for the set's loaded flag first. List 18
// (locked) holds the sets.
//
// Sequence-table file (one framed object, class id 68):
//   name; from stream version 90 on: four attribute bytes (translucency
//   colour first); int32 S; per sequence: int32 F, int32 V, then per frame
//   V framed texture objects (view order) and an int32 sound cue.
// Compressed file (one framed object, class id 96):
//   from version 51 on: an int32, ignored; name; from version 90 on: four
//   attribute bytes; the code tree as a framed object; bytes log2 width,
//   log2 height, S; S bytes frames per sequence; S bytes views per
//   sequence; T pairs of int32 (sound cue, duration ms); P signed bytes of
//   top, then right, bottom and left extents; P fill-colour bytes; P bytes of
//   rows per picture; R bytes of row starts, R of trailing counts; P blocks,
//   unframed: int32 byte count, int32 symbol count, the coded bytes.
//   (T frames, P pictures, R rows, summed from the counts.)
// Code tree fields: int32 n (root node, nodes 0..n); n + 1 symbol bytes;
//   n + 1 leaf-flag bytes; n + 1 int32 pairs (child for 0, child for 1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/named_node.h"
#include "core/object_list.h"

namespace render {

class Texture;
class GenTexture;
class HuffmanTree;

inline constexpr int32_t kSpriteSetClassId = 67;
inline constexpr int32_t kSpriteSequenceTableClassId = 68;
inline constexpr int32_t kCompressedSpriteSetClassId = 96;
inline constexpr int32_t kHuffmanTreeClassId = 95;
inline constexpr int kHuffmanMaxNodes = 512;
// Both sprite-set sources name a set's file by this pattern.
inline constexpr const char* kSpriteSetFilePattern = "%s.spr";
// Largest picture side of a compressed set, as a log2.
inline constexpr int kMaxSpriteLog2 = 10;
// Sequence tables: most sequences and most pictures per sequence.
inline constexpr int32_t kMaxSpriteSequences = 4096;
inline constexpr int32_t kMaxSequencePictures = 1 << 16;

class SpriteSet : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  SpriteSet() = default;

  // Name and, from version 90 on, the attribute bytes.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override;

  virtual int32_t GetSequenceCount();
  virtual int32_t GetFrameCount(int32_t sequence);
  virtual int32_t GetViewCount(int32_t sequence);
  virtual int32_t GetSequenceDuration(int32_t sequence);
  virtual int32_t GetFrameHeight();
  virtual Texture* GetFrameImage(int32_t sequence, int32_t view, int32_t frame);
  virtual int32_t GetFrameSound(int32_t sequence, int32_t frame);
  virtual void AddRef();
  // Below 1 reference the set is deleted when loaded, or discarded through
  // the loader while its load is pending; returns 1 then.
  virtual int Release();
  // The set's file name, made from the sprite-set pattern and its name
  // (empty when the name cannot be a file name).
  void GetFileName(char* out, int32_t size) const;

  int32_t RefCount() const { return refCount_; }
  uint8_t TranslucencyColor() const { return attributes_[0]; }
  const uint8_t* Attributes() const { return attributes_; }
  void SetAttributes(const uint8_t attributes[4]);

 private:
  int32_t refCount_ = 0;
  uint8_t attributes_[4] = {255, 0, 0, 10};
};

class SpriteSequenceTable : public SpriteSet {
 public:
  DECLARE_PERSISTENT_CLASS();
  SpriteSequenceTable();
  // Deletes its own list with the pictures.
  ~SpriteSequenceTable() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  int32_t GetSequenceCount() override;
  int32_t GetFrameCount(int32_t sequence) override;
  int32_t GetViewCount(int32_t sequence) override;
  int32_t GetSequenceDuration(int32_t sequence) override;
  int32_t GetFrameHeight() override;
  Texture* GetFrameImage(int32_t sequence, int32_t view, int32_t frame) override;
  int32_t GetFrameSound(int32_t sequence, int32_t frame) override;

  struct Sequence {
    std::vector<Texture*> pictures;  // [frame + view x frames]; null where never read
    std::vector<int32_t> cues;
    int32_t frames = 0;
    int32_t views = 0;
  };
  // Builds a table in memory (the sample tools); the pictures join its list.
  void AddSequence(int32_t frames, int32_t views, const std::vector<Texture*>& pictures,
                   const std::vector<int32_t>& cues);
  core::ObjectList* Pictures() { return pictures_.get(); }

 private:
  void Clear();
  const Sequence* SequenceAt(int32_t s) const;

  std::vector<Sequence> sequences_;
  std::unique_ptr<core::ObjectList> pictures_;
};

class HuffmanTree : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  HuffmanTree() = default;

  // Refuses a root outside 0..511, a child outside the tree, a branch that
  // loops back on itself, and a branch node without a way to a leaf.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // `count` symbols from the coded bytes (bits least significant first) into
  // out, or into a new arena buffer when out is null. Null when no buffer
  // could be had or the bytes end before the symbols do (a new buffer is
  // freed then).
  uint8_t* Decode(const uint8_t* bytes, int32_t byteCount, int32_t count, uint8_t* out) const;
  // Whether `count` symbols decode from the bytes without running out.
  bool Fits(const uint8_t* bytes, int32_t byteCount, int32_t count) const;

  // Builds a tree in memory (tools, tests); Validate checks it as Load does.
  void SetNodes(int32_t root, const std::vector<uint8_t>& symbols, const std::vector<uint8_t>& leaves,
                const std::vector<int32_t>& zeros, const std::vector<int32_t>& ones);
  bool Validate() const;
  int32_t Root() const { return root_; }
  bool IsLeaf(int32_t node) const { return leaf_[node] == 1; }
  uint8_t Symbol(int32_t node) const { return symbol_[node]; }
  int32_t Child(int32_t node, int bit) const { return bit ? one_[node] : zero_[node]; }

 private:
  int32_t root_ = 0;
  uint8_t symbol_[kHuffmanMaxNodes] = {};
  uint8_t leaf_[kHuffmanMaxNodes] = {1};
  int32_t zero_[kHuffmanMaxNodes] = {};
  int32_t one_[kHuffmanMaxNodes] = {};
};

class HuffmanBlock : public core::PersistentObject {
 public:
  // Byte count, symbol count, the bytes; the tree is cleared (the set gives
  // its own).
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  // The decoded bytes (into out, or a new arena buffer); null without a tree.
  uint8_t* Decode(uint8_t* out) const;

  void SetTree(const HuffmanTree* tree) { tree_ = tree; }
  void SetBytes(std::vector<uint8_t> bytes, int32_t symbols) {
    bytes_ = std::move(bytes);
    symbolCount_ = symbols;
  }
  int32_t ByteCount() const { return static_cast<int32_t>(bytes_.size()); }
  int32_t SymbolCount() const { return symbolCount_; }
  const uint8_t* Bytes() const { return bytes_.data(); }

 private:
  const HuffmanTree* tree_ = nullptr;
  std::vector<uint8_t> bytes_;
  int32_t symbolCount_ = 0;
};

class CompressedSpriteSet : public SpriteSet {
 public:
  DECLARE_PERSISTENT_CLASS();
  CompressedSpriteSet();
  // Waits for a pending load first, then deletes the pictures.
  ~CompressedSpriteSet() override;

  // A set whose counts, extents, rows or blocks disagree with its picture
  // layout is refused; the arrays read so far stay and every query answers
  // from what was read.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  int32_t GetSequenceCount() override;
  int32_t GetFrameCount(int32_t sequence) override;
  int32_t GetViewCount(int32_t sequence) override;
  int32_t GetSequenceDuration(int32_t sequence) override;
  int32_t GetFrameHeight() override;
  Texture* GetFrameImage(int32_t sequence, int32_t view, int32_t frame) override;
  int32_t GetFrameSound(int32_t sequence, int32_t frame) override;

  // Fills the picture's rows and span texels; returns the span texels (null
  // for numbers outside the set).
  uint8_t* DecodeFrame(GenTexture* texture, int32_t sequence, int32_t frame, int32_t view);
  // Stores without checking beyond the array bounds (ignored outside them).
  void SetFrameDuration(int32_t sequence, int32_t frame, int32_t ms);
  void SetPictureFill(int32_t sequence, int32_t frame, int32_t view, int32_t colour);

  // The whole content, for tools and tests that build a set in memory.
  struct Picture {
    int8_t top = 0, right = 0, bottom = 0, left = 0;
    uint8_t fill = 0;
    std::vector<uint8_t> rowStarts, rowTrailing;  // top + bottom rows
    std::vector<uint8_t> codedBytes;
    int32_t symbols = 0;
  };
  struct Content {
    uint8_t log2Width = 0, log2Height = 0;
    std::vector<uint8_t> framesPerSequence, viewsPerSequence;
    std::vector<int32_t> cues, durations;  // per frame
    std::vector<Picture> pictures;
  };
  // Replaces the content with a copy of the tree and the given arrays (the
  // same checks as Load); false when they break the layout.
  bool SetContent(const HuffmanTree& tree, const Content& content);

  int32_t TotalFrames() const { return static_cast<int32_t>(cues_.size()); }
  int32_t TotalPictures() const { return static_cast<int32_t>(pictures_.size()); }
  const HuffmanTree* Tree() const { return tree_.get(); }
  int32_t Log2Width() const { return log2Width_; }
  int32_t Log2Height() const { return log2Height_; }

 private:
  void Clear();
  // The checks of the picture layout, then the pictures are made.
  bool Finish(core::Stream* stream);
  void Number(int32_t* frames, int32_t* pictures);
  bool Refuse(core::Stream* stream, const char* why);
  // Set-wide numbers; -1 outside the set.
  int32_t FrameNumber(int32_t sequence, int32_t frame) const;
  int32_t PictureNumber(int32_t frameNumber, int32_t view) const;

  std::unique_ptr<HuffmanTree> tree_;
  uint8_t log2Width_ = 0, log2Height_ = 0;
  std::vector<uint8_t> framesPerSequence_, viewsPerSequence_;
  std::vector<int32_t> firstFrame_, firstPicture_, firstRow_;
  std::vector<uint8_t> rowsPerPicture_;
  std::vector<int32_t> cues_, durations_;
  std::vector<int8_t> top_, right_, bottom_, left_;
  std::vector<uint8_t> fills_;
  std::vector<uint8_t> rowStarts_, rowTrailing_;
  std::vector<HuffmanBlock> blocks_;
  std::vector<std::unique_ptr<GenTexture>> pictures_;
};

// The set of that name: found in list 18, or made and queued for the loader
// (waiting for it unless background loading is on or this is the loader
// thread). With onlyLoaded 1, a set that is missing or still loading gives
// null. Names that cannot be file names, and names found in neither source,
// give null; those misses are logged at a bounded rate.
SpriteSet* FindOrLoadSpriteSet(const char* name, int onlyLoaded);

// The two sprite-set sources of the loader (run at start-up; also made
// before main).
void RegisterSpriteSetSources();
// The count of misses logged so far and the limiter's reset (tests).
int32_t SpriteSetMissCount();
void ResetSpriteSetMissLog();

}  // namespace render
