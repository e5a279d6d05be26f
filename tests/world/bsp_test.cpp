// BSP trees: classification and splitting of fragments at a node (tables of
// cases, area and winding kept on random cuts), building trees from meshes,
// filing at a point, pruning levels, world BSP files (golden bytes, round
// trips, child codes, hostile and truncated files, deep nesting) and the
// sample zone's tree with point location per room.
#include "world/bsp_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;

// Files polygons into BSP trees and checks where their fragments end up. MakeMesh supplies the
// polygons, FileAll or BspOwner::InsertMeshAtLevel turns them into fragments that sink through the
// split nodes, and Collect gathers them again for one level, so that counts, areas and winding can
// be compared. A point is in front of a node when normal.Dot(p) + d is positive. The file tests
// give BspOwner::Load hand-built bytes or the output of Save; the sample tests load a mesh and
// then its tree. Fragments point into their mesh, so the mesh must outlive them.
Vec3 NewellNormal(const world::PolyFragment& f) {
  Vec3 n(0, 0, 0);
  for (int i = 0; i < f.count; ++i) {
    const Vec3& a = f.vertices[i]->position;
    // The last vertex pairs with the first, closing the ring; an empty fragment skips the loop and
    // gives zero.
    const Vec3& b = f.vertices[(i + 1) % f.count]->position;
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n;
}
// The Newell sum is twice the area as a vector: a 2 x 2 square sums to length 8, which halves to
// 4.
float Area(const world::PolyFragment& f) { return 0.5f * NewellNormal(f).Length(); }

// Every fragment of a subtree's level-`level` lists (leaves excluded).
void Collect(world::BspNode* node, int level, std::vector<world::PolyFragment*>* out) {
  // A missing child and a leaf both end the walk. Results are appended to what out already holds,
  // so a caller that reuses its vector clears it first.
  if (!node || !node->AsSplitNode()) return;
  world::BspSplitNode* split = node->AsSplitNode();
  if (split->levels[level]) {
    for (world::FragmentNode* n = split->levels[level]->fragments->head; n; n = n->next) out->push_back(n->fragment);
  }
  // The back side comes first. The round-trip test pairs the fragments of two trees by their
  // position in this walk, so the order has to be the same for both.
  Collect(split->back, level, out);
  Collect(split->front, level, out);
}

int CountNodes(world::BspNode* node) {
  if (!node || !node->AsSplitNode()) return 0;
  return 1 + CountNodes(node->AsSplitNode()->front) + CountNodes(node->AsSplitNode()->back);
}

class BspTest : public BspPoolWorldTest {
 protected:
  void SetUp() override {
    BspPoolWorldTest::SetUp();
    // The warning counters outlive a tree, so without this an earlier test in the same process
    // could use up the warnings that the far-coordinates test counts.
    world::ResetBspBoundsWarningsForTests();
  }
  // A node with the given plane and one fragment per polygon of the mesh in a
  // list filed at level 0.
  world::BspSplitNode* FileAll(world::Mesh* mesh, const Vec3& n, float d) {
    // Needs a selected pool set, else this returns null. The plane is n.Dot(p) + d = 0, so n = (1,
    // 0, 0) with d = -1 is x = 1, and a point at x = 3 is 2 in front of it.
    world::BspSplitNode* node = world::AllocSplitNode();
    node->normal = n;
    node->d = d;
    world::FragmentList list;
    list.Clear();
    for (int i = 0; i < mesh->PolygonCount(); ++i) list.Append(Whole(mesh, i));
    node->InsertFragments(0, &list, nullptr, 0);
    return node;
  }
  static world::PolyFragment* OnlyFragment(world::BspNode* child) {
    std::vector<world::PolyFragment*> all;
    Collect(child, 0, &all);
    // Null stands for none as well as for several, so callers can test for exactly one piece.
    return all.size() == 1 ? all[0] : nullptr;
  }
};

TEST_F(BspTest, FilingOutcomeCases) {
  // kBoth is one piece on each side, kHere the node's own list and kDropped no fragment anywhere.
  enum Where { kFront, kBack, kHere, kDropped, kBoth };
  struct Case {
    const char* name;
    Points points;
    Where where;
  };
  // Against the plane x = 1.
  const Case cases[] = {
      {"wholly in front", {{2, 0, 0}, {2, 1, 0}, {3, 1, 0}}, kFront},
      {"wholly behind", {{0, 0, 0}, {0, 1, 0}, {-1, 1, 0}}, kBack},
      {"touches at one vertex, else in front", {{1, 0, 0}, {2, 1, 0}, {2, -1, 0}}, kFront},
      {"touches at one vertex (not the first), else in front", {{2, 1, 0}, {1, 0, 0}, {2, -1, 0}}, kFront},
      {"edge on the plane, rest behind", {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, kBack},
      {"edge on the plane, starting behind", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, kBack},
      {"lies in the plane", {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}}, kHere},
      {"within the tolerance of the plane", {{1.004f, 0, 0}, {0.996f, 0, 1}, {1, 1, 1}}, kHere},
      {"collapsed onto one point on the plane", {{1, 0, 0}, {1, 0.0001f, 0}, {1.0001f, 0, 0}}, kDropped},
      {"crossed, starting in front", {{2, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 1, 0}}, kBoth},
      {"crossed, starting behind", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, kBoth},
      {"crossed, starting on the plane", {{1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}, kBoth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = MakeMesh({c.points});
    world::BspSplitNode* node = FileAll(mesh.get(), Vec3(1, 0, 0), -1.0f);
    std::vector<world::PolyFragment*> here, front, back;
    // The list may be missing, or be there without fragments since it also carries the bounds of
    // the nodes below, so the fragments are counted instead of testing the pointer.
    if (node->levels[0]) {
      for (world::FragmentNode* n = node->levels[0]->fragments->head; n; n = n->next) here.push_back(n->fragment);
    }
    Collect(node->front, 0, &front);
    Collect(node->back, 0, &back);
    EXPECT_EQ(here.size(), c.where == kHere ? 1u : 0u);
    EXPECT_EQ(front.size(), c.where == kFront || c.where == kBoth ? 1u : 0u);
    EXPECT_EQ(back.size(), c.where == kBack || c.where == kBoth ? 1u : 0u);
    if (c.where == kFront) {
      EXPECT_EQ(front[0]->count, static_cast<int>(c.points.size())) << "passed whole";
    }
    if (c.where == kBack) {
      // An edge on the plane must not add or repeat vertices: a quad stays at four.
      EXPECT_EQ(back[0]->count, static_cast<int>(c.points.size())) << "passed whole";
    }
  }
}

TEST_F(BspTest, QuadCutThroughOppositeEdgesSharesTwoNewVertices) {
  auto mesh = MakeMesh({SquareZ(0, 0, 2, 0)});
  world::BspSplitNode* node = FileAll(mesh.get(), Vec3(1, 0, 0), -1.0f);
  world::PolyFragment* f = OnlyFragment(node->front);
  world::PolyFragment* b = OnlyFragment(node->back);
  ASSERT_TRUE(f && b);
  EXPECT_EQ(f->count, 4);
  EXPECT_EQ(b->count, 4);
  // The pieces must share the very same Vertex objects, not just equal positions, so pointers are
  // compared.
  std::set<core::Vertex*> shared;
  for (int i = 0; i < f->count; ++i) {
    for (int k = 0; k < b->count; ++k) {
      if (f->vertices[i] == b->vertices[k]) shared.insert(f->vertices[i]);
    }
  }
  ASSERT_EQ(shared.size(), 2u);
  for (core::Vertex* v : shared) {
    EXPECT_NEAR(v->position.x, 1.0f, 1e-6);
    // The mesh keeps its vertices in one array, so an address outside the range of its four
    // corners is a vertex made by the cut.
    EXPECT_TRUE(v < mesh->GetVertex(0) || v > mesh->GetVertex(3)) << "a new split vertex";
  }
  EXPECT_NEAR(Area(*f), 2.0f, 1e-5);
  EXPECT_NEAR(Area(*b), 2.0f, 1e-5);
  // The split vertices' texture coordinates are interpolated.
  for (int i = 0; i < f->count; ++i) {
    if (shared.count(f->vertices[i])) {
      EXPECT_TRUE(f->uvs[i]->u > 0.0f && f->uvs[i]->u < 3.0f);
    }
  }
}

TEST_F(BspTest, QuadCutThroughOppositeVerticesGivesTwoTrianglesWithoutNewVertices) {
  auto mesh = MakeMesh({SquareZ(0, 0, 2, 0)});
  // The plane x = y runs through the corners (0, 0) and (2, 2). Both go to both pieces, so 4
  // corners give 3 + 3 and each pointer still lies in the mesh. The normal is scaled to length 1
  // so that distances to the plane are true lengths.
  const float s = 1.0f / std::sqrt(2.0f);
  world::BspSplitNode* node = FileAll(mesh.get(), Vec3(s, -s, 0), 0.0f);
  world::PolyFragment* f = OnlyFragment(node->front);
  world::PolyFragment* b = OnlyFragment(node->back);
  ASSERT_TRUE(f && b);
  EXPECT_EQ(f->count, 3);
  EXPECT_EQ(b->count, 3);
  for (world::PolyFragment* piece : {f, b}) {
    for (int i = 0; i < piece->count; ++i) {
      EXPECT_TRUE(piece->vertices[i] >= mesh->GetVertex(0) && piece->vertices[i] <= mesh->GetVertex(3));
    }
  }
}

TEST_F(BspTest, RandomCutsConserveAreaAndWinding) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int splits = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // A regular n-gon in the plane z = 0 facing +z, wound clockwise from above.
    const int n = 3 + trial % 10;
    const float r = 1.0f + 2.0f * std::fabs(unit(rng));
    const float phase = unit(rng) * 3.0f;
    Points ring;
    for (int i = 0; i < n; ++i) {
      const float a = phase - 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
      ring.push_back(Vec3(r * std::cos(a), r * std::sin(a), 0.0f));
    }
    auto mesh = MakeMesh({ring});
    // The small z part keeps the plane steep against the polygon's z = 0, so that it tends to
    // cross the polygon instead of nearly lying in it.
    Vec3 normal(unit(rng), unit(rng), unit(rng) * 0.3f);
    if (normal.Normalize() < 0.1f) continue;
    const float d = unit(rng) * r * 0.8f;
    world::BspSplitNode* node = FileAll(mesh.get(), normal, d);
    world::PolyFragment* f = OnlyFragment(node->front);
    world::PolyFragment* b = OnlyFragment(node->back);
    world::PolyFragment whole;
    whole.Clear();
    ASSERT_TRUE(whole.InitFromPolygon(mesh->GetPolygon(0), mesh->GetVertices(), mesh->VertexCount()));
    const float area = Area(whole);
    // The plane missed the polygon or only touched it. The fragment must then sit on one side with
    // its area unchanged; counting over both sides rules out a lost or doubled one.
    if (!f || !b) {
      std::vector<world::PolyFragment*> all;
      Collect(node->front, 0, &all);
      Collect(node->back, 0, &all);
      ASSERT_EQ(all.size(), 1u) << "an unsplit fragment goes one way whole";
      EXPECT_NEAR(Area(*all[0]), area, 1e-4f * area);
      continue;
    }
    ++splits;
    SCOPED_TRACE(trial);
    EXPECT_NEAR(Area(*f) + Area(*b), area, 2e-3f * area);
    // The Newell sum of a clockwise ring points to -z although the polygon faces +z, so only the
    // signs are compared: each piece must turn the same way as the whole.
    const float wholeTurn = NewellNormal(whole).z;
    EXPECT_GT(NewellNormal(*f).z * wholeTurn, 0.0f) << "front piece keeps the winding";
    EXPECT_GT(NewellNormal(*b).z * wholeTurn, 0.0f) << "back piece keeps the winding";
    // The slack allows for corners near enough to count as lying on the plane, which can go to a
    // piece though slightly beyond it.
    for (int i = 0; i < f->count; ++i) EXPECT_GE(normal.Dot(f->vertices[i]->position) + d, -0.006f);
    for (int i = 0; i < b->count; ++i) EXPECT_LE(normal.Dot(b->vertices[i]->position) + d, 0.006f);
    // A cut through two edges makes two vertices and each piece gets both, so a square ends as 4 +
    // 4 = 8 = n + 4. A cut through a corner adds fewer.
    EXPECT_LE(f->count + b->count, n + 4);
  }
  EXPECT_GT(splits, 100);
}

TEST_F(BspTest, CoplanarFragmentsStayOrderedByPerimeter) {
  auto mesh = MakeMesh({SquareZ(0, 0, 3, 0), SquareZ(5, 5, 1, 0), SquareZ(9, 9, 2, 0)});
  world::BspSplitNode* node = FileAll(mesh.get(), Vec3(0, 0, 1), 0.0f);
  ASSERT_TRUE(node->levels[0]);
  std::vector<world::Polygon*> order;
  for (world::FragmentNode* n = node->levels[0]->fragments->head; n; n = n->next) order.push_back(n->fragment->source);
  ASSERT_EQ(order.size(), 3u);
  // Shortest perimeter first: sides of 1, 2 and 3 give 4, 8 and 12, although the largest was filed
  // first.
  EXPECT_EQ(order[0], mesh->GetPolygon(1));
  EXPECT_EQ(order[1], mesh->GetPolygon(2));
  EXPECT_EQ(order[2], mesh->GetPolygon(0));
  EXPECT_EQ(node->levels[0]->max.x, 11.0f);
  EXPECT_EQ(node->front, nullptr);
  EXPECT_EQ(node->back, nullptr);
}

TEST_F(BspTest, FirstFragmentToReachAnEmptyChildBecomesItsPlane) {
  auto mesh = MakeMesh({{{0, 0, 5}, {0, 1, 5}, {1, 1, 5}}, SquareZ(0, 0, 1, 7)});
  world::BspSplitNode* node = FileAll(mesh.get(), Vec3(0, 0, 1), 0.0f);
  ASSERT_TRUE(node->front && node->front->AsSplitNode());
  world::BspSplitNode* child = node->front->AsSplitNode();
  // The triangle at z = 5 gives the new node its plane, so d = -5; the square at z = 7 lies in
  // front of that and opens a further node with d = -7.
  EXPECT_FLOAT_EQ(child->d, -5.0f);
  ASSERT_TRUE(child->front && child->front->AsSplitNode());
  EXPECT_FLOAT_EQ(child->front->AsSplitNode()->d, -7.0f);
  // The parent's bounds enclose its children's.
  EXPECT_FLOAT_EQ(node->levels[0]->max.z, 7.0f);
}

TEST_F(BspTest, TreesFromMeshes) {
  auto single = MakeMesh({SquareZ(0, 0, 1, 0)});
  world::BspOwner* owner = world::BspOwner::BspOwnerFromMesh(single.get(), 0);
  ASSERT_TRUE(owner);
  ASSERT_TRUE(owner->Root());
  EXPECT_EQ(owner->Root()->front, nullptr);
  EXPECT_EQ(owner->Root()->back, nullptr);
  EXPECT_EQ(owner->Root()->levels[0]->fragments->count, 1);
  owner->AddRef();
  owner->AddRef();
  // A new owner has no counted references. After two AddRef calls the first Release returns 0, and
  // the second, which drops the last reference, returns 1; the owner is not touched after that.
  EXPECT_EQ(owner->Release(), 0);
  EXPECT_EQ(owner->Release(), 1);

  world::Mesh empty;
  // A mesh without polygons gives no owner at all, while a null mesh given to an existing owner
  // leaves it without a root and is logged.
  EXPECT_EQ(world::BspOwner::BspOwnerFromMesh(&empty, 0), nullptr);
  world::BspOwner none;
  none.InsertMeshAtLevel(0, nullptr, 0);
  EXPECT_EQ(none.Root(), nullptr);
  EXPECT_TRUE(Logged("no mesh"));
}

// An inward-facing box: floor, ceiling and four walls.
std::unique_ptr<world::Mesh> InwardBox(float x0, float y0, float z0, float x1, float y1, float z1) {
  // Each face is wound to look inwards, so it lies in front of all the others and none gets cut;
  // the room's tree is then a plain chain of front children.
  return MakeMesh({
      {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},  // floor, +z
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // ceiling, -z
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // y0 wall, +y
      {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},  // y1 wall, -y
      {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}},  // x0 wall, +x
      {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // x1 wall, -x
  });
}

TEST_F(BspTest, PruningLevels) {
  auto room = InwardBox(0, 0, 0, 10, 10, 4);
  auto mover = MakeMesh({SquareZ(2, 2, 1, 1)});
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, room.get(), 0);
  const int staticNodes = CountNodes(owner.Root());
  EXPECT_EQ(staticNodes, 6) << "a convex room needs no splits";
  // PruneLevels(2) on level 0 only leaves the tree alone.
  owner.PruneLevels(2);
  EXPECT_EQ(CountNodes(owner.Root()), staticNodes);

  owner.InsertMeshAtLevel(1, mover.get(), 0);
  // The square at z = 1 is in front of all six planes, so it opens one node at the end of the
  // chain.
  EXPECT_EQ(CountNodes(owner.Root()), staticNodes + 1);
  std::vector<world::PolyFragment*> level1;
  Collect(owner.Root(), 1, &level1);
  EXPECT_EQ(level1.size(), 1u);
  // The root's own plane holds no level-1 fragment, yet it reports level 1, because the value
  // speaks for the whole subtree.
  EXPECT_EQ(owner.Root()->GetHighestLevel(), 1);
  owner.PruneLevels(1);
  EXPECT_EQ(CountNodes(owner.Root()), staticNodes) << "nodes made at level 1 go with it";
  level1.clear();
  Collect(owner.Root(), 1, &level1);
  EXPECT_TRUE(level1.empty());
  std::vector<world::PolyFragment*> level0;
  Collect(owner.Root(), 0, &level0);
  EXPECT_EQ(level0.size(), 6u);

  // A tree made at level 1 is dropped whole by PruneLevels(1).
  world::BspOwner dynamic;
  dynamic.InsertMeshAtLevel(1, mover.get(), 0);
  ASSERT_TRUE(dynamic.Root());
  dynamic.PruneLevels(1);
  EXPECT_EQ(dynamic.Root(), nullptr);
}

TEST_F(BspTest, FilingAtAPoint) {
  world::WorldServices services;
  services.cameraPosition = [](Vec3* out) { *out = Vec3(0, 0, 100); };
  world::SetWorldServices(services);
  auto floor = MakeMesh({SquareZ(0, 0, 4, 0)});
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, floor.get(), 0);
  // A mesh centred exactly on the root's plane goes to the front.
  auto onPlane = MakeMesh({{{1, 1, -1}, {1, 2, -1}, {2, 2, 1}}, {{1, 1, 1}, {2, 2, 1}, {2, 1, -1}}});
  owner.FileMeshAtCentre(onPlane.get());
  ASSERT_TRUE(owner.Root()->front);
  world::BspLeaf* leaf = owner.Root()->front->AsLeaf();
  ASSERT_TRUE(leaf);
  ASSERT_EQ(leaf->fragments.count, 2);
  EXPECT_EQ(leaf->fragments.head->fragment->source, onPlane->GetPolygon(0)) << "polygon order kept";
  EXPECT_EQ(leaf->fragments.head->next->fragment->source, onPlane->GetPolygon(1));
  // A leaf counts as level 2, which is why the PruneLevels(2) calls below remove leaves as well.
  EXPECT_EQ(owner.Root()->GetHighestLevel(), 2);
  // The point has z = 0 and so lies on the root's plane. Filing and locating must settle this tie
  // the same way, to the front, or a filed mesh could not be found at its own centre.
  EXPECT_EQ(owner.LocatePoint(Vec3(1.5f, 1.5f, 0)).child, leaf);

  // Level-2 fragments that reach the leaf are filed below a new node, and the
  // leaf's meshes stay in the tree on the side of their filing point: the
  // new plane (z = 2, facing up) has the leaf's point below it.
  auto mover = MakeMesh({SquareZ(1, 1, 1, 2)});
  owner.InsertMeshAtLevel(2, mover.get(), 0);
  ASSERT_TRUE(owner.Root()->front->AsSplitNode());
  std::vector<world::PolyFragment*> level2;
  Collect(owner.Root(), 2, &level2);
  EXPECT_EQ(level2.size(), 1u);
  EXPECT_EQ(owner.Root()->front->AsSplitNode()->back, leaf);
  EXPECT_EQ(owner.Root()->front->AsSplitNode()->front, nullptr);
  EXPECT_EQ(owner.LocatePoint(Vec3(1.5f, 1.5f, 0)).child, leaf) << "the leaf is still found at its point";
  // A leaf whose point lies above the new plane hangs in front of it.
  owner.PruneLevels(2);
  auto high = MakeMesh({{{1, 1, 3}, {1, 2, 3}, {2, 2, 4}}, {{1, 1, 4}, {2, 2, 4}, {2, 1, 3}}});
  owner.FileMeshAtCentre(high.get());
  // The pruning has taken the first leaf and the node above it, so this leaf hangs directly below
  // the root again.
  world::BspLeaf* highLeaf = owner.Root()->front->AsLeaf();
  ASSERT_TRUE(highLeaf);
  owner.InsertMeshAtLevel(2, mover.get(), 0);
  ASSERT_TRUE(owner.Root()->front->AsSplitNode());
  EXPECT_EQ(owner.Root()->front->AsSplitNode()->front, highLeaf);
  EXPECT_EQ(owner.LocatePoint(Vec3(1.5f, 1.5f, 3.5f)).child, highLeaf);

  owner.PruneLevels(2);
  EXPECT_EQ(owner.Root()->front, nullptr);
  EXPECT_EQ(owner.Root()->GetHighestLevel(), 0);

  world::Mesh empty;
  owner.FileMeshAtCentre(&empty);  // no vertices: not filed
  EXPECT_EQ(owner.Root()->front, nullptr);
}

TEST_F(BspTest, BackFaceCullingAtLevelTwo) {
  world::WorldServices services;
  services.cameraPosition = [](Vec3* out) { *out = Vec3(0, 0, 10); };
  world::SetWorldServices(services);
  auto floor = MakeMesh({SquareZ(-50, -50, 100, -20)});
  // One face toward the camera, one away.
  auto mover = MakeMesh({SquareZ(0, 0, 1, 0), {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}});
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, floor.get(), 0);
  // The last argument turns culling on. Seen from z = 10, the square faces the camera; the second
  // face has the opposite winding, looks down and is left out, so one fragment remains.
  owner.InsertMeshAtLevel(2, mover.get(), 1);
  std::vector<world::PolyFragment*> level2;
  Collect(owner.Root(), 2, &level2);
  ASSERT_EQ(level2.size(), 1u);
  EXPECT_EQ(level2[0]->source, mover->GetPolygon(0));
}

// Coordinates beyond 12000 still enter the bounds; the min and the max points
// each warn a limited number of times, on counters of their own.
TEST_F(BspTest, FarCoordinatesEnterTheBoundsAndWarnALimitedNumberOfTimes) {
  world::BspLevelList* list = world::AllocLevelList();
  ASSERT_TRUE(list);
  const auto warnings = [&](const char* which) { return log.Count(std::string("bounds ") + which); };
  // Minimum x goes from -13000 to -13039, so the bounds must keep growing after the warnings have
  // stopped.
  for (int i = 0; i < 40; ++i) list->Grow(Vec3(-13000.0f - i, 0, 0), Vec3(1, 1, 1));
  EXPECT_FLOAT_EQ(list->min.x, -13039.0f);
  const int minWarnings = warnings("min");
  EXPECT_GT(minWarnings, 0);
  EXPECT_LT(minWarnings, 40);
  EXPECT_EQ(warnings("max"), 0);
  list->Grow(Vec3(0, 0, 0), Vec3(0, 0, 12500.0f));
  EXPECT_FLOAT_EQ(list->max.z, 12500.0f);
  EXPECT_EQ(warnings("max"), 1) << "the max counter is not used up by the min warnings";
  list->Grow(Vec3(0, 0, -12000.0f), Vec3(0, 0, 12000.0f));
  EXPECT_EQ(warnings("max"), 1) << "12000 itself is in range";
}

// ---------------------------------------------------------------- files

class BspFileTest : public WorldTest {};

// Two squares facing +z at z = 0 and z = 1: the root holds the first, its
// front child the second.
Bytes GoldenTree() {
  // Laid out by hand, so that Save and Load are each checked against it and not just against each
  // other. After the 8-byte header, 16 bytes come before the root: the flag that a tree follows,
  // then three words for the table.
  Bytes b = Header(93);
  AppendInt(b, 1);
  AppendInt(b, 0);  // the table's object number
  AppendInt(b, world::kFragmentTableClassId);
  AppendInt(b, 0);  // no split vertices
  // root
  AppendVec(b, 0, 0, 1);
  AppendFloat(b, 0);
  AppendVec(b, 0, 0, 0);
  // The root's bounds reach z = 1 because they take in the child's square, though its own lies at
  // z = 0.
  AppendVec(b, 1, 1, 1);
  AppendInt(b, 1);
  AppendInt(b, 4);
  AppendInt(b, 0);
  for (int i = 0; i < 4; ++i) {
    // Mesh vertices are written as complements: vertex 0 becomes -1 and vertex 3 becomes -4.
    AppendInt(b, ~i);
    AppendInt(b, i);
  }
  AppendInt(b, -1);  // markers 255
  AppendInt(b, 2);   // a front child
  // front child
  AppendVec(b, 0, 0, 1);
  AppendFloat(b, -1);
  AppendVec(b, 0, 0, 1);
  AppendVec(b, 1, 1, 1);
  AppendInt(b, 1);
  AppendInt(b, 4);
  AppendInt(b, 1);
  for (int i = 0; i < 4; ++i) {
    AppendInt(b, ~(4 + i));
    AppendInt(b, i);
  }
  AppendInt(b, -1);
  AppendInt(b, 0);   // no children
  // A node's area bits follow its whole subtree, so the child's come before the root's although
  // the root's record came first.
  AppendInt(b, -1);  // the child's area bits
  AppendInt(b, -1);  // the root's area bits
  return b;
}

std::unique_ptr<world::Mesh> TwoFloors() {
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 1)});
  // Computed planes can carry zeros of either sign; the file keeps the sign.
  mesh->GetPolygon(0)->SetPlane(Vec3(0, 0, 1), 0.0f);
  mesh->GetPolygon(1)->SetPlane(Vec3(0, 0, 1), -1.0f);
  return mesh;
}

TEST_F(BspFileTest, GoldenBytesOfASmallTree) {
  auto mesh = TwoFloors();
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, mesh.get(), 0);
  const Bytes written = WriteBytes([&](core::Stream& s) { owner.Save(s, mesh.get()); });
  const Bytes golden = GoldenTree();
  EXPECT_EQ(written.size(), golden.size());
  for (size_t i = 0; i < std::min(written.size(), golden.size()); ++i) {
    if (written[i] != golden[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      break;
    }
  }

  world::BspOwner back;
  auto s = ReadStream(GoldenTree());
  ASSERT_TRUE(back.Load(*s, mesh.get()));
  world::BspSplitNode* root = back.Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->areaBits, -1);
  ASSERT_TRUE(root->front && root->front->AsSplitNode());
  EXPECT_EQ(root->back, nullptr);
  world::BspSplitNode* child = root->front->AsSplitNode();
  EXPECT_FLOAT_EQ(child->d, -1.0f);
  ASSERT_EQ(child->levels[0]->fragments->count, 1);
  EXPECT_EQ(child->levels[0]->fragments->head->fragment->vertices[2], mesh->GetVertex(6));
  EXPECT_EQ(child->levels[0]->fragments->head->fragment->source, mesh->GetPolygon(1));
  ASSERT_TRUE(back.Table());
  EXPECT_EQ(back.Table()->List(), nullptr) << "the tree owns its table";
}

TEST_F(BspFileTest, ChildCodesAndOldVersions) {
  // Version 46 has no area bits; version 61 a legacy word per node.
  auto mesh = TwoFloors();
  const auto node = [](Bytes& b, float d, int32_t code, int version) {
    AppendVec(b, 0, 0, 1);
    AppendFloat(b, d);
    AppendVec(b, 0, 0, 0);
    AppendVec(b, 0, 0, 0);
    AppendInt(b, 0);  // an empty fragment list
    // Nodes before version 62 carry one more word, which the loader must step over; both 46 and 61
    // have it.
    if (version < 62) AppendInt(b, 77);
    AppendInt(b, code);
  };
  struct Case {
    int version;
    int32_t rootCode;
    bool back, front;
  };
  // The code is a plain value from 0 to 3, not a set of bits: 9 has the lowest bit set, as 1 does,
  // and still gives no back child.
  for (const Case& c : {Case{46, 3, true, true}, Case{61, 1, true, false}, Case{93, 2, false, true},
                        Case{93, 0, false, false}, Case{93, 9, false, false}}) {
    SCOPED_TRACE(c.rootCode);
    Bytes b = Header(c.version);
    AppendInt(b, 1);
    AppendInt(b, 0);
    if (c.version >= 60) {
      AppendInt(b, world::kFragmentTableClassId);
    } else {
      // Before version 60 the class is named by text: 13 letters and the closing zero make the
      // length 14.
      AppendInt(b, 14);
      testutil::AppendText(b, "FragmentTable", 13);
      Append(b, {0});
    }
    AppendInt(b, 0);
    node(b, 0.0f, c.rootCode, c.version);
    // The order is the root, the back child with its area bits, the front child with its own, and
    // last the root's bits, so finding 4 in the root shows that the words were matched to the
    // right nodes.
    if (c.back) {
      node(b, -1.0f, 0, c.version);
      if (c.version >= 47) AppendInt(b, 5);
    }
    if (c.front) {
      node(b, -2.0f, 0, c.version);
      if (c.version >= 47) AppendInt(b, 6);
    }
    if (c.version >= 47) AppendInt(b, 4);
    world::BspOwner owner;
    auto s = ReadStream(b);
    ASSERT_TRUE(owner.Load(*s, mesh.get()));
    world::BspSplitNode* root = owner.Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->areaBits, c.version >= 47 ? 4 : -1);
    ASSERT_TRUE(root->levels[0]) << "every node read gets its level-0 list";
    EXPECT_EQ(root->back != nullptr, c.back);
    EXPECT_EQ(root->front != nullptr, c.front);
    if (c.back) {
      EXPECT_FLOAT_EQ(root->back->AsSplitNode()->d, -1.0f) << "the back record comes first";
    }
    if (c.front) {
      EXPECT_FLOAT_EQ(root->front->AsSplitNode()->d, -2.0f);
    }
    // One more read must fail; a missed word or a child left unread would leave bytes behind.
    int32_t rest = 0;
    EXPECT_FALSE(s->ReadInt(&rest)) << "the whole file was read";
  }
}

TEST_F(BspFileTest, AbsentTreeAndRoundTripWithSplits) {
  auto mesh = TwoFloors();
  {
    Bytes b = Header(93);
    AppendInt(b, 0);
    world::BspOwner owner;
    auto s = ReadStream(b);
    // A zero flag means no tree was saved, which is a success with an empty owner, not an error.
    EXPECT_TRUE(owner.Load(*s, mesh.get()));
    EXPECT_EQ(owner.Root(), nullptr);
  }
  // Floors crossed by a wall: the wall's plane splits the second floor.
  auto scene = MakeMesh({{{2, 0, -1}, {2, 0, 3}, {2, 4, 3}, {2, 4, -1}}, SquareZ(0, 0, 4, 1), SquareZ(0, 0, 4, 2)});
  world::BspOwner built;
  built.InsertMeshAtLevel(0, scene.get(), 0);
  const Bytes file = WriteBytes([&](core::Stream& s) { ASSERT_TRUE(built.Save(s, scene.get())); });
  world::BspOwner loaded;
  auto s = ReadStream(file);
  ASSERT_TRUE(loaded.Load(*s, scene.get()));
  ASSERT_TRUE(loaded.Table());
  // Vertices made by a cut are in no mesh, so they have to come from the file's table.
  EXPECT_GT(loaded.Table()->Count(), 0);
  std::vector<world::PolyFragment*> a, b;
  Collect(built.Root(), 0, &a);
  Collect(loaded.Root(), 0, &b);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i]->count, b[i]->count);
    EXPECT_EQ(a[i]->source, b[i]->source);
    for (int k = 0; k < a[i]->count; ++k) {
      EXPECT_EQ(a[i]->vertices[k]->position.x, b[i]->vertices[k]->position.x);
      EXPECT_EQ(a[i]->vertices[k]->position.z, b[i]->vertices[k]->position.z);
      EXPECT_EQ(a[i]->uvs[k]->u, b[i]->uvs[k]->u);
    }
  }
  EXPECT_EQ(CountNodes(built.Root()), CountNodes(loaded.Root()));
  // Saving the loaded tree gives the same file.
  EXPECT_EQ(WriteBytes([&](core::Stream& out) { loaded.Save(out, scene.get()); }), file);
}

TEST_F(BspFileTest, HostileAndTruncatedFilesAreRefused) {
  auto mesh = TwoFloors();
  const Bytes whole = GoldenTree();
  std::vector<std::pair<std::string, Bytes>> cases;
  // Starts at 8, just after the header, and cuts the 216-byte file at each length short of the
  // whole.
  for (size_t n = 8; n < whole.size(); ++n) {
    cases.push_back({"truncated at " + std::to_string(n), Bytes(whole.begin(), whole.begin() + static_cast<long>(n))});
  }
  {
    Bytes b = whole;
    b[8 + 4 + 4] = world::kMeshClassId;  // a mesh where the table belongs
    cases.push_back({"wrong table class", b});
  }
  {
    Bytes b = whole;
    const size_t count = 8 + 4 + 12 + 40;  // the root's fragment count
    // This is the high byte of a little-endian word: the count of 1 becomes 0x7F000001, over two
    // thousand million, far more than the bytes that follow could hold.
    b[count + 3] = 0x7F;
    cases.push_back({"huge fragment count", b});
  }
  {
    Bytes b = whole;
    const size_t firstRef = 8 + 4 + 12 + 40 + 4 + 8;
    // As the low byte of a complement, 0xF0 makes the word ~15; the mesh has 8 vertices, so 7 is
    // the last valid one.
    b[firstRef] = 0xF0;  // mesh vertex 15 of 8
    cases.push_back({"vertex beyond the mesh", b});
  }
  {
    Bytes b = whole;
    const size_t polygon = 8 + 4 + 12 + 40 + 4 + 4;
    // The polygon number comes after the fragment count and the vertex count. With two polygons, 2
    // is the first number out of range.
    b[polygon] = 2;  // polygon 2 of 2
    cases.push_back({"polygon beyond the mesh", b});
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    world::BspOwner owner;
    auto s = ReadStream(bytes);
    EXPECT_FALSE(owner.Load(*s, mesh.get()));
    EXPECT_EQ(owner.Root(), nullptr);
  }
  // Without the zone mesh no fragment can be resolved.
  world::BspOwner owner;
  auto s = ReadStream(whole);
  EXPECT_FALSE(owner.Load(*s, nullptr));
}

TEST_F(BspFileTest, DeeplyNestedNodesAreRefusedWithoutExhaustingTheStack) {
  auto mesh = TwoFloors();
  const int depth = 200000;
  Bytes b = Header(93);
  AppendInt(b, 1);
  AppendInt(b, 0);
  AppendInt(b, world::kFragmentTableClassId);
  AppendInt(b, 0);
  for (int i = 0; i < depth; ++i) {
    AppendVec(b, 0, 0, 1);
    AppendFloat(b, static_cast<float>(-i));
    AppendVec(b, 0, 0, 0);
    AppendVec(b, 0, 0, 0);
    AppendInt(b, 0);
    // Each node but the last has one front child, giving a chain 200000 deep. The file is
    // otherwise well formed, so the depth alone is the reason to refuse it.
    AppendInt(b, i + 1 < depth ? 2 : 0);
  }
  for (int i = 0; i < depth; ++i) AppendInt(b, -1);
  world::BspOwner owner;
  auto s = ReadStream(b);
  EXPECT_FALSE(owner.Load(*s, mesh.get()));
  EXPECT_TRUE(Logged("deeper than"));
}

// ---------------------------------------------------------------- sample

class SampleZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetObjectListsForTests();
    world::ResetWorldServices();
    const std::string dir = GAME_SAMPLE_DIR;
    core::Stream meshStream;
    ASSERT_TRUE(meshStream.OpenRead((dir + "/" + sample::kSampleZoneMeshFile).c_str()));
    world::Mesh* mesh = nullptr;
    ASSERT_TRUE(meshStream.ReadObjectAs<world::Mesh>(&mesh));
    mesh_.reset(mesh);
    ASSERT_TRUE(mesh_);
    core::Stream bspStream;
    ASSERT_TRUE(bspStream.OpenRead((dir + "/" + sample::kSampleZoneBspFile).c_str()));
    // The tree names its vertices and polygons by number, so the mesh has to be loaded before it.
    ASSERT_TRUE(owner_.Load(bspStream, mesh_.get()));
    ASSERT_TRUE(owner_.Root());
  }
  static bool InsideLayout(const Vec3& p) {
    for (const auto& box : sample::SampleZoneBoxes()) {
      // Strict comparisons: a point exactly on a box's face is not inside that box.
      if (p.x > box.min[0] && p.x < box.max[0] && p.y > box.min[1] && p.y < box.max[1] && p.z > box.min[2] &&
          p.z < box.max[2]) {
        return true;
      }
    }
    return false;
  }

  // Declared before owner_ so that it is destroyed after it; the tree's fragments point into it.
  std::unique_ptr<world::Mesh> mesh_;
  world::BspOwner owner_;
};

TEST_F(SampleZoneTest, LoadsWithEveryPolygonFiled) {
  std::vector<world::PolyFragment*> all;
  Collect(owner_.Root(), 0, &all);
  std::set<world::Polygon*> sources;
  // Cuts can leave several fragments of one polygon, so distinct sources are counted, not
  // fragments.
  for (auto* f : all) sources.insert(f->source);
  EXPECT_EQ(static_cast<int>(sources.size()), mesh_->PolygonCount());
}

TEST_F(SampleZoneTest, EachRoomCentreFindsItsOwnLeaf) {
  std::vector<std::unique_ptr<world::Mesh>> markers;
  std::vector<Vec3> centres;
  for (const auto& box : sample::SampleZoneBoxes()) {
    // The uneven offsets move the point off the box's exact centre, where a plane of the tree may
    // run.
    const Vec3 c((box.min[0] + box.max[0]) * 0.5f + 0.013f, (box.min[1] + box.max[1]) * 0.5f + 0.017f,
                 (box.min[2] + box.max[2]) * 0.5f + 0.011f);
    centres.push_back(c);
    // A tiny triangle around the point, so its own centre is within 0.1 of it and should be filed
    // in the same cell. The name set below is what ties a leaf back to its box further down.
    markers.push_back(MakeMesh({{{c.x - 0.1f, c.y, c.z}, {c.x, c.y + 0.1f, c.z}, {c.x + 0.1f, c.y, c.z}}}));
    markers.back()->SetName(box.name);
  }
  for (auto& m : markers) owner_.FileMeshAtCentre(m.get());
  // A hall and the room it opens into may share one open cell; the rooms
  // themselves are walled apart.
  std::set<world::BspNode*> roomLeaves;
  int rooms = 0;
  for (size_t i = 0; i < centres.size(); ++i) {
    const sample::LayoutBox& box = sample::SampleZoneBoxes()[i];
    SCOPED_TRACE(box.name);
    const world::BspLocation at = owner_.LocatePoint(centres[i]);
    ASSERT_TRUE(at.parent);
    EXPECT_TRUE(at.front) << "open space lies in front of the last wall";
    ASSERT_TRUE(at.child && at.child->AsLeaf());
    bool found = false;
    // A leaf can hold the markers of several boxes, so the whole list is searched.
    for (world::FragmentNode* n = at.child->AsLeaf()->fragments.head; n; n = n->next) {
      if (std::string(n->fragment->source->Owner()->Name()) == box.name) found = true;
    }
    EXPECT_TRUE(found) << "the leaf holds this box's marker";
    if (!box.corridor) {
      ++rooms;
      roomLeaves.insert(at.child);
    }
  }
  EXPECT_EQ(static_cast<int>(roomLeaves.size()), rooms);
}

// Differential: a point lies in open space exactly when the tree puts it in
// front of the last plane on its way down.
TEST_F(SampleZoneTest, PointLocationAgreesWithTheLayout) {
  int inside = 0, outside = 0;
  for (float x = -3.37f; x < 45.0f; x += 0.91f) {
    for (float y = -4.29f; y < 14.0f; y += 0.83f) {
      for (float z = -1.13f; z < 6.0f; z += 0.77f) {
        const Vec3 p(x, y, z);
        const bool open = InsideLayout(p);
        (open ? inside : outside)++;
        EXPECT_EQ(owner_.LocatePoint(p).front, open) << x << "," << y << "," << z;
      }
    }
  }
  // Both kinds of point must turn up often, or a tree that gives one answer everywhere could pass.
  EXPECT_GT(inside, 100);
  EXPECT_GT(outside, 100);
}

}  // namespace
}  // namespace worldtest

namespace worldtest {
namespace {

class BspWalkTest : public WorldTest {};

TEST_F(BspWalkTest, PolygonWalkGoesThroughLevelsInOrder) {
  world::BspPoolSet set;
  // The fixture selects no pool set, and AllocSplitNode needs one.
  world::BspPoolScope scope(&set);
  auto mesh = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 2, 0), SquareZ(0, 0, 3, 0)});
  world::BspSplitNode* node = world::AllocSplitNode();
  ASSERT_TRUE(node->InitFromMesh(mesh.get(), 0, 0));  // all three lie in its plane
  // A level-2 fragment of the same plane.
  auto mover = MakeMesh({SquareZ(5, 5, 1, 0)});
  node->InsertMesh(2, mover.get(), mover->GetVertices(), -1, 0);
  ASSERT_EQ(node->GetHighestLevel(), 2);
  EXPECT_EQ(node->levels[1], nullptr) << "only the level filled gets a list; the walk skips level 1";
  std::vector<std::pair<world::Polygon*, int>> seen;
  int level = -1;
  // The node itself keeps the walk's position between calls, so only one such walk over a node can
  // run at a time.
  for (world::PolyFragment* f = node->FirstPolygon(&level); f; f = node->NextPolygon(&level)) {
    seen.emplace_back(f->source, level);
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].second, 0);
  EXPECT_EQ(seen[2].second, 0);
  EXPECT_EQ(seen[3].first, mover->GetPolygon(0));
  EXPECT_EQ(seen[3].second, 2);
  int level0 = 0;
  for (world::PolyFragment* f = node->FirstLevel0Fragment(); f; f = node->NextLevel0Fragment()) ++level0;
  EXPECT_EQ(level0, 3);
}

TEST_F(BspWalkTest, PruneToLevelZeroEmptiesTheTree) {
  auto room = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 1)});
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, room.get(), 0);
  ASSERT_TRUE(owner.Root());
  // Level 0 and all above it go, which is the whole tree.
  owner.PruneLevels(0);
  EXPECT_EQ(owner.Root(), nullptr);
  owner.InsertMeshAtLevel(0, room.get(), 0);
  EXPECT_TRUE(owner.Root()) << "the reset sets serve the next tree";
  owner.InsertMeshAtLevel(3, room.get(), 0);  // no such level: nothing
  EXPECT_EQ(owner.Root()->GetHighestLevel(), 0);
}

}  // namespace
}  // namespace worldtest
