// The memory arena against the general heap on the same mix of sizes: many
// small records with some large buffers, freed in a shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/memory_arena.h"

namespace {

struct Mix {
  std::vector<size_t> sizes;
  std::vector<size_t> freeOrder;
};

const Mix& GetMix() {
  static const Mix mix = [] {
    Mix m;
    std::mt19937 rng(42);
    for (int i = 0; i < 2000; ++i) {
      const unsigned r = rng() % 100;
      // Mostly records of 12..256 bytes, some polygons and buffers up to 64 KB.
      m.sizes.push_back(r < 80 ? 12 + rng() % 245 : (r < 97 ? 256 + rng() % 4096 : 4096 + rng() % 61440));
    }
    m.freeOrder.resize(m.sizes.size());
    for (size_t i = 0; i < m.freeOrder.size(); ++i) m.freeOrder[i] = i;
    std::shuffle(m.freeOrder.begin(), m.freeOrder.end(), rng);
    return m;
  }();
  return mix;
}

void BM_Arena(benchmark::State& state) {
  core::MemoryArena arena;
  arena.Init(32 << 20, core::HeapBlockSource());
  const Mix& mix = GetMix();
  std::vector<void*> ptrs(mix.sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < mix.sizes.size(); ++i) {
      std::lock_guard<std::mutex> hold(arena.Mutex());
      ptrs[i] = arena.Allocate(mix.sizes[i]);
    }
    benchmark::DoNotOptimize(ptrs.data());
    for (size_t i : mix.freeOrder) {
      std::lock_guard<std::mutex> hold(arena.Mutex());
      arena.Free(ptrs[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mix.sizes.size()));
}
BENCHMARK(BM_Arena);

void BM_GeneralHeap(benchmark::State& state) {
  const Mix& mix = GetMix();
  std::vector<void*> ptrs(mix.sizes.size());
  std::mutex lock;  // the arena pays for its lock; so does this
  for (auto _ : state) {
    for (size_t i = 0; i < mix.sizes.size(); ++i) {
      std::lock_guard<std::mutex> hold(lock);
      ptrs[i] = std::malloc(mix.sizes[i]);
    }
    benchmark::DoNotOptimize(ptrs.data());
    for (size_t i : mix.freeOrder) {
      std::lock_guard<std::mutex> hold(lock);
      std::free(ptrs[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mix.sizes.size()));
}
BENCHMARK(BM_GeneralHeap);

}  // namespace
