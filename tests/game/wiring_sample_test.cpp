// The sample wiring read from the built sample through the host file system:
// its variable files, the persistent section, the yard switch's command, the
// works gate's key condition, and the arena lift that closes by itself and
// is sent up by the trigger polygon of its switch plate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "door_part.h"
#include "fake_senders.h"
#include "game/command_interpreter.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "world/class_ids.h"
#include "world/collision_box.h"
#include "world/deferred_call.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "../../tools/make_sample/sample_zone_layout.h"

namespace {

// Reads wiring objects from the sample's files, drives them with events, messages and time steps,
// and checks the return codes, door states and recorded callbacks. Lambdas placed in the command
// and link services stand for the countdown, messages and sounds, so the cases can see what a link
// asked for. Where a switch must reach a door, the test first puts that door into a named zone.
// Variables, data sources and services are shared by the whole process, so the fixture sets up and
// clears them around each case.
const std::string kWiring = std::string(GAME_SAMPLE_DIR) + "/wiring/";

// Failures here are recorded without stopping the test, since a fatal assertion cannot be used in
// a function that returns a value. The object starts null, so callers assert on the returned
// pointer before using it. The caller owns the result.
template <typename T>
std::unique_ptr<T> ReadSample(const std::string& file) {
  core::Stream s;
  EXPECT_TRUE(s.OpenRead((kWiring + file).c_str())) << file;
  T* object = nullptr;
  EXPECT_TRUE(s.ReadObjectAs(&object)) << file;
  return std::unique_ptr<T>(object);
}

class WiringSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetObjectListsForTests();
    // The directory is set first, so that the data sources are created with it already in place.
    core::SetDataDirectory(GAME_SAMPLE_DIR);
    core::CreateDataSources();
  }
  void TearDown() override {
    // Values set by one case must not reach the next: the works gate case counts on key_red being
    // unset when it starts.
    game::DeleteAllGameVariables();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    game::ResetCommandServices();
    game::ResetLinkServices();
  }
};

TEST_F(WiringSampleTest, VariableFilesAndThePersistentSection) {
  game::GetGameVariable("works_power")->SetValue(2);
  game::GetGameVariable("works_key")->SetValue(3);
  game::GetGameVariable("yard_switch_a")->SetValue(1);
  EXPECT_EQ(game::GetGameVariable("works_ready")->ClassId(), game::kProductVariableClassId);
  // The product of the two variables set above: 2 * 3 = 6.
  EXPECT_EQ(game::ReadGameVariable("works_ready"), 6);
  EXPECT_EQ(game::ReadGameVariable("yard_switches"), 1);
  EXPECT_EQ(game::GetGameVariable("yard_visits")->ClassId(), game::kNumberVariableClassId);
  // Drops the values held so far, so the two reads below show what the persistent section
  // supplied.
  game::DeleteAllGameVariables();
  core::Stream s;
  ASSERT_TRUE(s.OpenRead((std::string(GAME_SAMPLE_DIR) + "/gamevars/persistent.sec").c_str()));
  ASSERT_TRUE(game::LoadPersistentVariables(s));
  EXPECT_EQ(game::ReadGameVariable("yard_visits"), 3);
  EXPECT_EQ(game::ReadGameVariable("key_red"), 1);
}

TEST_F(WiringSampleTest, YardSwitchStartsTheCountdown) {
  // Static, so that the lambda can write to it without a capture.
  static int32_t seconds = 0;
  game::CommandServices commands;
  commands.startCountdown = [](int32_t v) { seconds = v; };
  game::SetCommandServices(commands);
  auto set = ReadSample<game::EventLinkSet>("yard_switch.lnk");
  ASSERT_NE(set, nullptr);
  const core::Vec3 at(0.0f, 0.0f, 0.0f);
  // Fire gives 0 here, where the link runs; the works gate case gets 2 when its condition refuses.
  EXPECT_EQ(set->Fire(&at, game::kEventTriggered, nullptr, nullptr), 0);
  EXPECT_EQ(seconds, 60);
}

TEST_F(WiringSampleTest, WorksGateNeedsTheKey) {
  static std::string shown;
  static std::vector<int32_t> sounds;
  world::InitDeferredCalls();
  world::ResetWorldForTests();
  game::LinkServices services;
  services.showMessage = [](core::PersistentObject*, const char* t, int32_t) { shown = t; };
  services.playSoundAt = [](int32_t id, const core::Vec3&) { sounds.push_back(id); };
  game::SetLinkServices(services);
  auto gate = ReadSample<game::LinearDoor>("works_gate.dor");
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->State(), game::DoorState::kClosed);
  EXPECT_EQ(gate->OpenPoint().z, sample::Scaled(5.0f));
  auto* works = new world::Zone(true);
  works->SetName("works");
  auto part = std::make_unique<testgame::DoorPart>(std::move(gate));
  // Taken before the part is moved into the zone, because the unique pointer is empty afterwards.
  // The gate pointer was already emptied by the move into the part.
  game::LinearDoor* door = part->Door();
  works->AddPart(std::move(part));
  works->MarkLoaded();
  world::RunDeferredCalls();

  auto gateSwitch = ReadSample<game::EventLinkSet>("works_gate_switch.lnk");
  ASSERT_NE(gateSwitch, nullptr);
  testgame::FakePlayer player;
  const core::Vec3 at(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(gateSwitch->Fire(&at, game::kEventTriggered, &player, nullptr), 2);
  EXPECT_EQ(shown, "The gate needs the red key");
  EXPECT_EQ(door->State(), game::DoorState::kClosed);
  // With the key the switch opens the gate; its opening links ring, then
  // its own opening sound plays.
  game::SetGameVariable("key_red", 1);
  // Leaves only the sounds of the second firing to compare, whatever the refusal played.
  sounds.clear();
  EXPECT_EQ(gateSwitch->Fire(&at, game::kEventTriggered, &player, nullptr), 0);
  EXPECT_EQ(door->State(), game::DoorState::kOpening);
  EXPECT_EQ(sounds, (std::vector<int32_t>{24, 22}));
  world::ShutdownWorld();
}

TEST_F(WiringSampleTest, ArenaLiftClosesByItself) {
  game::LinkServices services;
  services.playSoundAt = [](int32_t, const core::Vec3&) {};
  game::SetLinkServices(services);
  auto lift = ReadSample<game::LinearDoor>("arena_lift.dor");
  ASSERT_NE(lift, nullptr);
  EXPECT_EQ(lift->HandleMessage(game::kDoorToggle, nullptr, nullptr), 0);
  // Three steps of one second outlast the opening, and three more outlast the wait but not the
  // closing.
  for (int i = 0; i < 3; ++i) lift->Update(0, 1.0f);
  EXPECT_EQ(lift->State(), game::DoorState::kWaiting);
  for (int i = 0; i < 3; ++i) lift->Update(0, 1.0f);
  EXPECT_EQ(lift->State(), game::DoorState::kClosing);
}

TEST_F(WiringSampleTest, SwitchPlateSendsTheArenaLiftUp) {
  world::InitDeferredCalls();
  world::ResetWorldForTests();
  // Installed before the plate is read, because a trigger polygon's links are read along with it.
  game::InstallEventLinkServices();
  game::LinkServices services;
  services.playSoundAt = [](int32_t, const core::Vec3&) {};
  game::SetLinkServices(services);
  auto lift = ReadSample<game::LinearDoor>("arena_lift.dor");
  ASSERT_NE(lift, nullptr);
  auto* arena = new world::Zone(true);
  arena->SetName("arena");
  auto part = std::make_unique<testgame::DoorPart>(std::move(lift));
  game::LinearDoor* door = part->Door();
  arena->AddPart(std::move(part));
  arena->MarkLoaded();
  world::RunDeferredCalls();

  auto plate = ReadSample<world::Mesh>("arena_lift_switch.msh");
  ASSERT_NE(plate, nullptr);
  ASSERT_EQ(plate->PolygonCount(), 1);
  world::Polygon* polygon = plate->GetPolygon(0);
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(polygon, world::kTriggerPolygonClassId));
  testgame::FakePlayer player;
  // Stepping on the plate sends the lift up; a second step at once is
  // throttled and does not turn it back.
  EXPECT_EQ(polygon->HandleMessage(2, &player, nullptr), 0);
  EXPECT_EQ(door->State(), game::DoorState::kOpening);
  EXPECT_EQ(polygon->HandleMessage(2, &player, nullptr), 2);
  EXPECT_EQ(door->State(), game::DoorState::kOpening);
  // Twenty steps of 0.1 s make 2 s: enough to reach the top, and short enough that the lift is
  // still waiting there.
  for (int i = 0; i < 20; ++i) door->Update(0, 0.1f);
  EXPECT_EQ(door->State(), game::DoorState::kWaiting);
  // Compared exactly, so the lift must end on its open point and not merely near it.
  EXPECT_EQ(door->Position().z, door->OpenPoint().z);
  world::ShutdownWorld();
}

}  // namespace
