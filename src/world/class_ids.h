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
// A polygon of a zone's push-surface mesh: it carries what stands on it.
inline constexpr int kPushPolygonClassId = 186;
// Paths and what they are made of.
inline constexpr int kPathClassId = 148;
inline constexpr int kPathPointClassId = 149;
inline constexpr int kPathSegmentClassId = 150;
inline constexpr int kPathLinkClassId = 151;
inline constexpr int kHermitePathClassId = 152;
inline constexpr int kPathFollowerClassId = 153;

// The navigation graph: its references, nodes, links, regions and passages.
inline constexpr int kZoneGraphClassId = 2;
inline constexpr int kNamedRefClassId = 70;
inline constexpr int kPathNamedRefClassId = 71;
inline constexpr int kObjectHandleClassId = 72;
inline constexpr int kNamedRefCClassId = 73;
inline constexpr int kZoneNodeClassId = 74;
inline constexpr int kZoneLinkClassId = 75;
inline constexpr int kRegionClassId = 76;
inline constexpr int kConvexRegionClassId = 77;
inline constexpr int kRegionZoneNodeClassId = 78;
inline constexpr int kNamedZoneNodeClassId = 79;
inline constexpr int kNullPassageClassId = 80;
inline constexpr int kBoxPassageClassId = 81;
inline constexpr int kSegmentPassageClassId = 82;
inline constexpr int kZoneLinkRefsClassId = 158;
// Route requests and the walker's position in one.
inline constexpr int kRouteRequestClassId = 161;
inline constexpr int kRouteClassId = 162;
inline constexpr int kSpawnZoneNodeClassId = 171;
inline constexpr int kPlacementBaseClassId = 122;
inline constexpr int kPlacementClassId = 123;

// Zones and their parts.
inline constexpr int kModelGroupClassId = 120;
inline constexpr int kZoneClassId = 121;
inline constexpr int kObjectRefClassId = 124;
// A part class that files before version 36 may hold; zones leave it out.
inline constexpr int kRetiredPartRefClassId = 125;
inline constexpr int kIndexedObjectRefClassId = 84;
inline constexpr int kPartRefClassId = 86;
inline constexpr int kSharedPartRefClassId = 87;
inline constexpr int kSoundSourceRefClassId = 88;

}  // namespace world
