// Hostile saved information-screen state: any bytes as an archive stream
// (its header picks the layout) through ReadInfoScreenState; a refused
// read leaves the sets as they were, and whatever was read is then listed,
// opened at its first new entry and drawn.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "frontend/info_screen.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "fuzz_memory_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static const bool ready = [] {
    frontend::CreateMenuImage();
    return true;
  }();
  (void)ready;
  frontend::ResetInfoScreenForTests();
  frontend::MergeInfoFlags(0x5u, 0x1u);
  const frontend::InfoScreenState before = frontend::GetInfoScreenState();
  fs->PutFile("/state.sav", std::vector<uint8_t>(data, data + size));
  core::Stream in;
  if (in.OpenRead("/state.sav")) {
    if (!frontend::ReadInfoScreenState(in)) {
      const frontend::InfoScreenState& after = frontend::GetInfoScreenState();
      for (int p = 0; p < frontend::kInfoPages; ++p) {
        if (after.pages[p].entries != before.pages[p].entries || after.pages[p].seen != before.pages[p].seen) {
          __builtin_trap();
        }
      }
    }
  }
  for (int page = 1; page <= frontend::kInfoPages; ++page) {
    frontend::OpenMissionLogAtNewEntry(page);
    frontend::DrawInfoScreen();
    const frontend::InfoScreenState& s = frontend::GetInfoScreenState();
    if (s.listedCount < 0 || s.listedCount > frontend::kInfoListed[page - 1]) __builtin_trap();
  }
  frontend::LeaveInfoScreen();
  return 0;
}
