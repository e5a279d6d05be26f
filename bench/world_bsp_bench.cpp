// Loading the sample zone's world BSP file, and point location in its tree.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tools/make_sample/sample_zone_layout.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"

namespace {

// Reads the sample zone's mesh, then times loading its BSP file against that mesh and finding
// points in the loaded tree. When a sample file cannot be read, the benchmarks report an error and
// stop.
std::string SamplePath(const char* file) { return std::string(GAME_SAMPLE_DIR) + "/" + file; }

// Returns null if the file does not open or the object cannot be read. A failed read may leave an
// object behind, so it is deleted; deleting null does nothing.
std::unique_ptr<world::Mesh> LoadZoneMesh() {
  core::Stream s;
  if (!s.OpenRead(SamplePath(sample::kSampleZoneMeshFile).c_str())) return nullptr;
  world::Mesh* mesh = nullptr;
  if (!s.ReadObjectAs<world::Mesh>(&mesh)) {
    delete mesh;
    return nullptr;
  }
  return std::unique_ptr<world::Mesh>(mesh);
}

void BM_LoadSampleWorldBsp(benchmark::State& state) {
  auto mesh = LoadZoneMesh();
  if (!mesh) {
    state.SkipWithError("no sample zone mesh");
    return;
  }
  const std::string path = SamplePath(sample::kSampleZoneBspFile);
  for (auto _ : state) {
    // A fresh owner and stream per iteration, so opening the file and freeing the tree are timed
    // too.
    world::BspOwner owner;
    core::Stream s;
    s.OpenRead(path.c_str());
    const bool ok = owner.Load(s, mesh.get());
    benchmark::DoNotOptimize(ok);
    if (!ok) {
      state.SkipWithError("the sample BSP did not load");
      return;
    }
  }
}
BENCHMARK(BM_LoadSampleWorldBsp);

void BM_LocatePoint(benchmark::State& state) {
  auto mesh = LoadZoneMesh();
  world::BspOwner owner;
  core::Stream s;
  // The order matters: the mesh is tested and the stream opened before Load uses them.
  if (!mesh || !s.OpenRead(SamplePath(sample::kSampleZoneBspFile).c_str()) || !owner.Load(s, mesh.get())) {
    state.SkipWithError("the sample zone did not load");
    return;
  }
  std::vector<core::Vec3> points;
  // A grid of points at one height, visited in turn, so that lookups take different ways through
  // the tree.
  for (float x = -2.5f; x < 44.0f; x += 1.3f) {
    for (float y = -3.5f; y < 13.0f; y += 1.1f) points.emplace_back(x, y, 1.7f);
  }
  size_t i = 0;
  for (auto _ : state) {
    world::BspLocation at = owner.LocatePoint(points[i]);
    benchmark::DoNotOptimize(at);
    i = (i + 1) % points.size();
  }
}
BENCHMARK(BM_LocatePoint);

}  // namespace
