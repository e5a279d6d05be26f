// The scripted final creature: the weapon draw, the seven weapons' shots
// (the 100-shot scatter burst, the fan), the summoning state through a fake
// controller, the flight timer and a rise that cannot start, and the death
// over many frames through the last blast and the closing sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/log.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/class_ids.h"
#include "game/leaf_creatures.h"
#include "game/scripted_creature.h"
#include "game/task.h"
#include "game/task_kinds.h"
#include "world/damage_info.h"
#include "world/zone.h"

namespace {

using core::Vec3;
using game::ScriptedCreature;

// What the hooks write down, plus two switches that change how they behave. Assigning a fresh
// Record clears both the lists and the switches, which is how SetUp and the loops over cases start
// over.
struct Record {
  std::vector<game::HeavyHomingShot> homing;
  std::vector<game::HeavyScaledShot> scaled;
  std::vector<game::HeavyCharge> charges;
  std::vector<game::ScriptedRayShot> rays;
  std::vector<game::ScriptedScatterShot> scatter;
  std::vector<game::ScriptedSeekingShot> seeking;
  std::vector<std::string> summoned;
  std::vector<std::string> announced;
  int shakes = 0;
  int closings = 0;
  bool summonThrows = false;
  // Makes the closing hook also start the real closing sequence; otherwise the call is only
  // counted.
  bool realClosing = false;
};
Record gRec;

class ScriptedTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    gametest::SetUpTaskKinds();
    // Perception needs a zone; one that is never loaded will do.
    zone_ = std::make_unique<world::Zone>();
    // A test here can start the real closing sequence, which lives in global state, so that state
    // is reset before each test as well as after it.
    core::ResetAppStateForTests();
    gRec = Record{};
    game::HeavyWeapons h;
    h.homing = [](game::Actor*, const game::HeavyHomingShot& s) {
      gRec.homing.push_back(s);
      return 1;
    };
    h.scaled = [](game::Actor*, const game::HeavyScaledShot& s) {
      gRec.scaled.push_back(s);
      return 1;
    };
    h.charge = [](game::Actor*, const game::HeavyCharge& c) {
      gRec.charges.push_back(c);
      return 1;
    };
    game::SetHeavyWeapons(h);
    game::ScriptedWorld w;
    w.ray = [](game::Actor*, const game::ScriptedRayShot& s) {
      gRec.rays.push_back(s);
      return 1;
    };
    w.scatter = [](game::Actor*, const game::ScriptedScatterShot& s) {
      gRec.scatter.push_back(s);
      return 1;
    };
    w.seeking = [](game::Actor*, const game::ScriptedSeekingShot& s) {
      gRec.seeking.push_back(s);
      return 1;
    };
    // The throw comes before the recording, so a failed summons leaves no path in the list.
    w.summon = [](game::Actor*, const char* path) {
      if (gRec.summonThrows) throw std::runtime_error("controller gone");
      gRec.summoned.emplace_back(path);
      return true;
    };
    w.cameraShake = [](float, const Vec3&, float) { ++gRec.shakes; };
    w.announceEnd = [](const char* text) { gRec.announced.emplace_back(text); };
    w.startClosing = [] {
      ++gRec.closings;
      if (gRec.realClosing) core::StartClosingSequence();
    };
    game::SetScriptedWorld(w);
    // The place in the cycle of paths is kept outside the creature, so without this reset the
    // first path would depend on which tests ran before.
    game::ResetSummonCounterForTests();
    // The sink holds a pointer to this fixture, so TearDown has to remove it before the fixture
    // goes away.
    core::SetLogSink([this](std::string_view, std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    // The actors point at the zone, so they are first taken out of it, then destroyed, and only
    // then is the zone freed. The sink and the hooks stay in place until that is over.
    for (auto& a : owned_) a->world::PlacedObject::SetZone(nullptr);
    owned_.clear();
    zone_.reset();
    core::SetLogSink(nullptr);
    game::ResetScriptedWorld();
    game::ResetHeavyWeapons();
    core::ResetAppStateForTests();
    MemoryFsTest::TearDown();
  }
  // The fixture keeps ownership and the returned pointer is good until TearDown. Naming
  // PlacedObject in the SetZone call runs exactly that version, without an override of a derived
  // class.
  template <typename T>
  T* Make(const Vec3& feet) {
    auto a = gametest::MakeActor<T>(feet);
    a->world::PlacedObject::SetZone(zone_.get());
    T* raw = a.get();
    owned_.push_back(std::move(a));
    return raw;
  }
  bool Logged(const std::string& text) const {
    for (const auto& l : log_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so the actors would go before the zone, and the zone
  // before this world, even without the explicit steps in TearDown.
  gametest::FakeActorWorld world_;
  std::unique_ptr<world::Zone> zone_;
  std::vector<std::unique_ptr<game::Actor>> owned_;
  std::vector<std::string> log_;
};

TEST_F(ScriptedTest, MadeByItsIdWithItsValues) {
  std::unique_ptr<core::PersistentObject> made(core::ClassRegistry::Create(game::kScriptedCreatureClassId));
  ASSERT_TRUE(made);
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(made.get(), game::kHeavyCreatureBClassId));
  auto* c = static_cast<ScriptedCreature*>(made.get());
  EXPECT_FLOAT_EQ(c->hitPoints, 50000.0f);
  EXPECT_FLOAT_EQ(c->leashRadius, 1700.0f);
  EXPECT_FLOAT_EQ(c->engageRange, 500.0f);
  EXPECT_FLOAT_EQ(c->moveSpeed, 25.0f);
  EXPECT_EQ(c->aimMode, 2);
  EXPECT_EQ(c->burstLength, 50);
  // The constructor draws the weapon, so only the range can be checked here, not a fixed value.
  EXPECT_GE(c->mode, 1);
  EXPECT_LE(c->mode, 7);
  EXPECT_FLOAT_EQ(c->summonCooldown, 30.0f);
  EXPECT_FLOAT_EQ(c->deathWait, 10.0f);
  // A negative interval selects the creature's default of 1.75 seconds.
  c->SetAttackInterval(-1.0f);
  EXPECT_FLOAT_EQ(c->attackInterval, 1.75f);
  c->SetAttackInterval(0.5f);
  EXPECT_FLOAT_EQ(c->attackInterval, 0.5f);
  // In the air each of the three animations is the ground one plus 3: run 1 becomes 4, attack 2
  // becomes 5, idle 0 becomes 3.
  c->airborne = 1;
  EXPECT_EQ(c->GetRunAnimation(), 4);
  EXPECT_EQ(c->GetAttackAnimation(), 5);
  EXPECT_EQ(c->GetIdleAnimation(), 3);
  c->airborne = 0;
  EXPECT_EQ(c->GetRunAnimation(), 1);
  EXPECT_EQ(c->GetAttackAnimation(), 2);
  EXPECT_EQ(c->GetIdleAnimation(), 0);
}

TEST_F(ScriptedTest, EachDrawPairGivesOneOfTheSevenWeapons) {
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
  for (int r = 0; r < 14; ++r) {
    c->variantFlag = 1;
    // The weapon is the draw modulo 14, halved and raised by one. Adding 98 shows that the
    // remainder is what counts: for r = 5 the draw is 103, the remainder 5, and the weapon 5 / 2 +
    // 1 = 3.
    world_.randoms = {r + 14 * 7};
    c->DrawWeapon();
    EXPECT_EQ(c->mode, r / 2 + 1) << "r " << r;
    // Not summoning: the variant flag changes (1 becomes 0).
    EXPECT_EQ(c->variantFlag, 0);
  }
  // While summoning the flag stays.
  c->summoning = 1;
  c->variantFlag = 1;
  // 6 / 2 + 1 gives weapon 4, whose draw also fills the burst checked at the end.
  world_.randoms = {6};
  c->DrawWeapon();
  EXPECT_EQ(c->mode, 4);
  EXPECT_EQ(c->variantFlag, 1);
  // The scatter burst starts full.
  EXPECT_EQ(c->shotsLeft, ScriptedCreature::kScatterBurstShots);
}

TEST_F(ScriptedTest, WeaponFourFiresOneHundredShots50MsApartThenReloads) {
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
  c->mode = 4;
  // Drawing weapon 4 has to replace this count; otherwise the burst would end after three shots.
  c->shotsLeft = 3;  // whatever the launchers left
  world_.randoms = {6};
  c->DrawWeapon();
  ASSERT_EQ(c->mode, 4);
  c->timerA = 10;
  std::vector<int> times;
  int t = 0;
  int ended = 0;
  // One hundred shots at 50 ms take about five seconds, so the limit of 20 seconds only stops a
  // burst that never ends.
  while (t < 20000 && !ended) {
    const size_t before = gRec.scatter.size();
    ended = c->FireCycle(10);
    t += 10;
    // Shots are stamped with the end of their frame. The 10 ms frame divides the 50 ms interval
    // evenly, so the gaps can be compared exactly.
    for (size_t i = before; i < gRec.scatter.size(); ++i) times.push_back(t);
  }
  ASSERT_EQ(times.size(), 100u);
  for (size_t i = 1; i < times.size(); ++i) ASSERT_EQ(times[i] - times[i - 1], 50) << i;
  // The sound is asked for with the first shot of the burst and no longer with the last.
  EXPECT_EQ(gRec.scatter.front().playSound, 1);
  EXPECT_EQ(gRec.scatter.back().playSound, 0);
  EXPECT_FLOAT_EQ(gRec.scatter.front().speed, 220.0f);
  EXPECT_FLOAT_EQ(gRec.scatter.front().damage, 45.0f);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(c->shotsLeft, 100);
  // A frame covering several intervals fires each due shot, each late by
  // its own share.
  gRec.scatter.clear();
  // 120 ms holds at least two intervals of 50. The burst has been reloaded to 100, so this frame
  // cannot finish it and the result is 0.
  EXPECT_EQ(c->FireCycle(120), 0);
  ASSERT_GE(gRec.scatter.size(), 2u);
  // The earlier shot was due longer before the end of the frame and so has more time to make up.
  EXPECT_GT(gRec.scatter[0].delay, gRec.scatter[1].delay);
}

TEST_F(ScriptedTest, TheOtherWeaponsFireOnceAndEndTheAttack) {
  // The expected number of calls to each hook. The zeros matter as well: they show that a weapon
  // uses no hook but its own.
  struct Case {
    int32_t weapon;
    float speed;
    size_t homing, scaled, charges, rays, seeking;
  };
  const Case cases[] = {
      {1, 150, 2, 0, 0, 0, 0}, {2, 150, 2, 0, 0, 0, 0}, {3, 250, 0, 1, 0, 0, 0},
      {5, 50, 0, 0, 1, 0, 0},  {6, 200, 0, 0, 0, 1, 0}, {7, 200, 0, 0, 0, 0, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.weapon);
    gRec = Record{};
    // A new creature for each weapon, so no timer or shot count carries over from the case before.
    ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
    *c->goalPoint = Vec3(0, 80, 5);
    c->mode = k.weapon;
    // One frame is enough: the whole salvo leaves at once and the 1 reports the attack as over,
    // unlike the scatter burst, which needs many frames.
    EXPECT_EQ(c->FireCycle(16), 1);
    EXPECT_FLOAT_EQ(c->shotSpeed, k.speed);
    EXPECT_EQ(gRec.homing.size(), k.homing);
    EXPECT_EQ(gRec.scaled.size(), k.scaled);
    EXPECT_EQ(gRec.charges.size(), k.charges);
    EXPECT_EQ(gRec.rays.size(), k.rays);
    EXPECT_EQ(gRec.seeking.size(), k.seeking);
  }
}

TEST_F(ScriptedTest, TheLaunchersAimByWeaponAndAwareness) {
  struct Case {
    int32_t weapon;
    int32_t awareness;
    int32_t seekMode;
  };
  // Seek mode 2 takes both weapon 2 and an aware creature. Weapon 1 stays at 0 although aware, and
  // weapon 2 stays at 0 while unaware.
  const Case cases[] = {{1, 1, 0}, {2, 0, 0}, {2, 1, 2}};
  for (const Case& k : cases) {
    gRec = Record{};
    ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
    c->mode = k.weapon;
    c->awareness = k.awareness;
    // FireLaunchers is called directly here. The speed is normally set by FireCycle on the way, so
    // the test has to supply it.
    c->shotSpeed = 150.0f;
    const int before = c->shotsLeft;
    c->FireLaunchers(0);
    ASSERT_EQ(gRec.homing.size(), 2u);
    for (const auto& s : gRec.homing) {
      EXPECT_EQ(s.seekMode, k.seekMode);
      EXPECT_EQ(s.target, nullptr);
      EXPECT_FLOAT_EQ(s.damage, 150.0f);
      EXPECT_FLOAT_EQ(s.splashRadius, 15.0f);
      EXPECT_FLOAT_EQ(s.speed, 150.0f);
    }
    // The two shots leave from different places, one for each launcher, and each takes one from
    // the count.
    EXPECT_NE(gRec.homing[0].start.x, gRec.homing[1].start.x);
    EXPECT_EQ(c->shotsLeft, before - 2);
  }
}

TEST_F(ScriptedTest, TheFanOpensSevenShotsAroundTheLineToTheAim) {
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
  *c->goalPoint = Vec3(0, 100, c->Position().z);
  c->mode = 7;
  c->FireCycle(16);
  ASSERT_EQ(gRec.seeking.size(), 7u);
  const Vec3 o(0, -1, 0);  // from the aim back to the creature
  for (int i = 0; i < 7; ++i) {
    const auto& s = gRec.seeking[static_cast<size_t>(i)];
    // Seven shots over 20 degrees lie a sixth of that apart, about 3.33 degrees, so shot 3 runs
    // along the line itself.
    const float a = ScriptedCreature::kFanFirstAngle - static_cast<float>(i) * ScriptedCreature::kFanStep;
    const Vec3 d(s.targetPoint.x - s.start.x, s.targetPoint.y - s.start.y, s.targetPoint.z - s.start.z);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The target point is not the goal but a point a fixed short distance from the start, which
    // gives the direction in which the shot opens. The goal itself travels in aimPoint.
    EXPECT_NEAR(len, ScriptedCreature::kFanPull, 1e-4f) << i;
    // The angle from the offset, signed about the up axis.
    const float cosA = (d.x * o.x + d.y * o.y) / len;
    // The cosine is the same for an angle and its negative, so the mirror check after the loop is
    // what shows that the fan opens to both sides.
    EXPECT_NEAR(cosA, std::cos(a), 1e-4f) << i;
    EXPECT_NEAR(s.viewVector.y, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(s.aimPoint.y, 100.0f);
    EXPECT_FLOAT_EQ(s.delay, 0.05f);
  }
  // The fan spans -10 to +10 degrees: the first and the last mirror.
  EXPECT_NEAR(gRec.seeking[0].targetPoint.x - gRec.seeking[0].start.x,
              -(gRec.seeking[6].targetPoint.x - gRec.seeking[6].start.x), 1e-4f);
}

TEST_F(ScriptedTest, SummoningCallsOneUnitPerVisitCyclingTheFivePaths) {
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
  // This lives on the stack while the creature lives until TearDown, so each visit ends by
  // clearing the task that refers to it.
  game::TaskKind quick;
  std::vector<std::string> perVisit;
  for (int visit = 0; visit < 6; ++visit) {
    SCOPED_TRACE(visit);
    // A task that is over, with the cooldown run out.
    c->summonCooldown = 0.0f;
    auto* done = new game::TaskInstance();
    done->SetDone(1);
    ASSERT_TRUE(c->SetTask(&quick, done, 1));
    // Summoning starts only when a finished task and a run-out cooldown meet; this update finds
    // both.
    c->Update(100, 0.1f);
    ASSERT_EQ(c->aiState, ScriptedCreature::kSummonState);
    const size_t before = gRec.summoned.size();
    float t = 0.0f;
    // The limit of 40 seconds only ends a loop in which the creature never leaves the state.
    while (c->aiState == ScriptedCreature::kSummonState && t < 40.0f) {
      c->Update(100, 0.1f);
      t += 0.1f;
      // Checked in every frame, including the one that leaves the state, where the flag must
      // already be back at 0.
      EXPECT_EQ(c->variantFlag, c->aiState == ScriptedCreature::kSummonState ? 1 : 0);
    }
    EXPECT_EQ(gRec.summoned.size(), before + 1);
    // The time is counted in frames of 0.1, so it may be off by one frame plus a little rounding.
    EXPECT_NEAR(t, ScriptedCreature::kSummonSeconds, 0.11f);
    EXPECT_EQ(c->aiState, game::kAiFree);
    // Both clocks are refilled on the way out, ready for the next visit.
    EXPECT_FLOAT_EQ(c->summonCooldown, 30.0f);
    EXPECT_FLOAT_EQ(c->summonTime, 30.0f);
    EXPECT_EQ(c->summoning, 0);
    c->SetTask(nullptr, nullptr, 1);
  }
  // The sixth visit starts the cycle again, which also shows that the position in it survives from
  // one visit to the next.
  const std::vector<std::string> expected = {"fpath1", "fpath2", "fpath3", "fpath4", "fpath5", "fpath1"};
  EXPECT_EQ(gRec.summoned, expected);
}

TEST_F(ScriptedTest, TheCooldownRunsOnlyAfterTheFirstAttackAndHoldsTheSummoning) {
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
  game::TaskKind quick;
  // Longer than the whole cooldown of 30 seconds, yet it has not moved, because no attack has
  // ended so far.
  gametest::RunFor(c, 35.0f, 0.5f);
  EXPECT_FLOAT_EQ(c->summonCooldown, 30.0f);
  auto* done = new game::TaskInstance();
  done->SetDone(1);
  c->SetTask(&quick, done, 1);
  c->Update(16, 0.016f);
  // The same finished task that leads to summoning when the cooldown is 0 just frees the creature
  // while 30 seconds remain.
  EXPECT_EQ(c->aiState, game::kAiFree);
  EXPECT_TRUE(gRec.summoned.empty());
  // The end of an attack is what sets the cooldown going; one second later 29 are left.
  EXPECT_EQ(c->EndAttack(), 1);
  EXPECT_EQ(c->cooldownRunning, 1);
  c->Update(1000, 1.0f);
  EXPECT_FLOAT_EQ(c->summonCooldown, 29.0f);
}

TEST_F(ScriptedTest, GroundTimeLeadsToARiseAndARiseThatCannotStartFightsFromTheGround) {
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
  c->Think(5.0f);
  // On the ground the timer counts up towards kFlightThreshold. In the air the same field counts
  // down from kFlightSeconds.
  EXPECT_FLOAT_EQ(c->flightTimer, 5.0f);
  // No region to rise in: no rise under way, and the attack starts from the
  // ground (facing the point already).
  c->flightTimer = ScriptedCreature::kFlightThreshold;
  float budget = 1.0f;
  EXPECT_EQ(c->CanAttack(Vec3(0, 50, c->Position().z), &budget), 1);
  EXPECT_FLOAT_EQ(c->VerticalSpeed(), 0.0f);
  EXPECT_EQ(c->airborne, 0);
  EXPECT_EQ(c->aiState, game::kAiAttacking);
  // The failed attempt uses up the collected ground time, so the creature has to gather it again
  // before it tries another rise.
  EXPECT_FLOAT_EQ(c->flightTimer, 0.0f);

  // A rise under way that reaches its height: 25 s of flight.
  c->SetStates(game::kAiFree, game::kAiFree);
  c->flightTimer = ScriptedCreature::kFlightThreshold;
  // The fields of a rise are filled in by hand, since there is no region here in which a real one
  // could start.
  c->jumpHeight = 25.0f;
  c->hoverHeight = 2.0f;
  c->groundZ = c->Position().z - 1.5f;
  // CanAttack receives the budget by pointer and may have changed it, so it is set again before
  // the second call.
  budget = 1.0f;
  EXPECT_EQ(c->CanAttack(Vec3(0, 50, c->Position().z), &budget), 1);
  EXPECT_EQ(c->airborne, 1);
  EXPECT_FLOAT_EQ(c->flightTimer, ScriptedCreature::kFlightSeconds);
  // In the air the flight counts down and asks to land at its end.
  c->Think(24.0f);
  // 25 seconds less 24 leaves one, so there is no request to land yet. The next two seconds would
  // take the timer to -1; it stops at 0 and the request is made.
  EXPECT_EQ(c->descendRequest, 0);
  c->Think(2.0f);
  EXPECT_FLOAT_EQ(c->flightTimer, 0.0f);
  EXPECT_EQ(c->descendRequest, 1);
}

TEST_F(ScriptedTest, AFaultInTheUpdateStartsTheDeathBlownApart) {
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(0, 0, 0));
  gRec.summonThrows = true;
  c->SetStates(ScriptedCreature::kSummonState, ScriptedCreature::kSummonState);
  // The exception from the summon hook must be caught inside Update. If it got out, it would end
  // this test instead of starting the death.
  c->Update(16, 0.016f);
  EXPECT_TRUE(Logged("ScriptedCreature"));
  EXPECT_EQ(c->gibFlag, 1);
  EXPECT_EQ(c->subState, game::kAiDying);
  ASSERT_NE(c->CurrentTaskKind(), nullptr);
  EXPECT_STREQ(c->CurrentTaskKind()->Name(), game::kDieTaskKindName);
}

// The death, frame by frame, with the creature 30 units from its point.
class ScriptedDeathTest : public ScriptedTest {
 protected:
  // Damage far above the 50000 hit points, sent as an ordinary message, so that the death begins
  // the way it does for any fatal hit.
  void Kill(ScriptedCreature* c) {
    world::DamageInfo info;
    info.damage = 1e6f;
    info.direction = Vec3(0, 1, 0);
    c->HandleMessage(game::kMessageDamage, nullptr, &info);
  }
};

TEST_F(ScriptedDeathTest, TheDeathRunsThroughTheLastBlastAndStartsTheClosingOnce) {
  gRec.realClosing = true;
  const Vec3 point(1836.1f, 1766.8f, 1200.8f);
  ScriptedCreature* c = Make<ScriptedCreature>(Vec3(point.x - 30.0f, point.y, point.z - 7.5f));
  // Three of the bystanders stand inside the blast radius of 300, at 100, 100 and 150, and one
  // outside at 400. The one in the creature's own group is as close as the nearest of the others,
  // so only its group can save it.
  game::Actor* friendly = Make<game::Actor>(Vec3(point.x + 100.0f, point.y, point.z - 3.25f));
  friendly->groupId = c->groupId;
  game::Actor* other = Make<game::Actor>(Vec3(point.x - 100.0f, point.y, point.z - 3.25f));
  game::Actor* far = Make<game::Actor>(Vec3(point.x, point.y + 400.0f, point.z - 3.25f));
  game::WanderingCreature* unit = Make<game::WanderingCreature>(Vec3(point.x, point.y - 150.0f, point.z - 5.0f));
  world_.actors = {c, friendly, other, far, unit};
  world_.floor = false;
  Kill(c);
  ASSERT_EQ(c->subState, game::kAiDying);
  // Fast enough that a frame's step is longer than what is left: it must
  // stop on the point, not step over it.
  c->moveSpeed = 900.0f;
  // The missing looks are logged and the ending goes on.
  const int frameMs = 20;
  int t = 0;
  int arrivedAt = -1;
  std::vector<int> blasts;
  int lastAt = -1;
  bool closingBefore = false;
  // The ending takes between ten and twelve seconds, so the limit of 30 only stops a death that
  // hangs.
  while (!c->HasDied() && t < 30000) {
    // Comparing the count before and after the update gives the frame in which a blast went off.
    const int effects = world_.Count("effect fblast");
    c->Update(frameMs, frameMs * 0.001f);
    t += frameMs;
    if (arrivedAt < 0 && c->deathArrived) arrivedAt = t;
    if (world_.Count("effect fblast") > effects) blasts.push_back(t);
    // Looks only at frames in which the creature is still alive, so a closing that starts in the
    // very frame of its death does not count as early.
    if (!c->HasDied() && core::IsClosing()) closingBefore = true;
    if (c->HasDied()) lastAt = t;
    // The fixture still owns the creature, so it is taken off its list here and not left for the
    // list to deal with.
    if (c->HasDied()) c->AttachToList(nullptr);
  }
  EXPECT_TRUE(Logged(game::kFinalDeathLookA));
  EXPECT_TRUE(Logged(game::kFinalDeathLookB));
  ASSERT_GT(arrivedAt, 0);
  // At 900 units a second a 20 ms frame covers 18. Of the 30 units, 12 are left after the first
  // step, so a full second step would end 6 beyond the point.
  EXPECT_NEAR(c->Position().x, point.x, 1e-3f);
  EXPECT_NEAR(c->Position().y, point.y, 1e-3f);
  EXPECT_NEAR(c->Position().z, point.z, 1e-3f);
  // Ten seconds' wait, then three explosions 300 ms apart and the last
  // blast 300 ms after the third.
  ASSERT_EQ(blasts.size(), 4u);
  // The wait and the gaps are whole numbers of 20 ms frames, 500 and 15, so exact equality can be
  // asked for.
  EXPECT_EQ(blasts[0] - arrivedAt, 10000);
  EXPECT_EQ(blasts[1] - blasts[0], 300);
  EXPECT_EQ(blasts[2] - blasts[1], 300);
  EXPECT_EQ(blasts[3] - blasts[2], 300);
  // The creature counts as dead in the same frame as the last blast, not one later.
  EXPECT_EQ(lastAt, blasts[3]);
  EXPECT_EQ(gRec.shakes, 4);
  EXPECT_FALSE(closingBefore);
  EXPECT_TRUE(core::IsClosing());
  // Counts calls to the hook, so a second request would show even if the sequence itself ignored
  // it.
  EXPECT_EQ(gRec.closings, 1);
  EXPECT_EQ(gRec.announced.size(), 1u);
  // Outside its group within 300: blown apart through the die task; its own
  // group and what lies beyond live; the wandering creature dies at once.
  EXPECT_EQ(other->gibFlag, 1);
  EXPECT_EQ(other->subState, game::kAiDying);
  ASSERT_NE(other->CurrentTaskKind(), nullptr);
  EXPECT_STREQ(other->CurrentTaskKind()->Name(), game::kDieTaskKindName);
  EXPECT_EQ(other->stateLock, 0);
  EXPECT_NE(friendly->subState, game::kAiDying);
  EXPECT_EQ(friendly->gibFlag, 0);
  EXPECT_NE(far->subState, game::kAiDying);
  EXPECT_TRUE(unit->HasDied());
  unit->AttachToList(nullptr);

  // A second call, or a second creature's whole death, restarts nothing.
  const size_t events = world_.events.size();
  // A marker value: a sequence that started over would set its timer afresh and wipe it out.
  core::GetClosingState().fadeTimer = 1234;
  c->Die(frameMs);
  EXPECT_EQ(world_.events.size(), events);
  ScriptedCreature* again = Make<ScriptedCreature>(point);
  // Arrival, look and wait are marked as done, so the death goes straight to its explosions. Four
  // steps of 300 ms then cover the three explosions and the last blast.
  again->deathArrived = 1;
  again->deathLookTaken = 1;
  again->deathWait = 0.0f;
  for (int i = 0; i < 4 && !again->HasDied(); ++i) again->Die(300);
  EXPECT_TRUE(again->HasDied());
  again->AttachToList(nullptr);
  // The marker is still there and the state is still fading, so the second death ran to its end
  // without restarting the sequence.
  EXPECT_EQ(core::GetClosingState().fadeTimer, 1234);
  EXPECT_EQ(core::GetClosingState().state, core::kClosingFading);
}

}  // namespace
