// Model objects and placed objects: mesh access and replacement, visibility
// messages, stream round trips (current and version-4 layouts), refusal of
// hostile records, and the placed object's angle operations and matrix.
#include "world/placed_object.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/class_registry.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world/model_object.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;
constexpr float kPi = 3.14159265f;

class ModelObjectTest : public WorldTest {};

void ExpectVec(const Vec3& v, float x, float y, float z) {
  // The tolerance allows for rounding in values that went through float sines and cosines.
  EXPECT_NEAR(v.x, x, 1e-5);
  EXPECT_NEAR(v.y, y, 1e-5);
  EXPECT_NEAR(v.z, z, 1e-5);
}

// The object is named before the meshes are added because each mesh's name is built from it.
// Indices outside the list give null rather than a failure.
TEST_F(ModelObjectTest, MeshAccessAndReplacement) {
  world::ModelObject object;
  object.SetName("crate");
  EXPECT_EQ(object.GetMesh(-1), nullptr);
  EXPECT_EQ(object.GetMesh(0), nullptr);
  // A null array asks the object to create the two meshes itself.
  auto added = object.AddMeshes(2, nullptr);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(object.GetMeshCount(), 2);
  EXPECT_EQ(object.GetMesh(2), nullptr);
  world::Mesh* first = object.GetMesh(0);
  EXPECT_EQ(first->Owner(), &object);
  EXPECT_STREQ(first->Name(), "ModelObject.crate");
  EXPECT_EQ(first->List(), world::MeshList());

  // Both meshes live on the stack. ReplaceMesh must neither adopt nor delete them when the first
  // is not one of the object's meshes.
  world::Mesh stranger;
  world::Mesh unused;
  EXPECT_EQ(object.ReplaceMesh(&stranger, &unused), &stranger) << "not owned: unchanged";
  EXPECT_EQ(object.GetMesh(0), first);

  // Replacing a mesh by itself must not destroy it, as the slot would then hold a dangling
  // pointer.
  EXPECT_EQ(object.ReplaceMesh(first, first), first) << "replaced by itself: kept";
  EXPECT_EQ(object.GetMesh(0), first);
  EXPECT_EQ(first->Owner(), &object);
  EXPECT_STREQ(first->Name(), "ModelObject.crate");

  // The new mesh is heap-allocated and not deleted here, since the object takes it over. The old
  // pointer is not used after this call.
  auto* fresh = new world::Mesh();
  EXPECT_EQ(object.ReplaceMesh(first, fresh), fresh);
  EXPECT_EQ(object.GetMesh(0), fresh);
  EXPECT_EQ(fresh->Owner(), &object);
}

// Message 19 hides the object, 20 shows it and 21 flips the current state, so sending 21 twice
// returns to visible. These are told apart by the flag, while 22 shows a different return value,
// 3.
TEST_F(ModelObjectTest, VisibilityMessages) {
  world::ModelObject object;
  EXPECT_EQ(object.IsVisible(), 1);
  EXPECT_EQ(object.HandleMessage(19, nullptr, nullptr), 0);
  EXPECT_EQ(object.IsVisible(), 0);
  EXPECT_EQ(object.HandleMessage(20, nullptr, nullptr), 0);
  EXPECT_EQ(object.IsVisible(), 1);
  object.HandleMessage(21, nullptr, nullptr);
  EXPECT_EQ(object.IsVisible(), 0);
  object.HandleMessage(21, nullptr, nullptr);
  EXPECT_EQ(object.IsVisible(), 1);
  EXPECT_EQ(object.HandleMessage(22, nullptr, nullptr), 3);
}

TEST_F(ModelObjectTest, EmptyObjectWritesFourZeroCountsAndNoPlayer) {
  world::ModelObject object;
  Bytes expected = Header(93);
  AppendInt(expected, 0);
  AppendInt(expected, world::kModelObjectClassId);
  AppendInt(expected, 0);  // no name
  // Four counts and the player flag, written even when they are zero.
  for (int i = 0; i < 5; ++i) AppendInt(expected, 0);
  EXPECT_EQ(WriteBytes([&](core::Stream& s) { s.WriteObject(&object); }), expected);
  auto back = ReadOne<world::ModelObject>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->PointCount(), 0);
  EXPECT_EQ(back->GetMeshCount(), 0);
}

// Counts in the order points, extra points, directions, meshes; then the
// points (world, local), the extra points (world only), the directions
// (world, local) and the player flag.
TEST_F(ModelObjectTest, GoldenBytesOfPointLists) {
  Bytes golden = Header(93);
  AppendInt(golden, 0);
  AppendInt(golden, world::kModelObjectClassId);
  AppendInt(golden, 0);  // no name
  // The counts 1, 2, 3 and 0 all differ, so a swapped pair would show in the bytes.
  AppendInt(golden, 1);
  AppendInt(golden, 2);
  AppendInt(golden, 3);
  AppendInt(golden, 0);
  AppendVec(golden, 1, 2, 3);
  AppendVec(golden, 4, 5, 6);
  AppendVec(golden, 7, 8, 9);
  AppendVec(golden, 10, 11, 12);
  for (int i = 0; i < 3; ++i) {
    AppendVec(golden, 20.0f + i, 0, 0);
    AppendVec(golden, 0, 30.0f + i, 0);
  }
  AppendInt(golden, 0);  // no player

  world::ModelObject object;
  const Vec3 p(1, 2, 3), e0(7, 8, 9), e1(10, 11, 12);
  const Vec3* points[] = {&p};
  const Vec3* extras[] = {&e0, &e1};
  // The array supplies world positions only. The local part is filled in afterwards through the
  // returned record.
  object.AddPoints(1, points)[0]->second = Vec3(4, 5, 6);
  object.AddExtraPoints(2, extras);
  // With a null array the records are created without given positions, and the caller fills in
  // both halves.
  auto directions = object.AddDirections(3, nullptr);
  for (int i = 0; i < 3; ++i) {
    directions[i]->position = Vec3(20.0f + i, 0, 0);
    directions[i]->second = Vec3(0, 30.0f + i, 0);
  }
  EXPECT_EQ(WriteBytes([&](core::Stream& s) { s.WriteObject(&object); }), golden);

  auto back = ReadOne<world::ModelObject>(golden);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->PointCount(), 1);
  ASSERT_EQ(back->ExtraPointCount(), 2);
  ASSERT_EQ(back->DirectionCount(), 3);
  ExpectVec(back->Point(0)->second, 4, 5, 6);
  ExpectVec(back->ExtraPoint(1)->position, 10, 11, 12);
  ExpectVec(back->Direction(2)->position, 22, 0, 0);
  ExpectVec(back->Direction(2)->second, 0, 32, 0);
}

// Before version 5 only the world floats of each record are stored.
TEST_F(ModelObjectTest, Version4RecordsHoldOnlyWorldFloats) {
  Bytes b = Header(4);
  AppendInt(b, 0);
  // The class name's 11 letters plus a terminator.
  AppendInt(b, 12);
  testutil::AppendText(b, "ModelObject", 11);
  Append(b, {0});
  AppendInt(b, 0);  // no name
  AppendInt(b, 1);
  AppendInt(b, 1);
  AppendInt(b, 1);
  AppendInt(b, 0);
  // One vector for each record. A reader expecting a local vector after the point would take (4,
  // 5, 6) for it and shift the records that follow.
  AppendVec(b, 1, 2, 3);
  AppendVec(b, 4, 5, 6);
  AppendVec(b, 7, 8, 9);
  AppendInt(b, 0);  // no player
  // Reading this number back proves that the loader stopped exactly at the end of the record.
  AppendInt(b, 12345);
  auto s = ReadStream(b);
  world::ModelObject* raw = nullptr;
  ASSERT_TRUE(s->ReadObjectAs<world::ModelObject>(&raw));
  // The stream hands out a raw pointer that the caller has to free.
  std::unique_ptr<world::ModelObject> object(raw);
  ASSERT_TRUE(object);
  ASSERT_EQ(object->PointCount(), 1) << "only a placed object gains records";
  ASSERT_EQ(object->DirectionCount(), 1);
  ExpectVec(object->Point(0)->position, 1, 2, 3);
  ExpectVec(object->ExtraPoint(0)->position, 4, 5, 6);
  ExpectVec(object->Direction(0)->position, 7, 8, 9);
  int32_t after = 0;
  ASSERT_TRUE(s->ReadInt(&after));
  EXPECT_EQ(after, 12345);
}

TEST_F(ModelObjectTest, RoundTripWithPointsAndMeshes) {
  world::ModelObject object;
  object.SetName("lamp");
  const Vec3 p0(1, 2, 3), e0(4, 5, 6);
  const Vec3* points[] = {&p0};
  const Vec3* extras[] = {&e0};
  object.AddPoints(1, points)[0]->second = Vec3(7, 8, 9);
  object.AddExtraPoints(1, extras);
  object.AddDirections(2, nullptr);
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0)});
  // The release passes the mesh to the object, which holds it from AddMeshes on.
  world::Mesh* meshes[] = {mesh.release()};
  object.AddMeshes(1, meshes);
  auto back = ReadOne<world::ModelObject>(WriteBytes([&](core::Stream& s) { s.WriteObject(&object); }));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->PointCount(), 1);
  ExpectVec(back->Point(0)->position, 1, 2, 3);
  ExpectVec(back->Point(0)->second, 7, 8, 9);
  ASSERT_EQ(back->ExtraPointCount(), 1);
  ExpectVec(back->ExtraPoint(0)->position, 4, 5, 6);
  EXPECT_EQ(back->DirectionCount(), 2);
  ASSERT_EQ(back->GetMeshCount(), 1);
  // The owner must be the newly loaded object, not the one that was saved.
  EXPECT_EQ(back->GetMesh(0)->Owner(), back.get());
  EXPECT_EQ(back->GetMesh(0)->PolygonCount(), 1);
}

// A mesh that notes whether it was already in the mesh list while it loaded.
class ListWatchingMesh : public world::Mesh {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& s) override {
    // The list is checked before the base class loads, when none of the mesh's own data has been
    // read.
    listedWhileLoading = List() == world::MeshList();
    return world::Mesh::Load(s);
  }
  // Static because the stream creates the instance during loading and the test has no access to it
  // beforehand. It starts as true so that a Load that never ran would fail the check.
  static inline bool listedWhileLoading = true;
};
// Registration lets the stream create this class when it meets such a record, so that the override
// above runs.
IMPLEMENT_PERSISTENT_CLASS(ListWatchingMesh, world::Mesh, 196);

// The meshes of a model object are named objects: each joins the mesh list
// only once it is loaded, so a reader of the list never meets a half-read one.
TEST_F(ModelObjectTest, MeshesJoinTheMeshListAfterLoading) {
  world::ModelObject object;
  ListWatchingMesh* mesh = new ListWatchingMesh();
  world::Mesh* meshes[] = {mesh};
  object.AddMeshes(1, meshes);
  // Set again because an earlier load in the same process would have left its own result here.
  ListWatchingMesh::listedWhileLoading = true;
  auto back = ReadOne<world::ModelObject>(WriteBytes([&](core::Stream& s) { s.WriteObject(&object); }));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->GetMeshCount(), 1);
  EXPECT_FALSE(ListWatchingMesh::listedWhileLoading);
  // The mesh is in the list by the time loading has finished, so joining was delayed and not left
  // out.
  EXPECT_EQ(back->GetMesh(0)->List(), world::MeshList());
}

TEST_F(ModelObjectTest, HostileRecordsAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Header, object number, class id and an empty name. Each case goes on from the first count.
  const auto base = [] {
    Bytes b = Header(93);
    AppendInt(b, 0);
    AppendInt(b, world::kModelObjectClassId);
    AppendInt(b, 0);
    return b;
  };
  {
    Bytes b = base();
    // Nothing in the stream backs up this count, so the load has to fail rather than deliver a
    // billion points.
    AppendInt(b, 1 << 30);  // points
    for (int i = 0; i < 4; ++i) AppendInt(b, 0);
    cases.push_back({"huge point count", b});
  }
  {
    Bytes b = base();
    AppendInt(b, 0);
    AppendInt(b, 0);
    AppendInt(b, 0);
    AppendInt(b, 1);  // one mesh
    // The player flag comes before the mesh records, so the nested object starts after it.
    AppendInt(b, 0);  // no player
    AppendInt(b, 1);
    AppendInt(b, world::kPolygonClassId);  // a polygon where a mesh belongs
    // No corners, a normal, a constant and five surface bytes make a complete polygon, so the
    // record's one fault is its class.
    AppendInt(b, 0);
    AppendVec(b, 0, 0, 1);
    AppendFloat(b, 0);
    Append(b, {0, 0, 0, 0, 0});
    cases.push_back({"polygon as mesh", b});
  }
  {
    Bytes b = base();
    for (int i = 0; i < 4; ++i) AppendInt(b, 0);
    AppendInt(b, 1);  // a player, but no player class is installed
    cases.push_back({"player without a class", b});
  }
  // With points and a nested mesh in the record, the cuts below fall inside both kinds of data.
  world::ModelObject object;
  object.AddPoints(2, nullptr);
  object.AddMeshes(1, nullptr);
  const Bytes whole = WriteBytes([&](core::Stream& s) { s.WriteObject(&object); });
  for (size_t n = 8; n < whole.size(); ++n) {
    cases.push_back({"truncated", Bytes(whole.begin(), whole.begin() + static_cast<long>(n))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadOne<world::ModelObject>(c.bytes));
  }
}

// ---------------------------------------------------------------- placed

class PlacedObjectTest : public WorldTest {};

TEST_F(PlacedObjectTest, NewObjectIsAtTheOriginLookingAlongY) {
  world::PlacedObject o;
  ExpectVec(o.Position(), 0, 0, 0);
  // For a direction record the position field holds the axis in world space, not a place.
  ExpectVec(o.Forward()->position, 0, 1, 0);
  ExpectVec(o.Up()->position, 0, 0, 1);
  ExpectVec(o.Right()->position, 1, 0, 0);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(o.Matrix().Get(r, c), r == c ? 1.0f : 0.0f);
  }
}

TEST_F(PlacedObjectTest, AngleOperationCases) {
  struct Case {
    const char* name;
    // A lambda without captures converts to a plain function pointer, so the table can hold calls
    // to different methods.
    void (*apply)(world::PlacedObject&);
    float yaw, pitch;
    Vec3 forward, up, right;
  };
  // Yaw turns counter-clockwise seen from above: a quarter turn takes forward from +y to -x, and
  // facing +x needs -pi/2. In the scaled case (0, 1, 1) has a pitch of pi/4, and the factor 0.5
  // makes it pi/8. In the last case a vertical aim changes the pitch but leaves yaw at pi, which
  // flips the right axis to -x.
  const Case cases[] = {
      {"SetYaw pi/2", [](world::PlacedObject& o) { o.SetYaw(kPi / 2); }, kPi / 2, 0, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {"SetPitch pi/2", [](world::PlacedObject& o) { o.SetPitch(kPi / 2); }, 0, kPi / 2, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
      {"AimAlong straight down", [](world::PlacedObject& o) { o.AimAlong(Vec3(0, 0, -5)); }, 0, -1.570796f,
       {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      {"FaceDirection +x", [](world::PlacedObject& o) { o.FaceDirection(Vec3(1, 0, 0)); }, -kPi / 2, 0, {1, 0, 0},
       {0, 0, 1}, {0, -1, 0}},
      {"Pitch by sum", [](world::PlacedObject& o) { o.SetPitch(0.25f); o.Pitch(kPi / 2 - 0.25f); }, 0, kPi / 2,
       {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
      {"AimAlongScaled half", [](world::PlacedObject& o) { o.AimAlongScaled(Vec3(0, 1, 1), 0.5f); }, 0, kPi / 8,
       {0, std::cos(kPi / 8), std::sin(kPi / 8)}, {0, -std::sin(kPi / 8), std::cos(kPi / 8)}, {1, 0, 0}},
      {"PitchAlong keeps yaw", [](world::PlacedObject& o) { o.SetYaw(kPi); o.PitchAlong(Vec3(0, 0, 2)); }, kPi,
       1.570796f, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps the angles from adding up between them.
    world::PlacedObject o;
    c.apply(o);
    EXPECT_NEAR(o.YawAngle(), c.yaw, 1e-5);
    EXPECT_NEAR(o.PitchAngle(), c.pitch, 1e-5);
    ExpectVec(o.Forward()->position, c.forward.x, c.forward.y, c.forward.z);
    ExpectVec(o.Up()->position, c.up.x, c.up.y, c.up.z);
    ExpectVec(o.Right()->position, c.right.x, c.right.y, c.right.z);
  }
}

// The rotation is Rz(yaw)·Rx(pitch)·Ry(-roll) with the position in the fourth
// column, for placed objects and their movable meshes alike; built here from
// the three plain rotations.
TEST_F(PlacedObjectTest, MatrixIsYawThenPitchThenNegativeRoll) {
  using M3 = std::array<std::array<float, 3>, 3>;
  const auto mul = [](const M3& a, const M3& b) {
    // The braces zero the result, which the loop then sums into.
    M3 r{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
      }
    }
    return r;
  };
  // The first three cases turn about one axis each, which pins down the signs. The two mixed ones
  // would fail if the rotations were multiplied in another order.
  const struct {
    float yaw, pitch, roll;
  } cases[] = {{0, 0, kPi / 2}, {0.3f, 0, 0}, {0, -0.7f, 0}, {1.1f, 0.4f, -0.9f}, {-2.5f, 1.2f, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
    const float cy = std::cos(c.yaw), sy = std::sin(c.yaw), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
    // Roll enters negated. A roll of pi/2 gives a cosine of 0 and a sine of -1, which turns the
    // right axis to (0, 0, 1) and up to (-1, 0, 0).
    const float cr = std::cos(-c.roll), sr = std::sin(-c.roll);
    const M3 rz = {{{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}}};
    const M3 rx = {{{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}}};
    const M3 ry = {{{cr, 0, sr}, {0, 1, 0}, {-sr, 0, cr}}};
    const M3 expected = mul(mul(rz, rx), ry);
    world::PlacedObject o;
    // The mesh is added before the angles are set, so each setter has to pass its change on to it.
    o.AddMeshes(1, nullptr);
    o.SetYaw(c.yaw);
    o.SetPitch(c.pitch);
    o.SetRoll(c.roll);
    o.SetPosition(Vec3(5, 6, 7));
    auto* mesh = static_cast<world::MovableMesh*>(o.GetMesh(0));
    // The movable mesh builds its matrix lazily, so it must be updated before the matrix is read.
    mesh->UpdateForView();
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(o.Matrix().Get(r, k), expected[r][k], 1e-5) << r << "," << k;
        EXPECT_NEAR(mesh->WorldMatrix().Get(r, k), expected[r][k], 1e-5) << r << "," << k;
      }
      // The position is (5, 6, 7), so row r of the fourth column holds 5 + r.
      EXPECT_FLOAT_EQ(o.Matrix().Get(r, 3), 5.0f + r);
      EXPECT_FLOAT_EQ(mesh->WorldMatrix().Get(r, 3), 5.0f + r);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(o.Matrix().Get(3, k), k == 3 ? 1.0f : 0.0f);
    // The object's axes are the matrix columns: right, forward, up.
    ExpectVec(o.Right()->position, expected[0][0], expected[1][0], expected[2][0]);
    // Columns rather than rows: swapping the two indices would give the inverse rotation.
    ExpectVec(o.Forward()->position, expected[0][1], expected[1][1], expected[2][1]);
    ExpectVec(o.Up()->position, expected[0][2], expected[1][2], expected[2][2]);
  }
}

// Yaw keeps the angle from 0 up to a full turn in these cases: 6 + 1 wraps to about 0.717, 0.5 - 1
// becomes about 5.783, and 1 + 1 stays 2.
TEST_F(PlacedObjectTest, YawWrapsOnceAndSetYawReducesWholeTurns) {
  const struct {
    float start, delta, expected;
  } wraps[] = {{6.0f, 1.0f, 7.0f - 6.2831855f}, {0.5f, -1.0f, 5.7831855f}, {1.0f, 1.0f, 2.0f}};
  for (const auto& w : wraps) {
    world::PlacedObject o;
    o.SetYaw(w.start);
    o.Yaw(w.delta);
    EXPECT_NEAR(o.YawAngle(), w.expected, 1e-4) << w.start << " + " << w.delta;
  }
  world::PlacedObject o;
  o.SetYaw(7.0f);
  EXPECT_NEAR(o.YawAngle(), 7.0f - 6.2831855f, 1e-5);
  EXPECT_NEAR(o.SinYaw(), std::sin(7.0f), 1e-6);
  // SetYaw drops whole turns towards zero and keeps the sign: -20 plus three turns is about -1.15,
  // not the positive equivalent that Yaw would give.
  o.SetYaw(-20.0f);
  EXPECT_NEAR(o.YawAngle(), -20.0f + 3 * 6.2831855f, 1e-4);
}

TEST_F(PlacedObjectTest, MovesReachPointsAndMeshes) {
  world::PlacedObject o;
  o.AddMeshes(1, nullptr);
  // Placed objects create movable meshes by default, which is what makes the cast below valid.
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(o.GetMesh(0), world::kMovableMeshClassId));
  auto* mesh = static_cast<world::MovableMesh*>(o.GetMesh(0));
  o.SetYaw(kPi / 2);
  o.Translate(Vec3(1, 2, 3));
  ExpectVec(o.PositionPoint()->position, 1, 2, 3);
  ExpectVec(o.Forward()->position, -1, 0, 0);  // directions are not moved
  ExpectVec(mesh->Position(), 1, 2, 3);
  EXPECT_NEAR(mesh->YawAngle(), kPi / 2, 1e-6);
  // SetPosition is absolute, so the earlier translation leaves no trace.
  o.SetPosition(Vec3(-4, 0, 0));
  Vec3 p;
  o.GetPosition(&p);
  ExpectVec(p, -4, 0, 0);
  Vec3 world;
  // The local point (0, 1, 0) turns to (-1, 0, 0) and then moves by -4 along x, ending at -5.
  o.TransformPoint(Vec3(0, 1, 0), &world);
  ExpectVec(world, -5, 0, 0);
}

TEST_F(PlacedObjectTest, ReplaceMeshMakesAMovableCopy) {
  world::PlacedObject o;
  o.AddMeshes(1, nullptr);
  world::Mesh* old = o.GetMesh(0);
  auto replacement = MakeMesh({SquareZ(0, 0, 2, 0)});
  // The returned pointer is the one to keep using, since the slot holds a movable copy rather than
  // the plain mesh passed in.
  world::Mesh* result = o.ReplaceMesh(old, replacement.release());
  ASSERT_EQ(o.GetMesh(0), result);
  EXPECT_TRUE(core::ClassRegistry::IsExactly(result, world::kMovableMeshClassId));
  // The mesh created by AddMeshes had no polygon set up, so the count of 1 comes from the
  // replacement.
  EXPECT_EQ(result->PolygonCount(), 1);
  world::Mesh stranger;
  auto unused = MakeMesh({SquareZ(0, 0, 1, 0)});
  EXPECT_EQ(o.ReplaceMesh(&stranger, unused.release()), &stranger);
  // A mesh of ours as its own replacement: its slot takes a movable copy.
  world::Mesh* copy = o.ReplaceMesh(result, result);
  ASSERT_EQ(o.GetMesh(0), copy);
  EXPECT_NE(copy, nullptr);
  EXPECT_EQ(copy->PolygonCount(), 1);
}

TEST_F(PlacedObjectTest, RoundTripKeepsThePlace) {
  world::PlacedObject o;
  o.SetName("door");
  o.AddMeshes(1, nullptr);
  // Three different angles, one of them negative, so that swapped fields or a lost sign would
  // show.
  o.SetYaw(1.0f);
  o.SetPitch(-0.25f);
  o.SetRoll(0.125f);
  o.SetPosition(Vec3(3, 4, 5));
  auto back = ReadOne<world::PlacedObject>(WriteBytes([&](core::Stream& s) { s.WriteObject(&o); }));
  ASSERT_TRUE(back);
  EXPECT_FLOAT_EQ(back->YawAngle(), 1.0f);
  EXPECT_FLOAT_EQ(back->PitchAngle(), -0.25f);
  EXPECT_FLOAT_EQ(back->RollAngle(), 0.125f);
  ExpectVec(back->PositionPoint()->position, 3, 4, 5);
  // The last row is left out because it does not depend on the place.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(back->Matrix().Get(r, c), o.Matrix().Get(r, c), 1e-5);
  }
  EXPECT_EQ(back->GetMeshCount(), 1);
}

// After the model-object part: pitch, roll, yaw, then the position.
TEST_F(PlacedObjectTest, AnglesAndPositionCloseTheRecordInOrder) {
  world::PlacedObject o;
  o.SetPitch(0.25f);
  o.SetRoll(0.5f);
  o.SetYaw(1.0f);
  o.SetPosition(Vec3(3, 4, 5));
  const Bytes written = WriteBytes([&](core::Stream& s) { s.WriteObject(&o); });
  Bytes tail;
  AppendFloat(tail, 0.25f);
  AppendFloat(tail, 0.5f);
  AppendFloat(tail, 1.0f);
  AppendVec(tail, 3, 4, 5);
  // The iterator arithmetic below needs at least as many written bytes as the 24 of the tail.
  ASSERT_GE(written.size(), tail.size());
  EXPECT_EQ(Bytes(written.end() - static_cast<long>(tail.size()), written.end()), tail);

  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, world::kPlacedObjectClassId);
  AppendInt(b, 0);
  // A current record must bring its own position point and three directions, as the loader refuses
  // one without them.
  AppendInt(b, 1);  // the position point
  AppendInt(b, 0);
  AppendInt(b, 3);  // the axes
  AppendInt(b, 0);
  AppendVec(b, 0, 0, 0);
  AppendVec(b, 0, 0, 0);
  // The local axes in the order of the directions: forward, up, right.
  const float locals[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  for (const auto& l : locals) {
    // The world halves are stored as zero. The check on Forward at the end passes only if loading
    // recomputes them from the angles.
    AppendVec(b, 0, 0, 0);
    AppendVec(b, l[0], l[1], l[2]);
  }
  AppendInt(b, 0);  // no player
  b.insert(b.end(), tail.begin(), tail.end());
  auto back = ReadOne<world::PlacedObject>(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->PitchAngle(), 0.25f);
  EXPECT_EQ(back->RollAngle(), 0.5f);
  EXPECT_EQ(back->YawAngle(), 1.0f);
  ExpectVec(back->Position(), 3, 4, 5);
  ExpectVec(back->PositionPoint()->position, 3, 4, 5);
  ExpectVec(back->Forward()->position, o.Forward()->position.x, o.Forward()->position.y, o.Forward()->position.z);
}

TEST_F(PlacedObjectTest, Version4StreamAddsThePositionPointAndAxes) {
  Bytes b = Header(4);
  AppendInt(b, 0);
  AppendInt(b, 12);
  // The name has 12 letters, already an even count, so no terminator follows.
  testutil::AppendText(b, "PlacedObject", 12);
  AppendInt(b, 0);  // no name
  AppendInt(b, 2);  // two stored points
  AppendInt(b, 0);
  AppendInt(b, 0);  // no stored directions
  AppendInt(b, 0);
  AppendVec(b, 1, 1, 1);
  AppendVec(b, 2, 2, 2);
  AppendInt(b, 0);  // no player
  auto o = ReadOne<world::PlacedObject>(b);
  ASSERT_TRUE(o);
  // The two stored points gain a position point, and the three axes are created from nothing.
  EXPECT_EQ(o->PointCount(), 3);
  EXPECT_EQ(o->DirectionCount(), 3);
  EXPECT_EQ(o->YawAngle(), 0.0f);
  ExpectVec(o->Forward()->position, 0, 1, 0);
  ExpectVec(o->Up()->position, 0, 0, 1);
  ExpectVec(o->Right()->position, 1, 0, 0);
  // The first stored point has moved to index 1, so the added position point stands in front of
  // it.
  ExpectVec(o->Point(1)->position, 1, 1, 1);
}

TEST_F(PlacedObjectTest, RecordWithoutItsAxesIsRefused) {
  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, world::kPlacedObjectClassId);
  AppendInt(b, 0);
  // Four counts and the player flag. The angles and the position follow in full, so the record is
  // refused for its missing records and not for being short.
  for (int i = 0; i < 5; ++i) AppendInt(b, 0);  // no points, no directions
  AppendFloat(b, 0);
  AppendFloat(b, 0);
  AppendFloat(b, 0);
  AppendVec(b, 0, 0, 0);
  EXPECT_FALSE(ReadOne<world::PlacedObject>(b));
  // The log message confirms the reason, which the failed read alone would not show.
  EXPECT_TRUE(Logged("lacks its position point"));
}

// A refused record must leave the axis pointers on records the object still
// holds (the model-object part frees the old ones), at the default place.
TEST_F(PlacedObjectTest, RefusedLoadLeavesAUsablePlace) {
  world::PlacedObject source;
  source.SetYaw(1.0f);
  source.SetPosition(Vec3(3, 4, 5));
  const Bytes whole = WriteBytes([&](core::Stream& s) { s.WriteObject(&source); });
  Bytes noAxes = Header(93);
  AppendInt(noAxes, 0);
  AppendInt(noAxes, world::kPlacedObjectClassId);
  AppendInt(noAxes, 0);
  for (int i = 0; i < 5; ++i) AppendInt(noAxes, 0);
  for (int i = 0; i < 6; ++i) AppendFloat(noAxes, 0);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The point records begin at byte 36, so a cut at 40 leaves 4 bytes of the first one. Dropping
  // 14 of the closing 24 bytes leaves pitch, roll and half of yaw. The third record is complete
  // but holds neither points nor directions.
  const Case cases[] = {
      {"cut in the point records", Bytes(whole.begin(), whole.begin() + 40)},
      {"cut in the angles", Bytes(whole.begin(), whole.end() - 14)},
      {"no position point or axes", noAxes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::PlacedObject o;
    // A position away from the origin makes it visible whether the failed load went back to the
    // default place.
    o.SetPosition(Vec3(9, 9, 9));
    auto s = ReadStream(c.bytes);
    int32_t number = 0, id = 0;
    // Load starts after the object number and the class id, so they are consumed here.
    ASSERT_TRUE(s->ReadInt(&number));
    ASSERT_TRUE(s->ReadInt(&id));
    EXPECT_FALSE(o.Load(*s));
    bool held = false;
    // Pointers are compared, not values: a stale pointer could still show plausible coordinates.
    for (int i = 0; i < o.PointCount(); ++i) held = held || o.Point(i) == o.PositionPoint();
    EXPECT_TRUE(held) << "the position point is one of the object's points";
    int axes = 0;
    for (int i = 0; i < o.DirectionCount(); ++i) {
      const core::Vertex* d = o.Direction(i);
      // Each match adds one, so a sum of 3 means that forward, up and right were each found among
      // the directions.
      axes += (d == o.Forward()) + (d == o.Up()) + (d == o.Right());
    }
    EXPECT_EQ(axes, 3) << "the axes are the object's directions";
    Vec3 p;
    o.GetPosition(&p);
    ExpectVec(p, 0, 0, 0);
    // The turn writes through the axis pointers and also shows that yaw was back at 0, since
    // forward ends at exactly -x.
    o.SetYaw(kPi / 2);
    ExpectVec(o.Forward()->position, -1, 0, 0);
  }
}

TEST_F(PlacedObjectTest, ZonesAndRemoval) {
  // Static so that the callback can count without a capture. The value outlives the test body,
  // hence the reset on the next line.
  static int moves = 0;
  moves = 0;
  world::WorldServices services;
  services.moveZoneMember = [](world::Zone*, world::PlacedObject*, world::Zone*) { ++moves; };
  world::SetWorldServices(services);
  // These pointers are compared and handed on but must not be dereferenced.
  auto* a = reinterpret_cast<world::Zone*>(0x1000);
  auto* b = reinterpret_cast<world::Zone*>(0x2000);
  world::PlacedObject o;
  o.SetZone(a);  // from no zone: only stored
  EXPECT_EQ(o.GetZone(), a);
  EXPECT_EQ(moves, 0);
  // Setting the zone the object is already in must not call the service.
  o.SetZone(a);
  EXPECT_EQ(moves, 0);
  // Going from one zone to another is what calls the service, once for the move.
  o.SetZone(b);
  EXPECT_EQ(moves, 1);
  // The object leaves the zone before it goes out of scope, so it is not destroyed while holding
  // one of these pointers.
  o.SetZone(nullptr);

  auto* removed = new world::PlacedObject();
  // Removal moves the object to another list but does not free it, so the caller still has to
  // delete it.
  removed->RemoveFromWorld();
  EXPECT_EQ(removed->List(), world::RemovedObjectList());
  delete removed;
}

}  // namespace
}  // namespace worldtest
