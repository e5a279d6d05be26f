// Named nodes and object lists: membership, case-insensitive find, moves,
// save and load order, the default lists and the reference registry.
#include "core/object_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "memory_fs_fixture.h"
#include "support/log_capture.h"

namespace listtest {

// Checks how named nodes join, leave and move between object lists, how a list is written to a
// stream and read back, and how registered pointer fields follow a node. The list tests run on a
// fixture with its own memory file system and freshly reset default lists, while the node and
// registry tests at the end stand alone. Member order is compared as a vector of names, gathered
// by walking from the first member until null, with an empty string for an unnamed node. Some
// tests add a second thread, and there the list gets its lock before that thread starts.
std::vector<std::string> Names(core::ObjectList& list) {
  std::vector<std::string> out;
  for (core::NamedNode* n = list.FirstMember(); n; n = list.MemberAfter(n)) out.emplace_back(n->Name() ? n->Name() : "");
  return out;
}

class ObjectListTest : public testutil::MemoryFsTest {
 protected:
  // The base goes first, so the log capture and the memory file system are already in place when
  // the default lists are reset.
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
  }
};

TEST_F(ObjectListTest, MembershipMovesBetweenLists) {
  core::ObjectList a, b;
  auto* n = new core::NamedNode();
  n->SetName("n");
  n->AttachToList(&a);
  EXPECT_EQ(n->List(), &a);
  // No detach comes before this: joining b must by itself take the node out of a, since a node is
  // in one list at a time.
  n->AttachToList(&b);
  EXPECT_EQ(n->List(), &b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(b.CountMembers(), 1);
  n->AttachToList(nullptr);
  EXPECT_EQ(n->List(), nullptr);
  // A detached node is linked to itself in both directions, a ring of one, rather than holding
  // null links.
  EXPECT_EQ(n->Next(), n);
  EXPECT_EQ(n->Previous(), n);
  EXPECT_TRUE(b.IsEmpty());
  delete n;
  // A list never joins another list.
  b.AttachToList(&a);
  // The refused attach changes neither side: a gains no member, and b still reports itself as its
  // own list.
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(b.List(), &b);
}

TEST_F(ObjectListTest, AttachJoinsFirstMoveJoinsLastAndDeleteLeaves) {
  core::ObjectList list;
  list.CreateLock();
  for (const char* name : {"one", "two", "three"}) {
    auto* n = new core::NamedNode();
    n->SetName(name);
    n->AttachToList(&list);
  }
  // AttachToList puts a node at the front, so names added as one, two, three read back in reverse.
  // MoveToList below puts it at the end instead.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"three", "two", "one"}));
  auto* last = new core::NamedNode();
  last->SetName("last");
  last->MoveToList(&list);
  EXPECT_EQ(list.LastMember(), last);
  // Deleting a member unlinks it, so the neighbours "three" and "one" close up without a separate
  // detach.
  delete list.FindByName("TWO");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"three", "one", "last"}));
  EXPECT_EQ(list.FindByName("missing"), nullptr);
  EXPECT_EQ(core::ObjectList::FindIn(nullptr, "one"), nullptr);
  list.DeleteAll();
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(ObjectListTest, FindSkipsUnnamedMembersAndIgnoresCase) {
  core::ObjectList list;
  auto* unnamed = new core::NamedNode();
  // The unnamed node sits ahead of the named one, so each search below has to get past a member
  // without a name first.
  unnamed->AttachToList(&list);
  auto* named = new core::NamedNode();
  named->SetName("Zone_Alpha");
  named->MoveToList(&list);
  EXPECT_EQ(list.FindByName("zone_alpha"), named);
  EXPECT_EQ(list.FindByName("ZONE_ALPHA"), named);
  // The whole name has to match; a name one letter short finds nothing.
  EXPECT_EQ(list.FindByName("zone_alph"), nullptr);
}

TEST_F(ObjectListTest, MoveAllKeepsOrder) {
  core::ObjectList src, dst;
  src.CreateLock();
  dst.CreateLock();
  auto* keep = new core::NamedNode();
  keep->SetName("kept");
  keep->AttachToList(&dst);
  for (const char* name : {"c", "b", "a"}) {
    auto* n = new core::NamedNode();
    n->SetName(name);
    n->AttachToList(&src);
  }
  // The argument is the source, not the target: a, b and c leave src and line up behind "kept" in
  // the order they had.
  dst.MoveAllTo(&src);
  EXPECT_TRUE(src.IsEmpty());
  EXPECT_EQ(Names(dst), (std::vector<std::string>{"kept", "a", "b", "c"}));
  // A null source changes nothing, so the count stays at 1 + 3 = 4.
  dst.MoveAllTo(nullptr);
  EXPECT_EQ(dst.CountMembers(), 4);
}

// Save writes from the last member to the first, and Load puts each member it reads ahead of the
// earlier ones. The two reversals cancel out, so changing the direction of one alone would turn
// every loaded list around.
TEST_F(ObjectListTest, SaveThenLoadKeepsMemberOrder) {
  {
    core::ObjectList list;
    for (const char* name : {"S3", "S2", "S1"}) {
      auto* n = new core::NamedNode();
      n->SetName(name);
      n->AttachToList(&list);
    }
    ASSERT_EQ(Names(list), (std::vector<std::string>{"S1", "S2", "S3"}));
    core::Stream w;
    ASSERT_TRUE(w.OpenWrite("list.bin"));
    ASSERT_TRUE(list.Save(w));
    ASSERT_TRUE(w.CloseWrite());
  }
  // Count 3, then S3, S2, S1 as framed named nodes.
  testutil::Bytes want = testutil::Header(93);
  testutil::AppendInt(want, 3);
  int number = 0;
  for (const char* name : {"S3", "S2", "S1"}) {
    // A frame is the object number, the class id, the name length and the name without a
    // terminator. Numbers count from 0 in the order written, so S3 is 0 and S1 is 2.
    testutil::AppendInt(want, number++);
    testutil::AppendInt(want, core::kClassIdNamedNode);
    testutil::AppendInt(want, 2);
    testutil::AppendText(want, name, 2);
  }
  EXPECT_EQ(FileBytes("list.bin"), want);
  core::ObjectList loaded;
  core::Stream r;
  ASSERT_TRUE(r.OpenRead("list.bin"));
  ASSERT_TRUE(loaded.Load(r));
  EXPECT_EQ(Names(loaded), (std::vector<std::string>{"S1", "S2", "S3"}));
}

TEST_F(ObjectListTest, LoadStoppedMidwayKeepsWhatWasReadAndFails) {
  // A count of 3, one whole member "ok", then each kind of damage.
  struct Case {
    const char* name;
    // These bytes stand where the second of the three promised members should be.
    testutil::Bytes tail;
  };
  testutil::Bytes unknownClass, cutFrame;
  testutil::AppendInt(unknownClass, 1);
  testutil::AppendInt(unknownClass, 150);  // no such class
  testutil::AppendInt(cutFrame, 1);        // an object number and nothing after it
  const Case cases[] = {
      {"unknown class", unknownClass},
      {"data ends before the count", {}},
      {"frame cut after its number", cutFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header ends in 20 7D, as 0x2020 + 93 = 0x207D is stored high byte first; the integers
    // after it are stored low byte first.
    testutil::Bytes b = testutil::Header(93);
    testutil::AppendInt(b, 3);
    testutil::AppendInt(b, 0);
    testutil::AppendInt(b, core::kClassIdNamedNode);
    testutil::AppendInt(b, 2);
    testutil::AppendText(b, "ok", 2);
    b.insert(b.end(), c.tail.begin(), c.tail.end());
    fs.PutFile("cut.bin", b);
    core::ObjectList list;
    core::Stream r;
    ASSERT_TRUE(r.OpenRead("cut.bin"));
    EXPECT_FALSE(list.Load(r));
    EXPECT_TRUE(r.Failed());
    // A failed load does not roll back: the member read before the damage stays in the list, so a
    // caller must go by the result and not by whether the list has members.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ok"}));
  }
}

TEST_F(ObjectListTest, DefaultListsAndRegistrars) {
  for (int i = 0; i < core::kDefaultListCount; ++i) {
    SCOPED_TRACE(i);
    // Index 3 is a gap inside the valid range, so code that loops over the default lists has to
    // expect null there.
    if (i == 3) {
      EXPECT_EQ(core::DefaultObjectList(i), nullptr);
      continue;
    }
    ASSERT_NE(core::DefaultObjectList(i), nullptr);
    EXPECT_EQ(core::DefaultObjectList(i)->HasLock(), i != 4 && i != 21);
  }
  EXPECT_EQ(core::DefaultObjectList(22), nullptr);
  EXPECT_EQ(core::DefaultObjectList(-1), nullptr);
  // An attached node joins list 14.
  auto* n = new core::NamedNode(true);
  EXPECT_EQ(n->List(), core::DefaultObjectList(core::kListNamedNodes));
  // A registrar with a taken index still makes its list.
  core::ObjectList* extra = nullptr;
  // The list already at this index keeps its place and the new one is reachable only through the
  // pointer passed in, which is why the test deletes it itself.
  core::ObjectListRegistrar reg(&extra, "extra", core::kListZones, true);
  ASSERT_NE(extra, nullptr);
  EXPECT_STREQ(extra->Name(), "extra");
  EXPECT_NE(core::DefaultObjectList(core::kListZones), extra);
  delete extra;
  // Shut-down deletes the lists with their members.
  core::DestroyObjectLists();
  EXPECT_EQ(core::DefaultObjectList(core::kListNamedNodes), nullptr);
  // Builds the default lists again, so the process is not left without them after the shut-down
  // above.
  core::ResetObjectListsForTests();
  EXPECT_NE(core::DefaultObjectList(core::kListNamedNodes), nullptr);
}

TEST_F(ObjectListTest, TakingBackAnObjectWaitingForDeletionIsLogged) {
  auto* n = new core::NamedNode();
  n->AttachToList(core::DefaultObjectList(core::kListWorldRemoved));
  // Drops earlier lines, so the check for an empty log covers just the move into the pending list,
  // which must be silent. Only the move back out is reported.
  log.Clear();
  n->AttachToList(core::DefaultObjectList(core::kListPendingDelete));
  EXPECT_TRUE(log.Empty());
  n->AttachToList(core::DefaultObjectList(core::kListEffects));
  // The node was never given a name, so the line is recognised by its class name.
  EXPECT_TRUE(Logged("NamedNode"));
  delete n;
}

TEST_F(ObjectListTest, LockedListIsSharedBetweenThreads) {
  core::ObjectList list;
  list.CreateLock();
  auto worker = [&list](int base) {
    for (int i = 0; i < 500; ++i) {
      auto* n = new core::NamedNode();
      n->AttachToList(&list);
      // Odd rounds delete their node, so each thread leaves 250 of its 500 and the two together
      // leave 500. A lost or doubled link would upset that count.
      if (i % 2) delete n;
    }
    (void)base;
  };
  std::thread t1(worker, 0), t2(worker, 1000);
  t1.join();
  t2.join();
  EXPECT_EQ(list.CountMembers(), 500);
}

TEST_F(ObjectListTest, SavedCountMatchesTheMembersWrittenWhileAnotherThreadChangesTheList) {
  core::ObjectList list;
  list.CreateLock();
  for (int i = 0; i < 20; ++i) {
    auto* n = new core::NamedNode();
    n->SetName("m");
    n->AttachToList(&list);
  }
  std::atomic<bool> stop{false};
  // The list flips between 20 and 21 members while it is saved. Save has to take the count and
  // write the members under one hold of the lock, or the two could disagree.
  std::thread churn([&] {
    while (!stop) {
      auto* n = new core::NamedNode();
      n->SetName("c");
      n->AttachToList(&list);
      delete n;
    }
  });
  for (int round = 0; round < 200; ++round) {
    core::Stream w;
    ASSERT_TRUE(w.OpenWrite("churn.bin"));
    ASSERT_TRUE(list.Save(w));
    ASSERT_TRUE(w.CloseWrite());
    core::ObjectList loaded;
    core::Stream r;
    ASSERT_TRUE(r.OpenRead("churn.bin"));
    // A count above the members written fails the load; one below leaves
    // frames unread.
    ASSERT_TRUE(loaded.Load(r)) << "round " << round;
    ASSERT_TRUE(r.AtEnd()) << "round " << round;
  }
  stop = true;
  churn.join();
}

TEST_F(ObjectListTest, NodeBeingDeletedKeepsItsNameWhileAWalkHoldsTheList) {
  core::ObjectList list;
  list.CreateLock();
  auto* victim = new core::NamedNode();
  victim->SetName("victim");
  victim->AttachToList(&list);
  // Declared outside the block so that the join comes after the lock is released; joining inside
  // would wait forever on a thread that is itself waiting for the list.
  std::thread deleter;
  {
    core::ObjectListLock hold(&list);
    deleter = std::thread([victim] { delete victim; });
    // The deleting thread cannot take the node out while the list is held,
    // so the node must stay whole: found by its name on every look.
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(list.FindByName("victim"), victim) << "look " << i;
      // The pauses stretch the hold to at least 100 ms, giving the deleting thread time to start
      // and reach the lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  deleter.join();
  EXPECT_TRUE(list.IsEmpty());
}

TEST(NamedNodeTest, WaitWithoutALoaderEndsWithAnError) {
  core::NamedNode n;
  n.SetName("pending");
  n.WaitUntilLoaded();  // loaded from the start
  test_support::LogCapture log;
  log.Start();
  n.ClearLoaded();
  n.WaitUntilLoaded();  // no loader thread runs in this test: no hang
  log.Stop();
  const std::vector<std::string> lines = log.Lines();
  // The wait gives up without marking the node loaded, so returning from it is no proof that the
  // node is ready.
  EXPECT_FALSE(n.IsLoaded());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("NamedNode 'pending'"), std::string::npos) << lines.back();
}

TEST(NamedNodeTest, IsTheLoadersLoadable) {
  core::NamedNode n;
  n.SetName("zone7");
  // The calls through this base pointer and those on n must see the same state, whichever side
  // sets a flag.
  core::Loadable* l = &n;
  EXPECT_STREQ(l->GetLoadName(), "zone7");
  EXPECT_STREQ(l->GetLoadClassName(), "NamedNode");
  n.ClearLoaded();
  EXPECT_FALSE(l->GetLoadFlags().IsLoaded());
  l->MarkLoaded();
  EXPECT_TRUE(n.IsLoaded());
  n.SetSkipLoad();
  EXPECT_TRUE(l->GetLoadFlags().SkipLoad());
}

TEST(ObjectRefRegistryTest, RedirectMovesAndClearsFields) {
  core::CreateObjectRefRegistry();
  core::NamedNode a, b;
  core::NamedNode* f1 = &a;
  core::NamedNode* f2 = &a;
  core::NamedNode* f3 = &a;
  // The registry is given the address of the pointer, not just its value, so that it can rewrite
  // the field later.
  for (auto** f : {&f1, &f2, &f3}) core::RegisterObjectRefField(f, &a);
  core::RedirectObjectRefs(&a, &b);
  EXPECT_EQ(f1, &b);
  EXPECT_EQ(f2, &b);
  EXPECT_EQ(f3, &b);
  EXPECT_EQ(core::CountObjectRefs(&a), 0);
  EXPECT_EQ(core::CountObjectRefs(&b), 3);
  // The target named here is b, because the redirect moved the registrations along with the
  // pointers.
  core::UnregisterObjectRefField(&f2, &b);
  EXPECT_EQ(core::CountObjectRefs(&b), 2);
  // Redirecting a node to itself must neither drop nor double its two registrations.
  core::RedirectObjectRefs(&b, &b);
  EXPECT_EQ(core::CountObjectRefs(&b), 2);
  core::RedirectObjectRefs(&b, nullptr);
  EXPECT_EQ(f1, nullptr);
  EXPECT_EQ(f2, &b);  // unregistered: left alone
  EXPECT_EQ(f3, nullptr);
  EXPECT_EQ(core::CountObjectRefs(&b), 0);
  core::DeleteObjectRefRegistry();
  core::NamedNode* f4 = &a;
  core::RegisterObjectRefField(&f4, &a);  // no registry: nothing
  EXPECT_EQ(core::CountObjectRefs(&a), 0);
}

}  // namespace listtest
