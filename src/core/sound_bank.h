// The sound bank: one file of 1101 raw samples, opened when the sound starts
// and read on demand through a cache of 128 KB blocks, and the sound kind of
// every sample, which decides its mixing channels and its cache blocks.
//
// Sound-bank file (little-endian):
//   offset  size  field
//   0       4     magic "vorn"
//   4       4     sample count, int32, must be 1101
//   8       4404  1101 uint32 byte offsets from the start of the file, one per
//                 sample id; offset 0 is 4412, each a multiple of 4 and larger
//                 than the one before
//   4412    ...   sample data: int16 PCM, left and right interleaved, 22050
//                 frames per second; sample i runs from offset[i] to
//                 offset[i + 1]. The last id (1100) has no end and no length.
// Positions are counted in sample units (16-bit values, two per frame).
//
// Only the sound timer's thread reads the bank and its cache once the sound
// runs; the main thread opens and closes them while the timer is stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory_arena.h"
#include "platform/file_system.h"

namespace core {

inline constexpr int kSoundSampleCount = 1101;
inline constexpr int kLastSampleId = kSoundSampleCount - 1;
inline constexpr uint32_t kBankTableEnd = 8 + 4 * kSoundSampleCount;  // 4412
inline constexpr uint8_t kBankMagic[4] = {'v', 'o', 'r', 'n'};
inline constexpr uint32_t kCacheBlockBytes = 0x20000;  // 131072

// Results of opening the bank, as the sound start-up logs them.
enum BankResult : int {
  kBankOpened = 0,
  kBankSecondInstance = 101,
  kBankCannotOpen = 102,
  kBankShortRead = 103,
  kBankBadMagic = 104,
  kBankBadTable = 105,
  kBankNoOutput = 106,
  kBankNoCache = 107,
};

// Sound kinds. Kinds 0, 2 and 5 never sound.
inline constexpr int kKindNone = 0;
inline constexpr int kKindPhrase = 1;           // two-part music phrases
inline constexpr int kKindPreloadedPhrase = 3;  // phrases loaded ahead of their start
inline constexpr int kKindFlat = 4;             // interface sounds, never positional
inline constexpr int kKindEffect = 6;           // sound effects, positional or not
// The kind of a sample; ids outside 0..1100 are kind 0.
int SoundKindOf(int id);

// The block cache. Block classes: the first n / 3 blocks take only kind-6
// samples, the blocks from there to n / 2 (inclusive) kind-1 samples except
// the last of them, which takes kind 3; the rest take any kind.
class SampleCache {
 public:
  struct Block {
    int32_t id = -1;          // sample held, -1 none
    uint32_t offset = 0;      // file byte offset of the block's first byte
    int32_t pinned = 0;       // used during the previous mix step
    int32_t used = 0;         // used during the current mix step
    uint32_t lastUse = 0;     // sample clock of the last use
    uint32_t validBytes = 0;  // bytes the file had behind offset, at most a block
  };
  using AllocFn = void* (*)(size_t);
  using FreeFn = void (*)(void*);

  SampleCache() = default;
  ~SampleCache() { Free(); }
  SampleCache(const SampleCache&) = delete;
  SampleCache& operator=(const SampleCache&) = delete;

  // megabytes x 8 blocks; the block memory is one allocation (the arena's by
  // default). The file and the clock stay the caller's. 1, or 0 when the
  // memory cannot be had (nothing stays allocated).
  int Init(int megabytes, platform::File* file, const uint32_t* clock, AllocFn alloc = &ArenaAlloc,
           FreeFn free = &ArenaFree);
  // Copies the file bytes [pos, pos + len) of sample id into dst, loading
  // blocks as needed. 1, or 0 when a block could not be loaded.
  int Read(uint8_t* dst, uint32_t pos, uint32_t len, int id);
  // The same bytes without a copy where one block holds them all: a pointer
  // into the block (valid until the next load), else into scratch (len
  // bytes) after a Read; null when a block could not be loaded.
  const uint8_t* View(uint8_t* scratch, uint32_t pos, uint32_t len, int id);
  // Loads the first block of a sample ahead of its start, unless a block
  // holds it already.
  void Prefetch(int id, uint32_t firstByte);
  void BeginStep();
  void EndStep();
  void Free();

  int BlockCount() const { return static_cast<int>(blocks_.size()); }
  const Block& BlockAt(int i) const { return blocks_[i]; }
  int BlockClass(int i) const { return classes_[i]; }
  int LoadCount() const { return loads_; }

 private:
  int FindBlock(int id, uint64_t pos, uint64_t len) const;
  int ChooseBlock(int kind) const;
  int LoadBlock(int id, int b, uint32_t offset);
  bool Eligible(int b, int kind) const;
  void MarkUsed(int b);

  std::vector<Block> blocks_;
  std::vector<int32_t> classes_;
  uint8_t* memory_ = nullptr;
  FreeFn free_ = nullptr;
  platform::File* file_ = nullptr;
  const uint32_t* clock_ = nullptr;
  int loads_ = 0;
};

// The bytes of a bank holding these samples (id = index; at most 1101, the
// rest silent), each as interleaved left and right values. Every sample gets
// at least one frame, so that the offsets rise; the last id gets none. Empty
// when the samples do not fit the 32-bit offsets.
std::vector<uint8_t> BuildSoundBank(const std::vector<std::vector<int16_t>>& samples);

// The bank's table and its open file, and the cache over it.
class SoundBank {
 public:
  SoundBank() = default;
  ~SoundBank() { Close(); }
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // Reads and checks the magic, the count and the offset table from the
  // start of an open file: kBankOpened, kBankShortRead, kBankBadMagic or
  // kBankBadTable.
  int ReadTable(platform::File& file);
  // Opens the bank file (refused while another bank is open), checks it and
  // makes the cache with the clock as its time source. A BankResult; on a
  // failure nothing stays open.
  int Open(const char* path, int cacheMegabytes, const uint32_t* clock,
           SampleCache::AllocFn alloc = &ArenaAlloc, SampleCache::FreeFn free = &ArenaFree);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  uint32_t Offset(int id) const;
  // offset[id] / 2: the first position in sample units (0 outside the table).
  uint32_t SampleStart(int id) const;
  // offset[id + 1] / 2 - offset[id] / 2; 0 for the last id and outside.
  uint32_t SampleLength(int id) const;
  SampleCache& Cache() { return cache_; }

 private:
  std::unique_ptr<platform::File> file_;
  std::vector<uint32_t> offsets_;
  SampleCache cache_;
};

}  // namespace core
