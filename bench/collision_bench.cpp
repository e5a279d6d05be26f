// The collision world in the sample zone: collision moves of an object among
// 200 collidable objects, and ray queries against those objects and the
// zone's world tree.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tools/make_sample/sample_zone_layout.h"
#include "core/random.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/collision_tree.h"
#include "world/mesh.h"
#include "world/ray_query.h"

namespace {

// Loads the sample zone's mesh and tree, scatters 200 objects through its rooms, and times two
// operations there: a swept move and a ray query. Each benchmark builds its own SampleZone and
// skips with an error if Load fails. The 512 steps or rays are drawn before the timed loop and
// reused in a ring, so drawing them costs no measured time.
constexpr int kObjects = 200;

float RandomIn(float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax);
}

// A random point inside one of the layout's rooms and halls.
core::Vec3 PointInLayout() {
  const auto& boxes = sample::SampleZoneBoxes();
  // Each box is equally likely whatever its size, so small rooms end up more crowded than large
  // ones.
  const sample::LayoutBox& b = boxes[static_cast<size_t>(core::RandomNext()) % boxes.size()];
  // The half unit margin keeps points off the walls: a side from 0 to 4 yields 0.5 to 3.5. A box
  // must be more than one unit wide on each axis, or the range turns round.
  return core::Vec3(RandomIn(b.min[0] + 0.5f, b.max[0] - 0.5f), RandomIn(b.min[1] + 0.5f, b.max[1] - 0.5f),
                    RandomIn(b.min[2] + 0.5f, b.max[2] - 0.5f));
}

// Members are destroyed in reverse order: the objects first, then the tree, and last the mesh that
// the tree was loaded against. Keep the mesh declared first.
struct SampleZone {
  std::unique_ptr<world::Mesh> mesh;
  world::BspOwner owner;
  std::vector<std::unique_ptr<world::CollidableObject>> objects;

  bool Load() {
    const std::string dir = GAME_SAMPLE_DIR;
    core::Stream meshStream;
    if (!meshStream.OpenRead((dir + "/" + sample::kSampleZoneMeshFile).c_str())) return false;
    world::Mesh* m = nullptr;
    if (!meshStream.ReadObjectAs<world::Mesh>(&m)) {
      // A failed read may still have set the pointer, and deleting null does nothing, so this
      // covers both cases.
      delete m;
      return false;
    }
    mesh.reset(m);
    core::Stream bspStream;
    if (!bspStream.OpenRead((dir + "/" + sample::kSampleZoneBspFile).c_str())) return false;
    if (!owner.Load(bspStream, mesh.get()) || !owner.Root()) return false;
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    // The fixed seed comes after the files are loaded and before the first draw, so object sizes,
    // places and the later steps or rays repeat from run to run.
    core::SeedRandom(4242);
    for (int i = 0; i < kObjects; ++i) {
      auto object = std::make_unique<world::CollidableObject>();
      object->SetSize(RandomIn(0.5f, 2.0f), RandomIn(0.3f, 1.5f), RandomIn(0.3f, 1.5f));
      object->SetPosition(PointInLayout());
      objects.push_back(std::move(object));
    }
    return true;
  }
};

void BM_MoveCollide(benchmark::State& state) {
  SampleZone zone;
  if (!zone.Load()) {
    state.SkipWithError("the sample zone did not load");
    return;
  }
  // The mover walks the zone as a creature would: each step is swept and
  // the allowed part taken; it is put back into the layout when it strays.
  world::CollidableObject mover;
  mover.SetSize(1.8f, 0.8f, 0.8f);
  mover.SetPosition(PointInLayout());
  std::vector<core::Vec3> steps;
  for (int i = 0; i < 512; ++i) steps.emplace_back(RandomIn(-0.5f, 0.5f), RandomIn(-0.5f, 0.5f), RandomIn(-0.1f, 0.1f));
  size_t i = 0;
  int blocked = 0;
  for (auto _ : state) {
    const core::Vec3 start = mover.Position();
    core::Vec3 delta = steps[i], velocity = steps[i];
    // The delta goes in as the wanted step and comes back as the part to take. The velocity is a
    // separate copy, so the stored steps stay unchanged for the next round.
    blocked += mover.MoveCollide(&delta, start, nullptr, 1, &velocity);
    mover.Translate(delta);
    const core::Vec3& at = mover.Position();
    // The bounds test is timed on each step, but the move back into the layout is not.
    if (at.x < -1.0f || at.x > 43.0f || at.y < -3.0f || at.y > 13.0f || at.z < -1.0f || at.z > 6.0f) {
      state.PauseTiming();
      mover.SetPosition(PointInLayout());
      state.ResumeTiming();
    }
    i = (i + 1) % steps.size();
  }
  state.counters["blocked"] = benchmark::Counter(blocked, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MoveCollide);

void BM_RayQuery(benchmark::State& state) {
  SampleZone zone;
  if (!zone.Load()) {
    state.SkipWithError("the sample zone did not load");
    return;
  }
  std::vector<std::pair<core::Vec3, core::Vec3>> rays;
  // Both ends are drawn independently, so a ray may stay in one room or run through walls into
  // another.
  for (int i = 0; i < 512; ++i) rays.emplace_back(PointInLayout(), PointInLayout());
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    world::RayQuery ray;
    ray.Set(rays[i].first, rays[i].second, nullptr, 1);
    hits += ray.Run(&zone.owner);
    benchmark::DoNotOptimize(ray.hitPoint);
    i = (i + 1) % rays.size();
  }
  // The sum is divided by the iterations: 300 over 1000 queries shows as 0.3.
  state.counters["hit"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RayQuery);

}  // namespace
