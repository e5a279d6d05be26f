// The fatal-signal report (it runs, then the process ends by the signal) and
// the quit request of interrupt and terminate.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/signals.h"
#include "test_dir.h"

namespace {

// The two tests raise real signals: one lets a fatal signal end a child process and then reads the
// file it left, the other survives an interrupt and reads a request that clears once taken. The
// path is global because the handler receives only the signal number.
std::string reportPath;
const char* ReportPath() { return reportPath.c_str(); }

void Report(int sig) {
  if (FILE* f = std::fopen(ReportPath(), "w")) {
    std::fprintf(f, "reported %s", platform::SignalName(sig));
    std::fclose(f);
  }
}

TEST(SignalsDeathTest, FatalSignalIsReportedThenEndsTheProcess) {
  reportPath = (MakeTestDir() / "report.txt").string();
  // This style runs the test again from its start in a new process, so the parent finds the report
  // only if MakeTestDir gives both the same path.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::InstallFaultSignalHandlers(Report);
        std::raise(SIGILL);
      },
      ::testing::KilledBySignal(SIGILL), "");
  std::ifstream in(ReportPath());
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "reported SIGILL");
}

TEST(SignalsTest, InterruptBecomesAQuitRequest) {
  platform::InstallQuitSignalHandlers();
  EXPECT_FALSE(platform::TakeQuitSignal());
  std::raise(SIGINT);
  EXPECT_TRUE(platform::TakeQuitSignal());
  EXPECT_FALSE(platform::TakeQuitSignal());
}

}  // namespace
