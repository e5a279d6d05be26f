// A linear door's plates swept through the collision world: a blocker ahead
// turns the door back, and with blockers on both sides the door turns at most
// once per update instead of bouncing between its two steps without end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/door.h"
#include "game/event_link.h"
#include "world/collision_box.h"
#include "world/collision_test_util.h"

namespace {

using collisiontest::Probe;
using core::Vec3;
using game::DoorState;

std::vector<int32_t> gSounds;

// A plate across y and z, sweeping for moves along +x (face 0) or -x (face 1).
std::unique_ptr<world::CollisionBox> XPlate(bool positive) {
  auto plate = std::make_unique<world::CollisionBox>();
  plate->minCorner = Vec3(0, -2, -2);
  plate->maxCorner = Vec3(0, 2, 2);
  plate->axis = 1;
  plate->face = positive ? 0 : 1;
  plate->pushKind = world::kPushBlocks;
  return plate;
}

class DoorSweepTest : public collisiontest::CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    game::LinkServices s;
    s.playSoundAt = [](int32_t id, const core::Vec3&) { gSounds.push_back(id); };
    game::SetLinkServices(s);
    gSounds.clear();
  }
  void TearDown() override {
    game::ResetLinkServices();
    CollisionTest::TearDown();
  }
  // A door from 0 to 10 along x at 5 units per second, opening from `x`,
  // with a plate leading the opening move and, with `both`, one leading the
  // closing move; sound 3 marks a start of opening, 4 of closing.
  static std::unique_ptr<game::LinearDoor> OpeningDoorAt(float x, bool both) {
    auto door = std::make_unique<game::LinearDoor>();
    door->SetName("gate");
    door->SetTravel(Vec3(0, 0, 0), Vec3(10, 0, 0), 5.0f);
    door->Configure(3.0f, false, false, DoorState::kOpening);
    door->SetSounds(1, 2, 3, 4);
    door->SetPosition(Vec3(x, 0, 0));
    auto boxes = std::make_unique<world::CollisionBoxList>();
    boxes->Append(XPlate(true));
    if (both) boxes->Append(XPlate(false));
    door->SetBoxes(std::move(boxes));
    return door;
  }
};

TEST_F(DoorSweepTest, ABlockerAheadTurnsTheDoorBackForTheRestOfTheFrame) {
  auto door = OpeningDoorAt(2.0f, false);
  Probe blocker(Vec3(3.5f, 0, 0), Vec3(1, 2, 2));  // its near face at x = 3
  door->Update(0, 0.5f);
  // 1 of the 2.5 units reached the blocker; the other 0.6 of the frame closes.
  EXPECT_EQ(door->State(), DoorState::kClosing);
  EXPECT_EQ(gSounds, std::vector<int32_t>{4});
  EXPECT_NEAR(door->Position().x, 1.5f, 1e-4f);
  EXPECT_TRUE(blocker.pushes.empty() || blocker.pushes[0].x > 0.0f);
}

TEST_F(DoorSweepTest, TwoReversingBlockersTurnTheDoorOncePerUpdate) {
  struct Case {
    const char* name;
    float aheadCentre, behindCentre;  // blockers one unit wide
    float at;                         // where the door is held
  } cases[] = {
      // Both blockers touch the plates: every step is stopped at t = 0.
      {"pinned at both plates", 2.5f, 1.5f, 2.0f},
      // A gap on each side: the door runs into the one ahead, turns, runs
      // into the one behind in the same frame and is held there, since a
      // plate within an object's extent is stopped both ways.
      {"a gap on each side", 3.5f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto door = OpeningDoorAt(2.0f, true);
    Probe ahead(Vec3(c.aheadCentre, 0, 0), Vec3(1, 2, 2));
    Probe behind(Vec3(c.behindCentre, 0, 0), Vec3(1, 2, 2));
    gSounds.clear();
    const DoorState states[] = {DoorState::kClosing, DoorState::kOpening, DoorState::kClosing,
                                DoorState::kOpening};
    for (int i = 0; i < 4; ++i) {
      door->Update(0, 1.0f);
      EXPECT_NEAR(door->Position().x, c.at, 1e-4f) << "update " << i;
      EXPECT_EQ(door->State(), states[i]) << "update " << i;
      ASSERT_EQ(gSounds.size(), static_cast<size_t>(i + 1)) << "one turn in update " << i;
      EXPECT_EQ(gSounds.back(), states[i] == DoorState::kClosing ? 4 : 3);
    }
  }
}

}  // namespace
