// Hostile stored inventories (a saved game's avatar part): loaded, then run
// through a few frames of use and selection, packed for the wire and saved
// again. None may crash, index outside the seven slots or keep a time that
// is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "player/inventory.h"
#include "player/player_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/inv.bin", std::vector<uint8_t>(data, data + size));
  player::Inventory inventory;
  core::Stream s;
  if (!s.OpenRead("/inv.bin")) return 0;
  if (inventory.Load(s)) {
    if (inventory.Selection() < 0 || inventory.Selection() >= player::kInventorySlots) __builtin_trap();
    if (!std::isfinite(inventory.TimeLeft(2)) || !std::isfinite(inventory.TimeLeft(3))) __builtin_trap();
  }
  for (int frame = 0; frame < 6; ++frame) {
    inventory.Update(0.05f, frame & 1);
    inventory.SelectNext();
    (void)inventory.GetSelectedValue();
  }
  player::InventoryRecord record;
  inventory.PackNet(&record);
  core::Stream out;
  if (out.OpenWrite("/out.bin")) {
    inventory.Save(out);
    out.CloseWrite();
  }
  return 0;
}
