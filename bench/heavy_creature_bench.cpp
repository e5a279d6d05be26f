// One second (60 frames) of 40 heavy creatures of both forms on a flat floor
// in a region they can hover in, with four players walking among them: rises,
// landings, launcher pairs, heavy shots and lobbed charges.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/heavy_creature.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "world/named_ref.h"
#include "world/region.h"
#include "world/zone.h"
#include "world/zone_graph.h"

namespace {

// Runs heavy creatures over a floor in one tall convex region and counts the shots they ask for.
// The creatures query BenchWorld for floor, players and movement, and fire through the weapon
// callbacks, which only increase gLaunches. In each frame the players move, then every creature
// receives an animation end and its update. No damage is sent and nobody is replaced, so the same
// forty objects serve the whole run.
constexpr int kCreatures = 40;
constexpr int kPlayers = 4;
constexpr int kFrames = 60;

class BenchWorld : public game::ActorWorld {
 public:
  int TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override {
    // Only a segment going from z >= 0 to z <= 0 meets the floor, so one that lies in the floor
    // counts as a hit too. The point reported keeps the start's x and y.
    if (!(from.z >= 0.0f && to.z <= 0.0f)) return 0;
    *hit = core::Vec3(from.x, from.y, 0.0f);
    return 1;
  }
  // Adds the whole step to the position without testing for obstacles, so the floor stops an actor
  // only through what TraceSegment reports.
  void Translate(game::Actor* actor, const core::Vec3& d) override {
    const core::Vec3& p = actor->Position();
    actor->SetPosition(core::Vec3(p.x + d.x, p.y + d.y, p.z + d.z));
  }
  world::CollidableObject* CastSegment(const core::Vec3&, const core::Vec3&, world::CollidableObject*,
                                       core::Vec3*) override {
    // No object ever blocks a segment in this world; the players exist as sightings only.
    return nullptr;
  }
  float FreeDistance(game::Actor*, world::ZoneNode*, const core::Vec3&, const core::Vec3&) override { return 40.0f; }
  world::NamedRef* FindNodeAt(game::Actor*, const core::Vec3&) override { return nullptr; }
  int FirstPlayerSlot(world::Zone*) override { return 0; }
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

  game::PlayerSighting players[kPlayers];
};

int gLaunches = 0;

void BM_OneSecondOf40HeavyCreatures(benchmark::State& state) {
  core::ResetObjectListsForTests();
  game::ResetRouteTaskKindsForTests();
  game::CreateRouteTaskKinds();
  game::CreateBuiltinTaskKinds();
  game::BuildNoticeTable();
  BenchWorld world;
  game::SetActorWorld(&world);
  game::HeavyWeapons weapons;
  // Each callback returns the running count, which is above zero from the first shot on, and makes
  // no projectile, so the cost of shots in flight stays out of the measurement.
  weapons.homing = [](game::Actor*, const game::HeavyHomingShot&) { return ++gLaunches; };
  weapons.scaled = [](game::Actor*, const game::HeavyScaledShot&) { return ++gLaunches; };
  weapons.charge = [](game::Actor*, const game::HeavyCharge&) { return ++gLaunches; };
  game::SetHeavyWeapons(weapons);
  world::Zone zone;
  world::RegionZoneNode hall;
  auto* region = new world::ConvexRegion();
  // The region gives the creatures their headroom of 24 units. It is set before any creature is
  // placed, and every creature gets this one hall as its route node.
  region->SetHeight(24.0f);
  hall.SetRegion(region);
  hall.SetReference(new world::PathNamedRef("bench"));
  std::vector<std::unique_ptr<game::HeavyCreature>> creatures;
  for (int i = 0; i < kCreatures; ++i) {
    std::unique_ptr<game::HeavyCreature> c;
    // Odd indices take the second form, twenty of each. Because a row has eight places, the forms
    // alternate by column: i = 13 is a HeavyCreatureB at (125, 25, 0).
    if (i % 2) {
      c = std::make_unique<game::HeavyCreatureB>();
    } else {
      c = std::make_unique<game::HeavyCreature>();
    }
    game::ActorPlacement record;
    record.position = core::Vec3(static_cast<float>(i % 8) * 25.0f, static_cast<float>(i / 8) * 25.0f, 0.0f);
    record.direction = core::Vec3(std::cos(0.7f * i), std::sin(0.7f * i), 0.0f);
    record.routeNode = hall.Reference();
    c->PlaceAt(record);
    c->SetRouteNode(&hall);
    c->world::PlacedObject::SetZone(&zone);
    creatures.push_back(std::move(c));
  }
  float clock = 0.0f;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      // Advances before the players are placed and carries over between iterations, so they never
      // jump back to their starting points.
      clock += 1.0f / 60.0f;
      for (int p = 0; p < kPlayers; ++p) {
        const float a = clock * 0.3f + p * 1.57f;
        world.players[p].position = core::Vec3(90.0f + 70.0f * std::cos(a), 60.0f + 40.0f * std::sin(a), 3.25f);
        // Follows from the ellipse above: 70 * 0.3 = 21 and 40 * 0.3 = 12, with no vertical part
        // because the height stays at 3.25.
        world.players[p].velocity = core::Vec3(-21.0f * std::sin(a), 12.0f * std::cos(a), 0.0f);
      }
      for (auto& c : creatures) {
        // Attacks end quickly here: an animation end comes every frame.
        c->HandleMessage(game::kMessageAnimationDone, nullptr, nullptr);
        // Comes after the message so that the ended animation is known in the same frame. The two
        // arguments give the step in whole milliseconds and in seconds; 1/60 s is 16.67 ms, cut to
        // 16.
        c->Update(16, 1.0f / 60.0f);
      }
    }
  }
  state.counters["launches"] = static_cast<double>(gLaunches);
  // The zone and the hall are locals, so every creature is detached and destroyed before they go
  // out of scope; the global weapons and world pointer are cleared last.
  for (auto& c : creatures) c->world::PlacedObject::SetZone(nullptr);
  creatures.clear();
  game::ResetHeavyWeapons();
  game::SetActorWorld(nullptr);
}

BENCHMARK(BM_OneSecondOf40HeavyCreatures)->Unit(benchmark::kMillisecond);

}  // namespace
