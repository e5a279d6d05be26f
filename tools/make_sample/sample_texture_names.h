// The sample world's texture and sprite-set names, shared by the writers and
// the tests that draw them.
#pragma once

namespace sample {

inline constexpr const char* kWallTexture = "wall";
inline constexpr const char* kFloorTexture = "floor";
inline constexpr const char* kCeilingTexture = "ceiling";
inline constexpr const char* kGrateTexture = "grate";
// Named as the held texture: it stays at frame 4 until its switch is thrown.
inline constexpr const char* kLampTexture = "lamp_anim";
inline constexpr const char* kGlowTexture = "glow";
inline constexpr const char* kSampleSpriteTable = "marker";
inline constexpr const char* kSampleCompressedSpriteSet = "spark";
// A charge with a mesh look names "+panel": its square's two faces.
inline constexpr const char* kMeshLookName = "+panel";
inline constexpr const char* kMeshLookFront = "panel_f";
inline constexpr const char* kMeshLookBack = "panel_b";
// A saved inventory, as the avatar's part of a saved game stores it.
inline constexpr const char* kSampleInventoryFile = "saves/inventory.inv";
// The sample creature's sprite set (its death effects, debris and shot look
// carry the names the actor code uses).
inline constexpr const char* kCreatureSpriteSet = "grunt";
// The backdrop's sky, drawn with the backdrop palette: row 0 (the zenith)
// index kSkyZenith down to the horizon's index 0 on the last row, with
// clouds in the palette's light band.
inline constexpr const char* kSkyTexture = "sky";
inline constexpr int kSkySide = 64;
inline constexpr int kSkyZenith = 191;
// Texture coordinates of the zone's faces, in texels per world unit.
inline constexpr float kTexelsPerUnit = 16.0f;

}  // namespace sample
