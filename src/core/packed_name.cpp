// Packing and unpacking of eight-character names, and the stored name set.
#include "core/packed_name.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/stream.h"
#include "core/thread_scratch.h"

namespace core {

namespace {
// Used only when this thread's scratch block could not be made.
thread_local char fallbackNameArea[kScratchNameSize];

// The unsigned bytes keep characters above 127 from being sign-extended into the other positions.
// "ABCD" gives 0x41424344, so comparing words unsigned compares their characters from left to
// right.
uint32_t PackWord(const unsigned char* c) {
  return (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | uint32_t{c[3]};
}
void UnpackWord(uint32_t w, char* out) {
  out[0] = static_cast<char>((w >> 24) & 0xFF);
  out[1] = static_cast<char>((w >> 16) & 0xFF);
  out[2] = static_cast<char>((w >> 8) & 0xFF);
  out[3] = static_cast<char>(w & 0xFF);
}
}  // namespace

void PackedName::Set(const char* text) {
  if (!text) {
    Clear();
    return;
  }
  unsigned char c[8] = {};
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) c[i] = static_cast<unsigned char>(text[i]);
  // "AB" gives second 0x41420000 and first 0. Because Less compares first before second,
  // characters 4-7 outweigh 0-3: "ZZZZ" sorts before "AAAAB".
  second = PackWord(c);
  first = PackWord(c + 4);
}

void PackedName::ToBuffer(char out[9]) const {
  UnpackWord(second, out);
  UnpackWord(first, out + 4);
  // A full eight-character name holds no zero of its own.
  out[8] = '\0';
}

const char* PackedName::ToString() const {
  // The result lives in the name area of this thread's scratch block.
  ThreadScratch* scratch = GetThreadScratch();
  char* area = scratch ? scratch->name : fallbackNameArea;
  ToBuffer(area);
  return area;
}

bool PackedName::Read(Stream& stream) {
  int32_t a = 0, b = 0;
  // Both words are read before either is stored, so a short read leaves the name unchanged.
  if (!stream.ReadInt(&a) || !stream.ReadInt(&b)) return false;
  first = static_cast<uint32_t>(a);
  second = static_cast<uint32_t>(b);
  return !stream.Failed();
}

bool PackedName::Write(Stream& stream) const {
  stream.WriteInt(static_cast<int32_t>(first));
  stream.WriteInt(static_cast<int32_t>(second));
  return !stream.Failed();
}

IMPLEMENT_PERSISTENT_CLASS(NameIdSet, PersistentObject, kClassIdNameIdSet);

// The old content goes first and the new is stored only when complete, so a failed load leaves an
// empty set.
bool NameIdSet::Load(Stream& stream) {
  entries_.clear();
  count_ = 0;
  int32_t count = 0;
  if (!stream.ReadInt(&count)) return false;
  if (count > kMaxCount) {
    Log(Channel::kCore, Level::kError, "name set count %d is above %d; refused", count, kMaxCount);
    stream.SetFailed();
    return false;
  }
  // A zero or negative count is accepted as an empty set.
  if (count <= 0) return !stream.Failed();
  // A count larger than the data left cannot be real.
  int64_t left = stream.BytesLeftHint();
  // Each name takes 8 bytes. A negative hint skips this test.
  if (left >= 0 && int64_t{count} * 8 > left) {
    Log(Channel::kCore, Level::kError, "name set count %d exceeds the data left; refused", count);
    stream.SetFailed();
    return false;
  }
  std::vector<PackedName> entries(static_cast<size_t>(count) + 1);
  for (int32_t i = 1; i <= count; ++i) {
    if (!entries[i].Read(stream)) return false;
  }
  entries_ = std::move(entries);
  count_ = count;
  return !stream.Failed();
}

// Entries go out in tree order, so Load can use them without sorting.
bool NameIdSet::Save(Stream& stream) {
  stream.WriteInt(count_);
  for (int32_t i = 1; i <= count_; ++i) entries_[i].Write(stream);
  return !stream.Failed();
}

// The index follows the stored tree order, not the sorted order of the names.
const PackedName& NameIdSet::At(int32_t index) const {
  static const PackedName kNone{};
  if (index < 0 || index >= count_) return kNone;
  return entries_[index + 1];
}

const char* NameIdSet::NameAt(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  return entries_[index + 1].ToString();
}

bool NameIdSet::Contains(const PackedName& name) const {
  // The index is 64-bit so that doubling it can't overflow near the end of a large set.
  int64_t i = 1;
  while (i <= count_) {
    const PackedName& e = entries_[static_cast<size_t>(i)];
    if (e.Equals(name)) return true;
    i = name.Less(e) ? 2 * i : 2 * i + 1;
  }
  return false;
}

namespace {
// Fills tree positions from the sorted names so that an in-order walk of the
// implicit tree visits them in order.
void FillTree(const std::vector<PackedName>& sorted, size_t& next, std::vector<PackedName>& tree, size_t i) {
  // The tree has count + 1 slots with slot 0 unused, so an index past the end is an empty subtree.
  // Five sorted names fill positions 4, 2, 5, 1, 3, which puts the fourth name at the root.
  if (i >= tree.size()) return;
  FillTree(sorted, next, tree, 2 * i);
  tree[i] = sorted[next++];
  FillTree(sorted, next, tree, 2 * i + 1);
}
}  // namespace

void NameIdSet::SetFromNames(std::vector<PackedName> names) {
  // Sorting comes first because std::unique drops only neighbouring duplicates, and FillTree needs
  // sorted input.
  std::sort(names.begin(), names.end(), [](const PackedName& a, const PackedName& b) { return a.Less(b); });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const PackedName& a, const PackedName& b) { return a.Equals(b); }),
              names.end());
  count_ = static_cast<int32_t>(names.size());
  entries_.assign(names.size() + 1, PackedName{});
  size_t next = 0;
  if (count_ > 0) FillTree(names, next, entries_, 1);
  // Drops the unused slot 0, so an empty set holds no entries at all.
  if (count_ == 0) entries_.clear();
}

}  // namespace core
