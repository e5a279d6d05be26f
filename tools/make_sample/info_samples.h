// The sample world's unlocking plates and pickups: the plates on the works'
// floor that unlock an entry on each page of the information screen and the
// save point, and the pickups in the yard whose rounds and items open shop
// categories.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "sample_zone_layout.h"

namespace game {
class EventLinkSet;
}
namespace world {
class Zone;
}

namespace sample {

// A plate across the works' floor, from x0 to x1 (the works' own x, from its
// west wall) and over the room's whole width, so a walk along the works
// steps on it; stepping on it fires its links (event 0).
struct WorksPlate {
  const char* what;
  float x0, x1;
};
inline const std::vector<WorksPlate>& WorksPlates() {
  static const std::vector<WorksPlate> plates = {
      {"info_token_entry", Scaled(2.0f), Scaled(3.0f)},
      {"info_task_entry", Scaled(4.0f), Scaled(5.0f)},
      {"info_map_entry", Scaled(6.0f), Scaled(7.0f)},
      {"save_point", Scaled(8.0f), Scaled(9.5f)},
  };
  return plates;
}
// The links plate `index` carries.
std::unique_ptr<game::EventLinkSet> WorksPlateLinks(size_t index);
// The plates' event: the avatar stepped onto the polygon.
inline constexpr int kPlateEvent = 0;

// The save point's texts and the variable it raises (the avatar's flag
// variable: a stored respawn point and this variable non-zero let the game
// be saved).
inline constexpr const char* kSavePointText = "Your progress can be kept here";

// The yard's pickups, set down by spawners on the way to the works.
inline constexpr const char* kAmmoPickupTemplate = "pickup_rounds";
inline constexpr const char* kWeaponPickupTemplate = "pickup_weapon";
inline constexpr const char* kItemPickupTemplate = "pickup_supply";
// A prop shows a sprite set that is already loaded (it never loads one):
// the pickups look like one of the glows the start-up loads.
inline constexpr const char* kPickupLook = "glow01";
struct YardPickup {
  const char* templateName;
  float x, y;  // layout units
};
inline const std::vector<YardPickup>& YardPickups() {
  static const std::vector<YardPickup> pickups = {
      {kAmmoPickupTemplate, Scaled(9.0f), Scaled(5.0f)},
      {kWeaponPickupTemplate, Scaled(12.0f), Scaled(5.0f)},
      {kItemPickupTemplate, Scaled(15.0f), Scaled(5.0f)},
  };
  return pickups;
}

// The marker variables of the first map that the sample sets true.
inline constexpr const char* kTrueMarkerVariables[3] = {"mapgate", "mapyard", "mapworks"};

// Adds the pickups' spawners to zone `index` (0 the yard).
void AddInfoZoneParts(world::Zone& zone, size_t index);

}  // namespace sample
