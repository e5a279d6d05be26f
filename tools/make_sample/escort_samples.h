// The sample's route units, path units, counted creatures and escort: their
// looks, the escort's path and the three reinforcement paths, and the two
// gates the escort opens (one in the works, one in the arena).
#pragma once

#include <cstddef>
#include <cstdint>

namespace world {
class Zone;
}

namespace sample {

// The escort's patrol path: a lane up and down the works, past point 72.
inline constexpr const char* kEscortPathName = "escort";
inline constexpr int32_t kEscortPathPoints = 80;
// The looks of the classes, by class.
inline constexpr const char* kTrooperLook = "trooper";
inline constexpr const char* kTrooperBLook = "trooperb";
inline constexpr const char* kRangerLook = "ranger";
inline constexpr const char* kHunterLook = "hunter";
inline constexpr const char* kHunterBLook = "hunterb";
inline constexpr const char* kEscortLook = "escort";

// Adds the escort's gate to zone `index` (1 the works, 2 the arena).
void AddEscortZoneParts(world::Zone& zone, size_t index);

}  // namespace sample
