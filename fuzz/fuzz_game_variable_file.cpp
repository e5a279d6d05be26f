// Hostile game-variable files and persistent sections: after one selector
// byte the input is either the file of a variable looked up by name (then
// read, set and messaged) or the persistent section of a saved world (then
// saved again). None may crash, loop without end or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/data_sources.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/game_variable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static bool ready = [fs] {
    fs->MakeDirectory("/d");
    fs->MakeDirectory("/d/gamevars");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    return true;
  }();
  (void)ready;
  const std::vector<uint8_t> body(data + 1, data + size);
  if (data[0] & 1) {
    fs->PutFile("/in.sec", body);
    core::Stream s;
    if (s.OpenRead("/in.sec")) game::LoadPersistentVariables(s);
    core::Stream out;
    if (out.OpenWrite("/out.sec")) {
      game::SavePersistentVariables(out);
      out.CloseWrite();
    }
  } else {
    fs->PutFile("/d/gamevars/fuzzed.var", body);
    if (game::GameVariable* v = game::GetGameVariable("fuzzed")) {
      v->GetValue();
      float arg = static_cast<float>(data[0]) - 100.0f;
      v->HandleMessage(24, nullptr, &arg);
      v->SetValue(data[0]);
      v->GetValue();
    }
  }
  game::DeleteAllGameVariables();
  return 0;
}
