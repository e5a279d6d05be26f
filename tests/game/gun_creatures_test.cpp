// The gun creatures' attacks: the rocket salvo's timing and muzzles, the
// body bursts, the burst creature's variants, damage and shell fan, the
// leaping creature's guns, jump and ground slam, and the short flames; the
// ends of the 15-bit generator (0 and 32767) give the ranges' ends.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/class_ids.h"
#include "game/leaf_creatures.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "world/placed_object.h"
#include "world/zone_net.h"

namespace {

using core::Vec3;

// Drives the attack methods directly, mostly without the creatures' full update, and checks the
// launches they ask for. The fixture replaces the launch and camera shake services with recorders
// that fill these globals, which are cleared before each test because they outlive it. A typical
// test zeroes the shot timers, calls CanAttack to aim and enter the attack, repeats FireCycle with
// a frame time until it returns 1, and sometimes calls EndAttack, which prepares the next attack.
// Setting randomDefault fixes every draw, so damage, weapon and spread can be checked as exact
// numbers; it has to be set before a creature whose constructor draws.
std::vector<game::LeafShot> gLaunched;
std::vector<std::string> gShakes;
std::vector<std::pair<int, int>> gDamage;  // slot, amount

// One contiguous array kept for the whole process: the damage recorder below gets a slot number
// back by subtracting its start from the avatar pointer.
world::PlacedObject* Avatars() {
  static world::PlacedObject* avatars = new world::PlacedObject[net::kMaxPlayers];
  return avatars;
}

float Distance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class GunTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    game::LeafWorld w;
    // Copies the request and makes no projectile, so a test sees exactly what the creature asked
    // for.
    w.launch = [](game::Actor*, const game::LeafShot& shot) {
      gLaunched.push_back(shot);
      return 1;
    };
    w.cameraShake = [](float strength, const Vec3&, float radius) {
      gShakes.push_back(std::to_string(strength) + " " + std::to_string(radius));
    };
    game::SetLeafWorld(w);
    gLaunched.clear();
    gShakes.clear();
    gDamage.clear();
  }
  void TearDown() override {
    // Back to the world's own entries, which later tests and the game's own
    // session rely on (a zone gets its address through them).
    net::ResetSessionServices();
    net::FreePlayerSlots();
    game::ResetLeafWorld();
    MemoryFsTest::TearDown();
  }
  // Every shot aims without lock and without spread.
  template <typename T>
  std::unique_ptr<T> Facing(const Vec3& at = Vec3(0, 0, 0)) {
    auto c = gametest::MakeActor<T>(at);
    // The negative timer means no locked target. Tests of a lost lock overwrite it with a positive
    // value, and since no target exists here, the aim then fails.
    c->lockTimer = -7.0f;
    c->aimMode = 2;
    *c->goalPoint = Vec3(at.x, at.y + 50.0f, at.z);
    return c;
  }
  gametest::FakeActorWorld world_;
};

// ---------------------------------------------------------------- rocket creature

TEST_F(GunTest, TheRocketSalvosSecondShotFollowsAboutAQuarterSecondLater) {
  auto c = Facing<game::RocketCreature>();
  c->attackState = 5;  // not used: the salvo always enters 18
  c->timeSinceAttack = 0.0f;  // no interval test
  float budget = 0.033f;
  ASSERT_EQ(c->CanAttack(Vec3(0, 50, 0), &budget), 1);
  EXPECT_EQ(c->aiState, game::kAiAttacking);
  EXPECT_EQ(c->subState, game::kAiAttacking);
  // 33 ms frames: the first shot at once, from the second muzzle.
  std::vector<int> shotAt;
  int finishedAt = -1;
  // A single call can both fire and finish, so the shot is noted before the result is looked at.
  // The limit of 40 frames is 1.3 seconds, well past both shots.
  for (int frame = 0; frame < 40 && finishedAt < 0; ++frame) {
    const size_t before = gLaunched.size();
    const int done = c->FireCycle(33);
    if (gLaunched.size() > before) shotAt.push_back(frame * 33);
    if (done) finishedAt = frame * 33;
  }
  ASSERT_EQ(shotAt.size(), 2u);
  EXPECT_EQ(shotAt[0], 0);
  // The timer falls twice per call: about 250 ms, not 500.
  EXPECT_GE(shotAt[1] - shotAt[0], 231);
  EXPECT_LE(shotAt[1] - shotAt[0], 280);
  EXPECT_EQ(finishedAt, shotAt[1]) << "the second shot ends the salvo";
  EXPECT_EQ(gLaunched[0].start.x, c->secondMuzzle->position.x);
  EXPECT_EQ(gLaunched[0].start.y, c->secondMuzzle->position.y);
  EXPECT_EQ(gLaunched[1].start.x, c->muzzle->position.x);
  EXPECT_EQ(gLaunched[1].start.y, c->muzzle->position.y);
  EXPECT_EQ(c->muzzleSelector, 1);
  EXPECT_EQ(c->timeSinceAttack, 0.0f);
  for (const auto& s : gLaunched) {
    EXPECT_EQ(s.projectileClass, world::kTypedProjectileClassId);
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.impactValue, 4.0f);
  }
  EXPECT_EQ(world_.Count("sound 31"), 2);
  // The next salvo finds the 500 ms the last shot left.
  gLaunched.clear();
  // The count includes the call that fires. The 500 ms left by the last shot again take 8 calls,
  // 264 ms, and the bounds below accept 7 to 9.
  int frames = 0;
  while (gLaunched.empty() && frames < 40) {
    c->FireCycle(33);
    ++frames;
  }
  EXPECT_GE(frames * 33, 231);
  EXPECT_LE(frames * 33, 300);
}

TEST_F(GunTest, RocketDamageSpansTheGeneratorsEnds) {
  struct Case {
    int random;
    float damage;
  };
  for (const Case& k : {Case{0, 15.0f}, Case{32767, 20.0f}}) {
    world_.randomDefault = k.random;
    auto c = Facing<game::RocketCreature>();
    c->FireFromMuzzle();
    ASSERT_FALSE(gLaunched.empty());
    // The launches of both cases pile up in the same vector, so the last one belongs to this case.
    EXPECT_FLOAT_EQ(gLaunched.back().damage, k.damage) << k.random;
  }
}

TEST_F(GunTest, ARocketSalvoAtALockedTargetThatIsGoneFiresNothingAndIsSilent) {
  auto c = Facing<game::RocketCreature>();
  c->lockTimer = 10.0f;
  // The aim is tried before anything else happens, so a lost target stops both the launch and the
  // sound. The leaping creature's guns differ: they sound first.
  c->FireFromMuzzle();
  EXPECT_TRUE(gLaunched.empty());
  EXPECT_EQ(world_.Count("sound 31"), 0);
}

// ---------------------------------------------------------------- second rocket creature

TEST_F(GunTest, TheBodyBurstFiresSevenShotsFromTheBodyThenReloads) {
  auto c = Facing<game::RocketCreatureB>();
  // Zero timers make the first shot due at once, and ReloadBurst fills the magazine that an attack
  // would otherwise start with.
  c->timerA = 0;
  c->timerB = 0;
  c->ReloadBurst();
  int frames = 0;
  int done = 0;
  while (!done && frames < 100) {
    done = c->FireCycle(50);
    if (!done) {
      EXPECT_EQ(c->aiState, game::kAiTask);
    }
    ++frames;
  }
  ASSERT_EQ(done, 1);
  ASSERT_EQ(gLaunched.size(), 7u);
  for (const auto& s : gLaunched) {
    EXPECT_EQ(s.start.x, c->Position().x);
    EXPECT_EQ(s.start.z, c->Position().z);
    EXPECT_EQ(s.damage, 5.0f);
    EXPECT_EQ(s.kind, 1);
  }
  // The call that fires the last shot also reloads, so the counter reads 7 again rather than 0.
  EXPECT_EQ(c->shotsLeft, 7);
  EXPECT_EQ(world_.Count("sound"), 0) << "its shots make no sound";
}

// ---------------------------------------------------------------- burst creature

TEST_F(GunTest, BurstVariantsAndDamageAtTheGeneratorsEnds) {
  struct Case {
    int random;
    int32_t variant;  // drawn by the constructor and again after an attack
    int32_t shots;
    float damage;
  };
  const Case cases[] = {{0, game::BurstCreature::kMachineGun, 25, 25.0f},
                        {32767, game::BurstCreature::kShellFan, 5, 31.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.random);
    // Must come before the constructor below, which already draws the variant.
    world_.randomDefault = k.random;
    game::BurstCreature c;
    EXPECT_EQ(c.variant, k.variant);
    EXPECT_EQ(c.shotsLeft, k.shots);
    // Puts in a value that differs from the expected one (3 - n equals n for no whole number), so
    // the check after EndAttack shows that the variant was really drawn again.
    c.variant = 3 - k.variant;
    EXPECT_EQ(c.EndAttack(), 1);
    EXPECT_EQ(c.variant, k.variant);
    EXPECT_EQ(c.shotsLeft, k.shots);
    EXPECT_EQ(c.timeSinceAttack, 0.0f);
    c.lockTimer = -7.0f;
    c.aimMode = 2;
    c.FireLate(0.0f);
    ASSERT_FALSE(gLaunched.empty());
    EXPECT_FLOAT_EQ(gLaunched.back().damage, k.damage);
  }
}

TEST_F(GunTest, ATargetBeyondTheLeashGetsTheMachineGun) {
  world_.randomDefault = 32767;
  auto c = Facing<game::BurstCreature>();
  ASSERT_EQ(c->variant, game::BurstCreature::kShellFan);
  // Half a unit past the leash is enough for CanAttack to override the drawn shell fan. The speed
  // of 150 belongs to the machine gun; the fan uses 30.
  c->targetDistance = c->GetLeashRadius() + 0.5f;
  float budget = 1.0f;
  ASSERT_EQ(c->CanAttack(Vec3(0, 50, 0), &budget), 1);
  EXPECT_EQ(c->variant, game::BurstCreature::kMachineGun);
  EXPECT_EQ(c->shotSpeed, 150.0f);
  EXPECT_EQ(c->aiState, game::kAiAttacking);
}

TEST_F(GunTest, TheShellFanFires35ShellsEachPushedByItsShotsLateness) {
  world_.randomDefault = 32767;
  auto c = Facing<game::BurstCreature>(Vec3(10, 20, 0));
  ASSERT_EQ(c->variant, game::BurstCreature::kShellFan);
  c->targetDistance = 10.0f;
  // Aimed at its goal point, without spread.
  c->targetVelocityValid = 1;
  c->timerA = 0;
  c->timerB = 0;
  float budget = 1.0f;
  ASSERT_EQ(c->CanAttack(Vec3(10, 70, 0), &budget), 1);
  EXPECT_EQ(c->shotSpeed, 30.0f);
  EXPECT_EQ(c->shotsLeft, 5);
  EXPECT_NEAR(c->leafPoint.y, 1.0f, 1e-5f) << "aimed along +y, level";
  EXPECT_EQ(c->leafPoint.z, 0.0f);
  // Copied before firing, as the reference point for all 35 starts.
  const Vec3 launch = c->launchPoint;
  EXPECT_NEAR(launch.z, c->Position().z - 4.0f + game::BurstCreature::kLaunchHeight, 1e-5f);
  // One long frame covers all five shots (at 0, 45, 90, 135, 180 ms).
  ASSERT_EQ(c->FireCycle(250), 1);
  ASSERT_EQ(gLaunched.size(), 35u);
  // How long before the end of the 250 ms frame each shot was due, in seconds: 250 - 0, 250 - 45,
  // 250 - 90 and so on.
  const float lateness[5] = {0.250f, 0.205f, 0.160f, 0.115f, 0.070f};
  for (size_t i = 0; i < gLaunched.size(); ++i) {
    const game::LeafShot& s = gLaunched[i];
    EXPECT_EQ(s.projectileClass, world::kBallisticProjectileClassId);
    EXPECT_EQ(s.damage, 100.0f);
    EXPECT_EQ(s.splashRadius, 15.0f);
    EXPECT_EQ(s.lifetime, 4.0f);
    EXPECT_EQ(s.speed, 30.0f);
    // Seven shells share one shot, so i / 7 is the shot's index. Shell 10 belongs to the second
    // shot, which is 0.205 s late at speed 30 and so starts 6.15 units from the launch point. Late
    // shells thereby stand where they would be had they left on time.
    EXPECT_NEAR(Distance(s.start, launch), lateness[i / 7] * 30.0f, 1e-3f) << i;
  }
  // The seven shells of a shot fan out: the middle one straight ahead.
  EXPECT_NEAR(gLaunched[3].target.x, launch.x, 1e-4f);
  EXPECT_NEAR(gLaunched[3].target.y, launch.y + 10.0f, 1e-4f);
  // Facing +y, +x is to the right: the fan runs from right to left, and shell 3 is its middle.
  EXPECT_GT(gLaunched[0].target.x, launch.x);
  EXPECT_LT(gLaunched[6].target.x, launch.x);
  // The aim wanders between shots (32767 pushes both axes up).
  EXPECT_GT(gLaunched[10].target.x, gLaunched[3].target.x);
  EXPECT_EQ(c->shotsLeft, 5) << "reloaded for the next attack";
  EXPECT_EQ(c->aiState, game::kAiTask);
}

TEST_F(GunTest, TheMachineGunFiresEveryDueShotAndReloads) {
  world_.randomDefault = 0;
  auto c = Facing<game::BurstCreature>();
  ASSERT_EQ(c->variant, game::BurstCreature::kMachineGun);
  c->timerA = 0;
  c->timerB = 0;
  int frames = 0;
  while (!c->FireCycle(100) && frames < 100) ++frames;
  // Frames of 100 ms may hold several due shots. None may be lost and none added, so the total is
  // the full magazine of 25.
  EXPECT_EQ(gLaunched.size(), 25u);
  EXPECT_EQ(c->shotsLeft, 25);
  EXPECT_EQ(world_.Count("sound 34"), 25);
  for (const auto& s : gLaunched) EXPECT_EQ(s.projectileClass, world::kTypedProjectileClassId);
}

// ---------------------------------------------------------------- leaping creature

class SlamTest : public GunTest {
 protected:
  void SetUp() override {
    GunTest::SetUp();
    // The slots made here are freed by GunTest's TearDown, so this class needs none of its own.
    net::CreatePlayerSlots();
    net::SessionServices services;
    services.findAvatar = [](const core::PackedName&, net::NetAddress address) -> world::PlacedObject* {
      return address < net::kMaxPlayers ? &Avatars()[address] : nullptr;
    };
    services.damageAvatar = [](world::PlacedObject* avatar, int amount, int forced) {
      // Runs inside every slam, so each hit in these tests is checked to be an ordinary, unforced
      // one.
      EXPECT_EQ(forced, 0);
      gDamage.emplace_back(static_cast<int>(avatar - Avatars()), amount);
    };
    net::SetSessionServices(services);
  }
  void AddPlayer(int slot, const Vec3& at, bool inPlay = true) {
    ASSERT_EQ(net::AddPlayerSlot(slot), slot);
    net::PlayerSlot* record = net::GetPlayerSlot(slot);
    // An empty zone name is what marks a slot as not in play.
    record->zoneName = inPlay ? core::PackedName::FromText("arena") : core::PackedName();
    record->avatarAddress = static_cast<net::NetAddress>(slot);
    record->position = at;
  }
};

TEST_F(SlamTest, TheSlamHurtsPlayersInPlayWithinThreeHundred) {
  auto c = Facing<game::CreatureTypeB>(Vec3(10, 20, 0));
  const Vec3 at = c->Position();
  // The range is inclusive: exactly 300 is hit and 300.01 is not. Slot 2 is close but out of play,
  // slot 3 has a distance that is not a number, and slot 4 is about 141 away. Positions are taken
  // relative to Position(), which need not equal the point the creature was made at.
  AddPlayer(0, Vec3(at.x + 300.0f, at.y, at.z));
  AddPlayer(1, Vec3(at.x, at.y + 300.01f, at.z));
  AddPlayer(2, Vec3(at.x, at.y, at.z + 10.0f), false);  // not in play
  AddPlayer(3, Vec3(NAN, at.y, at.z));
  AddPlayer(4, Vec3(at.x - 100.0f, at.y + 100.0f, at.z));
  struct Case {
    int random;
    int amount;
  };
  for (const Case& k : {Case{0, 150}, Case{32767, 180}}) {
    gDamage.clear();
    world_.randomDefault = k.random;
    c->GroundSlam();
    // Comparing the whole list also checks who was spared and that nobody was hit twice.
    EXPECT_EQ(gDamage, (std::vector<std::pair<int, int>>{{0, k.amount}, {4, k.amount}})) << k.random;
  }
}

TEST_F(SlamTest, TheLeapLandsWithASlamThenTheGunsTakeTurns) {
  auto c = Facing<game::CreatureTypeB>(Vec3(0, 0, 0));
  // The player stands where the creature does, so the slam cannot miss it.
  AddPlayer(0, c->Position());
  ASSERT_EQ(c->mode, game::CreatureTypeB::kLeap);
  const float startZ = c->Position().z;
  float budget = 1.0f;
  ASSERT_EQ(c->CanAttack(Vec3(0, 50, 0), &budget), 1);
  EXPECT_EQ(c->jumping, 1);
  EXPECT_EQ(world_.Count("sound 91"), 1);
  // A second leap while this one is under way is refused: the guns.
  {
    // A separate creature, so that the refusal and its change of mode leave the leap of c alone.
    auto other = Facing<game::CreatureTypeB>();
    other->jumping = 1;
    float b = 1.0f;
    EXPECT_EQ(other->CanAttack(Vec3(0, 50, 0), &b), 0);
    EXPECT_EQ(other->mode, game::CreatureTypeB::kGuns);
  }
  float highest = startZ;
  int frames = 0;
  int landed = 0;
  while (!landed && frames < 200) {
    landed = c->FireCycle(33);
    highest = std::max(highest, c->Position().z);
    ++frames;
  }
  ASSERT_EQ(landed, 1);
  EXPECT_GT(highest, startZ + 5.0f) << "straight up";
  // The landing puts the creature back at its starting height; a remainder would add up from leap
  // to leap.
  EXPECT_NEAR(c->Position().z, startZ, 1e-3f) << "and down where it stood";
  EXPECT_EQ(c->jumping, 0);
  EXPECT_EQ(world_.Count("sound 249"), 1);
  EXPECT_EQ(gShakes.size(), 1u);
  ASSERT_EQ(gDamage.size(), 1u) << "the slam";
  EXPECT_EQ(c->aiState, game::kAiTask);
  ASSERT_EQ(c->EndAttack(), 1);
  EXPECT_EQ(c->mode, game::CreatureTypeB::kGuns);
  EXPECT_EQ(c->subState, game::kAiAttackEnded);

  // The guns: two shots per call, the second gun first, 21 before each.
  c->shotsLeft = 2;
  c->timerA = c->timerB;
  budget = 1.0f;
  ASSERT_EQ(c->CanAttack(Vec3(0, 50, 0), &budget), 1);
  EXPECT_EQ(c->shotSpeed, 100.0f);
  world_.events.clear();
  int done = 0;
  for (int i = 0; i < 10 && !done; ++i) done = c->FireCycle(50);
  ASSERT_EQ(done, 1);
  ASSERT_EQ(gLaunched.size(), 4u);
  EXPECT_NEAR(gLaunched[0].start.x, c->secondGun->position.x, 1e-3f);
  EXPECT_NEAR(gLaunched[1].start.x, c->muzzle->position.x, 1e-3f);
  EXPECT_LT(gLaunched[0].start.x, 0.0f) << "the second gun sits on the left";
  for (const auto& s : gLaunched) {
    EXPECT_EQ(s.damage, 15.0f);
    EXPECT_EQ(s.projectileClass, 0);
    EXPECT_EQ(s.lookSize, 3.0f);
  }
  EXPECT_EQ(world_.Count("sound 21"), 4);
  // Refilled by the last FireCycle. The EndAttack that follows changes the mode back to the leap,
  // so the two attacks alternate.
  EXPECT_EQ(c->shotsLeft, 300);
  ASSERT_EQ(c->EndAttack(), 1);
  EXPECT_EQ(c->mode, game::CreatureTypeB::kLeap);
}

TEST_F(SlamTest, GunsAtALockedTargetThatIsGoneStopAfterTheFirstSound) {
  auto c = Facing<game::CreatureTypeB>();
  c->lockTimer = 5.0f;
  c->FireLate(0.0f);
  EXPECT_TRUE(gLaunched.empty());
  // The sound comes before the aim, so one is heard although nothing is launched. The failed aim
  // ends the call before the other gun gets its turn.
  EXPECT_EQ(world_.Count("sound 21"), 1);
}

// ---------------------------------------------------------------- flame creature

TEST_F(GunTest, FlamesLeaveTheMuzzleAlongTheAimPushedByLateness) {
  auto c = Facing<game::CreatureTypeC>(Vec3(5, 5, 0));
  c->timerA = 0;
  c->timerB = 0;
  float budget = 1.0f;
  ASSERT_EQ(c->CanAttack(Vec3(5, 55, 0), &budget), 1);
  EXPECT_EQ(c->shotsLeft, 10);
  EXPECT_EQ(c->subState, game::kAiAttacking);
  EXPECT_EQ(c->launchPoint.x, c->muzzle->position.x);
  // 10 flames 50 ms apart; one call of 120 ms fires three.
  EXPECT_EQ(c->FireCycle(120), 0);
  ASSERT_EQ(gLaunched.size(), 3u);
  const float lateness[3] = {0.120f, 0.070f, 0.020f};
  for (int i = 0; i < 3; ++i) {
    const auto& s = gLaunched[static_cast<size_t>(i)];
    EXPECT_NEAR(Distance(s.start, c->launchPoint), lateness[i] * 25.0f, 1e-4f);
    EXPECT_EQ(s.damage, 50.0f);
    EXPECT_EQ(s.speed, 25.0f);
    EXPECT_EQ(s.lifetime, 1.5f);
    EXPECT_EQ(s.target.y, c->aimPoint.y);
  }
  int done = 0;
  // Seven flames remain at 50 ms each, so 20 calls are ample.
  for (int i = 0; i < 20 && !done; ++i) done = c->FireCycle(50);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(gLaunched.size(), 10u);
  EXPECT_EQ(c->aiState, game::kAiTask);
  EXPECT_EQ(world_.Count("sound"), 0) << "flames are silent";
  ASSERT_EQ(c->EndAttack(), 1);
  EXPECT_EQ(c->subState, game::kAiAttackEnded);
  EXPECT_EQ(c->timeSinceAttack, 0.0f);
}

TEST_F(GunTest, AFlameAimAtALockedTargetThatIsGoneChangesNothing) {
  auto c = Facing<game::CreatureTypeC>();
  c->lockTimer = 5.0f;
  // Neither empty nor the full 10, so a reload would show.
  c->shotsLeft = 4;
  const int32_t state = c->aiState;
  float budget = 1.0f;
  // The attack is still reported as possible although the aim failed; the unchanged counter and
  // state are what show that it did not begin.
  EXPECT_EQ(c->CanAttack(Vec3(0, 50, 0), &budget), 1);
  EXPECT_EQ(c->shotsLeft, 4) << "no reload";
  EXPECT_EQ(c->aiState, state);
}

}  // namespace
