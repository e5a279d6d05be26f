// Fragments and fragment lists: plane classification with its second pass,
// the point-inside test, sorted insertions, appends behind a lagging tail, and
// the fragment records of world BSP files with their checked references.
#include "world/poly_fragment.h"

#include <gtest/gtest.h>

#include "world/bsp_pools.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;

using FragmentTest = BspPoolWorldTest;

// Each case builds a one-polygon mesh, wraps polygon 0 in a fragment with Whole and classifies it
// against one fixed plane. The mesh stays in scope because the fragment refers to it.
TEST_F(FragmentTest, ClassifyPlaneCases) {
  struct Case {
    const char* name;
    Points points;
    int code;
  };
  // Against the plane z = 0.
  const Case cases[] = {
      {"all on", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, world::kOnPlane},
      {"all in front", {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}, world::kInFront},
      {"all behind", {{0, 0, -1}, {0, 1, -1}, {1, 1, -1}}, world::kBehind},
      {"one on, one each side", {{0, 0, 0}, {0, 1, 1}, {1, 1, -1}}, world::kSpanningOne},
      {"none on", {{0, 0, 1}, {0, 1, 1}, {1, 1, -1}}, world::kSpanning},
      // Two consecutive vertices within the first-pass tolerance, the others
      // on both sides: the exact second pass counts 0.006 in front.
      {"edge near the plane, second pass", {{0, 0, 0.006f}, {0, 1, 0.006f}, {1, 1, 1}, {1, 0, -1}}, world::kSpanning},
      {"edge on the plane exactly", {{0, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, -1}}, 0},
      {"three on, spanning", {{0, 0, 0}, {0, 1, 0}, {0.5f, 2, 0}, {1, 1, 1}, {1, 0, -1}}, world::kSpanning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = MakeMesh({c.points});
    // With normal (0, 0, 1) and constant 0, a vertex's signed distance is simply its z, so the z
    // values in the table can be read directly as distances.
    EXPECT_EQ(Whole(mesh.get(), 0)->ClassifyPlane(Vec3(0, 0, 1), 0.0f), c.code);
  }
}

// The square spans x and y from 0 to 1. Four points lie beyond one edge each, two sit exactly on
// corners and count as inside, and the point at z = 3 shows that distance from the polygon's plane
// plays no part.
TEST_F(FragmentTest, PointInConvexPolygonCases) {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0)});
  world::PolyFragment* f = Whole(mesh.get(), 0);
  struct Case {
    Vec3 p;
    int inside;
  };
  const Case cases[] = {{{0.5f, 0.5f, 0}, 1}, {{1.5f, 0.5f, 0}, 0}, {{0.5f, -0.5f, 0}, 0}, {{-0.5f, 0.5f, 0}, 0},
                        {{0.5f, 1.5f, 0}, 0},  {{0, 0, 0}, 1},       {{1, 1, 0}, 1},        {{0.5f, 0.5f, 3}, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(world::PointInConvexPolygon(c.p, *f), c.inside) << c.p.x << "," << c.p.y;
  }
}

// The keys arrive as 36, 4, 16, 4, so the list grows from 36 to 4, 36, then 4, 16, 36 and finally
// 4, 4, 16, 36. Polygons 1 and 3 have equal keys, and the later one must land behind the earlier.
TEST_F(FragmentTest, InsertByPerimeterKeepsEqualKeysInArrivalOrder) {
  // Squares of sides whose perimeter measures (4 s^2) order as 3, 1, 2, 1.
  auto mesh = MakeMesh({SquareZ(0, 0, 3, 0), SquareZ(0, 0, 1, 0), SquareZ(0, 0, 2, 0), SquareZ(5, 5, 1, 0)});
  world::FragmentList* list = world::AllocFragmentList();
  for (int i = 0; i < 4; ++i) {
    world::FragmentNode* node = world::AllocFragmentListNode();
    // The fragment has to be in the node before the insertion, since the sort key comes from its
    // edges.
    node->fragment = Whole(mesh.get(), i);
    list->InsertByPerimeter(node);
  }
  std::vector<world::Polygon*> order;
  for (world::FragmentNode* n = list->head; n; n = n->next) order.push_back(n->fragment->source);
  // An assertion rather than an expectation, because the indexing below needs four entries.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], mesh->GetPolygon(1));
  EXPECT_EQ(order[1], mesh->GetPolygon(3));
  EXPECT_EQ(order[2], mesh->GetPolygon(2));
  EXPECT_EQ(order[3], mesh->GetPolygon(0));
  EXPECT_EQ(list->count, 4);
  // A side of 1 gives four edges of squared length 1, so the stored key is 4.
  EXPECT_FLOAT_EQ(list->head->key, 4.0f);
}

TEST_F(FragmentTest, AppendWalksPastALaggingTail) {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 1), SquareZ(0, 0, 1, 2)});
  world::FragmentList* list = world::AllocFragmentList();
  ASSERT_TRUE(list->Append(Whole(mesh.get(), 0)));
  ASSERT_TRUE(list->Append(Whole(mesh.get(), 1)));
  // The second node stays linked behind the head. Linking the next fragment straight after this
  // tail would cut that node off, so Append has to follow the next pointers to the real end first.
  list->tail = list->head;  // as after a walk or a load
  ASSERT_TRUE(list->Append(Whole(mesh.get(), 2)));
  ASSERT_EQ(list->count, 3);
  // Reaching polygon 2 after two steps shows that the middle node survived.
  EXPECT_EQ(list->head->next->next->fragment->source, mesh->GetPolygon(2));
  list->Clear();
  EXPECT_EQ(list->head, nullptr);
  // Clear must reset the count as well as the links: one append afterwards gives 1, not 4.
  ASSERT_TRUE(list->Append(Whole(mesh.get(), 0)));
  EXPECT_EQ(list->count, 1);
}

// The key is the squared distance from the camera to the position passed in. With the camera at
// (10, 0, 0), the position (0, 0, 0) gives 100 and (9, 0, 0) gives 1, and nearer entries come
// first.
TEST_F(FragmentTest, InsertByDistanceFromTheCamera) {
  world::WorldServices services;
  services.cameraPosition = [](Vec3* out) { *out = Vec3(10, 0, 0); };
  // The camera callback must be installed before the insertions, which take the camera position
  // from it.
  world::SetWorldServices(services);
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 1), SquareZ(0, 0, 1, 2)});
  world::FragmentList* list = world::AllocFragmentList();
  list->InsertByDistance(Whole(mesh.get(), 0), Vec3(0, 0, 0));
  list->InsertByDistance(Whole(mesh.get(), 1), Vec3(9, 0, 0));
  list->InsertByDistance(Whole(mesh.get(), 2), Vec3(9, 0, 0));
  // Polygons 1 and 2 share the key 1, so they keep their order of arrival.
  EXPECT_EQ(list->head->fragment->source, mesh->GetPolygon(1));
  EXPECT_EQ(list->head->next->fragment->source, mesh->GetPolygon(2));
  EXPECT_FLOAT_EQ(list->head->next->next->key, 100.0f);
}

// A list of one two-vertex fragment: count, vertex count, polygon index, the
// references as given (a negative one followed by its pair), markers.
Bytes FragmentListBytes(int32_t version, std::vector<int32_t> refs, int32_t polygon = 1) {
  Bytes b = Header(version);
  AppendInt(b, 1);
  // The vertex count is fixed at 2, so refs must hold exactly two references: {-1, 2, 1} is the
  // reference -1 with its pair 2, followed by the reference 1.
  AppendInt(b, 2);
  AppendInt(b, polygon);
  for (int32_t r : refs) AppendInt(b, r);
  // From version 55 the four markers share one integer, low byte first, which loads as 1, 2, 3, 4.
  if (version >= 55) AppendInt(b, 0x04030201);
  // Versions 27 to 54 store one integer per marker. The 0x100 bit checks that just the low byte is
  // kept: 0x101 loads as 1.
  if (version >= 27 && version < 55) {
    for (int i = 1; i <= 4; ++i) AppendInt(b, 0x100 + i);
  }
  return b;
}

TEST_F(FragmentTest, LoadedReferencesPointAtMeshVerticesAndTableEntries) {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 5)});
  world::FragmentTable table;
  table.Resize(2);
  table.RecordAt(0)->position = Vec3(7, 7, 7);
  table.PairAt(0)->u = 0.5f;
  struct Case {
    int version;
    uint8_t marker0, marker3;
  };
  // One version for each marker layout: packed, four integers, and none stored, where the markers
  // load as 255.
  for (const Case& c : {Case{93, 1, 4}, Case{40, 1, 4}, Case{20, 255, 255}}) {
    SCOPED_TRACE(c.version);
    // -1: mesh vertex 0 with the polygon's pair 2; 1: table entry 0.
    auto s = ReadStream(FragmentListBytes(c.version, {-1, 2, 1}));
    world::FragmentList* list = world::AllocFragmentList();
    // The record holds indices only, so Load needs the table and the mesh to turn them into
    // pointers. Both must outlive the loaded fragment.
    ASSERT_TRUE(list->Load(*s, &table, mesh.get()));
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->tail, list->head);
    const world::PolyFragment* f = list->head->fragment;
    ASSERT_EQ(f->count, 2);
    EXPECT_EQ(f->source, mesh->GetPolygon(1));
    EXPECT_EQ(f->vertices[0], mesh->GetVertex(0));
    // The vertex index counts through the whole mesh, but the pair index counts within the
    // fragment's own polygon, here polygon 1.
    EXPECT_EQ(f->uvs[0], mesh->GetPolygon(1)->UVPtr(2));
    // Positive references are one-based, so 1 means entry 0, which supplies both the position and
    // the pair. That leaves 0 without a meaning.
    EXPECT_EQ(f->vertices[1], table.RecordAt(0));
    EXPECT_EQ(f->uvs[1], table.PairAt(0));
    EXPECT_EQ(f->markers[0], c.marker0);
    EXPECT_EQ(f->markers[3], c.marker3);
  }
}

TEST_F(FragmentTest, BadReferencesAreRefused) {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 5)});
  world::FragmentTable table;
  // With a single entry, reference 2 is the first one past the table.
  table.Resize(1);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each record has one bad value just outside its range. The mesh has 8 vertices, so -9 means
  // index 8, and pair 4 is the first past a four-vertex polygon.
  const Case cases[] = {
      {"mesh vertex beyond the mesh", FragmentListBytes(93, {-9, 0, 1})},
      {"pair beyond the polygon", FragmentListBytes(93, {-1, 4, 1})},
      {"table entry beyond the table", FragmentListBytes(93, {-1, 0, 2})},
      {"reference 0", FragmentListBytes(93, {-1, 0, 0})},
      {"polygon beyond the mesh", FragmentListBytes(93, {-1, 0, 1}, 2)},
      {"negative polygon", FragmentListBytes(93, {-1, 0, 1}, -1)},
  };
  const Bytes good = FragmentListBytes(93, {-1, 0, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = ReadStream(c.bytes);
    world::FragmentList* list = world::AllocFragmentList();
    EXPECT_FALSE(list->Load(*s, &table, mesh.get()));
  }
  // Cuts begin after the 8-byte stream header, so the failure has to come from the list's own
  // reads. The whole record is 36 bytes long.
  for (size_t n = 8; n < good.size(); ++n) {
    auto s = ReadStream(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    world::FragmentList* list = world::AllocFragmentList();
    EXPECT_FALSE(list->Load(*s, &table, mesh.get())) << "truncated at " << n;
  }
  {
    // The same table and mesh accept the intact record, so the refusals above come from the bytes
    // and not from the setup.
    auto s = ReadStream(good);
    EXPECT_TRUE(world::AllocFragmentList()->Load(*s, &table, mesh.get()));
  }
  // Vertex counts outside 1..255.
  for (int32_t n : {0, -3, 256, 1 << 30}) {
    Bytes b = Header(93);
    AppendInt(b, 1);
    AppendInt(b, n);
    AppendInt(b, 0);
    auto s = ReadStream(b);
    world::FragmentList* list = world::AllocFragmentList();
    EXPECT_FALSE(list->Load(*s, &table, mesh.get())) << n;
  }
}

TEST_F(FragmentTest, FragmentTableRoundTripAndHostileCounts) {
  world::FragmentTable table;
  table.Resize(2);
  // Entry 1 is filled rather than entry 0, so the check also covers stepping from one stored entry
  // to the next.
  table.RecordAt(1)->position = Vec3(1, 2, 3);
  table.PairAt(1)->v = 0.75f;
  auto back = ReadOne<world::FragmentTable>(WriteBytes([&](core::Stream& s) { s.WriteObject(&table); }));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->RecordAt(1)->position.z, 3.0f);
  EXPECT_EQ(back->PairAt(1)->v, 0.75f);
  for (int32_t n : {-1, 1 << 24}) {
    Bytes b = Header(93);
    AppendInt(b, 0);
    AppendInt(b, 36);
    // No entries follow the count.
    AppendInt(b, n);
    EXPECT_FALSE(ReadOne<world::FragmentTable>(b)) << n;
  }
}

}  // namespace
}  // namespace worldtest
