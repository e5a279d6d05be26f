// The launcher creatures and the runner in the sample world's yard, on the
// real collision world, zone trees and sprite sets: each sees a scripted
// player in the player table and fights it (guns and launchers, volleys and
// cluster lobs, lobs on the way along a route), takes the player's shots and
// dies; the runner flees along a route to its farthest patrol point and
// throws up its zone's item. Their looks and drop templates load from the
// sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/passage_samples.h"
#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "game/actor_world.h"
#include "game/leaf_creatures.h"
#include "game/notice_table.h"
#include "game/prop.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/player_slot.h"
#include "player/creature_ordnance.h"
#include "player/explosive.h"
#include "player/homing_projectile.h"
#include "player/projectile.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/path.h"
#include "world/world_test_util.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "sample_world_files.h"

namespace {

using core::Vec3;
using gametest::ReadHostFile;



// The hooks set in SetUp are lambdas without captures, so what they record has to live at
// namespace scope. The three lists outlast a single test, which is why SetUp empties them each
// time.
std::vector<game::LeafLob> gLobs;
std::vector<game::LeafShot> gShots;
std::vector<std::string> gDrops;
// The launch functions in place before the recorders go in. The recorders call them after noting
// the request, so a lob or shot still produces its real object in the zone.
int (*gRealLob)(game::Actor*, const game::LeafLob&) = nullptr;
int (*gRealLaunch)(game::Actor*, const game::LeafShot&) = nullptr;

// Adds up the zone's active, member and arrival lists, skipping a list that is null, so an object
// counts whichever of the three holds it. The match is on the exact class: an object of a derived
// class is not counted. Callers compare a count taken before with one taken after.
int CountInZone(world::Zone* zone, int32_t classId) {
  int n = 0;
  for (core::ObjectList* list : {zone->GetActiveList(), zone->GetMemberList(), zone->GetArrivalList()}) {
    if (!list) continue;
    for (core::NamedNode* o = list->FirstMember(); o; o = list->MemberAfter(o)) {
      n += core::ClassRegistry::IsExactly(o, classId) ? 1 : 0;
    }
  }
  return n;
}

// The yard's creatures are three high; the aimer's reach is cut so that a
// player across the yard is out of range.
template <typename T>
class InYard : public T {
 public:
  float GetBodyHeight() override { return 3.0f; }
  float GetBodyWidth() override { return 2.0f; }
};
class YardAimer : public InYard<game::AimingCreature> {
 public:
  // In the walking test the aimer starts at (3, 3) and the player stands at (17, 7), which is 14
  // by 4 or about 14.6 away, far beyond a reach of 4.
  float GetAttackRange() override { return 4.0f; }
};

class LauncherSampleTest : public gametest::SampleWorldTest {
 protected:
  void SetUp() override {
    SampleWorldTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from the base function, so this one has to
    // check for it and stop by itself.
    if (HasFatalFailure()) return;
    game::ResetLeafWorld();
    player::InstallCreatureOrdnance();
    // The real functions must be read after the ordnance is installed and before SetLeafWorld.
    // Read later they would be the recorders themselves, and each recorder would call itself
    // without end.
    gRealLob = game::GetLeafWorld().lob;
    gRealLaunch = game::GetLeafWorld().launch;
    game::LeafWorld w = game::GetLeafWorld();
    w.lob = [](game::Actor* owner, const game::LeafLob& lob) {
      gLobs.push_back(lob);
      return gRealLob ? gRealLob(owner, lob) : 0;
    };
    w.launch = [](game::Actor* owner, const game::LeafShot& shot) {
      gShots.push_back(shot);
      return gRealLaunch ? gRealLaunch(owner, shot) : 0;
    };
    // Unlike the other two this hook does not pass the call on: a drop leaves its name in gDrops
    // and makes no prop.
    w.dropProp = [](const char* name, const Vec3&, float, world::Zone*) { gDrops.push_back(name); };
    game::SetLeafWorld(w);
    gLobs.clear();
    gShots.clear();
    gDrops.clear();
  }
  void TearDown() override {
    game::ResetLeafWorld();
    game::SetActorShotLauncher(nullptr);
    SampleWorldTest::TearDown();
  }
  // The scripted player stands at the point in the yard.
  void PlayerAt(world::Zone* yard, const Vec3& at) {
    // Slot 0 is added only when it is missing, so a second call in the same test moves the same
    // player.
    if (!net::GetPlayerSlot(0)) {
      ASSERT_EQ(net::AddPlayerSlot(0), 0);
    }
    net::PlayerSlot* slot = net::GetPlayerSlot(0);
    // Zone name, position and node all come from the same zone and point, so the slot's three
    // notions of where the player is agree.
    slot->zoneName = yard->GetNameId();
    slot->position = at;
    world::OwnedRef node(yard->FindNodeAt(at));
    slot->SetCurrentNode(node.get());
  }
  // One frame of 16 ms, given both in milliseconds and in seconds; the two must stay in step. The
  // animation players advance first, so the creature's update sees this frame's animation state.
  // Loop limits follow from it: 600 frames are 9.6 s.
  static void Frame(game::Actor& a) {
    render::UpdateAnimPlayers(16, 0.016f);
    a.Update(16, 0.016f);
  }
  // The player's shots until it is dead; false when it did not die.
  static bool ShootDead(game::Actor& a, float damage) {
    // At most 200 hits with up to three frames after each, so a creature that takes no damage ends
    // the loop instead of hanging the test. The frames in between let a death that needs updates
    // run its course.
    for (int shot = 0; shot < 200 && !a.HasDied(); ++shot) {
      world::DamageInfo hit;
      hit.damage = damage;
      hit.direction = Vec3(-1.0f, 0.0f, 0.0f);
      a.HandleMessage(game::kMessageDamage, nullptr, &hit);
      for (int f = 0; f < 3 && !a.HasDied(); ++f) Frame(a);
    }
    return a.HasDied();
  }
  // The creatures are local variables of the tests, so they have to leave their list and zone
  // before they go out of scope. The qualified SetZone call runs PlacedObject's own version and
  // not an override.
  static void Leave(game::Actor& a) {
    a.AttachToList(nullptr);
    a.world::PlacedObject::SetZone(nullptr);
  }
};

TEST_F(LauncherSampleTest, TheLooksAndDropTemplatesLoad) {
  struct Case {
    const char* look;
    int sequences;
  };
  const Case cases[] = {{"turret", 5}, {"launcher", 5}, {"launchb", 5}, {"mortar", 5}, {"runner", 3},
                        {"runner2", 3}, {"hpbolt", 1}, {"missile", 1}, {"mslhit", 1}, {"msltrail", 1},
                        {"lobshell", 1}, {"lobblast", 1}, {"fragbrst", 1}, {"burst", 1}, {"scrap", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    render::SpriteSet* set = render::FindOrLoadSpriteSet(c.look, 0);
    ASSERT_NE(set, nullptr);
    // The sequence and frame counts are read only after this wait.
    set->WaitUntilLoaded();
    EXPECT_EQ(set->GetSequenceCount(), c.sequences);
    for (int s = 0; s < c.sequences; ++s) EXPECT_GE(set->GetFrameCount(s), 1) << s;
  }
  // A runner's death asks for one of these templates by name, so each entry of the table must
  // resolve.
  for (const game::ZoneDrop& d : game::kFleeingDrops) {
    game::PropNameEntry* entry = game::FindPropTemplate(d.propTemplate);
    ASSERT_NE(entry, nullptr) << d.propTemplate;
    EXPECT_EQ(entry->Template()->touchFlag, 1);
  }
}

TEST_F(LauncherSampleTest, AHardpointCreatureFiresItsGunsAtThePlayerAndIsShotDead) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  InYard<game::HardpointCreature> h;
  Put(h, yard, sample::WorldAt(Vec3(4.0f, 5.0f, 0.0f)), "turret");
  PlayerAt(yard, sample::WorldAt(Vec3(15.0f, 5.0f, 1.5f)));
  // The baseline for the projectile count below, so projectiles already in the yard do not matter.
  const int before = CountInZone(yard, player::kProjectileClassId);
  for (int frame = 0; frame < 600 && gShots.size() < 4; ++frame) Frame(h);
  EXPECT_EQ(h.awareness, 1);
  ASSERT_GE(gShots.size(), 4u) << "two gun steps";
  EXPECT_EQ(gShots[0].damage, 15.0f);
  EXPECT_FALSE(gShots[0].seeking);
  EXPECT_NE(gShots[0].start.y, gShots[1].start.y) << "left gun, then right gun";
  EXPECT_EQ(world_.Count("sound 203"), static_cast<int>(gShots.size()));
  // This holds only while each projectile fired is still in one of the yard's lists, so it is
  // checked right after the loop and before the shooting starts.
  EXPECT_EQ(CountInZone(yard, player::kProjectileClassId) - before, static_cast<int>(gShots.size()))
      << "plain projectiles in the yard";
  EXPECT_TRUE(world_.shots.empty()) << "none went out as an actor's shot";
  EXPECT_EQ(world_.Count("sound 17"), 0) << "the player is near: no launchers";
  ASSERT_TRUE(ShootDead(h, 150.0f));
  EXPECT_EQ(world_.Count("debris 11 7"), 1);
  Leave(h);
}

TEST_F(LauncherSampleTest, ATwoLauncherCreatureVolleysOrLobsAndItsAnimationGivesTheLockBack) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  // SetUp runs once for the whole test, so the second round has to clear the records of the first.
  // The missile count is also taken anew, as missiles of the first round may still be in the yard.
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    world_.events.clear();
    world_.shots.clear();
    gLobs.clear();
    gShots.clear();
    const int missilesBefore = CountInZone(yard, player::kHomingProjectileClassId);
    InYard<game::TwoLauncherCreature> t;
    t.turnRate = 20.0f;
    Put(t, yard, sample::WorldAt(Vec3(4.0f, 5.0f, 0.0f)), "launcher");
    PlayerAt(yard, sample::WorldAt(Vec3(15.0f, 5.0f, 1.5f)));
    t.attackMode = mode;
    bool sawLock = false;
    int frame = 0;
    // The counter is declared outside the loop so that the assertion can tell an attack from a
    // loop that ran out after 1200 frames, or 19.2 s.
    for (; frame < 1200 && gShots.empty() && gLobs.empty(); ++frame) Frame(t);
    ASSERT_LT(frame, 1200) << "it attacked";
    // The rest of that attack: the reversed raise ends and gives the lock back.
    for (int f = 0; f < 300 && !(sawLock && t.stateLock == 1); ++f) {
      Frame(t);
      if (t.stateLock == 0) sawLock = true;
    }
    EXPECT_TRUE(sawLock) << "the lock is held while the raise plays backwards";
    EXPECT_EQ(t.stateLock, 1);
    if (mode == 1) {
      EXPECT_EQ(gShots.size(), 2u) << "one volley";
      EXPECT_EQ(world_.Count("sound 18"), 2);
      EXPECT_EQ(CountInZone(yard, player::kHomingProjectileClassId) - missilesBefore, 2)
          << "two homing missiles in the yard";
      EXPECT_TRUE(world_.shots.empty()) << "none went out as an actor's shot";
    } else {
      ASSERT_EQ(gLobs.size(), 1u) << "one cluster charge";
      EXPECT_EQ(gLobs[0].kind, 4);
      EXPECT_EQ(world_.Count("sound 126"), 1);
    }
    // Shot while its raise plays it takes whole hits; it dies by its die task.
    ASSERT_TRUE(ShootDead(t, 400.0f));
    EXPECT_EQ(world_.Count("debris 7 7"), 1);
    Leave(t);
  }
}

TEST_F(LauncherSampleTest, AnAimingCreatureWalksTowardThePlayerLobbingOnTheWay) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  YardAimer a;
  Put(a, yard, sample::WorldAt(Vec3(3.0f, 3.0f, 0.0f)), "mortar");
  PlayerAt(yard, sample::WorldAt(Vec3(17.0f, 7.0f, 1.5f)));
  a.timeSinceAttack = 10.0f;
  bool walkedWithSecond = false;
  const Vec3 start = a.Position();
  for (int frame = 0; frame < 1500; ++frame) {
    Frame(a);
    // The walk counts once a secondary attack with a task has been seen; the loop then goes on
    // until that secondary is gone, or for 1500 frames at most.
    if (a.secondary && a.SecondaryTask()) walkedWithSecond = true;
    if (walkedWithSecond && !a.secondary) break;
  }
  EXPECT_TRUE(walkedWithSecond) << "out of reach it took a route with a second attack";
  EXPECT_FALSE(gLobs.empty()) << "and lobbed on the way";
  // Only the distance over the ground counts; a change in height is left out.
  const float moved = std::hypot(a.Position().x - start.x, a.Position().y - start.y);
  EXPECT_GT(moved, 2.0f);
  for (const game::LeafLob& lob : gLobs) {
    EXPECT_EQ(lob.kind, 0);
    EXPECT_EQ(lob.damage, 300.0f);
  }
  ASSERT_TRUE(ShootDead(a, 400.0f));
  EXPECT_EQ(world_.Count("debris 16 7"), 1);
  Leave(a);
}

TEST_F(LauncherSampleTest, ARunnerFleesToItsFarthestPatrolPointAndDropsTheYardsItem) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  InYard<game::FleeingCreature> f;
  Put(f, yard, sample::WorldAt(Vec3(4.0f, 5.0f, 0.0f)), "runner");
  // The patrol path has to be there before the first frame, and it needs two points or more for
  // the flight to have a choice.
  ASSERT_EQ(f.LoadResource(sample::kGuardRunnerPath), 1);
  const world::Path* path = f.PatrolPath();
  ASSERT_GE(path->PointCount(), 2);
  const Vec3 playerAt = sample::WorldAt(Vec3(5.0f, 5.0f, 1.5f));
  PlayerAt(yard, playerAt);
  f.thinkTimer = 1.0f;
  int frame = 0;
  for (; frame < 600 && !f.fleeing; ++frame) Frame(f);
  ASSERT_EQ(f.fleeing, 1) << "it saw the player and ran";
  EXPECT_EQ(f.moveSpeed, 20.0f);
  EXPECT_EQ(f.GetRunAnimation(), 2);
  // Read only after the assertion that it flees.
  const int32_t far = game::FleeingCreature::FarthestPoint(path, *f.goalPoint);
  EXPECT_EQ(f.patrolIndex, far);
  const Vec3 target = path->GetPoint(far)->position;
  const float before = std::hypot(f.Position().x - target.x, f.Position().y - target.y);
  // The player leaves the yard; the runner arrives and calms down.
  for (int i = 0; i < 120; ++i) Frame(f);
  // Only the zone name changes; the slot keeps its old position and node.
  net::GetPlayerSlot(0)->zoneName = core::PackedName::FromText("arena");
  for (frame = 0; frame < 1500 && f.fleeing; ++frame) Frame(f);
  const float after = std::hypot(f.Position().x - target.x, f.Position().y - target.y);
  EXPECT_LT(after, before);
  EXPECT_EQ(f.fleeing, 0) << "calm at its flight point";
  ASSERT_TRUE(ShootDead(f, 200.0f));
  // Comparing the whole list also proves that there was exactly one drop.
  EXPECT_EQ(gDrops, (std::vector<std::string>{"dropcell"}));
  EXPECT_EQ(world_.Count("debris 10 4"), 1);
  Leave(f);
}

}  // namespace
