// A fatal signal in the frame loop: the process ends by the signal, and the
// log names the stage and holds the trace of the faulting thread.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/game_main.h"
#include "app_fixture.h"

namespace {

void RaiseInSecondFrame(int, float) {
  static int frames = 0;
  if (++frames == 2) std::raise(SIGILL);
}

void RunGameThatFaults() {
  setenv("GAME_HEADLESS", "1", 1);
  core::SetLogSink(nullptr);
  app::SetFrameObserverForTests(RaiseInSecondFrame);
  char arg0[] = "game";
  char arg1[] = "-log";
  char* argv[] = {arg0, arg1, nullptr};
  app::GameMain(2, argv);
  std::exit(0);
}

using FatalSignalDeathTest = AppTest;

TEST_F(FatalSignalDeathTest, LogsTheStageAndTheTraceThenEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameThatFaults(), ::testing::KilledBySignal(SIGILL), "");
  std::ifstream in(dir_ / core::kMainLogName);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string log = ss.str();
  EXPECT_NE(log.find("Fatal SIGILL during start-up stage 'frame loop'."), std::string::npos) << log;
  EXPECT_NE(log.find("trace of thread 'main'"), std::string::npos) << log;
  EXPECT_NE(log.find("  RunFrameLoop\n"), std::string::npos) << log;
  // The process ended by the signal: no shut-down ran.
  EXPECT_EQ(log.find("shutting down"), std::string::npos) << log;
}

}  // namespace
