// Push-surface polygons: golden bytes of the stored form, round trip, and
// refusal of a push that is not finite.
#include "world/push_polygon.h"

#include <gtest/gtest.h>

#include <cmath>

#include "world/class_ids.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;

// Builds the expected record by hand, checks it against what the stream writes and reads, then
// gives the reader the same layout with a bad number or a missing tail.
class PushPolygonTest : public WorldTest {};

// Only the push's x and the height vary. The push's z is fixed at -1.5, so an object compared with
// these bytes must be given that z.
Bytes GoldenPushPolygon(float vx, float height) {
  Bytes b = Header(93);
  AppendInt(b, 0);    // object number
  AppendInt(b, 186);  // PushPolygon
  AppendInt(b, 0);    // no vertices
  AppendVec(b, 0, 0, 1);
  AppendFloat(b, 0.0f);
  Append(b, {0, 0, 0, 0, 0});
  AppendVec(b, vx, 0.0f, -1.5f);
  AppendFloat(b, height);
  return b;
}

TEST_F(PushPolygonTest, GoldenBytesAndRoundTrip) {
  world::PushPolygon p;
  p.SetPlane(Vec3(0, 0, 1), 0.0f);
  p.GetSurface().SetColour(0, 0, 0, 0);
  p.SetPush(Vec3(4.0f, 0.0f, -1.5f), 2.5f);
  EXPECT_EQ(WriteBytes([&](core::Stream& s) { s.WriteObject(&p); }), GoldenPushPolygon(4.0f, 2.5f));
  auto back = ReadOne<world::PushPolygon>(GoldenPushPolygon(4.0f, 2.5f));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ClassId(), world::kPushPolygonClassId);
  // 4, -1.5 and 2.5 are exact in binary floating point, so plain equality will do.
  EXPECT_EQ(back->PushVelocity().x, 4.0f);
  EXPECT_EQ(back->PushVelocity().z, -1.5f);
  EXPECT_EQ(back->Height(), 2.5f);
}

TEST_F(PushPolygonTest, RefusesAPushThatIsNotFiniteOrCut) {
  EXPECT_FALSE(ReadOne<world::PushPolygon>(GoldenPushPolygon(NAN, 1.0f)));
  EXPECT_TRUE(Logged("push polygon refused"));
  EXPECT_FALSE(ReadOne<world::PushPolygon>(GoldenPushPolygon(1.0f, INFINITY)));
  // The height is the last four bytes, so dropping two cuts it in half and leaves the fields
  // before it whole.
  Bytes cut = GoldenPushPolygon(1.0f, 1.0f);
  cut.resize(cut.size() - 2);
  EXPECT_FALSE(ReadOne<world::PushPolygon>(cut));
}

}  // namespace
}  // namespace worldtest
