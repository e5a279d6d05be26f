// The mixer with 32 voices kept in flight: event sounds at many distances,
// a few looped ones, all read through the block cache. The figure that
// matters is the multiple of real time, the seconds of sound mixed per
// second of one core ("realtime_x").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/sound_bank.h"
#include "core/sound_mixer.h"
#include "platform/audio_output.h"
#include "platform/file_system.h"

namespace {

constexpr int kVoices = 32;
constexpr int kSamples = 40;

void* HeapAlloc(size_t n) { return std::malloc(n); }
void HeapFree(void* p) { std::free(p); }

std::vector<uint8_t> MakeBank() {
  std::vector<std::vector<int16_t>> samples(kSamples);
  for (int id = 0; id < kSamples; ++id) {
    const int frames = 11025 + 2205 * id;  // half a second and more
    for (int i = 0; i < frames; ++i) {
      const auto v = static_cast<int16_t>(12000 * std::sin(0.05 * (id + 1) * i));
      samples[id].push_back(v);
      samples[id].push_back(static_cast<int16_t>(v / 2));
    }
  }
  return core::BuildSoundBank(samples);
}

void BM_MixerThirtyTwoVoices(benchmark::State& state) {
  const int blockUnits = static_cast<int>(state.range(0));
  platform::MemoryFileSystem fs;
  fs.PutFile("bench.bnk", MakeBank());
  platform::SetFileSystem(&fs);
  core::Mixer mixer;
  core::SoundBank bank;
  if (bank.Open("bench.bnk", 2, mixer.ClockWord(), &HeapAlloc, &HeapFree) != core::kBankOpened) {
    state.SkipWithError("bank did not open");
    platform::SetFileSystem(nullptr);
    return;
  }
  mixer.Attach(&bank, blockUnits);
  platform::NullAudioOutput out;
  out.Open(2 * blockUnits);
  int next = 0;
  int64_t blocks = 0;
  for (auto _ : state) {
    // Keep 32 voices waiting or playing: channels that ended are refilled.
    int live = 0;
    for (int i = 0; i < core::kVoiceCount; ++i) live += mixer.Voices().At(i).active;
    for (int i = 0; i < core::kChannelCount; ++i) live += mixer.ChannelAt(i).active;
    for (; live < kVoices; ++live, ++next) {
      const int id = next % kSamples;
      const int loop = next % 11 == 0 ? 1 : 0;
      mixer.Voices().Schedule(id, mixer.Now() + static_cast<uint32_t>(next % 5) * 500, loop, 0.2f + 0.02f * (next % 30),
                     10 + next % 90);
    }
    out.FinishBuffers(1);
    mixer.MixStep(out);
    benchmark::DoNotOptimize(mixer.Block());
    ++blocks;
  }
  const double audioSeconds = static_cast<double>(blocks) * blockUnits / 44100.0;
  state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(blocks * blockUnits);
  bank.Close();
  platform::SetFileSystem(nullptr);
}
// Blocks of the two period bases: 6000 and 12000 sample units.
BENCHMARK(BM_MixerThirtyTwoVoices)->Arg(6000)->Arg(12000);

}  // namespace
