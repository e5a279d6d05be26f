// Writing saved files so that a failure or a kill cannot tear them: the
// replacing stream write, the replacing copy, the temporary names they use,
// the steps they report to the save-step hook, and the removal of trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory_fs_fixture.h"
#include "core/stream.h"

namespace {

// Exercises the replacing writes on an in-memory file system whose write budget makes writing fail
// after a chosen number of bytes. Tests compare the target's bytes and the directory listing
// before and after, so both a damaged target and a leftover temporary file show up. The save-step
// hook appends to this shared list, which SetUp empties. TearDown unsets the hook so that it does
// not reach later tests.
std::vector<std::string> gSteps;
void Record(const char* step, const char* path) { gSteps.push_back(std::string(step) + " " + path); }

class SaveWriteTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/s");
    gSteps.clear();
  }
  void TearDown() override {
    core::SetSaveStepHook(nullptr);
    MemoryFsTest::TearDown();
  }
  // The single writes are not checked; a failure in any of them has to surface in the result of
  // CloseWrite.
  bool WriteInts(const char* path, int count) {
    core::Stream s;
    s.OpenWriteReplacing(path);
    for (int i = 0; i < count; ++i) s.WriteInt(i);
    return s.CloseWrite();
  }
  std::vector<std::string> Names(const char* dir) {
    std::vector<std::string> n;
    fs.ListDirectory(dir, &n);
    return n;
  }
};

TEST_F(SaveWriteTest, TemporaryNamesSitBesideTheFileAndStartWithAFullStop) {
  // The temporary file stays in the target's directory, so the final rename never crosses
  // directories. Backslashes come out as slashes.
  EXPECT_EQ(core::TemporarySavePath("/s/p/names.lst"), "/s/p/.names.lst.tmp");
  EXPECT_EQ(core::TemporarySavePath("plain"), ".plain.tmp");
  EXPECT_EQ(core::TemporarySavePath("a\\b"), "a/.b.tmp");
}

TEST_F(SaveWriteTest, AReplacingWriteThatFailsKeepsTheOldFile) {
  ASSERT_TRUE(WriteInts("/s/f", 4));
  const testutil::Bytes before = FileBytes("/s/f");
  // 4000 integers need 16000 bytes plus the header, so each budget runs out early, from the first
  // byte to a little way in. A budget of -1 lifts the limit again.
  for (int64_t budget : {0, 5, 20}) {
    fs.SetWriteBudget(budget);
    EXPECT_FALSE(WriteInts("/s/f", 4000)) << budget;
    fs.SetWriteBudget(-1);
    EXPECT_EQ(FileBytes("/s/f"), before) << budget;
    EXPECT_EQ(Names("/s"), std::vector<std::string>{"f"}) << "no temporary file is left";
  }
  ASSERT_TRUE(WriteInts("/s/f", 4000));
  EXPECT_EQ(FileBytes("/s/f").size(), static_cast<size_t>(core::kStreamHeaderSize + 4 * 4000));
  EXPECT_EQ(Names("/s"), std::vector<std::string>{"f"});
}

TEST_F(SaveWriteTest, AReplacingWriteIntoAMissingDirectoryFails) {
  EXPECT_FALSE(WriteInts("/nowhere/f", 1));
  EXPECT_FALSE(fs.Exists("/nowhere"));
}

TEST_F(SaveWriteTest, TheHookSeesEveryWriteThenTheSyncThenTheRename) {
  core::SetSaveStepHook(&Record);
  ASSERT_TRUE(WriteInts("/s/f", 5000));  // more than one write block
  ASSERT_GE(gSteps.size(), 4u);
  // All steps but the last two must be writes, and they report the final path rather than the
  // temporary one.
  for (size_t i = 0; i + 2 < gSteps.size(); ++i) EXPECT_EQ(gSteps[i], "write /s/f");
  EXPECT_EQ(gSteps[gSteps.size() - 2], "sync /s/f");
  EXPECT_EQ(gSteps.back(), "rename /s/f");
  gSteps.clear();
  // A plain write is no save.
  core::Stream s;
  s.OpenWrite("/s/plain");
  s.WriteInt(1);
  s.CloseWrite();
  EXPECT_TRUE(gSteps.empty());
}

TEST_F(SaveWriteTest, CopyReplacesWholeOrNotAtAll) {
  fs.PutFile("/s/src", testutil::Bytes(70000, 3));
  fs.PutFile("/s/dst", {1, 2});
  core::SetSaveStepHook(&Record);
  ASSERT_TRUE(core::CopyFileReplacing("/s/src", "/s/dst"));
  EXPECT_EQ(FileBytes("/s/dst"), testutil::Bytes(70000, 3));
  EXPECT_EQ(gSteps.back(), "rename /s/dst");
  fs.PutFile("/s/dst", {1, 2});
  // The budget covers 100 of the 70000 bytes, so the copy breaks off midway and the old two bytes
  // must survive.
  fs.SetWriteBudget(100);
  EXPECT_FALSE(core::CopyFileReplacing("/s/src", "/s/dst"));
  fs.SetWriteBudget(-1);
  EXPECT_EQ(FileBytes("/s/dst"), (testutil::Bytes{1, 2}));
  EXPECT_FALSE(core::CopyFileReplacing("/s/missing", "/s/dst"));
  EXPECT_EQ(FileBytes("/s/dst"), (testutil::Bytes{1, 2}));
  EXPECT_FALSE(fs.Exists("/s/.dst.tmp"));
}

TEST_F(SaveWriteTest, RemoveTreeTakesEverythingBelow) {
  fs.PutFile("/s/t/a/b/c", {1});
  fs.PutFile("/s/t/d", {1});
  fs.MakeDirectory("/s/t/empty");
  EXPECT_TRUE(core::RemoveTree("/s/t"));
  EXPECT_FALSE(fs.Exists("/s/t"));
  EXPECT_TRUE(fs.Exists("/s"));
  // Removing a tree that is already gone counts as success, while an empty path is refused.
  EXPECT_TRUE(core::RemoveTree("/s/t"));
  EXPECT_FALSE(core::RemoveTree(""));
}

}  // namespace
