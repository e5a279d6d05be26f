// The game's one associative table: a chained hash table keyed by pairs of
// 32-bit integers, with a fixed power-of-two number of buckets, whose values
// are object pointers owned by the callers. Several entries may share a key;
// lookups return them in insertion order. One thread at a time; no lock.
#pragma once

#include <cstdint>

namespace core {

struct PairHashEntry;

// Caller-owned iteration state: the bucket index and the next entry to look
// at. It always points past the entry whose value was returned, so that entry
// may be removed while the walk goes on.
struct PairHashCursor {
  int32_t bucket = 0;
  PairHashEntry* entry = nullptr;
};

class PairHashMap {
 public:
  // The golden-ratio multiplier of the hash.
  static constexpr double kHashMultiplier = 0.6180339887498949;
  // Tables of the game use 2^4 to 2^10 buckets; past this the request is
  // clamped, so a wild exponent cannot claim gigabytes.
  static constexpr int kMaxExponent = 20;

  // 2^(n mod 32) buckets, all empty (clamped to 2^kMaxExponent).
  explicit PairHashMap(int n);
  // Deletes every entry; the values are left alone.
  virtual ~PairHashMap();
  PairHashMap(const PairHashMap&) = delete;
  PairHashMap& operator=(const PairHashMap&) = delete;

  // The first value inserted under the key pair; null when there is none.
  void* Find(int32_t key1, int32_t key2) const;
  // Appends an entry at the end of the key's chain; a null value is refused
  // (lookups answer null for "none").
  void Insert(void* value, int32_t key1, int32_t key2);
  // Unlinks the first entry with the key pair and returns its value.
  void* Remove(int32_t key1, int32_t key2);
  // Unlinks the first entry with the key pair and this value.
  void RemoveValue(void* value, int32_t key1, int32_t key2);
  // The key pair's entries in insertion order; null at the end (and for a
  // null cursor).
  void* FindFirst(int32_t key1, int32_t key2, PairHashCursor* cursor) const;
  void* FindNext(int32_t key1, int32_t key2, PairHashCursor* cursor) const;
  // Every entry, bucket by bucket in index order, chain order within each.
  void* First(PairHashCursor* cursor) const;
  void* Next(PairHashCursor* cursor) const;
  // Deletes every value through deleteValue and every entry, then the table
  // itself (which must have been made with new).
  void DeleteWithValues(void (*deleteValue)(void* value));

  int32_t Count() const { return count_; }
  int32_t BucketCount() const { return bucketCount_; }
  int32_t BucketOf(int32_t key1, int32_t key2) const;

 private:
  void Unlink(int32_t bucket, PairHashEntry* e);
  void* FirstFrom(int32_t bucket, PairHashCursor* cursor) const;

  int32_t count_ = 0;
  int32_t bucketCount_ = 1;
  int32_t exponent_ = 0;
  PairHashEntry** buckets_ = nullptr;
};

}  // namespace core
