// Paths, Hermite curves and path followers: curve fitting, walking across
// junctions (reversing ones too), point events, the path's end, evaluation
// with bank, distance ahead, the network and stream forms, shared paths, and
// hostile path files refused.
#include "world/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/data_sources.h"
#include "core/object_list.h"
#include "world/class_ids.h"
#include "world/hermite_path.h"
#include "world/path_follower.h"
#include "world/world_services.h"
#include "world_test_util.h"
#include "../../tools/make_sample/sample_zone_layout.h"

namespace worldtest {
namespace {

using core::Vec3;

// A stand-in event-link set: fired and cleared calls are counted by the
// services below.
class FakeLinks : public core::PersistentObject {
 public:
  explicit FakeLinks(int id) : id(id) {}
  int id;
};

// One fired event, with the links' id copied out so that the entry stays readable after the path
// and its points are gone.
struct Fired {
  int links;
  int event;
  Vec3 at;
  core::PersistentObject* sender;
};
// The services take plain functions, so the results are gathered in globals, and the fixture
// empties them before each test.
std::vector<Fired> gFired;
int gCleared = 0;

// The cast relies on the points here carrying only FakeLinks; a test that fires some other link
// object through this service would need another function.
int FireFake(core::PersistentObject* links, world::ModelObject*, int event, const Vec3& at,
             core::PersistentObject* sender, void*) {
  gFired.push_back({static_cast<FakeLinks*>(links)->id, event, at, sender});
  return 0;
}
void ClearFake(core::PersistentObject*) { ++gCleared; }

// On a straight curve the length is the distance between the points, so the expected places can be
// worked out by hand.
std::unique_ptr<world::HermitePath> Line(const Vec3& a, const Vec3& b) {
  auto curve = std::make_unique<world::HermitePath>();
  curve->SetStraightLine(a, b);
  return curve;
}

// Indices into the path's own points and segments. A next of -1 means that nothing follows at that
// end.
struct SegmentShape {
  int startPoint, startNext, endPoint, endNext;
  bool curve;  // a straight line from the start point to the end point
};

// A path from points (with speeds; each point carries links whose id is its
// index) and segments.
world::Path* MakePath(const char* name, const std::vector<Vec3>& points, const std::vector<SegmentShape>& segments) {
  // The path comes back as a raw pointer and is also in the default path list, where lookups by
  // name find it. It is deleted when its last follower leaves, so a test that gives it a follower
  // must not delete it too.
  auto* path = new world::Path();
  path->SetName(name);
  path->AttachToList(path->DefaultList());
  for (size_t i = 0; i < points.size(); ++i) {
    auto p = std::make_unique<world::PathPoint>();
    p->position = points[i];
    // Each point's speed is 10 plus its index, so a speed read from a follower tells which point
    // it came from.
    p->speed = 10.0f + static_cast<float>(i);
    p->SetEventLinks(std::make_unique<FakeLinks>(static_cast<int>(i)));
    path->AppendPoint(std::move(p));
  }
  for (const SegmentShape& shape : segments) {
    auto s = std::make_unique<world::PathSegment>();
    // PathLink takes the next segment first and the point second, the reverse of the order in
    // SegmentShape.
    s->start = world::PathLink(shape.startNext, shape.startPoint);
    s->end = world::PathLink(shape.endNext, shape.endPoint);
    // A segment left without a curve has no length, which the cycle test depends on.
    if (shape.curve) s->SetCurve(Line(points[shape.startPoint], points[shape.endPoint]));
    path->AppendSegment(std::move(s));
  }
  return path;
}

// Segment 0 runs from point 0 to point 1; segment 1 runs from point 2 to
// point 1, so a follower coming along segment 0 turns back onto it; each is
// 10 long.
world::Path* ReversingPath() {
  // Both segments end at point 1 and name each other as next there, so whichever one a follower
  // arrives on, it enters the other from its end and walks it backwards.
  return MakePath("rev", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
                  {{0, -1, 1, 1, true}, {2, -1, 1, 0, true}});
}

class PathTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    gFired.clear();
    gCleared = 0;
    // These services start from defaults with only the two event hooks set, so firing and clearing
    // reach the counters above.
    world::WorldServices services;
    services.fireEventLinks = &FireFake;
    services.clearEventLinkTargets = &ClearFake;
    world::SetWorldServices(services);
  }
  void TearDown() override {
    // Followers are locals of the test body, so they have already let go of their paths when the
    // lists are reset.
    core::ResetObjectListsForTests();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    WorldTest::TearDown();
  }
  // Looks up by name and not through a path pointer, so it can be used after the path may have
  // been deleted.
  static bool InPathList(const char* name) {
    return core::ObjectList::FindIn(core::DefaultObjectList(core::kListPaths), name) != nullptr;
  }
};

// A tolerance of 0 asks for exact equality.
void ExpectNear(const Vec3& v, float x, float y, float z, float tolerance) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// ---------------------------------------------------------------- curves

TEST_F(PathTest, FitSettlesOnTheArcLengthOrFallsBackToALine) {
  struct Case {
    const char* name;
    Vec3 p0, t0, p1, t1;
    float length, tolerance;
    Vec3 mid;  // the point at half the length
  };
  // The first length has a loose tolerance because the fit only settles near the true length. The
  // other two are the special cases: half a unit gives a straight line of exactly that length, and
  // ends 0.0001 apart give length 0 and a curve that stays on its first point.
  const Case cases[] = {
      {"ten along x", {0, 0, 0}, {1, 0, 0}, {10, 0, 0}, {1, 0, 0}, 10.0f, 0.15f, {5, 0, 0}},
      {"half a unit: a straight line", {0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, 0.5f, 1e-5f, {0.25f, 0, 0}},
      {"points that meet: a constant point", {1, 2, 3}, {1, 0, 0}, {1.0001f, 2, 3}, {1, 0, 0}, 0.0f, 0.0f, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::HermitePath curve;
    curve.Fit(c.p0, c.t0, c.p1, c.t1);
    EXPECT_NEAR(curve.GetLength(), c.length, c.tolerance);
    Vec3 mid;
    curve.GetPoint(curve.GetLength() * 0.5f, &mid);
    ExpectNear(mid, c.mid.x, c.mid.y, c.mid.z, 0.05f);
  }
}

// The curve leaves the origin along +y and arrives at (20,20,5) along +x, so it has to bend, and
// its length cannot be read off the end points.
TEST_F(PathTest, FitMeetsBothEndsAndTangentsOfACurve) {
  world::HermitePath curve;
  const Vec3 p0(0, 0, 0), t0(0, 1, 0), p1(20, 20, 5), t1(1, 0, 0);
  curve.Fit(p0, t0, p1, t1);
  const float l = curve.GetLength();
  EXPECT_GT(l, 20.0f);
  Vec3 a, b, ta;
  curve.GetPoint(0.0f, &a);
  curve.GetPoint(l, &b);
  curve.GetTangent(0.0f, &ta);
  ExpectNear(a, 0, 0, 0, 1e-4f);
  ExpectNear(b, 20, 20, 5, 1e-3f);
  ExpectNear(ta, 0, 1, 0, 1e-4f);
  // The measured arc length agrees with the parameter length it settled on.
  float arc = 0.0f;
  Vec3 prev = a;
  // The sum of 200 short chords stands in for the arc length. The fitted length may be at most 2
  // percent below it or 11 percent above.
  for (int k = 1; k <= 200; ++k) {
    Vec3 next;
    curve.GetPoint(l * static_cast<float>(k) / 200.0f, &next);
    Vec3 d;
    d.SetDifference(next, prev);
    arc += d.Length();
    prev = next;
  }
  EXPECT_GT(l / arc, 0.98f);
  EXPECT_LT(l / arc, 1.11f);
}

// ---------------------------------------------------------------- walking

TEST_F(PathTest, AJunctionThatRunsBackReversesAndFlips) {
  // Shows that a junction can change the walking direction and the flip together, so that the
  // reported heading still follows the way of travel.
  world::Path* path = ReversingPath();
  world::PathFollower f;
  f.SetPath(path);
  // Both segments are counted: 10 + 10 = 20 from the start, and 8 + 10 = 18 from distance 2.
  EXPECT_FLOAT_EQ(f.GetDistanceAhead(2), 20.0f);
  f.SetPlace(0, 0, 2.0f);
  EXPECT_FLOAT_EQ(f.GetDistanceAhead(2), 18.0f);
  EXPECT_EQ(f.Segment(), 0);  // asking ahead moves nothing
  EXPECT_EQ(f.Direction(), 0);
  EXPECT_EQ(f.Flip(), 0);

  // Starting at 2, the first 8 reach point 1 and fire its links; the other 5 go into segment 1
  // from its end, which leaves the follower at (10,5).
  f.Advance(13.0f, path);
  EXPECT_EQ(f.Segment(), 1);
  EXPECT_EQ(f.Direction(), 1);
  EXPECT_EQ(f.Flip(), 1);
  EXPECT_FLOAT_EQ(f.Distance(), 5.0f);
  ASSERT_EQ(gFired.size(), 1u);
  EXPECT_EQ(gFired[0].links, 1);
  EXPECT_EQ(gFired[0].event, 2);
  // The sender passed to Advance is handed on to the event service unchanged.
  EXPECT_EQ(gFired[0].sender, path);
  ExpectNear(gFired[0].at, 10, 0, 0, 0);

  Vec3 pos, dir;
  float bank = 1.0f;
  f.Evaluate(&pos, &dir, &bank, 10.0f);
  ExpectNear(pos, 10, 5, 0, 1e-4f);
  // Segment 1 is drawn from (10,10) to (10,0); walked backwards and flipped
  // the reported direction is the way of travel.
  ExpectNear(dir, 0, 1, 0, 1e-5f);
  EXPECT_EQ(bank, 0.0f);
  // The speed belongs to the point being walked towards: 10 + 2 = 12.
  EXPECT_FLOAT_EQ(f.GetSpeed(), 12.0f);  // point 2 lies ahead

  // Turning round changes the direction only. The flip and the place on the segment stay as they
  // were.
  f.Reverse();
  EXPECT_EQ(f.Direction(), 0);
  EXPECT_EQ(f.Flip(), 1);
  EXPECT_FLOAT_EQ(f.Distance(), 5.0f);
}

// The two segments are 10 and 5 long, and the second has no next, so a step of 100 fires point 1,
// then point 2, and stops at distance 5. The rest of the step is dropped, and each later step with
// a positive amount fires the end point again.
TEST_F(PathTest, ThePathsEndHoldsTheFollowerAndFiresEveryTime) {
  world::Path* path = MakePath("line", {{0, 0, 0}, {0, 10, 0}, {0, 15, 0}}, {{0, -1, 1, 1, true}, {1, 0, 2, -1, true}});
  world::PathFollower f;
  f.SetPath(path);
  EXPECT_EQ(f.IsAtEnd(), 0);
  f.Advance(100.0f, nullptr);
  EXPECT_EQ(f.Segment(), 1);
  EXPECT_FLOAT_EQ(f.Distance(), 5.0f);
  EXPECT_EQ(f.IsAtEnd(), 1);
  ASSERT_EQ(gFired.size(), 2u);
  EXPECT_EQ(gFired[0].links, 1);
  EXPECT_EQ(gFired[1].links, 2);
  f.Advance(1.0f, nullptr);
  ASSERT_EQ(gFired.size(), 3u);
  EXPECT_EQ(gFired[2].links, 2);
  EXPECT_FLOAT_EQ(f.Distance(), 5.0f);
  // Nothing for amounts that are not above 0.
  f.Advance(0.0f, nullptr);
  f.Advance(-3.0f, nullptr);
  f.Advance(std::numeric_limits<float>::quiet_NaN(), nullptr);
  EXPECT_EQ(gFired.size(), 3u);
}

// The path has two segments, so 2 is the first index past the end. SetPlace stores such an index
// without refusing it, so each query has to check it for itself.
TEST_F(PathTest, WithoutACurrentSegmentTheFollowerAnswersNeutrally) {
  world::Path* path = ReversingPath();
  world::PathFollower f;
  f.SetPath(path);  // keeps the path alive past the loop's followers
  struct Case {
    const char* name;
    bool withPath;
    int32_t segment;
  };
  const Case cases[] = {{"no path", false, 0}, {"index equal to the count", true, 2}, {"negative", true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::PathFollower g;
    if (c.withPath) g.SetPath(path);
    g.SetPlace(c.segment, 0, 1.0f);
    EXPECT_EQ(g.IsAtEnd(), 1);
    EXPECT_EQ(g.GetDistanceAhead(3), 0.0f);
    EXPECT_EQ(g.GetSpeed(), world::kPathDefaultSpeed);
    Vec3 pos, dir;
    float bank = 5.0f;
    g.Evaluate(&pos, &dir, &bank, 1.0f);
    ExpectNear(pos, 0, 0, 0, 0);
    // With no segment to follow, the direction given is +y and the position is the origin.
    ExpectNear(dir, 0, 1, 0, 0);
    EXPECT_EQ(bank, 0.0f);
    // Neither call may change the place, so the index comes back as it was set and the direction
    // is still 0.
    g.Advance(5.0f, nullptr);
    g.Reverse();
    EXPECT_EQ(g.Segment(), c.segment);
    EXPECT_EQ(g.Direction(), 0);
  }
  EXPECT_TRUE(gFired.empty());
}

// Such segments use up none of the distance, so Advance could go round for ever on the amount
// alone. It has to limit the junctions it takes in one call, and it logs when it stops.
TEST_F(PathTest, ACycleOfSegmentsWithoutLengthEnds) {
  // Two curveless segments chained into each other for ever, and a second
  // path whose only segment continues into itself.
  world::Path* cycle = MakePath("cycle", {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 1, 1, false}, {1, 0, 0, 0, false}});
  world::Path* self = MakePath("self", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1, 0, false}});
  for (world::Path* path : {cycle, self}) {
    SCOPED_TRACE(path->Name());
    world::PathFollower f;
    f.SetPath(path);
    f.Advance(5.0f, nullptr);  // returns
    EXPECT_TRUE(Logged("junctions and stopped"));
    // The largest possible count must not turn into that many steps. No length is found, so the
    // answer is 0.
    EXPECT_EQ(f.GetDistanceAhead(std::numeric_limits<int32_t>::max()), 0.0f);  // returns too
    // The log is emptied so that the second path has to produce its own message.
    log.Clear();
  }
}

TEST_F(PathTest, BankLeansIntoCurvesAndNotOnStraights) {
  // The segment starts without a curve, and the loop puts a different one into the same segment
  // each time.
  auto* path = MakePath("bend", {{0, 0, 0}, {50, 50, 0}}, {{0, -1, 1, -1, false}});
  auto left = std::make_unique<world::HermitePath>();
  left->Fit(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(-50, 50, 0), Vec3(-1, 0, 0));
  auto right = std::make_unique<world::HermitePath>();
  right->Fit(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(50, 50, 0), Vec3(1, 0, 0));
  world::PathFollower f;
  f.SetPath(path);
  float banks[2];
  for (int side = 0; side < 2; ++side) {
    path->GetSegment(0)->SetCurve(side == 0 ? std::move(left) : std::move(right));
    // The place is set after the curve because it is half the new curve's length.
    f.SetPlace(0, 0, path->GetSegment(0)->Length() * 0.5f);
    Vec3 pos, dir;
    f.Evaluate(&pos, &dir, &banks[side], 20.0f);
    EXPECT_NE(banks[side], 0.0f);
    EXPECT_TRUE(std::isfinite(banks[side]));
  }
  EXPECT_GT(banks[0] * banks[1], -1e9f);
  // A bend to the left and its mirror image to the right must give banks of opposite sign, so
  // their product is below 0. Which sign goes with which bend is left open.
  EXPECT_LT(banks[0] * banks[1], 0.0f);  // opposite bends lean opposite ways
  path->GetSegment(0)->SetCurve(Line(Vec3(0, 0, 0), Vec3(0, 30, 0)));
  float straight = 1.0f;
  Vec3 pos, dir;
  f.Evaluate(&pos, &dir, &straight, 20.0f);
  EXPECT_EQ(straight, 0.0f);
}

// ---------------------------------------------------------------- sharing

TEST_F(PathTest, APathLivesWhileItHasFollowers) {
  // The follower count owns the path: it outlives the first follower that goes and is deleted with
  // the second.
  world::Path* path = ReversingPath();
  auto a = std::make_unique<world::PathFollower>();
  auto b = std::make_unique<world::PathFollower>();
  a->SetPath(path);
  b->SetPath(path);
  a->SetPath(path);  // the current path again: no second count
  EXPECT_EQ(path->FollowerCount(), 2);
  a.reset();
  EXPECT_TRUE(InPathList("rev"));
  EXPECT_EQ(path->FollowerCount(), 1);
  EXPECT_GT(gCleared, 0);  // a leaving follower clears the points' targets
  // The path pointer is dead from here on, so the check goes by name.
  b.reset();
  EXPECT_FALSE(InPathList("rev"));
}

// The follower is the first path's only one, so moving to the second path ends the first. A null
// path is ignored and releases nothing.
TEST_F(PathTest, SwitchingPathsReleasesTheOldOne) {
  world::Path* first = ReversingPath();
  world::Path* second = MakePath("other", {{0, 0, 0}, {1, 0, 0}}, {{0, -1, 1, -1, true}});
  world::PathFollower f;
  f.SetPath(first);
  f.SetPath(nullptr);  // ignored
  EXPECT_EQ(f.GetPath(), first);
  f.SetPath(second);
  EXPECT_FALSE(InPathList("rev"));
  EXPECT_EQ(second->FollowerCount(), 1);
}

// ---------------------------------------------------------------- forms

TEST_F(PathTest, TheNetworkFormPacksAndUnpacks) {
  // The form is five bytes: the segment's low 8 bits, the flip with the direction in the upper
  // half of the byte, the whole distance as two bytes with the high one first, and its fraction in
  // 256ths. So 300.25 becomes 1, 44, 64, since 256 + 44 = 300 and 0.25 * 256 = 64.
  struct Case {
    const char* name;
    int32_t segment, direction, flip;
    float distance;
    uint8_t bytes[5];
    float back;
  };
  // Segment 258 comes back as 2, as only one byte is sent. The highest distance that fits is 65535
  // and 255/256, and larger ones are held there.
  const Case cases[] = {
      {"300.25", 3, 0, 1, 300.25f, {3, 0x01, 1, 44, 64}, 300.25f},
      {"backwards, segment above a byte", 258, 1, 0, 7.5f, {2, 0x10, 0, 7, 128}, 7.5f},
      {"negative distance clamps to 0", 0, 0, 0, -4.0f, {0, 0, 0, 0, 0}, 0.0f},
      {"too far clamps to the top", 0, 1, 1, 1e9f, {0, 0x11, 255, 255, 255}, 65535.0f + 255.0f / 256.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::PathFollower f;
    f.SetPlace(c.segment, c.direction, c.distance);
    // SetPlace has no parameter for the flip, so the flip is set by unpacking a form made by hand.
    // The place is then set again, since that form carries distance 0 and only the low byte of the
    // segment.
    if (c.flip) {
      uint8_t flipOnly[5] = {static_cast<uint8_t>(c.segment), static_cast<uint8_t>(0x01 | (c.direction << 4)), 0, 0,
                             0};
      f.UnpackState(flipOnly);
      f.SetPlace(c.segment, c.direction, c.distance);
    }
    uint8_t out[5] = {};
    EXPECT_EQ(f.PackState(out), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], c.bytes[i]) << "byte " << i;
    world::PathFollower g;
    EXPECT_EQ(g.UnpackState(out), 5);
    // The comparison drops the high bits of the segment because the packed form did.
    EXPECT_EQ(g.Segment(), c.segment & 0xFF);
    EXPECT_EQ(g.Direction(), c.direction);
    EXPECT_EQ(g.Flip(), c.flip);
    EXPECT_FLOAT_EQ(g.Distance(), c.back);
  }
  // A peer's stray direction bits still mean one of the two ways.
  const uint8_t stray[5] = {0, 0xF0, 0, 1, 0};
  world::PathFollower h;
  h.UnpackState(stray);
  EXPECT_EQ(h.Direction(), 1);
}

class PathFileTest : public PathTest {
 protected:
  void SetUp() override {
    PathTest::SetUp();
    // The directory is set before the data sources are created, so that they are made with it in
    // place. The base tear-down undoes both.
    core::SetDataDirectory("/d");
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/paths");
    core::CreateDataSources();
  }
  // A two-segment path without event links, written to /d/paths/<name>.pth.
  void WritePathFile(const char* name) {
    world::Path* path = MakePath(name, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {{0, -1, 1, 1, true}, {2, -1, 1, 0, true}});
    // FakeLinks defines no stored form of its own, so the links are removed before the path is
    // written.
    for (int i = 0; i < 3; ++i) path->GetPoint(i)->SetEventLinks(nullptr);
    path->GetPoint(1)->name = core::PackedName::FromText("corner");
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite((std::string("/d/paths/") + name + ".pth").c_str()));
    ASSERT_TRUE(s.WriteObject(path));
    ASSERT_TRUE(s.CloseWrite());
    // Deleting the path takes it out of the list, so that a later lookup has to read the file and
    // cannot find this object instead.
    delete path;
  }
};

// A loaded path enters the path list with no followers. The second call finds it there, ignoring
// case, and returns the same pointer.
TEST_F(PathFileTest, FindOrLoadPathLoadsOnceAndFindsAfterwards) {
  WritePathFile("patrol");
  world::Path* path = world::FindOrLoadPath("patrol", 1);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->PointCount(), 3);
  EXPECT_EQ(path->SegmentCount(), 2);
  EXPECT_EQ(path->FollowerCount(), 0);
  EXPECT_STREQ(path->GetPoint(1)->name.ToString(), "corner");
  EXPECT_FLOAT_EQ(path->GetSegment(1)->Length(), 10.0f);
  EXPECT_EQ(path->GetSegment(1)->end.next, 0);
  EXPECT_EQ(world::FindOrLoadPath("PATROL", 1), path);
  EXPECT_TRUE(InPathList("patrol"));
}

TEST_F(PathFileTest, NamesThatCannotBeLoadedGiveNull) {
  WritePathFile("patrol");
  // A named node of another class in the path list is not a path.
  auto* stranger = new core::NamedNode();
  stranger->SetName("stranger");
  stranger->AttachToList(core::DefaultObjectList(core::kListPaths));
  struct Case {
    const char* name;
    int required;
    const char* logged;  // null: nothing expected
  };
  // The file behind the absolute name does exist, so that name is refused for its form and not for
  // want of a file. The stranger is found by name, but its class is not a path.
  const Case cases[] = {{nullptr, 1, nullptr},
                        {"missing", 1, "path missing not found"},
                        {"../patrol", 1, "path name refused"},
                        {"/d/paths/patrol", 1, "path name refused"},
                        {"stranger", 1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(world::FindOrLoadPath(c.name, c.required), nullptr);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
  }
  // Without this the message from the loop's missing path would still be in the log. A path that
  // is not required gives null without one.
  log.Clear();
  EXPECT_EQ(world::FindOrLoadPath("missing", 0), nullptr);
  EXPECT_FALSE(Logged("not found"));
}

// The record holds the path's name, not the path, so loading looks it up again and both followers
// share one object, whose count becomes 2.
TEST_F(PathFileTest, AFollowerRecordFindsItsPath) {
  WritePathFile("patrol");
  world::PathFollower f;
  f.SetPath(world::FindOrLoadPath("patrol", 1));
  f.SetPlace(1, 1, 2.5f);
  Bytes bytes = WriteBytes([&](core::Stream& s) { EXPECT_TRUE(f.Save(s)); });
  world::PathFollower g;
  auto s = ReadStream(bytes);
  ASSERT_TRUE(g.Load(*s));
  EXPECT_EQ(g.GetPath(), f.GetPath());
  EXPECT_EQ(g.GetPath()->FollowerCount(), 2);
  EXPECT_EQ(g.Segment(), 1);
  EXPECT_EQ(g.Direction(), 1);
  EXPECT_FLOAT_EQ(g.Distance(), 2.5f);

  struct Case {
    const char* name;
    int32_t direction;
    float distance;
    int32_t flip;
  };
  // Each record has one wrong field and names a path that is already loaded, so the refusal comes
  // from that field.
  const Case bad[] = {{"direction 2", 2, 1.0f, 0},
                      {"NaN distance", 0, std::numeric_limits<float>::quiet_NaN(), 0},
                      {"flip 5", 0, 1.0f, 5}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    Bytes b = Header(93);
    AppendInt(b, 0);
    AppendInt(b, c.direction);
    AppendFloat(b, c.distance);
    // The name is stored with its length and no terminator: 6 for patrol.
    AppendInt(b, 6);
    Append(b, {'p', 'a', 't', 'r', 'o', 'l'});
    AppendInt(b, c.flip);
    world::PathFollower h;
    auto in = ReadStream(b);
    EXPECT_FALSE(h.Load(*in));
  }
}

// A path record with the given counts and one point whose fields are given.
Bytes PathRecord(int32_t points, int32_t segments, float speed, float curveLength, bool truncate) {
  // The two counts are only what the record claims. At most one point and one segment follow, so a
  // higher count runs past the data.
  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, world::kPathClassId);
  // Here the length of 2 takes in the terminator written after the letter.
  AppendInt(b, 2);
  Append(b, {'p', 0});
  AppendInt(b, points);
  AppendInt(b, segments);
  if (points > 0) {
    // The objects are numbered as they first appear: path 0, point 1, segment 2, curve 3, each
    // number being followed by the class id.
    AppendInt(b, 1);
    AppendInt(b, world::kPathPointClassId);
    AppendVec(b, 1, 2, 3);
    AppendFloat(b, speed);
    AppendInt(b, 0);
    AppendInt(b, 0);
    AppendInt(b, 0);
  }
  if (segments > 0) {
    AppendInt(b, 2);
    AppendInt(b, world::kPathSegmentClassId);
    for (int v : {-1, 0, -1, 0, 0}) AppendInt(b, v);
    AppendInt(b, 3);
    AppendInt(b, world::kHermitePathClassId);
    for (int i = 0; i < 12; ++i) AppendFloat(b, 0.0f);
    // The curve's length is the last float of the record, so leaving it out gives a record that
    // ends inside the curve.
    if (!truncate) AppendFloat(b, curveLength);
  }
  return b;
}

TEST_F(PathFileTest, HostilePathRecordsAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Bytes bytes;
    bool loads;
  };
  // The bad values are in the counts, the point's speed or the curve's length. The sound record
  // goes through the same builder, so a mistake in the layout would show there first.
  const Case cases[] = {
      {"sound", PathRecord(1, 1, 5.0f, 3.0f, false), true},
      {"negative point count", PathRecord(-1, 0, 5.0f, 3.0f, false), false},
      {"counts beyond the data", PathRecord(1000000, 1, 5.0f, 3.0f, false), false},
      {"a point that is not finite", PathRecord(1, 1, inf, 3.0f, false), false},
      {"a negative curve length", PathRecord(1, 1, 5.0f, -1.0f, false), false},
      {"a NaN curve length", PathRecord(1, 1, 5.0f, std::numeric_limits<float>::quiet_NaN(), false), false},
      {"truncated", PathRecord(1, 1, 5.0f, 3.0f, true), false},
      {"more segments than written", PathRecord(1, 2, 5.0f, 3.0f, false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one file name, so a path left in the list by one case would be returned for
    // the next without reading its file.
    fs.PutFile("/d/paths/p.pth", c.bytes);
    world::Path* path = world::FindOrLoadPath("p", 1);
    EXPECT_EQ(path != nullptr, c.loads);
    if (path) {
      // The curve's other twelve values are 0, so a length of 3 can only be the stored one and was
      // not measured again.
      EXPECT_FLOAT_EQ(path->GetSegment(0)->Length(), 3.0f);
      // It has no follower to release it, so the test deletes it. The list must then be empty of
      // it, as it must after a refused record.
      delete path;
    }
    EXPECT_FALSE(InPathList("p"));
  }
}

}  // namespace
}  // namespace worldtest

namespace worldtest {
namespace {

// The sample world's patrol, read from the built sample through the host
// file system: a follower walking it turns back onto the last segment.
TEST(SamplePathTest, ThePatrolTurnsBackAtItsLastJunction) {
  // This test does not use the fixture, so it clears the lists and services itself before it
  // starts.
  core::ResetObjectListsForTests();
  world::ResetWorldServices();
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  world::Path* patrol = world::FindOrLoadPath("patrol", 1);
  ASSERT_NE(patrol, nullptr);
  ASSERT_EQ(patrol->SegmentCount(), 3);
  world::PathFollower f;
  f.SetPath(patrol);
  // One unit past the second junction, which puts the follower on the last segment just after the
  // turn.
  f.Advance(patrol->GetSegment(0)->Length() + patrol->GetSegment(1)->Length() + 1.0f, nullptr);
  EXPECT_EQ(f.Segment(), 2);
  EXPECT_EQ(f.Direction(), 1);
  EXPECT_EQ(f.Flip(), 1);
  Vec3 pos, dir;
  float bank = 0.0f;
  f.Evaluate(&pos, &dir, &bank, 3.0f);
  // The expected height on the map is worked out by the sample's own layout helpers, so it follows
  // a change of scale there.
  EXPECT_NEAR(pos.y, sample::WorldY(sample::Scaled(8.0f)), 0.05f);
  EXPECT_LT(dir.x, -0.9f);  // heading west, the way of travel
  // Going on past what is left of the last segment must stop at the path's end, although that
  // segment is walked backwards.
  f.Advance(100.0f, nullptr);
  EXPECT_EQ(f.IsAtEnd(), 1);
  core::DeleteDataSources();
  core::SetDataDirectory("");
}

}  // namespace
}  // namespace worldtest
