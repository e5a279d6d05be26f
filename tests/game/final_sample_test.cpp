// The last fight's sample data: the final zone holds the death point under
// a ceiling the dropping creature hangs from (its fall measured on the real
// zone trees), its graph has the three region heights, the looks of both
// classes and both deaths load, and the final territory's controller sends
// a path unit along each summoning path in turn when the final creature
// summons through the real controller lookup.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/final_samples.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/dropping_creature.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/notice_table.h"
#include "game/scripted_creature.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world_test_util.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "sample_world_files.h"

namespace {

using core::Vec3;
using gametest::ReadHostFile;



class FinalSampleTest : public gametest::SampleWorldTest {
 protected:
  void SetUp() override {
    SampleWorldTest::SetUp();
    if (HasFatalFailure()) return;
    world::InitWorld();
    render::InstallAnimPlayerServices();
    game::MatchServices s;
    s.zoneLive = [](const core::PackedName&) { return false; };
    s.send = [](std::span<const uint8_t>) { return 1; };
    s.localIndex = [] { return 0; };
    game::SetMatchServices(s);
    game::ResetScriptedWorld();
    game::ResetSummonCounterForTests();
  }
  void TearDown() override {
    delete controller_;
    game::ResetMatchServices();
    world::ShutdownWorld();
    SampleWorldTest::TearDown();
  }
  std::vector<game::PathCreature*> PathUnits() const {
    std::vector<game::PathCreature*> units;
    for (core::NamedNode* n = controller_->Units()->FirstMember(); n; n = controller_->Units()->MemberAfter(n)) {
      if (core::ClassRegistry::IsExactly(n, game::kPathCreatureClassId)) {
        units.push_back(static_cast<game::PathCreature*>(n));
      }
    }
    return units;
  }
  game::MatchController* controller_ = nullptr;
};

TEST_F(FinalSampleTest, TheLooksOfBothClassesAndBothDeathsLoad) {
  struct Look {
    const char* name;
    int sequences;
  };
  const Look looks[] = {{game::kFinalCreatureLook, 6}, {game::kDroppingCreatureLook, 5}, {game::kFinalDeathLookA, 1},
                        {game::kFinalDeathLookB, 1}, {game::kFinalBlastEffect, 1}, {game::kDroppingShotLook, 1}};
  for (const Look& l : looks) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(l.name, 0);
    ASSERT_NE(set, nullptr) << l.name;
    set->WaitUntilLoaded();
    EXPECT_EQ(set->GetSequenceCount(), l.sequences) << l.name;
  }
  for (const char* proto : {game::kFinalCreatureLook, game::kDroppingCreatureLook, game::kFinalDeathLookA,
                            game::kFinalDeathLookB}) {
    EXPECT_NE(render::FindOrLoadSpritePrototype(proto), nullptr) << proto;
  }
}

TEST_F(FinalSampleTest, TheFinalZoneHoldsTheDeathPointUnderTheDroppersCeiling) {
  world::Zone* zone = LoadZone(sample::kFinalZoneName);
  ASSERT_NE(zone, nullptr);
  // The death point stands inside the room, over the regions' graph.
  const Vec3& p = game::kFinalDeathPoint;
  const Vec3 lo = sample::WorldAt(Vec3(sample::kFinalRoomMin[0], sample::kFinalRoomMin[1], sample::kFinalRoomMin[2]));
  const Vec3 hi = sample::WorldAt(Vec3(sample::kFinalRoomMax[0], sample::kFinalRoomMax[1], sample::kFinalRoomMax[2]));
  EXPECT_GT(p.x, lo.x);
  EXPECT_LT(p.x, hi.x);
  EXPECT_GT(p.y, lo.y);
  EXPECT_LT(p.y, hi.y);
  EXPECT_GT(p.z, lo.z);
  EXPECT_LT(p.z, hi.z);
  EXPECT_FLOAT_EQ(lo.z, game::kFinalFloorZ);
  // One region per height, side by side along x.
  std::vector<float> heights;
  for (float x : {lo.x + 10.0f, lo.x + 40.0f, lo.x + 70.0f}) {
    world::OwnedRef node(zone->FindNodeAt(Vec3(x, p.y, game::kFinalFloorZ + 2.0f)));
    ASSERT_NE(node, nullptr) << x;
    auto* region = dynamic_cast<world::RegionZoneNode*>(node->ResolveNode(nullptr));
    ASSERT_NE(region, nullptr) << x;
    heights.push_back(region->GetRegionHeight());
  }
  EXPECT_EQ(heights, (std::vector<float>{19.0f, 24.0f, 40.0f}));

  // A dropping creature under the ceiling measures its fall on the zone's
  // own trees and ends standing on the floor.
  game::DroppingCreature dropper;
  dropper.world::PlacedObject::SetZone(zone);
  game::ActorPlacement record;
  record.position = Vec3(p.x, p.y, hi.z - 0.1f);
  dropper.PlaceAt(record);
  dropper.awareness = 1;
  for (int frame = 0; frame < 400 && !dropper.landed; ++frame) dropper.Attack(0.02f);
  ASSERT_EQ(dropper.landed, 1);
  EXPECT_FALSE(dropper.HasDied());
  EXPECT_NEAR(dropper.fallDistance, hi.z - 0.1f - dropper.halfHeight * 2 - game::kFinalFloorZ,
              0.05f);
  EXPECT_NEAR(dropper.Position().z - dropper.halfHeight, game::kFinalFloorZ, 0.05f);
  EXPECT_FLOAT_EQ(dropper.RollAngle(), 0.0f);
  dropper.world::PlacedObject::SetZone(nullptr);
}

TEST_F(FinalSampleTest, TheFinalCreatureSummonsAlongTheFivePathsThroughItsController) {
  controller_ = new game::MatchController();
  controller_->Start(0x0130, core::PackedName::FromText(sample::kFinalSpawnNodeName));
  ASSERT_NE(controller_->HomeNode(), nullptr);
  ASSERT_NE(controller_->Graph(), nullptr);
  auto* area = static_cast<world::NamedZoneNode*>(controller_->Graph()->GetEntry(0));
  ASSERT_NE(area, nullptr);
  for (int k = 0; k < 5; ++k) EXPECT_STREQ(area->GetPathName(k), game::kSummonPaths[k]);

  game::ScriptedCreature boss;
  boss.ownerAddress = 0x0130;
  boss.zoneName = core::PackedName::FromText(sample::kFinalZoneName);
  for (int visit = 0; visit < 5; ++visit) {
    boss.summonCooldown = 0.0f;
    boss.SetStates(game::ScriptedCreature::kSummonState, game::ScriptedCreature::kSummonState);
    boss.Update(100, 0.1f);
    ASSERT_EQ(PathUnits().size(), static_cast<size_t>(visit + 1)) << visit;
    // The rest of the visit calls no other unit.
    boss.Update(100, 0.1f);
    EXPECT_EQ(PathUnits().size(), static_cast<size_t>(visit + 1));
    boss.summonTime = 0.0f;
    boss.Update(100, 0.1f);
    EXPECT_EQ(boss.aiState, game::kAiFree);
  }
  // Each unit stands at the start of its own path.
  std::vector<game::PathCreature*> units = PathUnits();
  ASSERT_EQ(units.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    world::Path* path = world::FindOrLoadPath(game::kSummonPaths[k], 1);
    ASSERT_NE(path, nullptr);
    const Vec3 start = path->GetPoint(0)->position;
    bool found = false;
    for (game::PathCreature* u : units) {
      const Vec3& q = u->Position();
      if (std::fabs(q.x - start.x) < 0.5f && std::fabs(q.y - start.y) < 0.5f) found = true;
    }
    EXPECT_TRUE(found) << game::kSummonPaths[k];
    EXPECT_STREQ(units[static_cast<size_t>(k)]->zoneName.ToString(), sample::kFinalZoneName);
  }
}

}  // namespace
