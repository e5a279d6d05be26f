// Hostile weapon table files: read over the defaults, then the tables are
// used as the fire routines use them (phase lengths, rates, names). None may
// crash, divide by zero into a loop or leave a name without its terminator.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_memory_fs.h"
#include "player/weapon_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/weapons.tbl", std::vector<uint8_t>(data, data + size));
  (void)player::LoadWeaponTableFileAt("/weapons.tbl");
  const player::WeaponTables& t = player::GetWeaponTables();
  // What the tables promise their readers.
  for (const auto& row : t.strike) {
    if (!(row.phaseTime > 0.0f)) __builtin_trap();
  }
  for (const auto& row : t.second.rows) {
    if (!(row.phaseTime > 0.0f) || std::strlen(row.lookName.data()) >= player::kTableNameSize) __builtin_trap();
  }
  if (!(t.scatter.interval > 0.0f)) __builtin_trap();
  if (t.cluster.fragmentCount < 0 || t.cluster.fragmentCount > player::kMaxFragmentCount) __builtin_trap();
  if (!std::isfinite(t.zoomLimit)) __builtin_trap();
  return 0;
}
