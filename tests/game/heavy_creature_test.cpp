// The heavy creature and its second form on the made-up floor: constructor
// values by class id, the hover heights of the regions, failed rises, the
// launcher pairs and heavy shots in time, the lobbed charge's arc, the
// variant flag in the view state, landing on players and actors, the route's
// lower regions, ground following and the death.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/class_ids.h"
#include "game/heavy_creature.h"
#include "game/leaf_creatures.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "player/player.h"
#include "world/named_ref.h"
#include "world/region.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

using core::Vec3;
using game::HeavyCreature;
using game::HeavyCreatureB;

// One record type for the three weapon hooks. Only the shot member that matches kind is filled;
// the other two keep their defaults.
struct Fired {
  std::string kind;  // "homing", "scaled", "charge"
  int32_t atMs = 0;
  game::HeavyHomingShot homing;
  game::HeavyScaledShot scaled;
  game::HeavyCharge charge;
};
// The hooks below capture nothing and write to these variables instead, so SetUp has to empty them
// for each test. The clock moves only when a test moves it, which makes the firing times exact.
std::vector<Fired> gFired;
int32_t gNowMs = 0;
std::vector<std::string> gShakes;

// A route node over a convex region of the height given.
std::unique_ptr<world::RegionZoneNode> RegionNode(float height, const char* name = "hall") {
  auto node = std::make_unique<world::RegionZoneNode>();
  auto* region = new world::ConvexRegion();
  // The region and the reference are handed to the node and not deleted here. The height is what
  // decides later whether a creature may rise.
  region->SetHeight(height);
  node->SetRegion(region);
  node->SetReference(new world::PathNamedRef(name));
  return node;
}

class HeavyTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    gametest::SetUpTaskKinds();
    game::HeavyWeapons w;
    // Each hook copies the shot, stamps it with the test clock and answers 1 for a launch that
    // worked.
    w.homing = [](game::Actor*, const game::HeavyHomingShot& s) {
      Fired f;
      f.kind = "homing";
      f.atMs = gNowMs;
      f.homing = s;
      gFired.push_back(f);
      return 1;
    };
    w.scaled = [](game::Actor*, const game::HeavyScaledShot& s) {
      Fired f;
      f.kind = "scaled";
      f.atMs = gNowMs;
      f.scaled = s;
      gFired.push_back(f);
      return 1;
    };
    w.charge = [](game::Actor*, const game::HeavyCharge& c) {
      Fired f;
      f.kind = "charge";
      f.atMs = gNowMs;
      f.charge = c;
      gFired.push_back(f);
      return 1;
    };
    game::SetHeavyWeapons(w);
    game::LeafWorld leaf;
    leaf.cameraShake = [](float strength, const Vec3&, float radius) {
      // Strength is kept in hundredths and both numbers are rounded, so a shake of 0.25 with
      // radius 1 reads "25 1".
      gShakes.push_back(std::to_string(std::lround(strength * 100)) + " " + std::to_string(std::lround(radius)));
    };
    game::SetLeafWorld(leaf);
    gFired.clear();
    gShakes.clear();
    gNowMs = 0;
  }
  void TearDown() override {
    game::ResetHeavyWeapons();
    game::ResetLeafWorld();
    MemoryFsTest::TearDown();
  }

  // Builds a creature on a route node of the given region height. The fixture keeps the node
  // because SetRouteNode takes a bare pointer and the creature is a local of the test. The mode is
  // written last, over the one the constructor drew at random.
  template <typename T>
  std::unique_ptr<T> Make(float region, int32_t mode) {
    auto c = gametest::MakeActor<T>(Vec3(0.0f, 0.0f, 0.0f));
    nodes_.push_back(RegionNode(region));
    c->SetRouteNode(nodes_.back().get());
    c->mode = mode;
    return c;
  }

  // CanAttack with a point straight ahead until it answers true (at most
  // `limit` calls); the number of calls made.
  static int AttackUntilReady(HeavyCreature& c, int limit) {
    // Each call gets a fresh budget, since CanAttack takes it by pointer. The aim point is worked
    // out again from the current position, so it stays level with a creature that is rising.
    // Running into the limit gives -1, which matches no expected count.
    for (int i = 1; i <= limit; ++i) {
      float budget = 0.05f;
      if (c.CanAttack(Vec3(c.Position().x, c.Position().y + 50.0f, c.Position().z), &budget)) return i;
    }
    return -1;
  }

  gametest::FakeActorWorld world_;
  std::vector<std::unique_ptr<world::RegionZoneNode>> nodes_;
};

TEST_F(HeavyTest, BothClassesAreMadeByIdWithTheirValues) {
  struct Case {
    int32_t id;
    const char* name;
    float hitPoints, leash, engage, width, height;
  };
  const Case cases[] = {
      {game::kHeavyCreatureClassId, "HeavyCreature", 2000, 5000, 120, 3, 9},
      {game::kHeavyCreatureBClassId, "HeavyCreatureB", 10000, 1000, 200, 6, 12},
  };
  for (const Case& c : cases) {
    std::unique_ptr<core::PersistentObject> o(core::ClassRegistry::Create(c.id));
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_STREQ(o->GetClassInfo()->name, c.name);
    // A fatal check, because the static_cast below is only valid for an object of this kind.
    ASSERT_TRUE(core::ClassRegistry::IsKindOf(o.get(), game::kHeavyCreatureClassId)) << c.name;
    EXPECT_TRUE(core::ClassRegistry::IsKindOf(o.get(), game::kCreatureClassId)) << c.name;
    auto* h = static_cast<HeavyCreature*>(o.get());
    EXPECT_EQ(h->hitPoints, c.hitPoints) << c.name;
    EXPECT_EQ(h->leashRadius, c.leash) << c.name;
    EXPECT_EQ(h->engageRange, c.engage) << c.name;
    EXPECT_EQ(h->GetBodyWidth(), c.width) << c.name;
    EXPECT_EQ(h->GetBodyHeight(), c.height) << c.name;
    EXPECT_EQ(h->turnRate, 10.0f) << c.name;
    EXPECT_EQ(h->stimulusThreshold, 0.005f) << c.name;
    EXPECT_EQ(h->burstLength, 0) << "the launcher timer starts run out";
    EXPECT_EQ(h->shotsLeft, 4);
    EXPECT_EQ(h->VerticalSpeed(), 0.0f);
    EXPECT_EQ(h->jumpStartHeight, 100.0f);
    // The field is an integer that holds the bits of a float, so the bits are read back as a float
    // before comparing.
    EXPECT_EQ(std::bit_cast<float>(h->word75), 100.0f);
    EXPECT_EQ(h->launcherToggle, 1);
    EXPECT_EQ(h->IsAirborne(), 0);
    ASSERT_NE(h->secondLauncher, nullptr);
    // The launchers must be two separate points; with one shared point both missiles of a pair
    // would start from the same place.
    EXPECT_NE(h->secondLauncher, h->muzzle);
    h->shotsLeft = 0;
    h->ReloadBurst();
    EXPECT_EQ(h->shotsLeft, 4);
    // A negative interval selects the default of 3 seconds; a positive one is taken as it is by
    // the first form only.
    h->SetAttackInterval(-1.0f);
    EXPECT_EQ(h->attackInterval, 3.0f);
  }
  HeavyCreature h;
  h.SetAttackInterval(7.0f);
  EXPECT_EQ(h.attackInterval, 7.0f);
  HeavyCreatureB b;
  b.SetAttackInterval(7.0f);
  EXPECT_EQ(b.attackInterval, 3.0f) << "the second form always keeps 3 s";
  ASSERT_NE(b.thirdPoint, nullptr);
  EXPECT_NE(b.thirdPoint, b.secondLauncher);
  EXPECT_EQ(b.variantFlag, 0);
}

TEST_F(HeavyTest, TheModeIsThreeInFiveOnes) {
  for (int r = 0; r < 10; ++r) {
    // The draw happens in the constructor, so the number must be queued before the creature is
    // declared. For example 7 % 5 is 2 and gives mode 1, while 8 % 5 is 3 and gives mode 2.
    world_.randoms = {r};
    HeavyCreature h;
    EXPECT_EQ(h.mode, r % 5 < 3 ? 1 : 2) << r;
    // The second form draws again after the first form's draw.
    world_.randoms = {0, r};
    // The base constructor uses up the 0, which alone would give mode 1. With r = 8 the result is
    // 2, which shows that the second draw is the one that counts.
    HeavyCreatureB b;
    EXPECT_EQ(b.mode, r % 5 < 3 ? 1 : 2) << r;
    // And again at the end of every attack.
    world_.randoms = {r};
    h.EndAttack();
    EXPECT_EQ(h.mode, r % 5 < 3 ? 1 : 2) << r;
  }
}

TEST_F(HeavyTest, AirborneGettersSwitch) {
  HeavyCreature h;
  // The two heights differ so that the checks can tell which field a getter returned.
  h.halfHeight = 4.5f;
  h.hoverHeight = 18.0f;
  struct Case {
    int32_t airborne, run, attack, idle;
    float range, half0, half1;
  };
  const Case cases[] = {{0, 1, 2, 0, 25, 4.5f, 4.5f}, {1, 3, 4, 3, 5, 18, 4.5f}};
  for (const Case& c : cases) {
    h.airborne = c.airborne;
    EXPECT_EQ(h.GetRunAnimation(), c.run);
    EXPECT_EQ(h.GetAttackAnimation(), c.attack);
    EXPECT_EQ(h.GetIdleAnimation(), c.idle);
    EXPECT_EQ(h.GetAttackRange(), c.range);
    // With argument 0 the getter gives the distance to keep above the ground: 4.5 on foot, the
    // hover height of 18 in the air. Argument 1 gives 4.5 in both states.
    EXPECT_EQ(h.GetHalfHeight(0), c.half0);
    EXPECT_EQ(h.GetHalfHeight(1), c.half1) << "the full height asks for the half-height field";
  }
}

// Below a region height of 20 there is no rise. From 20 to 30 the first form hovers 6 under the
// region's height, so 24 gives 18, and at 31 and 40 it stays at 15. The second form hovers lower
// in the same region: 24 gives 16.
TEST_F(HeavyTest, HoverHeightsFollowTheRegion) {
  struct Case {
    bool second;
    float region;
    bool rises;
    float hover;
  };
  const Case cases[] = {
      {false, 19, false, 0},  {false, 20, true, 14}, {false, 24, true, 18}, {false, 30, true, 24},
      {false, 31, true, 15},  {false, 40, true, 15}, {true, 19, false, 0},  {true, 24, true, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.region) + (c.second ? " second form" : ""));
    std::unique_ptr<HeavyCreature> h;
    if (c.second) {
      h = Make<HeavyCreatureB>(c.region, 1);
    } else {
      h = Make<HeavyCreature>(c.region, 1);
    }
    const float startZ = h->Position().z;
    const float speed = h->moveSpeed;
    const int calls = AttackUntilReady(*h, 100);
    if (!c.rises) {
      // Attacks from the ground at once: no rise, no speed.
      EXPECT_EQ(h->IsAirborne(), 0);
      EXPECT_EQ(h->VerticalSpeed(), 0.0f);
      EXPECT_EQ(h->Position().z, startZ);
      // The second form spends its first call on changing to mode 2 and answers false; the next
      // call attacks from the ground.
      EXPECT_EQ(calls, c.second ? 2 : 1) << "the second form first turns to mode 2";
      continue;
    }
    EXPECT_EQ(h->hoverHeight, c.hover);
    EXPECT_EQ(h->GetRegionHeight(), c.region);
    EXPECT_EQ(h->groundZ, 0.0f);
    ASSERT_EQ(h->IsAirborne(), 1);
    // One unit a step until the hover height above the ground is reached.
    const float risen = h->Position().z - startZ;
    // The climb goes in whole units and may pass the hover height by a fraction. From a start at
    // 4.5 to a hover height of 18 the distance is 13.5, so it would rise 14.
    EXPECT_EQ(risen, std::ceil(c.hover - startZ));
    // One call for each unit risen and one more that adds no height.
    EXPECT_EQ(calls, static_cast<int>(risen) + 1);
    // Being airborne triples the move speed, here from 10 to 30, and raises the turn rate from 10
    // to 15. Landing has to undo both.
    EXPECT_EQ(h->moveSpeed, speed * 3.0f);
    EXPECT_EQ(h->turnRate, 15.0f);
    EXPECT_EQ(h->GetAttackRange(), 5.0f);
  }
  // A route node without a region: no rise either.
  auto h = gametest::MakeActor<HeavyCreature>(Vec3(0.0f, 0.0f, 0.0f));
  // Mode 1 is the one that tries to rise, so the ground attack that follows is due to the missing
  // region and not to the mode drawn.
  h->mode = 1;
  EXPECT_EQ(AttackUntilReady(*h, 3), 1);
  EXPECT_EQ(h->IsAirborne(), 0);
}

TEST_F(HeavyTest, AFailedRiseLeavesNoSpeedAndFightsOnTheGround) {
  // The region is tall enough but there is no ground below to measure.
  world_.floor = false;
  auto h = Make<HeavyCreature>(24, 1);
  const Vec3 start = h->Position();
  // The first form falls back within the same call: it gives up the rise and attacks from the
  // ground at once.
  EXPECT_EQ(AttackUntilReady(*h, 3), 1);
  EXPECT_EQ(h->VerticalSpeed(), 0.0f);
  EXPECT_EQ(h->hoverRequest, 0);
  EXPECT_EQ(h->IsAirborne(), 0);
  EXPECT_EQ(h->Position().z, start.z);
  // A rise step with no rise under way moves nothing and does not take off.
  EXPECT_FALSE(h->RiseStep(0.05f));
  // Taking off without a rise would also triple the move speed, so the flag, the speed and the
  // height are checked together.
  EXPECT_EQ(h->IsAirborne(), 0);
  EXPECT_EQ(h->moveSpeed, 10.0f);
  EXPECT_EQ(h->Position().z, start.z);
  // A second attempt does not climb from the ground it never measured.
  EXPECT_EQ(AttackUntilReady(*h, 3), 1);
  EXPECT_EQ(h->Position().z, start.z);
  // Ground again (lower now): the next rise measures it.
  world_.floor = true;
  world_.floorZ = -2.0f;
  float budget = 0.05f;
  EXPECT_EQ(h->CanAttack(Vec3(0, 50, start.z), &budget), 0);
  // The ground height comes from the new measurement; a value left over from the failed attempts
  // would put the hover height in the wrong place.
  EXPECT_EQ(h->groundZ, -2.0f);
  EXPECT_EQ(h->VerticalSpeed(), 25.0f);

  // The second form turns to the ground fight and lobs.
  world_.floor = false;
  auto b = Make<HeavyCreatureB>(24, 1);
  *b->goalPoint = Vec3(0, 80, 0);
  // Each call has its own budget, so nothing the first call may take from it can affect the
  // second.
  float b1 = 0.05f;
  EXPECT_EQ(b->CanAttack(Vec3(0, 50, 0), &b1), 0);
  EXPECT_EQ(b->mode, 2);
  EXPECT_EQ(b->VerticalSpeed(), 0.0f);
  float b2 = 0.05f;
  EXPECT_EQ(b->CanAttack(Vec3(0, 50, 0), &b2), 1);
  world_.events.clear();
  // No burst timing applies to the lob: one call throws the charge, plays its sound and reports
  // the attack finished.
  EXPECT_EQ(b->FireCycle(100), 1);
  ASSERT_EQ(gFired.size(), 1u);
  EXPECT_EQ(gFired[0].kind, "charge");
  EXPECT_EQ(gFired[0].charge.kind, 4);
  EXPECT_GT(gFired[0].charge.preFuse, 0.0f);
  EXPECT_EQ(world_.Count("sound 126"), 1);
}

TEST_F(HeavyTest, ABurstIsTwoPairsFromAlternatingLaunchers) {
  // A region of 19 is too low to rise in, so the launchers stay at ground height throughout.
  auto h = Make<HeavyCreature>(19, 1);
  h->awareness = 1;
  std::vector<int> finishedAt;
  // Eleven calls of 100 ms. The timer starts run out, so the first call fires at once; after that
  // each pair waits for 400 ms of calls to add up.
  for (gNowMs = 0; gNowMs <= 1000; gNowMs += 100) {
    if (h->FireCycle(100)) finishedAt.push_back(gNowMs);
  }
  // Pairs at 0 and 400 ms; the burst ends with the second and reloads; the
  // next burst's first pair comes 400 ms later again.
  ASSERT_GE(gFired.size(), 4u);
  const int32_t times[4] = {0, 0, 400, 400};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gFired[static_cast<size_t>(i)].kind, "homing");
    EXPECT_EQ(gFired[static_cast<size_t>(i)].atMs, times[i]) << i;
  }
  ASSERT_EQ(finishedAt.size(), 1u);
  EXPECT_EQ(finishedAt[0], 400);
  EXPECT_EQ(gFired.size(), 6u) << "the next pair at 800 ms";
  EXPECT_EQ(gFired[4].atMs, 800);
  // The burst that ended at 400 ms reloaded to 4, and the pair at 800 ms has taken two of those.
  EXPECT_EQ(h->shotsLeft, 2);
  const Vec3 left = h->muzzle->position;
  const Vec3 right = h->secondLauncher->position;
  for (int i = 0; i < 4; ++i) {
    const Vec3& s = gFired[static_cast<size_t>(i)].homing.start;
    // Within each pair the even shot leaves from the muzzle and the odd one from the second
    // launcher.
    const Vec3& want = i % 2 == 0 ? left : right;
    EXPECT_EQ(s.x, want.x) << i;
    EXPECT_EQ(s.z, want.z) << i;
  }
  EXPECT_NE(left.x, right.x);
  const game::HeavyHomingShot& s = gFired[0].homing;
  EXPECT_EQ(s.damage, 95.0f);
  EXPECT_EQ(s.splashRadius, 7.5f);
  EXPECT_EQ(s.speed, 120.0f);
  EXPECT_EQ(s.lifetime, 180.0f);
  EXPECT_EQ(s.impactSound, 27);
  EXPECT_EQ(s.flags, 8);
  EXPECT_EQ(s.seekValue, 35.0f);
  EXPECT_EQ(s.seekMode, 2) << "sees its target";
  EXPECT_EQ(s.target, nullptr);
  EXPECT_STREQ(s.trail, game::kHeavyMissileTrail);
  // The sound plays once for each missile, not once for each pair: three pairs make six.
  EXPECT_EQ(world_.Count("sound 17"), 6);
}

// Without a lock the seek mode follows awareness: 0 when unaware, 2 when the target is seen. A
// lock with a target gives mode 1 even when unaware, and a lock without a target launches nothing.
TEST_F(HeavyTest, TheLaunchersAimByTheLock) {
  struct Case {
    bool locked, withTarget;
    int32_t awareness;
    size_t launched;
    int32_t mode;
  };
  const Case cases[] = {
      {false, false, 0, 2, 0}, {false, false, 1, 2, 2}, {true, true, 0, 2, 1}, {true, false, 1, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.locked) + std::to_string(c.withTarget) + std::to_string(c.awareness));
    gFired.clear();
    auto h = Make<HeavyCreature>(19, 1);
    auto other = gametest::MakeActor<game::Creature>(Vec3(0, 40, 0));
    h->awareness = c.awareness;
    // Lock and target are set apart from each other: the running timer makes the creature count as
    // locked, even with no target to go with it.
    if (c.locked) h->lockTimer = 30.0f;
    if (c.withTarget) h->SetLockedTarget(other.get());
    // Locked onto nothing the pairs are not fired but counted: the burst
    // still ends after its second period.
    EXPECT_EQ(h->FireCycle(100), 0);
    EXPECT_EQ(h->shotsLeft, 2);
    // The first call took the first pair. Three more calls reach 300 ms without firing, and the
    // fifth completes the 400 ms period and ends the burst.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h->FireCycle(100), 0);
    EXPECT_EQ(h->FireCycle(100), 1);
    EXPECT_EQ(h->shotsLeft, 4);
    // The count in the table is for one pair, and two firing periods have passed.
    ASSERT_EQ(gFired.size(), c.launched * 2);
    if (c.launched) {
      EXPECT_EQ(gFired[0].homing.seekMode, c.mode);
      EXPECT_EQ(gFired[0].homing.target, c.withTarget ? other.get() : nullptr);
    }
    // The other actor is declared after the creature and so destroyed first; the pointer to it is
    // dropped before that.
    h->SetLockedTarget(nullptr);
  }
}

TEST_F(HeavyTest, TheSecondFormFiresFourHeavyShots400MsApart) {
  auto b = Make<HeavyCreatureB>(19, 1);
  *b->goalPoint = Vec3(0, 80, 0);
  std::vector<int> finishedAt;
  // The loop stops with the fourth shot at 1200 ms, before a new burst can begin, so exactly four
  // shots are on record.
  for (gNowMs = 0; gNowMs <= 1200; gNowMs += 100) {
    if (b->FireCycle(100)) finishedAt.push_back(gNowMs);
  }
  ASSERT_EQ(gFired.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const Fired& f = gFired[static_cast<size_t>(i)];
    EXPECT_EQ(f.kind, "scaled");
    // Shots leave one at a time here, so the same count of 4 lasts for four periods, at 0, 400,
    // 800 and 1200 ms, where the first form uses it up in two.
    EXPECT_EQ(f.atMs, 400 * i);
  }
  ASSERT_EQ(finishedAt.size(), 1u);
  EXPECT_EQ(finishedAt[0], 1200);
  EXPECT_EQ(b->shotsLeft, 4);
  const game::HeavyScaledShot& s = gFired[0].scaled;
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.damage, 500.0f);
  EXPECT_EQ(s.speed, 250.0f);
  EXPECT_EQ(s.lifetime, 3.0f);
  EXPECT_EQ(s.soundPoint.x, b->thirdPoint->position.x);
  EXPECT_EQ(s.soundPoint.z, b->thirdPoint->position.z);
  // The target is one unit from the start toward the aim.
  const Vec3 d(s.target.x - s.start.x, s.target.y - s.start.y, s.target.z - s.start.z);
  // The target only gives a direction. It lies one unit along the line of fire, whatever the
  // distance to the goal point.
  EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-5f);
  // Locked onto a target: straight at it.
  gFired.clear();
  auto other = gametest::MakeActor<game::Creature>(Vec3(30, 0, 0));
  b->lockTimer = 30.0f;
  b->SetLockedTarget(other.get());
  b->FireLaunchers(0);
  ASSERT_EQ(gFired.size(), 1u);
  const Vec3& t = gFired[0].scaled.target;
  // The x part of a unit vector toward the other actor: 30 divided by the straight distance, which
  // includes any difference in height between the two. The y part is 0 since both stand at y = 0.
  EXPECT_NEAR(t.x - b->Position().x, 30.0f / std::hypot(30.0f, other->Position().z - b->Position().z), 1e-4f);
  EXPECT_NEAR(t.y - b->Position().y, 0.0f, 1e-5f);
  b->SetLockedTarget(nullptr);
}

// The flight time is the horizontal distance times a fixed time per unit, and the vertical speed
// is whatever brings the charge to the target's height at that moment. The cases cover a drop, a
// climb over a slanted distance of 50, a long throw of 300 and a very short one of 2.
TEST_F(HeavyTest, TheLobReachesItsTargetAndGoesOffThere) {
  struct Case {
    Vec3 from, to;
  };
  const Case cases[] = {{{0, 0, 5}, {60, 0, 0}},
                        {{0, 0, 5}, {-30, 40, 12}},
                        {{10, 10, 0}, {10, 310, -40}},
                        {{0, 0, 0}, {2, 0, 0}}};
  for (const Case& c : cases) {
    Vec3 dir(0, 0, 0);
    float speed = 0.0f, t = 0.0f;
    ASSERT_TRUE(game::ComputeLob(c.from, c.to, game::kLobFlightTimePerUnit, game::kLobHorizontalSpeed,
                                 game::kLobHalfGravity, &dir, &speed, &t));
    // The charges fall at twice the half gravity: after t the arc ends at
    // the target.
    const float g = 2.0f * game::kLobHalfGravity;
    // The direction times the speed is the full launch velocity, with the upward part included.
    const Vec3 v(dir.x * speed, dir.y * speed, dir.z * speed);
    EXPECT_NEAR(c.from.x + v.x * t, c.to.x, 1e-3f);
    EXPECT_NEAR(c.from.y + v.y * t, c.to.y, 1e-3f);
    EXPECT_NEAR(c.from.z + v.z * t - 0.5f * g * t * t, c.to.z, 1e-3f);
  }
  Vec3 dir(0, 0, 0);
  float speed = 0.0f, t = 0.0f;
  // With the target straight above there is no horizontal distance, so neither a heading nor a
  // flight time can be worked out and the function answers false.
  EXPECT_FALSE(game::ComputeLob(Vec3(1, 2, 0), Vec3(1, 2, 50), 0.1f, 10.0f, 16.0f, &dir, &speed, &t));

  // The creature's lob: from the muzzle, the detonation's values, a fuse
  // a little after the flight.
  auto b = Make<HeavyCreatureB>(19, 2);
  auto other = gametest::MakeActor<game::Creature>(Vec3(0, 90, 0));
  b->lockTimer = 30.0f;
  b->SetLockedTarget(other.get());
  b->LobCharge();
  ASSERT_EQ(gFired.size(), 1u);
  const game::HeavyCharge& c = gFired[0].charge;
  EXPECT_EQ(c.start.z, b->muzzle->position.z);
  EXPECT_EQ(c.damage, 20.0f);
  EXPECT_EQ(c.blastRadius, 5.0f);
  EXPECT_EQ(c.strength, 15.0f);
  EXPECT_EQ(c.cue, 43);
  EXPECT_EQ(c.fragments, 20);
  EXPECT_EQ(c.fragmentDamage, 50.0f);
  EXPECT_EQ(c.fragmentBlastRadius, 20.0f);
  EXPECT_EQ(c.fragmentStrength, 8.0f);
  // The flight is measured from the charge's own start point, not from the creature's position,
  // because the arc begins there.
  const float flight = std::hypot(other->Position().x - c.start.x, other->Position().y - c.start.y) *
                       game::kLobFlightTimePerUnit;
  EXPECT_NEAR(c.preFuse, flight * game::kLobFuseShare, 1e-4f);
  // The fuse must outlast the flight, or the charge would go off in the air before it reached the
  // target.
  EXPECT_GT(c.preFuse, flight);
  // Locked onto nothing: the sound, no charge.
  gFired.clear();
  // The lock timer keeps running, so this is the state of being locked onto nothing.
  b->SetLockedTarget(nullptr);
  world_.events.clear();
  b->LobCharge();
  EXPECT_TRUE(gFired.empty());
  EXPECT_EQ(world_.Count("sound 126"), 1);
}

TEST_F(HeavyTest, TheVariantFlagIsNeverSetTwiceInARow) {
  struct Case {
    int32_t before, roll, after;
  };
  // The rows fit a rule of roll % 10 above 5: 6, 9 and 19 set the flag, 5 and 15 do not. A flag
  // that is already 1 goes back to 0 whatever the roll, as with 9 in the seventh row.
  const Case cases[] = {{0, 0, 0}, {0, 5, 0}, {0, 6, 1}, {0, 9, 1}, {0, 15, 0}, {0, 19, 1}, {1, 9, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    HeavyCreatureB b;
    b.variantFlag = c.before;
    // Queued after the constructor has made its own draws, so both numbers are left for EndAttack.
    world_.randoms = {0, c.roll};  // the mode's draw, then the flag's
    b.EndAttack();
    EXPECT_EQ(b.variantFlag, c.after) << c.before << " " << c.roll;
  }
  // A long run of rolls: never 1 after 1, and 1 sometimes.
  HeavyCreatureB b;
  uint32_t seed = 12345;
  int ones = 0;
  int32_t last = 0;
  for (int i = 0; i < 500; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same run of rolls each time.
    seed = seed * 1103515245u + 12345u;
    world_.randoms = {0, static_cast<int>((seed >> 16) & 0x7fff)};
    b.EndAttack();
    EXPECT_FALSE(last == 1 && b.variantFlag == 1) << i;
    ones += b.variantFlag;
    last = b.variantFlag;
  }
  // If four rolls in ten set the flag and a set flag always blocks the next one, about 0.4 / 1.4
  // of the results are ones, or some 143 in 500. The limit of 50 leaves plenty of room.
  EXPECT_GT(ones, 50);
}

TEST_F(HeavyTest, TheVariantFlagIsBit7OfByte9Only) {
  auto b = Make<HeavyCreatureB>(19, 1);
  uint8_t off[11], on[11];
  // Both buffers start with the same pattern, so a byte that packing leaves alone compares equal
  // and a difference can come only from the flag.
  std::fill(off, off + 11, 0x55);
  std::fill(on, on + 11, 0x55);
  b->variantFlag = 0;
  b->PackNetUpdate(off, 0);
  b->variantFlag = 1;
  b->PackNetUpdate(on, 0);
  for (int i = 0; i < 11; ++i) {
    if (i == game::kVariantFlagByte) continue;
    EXPECT_EQ(on[i], off[i]) << i;
  }
  EXPECT_EQ(off[9] & 0x80, 0);
  EXPECT_EQ(on[9] & 0x80, 0x80);
  // The flag shares its byte with other data, so the lower seven bits must come through unchanged.
  EXPECT_EQ(on[9] & 0x7f, off[9] & 0x7f);
  // The first form packs as the actor does.
  HeavyCreature& base = *b;
  uint8_t plain[11];
  std::fill(plain, plain + 11, 0x55);
  b->variantFlag = 0;
  // The qualified call runs the first form's packing on the same object, past the override. With
  // the flag at 0 the second form must produce the same 11 bytes.
  base.HeavyCreature::PackNetUpdate(plain, 0);
  EXPECT_EQ(std::memcmp(plain, off, 11), 0);
}

// A hovering creature 20 units over the floor.
template <typename T>
void Hover(T& c) {
  // Sets by hand the state a finished rise leaves: the tripled move speed, the faster turn and the
  // airborne flag. At z = 20 with a half height of 4.5 the feet are 15.5 above the floor.
  c.airborne = 1;
  c.hoverHeight = 18.0f;
  c.jumpHeight = 25.0f;
  c.moveSpeed = 30.0f;
  c.turnRate = 15.0f;
  c.SetPosition(Vec3(0.0f, 0.0f, 20.0f));
}

TEST_F(HeavyTest, LandingGibsAPlayerAndMovesAnActorAside) {
  // A player below is crushed; an actor below steps aside; a plain object
  // below is left alone. The landing comes down at the rise's speed and
  // stops with the feet on the floor.
  auto avatar = std::make_unique<player::Player>(false);
  avatar->ResetHealth();
  auto actor = gametest::MakeActor<game::Creature>(Vec3(0, 0, 0));
  world::CollidableObject plainBox;
  struct Case {
    world::CollidableObject* below;
  };
  // The player and the actor are shared with the checks after the loop, while each case gets a
  // fresh creature. The null row covers a landing with nothing underneath.
  const Case cases[] = {{avatar.get()}, {actor.get()}, {&plainBox}, {nullptr}};
  for (const Case& c : cases) {
    auto h = Make<HeavyCreature>(24, 2);
    Hover(*h);
    world_.castResult = c.below;
    int steps = 0;
    while (!h->LandStep(0.1f) && steps < 100) ++steps;
    // 15.5 units from the feet to the floor at 2.5 a step.
    EXPECT_EQ(steps, 6);
    // The last step is cut short at the floor; a full 2.5 would sink the creature 2 units into it.
    EXPECT_NEAR(h->Position().z, h->halfHeight, 1e-4f);
    EXPECT_EQ(h->IsAirborne(), 0);
    EXPECT_EQ(h->VerticalSpeed(), 0.0f);
    EXPECT_EQ(h->moveSpeed, 10.0f);
    EXPECT_EQ(h->turnRate, 10.0f);
  }
  EXPECT_EQ(avatar->DeathState(), player::kPlayerGibbed);
  EXPECT_EQ(avatar->Health(), 0);
  // The actor is not hurt: it is put at the start of a sidestep, which its own updates then carry
  // out.
  EXPECT_EQ(actor->aiState, game::kAiReaction);
  EXPECT_EQ(actor->subState, game::kAiSidestepStart);
  // The fake world holds a bare pointer to objects local to this test, so it is cleared before
  // they go.
  world_.castResult = nullptr;
}

// A kind whose step counts the frames it ran.
class CountingKind : public game::TaskKind {
 public:
  void Step(int32_t, float*, game::Actor*, game::TaskInstance*) override { ++steps; }
  int steps = 0;
};

TEST_F(HeavyTest, ModeTwoLandsThroughTheTaskBeforeItGoesOn) {
  auto h = Make<HeavyCreature>(24, 2);
  Hover(*h);
  float budget = 0.1f;
  // In the air, mode 2 does not attack. The call only asks for the descent and answers 0; the
  // steps down are taken by RunTask.
  EXPECT_EQ(h->CanAttack(Vec3(0, 50, 20), &budget), 0);
  EXPECT_EQ(h->descendRequest, 1);
  EXPECT_EQ(h->hoverRequest, 0);
  CountingKind kind;
  ASSERT_EQ(h->SetTask(&kind, new game::TaskInstance(), 1), 1);
  int frames = 0;
  while (h->IsAirborne() && frames < 100) {
    // The frame time is passed by pointer, so each frame starts with a new value.
    float dt = 0.1f;
    h->RunTask(100, &dt);
    ++frames;
  }
  // Six full steps of 2.5 and a seventh that touches down, as in a direct landing from this
  // height.
  EXPECT_EQ(frames, 7);
  EXPECT_EQ(kind.steps, 1) << "the task steps only in the frame it landed";
  EXPECT_EQ(h->descendRequest, 0);
  float dt = 0.1f;
  h->RunTask(100, &dt);
  EXPECT_EQ(kind.steps, 2);
  // On the ground now: the attack starts.
  EXPECT_EQ(h->CanAttack(Vec3(0, 50, h->Position().z), &budget), 1);
  // The kind is a local declared after the creature and is destroyed first, so the task is taken
  // off before that.
  h->SetTask(nullptr, nullptr, 0);
}

TEST_F(HeavyTest, ALowerRegionOnTheRouteAsksForALanding) {
  struct Case {
    float next;
    bool descends;
  };
  // Only a region strictly lower than the present 24 asks for a landing: 23.5 does, an equal 24
  // does not.
  const Case cases[] = {{19, true}, {23.5f, true}, {24, false}, {40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    auto h = Make<HeavyCreature>(24, 1);
    Hover(*h);
    h->regionHeight = 24.0f;
    // Set beforehand so that the check can see a landing request withdraw it and a high enough
    // region leave it alone.
    h->hoverRequest = 1;
    auto next = RegionNode(c.next, "next");
    auto* order = new game::RouteOrder();
    auto* passage = new game::TwoPointTaskInstance();
    // The upcoming region is found through the node of the passage queued in the route order, not
    // through the creature's own route node.
    passage->nextNode = next.get();
    game::SteeringTaskKind steering;
    order->queue.Append(&steering, passage);
    ASSERT_EQ(h->SetTask(game::RouteFollowKind(), order, 1), 1);
    float dt = 0.01f;
    h->RunTask(10, &dt);
    EXPECT_EQ(h->descendRequest, c.descends ? 1 : 0);
    EXPECT_EQ(h->hoverRequest, c.descends ? 0 : 1);
    // The node is noted only when it caused a landing request; otherwise the field stays null.
    EXPECT_EQ(h->lastCheckedNode, c.descends ? next.get() : nullptr);
    if (c.descends) {
      EXPECT_LT(h->Position().z, 20.0f) << "the first land step ran";
    }
    // The steering kind and the next node are destroyed before the creature, so the order that
    // points to them is removed here.
    h->SetTask(nullptr, nullptr, 0);
  }
}

TEST_F(HeavyTest, GroundFollowingKeepsTheHoverHeightAndAnEdgeDropsOrKills) {
  // Hovering over ground: held at the hover height above it.
  auto h = Make<HeavyCreature>(24, 1);
  Hover(*h);
  world_.floorZ = 3.0f;
  h->CheckPath(Vec3(1, 0, 0), Vec3(1, 0, 20));
  // The ground at 3 plus the hover height of 18 gives 21, although the move asked for a height of
  // 20.
  EXPECT_NEAR(h->Position().z, 21.0f, 1e-4f);
  EXPECT_NEAR(h->Position().x, 1.0f, 1e-4f);
  // Hovering over a hole: the move as it is.
  world_.floorMax = 2.0f;
  h->CheckPath(Vec3(5, 0, 0), Vec3(6, 0, 21));
  EXPECT_NEAR(h->Position().x, 6.0f, 1e-4f);
  EXPECT_NEAR(h->Position().z, 21.0f, 1e-4f);

  // On foot over an edge with ground below where it stands: put on it.
  world_.floorMax = 1000.0f;
  world_.floorZ = 0.0f;
  auto walker = Make<HeavyCreature>(24, 1);
  walker->SetPosition(Vec3(0, 0, 300.0f));
  // The walker starts inside a task; the drop must also end that and leave it in the free state.
  walker->aiState = game::kAiTask;
  walker->subState = game::kAiTask;
  walker->CheckPath(Vec3(1, 0, 0), Vec3(1, 0, 300.0f));
  EXPECT_FALSE(walker->HasDied());
  // The fall is not played out in steps: one call takes the walker from 300 down to standing
  // height.
  EXPECT_NEAR(walker->Position().z, walker->halfHeight, 1e-4f);
  EXPECT_EQ(walker->aiState, game::kAiFree);
  // Landing from a hover brings the speed back from 30 to 10. A walker never had the raised speed,
  // so the same reduction here would leave it too slow.
  EXPECT_EQ(walker->moveSpeed, 10.0f) << "a walker's speed is not lowered again";

  // Nothing even 1000 below: it dies blown apart.
  world_.floor = false;
  world_.events.clear();
  walker->CheckPath(Vec3(1, 0, 0), Vec3(1, 0, walker->Position().z));
  EXPECT_TRUE(walker->HasDied());
  EXPECT_EQ(walker->gibFlag, 1);
  EXPECT_EQ(world_.Count("debris 13 7"), 1);
  // The creature is dead but still owned by the test, so it is taken off its list before it is
  // destroyed.
  walker->AttachToList(nullptr);
}

TEST_F(HeavyTest, TheDeathsThrowTheirDebris) {
  struct Case {
    bool second;
    const char* debris;
  };
  const Case cases[] = {{false, "debris 13 7"}, {true, "debris 16 7"}};
  for (const Case& c : cases) {
    world_.events.clear();
    gShakes.clear();
    std::unique_ptr<HeavyCreature> h;
    if (c.second) {
      h = Make<HeavyCreatureB>(19, 1);
    } else {
      h = Make<HeavyCreature>(19, 1);
    }
    h->Die(0);
    // The second call must do nothing: the event list and the single shake below would show a
    // repeated death.
    h->Die(0);
    EXPECT_EQ(world_.Events(), std::string(c.debris) + ", effect " + game::kHeavyDeathEffect + " 30 22");
    ASSERT_EQ(gShakes.size(), 1u);
    EXPECT_EQ(gShakes[0], "25 1");
    EXPECT_TRUE(h->HasDied());
    h->AttachToList(nullptr);
  }
}

TEST_F(HeavyTest, InTheCycleItRisesFiresInTheAirAndComesDownForTheNextAttack) {
  // A player in sight; the first attack is a mode-1 one, the draws after it
  // give mode 2: rise, a burst in the air, then down to fight on the ground.
  world::Zone zone;
  auto h = Make<HeavyCreature>(24, 1);
  h->world::PlacedObject::SetZone(&zone);
  game::PlayerSighting player;
  player.position = Vec3(0, 60, 3.25f);
  world_.players = {player};
  bool wasAirborne = false, landedAfter = false;
  size_t firedInAir = 0;
  float top = 0.0f;
  // Up to 30 s in steps of 0.05 s. The callback runs along with the updates and ends the run as
  // soon as it answers true.
  gametest::RunFor(h.get(), 30.0f, 0.05f, [&] {
    top = std::max(top, h->Position().z);
    if (h->IsAirborne()) {
      wasAirborne = true;
      // Overwritten for as long as the creature is in the air, so it ends up as the number of
      // shots fired before touchdown. A larger total later must come from the ground.
      firedInAir = gFired.size();
    } else if (wasAirborne) {
      landedAfter = true;
    }
    return landedAfter && gFired.size() > firedInAir;
  });
  EXPECT_TRUE(wasAirborne);
  EXPECT_GE(top, 18.0f) << "hovered at its height above the floor";
  EXPECT_GE(firedInAir, 4u) << "a burst of two pairs in the air";
  EXPECT_TRUE(landedAfter);
  EXPECT_GT(gFired.size(), firedInAir) << "and fired again from the ground";
  EXPECT_NEAR(h->Position().z, h->halfHeight, 1e-3f);
  EXPECT_EQ(h->moveSpeed, 10.0f);
  h->world::PlacedObject::SetZone(nullptr);
}

TEST_F(HeavyTest, WithoutTheProjectileLayerTheShotsGoOutAsLeafLaunches) {
  // Nothing installed: homing pairs and heavy shots become the leaf classes'
  // launches, a charge is not thrown.
  game::ResetHeavyWeapons();
  // Static, so that the hook can reach it without a capture; it is emptied because it outlives a
  // single run of the test.
  static std::vector<game::LeafShot> launched;
  launched.clear();
  game::LeafWorld leaf;
  leaf.launch = [](game::Actor*, const game::LeafShot& s) {
    launched.push_back(s);
    return 1;
  };
  game::SetLeafWorld(leaf);
  auto h = Make<HeavyCreature>(19, 1);
  h->FireLaunchers(0);
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_TRUE(launched[0].seeking);
  EXPECT_EQ(launched[0].damage, 95.0f);
  EXPECT_EQ(launched[0].splashRadius, 7.5f);
  EXPECT_EQ(launched[0].speed, 120.0f);
  EXPECT_EQ(launched[0].seekValue, 35.0f);
  EXPECT_STREQ(launched[0].look, game::kHeavyMissileLook);
  EXPECT_EQ(launched[1].start.x, h->secondLauncher->position.x);
  auto b = Make<HeavyCreatureB>(19, 2);
  *b->goalPoint = Vec3(0, 80, 0);
  // FireLaunchers sends the heavy shot even in mode 2; choosing the charge instead is left to
  // FireCycle.
  b->FireLaunchers(0);
  ASSERT_EQ(launched.size(), 3u);
  EXPECT_FALSE(launched[2].seeking);
  EXPECT_EQ(launched[2].damage, 500.0f);
  EXPECT_EQ(launched[2].speed, 250.0f);
  b->LobCharge();
  // The count stays at 3: a charge has no counterpart among the leaf launches and is dropped.
  EXPECT_EQ(launched.size(), 3u);
}

TEST_F(HeavyTest, AnActorLandedOnStepsAside) {
  world::Zone zone;
  auto actor = gametest::MakeActor<game::Creature>(Vec3(0, 0, 0));
  actor->world::PlacedObject::SetZone(&zone);
  auto h = Make<HeavyCreature>(24, 2);
  Hover(*h);
  world_.castResult = actor.get();
  // One step is enough to make the actor react, long before the creature touches down; false means
  // it is still coming down.
  ASSERT_FALSE(h->LandStep(0.1f));
  // Cleared so that the actor's own updates do not run into the result set for the landing.
  world_.castResult = nullptr;
  const Vec3 before = actor->Position();
  // The run ends when the reaction is over, or after 1 s, so the distance measured is that of the
  // sidestep.
  gametest::RunFor(actor.get(), 1.0f, 0.05f, [&] { return actor->aiState != game::kAiReaction; });
  const float moved = std::hypot(actor->Position().x - before.x, actor->Position().y - before.y);
  EXPECT_GT(moved, 0.5f) << "it moved out from under";
  EXPECT_NEAR(actor->Position().y, before.y, 1e-3f) << "sideways to its facing (+y)";
  actor->world::PlacedObject::SetZone(nullptr);
}

}  // namespace
