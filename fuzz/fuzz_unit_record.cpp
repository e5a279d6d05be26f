// Fuzzes the unit records of the unit files: the input is a unit file (an
// archive stream of a class id and a unit record, repeated, then -1), read as
// the match controller reads it until the end marker or a record that breaks
// the stream; each record that reads is then given its patrol resource name
// and its route is looked up. The critters' class ids take their own record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/actor_replication.h"
#include "game/critter_record.h"
#include "platform/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.unt", std::vector<uint8_t>(data, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.unt")) return 0;
  for (int i = 0; i < 16 && !s.AtEnd(); ++i) {
    int32_t classId = 0;
    if (!s.ReadInt(&classId) || classId == -1) break;
    if (game::IsCritterClass(classId)) {
      // The critters keep a record of their own.
      game::CritterRecord c;
      if (game::ReadCritterRecord(s, &c) == game::UnitReadResult::kBroken) break;
      continue;
    }
    game::UnitRecord r;
    const game::UnitReadResult result = game::ReadUnitRecord(s, &r);
    if (result == game::UnitReadResult::kBroken) break;
    char name[64];
    game::FormatPatrolResourceName("unit", r.patrolPath.c_str(), name, sizeof name);
    game::ResolveUnitRoute(r);
  }
  return 0;
}
