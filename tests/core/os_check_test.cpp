// The operating-system check on the machine the tests run on.
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/os_check.h"

namespace {

TEST(OsCheckTest, LinuxIsSupportedAndCountsAsTheNtLine) {
  core::ResetLogForTests();
  core::SetNtFlagForTests(0);
  EXPECT_EQ(core::CheckOperatingSystem(), 1);
  EXPECT_EQ(core::IsNtFlag(), 1);
  core::ResetLogForTests();
}

}  // namespace
