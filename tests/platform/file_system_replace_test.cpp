// The operations saved games are built from, on the host and on the
// in-memory fake alike: renames that replace a file or an empty directory,
// the exchange of two directories, removal, and the advisory lock that a
// second holder cannot take.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace {

struct Backend {
  const char* name;
  bool host;
};

// Each TEST_P body runs once per backend and reaches it only through fs_ and paths under root_, so
// the host and the fake are held to the same results.
class FileSystemReplaceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam().host) {
      root_ = std::string(GAME_TEST_TMP) + "/replace_" + GetParam().name + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
      // Clears what an earlier run left, since a leftover file or directory would change the
      // outcome of the renames and removals.
      std::filesystem::remove_all(root_);
      // For a parameterised test the name contains a slash before the backend's name, so the root
      // is nested and needs every level made.
      std::filesystem::create_directories(root_);
      fs_ = &platform::GetFileSystem();
    } else {
      root_ = "/r";
      memory_.MakeDirectory(root_);
      // The fake is a member of the fixture, and GoogleTest builds a new fixture for each test, so
      // it starts empty.
      fs_ = &memory_;
    }
  }
  void Put(const std::string& rel, const std::string& text) {
    auto f = fs_->OpenWrite(root_ + "/" + rel);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(f, nullptr) << rel;
    f->Write(text.data(), static_cast<int64_t>(text.size()));
    EXPECT_TRUE(f->Sync());
  }
  std::string Get(const std::string& rel) {
    auto f = fs_->OpenRead(root_ + "/" + rel);
    // A marker instead of an empty string, so that a missing file is not mistaken for an empty
    // one.
    if (!f) return "<none>";
    std::string out(static_cast<size_t>(f->Size()), '\0');
    f->Read(out.data(), static_cast<int64_t>(out.size()));
    return out;
  }
  std::string P(const std::string& rel) { return root_ + "/" + rel; }

  std::string root_;
  platform::MemoryFileSystem memory_;
  platform::FileSystem* fs_ = nullptr;
};

TEST_P(FileSystemReplaceTest, RenameReplacesAFileButNotAFullDirectory) {
  Put("old", "old");
  Put("new", "new");
  EXPECT_TRUE(fs_->Rename(P("new"), P("old")));
  EXPECT_EQ(Get("old"), "new");
  EXPECT_FALSE(fs_->Exists(P("new")));
  ASSERT_TRUE(fs_->MakeDirectory(P("a")));
  ASSERT_TRUE(fs_->MakeDirectory(P("b")));
  Put("a/x", "ax");
  Put("b/y", "by");
  // The refusal must also leave the target as it was, which the next line checks through b/y.
  EXPECT_FALSE(fs_->Rename(P("a"), P("b"))) << "a directory with entries is never replaced";
  EXPECT_EQ(Get("b/y"), "by");
  ASSERT_TRUE(fs_->MakeDirectory(P("empty")));
  // The same source now succeeds because the target has no entries; x moves along with its
  // directory.
  EXPECT_TRUE(fs_->Rename(P("a"), P("empty")));
  EXPECT_EQ(Get("empty/x"), "ax");
  EXPECT_FALSE(fs_->Exists(P("a")));
  EXPECT_FALSE(fs_->Rename(P("missing"), P("z")));
}

TEST_P(FileSystemReplaceTest, ExchangeSwapsTwoDirectoriesWhole) {
  ASSERT_TRUE(fs_->MakeDirectory(P("live")));
  ASSERT_TRUE(fs_->MakeDirectory(P("stage")));
  Put("live/f", "g1");
  Put("stage/f", "g2");
  Put("stage/extra", "e");
  // The contents trade places as a whole: extra goes to live with g2, and stage is left with g1
  // alone, so nothing is merged.
  ASSERT_TRUE(fs_->Exchange(P("stage"), P("live")));
  EXPECT_EQ(Get("live/f"), "g2");
  EXPECT_EQ(Get("live/extra"), "e");
  EXPECT_EQ(Get("stage/f"), "g1");
  EXPECT_FALSE(fs_->Exists(P("stage/extra")));
  // Both names have to exist; an exchange does not turn into a plain rename.
  EXPECT_FALSE(fs_->Exchange(P("live"), P("nothing")));
}

TEST_P(FileSystemReplaceTest, RemoveTakesFilesAndEmptyDirectoriesOnly) {
  ASSERT_TRUE(fs_->MakeDirectory(P("d")));
  Put("d/f", "x");
  EXPECT_FALSE(fs_->Remove(P("d")));
  EXPECT_TRUE(fs_->Remove(P("d/f")));
  EXPECT_TRUE(fs_->Remove(P("d")));
  EXPECT_FALSE(fs_->Exists(P("d")));
  // Removing a name that is already absent counts as success, so a removal can be repeated.
  EXPECT_TRUE(fs_->Remove(P("d"))) << "gone already";
  EXPECT_TRUE(fs_->SyncDirectory(root_));
}

TEST_P(FileSystemReplaceTest, ASecondLockIsRefusedUntilTheFirstIsReleased) {
  auto first = fs_->TryLock(P(".lock"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(fs_->Exists(P(".lock")));
  // The refusal holds even within one process, so a lock that only keeps other processes out would
  // not pass.
  EXPECT_EQ(fs_->TryLock(P(".lock")), nullptr);
  // The returned object is the lock: destroying it is what lets the next TryLock succeed.
  first.reset();
  EXPECT_NE(fs_->TryLock(P(".lock")), nullptr);
}

// The backend names become part of the test names, so they must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Backends, FileSystemReplaceTest,
                         ::testing::Values(Backend{"host", true}, Backend{"memory", false}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

TEST(MemoryFileSystemReplace, ExchangeCanBeSwitchedOffAsOnSystemsWithoutIt) {
  platform::MemoryFileSystem fs;
  fs.MakeDirectory("/a");
  fs.MakeDirectory("/b");
  fs.SetNoExchange(true);
  // With the exchange switched off the call fails although both directories exist.
  EXPECT_FALSE(fs.Exchange("/a", "/b"));
  EXPECT_TRUE(fs.IsDirectory("/a"));
}

}  // namespace
