// The sample zone's layout, described in code: three rooms joined by two
// corridors along x, every face turned inward, so the zone is sealed. The
// world writer turns it into the zone mesh and the world BSP file; the tests
// use the same description to know where each room is.
#pragma once

#include <cstddef>
#include <vector>

#include "core/vec3.h"

namespace sample {

// An axis-aligned box of the layout.
struct LayoutBox {
  const char* name;
  float min[3];
  float max[3];
  bool corridor;  // corridors have open ends where they meet the rooms
};

// An opening in a room's wall at x = wallX: y0..y1 from the floor up to z1.
struct LayoutOpening {
  int room;  // index into the boxes
  float wallX;
  float y0, y1, z1;
};

inline const std::vector<LayoutBox>& SampleZoneBoxes() {
  static const std::vector<LayoutBox> boxes = {
      {"room_a", {0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 4.0f}, false},
      {"hall_ab", {10.0f, 4.0f, 0.0f}, {16.0f, 6.0f, 3.0f}, true},
      {"room_b", {16.0f, -2.0f, 0.0f}, {28.0f, 12.0f, 5.0f}, false},
      {"hall_bc", {28.0f, 3.0f, 0.0f}, {34.0f, 5.0f, 3.0f}, true},
      {"room_c", {34.0f, 0.0f, 0.0f}, {42.0f, 8.0f, 4.0f}, false},
  };
  return boxes;
}

inline const std::vector<LayoutOpening>& SampleZoneOpenings() {
  static const std::vector<LayoutOpening> openings = {
      {0, 10.0f, 4.0f, 6.0f, 3.0f},
      {2, 16.0f, 4.0f, 6.0f, 3.0f},
      {2, 28.0f, 3.0f, 5.0f, 3.0f},
      {4, 34.0f, 3.0f, 5.0f, 3.0f},
  };
  return openings;
}

// The material of the last room's floor (shallow water).
inline constexpr int kWaterMaterial = 17;

// The zone's name and its files below the sample directory. A fixture for
// the tree and trace code, not a zone of the played world: it keeps the
// coordinates it is drawn in.
inline constexpr const char* kSampleZoneName = "sample";
inline constexpr const char* kSampleZoneMeshFile = "worldbsp/sample.msh";
inline constexpr const char* kSampleZoneBspFile = "worldbsp/sample.bsp";

}  // namespace sample

namespace sample {

// The three zones of the sample world, side by side along x, each one room
// of kWorldZoneLength x kWorldZoneWidth x kWorldZoneHeight joined to the next
// by a portal in the shared wall. Each zone's graph splits its room into a
// west and an east region.
struct WorldZone {
  const char* name;
  float x0;  // the room's west wall, in layout units
};

// Every place of the sample world is described in layout units, the yard's
// south-west floor corner at (0, 0, 0), and written at that place plus this
// origin: it puts the yard's middle on the first map's yard marker and the
// three rooms inside the part of the world that map shows. Heights keep
// their layout values, so the map's altitude bands fall about the floors.
inline constexpr core::Vec3 kWorldOrigin{-2648.0f, -4541.0f, 0.0f};
// A layout position turned into the world position it is written at, and
// back.
constexpr core::Vec3 WorldAt(const core::Vec3& layout) {
  return core::Vec3(layout.x + kWorldOrigin.x, layout.y + kWorldOrigin.y, layout.z + kWorldOrigin.z);
}
constexpr core::Vec3 LayoutAt(const core::Vec3& world) {
  return core::Vec3(world.x - kWorldOrigin.x, world.y - kWorldOrigin.y, world.z - kWorldOrigin.z);
}
// One coordinate of a layout position, for writers and tests that place
// along a single axis (a wall at x, a strip from y0 to y1).
constexpr float WorldX(float layoutX) { return layoutX + kWorldOrigin.x; }
constexpr float WorldY(float layoutY) { return layoutY + kWorldOrigin.y; }
constexpr float WorldZ(float layoutZ) { return layoutZ + kWorldOrigin.z; }
// The rooms are built to the avatar's size (6.5 tall standing) and to the
// creatures': the layout's plan was drawn at a quarter of that, so every
// place in the three rooms is written as its plan position times this.
inline constexpr float kWorldScale = 4.0f;
constexpr float Scaled(float planUnits) { return planUnits * kWorldScale; }
inline constexpr float kWorldZoneLength = Scaled(20.0f);
inline constexpr float kWorldZoneWidth = Scaled(10.0f);
// Twice the plan's scaled height, so the tall creatures and the hovering
// ones have room above the floor.
inline constexpr float kWorldZoneHeight = Scaled(8.0f);
// The portal opening in a shared wall: plan y 4..6, floor to plan z 3.
inline constexpr float kPortalY0 = Scaled(4.0f);
inline constexpr float kPortalY1 = Scaled(6.0f);
inline constexpr float kPortalTop = Scaled(3.0f);

// The yard is open to the sky: its room has no ceiling, and the backdrop
// shows above its walls.
inline constexpr size_t kOpenSkyZone = 0;
inline const std::vector<WorldZone>& WorldZones() {
  static const std::vector<WorldZone> zones = {
      {"yard", 0.0f}, {"works", kWorldZoneLength}, {"arena", 2.0f * kWorldZoneLength}};
  return zones;
}

}  // namespace sample
