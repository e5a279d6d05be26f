// Pair hash map: multiplicative hash on the wrapped key sum, doubly linked
// chains per bucket.
#include "core/pair_hash_map.h"

#include <cmath>
#include <new>

#include "core/log.h"
#include "core/trace.h"

namespace core {

// Files pointers under pairs of 32-bit keys in a bucket array that never grows, so chains lengthen
// as entries are added. The key sum picks the bucket, then both keys are compared along its chain.
// Insert appends, so entries with equal keys coexist and are found and removed oldest first. Both
// removal methods free entries through Unlink; the values stay the caller's. A cursor holds the
// entry to visit next, so that entry must not be removed during a walk.
struct PairHashEntry {
  int32_t key1;
  int32_t key2;
  void* value;
  PairHashEntry* prev;
  PairHashEntry* next;
};

PairHashMap::PairHashMap(int n) {
  // The exponent wraps modulo 32: 33 becomes 1, and -1 becomes 31 before the cap is applied. The
  // remainder of a negative number is negative in C++, hence the correction.
  int e = n % 32;
  if (e < 0) e += 32;
  if (e > kMaxExponent) {
    Log(Channel::kCore, Level::kWarn, "hash map: 2^%d buckets asked, 2^%d made", e, kMaxExponent);
    e = kMaxExponent;
  }
  exponent_ = e;
  bucketCount_ = 1 << e;
  // The trailing parentheses zero the array, which makes every chain start empty.
  buckets_ = new (std::nothrow) PairHashEntry*[static_cast<size_t>(bucketCount_)]();
  if (!buckets_) {
    Log(Channel::kCore, Level::kError, "hash map: no memory for %d buckets", bucketCount_);
    // A single bucket still works, as keys are compared in full, but every search then walks one
    // chain.
    exponent_ = 0;
    bucketCount_ = 1;
    buckets_ = new PairHashEntry*[1]();
  }
}

// Frees the entries but not the values they point to.
PairHashMap::~PairHashMap() {
  for (int32_t b = 0; b < bucketCount_; ++b) {
    PairHashEntry* e = buckets_[b];
    while (e) {
      PairHashEntry* next = e->next;
      delete e;
      e = next;
    }
  }
  delete[] buckets_;
}

int32_t PairHashMap::BucketOf(int32_t key1, int32_t key2) const {
  // The sum wraps as a 32-bit signed value; pairs with the same sum share a
  // bucket but stay different keys.
  const auto s = static_cast<int32_t>(static_cast<uint32_t>(key1) + static_cast<uint32_t>(key2));
  const double a = static_cast<double>(s) * kHashMultiplier;
  const double f = a - std::floor(a);  // [0, 1), also for negative a
  // The fraction is scaled to the bucket count: 0.6 with 256 buckets gives 153.6, so bucket 153.
  auto b = static_cast<int32_t>(std::floor(f * bucketCount_));
  if (b < 0) b = 0;
  // Rounding can make the fraction exactly 1.0 for a tiny negative product, which would index one
  // past the end.
  if (b >= bucketCount_) b = bucketCount_ - 1;
  return b;
}

void* PairHashMap::Find(int32_t key1, int32_t key2) const {
  TraceScope scope("PairHashMap::Find");
  for (PairHashEntry* e = buckets_[BucketOf(key1, key2)]; e; e = e->next) {
    if (e->key1 == key1 && e->key2 == key2) return e->value;
  }
  return nullptr;
}

void PairHashMap::Insert(void* value, int32_t key1, int32_t key2) {
  TraceScope scope("PairHashMap::Insert");
  // Lookups return null for "not found", so a stored null would look like a miss and end a loop
  // over Remove or FindNext early.
  if (!value) {
    Log(Channel::kCore, Level::kError, "hash map: null value for (%d, %d) refused", key1, key2);
    return;
  }
  auto* entry = new PairHashEntry{key1, key2, value, nullptr, nullptr};
  PairHashEntry** slot = &buckets_[BucketOf(key1, key2)];
  if (!*slot) {
    *slot = entry;
  } else {
    PairHashEntry* last = *slot;
    while (last->next) last = last->next;
    last->next = entry;
    entry->prev = last;
  }
  count_++;
}

// The entry must belong to the given bucket, whose head changes when the entry is first. It is
// freed here, so callers copy what they need from it beforehand.
void PairHashMap::Unlink(int32_t bucket, PairHashEntry* e) {
  if (!e->prev) {
    buckets_[bucket] = e->next;
    if (e->next) e->next->prev = nullptr;
  } else {
    e->prev->next = e->next;
    if (e->next) e->next->prev = e->prev;
  }
  delete e;
  count_--;
}

// Takes out one entry per call, the oldest with these keys, so a caller can empty a key by looping
// until null.
void* PairHashMap::Remove(int32_t key1, int32_t key2) {
  TraceScope scope("PairHashMap::Remove");
  // Progress labels: a trace dump shows how far a removal got.
  TraceSetThreadName("PairHashMap::Remove: reading the bucket");
  const int32_t b = BucketOf(key1, key2);
  PairHashEntry* e = buckets_[b];
  TraceSetThreadName("PairHashMap::Remove: bucket read");
  if (!e) {
    TraceSetThreadName("PairHashMap::Remove: done");
    return nullptr;
  }
  TraceSetThreadName("PairHashMap::Remove: first entry holds a value");
  if (e->next) TraceSetThreadName("PairHashMap::Remove: chain of several entries");
  if (e->key1 == key1 && e->key2 == key2) {
    void* v = e->value;
    // Read before Unlink, which frees the entry.
    const bool several = e->next != nullptr;
    if (several) TraceSetThreadName("PairHashMap::Remove: unlinking the first of several");
    Unlink(b, e);
    if (several) TraceSetThreadName("PairHashMap::Remove: done");
    return v;
  }
  TraceSetThreadName("PairHashMap::Remove: walking past the first entry");
  for (e = e->next; e; e = e->next) {
    if (e->key1 == key1 && e->key2 == key2) {
      void* v = e->value;
      Unlink(b, e);
      TraceSetThreadName("PairHashMap::Remove: done");
      return v;
    }
  }
  TraceSetThreadName("PairHashMap::Remove: done");
  return nullptr;
}

void PairHashMap::RemoveValue(void* value, int32_t key1, int32_t key2) {
  TraceScope scope("PairHashMap::RemoveValue");
  const int32_t b = BucketOf(key1, key2);
  for (PairHashEntry* e = buckets_[b]; e; e = e->next) {
    if (e->key1 == key1 && e->key2 == key2 && e->value == value) {
      Unlink(b, e);
      // Stops after one entry, so a value inserted twice stays once. Going on would also read next
      // from the freed entry.
      break;
    }
  }
  TraceSetThreadName("PairHashMap::RemoveValue: done");
}

void* PairHashMap::FindFirst(int32_t key1, int32_t key2, PairHashCursor* cursor) const {
  if (!cursor) return nullptr;
  cursor->bucket = BucketOf(key1, key2);
  for (PairHashEntry* e = buckets_[cursor->bucket]; e; e = e->next) {
    if (e->key1 == key1 && e->key2 == key2) {
      // The cursor moves past the match before returning, so the caller may remove the entry just
      // returned and continue.
      cursor->entry = e->next;
      return e->value;
    }
  }
  return nullptr;
}

void* PairHashMap::FindNext(int32_t key1, int32_t key2, PairHashCursor* cursor) const {
  if (!cursor) return nullptr;
  for (PairHashEntry* e = cursor->entry; e; e = e->next) {
    if (e->key1 == key1 && e->key2 == key2) {
      cursor->entry = e->next;
      return e->value;
    }
  }
  cursor->entry = nullptr;
  return nullptr;
}

void* PairHashMap::FirstFrom(int32_t bucket, PairHashCursor* cursor) const {
  for (int32_t b = bucket; b < bucketCount_; ++b) {
    if (PairHashEntry* e = buckets_[b]) {
      cursor->bucket = b;
      cursor->entry = e->next;
      return e->value;
    }
  }
  // A bucket number past the end makes later calls to Next return null.
  cursor->bucket = bucketCount_;
  cursor->entry = nullptr;
  return nullptr;
}

void* PairHashMap::First(PairHashCursor* cursor) const {
  if (!cursor) return nullptr;
  return FirstFrom(0, cursor);
}

void* PairHashMap::Next(PairHashCursor* cursor) const {
  if (!cursor) return nullptr;
  if (PairHashEntry* e = cursor->entry) {
    cursor->entry = e->next;
    return e->value;
  }
  if (cursor->bucket < 0 || cursor->bucket >= bucketCount_) return nullptr;
  // The current chain is used up, so the search goes on in the following bucket.
  return FirstFrom(cursor->bucket + 1, cursor);
}

void PairHashMap::DeleteWithValues(void (*deleteValue)(void* value)) {
  for (int32_t b = 0; b < bucketCount_; ++b) {
    PairHashEntry* e = buckets_[b];
    // The bucket is emptied before its chain is freed, so the destructor finds nothing to free
    // twice and a callback that looks into the map doesn't meet freed entries.
    buckets_[b] = nullptr;
    while (e) {
      PairHashEntry* next = e->next;
      if (deleteValue) deleteValue(e->value);
      delete e;
      e = next;
    }
  }
  count_ = 0;
  // The map must have been created with new, and no pointer to it may be used after this call.
  delete this;
}

}  // namespace core
