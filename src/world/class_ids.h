// Class ids of the world's geometry classes. They are written into archive
// streams and world BSP files, so a number never changes once files exist.
#pragma once

namespace world {

inline constexpr int kMovableMeshClassId = 29;
inline constexpr int kPolygonClassId = 30;
inline constexpr int kFlaggedPolygonClassId = 31;
// The player's use trace looks for this id to find polygons that can be used.
inline constexpr int kTriggerPolygonClassId = 33;
inline constexpr int kMeshClassId = 34;
inline constexpr int kModelObjectClassId = 35;
inline constexpr int kFragmentTableClassId = 36;
inline constexpr int kBspNodeClassId = 37;
inline constexpr int kBspSplitNodeClassId = 38;
inline constexpr int kPlacedObjectClassId = 104;
inline constexpr int kNamedPolygonClassId = 147;
// Paths and what they are made of.
inline constexpr int kPathClassId = 148;
inline constexpr int kPathPointClassId = 149;
inline constexpr int kPathSegmentClassId = 150;
inline constexpr int kPathLinkClassId = 151;
inline constexpr int kHermitePathClassId = 152;
inline constexpr int kPathFollowerClassId = 153;

}  // namespace world
