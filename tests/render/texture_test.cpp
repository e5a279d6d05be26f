// Card texture memory (reduction, allocation, reuse, the 2 MB line, the
// card-pixel LRU), the texture records and their refusals, animated
// textures, and finding textures by name through the sample's index.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../../tools/make_sample/sample_texture_names.h"
#include "core/loader.h"
#include "core/memory_arena.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/texture_memory.h"
#include "net/client.h"
#include "render/frame_draw.h"
#include "render_fixture.h"
#include "world/deferred_call.h"

namespace {

using render::AnimatedTexture;
using render::SparseTexture;
using render::Texture;

// Sides are given as log2, so MakePlain(9, 7, 1) is 512 x 128 and takes 1 << 16 = 65536 bytes, one
// per texel. The texels cycle through value to value + 3, so neighbours differ, but from a width
// of 4 up each row is the same. A test that has to tell rows apart must write its own pattern.
std::unique_ptr<Texture> MakePlain(int lw, int lh, int scalable, uint8_t value = 7) {
  auto t = std::make_unique<Texture>();
  t->SetSize(lw, lh);
  auto* p = static_cast<uint8_t*>(core::ArenaAlloc(size_t(1) << (lw + lh)));
  for (size_t i = 0; i < (size_t(1) << (lw + lh)); ++i) p[i] = static_cast<uint8_t>(value + (i & 3));
  t->AdoptPixels(p);
  t->SetScalable(scalable);
  // The four letters matter: kFieldsAt counts them when the record tests patch a saved file by
  // offset. A name of another length would move each later field.
  t->SetName("test");
  return t;
}

class TextureTest : public render::testing::RenderTest {
 protected:
  // Object lists, the LRU, the index and the solid colours are process-wide and outlive a test, so
  // they are cleared here as well as in TearDown. A test that stopped halfway then cannot leave
  // its textures to the next one. The base fixture comes first here and last in TearDown.
  void SetUp() override {
    RenderTest::SetUp();
    core::ResetObjectListsForTests();
    render::InitTextureCache();
    render::FlushTextureCache();
    render::SetTextureIndex(nullptr);
    render::ResetSolidColorTextures();
  }
  void TearDown() override {
    render::InitTextureCache();
    render::FlushTextureCache();
    render::SetTextureIndex(nullptr);
    render::ResetSolidColorTextures();
    core::ResetObjectListsForTests();
    RenderTest::TearDown();
  }
  // Writes one object as a stream file and reads it back as a named object.
  Texture* RoundTrip(core::PersistentObject* object, int version = 93, bool* ok = nullptr) {
    const std::string path = Scratch() + "/t.tex";
    {
      // The writing stream is closed and gone before PatchVersion opens the same file, so the
      // patch lands on the finished bytes.
      core::Stream s;
      EXPECT_TRUE(s.OpenWrite(path.c_str()));
      s.WriteObject(object);
      EXPECT_TRUE(s.CloseWrite());
    }
    // The record is always written in the current layout; just the version in the header is
    // changed. This is how a test makes the reader treat the same bytes as an older file.
    PatchVersion(path, version);
    return ReadBack(path, ok);
  }
  static void PatchVersion(const std::string& path, int version) {
    // Opening for both reading and writing keeps the rest of the file; opening for writing alone
    // would empty it.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(6);
    // The version is two base-256 digits, high one first, each raised by 0x20. Version 93 becomes
    // 0x20, 0x7D and version 91 becomes 0x20, 0x7B.
    const char v[2] = {char(0x20 + version / 256), char(0x20 + version % 256)};
    f.write(v, 2);
  }
  // Gives the caller a whole texture to own, or null. If the file does not open, ok is left as it
  // was; callers start it at true, so their check for a refusal fails instead of passing for the
  // wrong reason.
  static Texture* ReadBack(const std::string& path, bool* ok = nullptr) {
    core::Stream s;
    if (!s.OpenRead(path.c_str())) return nullptr;
    core::NamedNode* n = nullptr;
    s.ReadNamedObjectOfKind(&Texture::kClassInfo, &n);
    if (ok) *ok = !s.Failed();
    // The stream can fail after the object has been made, so a half-read texture is deleted here
    // and does not reach the test.
    if (n && s.Failed()) {
      delete n;
      return nullptr;
    }
    return static_cast<Texture*>(n);
  }
};

// ---------------------------------------------------------------- reduction

TEST_F(TextureTest, ReductionForTheCardClampsEachSideOnItsOwn) {
  // Both sides are divided by one common step, and a side that would fall below 1 stays at 1. For
  // 1024 x 2 the step is 4: the width becomes 256, while 2 / 4 is held at 1. Each scale is the new
  // side over the old one, here 256 / 1024 = 0.25 and 1 / 2 = 0.5, so the two can differ.
  struct Case {
    int lw, lh, scalable;
    int w, h, log2w, log2h;
    float scaleU, scaleV;
  } cases[] = {
      {9, 7, 1, 256, 64, 8, 6, 0.5f, 0.5f},     // 512 x 128
      {8, 8, 1, 128, 128, 7, 7, 0.5f, 0.5f},    // 256 x 256
      {8, 8, 0, 256, 256, 8, 8, 1.0f, 1.0f},    // not scalable
      {10, 8, 1, 256, 64, 8, 6, 0.25f, 0.25f},  // 1024 x 256
      {6, 6, 1, 64, 64, 6, 6, 1.0f, 1.0f},      // small ones stay
      {7, 0, 1, 64, 1, 6, 0, 0.5f, 1.0f},       // 128 x 1: the thin side stays 1
      {10, 1, 1, 256, 1, 8, 0, 0.25f, 0.5f},    // 1024 x 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (1 << c.lw) << "x" << (1 << c.lh) << " scalable " << c.scalable);
    auto t = MakePlain(c.lw, c.lh, c.scalable);
    t->PrepareForCard();
    EXPECT_EQ(t->Width(), c.w);
    EXPECT_EQ(t->Height(), c.h);
    EXPECT_EQ(t->Log2Width(), c.log2w);
    EXPECT_EQ(t->Log2Height(), c.log2h);
    EXPECT_FLOAT_EQ(t->ScaleU(), c.scaleU);
    EXPECT_FLOAT_EQ(t->ScaleV(), c.scaleV);
    // A second preparation changes nothing.
    t->PrepareForCard();
    EXPECT_EQ(t->Width(), c.w);
  }
}

// Reduction picks texels and does not average them: texel (x, y) of the result is source texel
// (2x, 2y). For (3, 5) that is (6, 10), which holds 6 + 10 * 3 = 36.
TEST_F(TextureTest, DownsamplingKeepsEveryStepthTexel) {
  auto t = MakePlain(9, 7, 1);  // 512 x 128
  uint8_t* p = t->MutablePixels();
  for (int y = 0; y < 128; ++y) {
    // MakePlain's pattern is the same in each row and would hide a wrong row step, so this one
    // depends on x and y. The row stride is the width before reduction, 512. Values wrap at 256
    // here and in the expectation alike.
    for (int x = 0; x < 512; ++x) p[y * 512 + x] = static_cast<uint8_t>(x + y * 3);
  }
  t->PrepareForCard();
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 256; ++x) ASSERT_EQ(t->GetTexel(x, y), static_cast<uint8_t>(2 * x + 2 * y * 3));
  }
}

// A span texture has no full pixel array of its own. Expanding builds one at the reduced size and
// changes the sides to match; restoring drops the pixels and brings the sides back. No SetScalable
// call is made, so the reduction also shows that a new texture is scalable.
TEST_F(TextureTest, SpanTexturesExpandAndRestoreTheirSize) {
  SparseTexture t;
  t.SetSize(10, 8);  // 1024 x 256, reduced 4 times
  t.SetFillColor(9);
  t.AllocateRowSpans();
  render::ExpandTextureForCard(&t);
  EXPECT_EQ(t.Width(), 256);
  EXPECT_EQ(t.Height(), 64);
  EXPECT_EQ(t.Log2Width(), 8);
  EXPECT_EQ(t.Log2Height(), 6);
  render::RestoreTextureScale(&t);
  EXPECT_EQ(t.Width(), 1024);
  EXPECT_EQ(t.Height(), 256);
  EXPECT_EQ(t.Log2Width(), 10);
  EXPECT_EQ(t.Log2Height(), 8);
  EXPECT_EQ(t.Pixels(), nullptr);
}

TEST_F(TextureTest, SpanRowsTakeTheFillOutsideTheirSpan) {
  SparseTexture t;
  t.SetSize(4, 1);  // 16 x 2
  // The stored texels below are 1 to 11, so a fill of 200 cannot be mistaken for one of them.
  t.SetFillColor(200);
  t.SetScalable(0);
  t.AllocateRowSpans();
  // Row 0: start 3, trailing 2 -> 11 texels; row 1: start + trailing = width.
  t.SetRowStart(0, 3);
  t.SetRowTrailing(0, 2);
  t.SetRowOffset(0, 0);
  t.SetRowStart(1, 10);
  // 10 + 6 = 16 leaves no texels in row 1. It needs no offset, and the 11 texels of row 0 are the
  // whole store.
  t.SetRowTrailing(1, 6);
  auto* texels = static_cast<uint8_t*>(core::ArenaAlloc(11));
  for (int i = 0; i < 11; ++i) texels[i] = static_cast<uint8_t>(i + 1);
  t.SetSpanTexelCount(11);
  t.AdoptSpanTexels(texels);
  render::ExpandTextureForCard(&t);
  ASSERT_NE(t.Pixels(), nullptr);
  for (int x = 0; x < 16; ++x) {
    // Columns 3 to 13 show the stored texels 1 to 11 in order; columns 0 to 2 and 14 to 15 show
    // the fill.
    const int expected = (x < 3 || x >= 14) ? 200 : x - 3 + 1;
    EXPECT_EQ(t.Pixels()[x], expected) << "column " << x;
    EXPECT_EQ(t.Pixels()[16 + x], 200) << "empty row, column " << x;
    EXPECT_EQ(t.GetTexel(x, 0), expected);
  }
}

// ---------------------------------------------------------------- card memory

TEST_F(TextureTest, DownloadChoosesLodAndAspectOrRefuses) {
  struct Case {
    int lw, lh;
    int result, lod, aspect;
    bool logged;
  } cases[] = {
      {8, 6, 1, 0, 1, false},  // 256 x 64: 4x1
      {5, 8, 1, 0, 6, false},  // 32 x 256: 1x8
      {4, 4, 1, 4, 3, false},  // 16 x 16
      {6, 2, 0, 0, 0, true},   // 64 x 4: ratio 16
      {9, 9, 0, 0, 0, false},  // 512 x 512: too large
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (1 << c.lw) << "x" << (1 << c.lh));
    log_.Clear();
    // Scalable is 0 so that 512 x 512 reaches the size check as it is and is not reduced until it
    // fits.
    auto t = MakePlain(c.lw, c.lh, 0);
    EXPECT_EQ(render::DownloadTexture(t.get()), c.result);
    EXPECT_EQ(Logged("aspect"), c.logged);
    if (c.result) {
      ASSERT_NE(t->CardRecord(), nullptr);
      EXPECT_EQ(t->CardRecord()->info.largeLod, c.lod);
      EXPECT_EQ(t->CardRecord()->info.aspect, c.aspect);
      EXPECT_EQ(t->CardRecord()->texels, (1 << c.lw) * (1 << c.lh));
    } else {
      EXPECT_EQ(t->CardRecord(), nullptr);
    }
  }
}

TEST_F(TextureTest, NoTextureStraddlesTheTwoMegabyteLine) {
  render::CardMemoryState& m = render::GetCardMemory();
  // This reference is the allocator's live state, so the next download starts from here. 4096
  // bytes are left below the line and the texture needs 8192, so it would cross by 4096. The
  // allocator skips the rest and starts at the line itself.
  m.nextAddress = render::kCardMemoryBoundary - 4096;
  auto t = MakePlain(7, 6, 0);  // 128 x 64: 8 KB
  ASSERT_EQ(render::DownloadTexture(t.get()), 1);
  EXPECT_EQ(t->CardRecord()->address, render::kCardMemoryBoundary);
  EXPECT_EQ(m.nextAddress, render::kCardMemoryBoundary + 8192);
  // The card holds the pixels there.
  EXPECT_EQ(card_->TextureMemory()[render::kCardMemoryBoundary + 5], t->Pixels()[5]);
}

// Freed blocks are kept by texel count and not by shape: 1 << (5 + 5) and 1 << (6 + 4) are both
// 1024, so the second texture fits exactly where the first one was.
TEST_F(TextureTest, FreedBlocksAreReusedByTexelCount) {
  auto a = MakePlain(5, 5, 0);  // 32 x 32
  ASSERT_EQ(render::DownloadTexture(a.get()), 1);
  const uint32_t address = a->CardRecord()->address;
  render::EvictTextureFromCard(a.get());
  auto b = MakePlain(6, 4, 0);  // 64 x 16: the same 1024 texels
  // Taken after the eviction and before the second download. If it is unchanged afterwards, the
  // block came from the freed ones and not from fresh memory.
  const uint32_t next = render::GetCardMemory().nextAddress;
  ASSERT_EQ(render::DownloadTexture(b.get()), 1);
  EXPECT_EQ(b->CardRecord()->address, address);
  EXPECT_EQ(render::GetCardMemory().nextAddress, next);
}

TEST_F(TextureTest, AFortySixthSizeIsLoggedAndLost) {
  // Each record has a texel count not seen before, so each one takes up a size class until none is
  // free. This must pass without a message.
  for (int i = 1; i <= render::kCardMemorySizeClasses; ++i) {
    // FreeCardTextureMemory takes the record over; the test does not touch it again after the
    // call.
    auto* r = new render::CardTextureRecord;
    r->texels = i;
    render::FreeCardTextureMemory(r);
  }
  EXPECT_FALSE(Logged("size class"));
  auto* r = new render::CardTextureRecord;
  // The count must lie outside 1 to kCardMemorySizeClasses. One from that range would join an
  // existing class and need no new one.
  r->texels = 4096;
  render::FreeCardTextureMemory(r);
  EXPECT_TRUE(Logged("size class"));
  for (const auto& c : render::GetCardMemory().classes) EXPECT_NE(c.texels, 4096);
}

TEST_F(TextureTest, ExhaustedMemoryFailsQuietly) {
  render::CardMemoryState& m = render::GetCardMemory();
  // 100 bytes remain while a 64 x 64 texture needs 4096. Running out is an ordinary result here:
  // the caller has the 0 and the null record to go by, and nothing is logged.
  m.topAddress = m.nextAddress + 100;
  auto t = MakePlain(6, 6, 0);
  log_.Clear();
  EXPECT_EQ(render::DownloadTexture(t.get()), 0);
  EXPECT_EQ(t->CardRecord(), nullptr);
  EXPECT_EQ(CountLogged(""), 0);
}

// ---------------------------------------------------------------- the LRU

TEST_F(TextureTest, TheCacheEvictsOnlyTexturesOfTheNewcomersWidth) {
  std::vector<std::unique_ptr<SparseTexture>> narrow;
  for (int i = 0; i < 85; ++i) {  // 85 x 32 x 256 = 696320 texels
    auto t = std::make_unique<SparseTexture>();
    t->SetSize(5, 8);
    render::TouchCachedTexture(t.get());
    narrow.push_back(std::move(t));
  }
  EXPECT_EQ(render::TextureCacheTotal(), 696320);
  SparseTexture wide;
  // 64 x 256 adds 16384 texels, for a total of 712704. No other entry is 64 wide, so all 85 narrow
  // ones stay and the count becomes 86.
  wide.SetSize(6, 8);
  log_.Clear();
  render::TouchCachedTexture(&wide);
  EXPECT_EQ(CountLogged("no texture 64 texels wide"), 1);
  EXPECT_EQ(render::TextureCacheCount(), 86);
  EXPECT_GT(render::TextureCacheTotal(), render::kTextureCacheBudget);
  // A narrow newcomer evicts the least recent narrow ones until it fits.
  render::TouchCachedTexture(narrow[0].get());  // now the most recent
  SparseTexture another;
  another.SetSize(5, 8);
  // Touching narrow[0] again made narrow[1] the oldest of its width, so that one goes first. An
  // evicted texture loses its LRU entry, which is how the test sees it. The wide texture stays
  // although the cache is over its budget.
  render::TouchCachedTexture(&another);
  EXPECT_EQ(narrow[1]->LruEntry(), nullptr);
  EXPECT_NE(narrow[0]->LruEntry(), nullptr);
  EXPECT_NE(wide.LruEntry(), nullptr);
  render::RemoveCachedTexture(&wide);
  render::RemoveCachedTexture(&another);
}

// ---------------------------------------------------------------- records

TEST_F(TextureTest, EachClassRoundTripsItsRecord) {
  auto plain = MakePlain(4, 3, 0, 30);
  plain->SetFillColor(5);
  plain->SetFrameDuration(70);
  std::unique_ptr<Texture> back(RoundTrip(plain.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Width(), 16);
  EXPECT_EQ(back->Height(), 8);
  EXPECT_EQ(back->FillColor(), 5);
  // The fill word is the fill byte repeated four times.
  EXPECT_EQ(back->FillWord(), 0x05050505u);
  EXPECT_EQ(back->GetFrameDuration(), 70);
  EXPECT_EQ(back->Scalable(), 0);
  EXPECT_EQ(std::memcmp(back->Pixels(), plain->Pixels(), 128), 0);
  // Reading an object also puts it on the default list of its class: plain textures here, animated
  // ones on a list of their own below.
  EXPECT_EQ(back->List(), core::DefaultObjectList(core::kListTextures));

  AnimatedTexture anim;
  anim.SetName("anim");
  anim.SetSize(2, 2);
  // A frame needs one byte per texel of the size set before, 4 x 4 = 16. The frames are filled
  // with 1, 2 and 3, so the first pixel tells which one is shown.
  anim.SetFrames({std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 2), std::vector<uint8_t>(16, 3)},
                 {10, 20, 30}, AnimatedTexture::kPingPong);
  std::unique_ptr<Texture> animBack(RoundTrip(&anim));
  ASSERT_TRUE(animBack);
  auto* a = static_cast<AnimatedTexture*>(animBack.get());
  EXPECT_EQ(a->FrameCount(), 3);
  EXPECT_EQ(a->Mode(), AnimatedTexture::kPingPong);
  EXPECT_EQ(a->GetFrameDurationAt(2), 30);
  // Index 3 is one past the last frame and answers 0.
  EXPECT_EQ(a->GetFrameDurationAt(3), 0);
  EXPECT_EQ(a->CurrentFrame(), 0);
  EXPECT_EQ(a->Pixels()[0], 1);
  EXPECT_EQ(a->List(), core::DefaultObjectList(core::kListAnimTextures));
}

// The flag is written as 0 because an older record, where it is not read, leaves the texture at 1.
// Writing 1 would give the same result for both versions and prove nothing.
TEST_F(TextureTest, TheScalableFlagIsReadFromVersion92On) {
  for (int version : {91, 92}) {
    auto t = MakePlain(3, 3, 0);
    std::unique_ptr<Texture> back(RoundTrip(t.get(), version));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Scalable(), version == 91 ? 1 : 0) << "version " << version;
  }
}

// Byte offsets of the plain record's fields after the 8-byte header, the
// object number, the class id and the name "test" (4 + 4 bytes).
constexpr size_t kFieldsAt = 8 + 4 + 4 + 8;

// Each case starts from a good 8 x 8 record and spoils its sizes. In the first, a log2 width of 5
// means 32 while the width field still says 8. Log2 values and sides are stored separately, so the
// reader has to check that they agree.
TEST_F(TextureTest, MalformedRecordsAreRefused) {
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  } cases[] = {
      {"log2 width disagrees with the width", kFieldsAt + 0, 5},
      {"log2 beyond the largest side", kFieldsAt + 4, 20},
      {"width not a power of two", kFieldsAt + 8, 12},
      {"height of 0", kFieldsAt + 12, 0},
      {"texels beyond the file", kFieldsAt + 12, 1 << 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = MakePlain(3, 3, 1);
    const std::string path = Scratch() + "/bad.tex";
    {
      core::Stream s;
      ASSERT_TRUE(s.OpenWrite(path.c_str()));
      s.WriteObject(t.get());
      ASSERT_TRUE(s.CloseWrite());
    }
    // This value marks the case; its offset is not used, since all four size fields are replaced.
    if (c.value == (1 << 12)) {  // a large texture whose texels are missing
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      // The sizes agree with each other, so a check of the sizes alone would accept them. They ask
      // for 4096 x 4096 = 16777216 texels where the file holds 64, so the refusal has to come from
      // what is left in the file.
      const int32_t fields[4] = {12, 12, 1 << 12, 1 << 12};
      f.seekp(std::streamoff(kFieldsAt));
      f.write(reinterpret_cast<const char*>(fields), sizeof fields);
    } else {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(c.at));
      f.write(reinterpret_cast<const char*>(&c.value), 4);
    }
    bool ok = true;
    std::unique_ptr<Texture> back(ReadBack(path, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(back, nullptr);
  }
}

TEST_F(TextureTest, SpanRowsOutsideTheirTexelsAreRefused) {
  SparseTexture t;
  t.SetName("span");
  t.SetSize(3, 1);  // 8 x 2
  t.AllocateRowSpans();
  t.SetRowStart(0, 0);
  t.SetRowTrailing(0, 0);
  // The row would read texels 4 to 11 of a store that holds 0 to 7. The spans can be set and
  // written like this; the refusal comes when the record is read back, before a row can be
  // expanded from beyond its texels.
  t.SetRowOffset(0, 4);  // 8 texels from offset 4 of 8: past the end
  auto* texels = static_cast<uint8_t*>(core::ArenaAlloc(8));
  std::memset(texels, 1, 8);
  t.SetSpanTexelCount(8);
  t.AdoptSpanTexels(texels);
  bool ok = true;
  std::unique_ptr<Texture> back(RoundTrip(&t, 93, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(back, nullptr);
  EXPECT_TRUE(Logged("span"));
}

// ---------------------------------------------------------------- animation

TEST_F(TextureTest, AnimationTimelines) {
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<int32_t> durations;
    int32_t step;
    std::vector<int32_t> frames;  // after each step
  } cases[] = {
      {"loop", 0, {10, 10, 10}, 10, {1, 2, 0, 1, 2, 0}},
      {"ping-pong", AnimatedTexture::kPingPong, {10, 10, 10}, 10, {1, 2, 2, 1, 0, 0, 1}},
      {"several frames in one step", 0, {10, 10, 10, 10}, 25, {2, 1, 3}},
      {"zero durations end", 0, {0, 0, 0}, 5, {0, 2, 1}},  // each lasts 1 ms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimatedTexture t;
    t.SetName("anim");
    t.SetSize(1, 1);
    std::vector<std::vector<uint8_t>> frames;
    // Each frame is filled with its own index, so the byte on the card can be compared directly
    // with the frame number.
    for (size_t i = 0; i < c.durations.size(); ++i) frames.push_back(std::vector<uint8_t>(4, uint8_t(i)));
    t.SetFrames(frames, c.durations, c.mode);
    // The texture is put on the card before the first update, so each update has a card copy to
    // bring up to date.
    ASSERT_EQ(render::DownloadTexture(&t), 1);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      t.Update(c.step);
      EXPECT_EQ(t.CurrentFrame(), c.frames[i]) << "step " << i;
      // The card holds the frame shown.
      EXPECT_EQ(card_->TextureMemory()[t.CardRecord()->address], c.frames[i]);
    }
  }
}

// The time left of the shown frame comes from the file as any 32-bit value.
// One update takes at most 4096 steps, so a time far in the past leaves the
// animation 4096 frames on (frame 1 of 3) and due again in 1 ms.
TEST_F(TextureTest, AStoredTimeLeftOfAnySizeStepsWithoutWrapping) {
  // Taking 1 from INT32_MIN in 32 bits would wrap to INT32_MAX, and the frame would then stand
  // still for more than 24 days. The first two cases go below the 32-bit range; the last one just
  // counts down.
  struct Case {
    const char* what;
    int32_t stored;
    int32_t elapsed;
    int32_t frame;     // after the update
    int32_t timeLeft;  // after the update
  } cases[] = {
      {"the most negative time", INT32_MIN, 1, 1, 1},
      {"a negative time a step cannot pay off", INT32_MIN + 5, 20, 1, 1},
      {"a few frames overdue", -25, 1, 0, 4},
      {"the largest time", INT32_MAX, 16, 0, INT32_MAX - 16},
  };
  // The time-left field follows the texture part (sizes, duration, fill,
  // 2 x 2 texels, the scalable flag), the first frame and the direction.
  constexpr size_t kTimeLeftAt = kFieldsAt + 16 + 4 + 4 + 4 + 4 + 4 + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimatedTexture anim;
    // Four letters, like "test", because kTimeLeftAt is built on kFieldsAt.
    anim.SetName("anim");
    anim.SetSize(1, 1);
    anim.SetFrames({std::vector<uint8_t>(4, 0), std::vector<uint8_t>(4, 1), std::vector<uint8_t>(4, 2)},
                   {10, 10, 10}, 0);
    const std::string path = Scratch() + "/time.tex";
    {
      core::Stream s;
      ASSERT_TRUE(s.OpenWrite(path.c_str()));
      s.WriteObject(&anim);
      ASSERT_TRUE(s.CloseWrite());
    }
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      // The value is made unsigned before it is shifted and is written low byte first: -25 is
      // 0xFFFFFFE7, stored as E7 FF FF FF.
      const uint32_t v = static_cast<uint32_t>(c.stored);
      const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
      f.seekp(std::streamoff(kTimeLeftAt));
      f.write(bytes, 4);
    }
    std::unique_ptr<Texture> back(ReadBack(path));
    ASSERT_TRUE(back);
    auto* a = static_cast<AnimatedTexture*>(back.get());
    // Shows that the patch hit the right field and that the reader keeps the value as it stands.
    // Without this the checks below could pass on an untouched record.
    ASSERT_EQ(a->TimeLeft(), c.stored);
    // For -25 with 1 ms elapsed the debt is -26. Three frames of 10 ms bring it to -16, -6 and 4,
    // so frame 0 is shown again with 4 ms left.
    a->Update(c.elapsed);
    EXPECT_EQ(a->CurrentFrame(), c.frame);
    EXPECT_EQ(a->TimeLeft(), c.timeLeft);
  }
}

TEST_F(TextureTest, TheHeldTextureWaitsAtFrameFourForItsSwitch) {
  int32_t switchValue = 0;
  // The reader lambda captures nothing, so it reaches the local through this static pointer. The
  // pointer is set in a separate statement because a static initialiser would run just once per
  // process.
  static int32_t* value = nullptr;
  value = &switchValue;
  render::SetGameVariableReader([](const char*) { return *value; });
  AnimatedTexture t;
  t.SetName(render::kHeldTextureName);
  t.SetSize(1, 1);
  std::vector<std::vector<uint8_t>> frames(6, std::vector<uint8_t>(4, 0));
  t.SetFrames(frames, {10, 10, 10, 10, 10, 10}, 0);
  // 1 ms is less than one frame's duration, yet frame 4 is shown at once: while the switch is 0
  // the texture goes straight to its waiting frame. The 250 ms that follow do not move it.
  t.Update(1);
  EXPECT_EQ(t.CurrentFrame(), 4);
  for (int i = 0; i < 5; ++i) t.Update(50);
  EXPECT_EQ(t.CurrentFrame(), 4);
  switchValue = 1;
  t.Update(10);
  EXPECT_EQ(t.CurrentFrame(), 5);
  // The reader must go before switchValue does, or a later update would read through a dangling
  // pointer.
  render::SetGameVariableReader(nullptr);
}

TEST_F(TextureTest, UpdateWalksEveryAnimatedTexture) {
  // These are made with new and left on the shared list, which outlives the test body; TearDown
  // resets that list.
  auto* a = new AnimatedTexture;
  auto* b = new AnimatedTexture;
  for (AnimatedTexture* t : {a, b}) {
    t->SetSize(1, 1);
    t->SetFrames({std::vector<uint8_t>(4, 0), std::vector<uint8_t>(4, 1)}, {10, 10}, 0);
    t->AttachToList(core::DefaultObjectList(core::kListAnimTextures));
  }
  render::UpdateAnimatedTextures(10);
  EXPECT_EQ(a->CurrentFrame(), 1);
  EXPECT_EQ(b->CurrentFrame(), 1);
}

// The client frame steps the animated textures through the drawing layer's
// services, once a frame.
TEST_F(TextureTest, TheClientFrameStepsAnimatedTextures) {
  auto* a = new AnimatedTexture;
  a->SetSize(1, 1);
  a->SetFrames({std::vector<uint8_t>(4, 0), std::vector<uint8_t>(4, 1)}, {10, 10}, 0);
  a->AttachToList(core::DefaultObjectList(core::kListAnimTextures));
  // A copy of the whole table, taken before the install replaces it and put back at the end so
  // that later tests keep their own services.
  const net::ClientServices saved = net::GetClientServices();
  render::InstallFrameDrawingServices();
  const net::ClientServices& client = net::GetClientServices();
  ASSERT_NE(client.updateAnimatedTextures, nullptr);
  ASSERT_NE(client.updatePaletteEffects, nullptr);
  client.updateAnimatedTextures(10, 0.01f);
  EXPECT_EQ(a->CurrentFrame(), 1);
  net::SetClientServices(saved);
}

// ---------------------------------------------------------------- by name

TEST_F(TextureTest, SampleTexturesLoadThroughTheIndexOnce) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  render::CreateTextureIndex();
  ASSERT_NE(render::GetTextureIndex(), nullptr);
  Texture* wall = render::FindOrLoadTexture(sample::kWallTexture);
  ASSERT_NE(wall, nullptr);
  EXPECT_NE(wall->CardRecord(), nullptr);
  // The same pointer means the second request found the loaded texture and did not read the file
  // again.
  EXPECT_EQ(render::FindOrLoadTexture(sample::kWallTexture), wall);
  Texture* floor = render::FindOrLoadTexture(sample::kFloorTexture);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->Width(), 64);  // 128 halved for the card
  EXPECT_EQ(render::FindOrLoadTexture("nothere"), nullptr);
  EXPECT_TRUE(Logged("not in the texture index"));
  EXPECT_EQ(render::FindOrLoadTexture("Wall"), nullptr);  // no bucket for upper case
  // The last release deletes the texture and clears its index entry.
  wall->AddRef();
  // Loading by name leaves no reference behind, so this AddRef is the first and its Release the
  // last. From here on wall is dangling and may not be used.
  EXPECT_TRUE(wall->Release());
  const char* file = nullptr;
  // The entry loses its texture but keeps its file name, which is what lets the next request load
  // it again. The new pointer is not compared with the old one, since the allocator may hand out
  // the same address.
  EXPECT_EQ(render::GetTextureIndex()->Find(sample::kWallTexture, &file), nullptr);
  EXPECT_STREQ(file, "wall.tex");
  Texture* again = render::FindOrLoadTexture(sample::kWallTexture);
  ASSERT_NE(again, nullptr);
}

TEST_F(TextureTest, WithoutAnIndexTexturesComeFromTheirFiles) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  // SetUp cleared the index. The test rests on that, as an index would send the search another
  // way.
  ASSERT_EQ(render::GetTextureIndex(), nullptr);
  Texture* lamp = render::FindOrLoadTexture(sample::kLampTexture);
  ASSERT_NE(lamp, nullptr);
  // The caller asks just for a name; the class comes from the file, so an animated texture is
  // returned through a plain Texture pointer.
  EXPECT_TRUE(core::ClassRegistry::IsExactly(lamp, render::kAnimatedTextureClassId));
  EXPECT_EQ(render::FindOrLoadTexture(sample::kLampTexture), lamp);
  EXPECT_EQ(render::FindOrLoadTexture("../wall"), nullptr);
}

// A job on the loader thread, as a zone's polygons naming their textures.
class FindTextureJob final : public core::LoadJob {
 public:
  // Both pointers are kept without a copy and must stay valid until Run has ended. The test makes
  // sure of this by waiting for the marker before it leaves.
  FindTextureJob(core::Loadable* object, const char* name, Texture** out)
      : core::LoadJob(object), name_(name), out_(out) {}
  // The result is stored before Finish, because Finish lets the waiting thread go on and read it.
  void Run() override {
    *out_ = render::FindOrLoadTexture(name_);
    Finish();
  }

 private:
  const char* name_;
  Texture** out_;
};

TEST_F(TextureTest, TexturesLoadedOnTheLoaderThreadGoOnTheCardOnTheMainThread) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  render::CreateTextureIndex();
  world::InitDeferredCalls();
  ASSERT_EQ(core::InitLoader(), 1);
  // A load job needs an object to report on, and the texture does not exist yet, so the test waits
  // on this node instead.
  core::NamedNode marker;
  marker.SetName("marker");
  Texture* wall = nullptr;
  core::QueueLoadJob(std::make_unique<FindTextureJob>(&marker, sample::kWallTexture, &wall));
  marker.WaitUntilLoaded();
  core::StopLoader();
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->CardRecord(), nullptr);  // the loader thread never touches the card
  // The texture can already be found by name before it is on the card. RunDeferredCalls, on the
  // main thread, then carries out the download that the loader thread left queued.
  EXPECT_EQ(render::FindOrLoadTexture(sample::kWallTexture), wall);
  world::RunDeferredCalls();
  EXPECT_NE(wall->CardRecord(), nullptr);
}

// A colour is an index from a limited range: 17 gets a 16 texel wide texture filled with it, while
// 96 and 255 lie outside and give null. The second request for 17 returns the first texture, so
// callers share one per colour.
TEST_F(TextureTest, SolidColourTexturesAreMadeOnceAndPutOnTheCard) {
  Texture* t = render::GetSolidColorTexture(17);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(render::GetSolidColorTexture(17), t);
  EXPECT_EQ(t->Width(), 16);
  EXPECT_EQ(t->GetTexel(3, 9), 17);
  EXPECT_NE(t->CardRecord(), nullptr);
  EXPECT_STREQ(t->Name(), "solid17");
  EXPECT_EQ(render::GetSolidColorTexture(96), nullptr);
  EXPECT_EQ(render::GetSolidColorTexture(-1), nullptr);  // taken as a byte: 255
}

}  // namespace
