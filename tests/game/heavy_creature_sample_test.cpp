// The heavy creature in the sample world's yard, on the real collision world
// and the real zone trees, with the real launches of the projectile layer:
// it sees a scripted player, fires its homing pairs into the zone, is shot
// and dies with its effect. The looks of both forms load from the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "game/heavy_creature.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "world/navigation_services.h"
#include "net/player_slot.h"
#include "player/explosive.h"
#include "player/heavy_creature_weapons.h"
#include "player/projectile.h"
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



// Heavy creatures three high: the yard's region is tall enough for them
// to rise in.
class YardHeavy : public game::HeavyCreature {
 public:
  // Only the height changes; hit points, weapons and attack rules stay those of the base class, so
  // what the test sees holds for the stock creature.
  float GetBodyHeight() override { return 3.0f; }
};
class YardHeavyB : public game::HeavyCreatureB {
 public:
  float GetBodyHeight() override { return 3.0f; }
};

// The weapons go in after the sample world is up and come out before it is torn down, so no launch
// can reach the projectile layer without a world under it.
class HeavySampleTest : public gametest::SampleWorldTest {
 protected:
  void SetUp() override {
    SampleWorldTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // asked for here before going on.
    if (HasFatalFailure()) return;
    player::InstallHeavyCreatureWeapons();
  }
  void TearDown() override {
    game::ResetHeavyWeapons();
    SampleWorldTest::TearDown();
  }
};

// Calls f for the objects in the zone's active, member and arrival lists, skipping a list that is
// null. The successor is read after f returns, so f must not unlink or delete the object it is
// given.
template <typename F>
void ForEachInZone(world::Zone* zone, const F& f) {
  for (core::ObjectList* list : {zone->GetActiveList(), zone->GetMemberList(), zone->GetArrivalList()}) {
    if (!list) continue;
    for (core::NamedNode* o = list->FirstMember(); o; o = list->MemberAfter(o)) f(o);
  }
}

// IsKindOf also counts classes derived from classId. The zone may hold such objects beforehand, so
// the tests compare a count taken before the action with one taken after it.
int CountInZone(world::Zone* zone, int32_t classId) {
  int n = 0;
  for (core::ObjectList* list : {zone->GetActiveList(), zone->GetMemberList(), zone->GetArrivalList()}) {
    if (!list) continue;
    for (core::NamedNode* o = list->FirstMember(); o; o = list->MemberAfter(o)) {
      if (core::ClassRegistry::IsKindOf(o, classId)) ++n;
    }
  }
  return n;
}

TEST_F(HeavySampleTest, BothFormsLooksLoad) {
  for (const char* name : {game::kHeavySpriteSet, game::kHeavyBSpriteSet}) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(name, 0);
    ASSERT_NE(set, nullptr) << name;
    // The lookup can return a set that is still loading; the sequence and frame counts are read
    // only after this wait.
    set->WaitUntilLoaded();
    EXPECT_EQ(set->GetSequenceCount(), 5) << "idle, walk, attack; hover, attack in the air";
    for (int s = 0; s < 5; ++s) EXPECT_GE(set->GetFrameCount(s), 1) << name << " " << s;
  }
  for (const char* name : {game::kHeavyMissileLook, game::kHeavyMissileImpact, game::kHeavyMissileTrail,
                           game::kHeavyChargeLook, game::kHeavyChargeEffect, game::kHeavyFragmentEffect,
                           game::kHeavyDeathEffect, game::kHeavyDebris}) {
    render::SpriteSet* look = render::FindOrLoadSpriteSet(name, 0);
    ASSERT_NE(look, nullptr) << name;
    look->WaitUntilLoaded();
    EXPECT_GE(look->GetFrameCount(0), 1) << name;
  }
}

TEST_F(HeavySampleTest, AHeavyCreatureFightsAScriptedPlayerAndDies) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  YardHeavy creature;
  creature.mode = 1;
  // The qualified name calls PlacedObject's own SetZone, whatever the creature's classes declare
  // under that name.
  creature.world::PlacedObject::SetZone(yard);
  auto player = std::make_unique<render::AnimPlayer>();
  player->SetSpriteSet(render::FindOrLoadSpriteSet(game::kHeavySpriteSet, 0));
  creature.SetAnimPlayer(std::move(player));
  const Vec3 feet = sample::WorldAt(Vec3(4.0f, 5.0f, 0.0f));
  // The node is looked up 1.5 above the feet, inside the room rather than on the floor plane. The
  // reference keeps it while the placement record carries a bare pointer.
  world::OwnedRef node(yard->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
  ASSERT_NE(node, nullptr);
  game::ActorPlacement record;
  record.position = feet;
  record.direction = Vec3(1.0f, 0.0f, 0.0f);
  record.routeNode = node.get();
  creature.PlaceAt(record);

  ASSERT_EQ(net::AddPlayerSlot(0), 0);
  net::PlayerSlot* slot = net::GetPlayerSlot(0);
  // The creature is handed no target; the awareness checked below has to come from this slot,
  // which stands in the same zone 11 units further along x.
  slot->zoneName = yard->GetNameId();
  slot->position = sample::WorldAt(Vec3(15.0f, 5.0f, 1.5f));

  const int before = CountInZone(yard, player::kHomingProjectileClassId);
  int frame = 0;
  // At most 900 frames of 16 ms, about 14.4 s, to notice, rise and fire. The loop ends at the
  // fourth launch sound, one for each missile, so a third pair is not started.
  for (; frame < 900 && std::count(world_.events.begin(), world_.events.end(), "sound 17") < 4; ++frame) {
    render::UpdateAnimPlayers(16, 0.016f);
    creature.Update(16, 0.016f);
  }
  EXPECT_EQ(creature.awareness, 1) << "it saw the player";
  EXPECT_EQ(creature.IsAirborne(), 1) << "the yard is tall enough to rise in";
  EXPECT_EQ(std::count(world_.events.begin(), world_.events.end(), "sound 17"), 4) << "two pairs";
  EXPECT_EQ(CountInZone(yard, player::kHomingProjectileClassId) - before, 4) << "four missiles in the yard";

  world::DamageInfo kill;
  // More than the 2000 hit points this class starts with, so a single message is enough.
  kill.damage = 5000.0f;
  kill.direction = Vec3(-1.0f, 0.0f, 0.0f);
  ASSERT_EQ(creature.HandleMessage(game::kMessageDamage, nullptr, &kill), 0);
  // Cleared after the message and before the updates: the death and its two events must come from
  // Update, not from the message handler.
  world_.events.clear();
  for (int f = 0; f < 5 && !creature.HasDied(); ++f) creature.Update(16, 0.016f);
  ASSERT_TRUE(creature.HasDied());
  EXPECT_EQ(world_.events, (std::vector<std::string>{"debris 13 7", std::string("effect ") + game::kHeavyDeathEffect}));
  // The creature is a local object, so it leaves its list and the zone before it is destroyed.
  creature.AttachToList(nullptr);
  creature.world::PlacedObject::SetZone(nullptr);
}

TEST_F(HeavySampleTest, TheSecondFormThrowsARealChargeAndFiresARealHeavyShot) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  YardHeavyB creature;
  creature.mode = 1;
  creature.world::PlacedObject::SetZone(yard);
  const Vec3 feet = sample::WorldAt(Vec3(4.0f, 5.0f, 0.0f));
  world::OwnedRef node(yard->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
  ASSERT_NE(node, nullptr);
  game::ActorPlacement record;
  record.position = feet;
  record.direction = Vec3(1.0f, 0.0f, 0.0f);
  record.routeNode = node.get();
  creature.PlaceAt(record);
  *creature.goalPoint = sample::WorldAt(Vec3(15.0f, 5.0f, 1.5f));

  // The yard is tall enough: the attack starts with a rise.
  float budget = 0.05f;
  // Zero means not ready yet: the call has only started the climb. The mode staying 1 tells this
  // from a failed rise, after which this form switches to mode 2.
  EXPECT_EQ(creature.CanAttack(*creature.goalPoint, &budget), 0);
  EXPECT_EQ(creature.mode, 1);
  EXPECT_GT(creature.VerticalSpeed(), 0.0f);
  // On the ground (the landed form) the fight lobs a charge.
  creature.mode = 2;
  const int charges = CountInZone(yard, player::kExplosiveClassId);
  // In mode 2 one charge is the whole attack, so the first call already reports the cycle
  // finished.
  EXPECT_EQ(creature.FireCycle(16), 1);
  ASSERT_EQ(CountInZone(yard, player::kExplosiveClassId) - charges, 1);
  ForEachInZone(yard, [](core::NamedNode* o) {
    if (!core::ClassRegistry::IsKindOf(o, player::kExplosiveClassId)) return;
    auto* e = static_cast<player::Explosive*>(o);
    EXPECT_EQ(e->Kind(), 4);
    EXPECT_GT(e->PreFuseDelay(), 0.0f);
    EXPECT_GT(e->Speed(), 0.0f);
    // The x part must exceed 0.9 of the horizontal length, which keeps the heading within about 26
    // degrees of +x. The vertical part is left out because a lob also points upward.
    EXPECT_GT(e->Direction().x, 0.9f * std::hypot(e->Direction().x, e->Direction().y)) << "toward the player";
  });

  // A heavy shot: one plain projectile in the yard.
  auto plain = [&] {
    int n = 0;
    ForEachInZone(yard, [&](core::NamedNode* o) {
      // IsExactly leaves out derived classes, so only a plain projectile raises this count.
      if (core::ClassRegistry::IsExactly(o, player::kProjectileClassId)) ++n;
    });
    return n;
  };
  const int shots = plain();
  // Called directly, the launchers fire at once, without the timer that FireCycle keeps.
  creature.FireLaunchers(0);
  EXPECT_EQ(plain() - shots, 1);
  creature.world::PlacedObject::SetZone(nullptr);
}

}  // namespace
