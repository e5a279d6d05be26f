// The host file system: names found without regard to case, '\' taken as
// '/', directories made and listed, short reads at the end; and the
// wildcard match shared with the fake.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

class HostFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per test: CTest runs the cases in parallel processes.
    root = std::string(GAME_TEST_TMP) + "/host_fs_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/Data/Zones");
    std::ofstream(root + "/Data/Zones/Level1.ZON", std::ios::binary) << "abc";
  }
  std::string root;
  platform::FileSystem& fs = platform::GetFileSystem();
};

TEST_F(HostFileSystemTest, FindsNamesWithoutRegardToCase) {
  for (const char* rel : {"/Data/Zones/Level1.ZON", "/data/zones/level1.zon", "\\DATA\\ZONES\\LEVEL1.zon"}) {
    SCOPED_TRACE(rel);
    std::string p = root + platform::NormalizePath(rel);
    EXPECT_TRUE(fs.Exists(p));
    auto f = fs.OpenRead(p);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Size(), 3);
    char buf[8] = {};
    EXPECT_EQ(f->Read(buf, 8), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(f->Read(buf, 8), 0);
  }
  EXPECT_FALSE(fs.Exists(root + "/data/zones/level2.zon"));
  EXPECT_EQ(fs.OpenRead(root + "/data/zones"), nullptr);  // a directory is not a file
  EXPECT_TRUE(fs.IsDirectory(root + "/DATA/zones"));
}

TEST_F(HostFileSystemTest, WritesIntoExistingDirectoriesFoundByCase) {
  {
    auto f = fs.OpenWrite(root + "/data/zones/new.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Write("xyz", 3), 3);
  }
  EXPECT_TRUE(std::filesystem::exists(root + "/Data/Zones/new.bin"));
  EXPECT_TRUE(fs.MakeDirectory(root + "/data/Extra"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/Data/Extra"));
  EXPECT_TRUE(fs.MakeDirectory(root + "/data/Extra"));  // exists: still true
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListDirectory(root + "/data", &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Extra", "Zones"}));
  EXPECT_FALSE(fs.ListDirectory(root + "/nothing", &names));
}

TEST_F(HostFileSystemTest, NewFilesKeepTheirExactName) {
  // The directories are found without regard to case; the file's own name is
  // not: the existing Level1.ZON is neither emptied nor reused.
  {
    auto f = fs.OpenWrite(root + "/data/zones/level1.zon");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Write("new", 3), 3);
  }
  EXPECT_TRUE(std::filesystem::exists(root + "/Data/Zones/level1.zon"));
  EXPECT_EQ(std::filesystem::file_size(root + "/Data/Zones/Level1.ZON"), 3u);
  std::ifstream old(root + "/Data/Zones/Level1.ZON", std::ios::binary);
  std::string text;
  old >> text;
  EXPECT_EQ(text, "abc");
  // A file of exactly that name is emptied and rewritten.
  {
    auto f = fs.OpenWrite(root + "/Data/Zones/Level1.ZON");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Write("z", 1), 1);
  }
  EXPECT_EQ(std::filesystem::file_size(root + "/Data/Zones/Level1.ZON"), 1u);
}

TEST_F(HostFileSystemTest, ExactPathsSwitchTheLookupOff) {
  platform::SetExactPaths(true);
  EXPECT_TRUE(fs.Exists(root + "/Data/Zones/Level1.ZON"));
  EXPECT_FALSE(fs.Exists(root + "/data/zones/level1.zon"));
  EXPECT_EQ(fs.OpenRead(root + "/DATA/Zones/Level1.ZON"), nullptr);
  EXPECT_EQ(fs.OpenWrite(root + "/data/zones/x.bin"), nullptr);  // no such directory as given
  platform::SetExactPaths(false);
  EXPECT_TRUE(fs.Exists(root + "/data/zones/level1.zon"));
}

TEST(WildcardMatchTest, Patterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything", true},     {"*.zon", "a.ZON", true},   {"*.zon", "a.zone", false},
      {"l?vel*", "Level12", true}, {"l?vel*", "lvl", false},   {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},  {"", "", true},             {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
