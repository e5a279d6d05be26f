// The operating-system check: the version table, and the machine the tests
// run on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/os_check.h"
#include "platform/message_box.h"
#include "platform/os.h"
#include "support/log_capture.h"

namespace {

// Runs the system check on made-up version records and then on the real machine, comparing its
// result, the NT flag, the message boxes and the log lines. A hook stores each box's caption in a
// shared vector, so boxes can be counted. The vector and the flag outlast a single case, so both
// are reset before each one.
std::vector<std::string> boxes;
void CaptureBox(platform::MessageBoxKind, const std::string& caption, const std::string&) {
  boxes.push_back(caption);
}

TEST(OsCheckTest, VersionTable) {
  struct Case {
    const char* name;
    bool ok;
    platform::OsPlatform os;
    int result;
    int ntFlag;  // afterwards, from 0
    bool box;
    bool logged;
  };
  const Case cases[] = {
      {"supported", true, platform::OsPlatform::kPosix, 1, 1, false, false},
      {"query failed: a log line, no box", false, platform::OsPlatform::kPosix, 0, 0, false, true},
      {"another platform: a box", true, platform::OsPlatform::kUnknown, 0, 0, true, false},
  };
  platform::SetMessageBoxHook(CaptureBox);
  test_support::LogCapture log;
  for (const Case& c : cases) {
    // Starting again drops the previous case's lines: the second case logs one, yet the third
    // expects none.
    log.Start();
    boxes.clear();
    core::SetNtFlagForTests(0);
    platform::OsVersion v;
    v.ok = c.ok;
    v.platform = c.os;
    EXPECT_EQ(core::CheckOsVersion(v), c.result) << c.name;
    EXPECT_EQ(core::IsNtFlag(), c.ntFlag) << c.name;
    EXPECT_EQ(boxes.size(), c.box ? 1u : 0u) << c.name;
    EXPECT_EQ(log.Size(), c.logged ? 1u : 0u) << c.name;
  }
  platform::SetMessageBoxHook(nullptr);
  log.Stop();
}

TEST(OsCheckTest, LinuxIsSupportedAndCountsAsTheNtLine) {
  core::ResetLogForTests();
  // Cleared first, so the 1 read below can only come from the check.
  core::SetNtFlagForTests(0);
  EXPECT_EQ(core::CheckOperatingSystem(), 1);
  EXPECT_EQ(core::IsNtFlag(), 1);
  core::ResetLogForTests();
}

}  // namespace
