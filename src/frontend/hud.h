// The status panel at the bottom of the screen during play, the compact
// read-out of the full-view mode, and the radar: drawn straight into the
// locked 32-bit back buffer each game frame from the values of the two
// records the host sends the client about its own player. Main thread; the
// radar reads the replicas under the client lock.
//
// Fields read (offsets from the message start, little-endian):
//   kind 0 (56 bytes):
//     11  7  aim hit point (PackedPosition)
//     28  u32 bits 0-3 displayed weapon, 5-7 inventory selection, 8-15
//             display value of the selected item, 16-26 health
//     32  u32 bits 0-10 health cap, 11-19 ammunition of the displayed weapon
//     36  u8  charge display x the record's charge scale
//     40  u32 bit 2 respawn point stored, bit 3 variable flag
//   kind 1 (28 bytes):
//     4   u32 ammunition 0 bits 0-7, 1 bits 8-16, 2 bits 17-21, 3 bits 22-27
//     8   u32 ammunition 4 bits 0-4, 5 bits 5-9, 6 bits 10-14, 7 bits 15-19;
//             level + 1 of weapons 0, 1, 2, 4, 5, 6: two bits each from 20
//     12  u32 item 1's level bits 0-4; counts of items 4, 2, 3, 5, 6: four
//             bits each from bit 5
//     16  u16 points   20 u32 status flags A   24 u32 status flags B
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"

namespace render {
struct Image;
}

namespace frontend {

inline constexpr int kHudWeapons = 10;
inline constexpr int kHudAmmoTypes = 8;
inline constexpr int kHudItemIcons = 7;   // items 0..6; item 7 has none
inline constexpr int kHudItemSlots = 8;   // values of items 0..7 (0 and 7 stay 0)
inline constexpr int kHudUpgradable = 6;  // weapons 0, 1, 2, 4, 5, 6
inline constexpr int kFillBars = 8;
inline constexpr int kFillLevels = 59;    // levels 0..58
inline constexpr int kRampRows = 11;
inline constexpr int kRadarSize = 64;
inline constexpr int kHealthShownMax = 2000;

// ---- The constants the look of the panel is made of ----
// The fill counter changes by -ms x this each frame: negative, so it rises
// with time and the fill animation runs.
inline constexpr float kHudFillRate = -0.02f;
// The record's charge byte times this is the charge display (0..1); the
// overlay shows the display times kOverlayChargeScale.
inline constexpr float kHudChargeScale = 1.0f / 255.0f;
inline constexpr float kOverlayChargeScale = 100.0f;
// Ramp thresholds of the charge display.
inline constexpr float kRampT1 = 1.0f / 3.0f;
inline constexpr float kRampT2 = 2.0f / 3.0f;
inline constexpr float kRampT3 = 1.0f;
inline constexpr int kRampBaseX = 296;
inline constexpr int kFillBaseX = 228;
// The radar: dots between these height differences, the scale (pixels per
// world unit) it starts at, the zoom-in factor and the scale's range, and
// the vertical component of the view's forward axis beyond which the
// heading comes from its down axis.
inline constexpr float kRadarLowerDz = -24.0f;
inline constexpr float kRadarUpperDz = 24.0f;
inline constexpr float kRadarInitialScale = 0.5f;
inline constexpr float kRadarZoomInFactor = 0.5f;
inline constexpr float kRadarMinScale = 0.0625f;
inline constexpr float kRadarMaxScale = 4.0f;
inline constexpr float kRadarSteepBand = 0.95f;
inline constexpr int kRadarZoomSound = 143;

// Texts.
inline constexpr const char* kCentredMarkerText = "...";
inline constexpr const char* kOverlayHealthLabel = "health";
inline constexpr const char* kOverlayContinuation = "...";
inline constexpr int kOverlayCentredChars = 35;

struct HudValues {
  core::Vec3 aimHitPoint{0, 0, 0};
  int32_t health = 0;
  int32_t healthCap = 0;
  int32_t displayedWeapon = 0;
  int32_t displayedAmmo = 0;
  int32_t selection = 0;
  float chargeDisplay = 0.0f;  // the record's byte x kHudChargeScale
  int32_t selectedValue = 0;
  bool respawnStored = false;
  bool variableFlag = false;
  std::array<int32_t, kHudAmmoTypes> ammo{};
  // Level + 1 (0 not owned) of weapons 0, 1, 2, 4, 5 and 6, in that order.
  std::array<int32_t, kHudUpgradable> weaponLevels{};
  std::array<int32_t, kHudItemSlots> itemValues{};     // by item number 1..7
  int32_t points = 0;
  uint32_t flagsA = 0;
  uint32_t flagsB = 0;
  float fillCounter = 0.0f;
  float radarScale = kRadarInitialScale;
};
const HudValues& GetHudValues();
HudValues& MutableHudValuesForTests();

// The weapon set's tables the ammunition bar reads: the ammunition type of
// a weapon (-1 for none) and the capacity of a type. Unset entries use the
// fixed table of which weapon takes which type, and a capacity of 999.
struct HudTables {
  int (*weaponAmmoType)(int weapon) = nullptr;
  int (*ammoCapacity)(int type) = nullptr;
};
void SetHudTables(const HudTables& tables);
int HudWeaponAmmoType(int weapon);
int HudAmmoCapacity(int type);

// A whole kind-0 / kind-1 message (header included). A message shorter than
// its record is refused with a log line and changes nothing.
bool UnpackHudPosition(const uint8_t* message, int length);
bool UnpackHudCounters(const uint8_t* message, int length);
// The information screen's and the shop's part of a kind-1 message.
void ApplyHudMessage(const uint8_t* message, int length);
void CountDownHudTimer(int ms);

// With the back buffer locked.
void DrawStatusPanel();
void DrawStatusOverlay();
// The radar with its top-left corner at (x, y).
void DrawRadar(int x, int y);
void ZoomRadarIn();
void ZoomRadarOut();

// What the radar reads: the own player's position, the view's forward and
// up axes, and each compact-sprite replica (position and radar mark).
// Installed by the application; unset, the radar shows nothing.
struct RadarSource {
  bool (*ownPosition)(core::Vec3* out) = nullptr;
  void (*cameraAxes)(core::Vec3* forward, core::Vec3* up) = nullptr;
  // Calls visit for every replica built from a compact-sprite description.
  void (*forEachMarked)(void (*visit)(const core::Vec3& position, int mark, void* context), void* context) = nullptr;
};
void SetRadarSource(const RadarSource& source);
// The radar's heading (hx, hy) for the view's axes: the horizontal part of
// the forward axis, or of the down axis (negated when looking down) when the
// view looks steeply up or down; false when neither has a horizontal part.
bool RadarHeading(const core::Vec3& forward, const core::Vec3& up, float* hx, float* hy);

// The fill animation's bar levels (tests).
const std::array<int32_t, kFillBars>& FillLevels();

// Start-up: the panel's pictures (missing ones are logged once and not
// drawn) and the identity remap table; 1 in every case.
int LoadHudImages();
void FreeHudImages();

// The HUD pictures' file names, in load order: panel, health unit, weapons
// 0..9, ammunition types 0..7, radar mask, the unused picture, items 0..6,
// the two overlay pictures.
inline constexpr int kHudImageCount = 1 + 1 + kHudWeapons + kHudAmmoTypes + 1 + 1 + kHudItemIcons + 2;
const char* HudImageName(int index);
const render::Image* HudImage(int index);
inline constexpr int kHudPanelImage = 0;
inline constexpr int kHudUnitImage = 1;
inline constexpr int kHudWeaponImage0 = 2;
inline constexpr int kHudAmmoImage0 = kHudWeaponImage0 + kHudWeapons;
inline constexpr int kHudRadarMaskImage = kHudAmmoImage0 + kHudAmmoTypes;
inline constexpr int kHudUnusedImage = kHudRadarMaskImage + 1;
inline constexpr int kHudItemImage0 = kHudUnusedImage + 1;
inline constexpr int kHudOverlayImage0 = kHudItemImage0 + kHudItemIcons;

// Everything back to the start, for tests.
void ResetHudForTests();

}  // namespace frontend
