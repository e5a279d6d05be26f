// The movement controller's stored layout and its 256-byte state record.
//
// Stored layout (each value 4 bytes little-endian, floats IEEE single,
// vectors three floats):
//   life state, mode, crouched, air control speed, air control factor,
//   jumped, jump armed; centre, feet, head; on platform; platform local A,
//   local B, world A, world B; velocity; turn rate, submersion, muffled; yaw;
//   remote-pitch flag, two reserved floats, reserved flag; reserved vector A;
//   reserved float; reserved vector B; remote pitch; previous centre; pitch;
//   flat forward; look; cos yaw, sin yaw, cos pitch, sin pitch; aim
//   direction, flat aim direction, aim hit point, aim origin; aim distance,
//   result kind; pitch history (7 floats); auto-aim point; weapon key armed,
//   region timer, on damaging floor, floor damage time, floor damage carry;
//   (before version 92: two floats read and dropped); reserved vector C;
//   auto-aim done; zoom.
//
// State record (256 bytes):
//   0 mode | 4 centre, feet, head | 40 reserved vector C | 52 platform local
//   A, local B, world A, world B | 100 velocity | 112 reserved vector A |
//   124 reserved vector B | 136 flat forward | 148 look | 160 aim direction |
//   172 flat aim direction | 184 turn rate | 188 submersion | 192 two
//   reserved floats | 200 reserved float | 204 remote pitch | 208 pitch |
//   212 yaw | 216 pitch history (7 floats) | 244 floor damage time |
//   248 floor damage carry | 252 bits: 0 crouched, 1 jumped, 2 on platform,
//   3 muffled, 4 remote-pitch flag, 5 reserved flag, 6 weapon key armed,
//   7 on damaging floor, 8 jump armed, 9-10 life state.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/stream.h"
#include "player/player_movement.h"

namespace player {

namespace {

using core::Vec3;

constexpr int32_t kVersionWithoutDroppedFloats = 92;

void PutU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}
void PutFloat(uint8_t* out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(out, v);
}
float GetFloat(const uint8_t* in) {
  const uint32_t v = GetU32(in);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Walks the record's fields in order for writing and reading alike.
struct RecordCursor {
  uint8_t* bytes;
  const uint8_t* in;
  int offset = 0;
  bool finite = true;

  void Float(float* f) {
    if (bytes) {
      PutFloat(bytes + offset, *f);
    } else {
      *f = GetFloat(in + offset);
      finite = finite && std::isfinite(*f);
    }
    offset += 4;
  }
  void Vector(Vec3* v) {
    Float(&v->x);
    Float(&v->y);
    Float(&v->z);
  }
};

template <typename D>
void WalkRecord(RecordCursor& c, D& d) {
  c.offset = 4;
  c.Vector(&d.centre);
  c.Vector(&d.feet);
  c.Vector(&d.head);
  c.Vector(&d.reservedVectorC);
  c.Vector(&d.platformLocalA);
  c.Vector(&d.platformLocalB);
  c.Vector(&d.platformWorldA);
  c.Vector(&d.platformWorldB);
  c.Vector(&d.velocity);
  c.Vector(&d.reservedVectorA);
  c.Vector(&d.reservedVectorB);
  c.Vector(&d.flatForward);
  c.Vector(&d.look);
  c.Vector(&d.aimDirection);
  c.Vector(&d.flatAimDirection);
  c.Float(&d.turnRate);
  c.Float(&d.submersion);
  c.Float(&d.reservedFloatA);
  c.Float(&d.reservedFloatB);
  c.Float(&d.reservedFloatC);
  c.Float(&d.remotePitch);
  c.Float(&d.pitch);
  c.Float(&d.yaw);
  for (float& f : d.pitchHistory) c.Float(&f);
  c.Float(&d.floorDamageTime);
  c.Float(&d.floorDamageCarry);
}

}  // namespace

void PlayerMovement::WriteState(ControllerStateRecord* record) const {
  record->bytes.fill(0);
  MovementData copy = d_;
  RecordCursor c{record->bytes.data(), nullptr};
  PutU32(record->bytes.data(), static_cast<uint32_t>(d_.mode));
  WalkRecord(c, copy);
  const uint32_t bits = (d_.crouched ? 1u : 0u) | (d_.jumped ? 2u : 0u) | (d_.onPlatform ? 4u : 0u) |
                        (d_.muffled ? 8u : 0u) | (d_.remotePitchFlag ? 16u : 0u) | (d_.reservedFlag ? 32u : 0u) |
                        (d_.weaponKeyArmed ? 64u : 0u) | (d_.onDamagingFloor ? 128u : 0u) |
                        (d_.jumpArmed ? 256u : 0u) | (static_cast<uint32_t>(d_.lifeState) & 3u) << 9;
  PutU32(record->bytes.data() + 252, bits);
}

bool PlayerMovement::ReadState(const ControllerStateRecord& record) {
  const uint8_t* b = record.bytes.data();
  const int32_t mode = static_cast<int32_t>(GetU32(b));
  const uint32_t bits = GetU32(b + 252);
  const int32_t life = static_cast<int32_t>((bits >> 9) & 3u);
  if (mode < kModeGround || mode > kModeSwimming || life > kGibbed) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "controller record refused: mode %d, life state %d",
              mode, life);
    return false;
  }
  MovementData next = d_;
  RecordCursor c{nullptr, b};
  WalkRecord(c, next);
  if (!c.finite) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "controller record refused: a value is not finite");
    return false;
  }
  next.mode = mode;
  next.crouched = bits & 1u ? 1 : 0;
  next.jumped = bits & 2u ? 1 : 0;
  next.onPlatform = 0;
  next.muffled = bits & 8u ? 1 : 0;
  next.remotePitchFlag = bits & 16u ? 1 : 0;
  next.reservedFlag = bits & 32u ? 1 : 0;
  next.weaponKeyArmed = bits & 64u ? 1 : 0;
  next.onDamagingFloor = bits & 128u ? 1 : 0;
  next.jumpArmed = bits & 256u ? 1 : 0;
  next.lifeState = life;
  next.halfHeight = next.crouched ? kCrouchedHalfHeight : kStandingHalfHeight;
  next.cosYaw = std::cos(next.yaw);
  next.sinYaw = std::sin(next.yaw);
  next.cosPitch = std::cos(next.pitch);
  next.sinPitch = std::sin(next.pitch);
  d_ = next;
  return true;
}

bool PlayerMovement::Save(core::Stream& s) {
  MovementData& d = d_;
  s.WriteInt(d.lifeState);
  s.WriteInt(d.mode);
  s.WriteInt(d.crouched);
  s.WriteFloat(d.airControlSpeed);
  s.WriteFloat(d.airControlFactor);
  s.WriteInt(d.jumped);
  s.WriteInt(d.jumpArmed);
  s.WriteVector(d.centre);
  s.WriteVector(d.feet);
  s.WriteVector(d.head);
  s.WriteInt(d.onPlatform);
  s.WriteVector(d.platformLocalA);
  s.WriteVector(d.platformLocalB);
  s.WriteVector(d.platformWorldA);
  s.WriteVector(d.platformWorldB);
  s.WriteVector(d.velocity);
  s.WriteFloat(d.turnRate);
  s.WriteFloat(d.submersion);
  s.WriteInt(d.muffled);
  s.WriteFloat(d.yaw);
  s.WriteInt(d.remotePitchFlag);
  s.WriteFloat(d.reservedFloatA);
  s.WriteFloat(d.reservedFloatB);
  s.WriteInt(d.reservedFlag);
  s.WriteVector(d.reservedVectorA);
  s.WriteFloat(d.reservedFloatC);
  s.WriteVector(d.reservedVectorB);
  s.WriteFloat(d.remotePitch);
  s.WriteVector(d.previousCentre);
  s.WriteFloat(d.pitch);
  s.WriteVector(d.flatForward);
  s.WriteVector(d.look);
  s.WriteFloat(d.cosYaw);
  s.WriteFloat(d.sinYaw);
  s.WriteFloat(d.cosPitch);
  s.WriteFloat(d.sinPitch);
  s.WriteVector(d.aimDirection);
  s.WriteVector(d.flatAimDirection);
  s.WriteVector(d.aimHitPoint);
  s.WriteVector(d.aimOrigin);
  s.WriteFloat(d.aimDistance);
  s.WriteInt(d.resultKind);
  for (float f : d.pitchHistory) s.WriteFloat(f);
  s.WriteVector(d.autoAimPoint);
  s.WriteInt(d.weaponKeyArmed);
  s.WriteInt(d.regionTimer);
  s.WriteInt(d.onDamagingFloor);
  s.WriteFloat(d.floorDamageTime);
  s.WriteFloat(d.floorDamageCarry);
  s.WriteVector(d.reservedVectorC);
  s.WriteInt(d.autoAimDone);
  s.WriteFloat(d.zoom);
  return !s.Failed();
}

bool PlayerMovement::Load(core::Stream& s) {
  // Read into a copy: a cut or hostile stream changes nothing.
  MovementData d = d_;
  bool ok = s.ReadInt(&d.lifeState) && s.ReadInt(&d.mode) && s.ReadInt(&d.crouched) &&
            s.ReadFloat(&d.airControlSpeed) && s.ReadFloat(&d.airControlFactor) && s.ReadInt(&d.jumped) &&
            s.ReadInt(&d.jumpArmed) && s.ReadVector(&d.centre) && s.ReadVector(&d.feet) && s.ReadVector(&d.head) &&
            s.ReadInt(&d.onPlatform) && s.ReadVector(&d.platformLocalA) && s.ReadVector(&d.platformLocalB) &&
            s.ReadVector(&d.platformWorldA) && s.ReadVector(&d.platformWorldB) && s.ReadVector(&d.velocity) &&
            s.ReadFloat(&d.turnRate) && s.ReadFloat(&d.submersion) && s.ReadInt(&d.muffled) &&
            s.ReadFloat(&d.yaw) && s.ReadInt(&d.remotePitchFlag) && s.ReadFloat(&d.reservedFloatA) &&
            s.ReadFloat(&d.reservedFloatB) && s.ReadInt(&d.reservedFlag) && s.ReadVector(&d.reservedVectorA) &&
            s.ReadFloat(&d.reservedFloatC) && s.ReadVector(&d.reservedVectorB) && s.ReadFloat(&d.remotePitch) &&
            s.ReadVector(&d.previousCentre) && s.ReadFloat(&d.pitch) && s.ReadVector(&d.flatForward) &&
            s.ReadVector(&d.look) && s.ReadFloat(&d.cosYaw) && s.ReadFloat(&d.sinYaw) &&
            s.ReadFloat(&d.cosPitch) && s.ReadFloat(&d.sinPitch) && s.ReadVector(&d.aimDirection) &&
            s.ReadVector(&d.flatAimDirection) && s.ReadVector(&d.aimHitPoint) && s.ReadVector(&d.aimOrigin) &&
            s.ReadFloat(&d.aimDistance) && s.ReadInt(&d.resultKind);
  for (float& f : d.pitchHistory) ok = ok && s.ReadFloat(&f);
  ok = ok && s.ReadVector(&d.autoAimPoint) && s.ReadInt(&d.weaponKeyArmed) && s.ReadInt(&d.regionTimer) &&
       s.ReadInt(&d.onDamagingFloor) && s.ReadFloat(&d.floorDamageTime) && s.ReadFloat(&d.floorDamageCarry);
  if (ok && s.Version() < kVersionWithoutDroppedFloats) {
    float dropped;
    ok = s.ReadFloat(&dropped) && s.ReadFloat(&dropped);
  }
  ok = ok && s.ReadVector(&d.reservedVectorC) && s.ReadInt(&d.autoAimDone) && s.ReadFloat(&d.zoom);
  if (!ok || s.Failed()) return false;
  if (d.lifeState < kAlive || d.lifeState > kGibbed || d.mode < kModeGround || d.mode > kModeSwimming) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "%s: stored controller refused: mode %d, life state %d",
              s.Name(), d.mode, d.lifeState);
    s.SetFailed();
    return false;
  }
  const float placed[] = {d.centre.x, d.centre.y, d.centre.z, d.feet.x, d.feet.y, d.feet.z, d.head.x, d.head.y,
                         d.head.z, d.velocity.x, d.velocity.y, d.velocity.z, d.previousCentre.x,
                         d.previousCentre.y, d.previousCentre.z, d.yaw, d.pitch, d.turnRate};
  for (float f : placed) {
    if (!std::isfinite(f)) {
      core::Log(core::Channel::kPlayer, core::Level::kWarn, "%s: stored controller refused: a place is not finite",
                s.Name());
      s.SetFailed();
      return false;
    }
  }
  if (!std::isfinite(d.floorDamageTime) || !std::isfinite(d.floorDamageCarry)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn,
              "%s: stored controller refused: a floor damage value is not finite", s.Name());
    s.SetFailed();
    return false;
  }
  // The frame counts the region timer down from kRegionLookupMs: a stored
  // one outside that range would count past the lowest int.
  if (d.regionTimer < 0 || d.regionTimer > kRegionLookupMs) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "%s: stored controller: region timer %d set to %d",
              s.Name(), d.regionTimer, kRegionLookupMs);
    d.regionTimer = kRegionLookupMs;
  }
  d.crouched = d.crouched ? 1 : 0;
  d.halfHeight = d.crouched ? kCrouchedHalfHeight : kStandingHalfHeight;
  // What the stream does not hold starts empty.
  d.floor = nullptr;
  d.platform = nullptr;
  d.aimedActor = nullptr;
  d.autoAimTarget = nullptr;
  d.regionObject = nullptr;
  if (d_.regionObject) host_->ReleaseRegion(d_.regionObject);
  SetAimedActor(nullptr);
  SetAutoAimTarget(nullptr);
  d_ = d;
  return true;
}

}  // namespace player
