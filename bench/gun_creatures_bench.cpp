// One second (60 frames) of 60 gun and wandering creatures of every class
// (rockets, body bursts, burst gunners, leapers, flamers, weak creatures,
// critters and flyers) fighting four players on a flat floor: perception,
// attack tasks, salvos, fans, leaps with their slams, wander probes, hits
// and deaths replaced by new creatures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/class_registry.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/leaf_creatures.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "world/damage_info.h"
#include "world/named_ref.h"
#include "world/placed_object.h"
#include "world/zone.h"

namespace {

// Steps a grid of creatures through simulated frames against a world that answers their queries
// with simple fixed rules. BenchWorld supplies floor, players and random numbers, while the leaf
// and session services count launches and slams instead of carrying them out. Each frame moves the
// players first, then wounds and updates the creatures one by one and refills the places of the
// dead. The services are global and point into the benchmark's locals, so they are installed
// before the first creature is made and taken out before those locals go.
constexpr int kCreatures = 60;
constexpr int kPlayers = 4;
constexpr int kFrames = 60;

class BenchWorld : public game::ActorWorld {
 public:
  int TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override {
    // The floor z = 0 is the only surface. A segment hits when it starts on or above it and ends
    // on or below it, and the hit lies straight under the start, which is exact for vertical
    // probes. On a miss, hit is left unwritten.
    if (!(from.z >= 0.0f && to.z <= 0.0f)) return 0;
    *hit = core::Vec3(from.x, from.y, 0.0f);
    return 1;
  }
  float FreeDistance(game::Actor*, world::ZoneNode*, const core::Vec3&, const core::Vec3&) override { return 40.0f; }
  world::NamedRef* FindNodeAt(game::Actor*, const core::Vec3&) override { return nullptr; }
  int FirstPlayerSlot(world::Zone*) override { return 0; }
  // Walks 0, 1, 2, 3 and then -1, which ends the caller's loop.
  int NextPlayerSlot(world::Zone*, int, int current) override { return current + 1 < kPlayers ? current + 1 : -1; }
  bool GetPlayerSlot(world::Zone*, int slot, game::PlayerSighting* out) override {
    *out = players[slot];
    return true;
  }
  const core::Vec3* GetPlayerSlotPosition(int slot) override { return &players[slot].position; }
  void ReportPlayerDistance(world::Zone*, int, float) override {}
  net::SlotGroup* FindSlotGroup(int16_t) override { return nullptr; }
  void PlaySound(int32_t, const core::Vec3&) override {}
  void SendEffectWithCue(world::Zone*, float, const core::Vec3&, int32_t, const char*) override {}
  void SpawnDebris(world::Zone*, int32_t, const core::Vec3&, int32_t, const char*) override {}
  void FireShot(game::Actor*, const game::ActorShot&) override {}
  void CountUp(const char*) override {}
  int Random() override {
    // A linear congruential step in unsigned arithmetic, so overflow wraps by definition. The
    // result lies in 0 to 32767; the first call gives 214013 + 2531011 = 2745024, shifted right by
    // 16 = 41. The seed belongs to the world object, so each run starts the same sequence.
    seed_ = seed_ * 214013u + 2531011u;
    return static_cast<int>((seed_ >> 16) & 0x7FFF);
  }

  game::PlayerSighting players[kPlayers];

 private:
  uint32_t seed_ = 1;
};

int gLaunches = 0;
int gSlams = 0;
world::PlacedObject* Avatars() {
  static world::PlacedObject* avatars = new world::PlacedObject[kPlayers];
  return avatars;
}

constexpr int32_t kClasses[] = {
    game::kRocketCreatureClassId,     game::kRocketCreatureBClassId,   game::kBurstCreatureClassId,
    game::kCreatureTypeBClassId,      game::kCreatureTypeCClassId,     game::kWanderingCreatureClassId,
    game::kWanderingCreatureBClassId, game::kWanderingCreatureCClassId, game::kWanderingCreatureDClassId,
    game::kWanderingCreatureEClassId,
};

// The grid has ten columns and the class list ten entries, so each column holds one class. For i =
// 23 that is entry 3 at (42, 28, 0). A replacement made with the same i returns to the same place,
// class and direction.
std::unique_ptr<game::Actor> Make(int i, world::Zone* zone, const world::NamedRef& node) {
  const int32_t id = kClasses[static_cast<size_t>(i) % std::size(kClasses)];
  std::unique_ptr<game::Actor> a(static_cast<game::Actor*>(core::ClassRegistry::Create(id)));
  game::ActorPlacement record;
  record.position = core::Vec3(static_cast<float>(i % 10) * 14.0f, static_cast<float>(i / 10) * 14.0f, 0.0f);
  record.direction = core::Vec3(std::cos(0.7f * static_cast<float>(i)), std::sin(0.7f * static_cast<float>(i)), 0.0f);
  record.routeNode = &node;
  a->PlaceAt(record);
  // The qualified name calls PlacedObject's own SetZone even where a derived class overrides it;
  // the detaching calls below use the same form.
  a->world::PlacedObject::SetZone(zone);
  return a;
}

void BM_OneSecondOf60GunAndWanderingCreatures(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count, so the
  // global lists and task kinds are cleared before being filled again.
  core::ResetObjectListsForTests();
  game::ResetRouteTaskKindsForTests();
  game::CreateRouteTaskKinds();
  game::CreateBuiltinTaskKinds();
  game::BuildNoticeTable();
  BenchWorld world;
  game::SetActorWorld(&world);
  game::LeafWorld leaf;
  leaf.launch = [](game::Actor*, const game::LeafShot&) {
    ++gLaunches;
    return 1;
  };
  game::SetLeafWorld(leaf);
  net::CreatePlayerSlots();
  for (int p = 0; p < kPlayers; ++p) {
    net::AddPlayerSlot(p);
    net::PlayerSlot* slot = net::GetPlayerSlot(p);
    slot->zoneName = core::PackedName::FromText("bench");
    // The address equals the slot number, and findAvatar uses it as the index into Avatars().
    slot->avatarAddress = static_cast<net::NetAddress>(p);
  }
  net::SessionServices services;
  services.findAvatar = [](const core::PackedName&, net::NetAddress address) -> world::PlacedObject* {
    return address < kPlayers ? &Avatars()[address] : nullptr;
  };
  services.damageAvatar = [](world::PlacedObject*, int, int) { ++gSlams; };
  net::SetSessionServices(services);

  world::Zone zone;
  world::PathNamedRef node("bench");
  std::vector<std::unique_ptr<game::Actor>> creatures;
  for (int i = 0; i < kCreatures; ++i) creatures.push_back(Make(i, &zone, node));
  std::vector<std::unique_ptr<game::Actor>> dead;
  // Clock and frame live outside the timing loop, so the players' paths and the hit pattern
  // continue from one iteration to the next.
  float clock = 0.0f;
  int frame = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f, ++frame) {
      clock += 1.0f / 60.0f;
      for (int p = 0; p < kPlayers; ++p) {
        // The players circle an ellipse a quarter turn apart, spanning x 13 to 113 and y 10 to 70
        // over the creature grid.
        const float a = clock * 0.3f + static_cast<float>(p) * 1.57f;
        world.players[p].position = core::Vec3(63.0f + 50.0f * std::cos(a), 40.0f + 30.0f * std::sin(a), 3.25f);
        // The derivative of the position above: 50 * 0.3 = 15 and 30 * 0.3 = 9. Change both
        // together, or the creatures are told a speed that does not match the movement.
        world.players[p].velocity = core::Vec3(-15.0f * std::sin(a), 9.0f * std::cos(a), 0.0f);
        net::GetPlayerSlot(p)->position = world.players[p].position;
      }
      for (int i = 0; i < kCreatures; ++i) {
        std::unique_ptr<game::Actor>& a = creatures[static_cast<size_t>(i)];
        // Hits each creature once in 53 frames. With 60 creatures, one or two are hit in every
        // frame.
        if ((i + frame) % 53 == 0) {
          // The players' fire: wounds, now and then a kill.
          world::DamageInfo hit;
          // Every fifth hit on a creature is the heavy one, since the sum must divide by both 53
          // and 5, that is by 265.
          hit.damage = (i + frame) % 5 == 0 ? 5000.0f : 2.0f;
          hit.direction = core::Vec3(1.0f, 0.0f, 0.0f);
          a->HandleMessage(game::kMessageDamage, nullptr, &hit);
        }
        a->Update(16, 1.0f / 60.0f);
        if (a->HasDied()) {
          // The dead creature leaves its list and zone before its place is refilled. Since a
          // refers to the vector's element, moving out of it and assigning to it replaces the
          // creature under the same index.
          a->AttachToList(nullptr);
          a->world::PlacedObject::SetZone(nullptr);
          dead.push_back(std::move(a));
          a = Make(i, &zone, node);
        }
      }
      // The dead are destroyed only after the whole pass, so none is freed while the others are
      // still being updated.
      dead.clear();
    }
  }
  state.counters["launches"] = static_cast<double>(gLaunches);
  state.counters["slams"] = static_cast<double>(gSlams);
  // Creatures must let go of the zone and be destroyed while the world and services are still
  // installed.
  for (auto& a : creatures) a->world::PlacedObject::SetZone(nullptr);
  creatures.clear();
  net::SetSessionServices({});
  net::FreePlayerSlots();
  game::ResetLeafWorld();
  game::SetActorWorld(nullptr);
}

BENCHMARK(BM_OneSecondOf60GunAndWanderingCreatures)->Unit(benchmark::kMillisecond);

}  // namespace
