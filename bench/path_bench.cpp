// Walking paths: a follower advancing along a looping path of fitted curves
// and evaluating its place, direction and bank every step, as movers and path
// creatures do every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "world/hermite_path.h"
#include "world/path.h"
#include "world/path_follower.h"

namespace {

// A closed ring of `count` fitted segments around a circle of radius 200.
world::Path* MakeRing(int count) {
  // The points go in first, because the second loop reads their positions back from the path to
  // fit the curves.
  auto* path = new world::Path();
  path->SetName("ring");
  constexpr float kRadius = 200.0f;
  for (int i = 0; i < count; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
    auto p = std::make_unique<world::PathPoint>();
    p->position = core::Vec3(kRadius * std::cos(a), kRadius * std::sin(a), 0.0f);
    p->speed = 30.0f;
    path->AppendPoint(std::move(p));
  }
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    const float a0 = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
    const float a1 = 6.2831853f * static_cast<float>(j) / static_cast<float>(count);
    auto s = std::make_unique<world::PathSegment>();
    // Segment i runs from point i to point j, and each link names the neighbouring segment and the
    // shared point. With 8 segments, segment 0 starts at (7, 0) and ends at (1, 1), and segment 7
    // ends at (0, 0), which closes the ring. Adding count before subtracting 1 keeps the remainder
    // from going negative.
    s->start = world::PathLink((i + count - 1) % count, i);
    s->end = world::PathLink(j, j);
    auto curve = std::make_unique<world::HermitePath>();
    // The tangents are unit vectors at right angles to the radius. Two neighbours use the same one
    // at their shared point, so the direction does not jump there.
    curve->Fit(path->GetPoint(i)->position, core::Vec3(-std::sin(a0), std::cos(a0), 0.0f), path->GetPoint(j)->position,
               core::Vec3(-std::sin(a1), std::cos(a1), 0.0f));
    s->SetCurve(std::move(curve));
    path->AppendSegment(std::move(s));
  }
  return path;
}

void BM_AdvanceAndEvaluate(benchmark::State& state) {
  world::PathFollower follower;
  follower.SetPath(MakeRing(static_cast<int>(state.range(0))));
  core::Vec3 position, direction;
  float bank = 0.0f;
  for (auto _ : state) {
    // The follower is never reset; the closed ring lets it run for any number of iterations.
    follower.Advance(1.25f, nullptr);
    follower.Evaluate(&position, &direction, &bank, follower.GetSpeed());
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(bank);
  }
  state.SetItemsProcessed(state.iterations());
}
// The circle is the same for both, so segments are about 157 units long with 8 and about 20 with
// 64.
BENCHMARK(BM_AdvanceAndEvaluate)->Arg(8)->Arg(64);

void BM_FitSegment(benchmark::State& state) {
  world::HermitePath curve;
  float x = 10.0f;
  for (auto _ : state) {
    curve.Fit(core::Vec3(0, 0, 0), core::Vec3(0, 1, 0), core::Vec3(x, 40, 3), core::Vec3(1, 0, 0));
    benchmark::DoNotOptimize(curve.GetLength());
    // Moving the end point gives each fit a different input from the last. It runs from 10 to 60.5
    // in steps of 0.5, then starts again.
    x = x > 60.0f ? 10.0f : x + 0.5f;
  }
}
BENCHMARK(BM_FitSegment);

}  // namespace
