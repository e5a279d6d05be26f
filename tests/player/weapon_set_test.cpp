// The weapon set and its fire routines, driven through a fake avatar in the
// weapon test world: the fresh state, the charge table by level and hold
// time, the trigger's steps, selection, ammunition, upgrades, the lock, the
// stored form, the launchers and every fire routine's shot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/memory_fs_fixture.h"
#include "core/stream.h"
#include "platform/file_system.h"
#include "player/player_movement.h"
#include "weapon_fixture.h"

namespace weapontest {
namespace {

using player::WeaponSet;

// The avatar as the weapon set sees it: a body in the zone and the
// controller's state.
class FakeOwner : public player::WeaponOwner {
 public:
  // The body, the movement centre and the two view directions must agree, because the weapon set
  // reads the avatar both as a body and as movement data. With forward along +y and up along +z,
  // the avatar's right is +x, which the muzzle tests count on.
  FakeOwner(world::Zone* zone, const Vec3& centre) : body(centre, 2.0f) {
    body.SetZone(zone);
    m.centre = centre;
    m.look = Vec3(0, 1, 0);
    m.flatForward = Vec3(0, 1, 0);
    m.mode = player::kModeGround;
  }
  world::CollidableObject* Shooter() override { return &body; }
  const player::MovementData& Movement() const override { return m; }
  // Two units above the centre, so the default avatar at (0, 0, 4) sees from (0, 0, 6).
  Vec3 EyePoint() const override { return Vec3(m.centre.x, m.centre.y, m.centre.z + 2.0f); }
  // With null here and from DefaultTarget, the owner offers the fire routines nothing to home on.
  core::PersistentObject* AimConeTarget() override { return nullptr; }
  core::PersistentObject* DefaultTarget() override { return nullptr; }
  // The style number is joined to the front of the text, so style 3 with "ab" is stored as "3ab".
  void ShowText(int32_t style, const char* text) override { texts.push_back(std::to_string(style) + text); }
  void SendChatText(int32_t, const char* text) override { chats.push_back(text); }
  void MarkFired() override { ++fired; }

  // Faces the direction (in the horizontal plane) with the body and view.
  void Face(const Vec3& d) {
    // Body, look and flat forward turn together, or a shot would leave along one axis and aim
    // along another. The direction is copied as it is, so pass a horizontal vector of length 1.
    body.FaceDirection(d);
    m.look = d;
    m.flatForward = d;
  }

  Target body;
  player::MovementData m;
  std::vector<std::string> texts;
  std::vector<std::string> chats;
  int fired = 0;
};

class WeaponSetTest : public WeaponWorldTest {
 protected:
  void SetUp() override {
    // The base set-up builds the zone, which the avatar's body is put into on the next line, so it
    // has to run first.
    WeaponWorldTest::SetUp();
    owner_ = std::make_unique<FakeOwner>(Zone(), Vec3(0, 0, 4));
    set_.SetOwner(owner_.get());
  }
  void TearDown() override {
    // The avatar's body was placed in the zone, so it is destroyed before the base tear-down frees
    // that zone.
    owner_.reset();
    WeaponWorldTest::TearDown();
  }
  // A level of -1 marks a weapon as not owned. A negative type leaves the ammunition alone.
  // currentLevel is not touched, so call this before MakeCurrent when both concern the same
  // weapon.
  void Own(int weapon, int level, int type, int count) {
    set_.levels[static_cast<size_t>(weapon)] = level;
    if (type >= 0) set_.ammo[static_cast<size_t>(type)] = count;
  }
  // Sets the weapon and its level copy directly, past the checks Select makes for ownership and
  // the lock, and without toggling weapon 2's alternate mode.
  void MakeCurrent(int weapon) {
    set_.currentWeapon = weapon;
    set_.currentLevel = set_.levels[static_cast<size_t>(weapon)];
  }

  std::unique_ptr<FakeOwner> owner_;
  WeaponSet set_;
};

// Level -1 means not owned and 0 is the lowest owned level, so weapons 2 to 6 start out missing.
// The displayed 200 is ammunition type 0, which weapon 1 draws on.
TEST_F(WeaponSetTest, AFreshSetHoldsWeaponOneAndTwoHundredRounds) {
  WeaponSet fresh;
  EXPECT_EQ(fresh.currentWeapon, 1);
  EXPECT_EQ(fresh.ammo[0], 200);
  for (int t = 1; t < player::kAmmoTypeCount; ++t) EXPECT_EQ(fresh.ammo[static_cast<size_t>(t)], 0);
  for (int w = 2; w <= 6; ++w) EXPECT_EQ(fresh.levels[static_cast<size_t>(w)], -1) << w;
  for (int w : {0, 1, 7, 8, 9}) EXPECT_EQ(fresh.levels[static_cast<size_t>(w)], 0) << w;
  EXPECT_EQ(fresh.queuedShot, -1);
  EXPECT_FLOAT_EQ(fresh.chargeRate, 3.0f);
  EXPECT_EQ(fresh.GetDisplayedWeapon(), 1);
  EXPECT_EQ(fresh.GetDisplayedAmmo(), 200);
}

TEST_F(WeaponSetTest, ChargeByLevelAndHoldTime) {
  struct Case {
    int level;
    float held;
    float phaseTime;
    float display;
    int row;
    float cooldown;
  } cases[] = {
      {0, 0.5f, 0.5f, 0.5f, 0, -(0.05f + 0.05f * 0.5f)},
      {0, 3.0f, 1.0f, 0.999f, 0, -(0.05f + 0.05f * 1.0f)},  // level 0 never leaves phase 0
      {1, 1.5f, 0.5f, 1.4f, 1, -(0.1f + 0.02f * 0.5f)},
      {1, 5.0f, 1.25f, 1.999f, 1, -(0.1f + 0.02f * 1.25f)},  // level 1 at most phase 1
      {2, 2.5f, 0.25f, 2.125f, 2, -(0.125f + 0.0125f * 0.25f)},
  };
  for (const Case& c : cases) {
    Own(0, c.level, -1, 0);
    MakeCurrent(0);
    // Clears what the pass before may have left queued, so that the cases stay independent.
    set_.queuedShot = -1;
    set_.fireTimer = c.held;
    EXPECT_NEAR(set_.GetPhaseTime(), c.phaseTime, 1e-5f) << c.level << " " << c.held;
    EXPECT_NEAR(set_.GetChargeDisplay(), c.display, 1e-5f) << c.level << " " << c.held;
    set_.FireWeapon0();
    // The cooldown is the row's base plus its rate times the phase time, stored negative. Level 1
    // held for 1.5 s gives -(0.1 + 0.02 * 0.5) = -0.11.
    EXPECT_NEAR(set_.fireTimer, c.cooldown, 1e-5f) << c.level << " " << c.held;
    // The display runs down to 0 over the cooldown.
    EXPECT_NEAR(set_.GetChargeDisplay(), c.display, 1e-4f) << "the display at release starts the run-down";
    ASSERT_FALSE(records.sounds.empty());
    // Row 0 sounds 14, row 1 sounds 15 and row 2 sounds 16. The list is emptied after the check
    // because index 0 is read again in the next pass.
    EXPECT_EQ(records.sounds[0].id, 14 + c.row) << "the row's firing sound";
    records.sounds.clear();
  }
}

// Three targets separate the conditions: one close and in the zone, one in the zone but 60 units
// off, and one close but in no zone. Just the first may be struck.
TEST_F(WeaponSetTest, WeaponZeroStrikesWhatIsInItsBox) {
  Target near(Vec3(6, 3, 5), 2.0f);
  Target far(Vec3(60, 0, 5), 2.0f);
  Target loose(Vec3(-5, 2, 5), 2.0f);  // in no zone: not struck
  near.SetZone(Zone());
  far.SetZone(Zone());
  MakeCurrent(0);
  EXPECT_EQ(set_.UpdateFire(0.016f, 1), 0);
  // The hold time is set by hand and the release below uses a zero time step, so the charge is
  // exactly 0.5 s and the damage 150 + 150 * 0.5 = 225.
  set_.fireTimer = 0.5f;
  EXPECT_EQ(set_.UpdateFire(0.0f, 0), 2) << "weapon 0 on release";
  ASSERT_EQ(near.damage.size(), 1u);
  EXPECT_NEAR(near.damage[0], 150.0f + 150.0f * 0.5f, 1e-3f);
  EXPECT_EQ(near.senders[0], &owner_->body);
  EXPECT_TRUE(far.damage.empty());
  EXPECT_TRUE(loose.damage.empty());
  EXPECT_TRUE(owner_->body.damage.empty()) << "never the avatar itself";
  // The blow has already landed at the release, yet the shot still occupies the queue until
  // FireQueuedShot clears it.
  EXPECT_EQ(set_.queuedShot, 0);
  set_.FireQueuedShot();
  EXPECT_EQ(set_.queuedShot, -1);
}

// The release only queues the shot. The projectile, and the round it costs, are checked after
// FireQueuedShot, which stands in for the moment in the animation when the shot leaves.
TEST_F(WeaponSetTest, WeaponOneQueuesToTheAnimationAndLaunchesAProjectile) {
  MakeCurrent(1);
  EXPECT_EQ(set_.UpdateFire(0.016f, 1), 0);
  EXPECT_EQ(set_.UpdateFire(0.5f, 1), 0);
  EXPECT_EQ(set_.UpdateFire(0.016f, 0), 1);
  EXPECT_EQ(set_.queuedShot, 1);
  EXPECT_EQ(set_.UpdateFire(0.016f, 0), 0) << "the queue blocks the trigger";
  EXPECT_TRUE(records.added.empty());
  set_.FireQueuedShot();
  // The fixture's tear-down deletes the projectiles recorded here, so a test looks at them but
  // must not free them.
  ASSERT_EQ(records.added.size(), 1u);
  EXPECT_TRUE(core::ClassRegistry::IsExactly(LastAdded(), player::kProjectileClassId));
  EXPECT_EQ(LastAdded()->Owner(), &owner_->body);
  EXPECT_EQ(set_.ammo[0], 199);
  EXPECT_LT(set_.fireTimer, 0.0f);
}

// Weapon 7 fires on the press, without waiting for a release. Its timer then counts up from the
// negative cooldown: two steps of 0.1 s leave it still running, and the third ends it with the
// trigger down, which fires again. Two shots take the count from 5 to 3.
TEST_F(WeaponSetTest, ACooldownThatEndsUnderAHeldTriggerIsANewPress) {
  Own(7, 0, 7, 5);
  MakeCurrent(7);
  EXPECT_EQ(set_.UpdateFire(0.016f, 1), 0);
  ASSERT_EQ(player::RecordedExplosives().size(), 1u);
  EXPECT_FLOAT_EQ(set_.fireTimer, player::kExplosiveCooldown);
  EXPECT_EQ(player::RecordedExplosives()[0].number, 1);
  EXPECT_FLOAT_EQ(player::RecordedExplosives()[0].speed, 50.0f);
  set_.UpdateFire(0.1f, 1);
  set_.UpdateFire(0.1f, 1);
  EXPECT_EQ(player::RecordedExplosives().size(), 1u);
  set_.UpdateFire(0.1f, 1);
  EXPECT_EQ(player::RecordedExplosives().size(), 2u) << "fires again while still held";
  EXPECT_EQ(set_.ammo[7], 3);
}

// A result of 0 means the count went up and 2 that nothing changed. Type 0 is capped at 400, so
// 390 + 20 is cut from 410 to 400, and a further 5 is refused. A negative amount is refused as
// well, leaving the count at 0.
TEST_F(WeaponSetTest, AddAmmoStopsAt999AndAtTheCap) {
  struct Case {
    int type;
    int before;
    int add;
    int after;
    int result;
  } cases[] = {
      {1, 990, 10, 999, 0}, {1, 999, 1, 999, 2}, {1, 990, 20, 1000, 0},
      {0, 390, 20, 400, 0}, {0, 400, 5, 400, 2}, {3, 0, -5, 0, 2},
  };
  for (const Case& c : cases) {
    set_.ammo[static_cast<size_t>(c.type)] = c.before;
    EXPECT_EQ(set_.AddAmmo(c.type, c.add), c.result) << c.type << " " << c.before << "+" << c.add;
    EXPECT_EQ(set_.ammo[static_cast<size_t>(c.type)], c.after) << c.type << " " << c.before << "+" << c.add;
  }
  // One past the last type, 7: refused rather than written outside the array.
  EXPECT_EQ(set_.AddAmmo(8, 1), 2);
}

// BuyUpgrade answers 0 when the level is bought and 2 when it is refused. The first purchase has
// exactly the price and ends at 0 points. The second is one point short and must leave the level
// at 1.
TEST_F(WeaponSetTest, UpgradesAtTheExactPriceAndOneShort) {
  const int price = player::UpgradePrice(0, 1);
  ASSERT_GT(price, 0);
  set_.points = price;
  EXPECT_EQ(set_.BuyUpgrade(0, 1, price), 0);
  EXPECT_EQ(set_.levels[0], 1);
  EXPECT_EQ(set_.points, 0);
  set_.points = player::UpgradePrice(0, 2) - 1;
  EXPECT_EQ(set_.BuyUpgrade(0, 2, player::UpgradePrice(0, 2)), 2);
  EXPECT_EQ(set_.levels[0], 1);
  EXPECT_TRUE(Logged("points"));
  // The host prices from its own table whatever the client asks.
  set_.points = 100;
  // The client offers 0, but the points drop by the table's price, so the passed price never
  // decides the cost.
  EXPECT_EQ(set_.BuyUpgrade(0, 2, 0), 0);
  EXPECT_EQ(set_.points, 100 - player::UpgradePrice(0, 2));
  EXPECT_TRUE(Logged("taken"));
  EXPECT_EQ(set_.BuyUpgrade(0, 3, 0), 2) << "past the last level";
  EXPECT_EQ(set_.BuyUpgrade(3, 1, 0), 2) << "not in the shop";
  // Weapon 1 is still at level 0, and levels can be bought just one step at a time.
  EXPECT_EQ(set_.BuyUpgrade(1, 2, 0), 2) << "a level skipped";
}

// DisarmFor puts weapon 0 in hand, starts the lock and shows a text. While the lock runs, all
// three ways of selecting answer 0.
TEST_F(WeaponSetTest, SelectionUnderTheLockTurnsOnceAndChangesNothing) {
  set_.DisarmFor(5.0f);
  EXPECT_EQ(set_.currentWeapon, 0);
  EXPECT_FLOAT_EQ(set_.weaponLock, 5.0f);
  ASSERT_FALSE(owner_->texts.empty());
  EXPECT_EQ(set_.SelectNext(), 0);
  EXPECT_EQ(set_.SelectPrevious(), 0);
  EXPECT_EQ(set_.Select(1), 0);
  set_.DisarmFor(2.0f);
  EXPECT_FLOAT_EQ(set_.weaponLock, 5.0f) << "a shorter lock changes nothing";
  // UpdateFire also counts the lock down. One 5 s step with the trigger up uses it up without
  // firing, after which weapon 1 can be selected again.
  set_.UpdateFire(5.0f, 0);
  EXPECT_EQ(set_.Select(1), 1);
}

// Select answers 1 when it takes the weapon and 0 when it refuses, not the weapon number. The mode
// outlives a change of weapon: it is still 1 after the switch back to weapon 1, so cycling onto
// weapon 2 turns it to 0.
TEST_F(WeaponSetTest, WeaponTwosAlternateModeTogglesOnReselection) {
  Own(2, 0, 0, 50);
  MakeCurrent(1);
  EXPECT_EQ(set_.Select(2), 1);
  EXPECT_EQ(set_.alternateMode, 0) << "a different weapon does not toggle";
  EXPECT_EQ(set_.Select(2), 1);
  EXPECT_EQ(set_.alternateMode, 1);
  MakeCurrent(1);
  EXPECT_EQ(set_.SelectNext(), 2);
  EXPECT_EQ(set_.alternateMode, 0) << "cycling onto it toggles too";
  EXPECT_EQ(set_.Select(4), 0) << "not owned";
}

// Weapon 4 holds a single round and fires at the release without a queue. Weapons 3 and 2 are not
// owned, so the step down passes them and stops at weapon 1, which still has its 200 rounds.
TEST_F(WeaponSetTest, RunningOutStepsDownAndEmptyWeaponsGiveWayToWeaponZero) {
  Own(4, 0, 2, 1);
  MakeCurrent(4);
  set_.UpdateFire(0.016f, 1);
  set_.UpdateFire(0.016f, 0);
  ASSERT_EQ(records.added.size(), 1u);
  EXPECT_EQ(owner_->fired, 1);
  EXPECT_EQ(set_.ammo[2], 0);
  EXPECT_EQ(set_.currentWeapon, 1) << "stepped down to the next usable weapon";
  // Weapon 1 empty fires no shot into a negative count.
  set_.ammo[0] = 0;
  // Ends any cooldown, so the next call counts as a press and the one after it as a release.
  set_.fireTimer = 0;
  set_.UpdateFire(0.016f, 1);
  EXPECT_EQ(set_.UpdateFire(0.016f, 0), 2);
  EXPECT_EQ(set_.currentWeapon, 0);
  EXPECT_EQ(set_.ammo[0], 0);
}

// The levels given differ by weapon: 2 for weapon 5 but 0 for weapon 3. ResetFireState drops the
// giveAll flag and keeps the levels it granted.
TEST_F(WeaponSetTest, GiveAllFillsTheCaps) {
  set_.SetGiveAll(1);
  for (int t = 0; t < player::kAmmoTypeCount; ++t) EXPECT_EQ(set_.ammo[static_cast<size_t>(t)], player::AmmoCap(t));
  EXPECT_EQ(set_.levels[5], 2);
  EXPECT_EQ(set_.levels[3], 0);
  EXPECT_EQ(owner_->chats.size(), 1u);
  set_.ResetFireState();
  EXPECT_EQ(set_.giveAll, 0);
  EXPECT_EQ(set_.levels[5], 2) << "levels stay";
}

// ---------------------------------------------------------------- fire routines

TEST_F(WeaponSetTest, WeaponTwoFansOutWhatIsLeft) {
  // Four rounds for a row that fires five shots: none is dropped, and the damage is shared out
  // instead.
  Own(2, 1, 0, 4);
  MakeCurrent(2);
  // Weapon 2's phase 0 lasts 0.75 s, so this is 0.5 s into phase 1, and that 0.5 is the time the
  // damage formula below uses.
  set_.fireTimer = 0.75f + 0.5f;  // into phase 1
  set_.FireWeapon2();
  const auto& launches = player::RecordedHomingLaunches();
  ASSERT_EQ(launches.size(), 5u) << "row 1: five";
  const auto& row = player::GetWeaponTables().seeking.rows[1];
  const float full = row.damageBase + row.damageRate * 0.5f;
  for (size_t i = 0; i < launches.size(); ++i) {
    // All five shots leave, each with 4/5 of the full damage, so the volley deals what four rounds
    // are worth. The delays run 0, 0.05, 0.1, 0.15 and 0.2 s.
    EXPECT_NEAR(launches[i].damage, full * 4.0f / 5.0f, 1e-3f);
    EXPECT_NEAR(launches[i].delay, 0.05f * static_cast<float>(i), 1e-5f);
    EXPECT_FLOAT_EQ(launches[i].speed, -row.speedBase) << "a seeking shot flies against its speed";
  }
  EXPECT_EQ(set_.ammo[0], 0);
  // The fan spreads sideways around the view.
  EXPECT_LT(launches.front().target.x, launches.back().target.x);
}

TEST_F(WeaponSetTest, WeaponThreeFiresWhatTheFrameHoldsAndCarriesTheRest) {
  // Changes the shared tables in place. The fixture's set-up restores the defaults, so the next
  // test does not see this value.
  player::GetWeaponTables().scatter.interval = 0.04f;
  Own(3, 0, 1, 50);
  MakeCurrent(3);
  set_.continuousTime = 0.0f;
  set_.soundTimer = 0.0f;
  // In a frame of 0.1 s, shots fall due at 0, 0.04 and 0.08. The next is due at 0.12, and the 0.02
  // beyond the frame stays in continuousTime, so the rate of fire does not depend on the frame
  // length.
  set_.FireWeapon3(0.1f);
  const auto& shots = player::RecordedTypedLaunches();
  ASSERT_EQ(shots.size(), 3u);
  const float delays[3] = {0.0f, 0.04f, 0.08f};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(shots[static_cast<size_t>(i)].delay, delays[i], 1e-5f);
  // The sound timer starts at 0, so the first shot sounds, and the following ones in the same
  // frame stay silent.
  EXPECT_EQ(shots[0].playSound, 1);
  EXPECT_EQ(shots[1].playSound, 0);
  EXPECT_NEAR(set_.continuousTime, 0.02f, 1e-5f);
  EXPECT_EQ(set_.ammo[1], 47);
}

TEST_F(WeaponSetTest, WeaponFiveFiresWhatIsLeftAndMovesThePattern) {
  Own(5, 2, 3, 3);
  MakeCurrent(5);
  // Starts near the end of the six pattern places so that the volley has to wrap: 4 + 3 = 7, which
  // becomes 1.
  set_.patternIndex = 4;
  set_.fireTimer = 0.5f + 0.5f + 0.25f;  // into phase 2
  set_.FireWeapon5();
  // The three rounds left limit the volley to three shots, one round each.
  ASSERT_EQ(player::RecordedHomingLaunches().size(), 3u);
  EXPECT_EQ(set_.patternIndex, (4 + 3) % 6);
  EXPECT_EQ(set_.ammo[3], 0);
  EXPECT_NEAR(set_.fireTimer, -player::GetWeaponTables().guided[0].cooldown, 1e-6f);
  for (const auto& l : player::RecordedHomingLaunches()) {
    EXPECT_EQ(l.kind, player::HomingLaunch::kGuided);
    EXPECT_EQ(l.lookSet, 0);
    EXPECT_FLOAT_EQ(l.trailVelocity.x, 0.0f) << "trail puffs drift only under water";
  }
}

// The muzzle sits 1 to the right of the centre. From x = 99.5 that would be 100.5, behind the wall
// at 100, so the shot starts at the centre instead.
TEST_F(WeaponSetTest, AMuzzleInsideAWallMovesToTheCentre) {
  auto inWall = std::make_unique<FakeOwner>(Zone(), Vec3(99.5f, 0, 4));
  set_.SetOwner(inWall.get());
  set_.GetMuzzlePoint(1, 0.0f, nullptr);
  EXPECT_FLOAT_EQ(set_.muzzlePoint.x, 99.5f);
  EXPECT_FLOAT_EQ(set_.muzzlePoint.z, 4.0f);
  // Hands the set back to the fixture's avatar, because the local one is destroyed at the end of
  // this test.
  set_.SetOwner(owner_.get());
  set_.GetMuzzlePoint(1, 0.0f, nullptr);
  EXPECT_FLOAT_EQ(set_.muzzlePoint.x, 1.0f) << "offset (1, 1.3, 1) in the avatar's axes";
  EXPECT_FLOAT_EQ(set_.muzzlePoint.y, 1.3f);
  EXPECT_FLOAT_EQ(set_.muzzlePoint.z, 5.0f);
  EXPECT_FLOAT_EQ(set_.aimPoint.y, 2.3f) << "one direction-length ahead";
}

// The avatar stands 5 units from the wall and faces it. Standing, the charge is attached to the
// wall; crouched, it is placed without a surface. In both cases it must lie between the avatar and
// the wall.
TEST_F(WeaponSetTest, WeaponEightSitsOnTheWallUnlessCrouched) {
  auto facing = std::make_unique<FakeOwner>(Zone(), Vec3(95, 0, 4));
  facing->Face(Vec3(1, 0, 0));
  set_.SetOwner(facing.get());
  Own(8, 0, 6, 5);
  MakeCurrent(8);
  struct Case {
    int crouched;
    bool surface;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    player::ClearRecordedExplosives();
    facing->m.crouched = c.crouched;
    // Called directly rather than through UpdateFire, so the cooldown of the first pass cannot
    // hold back the second.
    set_.FireWeapon8();
    ASSERT_EQ(player::RecordedExplosives().size(), 1u);
    const auto& e = player::RecordedExplosives()[0];
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.hasSurface, c.surface) << "crouched " << c.crouched;
    EXPECT_LT(e.at.x, 100.0f) << "placed short of the wall";
    EXPECT_GT(e.at.x, 95.0f);
  }
  EXPECT_EQ(records.sounds.back().id, 4);
  set_.SetOwner(owner_.get());
}

// ---------------------------------------------------------------- launchers

TEST_F(WeaponSetTest, LauncherFlagsAndSplash) {
  player::Shooter shooter;
  shooter.object = &owner_->body;
  shooter.eye = owner_->EyePoint();
  struct Case {
    float splash;
    int32_t flags;
  } cases[] = {{5.0f, 9}, {0.0f, 0}};
  for (const Case& c : cases) {
    player::Projectile* p = player::LaunchRayProjectile(shooter, shooter.eye, 2, 50.0f, c.splash, Vec3(0, 0, 4),
                                                        Vec3(0, 1, 4), 350.0f, 3.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Flags(), c.flags);
    EXPECT_FLOAT_EQ(p->SplashRadius(), c.splash);
    EXPECT_EQ(p->Kind(), 4);
  }
  player::Projectile* scaled =
      player::LaunchScaledProjectile(shooter, shooter.eye, 1, 900.0f, Vec3(0, 0, 4), Vec3(0, 1, 4), 250.0f, 10.0f);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->AreaFlag(), 1);
  EXPECT_FLOAT_EQ(scaled->SplashRadius(), 100.0f) << "the area flag makes the radius 100";
  EXPECT_EQ(scaled->Flags(), 9);
  EXPECT_EQ(scaled->ImpactSound(), 3);
  EXPECT_STREQ(scaled->TrailName(), "orb_a") << "'+' trails the look";
}

// A trail name of "+" stands for the look's own name, here "seek_b" for row 1. The spacing is then
// the trail size times the look size, 2 * 3 = 6.
TEST_F(WeaponSetTest, TheSeekingTrailPlusTakesTheLookAndScalesTheSpacing) {
  player::RayGroup& g = player::GetWeaponTables().seeking;
  std::strcpy(g.trailName.data(), "+");
  g.trailSize = 2.0f;
  g.lookSize = 3.0f;
  player::Shooter shooter;
  shooter.object = &owner_->body;
  player::LaunchSeekingProjectile(shooter, Vec3(0, 0, 4), 1, 0.0f, 10.0f, 0.0f, Vec3(0, 0, 4), Vec3(0, 1, 4),
                                  Vec3(0, 2, 4), Vec3(0, 1, 0), 250.0f, 3.0f);
  ASSERT_EQ(player::RecordedHomingLaunches().size(), 1u);
  const auto& l = player::RecordedHomingLaunches()[0];
  EXPECT_STREQ(l.trailName, "seek_b");
  EXPECT_FLOAT_EQ(l.trailSpacing, 6.0f);
}

TEST_F(WeaponSetTest, AZoomedBackedLaunchAtNothingOnlySounds) {
  player::Shooter shooter;
  shooter.object = &owner_->body;
  shooter.eye = owner_->EyePoint();
  // With this zoom the launch depends on what lies ahead: no projectile when nothing is in reach,
  // otherwise one that starts next to the thing hit.
  shooter.zoom = 20.0f;
  // Along +y there is no wall within reach.
  EXPECT_EQ(player::LaunchBackedRayProjectile(shooter, 1, 99.0f, 0.0f, Vec3(0, 0, 4), Vec3(0, 1, 4), 350.0f, 3.0f),
            nullptr);
  EXPECT_TRUE(records.added.empty());
  ASSERT_EQ(records.sounds.size(), 1u);
  EXPECT_EQ(records.sounds[0].id, 15);
  // Towards the wall the shot starts just short of it, weaker.
  player::Projectile* p =
      player::LaunchBackedRayProjectile(shooter, 1, 99.0f, 0.0f, Vec3(0, 0, 4), Vec3(1, 0, 4), 350.0f, 3.0f);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->Position().x, 100.0f - player::kBackedStepBack, 1e-3f);
  EXPECT_FLOAT_EQ(p->Damage(), 99.0f - player::kBackedDamageLoss);
}

// The start at x = 101 is behind the wall, so the shot leaves from the safe point at 95. Its
// target stays near 102, apart from the random jitter. The second start, 96, is in the open and is
// kept.
TEST_F(WeaponSetTest, AScatterShotStartingInAWallStartsAtTheEye) {
  player::Shooter shooter;
  shooter.object = &owner_->body;
  const Vec3 safe(95, 0, 4);
  EXPECT_TRUE(player::LaunchScatterProjectile(shooter, safe, 0.0f, 50.0f, Vec3(101, 0, 4), Vec3(102, 0, 4), 500.0f,
                                              0.2f, 1));
  ASSERT_EQ(player::RecordedTypedLaunches().size(), 1u);
  EXPECT_FLOAT_EQ(player::RecordedTypedLaunches()[0].start.x, 95.0f);
  const Vec3 t = player::RecordedTypedLaunches()[0].target;
  EXPECT_NEAR(t.x, 102.0f, player::kScatterJitterSpread);
  EXPECT_NEAR(t.y, 0.0f, player::kScatterJitterSpread);
  ASSERT_EQ(records.sounds.size(), 1u);
  EXPECT_EQ(records.sounds[0].id, 3);
  EXPECT_TRUE(player::LaunchScatterProjectile(shooter, safe, 0.0f, 50.0f, Vec3(96, 0, 4), Vec3(97, 0, 4), 500.0f,
                                              0.2f, 0));
  EXPECT_FLOAT_EQ(player::RecordedTypedLaunches()[1].start.x, 96.0f);
  EXPECT_EQ(records.sounds.size(), 1u) << "no sound without the flag";
}

// The cases run in order on one set, so each builds on those before it. A count of 2 asks for
// level 1 and a count of 3 for level 2. The rounds go 100 to 120 with the raise and to 140 with
// the repeat.
TEST_F(WeaponSetTest, PickupsByName) {
  struct Case {
    const char* item;
    int count;
    int result;
  } cases[] = {
      {"weapon1", 2, 0},  // level 0 -> 1, +20
      {"weapon1", 2, 0},  // not raised: +20 instead
      {"weapon0", 9, 0},  // clamped to level 2
      {"weapon0", 3, 2},  // already there
      {"points", 70000, 0},
      {"ammo3", 5, 0},
      {"nothing", 1, 2},
  };
  set_.ammo[0] = 100;
  for (const Case& c : cases) EXPECT_EQ(player::PickUpWeaponItem(&set_, c.item, c.count), c.result) << c.item;
  EXPECT_EQ(set_.levels[1], 1);
  EXPECT_EQ(set_.ammo[0], 140);
  EXPECT_EQ(set_.levels[0], 2);
  EXPECT_EQ(set_.points, 65535) << "points fit 16 bits";
  EXPECT_EQ(set_.ammo[3], 5);
  // Weapon 1 is at level 1 already and its rounds are full, so the pickup has nothing left to give
  // and is refused.
  set_.ammo[0] = player::AmmoCap(0);
  EXPECT_EQ(player::PickUpWeaponItem(&set_, "weapon1", 2), 2) << "refused at the cap";
}

// ---------------------------------------------------------------- stored form

class WeaponSetStoreTest : public testutil::MemoryFsTest {
 protected:
  // Uses EXPECT throughout, since a gtest ASSERT returns without a value and cannot be used in a
  // function that has a result.
  testutil::Bytes Saved(WeaponSet& set) {
    fs.MakeDirectory("/t");
    core::Stream s;
    EXPECT_TRUE(s.OpenWrite("/t/ws.bin"));
    EXPECT_TRUE(set.Save(s));
    EXPECT_TRUE(s.CloseWrite());
    return FileBytes("/t/ws.bin");
  }
  // Hands back Load's own answer instead of checking it, because the refusal cases expect false.
  bool Loaded(const testutil::Bytes& bytes, WeaponSet* set) {
    fs.PutFile("/t/in.bin", bytes);
    core::Stream s;
    EXPECT_TRUE(s.OpenRead("/t/in.bin"));
    return set->Load(s);
  }
};

TEST_F(WeaponSetStoreTest, RoundTripAndRefusals) {
  WeaponSet a;
  a.levels = {2, 1, 0, -1, 2, 1, 0, 0, 0, 0};
  a.ammo = {150, 30, 4, 3, 2, 1, 6, 7};
  a.currentWeapon = 4;
  a.fireTimer = -0.25f;
  a.patternIndex = 3;
  a.explosiveCounter = 9;
  a.weaponLock = 2.5f;
  a.points = 12;
  const auto bytes = Saved(a);
  WeaponSet b;
  ASSERT_TRUE(Loaded(bytes, &b));
  EXPECT_EQ(b.levels, a.levels);
  EXPECT_EQ(b.ammo, a.ammo);
  EXPECT_EQ(b.currentWeapon, 4);
  // currentLevel was never set in the source set. Loading takes it from the level of weapon 4,
  // which is 2.
  EXPECT_EQ(b.currentLevel, 2);
  EXPECT_EQ(b.patternIndex, 3);
  EXPECT_EQ(b.explosiveCounter, 9);
  EXPECT_FLOAT_EQ(b.weaponLock, 2.5f);
  EXPECT_EQ(b.points, 12);
  EXPECT_EQ(b.queuedShot, -1);
  EXPECT_FLOAT_EQ(b.chargeRate, player::kLoadedChargeRate / -0.25f);
  // A ready timer gives rate 0, not a division by zero.
  a.fireTimer = 0.0f;
  ASSERT_TRUE(Loaded(Saved(a), &b));
  EXPECT_FLOAT_EQ(b.chargeRate, 0.0f);
  // A timer so small that its rate would not be finite gives rate 0; one of
  // a million seconds is refused.
  a.fireTimer = 1.0e-40f;
  // 1.0e-40 is below the smallest normal float, and dividing by it can overflow to infinity, so
  // the rate and the display are both checked for being finite.
  ASSERT_TRUE(Loaded(Saved(a), &b));
  EXPECT_TRUE(std::isfinite(b.chargeRate));
  EXPECT_TRUE(std::isfinite(b.GetChargeDisplay()));
  a.fireTimer = -1.0e6f;
  EXPECT_FALSE(Loaded(Saved(a), &b));
  // Back to a valid timer, so that each broken copy below can be refused for its one altered field
  // alone.
  a.fireTimer = 0.0f;
  // Offsets of the stored fields (after the 8-byte header).
  struct Bad {
    // The fields are 4 bytes each: ten levels from index 0, eight counts from 10, the timer at 18,
    // the weapon at 19 and the pattern at 22. Weapon 10, level 3 and pattern 6 are each one past
    // the highest valid value.
    const char* what;
    size_t offset;
    int32_t value;
  } bads[] = {
      {"weapon", 8 + 4 * 19, 10},
      {"level", 8 + 4 * 2, 3},
      {"pattern", 8 + 4 * 22, 6},
      {"count", 8 + 4 * 11, -5},
      {"timer", 8 + 4 * 18, 0x7FC00000},  // NaN
  };
  for (const Bad& bad : bads) {
    auto broken = Saved(a);
    const auto u = static_cast<uint32_t>(bad.value);
    // Overwrites the field lowest byte first, so weapon 10 becomes 0A 00 00 00.
    for (int i = 0; i < 4; ++i) broken[bad.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
    WeaponSet c;
    c.points = 77;
    EXPECT_FALSE(Loaded(broken, &c)) << bad.what;
    EXPECT_EQ(c.currentWeapon, 1) << bad.what << ": refused sets are reset";
  }
  // Counts above the caps are cut to them.
  a.ammo[2] = 5000;
  ASSERT_TRUE(Loaded(Saved(a), &b));
  EXPECT_EQ(b.ammo[2], player::AmmoCap(2));
}

}  // namespace
}  // namespace weapontest

namespace weapontest {
namespace {

// Needs no fixture, as packing and unpacking work without an owner or a zone. The values differ
// from a fresh set's, so a field that was not carried over would show up.
TEST(WeaponSetRecordTest, TheFullStateRecordRoundTrips) {
  WeaponSet a;
  a.levels = {2, 1, 0, -1, 2, 1, 0, 0, 0, 0};
  a.ammo = {150, 30, 4, 3, 2, 1, 6, 7};
  a.currentWeapon = 5;
  a.fireTimer = 0.75f;
  a.queuedShot = 2;
  a.queuedLevel = 1;
  a.patternIndex = 4;
  a.alternateMode = 1;
  a.explosiveCounter = 3;
  a.weaponLock = 1.5f;
  a.points = 21;
  uint8_t record[44];
  a.Pack(record);
  WeaponSet b;
  b.Unpack(record);
  EXPECT_EQ(b.levels, a.levels);
  EXPECT_EQ(b.ammo, a.ammo);
  EXPECT_EQ(b.currentWeapon, 5);
  EXPECT_EQ(b.currentLevel, 1) << "the level copy follows the weapon";
  EXPECT_FLOAT_EQ(b.fireTimer, 0.75f);
  // The queued shot survives in this record, whereas loading the stored form resets it to -1.
  EXPECT_EQ(b.queuedShot, 2);
  EXPECT_EQ(b.patternIndex, 4);
  EXPECT_EQ(b.alternateMode, 1);
  EXPECT_EQ(b.explosiveCounter, 3);
  EXPECT_FLOAT_EQ(b.weaponLock, 1.5f);
  EXPECT_EQ(b.GetPoints(), 21);
  EXPECT_EQ(b.GetLevel(3), -1);
  // Weapons run from 0 to 9. A number outside that range gets the same -1 as a weapon that is not
  // owned.
  EXPECT_EQ(b.GetLevel(10), -1);
}

}  // namespace
}  // namespace weapontest
