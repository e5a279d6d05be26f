// The sound bank's checks and its block cache.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sound_bank.h"
#include "sound_fixture.h"

namespace {

using sound_test::Samples;

class SoundBankTest : public sound_test::SoundFsTest {
 protected:
  std::vector<uint8_t> GoodBank() { return core::BuildSoundBank({sound_test::Ramp(100, 1)}); }
  void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  int OpenBytes(const std::vector<uint8_t>& bytes) {
    fs.PutFile("raw.bnk", bytes);
    return bank.Open("raw.bnk", 1, &clock, &sound_test::HeapAlloc, &sound_test::HeapFree);
  }
};

TEST_F(SoundBankTest, AWellFormedBankOpensAndGivesSampleBounds) {
  ASSERT_EQ(OpenBank({sound_test::Ramp(100, 1), sound_test::Ramp(3, 0)}), core::kBankOpened);
  EXPECT_EQ(bank.Offset(0), core::kBankTableEnd);
  EXPECT_EQ(bank.SampleStart(0), core::kBankTableEnd / 2);
  EXPECT_EQ(bank.SampleLength(0), 200u);
  EXPECT_EQ(bank.SampleLength(1), 6u);
  EXPECT_EQ(bank.SampleLength(2), 2u);  // an empty sample holds one frame
  EXPECT_EQ(bank.SampleLength(core::kLastSampleId), 0u);
  EXPECT_EQ(bank.SampleLength(core::kSoundSampleCount), 0u);
  EXPECT_EQ(bank.SampleLength(-1), 0u);
}

TEST_F(SoundBankTest, HostileHeadersAndTablesAreRefusedWithTheirCodes) {
  struct Case {
    const char* name;
    void (*edit)(std::vector<uint8_t>&);
    int expected;
  };
  const Case cases[] = {
      {"magic byte 0", [](std::vector<uint8_t>& b) { b[0] = 'V'; }, core::kBankBadMagic},
      {"magic byte 1", [](std::vector<uint8_t>& b) { b[1] = 'x'; }, core::kBankBadMagic},
      {"magic byte 2", [](std::vector<uint8_t>& b) { b[2] = 0; }, core::kBankBadMagic},
      {"magic byte 3", [](std::vector<uint8_t>& b) { b[3] = 'm'; }, core::kBankBadMagic},
      {"count", [](std::vector<uint8_t>& b) { b[4] = 0x4C; }, core::kBankBadTable},
      {"first offset", [](std::vector<uint8_t>& b) { b[8] += 4; }, core::kBankBadTable},
      {"equal offsets", [](std::vector<uint8_t>& b) { std::memcpy(&b[16], &b[12], 4); }, core::kBankBadTable},
      {"offset not a multiple of 4", [](std::vector<uint8_t>& b) { b[12] += 2; }, core::kBankBadTable},
      {"falling offset", [](std::vector<uint8_t>& b) { std::memset(&b[8 + 4 * 1100], 0, 4); }, core::kBankBadTable},
      {"short magic", [](std::vector<uint8_t>& b) { b.resize(3); }, core::kBankShortRead},
      {"short count", [](std::vector<uint8_t>& b) { b.resize(6); }, core::kBankShortRead},
      {"short table", [](std::vector<uint8_t>& b) { b.resize(4000); }, core::kBankShortRead},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = GoodBank();
    c.edit(b);
    EXPECT_EQ(OpenBytes(b), c.expected) << c.name;
    EXPECT_FALSE(bank.IsOpen()) << c.name;
  }
  EXPECT_EQ(bank.Open("missing.bnk", 1, &clock), core::kBankCannotOpen);
}

TEST_F(SoundBankTest, ASecondBankIsRefusedWhileOneIsOpen) {
  ASSERT_EQ(OpenBank({}), core::kBankOpened);
  core::SoundBank second;
  EXPECT_EQ(second.Open("bank.bnk", 1, &clock, &sound_test::HeapAlloc, &sound_test::HeapFree),
            core::kBankSecondInstance);
  bank.Close();
  EXPECT_EQ(second.Open("bank.bnk", 1, &clock, &sound_test::HeapAlloc, &sound_test::HeapFree), core::kBankOpened);
}

TEST_F(SoundBankTest, ACacheThatCannotBeAllocatedIsRefused) {
  PutBank({});
  auto failing = [](size_t) -> void* { return nullptr; };
  EXPECT_EQ(bank.Open("bank.bnk", 1, &clock, failing, &sound_test::HeapFree), core::kBankNoCache);
  EXPECT_FALSE(bank.IsOpen());
}

TEST_F(SoundBankTest, BlockClassesFollowTheCacheSize) {
  ASSERT_EQ(OpenBank({}, 2), core::kBankOpened);
  core::SampleCache& c = bank.Cache();
  ASSERT_EQ(c.BlockCount(), 16);
  for (int i = 0; i < 16; ++i) {
    int expected = i <= 4 ? core::kKindEffect : (i <= 7 ? core::kKindPhrase : (i == 8 ? core::kKindPreloadedPhrase : 0));
    EXPECT_EQ(c.BlockClass(i), expected) << i;
    EXPECT_EQ(c.BlockAt(i).id, -1);
  }
}

// A sample of 100000 frames (400000 bytes) spans four blocks.
TEST_F(SoundBankTest, ReadsComeFromTheFileAcrossBlocksAndFromEitherSideOfACachedOne) {
  Samples s(1);
  s[0] = sound_test::Ramp(100000, -30000);
  ASSERT_EQ(OpenBank(s, 1), core::kBankOpened);
  core::SampleCache& c = bank.Cache();
  const std::vector<uint8_t> file = core::BuildSoundBank(s);
  auto check = [&](uint32_t pos, uint32_t len) {
    std::vector<uint8_t> got(len, 0xEE);
    ASSERT_EQ(c.Read(got.data(), pos, len, 0), 1) << pos;
    EXPECT_EQ(0, std::memcmp(got.data(), &file[pos], len)) << pos;
  };
  // Loads a block at 200000, then reads a range that begins before it: its
  // front comes from a new block, its back from the cached one.
  check(200000, 1000);
  EXPECT_EQ(c.LoadCount(), 1);
  check(199000, 3000);
  EXPECT_EQ(c.LoadCount(), 2);
  // Spans the end of the block at 200000 and the start of the next.
  check(200000 + core::kCacheBlockBytes - 500, 1000);
  EXPECT_EQ(c.LoadCount(), 3);
  // Now served from cached blocks only.
  check(199500, 2000);
  check(200000 + core::kCacheBlockBytes - 100, 200);
  EXPECT_EQ(c.LoadCount(), 3);
}

// The last block of the file is shorter than a block: what the file holds
// plays, and a read past the end fails.
TEST_F(SoundBankTest, TheEndOfTheFilePlaysAndAReadPastItFails) {
  Samples s(1);
  s[0] = sound_test::Ramp(1000, 7);
  ASSERT_EQ(OpenBank(s, 1), core::kBankOpened);
  const uint32_t start = bank.Offset(0);
  std::vector<uint8_t> got(4000);
  ASSERT_EQ(bank.Cache().Read(got.data(), start, 4000, 0), 1);
  EXPECT_EQ(got[0], 7);
  const uint32_t end = bank.Offset(core::kLastSampleId);
  EXPECT_EQ(bank.Cache().Read(got.data(), end - 4, 100, 0), 0);
  EXPECT_EQ(bank.Cache().Read(got.data(), end + 10, 4, 0), 0);
}

// High ids read their own data, not a fixed place of the file.
TEST_F(SoundBankTest, SamplesOfHighIdsReadTheirOwnData) {
  Samples s(900);
  s[760] = sound_test::Ramp(10, 760);
  s[899] = sound_test::Ramp(10, 899);
  ASSERT_EQ(OpenBank(s, 1), core::kBankOpened);
  for (int id : {760, 899}) {
    uint8_t got[4];
    ASSERT_EQ(bank.Cache().Read(got, bank.Offset(id), 4, id), 1);
    EXPECT_EQ(got[0] | got[1] << 8, id);
  }
}

TEST_F(SoundBankTest, ReplacementTakesTheOldestFreeBlockAndBlockZeroWhenAllArePinned) {
  Samples s(300);
  for (int id = 0; id < 300; ++id) s[id] = sound_test::Ramp(4, id);
  ASSERT_EQ(OpenBank(s, 1), core::kBankOpened);  // 8 blocks; 0-1 effects, 2-4 phrases, 5-7 any
  core::SampleCache& c = bank.Cache();
  uint8_t b[4];
  // Effects fill the first free blocks they may take: 0, 1, 5, 6, 7.
  const int expectedBlock[] = {0, 1, 5, 6, 7};
  for (int id = 0; id < 5; ++id) {
    c.BeginStep();
    clock += 1000;
    ASSERT_EQ(c.Read(b, bank.Offset(id), 4, id), 1);
    c.EndStep();
    EXPECT_EQ(c.BlockAt(expectedBlock[id]).id, id);
  }
  // Every effect block in use: the oldest unpinned one goes (block 0 is
  // pinned by the step before).
  c.BeginStep();
  ASSERT_EQ(c.Read(b, bank.Offset(0), 4, 0), 1);
  c.EndStep();
  c.BeginStep();
  clock += 1000;
  ASSERT_EQ(c.Read(b, bank.Offset(10), 4, 10), 1);
  EXPECT_EQ(c.BlockAt(1).id, 10);
  // All eligible blocks pinned: block 0 is taken.
  for (int id : {0, 10, 2, 3, 4}) ASSERT_EQ(c.Read(b, bank.Offset(id), 4, id), 1);
  c.EndStep();
  c.BeginStep();
  ASSERT_EQ(c.Read(b, bank.Offset(20), 4, 20), 1);
  EXPECT_EQ(c.BlockAt(0).id, 20);
  EXPECT_EQ(b[0], 20);
}

}  // namespace

namespace {

// Random reads of random samples, steps in between so that blocks are
// pinned, replaced and found on either side of a range: every read must give
// the file's own bytes (the obvious reference).
TEST_F(SoundBankTest, RandomReadsThroughTheCacheMatchTheFile) {
  Samples s(12);
  for (int id = 0; id < 12; ++id) s[id] = sound_test::Ramp(30000 + 7919 * id, id * 1000 - 12000);
  ASSERT_EQ(OpenBank(s, 1), core::kBankOpened);
  const std::vector<uint8_t> file = core::BuildSoundBank(s);
  core::SampleCache& c = bank.Cache();
  uint32_t state = 12345;
  auto next = [&state](uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  std::vector<uint8_t> got(32000);
  for (int round = 0; round < 3000; ++round) {
    if (round % 7 == 0) {
      c.EndStep();
      c.BeginStep();
      clock += 500;
    }
    const int id = static_cast<int>(next(12));
    const uint32_t first = bank.Offset(id);
    const uint32_t bytes = 2 * bank.SampleLength(id);
    const uint32_t len = 2 + 2 * next(16000);
    const uint32_t pos = first + 2 * next((bytes - std::min(bytes, len)) / 2 + 1);
    const uint32_t take = std::min(len, first + bytes - pos);
    ASSERT_EQ(c.Read(got.data(), pos, take, id), 1) << round;
    ASSERT_EQ(0, std::memcmp(got.data(), &file[pos], take)) << "round " << round << " id " << id << " at " << pos;
    const uint8_t* view = c.View(got.data(), pos, take, id);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(0, std::memcmp(view, &file[pos], take)) << "view, round " << round;
  }
  EXPECT_GT(c.LoadCount(), 4 * c.BlockCount());  // blocks were replaced over and over
}

}  // namespace
