// Route units: the kind-38 node reports (golden bytes, one per change, none
// without owner, leaving on destruction) counted by the controller; evading
// and approaching; the burst unit; the range-mode unit's roll, its close
// burst and long shot, its guard against incoming fire and the guard's lock
// given back when no animation can end it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/class_ids.h"
#include "game/task_kinds.h"
#include "unit_territory.h"
#include "world/damage_info.h"

namespace {

using core::Vec3;
using unittest::gUnitMessages;

// The launch hook captures nothing, so it can only store shots at file level. SetUp empties the
// vector before each test, and a test that fires in two phases clears it again between them.
std::vector<game::LeafShot> gShots;

class RouteUnitsTest : public unittest::TerritoryTest {
 protected:
  void SetUp() override {
    TerritoryTest::SetUp();
    gShots.clear();
    game::LeafWorld w;
    // The hook stores a copy of the shot, so a test can still read it after the call that launched
    // it has returned.
    w.launch = [](game::Actor*, const game::LeafShot& shot) {
      gShots.push_back(shot);
      return 1;
    };
    game::SetLeafWorld(w);
  }
  // Undone in the reverse order of SetUp: the hook goes first, while the base fixture still
  // stands.
  void TearDown() override {
    game::ResetLeafWorld();
    TerritoryTest::TearDown();
  }
  // Builds a unit at the origin on the named node. PlaceAt already sends the first node report, so
  // a test that counts messages must include one for each placed unit that has an owner. An owner
  // of -1 stands for none. The local reference keeps the node alive while PlaceAt works with the
  // bare pointer.
  template <typename T>
  std::unique_ptr<T> Place(const char* node, int16_t owner = static_cast<int16_t>(kOwner)) {
    auto unit = std::make_unique<T>();
    world::OwnedRef route = Route(node);
    game::ActorPlacement p;
    p.position = Vec3(0, 0, 0);
    p.ownerAddress = owner;
    p.routeNode = route.get();
    unit->PlaceAt(p);
    return unit;
  }
};

TEST_F(RouteUnitsTest, TheTwoMessagesHaveTheirBytes) {
  uint8_t change[game::kSlotChangeBytes];
  // Both numbers after the header are signed 32-bit values, low byte first: the node left, then
  // the node entered. Here -1 becomes four FF bytes and 2 becomes 02 00 00 00. The address 0x0105
  // is stored low byte first too, as 05 01.
  game::BuildSlotChange(change, 0x0105, -1, 2);
  const uint8_t changeBytes[] = {0x05, 0x01, 0x0C, 0x4C, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(change, change + 12), std::vector<uint8_t>(changeBytes, changeBytes + 12));
  game::BuildSlotChange(change, 0x0207, 1, -1);
  const uint8_t leaveBytes[] = {0x07, 0x02, 0x0C, 0x4C, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(change, change + 12), std::vector<uint8_t>(leaveBytes, leaveBytes + 12));
  uint8_t release[game::kSlotReleaseBytes];
  game::BuildSlotRelease(release, 0x0105, -1);
  const uint8_t none[] = {0x05, 0x01, 0x06, 0x56, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(release, release + 6), std::vector<uint8_t>(none, none + 6));
  // The value has 16 bits in this message, so 0x10003 loses its top part and is stored as 03 00,
  // while the -1 above fills both bytes with FF.
  game::BuildSlotRelease(release, 0x0105, 0x10003);
  EXPECT_EQ(release[4], 0x03);
  EXPECT_EQ(release[5], 0x00) << "only the low 16 bits";
  EXPECT_EQ(net::ReadNetMessageHeader(release).kind, 43);
  EXPECT_FALSE(net::ReadNetMessageHeader(release).unreliable);
}

TEST_F(RouteUnitsTest, EveryNodeChangeIsReportedOnceAndTheControllerCountsIt) {
  // Set before the first unit is placed, because the placement itself sends a report and the
  // controller's counts below depend on every one arriving.
  unittest::gDeliver = true;
  auto a = Place<game::ActorVariant>("n1");
  ASSERT_EQ(gUnitMessages.size(), 1u);
  // Offset 4 holds the old node and offset 8 the new one. A first placement comes from no node,
  // hence -1 to 1.
  EXPECT_EQ(net::GetI32(gUnitMessages[0].data() + 4), -1);
  EXPECT_EQ(net::GetI32(gUnitMessages[0].data() + 8), 1);
  EXPECT_EQ(a->leafIndex, 1);
  // The same node again (a fresh copy of its reference) sends nothing.
  world::OwnedRef same = Route("n1");
  a->SetRoute(same.get());
  EXPECT_EQ(gUnitMessages.size(), 1u);
  auto b = Place<game::RangeModeCreature>("n1");
  EXPECT_EQ(controller_->Node(1).unitCount, 2);
  world::OwnedRef other = Route("n0");
  a->SetRoute(other.get());
  // The second message was the placement of b, so the move of a from node 1 to node 0 is the
  // third.
  ASSERT_EQ(gUnitMessages.size(), 3u);
  EXPECT_EQ(net::GetI32(gUnitMessages[2].data() + 4), 1);
  EXPECT_EQ(net::GetI32(gUnitMessages[2].data() + 8), 0);
  EXPECT_EQ(controller_->Node(0).unitCount, 1);
  EXPECT_EQ(controller_->Node(1).unitCount, 1);
  // Destroyed: it leaves its node.
  b.reset();
  ASSERT_EQ(gUnitMessages.size(), 4u);
  EXPECT_EQ(net::GetI32(gUnitMessages[3].data() + 8), -1);
  EXPECT_EQ(controller_->Node(1).unitCount, 0);
  // No node: nothing on the way out; a node that does not resolve is none.
  a->SetRoute(nullptr);
  EXPECT_EQ(a->leafIndex, -1);
  EXPECT_EQ(controller_->Node(0).unitCount, 0);
  // Taken once a has already left node 0. From here its index goes from -1 to -1, which is no
  // change, so neither the unresolved node nor the destruction may add a message.
  const size_t before = gUnitMessages.size();
  world::OwnedRef nowhere = Route("n9");
  a->SetRoute(nowhere.get());
  EXPECT_EQ(a->leafIndex, -1);
  a.reset();
  EXPECT_EQ(gUnitMessages.size(), before);
  // Without an owner nothing is reported at all.
  auto lone = Place<game::ActorVariantB>("n1", -1);
  // The index is kept up to date without an owner; only the reports are left out.
  EXPECT_EQ(lone->leafIndex, 1);
  lone.reset();
  EXPECT_EQ(gUnitMessages.size(), before);
}

TEST_F(RouteUnitsTest, TheRangeRollGivesTheLongModeAboveSixOrWhenForced) {
  struct Case {
    int random;
    int forced;
    int32_t mode;
    float engage;
  };
  // The last digit of the draw decides: 6 and 16 stay in mode 1, while 7, 17 and 32767 end in 7
  // and give mode 2. In the last row the draw of 0 would give mode 1, but the forced flag
  // overrides it.
  const Case cases[] = {{0, 0, 1, 15.0f}, {6, 0, 1, 15.0f}, {7, 0, 2, 500.0f}, {9, 0, 2, 500.0f},
                        {16, 0, 1, 15.0f}, {17, 0, 2, 500.0f}, {32767, 0, 2, 500.0f}, {0, 1, 2, 500.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.random);
    // The constructor rolls as well and needs a number of its own. The queue is then refilled with
    // the draw under test.
    world_.randoms = {0};
    game::RangeModeCreature u;
    u.aimMode = 0;
    world_.randoms = {c.random};
    u.RollRangeMode(c.forced);
    EXPECT_EQ(u.rangeMode, c.mode);
    EXPECT_EQ(u.engageRange, c.engage);
    EXPECT_EQ(u.aimMode, 2);
    // A forced roll uses up its number too, so forcing does not shift the draws that come after
    // it.
    EXPECT_TRUE(world_.randoms.empty()) << "always drawn";
  }
  world_.randoms = {8};
  game::RangeModeCreature rolled;
  EXPECT_EQ(rolled.rangeMode, 2) << "the constructor rolls";
  EXPECT_EQ(rolled.timerA, 0);
  // A negative interval selects the unit's own default of 2 seconds; other values are taken as
  // given.
  rolled.SetAttackInterval(-1.0f);
  EXPECT_EQ(rolled.attackInterval, 2.0f);
  rolled.SetAttackInterval(0.5f);
  EXPECT_EQ(rolled.attackInterval, 0.5f);
}

TEST_F(RouteUnitsTest, AFailedRouteMakesTheRangeModeUnitLongRange) {
  world_.randoms = {0};
  auto u = Place<game::RangeModeCreature>("n1");
  ASSERT_EQ(u->rangeMode, 1);
  world_.randoms = {0};  // a roll of its own would keep the close mode
  // Aware of a target 300 away, far outside the close range of 15, and with no attack due, the
  // unit has to walk to the goal, and no route leads there.
  u->awareness = 1;
  u->targetDistance = 300.0f;
  u->timeSinceAttack = 0.0f;  // no attack due
  *u->goalPoint = Vec3(300, 0, 0);
  u->Attack(0.016f);
  // With a 0 waiting in the queue an ordinary roll would give mode 1, so mode 2 proves that the
  // failed route forces it.
  EXPECT_EQ(u->rangeMode, 2);
  EXPECT_EQ(u->engageRange, 500.0f);
  EXPECT_EQ(u->aiState, game::kAiFree);
  EXPECT_EQ(u->CurrentTaskInstance(), nullptr);
  // A plain route unit stays as it is.
  auto v = Place<game::ActorVariant>("n1");
  v->awareness = 1;
  v->targetDistance = 300.0f;
  v->timeSinceAttack = 0.0f;
  *v->goalPoint = Vec3(300, 0, 0);
  v->Attack(0.016f);
  EXPECT_EQ(v->aiState, game::kAiFree);
  EXPECT_EQ(v->engageRange, 500.0f);
}

TEST_F(RouteUnitsTest, EvadingStepsAsideUnlessTheTaskIsRefused) {
  auto u = Place<game::ActorVariant>("n1");
  u->Evade();
  EXPECT_EQ(u->awareness, 2);
  EXPECT_EQ(u->CurrentTaskKind(), game::DangerTaskKind());
  ASSERT_NE(u->CurrentTaskInstance(), nullptr);
  auto v = Place<game::ActorVariant>("n1");
  // A lock of 0 makes the unit refuse new tasks. Evade raises the awareness to 2 only when its
  // task was accepted, so here it stays 0.
  v->stateLock = 0;
  v->Evade();
  EXPECT_EQ(v->awareness, 0);
  EXPECT_EQ(v->CurrentTaskInstance(), nullptr);
  // A sighting reported here that is not here: it evades.
  auto w = Place<game::ActorVariant>("n1");
  *w->goalPoint = w->Position();
  // The goal is the unit's own position, so it has already arrived and found nobody.
  w->Attack(0.016f);
  EXPECT_EQ(w->awareness, 2);
  // Speeds and run animations follow patrolling.
  w->patrolling = 1;
  EXPECT_EQ(w->GetMoveSpeed(), game::ActorVariant::kPatrolSpeed);
  EXPECT_EQ(w->GetRunAnimation(), 1);
  w->patrolling = 0;
  EXPECT_EQ(w->GetMoveSpeed(), 15.0f);
  EXPECT_EQ(w->GetRunAnimation(), 2);
}

TEST_F(RouteUnitsTest, TheBurstUnitFiresItsBurstAndReloads) {
  auto u = Place<game::ActorVariantB>("n1");
  u->timerA = 0;
  u->timerB = 0;
  u->shotsLeft = 3;
  // With 75 ms between shots, a 100 ms frame covers those at 0 and 75. The third is due at 150 and
  // falls in the next frame, which empties the burst, reloads it and returns 1.
  EXPECT_EQ(u->FireCycle(100), 0) << "shots at 0 and 75 ms";
  EXPECT_EQ(world_.shots.size(), 2u);
  EXPECT_EQ(u->aiState, game::kAiTask);
  EXPECT_EQ(u->FireCycle(100), 1);
  EXPECT_EQ(world_.shots.size(), 3u);
  EXPECT_EQ(u->shotsLeft, 3) << "reloaded";
  EXPECT_EQ(world_.shots[0].speed, 200.0f);
  const Vec3 far(0, 200, 0);
  float budget = 100.0f;
  // FireCycle left the state at kAiTask. It is set back so that a change made by CanAttack would
  // show; the range-mode unit does switch to kAiAttacking there.
  u->aiState = game::kAiFree;
  EXPECT_EQ(u->CanAttack(far, &budget), 1);
  EXPECT_EQ(u->aiState, game::kAiFree) << "no state change";
  // The limit is inclusive: 120 still counts as close, 120.5 does not.
  u->targetDistance = 120.0f;
  EXPECT_EQ(u->IsTargetClose(), 1);
  u->targetDistance = 120.5f;
  EXPECT_EQ(u->IsTargetClose(), 0);
}

TEST_F(RouteUnitsTest, TheCloseBurstAndTheLongShot) {
  world_.randoms = {0};
  auto u = Place<game::RangeModeCreature>("n1");
  ASSERT_EQ(u->rangeMode, 1);
  *u->goalPoint = Vec3(0, 40, 0);
  float budget = 100.0f;
  ASSERT_EQ(u->CanAttack(Vec3(0, 40, 0), &budget), 1);
  EXPECT_EQ(u->aiState, game::kAiAttacking);
  EXPECT_EQ(u->shotsLeft, 3) << "three shots from the second burst on";
  // CanAttack leaves a direction of length one. The projection further down relies on that to come
  // out as a distance.
  EXPECT_NEAR(std::sqrt(u->leafPoint.x * u->leafPoint.x + u->leafPoint.y * u->leafPoint.y +
                        u->leafPoint.z * u->leafPoint.z),
              1.0f, 1e-4f);
  u->timerA = 0;
  u->timerB = 0;
  // At 30 ms between shots the third is due at 60, so the second 40 ms frame fires it and ends the
  // burst.
  EXPECT_EQ(u->FireCycle(40), 0) << "shots at 0 and 30 ms";
  ASSERT_EQ(gShots.size(), 2u);
  // Two shots but one sound: it is played per frame of firing, or less often, not per shot.
  EXPECT_EQ(world_.Count("sound 70"), 1);
  for (const game::LeafShot& s : gShots) {
    EXPECT_EQ(s.damage, 50.0f);
    EXPECT_EQ(s.speed, 25.0f);
    EXPECT_EQ(s.lifetime, 5.0f);
    EXPECT_EQ(s.flags, 8);
  }
  // The first shot was 40 ms late: it starts one second of lead x 0.04 ahead.
  const float ahead = (gShots[0].start.x - u->launchPoint.x) * u->leafPoint.x +
                      (gShots[0].start.y - u->launchPoint.y) * u->leafPoint.y +
                      (gShots[0].start.z - u->launchPoint.z) * u->leafPoint.z;
  // The offset from the launch point, projected on the firing direction, is how far ahead the shot
  // starts.
  EXPECT_NEAR(ahead, 0.040f * game::RangeModeCreature::kCloseShotLead, 1e-3f);
  EXPECT_EQ(u->FireCycle(40), 1);
  EXPECT_EQ(world_.Count("sound 70"), 1) << "no sound once finished";
  // The end of the attack rolls again: 7 gives the long mode.
  world_.randoms = {7};
  EXPECT_EQ(u->EndAttack(), 1);
  EXPECT_EQ(u->rangeMode, 2);
  EXPECT_EQ(u->timeSinceAttack, 0.0f);
  gShots.clear();
  // A deliberately wrong speed, so that the 150 below must have been set by the long mode itself.
  u->shotSpeed = 10.0f;
  EXPECT_EQ(u->FireCycle(16), 1);
  ASSERT_EQ(gShots.size(), 1u);
  EXPECT_EQ(gShots[0].speed, 150.0f);
  EXPECT_EQ(gShots[0].damage, 0.0f);
  EXPECT_EQ(gShots[0].flags, 4);
  EXPECT_EQ(world_.Count("sound 187"), 1);
}

TEST_F(RouteUnitsTest, OnlyAStimulusAboveTheThresholdGuards) {
  auto u = Place<game::RangeModeCreature>("n1");
  u->aiState = game::kAiTask;
  u->React(u->stimulusThreshold);
  EXPECT_EQ(u->aiState, game::kAiTask) << "exactly the threshold does not guard";
  u->React(0.011f);
  EXPECT_EQ(u->aiState, game::kAiGuarding);
  EXPECT_EQ(u->subState, game::kAiFree);
  EXPECT_EQ(u->savedAiState, game::kAiTask);
  // Guarding already: the state to return to stays.
  u->React(1.0f);
  // Were the saved state overwritten with kAiGuarding, the unit would return to guarding when its
  // guard ends.
  EXPECT_EQ(u->savedAiState, game::kAiTask);
  u->aiState = game::kAiAttacking;
  u->React(1.0f);
  // The same holds for a stimulus during an attack: kAiAttacking is not stored as the state to
  // return to.
  EXPECT_EQ(u->savedAiState, game::kAiTask);
}

TEST_F(RouteUnitsTest, AGuardHitWithoutAnAnimationGivesTheLockBack) {
  auto u = Place<game::RangeModeCreature>("n1");
  u->aiState = game::kAiTask;
  u->React(1.0f);
  ASSERT_EQ(u->aiState, game::kAiGuarding);
  world::DamageInfo hit;
  hit.damage = 10.0f;
  hit.direction = Vec3(0, -1, 0);
  ASSERT_EQ(u->HandleMessage(game::kMessageDamage, nullptr, &hit), 0);
  ASSERT_EQ(u->aiState, game::kAiGuardHit);
  ASSERT_EQ(u->stateLock, 0);
  // This update has to undo what the hit did. With the lock left at 0 the unit would go on
  // refusing tasks, as in the evading test; the state goes back to the one React saved.
  u->Update(16, 0.016f);
  EXPECT_EQ(u->stateLock, 1) << "no sprite set can end the animation";
  EXPECT_EQ(u->aiState, game::kAiTask);
  EXPECT_EQ(u->hitPoints, 500.0f) << "a guarded hit does no damage";
}

}  // namespace
