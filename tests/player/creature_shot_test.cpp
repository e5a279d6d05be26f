// The creatures' shots made into real projectiles: a two-launcher creature's
// twin volley puts two homing missiles with the volley's values into its
// zone that chase its locked target (also when it moves); without a target
// they fly straight and burst when their seek countdown runs out; plain,
// typed and ballistic shots become projectiles of their class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "game/actor_world.h"
#include "game/leaf_creatures.h"
#include "player/creature_ordnance.h"
#include "player/explosive.h"
#include "player/homing_projectile.h"
#include "player/projectile_c.h"
#include "weapon_fixture.h"

namespace weapontest {
namespace {

using player::HomingProjectile;

// Strengths of the view shakes the explosive services were asked for, in order. SetUp empties it,
// and the test that counts them also empties it for each case.
std::vector<float> shakes;

float Distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Replaces the explosive services with stubs, so a burst shows up as an entry in shakes and in the
// base fixture's records, without area effects or damage touching the creatures.
class CreatureShotTest : public WeaponWorldTest {
 protected:
  void SetUp() override {
    WeaponWorldTest::SetUp();
    AddSet(game::kMissileLook);
    shakes.clear();
    player::ExplosiveServices s;
    s.shake = [](float strength, const Vec3&, float) { shakes.push_back(strength); };
    s.areaEffect = [](world::Zone*, core::PersistentObject*, const Vec3&, float, float) {};
    s.areaDamage = [](world::Zone*, core::PersistentObject*, const Vec3&, float, float) {};
    player::SetExplosiveServices(s);
    game::ResetLeafWorld();
    player::InstallCreatureOrdnance();
  }
  // Undoes SetUp and clears the shot launcher, a global hook that would otherwise reach into later
  // tests. The base fixture goes last because it was set up first.
  void TearDown() override {
    game::ResetLeafWorld();
    game::SetActorShotLauncher(nullptr);
    player::ResetExplosiveServices();
    WeaponWorldTest::TearDown();
  }
  // A two-launcher creature at the point, in the zone.
  std::unique_ptr<game::TwoLauncherCreature> Launcher(const Vec3& at) {
    auto c = std::make_unique<game::TwoLauncherCreature>();
    c->SetPosition(at);
    c->world::PlacedObject::SetZone(Zone());
    return c;
  }
  // Takes a creature out of the zone; the tests do this before its unique_ptr frees it.
  static void Leave(game::Actor& a) { a.world::PlacedObject::SetZone(nullptr); }
  // The records of a new case; the projectiles of the last one are freed.
  static void NextCase() {
    // The objects are deleted before the list of them is cleared. Pointers obtained earlier from
    // Missiles() or records.added dangle after this.
    for (world::PlacedObject* o : records.added) delete o;
    records.Clear();
  }
  // Picks the homing missiles out of the added objects by exact class, in the order they were
  // added. The volley test relies on that order: index 0 is from the muzzle, index 1 from the
  // second launcher.
  std::vector<HomingProjectile*> Missiles() const {
    std::vector<HomingProjectile*> out;
    for (world::PlacedObject* o : records.added) {
      if (core::ClassRegistry::IsExactly(o, player::kHomingProjectileClassId)) {
        out.push_back(static_cast<HomingProjectile*>(o));
      }
    }
    return out;
  }
};

TEST_F(CreatureShotTest, AVolleyPutsTwoMissilesWithItsValuesIntoTheZoneThatChaseTheLockedTarget) {
  auto launcher = Launcher(Vec3(0, 0, 40));
  auto target = Launcher(Vec3(30, 30, 40));
  // A lock needs both parts here, a running timer and a target object. The tests below cover a
  // volley with neither, and one with the timer alone.
  launcher->lockTimer = 30.0f;
  launcher->SetLockedTarget(target.get());
  *launcher->goalPoint = target->Position();
  launcher->Fire(16);
  const std::vector<HomingProjectile*> missiles = Missiles();
  ASSERT_EQ(missiles.size(), 2u) << "one from each launcher";
  EXPECT_EQ(records.added.size(), 2u) << "nothing else was launched";
  // Launch points are read from the creature itself, so the zero distance checked below means each
  // missile began exactly at its own launcher.
  const Vec3 starts[2] = {launcher->muzzle->position, launcher->secondLauncher->position};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    HomingProjectile* m = missiles[i];
    EXPECT_EQ(m->GetZone(), Zone());
    EXPECT_FLOAT_EQ(m->Damage(), 85.0f);
    EXPECT_FLOAT_EQ(m->SplashRadius(), 10.0f);
    EXPECT_FLOAT_EQ(m->Lifetime(), 15.0f);
    EXPECT_FLOAT_EQ(m->SeekValue(), 5.0f);
    EXPECT_EQ(m->Mode(), 1) << "follows the object";
    EXPECT_EQ(m->Target(), target.get());
    EXPECT_EQ(m->Flags(), 8);
    EXPECT_EQ(m->Kind(), 0);
    EXPECT_EQ(m->ShakeOnImpact(), 1);
    EXPECT_EQ(Distance(m->LaunchPoint(), starts[i]), 0.0f);
    EXPECT_EQ(m->SubState(), HomingProjectile::kChase);
  }
  EXPECT_GT(Distance(starts[0], starts[1]), 1.0f) << "two launchers";

  // The target steps aside in flight: both missiles turn after it.
  float closest[2] = {1e9f, 1e9f};
  // The closest distance is recorded only after the target has moved; otherwise an approach to its
  // old place could pass for a hit.
  bool moved = false;
  // 200 ticks of 0.05 s are 10 s of flight, inside the 15 s lifetime, so the missiles cannot
  // simply expire before they reach the target. The move at tick 20 comes after one second.
  for (int tick = 0; tick < 200; ++tick) {
    if (tick == 20) {
      // The target crosses from x = 30 to x = -30. A missile that ends with negative x must
      // therefore have turned, since its first course led towards positive x.
      target->SetPosition(Vec3(-30, 40, 40));
      moved = true;
    }
    for (int i = 0; i < 2; ++i) {
      HomingProjectile* m = missiles[i];
      // A missile that has hit or stopped is not updated again, and its last position stays for
      // the checks below.
      if (m->State() != player::Projectile::kFlying && m->State() != player::Projectile::kHoming) continue;
      m->Update(50, 0.05f);
      if (moved) closest[i] = std::min(closest[i], Distance(m->Position(), target->Position()));
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(missiles[i]->Target(), target.get()) << "kept the target";
    EXPECT_LT(closest[i], 6.0f) << "reached the target where it went";
    EXPECT_LT(missiles[i]->Position().x, 0.0f) << "turned back after it";
  }
  // The lock is dropped by hand because target is declared after launcher and so is destroyed
  // first; the launcher would be left holding a pointer to a freed creature.
  launcher->SetLockedTarget(nullptr);
  Leave(*launcher);
  Leave(*target);
}

// Neither case has a lock or a target object. Awareness alone picks the mode, 0 giving mode 0 and
// 1 giving mode 2, and the flight must be the same straight line in both.
TEST_F(CreatureShotTest, AVolleyWithoutALockFliesStraightAndBurstsWhenItsSeekCountdownEnds) {
  struct Case {
    int32_t awareness;
    int32_t mode;
  } cases[] = {{0, 0}, {1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.awareness);
    NextCase();
    shakes.clear();
    auto launcher = Launcher(Vec3(0, 0, 40));
    launcher->awareness = c.awareness;
    *launcher->goalPoint = Vec3(-100, 0, 40);
    launcher->Fire(16);
    const std::vector<HomingProjectile*> missiles = Missiles();
    ASSERT_EQ(missiles.size(), 2u);
    HomingProjectile* m = missiles[0];
    EXPECT_EQ(m->Mode(), c.mode);
    EXPECT_EQ(m->Target(), nullptr);
    const Vec3 start = m->Position();
    float flown = 0.0f;
    int tick = 0;
    // The loop ends when the missile starts stopping; the 400 ticks, 20 s, are just a guard that
    // outlasts the lifetime.
    for (; tick < 400 && m->State() != player::Projectile::kStopping; ++tick) {
      m->Update(50, 0.05f);
      // The state is read again because the update may have just stopped the missile. flown keeps
      // the last tick still in flight, so tick 100 gives 5.0 s, and the tolerance of 0.15 s allows
      // three ticks either way.
      if (m->State() != player::Projectile::kStopping) {
        EXPECT_EQ(m->SubState(), HomingProjectile::kStraight) << tick;
        flown = tick * 0.05f;
      }
    }
    ASSERT_EQ(m->State(), player::Projectile::kStopping) << "it burst";
    EXPECT_NEAR(flown, 5.0f, 0.15f) << "the seek value's 5 s, long before the 15 s lifetime";
    // On the line from its launcher to the aim point, well along it.
    const Vec3 end = m->Position();
    const Vec3 aim = *launcher->goalPoint;
    const Vec3 line(aim.x - start.x, aim.y - start.y, aim.z - start.z);
    const Vec3 went(end.x - start.x, end.y - start.y, end.z - start.z);
    // Projects the path flown onto the line to the aim point. With a line of (-100, 0, 0) and a
    // path of (-60, 0, 0) this is 6000 / 100 = 60. Any sideways drift makes the path longer than
    // its projection, which the next check would catch.
    const float along = (went.x * line.x + went.y * line.y + went.z * line.z) / line.Length();
    EXPECT_GT(along, 50.0f);
    EXPECT_NEAR(went.Length(), along, 0.01f) << "straight";
    // The burst itself comes on the next tick.
    m->Update(50, 0.05f);
    EXPECT_EQ(m->State(), player::Projectile::kRemove);
    const bool effect = std::any_of(records.effects.begin(), records.effects.end(),
                                    [](const Effect& e) { return e.name == game::kCommonHitEffect; });
    EXPECT_TRUE(effect) << "the impact effect";
    // Exactly one, because only the first missile of the pair is ever updated here.
    EXPECT_EQ(shakes.size(), 1u) << "a creature's missile shakes the view";
    Leave(*launcher);
  }
}

// The timer says locked but no target object is set. The volley is refused with 0 and adds
// nothing, unlike the case without a lock, where the missiles fly straight.
TEST_F(CreatureShotTest, ALockWithoutATargetObjectFiresNoVolley) {
  auto launcher = Launcher(Vec3(0, 0, 40));
  launcher->lockTimer = 30.0f;
  *launcher->goalPoint = Vec3(-100, 0, 40);
  EXPECT_EQ(game::FireTwinVolley(*launcher, {}, launcher->secondLauncher, false), 0);
  EXPECT_TRUE(records.added.empty());
  Leave(*launcher);
}

// Class 0 stands for the plain projectile, and the other two ids are expected back unchanged. No
// projectile is updated, so the values read are those it was launched with.
TEST_F(CreatureShotTest, OtherShotsBecomeProjectilesOfTheirClass) {
  struct Case {
    int32_t projectileClass;
    int32_t kind;
    int32_t made;
  } cases[] = {{0, 4, player::kProjectileClassId},
               {player::kTypedProjectileClassId, 1, player::kTypedProjectileClassId},
               {player::kBallisticProjectileClassId, 0, player::kBallisticProjectileClassId}};
  auto owner = Launcher(Vec3(0, 0, 40));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projectileClass);
    NextCase();
    game::LeafShot shot;
    shot.projectileClass = c.projectileClass;
    shot.kind = c.kind;
    shot.look = "shot_a";
    shot.lookSize = 2.0f;
    shot.impactEffect = "hit_a";
    shot.damage = 25.0f;
    shot.splashRadius = 3.0f;
    shot.start = Vec3(0, 0, 40);
    shot.target = Vec3(-50, 0, 40);
    shot.speed = 150.0f;
    shot.lifetime = 3.0f;
    shot.flags = 4;
    ASSERT_EQ(player::LaunchCreatureShot(owner.get(), shot), 1);
    ASSERT_EQ(records.added.size(), 1u);
    auto* p = static_cast<player::Projectile*>(records.added[0]);
    EXPECT_TRUE(core::ClassRegistry::IsExactly(p, c.made));
    EXPECT_FLOAT_EQ(p->Damage(), 25.0f);
    EXPECT_FLOAT_EQ(p->SplashRadius(), 3.0f);
    EXPECT_FLOAT_EQ(p->Lifetime(), 3.0f);
    EXPECT_EQ(p->Flags(), 4);
    // KindCode belongs to ProjectileC, so the cast is valid for the typed case alone.
    if (c.projectileClass == player::kTypedProjectileClassId) {
      EXPECT_EQ(static_cast<player::ProjectileC*>(p)->KindCode(), 1);
    }
  }
  // No zone, nothing launched.
  Leave(*owner);
  // Frees the last case's projectile, so the empty list below proves that neither refused launch
  // added anything. An owner without a zone and a null owner both return 0.
  NextCase();
  game::LeafShot shot;
  shot.seeking = true;
  shot.start = Vec3(0, 0, 40);
  shot.target = Vec3(-50, 0, 40);
  shot.speed = 20.0f;
  EXPECT_EQ(player::LaunchCreatureShot(owner.get(), shot), 0);
  EXPECT_EQ(player::LaunchCreatureShot(nullptr, shot), 0);
  EXPECT_TRUE(records.added.empty());
}

// An actor's own shot (the plain creatures fire it) flies as a typed
// projectile of kind 0 with the actor's values, not as a hit at once.
TEST_F(CreatureShotTest, AnActorsOwnShotFliesAsATypedProjectile) {
  auto owner = Launcher(Vec3(0, 0, 40));
  NextCase();
  game::ActorShot shot;
  shot.look = "shot_a";
  shot.size = 1.0f;
  shot.kind = 0;
  shot.damage = 12.0f;
  shot.start = Vec3(0, 0, 40);
  shot.target = Vec3(-50, 0, 40);
  shot.owner = owner.get();
  shot.speed = 150.0f;
  shot.lifetime = 3.0f;
  shot.last = -2;
  // Goes through the actor world instead of calling LaunchCreatureShot, so this also covers the
  // hook between the two.
  game::GetActorWorld().FireShot(owner.get(), shot);
  ASSERT_EQ(records.added.size(), 1u);
  auto* p = static_cast<player::Projectile*>(records.added[0]);
  ASSERT_TRUE(core::ClassRegistry::IsExactly(p, player::kTypedProjectileClassId));
  EXPECT_EQ(static_cast<player::ProjectileC*>(p)->KindCode(), 0);
  EXPECT_FLOAT_EQ(p->Damage(), 12.0f);
  EXPECT_FLOAT_EQ(p->Lifetime(), 3.0f);
  // Without a zone nothing flies.
  Leave(*owner);
  NextCase();
  // The same shot is fired again; the owner's missing zone is the one difference, so that alone
  // must stop it.
  game::GetActorWorld().FireShot(owner.get(), shot);
  EXPECT_TRUE(records.added.empty());
}

}  // namespace
}  // namespace weapontest
