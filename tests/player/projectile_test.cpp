// Projectiles: the launch (warning the actor in the line of fire, the look
// and its trail, refusals), the tick (delay, flight, the hit inside a step,
// decals), the impact (direct and area split, flying on, pass-through,
// impact sounds and effects, the flag effects), the ballistic fall, the
// records sent to clients and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/memory_fs_fixture.h"
#include "core/stream.h"
#include "platform/file_system.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "player/player.h"
#include "weapon_fixture.h"

namespace weapontest {
namespace {

using player::Projectile;

// Launches shots at targets, ticks them by hand and checks what the fixture's services wrote into
// records. No test waits for real time: a shot moves when Update is called, so the distances and
// times below follow from the speed and the step.
class ProjectileTest : public WeaponWorldTest {
 protected:
  // A projectile launched into the zone, owned by the fixture.
  Projectile* Fire(const player::ShotDesc& shot) {
    auto* p = new Projectile(0);
    p->SetZone(Zone());
    p->InitFromShot(shot);
    // A refused shot has not joined the world, so nothing else would delete it and Fire does so
    // itself. Tests see the refusal as null.
    if (!p->LaunchAt(shot, Zone())) {
      delete p;
      return nullptr;
    }
    return p;
  }
  // The shooter is released while the world still stands. Left to the member's own destructor, it
  // would go after the base class has torn the world down.
  void TearDown() override {
    shooterOwner_.reset();
    WeaponWorldTest::TearDown();
  }
  // Clears what the services recorded, keeping the projectiles the fixture
  // deletes.
  static void ClearEvents() {
    auto added = records.added;
    records.Clear();
    records.added = added;
  }
  // Far behind the start of the shots, which fly towards positive x. It has to be declared before
  // shooter_, because members are initialised in order and the reference is taken from this
  // pointer.
  std::unique_ptr<Target> shooterOwner_ = std::make_unique<Target>(Vec3(-200, 0, 10), 2.0f);
  Target& shooter_ = *shooterOwner_;
  platform::MemoryFileSystem fs_;
};

TEST_F(ProjectileTest, ADelayHidesAndHoldsTheShotUntilItRunsOut) {
  auto shot = Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 100.0f, 10.0f, &shooter_);
  // The delay is used up before any flight: 0.2 less 0.08 leaves 0.12, then 0.04. The third tick
  // spends 0.04 s on the rest of the delay and flies for the other 0.04 s, which at speed 100 is 4
  // units.
  shot.delay = 0.2f;
  Projectile* p = Fire(shot);
  ASSERT_NE(p, nullptr);
  struct Step {
    float delayLeft;
    int visible;
    float x;
  } steps[] = {{0.12f, 0, 0.0f}, {0.04f, 0, 0.0f}, {0.0f, 1, 4.0f}};
  for (const Step& s : steps) {
    p->Update(80, 0.08f);
    EXPECT_NEAR(p->Delay(), s.delayLeft, 1e-5f);
    EXPECT_EQ(p->IsVisible(), s.visible);
    EXPECT_NEAR(p->Position().x, s.x, 1e-3f) << "the third tick flies the 0.04 s left of it";
  }
  // Flight time leaves out the delay: 0.24 s have been ticked and 0.04 s of them were flown.
  EXPECT_NEAR(p->FlightTime(), 0.04f, 1e-5f);
}

TEST_F(ProjectileTest, AHitHalfwayThroughATickCountsHalfTheTick) {
  // The wall stands at x 100, 10 units ahead. At speed 100 the shot gets there after 0.1 s of a
  // 0.2 s tick that would otherwise carry it to 110.
  Projectile* p = Fire(Shot(Vec3(90, 0, 10), Vec3(91, 0, 10), 100.0f, 10.0f, &shooter_));
  ASSERT_NE(p, nullptr);
  p->Update(200, 0.2f);
  EXPECT_NEAR(p->FlightTime(), 0.1f, 1e-4f);
  EXPECT_EQ(p->State(), Projectile::kStopping);
  EXPECT_EQ(p->SendFlag(), 1);
  EXPECT_NEAR(net::GetF32(p->StateRecord() + 11), 0.1f, 1e-4f) << "the state record carries the flight time";
  ASSERT_EQ(records.decals.size(), 1u) << "a fixed wall takes a decal of the shot's kind";
  EXPECT_EQ(records.decals[0].kind, 4);
  EXPECT_NEAR(records.decals[0].at.x, 100.0f, 1e-3f);
  EXPECT_NEAR(p->Position().x, 99.9f, 1e-3f) << "pulled back from the wall";
  // The next tick shows the impact effect and ends the shot.
  p->Update(10, 0.01f);
  ASSERT_EQ(records.effects.size(), 1u);
  EXPECT_EQ(records.effects[0].name, "hit_a");
  EXPECT_EQ(p->State(), Projectile::kRemove);
}

// The 100 points of damage split into 35 for the direct hit and 65 for the area effect. The target
// absorbs 20 of the 35, so the shot flies on with 15 and keeps its splash radius.
TEST_F(ProjectileTest, TheAreaSplitHitsFirstThenFliesOnWithWhatIsLeft) {
  Target target(Vec3(50, 0, 10), 4.0f);
  target.absorb = 20.0f;
  auto shot = Shot(Vec3(40, 0, 10), Vec3(41, 0, 10), 100.0f, 100.0f, &shooter_);
  // Sets the motion again to turn the area flag on and to give impact sound 7. The splash radius
  // passed here is 0, and the flag still brings it to 100.
  shot.SetMotion(4, 100.0f, 0.0f, 0.0f, 1, shot.start, shot.target, &shooter_, 100.0f, 5.0f, 7);
  EXPECT_FLOAT_EQ(shot.splashRadius, 100.0f) << "the area flag gives the splash radius";
  Projectile* p = Fire(shot);
  ASSERT_NE(p, nullptr);
  p->Update(200, 0.2f);
  ASSERT_GE(target.damage.size(), 2u);
  EXPECT_FLOAT_EQ(target.damage[0], 0.0f) << "first a zero-damage message";
  EXPECT_FLOAT_EQ(target.damage[1], 35.0f);
  float area = 0.0f;
  // The first two messages belong to the direct hit, so the area sum starts at the third. It is
  // checked as a range, above zero and at most 65, not as an exact share.
  for (size_t i = 2; i < target.damage.size(); ++i) area += target.damage[i];
  EXPECT_GT(area, 0.0f);
  EXPECT_LE(area, 65.0f + 1e-3f) << "the area effect carries 65";
  EXPECT_EQ(p->State(), Projectile::kFlyingOn);
  EXPECT_FLOAT_EQ(p->Damage(), 15.0f);
  EXPECT_FLOAT_EQ(p->SplashRadius(), 100.0f);
  ASSERT_FALSE(records.sounds.empty());
  EXPECT_EQ(records.sounds.back().id, 7);
}

TEST_F(ProjectileTest, FlyingOnNeverTakesTheDirectDamageBelowZero) {
  Target target(Vec3(50, 0, 10), 4.0f);
  // Far more than the 35 points of the direct hit. A plain subtraction would leave -965, so the
  // remaining damage has to stop at zero.
  target.absorb = 1000.0f;
  auto shot = Shot(Vec3(40, 0, 10), Vec3(41, 0, 10), 100.0f, 100.0f, &shooter_);
  shot.SetMotion(4, 100.0f, 0.0f, 0.0f, 1, shot.start, shot.target, &shooter_, 100.0f, 5.0f, -1);
  Projectile* p = Fire(shot);
  ASSERT_NE(p, nullptr);
  // A receiver that reports more than it was sent.
  target.answer = 0;
  p->Update(200, 0.2f);
  EXPECT_GE(p->Damage(), 0.0f);
  EXPECT_EQ(p->State(), Projectile::kStopping) << "nothing left: the shot stops";
}

// Each case hits a fresh target with a shot that has no splash radius, so one message carries all
// 30 points and names the shooter as its sender. The target's answer decides whether the shot
// stops, and the impact sound number decides what is heard.
TEST_F(ProjectileTest, ImpactAnswersAndSounds) {
  struct Case {
    const char* name;
    int32_t answer;
    int32_t impactSound;
    int32_t state;
    int sounds;
    int32_t soundId;
  } cases[] = {
      {"answer 4 lets it pass silently", player::kAnswerPassThrough, 5, Projectile::kFlying, 0, 0},
      {"sound -2 is sound 43", 0, -2, Projectile::kStopping, 1, 43},
      {"sound -1 is none", 0, -1, Projectile::kStopping, 0, 0},
      {"a given sound", 0, 17, Projectile::kStopping, 1, 17},
  };
  for (const Case& c : cases) {
    // The records are shared by all cases, so without this the sounds of one case would be counted
    // in the next.
    ClearEvents();
    Target target(Vec3(50, 0, 10), 4.0f);
    target.answer = c.answer;
    auto shot = Shot(Vec3(40, 0, 10), Vec3(41, 0, 10), 100.0f, 30.0f, &shooter_);
    shot.impactSound = c.impactSound;
    Projectile* p = Fire(shot);
    ASSERT_NE(p, nullptr) << c.name;
    p->Update(200, 0.2f);
    EXPECT_EQ(p->State(), c.state) << c.name;
    ASSERT_EQ(static_cast<int>(records.sounds.size()), c.sounds) << c.name;
    if (c.sounds) {
      EXPECT_EQ(records.sounds[0].id, c.soundId) << c.name;
    }
    ASSERT_EQ(target.damage.size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(target.damage[0], 30.0f) << c.name << ": the whole damage without a splash radius";
    EXPECT_EQ(target.senders[0], &shooter_) << c.name;
    EXPECT_TRUE(records.decals.empty()) << c.name << ": objects take no decals";
    // The shot leaves the world before its target is destroyed and the next case puts a new one in
    // the same place.
    p->RemoveFromWorld();
  }
}

// The first character of the name picks the effect. A lone '+' is the standard one, '+' with more
// text is a burst named by the rest, and any other name is an effect of that name. The last two
// take the impact value 2.5.
TEST_F(ProjectileTest, ImpactEffectsByName) {
  struct Case {
    const char* effect;
    const char* kind;
    const char* name;
    float value;
  } cases[] = {
      {"+", "standard", "", 6.0f},
      {"+bits", "burst", "bits", 2.5f},
      {"hit_a", "effect", "hit_a", 2.5f},
  };
  for (const Case& c : cases) {
    ClearEvents();
    auto shot = Shot(Vec3(90, 0, 10), Vec3(91, 0, 10), 100.0f, 30.0f, &shooter_);
    shot.impactEffect = c.effect;
    shot.impactValue = 2.5f;
    // Gives a splash radius of 6, different from the impact value 2.5, so the test can tell which
    // of the two an effect was given.
    shot.SetMotion(4, 30.0f, 0.0f, 6.0f, 0, shot.start, shot.target, &shooter_, 100.0f, 5.0f, -1);
    Projectile* p = Fire(shot);
    ASSERT_NE(p, nullptr);
    p->Update(200, 0.2f);
    // The first tick ends at the wall and this second one shows the effect, so both are needed
    // before the records are read.
    p->Update(10, 0.01f);
    ASSERT_EQ(records.effects.size(), 1u) << c.effect;
    EXPECT_EQ(records.effects[0].kind, c.kind) << c.effect;
    EXPECT_EQ(records.effects[0].name, c.name) << c.effect;
    EXPECT_FLOAT_EQ(records.effects[0].value, c.value) << c.effect << ": '+' takes the splash radius as strength";
    // The shot was pulled back to 99.9, and half a unit more along the wall's normal gives 99.4.
    EXPECT_NEAR(records.effects[0].at.x, 99.9f - 0.5f, 1e-3f) << "half a unit off the wall along its normal";
  }
}

TEST_F(ProjectileTest, ALaunchWarnsTheActorInTheLineOfFire) {
  ASSERT_TRUE(ActorTarget::JoinGameClass()) << "the target answers as a kind of the game's actor class";
  ActorTarget actor(Vec3(60, 0, 10), 4.0f);
  // No Update follows: the warning comes from the launch itself. The path meets the actor at x 58,
  // two units before its centre, and at speed 200 that takes 0.29 s.
  Projectile* p = Fire(Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 200.0f, 10.0f, &shooter_));
  ASSERT_NE(p, nullptr);
  ASSERT_GE(records.stimuli.size(), 1u);
  EXPECT_EQ(records.stimuli[0].first, &actor);
  EXPECT_NEAR(records.stimuli[0].second, 58.0f / 200.0f, 1e-3f) << "the time until impact";
}

TEST_F(ProjectileTest, AHitActorTurnsOnTheShooter) {
  ASSERT_TRUE(ActorTarget::JoinGameClass()) << "the target answers as a kind of the game's actor class";
  ActorTarget actor(Vec3(50, 0, 10), 4.0f);
  auto shot = Shot(Vec3(40, 0, 10), Vec3(41, 0, 10), 100.0f, 30.0f, &shooter_);
  // Flag 2 is what makes the actor that was hit acquire the shooter.
  shot.SetFlags(2);
  Projectile* p = Fire(shot);
  ASSERT_NE(p, nullptr);
  p->Update(200, 0.2f);
  ASSERT_EQ(records.acquired.size(), 1u);
  EXPECT_EQ(records.acquired[0], &actor);
  // The actor is a local and is destroyed before TearDown, so the shot is taken out of the world
  // while the actor still exists.
  p->RemoveFromWorld();
}

TEST_F(ProjectileTest, AHitPlayerHasItsWeaponsLocked) {
  // The avatar's own class: its weapon set is found through it.
  player::SetWeaponSetLookup([](core::PersistentObject* o) -> player::WeaponSet* {
    return core::ClassRegistry::IsKindOf(o, player::kPlayerClassId) ? &static_cast<player::Player*>(o)->Weapons()
                                                                     : nullptr;
  });
  auto avatar = std::make_unique<player::Player>(false);
  avatar->Place(Vec3(50, 0, 10), 0.0f, 0.0f);
  player::WeaponSet& set = avatar->Weapons();
  ASSERT_EQ(set.currentWeapon, 1);
  struct Case {
    int32_t flags;
    float lock;
    int32_t weapon;
  } cases[] = {{0, 0.0f, 1}, {4, player::kDisarmSeconds, 0}};
  for (const Case& c : cases) {
    auto shot = Shot(Vec3(40, 0, 10), Vec3(41, 0, 10), 100.0f, 1.0f, &shooter_);
    shot.SetFlags(c.flags);
    Projectile* p = Fire(shot);
    ASSERT_NE(p, nullptr);
    p->Update(200, 0.2f);
    EXPECT_EQ(p->LastCast().hitObject, avatar.get()) << c.flags;
    EXPECT_FLOAT_EQ(set.weaponLock, c.lock) << c.flags;
    EXPECT_EQ(set.currentWeapon, c.weapon) << c.flags;
    p->RemoveFromWorld();
  }
  // The lookup is global and would stay in place for later tests, so it is cleared before the
  // avatar goes.
  player::SetWeaponSetLookup(nullptr);
  avatar.reset();
}

// A launch needs a direction, a usable speed and a zone. Each refusal has to leave nothing behind:
// no object added, no actor warned. These shots never join the world, so the test deletes them
// itself.
TEST_F(ProjectileTest, ShotsWithoutADirectionOrSpeedAreNotLaunched) {
  struct Case {
    const char* name;
    Vec3 target;
    float speed;
  } cases[] = {
      {"start at the target", Vec3(0, 0, 10), 100.0f},
      {"speed 0", Vec3(1, 0, 10), 0.0f},
      {"speed not finite", Vec3(1, 0, 10), std::nanf("")},
  };
  for (const Case& c : cases) {
    ClearEvents();
    auto* p = new Projectile(0);
    const auto shot = Shot(Vec3(0, 0, 10), c.target, c.speed, 10.0f, &shooter_);
    p->InitFromShot(shot);
    EXPECT_FALSE(p->LaunchAt(shot, Zone())) << c.name;
    EXPECT_TRUE(records.added.empty()) << c.name;
    EXPECT_TRUE(records.stimuli.empty()) << c.name;
    // A direction of zero length or a speed that is not a number must not spread into the position
    // or the angle.
    EXPECT_TRUE(std::isfinite(p->Position().x) && std::isfinite(p->YawAngle())) << c.name;
    delete p;
  }
  auto* p = new Projectile(0);
  const auto shot = Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 100.0f, 10.0f, &shooter_);
  EXPECT_FALSE(p->LaunchAt(shot, nullptr)) << "no zone";
  delete p;
}

TEST_F(ProjectileTest, AMissingLookEndsTheShotBeforeItJoins) {
  auto shot = Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 100.0f, 10.0f, &shooter_);
  // No sprite set has this name. The direction and speed are good, so the look is the reason for
  // the refusal.
  shot.lookName = "nosuch";
  EXPECT_EQ(Fire(shot), nullptr);
  EXPECT_TRUE(records.added.empty());
}

// The look's outline follows the views of its set, whatever its pictures'
// height: a one-view set 16 texels high faces the screen.
TEST_F(ProjectileTest, TheLooksShapeFollowsTheViewsOfItsSet) {
  // The first two rows differ in height alone, 16 and 8 texels, and give the same shape. The
  // others show the view count choosing it: 16 views give 4, 22 give 0, 26 give 3, and 4 views
  // give 1 like a single view.
  struct Case {
    const char* name;
    int log2Height, views;
    int32_t shape;
  } cases[] = {
      {"one16", 4, 1, 1}, {"one8", 3, 1, 1}, {"views16", 3, 16, 4}, {"views22", 4, 22, 0},
      {"views26", 5, 26, 3}, {"views4", 4, 4, 1},
  };
  for (const Case& c : cases) {
    // The set has to exist before the launch, which refuses a look it cannot find.
    AddViewsSet(c.name, c.log2Height, c.views);
    auto shot = Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 100.0f, 10.0f, &shooter_);
    shot.lookName = c.name;
    Projectile* p = Fire(shot);
    ASSERT_NE(p, nullptr) << c.name;
    ASSERT_NE(p->LookSprite(), nullptr) << c.name;
    EXPECT_EQ(p->LookSprite()->ShapeType(), c.shape) << c.name;
  }
}

TEST_F(ProjectileTest, TheDescriptionCarriesLookTrailAndFlight) {
  auto shot = Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 100.0f, 10.0f, &shooter_);
  shot.trailName = "+";
  shot.trailSize = 0.5f;
  shot.trailFactor = 2;
  shot.trailValue = 1.5f;
  shot.lifetime = 0.0f;
  shot.delay = 0.25f;
  Projectile* p = Fire(shot);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(records.added.size(), 1u);
  EXPECT_STREQ(p->TrailName(), "shot_a") << "'+' takes the look name";
  // The look is 3 high, so a trail size of 0.5 gives 1.5, and the trail factor 2 doubles that to 3
  // for the second size.
  EXPECT_FLOAT_EQ(p->TrailSizeA(), 1.5f) << "look size z times the trail size";
  EXPECT_FLOAT_EQ(p->TrailSizeB(), 3.0f);
  p->SetNetId(77);
  int length = 0;
  const uint8_t* d = p->BuildDescription(0x1234, &length);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(length, 53);
  // The header word holds the kind times 512 plus the length: 27 x 512 + 53 is 0x3635. The top bit
  // is masked off and not compared.
  EXPECT_EQ(net::GetU16(d + 2) & 0x7FFF, 0x3635);
  EXPECT_EQ(net::GetU32(d + 4), 77u);
  EXPECT_EQ(net::GetU16(d + 8), 0x1234);
  EXPECT_EQ(std::memcmp(d + 10, "shot_a\0\0", 8), 0);
  EXPECT_EQ(d[18], 48) << "look height 3 x 16";
  EXPECT_EQ(std::memcmp(d + 25, "shot_a\0", 7), 0);
  // The trail sizes are stored in sixteenths like the look height: 1.5 x 16 is 24 and 3 x 16 is
  // 48.
  EXPECT_EQ(d[33], 24);
  EXPECT_EQ(d[34], 48);
  EXPECT_EQ(d[35], 1);
  // The value is scaled by 255 and cut to its low byte, so 1.5 does not fit: 382 is stored as 126.
  EXPECT_EQ(d[36], static_cast<uint8_t>(static_cast<int>(1.5f * 255.0f) & 0xFF));
  uint8_t start[7];
  net::PackPosition(Vec3(0, 0, 10), start);
  EXPECT_EQ(std::memcmp(d + 37, start, 7), 0);
  uint8_t velocity[7];
  // The velocity is packed in the same seven-byte form as a position. It is the direction times
  // the speed, here 100 along x.
  net::PackPosition(Vec3(100, 0, 0), velocity);
  EXPECT_EQ(std::memcmp(d + 44, velocity, 7), 0);
  EXPECT_EQ(d[51], 30) << "a lifetime of 0 announces 30";
  EXPECT_EQ(d[52], 4) << "the delay x 16";
}

TEST_F(ProjectileTest, TheStoredFormRoundTripsAndRefusesBadStates) {
  Projectile* p = Fire(Shot(Vec3(0, 0, 10), Vec3(1, 0, 10), 120.0f, 42.0f, &shooter_));
  ASSERT_NE(p, nullptr);
  fs_.MakeDirectory("/t");
  // The file system is set globally and fs_ belongs to this test, so it is cleared again at the
  // end, before the fixture goes.
  platform::SetFileSystem(&fs_);
  render::InstallAnimPlayerServices();
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/t/p.bin"));
    ASSERT_TRUE(s.WriteObject(p));
    ASSERT_TRUE(s.CloseWrite());
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/t/p.bin"));
    core::PersistentObject* o = nullptr;
    ASSERT_TRUE(s.ReadObject(&o));
    std::unique_ptr<core::PersistentObject> owned(o);
    ASSERT_TRUE(core::ClassRegistry::IsExactly(o, player::kProjectileClassId));
    auto* q = static_cast<Projectile*>(o);
    EXPECT_FLOAT_EQ(q->Speed(), 120.0f);
    EXPECT_FLOAT_EQ(q->Damage(), 42.0f);
    EXPECT_EQ(q->Owner(), nullptr) << "the owner is not stored";
  }
  // State 6 in the stored bytes is refused.
  testutil::Bytes bytes;
  ASSERT_TRUE(fs_.GetFile("/t/p.bin", &bytes));
  const size_t stateAt = bytes.size() - 4 * 11;  // speed, lifetime, state, normal(3), result, damage, radius, area, delay
  // The record ends in eleven four-byte values. Speed comes first and lifetime second, so the
  // state starts 8 bytes in, and its low byte is the one overwritten.
  bytes[stateAt + 8] = 6;
  fs_.PutFile("/t/bad.bin", bytes);
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/t/bad.bin"));
    core::PersistentObject* o = nullptr;
    // A refusal may show as a false result or as a failed stream, and either one passes. The
    // pointer starts as null, so the delete below works whether or not an object was made.
    EXPECT_FALSE(s.ReadObject(&o) && !s.Failed());
    delete o;
  }
  platform::SetFileSystem(nullptr);
}

TEST_F(ProjectileTest, TheBallisticShotComesToRestOnTheFloor) {
  // Fire makes plain projectiles, so the same steps are written out here for the ballistic type.
  auto* p = new player::BallisticProjectile(1);
  auto shot = Shot(Vec3(0, 0, 5), Vec3(1, 0, 5), 10.0f, 10.0f, &shooter_);
  shot.lifetime = 10.0f;
  p->SetZone(Zone());
  p->InitFromShot(shot);
  ASSERT_TRUE(p->LaunchAt(shot, Zone()));
  // One hundred ticks of 0.02 s are 2 s, well inside the lifetime of 10. At speed 10 the shot
  // covers about 20 units at most, far from the wall at x 100.
  for (int i = 0; i < 100; ++i) p->Update(20, 0.02f);
  EXPECT_NEAR(p->Position().z, player::kBallisticGroundDistance, 1e-3f) << "held up by the ground";
  EXPECT_FLOAT_EQ(p->VerticalSpeed(), 0.0f);
  const float z = p->Position().z;
  p->Update(20, 0.02f);
  EXPECT_FLOAT_EQ(p->Position().z, z) << "and it stays there";
  // Resting on the floor does not end the shot: it still counts as flying.
  EXPECT_EQ(p->State(), Projectile::kFlying);
  EXPECT_TRUE(records.decals.empty()) << "a floor is no impact";
  p->SetNetId(5);
  p->Update(20, 0.02f);
  EXPECT_EQ(net::GetU32(p->StateRecord() + 4), 5u);
  int length = 0;
  const uint8_t* d = p->BuildDescription(1, &length);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(length, 54);
  // The same header layout as for the plain shot: kind 29 x 512 + length 54 is 0x3A36. The record
  // is one byte longer than the plain one.
  EXPECT_EQ(net::GetU16(d + 2) & 0x7FFF, 0x3A36);
  EXPECT_EQ(d[42], 255);
}

}  // namespace
}  // namespace weapontest
