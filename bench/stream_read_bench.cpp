// Reading archive streams: integers and strings through the pooled read
// block, from the in-memory file system so the disk does not dominate.
#include <benchmark/benchmark.h>

#include "core/stream.h"
#include "platform/file_system.h"

namespace {

// Writes one file of integers and one of strings into a memory file system, then times reading
// each to its end through a fresh stream per iteration. Both benchmarks call this function before
// their loop, so the writing is not timed.
platform::MemoryFileSystem& Fs() {
  // The static initialiser runs once per process. The object is never deleted, because it stays
  // installed as the global file system.
  static platform::MemoryFileSystem* fs = [] {
    auto* m = new platform::MemoryFileSystem();
    platform::SetFileSystem(m);
    core::Stream w;
    w.OpenWrite("ints.bin");
    for (int i = 0; i < 1 << 18; ++i) w.WriteInt(i);
    w.CloseWrite();
    w.OpenWrite("strings.bin");
    for (int i = 0; i < 1 << 15; ++i) w.WriteString("a typical object name");
    w.CloseWrite();
    return m;
  }();
  return *fs;
}

void BM_ReadInts(benchmark::State& state) {
  Fs();
  for (auto _ : state) {
    core::Stream s;
    s.OpenRead("ints.bin");
    int32_t v = 0, sum = 0;
    while (s.ReadInt(&v)) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (1 << 18));
}
BENCHMARK(BM_ReadInts);

void BM_ReadStrings(benchmark::State& state) {
  Fs();
  for (auto _ : state) {
    core::Stream s;
    s.OpenRead("strings.bin");
    // Ample for the 21 characters written above and a terminator.
    char buf[64];
    int n = 0;
    while (s.ReadStringInto(buf, sizeof buf)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * (1 << 15));
}
BENCHMARK(BM_ReadStrings);

}  // namespace
