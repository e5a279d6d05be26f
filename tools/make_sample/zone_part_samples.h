// The level's parts of the sample zones and the files beside them: the
// names the tests look for, and the two calls the zone writer makes. Places
// are in layout units (sample::WorldAt in sample_zone_layout.h gives the
// world place they are written at).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sample_texture_names.h"

namespace world {
class Zone;
}

namespace sample {

// The works: a lift of three stops and a tram on its line.
inline constexpr const char* kSampleLiftName = "works_lift";
inline constexpr const char* kSampleTramName = "works_tram";
inline constexpr const char* kSampleTramPath = "tramline";
// The yard: a window that breaks only while the yard's power is on, an
// ambient sound, and a shared reference to the works' lift.
inline constexpr const char* kSampleWindowName = "yard_window";
// (A condition name has at most 8 characters.)
inline constexpr const char* kSampleWindowCondition = "yard_pwr";
inline constexpr int32_t kSampleAmbientKind = 2;
inline constexpr float kSampleWindowStrength = 17.0f;
// The yard: a spawner that sets down a supply crate once the yard's supply
// variable is switched on (off in the sample).
inline constexpr const char* kSampleSpawnerName = "yard_supply";
inline constexpr const char* kSampleSpawnerCondition = "supply";
inline constexpr float kSampleSpawnerX = 16.0f, kSampleSpawnerY = 28.0f;
// The yard's pickups, each set down by a spawner of its own at load, in a
// row across the yard ahead of the start: the weapons 2 to 6 (each owned at
// its first level, with its first rounds), the charges of the thrown,
// placed and cluster explosives (weapons 7, 8 and 9, owned from the start
// but empty) and rounds for weapons 1 and 2. The template and the spawner
// share the name; touching the pickup gives `item` with `count`.
struct SamplePickup {
  const char* name;
  const char* item;
  int32_t count;
  float x, y;
};
inline constexpr SamplePickup kSampleYardPickups[] = {
    {"pickup_weapon2", "weapon2", 1, 16.0f, 26.0f}, {"pickup_weapon3", "weapon3", 1, 20.0f, 26.0f},
    {"pickup_weapon4", "weapon4", 1, 24.0f, 26.0f}, {"pickup_weapon5", "weapon5", 1, 28.0f, 26.0f},
    {"pickup_weapon6", "weapon6", 1, 32.0f, 26.0f}, {"pickup_ammo7", "ammo7", 5, 12.0f, 26.0f},
    {"pickup_ammo6", "ammo6", 5, 8.0f, 26.0f},      {"pickup_ammo5", "ammo5", 5, 4.0f, 26.0f},
    {"pickup_ammo0", "ammo0", 50, 36.0f, 26.0f},
};
// Prop templates and the point list.
inline constexpr const char* kSampleCrateTemplate = "crate";
inline constexpr const char* kSamplePickupTemplate = "pickup";
inline constexpr const char* kSampleBarrelTemplate = "barrel";
// The props' looks, a set each; the zones preload them all, since a prop
// loads no sprite set itself.
inline constexpr const char* kSampleCrateLook = "crate";
inline constexpr const char* kSamplePickupLook = "pickup";
inline constexpr const char* kSampleBarrelLook = "barrel";
inline constexpr const char* kSamplePropLooks[] = {kSampleCrateLook, kSamplePickupLook, kSampleBarrelLook};
inline constexpr const char* kSamplePointListName = "yard_posts";
inline constexpr const char* kSamplePointListFile = "misc/yard_posts.pls";

// Adds zone `index`'s parts (0 the yard, 1 the works).
void AddSampleZoneParts(world::Zone& zone, size_t index);

}  // namespace sample
