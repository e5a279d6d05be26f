// The byte layouts of the messages that carry the player avatar between the
// host and the clients: the own-avatar record (kind 0), the status record (1),
// the view record (6), the input record (17), the full-avatar record (18) with
// its weapon-set and inventory records, the on-screen text (37) and the
// upgrade purchase (51). The avatar fills the plain structs; everything here
// is field by field, little-endian, offsets from the message start (the
// 4-byte header first). Readers of client-written records (17, 18, 51) check
// every field and refuse the record with a log line.
//
// Kind 0, own avatar (56):
//   4  7 muzzle point (PackedPosition)   11 7 aim hit point
//   20 u32 bits 0-4 area-bit index, 5 swimming, 6-7 death state
//   24 u16 yaw word   26 u16 pitch word less kPitchOffset
//   28 u32 bits 0-3 displayed weapon, 5-7 selection, 8-15 selected value,
//          16-26 health (0 when negative)
//   32 u32 bits 0-10 health cap, 11-19 displayed ammunition
//   36 u8 charge display x kChargeScale
//   40 u32 bit 0 stance, 1 fired, 2 respawn stored, 3 variable flag
//   44 11 ViewState of the avatar
// Kind 1, status (28):
//   4  u32 ammunition 0 bits 0-7, 1 bits 8-16, 2 bits 17-21, 3 bits 22-27
//   8  u32 ammunition 4 bits 0-4, 5 bits 5-9, 6 bits 10-14, 7 bits 15-19;
//          level + 1 of weapons 0, 1, 2, 4, 5, 6 in two bits each from 20
//   12 u32 item level bits 0-4; counts of items 4, 2, 3, 5, 6 four bits each
//          from bit 5
//   16 u16 points   20 u32 status flags A   24 u32 status flags B
// Kind 6, view (21): 4 u32 network id, 8 u16 zone address, 10 ViewState.
// Kind 17, input (36): 4 u32 bits 0-3 slot; 8 the packed input (22 bytes,
//   the zoom byte at 13); 30 u16 view yaw word; 32 u16 view pitch word.
// Kind 18, full avatar (416): 4 weapon-set record (44); 48 controller state
//   (256); 304 packed input (22); 332 u16 client address; 336 u32 slot;
//   340 u32 network id; 344 u32 area bit; 348 i32 health; 352 i32 cap;
//   356-359 animation state and the ground, air and swim choices; 360 u32
//   bit 0 one-shot, 1 ground variant, 2-3 death state; 364 u8 carried value;
//   368 u32 flags A; 372 u32 flags B; 376 inventory record (20); 396 the
//   animation player's state record (20, through 415).
// Weapon-set record (44, offsets from its start): 0 u32 level + 1 of weapons
//   0..9 two bits each; 4, 8, 12 ammunition types 0-7 ten bits each, three
//   to a word; 16 f32 fire timer; 20 f32 continuous-fire time; 24 i32
//   explosive counter; 28 f32 charge rate; 32 f32 lock timer; 36 u16 points;
//   40 u32 bits 0-3 current weapon + 1, 4-7 queued shot + 1, 8-11 queued
//   level, 12-15 pattern index, 16 give-all, 17 trigger held, 18 forced
//   release, 19 alternate mode, 20 detonate button, 21 explosive armed.
// Inventory record (20): 0 u32 selection bits 0-7, counts of items 2, 3, 4
//   in the next bytes; 4 u32 count of item 5 bits 0-7, item 6 bits 16-23,
//   bit 24 item 2 active, 25 item 3 active, 26-30 item level; 8 u32 key bits
//   0-8; 12 f32 item-2 time; 16 f32 item-3 time.
// Kind 37, text (212): 4 u32 bit 0 style; 8 the text, at most 200 characters,
//   zero-terminated, zero-filled to 209.
// Kind 51, purchase (12): 4 u32 bits 0-3 slot; 8 u8 weapon; 9 u8 level - 1;
//   10 u16 price.
#pragma once

#include <array>
#include <cstdint>

#include "core/player_input.h"
#include "core/vec3.h"
#include "net/object_records.h"
#include "player/player_movement.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"

namespace player {

inline constexpr int kOwnRecordBytes = 56;
inline constexpr int kStatusRecordBytes = 28;
inline constexpr int kViewRecordBytes = 21;
inline constexpr int kInputRecordBytes = 36;
inline constexpr int kFullAvatarBytes = 416;
inline constexpr int kWeaponSetRecordBytes = 44;
inline constexpr int kInventoryRecordBytes = 20;
inline constexpr int kTextRecordBytes = 212;
inline constexpr int kTextMaxChars = 200;
inline constexpr int kPurchaseRecordBytes = 12;
inline constexpr int kAnimRecordBytes = 20;

// kWeaponCount, kAmmoTypeCount and kPatternEntries come with the weapon set.
inline constexpr int kItemSlotCount = 7;
inline constexpr int kAvatarAnimStates = 4;
// The host's zoom scale undoes the client's 4.25, and the zoom that comes in
// is held within the camera's range.
inline constexpr float kClientZoomFactor = 4.25f;
inline constexpr float kHostZoomScale = 1.0f / kClientZoomFactor;
inline constexpr float kMaxRemoteZoom = 60.0f;
// The stance bit of the own record is set while the controller stands at
// this half height (crouched: the client's display lowers its eye).
inline constexpr float kStanceHalfHeight = kCrouchedHalfHeight;
// The own record's pitch word carries the view pitch less this (radians);
// the client's display adds it back.
inline constexpr float kPitchOffset = 0.0f;
// The charge display (0..1) times this fills byte 36.
inline constexpr float kChargeScale = 255.0f;
// The angle words of the wire: radians x 10432.
inline constexpr float kAngleWordScale = 10432.0f;

// An angle as the 16-bit word (2 pi added when negative, wrapped through an
// integer); false when not finite.
bool PackAngleWord(float radians, uint16_t* out);
float AngleFromWord(uint16_t word);
// The number of halvings that bring the area bit down to 1 (0 for 0 and 1).
int32_t AreaBitIndex(uint32_t areaBit);

// ---- Kind 0
struct OwnRecordFields {
  core::Vec3 muzzlePoint{0, 0, 0};
  core::Vec3 aimHitPoint{0, 0, 0};
  uint32_t areaBit = 1;
  bool swimming = false;
  int32_t deathState = 0;  // 0 alive, 1 dead, 2 gibbed
  float yaw = 0.0f;
  float pitch = 0.0f;  // the controller's view pitch
  int32_t displayedWeapon = 0;
  int32_t selection = 0;
  int32_t selectedValue = 0;
  int32_t health = 0;
  int32_t healthCap = 0;
  int32_t displayedAmmo = 0;
  float chargeDisplay = 0.0f;
  bool stance = false;
  bool fired = false;
  bool respawnStored = false;
  bool variableFlag = false;
  std::array<uint8_t, net::kViewStateBytes> view{};
};
// Fills bytes 4-55 (the header is the zone's). False (record unchanged) when
// a point or angle is not finite.
bool PackOwnRecord(const OwnRecordFields& fields, uint8_t out[kOwnRecordBytes]);

// ---- Kind 1
struct StatusRecordFields {
  std::array<int32_t, kAmmoTypeCount> ammo{};
  std::array<int32_t, kWeaponCount> weaponLevel{};  // -1 not owned, 0..2
  int32_t itemLevel = 0;
  std::array<int32_t, kItemSlotCount> itemCount{};
  int32_t points = 0;
  uint32_t flagsA = 0;
  uint32_t flagsB = 0;
};
void PackStatusRecord(const StatusRecordFields& fields, uint8_t out[kStatusRecordBytes]);

// ---- Kind 6 and the avatar's ViewState
struct AvatarViewFields {
  core::Vec3 position{0, 0, 0};
  float yaw = 0.0f;
  float pitchFirst = 0.0f;   // exactly 0: byte 8 is 0 and bit 6 is set
  float pitchSecond = 0.0f;  // what byte 8 carries otherwise
  int32_t sequence = 0;
  int32_t frame = 0;
  bool timedItemActive = false;  // bit 7 of byte 9
};
bool PackAvatarViewState(const AvatarViewFields& fields, uint8_t out[net::kViewStateBytes]);
// Bytes 4-7 and 10-20 (the zone writes the header and its address).
void PackViewRecord(uint32_t netId, const uint8_t view[net::kViewStateBytes], uint8_t out[kViewRecordBytes]);

// ---- Kind 17
struct RemoteInput {
  int32_t slot = 0;
  core::PlayerInput input;
  float yaw = 0.0f;
  float pitch = 0.0f;
  float zoom = 0.0f;  // held within 0..kMaxRemoteZoom
};
// The client's writer: the record, the camera zoom and the view angles.
void WriteInputRecord(int32_t slot, const core::PlayerInput& input, float zoom, float yaw, float pitch,
                      uint8_t out[kInputRecordBytes]);
// The host's reader, from the message start; false (logged) when short.
bool ReadInputRecord(const uint8_t* message, int length, RemoteInput* out);
// The same from byte 8 on (what the zone hands the avatar): the packed
// input, then the yaw and pitch words; the slot is left 0.
bool ReadInputBody(const uint8_t* body, int length, RemoteInput* out);

// ---- The weapon-set record
struct WeaponSetRecord {
  std::array<int32_t, kWeaponCount> level{};  // -1 not owned, 0..2
  std::array<int32_t, kAmmoTypeCount> ammo{};
  float fireTimer = 0.0f;
  float continuousFire = 0.0f;
  int32_t explosiveCounter = 0;
  float chargeRate = 0.0f;
  float lockTimer = 0.0f;
  int32_t points = 0;
  int32_t currentWeapon = 0;  // 0..9
  int32_t queuedShot = -1;    // -1 none
  int32_t queuedLevel = 0;
  int32_t patternIndex = 0;  // 0..5
  bool giveAll = false;
  bool triggerHeld = false;
  bool forcedRelease = false;
  bool alternateMode = false;
  bool detonateButton = false;
  bool explosiveArmed = false;
};
void PackWeaponSetRecord(const WeaponSetRecord& r, uint8_t out[kWeaponSetRecordBytes]);
// Decodes without judging; ValidateFullAvatar judges.
void UnpackWeaponSetRecord(const uint8_t in[kWeaponSetRecordBytes], WeaponSetRecord* out);

// ---- The inventory record
struct InventoryRecord {
  int32_t selection = 0;  // 0..6
  std::array<int32_t, kItemSlotCount> count{};  // items 0 and 1 are not carried
  bool item2Active = false;
  bool item3Active = false;
  int32_t itemLevel = 0;  // 0..31
  uint32_t keyBits = 0;   // bits 0-8
  float item2Time = 0.0f;
  float item3Time = 0.0f;
};
void PackInventoryRecord(const InventoryRecord& r, uint8_t out[kInventoryRecordBytes]);
void UnpackInventoryRecord(const uint8_t in[kInventoryRecordBytes], InventoryRecord* out);

// ---- Kind 18
struct FullAvatarRecord {
  WeaponSetRecord weapons;
  ControllerStateRecord controller;
  core::PlayerInput input;
  uint16_t clientAddress = 0;
  int32_t slot = 0;
  uint32_t netId = 0;
  uint32_t areaBit = 1;
  int32_t health = 0;
  int32_t healthCap = 0;
  uint8_t animState = 0;
  uint8_t groundAnim = 0;
  uint8_t airAnim = 0;
  uint8_t swimAnim = 0;
  bool oneShot = false;
  bool groundVariant = false;
  int32_t deathState = 0;
  uint8_t carried = 0;
  uint32_t flagsA = 0;
  uint32_t flagsB = 0;
  InventoryRecord inventory;
  std::array<uint8_t, kAnimRecordBytes> animPlayer{};
};
// Bytes 4-415 (the sender writes the header).
void WriteFullAvatarRecord(const FullAvatarRecord& r, uint8_t out[kFullAvatarBytes]);
// Decodes a whole message; false (logged) when it is shorter than 416.
bool ReadFullAvatarRecord(const uint8_t* message, int length, FullAvatarRecord* out);

// What a full-avatar record may hold. The caller supplies the caps it knows
// (the weapon tables' ammunition caps, the inventory's item caps, the avatar
// sprite set's sequence count); the defaults bound the fields by their
// meaning alone.
struct FullAvatarLimits {
  std::array<int32_t, kAmmoTypeCount> ammoCap{1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023};
  std::array<int32_t, kItemSlotCount> itemCap{255, 255, 255, 255, 255, 255, 255};
  int32_t maxHealth = 2000;
  int32_t maxHealthCap = 2000;
  int32_t maxItemLevel = 31;
  int32_t animChoices = 19;  // sequences of the avatar's sprite set
  float maxTimedItemSeconds = 20.0f;
  float maxTimerSeconds = 60.0f;  // fire timer, lock timer, continuous fire
  bool mayGiveAll = false;  // the sender may cheat
};
// Judges a decoded record; false with a log line naming the first bad field
// (`who`: the sender, for the line). A give-all the limits do not allow is
// cleared (logged); the rest of the record may still stand.
bool ValidateFullAvatar(FullAvatarRecord* r, const FullAvatarLimits& limits, const char* who);

// ---- Kind 37
// Fills bytes 4-211 (the header and the receiver are the caller's): the
// style bit and the text cut to 200 characters.
void PackTextRecord(int style, const char* text, uint8_t out[kTextRecordBytes]);
// The client's reader: the style and at most 200 characters of text, always
// terminated (out holds kTextMaxChars + 1); false when short.
bool ReadTextRecord(const uint8_t* message, int length, int* style, char out[kTextMaxChars + 1]);

// ---- Kind 51
struct UpgradePurchase {
  int32_t slot = 0;
  int32_t weapon = 0;  // 0..6, never 3
  int32_t newLevel = 0;
  int32_t price = 0;
};
// The client's writer: the shop's item n is weapon n below 3 and n + 1 from 3
// on; the level byte carries level - 1.
void WritePurchaseRecord(int32_t slot, int32_t shopItem, int32_t level, uint8_t price,
                         uint8_t out[kPurchaseRecordBytes]);
// The host's reader: false (logged) when short or when the weapon is not one
// the shop sells. The new level is byte 9 as sent (level - 1 of the shop).
bool ReadPurchaseRecord(const uint8_t* message, int length, UpgradePurchase* out);

// The host's prices of the upgrades are the weapon set's (UpgradePrice,
// weapon_set.h): what a purchase message names is not believed.

}  // namespace player
