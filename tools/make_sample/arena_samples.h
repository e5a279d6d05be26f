// The way from the arena up to the final zone, and the arena's creatures.
// The final room lies far above and beyond the arena, so a tunnel leaves the
// arena's east wall: a ramp east, a corner, a ramp north and a landing whose
// east end is the portal into the final room. The ramps' and the landing's
// floors are push surfaces of the arena that carry an avatar standing on
// them up to the portal. Both zones' world meshes hold the faces seen from
// them.
#pragma once

#include <vector>

#include "core/vec3.h"
#include "sample_zone_layout.h"

namespace sample {

// A face of the passage, wound so its normal points into the tunnel (or
// the room) it bounds.
struct PassageFace {
  core::Vec3 c[4];
};

// In layout units, as every place of the sample. The final room stands
// about the final creature's death point, a fixed place of the world, so
// its end of the tunnel is given as that world place less the world origin:
// the tunnel bridges whatever lies between it and the arena.
//
// The tunnel's cross-section: as wide and as high as the portals.
inline constexpr float kPassageWidth = 8.0f;
inline constexpr float kPassageHeight = 12.0f;
// Where the tunnel leaves the arena's east wall (y, from the floor up).
inline constexpr float kArenaExitX = 240.0f;
inline constexpr float kArenaExitY0 = 16.0f, kArenaExitY1 = kArenaExitY0 + kPassageWidth;
// The corner where the east ramp turns north.
inline constexpr float kCornerX0 = 1780.0f - kWorldOrigin.x, kCornerX1 = kCornerX0 + kPassageWidth;
// The landing before the final room's west wall, and the portal in that wall.
inline constexpr float kLandingY0 = 1762.0f - kWorldOrigin.y, kLandingY1 = kLandingY0 + kPassageWidth;
inline constexpr float kFinalWallX = 1800.0f - kWorldOrigin.x;
inline constexpr float kLandingZ = 1180.0f;
// The push surfaces' speed along the floor (units a second) and their reach
// above it (the centre of a standing avatar is 3.25 above its feet).
inline constexpr float kPassagePushSpeed = 160.0f;
// The two ramps are long, so they carry faster: the ride up takes about
// twenty seconds.
inline constexpr float kPassageRampSpeed = 480.0f;
inline constexpr float kPassagePushHeight = 6.0f;

// The height of the east ramp's top (where it meets the corner): both ramps
// rise at one slope.
float CornerFloorZ();

// Every face of the tunnel (ramps, corner, landing), with the openings at
// the arena's wall and at the final room's wall left open.
std::vector<PassageFace> PassageFaces();
// The tunnel's last stretch: the north ramp and the landing (what the
// final room sees through its portal).
std::vector<PassageFace> PassageEndFaces();
// The floors of the tunnel, with the push velocity of each (uphill along
// the ramps, north in the corner, east on the landing).
struct PushFace {
  PassageFace face;
  core::Vec3 velocity;
};
std::vector<PushFace> PassagePushFaces();
// The arena's east wall with its opening into the tunnel.
std::vector<PassageFace> ArenaEastWall();
// The final room's west wall with its opening, and the portal filling it.
std::vector<PassageFace> FinalWestWall();
// The whole final room, its west wall with that opening.
std::vector<PassageFace> FinalRoomFaces();
// Faces into the final room; the arena's side turns it round.
PassageFace FinalPortal();

// The final creature's territory is the arena's too: the arena and the
// final room name it, and the host starts its controller when the first of
// them goes live. Its tables put both forms of the heavy creature on posts
// of the arena's east half, and the final creature on a post of the final
// room's highest region (it waits with the controller until that zone is
// live): there it fights beside its death point. A third table hangs the
// dropping creature under the arena's ceiling by the way in.
inline constexpr const char* kArenaHeavyTable = "heavies";
inline constexpr const char* kFinalTable = "final";
inline constexpr const char* kArenaDropperTable = "hanging";
inline constexpr const char* kFinalPostRegion = "r40";

}  // namespace sample
