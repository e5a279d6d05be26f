// Sprite sets of both storage forms, the Huffman code tree and blocks, and
// finding or loading a set by name through the loader.
#include "render/sprite_set.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/data_sources.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "render/texture.h"

namespace render {

// Answers which picture, sound cue and duration belong to a sequence, view and frame of a sprite
// set. FindOrLoadSpriteSet lists an empty set of the right storage form and queues it for loading;
// the queries call WaitUntilLoaded before they look anything up. The sequence table holds finished
// textures, while the compressed form holds Huffman-coded texel runs and hands out generated
// textures that DecodeFrame fills. Load and SetContent both end in Finish, whose checks
// DecodeFrame relies on for its indexing. Blocks borrow the set's code tree, so the tree must
// outlive them.
IMPLEMENT_PERSISTENT_CLASS(SpriteSet, core::NamedNode, kSpriteSetClassId);
IMPLEMENT_PERSISTENT_CLASS(SpriteSequenceTable, SpriteSet, kSpriteSequenceTableClassId);
IMPLEMENT_PERSISTENT_CLASS(CompressedSpriteSet, SpriteSet, kCompressedSpriteSetClassId);
IMPLEMENT_PERSISTENT_CLASS(HuffmanTree, core::PersistentObject, kHuffmanTreeClassId);

namespace {

const char* SetLabel(const core::NamedNode* n) { return n && n->Name() ? n->Name() : "(unnamed)"; }

// Lets a count from the file be checked before memory is allocated for it. A negative hint means
// the stream cannot tell what is left, and the count is then accepted.
bool Holds(core::Stream& s, int64_t n) {
  const int64_t left = s.BytesLeftHint();
  return left < 0 || n <= left;
}

// A negative or too large n fails the stream before the vector grows. Zero succeeds and leaves the
// vector empty.
bool ReadBytesInto(core::Stream& s, std::vector<uint8_t>* out, int64_t n) {
  if (n < 0 || !Holds(s, n)) {
    s.SetFailed();
    return false;
  }
  out->assign(size_t(n), 0);
  return n == 0 || s.ReadBytes(out->data(), static_cast<int32_t>(n));
}

// A sequence's length in ms: the frame durations come from the file as any
// int, so their sum is kept within the int range rather than wrapped.
int32_t SaturatedDuration(int64_t total) {
  if (total > INT32_MAX) return INT32_MAX;
  if (total < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(total);
}

}  // namespace

// ---------------------------------------------------------------- SpriteSet

core::ObjectList* SpriteSet::DefaultList() { return core::DefaultObjectList(core::kListSpriteSets); }

void SpriteSet::SetAttributes(const uint8_t attributes[4]) { std::memcpy(attributes_, attributes, 4); }

bool SpriteSet::Load(core::Stream& stream) {
  if (!NamedNode::Load(stream)) return false;
  // Streams before version 90 have no attributes, and the current ones are kept.
  if (stream.Version() >= 90) {
    for (uint8_t& a : attributes_) stream.ReadByte(&a);
  }
  return !stream.Failed();
}

bool SpriteSet::Save(core::Stream& stream) {
  NamedNode::Save(stream);
  for (uint8_t a : attributes_) stream.WriteByte(a);
  return !stream.Failed();
}

// The base class answers for a set without content: one sequence with one frame and one view, 1000
// ms long, no picture and no sound.
int32_t SpriteSet::GetSequenceCount() {
  WaitUntilLoaded();
  return 1;
}
int32_t SpriteSet::GetFrameCount(int32_t) {
  WaitUntilLoaded();
  return 1;
}
int32_t SpriteSet::GetViewCount(int32_t) {
  WaitUntilLoaded();
  return 1;
}
int32_t SpriteSet::GetSequenceDuration(int32_t) {
  WaitUntilLoaded();
  return 1000;
}
int32_t SpriteSet::GetFrameHeight() {
  WaitUntilLoaded();
  return 1;
}
Texture* SpriteSet::GetFrameImage(int32_t, int32_t, int32_t) {
  WaitUntilLoaded();
  return nullptr;
}
int32_t SpriteSet::GetFrameSound(int32_t, int32_t) {
  WaitUntilLoaded();
  return -1;
}

void SpriteSet::AddRef() { ++refCount_; }

// Returns 1 when the last reference has gone and the set must not be touched again. A set not yet
// loaded goes to DiscardLoadable instead of being deleted here, as its load may still be pending.
int SpriteSet::Release() {
  --refCount_;
  if (refCount_ >= 1) return 0;
  if (IsLoaded()) {
    delete this;
  } else {
    core::DiscardLoadable(this);
  }
  return 1;
}

// A failure leaves an empty string in the buffer, so the caller can read it either way.
void SpriteSet::GetFileName(char* out, int32_t size) const {
  if (!out || size <= 0) return;
  if (!core::MakeLoadFileName(kSpriteSetFilePattern, Name(), out, size_t(size))) out[0] = 0;
}

// ---------------------------------------------------------------- SpriteSequenceTable

SpriteSequenceTable::SpriteSequenceTable() : pictures_(std::make_unique<core::ObjectList>()) {}

// The sequences hold bare pointers to pictures kept in the list, so they go first; Clear uses the
// same order.
SpriteSequenceTable::~SpriteSequenceTable() {
  sequences_.clear();
  pictures_.reset();
}

void SpriteSequenceTable::Clear() {
  sequences_.clear();
  pictures_->DeleteAll();
}

const SpriteSequenceTable::Sequence* SpriteSequenceTable::SequenceAt(int32_t s) const {
  if (s < 0 || size_t(s) >= sequences_.size()) return nullptr;
  return &sequences_[size_t(s)];
}

bool SpriteSequenceTable::Load(core::Stream& stream) {
  Clear();
  if (!SpriteSet::Load(stream)) return false;
  int32_t count = 0;
  if (!stream.ReadInt(&count)) return false;
  // A set without sequences is accepted with a warning; its lookups then find nothing.
  if (count <= 0) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "Sprite set %s has no sequences", SetLabel(this));
    return true;
  }
  // Every sequence takes at least its two counts.
  if (count > kMaxSpriteSequences || !Holds(stream, int64_t(count) * 8)) {
    core::Log(core::Channel::kRender, core::Level::kError, "Sprite set %s: %d sequences do not fit its file",
              SetLabel(this), count);
    stream.SetFailed();
    return false;
  }
  sequences_.reserve(size_t(count));
  for (int32_t s = 0; s < count; ++s) {
    int32_t frames = 0, views = 0;
    stream.ReadInt(&frames);
    stream.ReadInt(&views);
    if (stream.Failed()) return false;
    // Each picture is at least a framed object's number and class id.
    const int64_t pictures = int64_t(frames) * views;
    if (frames < 0 || views < 0 || pictures > kMaxSequencePictures ||
        !Holds(stream, pictures * 8 + int64_t(frames) * 4)) {
      core::Log(core::Channel::kRender, core::Level::kError, "Sprite set %s: sequence %d of %d x %d pictures refused",
                SetLabel(this), s, frames, views);
      stream.SetFailed();
      return false;
    }
    // The counts describe what the arrays can hold; pictures not read stay null.
    Sequence& q = sequences_.emplace_back();
    q.frames = frames;
    q.views = views;
    q.pictures.assign(size_t(pictures), nullptr);
    q.cues.assign(size_t(frames), -1);
    // The file runs frame by frame with all views of a frame together, then its cue; memory runs
    // view by view. With 3 frames, frame 2 of view 1 goes to index 2 + 1 * 3 = 5.
    for (int32_t i = 0; i < frames; ++i) {
      for (int32_t j = 0; j < views; ++j) {
        core::NamedNode* node = nullptr;
        stream.ReadNamedObjectOfKind(&Texture::kClassInfo, &node);
        if (!node) {
          stream.SetFailed();
          return false;
        }
        // The picture joins the list before the failure check, so it has a holder even when the
        // load stops here.
        node->AttachToList(pictures_.get());
        if (stream.Failed()) return false;
        q.pictures[size_t(i) + size_t(j) * size_t(frames)] = static_cast<Texture*>(node);
      }
      if (!stream.ReadInt(&q.cues[size_t(i)])) return false;
    }
  }
  return !stream.Failed();
}

bool SpriteSequenceTable::Save(core::Stream& stream) {
  SpriteSet::Save(stream);
  stream.WriteInt(static_cast<int32_t>(sequences_.size()));
  for (const Sequence& q : sequences_) {
    stream.WriteInt(q.frames);
    stream.WriteInt(q.views);
    for (int32_t i = 0; i < q.frames; ++i) {
      for (int32_t j = 0; j < q.views; ++j) stream.WriteObject(q.pictures[size_t(i) + size_t(j) * size_t(q.frames)]);
      stream.WriteInt(q.cues[size_t(i)]);
    }
  }
  return !stream.Failed();
}

// Pictures are expected view by view, at frame + view * frames. Missing ones stay null and missing
// cues -1; surplus pictures are ignored and not attached to the list. frames and views must not be
// negative.
void SpriteSequenceTable::AddSequence(int32_t frames, int32_t views, const std::vector<Texture*>& pictures,
                                      const std::vector<int32_t>& cues) {
  Sequence& q = sequences_.emplace_back();
  q.frames = frames;
  q.views = views;
  q.pictures.assign(size_t(frames) * size_t(views), nullptr);
  q.cues.assign(size_t(frames), -1);
  for (size_t i = 0; i < pictures.size() && i < q.pictures.size(); ++i) {
    q.pictures[i] = pictures[i];
    if (pictures[i]) pictures[i]->AttachToList(pictures_.get());
  }
  for (size_t i = 0; i < cues.size() && i < q.cues.size(); ++i) q.cues[i] = cues[i];
}

int32_t SpriteSequenceTable::GetSequenceCount() {
  WaitUntilLoaded();
  return static_cast<int32_t>(sequences_.size());
}

int32_t SpriteSequenceTable::GetFrameCount(int32_t sequence) {
  WaitUntilLoaded();
  const Sequence* q = SequenceAt(sequence);
  return q ? q->frames : 0;
}

int32_t SpriteSequenceTable::GetViewCount(int32_t sequence) {
  WaitUntilLoaded();
  const Sequence* q = SequenceAt(sequence);
  return q ? q->views : 0;
}

int32_t SpriteSequenceTable::GetSequenceDuration(int32_t sequence) {
  WaitUntilLoaded();
  const Sequence* q = SequenceAt(sequence);
  // Without views there are no pictures to index. Otherwise the first q->frames entries are view
  // 0, whose durations stand for the whole sequence.
  if (!q || q->views <= 0) return 0;
  int64_t total = 0;
  for (int32_t i = 0; i < q->frames; ++i) {
    if (Texture* t = q->pictures[size_t(i)]) total += t->GetFrameDuration();
  }
  return SaturatedDuration(total);
}

int32_t SpriteSequenceTable::GetFrameHeight() {
  WaitUntilLoaded();
  const Sequence* q = SequenceAt(0);
  if (!q || q->pictures.empty() || !q->pictures[0]) return 1;
  const Texture* t = q->pictures[0];
  return static_cast<int32_t>(static_cast<float>(t->Height()) / t->ScaleV());
}

Texture* SpriteSequenceTable::GetFrameImage(int32_t sequence, int32_t view, int32_t frame) {
  WaitUntilLoaded();
  const Sequence* q = SequenceAt(sequence);
  // Each index is checked on its own: a frame that is too large would otherwise land on a picture
  // of the next view.
  if (!q || view < 0 || view >= q->views || frame < 0 || frame >= q->frames) return nullptr;
  return q->pictures[size_t(frame) + size_t(view) * size_t(q->frames)];
}

int32_t SpriteSequenceTable::GetFrameSound(int32_t sequence, int32_t frame) {
  WaitUntilLoaded();
  const Sequence* q = SequenceAt(sequence);
  if (!q || frame < 0 || frame >= q->frames) return -1;
  return q->cues[size_t(frame)];
}

// ---------------------------------------------------------------- HuffmanTree

void HuffmanTree::SetNodes(int32_t root, const std::vector<uint8_t>& symbols, const std::vector<uint8_t>& leaves,
                           const std::vector<int32_t>& zeros, const std::vector<int32_t>& ones) {
  // Short arrays are padded with zeros, which makes the remaining nodes branches to node 0.
  // Nothing is checked here; SetContent calls Validate before it uses a tree.
  root_ = root;
  for (int i = 0; i < kHuffmanMaxNodes; ++i) {
    const size_t k = size_t(i);
    symbol_[i] = k < symbols.size() ? symbols[k] : 0;
    leaf_[i] = k < leaves.size() ? leaves[k] : 0;
    zero_[i] = k < zeros.size() ? zeros[k] : 0;
    one_[i] = k < ones.size() ? ones[k] : 0;
  }
}

bool HuffmanTree::Validate() const {
  if (root_ < 0 || root_ >= kHuffmanMaxNodes) return false;
  if (leaf_[root_] == 1) return true;
  // Depth-first from the root: every branch's children lie in 0..root, no
  // branch is met again on its own path (a loop), and every branch leads to
  // a leaf, so each walk from the root ends at a symbol.
  enum : uint8_t { kNew, kOnPath, kDone };
  uint8_t state[kHuffmanMaxNodes] = {};
  bool reachesLeaf[kHuffmanMaxNodes] = {};
  int32_t stack[kHuffmanMaxNodes + 1];
  // next counts the children already visited, so a node is finished at 2. A node enters the stack
  // only while it is new, which bounds the stack by the node count. A child that is done may be
  // met again from another parent, but one still on the path means a loop.
  int8_t next[kHuffmanMaxNodes] = {};
  int top = 0;
  stack[top++] = root_;
  state[root_] = kOnPath;
  while (top > 0) {
    const int32_t n = stack[top - 1];
    if (next[n] == 2) {
      state[n] = kDone;
      reachesLeaf[n] = reachesLeaf[zero_[n]] || reachesLeaf[one_[n]];
      if (!reachesLeaf[zero_[n]] || !reachesLeaf[one_[n]]) return false;
      --top;
      continue;
    }
    const int32_t c = next[n]++ == 0 ? zero_[n] : one_[n];
    if (c < 0 || c > root_) return false;
    if (leaf_[c] == 1) {
      reachesLeaf[c] = true;
      continue;
    }
    if (state[c] == kOnPath) return false;
    if (state[c] == kDone) continue;
    state[c] = kOnPath;
    stack[top++] = c;
  }
  return true;
}

bool HuffmanTree::Load(core::Stream& stream) {
  int32_t n = 0;
  if (!stream.ReadInt(&n)) return false;
  // n is the root and also the highest node index, so n + 1 nodes follow, each taking 10 bytes:
  // symbol, leaf mark and two child ints. A root of 2 needs 30 bytes.
  if (n < 0 || n >= kHuffmanMaxNodes || !Holds(stream, int64_t(n + 1) * 10)) {
    core::Log(core::Channel::kRender, core::Level::kError, "Huffman tree in %s: root %d refused", stream.Name(), n);
    stream.SetFailed();
    return false;
  }
  root_ = n;
  // Entries above the root are not in the file, so their old leaf marks are cleared.
  std::memset(leaf_, 0, sizeof leaf_);
  stream.ReadBytes(symbol_, n + 1);
  stream.ReadBytes(leaf_, n + 1);
  for (int32_t i = 0; i <= n; ++i) {
    stream.ReadInt(&zero_[i]);
    stream.ReadInt(&one_[i]);
  }
  if (stream.Failed()) return false;
  if (!Validate()) {
    core::Log(core::Channel::kRender, core::Level::kError, "Huffman tree in %s refused: a child lies outside the "
              "tree, or a branch loops or leads to no symbol", stream.Name());
    stream.SetFailed();
    return false;
  }
  return true;
}

bool HuffmanTree::Save(core::Stream& stream) {
  stream.WriteInt(root_);
  stream.WriteBytes(symbol_, root_ + 1);
  stream.WriteBytes(leaf_, root_ + 1);
  for (int32_t i = 0; i <= root_; ++i) {
    stream.WriteInt(zero_[i]);
    stream.WriteInt(one_[i]);
  }
  return !stream.Failed();
}

// A dry run of Decode that tells whether the bytes hold count symbols. A tree whose root is a leaf
// uses no bits, so any count from 0 up fits.
bool HuffmanTree::Fits(const uint8_t* bytes, int32_t byteCount, int32_t count) const {
  if (count <= 0 || leaf_[root_] == 1) return count >= 0;
  int32_t written = 0, node = root_, byte = 0, bit = 0;
  while (written < count) {
    if (byte >= byteCount) return false;
    const int b = (bytes[byte] >> bit) & 1;
    if (++bit == 8) {
      bit = 0;
      ++byte;
    }
    node = b ? one_[node] : zero_[node];
    if (leaf_[node] == 1) {
      ++written;
      node = root_;
    }
  }
  return true;
}

// Each byte is read from its lowest bit up, and each leaf restarts the walk at the root. With
// codes A = 0, B = 10 and C = 11, the byte 6 gives bits 0, 1, 1, 0 and so on, which decode to A,
// C, A. The walk has no bounds checks on nodes and depends on Validate having passed.
uint8_t* HuffmanTree::Decode(const uint8_t* bytes, int32_t byteCount, int32_t count, uint8_t* out) const {
  const bool own = out == nullptr;
  // Without a buffer from the caller one is taken from the arena, at least 1 byte long so that a
  // count of 0 still gives a pointer.
  if (own) {
    out = static_cast<uint8_t*>(core::ArenaAlloc(size_t(count > 0 ? count : 1)));
    if (!out) return nullptr;
  }
  if (leaf_[root_] == 1) {
    if (count > 0) std::memset(out, symbol_[root_], size_t(count));
    return out;
  }
  int32_t written = 0, node = root_, byte = 0, bit = 0;
  while (written < count) {
    if (byte >= byteCount) {
      // Only a buffer allocated here is freed; a caller's buffer keeps the symbols written so far.
      if (own) core::ArenaFree(out);
      return nullptr;
    }
    const int b = (bytes[byte] >> bit) & 1;
    if (++bit == 8) {
      bit = 0;
      ++byte;
    }
    node = b ? one_[node] : zero_[node];
    if (leaf_[node] == 1) {
      out[written++] = symbol_[node];
      node = root_;
    }
  }
  return out;
}

// ---------------------------------------------------------------- HuffmanBlock

bool HuffmanBlock::Load(core::Stream& stream) {
  // The tree is not part of the block's stored form. SetTree must follow, and Decode returns null
  // until it does.
  tree_ = nullptr;
  int32_t byteCount = 0, symbols = 0;
  stream.ReadInt(&byteCount);
  stream.ReadInt(&symbols);
  if (stream.Failed()) return false;
  if (byteCount < 0 || symbols < 0) {
    stream.SetFailed();
    return false;
  }
  symbolCount_ = symbols;
  return ReadBytesInto(stream, &bytes_, byteCount);
}

bool HuffmanBlock::Save(core::Stream& stream) {
  stream.WriteInt(ByteCount());
  stream.WriteInt(symbolCount_);
  if (!bytes_.empty()) stream.WriteBytes(bytes_.data(), ByteCount());
  return !stream.Failed();
}

uint8_t* HuffmanBlock::Decode(uint8_t* out) const {
  if (!tree_) return nullptr;
  return tree_->Decode(bytes_.data(), ByteCount(), symbolCount_, out);
}

// ---------------------------------------------------------------- CompressedSpriteSet

CompressedSpriteSet::CompressedSpriteSet() = default;

CompressedSpriteSet::~CompressedSpriteSet() {
  // The load writes into the members, so they are not torn down before it has finished.
  WaitUntilLoaded();
  Clear();
}

void CompressedSpriteSet::Clear() {
  pictures_.clear();
  blocks_.clear();
  tree_.reset();
  log2Width_ = log2Height_ = 0;
  framesPerSequence_.clear();
  viewsPerSequence_.clear();
  firstFrame_.clear();
  firstPicture_.clear();
  firstRow_.clear();
  rowsPerPicture_.clear();
  cues_.clear();
  durations_.clear();
  top_.clear();
  right_.clear();
  bottom_.clear();
  left_.clear();
  fills_.clear();
  rowStarts_.clear();
  rowTrailing_.clear();
}

// Returns false so that callers can log, fail the stream and leave in one statement. SetContent
// has no stream and passes null.
bool CompressedSpriteSet::Refuse(core::Stream* stream, const char* why) {
  core::Log(core::Channel::kRender, core::Level::kError, "Sprite set %s refused: %s", SetLabel(this), why);
  if (stream) stream->SetFailed();
  return false;
}

bool CompressedSpriteSet::Load(core::Stream& stream) {
  Clear();
  if (stream.Version() >= 51) {
    int32_t ignored = 0;
    if (!stream.ReadInt(&ignored)) return false;
  }
  if (!SpriteSet::Load(stream)) return false;
  HuffmanTree* tree = nullptr;
  stream.ReadObjectAs<HuffmanTree>(&tree);
  // The pointer is taken over before the failure check, so a tree from a failed read is still
  // freed.
  tree_.reset(tree);
  if (stream.Failed() || !tree_) return Refuse(&stream, "its code tree is missing or bad");
  uint8_t lw = 0, lh = 0, s = 0;
  stream.ReadByte(&lw);
  stream.ReadByte(&lh);
  stream.ReadByte(&s);
  if (stream.Failed()) return false;
  if (lw > kMaxSpriteLog2 || lh > kMaxSpriteLog2) return Refuse(&stream, "its picture size is too large");
  log2Width_ = lw;
  log2Height_ = lh;
  if (!ReadBytesInto(stream, &framesPerSequence_, s)) return false;
  if (!ReadBytesInto(stream, &viewsPerSequence_, s)) {
    // Number walks both arrays by the frame array's length, so they are not left with different
    // lengths.
    framesPerSequence_.clear();
    return false;
  }
  int32_t t = 0, p = 0;
  // The totals are needed now, because the sizes of everything that follows come from them.
  Number(&t, &p);
  if (!Holds(stream, int64_t(t) * 8 + int64_t(p) * 15)) return Refuse(&stream, "its counts run past the end of the file");
  // The members are replaced only once both arrays are complete. Until then cues_ is empty and
  // FrameNumber answers -1 for every frame.
  std::vector<int32_t> cues(static_cast<size_t>(t)), durations(static_cast<size_t>(t));
  for (int32_t i = 0; i < t; ++i) {
    stream.ReadInt(&cues[size_t(i)]);
    stream.ReadInt(&durations[size_t(i)]);
  }
  if (stream.Failed()) return false;
  cues_ = std::move(cues);
  durations_ = std::move(durations);
  std::vector<uint8_t> raw;
  for (std::vector<int8_t>* extent : {&top_, &right_, &bottom_, &left_}) {
    // The extents are stored as bytes but kept as signed values; Finish refuses those that come
    // out negative.
    if (!ReadBytesInto(stream, &raw, p)) return false;
    extent->assign(raw.begin(), raw.end());
  }
  if (!ReadBytesInto(stream, &fills_, p)) return false;
  if (!ReadBytesInto(stream, &rowsPerPicture_, p)) return false;
  int32_t r = 0;
  for (uint8_t rows : rowsPerPicture_) r += rows;
  if (!ReadBytesInto(stream, &rowStarts_, r)) return false;
  if (!ReadBytesInto(stream, &rowTrailing_, r)) return false;
  blocks_.reserve(size_t(p));
  for (int32_t i = 0; i < p; ++i) {
    HuffmanBlock& b = blocks_.emplace_back();
    if (!b.Load(stream)) {
      // A block that failed to load is dropped, so blocks_ holds complete ones only.
      blocks_.pop_back();
      return false;
    }
    // The blocks share the set's single tree by pointer.
    b.SetTree(tree_.get());
  }
  return Finish(&stream);
}

// The set-wide numbering: first frames of the sequences and first pictures
// of the frames as running sums; made as soon as the counts are read, so a
// set cut short answers its queries from what it holds.
void CompressedSpriteSet::Number(int32_t* frames, int32_t* pictures) {
  // With 2 and 3 frames and 4 views and 1 view, the first frames are 0 and 2, the first pictures
  // 0, 4, 8, 9 and 10, and the totals 5 frames and 11 pictures.
  const int32_t s = static_cast<int32_t>(framesPerSequence_.size());
  firstFrame_.assign(size_t(s), 0);
  int32_t t = 0;
  for (int32_t i = 0; i < s; ++i) {
    firstFrame_[size_t(i)] = t;
    t += framesPerSequence_[size_t(i)];
  }
  firstPicture_.assign(size_t(t), 0);
  int32_t p = 0;
  for (int32_t i = 0; i < s; ++i) {
    for (int32_t k = 0; k < framesPerSequence_[size_t(i)]; ++k) {
      firstPicture_[size_t(firstFrame_[size_t(i)] + k)] = p;
      p += viewsPerSequence_[size_t(i)];
    }
  }
  *frames = t;
  *pictures = p;
}

// Checks the arrays against each other, then creates the textures. pictures_ is filled only after
// every check has passed, so PictureNumber finds nothing in a refused set and neither
// GetFrameImage nor DecodeFrame reaches its data.
bool CompressedSpriteSet::Finish(core::Stream* stream) {
  const int32_t s = static_cast<int32_t>(framesPerSequence_.size());
  int32_t t = 0, p = 0;
  Number(&t, &p);
  if (static_cast<int32_t>(cues_.size()) != t || static_cast<int32_t>(rowsPerPicture_.size()) != p ||
      static_cast<int32_t>(blocks_.size()) != p) {
    return Refuse(stream, "its frame and picture counts disagree");
  }
  firstRow_.assign(size_t(p), 0);
  const int32_t w = 1 << log2Width_, h = 1 << log2Height_;
  int32_t r = 0;
  for (int32_t i = 0; i < p; ++i) {
    firstRow_[size_t(i)] = r;
    const int32_t top = top_[size_t(i)], bottom = bottom_[size_t(i)];
    const int32_t left = left_[size_t(i)], right = right_[size_t(i)];
    // Extents count from the middle, so at most half the size keeps DecodeFrame's rows, h/2 - top
    // to h/2 + bottom, within the picture.
    if (top < 0 || bottom < 0 || top > h / 2 || bottom > h / 2 || left < 0 || right < 0 || left > w / 2 ||
        right > w / 2) {
      return Refuse(stream, "a picture's extents lie outside the picture");
    }
    // DecodeFrame steps through top + bottom rows, so a different count would make it read the
    // next picture's rows.
    if (rowsPerPicture_[size_t(i)] != top + bottom) return Refuse(stream, "a picture's row count is not its height");
    int64_t symbols = 0;
    for (int32_t k = 0; k < rowsPerPicture_[size_t(i)]; ++k) {
      const int32_t st = rowStarts_[size_t(r + k)], tr = rowTrailing_[size_t(r + k)];
      // A row stores only the texels between its blank start and end: with width 64, start 10 and
      // trailing 20 it has 34. A row whose blanks cover the width stores none, which DecodeFrame
      // skips by the same test.
      if (st + tr < w) symbols += w - st - tr;
    }
    r += rowsPerPicture_[size_t(i)];
    const HuffmanBlock& b = blocks_[size_t(i)];
    // DecodeFrame's row offsets are sums of these spans, so the decoded buffer must be exactly
    // this long.
    if (b.SymbolCount() != symbols) return Refuse(stream, "a picture's symbol count does not match its spans");
    // This walks each block's bits once at load time, so that Decode later does not run out of
    // them.
    if (!tree_->Fits(b.Bytes(), b.ByteCount(), b.SymbolCount())) {
      return Refuse(stream, "a picture's block ends before its symbols do");
    }
  }
  if (static_cast<int32_t>(rowStarts_.size()) != r) return Refuse(stream, "its row count disagrees");
  // Every picture becomes a generated texture; nothing is decoded yet.
  pictures_.reserve(size_t(p));
  for (int32_t i = 0; i < s; ++i) {
    for (int32_t k = 0; k < framesPerSequence_[size_t(i)]; ++k) {
      const int32_t g = firstFrame_[size_t(i)] + k;
      for (int32_t v = 0; v < viewsPerSequence_[size_t(i)]; ++v) {
        // Textures are made in the order Number counts pictures, so q is also the index at which
        // each is pushed, and PictureNumber can index pictures_ directly.
        const int32_t q = firstPicture_[size_t(g)] + v;
        auto t2 = std::make_unique<GenTexture>();
        // The texture is given the set and its place in it. The set owns its textures and destroys
        // them in Clear.
        t2->SetPicture(this, i, k, v);
        t2->SetSizeEstimate(blocks_[size_t(q)].SymbolCount() + 12 * h + 50);
        t2->StoreFrameDuration(durations_[size_t(g)]);
        t2->StoreFillColor(fills_[size_t(q)]);
        t2->SetSize(log2Width_, log2Height_);
        t2->SetExtents(top_[size_t(q)], right_[size_t(q)], bottom_[size_t(q)], left_[size_t(q)]);
        t2->SetScalable(0);
        pictures_.push_back(std::move(t2));
      }
    }
  }
  return stream ? !stream->Failed() : true;
}

bool CompressedSpriteSet::Save(core::Stream& stream) {
  stream.WriteInt(0);
  SpriteSet::Save(stream);
  if (tree_) {
    stream.WriteObject(tree_.get());
  } else {
    // Load refuses a set without a tree object, so a default one fills the place.
    HuffmanTree empty;
    stream.WriteObject(&empty);
  }
  stream.WriteByte(log2Width_);
  stream.WriteByte(log2Height_);
  // One byte holds the sequence count; Load reads one byte and SetContent refuses more than 255.
  stream.WriteByte(static_cast<uint8_t>(framesPerSequence_.size()));
  auto bytes = [&](const auto& v) {
    for (auto b : v) stream.WriteByte(static_cast<uint8_t>(b));
  };
  bytes(framesPerSequence_);
  bytes(viewsPerSequence_);
  for (size_t i = 0; i < cues_.size(); ++i) {
    stream.WriteInt(cues_[i]);
    stream.WriteInt(durations_[i]);
  }
  bytes(top_);
  bytes(right_);
  bytes(bottom_);
  bytes(left_);
  bytes(fills_);
  bytes(rowsPerPicture_);
  bytes(rowStarts_);
  bytes(rowTrailing_);
  for (HuffmanBlock& b : blocks_) b.Save(stream);
  return !stream.Failed();
}

// Builds the arrays from memory instead of a stream. The tree is copied and the blocks point to
// the copy, so the caller's may go. A refusal in the first test leaves the set empty.
bool CompressedSpriteSet::SetContent(const HuffmanTree& tree, const Content& c) {
  Clear();
  if (c.framesPerSequence.size() != c.viewsPerSequence.size() || c.framesPerSequence.size() > 255 ||
      c.cues.size() != c.durations.size() || c.log2Width > kMaxSpriteLog2 || c.log2Height > kMaxSpriteLog2 ||
      !tree.Validate()) {
    return Refuse(nullptr, "its content is inconsistent");
  }
  tree_ = std::make_unique<HuffmanTree>(tree);
  log2Width_ = c.log2Width;
  log2Height_ = c.log2Height;
  framesPerSequence_ = c.framesPerSequence;
  viewsPerSequence_ = c.viewsPerSequence;
  cues_ = c.cues;
  durations_ = c.durations;
  for (const Picture& q : c.pictures) {
    top_.push_back(q.top);
    right_.push_back(q.right);
    bottom_.push_back(q.bottom);
    left_.push_back(q.left);
    fills_.push_back(q.fill);
    // More than 255 rows wrap here, 256 to 0. Finish then refuses the set, since either the height
    // or the total row count no longer matches.
    rowsPerPicture_.push_back(static_cast<uint8_t>(q.rowStarts.size()));
    for (size_t k = 0; k < q.rowStarts.size(); ++k) {
      rowStarts_.push_back(q.rowStarts[k]);
      rowTrailing_.push_back(k < q.rowTrailing.size() ? q.rowTrailing[k] : 0);
    }
    HuffmanBlock& b = blocks_.emplace_back();
    b.SetBytes(q.codedBytes, q.symbols);
    b.SetTree(tree_.get());
  }
  return Finish(nullptr);
}

// The sum is taken in 64 bits so that a large frame cannot overflow. The upper limit is the frame
// count of the whole set, not that of the sequence.
int32_t CompressedSpriteSet::FrameNumber(int32_t sequence, int32_t frame) const {
  if (sequence < 0 || size_t(sequence) >= firstFrame_.size()) return -1;
  const int64_t g = int64_t(firstFrame_[size_t(sequence)]) + frame;
  return g < 0 || g >= int64_t(cues_.size()) ? -1 : static_cast<int32_t>(g);
}

// Takes the result of FrameNumber directly: its -1 passes through as -1, so callers can chain the
// two and test once.
int32_t CompressedSpriteSet::PictureNumber(int32_t g, int32_t view) const {
  if (g < 0 || size_t(g) >= firstPicture_.size()) return -1;
  const int64_t p = int64_t(firstPicture_[size_t(g)]) + view;
  return p < 0 || p >= int64_t(pictures_.size()) ? -1 : static_cast<int32_t>(p);
}

int32_t CompressedSpriteSet::GetSequenceCount() {
  WaitUntilLoaded();
  return static_cast<int32_t>(firstFrame_.size());
}

// A sequence out of range counts as one frame, as in the base class; the sequence table answers 0
// there. The view count follows the same rule, and the duration is then 1000.
int32_t CompressedSpriteSet::GetFrameCount(int32_t sequence) {
  WaitUntilLoaded();
  if (sequence < 0 || size_t(sequence) >= firstFrame_.size()) return 1;
  return framesPerSequence_[size_t(sequence)];
}

int32_t CompressedSpriteSet::GetViewCount(int32_t sequence) {
  WaitUntilLoaded();
  if (sequence < 0 || size_t(sequence) >= firstFrame_.size()) return 1;
  return viewsPerSequence_[size_t(sequence)];
}

int32_t CompressedSpriteSet::GetSequenceDuration(int32_t sequence) {
  WaitUntilLoaded();
  if (sequence < 0 || size_t(sequence) >= firstFrame_.size()) return 1000;
  int64_t total = 0;
  for (int32_t k = 0; k < framesPerSequence_[size_t(sequence)]; ++k) {
    const int32_t g = FrameNumber(sequence, k);
    if (g >= 0) total += durations_[size_t(g)];
  }
  return SaturatedDuration(total);
}

int32_t CompressedSpriteSet::GetFrameHeight() {
  WaitUntilLoaded();
  return 1 << log2Height_;
}

Texture* CompressedSpriteSet::GetFrameImage(int32_t sequence, int32_t view, int32_t frame) {
  WaitUntilLoaded();
  const int32_t p = PictureNumber(FrameNumber(sequence, frame), view);
  return p < 0 ? nullptr : pictures_[size_t(p)].get();
}

int32_t CompressedSpriteSet::GetFrameSound(int32_t sequence, int32_t frame) {
  WaitUntilLoaded();
  const int32_t g = FrameNumber(sequence, frame);
  return g < 0 ? -1 : cues_[size_t(g)];
}

// Changes the stored value only. A texture already made keeps its old duration until DecodeFrame
// copies the new one; SetPictureFill works alike.
void CompressedSpriteSet::SetFrameDuration(int32_t sequence, int32_t frame, int32_t ms) {
  const int32_t g = FrameNumber(sequence, frame);
  if (g >= 0) durations_[size_t(g)] = ms;
}

void CompressedSpriteSet::SetPictureFill(int32_t sequence, int32_t frame, int32_t view, int32_t colour) {
  const int32_t p = PictureNumber(FrameNumber(sequence, frame), view);
  // Only the low 8 bits are kept: 300 becomes 44.
  if (p >= 0) fills_[size_t(p)] = static_cast<uint8_t>(colour);
}

// Fills the texture's header and row table from the set's arrays, then decodes the texels. Returns
// null for an unknown picture, leaving the texture as it was.
uint8_t* CompressedSpriteSet::DecodeFrame(GenTexture* texture, int32_t sequence, int32_t frame, int32_t view) {
  WaitUntilLoaded();
  const int32_t g = FrameNumber(sequence, frame);
  const int32_t p = PictureNumber(g, view);
  if (!texture || p < 0) return nullptr;
  const int32_t r0 = firstRow_[size_t(p)];
  const int32_t w = 1 << log2Width_, h = 1 << log2Height_;
  texture->SetSize(log2Width_, log2Height_);
  texture->SetExtents(top_[size_t(p)], right_[size_t(p)], bottom_[size_t(p)], left_[size_t(p)]);
  texture->StoreFrameDuration(durations_[size_t(g)]);
  texture->StoreFillColor(fills_[size_t(p)]);
  texture->AllocateRowSpans();
  // With height 64, top 20 and bottom 4, y runs from 12 to 35 while k runs from 0 to 23 through
  // the picture's own rows.
  const int32_t first = h / 2 - top_[size_t(p)];
  const int32_t last = h / 2 + bottom_[size_t(p)];
  int32_t texels = 0;
  for (int32_t y = first, k = 0; y < last; ++y, ++k) {
    const int32_t s = rowStarts_[size_t(r0 + k)], t = rowTrailing_[size_t(r0 + k)];
    if (s + t < w) {
      texture->SetRowStart(y, s);
      texture->SetRowTrailing(y, t);
      // The texels are packed without the blank columns, so each row needs its offset: after a
      // first row of 34 texels the next one starts at 34.
      texture->SetRowOffset(y, texels);
      texels += w - s - t;
    }
  }
  const HuffmanBlock& b = blocks_[size_t(p)];
  texture->SetSpanTexelCount(b.SymbolCount());
  // Passing null makes Decode allocate the buffer, which is then handed to the texture. The
  // returned pointer is that same buffer, not a second copy.
  uint8_t* out = b.Decode(nullptr);
  texture->AdoptSpanTexels(out);
  // Without a buffer the count set above would promise texels that do not exist.
  if (!out) texture->SetSpanTexelCount(0);
  return out;
}

// ---------------------------------------------------------------- finding and loading

namespace {

// Names often come from peers, so misses are logged at a bounded rate: at
// most kMissLinesPerWindow lines in each window of kMissWindowMs; the first
// line of a later window counts the misses that went unlogged.
constexpr int32_t kMissLinesPerWindow = 8;
constexpr uint32_t kMissWindowMs = 1000;

// All counters are guarded by lock. unlogged restarts with each line that reports it, while total
// runs on until ResetSpriteSetMissLog.
struct MissLog {
  std::mutex lock;
  bool started = false;
  uint32_t windowStart = 0;
  int32_t linesInWindow = 0;
  int32_t unlogged = 0;
  int32_t total = 0;
};

MissLog& Misses() {
  // A local static is built on first use, so it is ready even for a call made during start-up.
  static MissLog log;
  return log;
}

// Returns whether the line was written (the caller adds the trace then).
bool LogMiss(const char* what, const char* name) {
  MissLog& m = Misses();
  std::lock_guard<std::mutex> hold(m.lock);
  ++m.total;
  const uint32_t now = platform::GetClock().TickMs();
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
  // 512 ms, still inside the window.
  if (!m.started || now - m.windowStart >= kMissWindowMs) {
    m.started = true;
    m.windowStart = now;
    m.linesInWindow = 0;
  }
  // The ninth miss within a window is counted but not written.
  if (m.linesInWindow >= kMissLinesPerWindow) {
    ++m.unlogged;
    return false;
  }
  ++m.linesInWindow;
  if (m.unlogged > 0) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "Sprite set '%.64s' %s (%d misses not logged before it)",
              name ? name : "", what, m.unlogged);
    m.unlogged = 0;
  } else {
    core::Log(core::Channel::kRender, core::Level::kWarn, "Sprite set '%.64s' %s", name ? name : "", what);
  }
  return true;
}

}  // namespace

// Includes the misses that were not logged.
int32_t SpriteSetMissCount() {
  std::lock_guard<std::mutex> hold(Misses().lock);
  return Misses().total;
}

void ResetSpriteSetMissLog() {
  MissLog& m = Misses();
  std::lock_guard<std::mutex> hold(m.lock);
  m.started = false;
  m.linesInWindow = m.unlogged = m.total = 0;
}

// With onlyLoaded equal to 1 it starts no load and returns a set only if it is already loaded.
// Otherwise it returns the listed set, or creates and queues one. Null means a null name, no list,
// no usable file name or no such file.
SpriteSet* FindOrLoadSpriteSet(const char* name, int onlyLoaded) {
  core::TraceScope scope("FindOrLoadSpriteSet");
  if (!name) return nullptr;
  core::ObjectList* list = core::DefaultObjectList(core::kListSpriteSets);
  if (!list) return nullptr;
  core::NamedNode* found = nullptr;
  {
    core::ObjectListLock hold(list);
    found = list->FindByName(name);
  }
  // An object of another class under this name counts as not found, which keeps the casts below
  // valid.
  if (found && !core::ClassRegistry::IsKindOf(found, kSpriteSetClassId)) found = nullptr;
  if (onlyLoaded == 1) {
    if (!found || !found->IsLoaded()) {
      LogMiss(found ? "is still loading" : "is not loaded", name);
      return nullptr;
    }
    return static_cast<SpriteSet*>(found);
  }
  // This set may still be loading; its queries wait for that themselves.
  if (found) return static_cast<SpriteSet*>(found);

  char fileName[core::kLoadFileNameSize];
  if (!name[0] || !core::MakeLoadFileName(kSpriteSetFilePattern, name, fileName, sizeof fileName)) {
    LogMiss("cannot be a file name", name);
    return nullptr;
  }
  core::FileSource* compressed = core::GetDataSource(core::kSourceCompressedSprites);
  core::FileSource* tables = core::GetDataSource(core::kSourceSpriteSets);
  SpriteSet* set = nullptr;
  // The compressed source is asked first, so it wins when both hold the file.
  if (compressed && compressed->Exists(fileName)) {
    set = new CompressedSpriteSet;
  } else if (tables && tables->Exists(fileName)) {
    set = new SpriteSequenceTable;
  } else {
    // The trace goes out only with a written line, so the log's rate limit covers it too.
    if (LogMiss("is in neither sprite-set source", name)) core::TraceDump();
    return nullptr;
  }
  // The name comes first, because searches of the list go by it. Listing the set before queueing
  // its load lets later calls find this one while it is still loading.
  set->SetName(name);
  set->AttachToList(list);
  core::QueueSpriteSetLoad(set);
  // The loader thread must not wait here, since it would be waiting for its own work. When the
  // wait is skipped, the caller gets a set that may not be loaded yet.
  if (!core::IsLoadWaitLogEnabled() && !core::IsLoaderThread()) set->WaitUntilLoaded();
  return set;
}

// The pairing of class and source must match the choice in FindOrLoadSpriteSet, which tests for
// the file in one place while the queued load reads it by class.
void RegisterSpriteSetSources() {
  core::SetSpriteSetLoadSource(kCompressedSpriteSetClassId,
                               {core::kSourceCompressedSprites, kSpriteSetFilePattern, nullptr});
  core::SetSpriteSetLoadSource(kSpriteSequenceTableClassId, {core::kSourceSpriteSets, kSpriteSetFilePattern, nullptr});
}

namespace {
// Registers the sources during static initialization, so SetSpriteSetLoadSource must work before
// main starts.
struct SourceRegistrar {
  SourceRegistrar() { RegisterSpriteSetSources(); }
} gSourceRegistrar;
}  // namespace

}  // namespace render
