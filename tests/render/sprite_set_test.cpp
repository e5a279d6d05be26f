// The texture index look-ups, Huffman trees and blocks, compressed picture
// layout and numbering, sequence tables, and finding sprite sets through the
// loader from the sample's two sources.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/make_sample/sample_texture_names.h"
#include "core/loader.h"
#include "core/memory_arena.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "platform/clock.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render_fixture.h"

namespace {

using render::CompressedSpriteSet;
using render::HuffmanTree;

// ---------------------------------------------------------------- texture index

TEST(TextureIndexTest, LookUpsByBucketBisectionAndScan) {
  render::TextureIndex index;
  // The names go in out of order, yet each must be found later. Bucket a gets three entries,
  // bucket b four and the digit bucket one, so buckets of different sizes are searched.
  for (const char* n : {"abc", "abd", "aba"}) index.AddEntry(n, (std::string(n) + ".tex").c_str());
  for (const char* n : {"b1", "b2", "b3", "b4"}) index.AddEntry(n, (std::string(n) + ".tex").c_str());
  index.AddEntry("9lives", "cat.tex");
  struct Case {
    // The hits include the first and last name of bucket b. Among the misses, "abe" and "bbc" sort
    // after the last entry of their buckets, while "c1" falls in a bucket with no entries.
    const char* name;
    const char* file;  // null: not found
  } cases[] = {
      {"aba", "aba.tex"}, {"abd", "abd.tex"}, {"b1", "b1.tex"}, {"b3", "b3.tex"}, {"b4", "b4.tex"},
      {"9lives", "cat.tex"}, {"Abc", nullptr}, {"abe", nullptr}, {"c1", nullptr}, {"bbc", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker rather than null, so that an out value left alone can be told from one set to null.
    const char* file = "untouched";
    // Find answers in two ways: it returns the registered texture, and none is registered here,
    // while the file name comes back through the out value.
    EXPECT_EQ(index.Find(c.name, &file), nullptr);
    if (c.file) {
      EXPECT_STREQ(file, c.file);
    } else if (render::TextureIndex::BucketOf(c.name) < 0) {
      EXPECT_STREQ(file, "untouched");  // no bucket: the out value stays
    } else {
      EXPECT_EQ(file, nullptr);
    }
  }
  EXPECT_EQ(render::TextureIndex::BucketOf("0x"), 0);
  // The digits take buckets 0 to 9 and the letters follow, so z lands at 10 + 25 = 35. A first
  // character that is neither has no bucket.
  EXPECT_EQ(render::TextureIndex::BucketOf("zz"), 35);
  EXPECT_EQ(render::TextureIndex::BucketOf("_z"), -1);
}

TEST(TextureIndexTest, RegisteringTexturesAndUnknownNames) {
  render::TextureIndex index;
  for (const char* n : {"wa", "wb", "wc", "wd", "we"}) index.AddEntry(n, "f");
  render::Texture t;
  index.SetTexture("wd", &t);
  // Shares its first letter with real entries, so the search runs inside a filled bucket and must
  // end without settling on a neighbour such as "we".
  index.SetTexture("wz", &t);  // not in the index: nothing changes
  const char* file = nullptr;
  EXPECT_EQ(index.Find("wd", &file), &t);
  for (const char* n : {"wa", "wb", "wc", "we"}) EXPECT_EQ(index.Find(n, &file), nullptr);
  // Registering null takes the texture away again; the index holds a plain pointer to a local here
  // and does not delete it.
  index.SetTexture("wd", nullptr);
  EXPECT_EQ(index.Find("wd", &file), nullptr);
}

class IndexFileTest : public render::testing::RenderTest {};

TEST_F(IndexFileTest, TheSampleIndexLoadsAndACorruptCountIsRefused) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  render::TextureIndex index;
  ASSERT_TRUE(index.LoadFromFile(render::kTextureIndexFileName));
  const char* file = nullptr;
  index.Find(sample::kGrateTexture, &file);
  EXPECT_STREQ(file, "grate.tex");
  const std::string dir = Scratch();
  // After the eight header bytes comes a count stored low byte first: 00 00 00 70 reads as
  // 0x70000000, or 1879048192 entries, far more than a file of twelve bytes can hold.
  WriteFile(dir + "/textures/bad.idx", {'A', 'R', 'C', 'H', 'I', 'V', 0x20, 0x7D, 0x00, 0x00, 0x00, 0x70});
  UseDataDirectory(dir);
  // The name is looked up in the textures folder of the data directory, which is why the file was
  // written there and the directory switched first.
  EXPECT_FALSE(index.LoadFromFile("bad.idx"));
  EXPECT_TRUE(Logged("bucket of"));
  EXPECT_FALSE(index.LoadFromFile("missing.idx"));
}

// ---------------------------------------------------------------- Huffman

// Root 2 with leaf 0 ('A') for a 0 bit and leaf 1 ('B') for a 1 bit.
HuffmanTree TwoLeaves() {
  HuffmanTree t;
  // The arrays run in parallel, one slot per node: symbol, leaf flag, child for a 0 bit, child for
  // a 1 bit. Slot 2 is the root, with children 0 and 1; the child slots of the two leaves are
  // unused.
  t.SetNodes(2, {'A', 'B', 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 1});
  return t;
}

TEST(HuffmanTest, DecodingReadsBitsFromTheLowestUp) {
  HuffmanTree t = TwoLeaves();
  ASSERT_TRUE(t.Validate());
  const uint8_t bytes[] = {0x01};
  uint8_t out[8] = {};
  // Given a buffer, Decode fills it and returns it. Byte 0x01 has only its lowest bit set, and
  // that bit is read first, so one B comes before seven A's.
  ASSERT_EQ(t.Decode(bytes, 1, 8, out), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "BAAAAAAA");
  // A block that ends before its symbols do gives nothing.
  EXPECT_EQ(t.Decode(bytes, 1, 9, nullptr), nullptr);
  // Nine symbols at one bit each need nine bits and one byte holds eight. Fits tells this
  // beforehand, without decoding.
  EXPECT_FALSE(t.Fits(bytes, 1, 9));
  // A root that is a leaf reads no bits.
  HuffmanTree leaf;
  leaf.SetNodes(0, {'Z'}, {1}, {0}, {0});
  // With no buffer given, Decode allocates one from the arena and the caller must hand it to
  // ArenaFree. Five symbols come out of zero bytes, as a leaf root costs no bits.
  uint8_t* z = leaf.Decode(nullptr, 0, 5, nullptr);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(z), 5), "ZZZZZ");
  core::ArenaFree(z);
}

TEST(HuffmanTest, BadTreesAreRefused) {
  struct Case {
    const char* what;
    int32_t root;
    std::vector<uint8_t> leaves;
    // Links are checked from the root. In the looping row, root 2 goes to node 1 on a 0 bit and
    // node 1 goes back to 2, so that path never reaches a leaf. In a tree of three nodes the
    // highest valid child is 2, so 3 is refused.
    std::vector<int32_t> zeros, ones;
  } cases[] = {
      {"root beyond 511", 512, {}, {}, {}},
      {"child outside the tree", 2, {1, 1, 0}, {0, 0, 0}, {0, 0, 3}},
      {"negative child", 2, {1, 1, 0}, {0, 0, -1}, {0, 0, 1}},
      {"a branch that loops", 2, {1, 0, 0}, {0, 2, 1}, {0, 0, 0}},
      {"a branch pointing at itself", 1, {1, 0}, {0, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    HuffmanTree t;
    t.SetNodes(c.root, {}, c.leaves, c.zeros, c.ones);
    EXPECT_FALSE(t.Validate()) << c.what;
  }
}

// ---------------------------------------------------------------- compressed sets

class SpriteSetTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    core::ResetObjectListsForTests();
    render::FlushTextureCache();
    // The miss count and its logging window are global, and one test expects exact totals, so they
    // must start from zero.
    render::ResetSpriteSetMissLog();
  }
  void TearDown() override {
    // The loader goes first: it works on its own thread and must not be reading a set while the
    // cache and the object lists are emptied.
    core::StopLoader();
    render::FlushTextureCache();
    core::ResetObjectListsForTests();
    RenderTest::TearDown();
  }
  // 8 x 8 pictures of one symbol each (a leaf root): sequence 0 has two
  // frames of one view, sequence 1 one frame of three views.
  static CompressedSpriteSet::Content SmallContent() {
    CompressedSpriteSet::Content c;
    // Sizes are held as powers of two: 1 << 3 = 8 texels each way.
    c.log2Width = 3;
    c.log2Height = 3;
    // Pictures needed are frames times views, summed over the sequences: 2 × 1 + 1 × 3 = 5, which
    // is the loop's count below.
    c.framesPerSequence = {2, 1};
    c.viewsPerSequence = {1, 3};
    // Cues and durations have one entry per frame, not per picture, running through the sequences
    // in order: two for sequence 0, then one for sequence 1.
    c.cues = {4, -1, 9};
    c.durations = {30, 40, 50};
    for (int i = 0; i < 5; ++i) {
      CompressedSpriteSet::Picture p;
      // Extents are measured from the middle of the picture. With the middle at row 4, top 2 and
      // bottom 1 cover rows 2, 3 and 4, and left 4 and right 4 cover the full width.
      p.top = 2;
      p.bottom = 1;
      p.left = 4;
      p.right = 4;
      // A different fill in each picture, 10 to 14, lets a test tell from an uncovered texel which
      // picture it was given.
      p.fill = static_cast<uint8_t>(10 + i);
      // Rows 2..4: start 1 trailing 1 (6 texels), an empty row, start 0 trailing 0 (8).
      p.rowStarts = {1, 4, 0};
      p.rowTrailing = {1, 4, 0};
      // Must equal the texels the rows cover: 8 - 1 - 1 = 6, then 8 - 4 - 4 = 0, then 8, which
      // makes 14.
      p.symbols = 14;
      c.pictures.push_back(p);
    }
    return c;
  }
  static HuffmanTree Leaf(uint8_t symbol) {
    HuffmanTree t;
    // Its only node is both root and leaf, so pictures decode with no coded bytes at all, which is
    // why SmallContent leaves them empty.
    t.SetNodes(0, {symbol}, {1}, {0}, {0});
    return t;
  }
};

TEST_F(SpriteSetTest, PicturesDecodeIntoTheirLayout) {
  CompressedSpriteSet set;
  ASSERT_TRUE(set.SetContent(Leaf(77), SmallContent()));
  // The arguments are sequence, view, frame. Sequence 0 uses pictures 0 and 1, so view 2 of
  // sequence 1's only frame is picture 2 + 2 = 4.
  auto* g = static_cast<render::GenTexture*>(set.GetFrameImage(1, 2, 0));
  ASSERT_NE(g, nullptr);
  // This comes to 160, and the same figure must appear in the running total checked below.
  EXPECT_EQ(g->SizeEstimate(), 14 + 12 * 8 + 50);
  EXPECT_EQ(g->GetTexel(0, 0), 14);  // the fill colour of picture 4
  // Row 2 starts at 1 and trails by 1, so texels 1 to 6 carry the decoded symbol, while 0 and 7
  // show the fill.
  EXPECT_EQ(g->GetTexel(1, 2), 77);
  EXPECT_EQ(g->GetTexel(0, 2), 14);
  EXPECT_EQ(g->GetTexel(7, 2), 14);
  EXPECT_EQ(g->GetTexel(3, 3), 14);  // start + trailing = width: empty
  EXPECT_EQ(g->GetTexel(0, 4), 77);
  EXPECT_EQ(g->GetTexel(0, 5), 14);
  ASSERT_NE(g->Rows(), nullptr);
  // Rows are indexed by picture row, and offsets count only stored texels: row 2 stores 6 and row
  // 3 none, so row 4 begins at 6.
  EXPECT_EQ(g->Rows()[4].offset, 6);
  EXPECT_EQ(g->SpanTexelCount(), 14);
  // The third duration, as sequence 0's two frames use up the first two.
  EXPECT_EQ(g->GetFrameDuration(), 50);
  EXPECT_EQ(render::GeneratedTextureTotal(), g->SizeEstimate());
  // Flushing gives back the texels and takes their size off the total, but the texture object
  // stays with its set, so g can still be asked.
  render::FlushTextureCache();
  EXPECT_EQ(g->SpanTexels(), nullptr);
  EXPECT_EQ(render::GeneratedTextureTotal(), 0);
}

TEST_F(SpriteSetTest, QueriesAtTheEdgesOfBothKinds) {
  CompressedSpriteSet set;
  ASSERT_TRUE(set.SetContent(Leaf(1), SmallContent()));
  EXPECT_EQ(set.GetSequenceCount(), 2);
  EXPECT_EQ(set.GetFrameCount(0), 2);
  // A sequence that does not exist, above the range or below it, answers with one frame, one view
  // and a length of 1000 rather than with zero.
  EXPECT_EQ(set.GetFrameCount(5), 1);
  EXPECT_EQ(set.GetViewCount(1), 3);
  EXPECT_EQ(set.GetViewCount(-1), 1);
  EXPECT_EQ(set.GetSequenceDuration(0), 70);
  EXPECT_EQ(set.GetSequenceDuration(2), 1000);
  EXPECT_EQ(set.GetFrameHeight(), 8);
  EXPECT_EQ(set.GetFrameSound(0, 0), 4);
  // Sequence 1's first frame is the third overall, so it takes the third cue. One frame further is
  // past the sequence's end and answers -1, the same as a frame with no cue.
  EXPECT_EQ(set.GetFrameSound(1, 0), 9);
  EXPECT_EQ(set.GetFrameSound(1, 1), -1);
  // A view beyond a frame's views reaches a later frame's picture, and null
  // past the last picture.
  EXPECT_EQ(set.GetFrameImage(0, 1, 0), set.GetFrameImage(0, 0, 1));
  // This gives 2 + 0 + 3 = 5, one past the last picture, 4.
  EXPECT_EQ(set.GetFrameImage(1, 3, 0), nullptr);
  EXPECT_EQ(set.GetFrameImage(2, 0, 0), nullptr);

  // An empty table answers differently from a compressed set: zero frames and zero length, but a
  // height of 1, not 0.
  render::SpriteSequenceTable table;
  EXPECT_EQ(table.GetFrameCount(0), 0);
  EXPECT_EQ(table.GetSequenceDuration(0), 0);
  EXPECT_EQ(table.GetFrameHeight(), 1);
  EXPECT_EQ(table.GetFrameSound(0, 0), -1);
}

// A sequence's length adds its frames' durations, which the file holds as
// any int: the sum stays within the int range rather than wrapping.
TEST_F(SpriteSetTest, SequenceLengthsStayWithinTheIntRange) {
  struct Case {
    const char* what;
    std::vector<int32_t> durations;  // sequence 0 is the first two frames
    // The sum stops at the limit it passes: 2000000000 twice is 4000000000, above INT32_MAX
    // (2147483647), so the limit is the answer. The last row shows that a sum ending inside the
    // range is given exactly, even from a start at the limit.
    int32_t length;
  } cases[] = {
      {"within the range", {30, 40, 50}, 70},
      {"the largest exactly", {INT32_MAX - 5, 5, 50}, INT32_MAX},
      {"past the largest", {2000000000, 2000000000, 50}, INT32_MAX},
      {"past the lowest", {-2000000000, -2000000000, 50}, INT32_MIN},
      {"back within the range", {INT32_MAX, -100, 50}, INT32_MAX - 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompressedSpriteSet::Content content = SmallContent();
    content.durations = c.durations;
    CompressedSpriteSet set;
    ASSERT_TRUE(set.SetContent(Leaf(1), content));
    EXPECT_EQ(set.GetSequenceDuration(0), c.length);
    // The next sequence adds up from zero, so a limit reached in sequence 0 does not carry over.
    EXPECT_EQ(set.GetSequenceDuration(1), 50);
  }
}

TEST_F(SpriteSetTest, ContentThatBreaksThePictureLayoutIsRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each one spoils a
    // single field of otherwise good content.
    void (*spoil)(CompressedSpriteSet::Content*);
  } cases[] = {
      {"top beyond half the height", [](CompressedSpriteSet::Content* c) { c->pictures[0].top = 5; }},
      {"row count not top + bottom", [](CompressedSpriteSet::Content* c) { c->pictures[1].rowStarts.push_back(0); }},
      {"symbols against spans", [](CompressedSpriteSet::Content* c) { c->pictures[2].symbols = 15; }},
      {"negative extent", [](CompressedSpriteSet::Content* c) { c->pictures[3].left = -1; }},
      {"missing picture", [](CompressedSpriteSet::Content* c) { c->pictures.pop_back(); }},
      {"too large", [](CompressedSpriteSet::Content* c) { c->log2Width = 200; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made afresh for each case, so one row's damage does not reach the next.
    CompressedSpriteSet::Content content = SmallContent();
    c.spoil(&content);
    CompressedSpriteSet set;
    EXPECT_FALSE(set.SetContent(Leaf(1), content));
    // What was read answers the queries; no picture exists.
    EXPECT_EQ(set.GetFrameImage(0, 0, 0), nullptr);
  }
  // A block shorter than its symbols need.
  CompressedSpriteSet::Content content = SmallContent();
  // In the two-leaf tree each symbol costs one bit. Picture 0 wants 14 symbols and this byte gives
  // 8 bits, so the layout is valid but the block is too short.
  content.pictures[0].codedBytes = {0x01};
  CompressedSpriteSet set;
  EXPECT_FALSE(set.SetContent(TwoLeaves(), content));
}

TEST_F(SpriteSetTest, SampleSetsLoadThroughTheLoaderFromTheirOwnSources) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  // The loader resolves names against the data directory, so the directory is set before it
  // starts.
  ASSERT_EQ(core::InitLoader(), 1);
  // The second argument asks for sets that are already loaded only; 0 also accepts one still on
  // its way and starts the load if there is none.
  render::SpriteSet* spark = render::FindOrLoadSpriteSet(sample::kSampleCompressedSpriteSet, 0);
  ASSERT_NE(spark, nullptr);
  EXPECT_TRUE(core::ClassRegistry::IsExactly(spark, render::kCompressedSpriteSetClassId));
  spark->WaitUntilLoaded();  // background loading is on: the finder did not wait
  EXPECT_TRUE(spark->IsLoaded());
  EXPECT_EQ(spark->GetSequenceCount(), 2);
  EXPECT_EQ(spark->GetViewCount(1), 2);
  EXPECT_EQ(spark->TranslucencyColor(), 200);
  EXPECT_EQ(spark->GetFrameSound(0, 1), 3);
  render::Texture* picture = spark->GetFrameImage(0, 0, 3);
  ASSERT_NE(picture, nullptr);
  // 150 + 48 is 198, below the cap of 255, so the second branch gives the expected value. The
  // corner texel checked next lies outside the drawn shape.
  EXPECT_EQ(picture->GetTexel(16, 16), 150 + 12 * 4 > 255 ? 255 : 150 + 12 * 4);
  EXPECT_EQ(picture->GetTexel(0, 0), 0);
  // Asking again, now for loaded sets only, must give the same object and not a second copy.
  EXPECT_EQ(render::FindOrLoadSpriteSet(sample::kSampleCompressedSpriteSet, 1), spark);

  render::SpriteSet* marker = render::FindOrLoadSpriteSet(sample::kSampleSpriteTable, 0);
  ASSERT_NE(marker, nullptr);
  // The same finder returns a different class here: the class follows from the source the name was
  // found in, while callers use the shared SpriteSet interface.
  EXPECT_TRUE(core::ClassRegistry::IsExactly(marker, render::kSpriteSequenceTableClassId));
  EXPECT_EQ(marker->GetFrameCount(0), 2);
  EXPECT_EQ(marker->GetSequenceDuration(0), 240);
  EXPECT_EQ(marker->GetFrameHeight(), 16);
  EXPECT_EQ(marker->GetFrameSound(0, 0), 5);
  ASSERT_NE(marker->GetFrameImage(0, 0, 1), nullptr);
  // (8 & 7) is 0, so the expected texel is 120.
  EXPECT_EQ(marker->GetFrameImage(0, 0, 1)->GetTexel(8, 0), 120 + ((8 + 0) & 7) * 8);
}

TEST_F(SpriteSetTest, MissesAndUnsafeNamesAreRefusedAndLoggedAtABoundedRate) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  // Stands still until advanced, so all 2000 misses fall into one logging window however long the
  // loop takes.
  platform::FakeClock clock;
  platform::SetClock(&clock);
  EXPECT_EQ(render::FindOrLoadSpriteSet(nullptr, 0), nullptr);
  EXPECT_EQ(render::FindOrLoadSpriteSet("", 0), nullptr);
  EXPECT_EQ(render::FindOrLoadSpriteSet("../textures/wall", 0), nullptr);
  EXPECT_EQ(render::FindOrLoadSpriteSet("nothere", 1), nullptr);
  // Drops the lines of the refusals above, so the next count covers the loop alone; the window's
  // own tally is kept.
  log_.Clear();
  for (int i = 0; i < 2000; ++i) render::FindOrLoadSpriteSet("nothere", 0);
  // The three refusals above opened the window; five more lines fill its
  // eight, whatever the number of misses.
  EXPECT_EQ(CountLogged("Sprite set 'nothere'"), 5);
  // The three earlier misses and the 2000 from the loop: the counter goes on when logging stops.
  EXPECT_EQ(render::SpriteSetMissCount(), 2003);
  // A later window logs again and counts what went unlogged.
  clock.AdvanceMs(1000);
  log_.Clear();
  render::FindOrLoadSpriteSet("nothere", 0);
  EXPECT_EQ(CountLogged("(1995 misses not logged before it)"), 1);
  // The clock is a local, so the global pointer to it must be cleared before the test returns.
  platform::SetClock(nullptr);
}

TEST_F(SpriteSetTest, ASetStillQueuedIsReturnedOnlyWhenNotOnlyLoadedIsAsked) {
  UseDataDirectory(GAME_SAMPLE_DIR);
  // Background loading is on (the default): the finder returns at once.
  ASSERT_TRUE(core::IsLoadWaitLogEnabled());
  auto* set = new render::CompressedSpriteSet;
  set->SetName("pending");
  set->AttachToList(core::DefaultObjectList(core::kListSpriteSets));
  // Imitates a set waiting in the loader's queue. No loader runs in this test, so its state
  // changes only where the test changes it.
  set->ClearLoaded();
  EXPECT_EQ(render::FindOrLoadSpriteSet("pending", 0), set);
  EXPECT_EQ(render::FindOrLoadSpriteSet("pending", 1), nullptr);
  set->MarkLoaded();
  // The name was stored in lower case; the finder ignores case when it compares.
  EXPECT_EQ(render::FindOrLoadSpriteSet("PENDING", 1), set);
}

}  // namespace

namespace {

class SpriteFileTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    core::ResetObjectListsForTests();
  }
  void TearDown() override {
    core::StopLoader();
    render::FlushTextureCache();
    core::ResetObjectListsForTests();
    RenderTest::TearDown();
  }
  // A file that cannot be opened gives an empty vector, so a test that cuts or edits the bytes
  // should check the size first.
  static std::vector<uint8_t> SampleSpark() {
    std::ifstream f(std::string(GAME_SAMPLE_DIR) + "/csprites/spark.spr", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

TEST_F(SpriteFileTest, AVersion89FileHasNoAttributeBytes) {
  std::vector<uint8_t> bytes = SampleSpark();
  // The erase below reaches up to byte 34, so a missing or short sample must end the test before
  // it.
  ASSERT_GT(bytes.size(), 40u);
  // Header 8, object number 4, class id 4, the ignored int32 4, then the
  // name "spark" (length 5 raised to 6, after its 4-byte length), then the
  // four attribute bytes.
  const size_t attributes = 8 + 4 + 4 + 4 + 4 + 6;
  bytes.erase(bytes.begin() + std::ptrdiff_t(attributes), bytes.begin() + std::ptrdiff_t(attributes + 4));
  bytes[6] = 0x20;
  // The version is held in two bytes, each raised by 0x20: 0 becomes 0x20 and 89 becomes 0x79.
  // Marking the file as 89 tells the reader not to expect the bytes just removed.
  bytes[7] = 0x20 + 89;
  const std::string dir = Scratch();
  WriteFile(dir + "/a.spr", bytes);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead((dir + "/a.spr").c_str()));
  render::CompressedSpriteSet* set = nullptr;
  ASSERT_TRUE(s.ReadObjectAs<render::CompressedSpriteSet>(&set));
  // Takes ownership before the next ASSERT, which could otherwise return and leak the set.
  std::unique_ptr<render::CompressedSpriteSet> owned(set);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->TranslucencyColor(), 255);  // the default stays
  // The counts come after the attributes, so a reader that still consumed four bytes there would
  // be out of step from here on.
  EXPECT_EQ(set->GetSequenceCount(), 2);
  EXPECT_NE(set->GetFrameImage(1, 1, 1), nullptr);
}

// A compressed set whose frame durations add up past the int range (a
// spark set as a fuzzer changed it): read as the game reads a set, every
// sequence's length is still a sum kept within the range.
TEST_F(SpriteFileTest, FrameDurationsPastTheIntRangeAddUpWithoutWrapping) {
  const char* hex =
      "415243484956207d00000000600000000000000006000000737061726b00c800000a010000005f0000006000000072767a00007c"
      "41530000005184860000888a8c000000009a9ea20000a4a6a8000000aaacae0000b0b2b40001000000b6b8ba0000bcbec0000000"
      "c2c4c60000caccce00000000d0d2d40000d6d8da000000dcdee00000e2e400e6e800000000000001010100000101010000000101"
      "01000001010100000000010101000001010100000001010100000101010000000000010101000001010100000001010100000101"
      "01000000000101010000010101000000010101000001010001010000000000000000000000000000000000000000000000000000"
      "00000000010000000200000000000000030000000000000000000000000000000000000000000000000000000600000007000000"
      "050000000800000004000000090000000000000000000000000000000000000000000000000000000c0000000d0000000b000000"
      "0e000000000000000000000000000000000000000000000000000000010000181200000010000000000000000f00000014000000"
      "0a000000150000000000000000000000000000000000000000000000000000001800000019000000170000001a00000000000000"
      "00000000000000000000000000000000000000001d0000001e0000001c0000001f49000000000000000000000000000000000000"
      "00000000000000000000000000000000230000002400000022000000250000000000000041020000006100000000000000000000"
      "000000002800000029000000270000002a000000260000002b000000210000002c000000160000002d0000000000000000000000"
      "0000000000000000000000000000000031000000310000002f000000320000000000000000000000000000000000000000000000"
      "00000000350000003600000034000000370000003300000038000000000000000000000000000000000000000000000000000000"
      "3b0000003c0000003a0000003d00000000000000000000000000000000000000000000000000000040000000410000003f000000"
      "420000003e0000004300000039000000440000000000000000000000000000000000000000000000000000004700000048000000"
      "46000000490000000000000000000000000000000000000000000000000000004c0000004d0000004b0000004e0000004a000000"
      "4f000000000000000000000000000000000000000000000000000000520000005300000051000000540000000000000000000000"
      "0000000000000000560000005700000000000000000000000000000000000000590000005a000000580000005b00000055000000"
      "5c000000500000005d000000450000005e0000002e0000005f0000000505020400001004411004010041300cc330010041308661"
      "1806431000108c4300104300410401";
  std::vector<uint8_t> bytes;
  // Two digits make one byte. Testing h[0] before h[1] keeps the loop from reading past the
  // terminator, and a lone last digit would be dropped.
  for (const char* h = hex; h[0] && h[1]; h += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(h, 2), nullptr, 16)));
  }
  const std::string dir = Scratch();
  WriteFile(dir + "/a.spr", bytes);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead((dir + "/a.spr").c_str()));
  core::NamedNode* node = nullptr;
  // Asks for any kind of sprite set, so the class id in the file decides what is made; success is
  // judged by the node below.
  s.ReadNamedObjectOfKind(&render::SpriteSet::kClassInfo, &node);
  std::unique_ptr<core::NamedNode> owned(node);
  ASSERT_NE(node, nullptr);
  auto* set = static_cast<render::SpriteSet*>(node);
  ASSERT_GT(set->GetSequenceCount(), 0);
  bool saturated = false;
  for (int32_t q = 0; q < set->GetSequenceCount(); ++q) {
    const int32_t length = set->GetSequenceDuration(q);
    // The file holds several durations, and it is enough that one sequence reaches either limit.
    saturated = saturated || length == INT32_MAX || length == INT32_MIN;
  }
  EXPECT_TRUE(saturated);
}

TEST_F(SpriteFileTest, ACutFileStillEndsLoadedWithCountsOfWhatWasRead) {
  std::vector<uint8_t> bytes = SampleSpark();
  // Only the tail goes, so the counts, cues and durations nearer the front are still read in full.
  bytes.resize(bytes.size() - 7);  // the last block runs short
  const std::string dir = Scratch();
  // The folder matters: the finder looks for compressed sets under csprites in the data directory.
  WriteFile(dir + "/csprites/spark.spr", bytes);
  UseDataDirectory(dir);
  ASSERT_EQ(core::InitLoader(), 1);
  render::SpriteSet* set = render::FindOrLoadSpriteSet("spark", 0);
  ASSERT_NE(set, nullptr);
  // Must return even though the read fails. A set left unmarked after a bad file would keep its
  // waiting callers waiting.
  set->WaitUntilLoaded();
  EXPECT_TRUE(set->IsLoaded());
  // The cut is in the last block, but the first picture is missing as well, since pictures are
  // made for the whole set or not at all.
  EXPECT_EQ(set->GetFrameImage(0, 0, 0), nullptr);  // no picture was made
  EXPECT_EQ(set->GetFrameCount(0), 4);              // the counts that were read
  EXPECT_EQ(set->GetFrameSound(0, 1), 3);
  EXPECT_EQ(set->GetSequenceDuration(1), 200);
}

}  // namespace

namespace {

TEST_F(SpriteFileTest, ANameInBothSourcesLoadsAsACompressedSet) {
  const std::string dir = Scratch();
  WriteFile(dir + "/csprites/both.spr", SampleSpark());
  std::ifstream f(std::string(GAME_SAMPLE_DIR) + "/sprites/marker.spr", std::ios::binary);
  // The empty braces stand for the end-of-stream iterator, so the whole file is copied.
  WriteFile(dir + "/sprites/both.spr", std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}));
  UseDataDirectory(dir);
  ASSERT_EQ(core::InitLoader(), 1);
  render::SpriteSet* set = render::FindOrLoadSpriteSet("both", 0);
  ASSERT_NE(set, nullptr);
  // Both folders hold a valid file of this name, so the class shows which one was used: csprites
  // comes before sprites.
  EXPECT_TRUE(core::ClassRegistry::IsExactly(set, render::kCompressedSpriteSetClassId));
  EXPECT_EQ(set->GetSequenceCount(), 2);
}

}  // namespace
