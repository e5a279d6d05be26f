// Block pools: bulk records (above all those of BSP trees) carved by a bump
// pointer from arena blocks. Elements are never freed one by one; the last
// ones taken can be given back and a whole chain is emptied at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace core {

class BlockPool;

// The pools of one kind of record, in order; the first serves requests.
// Deleting the list deletes its pools. Used by one thread at a time; with
// locked set, moving pools within the list takes the list's lock.
class BlockPoolList {
 public:
  explicit BlockPoolList(bool locked = false) : locked_(locked) {}
  ~BlockPoolList();
  BlockPoolList(const BlockPoolList&) = delete;
  BlockPoolList& operator=(const BlockPoolList&) = delete;

  BlockPool* First() const { return head_; }
  BlockPool* Last() const { return tail_; }
  int Count() const { return count_; }
  // n elements from the serving pool (see BlockPool::Allocate); null for an
  // empty list.
  void* Allocate(int n);
  // Empties every pool of the list.
  void Reset();
  void DeleteAll();

 private:
  friend class BlockPool;
  void PushFront(BlockPool* pool);
  void PushBack(BlockPool* pool);
  void Remove(BlockPool* pool);

  BlockPool* head_ = nullptr;
  BlockPool* tail_ = nullptr;
  int count_ = 0;
  bool locked_;
  std::recursive_mutex lock_;
};

class BlockPool {
 public:
  // A pool with no block in no list (what the class registry makes).
  BlockPool() = default;
  // Allocates element size x elements per block from the arena and joins the
  // list at its head. Sizes below 1, or a block past 2 GB, give a pool with
  // no block (every request refused, logged).
  BlockPool(int32_t elementSize, int32_t elementsPerBlock, BlockPoolList* list);
  // Gives the block back to the arena and leaves the list.
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // n contiguous elements (1 <= n <= elements per block). When this pool is
  // full, the pool after it is tried once (and becomes the first of the list,
  // this one going to the end); otherwise a new pool is made at the head.
  // A request for more than one block holds, or below 1, is refused: null,
  // with a log line. Call on the first pool of its list.
  void* Allocate(int n);
  // Gives back the last n elements taken, never below the block's start.
  void Release(int n);
  // Empties this pool and every pool after it in its list; the elements'
  // contents are not touched.
  void Reset();

  bool HasRoom(int n) const;
  uint8_t* Block() const { return block_; }
  uint8_t* NextFree() const { return nextFree_; }
  int32_t ElementSize() const { return elementSize_; }
  int32_t ElementsPerBlock() const { return elementsPerBlock_; }
  int32_t UsedElements() const;
  BlockPoolList* List() const { return list_; }
  BlockPool* NextInList() const { return next_; }

 private:
  friend class BlockPoolList;
  void* Take(int n);

  uint8_t* block_ = nullptr;
  uint8_t* nextFree_ = nullptr;
  int32_t elementSize_ = 0;
  int32_t elementsPerBlock_ = 0;
  uint8_t* blockEnd_ = nullptr;
  BlockPoolList* list_ = nullptr;
  BlockPool* prev_ = nullptr;
  BlockPool* next_ = nullptr;
};

}  // namespace core
