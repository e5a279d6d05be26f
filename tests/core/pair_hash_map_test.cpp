// The pair hash map: duplicate keys in insertion order, same-sum keys kept
// apart, removal during iteration, and hashing of extreme keys.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/pair_hash_map.h"

namespace {

int A = 1, B = 2, C = 3, D = 4;

TEST(PairHashMapTest, DuplicatesComeBackInInsertionOrder) {
  core::PairHashMap m(4);
  EXPECT_EQ(m.BucketCount(), 16);
  m.Insert(&A, 1, 2);
  m.Insert(&B, 1, 2);
  m.Insert(&C, 2, 1);  // same sum: same bucket, different key
  EXPECT_EQ(m.BucketOf(1, 2), m.BucketOf(2, 1));
  EXPECT_EQ(m.Count(), 3);
  EXPECT_EQ(m.Find(1, 2), &A);
  EXPECT_EQ(m.Find(2, 1), &C);
  EXPECT_EQ(m.Find(3, 0), nullptr);

  core::PairHashCursor cur;
  EXPECT_EQ(m.FindFirst(1, 2, &cur), &A);
  EXPECT_EQ(m.FindNext(1, 2, &cur), &B);
  EXPECT_EQ(m.FindNext(1, 2, &cur), nullptr);
  // No match: the cursor takes the key's bucket, its entry word stays.
  core::PairHashCursor miss;
  miss.bucket = -1;
  miss.entry = reinterpret_cast<core::PairHashEntry*>(&D);
  EXPECT_EQ(m.FindFirst(9, 9, &miss), nullptr);
  EXPECT_EQ(miss.bucket, m.BucketOf(9, 9));
  EXPECT_EQ(miss.entry, reinterpret_cast<core::PairHashEntry*>(&D));
  EXPECT_EQ(m.FindFirst(1, 2, nullptr), nullptr);

  EXPECT_EQ(m.Remove(1, 2), &A);
  EXPECT_EQ(m.Find(1, 2), &B);
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(m.Remove(7, 7), nullptr);
}

TEST(PairHashMapTest, RemoveValueTakesOnlyThatValue) {
  core::PairHashMap m(3);
  m.Insert(&A, 1, 2);
  m.Insert(&B, 1, 2);
  m.RemoveValue(&B, 1, 2);
  EXPECT_EQ(m.Find(1, 2), &A);
  EXPECT_EQ(m.Count(), 1);
  m.RemoveValue(&C, 1, 2);  // not there: nothing
  m.RemoveValue(&A, 2, 1);  // wrong key: nothing
  EXPECT_EQ(m.Count(), 1);
  m.Insert(nullptr, 5, 5);  // refused: null means "none"
  EXPECT_EQ(m.Count(), 1);
}

TEST(PairHashMapTest, OneBucketStillFindsEveryKey) {
  core::PairHashMap m(0);
  EXPECT_EQ(m.BucketCount(), 1);
  std::vector<int> values(50);
  for (int i = 0; i < 50; ++i) m.Insert(&values[i], i, -i * 3);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(m.Find(i, -i * 3), &values[i]) << i;
  core::PairHashMap wrapped(32);  // 2^(32 mod 32)
  EXPECT_EQ(wrapped.BucketCount(), 1);
}

TEST(PairHashMapTest, WalkVisitsEachEntryOnceAndSurvivesRemoval) {
  core::PairHashMap m(3);
  std::vector<int> values(40);
  for (int i = 0; i < 40; ++i) m.Insert(&values[i], i * 7, i % 3);
  std::set<void*> seen;
  int lastBucket = -1;
  int lastIndex = -1;
  core::PairHashCursor cur;
  for (void* v = m.First(&cur); v; v = m.Next(&cur)) {
    EXPECT_TRUE(seen.insert(v).second);
    const int i = static_cast<int>(static_cast<int*>(v) - values.data());
    const int b = m.BucketOf(i * 7, i % 3);
    EXPECT_GE(b, lastBucket);  // bucket by bucket in index order
    // Within a bucket, chain order: the order of insertion.
    if (b == lastBucket) {
      EXPECT_GT(i, lastIndex) << "bucket " << b;
    }
    lastBucket = b;
    lastIndex = i;
    m.RemoveValue(v, i * 7, i % 3);  // the walk goes on past it
  }
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.First(&cur), nullptr);
  EXPECT_EQ(m.First(nullptr), nullptr);
}

TEST(PairHashMapTest, ExtremeKeysHashIntoRange) {
  const int32_t keys[][2] = {{-5, -7}, {INT32_MAX, 1}, {INT32_MAX, INT32_MAX}, {INT32_MIN, -1},
                             {INT32_MIN, 0},  {0, 0},       {123456789, -987654321}};
  for (int n : {0, 4, 10, 20}) {
    core::PairHashMap m(n);
    for (const auto& k : keys) {
      const int b = m.BucketOf(k[0], k[1]);
      EXPECT_GE(b, 0);
      EXPECT_LT(b, m.BucketCount());
      m.Insert(&D, k[0], k[1]);
      EXPECT_EQ(m.Find(k[0], k[1]), &D);
    }
  }
  core::PairHashMap negative(-28);  // -28 mod 32 = 4
  EXPECT_EQ(negative.BucketCount(), 16);
  core::PairHashMap huge(31);  // clamped
  EXPECT_EQ(huge.BucketCount(), 1 << core::PairHashMap::kMaxExponent);
}

int deleted = 0;
void DeleteInt(void* v) {
  deleted++;
  delete static_cast<int*>(v);
}

TEST(PairHashMapTest, DeleteWithValuesDeletesValuesAndTable) {
  auto* m = new core::PairHashMap(2);
  for (int i = 0; i < 10; ++i) m->Insert(new int(i), i, 0);
  deleted = 0;
  m->DeleteWithValues(DeleteInt);
  EXPECT_EQ(deleted, 10);
}

}  // namespace
