// Data sources: a directory and a pack with the same members give the same
// objects; pack lookup; corrupt packs of every kind are refused; member
// streams stay inside their member; names from data stay below their
// directory; the file helpers.
#include "core/file_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "core/data_sources.h"
#include "core/files.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/pack_writer.h"
#include "core/stream.h"
#include "memory_fs_fixture.h"
#include "platform/file_system.h"

namespace sourcetest {

using testutil::AppendInt;
using testutil::AppendText;
using testutil::Bytes;
using testutil::Header;

// A stream file holding one named node.
Bytes NodeFile(const std::string& name) {
  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, core::kClassIdNamedNode);
  int32_t n = static_cast<int32_t>(name.size());
  // Name lengths are stored rounded up to even. "abc" is written as length 4 followed by "abc" and
  // a zero, and that zero is the string's own terminator, so the extra byte read is valid.
  AppendInt(b, n + (n & 1));
  AppendText(b, name.c_str(), name.size() + (n & 1));
  return b;
}

// Fixture for the source tests. It resets the object lists before each test, and afterwards drops
// the global sources and the data directory so that no test sees another's. RawPack builds pack
// files that the real writer would not produce.
class FileSourceTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
  }
  void TearDown() override {
    // The sources go first, before the base fixture takes down the file system they were opened
    // on.
    core::DeleteDataSources();
    core::SetDataDirectory("");
    MemoryFsTest::TearDown();
  }
  // A pack built by hand: header, count, entries, data.
  struct RawEntry {
    std::string name;  // written into the 64-byte field as is (no terminator when 64 long)
    uint32_t offset;
    uint32_t size;
  };
  // The count is written as given and is not checked against the entries, so a test can make them
  // disagree. Offsets are measured from the start of the file: with n entries the data begins at
  // 12 + 72 * n.
  static Bytes RawPack(int32_t count, const std::vector<RawEntry>& entries, const Bytes& data) {
    Bytes b = Header(93);
    AppendInt(b, count);
    for (const auto& e : entries) {
      // The zeroed field pads and terminates shorter names. A name of 64 characters fills it
      // completely and leaves no terminator.
      char field[64] = {};
      std::memcpy(field, e.name.data(), std::min<size_t>(64, e.name.size()));
      AppendText(b, field, 64);
      AppendInt(b, static_cast<int32_t>(e.offset));
      AppendInt(b, static_cast<int32_t>(e.size));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

TEST_F(FileSourceTest, DirectoryAndPackGiveTheSameObjects) {
  std::vector<core::PackMember> members;
  for (const char* n : {"alpha.obj", "beta.obj", "Gamma.obj"}) {
    fs.PutFile(std::string("data/zones/") + n, NodeFile(std::string("node ") + n));
    members.push_back({n, NodeFile(std::string("node ") + n)});
  }
  ASSERT_TRUE(core::WritePackFile("data/paths.pak", members));
  core::SetDataDirectory("data");
  core::CreateDataSources();
  // The casts show which kind of source was chosen: zones exists only as a directory here, and
  // paths only as a pack file.
  auto* dir = dynamic_cast<core::DirectorySource*>(core::GetDataSource(core::kSourceZones));
  auto* pack = dynamic_cast<core::PackFileSource*>(core::GetDataSource(core::kSourcePaths));
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->EntryCount(), 3);
  for (const char* n : {"alpha.obj", "beta.obj", "Gamma.obj"}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(dir->Exists(n));
    EXPECT_TRUE(pack->Exists(n));
    std::unique_ptr<core::PersistentObject> a(dir->LoadObject(n));
    std::unique_ptr<core::PersistentObject> b(pack->LoadObject(n));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(core::ClassRegistry::SameClass(a.get(), b.get()));
    EXPECT_STREQ(static_cast<core::NamedNode*>(a.get())->Name(), static_cast<core::NamedNode*>(b.get())->Name());
  }
  // The directory looks names up without regard to case; the pack does not.
  EXPECT_TRUE(dir->Exists("GAMMA.OBJ"));
  EXPECT_FALSE(pack->Exists("gamma.obj"));
  EXPECT_FALSE(dir->Exists(""));
  EXPECT_FALSE(pack->Exists(nullptr));
  EXPECT_EQ(pack->LoadObject("nothing"), nullptr);
  EXPECT_EQ(dir->LoadObject(nullptr), nullptr);
  // Raw member files read exactly the member's bytes.
  for (core::FileSource* src : {static_cast<core::FileSource*>(dir), static_cast<core::FileSource*>(pack)}) {
    platform::File* f = src->OpenFile(src == dir ? "beta.obj" : "beta.obj");
    ASSERT_NE(f, nullptr);
    // The buffer is larger than the member, which is 34 bytes: an 8-byte header, three ints and a
    // 14-byte padded name. In the pack, a read that ran past the member would bring in bytes of
    // the next one.
    Bytes got(200);
    int64_t n = f->Read(got.data(), 200);
    got.resize(static_cast<size_t>(n));
    EXPECT_EQ(got, NodeFile("node beta.obj"));
    // A file goes back to the source that opened it, so the source can undo whatever it did on
    // opening.
    src->CloseFile(f);
  }
}

TEST_F(FileSourceTest, WrittenPackHasTheGoldenLayout) {
  // The members are passed out of order and one of them is empty, so both the sorting and the
  // offsets are put to the test.
  ASSERT_TRUE(core::WritePackFile("g.pak", {{"b", {1, 2, 3}}, {"\xc0", {}}, {"a", {9}}}));
  // Header, count 3, three 72-byte entries sorted with bytes taken as signed
  // (0xC0 first), then the members' bytes in entry order from offset 228.
  Bytes want = {'A', 'R', 'C', 'H', 'I', 'V', 0x20, 0x7D, 3, 0, 0, 0};
  // Appends one 72-byte entry: the name padded with zeros to 64 bytes, then offset and size as
  // little-endian ints.
  auto entry = [&want](const char* name, std::initializer_list<uint8_t> offsetAndSize) {
    char field[64] = {};
    std::memcpy(field, name, std::strlen(name));
    want.insert(want.end(), field, field + 64);
    want.insert(want.end(), offsetAndSize);
  };
  // The empty member takes no room, so it shares offset 228 with "a". That one is a single byte
  // long, which puts "b" at 229.
  entry("\xc0", {228, 0, 0, 0, 0, 0, 0, 0});
  entry("a", {228, 0, 0, 0, 1, 0, 0, 0});
  entry("b", {229, 0, 0, 0, 3, 0, 0, 0});
  testutil::Append(want, {9, 1, 2, 3});
  EXPECT_EQ(FileBytes("g.pak"), want);
}

TEST_F(FileSourceTest, FindEntryOverFiveSortedNames) {
  std::vector<core::PackMember> members;
  for (const char* n : {"e", "b", "d", "a", "c", "\xe9t\xe9"}) members.push_back({n, NodeFile(n)});
  ASSERT_TRUE(core::WritePackFile("five.pak", members));
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open("five.pak"));
  ASSERT_EQ(pack.EntryCount(), 6);
  // A byte above 0x7F sorts first.
  EXPECT_STREQ(pack.EntryAt(0).name, "\xe9t\xe9");
  for (const char* n : {"a", "b", "c", "d", "e", "\xe9t\xe9"}) EXPECT_NE(pack.Find(n), nullptr) << n;
  // The misses fall between two entries, before and after the lowercase names, and on a bare
  // prefix of a stored name, so the search has to end correctly at each kind of gap.
  for (const char* n : {"bb", "A", "f", "", "\xe9"}) EXPECT_EQ(pack.Find(n), nullptr) << n;
}

TEST_F(FileSourceTest, EmptyPackHasNoMembers) {
  ASSERT_TRUE(core::WritePackFile("empty.pak", {}));
  core::PackFileSource pack;
  EXPECT_TRUE(pack.Open("empty.pak"));
  EXPECT_EQ(pack.EntryCount(), 0);
  EXPECT_FALSE(pack.Exists("a"));
  // A missing member gives a null stream, and callers have to check for it.
  EXPECT_EQ(pack.OpenStream("a"), nullptr);
}

TEST_F(FileSourceTest, CorruptPacksAreRefused) {
  Bytes member = NodeFile("m");
  // The first data byte after the 8-byte header, the 4-byte count and one 72-byte entry, which is
  // 84.
  const uint32_t dataAt = 12 + 72;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes notAStream = RawPack(1, {{"m", dataAt, static_cast<uint32_t>(member.size())}}, member);
  // Everything else in this pack is valid, so only the changed header byte can cause the refusal.
  notAStream[0] = 'Z';
  Bytes cutIndex = RawPack(1, {{"m", dataAt, 4}}, {});
  // Forty bytes end inside the name field of the first entry, although the count promises a whole
  // one.
  cutIndex.resize(40);
  // Two rows aim at 32-bit wraparound. 0x7FFFFFFF * 72 wraps to -72, and offset 84 plus size
  // 0xFFFFFFF0 wraps to 68, which would seem to lie inside the file. Both need wider arithmetic or
  // a check against the remaining length.
  const Case cases[] = {
      {"negative count", RawPack(-1, {}, {})},
      {"count times record size overflows", RawPack(0x7FFFFFFF, {{"m", dataAt, 4}}, member)},
      {"count past the file", RawPack(2, {{"m", dataAt, 4}}, member)},
      {"offset past the end", RawPack(1, {{"m", 100000, 4}}, member)},
      {"size past the end", RawPack(1, {{"m", dataAt, 0xFFFFFFF0u}}, member)},
      {"offset inside the index", RawPack(1, {{"m", 0, 4}}, member)},
      {"name without terminator", RawPack(1, {{std::string(64, 'n'), dataAt, 4}}, member)},
      {"empty name", RawPack(1, {{"", dataAt, 4}}, member)},
      {"cut index", cutIndex},
      {"bad header", notAStream},
      {"header only", Header(93)},
      {"empty file", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs.PutFile("bad.pak", c.bytes);
    core::PackFileSource pack;
    EXPECT_FALSE(pack.Open("bad.pak"));
    // A refused pack keeps no entries, even if some were read before the bad one, so lookups on it
    // fail quietly.
    EXPECT_EQ(pack.EntryCount(), 0);
    EXPECT_FALSE(pack.Exists("m"));
    EXPECT_EQ(pack.LoadObject("m"), nullptr);
  }
  core::PackFileSource missing;
  EXPECT_FALSE(missing.Open("no.pak"));
  EXPECT_TRUE(Logged("no.pak"));
}

TEST_F(FileSourceTest, UnsortedPackIsSortedRatherThanLosingMembers) {
  std::vector<RawEntry> entries;
  Bytes data;
  const char* names[] = {"zz", "mm", "aa", "qq", "bb", "cc"};
  // Data starts after six entries, at 444, and each member follows directly on the one before.
  uint32_t at = 12 + 72 * 6;
  for (const char* n : names) {
    Bytes f = NodeFile(n);
    entries.push_back({n, at, static_cast<uint32_t>(f.size())});
    at += static_cast<uint32_t>(f.size());
    data.insert(data.end(), f.begin(), f.end());
  }
  fs.PutFile("unsorted.pak", RawPack(6, entries, data));
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open("unsorted.pak"));
  // A halving search over the stored order would go right from the middle when looking for "zz",
  // which is stored first, and would miss it. Finding all six shows that opening put the index in
  // order.
  for (const char* n : names) {
    std::unique_ptr<core::PersistentObject> o(pack.LoadObject(n));
    ASSERT_NE(o, nullptr) << n;
    EXPECT_STREQ(static_cast<core::NamedNode*>(o.get())->Name(), n);
  }
}

TEST_F(FileSourceTest, MemberStreamEndsAtItsMember) {
  // The first member's object claims a name longer than the member: its
  // bytes must come from nowhere else than the member.
  Bytes first = Header(93);
  AppendInt(first, 0);
  AppendInt(first, core::kClassIdNamedNode);
  // The length claims 40 bytes but only four follow. The second member comes next in the pack and
  // has more than the missing 36, so an unbounded read would succeed with the wrong data.
  AppendInt(first, 40);
  AppendText(first, "abcd", 4);
  Bytes second = NodeFile("second member's data is long enough to be read");
  fs.PutFile("m.pak", {});
  ASSERT_TRUE(core::WritePackFile("m.pak", {{"a", first}, {"b", second}}));
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open("m.pak"));
  EXPECT_EQ(pack.LoadObject("a"), nullptr);
  core::Stream* s = pack.OpenStream("a");
  ASSERT_NE(s, nullptr);
  int32_t v;
  // The stream is already past its header, so these are the zero, the class id and the claimed
  // length. The four name bytes then finish the member.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s->ReadInt(&v));
  uint8_t bytes[4];
  EXPECT_TRUE(s->ReadBytes(bytes, 4));
  EXPECT_TRUE(s->AtEnd());
  EXPECT_FALSE(s->ReadInt(&v));
  // Closing the stream also gives back the pack's lock.
  pack.CloseStream(s);
  std::unique_ptr<core::PersistentObject> b(pack.LoadObject("b"));
  EXPECT_NE(b, nullptr);
}

TEST_F(FileSourceTest, TwoMembersOpenOnOneThreadReadCorrectly) {
  Bytes a = Header(93), b = Header(93);
  for (int i = 0; i < 10000; ++i) AppendInt(a, i);
  for (int i = 0; i < 10000; ++i) AppendInt(b, -i);
  ASSERT_TRUE(core::WritePackFile("two.pak", {{"a", a}, {"b", b}}));
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open("two.pak"));
  core::Stream* sa = pack.OpenStream("a");
  // The same thread opens a second member while the first is still open, so the lock must let its
  // holder in again.
  core::Stream* sb = pack.OpenStream("b");
  // Reading in turns makes each stream keep its own position. At 40,000 bytes of ints per member,
  // a position shared between them would soon give one stream the other's values.
  for (int i = 0; i < 10000; ++i) {
    int32_t va = 0, vb = 0;
    ASSERT_TRUE(sa->ReadInt(&va));
    ASSERT_TRUE(sb->ReadInt(&vb));
    ASSERT_EQ(va, i);
    ASSERT_EQ(vb, -i);
  }
  pack.CloseStream(sb);
  pack.CloseStream(sa);
}

TEST_F(FileSourceTest, OpenMemberKeepsThePackLockedForOtherThreads) {
  ASSERT_TRUE(core::WritePackFile("lock.pak", {{"a", NodeFile("a")}}));
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open("lock.pak"));
  core::Stream* held = pack.OpenStream("a");
  ASSERT_NE(held, nullptr);
  std::atomic<bool> opened{false};
  std::thread other([&] {
    core::Stream* s = pack.OpenStream("a");
    // Set only once OpenStream has returned, so the flag stays false for as long as the thread is
    // waiting for the lock.
    opened = true;
    pack.CloseStream(s);
  });
  // The wait gives the other thread time to reach OpenStream. A slow start can only hide a missing
  // lock; it cannot fail the test wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(opened.load());
  // This must come before the join, because the other thread cannot finish until the held stream
  // is closed.
  pack.CloseStream(held);
  other.join();
  EXPECT_TRUE(opened.load());
  // A stream the pack did not open does not release its lock.
  pack.CloseStream(new core::Stream());
  EXPECT_TRUE(Logged("did not open"));
}

TEST_F(FileSourceTest, ThreadsReadingOnePackGetTheirOwnMembers) {
  std::vector<core::PackMember> members;
  for (int i = 0; i < 8; ++i) {
    Bytes b = Header(93);
    // The value carries both member and position: value 5 of member 3 is 300005. With k below 3000
    // the ranges do not overlap, so a read from the wrong member shows at once.
    for (int k = 0; k < 3000; ++k) AppendInt(b, i * 100000 + k);
    members.push_back({"m" + std::to_string(i), b});
  }
  ASSERT_TRUE(core::WritePackFile("threads.pak", members));
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open("threads.pak"));
  std::atomic<int> bad{0};
  auto reader = [&](int first) {
    for (int round = 0; round < 20; ++round) {
      int i = (first + round) % 8;
      core::Stream* s = pack.OpenStream(("m" + std::to_string(i)).c_str());
      int32_t v = 0;
      for (int k = 0; k < 3000; ++k) {
        // One bad read ends the round for that member, but the stream is still closed below.
        // Otherwise the other thread would wait forever.
        if (!s->ReadInt(&v) || v != i * 100000 + k) {
          ++bad;
          break;
        }
      }
      pack.CloseStream(s);
    }
  };
  // Starting three members apart keeps the threads on different members if they run in step, so
  // mixed-up positions would show.
  std::thread a(reader, 0), b(reader, 3);
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(FileSourceTest, NamesFromDataStayBelowTheDirectory) {
  // This file really exists two levels above the source's directory, so "../../secret.bin" is
  // refused for its form and not because nothing is there.
  fs.PutFile("secret.bin", NodeFile("secret"));
  fs.PutFile("data/zones/sub/inner.obj", NodeFile("inner"));
  core::DirectorySource dir("data/zones");
  struct Case {
    const char* name;
    bool allowed;
  };
  // Both kinds of slash separate directories. "./sub/inner.obj" and "sub//inner.obj" would lead to
  // an existing file but are still refused: a name must be made of plain, non-empty parts.
  const Case cases[] = {
      {"sub/inner.obj", true}, {"sub\\inner.obj", true},  {"../../secret.bin", false},
      {"/mem/secret.bin", false}, {"sub/../../x", false}, {"./sub/inner.obj", false},
      {"c:secret.bin", false},  {"sub//inner.obj", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dir.Exists(c.name), c.allowed);
  }
  std::string longName(300, 'x');
  EXPECT_FALSE(dir.Exists(longName.c_str()));
  EXPECT_EQ(dir.OpenStream(longName.c_str()), nullptr);
  // A name short enough alone is still refused when the directory and the
  // name together pass the 256-character path.
  std::string path;
  // The prefix has 11 characters, so 244 more make a path of 255, which leaves one place for the
  // terminator in 256. One more character is too many.
  std::string fits(255 - std::strlen("data/zones/"), 'y');
  EXPECT_TRUE(dir.MemberPath(fits.c_str(), &path));
  EXPECT_EQ(path.size(), 255u);
  std::string over = fits + "y";
  EXPECT_FALSE(dir.MemberPath(over.c_str(), &path));
  EXPECT_TRUE(Logged("too long"));
}

TEST_F(FileSourceTest, LoadObjectOfKindRefusesOtherClasses) {
  fs.PutFile("d/x.obj", NodeFile("x"));
  core::DirectorySource dir("d");
  // The stored object is a valid node but not an ObjectList, so it is refused. The same file loads
  // below when the requested kind matches.
  EXPECT_EQ(dir.LoadObjectOfKind("x.obj", &core::ObjectList::kClassInfo), nullptr);
  std::unique_ptr<core::PersistentObject> o(dir.LoadObjectOfKind("x.obj", &core::NamedNode::kClassInfo));
  EXPECT_NE(o, nullptr);
}

// A node with a required int after its name and an optional one after that.
class TailNode : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  // The fields are read in file order, the name first. A missing required int fails the whole
  // load.
  bool Load(core::Stream& s) override {
    if (!NamedNode::Load(s) || !s.ReadInt(&required)) return false;
    // Running out of data here is accepted. The -1 tells an absent field apart from the member's
    // default of 0.
    if (!s.ReadInt(&optional)) optional = -1;
    return true;
  }
  int32_t required = 0;
  int32_t optional = 0;
};
// An id the game's classes leave free.
constexpr int32_t kTailNodeId = 169;
// Registration is what lets LoadObject create a TailNode from the id stored in the file.
IMPLEMENT_PERSISTENT_CLASS(TailNode, NamedNode, kTailNodeId);

TEST_F(FileSourceTest, OptionalTrailingFieldsLoadAndMissingOnesRefuse) {
  struct Case {
    const char* what;
    int fields;  // ints after the name
    bool loads;
    int32_t optional;
  };
  const Case cases[] = {
      {"both fields", 2, true, 22},
      {"without the optional field", 1, true, -1},
      {"without the required field", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = Header(93);
    AppendInt(b, 0);
    AppendInt(b, kTailNodeId);
    AppendInt(b, 2);
    AppendText(b, "tn", 2);
    if (c.fields > 0) AppendInt(b, 11);
    if (c.fields > 1) AppendInt(b, 22);
    fs.PutFile("d/t.obj", b);
    core::DirectorySource dir("d");
    std::unique_ptr<core::PersistentObject> o(dir.LoadObject("t.obj"));
    // This stops the test on an unexpected result, so the skip below is reached only for a refusal
    // that was expected.
    ASSERT_EQ(o != nullptr, c.loads);
    if (!o) continue;
    auto* node = static_cast<TailNode*>(o.get());
    EXPECT_EQ(node->required, 11);
    EXPECT_EQ(node->optional, c.optional);
  }
}

TEST_F(FileSourceTest, LoadIntoAnExistingObjectChecksItsClass) {
  // The member "list" is a bare header with no object behind it, which makes it a valid stream
  // with nothing to load.
  ASSERT_TRUE(core::WritePackFile("z.pak", {{"zone", NodeFile("loaded name")}, {"list", Header(93)}}));
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open("z.pak"));
  core::NamedNode node;
  EXPECT_TRUE(pack.LoadIntoObject("zone", &node));
  EXPECT_STREQ(node.Name(), "loaded name");
  core::ObjectList list;
  EXPECT_FALSE(pack.LoadIntoObject("zone", &list));  // the tag names another class
  EXPECT_FALSE(pack.LoadIntoObject("list", &node));  // no object in the member
  EXPECT_FALSE(pack.LoadIntoObject("missing", &node));
  // Every path gave the pack's lock back.
  std::thread other([&] { delete pack.LoadObject("zone"); });
  // If one of the failed loads had kept the lock, this join would hang. Another thread is needed
  // to show that, since the thread holding the lock may open the pack again.
  other.join();
}

TEST_F(FileSourceTest, TwelveSourcesPreferPackFiles) {
  ASSERT_TRUE(core::MakeDirectories("game", false));
  ASSERT_TRUE(core::WritePackFile("game/misc.pak", {{"graph", NodeFile("g")}}));
  core::SetDataDirectory("game");
  core::CreateDataSources();
  // Only misc.pak exists, and sources 3 and 11 come out as packs. The others fall back to
  // directory sources, which are created even though their directories are missing.
  for (int i = 0; i < core::kDataSourceCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(core::GetDataSource(i), nullptr);
    bool isPack = dynamic_cast<core::PackFileSource*>(core::GetDataSource(i)) != nullptr;
    EXPECT_EQ(isPack, i == 3 || i == 11);
  }
  EXPECT_TRUE(core::GetDataSource(3)->Exists("graph"));
  // Twelve is one past the last index, and an index out of range gives null.
  EXPECT_EQ(core::GetDataSource(12), nullptr);
  core::DeleteDataSources();
  EXPECT_EQ(core::GetDataSource(0), nullptr);
}

TEST_F(FileSourceTest, FileHelpers) {
  EXPECT_TRUE(core::MakeDirectories("a/b/c", false));
  EXPECT_TRUE(fs.IsDirectory("a/b/c"));
  // With true, the last part is taken as a file name: x and x/y are made, but file.txt is not.
  EXPECT_TRUE(core::MakeDirectories("x\\y\\file.txt", true));
  EXPECT_TRUE(fs.IsDirectory("x/y"));
  EXPECT_FALSE(fs.Exists("x/y/file.txt"));
  EXPECT_TRUE(core::MakeDirectories("a/b", false));  // exists already
  EXPECT_TRUE(core::FileExists("A/B"));
  EXPECT_FALSE(core::FileExists(nullptr));
  EXPECT_STREQ(core::GetCurrentDir(), "/mem");

  {
    core::DirectoryScan scan("a/b/c/*");
    const char* name = nullptr;
    EXPECT_FALSE(scan.Next(&name));
    EXPECT_EQ(name, nullptr);
  }
  fs.PutFile("scan/one.zon", {});
  fs.PutFile("scan/Two.ZON", {});
  fs.PutFile("scan/three.txt", {});
  // The pattern matches without regard to case, and the names come back without their directory
  // but with their stored case.
  core::DirectoryScan scan("scan/*.zon");
  std::vector<std::string> got;
  const char* name = nullptr;
  while (scan.Next(&name)) got.emplace_back(name);
  // Sorting makes the comparison independent of the scan's order. Capital T comes before lowercase
  // o.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Two.ZON", "one.zon"}));
  // The scan has already run to its end, so another name shows that Rewind really starts it again.
  scan.Rewind();
  EXPECT_TRUE(scan.Next(&name));
  core::DirectoryScan none("");
  EXPECT_FALSE(none.Next(&name));
}

}  // namespace sourcetest
