// The gun and wandering creatures in the sample world's yard, on the real
// collision world and zone trees, dressed in their spawn kinds' looks from
// the sample: each fighter sees a scripted player, attacks it with its own
// weapon (the leaper slams it), takes the player's shots and dies with its
// effects (the drop box from the sample's template); the critters of the
// sample's unit file come back through a match controller and wander the
// yard without leaving it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/critter_record.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/notice_table.h"
#include "game/prop.h"
#include "game/spawn_table.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/placed_object.h"
#include "world/world_test_util.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "sample_world_files.h"

namespace {

using core::Vec3;
using gametest::ReadHostFile;



// Runs the creatures through their real message and update code against loaded sample zones, with
// a scripted player standing in for a client. The fixture points the session's avatar lookup at a
// local array and adds slam damage to a counter, while shots and effects are read back from the
// base fixture's world_. A test loads a zone and makes it current, dresses and places a unit, then
// steps it by hand with fixed frame times. Units are taken out of the zone again before they are
// destroyed. The last two tests start from a unit file instead and let a match controller create
// the critters.
world::PlacedObject* Avatars() {
  static world::PlacedObject* avatars = new world::PlacedObject[net::kMaxPlayers];
  return avatars;
}
int gSlamDamage = 0;

class GunSampleTest : public gametest::SampleWorldTest {
 protected:
  void SetUp() override {
    SampleWorldTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so the failure has
    // to be tested here before anything is built on a half-made world.
    if (HasFatalFailure()) return;
    net::SessionServices services;
    // The address doubles as the index into Avatars(), so a slot whose avatarAddress is 0 resolves
    // to the first object. An address of kMaxPlayers or more gives null rather than a pointer past
    // the array.
    services.findAvatar = [](const core::PackedName&, net::NetAddress address) -> world::PlacedObject* {
      return address < net::kMaxPlayers ? &Avatars()[address] : nullptr;
    };
    // The lambda captures nothing, so the total is kept in a global. It sums over all calls, which
    // is why SetUp and every fighter's case set it back to 0.
    services.damageAvatar = [](world::PlacedObject*, int amount, int) { gSlamDamage += amount; };
    net::SetSessionServices(services);
    gSlamDamage = 0;
  }
  void TearDown() override {
    // Back to the world's own entries, which later tests and the game's own
    // session rely on (a zone gets its address through them).
    net::ResetSessionServices();
    game::DeleteAllPropTemplates();
    SampleWorldTest::TearDown();
  }
  // The unit in the yard at the feet, facing +x, in its spawn kind's look.
  void Place(game::Actor& unit, world::Zone* yard, const Vec3& feet, const char* look) {
    // The zone is set and the look put on before PlaceAt, which comes last, once the record has
    // its node.
    unit.world::PlacedObject::SetZone(yard);
    ASSERT_TRUE(game::DressUnit(unit, look, 0, feet, Vec3(0, 0, 0))) << look;
    // The node is looked up 1.5 above the zone's floor level rather than at the feet, so the point
    // lies inside the open space and not on its boundary. The OwnedRef must outlive the PlaceAt
    // call below, because the record holds just the raw pointer.
    world::OwnedRef node(yard->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
    ASSERT_NE(node, nullptr);
    game::ActorPlacement record;
    record.position = feet;
    record.direction = Vec3(1.0f, 0.0f, 0.0f);
    record.routeNode = node.get();
    unit.PlaceAt(record);
  }
};

// The look of each class's spawn kind.
const char* LookOf(int32_t classId) {
  // The first spawn kind of the class wins, and a class can have more than one: the next test
  // counts 11 kinds for 10 class ids. A class without a spawn kind gives null.
  for (const game::SpawnKind& k : game::kSpawnKinds) {
    if (k.classId == classId) return k.look;
  }
  return nullptr;
}

TEST_F(GunSampleTest, EverySpawnKindOfTheseClassesHasItsLooksInTheSample) {
  const int32_t ids[] = {game::kRocketCreatureClassId,     game::kRocketCreatureBClassId,
                         game::kBurstCreatureClassId,      game::kCreatureTypeBClassId,
                         game::kCreatureTypeCClassId,      game::kWanderingCreatureClassId,
                         game::kWanderingCreatureBClassId, game::kWanderingCreatureCClassId,
                         game::kWanderingCreatureDClassId, game::kWanderingCreatureEClassId};
  int kinds = 0;
  for (const game::SpawnKind& k : game::kSpawnKinds) {
    if (std::find(std::begin(ids), std::end(ids), k.classId) == std::end(ids)) continue;
    ++kinds;
    std::unique_ptr<core::PersistentObject> o(core::ClassRegistry::Create(k.classId));
    ASSERT_NE(o, nullptr);
    auto* unit = static_cast<game::Actor*>(o.get());
    ASSERT_TRUE(game::DressUnit(*unit, k.look, 0, Vec3(12, 12, 0), Vec3(0, 0, 0))) << k.look;
    auto* anim = static_cast<render::AnimPlayer*>(unit->GetAnimPlayer());
    ASSERT_NE(anim, nullptr);
    render::SpriteSet* set = anim->GetSpriteSet();
    ASSERT_NE(set, nullptr);
    // The sequence count is read after this wait, since a set that is still loading could report
    // too few.
    set->WaitUntilLoaded();
    EXPECT_EQ(set->GetSequenceCount(), 7) << k.look << ": every sequence these classes play";
  }
  // Guards the loop itself: if the table lost these kinds, every check above would be skipped and
  // the test would pass without testing anything.
  EXPECT_EQ(kinds, 11);
  const char* effects[] = {game::kCommonHitEffect, game::kCommonDebris, game::kBurstEffect, game::kBlastEffect,
                           "bigblast", "shell", "shellhit", "walkshot", "flame", "flyhit"};
  for (const char* name : effects) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(name, 0);
    ASSERT_NE(set, nullptr) << name;
    set->WaitUntilLoaded();
    EXPECT_GE(set->GetFrameCount(0), 1) << name;
  }
  ASSERT_NE(game::FindPropTemplate(game::kDropTemplate), nullptr) << "the drop box";
}

TEST_F(GunSampleTest, EachFighterAttacksAScriptedPlayerWithItsOwnWeaponAndDiesOfItsShots) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  ASSERT_EQ(net::AddPlayerSlot(0), 0);
  net::PlayerSlot* slot = net::GetPlayerSlot(0);
  // The slot needs both a zone name, which puts the player in play, and an avatar address that
  // findAvatar can resolve. Without them the slam would have nobody to hurt.
  slot->zoneName = yard->GetNameId();
  slot->avatarAddress = 0;

  struct Case {
    const char* name;
    int32_t classId;
    std::function<std::unique_ptr<game::Actor>()> make;  // the class itself, at its own size
    float minDamage, maxDamage;  // of its shots
    bool slams;
    const char* deathEvent;
  };
  // The damage bounds are the ends of each weapon's random range, equal where the damage is fixed.
  // The burst creature draws its weapon, so its bounds reach from the weakest machine gun shot,
  // 25, to a shell's 100.
  const Case cases[] = {
      {"rocket", game::kRocketCreatureClassId, [] { return std::make_unique<game::RocketCreature>(); }, 15, 20,
       false, "sound 72"},
      {"body burst", game::kRocketCreatureBClassId, [] { return std::make_unique<game::RocketCreatureB>(); },
       5, 5, false, "debris 15 7"},
      {"burst", game::kBurstCreatureClassId, [] { return std::make_unique<game::BurstCreature>(); }, 25, 100,
       false, "effect burst"},
      {"leaper", game::kCreatureTypeBClassId, [] { return std::make_unique<game::CreatureTypeB>(); }, 15, 15,
       true, "effect burst"},
      {"flamer", game::kCreatureTypeCClassId, [] { return std::make_unique<game::CreatureTypeC>(); }, 50, 50,
       false, "effect burst"},
      {"flyer", game::kWanderingCreatureEClassId, [] { return std::make_unique<game::WanderingCreatureE>(); },
       10, 10, false, "effect bigblast"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // All cases share one world, so the previous fighter's shots and events must go first.
    // Otherwise the firing loop would end at once on old shots, and a death effect that several
    // cases share would already be there.
    world_.shots.clear();
    world_.events.clear();
    gSlamDamage = 0;
    std::unique_ptr<game::Actor> unit = k.make();
    const Vec3 feet = sample::WorldAt(Vec3(sample::Scaled(4.0f), sample::Scaled(5.0f), 0.0f));
    Place(*unit, yard, feet, LookOf(k.classId));
    // The scripted player paces across the yard's east half.
    int frame = 0;
    // The lambda reads frame by reference, so the pacing goes on smoothly from the firing loop
    // into the dying loop. The sine takes the player between 2 and 6 in unscaled sample units,
    // once there and back in about 314 frames, or 5 seconds.
    auto pace = [&] {
      slot->position = sample::WorldAt(
          Vec3(sample::Scaled(15.0f), sample::Scaled(4.0f + 2.0f * std::sin(static_cast<float>(frame) * 0.02f)), 1.5f));
    };
    // Stops at the first shot, except that the leaper must also have slammed; it starts with its
    // leap and takes up its guns afterwards. The limit of 1500 frames of 16 ms is 24 seconds of
    // play.
    for (; frame < 1500 && (world_.shots.empty() || (k.slams && gSlamDamage == 0)); ++frame) {
      pace();
      render::UpdateAnimPlayers(16, 0.016f);
      unit->Update(16, 0.016f);
    }
    EXPECT_EQ(unit->awareness, 1) << "it saw the player";
    ASSERT_FALSE(world_.shots.empty()) << "and fired at it";
    for (const game::ActorShot& s : world_.shots) {
      EXPECT_GE(s.damage, k.minDamage);
      EXPECT_LE(s.damage, k.maxDamage);
      EXPECT_EQ(s.owner, unit.get());
    }
    // At the player (a fan's shells aim ten units out, across its front).
    EXPECT_GT(world_.shots[0].target.x, feet.x + 5.0f) << "toward the player";
    EXPECT_LT(world_.shots[0].target.x, slot->position.x + 12.0f);
    if (k.slams) {
      // The weakest slam does 150 to one player. There is no upper bound because a second slam may
      // land before the loop ends.
      EXPECT_GE(gSlamDamage, 150) << "the landing slam";
    }
    // The player's shots: one that wounds, then one that kills.
    world::DamageInfo hit;
    hit.damage = 10.0f;
    hit.direction = Vec3(-1.0f, 0.0f, 0.0f);
    ASSERT_EQ(unit->HandleMessage(game::kMessageDamage, nullptr, &hit), 0);
    world::DamageInfo kill = hit;
    kill.damage = 5000.0f;
    ASSERT_EQ(unit->HandleMessage(game::kMessageDamage, nullptr, &kill), 0);
    // Death is not immediate after the killing message: the updates have to play it out, and up to
    // 1200 frames, about 19 seconds, are allowed for it.
    for (int i = 0; i < 1200 && !unit->HasDied(); ++i) {
      pace();
      ++frame;
      render::UpdateAnimPlayers(16, 0.016f);
      unit->Update(16, 0.016f);
    }
    ASSERT_TRUE(unit->HasDied());
    EXPECT_TRUE(world_.Has(k.deathEvent)) << k.deathEvent;
    // The yard lives on into the next case while this unit is deleted at the end of the iteration,
    // so it leaves its list and its zone first.
    unit->AttachToList(nullptr);
    unit->world::PlacedObject::SetZone(nullptr);
  }
}

TEST_F(GunSampleTest, AWeakCreatureInTheYardDiesOfTheFirstHitThatTakesItBelowZero) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  auto critter = std::make_unique<game::WanderingCreature>();
  Place(*critter, yard, sample::WorldAt(Vec3(sample::Scaled(6.0f), sample::Scaled(5.0f), 0.0f)),
        LookOf(game::kWanderingCreatureClassId));
  // Set after placing, so that the critter starts with exactly 2 points whatever dressing and
  // placing did to them.
  critter->hitPoints = 2.0f;
  for (int i = 0; i < 100; ++i) critter->Update(16, 0.016f);
  EXPECT_FALSE(critter->HasDied());
  world::DamageInfo hit;
  hit.damage = 3.0f;
  hit.direction = Vec3(1, 0, 0);
  ASSERT_EQ(critter->HandleMessage(game::kMessageDamage, nullptr, &hit), 0);
  // The message reports the damage that counted, not the damage dealt: a hit of 3 on 2 remaining
  // points gives 2.
  EXPECT_EQ(hit.damageDone, 2.0f);
  critter->Update(16, 0.016f);
  EXPECT_TRUE(critter->HasDied());
  EXPECT_TRUE(world_.Has("effect blast"));
  critter->AttachToList(nullptr);
  critter->world::PlacedObject::SetZone(nullptr);
}

TEST_F(GunSampleTest, TheSampleCrittersComeBackThroughTheirMatchAndWanderTheYard) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  // Their wander may take them through the portals: the neighbours are
  // loaded as in the game.
  ASSERT_NE(LoadZone("works"), nullptr);
  ASSERT_NE(LoadZone("arena"), nullptr);
  world::SetCurrentZone(yard);
  game::MatchController controller;
  // The name selects the unit file in the folder passed below, as "lost" does for lost.unt in the
  // last test.
  controller.SetName("critters");
  ASSERT_TRUE(controller.LoadPlayerUnits("/d/save"));
  std::vector<game::WanderingCreatureB*> critters;
  core::ObjectList* units = controller.Units();
  ASSERT_NE(units, nullptr);
  for (core::NamedNode* n = units->FirstMember(); n; n = units->MemberAfter(n)) {
    // Checked before the cast on the next line. It also holds for the second critter, whose exact
    // class is WanderingCreatureC, since that class is a kind of WanderingCreatureB.
    ASSERT_TRUE(core::ClassRegistry::IsKindOf(n, game::kWanderingCreatureBClassId));
    critters.push_back(static_cast<game::WanderingCreatureB*>(n));
  }
  ASSERT_EQ(critters.size(), 3u);
  EXPECT_TRUE(core::ClassRegistry::IsExactly(critters[1], game::kWanderingCreatureCClassId));
  for (game::WanderingCreatureB* c : critters) {
    auto* anim = static_cast<render::AnimPlayer*>(c->GetAnimPlayer());
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(anim->GetSpriteSet(), nullptr);
    EXPECT_TRUE(c->zoneName.Equals(core::PackedName::FromText("yard")));
    // The record names the zone; the pointer to the loaded yard is set here by hand.
    c->world::PlacedObject::SetZone(yard);
  }
  std::vector<Vec3> homes;
  // Copied before the first update, so the distances below are measured from the loaded home
  // points even if a critter changes its own.
  for (game::WanderingCreatureB* c : critters) homes.push_back(c->homePoint);
  float farthest = 0.0f;
  for (int frame = 0; frame < 600; ++frame) {
    for (size_t i = 0; i < critters.size(); ++i) {
      critters[i]->Update(33, 0.033f);
      const Vec3& p = critters[i]->Position();
      // The largest distance in the ground plane that any critter reaches in any frame, over 600
      // frames of 33 ms or about 20 seconds. One wandering critter is enough to pass the check
      // below.
      farthest = std::max(farthest, std::hypot(p.x - homes[i].x, p.y - homes[i].y));
    }
  }
  EXPECT_GT(farthest, 1.0f) << "they wander";
  // Round their homes, inside the side walls that their probes see.
  for (size_t i = 0; i < critters.size(); ++i) {
    game::WanderingCreatureB* c = critters[i];
    const Vec3& p = c->Position();
    EXPECT_LT(std::hypot(p.x - homes[i].x, p.y - homes[i].y), 3.0f * game::WanderingCreatureB::kWanderRange);
    EXPECT_GT(p.y, sample::WorldY(-1.0f));
    EXPECT_LT(p.y, sample::WorldY(sample::kWorldZoneWidth + 1.0f));
    EXPECT_FALSE(c->HasDied());
    c->world::PlacedObject::SetZone(nullptr);
  }
}

}  // namespace

namespace {

// A critter record naming a look the sample has no sprite set for: the
// critter deletes itself and its match reads no further.
TEST_F(GunSampleTest, ACritterWhoseLookIsMissingDeletesItselfAndEndsTheFile) {
  game::CritterRecord good;
  good.look = "crawler";
  good.zone = core::PackedName::FromText("yard");
  game::CritterRecord missing = good;
  missing.look = "nosuchlook";
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/d/save/lost.unt"));
    // Each entry is a class id followed by its record, and -1 ends the file. The good third entry
    // is what tells the two outcomes apart: skipping just the bad one would leave two critters,
    // while stopping there leaves one.
    s.WriteInt(game::kWanderingCreatureBClassId);
    game::WriteCritterRecord(s, good);
    s.WriteInt(game::kWanderingCreatureDClassId);
    game::WriteCritterRecord(s, missing);
    s.WriteInt(game::kWanderingCreatureCClassId);
    game::WriteCritterRecord(s, good);
    s.WriteInt(-1);
    ASSERT_TRUE(s.CloseWrite());
  }
  game::MatchController controller;
  controller.SetName("lost");
  ASSERT_TRUE(controller.LoadPlayerUnits("/d/save"));
  EXPECT_EQ(controller.Units()->CountMembers(), 1) << "the first critter; the rest is left";
  EXPECT_TRUE(Logged("no sprite set or prototype nosuchlook"));
}

}  // namespace
