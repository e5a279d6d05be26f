// Decoding and scaling movie frames: a 320x240 MPEG-1 movie written through
// the movie layer is decoded frame by frame and scaled to the 640x480
// window, as the movie player does. The figure that matters is frames per
// second against the movie's 25.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/movie_decoder.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 50;

void BM_DecodeAndScaleFrame(benchmark::State& state) {
  platform::MemoryFileSystem fs;
  platform::SetFileSystem(&fs);
  std::vector<std::vector<uint32_t>> frames(kFrames, std::vector<uint32_t>(kWidth * kHeight));
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kWidth * kHeight; ++i) {
      frames[f][i] = static_cast<uint32_t>((i * 7 + f * 13) & 0xFF) * 0x010101u;
    }
  }
  std::string error;
  if (!platform::WriteMovieFile("bench.mpg", frames, kWidth, kHeight, 25, &error)) {
    state.SkipWithError(error.c_str());
    platform::SetFileSystem(nullptr);
    return;
  }
  std::vector<uint32_t> out(640 * 480);
  auto decoder = platform::CreateMediaMovieDecoder();
  int64_t decoded = 0;
  for (auto _ : state) {
    uint32_t timeMs = 0;
    if (!decoder->NextFrame(out.data(), 640, 480, &timeMs)) {
      state.PauseTiming();
      decoder->Open("bench.mpg");
      state.ResumeTiming();
      if (!decoder->NextFrame(out.data(), 640, 480, &timeMs)) {
        state.SkipWithError("no frames");
        break;
      }
    }
    benchmark::DoNotOptimize(out.data());
    ++decoded;
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
  decoder.reset();
  platform::SetFileSystem(nullptr);
}
BENCHMARK(BM_DecodeAndScaleFrame);

}  // namespace
