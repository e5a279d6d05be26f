// The final fight's frame: the final creature's cycle (its think with a
// player in sight, its state) and its fire cycle with weapon 4 (the scatter
// burst, a shot every 50 ms) or weapon 7 (the fan of seven seeking shots),
// a dropping creature's burst beside it, on a flat floor. The launches are
// counted, not flown: this measures the creatures' own work.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/object_list.h"
#include "game/actor_world.h"
#include "game/dropping_creature.h"
#include "game/leaf_creatures.h"
#include "game/notice_table.h"
#include "game/scripted_creature.h"
#include "game/task_kinds.h"
#include "world/named_ref.h"
#include "world/zone.h"

namespace {

// Times one 16 ms frame of a ScriptedCreature and a DroppingCreature, each updated and then run
// through its fire cycle. RunFinalFight does all the work, and the two benchmarks differ only in
// the weapon number they pass. The launch hooks of the actor, scripted and leaf worlds all add to
// this one counter, a global because lambdas without captures must reach it too. The three worlds
// are installed before the creatures are placed and are reset after the loop.
int gLaunches = 0;

class BenchWorld : public game::ActorWorld {
 public:
  // Returns 0 and leaves the vector as it came, so nothing here shortens a move.
  int MoveCollide(game::Actor*, core::Vec3*, int32_t) override { return 0; }
  int TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override {
    // Written as a negated test, so a NaN height counts as a miss. A segment from z 2 down to -1
    // hits, while one starting at -0.5 does not.
    if (!(from.z >= 0.0f && to.z <= 0.0f)) return 0;
    *hit = core::Vec3(from.x, from.y, 0.0f);
    return 1;
  }
  void Translate(game::Actor* actor, const core::Vec3& d) override {
    const core::Vec3& p = actor->Position();
    actor->SetPosition(core::Vec3(p.x + d.x, p.y + d.y, p.z + d.z));
  }
  world::CollidableObject* CastSegment(const core::Vec3&, const core::Vec3&, world::CollidableObject*,
                                       core::Vec3*) override {
    return nullptr;
  }
  void ForEachInSphere(const core::Vec3&, float, world::CollisionCallback) override {}
  world::NamedRef* FindNodeAt(game::Actor*, const core::Vec3&) override { return nullptr; }
  int FirstPlayerSlot(world::Zone*) override { return 0; }
  // Ends the walk after slot 0, so the creatures find exactly one player.
  int NextPlayerSlot(world::Zone*, int, int) override { return -1; }
  bool GetPlayerSlot(world::Zone*, int, game::PlayerSighting* out) override {
    *out = player;
    return true;
  }
  // Points into this object, so the address holds only as long as the world does.
  const core::Vec3* GetPlayerSlotPosition(int) override { return &player.position; }
  void ReportPlayerDistance(world::Zone*, int, float) override {}
  net::SlotGroup* FindSlotGroup(int16_t) override { return nullptr; }
  void PlaySound(int32_t, const core::Vec3&) override {}
  void SendEffectWithCue(world::Zone*, float, const core::Vec3&, int32_t, const char*) override {}
  void SpawnDebris(world::Zone*, int32_t, const core::Vec3&, int32_t, const char*) override {}
  void FireShot(game::Actor*, const game::ActorShot&) override { ++gLaunches; }
  void CountUp(const char*) override {}

  game::PlayerSighting player;
};

void RunFinalFight(benchmark::State& state, int32_t weapon) {
  core::ResetObjectListsForTests();
  game::ResetRouteTaskKindsForTests();
  game::CreateRouteTaskKinds();
  game::CreateBuiltinTaskKinds();
  game::BuildNoticeTable();
  BenchWorld world;
  world.player.position = core::Vec3(0.0f, 120.0f, 3.25f);
  world.player.velocity = core::Vec3(2.0f, 0.0f, 0.0f);
  game::SetActorWorld(&world);
  game::ScriptedWorld sw;
  // The comma expression counts the launch and then yields 1 as the hook's result.
  sw.scatter = [](game::Actor*, const game::ScriptedScatterShot&) { return ++gLaunches, 1; };
  sw.seeking = [](game::Actor*, const game::ScriptedSeekingShot&) { return ++gLaunches, 1; };
  game::SetScriptedWorld(sw);
  game::LeafWorld lw;
  lw.launch = [](game::Actor*, const game::LeafShot&) { return ++gLaunches, 1; };
  game::SetLeafWorld(lw);
  auto zone = std::make_unique<world::Zone>();
  world::PathNamedRef node("final");
  game::ActorPlacement record;
  record.routeNode = &node;
  game::ScriptedCreature boss;
  boss.PlaceAt(record);
  boss.world::PlacedObject::SetZone(zone.get());
  game::DroppingCreature dropper;
  // The record is reused with the same route node; only the position changes, so this must come
  // after the first creature is placed.
  record.position = core::Vec3(30.0f, 0.0f, 0.0f);
  dropper.PlaceAt(record);
  dropper.world::PlacedObject::SetZone(zone.get());
  dropper.landed = 1;
  // Cleared after setup, so launches made while placing the creatures do not count.
  gLaunches = 0;
  for (auto _ : state) {
    // Set again before each frame, so that a change of mode during the last frame cannot move the
    // run to another weapon.
    boss.mode = weapon;
    boss.Update(16, 0.016f);
    // The step is 16 ms, so shots 50 ms apart fall a little over three frames apart and many
    // frames launch none. DoNotOptimize keeps the result in use.
    benchmark::DoNotOptimize(boss.FireCycle(16));
    dropper.Update(16, 0.016f);
    benchmark::DoNotOptimize(dropper.FireCycle(16));
  }
  // A rate divides by measured time, so this is launches per second of benchmark time, not of game
  // time.
  state.counters["launches"] = benchmark::Counter(static_cast<double>(gLaunches), benchmark::Counter::kIsRate);
  // Both creatures leave the zone while the three worlds are still installed, so anything they
  // call on leaving still finds its hooks.
  boss.world::PlacedObject::SetZone(nullptr);
  dropper.world::PlacedObject::SetZone(nullptr);
  game::ResetLeafWorld();
  game::ResetScriptedWorld();
  game::SetActorWorld(nullptr);
}

void BM_FinalFightFrameScatterBurst(benchmark::State& state) { RunFinalFight(state, 4); }
void BM_FinalFightFrameSeekingFan(benchmark::State& state) { RunFinalFight(state, 7); }

}  // namespace

BENCHMARK(BM_FinalFightFrameScatterBurst);
BENCHMARK(BM_FinalFightFrameSeekingFan);
