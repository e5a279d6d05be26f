// Homing and typed projectiles: the homing shot's speed up, its blast at the
// end of its lifetime, the cone searches with decoys, a lost target, the
// curve to a chased player and the launchers' spawners; the typed shot's
// hit tick, distance, impact effects and description.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "net/message_bytes.h"
#include "net/object_records.h"
#include "player/explosive.h"
#include "player/homing_projectile.h"
#include "player/player.h"
#include "player/projectile_c.h"
#include "player/projectile_spawners.h"
#include "weapon_fixture.h"

namespace weapontest {
namespace {

using player::HomingProjectile;
using player::ProjectileC;
using player::ProjectileLaunch;

// Filled by a lambda that captures nothing, hence global. SetUp clears it before each test.
std::vector<std::pair<float, float>> shakes;  // strength, radius

class HomingTest : public WeaponWorldTest {
 protected:
  void SetUp() override {
    WeaponWorldTest::SetUp();
    // The look of the charges that serve as decoys. Without this set they would never join the
    // zone and no search could find them.
    AddSet("bomb");
    shakes.clear();
    player::ExplosiveServices s;
    s.shake = [](float strength, const Vec3&, float radius) { shakes.push_back({strength, radius}); };
    // The area services do nothing, so a blast shows up only as a shake and as an entry in
    // records.effects.
    s.areaEffect = [](world::Zone*, core::PersistentObject*, const Vec3&, float, float) {};
    s.areaDamage = [](world::Zone*, core::PersistentObject*, const Vec3&, float, float) {};
    player::SetExplosiveServices(s);
    shooter_.SetZone(Zone());
  }
  void TearDown() override {
    player::SetHomingSpawner(nullptr);
    player::SetTypedSpawner(nullptr);
    player::ResetExplosiveServices();
    // The shooter is in the zone, so it goes before the base takes the world down. The reference
    // shooter_ must not be used after this.
    shooterOwner_.reset();
    WeaponWorldTest::TearDown();
  }
  // Fixes what the tests share: impact effect "hit_a", damage 50 and the shooter. The sign of
  // speed matters: a negative value makes a seeking shot, which flies at full speed at once, and a
  // positive one a guided shot, which has to speed up.
  ProjectileLaunch Launch(const Vec3& from, const Vec3& to, float speed, float lifetime, int32_t mode, float seek,
                          core::PersistentObject* target = nullptr) {
    ProjectileLaunch l;
    l.SetLook("missile", 3.0f, "hit_a", 2.0f, nullptr, 0.0f, 0.0f, 0);
    l.SetMotion(3, 50.0f, 0.0f, 0.0f, 0, from, to, &shooter_, speed, lifetime, -1);
    l.SetTarget(target, Vec3(1, 0, 0), seek, mode);
    return l;
  }
  // The zone and the shot's values are set before LaunchAt puts the projectile into the world. If
  // that fails, the projectile still belongs to this function, which deletes it; after a success
  // callers must not delete it.
  HomingProjectile* Fire(const ProjectileLaunch& l) {
    auto* p = new HomingProjectile(0);
    p->SetZone(Zone());
    p->InitFromShot(l);
    if (!p->LaunchAt(l, Zone())) {
      delete p;
      return nullptr;
    }
    return p;
  }
  // The same steps in the same order as Fire, for the typed projectile with its kind code.
  ProjectileC* FireTyped(const player::ShotDesc& shot, int32_t code) {
    auto* p = new ProjectileC(code);
    p->SetZone(Zone());
    p->InitFromShot(shot);
    if (!p->LaunchAt(shot, Zone())) {
      delete p;
      return nullptr;
    }
    return p;
  }
  // Held by pointer so that TearDown can destroy it early. It has to be declared before shooter_,
  // because members are initialised in that order and the reference is bound to it.
  std::unique_ptr<Target> shooterOwner_ = std::make_unique<Target>(Vec3(-400, 0, 50), 2.0f);
  Target& shooter_ = *shooterOwner_;
};

TEST_F(HomingTest, SeekingShotsStartAtSpeedGuidedOnesSpeedUp) {
  constexpr float dt = 0.05f;
  struct Case {
    const char* name;
    float launchSpeed;
    // Speeds after the first and the second tick, and the limit. The guided shot gains
    // kHomingAcceleration * 0.05 per tick on top of its start speed. With a launch speed of 25 the
    // limit already holds in the first tick.
    float first, second, top;
  } cases[] = {
      {"seeking", -250.0f, 250.0f, 250.0f, 250.0f},
      {"guided", 400.0f, player::kHomingStartSpeed + player::kHomingAcceleration * dt,
       player::kHomingStartSpeed + 2 * player::kHomingAcceleration * dt, 400.0f},
      {"guided, slow", 25.0f, 25.0f, 25.0f, 25.0f},
  };
  for (const Case& c : cases) {
    // Flies along negative x, away from the wall at x = 100, so that nothing ends the flight while
    // the speeds are read.
    HomingProjectile* p = Fire(Launch(Vec3(0, 0, 50), Vec3(-1, 0, 50), c.launchSpeed, 10.0f, 2, 1e8f));
    ASSERT_NE(p, nullptr) << c.name;
    p->Update(50, dt);
    EXPECT_FLOAT_EQ(p->Speed(), c.first) << c.name;
    EXPECT_FLOAT_EQ(p->TopSpeed(), c.top) << c.name;
    p->Update(50, dt);
    EXPECT_FLOAT_EQ(p->Speed(), c.second) << c.name;
    // Three more seconds, still well inside the lifetime of 10 s and long enough for the guided
    // shot to reach 400.
    for (int i = 0; i < 60; ++i) p->Update(50, dt);
    EXPECT_FLOAT_EQ(p->Speed(), c.top) << c.name << ": capped at the top speed";
  }
}

TEST_F(HomingTest, AGuidedShotsLifetimeEndsInABlastThatShakes) {
  struct Case {
    const char* name;
    int32_t shake;
    size_t shakes;
  } cases[] = {{"guided", 1, 1}, {"seeking", 0, 0}};
  for (const Case& c : cases) {
    shakes.clear();
    records.effects.clear();
    HomingProjectile* p = Fire(Launch(Vec3(0, 0, 50), Vec3(-1, 0, 50), 100.0f, 0.2f, 2, 1e8f));
    ASSERT_NE(p, nullptr);
    // This flag makes the only difference between the cases. Both end with the impact effect, but
    // only the shot with the flag set also shakes.
    p->SetShakeOnImpact(c.shake);
    // Five ticks make 0.25 s, just past the lifetime of 0.2 s. The shot covers about 25 units at
    // most and meets nothing, so only the lifetime can have ended it.
    for (int i = 0; i < 5; ++i) p->Update(50, 0.05f);
    ASSERT_EQ(records.effects.size(), 1u) << c.name << ": the impact effect";
    EXPECT_EQ(records.effects[0].name, "hit_a");
    ASSERT_EQ(shakes.size(), c.shakes) << c.name;
    if (c.shakes) {
      EXPECT_FLOAT_EQ(shakes[0].first, 0.375f);
      EXPECT_FLOAT_EQ(shakes[0].second, 3.0f);
    }
    EXPECT_EQ(p->State(), player::Projectile::kRemove);
  }
  // The plain projectile's lifetime ends silently.
  records.effects.clear();
  // The same course and lifetime for the base class, given six ticks. It must leave neither an
  // effect nor a shake.
  auto* plain = new player::Projectile(0);
  auto shot = Shot(Vec3(0, 0, 50), Vec3(-1, 0, 50), 100.0f, 10.0f, &shooter_);
  shot.lifetime = 0.2f;
  plain->SetZone(Zone());
  plain->InitFromShot(shot);
  ASSERT_TRUE(plain->LaunchAt(shot, Zone()));
  for (int i = 0; i < 6; ++i) plain->Update(50, 0.05f);
  EXPECT_TRUE(records.effects.empty());
  EXPECT_TRUE(shakes.empty());
}

// Mode 0 searches twice: the best candidate of the first search is kept only if it is a decoy. A
// player that wins is dropped and the decoy behind it is not tried again, so the shot ends up with
// no target.
TEST_F(HomingTest, TheModeZeroSearchTakesOnlyDecoysFirst) {
  struct Case {
    const char* name;
    int32_t mode;
    float playerX;  // 0: none
    float decoyX;   // 0: none
    const char* expected;  // "none", "player", "decoy"
  } cases[] = {
      {"a lone player is dropped", 0, 60.0f, 0.0f, "none"},
      {"a decoy scoring below the player stays", 0, 60.0f, 80.0f, "decoy"},
      {"a player scoring below the decoy wins the first search and is dropped", 0, 40.0f, 90.0f, "none"},
      {"nothing ahead", 0, 0.0f, 0.0f, "none"},
      {"chasing players without the decoy search", 2, 60.0f, 0.0f, "player"},
      {"a decoy draws a chase off a player", 2, 60.0f, 80.0f, "decoy"},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    std::unique_ptr<player::Player> avatar;
    if (c.playerX > 0.0f) {
      avatar = std::make_unique<player::Player>(false);
      avatar->Place(Vec3(c.playerX, 0, 50), 0.0f, 0.0f);
    }
    player::Explosive* decoy = nullptr;
    if (c.decoyX > 0.0f) {
      // A cluster fragment serves as the decoy. It has no gravity and no speed, so it stays where
      // it is put, at the height of the shot.
      decoy = new player::Explosive(-1, 3, Vec3(c.decoyX, 0, 50), &up, 0.0f, 1.0f, 1.0f, "bomb", 1.0f, "x", 1.0f, 0,
                                    nullptr, Zone());
      ASSERT_TRUE(decoy->Alive());
    }
    HomingProjectile* p = Fire(Launch(Vec3(0, 0, 50), Vec3(1, 0, 50), 100.0f, 10.0f, c.mode, 10.0f));
    ASSERT_NE(p, nullptr);
    // Called directly and without an update, so the positions are still those of the table when
    // the search runs.
    p->FindTarget();
    const core::PersistentObject* expected = std::string(c.expected) == "player" ? avatar.get()
                                             : std::string(c.expected) == "decoy"
                                                 ? static_cast<core::PersistentObject*>(decoy)
                                                 : nullptr;
    EXPECT_EQ(p->Target(), expected) << c.name;
    // Everything from this case has to leave the world, or the next search would find the old
    // decoy or player.
    p->RemoveFromWorld();
    if (decoy) decoy->RemoveFromWorld();
    avatar.reset();
  }
}

TEST_F(HomingTest, AShotWhoseTargetDiesFliesStraightOn) {
  struct Case {
    const char* name;
    bool deleted;  // else taken out of the world
  } cases[] = {{"deleted", true}, {"removed from the world", false}};
  for (const Case& c : cases) {
    auto avatar = std::make_unique<player::Player>(false);
    avatar->Place(Vec3(60, 10, 50), 0.0f, 0.0f);
    // The player is about 61 units away and the seek distance is 100, so the first update already
    // goes over to the approach.
    HomingProjectile* p = Fire(Launch(Vec3(0, 0, 50), Vec3(1, 0, 50), 50.0f, 30.0f, 2, 100.0f, avatar.get()));
    ASSERT_NE(p, nullptr);
    p->Update(50, 0.05f);
    EXPECT_EQ(p->SubState(), HomingProjectile::kApproach) << c.name << ": within the seek distance";
    if (c.deleted) {
      avatar.reset();
      // Deleting the target clears the reference at once. A target that was only taken out of the
      // world is still referenced and is dropped in the shot's next update.
      EXPECT_EQ(p->Target(), nullptr) << "the reference is cleared";
    } else {
      avatar->RemoveFromWorld();
      // The removed list frees it now.
      (void)avatar.release();
    }
    p->Update(50, 0.05f);
    EXPECT_EQ(p->Target(), nullptr) << c.name;
    EXPECT_EQ(p->SubState(), HomingProjectile::kStraight) << c.name;
    // The update that notices the loss sets the seek value to kLostTargetSeek and also takes its
    // own tick of 0.05 s off it.
    EXPECT_NEAR(p->SeekValue(), player::kLostTargetSeek - 0.05f, 1e-4f) << "15 s, counting down in straight flight";
    const Vec3 a = p->Position();
    p->Update(50, 0.05f);
    const Vec3 b = p->Position();
    p->Update(50, 0.05f);
    const Vec3 e = p->Position();
    // Two steps of equal length and direction mean that the shot neither turns nor changes speed
    // any more.
    const Vec3 d1(b.x - a.x, b.y - a.y, b.z - a.z), d2(e.x - b.x, e.y - b.y, e.z - b.z);
    EXPECT_NEAR(d1.x, d2.x, 1e-3f) << c.name;
    EXPECT_NEAR(d1.y, d2.y, 1e-3f) << c.name;
    EXPECT_NEAR(d1.z, d2.z, 1e-3f) << c.name;
    // Without this check a shot that had stopped would pass, since two steps of zero are equal as
    // well.
    EXPECT_GT(d1.Length(), 0.0f);
    p->RemoveFromWorld();
  }
}

TEST_F(HomingTest, AChasingShotCurvesOntoThePlayer) {
  auto avatar = std::make_unique<player::Player>(false);
  avatar->Place(Vec3(60, 20, 50), 0.0f, 0.0f);
  // Aimed along x while the player stands 20 units to the side. The negative speed gives the full
  // 100 from the first tick, so three seconds are plenty for the distance.
  HomingProjectile* p = Fire(Launch(Vec3(0, 0, 50), Vec3(1, 0, 50), -100.0f, 10.0f, 2, 1e8f));
  ASSERT_NE(p, nullptr);
  float maxY = 0.0f;
  bool hit = false;
  for (int i = 0; i < 60 && !hit; ++i) {
    p->Update(50, 0.05f);
    maxY = std::max(maxY, p->Position().y);
    // The loop ends in the tick of the hit, so LastCast below still holds the cast that found the
    // player.
    hit = p->State() == player::Projectile::kStopping;
  }
  EXPECT_EQ(p->Target(), avatar.get());
  ASSERT_TRUE(hit);
  EXPECT_EQ(p->LastCast().hitObject, avatar.get());
  // A straight flight would have stayed at y = 0, and the player is at y = 20.
  EXPECT_GT(maxY, 10.0f) << "it left its straight line";
}

TEST_F(HomingTest, ASeekingShotFindsACreatureAndCurvesOntoIt) {
  // Has to come first: the search picks its targets by class, and this makes the test's target
  // count as an actor.
  ASSERT_TRUE(ActorTarget::JoinGameClass()) << "the target answers as a kind of the game's actor class";
  ActorTarget creature(Vec3(80, 25, 50), 4.0f);
  // As the seeking launcher fires: mode 1, seek value 0.
  HomingProjectile* p = Fire(Launch(Vec3(0, 0, 50), Vec3(1, 0, 50), -150.0f, 10.0f, 1, 0.0f));
  ASSERT_NE(p, nullptr);
  // Drops what was recorded before the chase, so the first entry below must be the warning to the
  // chased creature.
  records.stimuli.clear();
  float maxY = 0.0f;
  bool hit = false;
  for (int i = 0; i < 60 && !hit; ++i) {
    p->Update(50, 0.05f);
    maxY = std::max(maxY, p->Position().y);
    hit = p->State() == player::Projectile::kStopping;
  }
  EXPECT_EQ(p->Target(), &creature);
  ASSERT_FALSE(records.stimuli.empty()) << "the chased creature is warned";
  EXPECT_EQ(records.stimuli[0].first, &creature);
  ASSERT_TRUE(hit);
  EXPECT_EQ(p->LastCast().hitObject, &creature);
  EXPECT_GT(maxY, 15.0f) << "it curved off its line";
  ASSERT_FALSE(creature.damage.empty());
  // The damage that Launch puts into each shot, here dealt once the shot has reached the creature.
  EXPECT_FLOAT_EQ(creature.damage[0], 50.0f);
}

TEST_F(HomingTest, TheLaunchersMakeHomingShots) {
  // Connects the launchers to the real projectiles. Without it the launches would only be
  // recorded, which the check for an empty record below rules out.
  player::InstallProjectileSpawners();
  player::Shooter shooter;
  shooter.object = &shooter_;
  shooter.eye = Vec3(0, 0, 50);
  player::LaunchSeekingProjectile(shooter, shooter.eye, 0, 0.0f, 20.0f, 0.0f, Vec3(0, 0, 50), Vec3(-50, 0, 50),
                                  Vec3(-20, 5, 50), Vec3(-1, 0, 0), 250.0f, 3.0f);
  player::LaunchGuidedProjectile(1, shooter, shooter.eye, nullptr, nullptr, 1, 500.0f, 75.0f, Vec3(0, 0, 50),
                                 nullptr, Vec3(-1, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), 400.0f, 10.0f, 0);
  EXPECT_TRUE(player::RecordedHomingLaunches().empty());
  ASSERT_EQ(records.added.size(), 2u);
  // The record keeps the order of launching, so the seeking shot comes first and the guided one
  // second.
  auto* seeking = static_cast<HomingProjectile*>(records.added[0]);
  auto* guided = static_cast<HomingProjectile*>(records.added[1]);
  ASSERT_TRUE(core::ClassRegistry::IsExactly(seeking, player::kHomingProjectileClassId));
  EXPECT_EQ(seeking->ShakeOnImpact(), 0);
  EXPECT_EQ(seeking->SubState(), HomingProjectile::kPathGiven);
  EXPECT_EQ(seeking->Mode(), 1);
  // Until the first update the speed still has the launcher's negative sign. That update turns it
  // into the 250 checked further down.
  EXPECT_FLOAT_EQ(seeking->Speed(), -250.0f) << "flies against its given speed";
  EXPECT_EQ(guided->ShakeOnImpact(), 1);
  EXPECT_EQ(guided->Mode(), 0);
  EXPECT_FLOAT_EQ(guided->SeekValue(), 10.0f) << "the countdown is the lifetime";
  // The guided launcher was given null for its optional points, so the shot skips the path and
  // goes straight to the chase.
  EXPECT_EQ(guided->SubState(), HomingProjectile::kChase) << "no waypoint, no path";
  seeking->Update(50, 0.05f);
  EXPECT_FLOAT_EQ(seeking->Speed(), 250.0f);
  int length = 0;
  const uint8_t* d = guided->BuildDescription(7, &length);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(length, net::kDescribeReplicaBytes);
  // The same six bits as in a charge's description, with 29 for a homing shot. Typed shots use 28.
  EXPECT_EQ(net::GetU16(d + 2) >> 9 & 63, 29);
  EXPECT_EQ(d[42], 10) << "the lifetime in seconds";
}

// ---------------------------------------------------------------- typed

TEST_F(HomingTest, ATypedShotEndingOnItsHitTickSendsNothing) {
  struct Case {
    // A lifetime of 0.2 s ends in the very tick of the hit, and then nothing is sent. With 5 s
    // left to live the hit is sent.
    float lifetime;
    int32_t send;
  } cases[] = {{0.2f, 0}, {5.0f, 1}};
  for (const Case& c : cases) {
    // The wall is 10 units ahead and the speed is 100, so the hit comes after 0.1 s, halfway
    // through the single tick of 0.2 s.
    auto shot = Shot(Vec3(90, 0, 10), Vec3(91, 0, 10), 100.0f, 10.0f, &shooter_);
    shot.lifetime = c.lifetime;
    ProjectileC* p = FireTyped(shot, 1);
    ASSERT_NE(p, nullptr);
    p->Update(200, 0.2f);
    EXPECT_EQ(p->State(), player::Projectile::kStopping) << c.lifetime;
    EXPECT_EQ(p->SendFlag(), c.send) << c.lifetime;
    if (c.send) {
      // The record carries the flight time up to the hit, 10 / 100 = 0.1 s, not the whole tick of
      // 0.2 s.
      EXPECT_NEAR(net::GetF32(p->StateRecord() + 11), 0.1f, 1e-4f);
    }
  }
}

TEST_F(HomingTest, ATypedShotsDistanceGrowsEveryFlyingTick) {
  ProjectileC* p = FireTyped(Shot(Vec3(80, 0, 10), Vec3(81, 0, 10), 100.0f, 10.0f, &shooter_), 0);
  ASSERT_NE(p, nullptr);
  struct Step {
    float distance;
    // Five units per tick from x = 80 reach the wall at 100 in the fourth tick. The tick that hits
    // still adds its own distance, so the total is 20.
    int32_t state;
  } steps[] = {{5.0f, 0}, {10.0f, 0}, {15.0f, 0}, {20.0f, player::Projectile::kStopping}};
  for (const Step& s : steps) {
    p->Update(50, 0.05f);
    EXPECT_NEAR(p->DistanceFlown(), s.distance, 1e-3f);
    EXPECT_EQ(p->State(), s.state);
  }
  EXPECT_NEAR(p->Position().x, 100.0f, 1e-3f);
  // The same flight in time: 20 units at 100 per second.
  EXPECT_NEAR(p->TypedFlightTime(), 0.2f, 1e-4f);
}

TEST_F(HomingTest, ATypedShotsImpactEffects) {
  struct Case {
    const char* effect;
    const char* kind;
    const char* name;
  } cases[] = {{"+", "burst", ""}, {"+bits", "burst", "bits"}, {"hit_a", "effect", "hit_a"}};
  for (const Case& c : cases) {
    records.effects.clear();
    auto shot = Shot(Vec3(90, 0, 10), Vec3(91, 0, 10), 100.0f, 10.0f, &shooter_);
    shot.impactEffect = c.effect;
    shot.impactValue = 3.0f;
    ProjectileC* p = FireTyped(shot, 0);
    ASSERT_NE(p, nullptr);
    p->Update(200, 0.2f);
    // The first update only finds the wall and stops the shot. The effect is made in this second
    // one, which also marks the shot for removal.
    p->Update(10, 0.01f);
    ASSERT_EQ(records.effects.size(), 1u) << c.effect;
    EXPECT_EQ(records.effects[0].kind, c.kind) << c.effect << ": a bare '+' is a burst without pieces";
    EXPECT_EQ(records.effects[0].name, c.name);
    EXPECT_FLOAT_EQ(records.effects[0].value, 3.0f);
    // The effect is placed one unit beyond the wall at x = 100, along the line of flight.
    EXPECT_NEAR(records.effects[0].at.x, 101.0f, 1e-3f) << "inside the wall it hit";
    EXPECT_EQ(p->State(), player::Projectile::kRemove);
  }
}

TEST_F(HomingTest, TheTypedDescription) {
  struct Case {
    int32_t code;
    int32_t flag;
    float lifetime;
    // The kind shifted up by one with the flag in the lowest bit: 2 * 2 + 1 is 5, and 15 * 2 + 1
    // is 31. Code 18 keeps only its low four bits, 2, and gives 4 with the flag clear.
    uint8_t byte10;
    // The lifetime in steps of 1/25 s: 0.2 s gives 5 and 2 s gives 50. 100 s would be 2500, which
    // does not fit into a byte, so it is held at 255.
    uint8_t lifetimeByte;
  } cases[] = {{2, 1, 0.2f, 5, 5}, {18, 0, 2.0f, 4, 50}, {15, 1, 100.0f, 31, 255}};
  for (const Case& c : cases) {
    auto shot = Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 100.0f, 10.0f, &shooter_);
    shot.lifetime = c.lifetime;
    ProjectileC* p = FireTyped(shot, c.code);
    ASSERT_NE(p, nullptr);
    // Set after the launch, which works because the description is only built further down.
    p->SetFlag(c.flag);
    EXPECT_EQ(p->KindCode(), c.code & 15);
    int length = 0;
    const uint8_t* d = p->BuildDescription(3, &length);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(length, net::kDescribeBeamBytes);
    EXPECT_EQ(net::GetU16(d + 2) >> 9 & 63, 28);
    EXPECT_EQ(d[10], c.byte10) << c.code;
    EXPECT_EQ(d[25], c.lifetimeByte) << c.lifetime;
  }
}

TEST_F(HomingTest, TheScatterLauncherMakesTypedShots) {
  player::InstallProjectileSpawners();
  player::Shooter shooter;
  shooter.object = &shooter_;
  ASSERT_TRUE(player::LaunchScatterProjectile(shooter, Vec3(-10, 0, 10), 0.0f, 50.0f, Vec3(0, 0, 10),
                                              Vec3(50, 0, 10), 500.0f, 0.2f, 1));
  EXPECT_TRUE(player::RecordedTypedLaunches().empty());
  ASSERT_EQ(records.added.size(), 1u);
  // The exact class is checked before the cast, as the record holds plain placed objects.
  ASSERT_TRUE(core::ClassRegistry::IsExactly(records.added[0], player::kTypedProjectileClassId));
  auto* p = static_cast<ProjectileC*>(records.added[0]);
  EXPECT_EQ(p->KindCode(), 2);
  EXPECT_EQ(p->Flag(), 1);
  EXPECT_FLOAT_EQ(p->Damage(), 50.0f);
  EXPECT_EQ(p->ImpactSound(), -1);
}

}  // namespace
}  // namespace weapontest
