// The player avatar's network records, written and read field by field, and
// the checks a client-written record must pass on the host.
#include "player/player_records.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "net/message_bytes.h"

namespace player {

using net::GetF32;
using net::GetI32;
using net::GetU16;
using net::GetU32;
using net::PutF32;
using net::PutI32;
using net::PutU16;
using net::PutU32;

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

// Keeps the low width bits and drops the rest without saturating: 300 in 8 bits becomes 44, and -1
// in 4 bits becomes 15. The mask stops a value from spilling into its neighbours in the packed
// word, so callers clamp first where wrapping would mislead. The width must stay below 32, since
// the shift by it is undefined from there on.
uint32_t Bits(int32_t value, int width) { return static_cast<uint32_t>(value) & ((1u << width) - 1u); }
// Negative health goes out as 0. Masked as it is, -5 would show up as 2043 in the 11-bit field.
int32_t HealthBits(int32_t health) { return health < 0 ? 0 : health; }
// The result fits two bits whatever comes in, which lets the callers shift it into place without a
// mask.
uint32_t LevelPlusOne(int32_t level) {
  // -1 (not owned) is 0; 0..2 are 1..3; anything else is not a level.
  return level < 0 ? 0u : (level > 2 ? 3u : static_cast<uint32_t>(level + 1));
}

// Returns false in all cases, so a check can log and refuse in one return statement. A double
// holds the integer and float fields alike without loss.
bool RefuseField(const char* who, const char* what, double value) {
  core::Log(core::Channel::kNet, core::Level::kWarn, "full avatar from %s refused: %s is %g", who ? who : "?", what,
            value);
  return false;
}

// Both bounds are allowed values. A NaN or an infinity fails before the comparisons.
bool FiniteWithin(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

// Returns false for an angle that is not finite and then leaves *out alone; the callers either
// refuse the record or send 0 instead.
bool PackAngleWord(float radians, uint16_t* out) {
  if (!std::isfinite(radians)) return false;
  double a = radians;
  // Lifts a small negative angle to the positive side, so that the truncation below rounds it down
  // as it does positive ones. Only one turn is added; for angles further below zero the mask does
  // the wrapping, as a remainder of -4464 becomes 61072.
  if (a < 0.0) a += kTwoPi;
  // Through an integer: fmod is exact and keeps the low 16 bits of the
  // truncation, whatever the size of the angle.
  const double reduced = std::fmod(a * kAngleWordScale, 65536.0);
  *out = static_cast<uint16_t>(static_cast<int64_t>(reduced) & 0xFFFF);
  return true;
}

float AngleFromWord(uint16_t word) { return static_cast<float>(word) / kAngleWordScale; }

// Gives the position of the highest set bit: 8 gives 3. An areaBit of 0 gives 0, the same as bit 0
// itself, so the two can't be told apart in the record. The largest index is 31, which just fits
// the 5 bits it is packed in.
int32_t AreaBitIndex(uint32_t areaBit) {
  int32_t index = 0;
  while (areaBit > 1) {
    areaBit >>= 1;
    ++index;
  }
  return index;
}

// ------------------------------------------------------------------ kind 0

bool PackOwnRecord(const OwnRecordFields& f, uint8_t out[kOwnRecordBytes]) {
  uint8_t muzzle[net::kPackedPositionBytes];
  uint8_t hit[net::kPackedPositionBytes];
  uint16_t yaw = 0, pitch = 0;
  uint8_t charge = 0;
  // The packing steps that can fail run into locals before the first write to out. Moving one
  // below the memset would leave a half-written record on refusal.
  if (!net::PackPosition(f.muzzlePoint, muzzle) || !net::PackPosition(f.aimHitPoint, hit) ||
      !PackAngleWord(f.yaw, &yaw) || !PackAngleWord(f.pitch - kPitchOffset, &pitch) ||
      !net::PackScaleByte(f.chargeDisplay, kChargeScale, &charge)) {
    net::LogRefusedRecord("own avatar record");
    return false;
  }
  // The first four bytes are not this function's and keep their contents. The rest is cleared, the
  // old fired bit included, which is why PackNetState reads that bit out of the record beforehand
  // and passes it back in f.fired.
  std::memset(out + 4, 0, kOwnRecordBytes - 4);
  std::memcpy(out + 4, muzzle, sizeof muzzle);
  std::memcpy(out + 11, hit, sizeof hit);
  // The area index takes bits 0 to 4, swimming bit 5 and the death state bits 6 and 7. With area
  // bit 8, swimming and death state 1 the word is 3 + 32 + 64 = 99.
  PutU32(out + 20, Bits(AreaBitIndex(f.areaBit), 5) | (f.swimming ? 1u << 5 : 0u) | Bits(f.deathState, 2) << 6);
  PutU16(out + 24, yaw);
  PutU16(out + 26, pitch);
  // Weapon in bits 0 to 3, selection in 5 to 7, selected value in 8 to 15, health in 16 to 26; bit
  // 4 stays clear. Weapon 4, selection 2, value 3 and health 100 give 4 + 64 + 768 + 6553600 =
  // 6554436. Health above 2047 would wrap.
  PutU32(out + 28, Bits(f.displayedWeapon, 4) | Bits(f.selection, 3) << 5 | Bits(f.selectedValue, 8) << 8 |
                       Bits(HealthBits(f.health), 11) << 16);
  PutU32(out + 32, Bits(f.healthCap, 11) | Bits(f.displayedAmmo, 9) << 11);
  out[36] = charge;
  PutU32(out + 40, (f.stance ? 1u : 0u) | (f.fired ? 2u : 0u) | (f.respawnStored ? 4u : 0u) |
                       (f.variableFlag ? 8u : 0u));
  std::memcpy(out + 44, f.view.data(), net::kViewStateBytes);
  return true;
}

// ------------------------------------------------------------------ kind 1

void PackStatusRecord(const StatusRecordFields& f, uint8_t out[kStatusRecordBytes]) {
  std::memset(out + 4, 0, kStatusRecordBytes - 4);
  const auto& a = f.ammo;
  // The width differs by ammunition type, and a count past its width wraps instead of stopping: 32
  // in a 5-bit field arrives as 0. Raising an ammunition cap may therefore need a wider field here
  // and in whatever reads the record.
  PutU32(out + 4, Bits(a[0], 8) | Bits(a[1], 9) << 8 | Bits(a[2], 5) << 17 | Bits(a[3], 6) << 22);
  uint32_t w = Bits(a[4], 5) | Bits(a[5], 5) << 5 | Bits(a[6], 5) << 10 | Bits(a[7], 5) << 15;
  // Weapons 3, 7, 8 and 9 are not sent.
  const int sent[] = {0, 1, 2, 4, 5, 6};
  // Packs two bits per sent weapon into bits 20 to 31, which fills the word. The place follows the
  // index in sent, not the weapon number: weapon 4 is entry 3, so its level 0 becomes 1 << 26.
  for (int i = 0; i < 6; ++i) w |= LevelPlusOne(f.weaponLevel[static_cast<size_t>(sent[i])]) << (20 + 2 * i);
  PutU32(out + 8, w);
  const auto& c = f.itemCount;
  // The item counts stand in the order 4, 2, 3, 5, 6, and slots 0 and 1 are not carried. Each
  // count has 4 bits, so 16 would arrive as 0.
  PutU32(out + 12, Bits(f.itemLevel, 5) | Bits(c[4], 4) << 5 | Bits(c[2], 4) << 9 | Bits(c[3], 4) << 13 |
                       Bits(c[5], 4) << 17 | Bits(c[6], 4) << 21);
  PutU16(out + 16, static_cast<uint16_t>(f.points));
  PutU32(out + 20, f.flagsA);
  PutU32(out + 24, f.flagsB);
}

// ------------------------------------------------------------------ kind 6

bool PackAvatarViewState(const AvatarViewFields& f, uint8_t out[net::kViewStateBytes]) {
  net::ViewStateFields v;
  v.position = f.position;
  v.yaw = f.yaw;
  v.sequence = f.sequence;
  v.frame = f.frame;
  v.flicker = f.timedItemActive;
  // The record has room for one second angle. When the first pitch is exactly zero, bit6 is set
  // and the angle is sent as 0; otherwise pitchSecond goes out, and the value of pitchFirst itself
  // is not sent.
  if (f.pitchFirst == 0.0f) {
    v.second = 0.0f;
    v.bit6 = true;
  } else {
    v.second = f.pitchSecond;
  }
  if (!net::PackViewState(v, out)) {
    net::LogRefusedRecord("avatar view state");
    return false;
  }
  return true;
}

// Writes only the id and the view. Bytes 0 to 3 and 8 to 9 keep what they held. BuildNetRecord
// copies the view back out from offset 10, so the two offsets must move together.
void PackViewRecord(uint32_t netId, const uint8_t view[net::kViewStateBytes], uint8_t out[kViewRecordBytes]) {
  PutU32(out + 4, netId);
  std::memcpy(out + 10, view, net::kViewStateBytes);
}

// ----------------------------------------------------------------- kind 17

void WriteInputRecord(int32_t slot, const core::PlayerInput& input, float zoom, float yaw, float pitch,
                      uint8_t out[kInputRecordBytes]) {
  std::memset(out + 4, 0, kInputRecordBytes - 4);
  PutU32(out + 4, Bits(slot, 4));
  // Must come before the zoom byte: offset 13 lies five bytes into the input part, where
  // ReadInputBody looks for the zoom.
  input.Pack(out + 8);
  uint8_t zoomByte = 0;
  // An input record is sent even when a value can't be packed: the zoom, yaw or pitch concerned
  // goes out as 0 and the keys still arrive.
  if (!net::PackScaleByte(zoom, kClientZoomFactor, &zoomByte)) zoomByte = 0;
  out[13] = zoomByte;
  uint16_t word = 0;
  PutU16(out + 30, PackAngleWord(yaw, &word) ? word : 0);
  word = 0;
  PutU16(out + 32, PackAngleWord(pitch, &word) ? word : 0);
}

bool ReadInputRecord(const uint8_t* m, int length, RemoteInput* out) {
  if (!m || length < kInputRecordBytes) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "input record of %d bytes refused", length);
    return false;
  }
  if (!ReadInputBody(m + 8, length - 8, out)) return false;
  // Has to follow ReadInputBody, which overwrites the whole of *out and would reset the slot. The
  // mask gives 0 to 15; a range check against the player count is left to the caller.
  out->slot = static_cast<int32_t>(GetU32(m + 4) & 0xF);
  return true;
}

// The body is the record from byte 8 on, so its offsets are 8 less than in WriteInputRecord: zoom
// 13 is 5 here, yaw 30 is 22, pitch 32 is 24. It carries no slot. The log adds the 8 back to name
// the full length.
bool ReadInputBody(const uint8_t* b, int length, RemoteInput* out) {
  if (!b || length < kInputRecordBytes - 8) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "input record of %d bytes refused", length + 8);
    return false;
  }
  RemoteInput r;
  r.input = core::PlayerInput::Unpack(b);
  // The yaw comes first, then the pitch, at both ends.
  r.yaw = AngleFromWord(GetU16(b + 22));
  // The word holds the pitch wrapped into one turn: past a half turn it
  // looks downward.
  float pitch = AngleFromWord(GetU16(b + 24));
  // Undoes the wrap of a negative pitch: -0.5 is sent as about 5.783, which is more than half a
  // turn and comes back as -0.5.
  if (pitch > static_cast<float>(kTwoPi / 2)) pitch -= static_cast<float>(kTwoPi);
  r.pitch = pitch;
  // The byte comes from the other end, so the result is capped before the controller takes it as
  // its zoom.
  const float zoom = static_cast<float>(b[5]) * kHostZoomScale;
  r.zoom = zoom > kMaxRemoteZoom ? kMaxRemoteZoom : zoom;
  *out = r;
  return true;
}

// ------------------------------------------------------- weapon-set record

void PackWeaponSetRecord(const WeaponSetRecord& r, uint8_t out[kWeaponSetRecordBytes]) {
  std::memset(out, 0, kWeaponSetRecordBytes);
  uint32_t levels = 0;
  // Weapon i takes bits 2i and 2i + 1. Weapon 1 at level 2 contributes 3 << 2 = 12, and a weapon
  // not owned contributes 0.
  for (int i = 0; i < kWeaponCount; ++i) levels |= LevelPlusOne(r.level[static_cast<size_t>(i)]) << (2 * i);
  PutU32(out, levels);
  const auto& a = r.ammo;
  PutU32(out + 4, Bits(a[0], 10) | Bits(a[1], 10) << 10 | Bits(a[2], 10) << 20);
  PutU32(out + 8, Bits(a[3], 10) | Bits(a[4], 10) << 10 | Bits(a[5], 10) << 20);
  PutU32(out + 12, Bits(a[6], 10) | Bits(a[7], 10) << 10);
  PutF32(out + 16, r.fireTimer);
  PutF32(out + 20, r.continuousFire);
  PutI32(out + 24, r.explosiveCounter);
  PutF32(out + 28, r.chargeRate);
  PutF32(out + 32, r.lockTimer);
  PutU16(out + 36, static_cast<uint16_t>(r.points));
  // The current weapon and queued shot are stored plus one, so that -1, meaning none, becomes 0
  // and weapon 9 becomes 10, both within 4 bits.
  uint32_t w = Bits(r.currentWeapon + 1, 4) | Bits(r.queuedShot + 1, 4) << 4 | Bits(r.queuedLevel, 4) << 8 |
               Bits(r.patternIndex, 4) << 12;
  if (r.giveAll) w |= 1u << 16;
  if (r.triggerHeld) w |= 1u << 17;
  if (r.forcedRelease) w |= 1u << 18;
  if (r.alternateMode) w |= 1u << 19;
  if (r.detonateButton) w |= 1u << 20;
  if (r.explosiveArmed) w |= 1u << 21;
  PutU32(out + 40, w);
}

// Decodes without judging. The masks bound levels to -1..2 and ammunition to 0..1023, but a weapon
// can come out as 14, a pattern index as 15 and a float as NaN. ValidateFullAvatar has to run
// before the result is used as an index or a time.
void UnpackWeaponSetRecord(const uint8_t in[kWeaponSetRecordBytes], WeaponSetRecord* out) {
  WeaponSetRecord r;
  const uint32_t levels = GetU32(in);
  for (int i = 0; i < kWeaponCount; ++i) r.level[static_cast<size_t>(i)] = static_cast<int32_t>((levels >> (2 * i)) & 3u) - 1;
  const uint32_t a0 = GetU32(in + 4), a1 = GetU32(in + 8), a2 = GetU32(in + 12);
  r.ammo = {static_cast<int32_t>(a0 & 1023), static_cast<int32_t>(a0 >> 10 & 1023),
            static_cast<int32_t>(a0 >> 20 & 1023), static_cast<int32_t>(a1 & 1023),
            static_cast<int32_t>(a1 >> 10 & 1023), static_cast<int32_t>(a1 >> 20 & 1023),
            static_cast<int32_t>(a2 & 1023), static_cast<int32_t>(a2 >> 10 & 1023)};
  r.fireTimer = GetF32(in + 16);
  r.continuousFire = GetF32(in + 20);
  r.explosiveCounter = GetI32(in + 24);
  r.chargeRate = GetF32(in + 28);
  r.lockTimer = GetF32(in + 32);
  r.points = GetU16(in + 36);
  const uint32_t w = GetU32(in + 40);
  r.currentWeapon = static_cast<int32_t>(w & 15u) - 1;
  r.queuedShot = static_cast<int32_t>(w >> 4 & 15u) - 1;
  r.queuedLevel = static_cast<int32_t>(w >> 8 & 15u);
  r.patternIndex = static_cast<int32_t>(w >> 12 & 15u);
  r.giveAll = (w >> 16) & 1u;
  r.triggerHeld = (w >> 17) & 1u;
  r.forcedRelease = (w >> 18) & 1u;
  r.alternateMode = (w >> 19) & 1u;
  r.detonateButton = (w >> 20) & 1u;
  r.explosiveArmed = (w >> 21) & 1u;
  *out = r;
}

// -------------------------------------------------------- inventory record

void PackInventoryRecord(const InventoryRecord& r, uint8_t out[kInventoryRecordBytes]) {
  std::memset(out, 0, kInventoryRecordBytes);
  const auto& c = r.count;
  PutU32(out, Bits(r.selection, 8) | Bits(c[2], 8) << 8 | Bits(c[3], 8) << 16 | Bits(c[4], 8) << 24);
  // Bits 8 to 15 stay empty between the two counts. The item level ends at bit 30.
  PutU32(out + 4, Bits(c[5], 8) | Bits(c[6], 8) << 16 | (r.item2Active ? 1u << 24 : 0u) |
                      (r.item3Active ? 1u << 25 : 0u) | Bits(r.itemLevel, 5) << 26);
  PutU32(out + 8, r.keyBits & 0x1FFu);
  PutF32(out + 12, r.item2Time);
  PutF32(out + 16, r.item3Time);
}

// Counts 0 and 1 are not in the record and keep the defaults of InventoryRecord. The counts read
// are 0 to 255, so the later check needs only an upper limit.
void UnpackInventoryRecord(const uint8_t in[kInventoryRecordBytes], InventoryRecord* out) {
  InventoryRecord r;
  const uint32_t w0 = GetU32(in), w1 = GetU32(in + 4);
  r.selection = static_cast<int32_t>(w0 & 0xFF);
  r.count[2] = static_cast<int32_t>(w0 >> 8 & 0xFF);
  r.count[3] = static_cast<int32_t>(w0 >> 16 & 0xFF);
  r.count[4] = static_cast<int32_t>(w0 >> 24 & 0xFF);
  r.count[5] = static_cast<int32_t>(w1 & 0xFF);
  r.count[6] = static_cast<int32_t>(w1 >> 16 & 0xFF);
  r.item2Active = (w1 >> 24) & 1u;
  r.item3Active = (w1 >> 25) & 1u;
  r.itemLevel = static_cast<int32_t>(w1 >> 26 & 31u);
  r.keyBits = GetU32(in + 8) & 0x1FFu;
  r.item2Time = GetF32(in + 12);
  r.item3Time = GetF32(in + 16);
  *out = r;
}

// ----------------------------------------------------------------- kind 18

void WriteFullAvatarRecord(const FullAvatarRecord& r, uint8_t out[kFullAvatarBytes]) {
  // Leaves the first four bytes to the caller. The parts then follow without overlap: weapons from
  // 4, controller from 48, input from 304, inventory from 376 and animation from 396. Resizing one
  // of them shifts the offsets here and in ReadFullAvatarRecord.
  std::memset(out + 4, 0, kFullAvatarBytes - 4);
  PackWeaponSetRecord(r.weapons, out + 4);
  std::memcpy(out + 48, r.controller.bytes.data(), kControllerStateRecordBytes);
  r.input.Pack(out + 304);
  out[309] = 0;  // the zoom byte's place is reserved here
  PutU16(out + 332, r.clientAddress);
  PutI32(out + 336, r.slot);
  PutU32(out + 340, r.netId);
  PutU32(out + 344, r.areaBit);
  PutI32(out + 348, r.health);
  PutI32(out + 352, r.healthCap);
  out[356] = r.animState;
  out[357] = r.groundAnim;
  out[358] = r.airAnim;
  out[359] = r.swimAnim;
  PutU32(out + 360, (r.oneShot ? 1u : 0u) | (r.groundVariant ? 2u : 0u) | Bits(r.deathState, 2) << 2);
  out[364] = r.carried;
  PutU32(out + 368, r.flagsA);
  PutU32(out + 372, r.flagsB);
  PackInventoryRecord(r.inventory, out + 376);
  std::memcpy(out + 396, r.animPlayer.data(), kAnimRecordBytes);
}

// Checks only the length; a longer message is accepted and its tail ignored. On refusal *out is
// unchanged. ReadFullState passes the result through ValidateFullAvatar and its own slot and
// area-bit checks before changing the avatar.
bool ReadFullAvatarRecord(const uint8_t* m, int length, FullAvatarRecord* out) {
  if (!m || length < kFullAvatarBytes) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "full avatar record of %d bytes refused", length);
    return false;
  }
  FullAvatarRecord r;
  UnpackWeaponSetRecord(m + 4, &r.weapons);
  std::memcpy(r.controller.bytes.data(), m + 48, kControllerStateRecordBytes);
  r.input = core::PlayerInput::Unpack(m + 304);
  r.clientAddress = GetU16(m + 332);
  r.slot = GetI32(m + 336);
  r.netId = GetU32(m + 340);
  r.areaBit = GetU32(m + 344);
  r.health = GetI32(m + 348);
  r.healthCap = GetI32(m + 352);
  r.animState = m[356];
  r.groundAnim = m[357];
  r.airAnim = m[358];
  r.swimAnim = m[359];
  const uint32_t flags = GetU32(m + 360);
  r.oneShot = flags & 1u;
  r.groundVariant = (flags >> 1) & 1u;
  // Two bits can also hold 3, which is not a death state; ValidateFullAvatar refuses it.
  r.deathState = static_cast<int32_t>(flags >> 2 & 3u);
  r.carried = m[364];
  r.flagsA = GetU32(m + 368);
  r.flagsB = GetU32(m + 372);
  UnpackInventoryRecord(m + 376, &r.inventory);
  std::memcpy(r.animPlayer.data(), m + 396, kAnimRecordBytes);
  *out = r;
  return true;
}

// Stops at the first field out of range, logs it and returns false with the record unchanged. It
// doesn't look at the controller bytes, slot, area bit or animation record; ReadFullState handles
// those.
bool ValidateFullAvatar(FullAvatarRecord* record, const FullAvatarLimits& l, const char* who) {
  const FullAvatarRecord& r = *record;
  const WeaponSetRecord& w = r.weapons;
  // Weapon + 1 must name one of the ten weapons; a queued shot is none or a
  // weapon; the pattern tables have six entries.
  if (w.currentWeapon < 0 || w.currentWeapon >= kWeaponCount) return RefuseField(who, "the current weapon", w.currentWeapon);
  if (w.queuedShot < -1 || w.queuedShot >= kWeaponCount) return RefuseField(who, "the queued shot", w.queuedShot);
  if (w.queuedLevel > 2) return RefuseField(who, "the queued level", w.queuedLevel);
  if (w.patternIndex >= kPatternEntries) return RefuseField(who, "the pattern index", w.patternIndex);
  for (int t = 0; t < kAmmoTypeCount; ++t) {
    if (w.ammo[static_cast<size_t>(t)] > l.ammoCap[static_cast<size_t>(t)]) return RefuseField(who, "an ammunition count", w.ammo[static_cast<size_t>(t)]);
  }
  if (!FiniteWithin(w.fireTimer, -l.maxTimerSeconds, l.maxTimerSeconds)) return RefuseField(who, "the fire timer", w.fireTimer);
  if (!FiniteWithin(w.continuousFire, -l.maxTimerSeconds, l.maxTimerSeconds)) return RefuseField(who, "the continuous-fire time", w.continuousFire);
  if (!FiniteWithin(w.chargeRate, 0.0f, 1.0e6f)) return RefuseField(who, "the charge rate", w.chargeRate);
  if (!FiniteWithin(w.lockTimer, 0.0f, l.maxTimerSeconds)) return RefuseField(who, "the lock timer", w.lockTimer);
  // The death state has three values; the animation bytes index their tables.
  if (r.deathState > 2) return RefuseField(who, "the death state", r.deathState);
  if (r.animState >= kAvatarAnimStates) return RefuseField(who, "the animation state", r.animState);
  for (uint8_t choice : {r.groundAnim, r.airAnim, r.swimAnim}) {
    if (choice >= l.animChoices) return RefuseField(who, "an animation choice", choice);
  }
  // Health may lie well below zero but not without bound: with a maximum of 200 the accepted range
  // is -1600 to 200.
  if (r.health > l.maxHealth || r.health < -l.maxHealth * 8) return RefuseField(who, "the health", r.health);
  if (r.healthCap < 0 || r.healthCap > l.maxHealthCap) return RefuseField(who, "the health cap", r.healthCap);
  const InventoryRecord& inv = r.inventory;
  if (inv.selection < 0 || inv.selection >= kItemSlotCount) return RefuseField(who, "the item selection", inv.selection);
  for (int i = 2; i < kItemSlotCount; ++i) {
    if (inv.count[static_cast<size_t>(i)] > l.itemCap[static_cast<size_t>(i)]) return RefuseField(who, "an item count", inv.count[static_cast<size_t>(i)]);
  }
  if (inv.itemLevel > l.maxItemLevel) return RefuseField(who, "the item level", inv.itemLevel);
  if (!FiniteWithin(inv.item2Time, 0.0f, l.maxTimedItemSeconds)) return RefuseField(who, "the item-2 time", inv.item2Time);
  if (!FiniteWithin(inv.item3Time, 0.0f, l.maxTimedItemSeconds)) return RefuseField(who, "the item-3 time", inv.item3Time);
  // A forbidden give-all is no ground for refusal; the flag is cleared and the rest accepted. This
  // is the only change made to the record, and r refers to the same object, so the caller sees it
  // and must build the weapon set from the record, not from the received bytes.
  if (w.giveAll && !l.mayGiveAll) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "full avatar from %s: give-all dropped (may not cheat)",
              who ? who : "?");
    record->weapons.giveAll = false;
  }
  return true;
}

// ----------------------------------------------------------------- kind 37

void PackTextRecord(int style, const char* text, uint8_t out[kTextRecordBytes]) {
  std::memset(out + 4, 0, kTextRecordBytes - 4);
  PutU32(out + 4, style ? 1u : 0u);
  if (!text) return;
  // Cuts longer text at kTextMaxChars and writes no terminator. Shorter text is ended by the zeros
  // of the memset, and null text arrives as an empty string.
  for (int i = 0; i < kTextMaxChars && text[i]; ++i) out[8 + i] = static_cast<uint8_t>(text[i]);
}

bool ReadTextRecord(const uint8_t* m, int length, int* style, char out[kTextMaxChars + 1]) {
  // Set before the length check, so a refused message still leaves a valid empty string; *style is
  // not written then. A message of exactly 8 bytes is accepted as empty text.
  out[0] = 0;
  if (!m || length < 8) return false;
  *style = static_cast<int>(GetU32(m + 4) & 1u);
  int n = 0;
  // Stops at the zero, at the end of the message, or after 200 characters.
  while (n < kTextMaxChars && 8 + n < length && m[8 + n] != 0) {
    out[n] = static_cast<char>(m[8 + n]);
    ++n;
  }
  out[n] = 0;
  return true;
}

// ----------------------------------------------------------------- kind 51

void WritePurchaseRecord(int32_t slot, int32_t shopItem, int32_t level, uint8_t price,
                         uint8_t out[kPurchaseRecordBytes]) {
  std::memset(out + 4, 0, kPurchaseRecordBytes - 4);
  PutU32(out + 4, Bits(slot, 4));
  // The shop list has no entry for weapon 3, so items 3 and up move by one: item 2 stays weapon 2,
  // item 3 becomes weapon 4 and item 5 becomes weapon 6.
  out[8] = static_cast<uint8_t>(shopItem >= 3 ? shopItem + 1 : shopItem);
  // Levels are sent counted from zero: level 1 goes out as 0. ReadPurchaseRecord does not add the
  // one back.
  out[9] = static_cast<uint8_t>(level - 1);
  PutU16(out + 10, price);
}

bool ReadPurchaseRecord(const uint8_t* m, int length, UpgradePurchase* out) {
  if (!m || length < kPurchaseRecordBytes) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "purchase record of %d bytes refused", length);
    return false;
  }
  UpgradePurchase p;
  p.slot = static_cast<int32_t>(GetU32(m + 4) & 0xF);
  p.weapon = m[8];
  p.newLevel = m[9];
  p.price = GetU16(m + 10);
  // The same set of weapons as in BuyUpgrade, 0 to 6 without 3; the two tests must agree. On
  // refusal *out is not written.
  if (p.weapon > 6 || p.weapon == 3) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "purchase of weapon %d for slot %d refused: not sold",
              p.weapon, p.slot);
    return false;
  }
  *out = p;
  return true;
}

}  // namespace player
