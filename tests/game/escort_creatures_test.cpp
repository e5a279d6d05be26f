// Counted creatures and the escort: the live count kept by construction and
// destruction (and not by what a saved game holds); the escort asleep while
// counted creatures live and awake once none is left; its legs with the
// reinforcements at points 3, 35 and 72 (none on a short path), the checked
// patrol index, the arrival once per run; the health readout and the death
// that kills every player; rousing the counted creatures to hunt it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/class_ids.h"
#include "game/escort_creatures.h"
#include "game/game_variable.h"
#include "unit_territory.h"
#include "world/damage_info.h"

namespace {

using core::PackedName;
using core::Vec3;

// A zone part that counts the messages it gets.
class Gate : public core::PersistentObject {
 public:
  // Keeps only the message number, in order of arrival. Sender and data are ignored, so tests can
  // check how often and with what a part was opened.
  int32_t HandleMessage(int32_t message, core::PersistentObject*, void*) override {
    messages.push_back(message);
    return 0;
  }
  std::vector<int32_t> messages;
};

// Keyed "zone/part". The pointers are to members of the running fixture and own nothing, so SetUp
// has to clear the map before filling it again.
std::map<std::string, Gate*> gParts;
std::vector<std::string> gTexts;
std::vector<std::string> gCommands;
std::vector<std::string> gSpawned;
int gKills = 0;

class EscortTest : public unittest::TerritoryTest {
 protected:
  void SetUp() override {
    TerritoryTest::SetUp();
    gParts.clear();
    gTexts.clear();
    gCommands.clear();
    gSpawned.clear();
    gKills = 0;
    gParts[std::string(game::kEscortWakeZone) + "/" + game::kEscortWakePart] = &wake_;
    gParts[std::string(game::kEscortArrivalZone) + "/" + game::kEscortArrivalPart] = &arrival_;
    game::EscortServices e;
    // An absent key gives null, so a test makes a part unavailable by erasing it from gParts.
    e.findPart = [](const char* zone, const char* part) -> core::PersistentObject* {
      auto it = gParts.find(std::string(zone) + "/" + part);
      return it == gParts.end() ? nullptr : it->second;
    };
    e.textToAll = [](const char* text) { gTexts.push_back(text); };
    e.killPlayers = [] { ++gKills; };
    e.runCommand = [](const char* text) { gCommands.push_back(text); };
    game::SetEscortServices(e);
    game::MatchServices s;
    s.localIndex = [] { return 0; };
    // Only notes the path and reports success. No unit is made, so reinforcements cannot change
    // the live count.
    s.spawnTemplate = [](game::MatchController&, const char* path, const PackedName&, int32_t) {
      gSpawned.push_back(path);
      return true;
    };
    game::SetMatchServices(s);
    // The arrival state, the readout and the last searcher belong to the program, not to an
    // escort. Without these resets one test would decide the next, and the searcher could point to
    // a destroyed creature.
    game::ResetEscortRunState();
    game::SetHealthReadout(0, 0);
    game::SetLastHuntSearcher(nullptr);
  }
  void TearDown() override {
    game::ResetEscortServices();
    game::ResetEscortRunState();
    game::SetHealthReadout(0, 0);
    TerritoryTest::TearDown();
  }
  std::unique_ptr<game::ZoneSpawnerCreature> Escort(int points) {
    // Each path gets its own name, so a test can have two escorts on paths of different length
    // without one replacing the other.
    const std::string name = "convoy" + std::to_string(++paths_);
    unittest::MakeLinePath(name.c_str(), points, 5.0f, 5.0f);
    auto e = std::make_unique<game::ZoneSpawnerCreature>();
    world::OwnedRef route = Route("n1");
    game::ActorPlacement p;
    p.ownerAddress = static_cast<int16_t>(kOwner);
    p.routeNode = route.get();
    e->PlaceAt(p);
    EXPECT_EQ(e->LoadResource(name.c_str()), 1);
    e->patrolIndex = 0;
    return e;
  }
  static int32_t Value(const char* name) { return game::ReadGameVariable(name); }

  Gate wake_;
  Gate arrival_;
  int paths_ = 0;
};

TEST_F(EscortTest, TheLiveCountIsTheCreaturesThatExist) {
  // The checks are relative to this value, so they hold even if counted creatures already exist.
  const int32_t start = game::LiveCount();
  {
    game::VariableCreature a;
    game::VariableCreatureB b;
    EXPECT_EQ(game::LiveCount(), start + 2);
    EXPECT_EQ(Value(game::kLiveCountVariable), start + 2);
    // A saved game that brought back another value does not stand.
    game::SetGameVariable(game::kLiveCountVariable, 9);
    // LiveCount comes before the variable is read: the call puts the true count back over the 9,
    // and the next line sees the corrected variable.
    EXPECT_EQ(game::LiveCount(), start + 2);
    EXPECT_EQ(Value(game::kLiveCountVariable), start + 2);
    // Nor does a new game that deleted every variable.
    game::DeleteAllGameVariables();
    EXPECT_EQ(game::LiveCount(), start + 2);
  }
  EXPECT_EQ(game::LiveCount(), start);
  EXPECT_EQ(Value(game::kLiveCountVariable), start);
}

TEST_F(EscortTest, TwoCountedCreaturesKeepItAsleepDestroyingBothWakesIt) {
  auto e = Escort(5);
  // Both variables start away from 0, so the zeros found after waking show that waking cleared
  // them.
  game::SetGameVariable(game::kEscortClearedVariable, 4);
  game::SetGameVariable(game::kEscortArrivalVariable, 1);
  auto a = std::make_unique<game::VariableCreature>();
  auto b = std::make_unique<game::VariableCreatureB>();
  EXPECT_FALSE(e->IsActive());
  a.reset();
  // IsActive is more than a query: each call looks at the live count and performs the waking
  // itself once the count allows it. One creature is still alive here, so no message is sent.
  EXPECT_FALSE(e->IsActive());
  EXPECT_TRUE(wake_.messages.empty());
  b.reset();
  EXPECT_TRUE(e->IsActive());
  EXPECT_EQ(wake_.messages, std::vector<int32_t>{3});
  EXPECT_EQ(e->active, 1);
  EXPECT_EQ(Value(game::kEscortAwakeVariable), 1);
  EXPECT_EQ(Value(game::kEscortArrivalVariable), 0);
  EXPECT_EQ(Value(game::kEscortClearedVariable), 0);
  EXPECT_EQ(gTexts, std::vector<std::string>{game::kEscortAwakeText});
  // Already awake: the answer stays true, but the part gets no second message.
  EXPECT_TRUE(e->IsActive());
  EXPECT_EQ(wake_.messages.size(), 1u) << "woken once";
}

TEST_F(EscortTest, AMissingPartIsTriedAgainAndTheAwakeVariableWakesItEarly) {
  auto e = Escort(5);
  gParts.clear();
  game::SetGameVariable(game::kEscortClearedVariable, 2);
  EXPECT_FALSE(e->IsActive());
  // The variable is cleared although the waking failed for want of the part, so a failed try is
  // not free of effects.
  EXPECT_EQ(Value(game::kEscortClearedVariable), 0) << "changed before the look-up";
  gParts[std::string(game::kEscortWakeZone) + "/" + game::kEscortWakePart] = &wake_;
  EXPECT_TRUE(e->IsActive());
  auto early = Escort(5);
  // A living counted creature would normally keep the escort asleep. The awake variable overrules
  // that.
  game::VariableCreature alive;
  game::SetGameVariable(game::kEscortAwakeVariable, 1);
  EXPECT_TRUE(early->IsActive());
  // Without a patrol path it never wakes.
  game::ZoneSpawnerCreature pathless;
  EXPECT_FALSE(pathless.IsActive());
}

TEST_F(EscortTest, ReinforcementsComeAtPointsThreeThirtyFiveAndSeventyTwo) {
  auto e = Escort(80);
  ASSERT_TRUE(e->IsActive());
  game::SetGameVariable(game::kEscortGoVariable, 1);
  std::vector<int32_t> legs;
  // Each successful leg moves the index on by one, so 80 points give 80 legs. The call after that
  // finds the end, opens the arrival part and returns false. The cap of 100 only stops a loop that
  // would not end.
  for (int i = 0; i < 100 && e->NextLeg(); ++i) legs.push_back(e->patrolIndex);
  EXPECT_EQ(legs.size(), 80u);
  EXPECT_EQ(gSpawned, (std::vector<std::string>{"reinf1", "reinf2", "reinf3"}));
  EXPECT_EQ(arrival_.messages, std::vector<int32_t>{3}) << "opened at the end";
  EXPECT_EQ(Value(game::kEscortArrivalVariable), 1);
  EXPECT_EQ(game::EscortArrived(), 1);
  // Program-wide: a second escort at its end opens nothing, until a new game.
  auto second = Escort(2);
  // Set by hand to skip the waking. Index 2 on a path of two points is already the end, so the
  // first NextLeg is an arrival.
  second->active = 1;
  second->patrolIndex = 2;
  EXPECT_FALSE(second->NextLeg());
  EXPECT_EQ(arrival_.messages.size(), 1u);
  // The new run forgets the first arrival, so the same escort at the same index now opens the
  // part.
  game::ResetEscortRunState();
  EXPECT_FALSE(second->NextLeg());
  EXPECT_EQ(arrival_.messages.size(), 2u);
}

TEST_F(EscortTest, UnderFourPointsNoReinforcementAndTheIndexIsChecked) {
  auto e = Escort(3);
  ASSERT_TRUE(e->IsActive());
  game::SetGameVariable(game::kEscortGoVariable, 1);
  while (e->NextLeg()) {
  }
  EXPECT_TRUE(gSpawned.empty());
  // A patrol index past the path's end (a saved unit on a shorter path)
  // counts as the end; one below 0 starts over.
  game::ResetEscortRunState();
  e->patrolIndex = 999;
  EXPECT_FALSE(e->NextLeg());
  // 999 is cut to the number of points, 3, and the corrected value is stored, not just used for
  // the comparison.
  EXPECT_EQ(e->patrolIndex, 3);
  e->patrolIndex = -4;
  EXPECT_TRUE(e->NextLeg());
  // -4 is first raised to 0, and the leg then moves it on to 1.
  EXPECT_EQ(e->patrolIndex, 1);
  // Go variable 0: no leg.
  game::SetGameVariable(game::kEscortGoVariable, 0);
  EXPECT_FALSE(e->NextLeg());
  // No controller for its owner: the leg still starts, without reinforcement.
  auto lost = Escort(10);
  // No controller has this address. Ten points are enough for reinforcements and index 3 is the
  // first point that brings them, so only the missing controller can explain that none come.
  lost->ownerAddress = 0x0333;
  lost->active = 1;
  lost->patrolIndex = 3;
  game::SetGameVariable(game::kEscortGoVariable, 1);
  EXPECT_TRUE(lost->NextLeg());
  EXPECT_TRUE(gSpawned.empty());
}

TEST_F(EscortTest, TheReadoutShowsWholeHitPointsAndHalfAPointKillsEveryPlayer) {
  auto e = Escort(5);
  world::DamageInfo hit;
  hit.direction = Vec3(1, 0, 0);
  hit.damage = 99.3f;
  e->HandleMessage(game::kMessageDamage, nullptr, &hit);
  // The hit still costs hit points while the readout is off; only the display is left alone.
  EXPECT_EQ(game::IsHealthReadoutEnabled(), 0);
  EXPECT_EQ(game::GetHealthReadout(), 0) << "off: nothing shown";
  game::EnableHealthReadout();
  hit.damage = 0.4f;
  e->HandleMessage(game::kMessageDamage, nullptr, &hit);
  // Both hits count, 99.7 together. A start of 1500 leaves 1400.3, and the fraction is dropped.
  EXPECT_EQ(game::GetHealthReadout(), 1400);
  e->hitPoints = 100.0f;
  hit.damage = 99.5f;
  e->HandleMessage(game::kMessageDamage, nullptr, &hit);
  EXPECT_NEAR(e->hitPoints, 0.5f, 1e-3f);
  // 0.5 is cut to 0, and the shown value decides: at 0 the readout switches itself off and the
  // players are killed, while the escort's own hit points are still above 0.
  EXPECT_EQ(game::GetHealthReadout(), 0);
  EXPECT_EQ(game::IsHealthReadoutEnabled(), 0);
  EXPECT_EQ(gKills, 1);
  EXPECT_FALSE(e->HasDied()) << "half a point still lives";
}

TEST_F(EscortTest, ItsDeathFailsTheMission) {
  auto e = Escort(5);
  game::SetGameVariable(game::kEscortGoVariable, 1);
  world::DamageInfo hit;
  hit.direction = Vec3(1, 0, 0);
  hit.damage = 2000.0f;
  // Drops whatever the set-up noted. Only the last two events are compared, since the hit itself
  // may add others before them.
  world_.events.clear();
  e->HandleMessage(game::kMessageDamage, nullptr, &hit);
  e->AttachToList(nullptr);
  ASSERT_TRUE(e->HasDied()) << "a killing hit ends it";
  ASSERT_GE(world_.events.size(), 2u);
  EXPECT_EQ(world_.events[world_.events.size() - 2], "sound 25");
  EXPECT_EQ(world_.events.back(), "debris 16 8");
  EXPECT_EQ(gTexts, std::vector<std::string>{game::kEscortLostText});
  // The readout is off in this test, so this kill comes from the death and not from a displayed 0.
  EXPECT_EQ(gKills, 1);
  EXPECT_EQ(Value(game::kEscortGoVariable), 0);
  EXPECT_EQ(gCommands, std::vector<std::string>{game::kEscortDeathCommand});
  // A second call must do nothing, or the players would be killed again.
  e->Die(0);
  EXPECT_EQ(gKills, 1) << "it dies once";
}

TEST_F(EscortTest, OnlyRouteTasksAreTaken) {
  auto e = Escort(5);
  auto* order = new game::RouteOrder(1, 1);
  EXPECT_EQ(e->SetTask(game::RouteFollowKind(), order, 1), 1);
  EXPECT_EQ(e->CurrentTaskInstance(), order);
  // Also returns 1, so the caller cannot tell from the result that the task was not taken. Only
  // the unchanged current task shows it.
  EXPECT_EQ(e->SetTask(game::DangerTaskKind(), new game::DirectionTaskInstance(Vec3(), Vec3(1, 0, 0)), 1), 1);
  EXPECT_EQ(e->CurrentTaskInstance(), order) << "the other kind is ignored";
  EXPECT_EQ(e->CurrentTaskKind(), game::RouteFollowKind());
  e->FinishTask();
  EXPECT_EQ(e->aiState, game::kAiTask);
  EXPECT_EQ(e->CheckAttackRange(), 0);
  // Asleep, a task leaves it free.
  float dt = 0.016f;
  e->RunTask(16, &dt);
  EXPECT_EQ(e->aiState, game::kAiFree);
}

TEST_F(EscortTest, TheAwakeEscortRousesCountedCreaturesButTheLastSearcher) {
  auto e = Escort(5);
  // Three counted creatures are alive in this test and would keep the escort asleep, so it is
  // woken through the variable.
  game::SetGameVariable(game::kEscortAwakeVariable, 1);
  auto near = gametest::MakeActor<game::VariableCreature>(Vec3(100, 0, 0));
  // Nearer than the one that is roused, so distance cannot be why it is passed over: it is skipped
  // as the last searcher.
  auto searcher = gametest::MakeActor<game::VariableCreature>(Vec3(50, 0, 0));
  auto far = gametest::MakeActor<game::VariableCreature>(Vec3(600, 0, 0));
  world_.actors = {near.get(), searcher.get(), far.get(), e.get()};
  game::SetLastHuntSearcher(searcher.get());
  // Long enough for a pass to be due. The pass sets the timer back to 0.
  e->thinkTimer = 2.0f;
  e->Think(0.016f);
  EXPECT_EQ(near->hunting, 1);
  EXPECT_EQ(searcher->hunting, 0);
  EXPECT_EQ(far->hunting, 0);
  EXPECT_EQ(e->thinkTimer, 0.0f);
  // A hunting creature locks onto the escort, its quarry, and no player.
  EXPECT_EQ(near->IsTargetClass(e.get()), 1);
  near->thinkTimer = 1.0f;
  near->Think(0.016f);
  EXPECT_EQ(near->LockedTarget(), e.get());
  EXPECT_EQ(near->hasTarget, 1);
  EXPECT_NEAR(near->targetDistance, 100.0f, 1e-3f);
  // A successful lock makes this creature the last searcher, which is the role that kept the other
  // one from being roused above.
  EXPECT_EQ(game::LastHuntSearcher(), near.get());
  // Out of reach: nothing, and the think timer stays for the next frame.
  far->hunting = 1;
  far->thinkTimer = 1.0f;
  far->Think(0.016f);
  EXPECT_EQ(far->LockedTarget(), nullptr);
  EXPECT_EQ(far->thinkTimer, 1.0f);
  // The list holds raw pointers to this test's locals, while the fake world lives on in the
  // fixture, so it is emptied before they are destroyed.
  world_.actors.clear();
}

TEST_F(EscortTest, TheSecondCountedKindFiresPlainBursts) {
  auto b = gametest::MakeActor<game::VariableCreatureB>(Vec3(0, 0, 0));
  b->timerA = 0;
  b->timerB = 0;
  b->shotsLeft = 3;
  // With both timers at 0, one step of 250 covers the whole burst: all three shots leave in this
  // call, it reports the end, and the counter is back at 3.
  EXPECT_EQ(b->FireCycle(250), 1);
  EXPECT_EQ(world_.shots.size(), 3u) << "three plain shots, no volley";
  EXPECT_EQ(b->shotsLeft, 3);
  EXPECT_EQ(b->aiState, game::kAiTask);
}

}  // namespace
