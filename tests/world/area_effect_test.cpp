// Ray queries and area effects: what a ray reports when it meets objects and
// walls, the fall-off of an area effect, its near notification, line of
// sight, nested effects and objects that die while the effect runs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "collision_test_util.h"
#include "world/area_effect.h"
#include "world/bsp_tree.h"
#include "world/polygon.h"
#include "world/ray_query.h"
#include "world_test_util.h"

namespace collisiontest {
namespace {

using world::CollidableObject;

// Fires rays and area effects at Probe objects and checks what each probe recorded. The fixture
// builds two one-polygon trees, a wall at x = 6 and one at x = 100, and installs collision
// services whose callbacks read gZoneWorld and append to two static lists. A test chooses the
// current zone's tree by setting gZoneWorld, even after SetUp. The damage handlers capture
// nothing, so they reach their test through gNested, gDeepest and gCrowd, which are set before the
// first effect runs.
struct OwnerDeleter {
  void operator()(world::BspOwner* owner) const { delete owner; }
};

// A wall square in the plane x = at facing -x, spanning y, z -10..10 around 5.
std::unique_ptr<world::Mesh> WallMesh(float at) {
  auto mesh = worldtest::MakeMesh(
      {{Vec3(at, -5, -5), Vec3(at, 15, -5), Vec3(at, 15, 15), Vec3(at, -5, 15)}});
  // The corner order decides which way the computed normal points, so a wall that came out facing
  // +x is rebuilt with its corners reversed. The ray test expects hitNormal.x = -1.
  if (mesh->GetPolygon(0)->Normal().x > 0.0f) {
    mesh = worldtest::MakeMesh({{Vec3(at, -5, -5), Vec3(at, -5, 15), Vec3(at, 15, 15), Vec3(at, 15, -5)}});
  }
  return mesh;
}

// Not owned: tests point it at the fixture's wall_, so it must be null again before the fixture is
// destroyed. While it is null, the currentZone callback reports no zone at all.
world::BspOwner* gZoneWorld = nullptr;
int gZoneTag = 0;
world::Zone* TheZone() { return reinterpret_cast<world::Zone*>(&gZoneTag); }

class RayAndAreaTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    wallMesh_ = WallMesh(6.0f);
    farMesh_ = WallMesh(100.0f);
    wall_.reset(world::BspOwner::BspOwnerFromMesh(wallMesh_.get(), 0));
    far_.reset(world::BspOwner::BspOwnerFromMesh(farMesh_.get(), 0));
    world::CollisionServices services;
    services.currentZone = [] { return gZoneWorld ? TheZone() : nullptr; };
    services.zoneWorldBsp = [](world::Zone*) { return gZoneWorld; };
    services.sendEffect = [](world::Zone*, float parameter, const Vec3& at, const char* name) {
      effects.push_back(name);
      effectParameters.push_back(parameter);
      (void)at;
    };
    world::SetCollisionServices(services);
    effects.clear();
    effectParameters.clear();
  }
  void TearDown() override {
    gZoneWorld = nullptr;
    CollisionTest::TearDown();
  }

  // Static so that the captureless sendEffect callback can reach them; they outlive a test, hence
  // the clearing in SetUp.
  static inline std::vector<std::string> effects;
  static inline std::vector<float> effectParameters;
  // Declared before the trees so that the trees are destroyed first: a tree's fragments point at
  // the mesh's polygons.
  std::unique_ptr<world::Mesh> wallMesh_, farMesh_;
  std::unique_ptr<world::BspOwner, OwnerDeleter> wall_, far_;
};

// ---------------------------------------------------------------- rays

TEST_F(RayAndAreaTest, RayReportsTheNearerOfWallAndObject) {
  // The target's box covers x = 9 to 11 and the shooter's -1 to 1, so a ray from x = 0.5 starts
  // inside the shooter and hits it at once unless told to ignore it. The wall at 6 comes before
  // the target's face at 9; the far wall at 100 lies past the ray's end at 50.
  Probe target(Vec3(10, 5, 5), Vec3(2, 2, 2));
  Probe shooter(Vec3(0, 5, 5), Vec3(2, 2, 2));
  struct Case {
    const char* name;
    world::BspOwner* world;
    CollidableObject* ignored;
    int result;
    int kind;
    float hitX;
  } cases[] = {
      {"the wall stands before the object", wall_.get(), &shooter, 1, world::RayQuery::kPolygon, 6.0f},
      {"the object before the far wall", far_.get(), &shooter, 1, world::RayQuery::kObject, 9.0f},
      {"the shooter's own box when not ignored", far_.get(), nullptr, 1, world::RayQuery::kObject, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::RayQuery ray;
    ray.Set(Vec3(0.5f, 5, 5), Vec3(50, 5, 5), c.ignored, 1);
    EXPECT_EQ(ray.Run(c.world), c.result);
    EXPECT_EQ(ray.result, c.kind);
    EXPECT_NEAR(ray.hitPoint.x, c.hitX, 1e-4f);
    if (c.kind == world::RayQuery::kPolygon) {
      EXPECT_EQ(ray.hitPolygon, wallMesh_->GetPolygon(0));
      EXPECT_FLOAT_EQ(ray.hitNormal.x, -1.0f);
    } else {
      EXPECT_EQ(ray.hitObject, c.ignored ? &target : &shooter);
      EXPECT_NEAR(ray.end.x, c.hitX, 1e-4f) << "shortened to the object";
    }
  }
  world::RayQuery clear;
  clear.Set(Vec3(0.5f, 5, 5), Vec3(-50, 5, 5), &shooter, 1);
  EXPECT_EQ(clear.Run(far_.get()), 0);
  EXPECT_EQ(clear.result, world::RayQuery::kNothing);
}

TEST_F(RayAndAreaTest, RayWithoutAWorldTreeIsRefused) {
  Probe target(Vec3(10, 5, 5), Vec3(2, 2, 2));
  world::RayQuery ray;
  ray.Set(Vec3(0, 5, 5), Vec3(50, 5, 5), nullptr, 1);
  EXPECT_EQ(ray.Run(nullptr), 0) << "no current zone";
  EXPECT_TRUE(Logged("without a world tree"));
  world::BspOwner empty;
  EXPECT_EQ(ray.Run(&empty), 0) << "a tree without a root";
  // A null tree makes Run fall back on the current zone's, and the same ray can run again after
  // being refused; the wall at 6 then beats the target at 9.
  gZoneWorld = wall_.get();
  EXPECT_EQ(ray.Run(nullptr), 1) << "the current zone's tree";
  EXPECT_EQ(ray.result, world::RayQuery::kPolygon);
}

// ---------------------------------------------------------------- area effects

const float kHalfLength = std::sqrt(3.0f);  // of a 2 x 2 x 2 box

TEST_F(RayAndAreaTest, DamageFallsOffWithDistanceLessTheBoxSize) {
  // What counts is the centre distance less the box's half diagonal, but not below zero. At 5 +
  // kHalfLength that is 5 of radius 10, so half of 50 arrives; at distance 1 it is clamped to zero
  // and the full 50 arrives; at exactly the radius nothing is sent.
  struct Case {
    float distance;
    float received;  // -1: nothing
  } cases[] = {{0.0f, 50.0f}, {1.0f, 50.0f}, {5.0f + kHalfLength, 25.0f}, {10.0f + kHalfLength, -1.0f},
               {10.5f + kHalfLength, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    Probe target(Vec3(20.0f + c.distance, 5, 5), Vec3(2, 2, 2));
    world::ApplyAreaDamage(nullptr, nullptr, Vec3(20, 5, 5), 50.0f, 10.0f, 0);
    if (c.received < 0.0f) {
      EXPECT_TRUE(target.damage.empty());
      continue;
    }
    ASSERT_EQ(target.damage.size(), 1u);
    EXPECT_NEAR(target.damage[0], c.received, 1e-3f);
    EXPECT_EQ(target.messages[0], world::kMessageDamage);
  }
}

TEST_F(RayAndAreaTest, NearObjectsAreToldAndTheInstigatorIsNeverHurt) {
  struct Case {
    float radius;
    // In both cases the notice reaches 30 past the damage radius. The outside probe's centre is
    // 1.5 beyond that; less the half diagonal of about 1.73 it would fall within, so the box size
    // is not deducted here as it is for damage.
    float toldWithin;
  } cases[] = {{20.0f, 50.0f}, {40.0f, 70.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    Probe instigator(Vec3(0, 0, 0), Vec3(2, 2, 2));
    Probe inside(Vec3(c.toldWithin - 1.5f, 0, 0), Vec3(2, 2, 2));
    Probe outside(Vec3(c.toldWithin + 1.5f, 0, 0), Vec3(2, 2, 2));
    world::ApplyAreaEffect(nullptr, &instigator, Vec3(0, 0, 0), 1, 10.0f, c.radius, nullptr, 0.0f, 0);
    EXPECT_EQ(instigator.collidedBy.size(), 1u);
    EXPECT_TRUE(instigator.damage.empty());
    EXPECT_EQ(inside.collidedBy, (std::vector<core::PersistentObject*>{&instigator}));
    EXPECT_TRUE(outside.collidedBy.empty());
  }
  Probe near(Vec3(3, 0, 0), Vec3(2, 2, 2));
  // With no instigator the probe is given a point instead of an object, and it is the effect's
  // centre, not the probe's own place at x = 3.
  world::NotifyObjectsNear(nullptr, nullptr, Vec3(0, 0, 0), 5.0f);
  ASSERT_EQ(near.collidePoints.size(), 1u);
  EXPECT_FLOAT_EQ(near.collidePoints[0].x, 0.0f);
}

TEST_F(RayAndAreaTest, EffectsSpawnNamedEffectsAndCarryTheMessageFlag) {
  Probe target(Vec3(2, 5, 5), Vec3(2, 2, 2));
  const std::string longName(60, 'e');
  world::ApplyAreaEffect(nullptr, nullptr, Vec3(0, 5, 5), 1, 10.0f, 8.0f, longName.c_str(), 2.5f, 0);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0], std::string(world::kMaxAreaEffectName, 'e'));
  EXPECT_FLOAT_EQ(effectParameters[0], 2.5f);
  ASSERT_EQ(target.flags.size(), 1u);
  EXPECT_EQ(target.flags[0], 1);
  world::ApplyAreaEffect(nullptr, nullptr, Vec3(0, 5, 5), 7, 10.0f, 8.0f, "spark", 0.0f, 0);
  EXPECT_EQ(effects.size(), 1u) << "no effect without a parameter";
  EXPECT_EQ(target.flags.back(), 1) << "the flag is 0 or 1";
}

TEST_F(RayAndAreaTest, LineOfSightShieldsObjectsBehindTheWorld) {
  gZoneWorld = wall_.get();
  Probe before(Vec3(3, 5, 5), Vec3(2, 2, 2));
  Probe behind(Vec3(9, 5, 5), Vec3(2, 2, 2));
  // The last argument asks for line of sight, checked against the current zone's tree: the wall at
  // 6 hides the probe at 9 but not the one at 3.
  world::ApplyAreaDamage(nullptr, nullptr, Vec3(0, 5, 5), 10.0f, 20.0f, 1);
  EXPECT_EQ(before.damage.size(), 1u);
  EXPECT_TRUE(behind.damage.empty());
  world::ApplyAreaDamage(nullptr, nullptr, Vec3(0, 5, 5), 10.0f, 20.0f, 0);
  EXPECT_EQ(behind.damage.size(), 1u);
}

int gNested = 0;
int gDeepest = 0;

TEST_F(RayAndAreaTest, EffectsStartedByAHandlerNestAndTheOuterGoesOn) {
  gNested = 0;
  Probe a(Vec3(1, 0, 0), Vec3(2, 2, 2));
  Probe b(Vec3(-1, 0, 0), Vec3(2, 2, 2));
  Probe far(Vec3(100, 0, 0), Vec3(2, 2, 2));
  a.onDamage = [](Probe*) {
    // Only the first hit starts the inner effect. It is centred on the far probe, out of the outer
    // effect's reach, so 7 there and 10 on b show that neither effect disturbed the other's
    // values.
    if (gNested++ == 0) world::ApplyAreaDamage(nullptr, nullptr, Vec3(100, 0, 0), 7.0f, 5.0f, 0);
  };
  world::ApplyAreaDamage(nullptr, nullptr, Vec3(0, 0, 0), 10.0f, 5.0f, 0);
  EXPECT_EQ(far.damage, (std::vector<float>{7.0f}));
  EXPECT_EQ(a.damage.size(), 1u);
  EXPECT_EQ(b.damage.size(), 1u) << "the outer effect reached the rest";
  EXPECT_FLOAT_EQ(b.damage[0], 10.0f);

  gDeepest = 0;
  Probe chain(Vec3(50, 0, 0), Vec3(2, 2, 2));
  chain.onDamage = [](Probe*) {
    gDeepest = std::max(gDeepest, world::RunningAreaEffects());
    // Each hit starts another effect on the same spot, so only the limit on running effects ends
    // this recursion; each level adds one damage entry.
    world::ApplyAreaDamage(nullptr, nullptr, Vec3(50, 0, 0), 1.0f, 5.0f, 0);
  };
  world::ApplyAreaDamage(nullptr, nullptr, Vec3(50, 0, 0), 1.0f, 5.0f, 0);
  EXPECT_EQ(gDeepest, world::kMaxAreaEffects);
  EXPECT_EQ(chain.damage.size(), static_cast<size_t>(world::kMaxAreaEffects)) << "the 101st does nothing";
  EXPECT_EQ(world::RunningAreaEffects(), 0);
}

std::vector<std::unique_ptr<Probe>>* gCrowd = nullptr;

TEST_F(RayAndAreaTest, ObjectsKilledWhileTheEffectRunsAreLeftAlone) {
  std::vector<std::unique_ptr<Probe>> crowd;
  for (int i = 0; i < 8; ++i) crowd.push_back(std::make_unique<Probe>(Vec3(i * 0.3f, 0, 0), Vec3(1, 1, 1)));
  gCrowd = &crowd;
  for (auto& p : crowd) {
    // The first one hit takes every other one with it.
    p->onDamage = [](Probe* self) {
      for (auto& other : *gCrowd) {
        // Probes already out of the world have no entry and are skipped. The objects themselves
        // live on in the vector, so their damage lists can be summed afterwards.
        if (other.get() != self && other->GetCollisionEntry()) other->RemoveFromWorld();
      }
      self->RemoveFromWorld();
    };
  }
  world::ApplyAreaDamage(nullptr, nullptr, Vec3(1, 0, 0), 10.0f, 5.0f, 0);
  int hurt = 0;
  for (auto& p : crowd) hurt += static_cast<int>(p->damage.size());
  EXPECT_EQ(hurt, 1);
  EXPECT_EQ(world::CollisionTree::EntryCount(), 0);
  EXPECT_EQ(world::CollisionTree::NodeCount(), 0);
  gCrowd = nullptr;
}

}  // namespace
}  // namespace collisiontest
