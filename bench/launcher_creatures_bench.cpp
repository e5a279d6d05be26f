// One second (60 frames) of 60 mixed launcher creatures and runners with two
// players walking among them on a flat floor: perception passes, gun bursts
// and launcher salvos, volleys and cluster lobs, exact lobs, flights, light
// hits in the attack windows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/class_registry.h"
#include "core/object_list.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/leaf_creatures.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "world/damage_info.h"
#include "world/named_ref.h"
#include "world/path.h"
#include "world/zone.h"

namespace {

// Drives five creature classes over a floor with two moving players and counts the launches and
// lobs they request. Setup fills the global task and notice tables, installs BenchWorld and the
// leaf callbacks, then places the creatures and gives the fleeing ones a ring to patrol. Each
// frame moves the players, sends a few light hits and updates the living. Creatures that die stay
// in the vector, skipped, until the end of the run.
constexpr int kCreatures = 60;
constexpr int kPlayers = 2;
constexpr int kFrames = 60;

class BenchWorld : public game::ActorWorld {
 public:
  int TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override {
    // Tests the floor plane alone. From z = 3 to z = -1 is a hit, from z = 3 to z = 1 is not, and
    // then the caller's hit point keeps its old value.
    if (!(from.z >= 0.0f && to.z <= 0.0f)) return 0;
    *hit = core::Vec3(from.x, from.y, 0.0f);
    return 1;
  }
  // Reports the same 40 units of room in every direction, so no wall ever shortens a creature's
  // move.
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
int gLobs = 0;

// Lays four points on a circle of radius 15, a quarter turn apart. Around (0, 0) they are about
// (15, 0), (0, 15), (-15, 0) and (0, -15), some 21 units from one to the next. The path is on the
// heap because the creature uses it long after this returns, and its follower is added before it
// is handed over.
world::Path* RunnerPath(const core::Vec3& at) {
  auto* path = new world::Path();
  for (int k = 0; k < 4; ++k) {
    auto p = std::make_unique<world::PathPoint>();
    p->position = core::Vec3(at.x + 15.0f * std::cos(1.57f * k), at.y + 15.0f * std::sin(1.57f * k), 0.0f);
    path->AppendPoint(std::move(p));
  }
  path->AddFollower();
  return path;
}

void BM_OneSecondOf60LauncherCreatures(benchmark::State& state) {
  core::ResetObjectListsForTests();
  game::ResetRouteTaskKindsForTests();
  game::CreateRouteTaskKinds();
  game::CreateBuiltinTaskKinds();
  game::BuildNoticeTable();
  BenchWorld world;
  game::SetActorWorld(&world);
  game::LeafWorld leaf;
  // The comma operator counts first and then yields 1, so every launch gets the same answer
  // however high the count is.
  leaf.launch = [](game::Actor*, const game::LeafShot&) { return ++gLaunches, 1; };
  leaf.lob = [](game::Actor*, const game::LeafLob&) { return ++gLobs, 1; };
  game::SetLeafWorld(leaf);
  world::Zone zone;
  world::PathNamedRef node("bench");
  const int32_t ids[] = {game::kHardpointCreatureClassId, game::kTwoLauncherCreatureClassId,
                         game::kTwoLauncherCreatureBClassId, game::kAimingCreatureClassId,
                         game::kFleeingCreatureClassId};
  std::vector<std::unique_ptr<game::Actor>> creatures;
  for (int i = 0; i < kCreatures; ++i) {
    // The cast is unchecked, so any id added to the list must name a class derived from Actor.
    std::unique_ptr<game::Actor> a(static_cast<game::Actor*>(core::ClassRegistry::Create(ids[i % 5])));
    game::ActorPlacement record;
    record.position = core::Vec3(static_cast<float>(i % 10) * 20.0f, static_cast<float>(i / 10) * 20.0f, 0.0f);
    record.direction = core::Vec3(std::cos(0.7f * i), std::sin(0.7f * i), 0.0f);
    record.routeNode = &node;
    a->PlaceAt(record);
    a->world::PlacedObject::SetZone(&zone);
    // Entry 4 of the list, so i = 4, 9, 14 and so on: twelve runners, each with its own ring
    // around its starting place. Path and patrolling flag are set together.
    if (ids[i % 5] == game::kFleeingCreatureClassId) {
      a->patrolPath = RunnerPath(record.position);
      a->patrolling = 1;
    }
    creatures.push_back(std::move(a));
  }
  float clock = 0.0f;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      clock += 1.0f / 60.0f;
      for (int p = 0; p < kPlayers; ++p) {
        // 3.14 puts the two players on opposite sides of the ellipse, which they circle at 0.4
        // radians per second.
        const float a = clock * 0.4f + p * 3.14f;
        world.players[p].position = core::Vec3(90.0f + 70.0f * std::cos(a), 50.0f + 40.0f * std::sin(a), 3.25f);
        // Matches the movement: 70 * 0.4 = 28 and 40 * 0.4 = 16.
        world.players[p].velocity = core::Vec3(-28.0f * std::sin(a), 16.0f * std::cos(a), 0.0f);
      }
      for (int i = 0; i < kCreatures; ++i) {
        game::Actor* a = creatures[static_cast<size_t>(i)].get();
        // There are no replacements, so the number of creatures updated per frame can fall as the
        // run goes on.
        if (a->HasDied()) continue;
        // Uses f, not a running frame number, so each iteration repeats the same pattern: creature
        // 0 is due at frames 0 and 53, creature 59 at frame 47. The limit of 100 keeps these small
        // hits away from creatures that are already low.
        if ((i + f) % 53 == 0 && a->hitPoints > 100.0f) {
          world::DamageInfo hit;
          hit.damage = 1.0f;
          hit.direction = core::Vec3(1.0f, 0.0f, 0.0f);
          a->HandleMessage(game::kMessageDamage, nullptr, &hit);
        }
        a->Update(16, 1.0f / 60.0f);
        // Taken off its list in the frame of its death, since later frames skip it before reaching
        // this line. The object itself lives on until the vector is cleared.
        if (a->HasDied()) a->AttachToList(nullptr);
      }
    }
  }
  state.counters["launches"] = static_cast<double>(gLaunches);
  state.counters["lobs"] = static_cast<double>(gLobs);
  // Covers the dead as well, which still hold the zone. This must come before clear(), and both
  // before the leaf services and the world are removed.
  for (auto& a : creatures) a->world::PlacedObject::SetZone(nullptr);
  creatures.clear();
  game::ResetLeafWorld();
  game::SetActorWorld(nullptr);
}

BENCHMARK(BM_OneSecondOf60LauncherCreatures)->Unit(benchmark::kMillisecond);

}  // namespace
