// Segment walks through BSP trees: one-sided polygons met from the front,
// the cases on a node's plane, water, the levels, the combined query with
// the dynamic tree, and traces through the sample zone checked against a
// brute-force test of every polygon of its mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/random.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/ray_query.h"
#include "world/polygon.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;

// BspOwnerFromMesh hands back a raw pointer that the test must delete. A hit returns the mesh's
// own Polygon pointers, so the mesh has to outlive the tree; each test declares the mesh first,
// and the tree is then destroyed before it.
struct OwnerDeleter {
  void operator()(world::BspOwner* owner) const { delete owner; }
};
using OwnerPtr = std::unique_ptr<world::BspOwner, OwnerDeleter>;

OwnerPtr TreeOf(world::Mesh* mesh) { return OwnerPtr(world::BspOwner::BspOwnerFromMesh(mesh, 0)); }

class BspTraceTest : public WorldTest {
 protected:
  // The collision services are global, so they are reset on both sides of a test and a callback
  // installed by one cannot reach the next. The base fixture is set up first and torn down last.
  void SetUp() override {
    WorldTest::SetUp();
    world::ResetCollisionServices();
  }
  void TearDown() override {
    world::ResetCollisionServices();
    WorldTest::TearDown();
  }
};

// Polygon 1 is the upper floor, so a hit there proves that order along the segment decides, not
// order in the mesh. The slanting case drops from z 3 to 0 while x goes from 0 to 6; it reaches z
// 2 after a third of the way, at x 2.
TEST_F(BspTraceTest, SegmentsMeetPolygonsOnlyFromTheirFront) {
  auto mesh = MakeMesh({SquareZ(0, 0, 10, 0), SquareZ(0, 0, 10, 2)});  // floors at z 0 and 2, facing up
  ASSERT_GT(mesh->GetPolygon(0)->Normal().z, 0.0f);
  auto tree = TreeOf(mesh.get());
  ASSERT_TRUE(tree && tree->Root());
  struct Case {
    const char* name;
    Vec3 start, end;
    bool hit;
    Vec3 point;
    int polygon;
  } cases[] = {
      {"down through both: the upper first", {5, 5, 3}, {5, 5, -3}, true, {5, 5, 2}, 1},
      {"down from between them", {5, 5, 1}, {5, 5, -3}, true, {5, 5, 0}, 0},
      {"up from below", {5, 5, -3}, {5, 5, 3}, false, {}, -1},
      {"ending on the plane from the front", {5, 5, 1}, {5, 5, 0}, true, {5, 5, 0}, 0},
      {"ending on the plane from behind", {5, 5, -1}, {5, 5, 0}, false, {}, -1},
      {"inside the plane", {1, 1, 0}, {9, 8, 0}, false, {}, -1},
      {"starting on the polygon going through", {4, 4, 0}, {4, 4, -2}, true, {4, 4, 0}, 0},
      {"beside the squares", {15, 5, 3}, {15, 5, -3}, false, {}, -1},
      {"slanting down", {0, 5, 3}, {6, 5, 0}, true, {2, 5, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 hit(99, 99, 99);
    // Cleared for each case, since the check after a miss relies on the walk leaving it untouched.
    world::Polygon* polygon = nullptr;
    EXPECT_EQ(world::TraceBsp(tree->Root(), 0, c.start, c.end, &hit, &polygon, 1), c.hit ? 1 : 0);
    if (!c.hit) {
      EXPECT_FALSE(polygon) << "the polygon is written only on a hit";
      continue;
    }
    EXPECT_EQ(polygon, mesh->GetPolygon(c.polygon));
    EXPECT_NEAR(hit.x, c.point.x, 1e-4f);
    EXPECT_NEAR(hit.y, c.point.y, 1e-4f);
    EXPECT_NEAR(hit.z, c.point.z, 1e-4f);
  }
}

// Here polygon 0 is the upper square and carries the water material. With a last argument of 0 the
// walk goes on through it to the floor at z 0; with 1 it stops at the water.
TEST_F(BspTraceTest, WaterIsPassedThroughUnlessEveryPolygonCounts) {
  auto mesh = MakeMesh({SquareZ(0, 0, 10, 2), SquareZ(0, 0, 10, 0)});
  mesh->GetPolygon(0)->GetSurface().SetMaterial(17);
  auto tree = TreeOf(mesh.get());
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  ASSERT_EQ(world::TraceBsp(tree->Root(), 0, Vec3(5, 5, 3), Vec3(5, 5, -1), &hit, &polygon, 0), 1);
  EXPECT_EQ(polygon, mesh->GetPolygon(1));
  ASSERT_EQ(world::TraceBsp(tree->Root(), 0, Vec3(5, 5, 3), Vec3(5, 5, -1), &hit, &polygon, 1), 1);
  EXPECT_EQ(polygon, mesh->GetPolygon(0));
  EXPECT_EQ(world::TraceAreaBsp(tree->Root(), Vec3(5, 5, 3), Vec3(5, 5, -1), &hit, &polygon, 1), 1);
  // A null root is allowed and counts as a miss.
  EXPECT_EQ(world::TraceAreaBsp(nullptr, Vec3(5, 5, 3), Vec3(5, 5, -1), &hit, &polygon, 1), 0);
}

// The mover lies at z 1, nearer to the start than the floor at z 0, but its fragments are inserted
// at level 1. TraceSegment therefore still reports the floor, and only TraceSegmentAllLevels finds
// the mover.
TEST_F(BspTraceTest, OnlyTheAllLevelsWalkSeesFragmentsAboveLevelZero) {
  auto floor = MakeMesh({SquareZ(0, 0, 10, 0)});
  auto mover = MakeMesh({SquareZ(0, 0, 10, 1)});
  auto tree = TreeOf(floor.get());
  tree->InsertMeshAtLevel(1, mover.get(), 0);
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  ASSERT_EQ(tree->Root()->TraceSegment(Vec3(5, 5, 3), Vec3(5, 5, -1), &hit, &polygon, 1), 1);
  EXPECT_EQ(polygon, floor->GetPolygon(0));
  ASSERT_EQ(tree->Root()->TraceSegmentAllLevels(Vec3(5, 5, 3), Vec3(5, 5, -1), &hit, &polygon, 1), 1);
  EXPECT_EQ(polygon, mover->GetPolygon(0));
}

// The service callbacks capture nothing and read these two pointers at each call, so a test can
// swap trees without installing the services again. They own nothing and must be nulled before the
// tree they point to is destroyed.
world::BspOwner* gWorld = nullptr;
world::BspOwner* gDynamic = nullptr;

TEST_F(BspTraceTest, TheDynamicTreeHitStandsUnlessAWorldPolygonLiesNearer) {
  auto floor = MakeMesh({SquareZ(0, 0, 10, 0)});
  auto world = TreeOf(floor.get());
  world::CollisionServices services;
  services.currentWorld = [] { return gWorld; };
  services.dynamicBsp = [] { return gDynamic; };
  world::SetCollisionServices(services);
  gWorld = world.get();
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  EXPECT_EQ(world::TraceWorld(1, Vec3(5, 5, 3), Vec3(5, 5, -3), &hit, &polygon, 1), 1) << "no dynamic tree";
  EXPECT_EQ(polygon, floor->GetPolygon(0));
  // The segment falls from z 3 to -3, so it meets the floor halfway. An object at z 1 is met after
  // a third and wins, one at z -1 after two thirds and loses, and at z 0 both are met at the same
  // point and the object's polygon stands.
  struct Case {
    float objectZ;
    bool objectWins;
  } cases[] = {{1.0f, true}, {-1.0f, false}, {0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objectZ);
    auto object = MakeMesh({SquareZ(2, 2, 4, c.objectZ)});
    auto dynamic = TreeOf(object.get());
    gDynamic = dynamic.get();
    polygon = nullptr;
    EXPECT_EQ(world::TraceWorld(1, Vec3(3, 3, 3), Vec3(3, 3, -3), &hit, &polygon, 1), 1);
    EXPECT_EQ(polygon, c.objectWins ? object->GetPolygon(0) : floor->GetPolygon(0));
    EXPECT_EQ(world::TraceWorld(0, Vec3(3, 3, 3), Vec3(3, 3, -3), &hit, &polygon, 1), 1);
    EXPECT_EQ(polygon, floor->GetPolygon(0)) << "without the dynamic tree only the world counts";
    // The dynamic tree dies at the end of this pass, so the global must not keep pointing to it.
    gDynamic = nullptr;
  }
  gWorld = nullptr;
  EXPECT_EQ(world::TraceWorld(1, Vec3(5, 5, 3), Vec3(5, 5, -3), &hit, &polygon, 1), 0) << "no current world";
  EXPECT_EQ(world::TraceWorldPolygons(Vec3(5, 5, 3), Vec3(5, 5, -3), &hit, &polygon, 1), 0);
}

// ---------------------------------------------------------------- sample zone

class SampleZoneTraceTest : public ::testing::Test {
 protected:
  // The mesh is read first because loading the tree needs it. A failed ASSERT here ends the setup,
  // and gtest then skips the test body, so the tests can use mesh_ and the root without checking
  // them.
  void SetUp() override {
    core::ResetObjectListsForTests();
    world::ResetWorldServices();
    const std::string dir = GAME_SAMPLE_DIR;
    core::Stream meshStream;
    ASSERT_TRUE(meshStream.OpenRead((dir + "/" + sample::kSampleZoneMeshFile).c_str()));
    world::Mesh* mesh = nullptr;
    ASSERT_TRUE(meshStream.ReadObjectAs<world::Mesh>(&mesh));
    mesh_.reset(mesh);
    core::Stream bspStream;
    ASSERT_TRUE(bspStream.OpenRead((dir + "/" + sample::kSampleZoneBspFile).c_str()));
    ASSERT_TRUE(owner_.Load(bspStream, mesh_.get()));
    ASSERT_TRUE(owner_.Root());
  }

  // The nearest polygon of the mesh the segment enters from its front.
  bool BruteForce(const Vec3& s, const Vec3& e, Vec3* hit) const {
    // Fractions along the segment lie between 0 and 1, so 2 means that nothing has been met yet.
    float best = 2.0f;
    for (int i = 0; i < mesh_->PolygonCount(); ++i) {
      const world::Polygon* p = mesh_->GetPolygon(i);
      const Vec3& n = p->Normal();
      const float ds = n.x * s.x + n.y * s.y + n.z * s.z + p->PlaneD();
      const float de = n.x * e.x + n.y * e.y + n.z * e.z + p->PlaneD();
      // ds and de are the signed distances of the two ends from the plane, positive in front. Only
      // a strict crossing from front to back counts, which also keeps the divisor above zero: ds 1
      // and de -3 give t 0.25.
      if (!(ds > 0.0f && de < 0.0f)) continue;
      const float t = ds / (ds - de);
      const Vec3 x(s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t);
      if (t < best && Inside(*p, x)) {
        best = t;
        *hit = x;
      }
    }
    return best < 2.0f;
  }
  // Expects a convex polygon and a point on its plane. The point is inside when it lies on the
  // same side of every edge; either winding passes, because only a mix of signs rejects it. Values
  // within 1e-4 of zero count for neither side, so points on an edge are inside.
  static bool Inside(const world::Polygon& p, const Vec3& x) {
    const int count = p.VertexCount();
    bool negative = false, positive = false;
    for (int i = 0; i < count; ++i) {
      const Vec3& a = p.VertexPosition(i);
      const Vec3& b = p.VertexPosition((i + 1) % count);
      Vec3 c;
      Vec3(b.x - a.x, b.y - a.y, b.z - a.z).Cross(Vec3(x.x - a.x, x.y - a.y, x.z - a.z), &c);
      const float side = c.x * p.Normal().x + c.y * p.Normal().y + c.z * p.Normal().z;
      if (side < -1e-4f) negative = true;
      if (side > 1e-4f) positive = true;
    }
    return !(negative && positive);
  }

  // Declared before owner_ so that it is destroyed after it, as the tree refers to the mesh's
  // polygons.
  std::unique_ptr<world::Mesh> mesh_;
  world::BspOwner owner_;
};

TEST_F(SampleZoneTraceTest, RaysFromEachRoomMeetItsWalls) {
  for (const auto& box : sample::SampleZoneBoxes()) {
    if (box.corridor) continue;
    SCOPED_TRACE(box.name);
    // The middle of the room in x, moved 2.3 off the middle in y, at a fixed height of 1.1. The
    // room must be deep and high enough for this point to lie inside it.
    const Vec3 c((box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f + 2.3f, 1.1f);
    struct Probe {
      Vec3 dir;
      float expected;  // the coordinate reached on the moving axis
      int axis;
    } probes[] = {
        {{0, 0, -100}, box.min[2], 2}, {{0, 0, 100}, box.max[2], 2}, {{0, -100, 0}, box.min[1], 1},
        {{0, 100, 0}, box.max[1], 1},
    };
    for (const Probe& p : probes) {
      Vec3 hit;
      world::Polygon* polygon = nullptr;
      ASSERT_EQ(world::TraceBsp(owner_.Root(), 0, c, Vec3(c.x + p.dir.x, c.y + p.dir.y, c.z + p.dir.z), &hit,
                                &polygon, 1),
                1);
      EXPECT_NEAR(p.axis == 1 ? hit.y : hit.z, p.expected, 1e-3f);
      ASSERT_TRUE(polygon);
      // A negative dot product means that the ray runs against the polygon's normal.
      EXPECT_LT(polygon->Normal().x * p.dir.x + polygon->Normal().y * p.dir.y + polygon->Normal().z * p.dir.z, 0.0f)
          << "met from the front";
    }
  }
}

TEST_F(SampleZoneTraceTest, ASegmentThroughTheHallsReachesTheFarRoom) {
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  // The segment drifts slowly in y: at x 42 it has covered 37 of 55 units and y is about 4.66, so
  // it has to stay within the openings all the way.
  ASSERT_EQ(world::TraceBsp(owner_.Root(), 0, Vec3(5.0f, 5.0f, 1.5f), Vec3(60.0f, 4.5f, 1.5f), &hit, &polygon, 1), 1);
  EXPECT_NEAR(hit.x, 42.0f, 1e-3f) << "the far wall of the last room";
}

TEST_F(SampleZoneTraceTest, RaysMeetObjectsInSightAndWallsBeforeTheRest) {
  world::ResetCollisionServices();
  world::CollisionTree::Init(world::kCollisionWorldHalf);
  {
    world::CollidableObject inHall, behindWall;
    inHall.SetPosition(Vec3(22.0f, 5.0f, 1.5f));    // room b, in line with the hall
    behindWall.SetPosition(Vec3(22.0f, 1.0f, 1.5f));  // room b, hidden by room a's wall
    struct Case {
      const char* name;
      Vec3 start, end;
      int result;
      float hitX;
    } cases[] = {
        {"through the hall to the object", {5, 5, 1.5f}, {30, 5, 1.5f}, world::RayQuery::kObject, 21.5f},
        {"the wall before the hidden object", {5, 1, 1.5f}, {30, 1, 1.5f}, world::RayQuery::kPolygon, 10.0f},
        {"along room a to its far wall", {5, 8, 1.5f}, {5, 20, 1.5f}, world::RayQuery::kPolygon, 5.0f},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      world::RayQuery ray;
      ray.Set(c.start, c.end, nullptr, 1);
      // Run returns 1 for an object and for a polygon alike; ray.result tells them apart.
      EXPECT_EQ(ray.Run(&owner_), 1);
      EXPECT_EQ(ray.result, c.result);
      EXPECT_NEAR(ray.hitPoint.x, c.hitX, 1e-3f);
    }
  }
  world::CollisionTree::Clear();
}

TEST_F(SampleZoneTraceTest, RandomSegmentsAgreeWithEveryPolygon) {
  // A fixed seed repeats the same segments on every run, so the index printed with a failure leads
  // back to its segment.
  core::SeedRandom(777);
  const auto rnd = [](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax);
  };
  int hits = 0;
  for (int q = 0; q < 2000; ++q) {
    // The ranges reach past the far wall at x 42, so ends can fall outside the rooms as well.
    const Vec3 s(rnd(-2, 44), rnd(-4, 14), rnd(-1, 6));
    const Vec3 e(rnd(-2, 44), rnd(-4, 14), rnd(-1, 6));
    Vec3 expected, hit;
    world::Polygon* polygon = nullptr;
    const bool want = BruteForce(s, e, &expected);
    const int got = world::TraceBsp(owner_.Root(), 0, s, e, &hit, &polygon, 1);
    ASSERT_EQ(got, want ? 1 : 0) << q;
    if (!want) continue;
    ++hits;
    EXPECT_NEAR(hit.x, expected.x, 2e-3f) << q;
    EXPECT_NEAR(hit.y, expected.y, 2e-3f) << q;
    EXPECT_NEAR(hit.z, expected.z, 2e-3f) << q;
  }
  // Two walks that both found nothing would agree too, so over a quarter of the 2000 segments must
  // really hit something.
  EXPECT_GT(hits, 500);
}

}  // namespace
}  // namespace worldtest
