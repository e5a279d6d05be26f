// Writes what the mixer makes of one sine sample as a WAV file, so that an
// outside tool can measure its frequency and level.
//   mix_wav OUT.wav FREQUENCY_HZ AMPLITUDE GAIN SECONDS
// The sine is stored in a bank of its own (in memory), the right channel at
// half the left's amplitude, played as an event sound at the voice gain
// given, and every output block is written in turn.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/sound_bank.h"
#include "core/sound_mixer.h"
#include "platform/audio_output.h"
#include "platform/file_system.h"

namespace {

constexpr int kBlockUnits = 6000;

void Put16(std::ofstream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void Put32(std::ofstream& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

void* HeapAlloc(size_t n) { return std::malloc(n); }
void HeapFree(void* p) { std::free(p); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: mix_wav OUT.wav FREQUENCY_HZ AMPLITUDE GAIN SECONDS\n");
    return 2;
  }
  const double frequency = std::atof(argv[2]);
  const double amplitude = std::atof(argv[3]);
  const float gain = static_cast<float>(std::atof(argv[4]));
  const double seconds = std::atof(argv[5]);
  if (!(frequency > 0 && frequency < platform::kAudioRate / 2) || !(amplitude > 0 && amplitude < 32768) ||
      !(gain > 0 && gain <= 1) || !(seconds > 0 && seconds <= 60)) {
    std::fprintf(stderr, "mix_wav: a value is out of range\n");
    return 2;
  }
  const int frames = static_cast<int>(seconds * platform::kAudioRate);
  std::vector<std::vector<int16_t>> samples(1);
  for (int i = 0; i < frames; ++i) {
    const double s = std::sin(2 * M_PI * frequency * i / platform::kAudioRate);
    samples[0].push_back(static_cast<int16_t>(std::lround(amplitude * s)));
    samples[0].push_back(static_cast<int16_t>(std::lround(amplitude * s / 2)));
  }
  platform::MemoryFileSystem fs;
  fs.PutFile("mix.bnk", core::BuildSoundBank(samples));
  platform::SetFileSystem(&fs);
  core::Mixer mixer;
  core::SoundBank bank;
  if (bank.Open("mix.bnk", 2, mixer.ClockWord(), &HeapAlloc, &HeapFree) != core::kBankOpened) {
    std::fprintf(stderr, "mix_wav: the bank did not open\n");
    return 1;
  }
  mixer.Attach(&bank, kBlockUnits);
  platform::NullAudioOutput out;
  out.Open(2 * kBlockUnits);
  mixer.Voices().Schedule(0, 0, 0, gain, 20);
  std::vector<int16_t> mixed;
  const size_t units = 2 * static_cast<size_t>(frames);
  while (mixed.size() < units) {
    out.FinishBuffers(1);
    mixer.MixStep(out);
    std::vector<int16_t> block = out.LastBlock();
    mixed.insert(mixed.end(), block.begin(), block.end());
  }
  mixed.resize(units);
  std::ofstream wav(argv[1], std::ios::binary);
  const uint32_t dataBytes = static_cast<uint32_t>(units * 2);
  wav.write("RIFF", 4);
  Put32(wav, 36 + dataBytes);
  wav.write("WAVEfmt ", 8);
  Put32(wav, 16);
  Put16(wav, 1);  // PCM
  Put16(wav, platform::kAudioChannels);
  Put32(wav, platform::kAudioRate);
  Put32(wav, platform::kAudioRate * 4);
  Put16(wav, 4);
  Put16(wav, 16);
  wav.write("data", 4);
  Put32(wav, dataBytes);
  for (int16_t v : mixed) Put16(wav, static_cast<uint16_t>(v));
  if (!wav) {
    std::fprintf(stderr, "mix_wav: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
