// Block pools and their lists.
#include "core/block_pool.h"

#include "core/log.h"
#include "core/memory_arena.h"

namespace core {

BlockPoolList::~BlockPoolList() { DeleteAll(); }

void BlockPoolList::DeleteAll() {
  while (head_) delete head_;  // each pool leaves the list as it goes
}

void* BlockPoolList::Allocate(int n) { return head_ ? head_->Allocate(n) : nullptr; }

void BlockPoolList::Reset() {
  if (head_) head_->Reset();
}

// The pool must not be in a list when this is called, since its old links are overwritten without
// being undone. The lock is built deferred so that unlocked lists never touch the mutex.
void BlockPoolList::PushFront(BlockPool* pool) {
  std::unique_lock<std::recursive_mutex> hold(lock_, std::defer_lock);
  if (locked_) hold.lock();
  pool->list_ = this;
  pool->prev_ = nullptr;
  pool->next_ = head_;
  if (head_) head_->prev_ = pool;
  head_ = pool;
  if (!tail_) tail_ = pool;
  count_++;
}

void BlockPoolList::PushBack(BlockPool* pool) {
  std::unique_lock<std::recursive_mutex> hold(lock_, std::defer_lock);
  if (locked_) hold.lock();
  pool->list_ = this;
  pool->next_ = nullptr;
  pool->prev_ = tail_;
  if (tail_) tail_->next_ = pool;
  tail_ = pool;
  if (!head_) head_ = pool;
  count_++;
}

// Clears the pool's links and its list pointer, so a caller that still needs them must save them
// first, as Allocate does.
void BlockPoolList::Remove(BlockPool* pool) {
  std::unique_lock<std::recursive_mutex> hold(lock_, std::defer_lock);
  if (locked_) hold.lock();
  if (pool->prev_) {
    pool->prev_->next_ = pool->next_;
  } else {
    head_ = pool->next_;
  }
  if (pool->next_) {
    pool->next_->prev_ = pool->prev_;
  } else {
    tail_ = pool->prev_;
  }
  pool->prev_ = pool->next_ = nullptr;
  pool->list_ = nullptr;
  count_--;
}

BlockPool::BlockPool(int32_t elementSize, int32_t elementsPerBlock, BlockPoolList* list)
    : elementSize_(elementSize), elementsPerBlock_(elementsPerBlock) {
  // Computed in 64 bits, since 65536 x 65536 would not fit in 32 and would pass the size test as a
  // wrong value.
  const int64_t bytes = static_cast<int64_t>(elementSize) * elementsPerBlock;
  if (elementSize < 1 || elementsPerBlock < 1 || bytes > 0x7FFFFFF0) {
    Log(Channel::kCore, Level::kError, "block pool: bad shape %d x %d", elementSize, elementsPerBlock);
    // With zero elements per block, Allocate refuses every request before it looks at the block.
    elementSize_ = elementsPerBlock_ = 0;
  } else {
    block_ = static_cast<uint8_t*>(ArenaAlloc(static_cast<size_t>(bytes)));
    if (!block_) {
      Log(Channel::kCore, Level::kError, "block pool: no memory for %lld bytes", static_cast<long long>(bytes));
    } else {
      nextFree_ = block_;
      blockEnd_ = block_ + bytes;
    }
  }
  // The pool joins the list even when it has no block, which is why Allocate checks a fresh pool
  // with HasRoom.
  if (list) list->PushFront(this);
}

BlockPool::~BlockPool() {
  ArenaFree(block_);
  if (list_) list_->Remove(this);
}

bool BlockPool::HasRoom(int n) const {
  if (!block_ || n < 1 || n > elementsPerBlock_) return false;
  return static_cast<int64_t>(blockEnd_ - nextFree_) >= static_cast<int64_t>(elementSize_) * n;
}

int32_t BlockPool::UsedElements() const {
  // Also guards the division, because a pool with a bad shape has element size 0 and no block.
  if (!block_) return 0;
  return static_cast<int32_t>((nextFree_ - block_) / elementSize_);
}

// Moves the bump pointer without any check; callers must have had a true HasRoom(n) first.
void* BlockPool::Take(int n) {
  uint8_t* p = nextFree_;
  nextFree_ += static_cast<int64_t>(elementSize_) * n;
  return p;
}

void* BlockPool::Allocate(int n) {
  if (n < 1 || n > elementsPerBlock_) {
    // The chain cannot serve it: a new pool would be just as small.
    Log(Channel::kCore, Level::kError, "block pool: request for %d elements refused (block holds %d)", n,
        elementsPerBlock_);
    return nullptr;
  }
  if (HasRoom(n)) return Take(n);
  if (next_ && next_->HasRoom(n) && list_) {
    // Both are saved before the moves, because Remove clears next_ and list_. With pools A, B, C
    // where A is full and B has room, the order becomes B, C, A.
    BlockPool* other = next_;
    BlockPoolList* list = list_;
    {
      // One move under the list's lock (recursive: each step takes it again).
      std::unique_lock<std::recursive_mutex> hold(list->lock_, std::defer_lock);
      if (list->locked_) hold.lock();
      list->Remove(other);
      list->PushFront(other);
      list->Remove(this);
      list->PushBack(this);
    }
    return other->Take(n);
  }
  if (!list_) {
    // A pool outside any list could not keep a new one; the caller would lose it.
    Log(Channel::kCore, Level::kError, "block pool: full pool outside a list");
    return nullptr;
  }
  auto* fresh = new BlockPool(elementSize_, elementsPerBlock_, list_);
  if (!fresh->HasRoom(n)) {
    // The destructor takes the failed pool out of the list again, so the chain is as it was before
    // the request.
    delete fresh;
    return nullptr;  // logged by the constructor
  }
  return fresh->Take(n);
}

void BlockPool::Release(int n) {
  if (!block_ || n <= 0) return;
  const int64_t back = static_cast<int64_t>(elementSize_) * n;
  // With 16-byte elements and 3 taken, Release(5) asks for 80 bytes back where only 48 are in use,
  // so the pool simply becomes empty.
  if (back >= nextFree_ - block_) {
    nextFree_ = block_;
  } else {
    nextFree_ -= back;
  }
}

void BlockPool::Reset() {
  // Walks forward only; BlockPoolList::Reset starts at the head and so reaches the whole list.
  for (BlockPool* p = this; p; p = p->next_) p->nextFree_ = p->block_;
}

}  // namespace core
