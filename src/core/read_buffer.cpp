// The read-block pool under its mutex, and the buffered, limited reads of
// one stream.
#include "core/read_buffer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/memory_arena.h"
#include "platform/file_system.h"

namespace core {

namespace {
// Lends fixed-size blocks from one mutex-guarded pool and reads files through them. A
// FileReadBuffer acquires a block when constructed and gives it back by slot index when destroyed.
// In between, Refill and ReadDirect both go through ReadFile, which alone applies the byte limit,
// keeps the file position and records errors. The pool's state is shared by all buffers, while a
// buffer's own fields have no lock.
struct Pool {
  std::mutex mutex;
  bool ready = false;
  std::vector<uint8_t*> blocks;
  std::vector<bool> inUse;
};
Pool& GetPool() {
  static Pool* pool = new Pool();  // outlives every static stream user
  return *pool;
}

// The caller must hold p.mutex; blocks and inUse grow together so that one index serves both.
void InitLocked(Pool& p) {
  if (p.ready) return;
  for (int i = 0; i < kInitialReadBlocks; ++i) {
    p.blocks.push_back(static_cast<uint8_t*>(ArenaAlloc(kReadBlockSize)));
    p.inUse.push_back(false);
  }
  p.ready = true;
}

void ReleaseSlot(int32_t slot, uint8_t* block) {
  Pool& p = GetPool();
  std::lock_guard<std::mutex> g(p.mutex);
  // The slot number alone is not enough: after a free the pool may have been set up again, with
  // another block at that index. Comparing the pointer tells the two apart.
  if (slot >= 0 && slot < static_cast<int32_t>(p.blocks.size()) && p.blocks[slot] == block) {
    p.inUse[slot] = false;
  } else {
    // The pool was freed while the block was lent out.
    ArenaFree(block);
  }
}
}  // namespace

void InitReadBuffers() {
  Pool& p = GetPool();
  std::lock_guard<std::mutex> g(p.mutex);
  InitLocked(p);
}

void FreeReadBuffers() {
  Pool& p = GetPool();
  std::lock_guard<std::mutex> g(p.mutex);
  for (size_t i = 0; i < p.blocks.size(); ++i) {
    // A block still lent out is freed by its buffer.
    if (!p.inUse[i]) ArenaFree(p.blocks[i]);
  }
  p.blocks.clear();
  p.inUse.clear();
  // Lets a later InitReadBuffers or AcquireReadBuffer build the pool anew.
  p.ready = false;
}

int32_t AcquireReadBuffer(uint8_t** block) {
  Pool& p = GetPool();
  std::lock_guard<std::mutex> g(p.mutex);
  InitLocked(p);
  for (size_t i = 0; i < p.blocks.size(); ++i) {
    if (!p.inUse[i]) {
      p.inUse[i] = true;
      *block = p.blocks[i];
      return static_cast<int32_t>(i);
    }
  }
  Log(Channel::kCore, Level::kInfo, "read buffers: growing the pool to %zu blocks", p.blocks.size() + 1);
  p.blocks.push_back(static_cast<uint8_t*>(ArenaAlloc(kReadBlockSize)));
  p.inUse.push_back(true);
  *block = p.blocks.back();
  return static_cast<int32_t>(p.blocks.size() - 1);
}

int32_t ReadBufferCount() {
  Pool& p = GetPool();
  std::lock_guard<std::mutex> g(p.mutex);
  return static_cast<int32_t>(p.blocks.size());
}

FileReadBuffer::FileReadBuffer(platform::File* file, int64_t byteLimit, bool trackPosition)
    : file_(file), remaining_(byteLimit < 0 ? -1 : byteLimit) {
  slot_ = AcquireReadBuffer(&block_);
  cursor = block_;
  if (file_) {
    // The start position is wherever the caller left the file, so a pack member must be sought
    // before the buffer is made.
    filePos_ = file_->Tell();
    fileSize_ = file_->Size();
  }
  seekEachRead_ = trackPosition;
}

FileReadBuffer::~FileReadBuffer() { ReleaseSlot(slot_, block_); }

int64_t FileReadBuffer::ReadFile(void* dst, int64_t count) {
  if (!file_ || count <= 0) return 0;
  // With 100 bytes remaining, a request for 4096 becomes 100; at 0 remaining the next check
  // reports the end without touching the file.
  if (remaining_ >= 0) count = std::min(count, remaining_);
  if (count <= 0) return 0;
  if (seekEachRead_ && !file_->Seek(filePos_)) {
    error_ = true;
    return 0;
  }
  int64_t got = file_->Read(dst, count);
  if (got < 0) {
    error_ = true;
    return 0;
  }
  // Both counters move by the bytes actually read, so a short read leaves them exact.
  if (remaining_ >= 0) remaining_ -= got;
  filePos_ += got;
  return got;
}

// Overwrites the block from its start, so bytes not yet consumed are lost; a limit of 30000 still
// reads at most 20480.
int32_t FileReadBuffer::Refill(int32_t limit) {
  int64_t want = kReadBlockSize;
  if (limit > 0) want = std::min<int64_t>(limit, kReadBlockSize);
  int64_t got = ReadFile(block_, want);
  cursor = block_;
  left = static_cast<int32_t>(got);
  return left;
}

int64_t FileReadBuffer::ReadDirect(void* dst, int64_t count) {
  int64_t total = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (total < count) {
    // A read may deliver less than asked, so the loop goes on until the count is met or ReadFile
    // gives 0, at the end or on an error.
    int64_t got = ReadFile(out + total, count - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

int64_t FileReadBuffer::BytesAfterBlock() {
  if (!file_) return 0;
  // A limited buffer answers from its limit, without looking at the file size.
  if (remaining_ >= 0) return remaining_;
  // Read files do not grow while a stream reads them.
  if (fileSize_ < 0 || filePos_ < 0) return -1;
  return std::max<int64_t>(0, fileSize_ - filePos_);
}

}  // namespace core
