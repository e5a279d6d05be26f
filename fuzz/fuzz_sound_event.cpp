// Hostile sound packets: positional sound messages as the client dispatcher
// receives them, and the events they carry turned into mixer commands and
// played through one tick. The first byte picks the frame: bit 0 set, a
// valid message header and kind ahead of the rest (so that the id and the
// floats are what is fuzzed); else the rest is the whole message. Several
// messages of 20 bytes may follow each other in one input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/sound_bank.h"
#include "core/sound_system.h"
#include "fuzz_memory_fs.h"
#include "net/client_dispatch.h"
#include "platform/audio_output.h"

namespace {
void* HeapAlloc(size_t n) { return std::malloc(n); }
void HeapFree(void* p) { std::free(p); }

bool StartOnce() {
  static const bool started = [] {
    platform::MemoryFileSystem* fs = FuzzFileSystem();
    std::vector<std::vector<int16_t>> samples(300, std::vector<int16_t>(64, 100));
    fs->PutFile("events.bnk", core::BuildSoundBank(samples));
    static platform::NullAudioOutput out;
    out.SetAutoFinish(true);
    platform::SetAudioOutput(&out);
    core::SetSoundThreadEnabledForTests(false);
    core::SetSoundCacheMemoryForTests(&HeapAlloc, &HeapFree);
    return core::StartSound(1000, 1, "events.bnk", "events.bnk") == 1;
  }();
  return started;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartOnce() || size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  core::BeginSoundFrame();
  size_t i = 0;
  do {
    std::vector<uint8_t> m;
    if (mode & 1) m = {0x01, 0x10, 20, 11 << 1 | 0x80};
    const size_t take = std::min<size_t>(size - i, mode & 1 ? 16 : 20);
    m.insert(m.end(), data + i, data + i + take);
    i += take;
    net::ReceivedMessage r;
    r.data = m.data();
    r.length = static_cast<int>(m.size());
    r.header.kind = m.size() >= 4 ? (m[3] >> 1) & 0x3F : 0;
    r.header.length = m.size() >= 4 ? (m[2] | m[3] << 8) & 0x1FF : 0;
    r.connectionIndex = 0;
    net::ClientDispatch(r);
  } while (i < size);
  core::EndSoundFrame();
  core::SoundTimerTick();
  return 0;
}
