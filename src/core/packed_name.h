// PackedName: an eight-character name in two 32-bit words, the key by which
// objects, zones, sprites, sounds and spawn tables are found; and NameIdSet,
// a stored set of such names in implicit search-tree order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/persistent_object.h"

namespace core {

class Stream;

// Characters 0-3 live in `second`, 4-7 in `first`, each word with the earlier
// character in its most significant byte; missing characters are 0, longer
// names are cut at 8. Names order by `first`, then `second`, unsigned;
// streams hold `first` first.
struct PackedName {
  uint32_t first = 0;
  uint32_t second = 0;

  // A null text clears the name.
  void Set(const char* text);
  // The text in this thread's name area: valid until the same thread unpacks
  // another name.
  const char* ToString() const;
  // Copies the text into a caller's buffer of at least 9 bytes.
  void ToBuffer(char out[9]) const;
  void Clear() { first = second = 0; }
  void Assign(const PackedName& other) { *this = other; }
  bool Less(const PackedName& other) const {
    return first != other.first ? first < other.first : second < other.second;
  }
  bool Equals(const PackedName& other) const { return first == other.first && second == other.second; }
  bool IsEmpty() const { return first == 0 && second == 0; }
  // Each returns whether the stream is good (Read also false when the data
  // ended first).
  bool Read(Stream& stream);
  bool Write(Stream& stream) const;

  static PackedName FromText(const char* text) {
    PackedName n;
    n.Set(text);
    return n;
  }
};

inline constexpr int32_t kClassIdNameIdSet = 5;

// Entries 1..count of an array of count + 1 names, in implicit search-tree
// order: entry i has the children 2i and 2i + 1.
class NameIdSet : public PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  // Counts above this are refused by Load (a hostile count must not size an
  // allocation).
  static constexpr int32_t kMaxCount = 1 << 20;

  NameIdSet() = default;
  ~NameIdSet() override = default;

  bool Load(Stream& stream) override;
  bool Save(Stream& stream) override;

  // Entry i + 1 for 0 <= i < count, else the all-zero name.
  const PackedName& At(int32_t index) const;
  // Its text, or null outside the range.
  const char* NameAt(int32_t index) const;
  bool Contains(const PackedName& name) const;
  int32_t Count() const { return count_; }

  // Builds the set from names in any order (for writers of set files).
  void SetFromNames(std::vector<PackedName> names);

 private:
  int32_t count_ = 0;
  std::vector<PackedName> entries_;  // count_ + 1 entries, or none
};

}  // namespace core
