// Fuzzes the movement controller's two readers: the first byte picks the
// 256-byte state record (0) or the stored layout in an archive stream (1);
// what was accepted then runs a few frames on a floor.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/player/movement_fake_host.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "player/player_movement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  if (size < 1) return 0;
  playertest::FakeHost host;
  host.Add(playertest::FakeHost::Floor(0));
  host.damageRate[0] = 3.0f;
  player::PlayerMovement m(&host);
  bool accepted = false;
  if (data[0] == 0) {
    player::ControllerStateRecord r;
    std::memcpy(r.bytes.data(), data + 1, std::min<size_t>(size - 1, r.bytes.size()));
    accepted = m.ReadState(r);
  } else {
    fs->PutFile("movement.bin", std::vector<uint8_t>(data + 1, data + size));
    core::Stream s;
    if (!s.OpenRead("movement.bin")) return 0;
    accepted = m.Load(s);
  }
  if (!accepted) return 0;
  for (int i = 0; i < 3; ++i) {
    m.Input().flags[i * 5 % 22] = 1;
    m.Update(100, 0.1f);
  }
  return 0;
}
