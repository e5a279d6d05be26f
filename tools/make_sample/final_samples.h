// The final zone of the sample world: a high room far above and beyond the
// other three, reached from the arena through a tunnel that opens into its
// west wall, that holds the final creature's death point, with three regions
// of the heights the heavy creatures hover by, and the final creature's
// territory (a spawn node of the root graph; the arena names it).
#pragma once

#include <memory>
#include <string>

#include "core/vec3.h"
#include "sample_zone_layout.h"

namespace world {
class ZoneNode;
}

namespace sample {

inline constexpr const char* kFinalZoneName = "finale";
inline constexpr const char* kFinalSpawnNodeName = "finalist";
// The room, in layout units: floor at the final floor height, a ceiling 60
// above it. It stands about the final creature's death point, a fixed
// place of the world, so it is given as its world place less the world
// origin.
inline constexpr float kFinalRoomMin[3] = {1800.0f - kWorldOrigin.x, 1740.0f - kWorldOrigin.y, 1180.0f};
inline constexpr float kFinalRoomMax[3] = {1880.0f - kWorldOrigin.x, 1800.0f - kWorldOrigin.y, 1240.0f};
inline constexpr float kFinalRegionHeights[3] = {19.0f, 24.0f, 40.0f};

// The root graph's node of the final territory.
std::unique_ptr<world::ZoneNode> FinalSpawnNode();
// The root graph's node of the final zone (its room; no links: no creature
// route leads there).
std::unique_ptr<world::ZoneNode> FinalZoneNode();

// The sprite prototype of a look whose pictures are 16 texels tall, facing
// the camera and as tall as the size's height.
bool WriteLookPrototype(const std::string& dir, const char* name, const core::Vec3& size);

}  // namespace sample
