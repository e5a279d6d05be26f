// Hostile stored weapon sets (a saved game's avatar part): loaded, then run
// through a few frames of the trigger, selection and display queries and
// saved again. None may crash, index outside the tables or divide by zero.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "player/weapon_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static bool ready = [] {
    player::SetDefaultWeaponTables();
    return true;
  }();
  (void)ready;
  fs->PutFile("/ws.bin", std::vector<uint8_t>(data, data + size));
  player::WeaponSet set;
  core::Stream s;
  if (!s.OpenRead("/ws.bin")) return 0;
  if (set.Load(s)) {
    if (set.currentWeapon < 0 || set.currentWeapon >= player::kWeaponCount) __builtin_trap();
    if (!std::isfinite(set.chargeRate)) __builtin_trap();
  }
  for (int frame = 0; frame < 6; ++frame) {
    set.UpdateFire(0.05f, frame & 1);
    (void)set.GetChargeDisplay();
    (void)set.GetPhaseTime();
    (void)set.GetDisplayedAmmo();
  }
  set.SelectNext();
  set.SelectPrevious();
  core::Stream out;
  if (out.OpenWrite("/out.bin")) {
    set.Save(out);
    out.CloseWrite();
  }
  return 0;
}
