// The log's header pass, flags and error lines, and the trace stack's growth
// and dump.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/trace.h"

namespace {

struct Captured {
  std::vector<std::string> lines;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetLogForTests();
    core::SetLogSink([this](std::string_view, std::string_view line) { cap.lines.emplace_back(line); });
  }
  void TearDown() override { core::ResetLogForTests(); }
  Captured cap;
};

TEST_F(LogTest, FirstWriteRunsHeaderEvenWhenLoggingIsOff) {
  core::SetLogFlags(0);
  core::LogPrintf("hello %d\n", 3);
  EXPECT_TRUE(core::ExchangeLogHeaderWritten(true));
  ASSERT_GE(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines.front(), "---- log started ----\n");
  EXPECT_EQ(cap.lines.back(), "hello 3\n");
}

TEST_F(LogTest, DetailedHeaderAddsSystemAndMemoryLines) {
  core::SetLogFlags(core::kLogOn | core::kLogDetailed);
  core::LogPrintf("x\n");
  // start, stamp, system, seven memory lines, closing line, the line itself
  EXPECT_EQ(cap.lines.size(), 12u);
  EXPECT_NE(cap.lines[3].find("memory load"), std::string::npos);
}

TEST_F(LogTest, LogErrorWithNullWritesNothing) {
  core::ExchangeLogHeaderWritten(true);
  core::LogError(nullptr);
  EXPECT_TRUE(cap.lines.empty());
  core::LogError("%s%n not a format");
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "%s%n not a format");
}

TEST_F(LogTest, LongLineIsCut) {
  core::ExchangeLogHeaderWritten(true);
  std::string big(5000, 'a');
  core::LogPrintf("%s", big.c_str());
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].size(), static_cast<size_t>(core::kMaxLogLine));
}

// Each case runs on a fresh thread so it starts without a trace record.
template <typename F>
void OnFreshThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(TraceTest, LeaveWithoutEnterKeepsDepthZero) {
  core::InitTrace();
  OnFreshThread([] {
    core::TraceLeave();
    core::TraceEnter("a");
    core::TraceLeave();
    core::TraceLeave();
    core::TraceSnapshot s;
    ASSERT_TRUE(core::GetTraceSnapshot(&s));
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(s.lastPush, 0);
  });
}

TEST(TraceTest, GrowsByFifty) {
  core::InitTrace();
  OnFreshThread([] {
    core::TraceSnapshot s;
    const int expected[][2] = {{100, 100}, {150, 150}, {151, 200}};
    int pushed = 0;
    for (auto& e : expected) {
      while (pushed < e[0]) {
        core::TraceEnter("scope");
        ++pushed;
      }
      ASSERT_TRUE(core::GetTraceSnapshot(&s));
      EXPECT_EQ(s.capacity, e[1]) << "after " << e[0] << " pushes";
    }
  });
}

TEST(TraceTest, DumpListsScopesUpToLastPush) {
  core::InitTrace();
  OnFreshThread([] {
    std::vector<std::string> lines;
    core::ResetLogForTests();
    core::ExchangeLogHeaderWritten(true);
    core::SetLogSink([&](std::string_view, std::string_view l) { lines.emplace_back(l); });
    core::TraceSetThreadName("worker");
    core::TraceEnter("S1");
    core::TraceEnter("S2");
    core::TraceLeave();
    core::TraceLeave();
    core::TraceDump();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "trace of thread 'worker'\n");
    EXPECT_EQ(lines[2], "  S1\n");
    EXPECT_EQ(lines[3], "  S2\n");
    lines.clear();
    core::TraceEnter("S3");
    core::TraceDump();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "  S3\n");
    core::ResetLogForTests();
  });
}

}  // namespace
