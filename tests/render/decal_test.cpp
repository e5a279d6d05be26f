// Decals: the square each kind makes on floors and walls, what makes no
// decal, lifetimes of plain and animated marks, filing into a hand-built
// tree (in-plane filed, spanning dropped, one link per place after the
// periodic refiling), each decal's own frame in the view's walk, and zones
// left and entered again without a stale decal list.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/memory_arena.h"
#include "core/object_list.h"
#include "core/random.h"
#include "render/decal.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render_fixture.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/world_services.h"
#include "world/zone.h"

namespace {

using core::Vec3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A floor square (z = 0, facing up) over 0..10 and a wall square in the
// plane x = 5 (facing +x) standing on it, z 0..10. The tree's root is the
// floor; the wall is the root's front child.
std::unique_ptr<world::Mesh> MakeRoom(int floorMaterial, int wallMaterial) {
  // Both squares are wound clockwise as seen from the side they face. Reversing the vertex order
  // would turn the normals round, and the tests need the floor facing +z and the wall facing +x.
  auto mesh = std::make_unique<world::Mesh>();
  mesh->AllocVertices(8);
  mesh->AllocPolygons(2);
  const Vec3 p[8] = {Vec3(0, 0, 0),  Vec3(0, 10, 0), Vec3(10, 10, 0), Vec3(10, 0, 0),
                     Vec3(5, 0, 0),  Vec3(5, 0, 10), Vec3(5, 10, 10), Vec3(5, 10, 0)};
  for (int i = 0; i < 8; ++i) mesh->SetVertexPosition(i, p[i]);
  // Square 0 takes vertices 0 to 3 and square 1 takes 4 to 7, so the two share no vertex even
  // though the wall's lower edge lies on the floor.
  for (int poly = 0; poly < 2; ++poly) {
    mesh->AllocPolygonVertices(poly, 4);
    mesh->SetQuad(poly, poly * 4, poly * 4 + 1, poly * 4 + 2, poly * 4 + 3);
  }
  mesh->GetPolygon(0)->GetSurface().SetMaterial(floorMaterial);
  mesh->GetPolygon(1)->GetSurface().SetMaterial(wallMaterial);
  return mesh;
}

// Counts by following the raw next links, because the list's own First and Next also change the
// current frame of the decals' texture. A node without decals may have no list at all, so null
// counts as 0.
int ListLength(const world::DecalFragmentList* list) {
  int n = 0;
  for (const world::DecalFragment* l = list ? list->first : nullptr; l; l = l->next) ++n;
  return n;
}

// Links of every node's decal list in the subtree.
int TreeLinks(world::BspNode* node) {
  // A missing child or a node that is not a split node ends the recursion with 0, so only lists on
  // split nodes are counted.
  if (!node || !node->AsSplitNode()) return 0;
  world::BspSplitNode* s = node->AsSplitNode();
  return ListLength(s->decals) + TreeLinks(s->front) + TreeLinks(s->back);
}

// Each test gets one room whose two surfaces are both water (material 17), because kind 7, whose
// square has no random turn, makes a mark on water only. The textures carry the names the decal
// code asks for, and the room's zone is current before any decal is made.
class DecalTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // The lists and services are emptied before anything is attached to them, so textures and
    // decals of an earlier test can't be found or counted here.
    core::ResetObjectListsForTests();
    world::ResetWorldServices();
    render::SetTextureIndex(nullptr);
    world::InitBspPools();
    // A fixed seed makes the random sizes and turns the same on every run.
    core::SeedRandom(7);
    for (const char* name : {render::kDecalScorchTexture, render::kDecalMarkTexture, render::kDecalWaterTexture}) {
      auto t = std::make_unique<render::Texture>();
      t->SetName(name);
      t->SetSize(4, 3);
      // SetSize takes powers of two, so (4, 3) means 16 x 8 texels and needs 128 bytes.
      t->AdoptPixels(static_cast<uint8_t*>(core::ArenaAlloc(16 * 8)));
      // A plain mark lives as long as its texture's frame duration, so these last 3000 ms.
      t->SetFrameDuration(3000);
      Keep(t.get());
      plain_.push_back(std::move(t));
    }
    ripple_ = MakeAnimated(render::kDecalRippleTexture, 3);
    room_ = MakeRoom(17, 17);
    zone_ = MakeZone(room_.get());
    world::SetCurrentZone(zone_.get());
  }
  void TearDown() override {
    // Decals go first, while the trees holding their links and the textures they refer to still
    // exist. The zones follow, and the pools are freed only when no tree is left to use them.
    render::FreeDecals();
    world::SetCurrentZone(nullptr);
    zone_.reset();
    other_.reset();
    ripple_.reset();
    plain_.clear();
    world::FreeBspPools();
    core::ResetObjectListsForTests();
    RenderTest::TearDown();
  }

  // The test's reference keeps a texture alive when the decals give theirs
  // back.
  static void Keep(render::Texture* t) {
    // The decal code looks for its textures by name, so the texture has to be in its default list
    // and named before the first decal is made.
    t->AttachToList(t->DefaultList());
    t->AddRef();
  }
  static std::unique_ptr<render::AnimatedTexture> MakeAnimated(const char* name, int frames) {
    auto t = std::make_unique<render::AnimatedTexture>();
    t->SetName(name);
    t->SetSize(3, 3);
    // Each picture is 8 x 8 = 64 bytes and is shown for 100 ms, so three frames make one pass of
    // 300 ms.
    std::vector<std::vector<uint8_t>> pictures(size_t(frames), std::vector<uint8_t>(64, 9));
    t->SetFrames(pictures, std::vector<int32_t>(size_t(frames), 100), 0);
    Keep(t.get());
    return t;
  }
  static std::unique_ptr<world::Zone> MakeZone(world::Mesh* mesh) {
    auto zone = std::make_unique<world::Zone>();
    zone->SetName("room");
    zone->SetWorldBsp(world::BspOwner::BspOwnerFromMesh(mesh, 0));
    return zone;
  }
  world::Polygon* Floor() { return room_->GetPolygon(0); }
  world::Polygon* Wall() { return room_->GetPolygon(1); }
  world::BspSplitNode* Root(world::Zone* zone) { return zone->WorldBspNoWait()->Root(); }
  // A decal is in this list from its making until it is deleted or expires, so the count tells
  // whether a decal is still alive without touching a pointer that may be gone.
  static int DecalCount() { return core::DefaultObjectList(core::kListDecals)->CountMembers(); }
  static void ExpectNear(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
  }

  // In the order of the set-up loop: 0 is the scorch texture, 1 the mark, 2 the water texture.
  std::vector<std::unique_ptr<render::Texture>> plain_;
  std::unique_ptr<render::AnimatedTexture> ripple_;
  std::unique_ptr<world::Mesh> room_;
  std::unique_ptr<world::Zone> zone_;
  std::unique_ptr<world::Zone> other_;
};

// Each case gives the floor polygon another plane instead of building new geometry. That is enough
// because the square is worked out from the polygon's normal and the hit point, not from the
// polygon's corners.
TEST_F(DecalTest, FixedKindCornersOnFloorsAndWalls) {
  struct Case {
    const char* what;
    Vec3 normal;
    Vec3 point;
    Vec3 corners[4];
  };
  // Half the side of a kind 7 square: its size in the kind table is 1.75, and 1.75 / 2 = 0.875.
  const float h = 0.875f;
  // Completes a unit normal: 1 - 0.4761 = 0.5239, whose root is about 0.724. The slope's first
  // corner is the point + a + b, about (0.396, 0.125, 1.633).
  const float nx = std::sqrt(1.0f - 0.69f * 0.69f);
  // At |N.z| = 0.69 exactly the surface is a wall: e1 = (0, -1, 0),
  // e2 = e1 x N = (-0.69, 0, nx).
  const Vec3 a(0, -h, 0), b(-0.69f * h, 0, nx * h);
  const Case cases[] = {
      {"floor", Vec3(0, 0, 1), Vec3(2, 3, 0),
       {Vec3(2 - h, 3 + h, 0), Vec3(2 + h, 3 + h, 0), Vec3(2 + h, 3 - h, 0), Vec3(2 - h, 3 - h, 0)}},
      {"wall", Vec3(1, 0, 0), Vec3(5, 2, 5),
       {Vec3(5, 2 - h, 5 + h), Vec3(5, 2 + h, 5 + h), Vec3(5, 2 + h, 5 - h), Vec3(5, 2 - h, 5 - h)}},
      {"slope", Vec3(nx, 0, 0.69f), Vec3(1, 1, 1),
       {Vec3(1 + a.x + b.x, 1 + a.y + b.y, 1 + a.z + b.z), Vec3(1 - a.x + b.x, 1 - a.y + b.y, 1 - a.z + b.z),
        Vec3(1 - a.x - b.x, 1 - a.y - b.y, 1 - a.z - b.z), Vec3(1 + a.x - b.x, 1 + a.y - b.y, 1 + a.z - b.z)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world::Polygon* hit = Floor();
    // The distance passed here is 0 even where the plane doesn't run through the hit point. The
    // decal must not take it over, which the PlaneD check below shows.
    hit->SetPlane(c.normal, 0.0f);
    render::Decal* decal = render::Decal::Make(7, c.point, hit);
    ASSERT_NE(decal, nullptr);
    world::Mesh* mesh = decal->DecalMesh();
    for (int i = 0; i < 4; ++i) ExpectNear(mesh->GetVertex(i)->position, c.corners[i]);
    // Compared exactly, since the quad has to carry the hit surface's normal unchanged rather than
    // one recomputed from rounded corners.
    EXPECT_EQ(decal->Quad()->Normal().z, c.normal.z);
    // The plane constant follows from the hit point: for the wall -(1 x 5) = -5, for the slope
    // about -(0.724 + 0.69) = -1.414.
    EXPECT_NEAR(decal->Quad()->PlaneD(), -c.normal.Dot(c.point), 1e-5f);
    // Texture coordinates in texels of the 8 x 8 ripple.
    const float uv[4][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(decal->Quad()->UV(i).u, uv[i][0]);
      EXPECT_EQ(decal->Quad()->UV(i).v, uv[i][1]);
    }
    EXPECT_EQ(decal->Quad()->GetSurface().Texture(), ripple_.get());
    // Deleting a decal also takes it out of the decal list, which the count after the loop relies
    // on.
    delete decal;
  }
  EXPECT_EQ(DecalCount(), 0);
}

TEST_F(DecalTest, RandomKindsStayInTheSurfacePlaneWithinTheirSize) {
  // On the set-up's water material kind 3 would take the water texture, so the floor is changed to
  // material 0 to get the mark texture.
  Floor()->GetSurface().SetMaterial(0);
  for (int i = 0; i < 40; ++i) {
    render::Decal* decal = render::Decal::Make(3, Vec3(4, 4, 0), Floor());
    ASSERT_NE(decal, nullptr);
    world::Mesh* mesh = decal->DecalMesh();
    const Vec3 c0 = mesh->GetVertex(0)->position;
    const Vec3 c1 = mesh->GetVertex(1)->position;
    // The distance from corner 0 to corner 1 is one full side whatever the turn. Leaving z out
    // loses nothing because the floor is level.
    const float side = std::hypot(c0.x - c1.x, c0.y - c1.y);
    // Exact equality holds because the directions spanning a square on a level floor have no z
    // part, whatever the random angle.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mesh->GetVertex(k)->position.z, 0.0f);
    // Side 2 x size x factor, factors up to 1.
    EXPECT_LE(side, 2.0f * 3.0f + 1e-4f);
    EXPECT_GT(side, 0.0f);
    EXPECT_EQ(decal->Quad()->GetSurface().Texture(), plain_[1].get()) << "the mark texture";
  }
}

TEST_F(DecalTest, WhatMakesNoDecal) {
  // Only the plane and material of this triangle are set. Its corners don't matter, because the
  // mesh it belongs to is the reason for the refusal.
  auto movable = std::make_unique<world::MovableMesh>();
  movable->AllocVertices(3);
  movable->AllocPolygons(1);
  movable->AllocPolygonVertices(0, 3);
  movable->GetPolygon(0)->SetPlane(Vec3(0, 0, 1), 0);
  movable->GetPolygon(0)->GetSurface().SetMaterial(0);
  struct Case {
    const char* what;
    int kind;
    int material;
    Vec3 normal;
    Vec3 point;
    bool movableMesh;
  };
  // Kinds run from 0 to 7, so 8 and -1 lie just outside. The later rows start from kind 2 on
  // material 0, facing up at a finite point, and spoil one thing each.
  const Case cases[] = {
      {"kind 1 anywhere", 1, 0, Vec3(0, 0, 1), Vec3(1, 1, 0), false},
      {"kind 5 on water", 5, 17, Vec3(0, 0, 1), Vec3(1, 1, 0), false},
      {"kind 7 off water", 7, 3, Vec3(0, 0, 1), Vec3(1, 1, 0), false},
      {"a shot kind beyond the table", 8, 0, Vec3(0, 0, 1), Vec3(1, 1, 0), false},
      {"a negative kind", -1, 0, Vec3(0, 0, 1), Vec3(1, 1, 0), false},
      {"a material above the table", 2, 25, Vec3(0, 0, 1), Vec3(1, 1, 0), false},
      {"a zero normal", 2, 0, Vec3(0, 0, 0), Vec3(1, 1, 0), false},
      {"a non-finite normal", 2, 0, Vec3(kNaN, 0, 1), Vec3(1, 1, 0), false},
      {"a non-finite point", 2, 0, Vec3(0, 0, 1), Vec3(1, kNaN, 0), false},
      {"a movable mesh", 2, 0, Vec3(0, 0, 1), Vec3(1, 1, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world::Polygon* hit = c.movableMesh ? movable->GetPolygon(0) : Floor();
    // The polygon keeps what the previous row wrote, so both material and plane are set anew for
    // each row, and the floor is put right again after the loop.
    hit->GetSurface().SetMaterial(c.material);
    hit->SetPlane(c.normal, 0.0f);
    EXPECT_EQ(render::Decal::Make(c.kind, c.point, hit), nullptr);
    // A refusal must leave nothing behind in the list, not merely return null.
    EXPECT_EQ(DecalCount(), 0);
  }
  Floor()->SetPlane(Vec3(0, 0, 1), 0.0f);
  Floor()->GetSurface().SetMaterial(0);
  EXPECT_EQ(render::Decal::Make(2, Vec3(1, 1, 0), nullptr), nullptr);
  world::SetCurrentZone(nullptr);
  EXPECT_EQ(render::Decal::Make(2, Vec3(1, 1, 0), Floor()), nullptr) << "no current zone";
  world::Zone bare;
  world::SetCurrentZone(&bare);
  EXPECT_EQ(render::Decal::Make(2, Vec3(1, 1, 0), Floor()), nullptr) << "a zone without a world tree";
  EXPECT_EQ(DecalCount(), 0);
  // The current zone has to be changed back before the local zone goes out of scope. The same call
  // that was refused now succeeds, so the refusals above came from the zone and not from the
  // arguments.
  world::SetCurrentZone(zone_.get());
  EXPECT_NE(render::Decal::Make(2, Vec3(1, 1, 0), Floor()), nullptr);
  EXPECT_EQ(DecalCount(), 1);
}

TEST_F(DecalTest, KindTableSlots) {
  // Nothing in the set-up fills the kind table, so one decal is made before its entries are read.
  ASSERT_NE(render::Decal::Make(0, Vec3(1, 1, 0), Floor()), nullptr);
  struct Case {
    int kind;
    render::Texture* main;
    render::Texture* water;
    float size;
    int random;
  };
  render::Texture* scorch = plain_[0].get();
  render::Texture* mark = plain_[1].get();
  render::Texture* wet = plain_[2].get();
  const Case cases[] = {{0, mark, wet, 1.5f, 1},      {1, nullptr, nullptr, 0.0f, 0}, {2, scorch, wet, 2.0f, 1},
                        {3, mark, wet, 3.0f, 1},      {4, mark, wet, 1.5f, 1},        {5, mark, nullptr, 0.5f, 1},
                        {6, mark, wet, 1.5f, 1},      {7, nullptr, ripple_.get(), 1.75f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const render::DecalKindEntry& e = render::GetDecalKind(c.kind);
    // Every material slot is checked: the water slot has a texture of its own and all others share
    // one. Kind 1 has none anywhere, kind 5 none on water, and kind 7 one on water only.
    for (int m = 0; m < world::kMaterialCount; ++m) {
      EXPECT_EQ(e.textures[size_t(m)], m == render::kDecalWaterMaterial ? c.water : c.main) << m;
    }
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.randomOrientation, c.random);
  }
  // One reference per slot plus the test's own; the quad's goes through the
  // world services, which this test leaves out.
  EXPECT_EQ(mark->RefCount(), 1 + 20 * 5);
  // This frees the table's references as well as the decals, so only the test's own reference
  // remains on each texture.
  render::FreeDecals();
  EXPECT_EQ(mark->RefCount(), 1);
  EXPECT_EQ(wet->RefCount(), 1);
}

TEST_F(DecalTest, LifetimesOfPlainAndAnimatedMarks) {
  Floor()->GetSurface().SetMaterial(0);
  render::Decal* plain = render::Decal::Make(0, Vec3(1, 1, 0), Floor());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->TimeLeft(), 3000);
  // 3000 - 2999 leaves 1 ms, so the mark stays; the next millisecond brings it to 0 and removes
  // it. The pointer is dead after that, and only the count is looked at.
  render::UpdateDecals(2999, 2.999f);
  EXPECT_EQ(DecalCount(), 1);
  render::UpdateDecals(1, 0.001f);
  EXPECT_EQ(DecalCount(), 0) << "gone once 3000 ms are counted";

  Floor()->GetSurface().SetMaterial(17);
  render::Decal* stepped = render::Decal::Make(7, Vec3(1, 1, 0), Floor());
  ASSERT_NE(stepped, nullptr);
  // With an animated texture this is the time left in the current frame, not in the decal's whole
  // life of 300 ms.
  EXPECT_EQ(stepped->TimeLeft(), 100);
  for (int frame : {1, 2}) {
    render::UpdateDecals(100, 0.1f);
    ASSERT_EQ(DecalCount(), 1);
    EXPECT_EQ(stepped->Frame(), frame);
  }
  render::UpdateDecals(100, 0.1f);
  EXPECT_EQ(DecalCount(), 0) << "one pass of three 100 ms frames";

  render::Decal* jumped = render::Decal::Make(7, Vec3(1, 1, 0), Floor());
  ASSERT_NE(jumped, nullptr);
  // One long step has to pass through several frames: 100 ms use up frame 0, another 100 frame 1,
  // and the remaining 50 leave half of frame 2.
  render::UpdateDecals(250, 0.25f);
  ASSERT_EQ(DecalCount(), 1);
  EXPECT_EQ(jumped->Frame(), 2);
  EXPECT_EQ(jumped->TimeLeft(), 50);
  render::UpdateDecals(50, 0.05f);
  EXPECT_EQ(DecalCount(), 0);
}

TEST_F(DecalTest, AnAnimatedTextureWithoutFramesEndsAtOnce) {
  // Forgets the kind table before the texture is exchanged, so the next decal looks the name up
  // again. The old texture is destroyed before the new one is made, so the two never exist
  // together.
  render::FreeDecals();
  ripple_.reset();
  ripple_ = std::make_unique<render::AnimatedTexture>();
  ripple_->SetName(render::kDecalRippleTexture);
  ripple_->SetSize(3, 3);
  Keep(ripple_.get());
  ASSERT_EQ(ripple_->FrameCount(), 0);
  ASSERT_NE(render::Decal::Make(7, Vec3(1, 1, 0), Floor()), nullptr);
  // Even an update of 0 ms ends it, since there is no frame it could show.
  render::UpdateDecals(0, 0.0f);
  EXPECT_EQ(DecalCount(), 0);
}

TEST_F(DecalTest, FilingIntoAHandBuiltTree) {
  world::BspSplitNode* root = Root(zone_.get());
  ASSERT_NE(root, nullptr);
  world::BspSplitNode* wallNode = root->front ? root->front->AsSplitNode() : nullptr;
  ASSERT_NE(wallNode, nullptr);
  ASSERT_EQ(wallNode->normal.x, 1.0f);

  // The first square lies in the root's own plane and is filed there. The second spans z 4.125 to
  // 5.875, wholly in front of the floor, and moves on to the wall node. The third spans z -0.375
  // to 1.375 and is cut by the floor's plane.
  render::Decal* onFloor = render::Decal::Make(7, Vec3(2, 2, 0), Floor());
  render::Decal* onWall = render::Decal::Make(7, Vec3(5, 2, 5), Wall());
  render::Decal* spanning = render::Decal::Make(7, Vec3(5, 2, 0.5f), Wall());
  // A decal that finds no place in the tree is still made and alive; it only has no links.
  ASSERT_TRUE(onFloor && onWall && spanning);
  EXPECT_EQ(onFloor->LinkCount(), 1);
  EXPECT_EQ(onFloor->FirstLink()->list, root->decals);
  EXPECT_EQ(onWall->LinkCount(), 1);
  EXPECT_EQ(onWall->FirstLink()->list, wallNode->decals);
  EXPECT_EQ(spanning->LinkCount(), 0) << "reaches below the floor's plane";
  EXPECT_EQ(ListLength(root->decals), 1);
  EXPECT_EQ(ListLength(wallNode->decals), 1);

  // Refiling on entry only adds links; the periodic clearing leaves one per
  // place again.
  render::RefileDecals(nullptr);
  EXPECT_EQ(onFloor->LinkCount(), 2);
  EXPECT_EQ(TreeLinks(root), 4);
  // A countdown of 1 makes the next update clear and refile. That update takes 1 ms of the 100 ms
  // frame, so no decal expires meanwhile.
  render::SetDecalRefileCountdown(1);
  render::UpdateDecals(1, 0.001f);
  EXPECT_EQ(render::DecalRefileCountdown(), render::kDecalRefilePeriod);
  EXPECT_EQ(onFloor->LinkCount(), 1);
  EXPECT_EQ(onWall->LinkCount(), 1);
  EXPECT_EQ(spanning->LinkCount(), 0);
  EXPECT_EQ(TreeLinks(root), 2);

  // Unlinking: a link that is not the decal's changes nothing; its own link
  // leaves the node's list too.
  world::DecalFragment* wallLink = onWall->FirstLink();
  onFloor->UnlinkFragment(wallLink);
  EXPECT_EQ(ListLength(wallNode->decals), 1);
  onWall->UnlinkFragment(wallLink);
  EXPECT_EQ(onWall->LinkCount(), 0);
  EXPECT_EQ(ListLength(wallNode->decals), 0);
  // Deleting the decal takes its remaining link out of the root's list, so the tree holds nothing
  // that points to it.
  delete onFloor;
  EXPECT_EQ(ListLength(root->decals), 0);
}

// Both decals use one texture object, which has a single current frame. The walk sets that frame
// as it hands out each fragment, so a fragment must be drawn before the next one is asked for.
TEST_F(DecalTest, EachDecalShowsItsOwnFrameOfASharedTexture) {
  render::Decal* first = render::Decal::Make(7, Vec3(2, 2, 0), Floor());
  ASSERT_NE(first, nullptr);
  render::UpdateDecals(100, 0.1f);
  render::Decal* second = render::Decal::Make(7, Vec3(7, 7, 0), Floor());
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->Frame(), 1);
  ASSERT_EQ(second->Frame(), 0);
  world::DecalFragmentList* list = Root(zone_.get())->decals;
  // Newest first.
  world::PolyFragment* f = list->First();
  EXPECT_EQ(f, second->FirstLink()->fragment);
  EXPECT_EQ(ripple_->CurrentFrame(), 0);
  f = list->Next();
  EXPECT_EQ(f, first->FirstLink()->fragment);
  EXPECT_EQ(ripple_->CurrentFrame(), 1);
  EXPECT_EQ(list->Next(), nullptr);
  // Asking again after the end must stay at the end and not start over.
  EXPECT_EQ(list->Next(), nullptr);
}

TEST_F(DecalTest, ZonesLeftAndEnteredAgainKeepNoStaleList) {
  // The second room has the same shape, so a mark in the first room's floor plane also lies in the
  // plane of this room's root.
  auto otherRoom = MakeRoom(17, 17);
  other_ = MakeZone(otherRoom.get());
  render::Decal* decal = render::Decal::Make(7, Vec3(2, 2, 0), Floor());
  ASSERT_NE(decal, nullptr);
  // Into B: filed there as well, A keeps its link until the clearing.
  world::SetCurrentZone(other_.get());
  // Changing the current zone doesn't file anything by itself; the marks get into the new tree
  // through this call.
  render::RefileDecals(other_.get());
  EXPECT_EQ(decal->LinkCount(), 2);
  render::SetDecalRefileCountdown(1);
  render::UpdateDecals(1, 0.001f);
  EXPECT_EQ(Root(zone_.get())->decals, nullptr) << "A, no longer current, forgot its list too";
  EXPECT_EQ(decal->LinkCount(), 1);
  // New marks in B take the list heads the reset handed out again.
  for (int i = 0; i < 3; ++i) ASSERT_NE(render::Decal::Make(7, Vec3(3.0f + i, 6, 0), otherRoom->GetPolygon(0)), nullptr);
  // The refiled mark and the three new ones all lie in the floor's plane: 1 + 3 = 4 links.
  EXPECT_EQ(TreeLinks(Root(other_.get())), 4);
  // Back to A.
  world::SetCurrentZone(zone_.get());
  render::RefileDecals(zone_.get());
  // All four decals are filed here, including the three made in the other zone, while that zone
  // keeps its own four links until the next clearing.
  EXPECT_EQ(TreeLinks(Root(zone_.get())), 4);
  EXPECT_EQ(TreeLinks(Root(other_.get())), 4);
  render::SetDecalRefileCountdown(1);
  render::UpdateDecals(1, 0.001f);
  EXPECT_EQ(Root(other_.get())->decals, nullptr);
  EXPECT_EQ(TreeLinks(Root(zone_.get())), 4);
  // B goes away with its tree while decals are still alive.
  other_.reset();
  render::RefileDecals(nullptr);
  render::SetDecalRefileCountdown(1);
  render::UpdateDecals(1, 0.001f);
  EXPECT_EQ(TreeLinks(Root(zone_.get())), 4);
}

TEST_F(DecalTest, NothingWithoutACurrentWorld) {
  ASSERT_NE(render::Decal::Make(7, Vec3(2, 2, 0), Floor()), nullptr);
  world::SetCurrentZone(nullptr);
  // 10000 ms is far beyond the 300 ms life of the mark, yet it stays: without a current zone no
  // time is counted.
  render::UpdateDecals(10000, 10.0f);
  EXPECT_EQ(DecalCount(), 1);
}

}  // namespace
