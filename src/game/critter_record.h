// The unit record of the ambient critters: what a match controller writes
// for one of them in its unit file and reads back. Main thread.
//
// Layout (archive stream fields, in order):
//   vector       feet position (the position with z lowered by the half height)
//   vector       forward direction
//   string       sprite-set name (empty for a critter without an animation player)
//   packed name  the zone it belongs to (two int32)
#pragma once

#include <cstdint>
#include <string>

#include "core/packed_name.h"
#include "core/vec3.h"
#include "game/actor_replication.h"

namespace core {
class Stream;
}

namespace game {

struct CritterRecord {
  core::Vec3 feet{0.0f, 0.0f, 0.0f};
  core::Vec3 facing{0.0f, 1.0f, 0.0f};
  std::string look;
  core::PackedName zone;
};

// The class ids whose unit record is a critter record.
bool IsCritterClass(int32_t classId);

// False when the stream failed.
bool WriteCritterRecord(core::Stream& stream, const CritterRecord& record);
// Reads every field, so that a refused record leaves the stream at the next
// one. kRefused (logged) for a sprite-set name that is empty or not a safe
// file name, or a position or facing that is not finite; kBroken when the
// stream ends or fails inside the record.
UnitReadResult ReadCritterRecord(core::Stream& stream, CritterRecord* out);

}  // namespace game
