// The launcher creatures on the made-up world: the aiming creature's exact
// lob and its route with a second attack; the hard-point creature's choice
// of guns or launchers and what each fires; the two-launcher creature's
// mode roll, volley, cluster lob, reduced damage, and its lock from the end
// of an attack to the end of the animation (a kill in that window, an
// animation that never ends); the lighter form's one volley per attack.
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
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "world/damage_info.h"

namespace {

using core::Vec3;

// The hooks installed in SetUp record every shot and lob here. They are lambdas that capture
// nothing, so the records have to live at namespace scope and outlast a single test.
std::vector<game::LeafShot> gLaunched;
std::vector<game::LeafLob> gLobs;

class LauncherTest : public testutil::MemoryFsTest {
 protected:
  // The base fixture goes first and the task kinds are set up before a test makes any creature.
  // Both hooks only record and return 1, so no projectile exists in these tests. The clearing
  // drops whatever an earlier test left in the two vectors.
  void SetUp() override {
    MemoryFsTest::SetUp();
    gametest::SetUpTaskKinds();
    game::LeafWorld w;
    w.launch = [](game::Actor*, const game::LeafShot& shot) {
      gLaunched.push_back(shot);
      return 1;
    };
    w.lob = [](game::Actor*, const game::LeafLob& lob) {
      gLobs.push_back(lob);
      return 1;
    };
    game::SetLeafWorld(w);
    gLaunched.clear();
    gLobs.clear();
  }
  void TearDown() override {
    // Takes the recording hooks out again, in the reverse order of SetUp, so that a later fixture
    // does not push into these vectors.
    game::ResetLeafWorld();
    MemoryFsTest::TearDown();
  }

  // A creature with a locked target object at the point (exact aim).
  template <typename T>
  void LockOn(T& creature, game::Actor& target) {
    // A lob needs both halves: the running timer and the target object. With the timer still
    // running but a null target, Lob returns false.
    creature.lockTimer = 30.0f;
    creature.SetLockedTarget(&target);
  }

  // Sends one damage message and returns what the creature wrote back as damage done. The field
  // starts at -1, a value no handled hit in these tests gives, so -1 coming back means the record
  // was left untouched, while 0 means it was handled and nothing was taken.
  static float Hit(game::Actor& a, float amount) {
    world::DamageInfo info;
    info.damage = amount;
    info.direction = Vec3(0.0f, 1.0f, 0.0f);
    info.damageDone = -1.0f;
    a.HandleMessage(game::kMessageDamage, nullptr, &info);
    return info.damageDone;
  }

  // googletest builds a new fixture object for each test, so the event log and the queue of random
  // numbers start fresh every time. Within a test they accumulate, which is why the loops clear
  // events before counting sounds.
  gametest::FakeActorWorld world_;
};

// ---------------------------------------------------------------- aiming

TEST_F(LauncherTest, TheAimingLobFollowsTheExactArcUnderGravity) {
  // The horizontal speed is fixed at 25, so the flight time is t = horizontal distance / 25 and
  // the climb has to be vz = dz / t + 16 t. For 50 away and 16 higher: t = 2, vz = 8 + 32 = 40.
  // For 25 away and 8 lower: t = 1, vz = -8 + 16 = 8.
  struct Case {
    const char* name;
    Vec3 offset;  // of the target from the creature
    float t, vz;
  };
  const Case cases[] = {
      {"100 level", Vec3(0.0f, 100.0f, 0.0f), 4.0f, 64.0f},
      {"100 level along a diagonal", Vec3(60.0f, -80.0f, 0.0f), 4.0f, 64.0f},
      {"50, 16 higher", Vec3(-50.0f, 0.0f, 16.0f), 2.0f, 40.0f},
      {"25, 8 lower", Vec3(0.0f, 25.0f, -8.0f), 1.0f, 8.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLobs.clear();
    auto a = gametest::MakeActor<game::AimingCreature>(Vec3(0.0f, 0.0f, 0.0f));
    auto target = gametest::MakeActor<game::AimingCreature>(Vec3(c.offset.x, c.offset.y, c.offset.z));
    LockOn(*a, *target);
    ASSERT_TRUE(a->Lob());
    ASSERT_EQ(gLobs.size(), 1u);
    const game::LeafLob& lob = gLobs[0];
    // The hook receives a direction and a speed separately; only their product is the launch
    // velocity that the arc can be checked against.
    const Vec3 v(lob.direction.x * lob.speed, lob.direction.y * lob.speed, lob.direction.z * lob.speed);
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y), 25.0f, 1e-3f);
    EXPECT_NEAR(v.z, c.vz, 1e-3f);
    // Flown for t seconds under a gravity of 32 it is at the target.
    const float h = std::sqrt(c.offset.x * c.offset.x + c.offset.y * c.offset.y);
    EXPECT_NEAR(h / 25.0f, c.t, 1e-5f);
    EXPECT_NEAR(v.x * c.t, c.offset.x, 1e-2f);
    EXPECT_NEAR(v.y * c.t, c.offset.y, 1e-2f);
    // The factor 16 is half the gravity of 32, from z = vz t - g t^2 / 2. For the level throw at
    // 100 this is 64 * 4 - 16 * 16 = 0.
    EXPECT_NEAR(v.z * c.t - 16.0f * c.t * c.t, c.offset.z, 1e-2f);
    EXPECT_EQ(lob.kind, 0);
    EXPECT_EQ(lob.damage, 300.0f);
    EXPECT_EQ(lob.blastRadius, 20.0f);
    EXPECT_EQ(lob.size, 3.0f);
    EXPECT_EQ(lob.strength, 20.0f);
    EXPECT_EQ(lob.cue, 43);
    EXPECT_EQ(lob.start.x, a->Position().x);
  }
  gLobs.clear();
  auto a = gametest::MakeActor<game::AimingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  auto target = gametest::MakeActor<game::AimingCreature>(Vec3(0.0f, 100.0f, 0.0f));
  LockOn(*a, *target);
  ASSERT_TRUE(a->Lob());
  EXPECT_NEAR(gLobs[0].speed, 68.7095f, 1e-3f) << "sqrt(25^2 + 64^2)";
}

TEST_F(LauncherTest, TheAimingCreatureThrowsNothingStraightUpOrWithoutItsLockedTarget) {
  auto a = gametest::MakeActor<game::AimingCreature>(Vec3(5.0f, 5.0f, 0.0f));
  auto above = gametest::MakeActor<game::AimingCreature>(Vec3(5.0f, 5.0f, 30.0f));
  // With no horizontal offset the flight time would be 0 and the climb speed could not be solved,
  // so Lob has to refuse this target before it divides by that time.
  LockOn(*a, *above);
  EXPECT_FALSE(a->Lob()) << "straight above";
  a->SetLockedTarget(nullptr);
  EXPECT_FALSE(a->Lob()) << "locked, no target object";
  EXPECT_TRUE(gLobs.empty());
  // Its fire cycle still ends normally after the 200 ms.
  a->timerB = 0;
  // Counts only the calls that return 0: six of them reach 198 ms and the seventh, at 231 ms, ends
  // the cycle. The cap of 100 turns a cycle that never ends into a failed expectation instead of a
  // hang.
  int frames = 0;
  while (!a->FireCycle(33) && frames < 100) ++frames;
  EXPECT_EQ(frames, 6) << "the seventh 33 ms frame reaches 200 ms";
  EXPECT_EQ(a->timerB, 0);
  EXPECT_TRUE(gLobs.empty());
}

TEST_F(LauncherTest, TheAimingCreaturePlansAnAttackInPlaceInRangeOrWithoutARoute) {
  auto a = gametest::MakeActor<game::AimingCreature>(Vec3(0.0f, 0.0f, 0.0f));
  ASSERT_NE(a->secondaryKind, nullptr);
  EXPECT_STREQ(a->secondaryKind->Name(), game::kAttackTaskKindName);
  a->timeSinceAttack = 1.0f;
  a->attackInterval = 5.0f;
  // Only 1 second of the 5 second interval has passed, so PlanTask answers 0 and sets no task.
  EXPECT_EQ(a->PlanTask(0.0f), 0) << "the interval has not run";
  a->timeSinceAttack = 6.0f;
  a->targetDistance = 10.0f;  // within 20
  *a->goalPoint = Vec3(0.0f, 10.0f, 3.5f);
  ASSERT_EQ(a->PlanTask(0.0f), 1);
  EXPECT_EQ(a->secondary, 0);
  EXPECT_TRUE(core::ClassRegistry::IsKindOf(a->CurrentTaskKind(), game::kTaskKindCClassId));
  EXPECT_EQ(a->aiState, game::kAiTask);
  // Planning also rewrites the interval: 1 second when the target is within 20, 5 seconds when it
  // is not. The second plan below starts from this 1 and must bring it back to 5.
  EXPECT_EQ(a->attackInterval, 1.0f) << "in range";
  // Out of range, and the made-up world has no route: an attack in place.
  a->timeSinceAttack = 6.0f;
  a->targetDistance = 80.0f;
  ASSERT_EQ(a->PlanTask(0.0f), 1);
  EXPECT_EQ(a->secondary, 0);
  EXPECT_TRUE(core::ClassRegistry::IsKindOf(a->CurrentTaskKind(), game::kTaskKindCClassId));
  EXPECT_EQ(a->attackInterval, 5.0f);
  // While a second attack runs beside the route, the route is not cut short.
  a->secondary = 1;
  // FinishTask looks at the secondary field first. While it is 1 the current task stays not done;
  // once it is back to 0 the same call marks the task done.
  a->FinishTask();
  EXPECT_EQ(a->CurrentTaskInstance()->Done(), 0);
  a->secondary = 0;
  a->FinishTask();
  EXPECT_EQ(a->CurrentTaskInstance()->Done(), 1);
}

// ---------------------------------------------------------------- hard point

TEST_F(LauncherTest, TheHardpointCreatureChoosesGunsOrLaunchers) {
  // Launchers need two things at once: a target that is far or unseen, and more than 4 seconds
  // since the last attack. Both limits are strict, so a distance of exactly 60 or a wait of
  // exactly 4.0 still gives guns. An awareness of 0 overrides the distance: an unseen target at 5
  // counts as far.
  struct Case {
    const char* name;
    int32_t awareness;
    float distance, sinceAttack;
    bool launchers;
  };
  const Case cases[] = {
      {"far, exactly the delay", 1, 100.0f, 4.0f, false},
      {"far, past the delay", 1, 100.0f, 4.01f, true},
      {"near, past the delay", 1, 30.0f, 10.0f, false},
      {"at the launcher distance", 1, 60.0f, 10.0f, false},
      {"unseen counts as far", 0, 5.0f, 10.0f, true},
      {"unseen, within the delay", 0, 5.0f, 3.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLaunched.clear();
    world_.events.clear();
    game::HardpointCreature h;
    h.awareness = c.awareness;
    h.targetDistance = c.distance;
    h.timeSinceAttack = c.sinceAttack;
    h.timerA = 0;
    h.timerB = 0;
    // A single millisecond separates the two weapons. The launcher salvo goes off and ends the
    // cycle in this one call, while the gun burst fires only its first step and returns 0. Both
    // leave two records, so the seeking flag and the sound tell them apart.
    const int done = h.FireCycle(1);
    if (c.launchers) {
      EXPECT_EQ(done, 1);
      EXPECT_EQ(world_.Count("sound 17"), 2);
      EXPECT_EQ(world_.Count("sound 203"), 0);
      ASSERT_EQ(gLaunched.size(), 2u);
      EXPECT_TRUE(gLaunched[0].seeking);
      EXPECT_EQ(h.aiState, game::kAiTask);
    } else {
      EXPECT_EQ(done, 0) << "one shot step of fifteen";
      EXPECT_EQ(world_.Count("sound 203"), 2) << "once per gun";
      EXPECT_EQ(world_.Count("sound 17"), 0);
      ASSERT_EQ(gLaunched.size(), 2u);
      EXPECT_FALSE(gLaunched[0].seeking);
      EXPECT_EQ(h.shotSpeed, 90.0f);
    }
  }
}

TEST_F(LauncherTest, TheHardpointSalvoSeeksFromBothLaunchers) {
  auto h = gametest::MakeActor<game::HardpointCreature>(Vec3(0.0f, 0.0f, 0.0f));
  auto other = gametest::MakeActor<game::HardpointCreature>(Vec3(0.0f, 50.0f, 0.0f));
  // The seek mode follows the target object first: with one set it is 1, even though the timer has
  // run out and the target is unseen. Without one, awareness decides: 2 when the target is seen, 0
  // when it is not.
  struct Case {
    const char* name;
    bool lockedObject;
    int32_t awareness;
    int32_t mode;
  };
  const Case cases[] = {
      {"sees its target", false, 1, 2},
      {"does not see it", false, 0, 0},
      {"a locked target, the lock run out", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLaunched.clear();
    world_.events.clear();
    h->SetLockedTarget(c.lockedObject ? other.get() : nullptr);
    // A negative timer is a lock that has run out. It stays so for every case, which shows that
    // the salvo takes its seek target from the object alone.
    h->lockTimer = -7.0f;
    h->awareness = c.awareness;
    // Each launcher takes one random number for its speed, in firing order. The two extremes give
    // the ends of the range: 0 gives 60 for the first shot and 32767 gives 40 for the second.
    world_.randoms = {0, 32767};
    h->FireLaunchers();
    ASSERT_EQ(gLaunched.size(), 2u);
    EXPECT_EQ(world_.Count("sound 17"), 2);
    for (const game::LeafShot& s : gLaunched) {
      EXPECT_EQ(s.seekMode, c.mode);
      EXPECT_EQ(s.seekTarget, c.lockedObject ? other.get() : nullptr);
      EXPECT_EQ(s.kind, 3);
      EXPECT_EQ(s.damage, 50.0f);
      EXPECT_EQ(s.splashRadius, 7.5f);
      EXPECT_EQ(s.lifetime, 180.0f);
      EXPECT_EQ(s.seekValue, 37.0f);
      EXPECT_EQ(s.impactSound, 43);
      EXPECT_EQ(s.impactValue, 25.0f);
      EXPECT_EQ(s.trailSpacing, 2.0f);
      ASSERT_NE(s.trail, nullptr);
      // The first target lies behind the launcher, against the facing.
      EXPECT_LT(s.target.y, s.start.y);
    }
    EXPECT_NE(gLaunched[0].start.x, gLaunched[1].start.x) << "left, then right";
    EXPECT_NEAR(gLaunched[0].speed, 60.0f, 1e-4f) << "rand 0";
    EXPECT_NEAR(gLaunched[1].speed, 40.0f, 1e-4f) << "rand 32767";
  }
}

TEST_F(LauncherTest, AHardpointGunBurstFiresFifteenStepsThenReloads) {
  auto h = gametest::MakeActor<game::HardpointCreature>(Vec3(0.0f, 0.0f, 0.0f));
  h->awareness = 1;
  h->targetDistance = 20.0f;
  h->timerA = 0;
  h->timerB = 0;
  // Counts the calls that return 0. The first call fires two steps, at 0 and 100 ms, and each
  // later call fires one, so fifteen steps take 14 calls: 13 that return 0 and the one that ends
  // the burst.
  int frames = 0;
  while (!h->FireCycle(100) && frames < 100) ++frames;
  EXPECT_EQ(frames, 13) << "the first 100 ms covers the shots at 0 and 100";
  EXPECT_EQ(gLaunched.size(), 30u) << "two guns per step";
  EXPECT_EQ(h->shotsLeft, 15) << "reloaded";
  for (const game::LeafShot& s : gLaunched) {
    EXPECT_EQ(s.damage, 15.0f);
    EXPECT_EQ(s.lifetime, 3.0f);
    EXPECT_EQ(s.speed, 90.0f);
  }
  EXPECT_NE(gLaunched[0].start.x, gLaunched[1].start.x) << "left gun, then right gun";
  EXPECT_EQ(h->EndAttack(), 1);
  EXPECT_EQ(h->aiState, game::kAiAttackEnded);
  // Ending the attack restarts the wait, so the launchers stay out of the choice until more than 4
  // seconds have passed again.
  EXPECT_EQ(h->timeSinceAttack, 0.0f);
}

// ---------------------------------------------------------------- two launchers

TEST_F(LauncherTest, TheModeRollPicksTheLobInTwoCasesOfFive) {
  // The roll is taken modulo 5: remainders 0 to 2 give mode 1 with an interval of 4, remainders 3
  // and 4 give mode 2 with an interval of 2. So 7 leaves 2 and gives mode 1, 9 leaves 4 and gives
  // mode 2, and 32767 leaves 2 again. A running lock timer keeps the mode but sets the interval to
  // 1.
  struct Case {
    int roll;
    bool locked;
    int32_t mode;
    float interval;
  };
  const Case cases[] = {
      {0, false, 1, 4.0f}, {2, false, 1, 4.0f}, {3, false, 2, 2.0f}, {4, false, 2, 2.0f},
      {7, false, 1, 4.0f}, {9, false, 2, 2.0f}, {32767, false, 1, 4.0f}, {3, true, 2, 1.0f}, {0, true, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roll);
    // The constructor makes the first roll, so the number has to be queued before the object
    // exists. That roll uses it up, and the locked case queues it again for its own call to
    // RollMode.
    world_.randoms = {c.roll};
    game::TwoLauncherCreature t;
    if (c.locked) {
      t.lockTimer = 5.0f;
      world_.randoms = {c.roll};
      t.RollMode();
    }
    EXPECT_EQ(t.attackMode, c.mode);
    EXPECT_EQ(t.attackInterval, c.interval);
  }
}

TEST_F(LauncherTest, TheTwoLauncherFiresAVolleyOrLobsAClusterCharge) {
  auto t = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 0.0f, 0.0f));
  auto target = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 100.0f, 0.0f));
  // Construction has already rolled a mode, so it is overwritten here to make the attack
  // predictable. Mode 1 needs no locked target, whereas the lob of mode 2 does.
  t->attackMode = 1;
  t->awareness = 1;
  EXPECT_EQ(t->FireCycle(16), 1);
  ASSERT_EQ(gLaunched.size(), 2u);
  EXPECT_EQ(gLaunched[0].damage, 85.0f);
  EXPECT_EQ(gLaunched[0].lifetime, 15.0f);
  EXPECT_EQ(world_.Count("sound 18"), 2);
  EXPECT_TRUE(gLobs.empty());
  gLaunched.clear();
  t->attackMode = 2;
  LockOn(*t, *target);
  EXPECT_EQ(t->FireCycle(16), 1);
  EXPECT_TRUE(gLaunched.empty());
  ASSERT_EQ(gLobs.size(), 1u);
  EXPECT_EQ(world_.Count("sound 126"), 1);
  const game::LeafLob& lob = gLobs[0];
  EXPECT_EQ(lob.kind, 4);
  EXPECT_EQ(lob.damage, 20.0f);
  EXPECT_EQ(lob.blastRadius, 5.0f);
  EXPECT_EQ(lob.strength, 15.0f);
  EXPECT_EQ(lob.fragments, 20);
  EXPECT_EQ(lob.fragmentDamage, 50.0f);
  EXPECT_EQ(lob.fragmentBlastRadius, 20.0f);
  EXPECT_EQ(lob.fragmentSize, 0.5f);
  EXPECT_EQ(lob.fragmentStrength, 8.0f);
  const float vz = lob.direction.z * lob.speed;
  const float vy = lob.direction.y * lob.speed;
  // The target lies 100 straight along y, so 100 / vy is the time until the charge comes down
  // level with it. The pre-fuse has to lie strictly between 0 and this time for the charge to
  // burst in the air.
  const float flight = 100.0f / vy;
  EXPECT_NEAR(vz * flight - 16.0f * flight * flight, 0.0f, 1e-2f) << "lands level with it";
  EXPECT_GT(lob.preFuse, 0.0f);
  EXPECT_LT(lob.preFuse, flight) << "bursts before it lands";
  // Straight above: nothing thrown, the cycle still ends.
  gLobs.clear();
  auto above = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 0.0f, 40.0f));
  t->SetLockedTarget(above.get());
  EXPECT_EQ(t->FireCycle(16), 1);
  EXPECT_TRUE(gLobs.empty());
}

TEST_F(LauncherTest, HitsOutsideItsExposedSequencesAreReducedAndNeverHandBackDamage) {
  // An amount up to the current hit points is halved; a larger one counts whole. So 100 against
  // 100 takes 50, while 150 against 100 takes all 150 and leaves -50. The damage reported back is
  // held between 0 and the hit points there were: 100 for that last hit, 0 for a creature already
  // at -20. A negative amount is halved too and heals, -40 turning 100 into 120, but reports 0.
  struct Case {
    const char* name;
    float hitPoints, amount;
    float done, left;
  };
  const Case cases[] = {
      {"reduced", 2000.0f, 100.0f, 50.0f, 1950.0f},
      {"exactly the hit points, reduced", 100.0f, 100.0f, 50.0f, 50.0f},
      {"above the hit points, whole", 100.0f, 150.0f, 100.0f, -50.0f},
      {"already below 0", -20.0f, 10.0f, 0.0f, -30.0f},
      {"a negative amount", 100.0f, -40.0f, 0.0f, 120.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 0.0f, 0.0f));
    t->hitPoints = c.hitPoints;
    EXPECT_EQ(Hit(*t, c.amount), c.done);
    EXPECT_EQ(t->hitPoints, c.left);
    EXPECT_EQ(t->awareness, 2);
  }
  // Dying: nothing happens.
  auto t = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 0.0f, 0.0f));
  t->subState = game::kAiDying;
  t->hitPoints = 10.0f;
  // The -1 that Hit put in comes back, so a dying creature does not even write to the record.
  EXPECT_EQ(Hit(*t, 100.0f), -1.0f);
  EXPECT_EQ(t->hitPoints, 10.0f);
  // A record that is not finite is refused.
  t->subState = 0;
  world::DamageInfo bad;
  bad.damage = std::nanf("");
  // A NaN taken off the hit points would leave them NaN, and every later comparison with them
  // would be false. The record is therefore refused before anything is changed. A null record
  // below gets a different answer, not handled.
  EXPECT_EQ(t->HandleMessage(game::kMessageDamage, nullptr, &bad), game::kMessageRefused);
  EXPECT_EQ(t->hitPoints, 10.0f);
  EXPECT_EQ(t->HandleMessage(game::kMessageDamage, nullptr, nullptr), core::kMessageNotHandled);
}

TEST_F(LauncherTest, AKillingHitInTheLockedWindowKillsThroughTheDieTask) {
  auto t = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(t->EndAttack(), 1);
  // A stateLock of 0 means the lock is held and 1 means it is free. The end of an attack takes it,
  // to be given back when the closing animation is over.
  ASSERT_EQ(t->stateLock, 0);
  EXPECT_EQ(t->aiState, game::kAiAttackEnded);
  // A second end of attack in the window changes nothing.
  t->timeSinceAttack = 3.0f;
  EXPECT_EQ(t->EndAttack(), 1);
  EXPECT_EQ(t->timeSinceAttack, 3.0f);
  // The kill must get through although the lock is held; otherwise the creature would stand there
  // with no hit points until the animation ended. It frees the lock and sets the die task in the
  // same call.
  Hit(*t, 5000.0f);
  EXPECT_EQ(t->stateLock, 1) << "the kill takes the lock back";
  EXPECT_EQ(t->aiState, game::kAiTask);
  EXPECT_EQ(t->subState, game::kAiDying);
  ASSERT_NE(t->CurrentTaskKind(), nullptr);
  EXPECT_STREQ(t->CurrentTaskKind()->Name(), game::kDieTaskKindName);
  EXPECT_FALSE(t->HasDied());
  // The hit only starts the dying. The die task runs in the next Update, and only then is the
  // creature dead and its debris thrown, once.
  t->Update(16, 0.016f);
  EXPECT_TRUE(t->HasDied());
  EXPECT_EQ(world_.Count("debris 7 7"), 1);
  t->AttachToList(nullptr);
}

TEST_F(LauncherTest, AnAnimationThatNeverEndsDoesNotKeepTheLock) {
  // The made-up world plays no sprite sets: the end of the reversed raise
  // never comes as a message.
  auto t = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 0.0f, 0.0f));
  t->EndAttack();
  ASSERT_EQ(t->stateLock, 0);
  // With no animation playing, Update itself has to notice that nothing will send the end message.
  // It frees the lock and both states; without that the creature would stay in its ended attack
  // for good.
  t->Update(16, 0.016f);
  EXPECT_EQ(t->stateLock, 1);
  EXPECT_EQ(t->aiState, game::kAiFree);
  EXPECT_EQ(t->subState, game::kAiFree);
}

TEST_F(LauncherTest, TheEndOfAnAnimationMovesTheTwoLauncherOnBySubState) {
  // Every case starts with aiState 9, so a 9 afterwards means the message left it alone. Sub-state
  // 11 moves on to 12 without touching aiState, and 26 puts 27 in aiState but keeps its own value.
  // Sub-states 7, 10 and 24 change nothing and answer 3 instead of 0.
  struct Case {
    int32_t sub;
    int answer;
    int32_t ai, subAfter, lock;
  };
  const Case cases[] = {
      {5, 0, 2, 5, 1},    {11, 0, 9, 12, 1},  {13, 0, 0, 13, 1}, {15, 0, 2, 15, 1}, {18, 0, 2, 18, 1},
      {21, 0, 2, 21, 1},  {23, 0, 0, 0, 1},   {26, 0, 27, 26, 1}, {7, 3, 9, 7, 1},  {10, 3, 9, 10, 1},
      {24, 3, 9, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub);
    game::TwoLauncherCreature t;
    t.aiState = 9;
    t.subState = c.sub;
    // Sub-state 23 is the one case that begins with the lock held. Its end clears both states and
    // brings stateLock back to 1.
    if (c.sub == 23) t.stateLock = 0;
    EXPECT_EQ(t.HandleMessage(game::kMessageAnimationDone, nullptr, nullptr), c.answer);
    EXPECT_EQ(t.aiState, c.ai);
    EXPECT_EQ(t.subState, c.subAfter);
    EXPECT_EQ(t.stateLock, c.lock);
  }
  game::TwoLauncherCreature t;
  EXPECT_EQ(t.HandleMessage(99, nullptr, nullptr), core::kMessageNotHandled);
}

TEST_F(LauncherTest, AWholeTwoLauncherAttackFiresOnceAndGivesTheLockBack) {
  auto t = gametest::MakeActor<game::TwoLauncherCreature>(Vec3(0.0f, 0.0f, 0.0f));
  t->attackMode = 1;
  t->awareness = 1;
  t->timeSinceAttack = 10.0f;
  game::TaskKind* kind = nullptr;
  game::TaskInstance* instance = nullptr;
  game::MakeAttackTask(&kind, &instance, Vec3(0.0f, 50.0f, 3.5f), 0.0f, 0.01f);
  ASSERT_NE(kind, nullptr);
  ASSERT_EQ(t->SetTask(kind, instance, 1), 1);
  bool sawLock = false;
  // Forty frames of 16 ms are 640 ms, enough for the attack to run to its end. The lock is looked
  // at after each Update, so one taken and given back inside the same call is never seen.
  for (int frame = 0; frame < 40; ++frame) {
    t->Update(16, 0.016f);
    if (t->stateLock == 0) sawLock = true;
  }
  EXPECT_EQ(gLaunched.size(), 2u) << "one volley";
  EXPECT_EQ(t->stateLock, 1);
  EXPECT_FALSE(sawLock) << "without a sprite set the lock is given back in the same frame";
  EXPECT_NE(t->attackInterval, 7.0f) << "the mode was rolled again";
}

TEST_F(LauncherTest, TheLighterFormFiresOneVolleyPerAttackWhateverItsMode) {
  // Mode 2 would make the heavier creature lob. Here both modes must give the same volley of two
  // shots and no lob.
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    gLaunched.clear();
    gLobs.clear();
    world_.events.clear();
    auto b = gametest::MakeActor<game::TwoLauncherCreatureB>(Vec3(0.0f, 0.0f, 0.0f));
    b->attackMode = mode;
    b->awareness = 1;
    float budget = 1.0f;
    EXPECT_EQ(b->CanAttack(Vec3(0.0f, 40.0f, 3.5f), &budget), 1);
    EXPECT_EQ(b->aiState, game::kAiFree) << "its state does not change";
    EXPECT_EQ(b->FireCycle(16), 1);
    EXPECT_TRUE(gLobs.empty());
    ASSERT_EQ(gLaunched.size(), 2u);
    EXPECT_EQ(gLaunched[0].damage, 100.0f);
    EXPECT_EQ(gLaunched[0].splashRadius, 5.0f);
    EXPECT_EQ(gLaunched[0].lifetime, 10.0f);
    EXPECT_EQ(gLaunched[0].seekValue, 3.0f);
    b->timeSinceAttack = 5.0f;
    EXPECT_EQ(b->EndAttack(), 1);
    // Unlike the heavier creature, this one does not take the lock at the end of its attack, so no
    // animation has to finish before it is free again.
    EXPECT_EQ(b->stateLock, 1);
    EXPECT_EQ(b->timeSinceAttack, 0.0f);
    EXPECT_EQ(b->attackMode, mode) << "no roll after its attack";
    // Hits are the actor's: whole, with the die task.
    b->hitPoints = 100.0f;
    // The heavier creature would halve this hit and keep 70 of its 100 hit points. Here the full
    // 60 comes off and 40 remain.
    EXPECT_EQ(Hit(*b, 60.0f), 60.0f);
    EXPECT_EQ(b->hitPoints, 40.0f);
  }
}

}  // namespace
