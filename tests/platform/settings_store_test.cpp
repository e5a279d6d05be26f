// The settings files: fallback, escaping, bounded reads and atomic writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/settings_store.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::SettingsScope;

// Tests write through the store and check the raw file, or write a raw file and read it through
// the store, so the format is checked from both sides.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTestDir();
    fs::create_directories(dir_ / "machine");
    // The user directory is deliberately not made here, so the first Write has to create it. The
    // machine directory exists because tests place its file there themselves.
    store_ = std::make_unique<platform::FileSettingsStore>((dir_ / "user" / "game").string(),
                                                           (dir_ / "machine").string());
  }
  // Reads the bytes past the store, so escaping and line order show as they are on disk. A missing
  // file gives an empty string.
  std::string UserFile() {
    std::ifstream in(store_->FilePath(SettingsScope::kUser), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The stream is a temporary, closed at the end of the statement, so the text is on file before
  // the store reads it.
  void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  fs::path dir_;
  std::unique_ptr<platform::FileSettingsStore> store_;
};

TEST_F(SettingsStoreTest, WriteCreatesTheDirectoryAndReplacesInPlace) {
  ASSERT_TRUE(store_->Write("B", "2"));
  ASSERT_TRUE(store_->Write("A", "1"));
  ASSERT_TRUE(store_->Write("B", "two"));
  // B keeps its first position although it was written last: a known name is changed on its own
  // line, a new one is appended.
  EXPECT_EQ(UserFile(), "B=two\nA=1\n");
  // Nothing of the temporary file is left beside it.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "user" / "game")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsStoreTest, FailedReplacementKeepsTheOldFile) {
  ASSERT_TRUE(store_->Write("A", "old"));
  // Something already stands where the temporary file would go.
  fs::create_directories(store_->FilePath(SettingsScope::kUser) + ".tmp" + std::to_string(getpid()));
  // The name taken is the settings file's path plus .tmp and the process id. A directory there
  // cannot be opened as a file, so the write fails before the old file is touched. This test
  // depends on the store's naming of its temporary file.
  EXPECT_FALSE(store_->Write("A", "new"));
  EXPECT_EQ(UserFile(), "A=old\n");
}

TEST_F(SettingsStoreTest, ValuesRoundTrip) {
  // A line break inside a value would end its line early, and a backslash marks an escape, so
  // these must be encoded to come back unchanged. The last value has exactly the greatest length
  // allowed.
  const std::string values[] = {"", "plain", "with = sign", "back\\slash", "two\nlines", "cr\rhere",
                                std::string(platform::kMaxSettingValue, 'v')};
  int i = 0;
  for (const std::string& v : values) {
    std::string name = "Value" + std::to_string(i++);
    ASSERT_TRUE(store_->Write(name, v)) << name;
  }
  // Reading starts only after all values are written, so each write must also have carried the
  // earlier entries over intact.
  i = 0;
  for (const std::string& v : values) {
    std::string name = "Value" + std::to_string(i++);
    std::string got;
    ASSERT_TRUE(store_->Read(SettingsScope::kUser, name, &got)) << name;
    EXPECT_EQ(got, v) << name;
  }
}

TEST_F(SettingsStoreTest, ReadsFromEachScope) {
  WriteFile(dir_ / "machine" / "settings.txt", "Shared=machine\nMachineOnly=m\n");
  ASSERT_TRUE(store_->Write("Shared", "user"));
  std::string v;
  ASSERT_TRUE(store_->Read(SettingsScope::kUser, "Shared", &v));
  EXPECT_EQ(v, "user");
  ASSERT_TRUE(store_->Read(SettingsScope::kMachine, "Shared", &v));
  EXPECT_EQ(v, "machine");
  // A read stays in the scope it is given; a name missing for the user is not looked up in the
  // machine file.
  EXPECT_FALSE(store_->Read(SettingsScope::kUser, "MachineOnly", &v));
  EXPECT_TRUE(store_->Read(SettingsScope::kMachine, "MachineOnly", &v));
}

TEST_F(SettingsStoreTest, HostileFilesAreReadSafely) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    bool found;
    std::string value;
  };
  // Lines without a usable name are passed over, and reading goes on. The NUL case gives its
  // length, 6, because the literal would otherwise stop at the NUL. A value three times too long
  // is cut to the limit, not refused, unlike in Write.
  const Case cases[] = {
      {"no line end", "K=v", "K", true, "v"},
      {"crlf", "K=v\r\n", "K", true, "v"},
      {"no equals", "garbage\nK=v\n", "K", true, "v"},
      {"empty name", "=x\nK=v\n", "K", true, "v"},
      {"last wins", "K=1\nK=2\n", "K", true, "2"},
      {"nul inside", std::string("K=a\0b\n", 6), "K", true, std::string("a\0b", 3)},
      {"oversized value cut", "K=" + std::string(3 * platform::kMaxSettingValue, 'x'), "K", true,
       std::string(platform::kMaxSettingValue, 'x')},
      {"lone trailing backslash kept", "K=ab\\", "K", true, "ab\\"},
      {"missing", "A=1\n", "K", false, ""},
  };
  // Each case replaces the same file under one store, so Read has to notice the new content.
  for (const Case& c : cases) {
    WriteFile(dir_ / "machine" / "settings.txt", c.text);
    std::string v;
    EXPECT_EQ(store_->Read(SettingsScope::kMachine, c.key, &v), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.name;
    }
  }
}

TEST_F(SettingsStoreTest, FileLargerThanTheBoundIsReadOnlyToTheBound) {
  // Early takes the first 8 bytes and the filler alone is as long as the bound, so Late starts
  // beyond it and is not seen.
  std::string text = "Early=1\n" + std::string(platform::kMaxSettingsFileBytes, '#') + "\nLate=2\n";
  WriteFile(dir_ / "machine" / "settings.txt", text);
  std::string v;
  EXPECT_TRUE(store_->Read(SettingsScope::kMachine, "Early", &v));
  EXPECT_FALSE(store_->Read(SettingsScope::kMachine, "Late", &v));
}

TEST_F(SettingsStoreTest, RefusedWrites) {
  EXPECT_FALSE(store_->Write("", "x"));
  EXPECT_FALSE(store_->Write("a=b", "x"));
  EXPECT_FALSE(store_->Write("line\nbreak", "x"));
  EXPECT_FALSE(store_->Write(std::string(platform::kMaxSettingName + 1, 'n'), "x"));
  EXPECT_FALSE(store_->Write("Big", std::string(platform::kMaxSettingValue + 1, 'v')));
  // None of the refused writes may leave a file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(store_->FilePath(SettingsScope::kUser)));
  // A user directory that cannot be made: the write fails and says so.
  WriteFile(dir_ / "blocker", "file");
  // A plain file stands where a parent directory is needed, so the path below it cannot be
  // created.
  platform::FileSettingsStore blocked((dir_ / "blocker" / "game").string(), "");
  EXPECT_FALSE(blocked.Write("A", "1"));
  std::string v;
  EXPECT_FALSE(blocked.Read(SettingsScope::kMachine, "A", &v));
}

TEST(SettingsDirsTest, DefaultDirectories) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv and unsetenv may invalidate the pointer getenv returned.
  std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(platform::DefaultUserSettingsDir("game"), "/tmp/xdg/game");
  unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // The fallback is checked only when HOME holds an absolute path.
  if (home && home[0] == '/') {
    EXPECT_EQ(platform::DefaultUserSettingsDir("game"), std::string(home) + "/.config/game");
  }
  // The environment is shared by the whole process. If the variable was not set before, the
  // unsetenv above already restored that.
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  EXPECT_EQ(platform::DefaultMachineSettingsDir("game"), "/etc/game");
}

}  // namespace
