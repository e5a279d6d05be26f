// Collision queries: the segment cast, the swept test with its filters and
// margins, and the sphere, ellipsoid and cone searches; then every query
// against a brute-force check over all entries on random worlds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "collision_test_util.h"
#include "world/box_object.h"
#include "world/collision_query.h"

namespace collisiontest {
namespace {

using world::CollidableObject;
using world::CollisionEntry;
using world::CollisionTree;

class CollisionQueryTest : public CollisionTest {};

// ---------------------------------------------------------------- segment cast

TEST_F(CollisionQueryTest, SegmentCastFindsTheFirstBoxEntered) {
  Probe near(Vec3(5.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));   // x 4..6
  Probe far(Vec3(9.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));    // x 8..10
  Probe above(Vec3(5.0f, 0.0f, 5.0f), Vec3(2.0f, 2.0f, 2.0f));  // z 4..6
  // The fraction is the distance to the entered face over the segment's length: 4 / 10 for the
  // near box, (12 - 10) / 12 from the far side, and (4 - 2) / (8 - 2) = 1 / 3 going up. A start
  // inside a box gives 0 and the start itself. A miss gives 1 and the segment's end, also for a
  // segment of no length.
  struct Case {
    const char* name;
    Vec3 start, end;
    CollidableObject* ignored;
    CollidableObject* owner;
    float fraction;
    Vec3 hit;
  } cases[] = {
      {"enters the near box", {0, 0, 0}, {10, 0, 0}, nullptr, &near, 0.4f, {4, 0, 0}},
      {"from the far side", {12, 0, 0}, {0, 0, 0}, nullptr, &far, 2.0f / 12.0f, {10, 0, 0}},
      {"starts inside", {5, 0.5f, 0}, {20, 0.5f, 0}, nullptr, &near, 0.0f, {5, 0.5f, 0}},
      {"ignored box passed through", {0, 0, 0}, {10, 0, 0}, &near, &far, 0.8f, {8, 0, 0}},
      {"parallel and clear of every box", {0, 2.5f, 0}, {10, 2.5f, 0}, nullptr, nullptr, 1.0f, {10, 2.5f, 0}},
      {"vertical into the box above", {5, 0, 2}, {5, 0, 8}, nullptr, &above, 1.0f / 3.0f, {5, 0, 4}},
      {"a point outside", {2, 0, 0}, {2, 0, 0}, nullptr, nullptr, 1.0f, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 hit;
    // The outputs start with wrong values, so a query that leaves one of them unwritten is caught,
    // on a miss as well. The cast reports axis 0 throughout, unlike the swept test, which names
    // the axis of contact.
    CollidableObject* owner = &far;
    int axis = 7;
    float fraction = -1.0f;
    EXPECT_EQ(world::TraceCollisionSegment(nullptr, c.start, c.end, &hit, &owner, &axis, &fraction, c.ignored),
              c.owner);
    EXPECT_EQ(owner, c.owner);
    EXPECT_EQ(axis, 0);
    EXPECT_NEAR(fraction, c.fraction, 1e-5f);
    EXPECT_NEAR(hit.x, c.hit.x, 1e-4f);
    EXPECT_NEAR(hit.y, c.hit.y, 1e-4f);
    EXPECT_NEAR(hit.z, c.hit.z, 1e-4f);
  }
}

TEST_F(CollisionQueryTest, SegmentCastSkipsInactiveAndTransparentBoxes) {
  REQUIRE_ROLE(TransparentProbe);
  TransparentProbe glass(Vec3(3.0f, 0.0f, 0.0f), Vec3(1, 1, 1));
  Probe off(Vec3(5.0f, 0.0f, 0.0f), Vec3(1, 1, 1));
  Probe wall(Vec3(7.0f, 0.0f, 0.0f), Vec3(1, 1, 1));
  // A deactivated entry remains with its object but is passed over. Both skipped boxes lie in
  // front of the wall, so returning either would show. The outputs may all be null when just the
  // owner is wanted.
  off.GetCollisionEntry()->Deactivate();
  EXPECT_EQ(world::TraceCollisionSegment(nullptr, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, nullptr, nullptr, nullptr,
                                         nullptr),
            &wall);
}

// ---------------------------------------------------------------- swept test

struct Sweep {
  CollisionEntry* blocker = nullptr;
  int axis = 0;
  // Used for input as well as output: two zeros tell SweepEntry that no contact has been found so
  // far.
  float times[2] = {0.0f, 0.0f};
};

// Sweeps the mover from where its entry stands to the given place. The entry is left at the goal,
// so a caller that wants to sweep from the same start again has to move it back first.
Sweep SweepMove(Probe& mover, const Vec3& to, int32_t mask = 0, CollidableObject* ignored = nullptr) {
  mover.GetCollisionEntry()->MoveTo(to);
  Sweep s;
  CollisionTree::SweepEntry(nullptr, mover.GetCollisionEntry(), s.times, &s.blocker, &s.axis, mask, ignored);
  return s;
}

TEST_F(CollisionQueryTest, SweptMoveIntoABoxReportsTheTimeAndAxis) {
  Probe wall(Vec3(5.0f, 0.0f, 0.0f), Vec3(2.0f, 10.0f, 10.0f));  // x 4..6
  Probe mover(Vec3(0.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));   // x -1..1
  // The mover's front face at 1 has 3 units to go to the wall at 4, and x moves 6, so contact
  // comes at 3 / 6 = 0.5. The step on y does not matter, as the two overlap there all the time.
  const Sweep s = SweepMove(mover, Vec3(6.0f, 1.0f, 0.0f));
  ASSERT_EQ(s.blocker, wall.GetCollisionEntry());
  EXPECT_EQ(s.axis, 1);
  EXPECT_NEAR(s.times[0], 0.5f, 1e-6f);
}

TEST_F(CollisionQueryTest, SweptMoveAwayFromAnOverlappingBoxIsNotBlocked) {
  Probe box(Vec3(0.0f, 0.0f, 0.0f), Vec3(4.0f, 4.0f, 4.0f));
  Probe mover(Vec3(1.0f, 1.0f, 1.0f), Vec3(2.0f, 2.0f, 2.0f));
  // The mover spans 0..2 on all axes and so already overlaps the box at -2..2. Leaving is allowed
  // all the same, or an object that once got stuck could not come out again.
  EXPECT_FALSE(SweepMove(mover, Vec3(3.0f, 2.0f, 1.5f)).blocker);
  mover.GetCollisionEntry()->MoveTo(Vec3(1.0f, 1.0f, 1.0f));
  const Sweep back = SweepMove(mover, Vec3(0.5f, 1.0f, 1.0f));
  EXPECT_EQ(back.blocker, box.GetCollisionEntry()) << "moving toward its centre it blocks at once";
  // The time is not clamped here: the faces at x 0 and x 2 would have met at 2 / -0.5 = -4, before
  // the move began. FindBlocker turns such a contact into a fraction of 0.
  EXPECT_LT(back.times[0], 0.0f);
}

TEST_F(CollisionQueryTest, SweptTestKeepsTheFirstEntryUntilOneEntersStrictlyEarlier) {
  Probe wall(Vec3(5.0f, 0.0f, 0.0f), Vec3(2.0f, 10.0f, 10.0f));
  Probe mover(Vec3(0.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));
  mover.GetCollisionEntry()->MoveTo(Vec3(6.0f, 0.0f, 0.0f));
  // The wall is entered at 0.5. Against a known contact at 0.5 it is not strictly earlier and is
  // dropped, while against 0.6 it wins. The pair (0, 0) is no contact at time 0 but an empty
  // result, so 0.5 is accepted there.
  struct Case {
    float times[2];
    bool replaced;
  } cases[] = {{{0.0f, 0.0f}, true}, {{0.5f, 0.9f}, false}, {{0.6f, 0.9f}, true}, {{0.7f, 0.7f}, true}};
  for (const Case& c : cases) {
    // SweepEntry writes its result into the array, so it works on a copy. The entry keeps its
    // start and goal between calls, which is why one MoveTo before the loop is enough.
    float times[2] = {c.times[0], c.times[1]};
    CollisionEntry* blocker = nullptr;
    int axis = 0;
    CollisionTree::SweepEntry(nullptr, mover.GetCollisionEntry(), times, &blocker, &axis, 0, nullptr);
    EXPECT_EQ(blocker != nullptr, c.replaced) << c.times[0] << ", " << c.times[1];
  }
}

TEST_F(CollisionQueryTest, SweptTestFiltersByMaskGroupAndIgnoredOwner) {
  Probe mover(Vec3(0.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));
  Probe wall(Vec3(5.0f, 0.0f, 0.0f), Vec3(2.0f, 10.0f, 10.0f));
  wall.categories = 0x00002004;  // an ignorable bit and a required one
  // Low mask bits name categories to ignore and higher ones name categories a blocker must have.
  // The wall has 0x4 and 0x2000: mask 0x4 matches and removes it, 0x1 does not match and leaves it
  // solid, 0x2000 is met, and 0x1000 is not met, so the wall no longer counts.
  struct Case {
    const char* name;
    int32_t mask;
    bool sameGroup;
    bool ignore;
    bool blocked;
  } cases[] = {
      {"no mask", 0, false, false, true},
      {"ignored category", 0x4, false, false, false},
      {"other ignored category", 0x1, false, false, true},
      {"required category present", 0x2000, false, false, true},
      {"required category missing", 0x1000, false, false, false},
      {"same group", 0, true, false, false},
      {"ignored owner", 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The group is set in both cases, so a row does not inherit the one before. The mover goes
    // back to 0 because the last sweep left it at 6.
    wall.SetCollisionGroup(c.sameGroup ? mover.GetCollisionGroup() : &wall);
    mover.GetCollisionEntry()->MoveTo(Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(SweepMove(mover, Vec3(6.0f, 0.0f, 0.0f), c.mask, c.ignore ? &wall : nullptr).blocker != nullptr,
              c.blocked);
  }
}

int gLowStance = 0;

TEST_F(CollisionQueryTest, PlayerStepsOverLowBoxObjectsByItsMargins) {
  REQUIRE_ROLE(PlayerProbe);
  world::CollisionServices services;
  services.playerLowStance = [](world::CollidableObject*) { return gLowStance; };
  world::SetCollisionServices(services);
  // The player's centre is at z 3 with a height of 6, so its feet are at 0 and boxTop is the
  // height of the step. Upright it passes a step of 1.4 and is stopped at 1.6; in the low stance
  // it passes 0.3 and is stopped at 0.5.
  struct Case {
    float boxTop;  // above the player's bottom at z 0
    int lowStance;
    bool blocked;
  } cases[] = {{1.4f, 0, false}, {1.6f, 0, true}, {0.3f, 1, false}, {0.5f, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.boxTop << " low " << c.lowStance);
    gLowStance = c.lowStance;
    world::BoxObject box(Vec3(5.0f, 0.0f, c.boxTop - 1.0f), Vec3(2.0f, 2.0f, 2.0f), true);
    PlayerProbe player(Vec3(0.0f, 0.0f, 3.0f), Vec3(1.0f, 1.0f, 6.0f));
    Probe other(Vec3(0.0f, 0.0f, 3.0f), Vec3(1.0f, 1.0f, 6.0f));
    player.GetCollisionEntry()->MoveTo(Vec3(6.0f, 0.0f, 3.0f));
    Sweep s;
    // The second probe stands in the same place as the player and would block it, so each of the
    // two sweeps ignores the other body.
    CollisionTree::SweepEntry(nullptr, player.GetCollisionEntry(), s.times, &s.blocker, &s.axis, 0, &other);
    EXPECT_EQ(s.blocker != nullptr, c.blocked);
    EXPECT_TRUE(SweepMove(other, Vec3(6.0f, 0.0f, 3.0f), 0, &player).blocker) << "others get no margins";
  }
}

// ---------------------------------------------------------------- searches

std::set<CollidableObject*> InSphere(const Vec3& centre, float radius) {
  std::set<CollidableObject*> found;
  // A nonzero result keeps the search going, so the set ends up with all the boxes touched.
  world::ForEachInSphere(nullptr, centre, radius, [&](CollidableObject* o) {
    found.insert(o);
    return 1;
  });
  return found;
}

TEST_F(CollisionQueryTest, SphereAndEllipsoidFindTheBoxesTheyTouch) {
  Probe a(Vec3(0, 0, 0), Vec3(2, 2, 2));
  Probe b(Vec3(4, 0, 0), Vec3(2, 2, 2));  // face at 3
  Probe c(Vec3(0, 6, 0), Vec3(2, 2, 2));  // face at 5
  EXPECT_EQ(InSphere(Vec3(0, 0, 0), 2.5f), (std::set<CollidableObject*>{&a}));
  EXPECT_EQ(InSphere(Vec3(0, 0, 0), 3.5f), (std::set<CollidableObject*>{&a, &b}));
  std::set<CollidableObject*> tall;
  // The ellipsoid is given by its full size, not its radii: 12 on y reaches 6 and touches the face
  // at 5, while 2 on x reaches 1 and falls short of the face at 3.
  world::ForEachInEllipsoid(nullptr, Vec3(0, 0, 0), Vec3(2.0f, 12.0f, 2.0f), [&](CollidableObject* o) {
    tall.insert(o);
    return 1;
  });
  EXPECT_EQ(tall, (std::set<CollidableObject*>{&a, &c}));
  int calls = 0;
  // The comma expression counts the call and then returns 0. A radius of 10 touches all three
  // boxes, so a single call shows that the search did stop.
  world::ForEachInSphere(nullptr, Vec3(0, 0, 0), 10.0f, [&](CollidableObject*) { return ++calls, 0; });
  EXPECT_EQ(calls, 1) << "0 stops the search";
}

TEST_F(CollisionQueryTest, ANestedSphereSearchLeavesTheOuterOneWhole) {
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < 5; ++i) probes.push_back(std::make_unique<Probe>(Vec3(i * 3.0f, 0, 0), Vec3(1, 1, 1)));
  std::set<CollidableObject*> outer;
  int inner = 0;
  world::ForEachInSphere(nullptr, Vec3(6, 0, 0), 8.0f, [&](CollidableObject* o) {
    outer.insert(o);
    // Both inner searches run in the middle of the outer one, during its first callback. The one
    // at x 100 finds nothing and the one at 0 finds the first probe, whose neighbour begins at
    // 2.5. If the searches shared their progress, the outer one would lose some of its five.
    if (outer.size() == 1) {
      world::ForEachInSphere(nullptr, Vec3(100, 0, 0), 2.0f, [&](CollidableObject*) { return ++inner; });
      world::ForEachInSphere(nullptr, Vec3(0, 0, 0), 1.0f, [&](CollidableObject*) { return ++inner; });
    }
    return 1;
  });
  EXPECT_EQ(outer.size(), 5u);
  EXPECT_EQ(inner, 1);
}

std::set<CollidableObject*> InCone(float degrees, const Vec3& apex, const Vec3& axis, float range) {
  std::set<CollidableObject*> found;
  world::ForEachInCone(degrees, apex, axis, range, [&](CollidableObject* o) {
    found.insert(o);
    return 1;
  });
  return found;
}

TEST_F(CollisionQueryTest, ConeFindsWhatLiesAheadWithinItsRange) {
  Probe ahead(Vec3(10, 0, 0), Vec3(1, 1, 1));
  Probe wide(Vec3(10, 8, 0), Vec3(1, 1, 1));
  Probe behind(Vec3(-10, 0, 0), Vec3(1, 1, 1));
  Probe beyond(Vec3(30, 0, 0), Vec3(1, 1, 1));
  // The angle is measured from the axis to the edge, so it is half the full opening. The wide
  // probe lies at atan(8 / 10), about 39 degrees, outside 20 but inside 45. A centre at 30 is past
  // the range of 20.
  EXPECT_EQ(InCone(20.0f, Vec3(0, 0, 0), Vec3(1, 0, 0), 20.0f), (std::set<CollidableObject*>{&ahead}));
  EXPECT_EQ(InCone(45.0f, Vec3(0, 0, 0), Vec3(1, 0, 0), 20.0f), (std::set<CollidableObject*>{&ahead, &wide}));
  EXPECT_TRUE(InCone(20.0f, Vec3(0, 0, 0), Vec3(0, 0, 0), 20.0f).empty()) << "a zero axis calls nothing";
}

TEST_F(CollisionQueryTest, ANestedConeSearchIsRefused) {
  Probe ahead(Vec3(10, 0, 0), Vec3(1, 1, 1));
  const auto nested = [&] {
    world::ForEachInCone(20.0f, Vec3(0, 0, 0), Vec3(1, 0, 0), 20.0f, [&](CollidableObject*) {
      EXPECT_TRUE(InCone(20.0f, Vec3(0, 0, 0), Vec3(1, 0, 0), 20.0f).empty());
      return 1;
    });
  };
  // In a debug build the nested call must die with this text, which gtest checks in a child
  // process. In a release build the statement simply runs, and the check inside the callback
  // requires the inner search to come back empty.
  EXPECT_DEBUG_DEATH(nested(), "nested");
}

// ---------------------------------------------------------------- differential

// Random worlds of boxes no larger than a cell (the tree finds larger ones
// only near their cell), spread over both sides of every root split.
class CollisionDifferentialTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    // A fixed seed gives the same worlds on each run of a build, so a failing query number can be
    // met again.
    core::SeedRandom(12345);
    for (int i = 0; i < 400; ++i) {
      const Vec3 size(RandomIn(0.1f, 32.0f), RandomIn(0.1f, 32.0f), RandomIn(0.1f, 32.0f));
      probes_.push_back(std::make_unique<Probe>(RandomPoint(-150.0f, 150.0f), size));
      // Some entries are switched off, 24 of the 400, so the queries must also agree on what to
      // skip.
      if (i % 17 == 0) probes_.back()->GetCollisionEntry()->Deactivate();
    }
  }
  void TearDown() override {
    // The probes are destroyed before the base fixture is undone, so that their entries leave the
    // tree first.
    probes_.clear();
    CollisionTest::TearDown();
  }
  std::vector<std::unique_ptr<Probe>> probes_;
};

TEST_F(CollisionDifferentialTest, SegmentCastAgreesWithEveryEntry) {
  int hits = 0;
  for (int q = 0; q < 400; ++q) {
    const Vec3 start = RandomPoint(-180.0f, 180.0f);
    // Every fifth segment is vertical, with no extent on x and y, where dividing by the length on
    // those axes would fail.
    const Vec3 end = q % 5 == 0 ? Vec3(start.x, start.y, start.z + RandomIn(-60, 60)) : RandomPoint(-180.0f, 180.0f);
    // Fractions end at 1, so 2 means that nothing was hit.
    float best = 2.0f;
    for (auto& p : probes_) {
      float in = 0, out = 0;
      const CollisionEntry* e = p->GetCollisionEntry();
      if (e->active && world::collision_detail::SegmentEntersBox(*e, start, end, &in, &out)) best = std::min(best, in);
    }
    float fraction = 0.0f;
    CollidableObject* owner =
        world::TraceCollisionSegment(nullptr, start, end, nullptr, nullptr, nullptr, &fraction, nullptr);
    ASSERT_EQ(owner != nullptr, best < 2.0f) << q;
    if (!owner) continue;
    ++hits;
    // A start inside a box gives a negative entry time, which the query reports as 0. Fractions
    // are compared rather than owners, because two boxes may be entered at the same time.
    EXPECT_FLOAT_EQ(fraction, std::max(best, 0.0f)) << q;
  }
  // Guards against a run in which nearly all the segments miss and the comparison proves little.
  EXPECT_GT(hits, 50);
}

TEST_F(CollisionDifferentialTest, SweptTestAgreesWithEveryEntry) {
  Probe mover;
  int blocked = 0;
  for (int q = 0; q < 400; ++q) {
    mover.Place(RandomPoint(-150.0f, 150.0f), Vec3(RandomIn(0.5f, 8), RandomIn(0.5f, 8), RandomIn(0.5f, 8)));
    const Vec3 to(mover.Position().x + RandomIn(-20, 20), mover.Position().y + RandomIn(-20, 20),
                  mover.Position().z + (q % 3 ? RandomIn(-20, 20) : 0.0f));
    mover.GetCollisionEntry()->MoveTo(to);
    float best = 2.0f;
    for (auto& p : probes_) {
      float in = 0, out = 0;
      const CollisionEntry* e = p->GetCollisionEntry();
      // The brute-force pass goes over probes_, which does not hold the mover. The tree does hold
      // it, so the sweep below has to leave out the mover's own entry.
      if (e->active && world::collision_detail::SweptTimes(*mover.GetCollisionEntry(), *e, 0, 0, &in, &out)) {
        best = std::min(best, in);
      }
    }
    Sweep s;
    CollisionTree::SweepEntry(nullptr, mover.GetCollisionEntry(), s.times, &s.blocker, &s.axis, 0, nullptr);
    ASSERT_EQ(s.blocker != nullptr, best < 2.0f) << q;
    if (!s.blocker) continue;
    ++blocked;
    // Swept times are compared as they are, negative ones included, with no clamp as in the
    // segment cast.
    EXPECT_FLOAT_EQ(s.times[0], best) << q;
  }
  EXPECT_GT(blocked, 50);
}

TEST_F(CollisionDifferentialTest, SphereAndEllipsoidAgreeWithEveryEntry) {
  for (int q = 0; q < 300; ++q) {
    const Vec3 centre = RandomPoint(-170.0f, 170.0f);
    // Odd queries use three different sizes and even ones a sphere. The lambda is called on the
    // spot so that one random number serves all three axes.
    const Vec3 size = q % 2 ? Vec3(RandomIn(1, 80), RandomIn(1, 80), RandomIn(1, 80))
                            : [] {
                                const float r = RandomIn(1, 80);
                                return Vec3(r, r, r);
                              }();
    // The search takes the full size and the entry test takes radii, hence the half.
    const Vec3 radii(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
    std::set<CollidableObject*> expected, found;
    for (auto& p : probes_) {
      const CollisionEntry* e = p->GetCollisionEntry();
      if (e->active && world::collision_detail::EllipsoidTouches(*e, centre, radii)) expected.insert(p.get());
    }
    world::ForEachInEllipsoid(nullptr, centre, size, [&](CollidableObject* o) {
      // insert reports false for a box already in the set, which catches one visited twice.
      EXPECT_TRUE(found.insert(o).second) << "each box once";
      return 1;
    });
    EXPECT_EQ(found, expected) << q;
  }
}

// The entry test also passes boxes near the cone's edge by an estimate, and
// the walk culls nodes by a sphere that holds them: every box the walk finds
// passes the entry test, and every box whose centre lies in the cone is
// found.
TEST_F(CollisionDifferentialTest, ConeAgreesWithEveryEntry) {
  int total = 0;
  for (int q = 0; q < 300; ++q) {
    const Vec3 apex = RandomPoint(-150.0f, 150.0f);
    Vec3 axis = RandomPoint(-1.0f, 1.0f);
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // A vector this short is skipped rather than divided by its own tiny length.
    if (len < 0.1f) continue;
    axis = Vec3(axis.x / len, axis.y / len, axis.z / len);
    const float degrees = RandomIn(5.0f, 60.0f);
    const float range = RandomIn(10.0f, 150.0f);
    const float rad = degrees * 0.0174532924f;
    const std::set<CollidableObject*> found = InCone(degrees, apex, axis, range);
    for (auto& p : probes_) {
      const CollisionEntry* e = p->GetCollisionEntry();
      const bool passes =
          e->active && world::collision_detail::ConeTouches(*e, apex, axis, std::cos(rad), std::sin(rad), range);
      const Vec3 d(e->centre.x - apex.x, e->centre.y - apex.y, e->centre.z - apex.z);
      const float along = d.x * axis.x + d.y * axis.y + d.z * axis.z;
      const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // The centre lies in the cone when its distance along the axis is at least cos(angle) times
      // its full distance from the apex. Range is measured along the axis, and centres level with
      // the apex or behind it are left out.
      const bool centreInside = passes && along <= range && along >= 0.01f && along >= std::cos(rad) * dist;
      // The two checks leave a band in between: a box that passes the entry test with its centre
      // outside the cone may be found or not, and neither counts as an error.
      if (found.count(p.get())) {
        EXPECT_TRUE(passes) << q;
      } else {
        EXPECT_FALSE(centreInside) << q;
      }
    }
    total += static_cast<int>(found.size());
  }
  EXPECT_GT(total, 50);
}

}  // namespace
}  // namespace collisiontest
