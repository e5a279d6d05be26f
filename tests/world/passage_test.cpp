// Passages: doorway legs, passability at the limits, side, band and
// steering tests, crossing chains with two, one and no clipping edges, jumps
// from each end, and the stored records of every version (old doorways
// computed from their edges, coinciding edges and non-finite values refused).
#include "world/passage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nav_test_util.h"
#include "world/class_ids.h"
#include "world/route.h"
#include "world/zone_graph.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using navtest::Describe;
using navtest::Door;
using navtest::Body;
using core::Vec3;

// The test's movement tasks come from recording makers, so a chain can be compared as text instead
// of being run. InstallRecordingServices also puts Body() back to its defaults, so a size set by
// one test does not reach the next.
class PassageTest : public WorldTest {
 protected:
  void SetUp() override {
    // The base set-up goes first: InstallRecordingServices copies the world services then in force
    // and replaces only the body width, so whatever the base installed is kept.
    WorldTest::SetUp();
    navtest::InstallRecordingServices();
  }
  void TearDown() override {
    world::ResetNavigationServices();
    WorldTest::TearDown();
  }
  // The recording services ignore the pointer they are given, so this object only has to be
  // non-null. Its radius, height, width and jump come from Body().
  world::PlacedObject mover_;
};

// The tolerance is absolute and applies to each coordinate separately, which suits the small
// coordinates expected here.
void ExpectVec(const Vec3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

// A doorway leg is a single point on or near the door, so crossing and exit must agree and the
// extra cost must be 0. A worked case: from (1,5) to (3,-5) the line reaches y = 0 halfway, at x =
// 2. From (-3,5) to (-1,-5) it would meet y = 0 at x = -2, before pointA, so the point is brought
// to x = 1, one unit inside the door.
TEST_F(PassageTest, DoorwayLegsCrossInTheBandOrAtTheLine) {
  // A door along x from (0,0) to (4,0); its end0 side is y > 0.
  auto door = Door(Vec3(0, 0, 0), Vec3(4, 0, 0), 2.0f);
  // The same door rising by 2 over its length of 4, so the middle at x = 2 must have z = 1.
  auto sloped = Door(Vec3(0, 0, 0), Vec3(4, 0, 2), 2.0f);
  struct Case {
    const char* name;
    world::BoxPassage* passage;
    Vec3 from, goal, expected;
  };
  // In the nearly parallel case the exact meeting point would be (0,0), which the one-unit inset
  // would turn into x = 1. Expecting x = 2 shows that so slight a slope counts as parallel and
  // gives the centre.
  const Case cases[] = {
      {"in the band, within the span: that very point", door.get(), {2, 0.5f, 0}, {2, 10, 0}, {2, 0.5f, 0}},
      {"in the band beyond pointB: one unit inside", door.get(), {6, 0.2f, 0}, {2, 10, 0}, {3, 0, 0}},
      {"crossing: where the line meets the door", door.get(), {1, 5, 0}, {3, -5, 0}, {2, 0, 0}},
      {"crossing beyond pointA: one unit inside", door.get(), {-3, 5, 0}, {-1, -5, 0}, {1, 0, 0}},
      {"crossing a sloped door rises along it", sloped.get(), {1, 5, 0}, {3, -5, 0}, {2, 0, 1}},
      {"into the band: the goal itself", door.get(), {2, 5, 0}, {3.5f, 0.5f, 0}, {3.5f, 0.5f, 0}},
      {"same side: the goal's along position", door.get(), {1, 5, 0}, {3, 8, 0}, {3, 0, 0}},
      {"same side beyond pointB", door.get(), {1, 5, 0}, {9, 8, 0}, {3, 0, 0}},
      {"parallel to the door: its centre", door.get(), {-4e6f, -1.5f, 0}, {4e6f, 1.5f, 0}, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs start with values that no case expects, so a leg that left one of them unwritten
    // would fail.
    Vec3 crossing(9, 9, 9), exit(9, 9, 9);
    float extra = 7.0f;
    c.passage->GetLeg(world::kLegFromEnd1, c.from, c.goal, &crossing, &exit, &extra);
    ExpectVec(crossing, c.expected.x, c.expected.y, c.expected.z);
    ExpectVec(exit, c.expected.x, c.expected.y, c.expected.z);
    EXPECT_EQ(extra, 0.0f);
  }
}

// Both limits are inclusive: a body 2.0 high and 4.0 wide fits a door of just that height and
// length, while 2.01 or 4.01 does not. The answer must be the same from both ends.
TEST_F(PassageTest, DoorwayPassabilityHoldsAtTheExactLimits) {
  auto door = Door(Vec3(0, 0, 0), Vec3(4, 0, 0), 2.0f);
  struct Case {
    const char* name;
    float height, width;
    bool withMover;
    int32_t expected;
  };
  // Without a mover there is no body to measure, so the doorway is passable even though Body() is
  // set to 9 by 9 here.
  const Case cases[] = {{"no mover", 9, 9, false, 1},
                        {"exactly as tall and as wide", 2.0f, 4.0f, true, 1},
                        {"taller", 2.01f, 1.0f, true, 0},
                        {"wider", 1.0f, 4.01f, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The services read Body() when they are called, so the sizes have to be set before
    // IsPassable.
    Body().height = c.height;
    Body().width = c.width;
    for (int32_t code : {world::kStepFromEnd0, world::kStepFromEnd1}) {
      EXPECT_EQ(door->IsPassable(c.withMover ? &mover_ : nullptr, code), c.expected);
    }
  }
  // The null passage refuses even the missing mover that a doorway lets through.
  world::NullPassage none;
  EXPECT_EQ(none.IsPassable(nullptr, world::kStepFromEnd0), 0);
}

// These are the tests a mover uses while crossing, and each has its own rule at the boundary. A
// step from end0 is complete at y <= 0 and one from end1 at y >= 0, so a point on the line
// satisfies both.
TEST_F(PassageTest, DoorwaySideBandAndSteeringTests) {
  auto door = Door(Vec3(0, 0, 0), Vec3(4, 0, 0), 2.0f);
  EXPECT_EQ(door->HasReachedSide(Vec3(1, 0, 0), world::kStepFromEnd0), 1);  // on the line counts
  EXPECT_EQ(door->HasReachedSide(Vec3(1, 0, 0), world::kStepFromEnd1), 1);
  EXPECT_EQ(door->HasReachedSide(Vec3(1, 0.1f, 0), world::kStepFromEnd0), 0);
  EXPECT_EQ(door->HasReachedSide(Vec3(1, 0.1f, 0), world::kStepFromEnd1), 1);
  // A code that is neither step gives 0, even for a point well past the line.
  EXPECT_EQ(door->HasReachedSide(Vec3(1, -5, 0), 3), 0);
  // Being clear needs more than the margin: 0.6 passes for 0.5, but a distance of exactly 0.5 does
  // not.
  EXPECT_EQ(door->IsClearOfDoorLine(Vec3(1, 0.6f, 0), 0.5f), 1);
  EXPECT_EQ(door->IsClearOfDoorLine(Vec3(1, -0.5f, 0), 0.5f), 0);
  // The margin widens the door along its length as well as across it, limits included, so x may
  // run from -0.5 to 4.5 here.
  EXPECT_EQ(door->ContainsPoint(Vec3(-0.5f, 0.5f, 0), 0.5f), 1);
  EXPECT_EQ(door->ContainsPoint(Vec3(-0.6f, 0, 0), 0.5f), 0);
  EXPECT_EQ(door->ContainsPoint(Vec3(4.5f, -0.5f, 0), 0.5f), 1);
  float along = 0.0f;
  // The position along the door is written even when the answer is 0: y = 2 lies outside the 0.5
  // band, yet along becomes 3.
  EXPECT_EQ(door->BandPosition(Vec3(3, 2, 0), 0.5f, &along), 0);
  EXPECT_FLOAT_EQ(along, 3.0f);

  auto narrow = Door(Vec3(0, 0, 0), Vec3(2, 0, 0), 2.0f);
  struct Case {
    const char* name;
    world::BoxPassage* passage;
    Vec3 from, aim, expected;
  };
  // With a distance of 1, the steering point lies that far from the aim on the side the mover
  // comes from, if the door has room there. Aim 3 from x = 0 gives 2. Aim 1 from x = -2 would give
  // 0, too near pointA, so it goes to the other side, 2. The narrow door has no such room and
  // gives 2 - 1 = 1.
  const Case cases[] = {
      {"narrow for the body: near A gives the inside of B", narrow.get(), {0, -2, 0}, {0.5f, 0, 0}, {1, 0, 0}},
      {"along the door with room behind", door.get(), {0, -2, 0}, {3, 0, 0}, {2, 0, 0}},
      {"along the door near its start", door.get(), {-2, -2, 0}, {1, 0, 0}, {2, 0, 0}},
      {"against the door with room ahead", door.get(), {5, -2, 0}, {1, 0, 0}, {2, 0, 0}},
      {"against the door near its end", door.get(), {5, -2, 0}, {3.5f, 0, 0}, {2.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 out;
    // The third point is far from the door, so a result taken from it would stand out at once.
    c.passage->GetSteerPoint(c.from, c.aim, Vec3(99, 99, 99), 1.0f, &out);
    ExpectVec(out, c.expected.x, c.expected.y, c.expected.z);
  }
}

// The chain depends on which door edges come within the body radius, 0.5, of the way through. Edge
// detours use that same radius: a mover first goes to a point 0.5 before the edge and then passes
// through.
TEST_F(PassageTest, DoorwayCrossingChainsFollowTheClippingEdges) {
  world::RegionZoneNode region;
  world::ZoneNode plain;
  Body().radius = 0.5f;
  auto wide = Door(Vec3(0, 0, 0), Vec3(4, 0, 0), 2.0f);
  auto narrow = Door(Vec3(0, 0, 0), Vec3(0.8f, 0, 0), 2.0f);
  struct Case {
    const char* name;
    world::BoxPassage* passage;
    Vec3 mover, crossing, next;
    const char* chain;
  };
  // In the case that passes round pointB, the exit lies 0.5 from pointB at right angles to the
  // approach (2.6,-1.2), giving (3.79,-0.45); the line from the mover to it meets the door at x =
  // 3.02. In the case that goes on away from pointB, the line from (4,0.5) to (1,-2) meets y = 0
  // at x = 3.4. Going straight on, that line would meet it at 3.94, so the aim is held at 4 - 0.5
  // = 3.5.
  const Case cases[] = {
      {"no edge in the way: straight through", wide.get(), {2, 3, 0}, {2, 0, 0}, {2, -3, 0}, "P(2.00,0.00)->(2.00,-3.00)"},
      {"pointB clips both legs: in along it", wide.get(), {4.3f, 3, 0}, {3.5f, 0, 0}, {3, -3, 0},
       "P(3.50,0.00)->(3.00,-3.00)"},
      {"both edges clip: to the start side of A, through the middle", narrow.get(), {0.4f, 3, 0}, {0.4f, 0, 0},
       {0.4f, -3, 0}, "M(0.00,0.50) P(0.40,0.00)->(0.80,-0.50)"},
      {"approaching toward pointB: pass round it", wide.get(), {1, 1.2f, 0}, {3.6f, 0, 0}, {3.6f, -3, 0},
       "P(3.02,0.00)->(3.79,-0.45)"},
      {"coming from beyond pointB, then back toward it", wide.get(), {5, 1.2f, 0}, {3.6f, 0, 0}, {6, -2, 0},
       "M(4.00,0.50) P(3.50,0.00)->(4.00,-0.50)"},
      {"coming from beyond pointB, then on away from it", wide.get(), {5, 1.2f, 0}, {3.6f, 0, 0}, {1, -2, 0},
       "M(4.00,0.50) P(3.40,0.00)->(1.00,-2.00)"},
      {"coming from beyond pointB, then straight on", wide.get(), {5, 1.2f, 0}, {3.6f, 0, 0}, {3.6f, -3, 0},
       "M(4.00,0.50) P(3.50,0.00)->(3.60,-3.00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::RouteStep step;
    step.node = &region;
    step.side = world::kStepFromEnd0;
    // The chain comes back as a raw pointer that the caller owns. Each link holds the next, so
    // freeing the head frees the rest.
    std::unique_ptr<world::TaskLink> chain(
        c.passage->MakeCrossingTasks(c.mover, c.crossing, c.next, &step, &mover_, 1, 0));
    EXPECT_EQ(Describe(chain.get()), c.chain);
  }
  // The geometry is that of the straight pass above, so only the node differs: a doorway makes no
  // chain into a node that is not a region, nor for a null step.
  world::RouteStep intoPlain;
  intoPlain.node = &plain;
  EXPECT_EQ(wide->MakeCrossingTasks(Vec3(2, 3, 0), Vec3(2, 0, 0), Vec3(2, -3, 0), &intoPlain, &mover_, 1, 0),
            nullptr);
  EXPECT_EQ(wide->MakeCrossingTasks(Vec3(2, 3, 0), Vec3(2, 0, 0), Vec3(2, -3, 0), nullptr, &mover_, 1, 0), nullptr);
}

// A jump has fixed ends and is judged by jump height alone. Its extra cost is 3, the difference in
// z between the ends.
TEST_F(PassageTest, JumpsFromEachEnd) {
  world::SegmentPassage jump(Vec3(0, 0, 0), Vec3(0, 10, 3));
  EXPECT_FLOAT_EQ(jump.GetExtraCost(), 3.0f);
  struct Case {
    const char* name;
    float height;
    bool withMover;
    int32_t fromEnd0, fromEnd1;
  };
  // From end0 the tested heights above 0 are enough, while from end1 the full 3.0 is needed, limit
  // included. Unlike a doorway, a jump refuses a missing mover.
  const Case cases[] = {{"cannot jump", 0.0f, true, 0, 0},
                        {"a small jump: only down from end0", 0.5f, true, 1, 0},
                        {"just short of the rise", 2.9f, true, 1, 0},
                        {"exactly the rise", 3.0f, true, 1, 1},
                        {"no mover", 9.0f, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body().jump = c.height;
    world::PlacedObject* m = c.withMover ? &mover_ : nullptr;
    EXPECT_EQ(jump.IsPassable(m, world::kStepFromEnd0), c.fromEnd0);
    EXPECT_EQ(jump.IsPassable(m, world::kStepFromEnd1), c.fromEnd1);
  }
  Vec3 crossing, exit;
  float extra = 0.0f;
  // The from and goal points play no part in a jump's leg: the crossing is the end it leaves and
  // the exit is the end it lands on, so the other leg code swaps them.
  jump.GetLeg(world::kLegFromEnd0, Vec3(5, 5, 5), Vec3(6, 6, 6), &crossing, &exit, &extra);
  ExpectVec(crossing, 0, 0, 0);
  ExpectVec(exit, 0, 10, 3);
  EXPECT_FLOAT_EQ(extra, 3.0f);
  jump.GetLeg(world::kLegFromEnd1, Vec3(5, 5, 5), Vec3(6, 6, 6), &crossing, &exit, &extra);
  ExpectVec(crossing, 0, 10, 3);
  ExpectVec(exit, 0, 0, 0);
  // A null output is reported in the log and the call returns, rather than writing through it.
  jump.GetLeg(world::kLegFromEnd0, Vec3(5, 5, 5), Vec3(6, 6, 6), nullptr, &exit, &extra);
  EXPECT_TRUE(Logged("no points to store a leg in"));
  jump.GetFirstEnd(nullptr);
  EXPECT_TRUE(Logged("first end"));

  world::ZoneNode landing;
  world::RouteStep step;
  step.node = &landing;
  step.side = world::kStepFromEnd0;
  // The chain walks to the take-off end first and then jumps. The mover's position and the two
  // empty points do not affect it, and a plain ZoneNode will do as landing, which a doorway would
  // not accept.
  std::unique_ptr<world::TaskLink> down(jump.MakeCrossingTasks(Vec3(9, 9, 9), Vec3(), Vec3(), &step, &mover_, 0, 0));
  EXPECT_EQ(Describe(down.get()), "M(0.00,0.00) J(0.00,10.00)");
  // The second link is the jump, and it must carry the node being entered. The cast holds because
  // the installed makers create only RecordedTask instances.
  EXPECT_EQ(static_cast<navtest::RecordedTask*>(down->next->instance.get())->node, &landing);
  step.side = world::kStepFromEnd1;
  std::unique_ptr<world::TaskLink> up(jump.MakeCrossingTasks(Vec3(9, 9, 9), Vec3(), Vec3(), &step, &mover_, 0, 0));
  EXPECT_EQ(Describe(up.get()), "M(0.00,10.00) J(0.00,0.00)");
}

// A framed doorway record of the version.
Bytes DoorRecord(int version, const Vec3& a, const Vec3& b, float storedDirX, float width, bool withNew) {
  Bytes bytes = Header(version);
  AppendInt(bytes, 0);
  if (version < 60) {  // old frames name the class
    // The length of the class name that follows, which has ten letters.
    AppendInt(bytes, 10);
    testutil::AppendText(bytes, "BoxPassage", 10);
  } else {
    AppendInt(bytes, world::kBoxPassageClassId);
  }
  AppendVec(bytes, a.x, a.y, a.z);
  AppendVec(bytes, b.x, b.y, b.z);
  // The caller picks the stored direction's x, and y and z are 9. Such a vector cannot come from
  // the edges, so the tests can tell a kept value from a computed one.
  AppendVec(bytes, storedDirX, 9, 9);
  AppendFloat(bytes, width);
  AppendFloat(bytes, 2.5f);
  // Records from version 26 on carry three more floats. The last, 0.25, comes back as Rise().
  if (withNew) {
    AppendFloat(bytes, 0.6f);
    AppendFloat(bytes, 0.8f);
    AppendFloat(bytes, 0.25f);
  }
  return bytes;
}

// Version 25 is the last whose derived values are worked out from the edges, and version 26 the
// first whose stored ones are kept. From (1,2,0) to (4,6,5) the difference is (3,4,5), so the
// width is 5 in the ground plane, the door direction (0.6,0.8) and the line constant 0.8 - 1.2 =
// -0.4. The stored 9 and 99 must not show.
TEST_F(PassageTest, StoredDoorwaysOfEachVersion) {
  auto old = ReadOne<world::BoxPassage>(DoorRecord(25, Vec3(1, 2, 0), Vec3(4, 6, 5), 9, 99, false));
  ASSERT_TRUE(old);
  const float len = std::sqrt(50.0f);
  ExpectVec(old->Direction(), 3 / len, 4 / len, 5 / len);
  EXPECT_FLOAT_EQ(old->Width(), 5.0f);
  EXPECT_FLOAT_EQ(old->DoorDirX(), 0.6f);
  EXPECT_FLOAT_EQ(old->DoorDirY(), 0.8f);
  EXPECT_FLOAT_EQ(old->Rise(), 5.0f);
  EXPECT_FLOAT_EQ(old->LineConstant(), 0.8f * 1 - 0.6f * 2);
  EXPECT_FLOAT_EQ(old->HeightLimit(), 2.5f);
  // The line value ignores height: pointB itself is at z = 5, yet the point below it at z = 0
  // still lies on the line.
  EXPECT_NEAR(old->LineValue(Vec3(4, 6, 0)), 0.0f, 1e-5f);

  auto down = ReadOne<world::BoxPassage>(DoorRecord(25, Vec3(1, 2, 5), Vec3(4, 6, 0), 9, 99, false));
  ASSERT_TRUE(down);
  // The sign is kept, so a door that falls from pointA to pointB has a negative rise.
  EXPECT_FLOAT_EQ(down->Rise(), -5.0f);

  auto current = ReadOne<world::BoxPassage>(DoorRecord(26, Vec3(1, 2, 0), Vec3(4, 6, 5), 9, 99, true));
  ASSERT_TRUE(current);
  EXPECT_FLOAT_EQ(current->Direction().x, 9.0f);  // stored values are kept
  EXPECT_FLOAT_EQ(current->Width(), 99.0f);
  EXPECT_FLOAT_EQ(current->Rise(), 0.25f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Bad {
    const char* name;
    Bytes bytes;
  };
  // The old record's edges differ in z only, which shows that a door needs length in the ground
  // plane. The record cut short claims version 26 but leaves out the three floats that version
  // has.
  const Bad bad[] = {
      {"coinciding edges, old", DoorRecord(25, Vec3(1, 1, 0), Vec3(1, 1, 3), 9, 99, false)},
      {"coinciding edges, current", DoorRecord(93, Vec3(1, 1, 0), Vec3(1, 1, 0), 1, 1, true)},
      {"not finite", DoorRecord(93, Vec3(nan, 1, 0), Vec3(3, 1, 0), 1, 1, true)},
      {"cut short", DoorRecord(26, Vec3(0, 0, 0), Vec3(3, 0, 0), 1, 3, false)},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadOne<world::BoxPassage>(c.bytes));
  }

  // The current layout round-trips.
  auto door = Door(Vec3(0, 0, 1), Vec3(4, 3, 2), 3.0f);
  // From (0,0,1) to (4,3,2) the width is 5 and the height gained is 1, so the rise written and
  // read back is 1 / 5 = 0.2.
  Bytes written = WriteBytes([&](core::Stream& s) { s.WriteObject(door.get()); });
  auto back = ReadOne<world::BoxPassage>(written);
  ASSERT_TRUE(back);
  EXPECT_FLOAT_EQ(back->Width(), 5.0f);
  EXPECT_FLOAT_EQ(back->Rise(), 0.2f);
  EXPECT_FLOAT_EQ(back->LineConstant(), door->LineConstant());

  world::SegmentPassage jump(Vec3(1, 2, 3), Vec3(4, 5, 6));
  auto jumpBack = ReadOne<world::SegmentPassage>(WriteBytes([&](core::Stream& s) { s.WriteObject(&jump); }));
  ASSERT_TRUE(jumpBack);
  ExpectVec(jumpBack->PointB(), 4, 5, 6);
}

}  // namespace
}  // namespace worldtest
