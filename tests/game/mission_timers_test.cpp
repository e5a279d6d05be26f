// The countdown and the meter with injected frame times: how many intervals
// each takes, the range checks, the overflow-free add, the meter's variables
// (missing, refilled, saved with the persistent variables), the kills they
// ask for, the script commands that drive them and the reset of a new game.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "game/command_interpreter.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/mission_timers.h"

namespace {

// The services are plain lambdas that capture nothing, so what they see has to land in globals.
// gKills keeps the slot argument of each killPlayers call in order, and gKillRequests counts the
// countdown's requests. SetUp empties both for each test.
std::vector<int> gKills;
int gKillRequests = 0;

class MissionTimersTest : public testutil::MemoryFsTest {
 protected:
  // The data directory is made and set before the data sources are created from it. The fakes go
  // in after the timers are reset, and the two records are cleared last, so a test starts from
  // zero whatever ran before it.
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/gamevars");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    game::ResetCommandServices();
    game::ResetMissionTimers();
    game::MissionTimerServices s;
    s.sendKillRequest = [] { ++gKillRequests; };
    s.killPlayers = [](int slot) { gKills.push_back(slot); };
    game::SetMissionTimerServices(s);
    gKills.clear();
    gKillRequests = 0;
  }
  // Undoes SetUp, taking the fakes out first so that the clean-up which follows has no recording
  // services to call. The base class goes last because the file system the other steps may still
  // use belongs to it.
  void TearDown() override {
    game::SetMissionTimerServices({});
    game::ResetMissionTimers();
    game::DeleteAllGameVariables();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    game::ResetCommandServices();
    MemoryFsTest::TearDown();
  }
  // Frames of a tenth of an interval; returns the frames taken until the
  // countdown stopped (-1: still running after `limit`).
  static int FramesUntilCountdownStops(int limit) {
    for (int f = 1; f <= limit; ++f) {
      // The small surplus keeps float rounding from leaving the tenth frame just short of a whole
      // interval, which would make the count one frame too long.
      game::UpdateCountdown(game::kCountdownInterval / 10.0f + 1e-4f);
      if (!game::IsCountdownActive()) return f;
    }
    return -1;
  }
  // Each call passes one whole interval, so n calls take n units off a running meter.
  static void MeterIntervals(int n) {
    for (int i = 0; i < n; ++i) game::UpdateMeter(game::kMeterInterval);
  }
};

// The value 0 lasts an interval of its own before the countdown ends. A start at 0 stops on frame
// 10, a start at 5 on frame 60 and a start at 255 on frame 2560, each with a single kill request.
TEST_F(MissionTimersTest, CountdownRunsOutAfterNPlusOneIntervals) {
  for (int n : {0, 1, 5, 255}) {
    gKillRequests = 0;
    game::ResetMissionTimers();
    game::StartCountdown(n);
    ASSERT_EQ(game::IsCountdownActive(), 1);
    ASSERT_EQ(game::GetCountdownValue(), n);
    // Ten frames make one interval.
    const int frames = FramesUntilCountdownStops(10 * (n + 2));
    // The limit given to the helper is one interval past the expected end, so a countdown that
    // stops a little late reports its real frame count, and -1 means it ran on well beyond that.
    EXPECT_EQ(frames, 10 * (n + 1)) << n;
    EXPECT_EQ(gKillRequests, 1) << n;
    EXPECT_EQ(game::GetCountdownValue(), 0);
  }
}

// The accepted start values are 0 to 255, and 256 and -1 are the nearest ones outside. A refused
// start leaves the countdown stopped.
TEST_F(MissionTimersTest, CountdownStartRangeAndStop) {
  game::StartCountdown(256);
  game::StartCountdown(-1);
  EXPECT_EQ(game::IsCountdownActive(), 0);
  EXPECT_TRUE(Logged("countdown: start value 256"));
  game::StartCountdown(7);
  game::StopCountdown();
  EXPECT_EQ(game::IsCountdownActive(), 0);
  EXPECT_EQ(game::GetCountdownValue(), 0);
  // Twenty whole intervals would be more than enough to run out a countdown from 7, so no request
  // here shows that a stopped one takes no time.
  for (int i = 0; i < 20; ++i) game::UpdateCountdown(game::kCountdownInterval);
  EXPECT_EQ(gKillRequests, 0);
}

// A sum of 256 or more is refused whole, not cut down to 255: 245 + 10 gives 255, but 245 + 11
// leaves 245. There is no lower limit, so 0 + INT_MIN is taken. The case 255 + INT_MAX does not
// fit in 32 bits, so the check cannot simply add first and compare afterwards.
TEST_F(MissionTimersTest, AddToCountdownStaysBelow256WithoutOverflow) {
  const struct {
    int32_t start;
    int32_t add;
    int32_t expected;
  } cases[] = {
      {250, 10, 250}, {245, 10, 255}, {245, 11, 245}, {100, -30, 70},  {0, -5, -5},
      {255, INT_MAX, 255}, {0, INT_MIN, INT_MIN}, {10, 0, 10},
  };
  for (const auto& c : cases) {
    game::StartCountdown(c.start);
    game::AddToCountdown(c.add);
    EXPECT_EQ(game::GetCountdownValue(), c.expected) << c.start << " + " << c.add;
  }
  // While stopped the value still takes the sum.
  game::StopCountdown();
  game::AddToCountdown(4);
  EXPECT_EQ(game::GetCountdownValue(), 4);
  EXPECT_EQ(game::IsCountdownActive(), 0);
}

// 5 - 100 leaves -95. The end is reached for values below 0 as well as at 0, so one interval is
// enough and the countdown does not run on.
TEST_F(MissionTimersTest, NegativeAddEndsTheCountdownAtTheNextInterval) {
  game::StartCountdown(5);
  game::AddToCountdown(-100);
  game::UpdateCountdown(game::kCountdownInterval);
  EXPECT_EQ(game::IsCountdownActive(), 0);
  EXPECT_EQ(gKillRequests, 1);
}

// Unlike the countdown, the meter acts as soon as it reaches 0: a start at 3 takes three
// intervals, not four. The kill is one call with slot -1 for all players, not one call for each.
TEST_F(MissionTimersTest, MeterStartThreeKillsEveryPlayerAfterThreeIntervals) {
  game::StartMeter(3);
  EXPECT_EQ(game::IsMeterActive(), 1);
  EXPECT_EQ(game::GetMeterValue(), 3);
  EXPECT_EQ(game::ReadGameVariable(game::kMeterActiveVariable), 1);
  MeterIntervals(2);
  EXPECT_TRUE(gKills.empty());
  EXPECT_EQ(game::GetMeterValue(), 1);
  MeterIntervals(1);
  ASSERT_EQ(gKills, std::vector<int>{-1});
  EXPECT_EQ(game::IsMeterActive(), 0);
  EXPECT_EQ(game::GetMeterValue(), 0);
  // Further intervals must not kill again, since the meter switched itself off when it reached 0.
  MeterIntervals(5);
  EXPECT_EQ(gKills.size(), 1u);
}

// The kill belongs to the step that lands on 0. From 0 the first interval already gives -1, so
// that step never comes and the meter stays active, at -300 after 300 intervals.
TEST_F(MissionTimersTest, MeterStartZeroRunsBelowZeroAndNeverKills) {
  game::StartMeter(0);
  MeterIntervals(300);
  EXPECT_TRUE(gKills.empty());
  EXPECT_EQ(game::IsMeterActive(), 1);
  EXPECT_EQ(game::GetMeterValue(), -300);
}

TEST_F(MissionTimersTest, MeterOutOfRangeStartIsIgnored) {
  game::StartMeter(256);
  game::StartMeter(-1);
  EXPECT_EQ(game::IsMeterActive(), 0);
  EXPECT_TRUE(Logged("meter: start value 256"));
  MeterIntervals(3);
  EXPECT_TRUE(gKills.empty());
}

TEST_F(MissionTimersTest, RefillContinuesFrom255AndShortFramesAccumulate) {
  game::StartMeter(2);
  MeterIntervals(1);
  // The refill sets the value to 255 whatever was left, here 1, and the meter goes on running.
  game::RefillMeter();
  EXPECT_EQ(game::GetMeterValue(), 255);
  // Half intervals: two frames take one unit.
  for (int i = 0; i < 4; ++i) game::UpdateMeter(game::kMeterInterval / 2 + 1e-4f);
  EXPECT_EQ(game::GetMeterValue(), 253);
  EXPECT_TRUE(gKills.empty());
}

TEST_F(MissionTimersTest, StoppedMeterTakesNoTime) {
  game::StartMeter(4);
  game::StopMeter();
  EXPECT_EQ(game::GetMeterValue(), 0);
  MeterIntervals(10);
  EXPECT_TRUE(gKills.empty());
}

TEST_F(MissionTimersTest, MissingMeterVariablesAreLoggedRateBounded) {
  for (const char* name : {game::kMeterActiveVariable, game::kMeterValueVariable}) {
    // A plain node takes each variable's name in the folder, so the meter finds no usable variable
    // under it. Its reads then give 0 for active and -1 for the value.
    auto* other = new core::NamedNode();
    other->SetName(name);
    other->AttachToList(game::GameVariableFolder());
  }
  log.Clear();
  // Two reads a round make six times kMeterMissingLogEvery reads in all. The log must show some
  // lines, but far fewer than one for each read.
  for (int i = 0; i < 3 * game::kMeterMissingLogEvery; ++i) {
    EXPECT_EQ(game::IsMeterActive(), 0);
    EXPECT_EQ(game::GetMeterValue(), -1);
  }
  game::StartMeter(3);
  game::StopMeter();  // no crash, nothing set
  game::RefillMeter();
  MeterIntervals(5);
  EXPECT_TRUE(gKills.empty());
  int lines = 0;
  for (const std::string& l : log.Lines()) lines += l.find("meter: no variable") != std::string::npos;
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, 12) << "a frame's reads must not flood the log";
}

TEST_F(MissionTimersTest, TheMeterIsSavedWithThePersistentVariables) {
  game::StartMeter(40);
  MeterIntervals(2);
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/vars.sav"));
    ASSERT_TRUE(game::SavePersistentVariables(s));
    ASSERT_TRUE(s.CloseWrite());
  }
  game::DeleteAllGameVariables();
  // With the variables deleted the value reads 0, so the 38 checked below (40 less two intervals)
  // can only come from the file.
  EXPECT_EQ(game::ReadGameVariable(game::kMeterValueVariable), 0);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/vars.sav"));
  ASSERT_TRUE(game::LoadPersistentVariables(s));
  EXPECT_EQ(game::IsMeterActive(), 1);
  EXPECT_EQ(game::GetMeterValue(), 38);
}

TEST_F(MissionTimersTest, ScriptCommandsDriveBothTimers) {
  game::InstallMissionTimerServices();
  // The install points the kills at the client and the session; keep the
  // counting fakes for this test.
  game::MissionTimerServices s;
  s.sendKillRequest = [] { ++gKillRequests; };
  s.killPlayers = [](int slot) { gKills.push_back(slot); };
  game::SetMissionTimerServices(s);
  game::ExecuteCommand("meterstart 2", 0, nullptr);
  EXPECT_EQ(game::GetMeterValue(), 2);
  // The number after the refill command does not become the value: the meter goes to 255, not 9.
  game::ExecuteCommand("meter_refill_n 9", 0, nullptr);
  EXPECT_EQ(game::GetMeterValue(), 255);
  game::ExecuteCommand("meter_stop_all ", 0, nullptr);
  EXPECT_EQ(game::IsMeterActive(), 0);
  game::ExecuteCommand("countstart 3", 0, nullptr);
  EXPECT_EQ(game::GetCountdownValue(), 3);
  game::ExecuteCommand("countdown_plus 4", 0, nullptr);
  EXPECT_EQ(game::GetCountdownValue(), 7);
}

TEST_F(MissionTimersTest, TheSampleSwitchStartsTheMeterAndThePickupRefillsIt) {
  game::InstallMissionTimerServices();
  game::MissionTimerServices s;
  s.killPlayers = [](int slot) { gKills.push_back(slot); };
  game::SetMissionTimerServices(s);
  // The sample files are on the real disk, so the memory file system is taken out while they are
  // read. It is put back before the ASSERT lines, which leave the test on failure and would
  // otherwise skip that step.
  platform::SetFileSystem(nullptr);
  const std::string wiring = std::string(GAME_SAMPLE_DIR) + "/wiring/";
  auto read = [&](const char* file) {
    core::Stream st;
    game::EventLinkSet* set = nullptr;
    EXPECT_TRUE(st.OpenRead((wiring + file).c_str())) << file;
    // The stream hands back a raw pointer, which the caller must own. A failed read leaves it
    // null, and the ASSERT_NE checks below catch that before the set is fired.
    EXPECT_TRUE(st.ReadObjectAs(&set)) << file;
    return std::unique_ptr<game::EventLinkSet>(set);
  };
  auto meterSwitch = read("works_meter_switch.lnk");
  auto refill = read("meter_refill_pickup.lnk");
  platform::SetFileSystem(&fs);
  ASSERT_NE(meterSwitch, nullptr);
  ASSERT_NE(refill, nullptr);
  const core::Vec3 at(0, 0, 0);
  meterSwitch->Fire(&at, game::kEventTriggered, nullptr, nullptr);
  EXPECT_EQ(game::IsMeterActive(), 1);
  EXPECT_EQ(game::GetMeterValue(), 120);
  MeterIntervals(20);
  EXPECT_EQ(game::GetMeterValue(), 100);
  refill->Fire(&at, game::kEventTriggered, nullptr, nullptr);
  EXPECT_EQ(game::GetMeterValue(), 255);
  // The switch starts at 120, twenty intervals leave 100, and the pickup lifts it to 255. Exactly
  // 255 more intervals bring it to 0 and the single kill.
  MeterIntervals(255);
  EXPECT_EQ(gKills, std::vector<int>{-1});
}

TEST_F(MissionTimersTest, ResetStopsTheCountdownAndClearsBothAccumulators) {
  game::StartCountdown(3);
  game::UpdateCountdown(game::kCountdownInterval * 0.9f);
  game::StartMeter(5);
  game::UpdateMeter(game::kMeterInterval * 0.9f);
  game::ResetMissionTimers();
  EXPECT_EQ(game::IsCountdownActive(), 0);
  // A fresh start takes whole intervals again: 0.9 of one is not enough.
  game::StartCountdown(0);
  // If the 0.9 left from before the reset were kept, 0.9 + 0.2 would complete an interval and end
  // this countdown from 0. The meter is checked the same way and would drop from 5 to 4.
  game::UpdateCountdown(game::kCountdownInterval * 0.2f);
  EXPECT_EQ(game::IsCountdownActive(), 1);
  game::UpdateMeter(game::kMeterInterval * 0.2f);
  EXPECT_EQ(game::GetMeterValue(), 5);
}

}  // namespace
