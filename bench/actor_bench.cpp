// One second (60 frames) of 200 creatures on a flat floor with four
// players walking among them: perception passes, sightings, attacks and
// shots, hits, sidesteps and moves through the real collision tree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "game/actor.h"
#include "game/actor_world.h"
#include "game/creature.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "world/damage_info.h"
#include "world/named_ref.h"
#include "world/zone.h"

namespace {

// Sets 200 creatures on a grid, 20 to a row, and steps each one 60 times per iteration at a fixed
// 1/60 s. The creatures ask about floor, players and shots through BenchWorld, which gives cheap
// fixed answers; calls it does not override go to the base class. It is installed as the global
// actor world before the first creature is placed and removed after the last is destroyed. The
// player slots are rewritten at the start of each frame, so all creatures of a frame see the same
// positions.
constexpr int kActors = 200;
constexpr int kPlayers = 4;
constexpr int kFrames = 60;

// The real collision world, with a flat floor, open nodes and four players.
class BenchWorld : public game::ActorWorld {
 public:
  int TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override {
    // Only a segment that starts at or above z 0 and ends at or below it hits. The hit lies
    // straight under the start: (5, 5, 3) to (7, 5, -1) gives (5, 5, 0).
    if (!(from.z >= 0.0f && to.z <= 0.0f)) return 0;
    *hit = core::Vec3(from.x, from.y, 0.0f);
    return 1;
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
  void FireShot(game::Actor*, const game::ActorShot&) override { ++shots; }
  void CountUp(const char*) override {}

  game::PlayerSighting players[kPlayers];
  int shots = 0;
};

void BM_OneSecondOf200Actors(benchmark::State& state) {
  // The benchmark library may call this function several times while it settles on an iteration
  // count, so the global lists and task kinds are reset first.
  core::ResetObjectListsForTests();
  game::ResetRouteTaskKindsForTests();
  game::CreateRouteTaskKinds();
  game::CreateBuiltinTaskKinds();
  game::BuildNoticeTable();
  BenchWorld world;
  game::SetActorWorld(&world);
  world::Zone zone;
  world::PathNamedRef node("bench");
  std::vector<std::unique_ptr<game::Creature>> actors;
  for (int i = 0; i < kActors; ++i) {
    auto a = std::make_unique<game::Creature>();
    game::ActorPlacement record;
    record.position = core::Vec3(static_cast<float>(i % 20) * 12.0f, static_cast<float>(i / 20) * 12.0f, 0.0f);
    record.direction = core::Vec3(std::cos(0.7f * i), std::sin(0.7f * i), 0.0f);
    record.routeNode = &node;
    a->PlaceAt(record);
    a->world::PlacedObject::SetZone(&zone);
    actors.push_back(std::move(a));
  }
  float clock = 0.0f;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      clock += 1.0f / 60.0f;
      for (int p = 0; p < kPlayers; ++p) {
        // The players sit about a quarter turn apart on one ellipse. The clock runs on across
        // iterations, so at 0.3 radians a second a full circuit takes about 21 iterations.
        const float a = clock * 0.3f + p * 1.57f;
        world.players[p].position = core::Vec3(120.0f + 90.0f * std::cos(a), 60.0f + 50.0f * std::sin(a), 3.25f);
        // This is the derivative of the position above: 90 x 0.3 = 27 and 50 x 0.3 = 15. Change a
        // radius or the rate and these must follow.
        world.players[p].velocity = core::Vec3(-27.0f * std::sin(a), 15.0f * std::cos(a), 0.0f);
      }
      for (int i = 0; i < kActors; ++i) {
        game::Creature* a = actors[static_cast<size_t>(i)].get();
        // The sum i + f runs from 0 to 258, so it matches at 0, 97 and 194: at most 121 hits per
        // iteration, none twice on one creature. The hit point test keeps long runs from wearing
        // creatures down without end.
        if ((i + f) % 97 == 0 && a->hitPoints > 60.0f) {
          // An occasional light hit keeps the reactions and alerts busy.
          world::DamageInfo hit;
          hit.damage = 1.0f;
          hit.direction = core::Vec3(1.0f, 0.0f, 0.0f);
          a->HandleMessage(game::kMessageDamage, nullptr, &hit);
        }
        a->Update(16, 1.0f / 60.0f);
      }
    }
  }
  // A total over the whole run, not a rate, so it grows with the iteration count.
  state.counters["shots"] = static_cast<double>(world.shots);
  for (auto& a : actors) a->world::PlacedObject::SetZone(nullptr);
  actors.clear();
  game::SetActorWorld(nullptr);
}

BENCHMARK(BM_OneSecondOf200Actors)->Unit(benchmark::kMillisecond);

}  // namespace
