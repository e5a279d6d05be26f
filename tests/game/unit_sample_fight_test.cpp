// The route units, path units and the escort in the sample world, on the
// real collision world and zone trees: their looks, paths and gates load
// from the sample; a range-mode unit sees a scripted player, fires at it, is
// shot and dies with its effect; a reinforcement rides its sample path to
// the end and frees its slot; the escort wakes, opens its gate and walks its
// first legs through the works.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/escort_samples.h"
#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/class_registry.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/door.h"
#include "game/escort_creatures.h"
#include "game/game_variable.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/notice_table.h"
#include "game/route_units.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/player_slot.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/bsp_pools.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/deferred_call.h"
#include "world/navigation_services.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world_test_util.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world/zone_net.h"
#include "sample_world_files.h"

namespace {

using core::Vec3;
using gametest::ReadHostFile;

// Runs real units in the sample world's zones and judges them by what they cause. The fixture
// hooks the outgoing calls: launched shots gather in gLaunched and sent messages in gSent, both
// global and therefore cleared before each test. A typical test loads a zone, makes it current,
// places a unit, then advances the animations and the unit frame by frame until the awaited event
// or a frame limit. At the end the unit is taken out of its zone, before it is destroyed.
std::vector<game::LeafShot> gLaunched;
std::vector<std::vector<uint8_t>> gSent;



class UnitSampleTest : public gametest::SampleWorldTest {
 protected:
  void SetUp() override {
    SampleWorldTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this stops the hooks
    // from being installed over a half-made world.
    if (HasFatalFailure()) return;
    gLaunched.clear();
    gSent.clear();
    game::LeafWorld w;
    w.launch = [](game::Actor*, const game::LeafShot& shot) {
      gLaunched.push_back(shot);
      return 1;
    };
    game::SetLeafWorld(w);
    game::SetUnitMessageSender([](std::span<const uint8_t> m) {
      // The span is only a view of the sender's bytes, so they are copied to outlast the call.
      gSent.emplace_back(m.begin(), m.end());
      return 1;
    });
    game::ResetEscortRunState();
  }
  void TearDown() override {
    // The hooks are global, so they are taken down here, in the reverse order of set-up with the
    // base world last.
    game::SetUnitMessageSender(nullptr);
    game::ResetLeafWorld();
    game::ResetEscortServices();
    SampleWorldTest::TearDown();
  }
  // The unit in the zone at its feet, on its region's node, wearing a look.
  void Put(game::Actor& unit, world::Zone* zone, const Vec3& feet, const char* look, int16_t owner = -1) {
    // The qualified name calls PlacedObject's own SetZone even if the unit's class overrides it.
    unit.world::PlacedObject::SetZone(zone);
    render::SpriteSet* set = render::FindOrLoadSpriteSet(look, 0);
    // An ASSERT here leaves only Put, not the calling test, which then goes on with a unit that
    // was not placed.
    ASSERT_NE(set, nullptr) << look;
    auto player = std::make_unique<render::AnimPlayer>();
    player->SetSpriteSet(set);
    unit.SetAnimPlayer(std::move(player));
    // The node is looked up at a height of 1.5 above the feet's x and y, not at floor level.
    node_.reset(zone->FindNodeAt(Vec3(feet.x, feet.y, 1.5f)));
    ASSERT_NE(node_, nullptr);
    game::ActorPlacement record;
    record.position = feet;
    record.direction = Vec3(1.0f, 0.0f, 0.0f);
    record.ownerAddress = owner;
    // A raw pointer; the reference held in node_ keeps the node alive while the unit uses it.
    record.routeNode = node_.get();
    unit.PlaceAt(record);
  }
  // Holds the node of the latest Put only; a further Put releases the one before.
  world::OwnedRef node_;
};

TEST_F(UnitSampleTest, TheLooksPathsAndGatesLoadFromTheSample) {
  for (const char* look : {sample::kTrooperLook, sample::kTrooperBLook, sample::kRangerLook, sample::kHunterLook,
                           sample::kHunterBLook, sample::kEscortLook}) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(look, 0);
    ASSERT_NE(set, nullptr) << look;
    // The set can still be loading when it is returned, so the sequence count is read only after
    // this wait.
    set->WaitUntilLoaded();
    EXPECT_EQ(set->GetSequenceCount(), 7) << look;
    EXPECT_NE(render::FindOrLoadSpritePrototype(look), nullptr) << look;
  }
  for (const char* effect : {"rmshell", "rmbolt", "rmdeathf", "rmdeathb", "bigblast", game::kBurstEffect}) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(effect, 0);
    ASSERT_NE(set, nullptr) << effect;
  }
  world::Path* escort = world::FindOrLoadPath(sample::kEscortPathName, 1);
  ASSERT_NE(escort, nullptr);
  // More than 72 points means that index 72 itself exists.
  EXPECT_GT(escort->PointCount(), 72) << "past the last reinforcement point";
  for (const char* name : game::kReinforcementPaths) {
    world::Path* p = world::FindOrLoadPath(name, 1);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_GE(p->SegmentCount(), 1);
  }
  world::Zone* works = LoadZone(game::kEscortWakeZone);
  ASSERT_NE(works, nullptr);
  core::PersistentObject* gate = works->FindPartObject(game::kEscortWakePart);
  ASSERT_NE(gate, nullptr);
  // The escort test casts this same part to a Door, so its class matters as well as its presence.
  EXPECT_TRUE(core::ClassRegistry::IsKindOf(gate, game::kLinearDoorClassId));
  world::Zone* arena = LoadZone(game::kEscortArrivalZone);
  ASSERT_NE(arena, nullptr);
  EXPECT_NE(arena->FindPartObject(game::kEscortArrivalPart), nullptr);
}

TEST_F(UnitSampleTest, ARangeModeUnitFightsAScriptedPlayerAndDies) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  game::RangeModeCreature unit;
  Put(unit, yard, sample::WorldAt(Vec3(sample::Scaled(4.0f), sample::Scaled(5.0f), 0.0f)), sample::kRangerLook);
  // No sighting was reported near it: its goal point stands far off.
  *unit.goalPoint = Vec3(500.0f, 500.0f, 0.0f);
  ASSERT_EQ(net::AddPlayerSlot(0), 0);
  net::PlayerSlot* slot = net::GetPlayerSlot(0);
  slot->zoneName = yard->GetNameId();
  // The player stands 10 scaled units from the unit along x, at the same y. Zone name and position
  // are all the test fills in for the unit to find it.
  slot->position = sample::WorldAt(Vec3(sample::Scaled(14.0f), sample::Scaled(5.0f), 1.5f));
  // At most 4000 frames of 0.016 s, or 64 simulated seconds; the loop ends at the first launch.
  for (int frame = 0; frame < 4000 && gLaunched.empty(); ++frame) {
    // Animations advance before the unit in each frame, so the unit's update sees the current
    // frame of its look.
    render::UpdateAnimPlayers(16, 0.016f);
    unit.Update(16, 0.016f);
  }
  EXPECT_EQ(unit.awareness, 1) << "it saw the player";
  ASSERT_FALSE(gLaunched.empty()) << "and fired at it";
  EXPECT_NEAR(gLaunched[0].target.x, sample::WorldX(sample::Scaled(14.0f)), 2.0f);
  EXPECT_TRUE(gLaunched[0].look == std::string("rmshell") || gLaunched[0].look == std::string("rmbolt"));
  world::DamageInfo hit;
  hit.damage = 600.0f;
  hit.direction = Vec3(-1.0f, 0.0f, 0.0f);
  // Cleared so that the search below sees only what the hits and the death caused.
  world_.events.clear();
  // A guard can turn a hit away: shoot until it is down.
  for (int i = 0; i < 10 && unit.hitPoints > 0.0f; ++i) {
    unit.HandleMessage(game::kMessageDamage, nullptr, &hit);
    unit.Update(16, 0.016f);
  }
  ASSERT_LE(unit.hitPoints, 0.0f);
  // Dying takes time after the hit points run out: up to 200 frames, or 3.2 simulated seconds, are
  // allowed for it.
  for (int frame = 0; frame < 200 && !unit.HasDied(); ++frame) {
    render::UpdateAnimPlayers(16, 0.016f);
    unit.Update(16, 0.016f);
  }
  ASSERT_TRUE(unit.HasDied());
  // rfind with position 0 is a prefix test, so either of the effects rmdeathf and rmdeathb
  // matches.
  const auto effect = std::find_if(world_.events.begin(), world_.events.end(),
                                   [](const std::string& e) { return e.rfind("effect rmdeath", 0) == 0; });
  ASSERT_NE(effect, world_.events.end()) << "its own death effect";
  // The next line reads the event before the effect, which exists only if the effect is not the
  // first one.
  ASSERT_NE(effect, world_.events.begin());
  EXPECT_EQ(*(effect - 1), "sound 25");
  // The unit lives on the stack, so it leaves its list and zone before it goes out of scope.
  unit.AttachToList(nullptr);
  unit.world::PlacedObject::SetZone(nullptr);
}

TEST_F(UnitSampleTest, EveryFightingClassSeesTheScriptedPlayerAndFires) {
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  world::SetCurrentZone(yard);
  ASSERT_EQ(net::AddPlayerSlot(0), 0);
  net::PlayerSlot* slot = net::GetPlayerSlot(0);
  slot->zoneName = yard->GetNameId();
  slot->position = sample::WorldAt(Vec3(sample::Scaled(14.0f), sample::Scaled(5.0f), 1.5f));
  struct Case {
    int32_t classId;
    const char* look;
  };
  const Case cases[] = {{game::kActorVariantClassId, sample::kTrooperLook},
                        {game::kActorVariantBClassId, sample::kTrooperBLook},
                        {game::kVariableCreatureClassId, sample::kHunterLook},
                        {game::kVariableCreatureBClassId, sample::kHunterBLook}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    std::unique_ptr<core::PersistentObject> made(core::ClassRegistry::Create(c.classId));
    ASSERT_NE(made, nullptr);
    auto* unit = static_cast<game::Actor*>(made.get());
    Put(*unit, yard, sample::WorldAt(Vec3(sample::Scaled(4.0f), sample::Scaled(5.0f), 0.0f)), c.look);
    *unit->goalPoint = Vec3(500.0f, 500.0f, 0.0f);
    // Both records are emptied for each class; a shot left from the class before would end the
    // loop at once.
    world_.shots.clear();
    gLaunched.clear();
    // The classes differ in how they fire, so a shot in either record counts, and the test fails
    // only if both stay empty.
    for (int frame = 0; frame < 4000 && world_.shots.empty() && gLaunched.empty(); ++frame) {
      render::UpdateAnimPlayers(16, 0.016f);
      unit->Update(16, 0.016f);
    }
    EXPECT_EQ(unit->awareness, 1) << "it saw the player";
    EXPECT_FALSE(world_.shots.empty() && gLaunched.empty()) << "and fired at it";
    EXPECT_FALSE(unit->HasDied());
    // `made` deletes the unit at the end of this pass, so it must leave the zone first.
    unit->world::PlacedObject::SetZone(nullptr);
  }
}

TEST_F(UnitSampleTest, AReinforcementRidesItsPathAndFreesItsSlot) {
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  world::SetCurrentZone(works);
  world::Path* path = world::FindOrLoadPath(game::kReinforcementPaths[1], 1);
  ASSERT_NE(path, nullptr);
  auto unit = std::make_unique<game::PathCreature>();
  unit->world::PlacedObject::SetZone(works);
  ASSERT_TRUE(unit->StartOnPath(path, 0x0105, 1, works->GetNameId()));
  // Taken after StartOnPath, so the distance below is measured from where the ride begins.
  const Vec3 start = unit->Position();
  // Up to 2000 frames, or 32 simulated seconds, for the ride to reach the point where the slot is
  // freed.
  for (int frame = 0; frame < 2000 && !unit->SlotReleased(); ++frame) unit->Update(16, 0.016f);
  ASSERT_TRUE(unit->SlotReleased());
  // It leaves the world as it enters the path's last segment.
  EXPECT_GT(unit->Position().x - start.x, sample::Scaled(7.5f));
  // Exactly one message for the whole ride: a release sent again in a later frame would fail here.
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(net::GetU16(gSent[0].data() + 4), 1);
  unit->AttachToList(nullptr);
  unit->world::PlacedObject::SetZone(nullptr);
}

TEST_F(UnitSampleTest, TheEscortWakesOpensItsGateAndWalksItsFirstLegs) {
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  world::SetCurrentZone(works);
  game::SetGameVariable(game::kEscortGoVariable, 1);
  game::ZoneSpawnerCreature escort;
  Put(escort, works, sample::WorldAt(Vec3(sample::WorldZones()[1].x0 + sample::Scaled(3.0f), sample::Scaled(2.5f), 0.0f)),
      sample::kEscortLook);
  ASSERT_EQ(escort.LoadResource(sample::kEscortPathName), 1);
  // Starts the count at 0, so the loop's limit of 3 means three advances along the path.
  escort.patrolIndex = 0;
  const Vec3 start = escort.Position();
  // Up to 8000 frames, or 128 simulated seconds, since the escort has to wake and open the gate
  // before it can walk on.
  for (int frame = 0; frame < 8000 && escort.patrolIndex < 3; ++frame) {
    render::UpdateAnimPlayers(16, 0.016f);
    escort.Update(16, 0.016f);
  }
  EXPECT_EQ(escort.active, 1);
  EXPECT_EQ(game::ReadGameVariable(game::kEscortAwakeVariable), 1);
  EXPECT_GE(escort.patrolIndex, 3) << "three legs begun";
  const Vec3 now = escort.Position();
  // Adds the distances along x and y instead of taking the straight line, so a walk that turns a
  // corner counts both legs.
  EXPECT_GT(std::abs(now.y - start.y) + std::abs(now.x - start.x), sample::Scaled(8.0f))
      << "it walked across the works";
  auto* gate = static_cast<game::Door*>(works->FindPartObject(game::kEscortWakePart));
  ASSERT_NE(gate, nullptr);
  EXPECT_NE(gate->State(), game::DoorState::kClosed) << "the gate opened";
  // It rises where it stands, and no higher than its open point.
  for (int frame = 0; frame < 40; ++frame) world::UpdateZoneObjects(works, 50, 0.05f);
  const Vec3 place = sample::WorldAt(Vec3(sample::WorldZones()[1].x0 + sample::Scaled(18.0f), sample::Scaled(5.0f), 0.0f));
  const Vec3 at = gate->Position();
  EXPECT_NEAR(at.x, place.x, 1e-3f);
  EXPECT_NEAR(at.y, place.y, 1e-3f);
  EXPECT_GT(at.z, place.z);
  // The open point is 3 above the gate's place; the extra 0.001 allows for rounding.
  EXPECT_LE(at.z, place.z + 3.0f + 1e-3f);
  escort.world::PlacedObject::SetZone(nullptr);
}

TEST_F(UnitSampleTest, TheSampleConvoyFileReadsBackAndWritesTheSameUnits) {
  testutil::Bytes convoy;
  ASSERT_TRUE(fs.GetFile("/d/save/convoy.unt", &convoy));
  // The controller finds its file by its own name, so the convoy is stored again as terr.unt to
  // match SetName("terr").
  fs.PutFile("/d/save/terr.unt", convoy);
  game::MatchController controller;
  controller.SetName("terr");
  ASSERT_TRUE(controller.LoadPlayerUnits("/d/save"));
  std::vector<int32_t> classes;
  for (core::NamedNode* n = controller.Units()->FirstMember(); n; n = controller.Units()->MemberAfter(n)) {
    classes.push_back(n->GetClassInfo()->classId);
  }
  // Comparing the whole vector checks the number of units and their order as well as their
  // classes.
  EXPECT_EQ(classes, (std::vector<int32_t>{game::kPathCreatureClassId, game::kPathCreatureClassId,
                                           game::kActorVariantClassId, game::kRangeModeCreatureClassId}));
  // The cast relies on the list above, where the first two units are path creatures.
  auto* first = static_cast<game::PathCreature*>(controller.Units()->FirstMember());
  EXPECT_EQ(first->nodeIndex, 0);
  EXPECT_STREQ(first->zoneName.ToString(), "works");
  EXPECT_EQ(static_cast<game::PathCreature*>(controller.Units()->MemberAfter(first))->nodeIndex, -1);
  // Writes under the same name, so the second controller reads what was saved here and not the
  // convoy copied in above.
  ASSERT_TRUE(controller.SavePlayerUnits("/d/save"));
  game::MatchController again;
  again.SetName("terr");
  ASSERT_TRUE(again.LoadPlayerUnits("/d/save"));
  core::NamedNode* b = again.Units()->FirstMember();
  // The two lists are walked in step: a null `b` inside the loop means units were lost, and a
  // non-null one after it means some were added.
  for (core::NamedNode* a = controller.Units()->FirstMember(); a; a = controller.Units()->MemberAfter(a)) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetClassInfo()->classId, a->GetClassInfo()->classId);
    const Vec3 pa = static_cast<game::Actor*>(a)->Position();
    const Vec3 pb = static_cast<game::Actor*>(b)->Position();
    // Positions are compared with a small tolerance, so rounding on the way through the file does
    // not fail the test.
    EXPECT_NEAR(pa.x, pb.x, 1e-4f);
    EXPECT_NEAR(pa.y, pb.y, 1e-4f);
    EXPECT_NEAR(pa.z, pb.z, 1e-4f);
    b = again.Units()->MemberAfter(b);
  }
  EXPECT_EQ(b, nullptr) << "the same units come back";
}

}  // namespace
