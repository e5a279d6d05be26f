// The per-second traffic figures and the statistics log's heading and sample.
#include "app_fixture.h"
#include "core/overlay.h"

namespace {

class FrameStatsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    platform::SetDisplay(&display_);
    core::SetSwitch(core::kSwitchAppActive, 1);
  }
  // One frame as the loop runs it: the statistics see the previous frame's ms.
  void Frame(int ms) {
    app::UpdateFrameStats();
    net::ClientFrame(ms, ms * 0.001f);
  }
  std::vector<std::string> StatsLines() const {
    std::vector<std::string> out;
    for (const std::string& l : otherLines_) {
      if (l.rfind(core::kStatsLogName, 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST_F(FrameStatsTest, ClosesASecondAndComputesRates) {
  core::FrameStats& fs = core::GetFrameStats();
  fs.countA = 7;
  fs.countB = 9;
  fs.bytesSent = 3000;
  fs.bytesReceived = 1250;
  // Each call adds the previous frame's ms: 0, 500, 800, 1000.
  const int ms[] = {500, 300, 200, 500};
  const bool completed[] = {false, false, false, true};
  for (int i = 0; i < 4; ++i) {
    Frame(ms[i]);
    EXPECT_EQ(core::IsSecondCompleted(), completed[i]) << i;
  }
  EXPECT_EQ(fs.sentPerSecond, 3000);
  EXPECT_EQ(fs.receivedPerSecond, 1250);
  EXPECT_EQ(fs.lastCountA, 7);
  EXPECT_EQ(fs.lastCountB, 9);
  EXPECT_EQ(fs.countA, 0);
  EXPECT_EQ(fs.bytesSent, 0);
  EXPECT_EQ(fs.milliseconds, 0);
  Frame(10);
  EXPECT_FALSE(core::IsSecondCompleted());
}

TEST_F(FrameStatsTest, OneRequestGivesAHeadingAndOneSampleASecondLater) {
  core::RequestStatsLog();
  // The fifth call closes the first second: heading, log active.
  for (int i = 0; i < 6; ++i) Frame(250);
  EXPECT_EQ(core::GetFrameStats().logActive, 1);
  core::RequestStatsLog();  // while active: ignored
  // The ninth call closes the next second: one sample, then nothing more.
  for (int i = 0; i < 12; ++i) Frame(250);
  std::vector<std::string> lines = StatsLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("statistics"), std::string::npos);
  EXPECT_EQ(lines[1], std::string(core::kStatsLogName) + ": 1000 0\n");
  EXPECT_EQ(core::GetFrameStats().logActive, 0);
  EXPECT_EQ(core::GetFrameStats().logRequested, 0);
}

}  // namespace
