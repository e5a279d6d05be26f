// Archive stream: golden bytes of every primitive, string encodings, header
// versions, buffer-boundary reads, hostile lengths and framed objects across
// the class-name and class-id versions.
#include "core/stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/class_registry.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/packed_name.h"
#include "core/read_buffer.h"
#include "memory_fs_fixture.h"

namespace streamtest {

using testutil::Append;
using testutil::AppendInt;
using testutil::AppendText;
using testutil::Bytes;
using testutil::Header;

// The golden bytes store this struct as x, y and z in order, 12 bytes with nothing between them.
struct V3 {
  float x, y, z;
};

// The record of the test classes: their base's, then one integer.
template <typename Base>
class WithValue : public Base {
 public:
  // The results of the base load and of ReadInt are not looked at; Failed() after both decides.
  // The reads must keep the order in which Save writes.
  bool Load(core::Stream& s) override {
    Base::Load(s);
    s.ReadInt(&value);
    return !s.Failed();
  }
  bool Save(core::Stream& s) override {
    Base::Save(s);
    s.WriteInt(value);
    return !s.Failed();
  }
  int32_t value = 0;
};

// A plain persistent class and a named-node class of the tests.
class TestThing : public WithValue<core::PersistentObject> {
 public:
  DECLARE_PERSISTENT_CLASS();
};
// 197 is the class id that the hand-written frames below store after an object's number, so a
// change here has to be made in those bytes too.
IMPLEMENT_PERSISTENT_CLASS(TestThing, PersistentObject, 197);

class TestNode : public WithValue<core::NamedNode> {
 public:
  DECLARE_PERSISTENT_CLASS();
};
// A framed TestNode is its number, 198, the name string of the base and then the integer.
IMPLEMENT_PERSISTENT_CLASS(TestNode, NamedNode, 198);

class TestAbstract : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
};
// Registered under 195 but without a way to create an instance, so a frame naming this id must be
// refused rather than loaded.
IMPLEMENT_ABSTRACT_CLASS(TestAbstract, PersistentObject, 195);

class StreamTest : public testutil::MemoryFsTest {
 protected:
  // The object lists are shared by the whole process and loaded named nodes join them, so they are
  // reset before each test, after the base fixture is ready.
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
  }
};

// Pins the file format byte for byte: existing files stop loading if any of these encodings
// changes. The inner scope closes the stream before the file is compared.
TEST_F(StreamTest, WritesEveryPrimitiveAsTheGoldenBytes) {
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("out.bin"));
    s.WriteInt(1);
    s.WriteInt(-2);
    s.WriteFloat(1.0f);
    s.WriteByte(0xAB);
    s.WriteVector(V3{1.0f, 2.0f, 3.0f});
    s.WriteString(nullptr);
    s.WriteString("");
    s.WriteString("a");
    s.WriteString("ab");
    s.WriteString("abc");
    const uint8_t raw[3] = {9, 8, 7};
    s.WriteBytes(raw, 3);
    core::PackedName::FromText("ABCDEFGH").Write(s);
    EXPECT_TRUE(s.CloseWrite());
  }
  // Six letters and two version bytes, each stored with 0x20 added: 0x20 gives 0 and 0x7D - 0x20 =
  // 0x5D, which is version 93.
  Bytes want = {'A', 'R', 'C', 'H', 'I', 'V', 0x20, 0x7D};
  // Integers and floats are little-endian: -2 becomes FE FF FF FF and 1.0f (0x3F800000) becomes 00
  // 00 80 3F. The single byte 0xAB follows without padding, so later fields need not be aligned.
  Append(want, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0xAB});
  Append(want, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40});
  // A null string is the length 0 and nothing more, while the empty string below is the length -1.
  // The two lengths keep them apart when read back.
  Append(want, {0, 0, 0, 0});
  Append(want, {0xFF, 0xFF, 0xFF, 0xFF});
  // An odd text is stored with its terminator, which makes the written length even: "a" has length
  // 2 and "abc" 4. The even text "ab" also has length 2, but carries no terminator.
  Append(want, {2, 0, 0, 0, 'a', 0});
  Append(want, {2, 0, 0, 0, 'a', 'b'});
  Append(want, {4, 0, 0, 0, 'a', 'b', 'c', 0});
  Append(want, {9, 8, 7});
  // The letters are stored last first, as a 64-bit value with 'A' in its top byte would lie in
  // little-endian order.
  Append(want, {'H', 'G', 'F', 'E', 'D', 'C', 'B', 'A'});
  EXPECT_EQ(FileBytes("out.bin"), want);
}

TEST_F(StreamTest, ReadsHandWrittenPrimitives) {
  Bytes b = Header(93);
  // In order: the integer 0x12345678, the float -1.5 (0xBFC00000) and the byte 0x7F.
  Append(b, {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xC0, 0xBF, 0x7F});
  Append(b, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40});
  Append(b, {'H', 'G', 'F', 'E', 'D', 'C', 'B', 'A'});
  fs.PutFile("in.bin", b);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("in.bin"));
  EXPECT_EQ(s.Version(), 93);
  int32_t i = 0;
  float f = 0;
  uint8_t by = 0;
  V3 v{};
  ASSERT_TRUE(s.ReadInt(&i));
  EXPECT_EQ(i, 0x12345678);
  ASSERT_TRUE(s.ReadFloat(&f));
  EXPECT_EQ(f, -1.5f);
  ASSERT_TRUE(s.ReadByte(&by));
  EXPECT_EQ(by, 0x7F);
  ASSERT_TRUE(s.ReadVector(&v));
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 2.0f);
  EXPECT_EQ(v.z, 3.0f);
  core::PackedName n;
  ASSERT_TRUE(n.Read(s));
  EXPECT_STREQ(n.ToString(), "ABCDEFGH");
  EXPECT_TRUE(s.AtEnd());
  EXPECT_FALSE(s.Failed());
  // Past a clean end: nothing read, output unchanged, the stream still good.
  i = 77;
  f = 5.0f;
  by = 9;
  char* text = nullptr;
  uint8_t block[4] = {1, 2, 3, 4};
  EXPECT_FALSE(s.ReadInt(&i));
  EXPECT_FALSE(s.ReadFloat(&f));
  EXPECT_FALSE(s.ReadByte(&by));
  EXPECT_FALSE(s.ReadString(&text));
  EXPECT_FALSE(s.ReadBytes(block, 4));
  // The values set just before the failing reads have to survive, so a caller may keep a default
  // in the variable it passes.
  EXPECT_EQ(i, 77);
  EXPECT_EQ(f, 5.0f);
  EXPECT_EQ(by, 9);
  EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(s.Failed());
  core::PersistentObject* none = nullptr;
  // Unlike the primitive reads, ReadObject returns true at a clean end and hands back null. A loop
  // over objects therefore has to test the pointer as well as the result.
  EXPECT_TRUE(s.ReadObject(&none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(s.Failed());
}

// The counterpart of the clean end: once some bytes of a field are there but not enough, the read
// returns false and the stream is marked failed too.
TEST_F(StreamTest, DataCutInsideAFieldFailsTheStream) {
  // Each case ends the data part way through the field its reader wants.
  struct Case {
    const char* what;
    Bytes tail;
    // Lambdas without captures convert to this plain function pointer, which lets one loop run a
    // different reader for each case.
    bool (*read)(core::Stream&);
  };
  const Case cases[] = {
      {"int", {1, 2, 3}, [](core::Stream& s) { int32_t v; return s.ReadInt(&v); }},
      {"vector", {0, 0, 0x80, 0x3F, 0, 0}, [](core::Stream& s) { V3 v{}; return s.ReadVector(&v); }},
      {"block", {1, 2}, [](core::Stream& s) { uint8_t b[4]; return s.ReadBytes(b, 4); }},
      {"string", {6, 0, 0, 0, 'a', 'b'}, [](core::Stream& s) { char* t = nullptr; return s.ReadString(&t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = Header(93);
    b.insert(b.end(), c.tail.begin(), c.tail.end());
    fs.PutFile("cut.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("cut.bin"));
    EXPECT_FALSE(c.read(s));
    EXPECT_TRUE(s.Failed());
  }
}

// The same text is written twice because each reader consumes one copy: ReadString hands out a
// pointer, ReadStringInto fills the caller's buffer.
TEST_F(StreamTest, StringsRoundTripIntoBothKindsOfSlot) {
  struct Case {
    const char* text;
    int32_t length;
    // False for null and for empty text alike, although neither is an error. A caller of
    // ReadString tells them apart by the slot, which is null only for the former; ReadStringInto
    // leaves "" for both.
    bool result;
  };
  const Case cases[] = {{nullptr, 0, false}, {"", -1, false}, {"a", 2, true},
                        {"ab", 2, true},     {"abc", 4, true}, {"abcd", 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    {
      core::Stream w;
      ASSERT_TRUE(w.OpenWrite("s.bin"));
      w.WriteString(c.text);
      w.WriteString(c.text);
      ASSERT_TRUE(w.CloseWrite());
    }
    Bytes bytes = FileBytes("s.bin");
    int32_t len;
    // Offset 8 skips the header, so this is the stored length of the first string. The copy relies
    // on a little-endian machine.
    std::memcpy(&len, bytes.data() + 8, 4);
    EXPECT_EQ(len, c.length);
    core::Stream r;
    ASSERT_TRUE(r.OpenRead("s.bin"));
    char* slot = nullptr;
    EXPECT_EQ(r.ReadString(&slot), c.result);
    if (!c.text) {
      EXPECT_EQ(slot, nullptr);
    } else {
      ASSERT_NE(slot, nullptr);
      EXPECT_STREQ(slot, c.text);
    }
    // Text put into a slot belongs to the caller and is given back through this call; the null
    // case passes a null slot.
    core::FreeStreamString(slot);
    // Filled beforehand to show that the buffer is emptied even when the call returns false.
    char buf[16] = "garbage";
    EXPECT_EQ(r.ReadStringInto(buf, sizeof buf), c.result);
    EXPECT_STREQ(buf, c.text ? c.text : "");
    EXPECT_FALSE(r.Failed());
  }
}

// A node being loaded may already be found by name on another thread: the
// same name read back leaves the text those readers hold in place.
TEST_F(StreamTest, NamedNodeLoadKeepsTheTextOfAnUnchangedName) {
  {
    core::Stream w;
    ASSERT_TRUE(w.OpenWrite("n.bin"));
    w.WriteString("gib");
    w.WriteString("puff");
    ASSERT_TRUE(w.CloseWrite());
  }
  core::Stream r;
  ASSERT_TRUE(r.OpenRead("n.bin"));
  TestNode node;
  node.SetName("gib");
  const char* held = node.Name();
  // The qualified call runs just the base's part of the load, which takes one string. That is why
  // the file holds two names and no integers, enough for two loads.
  ASSERT_TRUE(node.core::NamedNode::Load(r));
  // Compares the pointers, not the text: a reload that allocated an equal copy would leave other
  // readers with a dangling pointer.
  EXPECT_EQ(node.Name(), held);
  EXPECT_STREQ(held, "gib");
  ASSERT_TRUE(node.core::NamedNode::Load(r));
  EXPECT_STREQ(node.Name(), "puff");
}

TEST_F(StreamTest, LongTextIntoASmallBufferIsCutAndTheNextFieldStillReads) {
  Bytes b = Header(93);
  AppendInt(b, 10);
  AppendText(b, "abcdefghij", 10);
  AppendInt(b, 42);
  fs.PutFile("in.bin", b);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("in.bin"));
  // Room for three letters and the terminator. The remaining seven letters of the stored ten must
  // still be consumed, or the next read would take "defg" for the integer. Cutting the text does
  // not count as a failure.
  char buf[4];
  EXPECT_TRUE(s.ReadStringInto(buf, sizeof buf));
  EXPECT_STREQ(buf, "abc");
  int32_t v = 0;
  EXPECT_TRUE(s.ReadInt(&v));
  EXPECT_EQ(v, 42);
}

TEST_F(StreamTest, HandWrittenStringLengths) {
  // Each stored string is followed by the integer 7, which must still read:
  // an odd length (never written here) carries its terminator byte, an even
  // one none, and a text ends at its first 0 byte.
  struct Case {
    const char* name;
    Bytes stored;
    const char* text;  // null: no string
    bool result;
  };
  // The length is stored as given and not derived from the bytes, which allows forms such as
  // length 3 followed by four bytes.
  auto field = [](int32_t n, std::initializer_list<uint8_t> bytes) {
    Bytes b;
    AppendInt(b, n);
    Append(b, bytes);
    return b;
  };
  const Case cases[] = {
      {"none", field(0, {}), nullptr, false},
      {"empty", field(-1, {}), "", false},
      {"odd length with its terminator", field(3, {'a', 'b', 'c', 0}), "abc", true},
      {"even length without one", field(4, {'a', 'b', 'c', 'd'}), "abcd", true},
      {"padded even length", field(4, {'a', 'b', 'c', 0}), "abc", true},
      {"zero inside the text", field(4, {'a', 0, 'c', 'd'}), "a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = Header(93);
    b.insert(b.end(), c.stored.begin(), c.stored.end());
    AppendInt(b, 7);
    // The second copy, with its own 7 behind it, is for ReadStringInto, so both readers are
    // checked for where they leave the stream. With {'a', 0, 'c', 'd'} the text is "a", yet four
    // bytes must be consumed to reach the 7.
    b.insert(b.end(), c.stored.begin(), c.stored.end());
    AppendInt(b, 7);
    fs.PutFile("str.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("str.bin"));
    char* slot = nullptr;
    EXPECT_EQ(s.ReadString(&slot), c.result);
    if (c.text) {
      ASSERT_NE(slot, nullptr);
      EXPECT_STREQ(slot, c.text);
    } else {
      EXPECT_EQ(slot, nullptr);
    }
    core::FreeStreamString(slot);
    int32_t v = 0;
    EXPECT_TRUE(s.ReadInt(&v));
    EXPECT_EQ(v, 7);
    char buf[8] = "junk";
    EXPECT_EQ(s.ReadStringInto(buf, sizeof buf), c.result);
    EXPECT_STREQ(buf, c.text ? c.text : "");
    v = 0;
    EXPECT_TRUE(s.ReadInt(&v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(s.Failed());
  }
}

// A length comes straight from the file and must be checked before it is used as a size. Of the
// negative values just -1 has a meaning, and a positive length may not exceed what the file still
// holds.
TEST_F(StreamTest, HostileStringsAreRefused) {
  struct Case {
    const char* name;
    int32_t length;
    size_t bytesFollowing;
  };
  const Case cases[] = {
      {"below -1", -2, 8}, {"most negative", INT32_MIN, 8}, {"huge", 0x7FFFFFF0, 8}, {"longer than data", 40, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = Header(93);
    AppendInt(b, c.length);
    // Eight bytes of real text follow, so it is the length that gets refused and not an empty
    // rest: 40 is more than 8, and 0x7FFFFFF0 would ask for almost 2 GB.
    b.resize(b.size() + c.bytesFollowing, 'x');
    fs.PutFile("in.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("in.bin"));
    char* slot = nullptr;
    EXPECT_FALSE(s.ReadString(&slot));
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(s.Failed());
  }
}

TEST_F(StreamTest, HeaderVersionsAndBadFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool opens;
    int version;
  };
  Bytes badMagic = Header(93);
  badMagic[0] = 'X';
  Bytes shortHeader = {'A', 'R', 'C', 'H', 'I'};
  // Version 93, the one the writer stores, is the newest accepted, and 94 is refused. In "below
  // zero" the byte 0x1F lies one under the 0x20 offset, which makes that part of the version -1.
  const Case cases[] = {
      {"version 0", Header(0), true, 0},     {"version 59", Header(59), true, 59},
      {"version 93", Header(93), true, 93},  {"version 94", Header(94), false, 0},
      {"below zero", {'A', 'R', 'C', 'H', 'I', 'V', 0x1F, 0x20}, false, 0},
      {"bad magic", badMagic, false, 0},     {"empty", {}, false, 0},
      {"cut header", shortHeader, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs.PutFile("h.bin", c.bytes);
    core::Stream s;
    EXPECT_EQ(s.OpenRead("h.bin"), c.opens);
    // A refused open also marks the stream as failed, so code that checks Failed() later still
    // notices it.
    EXPECT_EQ(s.Failed(), !c.opens);
    if (c.opens) {
      EXPECT_EQ(s.Version(), c.version);
    }
  }
  core::Stream s;
  EXPECT_FALSE(s.OpenRead("missing.bin"));
  EXPECT_TRUE(Logged("missing.bin"));
  int32_t v;
  EXPECT_FALSE(s.ReadInt(&v));
  // A stream that could not be opened reports its end at once, so a loop that runs until AtEnd()
  // stops.
  EXPECT_TRUE(s.AtEnd());
}

TEST_F(StreamTest, IntegerStraddlingTheBlockBoundaryAndTheLastBytes) {
  // Header (8) + filler puts an integer across the end of the first block.
  // With `endsFile` the straddling integer's last byte is the file's last.
  for (bool endsFile : {false, true}) {
    for (int shift : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(shift) + (endsFile ? " ending the file" : ""));
      Bytes b = Header(93);
      // The file now ends `shift` bytes before the block does. With shift 1, one byte of the next
      // integer lies in the first block and three in the second, and the reader has to join them.
      b.resize(core::kReadBlockSize - shift, 0);
      AppendInt(b, 0x01020304);
      if (!endsFile) AppendInt(b, 0x0A0B0C0D);  // last bytes of the file
      fs.PutFile("big.bin", b);
      core::Stream s;
      ASSERT_TRUE(s.OpenRead("big.bin"));
      // Opening has already consumed the 8 header bytes, so they are taken off the filler to be
      // skipped.
      std::vector<uint8_t> skip(core::kReadBlockSize - shift - 8);
      ASSERT_TRUE(s.ReadBytes(skip.data(), static_cast<int32_t>(skip.size())));
      int32_t a = 0, c = 0;
      ASSERT_TRUE(s.ReadInt(&a));
      EXPECT_EQ(a, 0x01020304);
      if (!endsFile) {
        ASSERT_TRUE(s.ReadInt(&c));
        EXPECT_EQ(c, 0x0A0B0C0D);
      }
      // AtEnd() has to be true right after the last value, without another read having to fail
      // first.
      EXPECT_TRUE(s.AtEnd());
      EXPECT_FALSE(s.Failed());
    }
  }
}

TEST_F(StreamTest, TruncatedValuesAndBlocksFail) {
  Bytes b = Header(93);
  Append(b, {1, 2});
  fs.PutFile("t.bin", b);
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("t.bin"));
    int32_t v = 5;
    EXPECT_FALSE(s.ReadInt(&v));
    // A cut integer leaves the variable as it was; no half-built value reaches the caller.
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(s.Failed());
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("t.bin"));
    uint8_t dst[5] = {9, 9, 9, 9, 9};
    EXPECT_FALSE(s.ReadBytes(dst, 5));
    // A cut block behaves differently from a cut integer: the two bytes that exist are delivered
    // and the byte after them is zeroed, so the 9 set before is gone.
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 2);
    EXPECT_EQ(dst[2], 0);
    EXPECT_TRUE(s.Failed());
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("t.bin"));
    uint8_t dst[1];
    // A negative count is refused and fails the stream, although two bytes are still waiting.
    EXPECT_FALSE(s.ReadBytes(dst, -1));
    EXPECT_TRUE(s.Failed());
  }
}

TEST_F(StreamTest, LargeBlockReadGoesAroundTheBuffer) {
  Bytes b = Header(93);
  // The cast keeps the low byte of i * 7, so neighbouring bytes differ and a block copied to a
  // slightly wrong offset shows up in the samples below.
  for (int i = 0; i < 50000; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  AppendInt(b, 1234);
  fs.PutFile("l.bin", b);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("l.bin"));
  std::vector<uint8_t> dst(50000);
  ASSERT_TRUE(s.ReadBytes(dst.data(), 50000));
  for (int i = 0; i < 50000; i += 997) ASSERT_EQ(dst[i], static_cast<uint8_t>(i * 7));
  // Reading 1234 next shows that the buffer's position is still right after the large read.
  int32_t v = 0;
  ASSERT_TRUE(s.ReadInt(&v));
  EXPECT_EQ(v, 1234);
}

TEST_F(StreamTest, ShortWriteFailsTheStream) {
  // The header takes 8 bytes and the two integers 8 more, so 16 are needed and the budget of 10
  // runs out.
  fs.SetWriteBudget(10);
  core::Stream s;
  ASSERT_TRUE(s.OpenWrite("w.bin"));
  s.WriteInt(1);
  s.WriteInt(2);
  // The caller learns of the lost bytes here at the latest, so the result of CloseWrite() has to
  // be checked before a file is taken as written.
  EXPECT_FALSE(s.CloseWrite());
  EXPECT_TRUE(s.Failed());
  fs.SetWriteBudget(-1);
}

TEST_F(StreamTest, ReadErrorsFailTheStream) {
  Bytes b = Header(93);
  for (int i = 0; i < 20000; ++i) AppendInt(b, i);
  fs.PutFile("e.bin", b);
  {
    // The first block arrives, the next read of the file fails.
    fs.SetReadBudget(core::kReadBlockSize);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("e.bin"));
    int32_t v = 0;
    int read = 0;
    while (s.ReadInt(&v)) ASSERT_EQ(v, read++);
    // The integers that fit into the first block behind the 8-byte header are still delivered in
    // order; the error appears when the second block is needed.
    EXPECT_EQ(read, (core::kReadBlockSize - 8) / 4);
    EXPECT_TRUE(s.Failed());
    fs.SetReadBudget(-1);
  }
  fs.SetFailOpenRead(true);
  core::Stream s;
  EXPECT_FALSE(s.OpenRead("e.bin"));
  fs.SetFailOpenRead(false);
}

TEST_F(StreamTest, ReadErrorBetweenObjectsIsNotTheEnd) {
  // Whole objects fill the first block exactly, so the failing read comes
  // where a clean end could be.
  Bytes b = Header(93);
  // Each frame here takes 12 bytes: number, class id and value.
  const int perBlock = (core::kReadBlockSize - 8) / 12;
  // Guards the premise of the test: with a block size that does not fit whole frames, the error
  // would fall inside an object and the case would no longer be covered.
  ASSERT_EQ(8 + perBlock * 12, core::kReadBlockSize);
  for (int i = 0; i < perBlock + 10; ++i) {
    AppendInt(b, i);
    AppendInt(b, 197);  // TestThing
    AppendInt(b, i);
  }
  fs.PutFile("err.bin", b);
  fs.SetReadBudget(core::kReadBlockSize);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("err.bin"));
  for (int i = 0; i < perBlock; ++i) {
    core::PersistentObject* o = nullptr;
    ASSERT_TRUE(s.ReadObject(&o));
    ASSERT_NE(o, nullptr);
    delete o;
  }
  core::PersistentObject* o = nullptr;
  // A clean end would return true with null at this same spot. If the error looked the same, a
  // half-read file would pass for a complete one.
  EXPECT_FALSE(s.ReadObject(&o));
  EXPECT_EQ(o, nullptr);
  fs.SetReadBudget(-1);
  EXPECT_TRUE(s.Failed());
  EXPECT_TRUE(Logged("reading err.bin failed"));
}

TEST_F(StreamTest, FramedObjectsOfVersion93WithIds) {
  // From here a frame is the object's number, its class id and then the record that the class's
  // own Load reads.
  Bytes b = Header(93);
  AppendInt(b, 0);    // object number
  AppendInt(b, 197);  // TestThing
  AppendInt(b, 55);
  AppendInt(b, 1);    // object number
  AppendInt(b, 198);  // TestNode
  AppendInt(b, 2);
  AppendText(b, "nd", 2);
  AppendInt(b, 9);
  fs.PutFile("o.bin", b);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("o.bin"));
  core::PersistentObject* o = nullptr;
  ASSERT_TRUE(s.ReadObject(&o));
  std::unique_ptr<core::PersistentObject> thing(o);
  ASSERT_NE(o, nullptr);
  // The exact class is checked before the static_cast below, which would not notice a wrong type.
  ASSERT_TRUE(core::ClassRegistry::IsExactly(o, 197));
  EXPECT_EQ(static_cast<TestThing*>(o)->value, 55);
  TestNode* node = nullptr;
  ASSERT_TRUE(s.ReadObjectAs(&node));
  std::unique_ptr<TestNode> nodeOwner(node);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->Name(), "nd");
  EXPECT_EQ(node->value, 9);
  // Loading a named node also enters it in the default list, with no call by the reader.
  EXPECT_EQ(node->List(), core::DefaultObjectList(core::kListNamedNodes));
  EXPECT_EQ(s.ObjectCounter(), 2);
  // At the end: good, nothing made.
  core::PersistentObject* none = reinterpret_cast<core::PersistentObject*>(1);
  // The pointer starts as 1 and is never followed; it shows that ReadObject itself writes the
  // null.
  EXPECT_TRUE(s.ReadObject(&none));
  EXPECT_EQ(none, nullptr);
}

TEST_F(StreamTest, FramedObjectsOfVersion59WithClassNames) {
  // In version 59 the class is stored as a name string in the place of the id. The names follow
  // the usual string rule: "TestThing" has 9 letters and is stored as 10 with its terminator,
  // "TestNode" has 8 and carries none.
  Bytes b = Header(59);
  AppendInt(b, 0);
  AppendInt(b, 10);
  AppendText(b, "TestThing", 10);  // odd length with its terminator
  AppendInt(b, -7);
  AppendInt(b, 5);  // out of sequence: tolerated, counter stays
  AppendInt(b, 8);
  AppendText(b, "TestNode", 8);
  AppendInt(b, -1);  // empty name
  AppendInt(b, 3);
  fs.PutFile("o59.bin", b);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("o59.bin"));
  core::PersistentObject* o = nullptr;
  ASSERT_TRUE(s.ReadObject(&o));
  std::unique_ptr<core::PersistentObject> a(o);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(static_cast<TestThing*>(o)->value, -7);
  core::NamedNode* n = nullptr;
  ASSERT_TRUE(s.ReadNamedObject(&n));
  std::unique_ptr<core::NamedNode> bOwner(n);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->Name(), "");
  EXPECT_EQ(static_cast<TestNode*>(n)->value, 3);
  // The first object's number 0 matched and moved the counter to 1. The second carried 5 and was
  // loaded, but did not move it.
  EXPECT_EQ(s.ObjectCounter(), 1);
}

TEST_F(StreamTest, WrittenObjectsReadBackThroughOurWriter) {
  {
    core::Stream w;
    ASSERT_TRUE(w.OpenWrite("rt.bin"));
    TestThing t;
    t.value = 31;
    TestNode n;
    n.SetName("node one");
    n.value = -4;
    // The writer numbers the objects itself, from 0 in the order of the calls, as the expected
    // bytes below show.
    EXPECT_TRUE(w.WriteObject(&t));
    EXPECT_TRUE(w.WriteObject(&n));
    ASSERT_TRUE(w.CloseWrite());
  }
  Bytes want = Header(93);
  AppendInt(want, 0);
  AppendInt(want, 197);
  AppendInt(want, 31);
  AppendInt(want, 1);
  AppendInt(want, 198);
  AppendInt(want, 8);
  AppendText(want, "node one", 8);
  AppendInt(want, -4);
  EXPECT_EQ(FileBytes("rt.bin"), want);
  EXPECT_EQ(core::LoadObjectFile("rt.bin"), 2);
  // The lookup ignores case: the node was saved as "node one".
  auto* found = core::DefaultObjectList(core::kListNamedNodes)->FindByName("NODE ONE");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<TestNode*>(found)->value, -4);
  // The loaded node stays alive in the list after LoadObjectFile returns, so the test deletes it.
  delete found;
}

TEST_F(StreamTest, BadFramesAreRefusedWithoutMakingAnObject) {
  struct Case {
    const char* name;
    int version;
    Bytes body;
  };
  Bytes unknownId, abstractId, outOfRange, longName, unknownName;
  // An id that no class of this program is registered under (ids fill up as
  // subsystems land, so none is fixed here).
  int32_t freeId = core::kClassTableSize - 1;
  while (freeId > 0 && core::ClassRegistry::GetById(freeId)) --freeId;
  ASSERT_GT(freeId, 0);
  AppendInt(unknownId, 0);
  AppendInt(unknownId, freeId);
  AppendInt(abstractId, 0);
  AppendInt(abstractId, 195);
  AppendInt(outOfRange, 0);
  AppendInt(outOfRange, 100000);
  AppendInt(longName, 0);
  AppendInt(longName, 300);
  // The 300 letters are really present, so the refusal comes from the length of the name and not
  // from data that runs out.
  longName.resize(longName.size() + 300, 'N');
  AppendInt(unknownName, 0);
  AppendInt(unknownName, 4);
  AppendText(unknownName, "Nope", 4);
  const Case cases[] = {
      {"unknown id", 93, unknownId},     {"class without create", 93, abstractId},
      {"id past the table", 93, outOfRange}, {"name longer than the area", 40, longName},
      {"unknown name", 40, unknownName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = Header(c.version);
    b.insert(b.end(), c.body.begin(), c.body.end());
    // One more integer stands where the object's record would begin, so these frames are not
    // refused for being cut short.
    AppendInt(b, 0);
    fs.PutFile("bad.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("bad.bin"));
    core::PersistentObject* o = nullptr;
    EXPECT_FALSE(s.ReadObject(&o));
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(s.Failed());
  }
}

TEST_F(StreamTest, FrameCutAfterItsNumberFailsUnlikeACleanEnd) {
  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, 197);
  AppendInt(b, 8);
  AppendInt(b, 1);  // the next object's number, then the file ends
  fs.PutFile("cut.bin", b);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("cut.bin"));
  core::PersistentObject* o = nullptr;
  ASSERT_TRUE(s.ReadObject(&o));
  std::unique_ptr<core::PersistentObject> first(o);
  ASSERT_NE(o, nullptr);
  core::PersistentObject* cut = reinterpret_cast<core::PersistentObject*>(1);
  // One integer of a frame has been read when the data stops, so this is an error, whereas an end
  // before the number would give true and null.
  EXPECT_FALSE(s.ReadObject(&cut));
  EXPECT_EQ(cut, nullptr);
  EXPECT_TRUE(s.Failed());
  EXPECT_TRUE(Logged("inside an object frame"));
}

TEST_F(StreamTest, ObjectOfTheWrongKindIsRefused) {
  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, 197);  // TestThing is not a named node
  // The value completes the record, which leaves the wrong class as the one reason for refusal.
  // Each block below opens the file again, so each of the three typed readers meets the frame from
  // its start.
  AppendInt(b, 1);
  fs.PutFile("k.bin", b);
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("k.bin"));
    core::NamedNode* n = nullptr;
    EXPECT_FALSE(s.ReadNamedObject(&n));
    EXPECT_EQ(n, nullptr);
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("k.bin"));
    TestNode* n = nullptr;
    EXPECT_FALSE(s.ReadObjectAs(&n));
    EXPECT_EQ(n, nullptr);
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("k.bin"));
    core::NamedNode* n = nullptr;
    EXPECT_FALSE(s.ReadNamedObjectOfKind(&TestNode::kClassInfo, &n));
    EXPECT_EQ(n, nullptr);
  }
}

TEST_F(StreamTest, OldClassNamesAreMappedForNamedReads) {
  struct Case {
    const char* oldName;
    int version;
    bool mapped;
  };
  // Each old name is tried at the last version that maps it and at the next: "NamedObject" works
  // up to 10 and "ObjList" up to 15. One version later the same bytes are refused as an unknown
  // class.
  const Case cases[] = {{"NamedObject", 10, true}, {"NamedObject", 11, false}, {"ObjList", 15, true},
                        {"ObjList", 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oldName) + " v" + std::to_string(c.version));
    Bytes b = Header(c.version);
    AppendInt(b, 0);
    int32_t len = static_cast<int32_t>(std::strlen(c.oldName));
    // Rounds an odd length up to make room for the terminator: "NamedObject" goes from 11 to 12
    // and "ObjList" from 7 to 8.
    AppendInt(b, len + (len & 1));
    AppendText(b, c.oldName, static_cast<size_t>(len + (len & 1)));
    AppendInt(b, 0);  // name: none (or the list's count)
    fs.PutFile("old.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("old.bin"));
    core::NamedNode* n = nullptr;
    EXPECT_EQ(s.ReadNamedObject(&n), c.mapped);
    EXPECT_EQ(n != nullptr, c.mapped);
    delete n;
  }
}

TEST_F(StreamTest, CheckClassTagComparesTheExactClass) {
  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, 198);
  fs.PutFile("tag.bin", b);
  TestNode node;
  core::NamedNode plain;
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("tag.bin"));
    // The check consumes the number and the class id, which is all this file holds, so the second
    // call finds nothing left.
    EXPECT_TRUE(s.CheckClassTag(&node));
    EXPECT_FALSE(s.CheckClassTag(&node));  // at the end
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("tag.bin"));
    // TestNode derives from NamedNode, but a base class does not match the tag: the class must be
    // the same one.
    EXPECT_FALSE(s.CheckClassTag(&plain));
  }
}

TEST_F(StreamTest, DeepNestingIsRefused) {
  // Object lists holding object lists, deeper than any real file.
  Bytes b = Header(93);
  // Each list announces one member, and the next frame is that member, so every turn adds one
  // level. Five levels beyond the limit ensure that the limit is met before the data runs out.
  for (int i = 0; i < core::kMaxObjectNesting + 5; ++i) {
    AppendInt(b, i);
    AppendInt(b, core::kClassIdObjectList);
    AppendInt(b, 1);  // one member
  }
  fs.PutFile("deep.bin", b);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("deep.bin"));
  core::PersistentObject* o = nullptr;
  EXPECT_FALSE(s.ReadObject(&o));
  EXPECT_TRUE(s.Failed());
  // The test makes no claim about the pointer after the refusal; deleting null does nothing.
  delete o;
}

TEST_F(StreamTest, PoolGrowsOnceForAFifthStream) {
  // Rebuilds the pool at its starting size of 4, because earlier tests may have made it grow.
  core::FreeReadBuffers();
  core::InitReadBuffers();
  ASSERT_EQ(core::ReadBufferCount(), 4);
  fs.PutFile("p.bin", Header(93));
  log.Clear();
  // The streams are kept so that they stay open together, each holding a block; the fifth finds
  // the four taken and makes the pool grow.
  std::vector<std::unique_ptr<core::Stream>> streams;
  for (int i = 0; i < 5; ++i) {
    streams.push_back(std::make_unique<core::Stream>());
    ASSERT_TRUE(streams.back()->OpenRead("p.bin"));
  }
  EXPECT_EQ(core::ReadBufferCount(), 5);
  EXPECT_EQ(log.Count("5 blocks"), 1);
  // Destroying the streams returns their blocks to the pool, which keeps its size of 5.
  streams.clear();
  // Reused afterwards, no further growth.
  for (int i = 0; i < 5; ++i) {
    streams.push_back(std::make_unique<core::Stream>());
    ASSERT_TRUE(streams.back()->OpenRead("p.bin"));
  }
  EXPECT_EQ(core::ReadBufferCount(), 5);
}

TEST_F(StreamTest, ThreadsSharingThePoolEachGetABlockOfTheirOwn) {
  // Several streams per thread stay open while all read, so the pool grows
  // under contention; two streams on one block would mix their files.
  core::FreeReadBuffers();
  core::InitReadBuffers();
  constexpr int kThreads = 4, kStreamsEach = 3, kValues = 12000;
  for (int f = 0; f < kThreads * kStreamsEach; ++f) {
    Bytes b = Header(93);
    // The file number is part of each value: file 5 holds 5000000 to 5011999. With 12000 values
    // per file the ranges never overlap, so one value from a wrong block is noticed.
    for (int k = 0; k < kValues; ++k) AppendInt(b, f * 1000000 + k);
    fs.PutFile("pool" + std::to_string(f) + ".bin", b);
  }
  std::atomic<int> bad{0};
  auto reader = [&](int t) {
    for (int round = 0; round < 10; ++round) {
      std::vector<std::unique_ptr<core::Stream>> streams;
      for (int i = 0; i < kStreamsEach; ++i) {
        streams.push_back(std::make_unique<core::Stream>());
        // Each thread has files of its own: thread 2 opens 6, 7 and 8.
        if (!streams.back()->OpenRead(("pool" + std::to_string(t * kStreamsEach + i) + ".bin").c_str())) ++bad;
      }
      // Takes one value from each stream in turn, so the thread's blocks are in use side by side
      // and not one after the other.
      for (int k = 0; k < kValues; ++k) {
        for (int i = 0; i < kStreamsEach; ++i) {
          int32_t v = 0;
          if (!streams[i]->ReadInt(&v) || v != (t * kStreamsEach + i) * 1000000 + k) {
            ++bad;
            return;
          }
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(reader, t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  // How far the pool grows depends on how the threads overlap. It starts with 4 blocks, and at
  // most 4 * 3 = 12 streams are open at once.
  EXPECT_GE(core::ReadBufferCount(), kStreamsEach + 1);
  EXPECT_LE(core::ReadBufferCount(), kThreads * kStreamsEach);
}

}  // namespace streamtest
