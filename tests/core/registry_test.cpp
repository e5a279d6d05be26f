// The registry settings over the settings store: user first, machine as
// fallback, bounded and terminated reads, checked writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/log.h"
#include "core/registry.h"
#include "platform/console.h"
#include "platform/settings_store.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Sends the registry calls to a file-backed settings store with separate user and machine
// directories inside a test directory. The fixture owns the store and the platform layer is only
// pointed at it, so TearDown clears that pointer before the store is destroyed. Registry writes
// land on the user side, so machine values are written straight into their settings file as
// name=value lines.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTestDir();
    fs::create_directories(dir_ / "machine");
    store_ = std::make_unique<platform::FileSettingsStore>((dir_ / "user").string(), (dir_ / "machine").string());
    platform::SetSettingsStore(store_.get());
    platform::SetConsoleQuiet(true);
  }
  void TearDown() override {
    platform::SetSettingsStore(nullptr);
    platform::SetConsoleQuiet(false);
    core::ResetLogForTests();
  }
  void WriteMachine(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // any read. Each call replaces the whole file.
    std::ofstream(dir_ / "machine" / "settings.txt", std::ios::binary) << text;
  }
  fs::path dir_;
  std::unique_ptr<platform::FileSettingsStore> store_;
};

TEST_F(RegistryTest, UserWinsMachineIsTheFallback) {
  WriteMachine("Both=machine\nOnlyMachine=from machine\n");
  ASSERT_EQ(core::WriteRegistryString("Both", "user"), 1);
  char buf[64];
  ASSERT_EQ(core::ReadRegistryString("Both", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "user");
  ASSERT_EQ(core::ReadRegistryString("OnlyMachine", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "from machine");
  // The marker text shows that a failed lookup leaves the caller's buffer alone.
  std::strcpy(buf, "unchanged");
  EXPECT_EQ(core::ReadRegistryString("Missing", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "unchanged");
}

TEST_F(RegistryTest, ReadsAreCutToTheBufferAndTerminated) {
  struct Case {
    const char* name;
    std::string value;
    int size;
    std::string expected;
  };
  // The size includes the terminator: eight characters in a buffer of 8 come back as seven, and
  // size 1 succeeds with an empty string.
  const Case cases[] = {
      {"fits", "abc", 8, "abc"},
      {"exactly fills", "abcdefgh", 8, "abcdefg"},
      {"oversized", std::string(4000, 'z'), 16, std::string(15, 'z')},
      {"size one", "abc", 1, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(core::WriteRegistryString(c.name, c.value.c_str()), 1) << c.name;
    // Four guard characters follow the size passed to the read, so an overrun would change them.
    std::string buf(static_cast<size_t>(c.size) + 4, '#');
    ASSERT_EQ(core::ReadRegistryString(c.name, buf.data(), c.size), 1) << c.name;
    EXPECT_EQ(std::string(buf.c_str()), c.expected) << c.name;
    // Nothing written past the buffer.
    EXPECT_EQ(buf.substr(static_cast<size_t>(c.size)), "####") << c.name;
  }
}

TEST_F(RegistryTest, ValueWithoutALineEndAtTheEndOfTheFile) {
  WriteMachine("A=1\nLast=no line end");
  char buf[32];
  ASSERT_EQ(core::ReadRegistryString("Last", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "no line end");
}

TEST_F(RegistryTest, BadArgumentsDoNothing) {
  char buf[8] = "keep";
  EXPECT_EQ(core::ReadRegistryString(nullptr, buf, 8), 0);
  EXPECT_EQ(core::ReadRegistryString("", buf, 8), 0);
  EXPECT_EQ(core::ReadRegistryString("A", nullptr, 8), 0);
  EXPECT_EQ(core::ReadRegistryString("A", buf, 0), 0);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(core::WriteRegistryString(nullptr, "x"), 0);
  EXPECT_EQ(core::WriteRegistryString("", "x"), 0);
  EXPECT_EQ(core::WriteRegistryString("A", nullptr), 0);
  // The equals sign separates name and value in the file, so a name cannot contain it.
  EXPECT_EQ(core::WriteRegistryString("bad=name", "x"), 0);
  // Refused writes must not even create the user file.
  EXPECT_FALSE(fs::exists(dir_ / "user" / "settings.txt"));
}

}  // namespace
