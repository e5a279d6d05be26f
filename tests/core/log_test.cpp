// The log's header pass, flags and error lines, and the trace stack's growth
// and dump.
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "test_dir.h"

namespace {

// Checks the log and the trace stack from outside, either by collecting lines through a sink or by
// reading back the files written to a fresh directory. Sink, directory, flags and the
// header-written mark are shared by the whole process, so the log fixtures reset them before and
// after a test. A test that marks the header as written first sees only its own lines; the others
// must count the header lines too. Trace scopes are recorded per thread, so those tests do their
// work on threads of their own.
struct Captured {
  std::vector<std::string> lines;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetLogForTests();
    core::SetLogDirectory(MakeTestDir().string());
    // The sink receives a view, so the text is copied into a string. The lambda holds this and
    // must not be called once the fixture is gone.
    core::SetLogSink([this](std::string_view, std::string_view line) { cap.lines.emplace_back(line); });
  }
  void TearDown() override { core::ResetLogForTests(); }
  Captured cap;
};

TEST_F(LogTest, FirstWriteRunsHeaderEvenWhenLoggingIsOff) {
  core::SetLogFlags(0);
  core::LogPrintf("hello %d\n", 3);
  // The exchange returns the old value: true here shows that the write above ran the header pass
  // although the flags are 0.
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
  // Indexes 0 to 2 are the start, stamp and system lines, so 3 is the first memory line. The total
  // is 3 + 7 + 1 + 1 = 12.
  EXPECT_NE(cap.lines[3].find("memory load"), std::string::npos);
}

TEST_F(LogTest, LogErrorWithNullWritesNothing) {
  core::ExchangeLogHeaderWritten(true);
  core::LogError(nullptr);
  EXPECT_TRUE(cap.lines.empty());
  // The message is passed on as plain text. If it were used as a format, %s and %n would read
  // arguments that do not exist.
  core::LogError("%s%n not a format");
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "%s%n not a format");
}

TEST_F(LogTest, LongLineIsCut) {
  core::ExchangeLogHeaderWritten(true);
  // The test only means something while kMaxLogLine is below 5000.
  std::string big(5000, 'a');
  core::LogPrintf("%s", big.c_str());
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].size(), static_cast<size_t>(core::kMaxLogLine));
}

// Each case runs on a fresh thread so it starts without a trace record.
template <typename F>
void OnFreshThread(F f) {
  std::thread t(f);
  // Joining here keeps locals captured by reference alive for the whole run. A failed ASSERT
  // inside f ends only f, not the calling test.
  t.join();
}

TEST(TraceTest, LeaveWithoutEnterKeepsDepthZero) {
  core::InitTrace();
  OnFreshThread([] {
    // A leave with nothing entered must not count below zero, or the later enter would not land in
    // slot 0.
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
    // Pairs of total pushes and expected capacity. Growth waits until a push finds no room: 150
    // pushes still fit in 150, and the 151st makes it 200.
    const int expected[][2] = {{100, 100}, {150, 150}, {151, 200}};
    // Carries over between rows, so they add 100, 50 and 1 scopes.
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

TEST(TraceTest, ScopesPastARecordThatCannotGrowStayPaired) {
  core::InitTrace();
  OnFreshThread([] {
    core::TraceSnapshot s;
    for (int i = 0; i < core::kTraceInitialCapacity - 1; ++i) core::TraceEnter("outer");
    // Takes the last free slot. With room for 100, the outer scopes fill slots 0 to 98 and this
    // one slot 99, so the next enter has to grow.
    core::TraceEnter("last stored");
    core::SetTraceGrowthFailsForTests(true);
    core::TraceEnter("unstored 1");
    // Neither scope gets a slot, yet both must be counted, so that their two leaves do not pop
    // stored scopes.
    core::TraceEnter("unstored 2");
    core::SetTraceGrowthFailsForTests(false);
    ASSERT_TRUE(core::GetTraceSnapshot(&s));
    EXPECT_EQ(s.capacity, core::kTraceInitialCapacity);
    EXPECT_EQ(s.lastPush, core::kTraceInitialCapacity - 1);
    // Leaving the two unstored scopes leaves the stored ones in place: the
    // next scope entered lands after "last stored", not over it.
    core::TraceLeave();
    core::TraceLeave();
    ASSERT_TRUE(core::GetTraceSnapshot(&s));
    EXPECT_EQ(s.depth, core::kTraceInitialCapacity);
    // This leave belongs to "last stored", so only now does the depth drop below the capacity.
    core::TraceLeave();
    ASSERT_TRUE(core::GetTraceSnapshot(&s));
    EXPECT_EQ(s.depth, core::kTraceInitialCapacity - 1);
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
    // Both scopes have been left, but the dump goes by the last push, not the depth, so S1 and S2
    // are still listed.
    core::TraceDump();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "trace of thread 'worker'\n");
    EXPECT_EQ(lines[2], "  S1\n");
    EXPECT_EQ(lines[3], "  S2\n");
    lines.clear();
    // Reuses slot 0 and moves the last push back there, so S2 drops out of the dump: three lines
    // instead of four.
    core::TraceEnter("S3");
    core::TraceDump();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "  S3\n");
    // The sink refers to the local lines, so the reset has to come before this lambda returns.
    core::ResetLogForTests();
  });
}

}  // namespace

namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTestDir();
    core::ResetLogForTests();
    core::SetLogDirectory(dir_.string());
    // The clock is a member handed over by address; TearDown puts nullptr in its place before the
    // fixture is destroyed.
    platform::SetClock(&clock_);
  }
  void TearDown() override {
    core::ResetLogForTests();
    platform::SetClock(nullptr);
  }
  platform::FakeClock clock_;
  std::vector<std::string> Lines(const char* name) {
    // A file that does not exist yields an empty list, so a missing log shows up as a wrong line
    // count.
    std::ifstream in(dir_ / name);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  fs::path dir_;
};

TEST_F(LogFileTest, StartLineStampAndAppendedLines) {
  core::SetLogFlags(core::kLogOn);
  core::LogPrintf("first %d\n", 1);
  core::LogPrintf("second\n");
  core::LogPrintfTo(core::kStatsLogName, "stats line\n");
  std::vector<std::string> main = Lines(core::kMainLogName);
  ASSERT_EQ(main.size(), 4u);
  // Every line: the 24-character local time, a blank, then the text.
  for (const std::string& l : main) {
    ASSERT_GE(l.size(), 25u);
    EXPECT_EQ(l[24], ' ');
  }
  EXPECT_EQ(main[0].substr(25), "---- log started ----");
  EXPECT_EQ(main[1].substr(25, 24), main[1].substr(0, 24));  // the start line's stamp
  EXPECT_EQ(main[2].substr(25), "first 1");
  EXPECT_EQ(main[3].substr(25), "second");
  std::vector<std::string> stats = Lines(core::kStatsLogName);
  // The header went to the main log only; the stats file holds just its own line.
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].substr(25), "stats line");
}

TEST_F(LogFileTest, StampIsTheRunTimesFixedForm) {
  // Midday of the 5th: a one-digit day in every time zone.
  platform::FakeClock clock(0, 1799150400);
  platform::SetClock(&clock);
  time_t t = 1799150400;
  tm local{};
  localtime_r(&t, &local);
  char expected[32];
  asctime_r(&local, expected);
  // asctime_r ends its 24 characters with a newline at index 24 and a null at 25. The newline
  // becomes the blank that separates stamp and text.
  expected[24] = ' ';
  expected[25] = '\0';
  core::SetLogFlags(core::kLogOn);
  core::ExchangeLogHeaderWritten(true);
  core::LogPrintf("line\n");
  std::vector<std::string> main = Lines(core::kMainLogName);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0], std::string(expected) + "line");
}

TEST_F(LogFileTest, UnstampedThreadAndLoggingOff) {
  core::SetLogFlags(core::kLogOn);
  core::ExchangeLogHeaderWritten(true);
  std::thread t([] {
    core::SetThreadLogUnstamped(true);
    core::LogPrintf("from the loader\n");
  });
  t.join();
  // Flags of 0 keep the line out of the file, whereas a sink still receives it, as the first test
  // shows.
  core::SetLogFlags(0);
  core::LogPrintf("not written\n");
  std::vector<std::string> main = Lines(core::kMainLogName);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0], "from the loader");
}

TEST_F(LogFileTest, FaultHandlerLinesAreAppendedUnstamped) {
  core::SetLogFlags(core::kLogOn);
  core::LogPrintf("before\n");
  std::thread t([] {
    core::SetThreadLogFaultMode(true);
    core::LogPrintf("fault in stage '%s'\n", "frame loop");
  });
  t.join();
  std::vector<std::string> main = Lines(core::kMainLogName);
  // Start line, stamp line, "before" and the fault line. The last has no 25-character prefix, so
  // it is compared whole.
  ASSERT_EQ(main.size(), 4u);
  EXPECT_EQ(main[2].substr(25), "before");
  EXPECT_EQ(main[3], "fault in stage 'frame loop'");
}

TEST_F(LogFileTest, FaultWhileWritingRetriesOnceWithoutStamp) {
  core::SetLogFlags(core::kLogOn);
  core::ExchangeLogHeaderWritten(true);
  // This sink throws on every call, so the line can reach the file only if the retry does not
  // depend on the sink.
  core::SetLogSink([](std::string_view, std::string_view) { throw std::runtime_error("sink fault"); });
  core::LogPrintf("retried %d\n", 5);
  // With logging off there is no retry either.
  core::SetLogFlags(0);
  core::LogPrintf("dropped\n");
  std::vector<std::string> main = Lines(core::kMainLogName);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0], "retried 5");
}

TEST_F(LogFileTest, UnopenableFileIsDroppedSilently) {
  // Two missing levels: the log must neither create directories nor fail the caller.
  core::SetLogDirectory((dir_ / "missing" / "dir").string());
  core::SetLogFlags(core::kLogOn);
  core::LogPrintf("lost\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(CheckVectorRangeTest, Bounds) {
  struct Case {
    float v[3];
    bool logged;
  };
  const float L = core::kWorldLimit;
  const Case cases[] = {
      {{0, 0, 0}, false},
      {{L, -L, L}, false},
      {{L + 1, 0, 0}, true},
      {{0, -L - 1, 0}, true},
      {{0, 0, 1e9f}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    core::ResetLogForTests();
    // The reset above clears the mark, so it is set again for each case; otherwise header lines
    // would spoil the count.
    core::ExchangeLogHeaderWritten(true);
    core::SetLogSink([&](std::string_view, std::string_view l) { lines.emplace_back(l); });
    core::CheckVectorRange(c.v, nullptr);
    core::CheckVectorRange(c.v, "door");
    ASSERT_EQ(lines.size(), c.logged ? 2u : 0u) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    if (c.logged) {
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix.
      EXPECT_EQ(lines[1].rfind("door: ", 0), 0u);
    }
  }
  // The sink still refers to the last case's lines, which went out of scope with the loop.
  core::ResetLogForTests();
}

TEST(TraceTest, ThreadOutlivingFreeGetsAFreshRecord) {
  core::InitTrace();
  std::mutex m;
  std::condition_variable cv;
  // Hand-over between the threads: 1 means the worker has its record, 2 that the records are
  // freed. Changed only under m.
  int phase = 0;
  std::thread t([&] {
    core::TraceEnter("before");
    core::TraceEnter("free");
    {
      std::unique_lock lock(m);
      phase = 1;
      cv.notify_all();
      cv.wait(lock, [&] { return phase == 2; });
    }
    // The old record is gone; this must not touch it.
    core::TraceEnter("after");
    core::TraceSnapshot s;
    ASSERT_TRUE(core::GetTraceSnapshot(&s));
    EXPECT_EQ(s.capacity, core::kTraceInitialCapacity);
    // Only "after" counts; had the two earlier scopes been carried over, the depth would be 3.
    EXPECT_EQ(s.depth, 1);
    EXPECT_EQ(s.lastPush, 0);
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return phase == 1; });
    // The worker is waiting for phase 2 here, so it cannot be using its record during the free.
    core::FreeTraceStacks();
    phase = 2;
    cv.notify_all();
  }
  t.join();
}

}  // namespace
