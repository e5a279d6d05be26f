// The pool of 20480-byte read blocks (from the memory arena) that read
// streams borrow, and the per-stream buffer over one block. The pool grows by one block whenever all
// are in use and never shrinks. The pool's lock comes after a pack file's
// lock and before the arena's.
#pragma once

#include <cstdint>

namespace platform {
class File;
}

namespace core {

inline constexpr int32_t kReadBlockSize = 20480;
inline constexpr int32_t kInitialReadBlocks = 4;

// Start-up: 4 free blocks. Safe to call again (nothing happens). A stream
// opened before it runs sets the pool up itself.
void InitReadBuffers();
// Shut-down: frees every block; blocks still lent out are freed when their
// buffers are given back.
void FreeReadBuffers();
// Marks a free block in use (growing the pool when all are taken, logged)
// and returns its slot index; *block receives the block.
int32_t AcquireReadBuffer(uint8_t** block);
// Number of blocks in the pool, for tests.
int32_t ReadBufferCount();

// One stream's view of a pooled block over a file. A non-negative byte limit
// caps everything read through this buffer (a pack member cannot be read
// past its end); with `trackPosition` the file is moved to this buffer's own
// position before every read, so several buffers can share one file handle.
class FileReadBuffer {
 public:
  FileReadBuffer(platform::File* file, int64_t byteLimit, bool trackPosition);
  ~FileReadBuffer();
  FileReadBuffer(const FileReadBuffer&) = delete;
  FileReadBuffer& operator=(const FileReadBuffer&) = delete;

  // Reads up to a block (or `limit` bytes when 0 < limit) into the block;
  // returns the bytes now in it (0 at the end or on an error).
  int32_t Refill(int32_t limit);
  // Reads straight from the file into dst (after the block was emptied);
  // returns the bytes read.
  int64_t ReadDirect(void* dst, int64_t count);
  // Bytes still to come after the block: -1 when unknown.
  int64_t BytesAfterBlock();
  // A read or seek of the file failed (Refill then gave 0 as at the end).
  bool HadError() const { return error_; }

  uint8_t* cursor = nullptr;
  int32_t left = 0;

 private:
  int64_t ReadFile(void* dst, int64_t count);

  platform::File* file_;
  uint8_t* block_ = nullptr;
  int32_t slot_ = -1;
  int64_t remaining_;  // bytes the limit still allows; -1 = no limit
  int64_t filePos_ = -1;   // this buffer's position in the file
  int64_t fileSize_ = -1;  // size at the open; -1 = unknown
  bool seekEachRead_ = false;
  bool error_ = false;
};

}  // namespace core
