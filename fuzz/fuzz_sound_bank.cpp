// Hostile sound banks: the table check, the block cache and the mixer over
// whatever the file holds. The first byte picks how the file is made, so
// that short runs get past the table: bit 0 set, the rest is cut into
// samples that our writer puts in a valid bank, with the last bytes
// overwriting part of it; else the rest is the whole file. Voices are then
// scheduled on ids and at positions taken from the input and mixed for a
// few blocks; reads anywhere in the file go through the cache.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/sound_bank.h"
#include "core/sound_mixer.h"
#include "fuzz_memory_fs.h"
#include "platform/audio_output.h"

namespace {
void* HeapAlloc(size_t n) { return std::malloc(n); }
void HeapFree(void* p) { std::free(p); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  std::vector<uint8_t> file;
  if (mode & 1) {
    std::vector<std::vector<int16_t>> samples;
    size_t i = 0;
    while (i < size && samples.size() < 40) {
      size_t len = std::min<size_t>(data[i] * 4u, (size - i - 1) & ~size_t{1});
      std::vector<int16_t> s;
      for (size_t k = 0; k + 1 < len; k += 2) s.push_back(static_cast<int16_t>(data[i + 1 + k] | data[i + 2 + k] << 8));
      samples.push_back(std::move(s));
      i += 1 + len;
    }
    file = core::BuildSoundBank(samples);
    // The tail of the input overwrites the bank from a place it names.
    if (size >= 8) {
      size_t at = (data[size - 1] | data[size - 2] << 8) % file.size();
      for (size_t k = 0; k < 6 && at + k < file.size(); ++k) file[at + k] = data[size - 8 + k];
    }
  } else {
    file.assign(data, data + size);
  }
  fs->PutFile("fuzz.bnk", std::move(file));
  core::Mixer mixer;
  core::SoundBank bank;
  if (bank.Open("fuzz.bnk", 1, mixer.ClockWord(), &HeapAlloc, &HeapFree) != core::kBankOpened) return 0;
  mixer.Attach(&bank, 2000);
  platform::NullAudioOutput out;
  out.Open(4000);
  for (size_t i = 0; i + 3 < size && i < 64; i += 4) {
    const int id = (data[i] | data[i + 1] << 8) % (core::kSoundSampleCount + 20) - 10;
    mixer.Voices().Schedule(id, mixer.Now() + data[i + 2] * 50u, data[i + 3] & 1, (data[i + 3] >> 1) / 64.0f, data[i + 3]);
    uint8_t dst[512];
    const uint32_t pos = static_cast<uint32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16);
    bank.Cache().Read(dst, pos, data[i + 3] * 2u, id);
  }
  for (int step = 0; step < 6; ++step) {
    out.FinishBuffers(1);
    mixer.MixStep(out);
  }
  return 0;
}
