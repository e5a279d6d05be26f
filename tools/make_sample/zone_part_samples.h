// The level's parts of the sample zones and the files beside them: the
// names the tests look for, and the two calls the zone writer makes. Places
// are in layout units (sample::WorldAt in sample_zone_layout.h gives the
// world place they are written at).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sample_texture_names.h"
#include "sample_zone_layout.h"

namespace game {
class EventLinkSet;
}
namespace world {
class Zone;
}

namespace sample {

// The works: a lift of three stops and a tram on its line.
inline constexpr const char* kSampleLiftName = "works_lift";
// The lift's place, from the works' west wall, and its level plate (a square
// of this side about the place); its stops rise from the floor.
inline constexpr float kSampleLiftX = Scaled(10.0f), kSampleLiftY = Scaled(2.0f);
inline constexpr float kSampleLiftPlate = Scaled(2.0f);
inline constexpr float kSampleLiftStops[3] = {0.0f, Scaled(1.5f), Scaled(3.0f)};

// A raised ledge against the works' south wall, just west of the lift: its
// east face is the side of the lift's way up. The avatar jumps 26.37 up
// against gravity 32, so its centre (3.25 over its feet) rises at most
// 3.25 + 26.37^2 / 64 = 14.12 over the floor, and it lands on a top only
// from above (its feet come down on the top through its centre's trace):
// the top lies above that. A rider at the lift's top stop stands with its
// centre at 15.25, over the top, so it walks on (the avatar steps up onto
// anything below its centre).
struct WorksLedge {
  float x0, x1, y0, y1;  // from the works' west wall
  float top;
};
inline constexpr WorksLedge kWorksLedge = {kSampleLiftX - kSampleLiftPlate * 0.5f - Scaled(2.0f),
                                           kSampleLiftX - kSampleLiftPlate * 0.5f, 0.0f, Scaled(3.0f), 14.75f};
// The lift's two panels, let into the ledge's east face at avatar height
// over the bottom stop (y0..y1 along the face, z0..z1): the southern one,
// used from the lift at the bottom, sends it to its top stop; the northern
// one, used from the floor under the raised lift, calls it down.
struct LiftPanel {
  float y0, y1, z0, z1;
  int32_t stop;
};
inline constexpr LiftPanel kWorksLiftPanels[2] = {{Scaled(1.25f), Scaled(2.0f), 1.0f, 5.5f, 2},
                                                  {Scaled(2.0f), Scaled(2.75f), 1.0f, 5.5f, 0}};
// The links of lift panel `index`: the lift to the panel's stop.
std::unique_ptr<game::EventLinkSet> WorksLiftPanelLinks(size_t index);

inline constexpr const char* kSampleTramName = "works_tram";
inline constexpr const char* kSampleTramPath = "tramline";
// The tram's stations along the works' north wall (x from the west wall; the
// line runs at y, its plate at height z).
inline constexpr float kSampleTramStations[3] = {Scaled(2.0f), Scaled(10.0f), Scaled(18.0f)};
inline constexpr float kSampleTramY = Scaled(8.0f), kSampleTramZ = Scaled(1.0f);
// A panel beside each station the tram leaves from, just north of the
// plate, facing a rider who stands on it (its reach is 4) at avatar height
// over the plate: x0..x1, at y, z0..z1. Used, it sends the tram `segments`
// on (run and stop), to the next station: at the first station the tram
// stands at the start of its segment, one to go; at the middle one it
// stands at the end of the segment it came along, so two.
struct TramPanel {
  float x0, x1, y, z0, z1;
  float segments;
};
inline constexpr TramPanel kWorksTramPanels[2] = {
    {kSampleTramStations[0] - 1.5f, kSampleTramStations[0] + 1.5f, kSampleTramY + 3.0f, kSampleTramZ + 1.0f,
     kSampleTramZ + 5.5f, 1.0f},
    {kSampleTramStations[1] - 1.5f, kSampleTramStations[1] + 1.5f, kSampleTramY + 3.0f, kSampleTramZ + 1.0f,
     kSampleTramZ + 5.5f, 2.0f}};
// The links of tram panel `index`: the tram on by the panel's segments.
std::unique_ptr<game::EventLinkSet> WorksTramPanelLinks(size_t index);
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
