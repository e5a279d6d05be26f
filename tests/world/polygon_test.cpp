// Polygons: plane computation and classification tables, surfaces and the
// material tables, the golden bytes of a polygon record, old surface layouts,
// the flagged, named and trigger polygons, and refusal of hostile records.
#include "world/polygon.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/class_registry.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;

// The fixture adds nothing to WorldTest. It gives the polygon cases their own suite name, so they
// can be filtered and run apart from the trigger cases.
class PolygonTest : public WorldTest {};

// How a polygon record without vertices begins: object number, class, an
// empty vertex list and the plane.
void AppendBarePolygon(Bytes& b, int32_t object, int32_t classId, Vec3 normal, float d) {
  // The surface is left to the caller because its layout depends on the version in the header: the
  // version 93 records here follow with five bytes, the version 64 ones with integers. The class
  // goes in as a number, so this helper suits only versions that do not spell out the class name.
  AppendInt(b, object);
  AppendInt(b, classId);
  AppendInt(b, 0);  // no vertices
  AppendVec(b, normal.x, normal.y, normal.z);
  AppendFloat(b, d);
}

// The integer written after a record: reading it next proves the record took
// exactly its own bytes.
constexpr int32_t kAfterRecord = 12345;

// A failed ASSERT_TRUE returns from this helper only, not from the calling test, so callers make
// this their last step.
void ExpectAfterRecordNext(core::Stream& s) {
  int32_t after = 0;
  ASSERT_TRUE(s.ReadInt(&after));
  EXPECT_EQ(after, kAfterRecord);
}

// The plane satisfies normal · point + d = 0 for points on the polygon, and the normal points to
// the side from which the vertices run clockwise. For the wall at x=3 the normal is (1,0,0), so 3
// + d = 0 gives d = -3. In the z=2 case the normal is (0,0,-1), so -2 + d = 0 gives d = 2.
TEST_F(PolygonTest, ComputePlaneCases) {
  struct Case {
    const char* name;
    Points points;
    int result;
    Vec3 normal;
    float d;
  };
  // Result 0 means no plane could be found, and those cases still expect a definite plane, (0,0,1)
  // with d 1. A repeated first vertex alone is no failure as long as the remaining vertices span a
  // plane.
  const Case cases[] = {
      {"unit quad in z=0", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 1, {0, 0, 1}, 0.0f},
      {"quad in z=2 wound the other way", {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}}, 1, {0, 0, -1}, 2.0f},
      {"first two vertices coincide", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 1, {0, 0, 1}, 0.0f},
      {"wall x=3 facing +x", {{3, 0, 0}, {3, 0, 1}, {3, 1, 1}, {3, 1, 0}}, 1, {1, 0, 0}, -3.0f},
      {"two vertices only", {{0, 0, 0}, {1, 0, 0}}, 0, {0, 0, 1}, 1.0f},
      {"all on a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, {0, 0, 1}, 1.0f},
      {"all the same point", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, 0, {0, 0, 1}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = MakeMesh({c.points});
    world::Polygon* p = mesh->GetPolygon(0);
    EXPECT_EQ(p->ComputePlane(), c.result);
    EXPECT_NEAR(p->Normal().x, c.normal.x, 1e-5);
    EXPECT_NEAR(p->Normal().y, c.normal.y, 1e-5);
    EXPECT_NEAR(p->Normal().z, c.normal.z, 1e-5);
    EXPECT_NEAR(p->PlaneD(), c.d, 1e-5);
  }
}

// A polygon holds vertex indices, not positions, so without a mesh there is nothing to compute
// from. The call must report 0 and leave the same plane as the degenerate cases above.
TEST_F(PolygonTest, ComputePlaneWithoutOwnerFails) {
  world::Polygon p;
  p.AllocVertices(3);
  EXPECT_EQ(p.ComputePlane(), 0);
  EXPECT_EQ(p.Normal().z, 1.0f);
  EXPECT_EQ(p.PlaneD(), 1.0f);
}

// Each vertex counts as in front, behind or on the plane, with heights of ±0.004 still counting as
// on. Vertices on the plane do not decide the side: one vertex at 0 and two at 1 is still in
// front. Once there are vertices on both sides, the number lying on the plane selects the code:
// none, one and three have named codes, while two expects plain 0.
TEST_F(PolygonTest, ClassifyPlaneCases) {
  struct Case {
    const char* name;
    Points points;
    int code;
  };
  // Against the plane z = 0 (normal +z, d 0).
  const Case cases[] = {
      {"all above", {{0, 0, 1}, {0, 1, 1}, {1, 1, 2}}, world::kInFront},
      {"all below", {{0, 0, -1}, {0, 1, -1}, {1, 1, -2}}, world::kBehind},
      {"all on", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, world::kOnPlane},
      {"within the tolerance", {{0, 0, 0.004f}, {0, 1, -0.004f}, {1, 1, 0}}, world::kOnPlane},
      {"spanning, none on", {{0, 0, 1}, {0, 1, -1}, {1, 1, 1}}, world::kSpanning},
      {"one on, one each side", {{0, 0, 0}, {0, 1, 1}, {1, 1, -1}}, world::kSpanningOne},
      {"two on, one each side", {{0, 0, 0}, {0, 1, 1}, {1, 1, 0}, {1, 0, -1}}, 0},
      {"three on, spanning", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {0.5f, -1, -1}}, world::kSpanningMany},
      {"touching from above", {{0, 0, 0}, {0, 1, 1}, {1, 1, 1}}, world::kInFront},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = MakeMesh({c.points});
    EXPECT_EQ(mesh->GetPolygon(0)->ClassifyPlane(Vec3(0, 0, 1), 0.0f), c.code);
  }
}

// A request for 40 is cut to 31 rather than refused. The second call replaces the count instead of
// adding to it, and texture coordinates then read as zero. The size grows by 12 for each vertex,
// so three vertices add 36 to the fixed 48.
TEST_F(PolygonTest, AllocVerticesCapsAtThirtyOne) {
  world::Polygon p;
  p.AllocVertices(40);
  EXPECT_EQ(p.VertexCount(), 31);
  p.AllocVertices(3);
  EXPECT_EQ(p.VertexCount(), 3);
  EXPECT_EQ(p.UV(2).u, 0.0f);
  EXPECT_EQ(p.GetByteSize(), 48 + 36);
}

// The square lies flat in z, so its normal has only a z component, and only the third colour byte
// is non-zero.
TEST_F(PolygonTest, UntexturedDefaultColourComesFromTheNormal) {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0)});
  const auto& c = mesh->GetPolygon(0)->GetSurface().Colour();
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 200);
}

// The fourth byte is compared between two polygons, not with a fixed number, because a serial
// value depends on how many polygons were made before this test ran.
TEST_F(PolygonTest, NewPolygonsGetDifferingSerialColourBytes) {
  world::Polygon a, b;
  EXPECT_EQ(a.GetSurface().Colour()[0], 1);
  EXPECT_EQ(a.GetSurface().Colour()[2], 3);
  EXPECT_NE(a.GetSurface().Colour()[3], b.GetSurface().Colour()[3]);
}

TEST_F(PolygonTest, MaterialTables) {
  // The tables are filled here first, since the parameters checked below are looked up in them.
  world::InitMaterialTables();
  struct Case {
    int material;
    float a;
    float b;
  };
  // Materials 21 and 31 expect the same pair as material 0, so high material numbers still give
  // defined values.
  const Case cases[] = {{0, 4.0f, 0.0f},  {1, 2.0f, 0.0f},   {2, 0.4f, 0.0f},  {16, 2.0f, 0.0f},
                        {19, 4.0f, 25.0f}, {20, 4.0f, 100.0f}, {21, 4.0f, 0.0f}, {31, 4.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.material);
    world::Polygon p;
    p.GetSurface().SetMaterial(c.material);
    EXPECT_FLOAT_EQ(p.GetMaterialParamA(), c.a);
    EXPECT_FLOAT_EQ(p.GetMaterialParamB(), c.b);
  }
}

// The index is the position of the lowest set bit, counted from one. 0x0C has bits 2 and 3 set,
// the lowest is bit 2, and the result is 3. The top bit gives 32, and an empty mask gives -1.
TEST_F(PolygonTest, CurrentAreaIndex) {
  const std::pair<uint32_t, int> cases[] = {{0x0C, 3}, {0, -1}, {1, 1}, {0x80000000u, 32}};
  for (auto [mask, index] : cases) {
    world::SetCurrentAreaMask(mask);
    EXPECT_EQ(world::GetCurrentAreaIndex(), index) << mask;
  }
  // The mask is global state and would otherwise carry over into later tests.
  world::SetCurrentAreaMask(0);
}

// A triangle of material 2, untextured, colour (10, 20, 30, 40).
Bytes GoldenTriangle() {
  Bytes b = Header(93);
  AppendInt(b, 0);   // object number
  AppendInt(b, 30);  // Polygon
  AppendInt(b, 3);
  // The coordinates move in quarter steps, which a float holds exactly, so the byte comparison
  // does not hinge on rounding. Vertex 1 gets u 0.25 and v 0.75.
  for (int i = 0; i < 3; ++i) {
    AppendInt(b, i);
    AppendFloat(b, 0.25f * i);
    AppendFloat(b, 1.0f - 0.25f * i);
  }
  AppendVec(b, 0, 0, 1);
  AppendFloat(b, -2.0f);
  // Bit 0 of the first byte is the textured flag and the material sits in the bits above it.
  // Material 2 without a texture is therefore the byte 4, followed by the four colour bytes.
  Append(b, {2 << 1, 10, 20, 30, 40});
  return b;
}

// Writing and reading are each checked against the same hand-built bytes. A plain round trip would
// miss a mistake made alike in saving and loading.
TEST_F(PolygonTest, GoldenBytesOfAPolygon) {
  world::Polygon p;
  p.AllocVertices(3);
  for (int i = 0; i < 3; ++i) {
    p.SetVertexIndex(i, i);
    p.SetUV(i, 0.25f * i, 1.0f - 0.25f * i);
  }
  p.SetPlane(Vec3(0, 0, 1), -2.0f);
  p.GetSurface().SetMaterial(2);
  p.GetSurface().SetColour(10, 20, 30, 40);
  // WriteObject puts the object number and class id ahead of the polygon's own fields, so the
  // comparison covers them as well.
  EXPECT_EQ(WriteBytes([&](core::Stream& s) { s.WriteObject(&p); }), GoldenTriangle());

  auto back = ReadOne<world::Polygon>(GoldenTriangle());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->VertexCount(), 3);
  EXPECT_EQ(back->VertexIndex(2), 2);
  EXPECT_FLOAT_EQ(back->UV(1).v, 0.75f);
  EXPECT_FLOAT_EQ(back->PlaneD(), -2.0f);
  EXPECT_EQ(back->GetSurface().Material(), 2);
  EXPECT_FALSE(back->GetSurface().IsTextured());
  EXPECT_EQ(back->GetSurface().Colour()[3], 40);
}

TEST_F(PolygonTest, Version64TexturedSurfaceReadsFiveIntegersThenAName) {
  Bytes b = Header(64);
  AppendBarePolygon(b, 0, 30, Vec3(0, 1, 0), 0.5f);
  AppendInt(b, 1);   // textured
  AppendInt(b, 5);   // material
  AppendInt(b, 7);   // red, green, blue: dropped for a textured surface
  AppendInt(b, 8);
  AppendInt(b, 9);
  // The name is stored as its length followed by that many characters, without a terminator.
  AppendInt(b, 4);
  testutil::AppendText(b, "wall", 4);
  AppendInt(b, kAfterRecord);
  // ReadOne keeps its stream to itself. This test opens the stream directly so that it can go on
  // reading after the record.
  auto s = ReadStream(b);
  world::Polygon* raw = nullptr;
  ASSERT_TRUE(s->ReadObjectAs<world::Polygon>(&raw));
  // The stream hands back a raw pointer, and the test takes ownership of the polygon here.
  std::unique_ptr<world::Polygon> p(raw);
  // Loading leaves the surface holding only a name; turning it into a texture is the separate
  // AttachTexture step.
  EXPECT_TRUE(p->GetSurface().HoldsTextureName());
  EXPECT_EQ(p->GetSurface().TextureName(), "wall");
  EXPECT_EQ(p->GetSurface().Material(), 5);
  ExpectAfterRecordNext(*s);
}

TEST_F(PolygonTest, Version64UntexturedSurfaceKeepsTheLowBytesOfItsColours) {
  Bytes b = Header(64);
  AppendBarePolygon(b, 0, world::kPolygonClassId, Vec3(0, 1, 0), 0.5f);
  AppendInt(b, 2);      // untextured (bit 0 clear)
  AppendInt(b, 0x43);   // material: low five bits 3
  AppendInt(b, 0x1FF);  // red, green, blue: their low bytes
  AppendInt(b, 0x120);
  AppendInt(b, 7);
  AppendInt(b, kAfterRecord);
  auto s = ReadStream(b);
  world::Polygon* raw = nullptr;
  ASSERT_TRUE(s->ReadObjectAs<world::Polygon>(&raw));
  std::unique_ptr<world::Polygon> p(raw);
  EXPECT_FALSE(p->GetSurface().IsTextured());
  // 0x43 is 64 + 3, and keeping the low five bits leaves 3.
  EXPECT_EQ(p->GetSurface().Material(), 3);
  EXPECT_EQ(p->GetSurface().Colour()[0], 0xFF);
  // This value tells masking from clamping: 0x120 masked to a byte is 0x20, while clamping would
  // give 0xFF. The red value 0x1FF gives 0xFF either way.
  EXPECT_EQ(p->GetSurface().Colour()[1], 0x20);
  EXPECT_EQ(p->GetSurface().Colour()[2], 7);
  ExpectAfterRecordNext(*s);
}

TEST_F(PolygonTest, AttachTextureResolvesOrFallsBackToColourZero) {
  // Both are static so that the lambdas below can use them without capturing anything.
  static core::NamedNode texture;
  static int refs = 0;
  // A static keeps its value if the test is repeated in the same process, so the count is cleared
  // on entry.
  refs = 0;
  world::WorldServices services;
  services.findOrLoadTexture = [](const char* name) -> core::NamedNode* {
    return std::string(name) == "known" ? &texture : nullptr;
  };
  services.addTextureRef = [](core::NamedNode*) { ++refs; };
  services.releaseTextureRef = [](core::NamedNode*) { --refs; };
  world::SetWorldServices(services);
  {
    // The inner scope destroys the polygons before the final count is checked. Attaching the known
    // texture takes one reference, the clone takes a second, and the destructors give both back.
    // The missing texture takes none.
    world::Polygon known, unknown;
    known.GetSurface().SetTextureName("known");
    unknown.GetSurface().SetTextureName("missing");
    known.AttachTexture();
    unknown.AttachTexture();
    EXPECT_EQ(known.GetSurface().Texture(), &texture);
    EXPECT_EQ(refs, 1);
    EXPECT_FALSE(unknown.GetSurface().IsTextured());
    EXPECT_EQ(unknown.GetSurface().Colour()[0], 0);
    auto copy = std::unique_ptr<world::Polygon>(known.Clone());
    EXPECT_EQ(refs, 2);
  }
  EXPECT_EQ(refs, 0);
}

// The area field is read from version 37 on. Version 36 has none and defaults to 1, and a stored 0
// also becomes 1, so a loaded polygon does not end up with an empty mask in these cases.
TEST_F(PolygonTest, FlaggedPolygonAreaBits) {
  struct Case {
    int version;
    int32_t stored;  // -99: not stored
    int32_t expected;
  };
  const Case cases[] = {{93, 6, 6}, {93, 0, 1}, {37, 0x10, 0x10}, {36, -99, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes b = Header(c.version);
    AppendInt(b, 0);
    // Records before version 60 name their class by length and text instead of by number.
    if (c.version >= 60) {
      AppendInt(b, world::kFlaggedPolygonClassId);
    } else {
      AppendInt(b, 14);
      testutil::AppendText(b, "FlaggedPolygon", 14);
    }
    AppendInt(b, 0);
    AppendVec(b, 0, 0, 1);
    AppendFloat(b, 0);
    // The surface takes five single bytes from version 65 on and five whole integers before that.
    // A wrong choice here would shift the area bits that follow.
    if (c.version >= 65) {
      Append(b, {0, 1, 2, 3, 4});
    } else {
      for (int i = 0; i < 5; ++i) AppendInt(b, 0);
    }
    if (c.stored != -99) AppendInt(b, c.stored);
    auto p = ReadOne<world::FlaggedPolygon>(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->AreaBits(), c.expected);
  }
}

// A zone name keeps eight characters, so "corridor9" comes back as "corridor". The clone is a
// FlaggedPolygon that keeps the area bits.
TEST_F(PolygonTest, NamedPolygonNameAcrossVersionsAndItsCloneIsFlagged) {
  world::NamedPolygon p;
  p.SetAreaBits(3);
  p.SetZoneName("corridor9");
  Bytes now = WriteBytes([&](core::Stream& s) { s.WriteObject(&p); });
  auto back = ReadOne<world::NamedPolygon>(now);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->ZoneName().Equals(core::PackedName::FromText("corridor")));
  EXPECT_EQ(back->AreaBits(), 3);

  // Version 47 predates both numeric class ids and the byte-sized surface, so the class is written
  // as text and the surface as five integers.
  Bytes old = Header(47);
  AppendInt(old, 0);
  AppendInt(old, 12);
  testutil::AppendText(old, "NamedPolygon", 12);
  AppendInt(old, 0);
  AppendVec(old, 0, 0, 1);
  AppendFloat(old, 0);
  for (int i = 0; i < 5; ++i) AppendInt(old, 0);
  AppendInt(old, 2);   // area bits
  AppendInt(old, 10);  // the zone name as a string, cut at 8
  testutil::AppendText(old, "downstairs", 10);
  auto oldBack = ReadOne<world::NamedPolygon>(old);
  ASSERT_TRUE(oldBack);
  EXPECT_TRUE(oldBack->ZoneName().Equals(core::PackedName::FromText("downstai")));

  std::unique_ptr<world::Polygon> clone(back->Clone());
  // IsExactly is needed because a clone that was still a NamedPolygon has to fail here. It also
  // backs the cast on the next line.
  EXPECT_TRUE(core::ClassRegistry::IsExactly(clone.get(), world::kFlaggedPolygonClassId));
  EXPECT_EQ(static_cast<world::FlaggedPolygon*>(clone.get())->AreaBits(), 3);
}

TEST_F(PolygonTest, MaterialsBeyondTheTablesAreKept) {
  // Every material the five bits hold reads back, in both surface layouts.
  for (int material : {0, 20, 21, 25, 31}) {
    SCOPED_TRACE(material);
    Bytes current = Header(93);
    AppendBarePolygon(current, 0, 30, Vec3(0, 0, 1), 0);
    // The largest material, 31, becomes 62 after the shift, which fits the byte and leaves the
    // textured bit clear.
    Append(current, {static_cast<uint8_t>(material << 1), 0, 0, 0, 0});
    auto p = ReadOne<world::Polygon>(current);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSurface().Material(), material);
    Bytes old = Header(64);
    AppendBarePolygon(old, 0, 30, Vec3(0, 0, 1), 0);
    // In the old layout the material is an integer of its own, so it is stored unshifted after the
    // textured flag.
    for (int32_t v : {0, material, 1, 2, 3}) AppendInt(old, v);
    auto q = ReadOne<world::Polygon>(old);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->GetSurface().Material(), material);
  }
}

TEST_F(PolygonTest, HostilePolygonRecordsAreRefused) {
  // Every truncation of the golden record.
  const Bytes whole = GoldenTriangle();
  // The cuts start after the first 8 bytes and stop one short of the full length, because the
  // whole record is valid.
  for (size_t n = 8; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ReadOne<world::Polygon>(Bytes(whole.begin(), whole.begin() + static_cast<long>(n))));
  }
}

// ---------------------------------------------------------------- triggers

class FakeLinks : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  // Load reports failure when its integer is cut short. The truncation test depends on this, since
  // the tag ends the trigger record.
  bool Load(core::Stream& s) override { return s.ReadInt(&tag) && !s.Failed(); }
  bool Save(core::Stream& s) override { return s.WriteInt(tag); }
  int32_t tag = 0;
};
// The number 203 has to agree with eventLinkSetClassId in the fixture and with the class id in the
// hand-built trigger records.
IMPLEMENT_PERSISTENT_CLASS(FakeLinks, PersistentObject, 203);

struct Firing {
  int event;
  Vec3 at;
};
// The firings and the clock live at file scope so that the service lambdas can reach them without
// captures. SetUp resets both, which keeps the tests independent.
std::vector<Firing> gFirings;
float gNow = 0.0f;

class TriggerTest : public WorldTest {
 protected:
  void SetUp() override {
    // The base setup runs first, so that the services installed below are the ones in force when
    // the test starts.
    WorldTest::SetUp();
    gFirings.clear();
    gNow = 10.0f;
    world::WorldServices services;
    services.eventLinkSetClassId = 203;
    services.worldTime = [] { return gNow; };
    services.fireEventLinks = [](core::PersistentObject*, world::ModelObject*, int event, const Vec3& at,
                                 core::PersistentObject*, void*) {
      gFirings.push_back({event, at});
      return 1;
    };
    world::SetWorldServices(services);
  }
};

// Message 2 returns 1 when it fires and 2 while it is held back. After the firing at time 10, a
// repeat at once and one half an interval later are held back. The next comes one and a half
// intervals after the firing and fires again, making two firings in all.
TEST_F(TriggerTest, ThrottledMessageFiresOncePerInterval) {
  auto mesh = MakeMesh({SquareZ(2, 3, 1, 4)});
  auto trigger = std::make_unique<world::TriggerPolygon>();
  trigger->CopyFrom(*mesh->GetPolygon(0));
  trigger->SetEventLinks(std::make_unique<FakeLinks>());
  EXPECT_EQ(trigger->HandleMessage(2, nullptr, nullptr), 1);
  EXPECT_EQ(trigger->HandleMessage(2, nullptr, nullptr), 2);
  gNow += world::TriggerPolygon::kRepeatInterval * 0.5f;
  EXPECT_EQ(trigger->HandleMessage(2, nullptr, nullptr), 2);
  gNow += world::TriggerPolygon::kRepeatInterval;
  EXPECT_EQ(trigger->HandleMessage(2, nullptr, nullptr), 1);
  ASSERT_EQ(gFirings.size(), 2u);
  // The recorded event is the message number itself, and the position carries the x and z of the
  // square built above.
  EXPECT_EQ(gFirings[0].event, 2);
  EXPECT_EQ(gFirings[0].at.x, 2.0f);
  EXPECT_EQ(gFirings[0].at.z, 4.0f);
  // Messages 0, 1 and 7 fire every time and go on to the polygon (no owner: 3).
  EXPECT_EQ(trigger->HandleMessage(7, nullptr, nullptr), 3);
  EXPECT_EQ(gFirings.size(), 3u);
  // Message 5 still reaches the polygon and returns 3, but the firing count stays at three.
  EXPECT_EQ(trigger->HandleMessage(5, nullptr, nullptr), 3);
  EXPECT_EQ(gFirings.size(), 3u);
}

TEST_F(TriggerTest, LinksRoundTripAndCutRecordsAreRefused) {
  world::TriggerPolygon t;
  auto links = std::make_unique<FakeLinks>();
  // The tag is set before the move, because links is empty once the trigger owns the object.
  links->tag = 77;
  t.SetEventLinks(std::move(links));
  auto back = ReadOne<world::TriggerPolygon>(WriteBytes([&](core::Stream& s) { s.WriteObject(&t); }));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->EventLinks());
  EXPECT_EQ(static_cast<FakeLinks*>(back->EventLinks())->tag, 77);

  // Every cut of the record is refused.
  const Bytes whole = WriteBytes([&](core::Stream& s) { s.WriteObject(&t); });
  for (size_t n = 8; n < whole.size(); ++n) {
    EXPECT_FALSE(ReadOne<world::TriggerPolygon>(Bytes(whole.begin(), whole.begin() + static_cast<long>(n))))
        << "cut at " << n;
  }

  // Without links a save writes an empty link set.
  world::TriggerPolygon empty;
  // A trigger saved without links therefore does not come back identical: its link pointer is
  // non-null after loading.
  auto emptyBack = ReadOne<world::TriggerPolygon>(WriteBytes([&](core::Stream& s) { s.WriteObject(&empty); }));
  ASSERT_TRUE(emptyBack);
  EXPECT_TRUE(emptyBack->EventLinks());
}

// Before version 82 four integers sit between the polygon part and the links.
TEST_F(TriggerTest, RecordsBeforeVersion82DropFourIntegers) {
  // The two versions stand on either side of the change. If the reader failed to drop the integers
  // in version 81, it would take 900 and 901 for the object number and class of the links.
  for (int version : {81, 82}) {
    SCOPED_TRACE(version);
    Bytes b = Header(version);
    AppendBarePolygon(b, 0, world::kTriggerPolygonClassId, Vec3(0, 0, 1), 0);
    Append(b, {0, 1, 2, 3, 4});
    if (version < 82) {
      for (int i = 0; i < 4; ++i) AppendInt(b, 900 + i);
    }
    // The links are a complete object record of their own: object number 1, since the trigger is
    // 0, then the class id and the data.
    AppendInt(b, 1);
    AppendInt(b, 203);
    AppendInt(b, 55);  // the links' tag
    AppendInt(b, kAfterRecord);
    auto s = ReadStream(b);
    world::TriggerPolygon* raw = nullptr;
    ASSERT_TRUE(s->ReadObjectAs<world::TriggerPolygon>(&raw));
    std::unique_ptr<world::TriggerPolygon> t(raw);
    ASSERT_TRUE(t && t->EventLinks());
    EXPECT_EQ(static_cast<FakeLinks*>(t->EventLinks())->tag, 55);
    ExpectAfterRecordNext(*s);
  }
}

// The inner polygon is a well-formed record with its own object number, so its class is the only
// reason left for refusing the trigger.
TEST_F(TriggerTest, LinksOfTheWrongClassAreRefused) {
  Bytes b = Header(93);
  AppendBarePolygon(b, 0, world::kTriggerPolygonClassId, Vec3(0, 0, 1), 0);
  Append(b, {0, 1, 2, 3, 4});
  // A polygon where the links belong.
  AppendBarePolygon(b, 1, world::kPolygonClassId, Vec3(0, 0, 1), 0);
  Append(b, {0, 1, 2, 3, 4});
  EXPECT_FALSE(ReadOne<world::TriggerPolygon>(b));
}

}  // namespace
}  // namespace worldtest

namespace worldtest {
namespace {

// The ids are written into files: each must still name its own class (a
// second class registered under one of them would silently take it over).
TEST(WorldClassIds, EachIdNamesItsClass) {
  // The names are spelled out as text rather than taken from the classes, so a class renamed or
  // registered under another id shows up here.
  const std::pair<int, const char*> ids[] = {
      {world::kMovableMeshClassId, "MovableMesh"},     {world::kPolygonClassId, "Polygon"},
      {world::kFlaggedPolygonClassId, "FlaggedPolygon"}, {world::kTriggerPolygonClassId, "TriggerPolygon"},
      {world::kMeshClassId, "Mesh"},                   {world::kModelObjectClassId, "ModelObject"},
      {world::kFragmentTableClassId, "FragmentTable"}, {world::kBspNodeClassId, "BspNode"},
      {world::kBspSplitNodeClassId, "BspSplitNode"},   {world::kPlacedObjectClassId, "PlacedObject"},
      {world::kNamedPolygonClassId, "NamedPolygon"},
  };
  for (auto [id, name] : ids) {
    const core::ClassInfo* info = core::ClassRegistry::GetById(id);
    // This has to stop the test rather than just record a failure, because info is dereferenced
    // next.
    ASSERT_NE(info, nullptr) << name;
    EXPECT_STREQ(info->name, name);
  }
}

}  // namespace
}  // namespace worldtest
