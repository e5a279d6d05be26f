// Path movers: running a given number of segments and stopping exactly,
// toggling the stop, turning round, the bank limits, saved games before and
// after version 87, message 26 on a cyclic path, the network bytes, and the
// plate a stored mover without a mesh of its own still shows and carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/path_mover.h"
#include "world/hermite_path.h"
#include "world/mesh.h"
#include "world/path.h"
#include "world/polygon.h"

namespace {

using core::Vec3;
using game::PathMover;

// Points along x, 10 apart, speed 20 at each; segments join them in a row,
// and with `cyclic` the last segment runs back to the first point.
world::Path* MakeLine(const char* name, int points, bool cyclic) {
  auto* path = new world::Path();
  path->SetName(name);
  path->AttachToList(path->DefaultList());
  std::vector<Vec3> at;
  for (int i = 0; i < points; ++i) {
    auto p = std::make_unique<world::PathPoint>();
    p->position = Vec3(10.0f * static_cast<float>(i), cyclic && i == points - 1 ? 10.0f : 0.0f, 0.0f);
    p->speed = 20.0f;
    at.push_back(p->position);
    path->AppendPoint(std::move(p));
  }
  const int segments = cyclic ? points : points - 1;
  for (int i = 0; i < segments; ++i) {
    const int a = i, b = (i + 1) % points;
    auto s = std::make_unique<world::PathSegment>();
    const int before = i > 0 ? i - 1 : (cyclic ? segments - 1 : -1);
    const int after = i + 1 < segments ? i + 1 : (cyclic ? 0 : -1);
    s->start = world::PathLink(before, a);
    s->end = world::PathLink(after, b);
    auto curve = std::make_unique<world::HermitePath>();
    curve->SetStraightLine(at[static_cast<size_t>(a)], at[static_cast<size_t>(b)]);
    s->SetCurve(std::move(curve));
    path->AppendSegment(std::move(s));
  }
  return path;
}

class PathMoverTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
  }
  std::unique_ptr<PathMover> MakeTram(bool cyclic = false) {
    auto m = std::make_unique<PathMover>();
    m->SetName("tram");
    m->Follower().SetPath(MakeLine(cyclic ? "loop" : "line", 4, cyclic));
    m->SetFactors(0.0f, 1.0f);
    return m;
  }
  static int Send(PathMover& m, int message, const float* value) {
    return m.HandleMessage(message, nullptr, const_cast<float*>(value));
  }
};

TEST_F(PathMoverTest, RunningTwoSegmentsStopsExactlyAtTheirEnd) {
  auto tram = MakeTram();
  const float two = 2.0f;
  EXPECT_EQ(Send(*tram, game::kMoverRunSegments, &two), 0);
  EXPECT_TRUE(tram->Stopping());
  EXPECT_FLOAT_EQ(tram->Remaining(), 20.0f);
  for (int i = 0; i < 2000 && tram->Remaining() > 0.0f; ++i) tram->Update(0, 0.02f);
  EXPECT_EQ(tram->Remaining(), 0.0f);
  EXPECT_NEAR(tram->Position().x, 20.0f, 1e-3f);
  for (int i = 0; i < 50; ++i) tram->Update(0, 0.02f);
  EXPECT_NEAR(tram->Position().x, 20.0f, 1e-3f) << "it stays at its stop";
}

TEST_F(PathMoverTest, MessageTwoStopsARunningMoverAndStartsAStoppedOne) {
  auto tram = MakeTram();
  EXPECT_EQ(Send(*tram, game::kMoverRunOn, nullptr), 0);
  for (int i = 0; i < 10; ++i) tram->Update(0, 0.05f);
  const float x = tram->Position().x;
  ASSERT_GT(x, 0.0f);
  // Running on with nothing remaining: message 2 stops it where it is.
  EXPECT_EQ(Send(*tram, game::kMoverToggleStopping, nullptr), 0);
  EXPECT_TRUE(tram->Stopping());
  tram->Update(0, 0.05f);
  EXPECT_EQ(tram->Position().x, x);
  // Again: it runs on.
  Send(*tram, game::kMoverToggleStopping, nullptr);
  EXPECT_FALSE(tram->Stopping());
  tram->Update(0, 0.05f);
  EXPECT_GT(tram->Position().x, x);
}

TEST_F(PathMoverTest, MessageThirtyTurnsItRound) {
  auto tram = MakeTram();
  Send(*tram, game::kMoverRunOn, nullptr);
  for (int i = 0; i < 20; ++i) tram->Update(0, 0.05f);
  const float x = tram->Position().x;
  const int32_t direction = tram->Follower().Direction();
  EXPECT_EQ(Send(*tram, game::kMoverReverse, nullptr), 0);
  EXPECT_NE(tram->Follower().Direction(), direction);
  tram->Update(0, 0.05f);
  EXPECT_LT(tram->Position().x, x);
}

TEST_F(PathMoverTest, MessageTwentySixCountsAreHeld) {
  struct Case {
    const char* name;
    bool withData;
    float n;
    float lo, hi;  // the distance it may run
  } cases[] = {
      {"no data: one segment", false, 0.0f, 10.0f, 10.0f},
      {"0 becomes 1", true, 0.0f, 10.0f, 10.0f},
      {"-5 becomes 1", true, -5.0f, 10.0f, 10.0f},
      {"1e9 on a cycle", true, 1e9f, 10.0f, 32.0f * (game::kMaxSegmentsAhead + 1)},
      {"NaN", true, std::numeric_limits<float>::quiet_NaN(), 10.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tram = MakeTram(true);
    Send(*tram, game::kMoverRunSegments, c.withData ? &c.n : nullptr);
    EXPECT_TRUE(std::isfinite(tram->Remaining()));
    EXPECT_GE(tram->Remaining(), c.lo);
    EXPECT_LE(tram->Remaining(), c.hi);
  }
}

TEST_F(PathMoverTest, TheRollFollowsTheBankWithinItsLimits) {
  // A bank factor of 1 or 3: the roll never leaves the limits and stays
  // finite, whatever the turn; the factor is applied once to what the mover
  // shows.
  struct Case {
    float factor, bend;
  } cases[] = {{1.0f, 50.0f}, {3.0f, 50.0f}, {1.0f, -50.0f}};
  for (const Case& c : cases) {
    const float factor = c.factor;
    auto* bend = new world::Path();
    bend->SetName("bend");
    bend->AttachToList(bend->DefaultList());
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(50, c.bend, 0)}) {
      auto point = std::make_unique<world::PathPoint>();
      point->position = p;
      point->speed = 400.0f;
      bend->AppendPoint(std::move(point));
    }
    auto s = std::make_unique<world::PathSegment>();
    s->start = world::PathLink(-1, 0);
    s->end = world::PathLink(-1, 1);
    auto curve = std::make_unique<world::HermitePath>();
    // x = 50 t, y = 50 t^2: a curve that bends harder than the limit at speed.
    curve->SetCoefficients(0, 0.0f, 0.0f, 50.0f, 0.0f);
    curve->SetCoefficients(1, 0.0f, c.bend, 0.0f, 0.0f);
    curve->SetCoefficients(2, 0.0f, 0.0f, 0.0f, 0.0f);
    curve->SetLength(73.9f);
    s->SetCurve(std::move(curve));
    bend->AppendSegment(std::move(s));
    SCOPED_TRACE(testing::Message() << factor << " " << c.bend);
    PathMover tram;
    tram.Follower().SetPath(bend);
    tram.SetFactors(0.0f, factor);
    const float v = 1.0f;
    Send(tram, game::kMoverRunOn, &v);
    float most = 0.0f, last = 0.0f;
    for (int i = 0; i < 200; ++i) {
      tram.Update(0, 0.01f);
      ASSERT_TRUE(std::isfinite(tram.Roll()));
      EXPECT_LE(std::fabs(tram.Roll()), game::kMoverBankLimit + 1e-6f);
      EXPECT_NEAR(tram.RollAngle(), tram.Roll() * factor, 1e-4f);
      most = std::max(most, std::fabs(tram.Roll()));
      last = tram.Roll();
    }
    // The turn is past the limit: the roll settles at the limit, on the
    // side of the turn.
    EXPECT_NEAR(most, game::kMoverBankLimit, 0.01f);
    EXPECT_EQ(last > 0.0f, c.bend > 0.0f) << last;
  }
}

TEST_F(PathMoverTest, SavedStateOfVersionsEightySixAndEightySeven) {
  auto tram = MakeTram();
  Send(*tram, game::kMoverRunOn, nullptr);
  for (int i = 0; i < 10; ++i) tram->Update(0, 0.05f);
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("tram.sav"));
    tram->WriteState(out);
    ASSERT_TRUE(out.CloseWrite());
  }
  testutil::Bytes bytes = FileBytes("tram.sav");
  for (int version : {86, 87}) {
    SCOPED_TRACE(version);
    testutil::Bytes b = testutil::Header(version);
    b.insert(b.end(), bytes.begin() + 8, bytes.end());
    fs.PutFile("v.sav", b);
    auto copy = MakeTram();
    core::Stream in;
    ASSERT_TRUE(in.OpenRead("v.sav"));
    copy->ReadState(in);
    if (version < game::kPathMoverVersion) {
      EXPECT_EQ(copy->Speed(), 0.0f);
      EXPECT_TRUE(copy->Stopping());
      EXPECT_EQ(copy->Follower().Distance(), 0.0f);
    } else {
      EXPECT_EQ(copy->Speed(), tram->Speed());
      EXPECT_FALSE(copy->Stopping());
      EXPECT_EQ(copy->Follower().Distance(), tram->Follower().Distance());
      EXPECT_NEAR(copy->Position().x, tram->Position().x, 1e-4f);
    }
  }
}

TEST_F(PathMoverTest, NetworkBytes) {
  auto tram = MakeTram();
  Send(*tram, game::kMoverRunOn, nullptr);
  for (int i = 0; i < 10; ++i) tram->Update(0, 0.05f);
  uint8_t b[game::kPathMoverStateSize] = {};
  ASSERT_EQ(tram->PackUpdate(b), game::kPathMoverStateSize);
  auto client = MakeTram();
  ASSERT_EQ(client->UnpackUpdate(b), game::kPathMoverStateSize);
  EXPECT_NEAR(client->Position().x, tram->Position().x, 0.01f);
  // A roll far outside the byte's range is held at its ends.
  for (float roll : {5.0f, -5.0f}) {
    tram->SetRoll(roll);
    tram->PackUpdate(b);
    EXPECT_EQ(b[0], roll > 0.0f ? 255 : 0);
  }
}

// A mover whose plate is among its placed-object meshes and which has no
// mesh of its own is stored with an empty mesh in that slot. Read back, it
// still answers with its plate, and the plate goes where the mover goes.
TEST_F(PathMoverTest, AStoredMoverWithoutItsOwnMeshKeepsItsPlate) {
  auto tram = MakeTram();
  auto added = tram->AddMeshes(1, nullptr);
  ASSERT_EQ(added.size(), 1u);
  auto* plate = dynamic_cast<world::MovableMesh*>(added[0].get());
  ASSERT_NE(plate, nullptr);
  plate->AllocVertices(4);
  plate->AllocPolygons(1);
  plate->AllocPolygonVertices(0, 4);
  const Vec3 corners[4] = {Vec3(-1, -1, 0), Vec3(-1, 1, 0), Vec3(1, 1, 0), Vec3(1, -1, 0)};
  for (int i = 0; i < 4; ++i) {
    plate->LocalVertices()[i] = corners[i];
    plate->SetVertexPosition(i, corners[i]);
    plate->SetPolygonVertex(0, i, i);
  }
  plate->GetPolygon(0)->ComputePlane();
  ASSERT_EQ(tram->GetMesh(0), plate);
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("tram.bin"));
    ASSERT_TRUE(out.WriteObject(tram.get()));
    ASSERT_TRUE(out.CloseWrite());
  }
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("tram.bin"));
  PathMover* read = nullptr;
  ASSERT_TRUE(in.ReadObjectAs(&read));
  std::unique_ptr<PathMover> copy(read);
  ASSERT_EQ(copy->GetMeshCount(), 1);
  world::Mesh* mesh = copy->GetMesh(0);
  ASSERT_TRUE(mesh && mesh->PolygonCount() == 1 && mesh->VertexCount() == 4);
  EXPECT_GT(mesh->GetPolygon(0)->Normal().z, 0.99f);
  ASSERT_NE(copy->Follower().GetPath(), nullptr);
  Send(*copy, game::kMoverRunOn, nullptr);
  for (int i = 0; i < 10; ++i) copy->Update(0, 0.05f);
  const Vec3 at = copy->Position();
  ASSERT_GT(at.x, 1.0f) << "it ran";
  // Its world form, as the renderer and the collision queries take it.
  const core::Vertex* vertices = mesh->UpdateForView();
  float west = 1e9f, east = -1e9f;
  for (int v = 0; v < mesh->VertexCount(); ++v) {
    west = std::min(west, vertices[v].position.x);
    east = std::max(east, vertices[v].position.x);
  }
  EXPECT_NEAR((west + east) * 0.5f, at.x, 1e-3f);
  EXPECT_NEAR(east - west, 2.0f, 1e-3f);
  EXPECT_GT(mesh->GetPolygon(0)->Normal().z, 0.99f) << "still a floor";
}

}  // namespace
