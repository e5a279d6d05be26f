// One second (60 frames) of a mixed fight of route units, range-mode units,
// counted creatures (both kinds), path units riding a long lane and an awake
// escort rousing the counted creatures, with four players walking among
// them: perception, burst and long shots, seeking volleys, node reports and
// the path units' ride.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "core/object_list.h"
#include "game/actor_world.h"
#include "game/escort_creatures.h"
#include "game/leaf_creatures.h"
#include "game/notice_table.h"
#include "game/route_units.h"
#include "game/task_kinds.h"
#include "world/damage_info.h"
#include "world/hermite_path.h"
#include "world/named_ref.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/zone.h"

namespace {

// Times one simulated second of creature behaviour per benchmark iteration. BenchWorld stands
// behind the actor interface and answers ground, sphere and player queries from plain arrays,
// while the leaf and escort services are set to small lambdas that count or do nothing. Sixty
// units and one escort are built once, then each frame moves the players, updates the living units
// and lets the escort think. Positions, hit points and the clock carry over between iterations.
// The world and zone are locals of the benchmark, so the units leave the zone and the global hooks
// are withdrawn before it returns.
constexpr int kUnits = 60;
constexpr int kPlayers = 4;
constexpr int kFrames = 60;

class BenchWorld : public game::ActorWorld {
 public:
  int TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override {
    // The ground is the plane z = 0. A segment that starts below it or ends above it misses;
    // otherwise the hit is the point under the start, so (0, 0, 3) to (30, 0, -3) reports (0, 0,
    // 0).
    if (!(from.z >= 0.0f && to.z <= 0.0f)) return 0;
    *hit = core::Vec3(from.x, from.y, 0.0f);
    return 1;
  }
  float FreeDistance(game::Actor*, world::ZoneNode*, const core::Vec3&, const core::Vec3&) override { return 40.0f; }
  world::NamedRef* FindNodeAt(game::Actor*, const core::Vec3&) override { return nullptr; }
  // A linear scan with squared distances, so no root is taken and a unit exactly on the radius
  // counts. The callback ends the search by returning false. The escort is in the list too and can
  // be found.
  void ForEachInSphere(const core::Vec3& c, float radius, world::CollisionCallback callback) override {
    for (game::Actor* a : units) {
      const core::Vec3& p = a->Position();
      const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
      if (dx * dx + dy * dy + dz * dz <= radius * radius && !callback(a)) return;
    }
  }
  int FirstPlayerSlot(world::Zone*) override { return 0; }
  // Walks the slots 0, 1, 2, 3 and then gives -1, which ends the caller's loop.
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
  // Not owned: the benchmark function holds the units and the escort in its own unique pointers.
  std::vector<game::Actor*> units;
  int shots = 0;
};

// At file scope because the lambdas that raise them capture nothing. Both lambdas return the
// raised count, so their callers get a non-zero result.
int gLaunches = 0;
int gMessages = 0;

// Builds a lane of 40 points and 39 segments and leaves it on the path class's default list; the
// returned pointer carries no ownership.
world::Path* Lane() {
  auto* path = new world::Path();
  path->SetName("benchlane");
  path->AttachToList(path->DefaultList());
  constexpr int kPoints = 40;
  for (int i = 0; i < kPoints; ++i) {
    auto p = std::make_unique<world::PathPoint>();
    // The lane weaves along x: point 7 lies at x = 70, y = 30 * sin(2.1), about 25.9, with speed 8
    // + 7 % 5 = 10.
    p->position = core::Vec3(10.0f * static_cast<float>(i), 30.0f * std::sin(0.3f * static_cast<float>(i)), 2.0f);
    p->speed = 8.0f + static_cast<float>(i % 5);
    path->AppendPoint(std::move(p));
  }
  // Runs after the points are all in, since each curve is drawn between two finished points.
  for (int i = 0; i + 1 < kPoints; ++i) {
    auto s = std::make_unique<world::PathSegment>();
    // A link pairs the neighbouring segment with the point shared with it, and -1 means no
    // neighbour. Segment 0 gets (-1, 0) and (1, 1); the last, 38, gets (37, 38) and (-1, 39).
    s->start = world::PathLink(i > 0 ? i - 1 : -1, i);
    s->end = world::PathLink(i + 2 < kPoints ? i + 1 : -1, i + 1);
    auto curve = std::make_unique<world::HermitePath>();
    curve->SetStraightLine(path->GetPoint(i)->position, path->GetPoint(i + 1)->position);
    s->SetCurve(std::move(curve));
    path->AppendSegment(std::move(s));
  }
  return path;
}

void BM_OneSecondOfAMixedFight(benchmark::State& state) {
  core::ResetObjectListsForTests();
  game::ResetRouteTaskKindsForTests();
  game::CreateRouteTaskKinds();
  game::CreateBuiltinTaskKinds();
  game::BuildNoticeTable();
  BenchWorld world;
  game::SetActorWorld(&world);
  game::LeafWorld leaf;
  leaf.launch = [](game::Actor*, const game::LeafShot&) { return ++gLaunches; };
  game::SetLeafWorld(leaf);
  game::SetUnitMessageSender([](std::span<const uint8_t>) { return ++gMessages; });
  game::EscortServices escortServices;
  escortServices.findPart = [](const char*, const char*) -> core::PersistentObject* { return nullptr; };
  escortServices.textToAll = [](const char*) {};
  escortServices.killPlayers = [] {};
  escortServices.runCommand = [](const char*) {};
  game::SetEscortServices(escortServices);
  world::Path* lane = Lane();
  world::Zone zone;
  world::PathNamedRef node("bench");
  std::vector<std::unique_ptr<game::Actor>> units;
  for (int i = 0; i < kUnits; ++i) {
    std::unique_ptr<game::Actor> a;
    // Sixty units over six kinds give ten of each, interleaved so that neighbours on the grid
    // differ.
    switch (i % 6) {
      case 0: a = std::make_unique<game::ActorVariant>(); break;
      case 1: a = std::make_unique<game::ActorVariantB>(); break;
      case 2: a = std::make_unique<game::RangeModeCreature>(); break;
      case 3: a = std::make_unique<game::VariableCreature>(); break;
      case 4: a = std::make_unique<game::VariableCreatureB>(); break;
      default: a = std::make_unique<game::PathCreature>(); break;
    }
    // Must agree with the default case above: the casts are valid because exactly the units with i
    // % 6 == 5 were made as PathCreature.
    if (i % 6 == 5) {
      static_cast<game::PathCreature*>(a.get())->StartOnPath(lane, 7, i, core::PackedName::FromText("bench"));
      // The ten path units get ten different places: 5, 11 and 17 keep their numbers, 23 becomes 3
      // and 59 becomes 19.
      static_cast<game::PathCreature*>(a.get())->Follower()->SetPlace(i % 20, 0, 0.0f);
    } else {
      game::ActorPlacement record;
      // A grid ten wide with 20 between neighbours; unit 37 stands at (140, 60). Cells of path
      // units stay empty.
      record.position = core::Vec3(static_cast<float>(i % 10) * 20.0f, static_cast<float>(i / 10) * 20.0f, 0.0f);
      record.direction = core::Vec3(std::cos(0.7f * i), std::sin(0.7f * i), 0.0f);
      record.ownerAddress = 7;
      record.routeNode = &node;
      a->PlaceAt(record);
    }
    // The qualified name calls the base version directly, without virtual dispatch.
    a->world::PlacedObject::SetZone(&zone);
    world.units.push_back(a.get());
    units.push_back(std::move(a));
  }
  // The escort: awake (no part needed) and rousing the counted creatures.
  auto escort = std::make_unique<game::ZoneSpawnerCreature>();
  escort->active = 1;
  escort->LoadResource("benchlane");
  // Listed in the world so that sphere searches can find it, but kept out of the units vector, so
  // the update loop below passes it by.
  world.units.push_back(escort.get());
  float clock = 0.0f;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      clock += 1.0f / 60.0f;
      for (int p = 0; p < kPlayers; ++p) {
        // Players ride an ellipse around (100, 60), a quarter turn apart, at 0.3 radians a second.
        // The velocity is the derivative of the position: 80 * 0.3 = 24 and 40 * 0.3 = 12.
        const float a = clock * 0.3f + p * 1.57f;
        world.players[p].position = core::Vec3(100.0f + 80.0f * std::cos(a), 60.0f + 40.0f * std::sin(a), 3.25f);
        world.players[p].velocity = core::Vec3(-24.0f * std::sin(a), 12.0f * std::cos(a), 0.0f);
      }
      for (size_t i = 0; i < units.size(); ++i) {
        game::Actor* a = units[i].get();
        if (a->HasDied()) continue;
        // Since i + f runs from 0 to 118, the test passes at 0 (unit 0, frame 0) and at 89, which
        // reaches units 30 to 59 once each. The hit-point limit keeps this damage from wearing
        // units down over many iterations.
        if ((static_cast<int>(i) + f) % 89 == 0 && a->hitPoints > 60.0f) {
          world::DamageInfo hit;
          hit.damage = 1.0f;
          hit.direction = core::Vec3(1.0f, 0.0f, 0.0f);
          a->HandleMessage(game::kMessageDamage, nullptr, &hit);
        }
        a->Update(16, 1.0f / 60.0f);
      }
      // Set again before each think, so the escort enters it with the same timer value in every
      // frame.
      escort->thinkTimer = 1.0f;
      escort->Think(1.0f / 60.0f);
    }
  }
  // Shots leave by two routes, the world's FireShot and the leaf launch hook, and are added up
  // here.
  state.counters["shots"] = static_cast<double>(world.shots + gLaunches);
  state.counters["messages"] = static_cast<double>(gMessages);
  // Units leave their list and the zone while both still exist, and are destroyed before the
  // services are reset.
  for (auto& a : units) {
    a->AttachToList(nullptr);
    a->world::PlacedObject::SetZone(nullptr);
  }
  units.clear();
  escort.reset();
  game::ResetEscortServices();
  game::SetUnitMessageSender(nullptr);
  game::ResetLeafWorld();
  game::SetActorWorld(nullptr);
}

BENCHMARK(BM_OneSecondOfAMixedFight)->Unit(benchmark::kMillisecond);

}  // namespace
