// Fuzzes actors and creatures with what reaches them from outside: player
// slot records (positions and velocities from the players' clients),
// damage records, projectile stimuli, animation ends, contacts and frame
// times, on a flat made-up world.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "actor_script.h"
#include "core/class_registry.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/creature.h"
#include "game/leaf_creatures.h"
#include "game/dropping_creature.h"
#include "game/scripted_creature.h"
#include "game/heavy_creature.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "world/damage_info.h"
#include "world/named_ref.h"
#include "world/region.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

// Runs one input from its class byte to the end of its records against three actors. The actors
// ask this world for the ground, the players and their neighbours, and it answers from fixed
// values and from two arrays: the actors placed at the start and the player slots that slot
// records fill in. A slot record therefore shows its effect only when a later call makes an actor
// look at the players. The world lives on the stack of one run and is registered globally, so it
// must be in place before the first actor is made and unregistered after the last is gone.
class FuzzWorld : public game::ActorWorld {
 public:
  int MoveCollide(game::Actor*, core::Vec3*, int32_t) override { return 0; }
  int TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override {
    // The ground is the plane z = 0: a segment from z 3 to z -1 hits it, one from 3 to 1 does not.
    // The test is written as a negated "and" so that a NaN height also counts as no hit.
    if (!(from.z >= 0.0f && to.z <= 0.0f)) return 0;
    *hit = core::Vec3(from.x, from.y, 0.0f);
    return 1;
  }
  void Translate(game::Actor* actor, const core::Vec3& d) override {
    const core::Vec3& p = actor->Position();
    actor->SetPosition(core::Vec3(p.x + d.x, p.y + d.y, p.z + d.z));
  }
  // A constant, so every direction looks equally open to an actor.
  float FreeDistance(game::Actor*, world::ZoneNode*, const core::Vec3&, const core::Vec3&) override { return 50.0f; }
  world::CollidableObject* CastSegment(const core::Vec3&, const core::Vec3&, world::CollidableObject*,
                                       core::Vec3*) override {
    return nullptr;
  }
  void ForEachInSphere(const core::Vec3& c, float r, world::CollisionCallback callback) override {
    for (game::Actor* a : actors) {
      // Entries are still null while the actors are being placed one after another, and an actor
      // may already ask for its neighbours then.
      if (!a) continue;
      const core::Vec3& p = a->Position();
      const float d = (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z);
      // Squared distances are compared: with actors at x 0 and 20, a radius of 25 around the
      // origin takes in both, as 400 <= 625. A NaN distance fails the test, and a false from the
      // callback ends the whole walk.
      if (d <= r * r && !callback(a)) return;
    }
  }
  world::NamedRef* FindNodeAt(game::Actor*, const core::Vec3&) override { return nullptr; }
  int FirstPlayerSlot(world::Zone*) override { return 0; }
  int NextPlayerSlot(world::Zone*, int, int current) override {
    // The walk goes 0, 1, 2, 3, then -1, and passes through slots that no record has filled;
    // GetPlayerSlot returns false for those.
    return current + 1 < fuzzactor::kSlots ? current + 1 : -1;
  }
  bool GetPlayerSlot(world::Zone*, int slot, game::PlayerSighting* out) override {
    if (slot < 0 || slot >= fuzzactor::kSlots || !present[slot]) return false;
    *out = slots[slot];
    return true;
  }
  const core::Vec3* GetPlayerSlotPosition(int slot) override {
    // Points into the slots array itself, so a later slot record changes what the pointer shows.
    return slot >= 0 && slot < fuzzactor::kSlots && present[slot] ? &slots[slot].position : nullptr;
  }
  void ReportPlayerDistance(world::Zone*, int, float) override {}
  net::SlotGroup* FindSlotGroup(int16_t) override { return nullptr; }
  void PlaySound(int32_t, const core::Vec3&) override {}
  void SendEffectWithCue(world::Zone*, float, const core::Vec3&, int32_t, const char*) override {}
  void SpawnDebris(world::Zone*, int32_t, const core::Vec3&, int32_t, const char*) override {}
  void FireShot(game::Actor*, const game::ActorShot&) override {}
  void CountUp(const char*) override {}

  game::Actor* actors[fuzzactor::kActors] = {};
  game::PlayerSighting slots[fuzzactor::kSlots];
  bool present[fuzzactor::kSlots] = {};
};

world::Zone* FuzzZone() {
  // Made on first use and kept for the whole process, so the actors of every input share one zone.
  static world::Zone* zone = new world::Zone();
  return zone;
}

world::RegionZoneNode* HeavyHall() {
  static world::RegionZoneNode* hall = [] {
    auto* node = new world::RegionZoneNode();
    auto* region = new world::ConvexRegion();
    region->SetHeight(24.0f);
    node->SetRegion(region);
    node->SetReference(new world::PathNamedRef("hall"));
    return node;
  }();
  return hall;
}

std::unique_ptr<game::Actor> MakeHeavy(int i) {
  if (i == 0) return std::make_unique<game::HeavyCreature>();
  return std::make_unique<game::HeavyCreatureB>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool ready = [] {
    core::ResetObjectListsForTests();
    game::CreateRouteTaskKinds();
    game::CreateBuiltinTaskKinds();
    game::BuildNoticeTable();
    return true;
  }();
  (void)ready;
  FuzzWorld world;
  // The pointer is global and the world is a local, so it has to be cleared before this function
  // returns.
  game::SetActorWorld(&world);
  // The leaf classes' shots, lobs, blasts and drops go nowhere.
  game::LeafWorld leaf;
  leaf.launch = [](game::Actor*, const game::LeafShot&) { return 1; };
  leaf.lob = [](game::Actor*, const game::LeafLob&) { return 1; };
  game::SetLeafWorld(leaf);
  fuzzactor::ScriptReader in(data + 1, size - 1);
  std::unique_ptr<game::Actor> actors[fuzzactor::kActors];
  world::PathNamedRef node("fuzz");
  for (int i = 0; i < fuzzactor::kActors; ++i) {
    if (data[0] & 0x08u) {
      // Bit 3: the leaf classes by id, from the high bits onward.
      constexpr int kLeafCount = static_cast<int>(std::size(game::kLeafClasses));
      // The high four bits choose a run of three neighbouring entries, wrapped at the table's end:
      // a byte of 0x28 gives 2 * 3 = 6, so entries 6, 7 and 8, of which slot 0's is replaced
      // further down.
      const game::LeafClassEntry& e = game::kLeafClasses[((data[0] >> 4) * 3 + i) % kLeafCount];
      actors[i].reset(static_cast<game::Actor*>(core::ClassRegistry::Create(e.classId)));
      // The code below uses each actor without a null check, so a class id that creates nothing
      // falls back to a plain creature.
      if (!actors[i]) actors[i] = std::make_unique<game::Creature>();
    } else if (i < 2 && (data[0] & (0x40u << i))) {
      // Bits 6 and 7: the heavy creature and its second form in the first
      // two slots, standing in a region they can rise in.
      actors[i] = MakeHeavy(i);
    } else if (data[0] & (1u << i)) {
      // Reached only when the heavy bit did not claim the slot: 0x41 makes slot 0 heavy without
      // looking at bit 0, and slots 1 and 2 plain actors.
      actors[i] = std::make_unique<game::Creature>();
    } else {
      actors[i] = std::make_unique<game::Actor>();
    }
    // Bit 3: the first actor is a dropping creature; bit 4: the last is the
    // final creature.
    if (i == 0 && (data[0] & 0x08)) actors[i] = std::make_unique<game::DroppingCreature>();
    // Replaces whatever was picked for the slot above, which is destroyed by the assignment. With
    // 0x18, both ends are replaced and only slot 1 keeps its leaf class.
    if (i == fuzzactor::kActors - 1 && (data[0] & 0x10)) actors[i] = std::make_unique<game::ScriptedCreature>();
    game::ActorPlacement record;
    record.position = core::Vec3(static_cast<float>(i) * 20.0f, 0.0f, 0.0f);
    record.routeNode = &node;
    actors[i]->PlaceAt(record);
    // Comes after PlaceAt, which hands over the common node, so that the hall is the node set
    // last.
    if (auto* heavy = dynamic_cast<game::HeavyCreature*>(actors[i].get())) heavy->SetRouteNode(HeavyHall());
    // The qualified name calls the base class's SetZone directly, past any override in the actor
    // classes.
    actors[i]->world::PlacedObject::SetZone(FuzzZone());
    world.actors[i] = actors[i].get();
  }
  // Any byte names an actor: 7 picks actor 1. Whether it has died is not asked, so records can
  // still reach a dead actor, which stays owned here until the end.
  auto pick = [&](uint8_t b) { return actors[b % fuzzactor::kActors].get(); };
  // The cap bounds the time a long input can take.
  for (int steps = 0; steps < 2000; ++steps) {
    uint8_t op = 0;
    if (!in.U8(&op)) break;
    bool ok = true;
    switch (op % fuzzactor::kOpCount) {
      case fuzzactor::kSlot: {
        uint8_t slot = 0;
        game::PlayerSighting s;
        // The record is read into a local and the reads stop at the first that fails, so a record
        // cut short changes nothing in the world and ends the run.
        ok = in.U8(&slot) && in.F32(&s.position.x) && in.F32(&s.position.y) && in.F32(&s.position.z) &&
             in.F32(&s.velocity.x) && in.F32(&s.velocity.y) && in.F32(&s.velocity.z) && in.I32(&s.mode) &&
             in.I32(&s.hiding);
        if (ok) {
          world.slots[slot % fuzzactor::kSlots] = s;
          world.present[slot % fuzzactor::kSlots] = true;
        }
        break;
      }
      case fuzzactor::kDamage: {
        uint8_t who = 0, self = 0;
        world::DamageInfo info;
        // The floats are raw bits from the input, so NaN, infinite and negative values reach the
        // actor as they are.
        ok = in.U8(&who) && in.F32(&info.damage) && in.F32(&info.direction.x) && in.F32(&info.direction.y) &&
             in.F32(&info.direction.z) && in.I32(&info.flag) && in.U8(&self);
        if (ok) {
          game::Actor* a = pick(who);
          a->HandleMessage(game::kMessageDamage, self & 1 ? a : nullptr, &info);
        }
        break;
      }
      case fuzzactor::kStimulus: {
        uint8_t who = 0;
        float t = 0.0f;
        ok = in.U8(&who) && in.F32(&t);
        if (ok) pick(who)->OnStimulus(t);
        break;
      }
      case fuzzactor::kFrame: {
        uint16_t ms = 0;
        float dt = 0.0f;
        ok = in.U16(&ms) && in.F32(&dt);
        if (ok) {
          for (auto& a : actors) {
            if (a->HasDied()) continue;
            a->Update(ms, dt);
            // The actor stays owned by its unique_ptr, so a dead one is left attached to no list;
            // later frames skip it.
            if (a->HasDied()) a->AttachToList(nullptr);
          }
        }
        break;
      }
      case fuzzactor::kAnimDone: {
        uint8_t who = 0;
        ok = in.U8(&who);
        if (ok) pick(who)->HandleMessage(game::kMessageAnimationDone, nullptr, nullptr);
        break;
      }
      case fuzzactor::kContact: {
        uint8_t who = 0;
        core::Vec3 n;
        ok = in.U8(&who) && in.F32(&n.x) && in.F32(&n.y) && in.F32(&n.z);
        if (ok) pick(who)->OnCollide(nullptr, n);
        break;
      }
      default:
        break;
    }
    if (!ok) break;
  }
  // Damage, stimuli and contacts can kill outside a frame record, so the dead are detached once
  // more before they are deleted.
  for (auto& a : actors) {
    if (a && a->HasDied()) a->AttachToList(nullptr);
  }
  // The actors go while both worlds and the route node still exist, since their destructors may
  // use them.
  for (auto& a : actors) a.reset();
  game::ResetLeafWorld();
  game::SetActorWorld(nullptr);
  return 0;
}
