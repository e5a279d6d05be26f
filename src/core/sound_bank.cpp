// The sound bank's table check and its block cache.
#include "core/sound_bank.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/log.h"
#include "platform/file_system.h"

namespace core {

namespace {

// The game's sample ranges: event sounds, music phrases (the last ten
// preloaded ahead of their start), creature voices and ambient sounds, and
// the interface sounds. The rest of the table is unused.
struct KindRange {
  // Both ends belong to the range.
  int first, last, kind;
};
constexpr KindRange kKindRanges[] = {
    {0, 299, kKindEffect},         {300, 739, kKindPhrase}, {740, 749, kKindPreloadedPhrase},
    {750, 849, kKindEffect},       {850, 950, kKindFlat},
};

// Counts the banks that are open or being opened in the whole process. Open goes on only if it
// raised the count from zero, so two overlapping calls cannot both succeed.
std::atomic<int> openBanks{0};

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A single read may deliver fewer bytes than asked for, so it is repeated until the count is
// complete; an end of file or an error (n <= 0) fails the whole call.
bool ReadExactly(platform::File& file, uint8_t* dst, int64_t count) {
  int64_t got = 0;
  while (got < count) {
    int64_t n = file.Read(dst + got, count - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

}  // namespace

int SoundKindOf(int id) {
  for (const KindRange& r : kKindRanges) {
    if (id >= r.first && id <= r.last) return r.kind;
  }
  return kKindNone;
}

// ---- Sample cache ----

int SampleCache::Init(int megabytes, platform::File* file, const uint32_t* clock, AllocFn alloc, FreeFn free) {
  Free();
  if (megabytes <= 0 || megabytes > 256 || !alloc || !free) return 0;
  // A block is 128 KB, so each megabyte makes eight. With 1 MB, blocks 0 and 1 go to effects, 2
  // and 3 to phrases, 4 to the preloaded phrase, and 5 to 7 take any kind.
  const int n = megabytes * 8;
  memory_ = static_cast<uint8_t*>(alloc(static_cast<size_t>(n) * kCacheBlockBytes));
  if (!memory_) return 0;
  free_ = free;
  blocks_.assign(n, Block{});
  classes_.assign(n, kKindNone);
  for (int i = 0; i < n / 3; ++i) classes_[i] = kKindEffect;
  for (int i = n / 3; i <= n / 2 && i < n; ++i) classes_[i] = kKindPhrase;
  // Replaces the phrase class that the loop above has just given this block, so this must come
  // after it.
  if (n / 2 >= n / 3 && n / 2 < n) classes_[n / 2] = kKindPreloadedPhrase;
  file_ = file;
  clock_ = clock;
  loads_ = 0;
  return 1;
}

void SampleCache::Free() {
  // The memory goes back through the function that came with its allocator. Both pointers are then
  // cleared, so a later call from Init or the destructor releases nothing twice.
  if (memory_ && free_) free_(memory_);
  memory_ = nullptr;
  free_ = nullptr;
  blocks_.clear();
  classes_.clear();
  file_ = nullptr;
}

// BeginStep and EndStep bracket one mix step: uses are noted between them, and EndStep turns them
// into the pins that Eligible honours during the next step.
void SampleCache::BeginStep() {
  for (Block& b : blocks_) b.used = 0;
}

void SampleCache::EndStep() {
  for (Block& b : blocks_) b.pinned = b.used;
}

void SampleCache::MarkUsed(int b) {
  blocks_[b].used = 1;
  blocks_[b].lastUse = clock_ ? *clock_ : 0;
}

bool SampleCache::Eligible(int b, int kind) const {
  return !blocks_[b].pinned && (classes_[b] == kKindNone || classes_[b] == kind);
}

// Any overlap with the range counts, so the block found may begin after pos or end before pos +
// len; Read deals with both. Blocks start wherever a load began, not on fixed boundaries.
int SampleCache::FindBlock(int id, uint64_t pos, uint64_t len) const {
  for (int i = 0; i < BlockCount(); ++i) {
    const Block& b = blocks_[i];
    if (b.id != id || b.validBytes == 0) continue;
    uint64_t off = b.offset;
    if (pos < off + b.validBytes && pos + len > off) return i;
  }
  return -1;
}

// The oldest block this kind may take; an empty block (or one of a kind
// that never sounds) counts as older than any used one.
int SampleCache::ChooseBlock(int kind) const {
  int best = -1;
  uint32_t bestAge = 0;
  const uint32_t now = clock_ ? *clock_ : 0;
  for (int i = 0; i < BlockCount(); ++i) {
    if (!Eligible(i, kind)) continue;
    const Block& b = blocks_[i];
    // The unsigned difference stays right when the clock wraps. After the shift a real age is
    // below 2^27, so 1 << 30 outranks them all.
    uint32_t age = (b.id == -1 || SoundKindOf(b.id) == kKindNone) ? (1u << 30) : (now - b.lastUse) >> 5;
    // The strict comparison keeps the first of equally old blocks, and passes over a block used
    // less than 32 clock units ago, whose age is 0.
    if (age > bestAge) {
      bestAge = age;
      best = i;
    }
  }
  return best < 0 ? 0 : best;
}

int SampleCache::LoadBlock(int id, int b, uint32_t offset) {
  ++loads_;
  Block& block = blocks_[b];
  // The block is marked empty before the file is touched, because even a read that fails partway
  // overwrites the old bytes. FindBlock then skips it.
  block.id = -1;
  block.validBytes = 0;
  if (!file_ || !file_->Seek(offset)) return 0;
  uint8_t* dst = memory_ + static_cast<size_t>(b) * kCacheBlockBytes;
  // The last block of the file is shorter than a block; what the file holds
  // is kept and a read past it fails.
  uint32_t got = 0;
  while (got < kCacheBlockBytes) {
    int64_t n = file_->Read(dst + got, kCacheBlockBytes - got);
    if (n < 0) return 0;
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (got == 0) return 0;
  block.id = id;
  block.offset = offset;
  block.validBytes = got;
  return 1;
}

int SampleCache::Read(uint8_t* dst, uint32_t pos32, uint32_t len32, int id) {
  if (!memory_) return 0;
  // Widened to 64 bits so that pos + len cannot wrap near the top of the 32-bit range.
  uint64_t pos = pos32;
  uint64_t len = len32;
  while (len > 0) {
    int b = FindBlock(id, pos, len);
    if (b < 0) {
      b = ChooseBlock(SoundKindOf(id));
      // The new block begins exactly at pos, so the copy below always has at least one byte to
      // take and the loop moves on.
      if (!LoadBlock(id, b, static_cast<uint32_t>(pos))) return 0;
    }
    const Block& block = blocks_[b];
    const uint64_t off = block.offset;
    const uint64_t end = off + block.validBytes;
    const uint8_t* src = memory_ + static_cast<size_t>(b) * kCacheBlockBytes;
    MarkUsed(b);
    if (pos >= off) {
      uint64_t n = std::min(len, end - pos);
      std::memcpy(dst, src + (pos - off), n);
      dst += n;
      pos += n;
      len -= n;
    } else {
      // The range starts before this block: its part inside the block is
      // copied, a part past the block's end is read first, then the loop
      // goes on with the part before the block.
      uint64_t inside = std::min(pos + len, end) - off;
      std::memcpy(dst + (off - pos), src, inside);
      if (pos + len > end) {
        // The nested call may load into this same block, so its bytes have to be copied before it,
        // and only the local off and end are used afterwards.
        if (!Read(dst + (end - pos), static_cast<uint32_t>(end), static_cast<uint32_t>(pos + len - end), id)) {
          return 0;
        }
      }
      len = off - pos;
    }
  }
  return 1;
}

const uint8_t* SampleCache::View(uint8_t* scratch, uint32_t pos, uint32_t len, int id) {
  if (!memory_) return nullptr;
  const int b = len > 0 ? FindBlock(id, pos, len) : -1;
  // The block must hold the range from its first byte to its last; a partial overlap goes through
  // Read. With len 0, Read copies nothing and scratch is returned.
  if (b >= 0 && pos >= blocks_[b].offset && uint64_t{pos} + len <= uint64_t{blocks_[b].offset} + blocks_[b].validBytes) {
    MarkUsed(b);
    return memory_ + static_cast<size_t>(b) * kCacheBlockBytes + (pos - blocks_[b].offset);
  }
  return Read(scratch, pos, len, id) ? scratch : nullptr;
}

void SampleCache::Prefetch(int id, uint32_t firstByte) {
  if (!memory_) return;
  for (const Block& b : blocks_) {
    if (b.id == id) return;
  }
  const int kind = SoundKindOf(id);
  for (int i = 0; i < BlockCount(); ++i) {
    // Takes the first block allowed, not the oldest as ChooseBlock does, and leaves its use marks
    // as they were. If no block is eligible, nothing is loaded.
    if (Eligible(i, kind)) {
      LoadBlock(id, i, firstByte);
      return;
    }
  }
}

// ---- Bank ----

std::vector<uint8_t> BuildSoundBank(const std::vector<std::vector<int16_t>>& samples) {
  std::vector<uint8_t> out(kBankTableEnd, 0);
  std::memcpy(out.data(), kBankMagic, 4);
  auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(4, kSoundSampleCount);
  for (int id = 0; id < kSoundSampleCount; ++id) {
    if (out.size() > 0xFFFFFFF0u) return {};
    put32(8 + 4 * static_cast<size_t>(id), static_cast<uint32_t>(out.size()));
    // The last id only records where the data ends, which gives the sample before it a length.
    if (id == kLastSampleId) break;
    std::vector<int16_t> frames = id < static_cast<int>(samples.size()) ? samples[id] : std::vector<int16_t>{};
    // Padding to whole frames of two values keeps each offset a multiple of 4. Three values for id
    // 0 become four, or 8 bytes, so id 1 starts at 4412 + 8 = 4420.
    if (frames.size() % 2) frames.push_back(0);
    if (frames.empty()) frames.assign(2, 0);
    for (int16_t v : frames) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return out;
}

// The file must stand at its start. The table is checked in a local vector and stored only when it
// passes, so a failure leaves the bank without offsets.
int SoundBank::ReadTable(platform::File& file) {
  offsets_.clear();
  uint8_t head[8];
  if (!ReadExactly(file, head, 4)) return kBankShortRead;
  if (std::memcmp(head, kBankMagic, 4) != 0) return kBankBadMagic;
  if (!ReadExactly(file, head + 4, 4)) return kBankShortRead;
  if (static_cast<int32_t>(ReadU32(head + 4)) != kSoundSampleCount) return kBankBadTable;
  std::vector<uint8_t> table(4 * kSoundSampleCount);
  if (!ReadExactly(file, table.data(), static_cast<int64_t>(table.size()))) return kBankShortRead;
  std::vector<uint32_t> offsets(kSoundSampleCount);
  for (int i = 0; i < kSoundSampleCount; ++i) offsets[i] = ReadU32(&table[4 * i]);
  if (offsets[0] != kBankTableEnd) return kBankBadTable;
  for (int i = 1; i < kSoundSampleCount; ++i) {
    // Strictly rising offsets guarantee that the subtraction in SampleLength cannot go below zero.
    if (offsets[i] % 4 != 0 || offsets[i - 1] >= offsets[i]) return kBankBadTable;
  }
  offsets_ = std::move(offsets);
  return kBankOpened;
}

int SoundBank::Open(const char* path, int cacheMegabytes, const uint32_t* clock, SampleCache::AllocFn alloc,
                    SampleCache::FreeFn free) {
  if (IsOpen() || openBanks.fetch_add(1) != 0) {
    // An already open bank never reached the increment above, so only a call on a closed one has
    // to take it back.
    if (!IsOpen()) openBanks.fetch_sub(1);
    return kBankSecondInstance;
  }
  std::unique_ptr<platform::File> file = path ? platform::GetFileSystem().OpenRead(path) : nullptr;
  int result = kBankOpened;
  if (!file) result = kBankCannotOpen;
  if (result == kBankOpened) result = ReadTable(*file);
  if (result == kBankOpened && !cache_.Init(cacheMegabytes, file.get(), clock, alloc, free)) result = kBankNoCache;
  if (result != kBankOpened) {
    offsets_.clear();
    openBanks.fetch_sub(1);
    return result;
  }
  // The cache already holds the raw pointer to this file; moving the owner does not change the
  // object's address.
  file_ = std::move(file);
  return kBankOpened;
}

void SoundBank::Close() {
  // Without this test, a second Close or the destructor would lower the count for a bank that no
  // longer holds it.
  if (!file_) return;
  // The cache drops its pointer to the file before the file is destroyed.
  cache_.Free();
  file_.reset();
  offsets_.clear();
  openBanks.fetch_sub(1);
}

uint32_t SoundBank::Offset(int id) const {
  if (id < 0 || id >= static_cast<int>(offsets_.size())) return 0;
  return offsets_[id];
}

uint32_t SoundBank::SampleStart(int id) const { return Offset(id) / 2; }

uint32_t SoundBank::SampleLength(int id) const {
  // Stopping below the last id keeps id + 1 inside the table.
  if (id < 0 || id >= kLastSampleId || offsets_.empty()) return 0;
  return offsets_[id + 1] / 2 - offsets_[id] / 2;
}

}  // namespace core
