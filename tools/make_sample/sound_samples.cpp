// The sample sound bank: short generated sounds for the game's events, the
// interface and the creature voices, and longer beds and one-shots for the
// ambient emitters; every other id holds one silent frame. The waves are
// computed in integers, so the bank's bytes are the same on every machine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/sound_bank.h"
#include "platform/file_system.h"
#include "sample_writer.h"

namespace {

constexpr int kRate = 22050;

// A triangle wave of the period (frames) under a linear fade in and out,
// with the right channel at rightPercent of the left.
std::vector<int16_t> Tone(int frames, int period, int amplitude, int rightPercent) {
  std::vector<int16_t> out;
  out.reserve(2 * frames);
  const int fade = frames / 8 + 1;
  for (int i = 0; i < frames; ++i) {
    int phase = i % period;
    int tri = phase < period / 2 ? (4 * phase * amplitude) / period - amplitude
                                 : amplitude - (4 * (phase - period / 2) * amplitude) / period;
    int env = std::min({i, frames - 1 - i, fade});
    int left = tri * env / fade;
    out.push_back(static_cast<int16_t>(left));
    out.push_back(static_cast<int16_t>(left * rightPercent / 100));
  }
  return out;
}

// Noise from the program's own kind of generator, for beds of wind and water.
std::vector<int16_t> Noise(int frames, int amplitude, uint32_t seed) {
  std::vector<int16_t> out;
  out.reserve(2 * frames);
  uint32_t state = seed;
  int smooth = 0;
  const int fade = frames / 8 + 1;
  for (int i = 0; i < frames; ++i) {
    state = state * 214013u + 2531011u;
    int raw = static_cast<int>((state >> 16) & 0x7FFF) - 16384;
    smooth = (smooth * 7 + raw) / 8;
    int env = std::min({i, frames - 1 - i, fade});
    int v = smooth * amplitude / 16384 * env / fade;
    out.push_back(static_cast<int16_t>(v));
    out.push_back(static_cast<int16_t>(v));
  }
  return out;
}

}  // namespace

SAMPLE_WRITER(sound_samples, 200) {
  std::vector<std::vector<int16_t>> samples(core::kSoundSampleCount);
  for (int id = 0; id < 300; ++id) samples[id] = Tone(kRate * 30 / 1000, 20 + id % 60, 9000, 60 + id % 40);
  for (int id = 760; id <= 765; ++id) samples[id] = Tone(kRate / 5, 60 + 8 * (id - 760), 7000, 100);
  samples[800] = Noise(kRate / 2, 5000, 800);
  samples[801] = Noise(kRate / 2, 4000, 801);
  samples[802] = Noise(kRate / 2, 3000, 802);
  samples[803] = Noise(kRate / 2, 3500, 803);
  samples[804] = Tone(kRate / 2, 200, 3000, 100);
  samples[805] = Noise(kRate / 2, 6000, 805);
  for (int id = 806; id <= 812; ++id) samples[id] = Tone(kRate / 10, 25 + 5 * (id - 806), 6000, 80);
  for (int id = 850; id <= 859; ++id) samples[id] = Tone(kRate * 60 / 1000, 30 + 4 * (id - 850), 8000, 100);
  std::vector<uint8_t> bank = core::BuildSoundBank(samples);
  std::error_code ec;
  std::filesystem::create_directories(outDir + "/sound", ec);
  std::unique_ptr<platform::File> f = platform::GetFileSystem().OpenWrite(outDir + "/sound/sounds.bnk");
  if (bank.empty() || !f || f->Write(bank.data(), static_cast<int64_t>(bank.size())) != static_cast<int64_t>(bank.size())) {
    std::fprintf(stderr, "sound_samples: cannot write the sound bank\n");
    return false;
  }
  return true;
}
