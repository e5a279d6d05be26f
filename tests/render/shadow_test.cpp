// Shadows: without an owner nothing changes frame after frame; with one the
// blob's squares follow the owner's yaw onto the floor below, hide with its
// cycle flag and park where the ray finds nothing; a simple shadow parks
// while hidden; squares lie flat with the stated corners; the shared texture
// comes from the sample world or falls back to a solid colour.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/class_registry.h"
#include "core/object_list.h"
#include "render/shadow.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/texture_memory.h"
#include "render_fixture.h"
#include "world/bsp_tree.h"
#include "world/collision_services.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/world_test_util.h"

namespace {

using core::Vec3;

// States the deletion that OwnerPtr performs, so the tree made in SetUp is freed when tree_ is
// reassigned or the fixture is destroyed.
struct OwnerDeleter {
  void operator()(world::BspOwner* owner) const { delete owner; }
};
using OwnerPtr = std::unique_ptr<world::BspOwner, OwnerDeleter>;

// The callback installed in SetUp captures nothing and reads this global on each call, so a test's
// world can be switched by assigning here. It does not own the tree; tree_ does.
world::BspOwner* gWorld = nullptr;

// Each getter returns a public field, so a test changes the fields between two Update calls and
// sees what the shadow makes of them.
class Owner : public render::ShadowOwner {
 public:
  Vec3 ShadowPosition() const override { return position; }
  float ShadowYaw() const override { return yaw; }
  bool ShadowOwnerVisible() const override { return visible; }
  bool ShadowCycleFlag() const override { return cycle; }
  Vec3 position{0, 0, 0};
  float yaw = 0.0f;
  bool visible = true;
  bool cycle = false;
};

// Square q owns vertices 4q to 4q + 3, so square 6 uses 24 to 27. A quarter of each corner is
// added to give the mean, which does not depend on corner order.
Vec3 Centre(world::Mesh* mesh, int q) {
  Vec3 c(0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    const Vec3& p = mesh->GetVertex(4 * q + k)->position;
    c = Vec3(c.x + p.x / 4, c.y + p.y / 4, c.z + p.z / 4);
  }
  return c;
}

// Every test here gets a world made of one horizontal floor at z = 0. It covers x and y from -50
// to 50, so a ray cast down from (3, 4, 2) meets it and one from (500, 500, 2) does not.
class ShadowTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    core::ResetObjectListsForTests();
    render::InitTextureCache();
    render::ResetSolidColorTextures();
    // The shadow texture is shared by all shadows and outlives them, so it is dropped here;
    // otherwise a test could start with the one an earlier test picked.
    render::ResetShadowTexture();
    floor_ = worldtest::MakeMesh({worldtest::SquareZ(-50, -50, 100, 0)});
    tree_ = OwnerPtr(world::BspOwner::BspOwnerFromMesh(floor_.get(), 0));
    world::CollisionServices services;
    services.currentWorld = [] { return gWorld; };
    world::SetCollisionServices(services);
    gWorld = tree_.get();
  }
  void TearDown() override {
    // Cleared before the services go, so that the callback cannot hand out a tree that is
    // destroyed with the fixture soon afterwards.
    gWorld = nullptr;
    world::ResetCollisionServices();
    render::ResetShadowTexture();
    core::ResetObjectListsForTests();
    render::ResetSolidColorTextures();
    render::FlushTextureCache();
    RenderTest::TearDown();
  }
  // Declared before tree_, and members are destroyed in reverse order, so the tree built from this
  // mesh goes before the mesh does.
  std::unique_ptr<world::Mesh> floor_;
  OwnerPtr tree_;
};

TEST_F(ShadowTest, RegistryShadowsHaveNoOwnerAndNeverChange) {
  for (int id : {render::kBlobShadowClassId, render::kSimpleShadowClassId}) {
    // Create returns a bare pointer; the unique_ptr takes it over at once, so a failed ASSERT,
    // which returns from the test, does not leak the object.
    std::unique_ptr<core::PersistentObject> made(core::ClassRegistry::Create(id));
    ASSERT_NE(made, nullptr) << id;
    auto* object = static_cast<world::PlacedObject*>(made.get());
    EXPECT_EQ(object->List(), core::DefaultObjectList(6)) << id;
    world::Mesh* mesh = object->GetMesh(0);
    ASSERT_NE(mesh, nullptr);
    // Kept from before any Update, so the check after the frames compares with the starting state.
    // A blob starts shown and a simple shadow starts hidden.
    const int visible = object->IsVisible();
    EXPECT_EQ(visible, id == render::kBlobShadowClassId ? 1 : 0);
    // Unplaced squares lie parked far below the world.
    for (int v = 0; v < mesh->VertexCount(); ++v) {
      EXPECT_FLOAT_EQ(mesh->GetVertex(v)->position.z, render::kShadowParkedZ) << id;
    }
    for (int frame = 0; frame < 3; ++frame) object->Update(16, 0.016f);
    EXPECT_EQ(object->IsVisible(), visible) << id;
    for (int v = 0; v < mesh->VertexCount(); ++v) {
      EXPECT_FLOAT_EQ(mesh->GetVertex(v)->position.z, render::kShadowParkedZ) << id;
    }
  }
}

TEST_F(ShadowTest, BlobSquaresFollowTheYawOntoTheFloor) {
  Owner owner;
  owner.position = Vec3(3, 4, 2);
  // The shadow keeps asking the owner on later updates, so the owner is declared first and
  // therefore outlives it.
  render::BlobShadow blob(&owner, false);
  world::Mesh* mesh = blob.GetMesh(0);
  ASSERT_EQ(mesh->PolygonCount(), render::kBlobSquares);
  ASSERT_EQ(mesh->VertexCount(), 4 * render::kBlobSquares);
  // No turn and a quarter turn: at zero the offsets apply as they stand, while at pi/2 x and y
  // trade places, which exposes a wrong sign or a swapped axis.
  struct Case {
    float yaw;
  } cases[] = {{0.0f}, {1.5707964f}};
  for (const Case& c : cases) {
    owner.yaw = c.yaw;
    blob.Update(16, 0.016f);
    EXPECT_TRUE(blob.IsVisible());
    // The expected centre is the offset turned counterclockwise by the yaw and then added to the
    // owner's (3, 4).
    const float cs = std::cos(c.yaw), sn = std::sin(c.yaw);
    for (int q = 0; q < render::kBlobSquares; ++q) {
      const float x = render::kBlobOffsets[q][0], y = render::kBlobOffsets[q][1];
      Vec3 centre = Centre(mesh, q);
      EXPECT_NEAR(centre.x, 3 + cs * x - sn * y, 1e-4) << c.yaw << " " << q;
      EXPECT_NEAR(centre.y, 4 + sn * x + cs * y, 1e-4) << c.yaw << " " << q;
      // The owner is at z = 2, yet the square lands at the floor's height of 0 minus kShadowLift:
      // height comes from the ray's hit, not from the owner.
      EXPECT_NEAR(centre.z, -render::kShadowLift, 1e-4) << c.yaw << " " << q;
    }
  }
  // At pi/2 the offset (0.6123725, 0.1413421) becomes (-0.1413421, 0.6123725).
  Vec3 last = Centre(mesh, 6);
  // The mesh still holds the last case's quarter turn, so this checks square 6 against written-out
  // numbers rather than the formula used in the loop.
  EXPECT_NEAR(last.x - 3, -0.1413421f, 1e-4);
  EXPECT_NEAR(last.y - 4, 0.6123725f, 1e-4);

  // The cycle flag hides the blob and places nothing.
  owner.cycle = true;
  // The owner moves while the flag is set. Square 0 staying at x = 3 instead of going to 10 shows
  // that the update left the old placement alone.
  owner.position = Vec3(10, 10, 2);
  blob.Update(16, 0.016f);
  EXPECT_FALSE(blob.IsVisible());
  EXPECT_NEAR(Centre(mesh, 0).x, 3.0f, 1e-4);
  owner.cycle = false;
  // With the cycle flag off again, the owner's own visibility is the one thing left that can hide
  // the blob.
  owner.visible = false;
  blob.Update(16, 0.016f);
  EXPECT_FALSE(blob.IsVisible());

  // Off the floor the rays miss: every square is parked.
  owner.visible = true;
  owner.position = Vec3(500, 500, 2);
  blob.Update(16, 0.016f);
  for (int q = 0; q < render::kBlobSquares; ++q) {
    // Parking moves the whole square to x = 0 as well as down, so nothing of the earlier place
    // near (3, 4) remains.
    EXPECT_FLOAT_EQ(Centre(mesh, q).z, render::kShadowParkedZ) << q;
    EXPECT_FLOAT_EQ(Centre(mesh, q).x, 0.0f) << q;
  }
}

TEST_F(ShadowTest, ASquareOnAFloorHasTheStatedCorners) {
  render::BlobShadow blob(nullptr, false);
  Vec3 p(1, 2, 3);
  world::Polygon* floorPolygon = floor_->GetPolygon(0);
  // The corner order below holds for a floor facing up, so the test stops here if the mesh was
  // wound the other way.
  ASSERT_GT(floorPolygon->Normal().z, 0.99f);
  // Calls the placing step directly, without an owner or a ray. The polygon gives the tilt and the
  // point gives the place: the square stays at z = 3 although the floor is at 0.
  blob.PlaceQuad(2, &p, floorPolygon);
  world::Mesh* mesh = blob.GetMesh(0);
  // The square has side 1 and is centred on the point, so x runs from 1 - 0.5 to 1 + 0.5 and y
  // from 2 - 0.5 to 2 + 0.5.
  const Vec3 expected[4] = {Vec3(0.5f, 2.5f, 3), Vec3(1.5f, 2.5f, 3), Vec3(1.5f, 1.5f, 3), Vec3(0.5f, 1.5f, 3)};
  for (int k = 0; k < 4; ++k) {
    const Vec3& v = mesh->GetVertex(8 + k)->position;
    EXPECT_NEAR(v.x, expected[k].x, 1e-5) << k;
    EXPECT_NEAR(v.y, expected[k].y, 1e-5) << k;
    EXPECT_NEAR(v.z, expected[k].z, 1e-5) << k;
  }
  world::Polygon* square = mesh->GetPolygon(2);
  EXPECT_FLOAT_EQ(square->Normal().z, 1.0f);
  // Points on the plane satisfy normal · p + d = 0. With normal (0, 0, 1) and z = 3, d is -3, so
  // placing must renew the plane along with the vertices.
  EXPECT_NEAR(square->PlaneD(), -3.0f, 1e-5);
  // Nothing below: the point itself is moved to the parking place.
  Vec3 q(7, 7, 7);
  blob.PlaceQuad(2, &q, nullptr);
  EXPECT_FLOAT_EQ(q.z, render::kShadowParkedZ);
  EXPECT_FLOAT_EQ(q.x, 0.0f);
}

TEST_F(ShadowTest, ASimpleShadowParksWhileHiddenEvenOverAFloor) {
  Owner owner;
  owner.position = Vec3(1, 1, 2);
  render::SimpleShadow shadow(&owner, false);
  // Hidden from the start although the owner reports itself visible: a simple shadow waits for
  // Show.
  EXPECT_FALSE(shadow.IsVisible());
  world::Mesh* mesh = shadow.GetMesh(0);
  ASSERT_EQ(mesh->PolygonCount(), 1);
  shadow.Update(16, 0.016f);
  EXPECT_FLOAT_EQ(Centre(mesh, 0).z, render::kShadowParkedZ);
  shadow.Show();
  // Show alone does not move the square; the next Update casts the ray and brings it up from the
  // parking place.
  shadow.Update(16, 0.016f);
  EXPECT_NEAR(Centre(mesh, 0).x, 1.0f, 1e-4);
  EXPECT_NEAR(Centre(mesh, 0).z, -render::kShadowLift, 1e-4);
}

TEST_F(ShadowTest, TheSharedTextureComesFromTheSampleOrFallsBack) {
  {
    // The inner scope ends both shadows before the shared texture is reset, since their surfaces
    // use it.
    render::BlobShadow blob(nullptr, false);
    // No texture index here: the solid colour nearest to black stands in.
    EXPECT_TRUE(Logged("shadow"));
    render::Texture* fallback = render::GetShadowTexture();
    ASSERT_NE(fallback, nullptr);
    render::SimpleShadow simple(nullptr, false);
    // The second shadow must reuse the texture the first one settled on instead of choosing again.
    EXPECT_EQ(render::GetShadowTexture(), fallback);
    EXPECT_EQ(blob.GetMesh(0)->GetPolygon(0)->GetSurface().Texture(), fallback);
  }
  // Without this reset the fallback would still be the shared texture and the sample's one would
  // not be looked up.
  render::ResetShadowTexture();
  UseDataDirectory(GAME_SAMPLE_DIR);
  render::CreateTextureIndex();
  render::BlobShadow blob(nullptr, false);
  render::Texture* texture = render::GetShadowTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_STREQ(texture->Name(), render::kShadowTextureName);
  world::Polygon* square = blob.GetMesh(0)->GetPolygon(3);
  EXPECT_EQ(square->GetSurface().Texture(), texture);
  // Texture coordinates are counted in texels, not from 0 to 1, so the corner opposite the origin
  // carries the texture's full width and height.
  EXPECT_FLOAT_EQ(square->UV(2).u, static_cast<float>(texture->Width()));
  EXPECT_FLOAT_EQ(square->UV(2).v, static_cast<float>(texture->Height()));
  // TearDown does not clear the index, and the fallback half of this test relies on there being
  // none.
  render::SetTextureIndex(nullptr);
}

}  // namespace
