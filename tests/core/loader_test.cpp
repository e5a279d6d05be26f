// The loader thread: queue order, readers blocking on the loaded flag,
// cancelling, file names that must stay in the data directory, the
// cooperative stop with jobs still queued, a loader ended by a fault, and the
// data source each kind of job reads from.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/data_sources.h"
#include "core/file_source.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "memory_fs_fixture.h"
#include "platform/event.h"
#include "platform/tls_slot.h"
#include "support/log_capture.h"

namespace {

struct TestObject : core::Loadable {
  explicit TestObject(std::string n = "obj", std::atomic<int>* deaths = nullptr)
      : name(std::move(n)), deaths(deaths) {}
  ~TestObject() override {
    if (deaths) (*deaths)++;
  }
  core::LoadFlags& GetLoadFlags() override { return flags; }
  const char* GetLoadName() const override { return name.c_str(); }
  const char* GetLoadClassName() const override { return "TestObject"; }
  void MarkLoaded() override {
    marks++;
    flags.SetLoaded();
  }
  core::LoadFlags flags;
  std::string name;
  std::atomic<int> marks{0};
  std::atomic<int>* deaths;
};

struct Shared {
  std::mutex m;
  std::vector<std::string> order;
  std::vector<bool> onLoader;
  std::vector<std::string> fileNames;
  void Record(const std::string& what, bool loaderThread) {
    std::lock_guard<std::mutex> hold(m);
    order.push_back(what);
    onLoader.push_back(loaderThread);
  }
};
Shared* shared = nullptr;

// Records its run; optionally holds the loader until the gate opens, or until
// the loader is asked to stop, or throws.
class TestJob : public core::LoadJob {
 public:
  enum Mode { kPlain, kGate, kUntilStop, kThrow, kNoFinish };
  TestJob(TestObject* o, Mode mode = kPlain, platform::ManualResetEvent* gate = nullptr,
          std::atomic<int>* destroyed = nullptr)
      : LoadJob(o), mode_(mode), gate_(gate), destroyed_(destroyed) {}
  ~TestJob() override {
    if (destroyed_) (*destroyed_)++;
  }
  void Run() override {
    auto* o = static_cast<TestObject*>(Object());
    shared->Record(o->name, core::IsLoaderThread() == 1);
    if (gate_) gate_->Wait();
    if (mode_ == kUntilStop) {
      while (!core::LoaderStopRequested()) std::this_thread::yield();
    }
    if (mode_ == kThrow) throw std::runtime_error("bad data");
    if (mode_ != kNoFinish) Finish();
  }

 private:
  Mode mode_;
  platform::ManualResetEvent* gate_;
  std::atomic<int>* destroyed_;
};

std::atomic<int> readerCalls{0};
platform::ManualResetEvent* readerGate = nullptr;
platform::ManualResetEvent* readerEntered = nullptr;

bool RecordingReader(core::Loadable*, core::FileSource*, const char* fileName) {
  readerCalls++;
  {
    std::lock_guard<std::mutex> hold(shared->m);
    shared->fileNames.emplace_back(fileName);
  }
  if (readerEntered) readerEntered->Set();
  if (readerGate) readerGate->Wait();
  return false;  // as for a missing file: the object is finished empty
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = &state;
    readerCalls = 0;
    readerGate = nullptr;
    readerEntered = nullptr;
    log.Start();
    core::EnableLoadWaitLog();
    core::SetZoneLoadSource({core::kSourceZones, "zones/%s.zon", RecordingReader});
    ASSERT_EQ(core::InitLoader(), 1);
  }
  void TearDown() override {
    core::StopLoader();
    core::SetZoneLoadSource({});
    log.Stop();
    shared = nullptr;
  }
  bool Logged(const char* part) const { return log.Has(part); }
  void WaitForLog(const char* part) {
    while (!Logged(part)) std::this_thread::yield();
  }
  Shared state;
  test_support::LogCapture log;
};

TEST_F(LoaderTest, JobsRunInQueueOrderOnTheLoaderThread) {
  platform::ManualResetEvent gate;
  TestObject first("first"), a("a"), b("b"), c("c");
  core::QueueLoadJob(std::make_unique<TestJob>(&first, TestJob::kGate, &gate));
  for (TestObject* o : {&a, &b, &c}) {
    core::QueueLoadJob(std::make_unique<TestJob>(o));
    EXPECT_FALSE(o->flags.IsLoaded());
  }
  gate.Set();
  for (TestObject* o : {&first, &a, &b, &c}) {
    core::WaitUntilLoaded(o);
    EXPECT_TRUE(o->flags.IsLoaded());
    EXPECT_EQ(o->marks.load(), 1);
  }
  EXPECT_EQ(state.order, (std::vector<std::string>{"first", "a", "b", "c"}));
  for (bool on : state.onLoader) EXPECT_TRUE(on);
  EXPECT_EQ(core::IsLoaderThread(), 0);
  // With the queue drained the loader goes back to sleep; a new batch queued
  // then wakes it and still runs in queue order.
  TestObject d("d"), e("e"), f("f");
  for (TestObject* o : {&d, &e, &f}) core::QueueLoadJob(std::make_unique<TestJob>(o));
  for (TestObject* o : {&d, &e, &f}) core::WaitUntilLoaded(o);
  EXPECT_EQ(state.order, (std::vector<std::string>{"first", "a", "b", "c", "d", "e", "f"}));
}

TEST_F(LoaderTest, ReaderBlocksUntilTheObjectIsLoaded) {
  platform::ManualResetEvent gate;
  TestObject zone("deep");
  core::QueueLoadJob(std::make_unique<TestJob>(&zone, TestJob::kGate, &gate));
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    core::WaitUntilLoaded(&zone);
    returned = true;
  });
  WaitForLog("waiting for TestObject 'deep'");  // logged just before it sleeps
  EXPECT_FALSE(returned.load());
  EXPECT_FALSE(zone.flags.IsLoaded());
  gate.Set();
  reader.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(zone.flags.IsLoaded());
}

// The loader may rename a node while it loads it; a reader waiting for the
// node logs its name meanwhile, and must read a whole name, never a freed one.
TEST_F(LoaderTest, AWaitersLogLineReadsAWholeNameWhileTheLoaderRenamesTheNode) {
  class RenamingJob : public core::LoadJob {
   public:
    RenamingJob(core::NamedNode* n, std::atomic<bool>* stop) : LoadJob(n), node_(n), stop_(stop) {}
    void Run() override {
      for (int i = 0; !stop_->load(); ++i) node_->SetName(i % 2 ? "renamed-a" : "renamed-bb");
      Finish();
    }

   private:
    core::NamedNode* node_;
    std::atomic<bool>* stop_;
  };
  core::NamedNode node(true);
  node.SetName("first");
  std::atomic<bool> stop{false};
  core::QueueLoadJob(std::make_unique<RenamingJob>(&node, &stop));
  std::thread reader([&] { core::WaitUntilLoaded(&node); });
  WaitForLog("waiting for NamedNode '");
  stop = true;
  reader.join();
  EXPECT_TRUE(node.IsLoaded());
  int whole = 0;
  for (const std::string& line : log.Lines()) {
    if (line.find("waiting for NamedNode '") == std::string::npos) continue;
    whole += line.find("'first'") != std::string::npos || line.find("'renamed-a'") != std::string::npos ||
             line.find("'renamed-bb'") != std::string::npos;
  }
  EXPECT_EQ(whole, 1);
}

TEST_F(LoaderTest, LoadedObjectReturnsAtOnceWithoutLogging) {
  TestObject o;
  core::WaitUntilLoaded(&o);
  EXPECT_FALSE(Logged("waiting"));
  EXPECT_EQ(o.marks.load(), 0);
}

TEST_F(LoaderTest, ZoneJobReadsTheFileAndFinishesEvenWhenItIsMissing) {
  TestObject zone("town");
  core::QueueZoneLoad(&zone);
  core::WaitUntilLoaded(&zone);
  EXPECT_TRUE(zone.flags.IsLoaded());
  EXPECT_EQ(readerCalls.load(), 1);
  ASSERT_EQ(state.fileNames.size(), 1u);
  EXPECT_EQ(state.fileNames[0], "zones/town.zon");
  EXPECT_TRUE(Logged("queueing zone 'town'"));
}

TEST_F(LoaderTest, ZoneCancelledBeforeTheLoaderReachedItIsLoadedEmpty) {
  platform::ManualResetEvent gate;
  TestObject blocker("blocker"), zone("cancelled");
  core::QueueLoadJob(std::make_unique<TestJob>(&blocker, TestJob::kGate, &gate));
  core::QueueZoneLoad(&zone);
  core::CancelLoad(&zone);
  EXPECT_TRUE(zone.flags.SkipLoad());
  gate.Set();
  core::WaitUntilLoaded(&zone);
  EXPECT_TRUE(zone.flags.IsLoaded());
  EXPECT_EQ(readerCalls.load(), 0);
}

TEST_F(LoaderTest, CancelDuringTheReadDoesNotStopIt) {
  platform::ManualResetEvent gate, entered;
  readerGate = &gate;
  readerEntered = &entered;
  TestObject zone("busy");
  core::QueueZoneLoad(&zone);
  entered.Wait();
  core::CancelLoad(&zone);
  gate.Set();
  core::WaitUntilLoaded(&zone);
  EXPECT_EQ(readerCalls.load(), 1);
  EXPECT_TRUE(zone.flags.IsLoaded());
  // A loaded object is not marked for skipping.
  core::CancelLoad(&zone);
}

TEST_F(LoaderTest, UnsafeOrUnnamedObjectsAreFinishedWithoutReading) {
  const char* names[] = {"../secret", "a/b", "a\\b", ".hidden", "x..y", "tab\tname", ""};
  for (const char* n : names) {
    TestObject o(n);
    core::QueueZoneLoad(&o);
    core::WaitUntilLoaded(&o);
    EXPECT_TRUE(o.flags.IsLoaded()) << n;
  }
  TestObject longName(std::string(core::kMaxLoadNameLength + 1, 'a'));
  core::QueueZoneLoad(&longName);
  core::WaitUntilLoaded(&longName);
  EXPECT_EQ(readerCalls.load(), 0);
  TestObject fits(std::string(core::kMaxLoadNameLength, 'a'));
  core::QueueZoneLoad(&fits);
  core::WaitUntilLoaded(&fits);
  EXPECT_EQ(readerCalls.load(), 1);
}

TEST(LoadFileNameTest, NamesAndPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    size_t size;
    bool ok;
    const char* out;
  };
  const Case cases[] = {
      {"%s.zon", "Level 1_b-2.x", 64, true, "Level 1_b-2.x.zon"},
      {"zones/%s.zon", "town", 64, true, "zones/town.zon"},
      {"%s.zon", "..", 64, false, ""},
      {"%s.zon", "/etc/passwd", 64, false, ""},
      {"%s.zon", "a:b", 64, false, ""},
      {"%s.zon", nullptr, 64, false, ""},
      {"%s.zon", "town", 8, false, ""},  // would not fit with its terminator
      {"%s.zon", "tow", 8, true, "tow.zon"},
      {"%s%d.zon", "town", 64, false, ""},  // a second conversion
      {"plain.zon", "town", 64, false, ""},
  };
  for (const Case& c : cases) {
    char out[64] = "junk";
    EXPECT_EQ(core::MakeLoadFileName(c.pattern, c.name, out, c.size), c.ok) << c.pattern;
    EXPECT_STREQ(out, c.out) << c.pattern;
  }
}

TEST_F(LoaderTest, WaitOnTheLoaderThreadReturnsAtOnce) {
  TestObject pending("never");
  pending.flags.ClearLoaded();
  struct SelfWaitJob : core::LoadJob {
    SelfWaitJob(TestObject* o, TestObject* other) : LoadJob(o), other_(other) {}
    void Run() override {
      core::WaitUntilLoaded(other_);  // would deadlock if it waited
      Finish();
    }
    TestObject* other_;
  };
  TestObject o("self");
  core::QueueLoadJob(std::make_unique<SelfWaitJob>(&o, &pending));
  core::WaitUntilLoaded(&o);
  EXPECT_TRUE(o.flags.IsLoaded());
  EXPECT_FALSE(pending.flags.IsLoaded());
}

TEST_F(LoaderTest, JobThatForgetsToFinishIsFinishedByTheLoader) {
  TestObject o("forgetful");
  core::QueueLoadJob(std::make_unique<TestJob>(&o, TestJob::kNoFinish));
  core::WaitUntilLoaded(&o);
  EXPECT_EQ(o.marks.load(), 1);
}

TEST_F(LoaderTest, SecondStartStartsNothing) {
  TestObject a("a"), b("b");
  std::thread::id first, second;
  struct IdJob : core::LoadJob {
    IdJob(TestObject* o, std::thread::id* id) : LoadJob(o), id_(id) {}
    void Run() override {
      *id_ = std::this_thread::get_id();
      Finish();
    }
    std::thread::id* id_;
  };
  core::QueueLoadJob(std::make_unique<IdJob>(&a, &first));
  core::WaitUntilLoaded(&a);
  EXPECT_EQ(core::StartLoaderThread(), 1);
  EXPECT_EQ(core::InitLoader(), 1);
  core::QueueLoadJob(std::make_unique<IdJob>(&b, &second));
  core::WaitUntilLoaded(&b);
  EXPECT_EQ(first, second);
}

TEST_F(LoaderTest, DiscardDeletesLoadedAndMarksPendingObjects) {
  std::atomic<int> deaths{0};
  auto* loaded = new TestObject("done", &deaths);
  core::DiscardLoadable(loaded);
  EXPECT_EQ(deaths.load(), 1);
  TestObject pending("pending");
  pending.flags.ClearLoaded();
  core::DiscardLoadable(&pending);
  EXPECT_TRUE(pending.flags.SkipLoad());
  pending.flags.SetLoaded();
}

TEST_F(LoaderTest, StopWithJobsStillQueuedDropsThemAndJoins) {
  std::atomic<int> destroyed{0};
  TestObject running("running"), q1("q1"), q2("q2"), q3("q3");
  core::QueueLoadJob(std::make_unique<TestJob>(&running, TestJob::kUntilStop, nullptr, &destroyed));
  for (TestObject* o : {&q1, &q2, &q3}) {
    core::QueueLoadJob(std::make_unique<TestJob>(o, TestJob::kPlain, nullptr, &destroyed));
  }
  core::StopLoader();
  EXPECT_FALSE(core::IsLoaderRunning());
  EXPECT_EQ(destroyed.load(), 4);  // every record freed
  // The running job may have been taken before or after the stop; the queued
  // ones behind it never ran.
  EXPECT_LE(state.order.size(), 1u);
  for (TestObject* o : {&q1, &q2, &q3}) EXPECT_FALSE(o->flags.IsLoaded());
  EXPECT_TRUE(Logged("not run"));
  // A reader after the stop is not left hanging.
  core::WaitUntilLoaded(&q1);
  EXPECT_TRUE(Logged("no loader thread; TestObject 'q1'"));
  // Nor is one that queues: the object is finished empty.
  TestObject late("late");
  core::QueueZoneLoad(&late);
  EXPECT_TRUE(late.flags.IsLoaded());
  for (TestObject* o : {&q1, &q2, &q3}) o->flags.SetLoaded();
}

TEST_F(LoaderTest, DeadLoaderEndsTheWaitsOfReadersWithAnError) {
  platform::ManualResetEvent gate;
  TestObject bad("bad"), behind("behind");
  core::QueueLoadJob(std::make_unique<TestJob>(&bad, TestJob::kThrow, &gate));
  core::QueueLoadJob(std::make_unique<TestJob>(&behind));
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    core::WaitUntilLoaded(&behind);
    returned = true;
  });
  WaitForLog("waiting for TestObject 'behind'");
  gate.Set();
  reader.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(behind.flags.IsLoaded());
  EXPECT_TRUE(Logged("fault in a load job"));
  EXPECT_TRUE(Logged("no loader thread; TestObject 'behind'"));
  EXPECT_FALSE(core::IsLoaderRunning());
  // A restart takes up the job that was left in the queue.
  ASSERT_EQ(core::StartLoaderThread(), 1);
  core::WaitUntilLoaded(&behind);
  EXPECT_TRUE(behind.flags.IsLoaded());
  bad.flags.SetLoaded();
}

TEST_F(LoaderTest, LoadWaitLogSwitch) {
  core::DisableLoadWaitLog();
  EXPECT_FALSE(core::IsLoadWaitLogEnabled());
  platform::ManualResetEvent gate;
  TestObject o("quiet");
  core::QueueLoadJob(std::make_unique<TestJob>(&o, TestJob::kGate, &gate));
  std::thread opener([&] {
    // Opens once the main thread is about to wait (or has waited).
    for (;;) {
      std::lock_guard<std::mutex> hold(state.m);
      if (!state.order.empty()) break;
    }
    gate.Set();
  });
  core::WaitUntilLoaded(&o);
  opener.join();
  EXPECT_FALSE(Logged("waiting for"));
  core::EnableLoadWaitLog();
  EXPECT_TRUE(core::IsLoadWaitLogEnabled());
}

TEST_F(LoaderTest, PoolSetSlotPointsAtTheLoadersCell) {
  static int loaderCell = 0;
  core::StopLoader();
  core::SetLoaderPoolSetCell(&loaderCell);
  ASSERT_EQ(core::InitLoader(), 1);
  void* seen = nullptr;
  struct SlotJob : core::LoadJob {
    SlotJob(TestObject* o, void** seen) : LoadJob(o), seen_(seen) {}
    void Run() override {
      *seen_ = platform::TlsGet(core::GetPoolSetSlot());
      Finish();
    }
    void** seen_;
  };
  TestObject o("slot");
  core::QueueLoadJob(std::make_unique<SlotJob>(&o, &seen));
  core::WaitUntilLoaded(&o);
  EXPECT_EQ(seen, &loaderCell);
  EXPECT_GE(core::GetPoolSetSlot(), 0);
  core::SetLoaderPoolSetCell(nullptr);
}

TEST(LoaderExitTest, ExitWithTheLoaderRunningEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The loader is stopped by its own static state at exit, after any
        // static made here is gone: what its job touches must outlive it.
        static TestObject* o = new TestObject("left");
        static Shared* s = new Shared;
        shared = s;
        core::InitLoader();
        core::QueueLoadJob(std::make_unique<TestJob>(o, TestJob::kUntilStop));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// ---------------------------------------------------------------- sources

namespace loadsource {

// Loadable classes of their own: two that stand for the two sprite-set
// classes, a subclass of the first, and a zone. Each reads its name and one
// int after it. Their ids are ones the game's classes leave free.
constexpr int32_t kSetAId = 163;
constexpr int32_t kSubAId = 133;
constexpr int32_t kZoneLikeId = 167;
class SetA : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& s) override { return NamedNode::Load(s) && s.ReadInt(&value); }
  int32_t value = 0;
};
IMPLEMENT_PERSISTENT_CLASS(SetA, NamedNode, kSetAId);
class SetB : public SetA {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(SetB, SetA, 201);
class SubA : public SetA {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(SubA, SetA, kSubAId);
class ZoneLike : public SetA {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(ZoneLike, SetA, kZoneLikeId);

// A stream file of one object of the class: name, then the value.
testutil::Bytes ObjectFile(int32_t classId, const char* name, int32_t value) {
  testutil::Bytes b = testutil::Header(93);
  testutil::AppendInt(b, 0);
  testutil::AppendInt(b, classId);
  const int32_t n = static_cast<int32_t>(std::strlen(name));
  testutil::AppendInt(b, n + (n & 1));
  testutil::AppendText(b, name, static_cast<size_t>(n + (n & 1)));
  testutil::AppendInt(b, value);
  return b;
}

class LoadSourceTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    core::EnableLoadWaitLog();
    core::SetZoneLoadSource({});
  }
  void TearDown() override {
    core::StopLoader();
    for (int32_t id : {kSetAId, 201, kSubAId, kZoneLikeId}) core::SetSpriteSetLoadSource(id, {});
    core::DeleteDataSources();
    core::SetDataDirectory("");
    MemoryFsTest::TearDown();
  }
  void Start() {
    core::SetDataDirectory("data");
    core::CreateDataSources();
    ASSERT_EQ(core::InitLoader(), 1);
  }
  // Queues the object's load and waits for it.
  static void Load(SetA* o, bool zone) {
    o->SetName("fire");
    if (zone) {
      core::QueueZoneLoad(o);
    } else {
      core::QueueSpriteSetLoad(o);
    }
    o->WaitUntilLoaded();
    EXPECT_TRUE(o->IsLoaded());
  }
};

TEST_F(LoadSourceTest, ZonesReadFromTheZoneSourceByDefault) {
  fs.PutFile("data/zones/fire.zon", ObjectFile(kZoneLikeId, "fire", 41));
  Start();
  ZoneLike zone;
  Load(&zone, true);
  EXPECT_EQ(zone.value, 41);
  // A cancelled zone is finished without its data.
  ZoneLike cancelled;
  cancelled.SetName("fire");
  cancelled.SetSkipLoad();
  core::QueueZoneLoad(&cancelled);
  cancelled.WaitUntilLoaded();
  EXPECT_EQ(cancelled.value, 0);
}

TEST_F(LoadSourceTest, SpriteSetsChooseTheSourceByTheirExactClass) {
  // The same member name in both sprite-set directories, each holding the
  // class that belongs there.
  fs.PutFile("data/csprites/fire.spr", ObjectFile(kSetAId, "fire", 7));
  fs.PutFile("data/sprites/fire.spr", ObjectFile(201, "fire", 8));
  core::SetSpriteSetLoadSource(kSetAId, {core::kSourceCompressedSprites, "%s.spr", nullptr});
  core::SetSpriteSetLoadSource(201, {core::kSourceSpriteSets, "%s.spr", nullptr});
  EXPECT_TRUE(core::HasSpriteSetLoadSource(kSetAId));
  EXPECT_FALSE(core::HasSpriteSetLoadSource(kSubAId));
  Start();
  SetA a;
  Load(&a, false);
  EXPECT_EQ(a.value, 7);
  SetB b;
  Load(&b, false);
  EXPECT_EQ(b.value, 8);
  // A subclass of a class with a source has none of its own: nothing is
  // read, and the log says so.
  SubA sub;
  Load(&sub, false);
  EXPECT_EQ(sub.value, 0);
  EXPECT_TRUE(Logged("no sprite-set source for class SubA; 'fire' loads nothing"));
  // The sprite-set job reads even when the skip flag is set.
  SetA skipped;
  skipped.SetSkipLoad();
  Load(&skipped, false);
  EXPECT_EQ(skipped.value, 7);
}

TEST_F(LoadSourceTest, WrongClassOrMissingFileLeavesTheObjectEmpty) {
  fs.PutFile("data/csprites/fire.spr", ObjectFile(201, "fire", 9));  // a SetB where a SetA is read
  core::SetSpriteSetLoadSource(kSetAId, {core::kSourceCompressedSprites, "%s.spr", nullptr});
  core::SetSpriteSetLoadSource(201, {core::kSourceCompressedSprites, "%s.none", nullptr});
  Start();
  SetA a;
  Load(&a, false);
  EXPECT_EQ(a.value, 0);
  SetB b;  // its file does not exist
  Load(&b, false);
  EXPECT_EQ(b.value, 0);
  // Removing a class's source makes it load nothing again.
  core::SetSpriteSetLoadSource(201, {});
  EXPECT_FALSE(core::HasSpriteSetLoadSource(201));
}

}  // namespace loadsource
