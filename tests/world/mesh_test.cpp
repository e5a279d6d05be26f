// Meshes and movable meshes: the golden bytes of a mesh record, round trips
// with and without area words, refusal of hostile records (wrong class, bad
// indices, counts, truncation), the geometry queries and the lazy rebuild of
// movable meshes.
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/class_registry.h"
#include "world/class_ids.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;
constexpr float kPi = 3.14159265f;

class MeshTest : public WorldTest {};

// Mesh "m": three vertices, one triangle of material 1, area word 5.
Bytes GoldenMesh() {
  // The record is spelled out by hand so that writer and reader are both held to fixed bytes, not
  // just to each other. It is 139 bytes long. The hostile cases below patch it by offset, so any
  // change to a field here moves their targets too.
  Bytes b = Header(93);
  AppendInt(b, 0);
  AppendInt(b, world::kMeshClassId);
  // The length counts the terminator, so "m" is stored as 2.
  AppendInt(b, 2);
  Append(b, {'m', 0});
  AppendInt(b, 3);
  AppendVec(b, 0, 0, 0);
  AppendVec(b, 0, 1, 0);
  AppendVec(b, 1, 1, 0);
  AppendInt(b, 1);
  AppendInt(b, 1);  // the polygon's object number
  AppendInt(b, world::kPolygonClassId);
  AppendInt(b, 3);
  // A corner takes 12 bytes: vertex index, u and v.
  for (int i = 0; i < 3; ++i) {
    AppendInt(b, i);
    AppendFloat(b, 0);
    AppendFloat(b, 0);
  }
  AppendVec(b, 0, 0, 1);
  AppendFloat(b, 0);
  // Five surface bytes: the material shifted left by one bit, then the four colour values in the
  // order SetColour takes them.
  Append(b, {1 << 1, 0, 0, 200, 9});
  // There is one area word per polygon, and it closes the record.
  AppendInt(b, 5);
  return b;
}

TEST_F(MeshTest, GoldenBytesOfAMesh) {
  auto mesh = MakeMesh({{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}});
  mesh->SetName("m");
  world::Polygon* p = mesh->GetPolygon(0);
  for (int i = 0; i < 3; ++i) p->SetUV(i, 0, 0);
  // Negative zero equals zero as a float but has its sign bit set, so the byte comparison would
  // fail without this call.
  p->SetPlane(Vec3(0, 0, 1), 0.0f);  // the computed constant is -0
  p->GetSurface().SetMaterial(1);
  p->GetSurface().SetColour(0, 0, 200, 9);
  const int32_t words[] = {5};
  mesh->SetAreaWords(words);
  EXPECT_EQ(WriteBytes([&](core::Stream& s) { s.WriteObject(mesh.get()); }), GoldenMesh());

  auto back = ReadOne<world::Mesh>(GoldenMesh());
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->Name(), "m");
  ASSERT_EQ(back->VertexCount(), 3);
  ASSERT_EQ(back->PolygonCount(), 1);
  EXPECT_EQ(back->GetVertex(2)->position.x, 1.0f);
  // Neither the owner pointer nor the index is a field of the record, so loading has to set them
  // up.
  EXPECT_EQ(back->GetPolygon(0)->Owner(), back.get());
  EXPECT_EQ(back->GetPolygon(0)->Index(), 0);
  ASSERT_TRUE(back->HasAreaWords());
  EXPECT_EQ(back->AreaWord(0), 5);
}

// The mesh mixes two squares with a triangle, so a reader that assumed one corner count for all
// polygons would lose its place.
TEST_F(MeshTest, RoundTripKeepsVerticesPolygonsAndAreaWords) {
  struct Case {
    const char* name;
    std::vector<int32_t> words;  // empty: none
    bool kept;
  };
  // The first word decides whether the words survive: {0, 4, 4} comes back with none, although
  // later words are not zero, while the zero inside {3, 0, 9} is kept.
  const Case cases[] = {{"with area words", {3, 0, 9}, true}, {"first word zero", {0, 4, 4}, false}, {"none", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(2, 0, 1, 1), {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}}});
    mesh->SetName("rt");
    // Only a pointer is passed, so the array must hold one word for each polygon, here three.
    if (!c.words.empty()) mesh->SetAreaWords(c.words.data());
    auto back = ReadOne<world::Mesh>(WriteBytes([&](core::Stream& s) { s.WriteObject(mesh.get()); }));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->VertexCount(), mesh->VertexCount());
    ASSERT_EQ(back->PolygonCount(), 3);
    for (int i = 0; i < mesh->VertexCount(); ++i) EXPECT_EQ(back->GetVertex(i)->position.z, mesh->GetVertex(i)->position.z);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(back->GetPolygon(i)->VertexCount(), mesh->GetPolygon(i)->VertexCount());
      // Exact comparison is right here, since the floats are stored as they are and not recomputed
      // from text.
      EXPECT_EQ(back->GetPolygon(i)->PlaneD(), mesh->GetPolygon(i)->PlaneD());
      EXPECT_EQ(back->GetPolygon(i)->UV(1).u, mesh->GetPolygon(i)->UV(1).u);
    }
    EXPECT_EQ(back->HasAreaWords(), c.kept);
    if (c.kept) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(back->AreaWord(i), c.words[i]);
    }
  }
}

// The three materials sit in one mesh, so a surface read with the wrong length would also spoil
// the polygons after it.
TEST_F(MeshTest, PolygonsOfEveryMaterialSaveAndLoadBack) {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(2, 0, 1, 1), SquareZ(4, 0, 1, 2)});
  mesh->SetName("materials");
  const int materials[] = {3, 21, 31};
  for (int i = 0; i < 3; ++i) mesh->GetPolygon(i)->GetSurface().SetMaterial(materials[i]);
  auto back = ReadOne<world::Mesh>(WriteBytes([&](core::Stream& s) { s.WriteObject(mesh.get()); }));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->PolygonCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back->GetPolygon(i)->GetSurface().Material(), materials[i]) << i;
}

TEST_F(MeshTest, HostileMeshRecordsAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    Bytes b = GoldenMesh();
    // Offset 22 holds the vertex count, low byte first. Setting its first and last bytes turns 3
    // into 0xFF0000FF, which is -16776961 as a signed integer.
    b[8 + 8 + 4 + 2] = 0xFF;  // vertex count -> huge negative
    b[8 + 8 + 4 + 2 + 3] = 0xFF;
    cases.push_back({"negative vertex count", b});
  }
  {
    Bytes b = GoldenMesh();
    // Polygon count field follows the three vertices.
    const size_t at = 8 + 8 + 4 + 2 + 4 + 36;
    // The field at offset 62 becomes the bytes 0, 0, 0x10, 0, which is 1048576.
    b[at] = 0;
    b[at + 1] = 0;
    b[at + 2] = 0x10;  // 1 << 20 polygons
    cases.push_back({"polygon count beyond the limit", b});
  }
  {
    Bytes b = GoldenMesh();
    const size_t at = 8 + 8 + 4 + 2 + 4 + 36 + 4 + 8 + 4 + 24;  // third vertex index
    // The corners begin at offset 78 and the third one at 102. Valid indices are 0 to 2, so 3 is
    // the first bad one.
    b[at] = 3;                                                // == vertex count
    cases.push_back({"vertex index equal to the count", b});
  }
  {
    Bytes b = GoldenMesh();
    const size_t at = 8 + 8 + 4 + 2 + 4 + 36 + 4 + 4;  // the polygon's class id
    // Offset 70 follows the polygon count and the polygon's object number.
    b[at] = world::kMeshClassId;
    cases.push_back({"a mesh where a polygon belongs", b});
  }
  const Bytes whole = GoldenMesh();
  // The last cut leaves 138 of the 139 bytes, so even an area word lacking its final byte must be
  // refused.
  for (size_t n = 8; n < whole.size(); ++n) {
    cases.push_back({"truncated", Bytes(whole.begin(), whole.begin() + static_cast<long>(n))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadOne<world::Mesh>(c.bytes));
  }
  // A bad record never leaves a half-filled mesh behind.
  auto s = ReadStream(cases[2].bytes);
  // Load is called directly on a local mesh because ReadOne gives back no object to look at after
  // a failure.
  world::Mesh mesh;
  int32_t number = 0, id = 0;
  // The object number and class id come before the part that Load reads, so they must be consumed
  // first.
  ASSERT_TRUE(s->ReadInt(&number));
  ASSERT_TRUE(s->ReadInt(&id));
  EXPECT_FALSE(mesh.Load(*s));
  EXPECT_EQ(mesh.VertexCount(), 0);
  EXPECT_EQ(mesh.PolygonCount(), 0);
}

TEST_F(MeshTest, EditingChecksIndices) {
  world::Mesh mesh;
  mesh.AllocVertices(4);
  mesh.AllocVertices(9);  // a second call changes nothing
  EXPECT_EQ(mesh.VertexCount(), 4);
  mesh.SetVertexPosition(0, Vec3(0, 0, 0));
  mesh.SetVertexPosition(1, Vec3(0, 1, 0));
  mesh.SetVertexPosition(2, Vec3(1, 1, 0));
  mesh.SetVertexPosition(3, Vec3(1, 0, 0));
  mesh.AllocPolygons(1);
  mesh.AllocPolygonVertices(0, 4);
  // The call is refused as a whole. Had corners 0, 1 and 2 been stored before the check on 4, they
  // would span a plane and ComputePlane would not return 0.
  mesh.SetQuad(0, 0, 1, 2, 4);  // index == count: nothing
  EXPECT_EQ(mesh.GetPolygon(0)->VertexIndex(3), 0);
  EXPECT_EQ(mesh.GetPolygon(0)->ComputePlane(), 0);
  mesh.SetQuad(0, 0, 1, 2, 3);
  EXPECT_EQ(mesh.GetPolygon(0)->VertexIndex(3), 3);
  // The normal is ready without a separate ComputePlane call. These corners run clockwise seen
  // from above, and that winding gives +z.
  EXPECT_NEAR(mesh.GetPolygon(0)->Normal().z, 1.0f, 1e-6);
  mesh.SetQuad(1, 0, 1, 2, 3);  // no such polygon: nothing
  // A mesh without area words passes the flag test whatever the mask is.
  EXPECT_EQ(mesh.TestPolygonFlag(0), 1);  // no area words
  // The size comes to 296 bytes, of which the four vertices take 36 each.
  EXPECT_EQ(mesh.GetByteSize(), 52 + 36 * 4 + 4 + 48 + 48);
}

// The flag is the polygon's word combined with the mask: 0x2 & 0x4 is 0, and 0x5 & 0x4 is not. The
// second check therefore asks for non-zero rather than 1, and an index past the end gives 0.
TEST_F(MeshTest, AreaWordsAgainstTheCurrentMask) {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 1)});
  const int32_t words[] = {0x2, 0x5};
  mesh->SetAreaWords(words);
  world::SetCurrentAreaMask(0x4);
  EXPECT_EQ(mesh->TestPolygonFlag(0), 0);
  EXPECT_NE(mesh->TestPolygonFlag(1), 0);
  EXPECT_EQ(mesh->TestPolygonFlag(7), 0);
  // The mask is global state, so it is put back for the tests that follow.
  world::SetCurrentAreaMask(0);
}

TEST_F(MeshTest, BoundsPivotAndMoveTo) {
  world::Mesh empty;
  Vec3 c(9, 9, 9), lo, hi;
  // An empty mesh reports 0 and leaves the outputs alone, so callers have to check the result
  // before using them.
  EXPECT_EQ(empty.GetBounds(&c, &lo, &hi), 0);
  EXPECT_EQ(c.x, 9.0f);
  float h = -1;
  EXPECT_EQ(empty.GetHeight(&h), 0);

  world::Mesh mesh;
  mesh.AllocVertices(2);
  mesh.SetVertexPosition(0, Vec3(0, 0, 0));
  mesh.SetVertexPosition(1, Vec3(2, 4, 6));
  // The centre is the midpoint of the extremes: (0, 0, 0) and (2, 4, 6) give (1, 2, 3).
  ASSERT_EQ(mesh.GetBounds(&c, &lo, &hi), 1);
  EXPECT_EQ(c.x, 1.0f);
  EXPECT_EQ(c.y, 2.0f);
  EXPECT_EQ(c.z, 3.0f);
  float w = 0;
  // Height is the extent along z, 6, and the width here equals the extent along x, 2.
  ASSERT_EQ(mesh.GetHeight(&h), 1);
  ASSERT_EQ(mesh.GetWidth(&w), 1);
  EXPECT_EQ(h, 6.0f);
  EXPECT_EQ(w, 2.0f);

  mesh.SetVertexPosition(1, Vec3(2, 0, 0));
  // The pivot of the vertices at x = 0 and x = 2 is x = 1. Moving it to 10 shifts both by 9, to 9
  // and 11.
  mesh.MoveTo(Vec3(10, 0, 0));
  EXPECT_EQ(mesh.GetVertex(0)->position.x, 9.0f);
  EXPECT_EQ(mesh.GetVertex(1)->position.x, 11.0f);
}

// ---------------------------------------------------------------- movable

std::unique_ptr<world::MovableMesh> MovableSquare() {
  auto plain = MakeMesh({SquareZ(0, 0, 1, 0)});
  // The plain mesh is destroyed on return, so the movable one must hold geometry of its own.
  return std::make_unique<world::MovableMesh>(*plain);
}

TEST_F(MeshTest, TranslationRebuildsPlanesButNotNormals) {
  auto m = MovableSquare();
  // A first update clears the flags left by construction, so those checked below come from
  // Translate alone.
  m->UpdateForView();
  EXPECT_FALSE(m->MatrixDirty());
  // A normal changed behind the mesh's back shows whether normals are rebuilt.
  world::Polygon* p = m->GetPolygon(0);
  // The true normal is +z. If the update recomputed it, this +y would disappear.
  p->SetPlane(Vec3(0, 1, 0), p->PlaneD());
  m->Translate(Vec3(0, 0, 2));
  EXPECT_TRUE(m->PlanesDirty());
  EXPECT_FALSE(m->NormalsDirty());
  m->UpdateForView();
  EXPECT_EQ(p->Normal().y, 1.0f);
  EXPECT_FLOAT_EQ(m->GetVertex(0)->position.z, 2.0f);
  // The constant is minus the normal dotted with a vertex. Vertex 0 is at (0, 0, 2), so the stale
  // +y normal gives 0 where the true normal would give -2.
  EXPECT_FLOAT_EQ(p->PlaneD(), -m->GetVertex(0)->position.y);  // with the stale normal (0,1,0)

  // Setting yaw marks the normals dirty even though the angle is still 0, so no comparison with
  // the old value may skip the rebuild.
  m->SetYaw(0.0f);
  EXPECT_TRUE(m->NormalsDirty());
  m->UpdateForView();
  EXPECT_NEAR(p->Normal().z, 1.0f, 1e-6);
  EXPECT_NEAR(p->PlaneD(), -2.0f, 1e-6);
}

// The turn applies to local vertices before the position is added, whatever the order of the
// setters. Local (0, 1, 0) turns to (-1, 0, 0) and then moves by 5 to x = 4.
TEST_F(MeshTest, TurnsMoveWorldVerticesAroundTheLocalOrigin) {
  auto m = MovableSquare();
  m->SetYaw(kPi / 2);
  m->SetPosition(Vec3(5, 0, 0));
  const core::Vertex* v = m->UpdateForView();
  // Local (0, 1, 0) turns toward -x.
  EXPECT_NEAR(v[1].position.x, 4.0f, 1e-5);
  EXPECT_NEAR(v[1].position.y, 0.0f, 1e-5);
  Vec3 local;
  // The way back undoes the position first and then the turn: vertex 2 is at (4, 1, 0) in the
  // world and returns to (1, 1, 0).
  m->WorldToLocal(v[2].position, &local);
  EXPECT_NEAR(local.x, 1.0f, 1e-5);
  EXPECT_NEAR(local.y, 1.0f, 1e-5);
  Vec3 world;
  m->LocalToWorld(Vec3(1, 0, 0), &world);
  EXPECT_NEAR(world.y, 1.0f, 1e-5);
}

TEST_F(MeshTest, AngleOperations) {
  world::MovableMesh m;
  // The arguments are the cosine and sine of the added angle, so (0, 1) is a quarter turn.
  m.RotateYawBy(0.0f, 1.0f);
  EXPECT_NEAR(m.YawAngle(), kPi / 2, 1e-6);
  EXPECT_FLOAT_EQ(m.SinYaw(), 1.0f);
  EXPECT_FLOAT_EQ(m.CosYaw(), 0.0f);

  // A vertical direction has no heading, so yaw falls back to 0 instead of keeping the quarter
  // turn set above.
  m.LookAlong(Vec3(0, 0, 1));
  EXPECT_EQ(m.YawAngle(), 0.0f);
  EXPECT_FLOAT_EQ(m.PitchAngle(), 1.570796f);
  // The length of 3 makes no difference, so the direction need not be normalised.
  m.LookAlong(Vec3(0, 0, -3));
  EXPECT_FLOAT_EQ(m.PitchAngle(), -1.570796f);
  EXPECT_FLOAT_EQ(m.SinPitch(), -1.0f);

  // SetPitch replaces the angle and Pitch adds to it, and the cached sine has to follow both.
  m.SetPitch(0.2f);
  m.Pitch(0.3f);
  EXPECT_FLOAT_EQ(m.PitchAngle(), 0.5f);
  EXPECT_NEAR(m.SinPitch(), std::sin(0.5f), 1e-6);
}

// Rounding can leave a component of a unit vector just above 1, where an inverse sine or cosine
// yields NaN. The cases cover such values on different axes, with and without an up vector.
TEST_F(MeshTest, SetOrientationNeverGivesNaN) {
  struct Case {
    Vec3 forward;
    bool withUp;
  };
  const Case cases[] = {{{0, 0, 1.0000002f}, false}, {{0, 0, -1.0000002f}, false}, {{0, 0, 1.0000002f}, true},
                        {{0.3f, 0.9539392f, 0.0f}, false},  {{1.0000001f, 0, 0}, true}};
  for (const Case& c : cases) {
    world::MovableMesh m;
    const Vec3 up(0, 0, 1.0000001f);
    m.SetOrientation(c.forward, c.withUp ? &up : nullptr);
    EXPECT_FALSE(std::isnan(m.PitchAngle()));
    EXPECT_FALSE(std::isnan(m.YawAngle()));
    EXPECT_FALSE(std::isnan(m.RollAngle()));
    EXPECT_FALSE(std::isnan(m.CosYaw()));
  }
  world::MovableMesh m;
  // Forward is +y at yaw 0, so a positive quarter turn faces -x.
  m.SetOrientation(Vec3(-1, 0, 0), nullptr);
  EXPECT_NEAR(m.YawAngle(), kPi / 2, 1e-5);  // facing -x
}

TEST_F(MeshTest, MovableMeshRoundTripAndOldVersions) {
  auto m = MovableSquare();
  m->SetName("door");
  m->SetYaw(0.5f);
  m->SetPosition(Vec3(1, 2, 3));
  // The update brings the world vertices in line with the new place, as they are compared with the
  // reloaded ones below.
  m->UpdateForView();
  auto back = ReadOne<world::MovableMesh>(WriteBytes([&](core::Stream& s) { s.WriteObject(m.get()); }));
  ASSERT_TRUE(back);
  EXPECT_FLOAT_EQ(back->YawAngle(), 0.5f);
  EXPECT_FLOAT_EQ(back->Position().z, 3.0f);
  // Loading leaves the matrix dirty, so the world vertices are settled by the first UpdateForView.
  EXPECT_TRUE(back->MatrixDirty());
  const core::Vertex* v = back->UpdateForView();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i].position.x, m->GetVertex(i)->position.x, 1e-5);

  // Version 4: no angles, position or normals stored.
  Bytes b = Header(4);
  AppendInt(b, 0);
  // The class name has 11 letters, and its terminator makes 12.
  AppendInt(b, 12);
  testutil::AppendText(b, "MovableMesh", 11);
  Append(b, {0});
  AppendInt(b, 0);  // no name
  // One vertex, stored twice: here as a world position, and after the polygon count as a local
  // one.
  AppendInt(b, 1);
  AppendVec(b, 7, 0, 0);
  AppendInt(b, 0);  // no polygons
  AppendVec(b, 7, 0, 0);
  // The indices 0, 5, 10 and 15 are the diagonal, so this is the identity matrix.
  for (int i = 0; i < 16; ++i) AppendFloat(b, i % 5 == 0 ? 1.0f : 0.0f);
  auto old = ReadOne<world::MovableMesh>(b);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->YawAngle(), 0.0f);
  EXPECT_EQ(old->Position().x, 0.0f);
  // With angles and position at their defaults, world and local positions coincide.
  EXPECT_FLOAT_EQ(old->UpdateForView()[0].position.x, 7.0f);
}

// Class names as streams before version 60 store them: the length padded to
// an even count, then the text with its terminator when that makes it even.
void AppendClassName(Bytes& b, const std::string& name) {
  // Rounds up to an even number: "Polygon" goes from 7 to 8 and gains a terminator, while "Mesh"
  // stays at 4 and is stored without one.
  const size_t padded = (name.size() + 1) / 2 * 2;
  AppendInt(b, static_cast<int32_t>(padded));
  testutil::AppendText(b, name.c_str(), name.size());
  if (padded > name.size()) Append(b, {0});
}

// A framed triangle (0,0,0), (0,1,0), (1,1,0), whose computed normal is +z,
// stored with the normal `stored`, in the pre-65 surface form.
void AppendOldTriangle(Bytes& b, int32_t number, const Vec3& stored) {
  AppendInt(b, number);
  AppendClassName(b, "Polygon");
  AppendInt(b, 3);
  for (int i = 0; i < 3; ++i) {
    AppendInt(b, i);
    AppendFloat(b, 0);
    AppendFloat(b, 0);
  }
  // The stored normal may disagree with the corners on purpose, so that a caller can tell whether
  // a loader kept it or recomputed it.
  AppendVec(b, stored.x, stored.y, stored.z);
  AppendFloat(b, 0);
  for (int i = 0; i < 5; ++i) AppendInt(b, 0);  // untextured, material 0, colour 0
}

void AppendTriangleVertices(Bytes& b) {
  AppendInt(b, 3);
  AppendVec(b, 0, 0, 0);
  AppendVec(b, 0, 1, 0);
  AppendVec(b, 1, 1, 0);
}

TEST_F(MeshTest, Version46MeshHasNoAreaWords) {
  Bytes b = Header(46);
  AppendInt(b, 0);
  AppendClassName(b, "Mesh");
  AppendInt(b, 0);  // no name
  AppendTriangleVertices(b);
  AppendInt(b, 1);
  AppendOldTriangle(b, 1, Vec3(0, 0, 1));
  // A reader that expected an area word at this version would swallow this number, and the read at
  // the end would fail.
  AppendInt(b, 12345);  // what follows the record
  auto s = ReadStream(b);
  world::Mesh* raw = nullptr;
  // ReadObjectAs is used on an open stream, so that reading can go on after the object. The raw
  // pointer it fills belongs to the caller.
  ASSERT_TRUE(s->ReadObjectAs<world::Mesh>(&raw));
  std::unique_ptr<world::Mesh> mesh(raw);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->PolygonCount(), 1);
  EXPECT_FALSE(mesh->HasAreaWords());
  int32_t after = 0;
  ASSERT_TRUE(s->ReadInt(&after));
  EXPECT_EQ(after, 12345);
}

// Where a movable mesh's local normals come from: before version 5 the
// polygons' stored normals; up to 16 the recomputed planes; later the stored
// local normals.
TEST_F(MeshTest, MovableMeshLocalNormalsAcrossVersions) {
  // Together with the recomputed plane's +z, each possible source gives a different axis, so the
  // loaded normal reveals where it came from.
  const Vec3 polygonNormal(0, 1, 0), localNormal(1, 0, 0);
  struct Case {
    int version;
    Vec3 expected;
  };
  // The versions sit on both sides of each change: 4 and 5, 16 and 17.
  const Case cases[] = {{4, polygonNormal}, {5, Vec3(0, 0, 1)}, {16, Vec3(0, 0, 1)}, {17, localNormal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes b = Header(c.version);
    AppendInt(b, 0);
    AppendClassName(b, "MovableMesh");
    AppendInt(b, 0);  // no name
    AppendTriangleVertices(b);
    AppendInt(b, 1);
    AppendOldTriangle(b, 1, polygonNormal);
    // These local vertices lie on one line and span no plane, so the +z expected for versions 5
    // and 16 has to come from the world triangle.
    for (int i = 0; i < 3; ++i) AppendVec(b, 0, static_cast<float>(i), 0);  // local vertices
    for (int i = 0; i < 16; ++i) AppendFloat(b, i % 5 == 0 ? 1.0f : 0.0f);
    // Versions 5 to 16 store local normals too. The loader must read past them even though it does
    // not keep their values, or the number after the record would be misread.
    if (c.version >= 5) {
      AppendFloat(b, 0);  // yaw, pitch, roll
      AppendFloat(b, 0);
      AppendFloat(b, 0);
      AppendVec(b, 0, 0, 2);  // position
      AppendVec(b, localNormal.x, localNormal.y, localNormal.z);
    }
    AppendInt(b, 12345);
    auto s = ReadStream(b);
    world::MovableMesh* raw = nullptr;
    ASSERT_TRUE(s->ReadObjectAs<world::MovableMesh>(&raw));
    std::unique_ptr<world::MovableMesh> mesh(raw);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Position().z, c.version >= 5 ? 2.0f : 0.0f);
    // The normals are read before any UpdateForView, so they are what loading itself produced.
    const Vec3& local = mesh->LocalNormals()[0];
    EXPECT_NEAR(local.x, c.expected.x, 1e-6);
    EXPECT_NEAR(local.y, c.expected.y, 1e-6);
    EXPECT_NEAR(local.z, c.expected.z, 1e-6);
    int32_t after = 0;
    ASSERT_TRUE(s->ReadInt(&after));
    EXPECT_EQ(after, 12345);
  }
}

}  // namespace
}  // namespace worldtest

namespace worldtest {
namespace {

class MovableMeshRecenterTest : public WorldTest {};

// The square runs from (4, 6) to (6, 8) at z = 1, so its pivot is (5, 7, 1). Subtracting that from
// the first corner gives (-1, -1, 0).
TEST_F(MovableMeshRecenterTest, RecenterPutsThePivotAtTheLocalOrigin) {
  auto plain = MakeMesh({SquareZ(4, 6, 2, 1)});
  world::MovableMesh m(*plain);
  m.Recenter();
  EXPECT_TRUE(m.MatrixDirty());
  const core::Vec3* local = m.LocalVertices();
  EXPECT_FLOAT_EQ(local[0].x, -1.0f);
  EXPECT_FLOAT_EQ(local[0].y, -1.0f);
  EXPECT_FLOAT_EQ(local[0].z, 0.0f);
  // Placing the mesh at its old pivot restores the original geometry: corner 2 is locally at x = 1
  // and returns to 6.
  m.SetPosition(core::Vec3(5, 7, 1));
  EXPECT_FLOAT_EQ(m.UpdateForView()[2].position.x, 6.0f);
}

}  // namespace
}  // namespace worldtest
