// Class registry lookups and kind tests, packed names and the name set.
#include "core/class_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/named_node.h"
#include "core/object_list.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "memory_fs_fixture.h"

namespace registrytest {

// Checks class records, packed eight-character names and sorted name sets. Two small classes
// registered under ids 191 and 192 form a chain below NamedNode, so lookups, creation by id and
// kind tests run against a known ancestry. Packed names hold their text in two integer words, and
// the order of those words decides how names compare. The set tests build on that order: they save
// and reload a set through a stream, then feed in hand-made files to check the search and the
// handling of bad counts.
class Base : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(Base, NamedNode, 191);

class Derived : public Base {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(Derived, Base, 192);

// Not registered: inherits its base's record.
class Unregistered : public Derived {};

TEST(ClassRegistryTest, LookupsByIdAndName) {
  EXPECT_EQ(core::ClassRegistry::GetById(205), nullptr);
  EXPECT_EQ(core::ClassRegistry::GetById(-1), nullptr);
  EXPECT_EQ(core::ClassRegistry::GetById(1), &core::NamedNode::kClassInfo);
  EXPECT_EQ(core::ClassRegistry::FindByName("Derived"), &Derived::kClassInfo);
  EXPECT_EQ(core::ClassRegistry::FindByName("derived"), nullptr);  // case-sensitive
  EXPECT_EQ(core::ClassRegistry::FindByName(nullptr), nullptr);
  EXPECT_EQ(Derived::kClassInfo.nameLength, 7);
  // An id without a class and an id outside the table both give null, so callers must test the
  // result before using it.
  EXPECT_EQ(core::ClassRegistry::Create(190), nullptr);  // nothing registered there
  EXPECT_EQ(core::ClassRegistry::Create(500), nullptr);
  std::unique_ptr<core::PersistentObject> made(core::ClassRegistry::Create(192));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(core::ClassRegistry::IsExactly(made.get(), 192));
  // Every record on the list is the table's record for its id.
  int n = 0;
  // Two classes registered under one id would both be on the list, but the table can hold only one
  // of them, so this walk exposes the clash.
  for (const core::ClassInfo* c = core::ClassRegistry::First(); c; c = c->next, ++n) {
    EXPECT_EQ(core::ClassRegistry::GetById(c->classId), c) << c->name << " shares id " << c->classId;
  }
  EXPECT_EQ(n, core::ClassRegistry::Count());
}

TEST(ClassRegistryTest, KindAndClassTests) {
  Base base;
  Derived derived;
  Unregistered unregistered;
  struct Case {
    const core::PersistentObject* object;
    int32_t id;
    bool kindOf;
    bool exactly;
  };
  // Id 0 is the root class and id 1 is NamedNode, so both are kinds of a Base object but not its
  // exact class. Unregistered reports id 192 through the inherited record and therefore counts as
  // exactly Derived. A null object matches nothing.
  const Case cases[] = {
      {&base, 191, true, true},        {&base, 192, false, false},     {&base, 1, true, false},
      {&base, 0, true, false},         {&derived, 191, true, false},   {&derived, 192, true, true},
      {&unregistered, 192, true, true}, {&derived, 205, false, false},  {&derived, -3, false, false},
      {nullptr, 1, false, false},      {&derived, 190, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(core::ClassRegistry::IsKindOf(c.object, c.id), c.kindOf);
    EXPECT_EQ(core::ClassRegistry::IsExactly(c.object, c.id), c.exactly);
  }
  EXPECT_TRUE(core::ClassRegistry::IsKindOfName(&derived, "Base"));
  EXPECT_FALSE(core::ClassRegistry::IsKindOfName(&base, "Derived"));
  EXPECT_FALSE(core::ClassRegistry::IsKindOfName(&base, "NoSuchClass"));
  EXPECT_TRUE(core::ClassRegistry::NameEquals(&derived, "Derived"));
  EXPECT_FALSE(core::ClassRegistry::NameEquals(&derived, "Base"));
  EXPECT_TRUE(core::ClassRegistry::SameClass(&derived, &unregistered));
  EXPECT_FALSE(core::ClassRegistry::SameClass(&base, &derived));
  EXPECT_FALSE(core::ClassRegistry::SameClass(&base, nullptr));
}

TEST(PersistentObjectTest, RootBehaviours) {
  core::PersistentObject o;
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(o.GetText(buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "");
  // The buffer is filled again so that the second call has to write the terminator itself.
  std::strcpy(buf, "xxxxxxx");
  EXPECT_EQ(o.GetDescription(buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(o.GetText(nullptr, 0), nullptr);
  EXPECT_EQ(o.HandleMessage(12, nullptr, nullptr), core::kMessageNotHandled);
  EXPECT_EQ(o.ClassId(), 0);
}

TEST(PackedNameTest, PackingOrderAndText) {
  struct Case {
    const char* text;
    uint32_t first;
    uint32_t second;
    const char* back;
  };
  // Characters 0-3 go into the second word and 4-7 into the first, high byte first. For "ab" that
  // gives 0x61620000 in the second word and zero in the first. Characters past the eighth are
  // dropped, and bytes above 0x7F must not be sign-extended into their neighbours.
  const Case cases[] = {
      {"ab", 0x00000000u, 0x61620000u, "ab"},
      {"ABCDEFGH", 0x45464748u, 0x41424344u, "ABCDEFGH"},
      {"ABCDEFGHIJ", 0x45464748u, 0x41424344u, "ABCDEFGH"},
      {"", 0, 0, ""},
      {"\xff\x80", 0, 0xFF800000u, "\xff\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    core::PackedName n;
    n.Set(c.text);
    EXPECT_EQ(n.first, c.first);
    EXPECT_EQ(n.second, c.second);
    EXPECT_STREQ(n.ToString(), c.back);
  }
  core::PackedName n = core::PackedName::FromText("abc");
  // Setting null clears the earlier text instead of leaving "abc" in place.
  n.Set(nullptr);
  EXPECT_TRUE(n.IsEmpty());
  // The first word (characters 4-7) decides before the second.
  auto a = core::PackedName::FromText("zzzzaaaa");
  // The first words are "aaaa" and "bbbb", so a sorts before b even though its text starts with z.
  auto b = core::PackedName::FromText("aaaabbbb");
  EXPECT_TRUE(a.Less(b));
  EXPECT_FALSE(b.Less(a));
  EXPECT_TRUE(core::PackedName::FromText("aaa").Less(core::PackedName::FromText("aab")));
  EXPECT_TRUE(a.Equals(core::PackedName::FromText("zzzzaaaa")));
}

class NameIdSetTest : public testutil::MemoryFsTest {};

TEST_F(NameIdSetTest, SaveLoadAndContains) {
  core::NameIdSet set;
  std::vector<core::PackedName> names;
  // The names are out of order on purpose. Alpha, omega, gamma and delta all share the first word
  // "a", so the second word has to separate them.
  for (const char* t : {"zone1", "alpha", "omega", "beta", "gamma", "delta", "pi"}) {
    names.push_back(core::PackedName::FromText(t));
  }
  set.SetFromNames(names);
  {
    core::Stream w;
    ASSERT_TRUE(w.OpenWrite("set.bin"));
    ASSERT_TRUE(set.Save(w));
    ASSERT_TRUE(w.CloseWrite());
  }
  core::NameIdSet loaded;
  core::Stream r;
  ASSERT_TRUE(r.OpenRead("set.bin"));
  ASSERT_TRUE(loaded.Load(r));
  EXPECT_EQ(loaded.Count(), 7);
  for (const auto& n : names) EXPECT_TRUE(loaded.Contains(n)) << n.ToString();
  // "beta2" has the same second word as the stored "beta" and differs only in the first, so a
  // match on one word would wrongly find it.
  for (const char* t : {"aaa", "zzzzzzzz", "beta2", ""}) EXPECT_FALSE(loaded.Contains(core::PackedName::FromText(t)));
  EXPECT_EQ(loaded.NameAt(7), nullptr);
  // At gives an empty name for a bad index, whereas NameAt gives null.
  EXPECT_TRUE(loaded.At(-1).IsEmpty());
  EXPECT_NE(loaded.NameAt(0), nullptr);
}

TEST_F(NameIdSetTest, HandWrittenTreeAndHostileCounts) {
  // Entries in tree order: root "m", left "c", right "t".
  auto word = [](const char* t) { return core::PackedName::FromText(t); };
  testutil::Bytes b = testutil::Header(93);
  testutil::AppendInt(b, 3);
  for (const char* t : {"m", "c", "t"}) {
    // The first word is stored before the second, the reverse of the text's own order.
    testutil::AppendInt(b, static_cast<int32_t>(word(t).first));
    testutil::AppendInt(b, static_cast<int32_t>(word(t).second));
  }
  fs.PutFile("tree.bin", b);
  core::NameIdSet set;
  {
    core::Stream r;
    ASSERT_TRUE(r.OpenRead("tree.bin"));
    ASSERT_TRUE(set.Load(r));
  }
  EXPECT_TRUE(set.Contains(word("c")));
  EXPECT_TRUE(set.Contains(word("t")));
  // The search for "d" goes left from "m" to "c", then right, where the tree has no entry.
  EXPECT_FALSE(set.Contains(word("d")));
  EXPECT_STREQ(set.NameAt(0), "m");

  struct Case {
    const char* name;
    int32_t count;
    bool ok;
  };
  // Each file holds just one 8-byte entry after its count. A count of zero or less loads as an
  // empty set, while 1000 entries would need 8000 bytes and must fail.
  const Case cases[] = {{"zero", 0, true}, {"negative", -5, true}, {"huge", 0x7FFFFFFF, false},
                        {"more than the data", 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::Bytes h = testutil::Header(93);
    testutil::AppendInt(h, c.count);
    testutil::AppendInt(h, 1);
    testutil::AppendInt(h, 2);
    fs.PutFile("count.bin", h);
    core::Stream r;
    ASSERT_TRUE(r.OpenRead("count.bin"));
    core::NameIdSet s;
    EXPECT_EQ(s.Load(r), c.ok);
    EXPECT_EQ(s.Count(), 0);
    // The empty name packs to two zero words, so an empty set must not match it against unfilled
    // storage.
    EXPECT_FALSE(s.Contains(word("")));
    EXPECT_TRUE(s.At(0).IsEmpty());
  }
}

}  // namespace registrytest
