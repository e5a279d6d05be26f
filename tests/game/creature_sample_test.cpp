// A creature in the sample world's yard, on the real collision world and the
// real zone trees: it sees a scripted player in the player table, attacks
// and fires, is shot and dies with its effect; its looks and the patrol
// path load from the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/sample_texture_names.h"
#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/creature.h"
#include "game/notice_table.h"
#include "game/spawn_table.h"
#include "core/class_registry.h"
#include "world/class_ids.h"
#include "render/sprite_object.h"
#include "render/texture.h"
#include "player/player.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "world/navigation_services.h"
#include "net/player_slot.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/deferred_call.h"
#include "world/path.h"
#include "world/world_test_util.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "sample_world_files.h"

namespace {

using core::Vec3;
using gametest::ReadHostFile;



// A small creature, three high, so its routes use the sample graph's low
// passages as a plain creature would.
class YardCreature : public game::Creature {
 public:
  float GetBodyHeight() override { return 3.0f; }
};

class CreatureSampleTest : public gametest::SampleWorldTest {};

TEST_F(CreatureSampleTest, TheCreaturesLooksAndThePatrolPathLoad) {
  render::SpriteSet* set = render::FindOrLoadSpriteSet(sample::kCreatureSpriteSet, 0);
  ASSERT_NE(set, nullptr);
  set->WaitUntilLoaded();
  EXPECT_EQ(set->GetSequenceCount(), 5) << "idle, run, attack, hit, guard";
  for (int s = 0; s < 5; ++s) EXPECT_GE(set->GetFrameCount(s), 1) << s;
  for (const char* name : {game::kDeathEffectFront, game::kDeathEffectBack, game::kGibDebrisSet, game::kBaseShotLook}) {
    render::SpriteSet* look = render::FindOrLoadSpriteSet(name, 0);
    ASSERT_NE(look, nullptr) << name;
    look->WaitUntilLoaded();
    EXPECT_GE(look->GetFrameCount(0), 1) << name;
  }
  YardCreature creature;
  ASSERT_EQ(creature.LoadResource("patrol"), 1);
  ASSERT_NE(creature.PatrolPath(), nullptr);
  EXPECT_GE(creature.PatrolPath()->PointCount(), 2);
  EXPECT_EQ(creature.LoadResource("../patrol"), 0) << "an unsafe name is refused";
}

// Every kind the sample's spawn tables make is drawn as its sprite draws
// pictures (span pictures; any other picture shows as a placeholder) and
// stands as tall as its class's body, feet on the floor; the avatar's look
// is drawn the same way.
TEST_F(CreatureSampleTest, TheTablesKindsStandAsTallAsTheirBodiesInSpanPictures) {
  auto allSpanPictures = [](const char* look) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(look, 0);
    if (!set) return false;
    set->WaitUntilLoaded();
    for (int s = 0; s < set->GetSequenceCount(); ++s) {
      for (int f = 0; f < set->GetFrameCount(s); ++f) {
        render::Texture* t = set->GetFrameImage(s, 0, f);
        if (!t || !core::ClassRegistry::IsKindOf(t, render::kSparseTextureClassId)) return false;
      }
    }
    return set->GetSequenceCount() > 0;
  };
  EXPECT_TRUE(allSpanPictures(player::kPlayerSpriteSetName));
  world::ZoneGraph* root = world::GetRootZoneGraph();
  ASSERT_NE(root, nullptr);
  std::vector<int32_t> kinds;
  for (int32_t i = 0; i < root->NodeCount(); ++i) {
    world::ZoneNode* node = root->GetEntry(i);
    if (!core::ClassRegistry::IsKindOf(node, world::kSpawnZoneNodeClassId)) continue;
    auto* spawn = static_cast<world::SpawnZoneNode*>(node);
    spawn->LoadSpawnTables();
    for (auto& t : spawn->SpawnTables()) {
      for (const game::SpawnEntry& e : static_cast<game::SpawnTable*>(t.get())->entries) kinds.push_back(e.kind);
    }
  }
  ASSERT_FALSE(kinds.empty());
  for (int32_t k : kinds) {
    ASSERT_GE(k, 0);
    ASSERT_LT(k, game::kSpawnKindCount);
    const game::SpawnKind& kind = game::kSpawnKinds[k];
    EXPECT_TRUE(allSpanPictures(kind.look)) << kind.look;
    render::SpriteObject* prototype = render::FindOrLoadSpritePrototype(kind.look);
    render::SpriteSet* set = render::FindOrLoadSpriteSet(kind.look, 0);
    ASSERT_NE(prototype, nullptr) << kind.look;
    ASSERT_NE(set, nullptr) << kind.look;
    render::Texture* picture = set->GetFrameImage(0, 0, 0);
    ASSERT_TRUE(picture && core::ClassRegistry::IsKindOf(picture, render::kSparseTextureClassId)) << kind.look;
    auto* span = static_cast<render::SparseTexture*>(picture);
    std::unique_ptr<core::PersistentObject> made(core::ClassRegistry::Create(kind.classId));
    ASSERT_TRUE(made && core::ClassRegistry::IsKindOf(made.get(), game::kActorClassId)) << kind.look;
    const float body = static_cast<game::Actor*>(made.get())->GetBodyHeight();
    const float drawn = prototype->TexelScale() * static_cast<float>(span->Top() + span->Bottom());
    EXPECT_NEAR(drawn, body, 0.1f) << kind.look;
  }
}

TEST_F(CreatureSampleTest, ACreatureSeesAScriptedPlayerFiresIsShotAndDies) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  YardCreature creature;
  creature.world::PlacedObject::SetZone(yard);
  auto player = std::make_unique<render::AnimPlayer>();
  player->SetSpriteSet(render::FindOrLoadSpriteSet(sample::kCreatureSpriteSet, 0));
  creature.SetAnimPlayer(std::move(player));
  const Vec3 feet = sample::WorldAt(Vec3(4.0f, 5.0f, 0.0f));
  world::OwnedRef node(yard->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
  ASSERT_NE(node, nullptr) << "the yard's navigation region under the creature";
  game::ActorPlacement record;
  record.position = feet;
  record.direction = Vec3(1.0f, 0.0f, 0.0f);
  record.routeNode = node.get();
  creature.PlaceAt(record);

  // The scripted player stands across the yard.
  ASSERT_EQ(net::AddPlayerSlot(0), 0);
  net::PlayerSlot* slot = net::GetPlayerSlot(0);
  slot->zoneName = yard->GetNameId();
  slot->position = sample::WorldAt(Vec3(15.0f, 5.0f, 1.5f));

  for (int frame = 0; frame < 600 && world_.shots.empty(); ++frame) {
    render::UpdateAnimPlayers(16, 0.016f);
    creature.Update(16, 0.016f);
  }
  EXPECT_EQ(creature.awareness, 1) << "it saw the player";
  ASSERT_FALSE(world_.shots.empty()) << "and fired at it";
  EXPECT_NEAR(world_.shots[0].target.x, sample::WorldX(15.0f), 1.0f);
  EXPECT_EQ(world_.shots[0].owner, &creature);

  // The player's shots: a wound, then the kill.
  world::DamageInfo hit;
  hit.damage = 60.0f;
  hit.direction = Vec3(-1.0f, 0.0f, 0.0f);
  ASSERT_EQ(creature.HandleMessage(game::kMessageDamage, nullptr, &hit), 0);
  EXPECT_FALSE(creature.HasDied());
  world::DamageInfo kill = hit;
  ASSERT_EQ(creature.HandleMessage(game::kMessageDamage, nullptr, &kill), 0);
  world_.events.clear();
  for (int frame = 0; frame < 5 && !creature.HasDied(); ++frame) creature.Update(16, 0.016f);
  ASSERT_TRUE(creature.HasDied());
  EXPECT_EQ(world_.events, (std::vector<std::string>{"sound 25", std::string("effect ") + game::kDeathEffectFront}));
  creature.AttachToList(nullptr);
  creature.world::PlacedObject::SetZone(nullptr);
}

TEST_F(CreatureSampleTest, ACreatureWalksAcrossTheYardAlongItsRoute) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  YardCreature creature;
  creature.world::PlacedObject::SetZone(yard);
  const Vec3 feet = sample::WorldAt(Vec3(sample::Scaled(3.0f), sample::Scaled(3.0f), 0.0f));
  world::OwnedRef node(yard->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
  ASSERT_NE(node, nullptr);
  game::ActorPlacement record;
  record.position = feet;
  record.direction = Vec3(1.0f, 0.0f, 0.0f);
  record.routeNode = node.get();
  creature.PlaceAt(record);
  const Vec3 goal = sample::WorldAt(Vec3(sample::Scaled(17.0f), sample::Scaled(7.0f), 1.5f));
  world::OwnedRef goalNode(yard->FindNodeAt(goal));
  ASSERT_NE(goalNode, nullptr);
  ASSERT_FALSE(goalNode->Matches(*node)) << "the goal lies in the other half of the yard";
  auto* order = new game::RouteOrder(0, 1);
  ASSERT_EQ(creature.SetTask(game::RouteFollowKind(), order, 1), 1);
  ASSERT_TRUE(creature.RequestRouteTo(goal, goalNode.get()));
  for (int frame = 0; frame < 4800 && creature.aiState != game::kAiFree; ++frame) creature.Update(16, 0.016f);
  EXPECT_EQ(creature.aiState, game::kAiFree);
  // The goal lies on the line between two of the works' posts: the last leg
  // ends the body's radius short of the post's edge, and the creature stops
  // within its arrival radius of that.
  const float reach = creature.GetArrivalRadius() + creature.GetBodyWidth() * 0.5f;
  EXPECT_NEAR(creature.Position().x, goal.x, reach);
  EXPECT_NEAR(creature.Position().y, goal.y, reach);
  EXPECT_FALSE(creature.HasDied());
  ASSERT_NE(creature.RouteNode(), nullptr);
  EXPECT_TRUE(creature.RouteNode()->Matches(*goalNode)) << "it took the node beyond the doorway";
  creature.world::PlacedObject::SetZone(nullptr);
}

}  // namespace

namespace {

// Across the portal: the route runs over the root graph from the yard's
// west half through its doorway and the portal into the works.
TEST_F(CreatureSampleTest, ACreatureRoutesFromTheYardIntoTheWorks) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  world::SetCurrentZone(yard);
  YardCreature creature;
  creature.world::PlacedObject::SetZone(yard);
  const Vec3 feet = sample::WorldAt(Vec3(sample::Scaled(3.0f), sample::Scaled(3.0f), 0.0f));
  world::OwnedRef node(yard->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
  ASSERT_NE(node, nullptr);
  game::ActorPlacement record;
  record.position = feet;
  record.direction = Vec3(1.0f, 0.0f, 0.0f);
  record.routeNode = node.get();
  creature.PlaceAt(record);
  const Vec3 goal = sample::WorldAt(Vec3(sample::Scaled(25.0f), sample::Scaled(5.0f), 1.5f));
  world::OwnedRef goalNode(works->FindNodeAt(goal));
  ASSERT_NE(goalNode, nullptr);
  auto* order = new game::RouteOrder(0, 1);
  ASSERT_EQ(creature.SetTask(game::RouteFollowKind(), order, 1), 1);
  ASSERT_TRUE(creature.RequestRouteTo(goal, goalNode.get()));
  // The sub-tasks the order queues, in the order they come to the head:
  // one crossing per step of the route, then the final leg.
  std::vector<std::string> heads;
  const game::SubTask* lastHead = nullptr;
  bool finalLeg = false;
  for (int frame = 0; frame < 12000 && creature.aiState != game::kAiFree; ++frame) {
    creature.Update(16, 0.016f);
    if (creature.CurrentTaskInstance() != order) continue;
    const game::SubTask* head = order->queue.Head();
    if (head && head != lastHead) {
      const bool leg = order->finalLegQueued == 3 && !finalLeg;
      finalLeg = finalLeg || leg;
      heads.push_back(leg ? "final leg" : head->kind->Name());
    }
    lastHead = head;
  }
  // The yard's doorway and the portal each take a crossing; the leg to the
  // goal comes last.
  ASSERT_FALSE(heads.empty());
  EXPECT_GE(std::count(heads.begin(), heads.end(), std::string(game::kPassageTaskKindName)), 2);
  EXPECT_EQ(heads.back(), "final leg");
  EXPECT_EQ(std::count(heads.begin(), heads.end(), std::string("final leg")), 1);
  EXPECT_EQ(creature.aiState, game::kAiFree);
  // The goal lies on the line between two of the works' posts: the last leg
  // ends the body's radius short of the post's edge, and the creature stops
  // within its arrival radius of that.
  const float reach = creature.GetArrivalRadius() + creature.GetBodyWidth() * 0.5f;
  EXPECT_NEAR(creature.Position().x, goal.x, reach);
  EXPECT_NEAR(creature.Position().y, goal.y, reach);
  EXPECT_FALSE(creature.HasDied());
  ASSERT_NE(creature.RouteNode(), nullptr);
  EXPECT_TRUE(creature.RouteNode()->Matches(*goalNode)) << "it took the works' node";
  creature.world::PlacedObject::SetZone(nullptr);
}

}  // namespace

namespace {

// The arena's halves have no passage between them: no route is found, and
// the cursor does not claim one.
TEST_F(CreatureSampleTest, NoRouteAcrossTheArenasHalves) {
  world::Zone* arena = LoadZone("arena");
  ASSERT_NE(arena, nullptr);
  world::SetCurrentZone(arena);
  YardCreature creature;
  creature.world::PlacedObject::SetZone(arena);
  const float x0 = sample::WorldZones()[2].x0;
  const Vec3 feet = sample::WorldAt(Vec3(x0 + sample::Scaled(3.0f), sample::Scaled(3.0f), 0.0f));
  world::OwnedRef node(arena->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
  ASSERT_NE(node, nullptr);
  game::ActorPlacement record;
  record.position = feet;
  record.direction = Vec3(1.0f, 0.0f, 0.0f);
  record.routeNode = node.get();
  creature.PlaceAt(record);
  const Vec3 goal = sample::WorldAt(Vec3(x0 + sample::Scaled(17.0f), sample::Scaled(7.0f), 1.5f));
  world::OwnedRef goalNode(arena->FindNodeAt(goal));
  ASSERT_NE(goalNode, nullptr);
  ASSERT_FALSE(goalNode->Matches(*node));
  auto* order = new game::RouteOrder(1, 1);
  ASSERT_EQ(creature.SetTask(game::RouteFollowKind(), order, 1), 1);
  EXPECT_FALSE(creature.RequestRouteTo(goal, goalNode.get()));
  ASSERT_NE(order->cursor, nullptr);
  EXPECT_EQ(order->cursor->valid, 0);
  creature.world::PlacedObject::SetZone(nullptr);
}

}  // namespace
