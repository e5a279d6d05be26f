// Creatures keep their body clear of the rooms' walls: a region's free
// distance and a doorway's width are measured against the moving actor's
// body width once the game has installed its navigation services, and the
// works' guards, stepping toward the wall beside them by the dodge's own step
// (as a shot passing by makes them do), stop short of it on the floor
// instead of reaching the wall plane and falling out of the world.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "game/actor.h"
#include "game/leaf_creatures.h"
#include "game/task_makers.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "sample_world_files.h"
#include "world/passage.h"
#include "world/region.h"
#include "world/world_services.h"
#include "world/zone.h"

namespace {

using core::Vec3;

// A square room's region from (0, 0) to (size, size); the edge lines face
// outward, inside where a x + b y + c is not above 0.
std::unique_ptr<world::ConvexRegion> SquareRegion(float size) {
  auto r = std::make_unique<world::ConvexRegion>();
  std::vector<world::ConvexRegion::Edge> edges(4);
  edges[0] = {Vec3(0.0f, 0.0f, 0.0f), -1.0f, 0.0f, 0.0f};
  edges[1] = {Vec3(size, 0.0f, 0.0f), 1.0f, 0.0f, -size};
  edges[2] = {Vec3(size, size, 0.0f), 0.0f, -1.0f, 0.0f};
  edges[3] = {Vec3(0.0f, size, 0.0f), 0.0f, 1.0f, -size};
  r->SetEdges(std::move(edges));
  r->SetHeight(10.0f);
  return r;
}

class WideActor : public game::Actor {
 public:
  float GetBodyWidth() override { return 10.0f; }
};

class MoverSizeTest : public ::testing::Test {
 protected:
  void SetUp() override { world::ResetWorldServices(); }
  void TearDown() override {
    world::ResetWorldServices();
    world::ResetNavigationServices();
  }
};

TEST_F(MoverSizeTest, TheRegionKeepsTheActorsBodyRadiusFromItsEdges) {
  game::InstallNavigationServices();
  auto room = SquareRegion(40.0f);
  game::Actor plain;  // body width 3
  WideActor wide;     // body width 10
  struct Case {
    const char* what;
    Vec3 from;
    Vec3 direction;
    world::PlacedObject* mover;
    float expected;
  };
  const Case cases[] = {
      {"plain toward the north wall", Vec3(20.0f, 34.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f), &plain, 6.0f - 1.5f},
      {"wide toward the north wall", Vec3(20.0f, 34.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f), &wide, 6.0f - 5.0f},
      {"wide toward the west wall", Vec3(8.0f, 20.0f, 1.0f), Vec3(-1.0f, 0.0f, 0.0f), &wide, 8.0f - 5.0f},
      {"wide already within its radius", Vec3(20.0f, 36.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f), &wide, 0.0f},
      {"no mover walks up to the edge", Vec3(20.0f, 34.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f), nullptr, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(room->Distance(c.from, c.direction, c.mover), c.expected, 1e-4f);
  }
}

TEST_F(MoverSizeTest, ADoorwayTurnsBackABodyWiderThanItself) {
  game::InstallNavigationServices();
  world::BoxPassage door;
  door.SetDoor(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 8.0f, 0.0f), 20.0f);
  game::Actor plain;
  WideActor wide;
  EXPECT_EQ(door.IsPassable(&plain, 0), 1);
  EXPECT_EQ(door.IsPassable(&wide, 0), 0);
}

// The works' guards from the sample's spawn table, on the real collision
// world, zone trees and region posts.
class WallClearanceSampleTest : public gametest::SampleWorldTest {
 protected:
  static void Leave(game::Actor& a) {
    a.AttachToList(nullptr);
    a.world::PlacedObject::SetZone(nullptr);
  }
};

TEST_F(WallClearanceSampleTest, AGuardDodgingTowardTheWallStopsShortOfItOnTheFloor) {
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  world::SetCurrentZone(works);
  struct Case {
    const char* what;
    std::function<std::unique_ptr<game::Actor>()> make;
    const char* look;
    Vec3 layoutFeet;  // a guard spot of the works' table
    Vec3 towardWall;
  };
  const float north = sample::kWorldZoneWidth;
  const Case cases[] = {
      {"launcher by the north wall", [] { return std::make_unique<game::TwoLauncherCreature>(); }, "launcher",
       Vec3(sample::Scaled(36.0f), sample::Scaled(8.5f), 0.0f), Vec3(0.0f, 1.0f, 0.0f)},
      {"launcher stepping diagonally into the north wall",
       [] { return std::make_unique<game::TwoLauncherCreature>(); }, "launcher",
       Vec3(sample::Scaled(33.0f), sample::Scaled(8.5f), 0.0f), Vec3(0.6f, 0.8f, 0.0f)},
      {"gunner by the south wall", [] { return std::make_unique<game::BurstCreature>(); }, "gunner",
       Vec3(sample::Scaled(32.0f), sample::Scaled(1.5f), 0.0f), Vec3(0.0f, -1.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<game::Actor> guard = c.make();
    Put(*guard, works, sample::WorldAt(c.layoutFeet), c.look);
    if (HasFatalFailure()) return;
    const float radius = guard->GetBodyWidth() * 0.5f;
    const float floorZ = sample::WorldZ(0.0f) + guard->halfHeight;
    // Dodge after dodge toward the same wall, each one the sidestep's own
    // free-distance step walked frame by frame.
    for (int dodge = 0; dodge < 4 && !guard->HasDied(); ++dodge) {
      guard->MoveToward(c.towardWall);
      for (int frame = 0; frame < 200 && !guard->HasDied(); ++frame) {
        if (guard->StepAlong(0.016f)) break;
      }
    }
    ASSERT_FALSE(guard->HasDied()) << "it fell out of the world at the wall";
    // The works lie thousands of units from the origin, where a float step
    // is about a two-thousandth of a unit; the steps add up their rounding.
    constexpr float kSlack = 0.01f;
    const Vec3 at = sample::LayoutAt(guard->Position());
    EXPECT_GE(north - at.y, radius - kSlack) << "its body stays off the north wall, at y " << at.y;
    EXPECT_GE(at.y, radius - kSlack) << "its body stays off the south wall, at y " << at.y;
    EXPECT_NEAR(guard->Position().z, floorZ, kSlack) << "it stands on the floor";
    Leave(*guard);
  }
}

}  // namespace
