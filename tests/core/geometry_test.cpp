// Vec3, Matrix4, Vertex and the plane and line helpers, against hand-worked
// cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/matrix4.h"
#include "core/stream.h"
#include "core/plane.h"
#include "core/vec3.h"
#include "core/vertex.h"
#include "memory_fs_fixture.h"

namespace {

using core::Vec3;

// The matrix against the real archive stream, over the in-memory files.
class GeometryStreamTest : public testutil::MemoryFsTest {};

// The tolerance is absolute, 1e-5 on each component, so a result of 1e-7 passes as 0. Checks on
// tiny values need a tighter comparison of their own.
void ExpectVec(const Vec3& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

TEST(Vec3Test, NormalizeCases) {
  struct Case {
    Vec3 in;
    float len;
    Vec3 out;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0.0f, {0, 0, 0}},
      {{3, 0, 4}, 5.0f, {0.6f, 0, 0.8f}},
      {{0, -2, 0}, 2.0f, {0, -1, 0}},
      {{1e-7f, 0, 0}, 1e-7f, {1e-7f, 0, 0}},  // below the threshold: left alone
  };
  for (const Case& c : cases) {
    Vec3 v = c.in;
    // The length is held to 1e-9 because the shared tolerance would accept 0 for the 1e-7 case.
    EXPECT_NEAR(v.Normalize(), c.len, 1e-9f);
    ExpectVec(v, c.out.x, c.out.y, c.out.z, "Normalize");
    // The value 9 is not a result of any case, so it shows whether NormalizeTo wrote to its
    // output. For a short vector Normalize keeps the input, while NormalizeTo writes nothing, so
    // its caller must fill the output beforehand or test the returned length.
    Vec3 out(9, 9, 9);
    EXPECT_NEAR(c.in.NormalizeTo(&out), c.len, 1e-9f);
    if (c.len > core::kNormalizeThreshold) {
      ExpectVec(out, c.out.x, c.out.y, c.out.z, "NormalizeTo");
    } else {
      ExpectVec(out, 9, 9, 9, "NormalizeTo leaves out alone");
    }
  }
}

TEST(Vec3Test, DotCrossLengthAndInPlaceOps) {
  const Vec3 a(1, 2, 3), b(4, -5, 6);
  EXPECT_FLOAT_EQ(a.Dot(b), 4 - 10 + 18);
  Vec3 c;
  a.Cross(b, &c);
  // The products work out to (27, 6, -13).
  ExpectVec(c, 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4, "cross");
  Vec3 self = a;
  // Each component must be computed before any is stored. Were x written first, y would come out
  // as 3 * 4 - 27 * 6 = -150 instead of 6.
  self.Cross(b, &self);  // output may alias the input
  ExpectVec(self, c.x, c.y, c.z, "aliased cross");
  EXPECT_FLOAT_EQ(Vec3(3, 0, 4).Length(), 5.0f);

  Vec3 v;
  v.SetComponents(1, 1, 1);
  // Adds half of b to (1, 1, 1), which gives (1 + 2, 1 - 2.5, 1 + 3).
  v.AddScaled(b, 0.5f);
  ExpectVec(v, 3, -1.5f, 4, "AddScaled");
  v.SetDifference(a, b);
  ExpectVec(v, -3, 7, -3, "SetDifference");
  v.SetSum(a, b);
  ExpectVec(v, 5, -3, 9, "SetSum");
  // The chained call works on v only because Assign returns v itself. With a returned copy, v
  // would stay at (1, 2, 3).
  v.Assign(a).AddScaled(a, 1);
  ExpectVec(v, 2, 4, 6, "Assign returns the vector");
  v.CopyVector3(b);
  ExpectVec(v, 4, -5, 6, "CopyVector3");
}

TEST(Vec3Test, RotateTurnsTowardSecondVector) {
  const Vec3 x(1, 0, 0), y(0, 1, 0);
  Vec3 out;
  // The last argument picks the unit of the angle: 1 for radians, 0 for degrees. The same quarter
  // turn is checked in both.
  x.Rotate(y, 3.14159265f / 2, &out, 1);
  ExpectVec(out, 0, 1, 0, "quarter turn in radians");
  x.Rotate(y, 90.0f, &out, 0);
  ExpectVec(out, 0, 1, 0, "quarter turn in degrees");
  x.Rotate(y, 0.0f, &out, 1);
  ExpectVec(out, 1, 0, 0, "no turn");
}

TEST(Matrix4Test, TransformsUseFourthColumnForTranslation) {
  core::Matrix4 m;
  m.SetIdentity();
  m.Set(0, 3, 1);
  m.Set(1, 3, 2);
  m.Set(2, 3, 3);
  // Set takes row, column, value, so the translation in column 3 lands in elements 3, 7 and 11.
  EXPECT_EQ(m.m[3], 1.0f);  // element 4r + c
  EXPECT_EQ(m.m[7], 2.0f);
  Vec3 out;
  m.TransformPoint(0, 0, 0, &out);
  ExpectVec(out, 1, 2, 3, "point");
  m.TransformDirection(1, 0, 0, &out);
  ExpectVec(out, 1, 0, 0, "direction ignores translation");

  // A quarter turn about z (x goes to y) with the translation: row 3 is never read.
  core::Matrix4 r;
  r.SetIdentity();
  r.Set(0, 0, 0);
  r.Set(0, 1, -1);
  r.Set(1, 0, 1);
  r.Set(1, 1, 0);
  r.Set(0, 3, 10);
  // Row 3 gets a value that would spoil the result if it were used. The point (1, 0, 5) gives x =
  // -1 * 0 + 10 = 10, y = 1 * 1 = 1 and z = 5, with no division by a fourth component.
  r.Set(3, 0, 99);
  r.TransformPointVec(Vec3(1, 0, 5), &out);
  ExpectVec(out, 10, 1, 5, "rotated point");
  // The y axis turns to -x, and the 10 in column 3 is left out.
  r.TransformDirectionVec(Vec3(0, 1, 0), &out);
  ExpectVec(out, -1, 0, 0, "rotated direction");
}

TEST_F(GeometryStreamTest, MatrixWritesAndReadsSixteenFloatsInElementOrder) {
  core::Matrix4 m;
  // The elements run from -3 to 19.5 in steps of 1.5. They all differ, so a swapped pair shows,
  // and floats hold them exactly, so the checks below can use equality.
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i) * 1.5f - 3;
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("m.bin"));
    EXPECT_EQ(m.Write(out), 1);
    ASSERT_TRUE(out.CloseWrite());
  }
  const testutil::Bytes bytes = FileBytes("m.bin");
  // An 8-byte header comes before 16 floats of 4 bytes, which puts element 1 at offset 8 + 4 = 12.
  ASSERT_EQ(bytes.size(), 8u + 64u);
  // Element 1 (row 0, column 1) is -1.5: the second little-endian float.
  EXPECT_EQ(testutil::Bytes(bytes.begin() + 12, bytes.begin() + 16), (testutil::Bytes{0x00, 0x00, 0xC0, 0xBF}));
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("m.bin"));
  core::Matrix4 back{};
  EXPECT_EQ(back.Read(in), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back.m[i], m.m[i]) << i;
  EXPECT_FALSE(in.Failed());
  // Being at the end shows that Read consumed all 64 bytes of the matrix and no fewer.
  EXPECT_TRUE(in.AtEnd());
}

TEST_F(GeometryStreamTest, MatrixReadReturnsOneWhenTheDataEndsEarly) {
  // Four floats, then the end: those elements are read, the rest keep their
  // values, and the answer is still 1.
  testutil::Bytes b = testutil::Header(93);
  for (int i = 0; i < 4; ++i) testutil::AppendInt(b, 0x3F800000);  // 1.0f
  fs.PutFile("short.bin", b);
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("short.bin"));
  core::Matrix4 m;
  // The fill of 7 makes untouched elements visible after the short read.
  for (float& e : m.m) e = 7.0f;
  // Neither this result nor Failed() tells a short read from a full one when the data stops
  // between elements, so a caller cannot rely on them to know that the matrix is complete.
  EXPECT_EQ(m.Read(in), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i < 4 ? 1.0f : 7.0f) << i;
  EXPECT_FALSE(in.Failed());  // the data ended between two floats
}

TEST(VertexTest, StampStartsUnsetAndAssignCopiesAllWords) {
  core::Vertex* v = new core::Vertex;
  EXPECT_EQ(v->stamp, -1);
  core::Vertex w;
  w.position = Vec3(1, 2, 3);
  w.stamp = 7;
  w.second = Vec3(4, 5, 6);
  w.aux[0] = 8;
  w.aux[1] = 9;
  v->Assign(w);
  // The comparison is over raw bytes. Each word of w was given its own nonzero value above, so a
  // word that Assign skips makes it fail.
  EXPECT_EQ(std::memcmp(v, &w, sizeof w), 0);
  delete v;
}

TEST(PlaneTest, PlaneAndLineHelpers) {
  float d = 0;
  // The constant is minus the dot product of normal and point, -(1 * 5) = -5. The next check
  // passes it on: 8 - 5 = 3.
  EXPECT_EQ(core::PlaneConstant(Vec3(0, 0, 1), Vec3(7, 8, 5), &d), 1);
  EXPECT_FLOAT_EQ(d, -5);
  EXPECT_FLOAT_EQ(core::PlaneDistance(Vec3(0, 0, 1), Vec3(1, 1, 8), d), 3);
  float c = 0;
  // The same rule in two dimensions: -(1 * 3 + 2 * 4) = -11. LineValue2D then gives 3 + 4 - 11 =
  // -4, and the z of 100 plays no part.
  EXPECT_EQ(core::LineConstant2D(1, 2, 3, 4, &c), 1);
  EXPECT_FLOAT_EQ(c, -11);
  EXPECT_FLOAT_EQ(core::LineValue2D(Vec3(1, 1, 100), 3, 4, c), -4);
}

TEST(PlaneTest, IntersectLinePlaneCases) {
  struct Case {
    const char* name;
    Vec3 dir;
    int result;
    Vec3 out;
  };
  const Vec3 n(0, 0, 1), p(0, 0, 0);
  const Case cases[] = {
      {"straight up", {0, 0, 2}, 1, {0, 0, 5}},
      {"slanted", {1, 0, 1}, 1, {5, 0, 5}},
      {"parallel", {1, 0, 0}, 0, {-7, -7, -7}},
      {"nearly parallel", {1, 0, 1e-7f}, 0, {-7, -7, -7}},
      {"nearly parallel from below", {1, 0, -1e-7f}, 0, {-7, -7, -7}},
      // The bounds themselves are outside the open interval: the line meets.
      {"at the bound", {0, 0, core::kParallelBound}, 1, {0, 0, 5}},
      {"at the negative bound", {0, 0, -core::kParallelBound}, 1, {0, 0, 5}},
      {"pointing away still meets the line", {0, 0, -1}, 1, {0, 0, 5}},
  };
  for (const Case& k : cases) {
    // A line that does not meet the plane must leave the output alone, so the parallel cases
    // expect these -7 values back.
    Vec3 out(-7, -7, -7);
    // Normal (0, 0, 1) with constant -5 is the plane z = 5. The direction need not have unit
    // length: (0, 0, 2) from the origin is scaled by 5 / 2. For (0, 0, -1) the factor is -5, which
    // still gives a hit because this is a line and not a ray.
    EXPECT_EQ(core::IntersectLinePlane(n, -5, p, k.dir, &out), k.result) << k.name;
    ExpectVec(out, k.out.x, k.out.y, k.out.z, k.name);
  }
}

TEST(PlaneTest, SegmentCrossLine2DInterpolatesZ) {
  Vec3 out;
  // The segment runs from x = 0 to x = 2 and crosses x = 1 halfway, so z is half of 4.
  EXPECT_EQ(core::SegmentCrossLine2D(1, 0, 1, 0, Vec3(0, 0, 0), Vec3(2, 0, 4), &out), 1);
  ExpectVec(out, 1, 0, 2, "x = 1");
  // The crossing lies a quarter of the way from y = 0 to y = 4, so x = 3 - 2 / 4 = 2.5 and z = 8 /
  // 4 = 2.
  EXPECT_EQ(core::SegmentCrossLine2D(0, 1, 0, 1, Vec3(3, 0, 0), Vec3(1, 4, 8), &out), 1);
  ExpectVec(out, 2.5f, 1, 2, "y = 1");
}

TEST(PlaneTest, ReflectProjectAndRemoveNormal) {
  const Vec3 up(0, 0, 1);
  Vec3 out;
  // The part along the normal is -3. Taking it away twice turns z from -3 to 3 and keeps x and y.
  core::ReflectVector(up, Vec3(1, 2, -3), &out);
  ExpectVec(out, 1, 2, 3, "falling direction bounces up");
  core::ProjectOntoAxis(Vec3(1, 2, -3), up, &out);
  ExpectVec(out, 0, 0, -3, "projection");
  // Subtracts the projection found above. The returned pointer is the output argument, so nothing
  // new is allocated for the caller to free.
  Vec3* r = core::RemoveNormalComponent(Vec3(1, 2, -3), up, &out);
  EXPECT_EQ(r, &out);
  ExpectVec(out, 1, 2, 0, "normal part removed");
}

}  // namespace
