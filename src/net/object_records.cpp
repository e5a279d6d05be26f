// The shared encodings of the object descriptions and state records, and the
// four description builders.
#include "net/object_records.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "net/message_bytes.h"

namespace net {

namespace {

// Turns an object's look, view and launch values into fixed-layout network records. Small encoders
// pack one value each and refuse what is not finite, and the block encoders combine them in local
// buffers. The description builders run all of these first and write the caller's record only once
// everything has encoded, so a refusal leaves it unchanged. Refusals share one counter, which also
// decides which of them reach the log.
int32_t gRefused = 0;

// The low `bits` bits of trunc(value), through an integer: an out-of-range
// float-to-integer conversion is undefined, so the value is first brought
// into one period of the field with fmod (exact), then truncated.
uint32_t LowBitsOfTrunc(double value, int bits) {
  // The value must be finite, because fmod of infinity is NaN, which cannot be converted either.
  // Negative values wrap as in two's complement: with 8 bits, -3.5 becomes -3 and then 253, while
  // 300.7 reduces to 44.7 and gives 44.
  const double period = std::ldexp(1.0, bits);
  const double reduced = std::fmod(value, period);  // keeps the sign
  const auto whole = static_cast<int64_t>(reduced);  // |reduced| < 2^bits
  return static_cast<uint32_t>(whole) & ((1u << bits) - 1u);
}

bool Finite(const core::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// maxChars decides the terminator: eight can fill the field completely, seven leaves the last byte
// zero. Null gives an empty name.
void CopyName8(char dst[kLookNameBytes], const char* text, int maxChars) {
  std::memset(dst, 0, kLookNameBytes);
  if (!text) return;
  for (int i = 0; i < maxChars && text[i]; ++i) dst[i] = text[i];
}

}  // namespace

bool PackPosition(const core::Vec3& p, uint8_t out[kPackedPositionBytes]) {
  // One bad component refuses the whole point. The steps are 1/32 unit, with x and y running from
  // -8196 up to 8188 and z from -512 up to 7680 before they wrap.
  if (!Finite(p)) return false;
  // The offsets are added in float, as every writer of the record does, and
  // the product is truncated toward zero.
  const uint32_t x = LowBitsOfTrunc(static_cast<double>(p.x + 8196.0f) * 32.0, 19);
  const uint32_t y = LowBitsOfTrunc(static_cast<double>(p.y + 8196.0f) * 32.0, 19);
  const uint32_t z = LowBitsOfTrunc(static_cast<double>(p.z + 512.0f) * 32.0, 18);
  // The three fields lie end to end, highest bits first, so out[2] holds three bits of x and five
  // of y, and out[4] six of y and two of z. The origin gives x = y = 262272 and z = 16384, packed
  // as 80 10 10 02 00 40 00 in hex.
  out[0] = static_cast<uint8_t>(x >> 11);
  out[1] = static_cast<uint8_t>(x >> 3);
  out[2] = static_cast<uint8_t>((x & 7u) << 5 | y >> 14);
  out[3] = static_cast<uint8_t>(y >> 6);
  out[4] = static_cast<uint8_t>((y & 63u) << 2 | z >> 16);
  out[5] = static_cast<uint8_t>(z >> 8);
  out[6] = static_cast<uint8_t>(z);
  return true;
}

bool PackAngleByte(float a, uint8_t* out) {
  if (!std::isfinite(a)) return false;
  // Only one turn is added; anything still negative wraps in the low 8 bits. -1.5708 becomes
  // 4.7124 and gives 192. A full turn scales to just over 256, so angles just below it give 0.
  if (a < 0.0f) a += kAngleByteTurn;
  *out = static_cast<uint8_t>(LowBitsOfTrunc(static_cast<double>(a) * kAngleByteScale, 8));
  return true;
}

bool PackScaleByte(float value, float scale, uint8_t* out) {
  if (!std::isfinite(value)) return false;
  // The clamp is done in double because converting an out-of-range value to a byte is undefined.
  // With scale 16, 1.5 gives 24, 20 gives 255 and -1 gives 0.
  const double v = std::trunc(static_cast<double>(value) * scale);
  *out = v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<uint8_t>(v));
  return true;
}

ViewStateFields ViewStateA(const core::Vec3& position, float yaw, float pitch, float roll, int32_t sequence,
                           int32_t frame) {
  ViewStateFields f;
  f.position = position;
  f.yaw = yaw;
  f.sequence = sequence;
  f.frame = frame;
  // The pitch only selects the form and is not sent itself: pitch 0.1 with roll 1 sends 1, pitch 0
  // with roll 1 sends 0 and the roll is lost. The flicker and animateLocally flags stay false
  // unless the caller sets them afterwards.
  if (pitch == 0.0f) {
    f.second = 0.0f;
    f.bit6 = true;
  } else {
    f.second = roll;
  }
  return f;
}

ViewStateFields ViewStateB(const core::Vec3& position, float yaw, float pitch, int32_t sequence, int32_t frame,
                           bool bit6) {
  ViewStateFields f;
  f.position = position;
  f.yaw = yaw;
  f.second = pitch;
  f.sequence = sequence;
  f.frame = frame;
  f.bit6 = bit6;
  return f;
}

bool PackViewState(const ViewStateFields& f, uint8_t out[kViewStateBytes]) {
  uint8_t v[kViewStateBytes] = {};
  if (!PackPosition(f.position, v) || !PackAngleByte(f.yaw, &v[7]) || !PackAngleByte(f.second, &v[8])) return false;
  // The masks keep the counters off the flag bits, so larger values wrap: sequence 130 is sent as
  // 2, frame 70 as 6.
  v[9] = static_cast<uint8_t>((static_cast<uint32_t>(f.sequence) & 0x7Fu) | (f.flicker ? kViewFlickerBit : 0u));
  v[10] = static_cast<uint8_t>((static_cast<uint32_t>(f.frame) & 0x3Fu) | (f.bit6 ? kViewPitchZeroBit : 0u) |
                               (f.animateLocally ? kViewAnimateLocallyBit : 0u));
  std::memcpy(out, v, sizeof v);
  return true;
}

void WriteRecordHeader(uint8_t* r, int kind, int length, uint32_t netId, uint16_t zoneAddress) {
  PutU16(r, 0xFFFF);
  // Bit 15 is taken from the old bytes, so the buffer must hold defined contents before the call.
  // With that bit clear, kind 26 and length 43 give 0x342B.
  const uint16_t keep = GetU16(r + 2) & 0x8000u;
  PutU16(r + 2, static_cast<uint16_t>(keep | (static_cast<uint32_t>(length) & 0x1FFu) |
                                      ((static_cast<uint32_t>(kind) & 0x3Fu) << 9)));
  PutU32(r + 4, netId);
  PutU16(r + 8, zoneAddress);
}

void SpriteLook::SetName(const char* text) { CopyName8(name, text, kLookNameBytes); }

bool PackLookBlock(const SpriteLook& look, uint8_t out[kLookBlockBytes]) {
  uint8_t b[kLookBlockBytes] = {};
  std::memcpy(b, look.name, kLookNameBytes);
  if (!PackScaleByte(look.heightScale, 16.0f, &b[8]) || !PackScaleByte(look.widthScale, 16.0f, &b[9]) ||
      !PackScaleByte(look.texelScale, 255.0f, &b[10])) {
    return false;
  }
  // Bits 5-6 of the sprite flags move up to 6-7, leaving bit 5 zero: flags 0x65 (shape 5, row 3)
  // become 0xC5.
  uint32_t bits = (look.spriteFlags & 0x1Fu) | ((look.spriteFlags >> 5 & 3u) << 6);
  if (look.avatar) bits |= kLookAvatarBit;
  if (look.secondAngleIsPitch) bits |= kLookSecondAngleIsPitch;
  PutU32(b + 11, bits);
  std::memcpy(out, b, sizeof b);
  return true;
}

bool BuildCompactSpriteDescription(const CompactSpriteDescription& d, uint32_t netId, uint16_t zoneAddress,
                                   uint8_t out[kDescribeCompactSpriteBytes]) {
  uint8_t look[kLookBlockBytes];
  uint8_t view[kViewStateBytes];
  uint8_t on = 0, off = 0;
  if (!PackLookBlock(d.look, look) || !PackViewState(d.view, view) || !PackScaleByte(d.blinkOnSeconds, 16.0f, &on) ||
      !PackScaleByte(d.blinkOffSeconds, 16.0f, &off)) {
    LogRefusedRecord("sprite description");
    return false;
  }
  std::memcpy(out + 10, look, sizeof look);
  PutI32(out + 25, d.radarMark);
  out[29] = on;
  out[30] = off;
  out[31] = d.lifetime;
  std::memcpy(out + 32, view, sizeof view);
  WriteRecordHeader(out, 26, kDescribeCompactSpriteBytes, netId, zoneAddress);
  return true;
}

void EffectDescription::SetTrailName(const char* text) { CopyName8(trailName, text, kLookNameBytes - 1); }
void ReplicaDescription::SetTrailName(const char* text) { CopyName8(trailName, text, kLookNameBytes - 1); }

uint8_t ProjectileLifetimeByte(float seconds) {
  if (!(seconds > 0.0f)) return kDefaultProjectileLifetime;  // also NaN
  // Tested before the cast, which is undefined beyond a byte's range. Fractions are cut, so 2.9
  // gives 2, and 0.5 gives 0 rather than the default.
  if (seconds >= 255.0f) return 255;
  return static_cast<uint8_t>(seconds);
}

bool BuildEffectDescription(const EffectDescription& d, uint32_t netId, uint16_t zoneAddress,
                            uint8_t out[kDescribeEffectBytes]) {
  uint8_t look[kLookBlockBytes];
  uint8_t start[kPackedPositionBytes];
  uint8_t velocity[kPackedPositionBytes];
  uint8_t delay = 0;
  uint8_t trail[4] = {};
  bool ok = PackLookBlock(d.look, look) && PackPosition(d.launchPoint, start) &&
            PackPosition(d.launchVelocity, velocity) && PackScaleByte(d.launchDelaySeconds, 16.0f, &delay);
  const bool hasTrail = d.trailName[0] != 0;
  // The trail values are looked at only when there is a trail name, so without one they cannot
  // refuse the record. A trailValue of 2.5 gives byte 35 = 2 and, from 637, byte 36 = 125, which
  // reads back as about 2.49.
  if (ok && hasTrail) {
    ok = PackScaleByte(d.trailSizeA, 16.0f, &trail[0]) && PackScaleByte(d.trailSizeB, 16.0f, &trail[1]) &&
         PackScaleByte(d.trailValue, 1.0f, &trail[2]) && std::isfinite(d.trailValue);
    // The receiver adds byte 36 / 255 to byte 35: the fraction's low byte.
    if (ok) trail[3] = static_cast<uint8_t>(LowBitsOfTrunc(static_cast<double>(d.trailValue) * 255.0, 8));
  }
  if (!ok) {
    LogRefusedRecord("effect description");
    return false;
  }
  std::memcpy(out + 10, look, sizeof look);
  std::memcpy(out + 25, d.trailName, kLookNameBytes);
  out[32] = 0;  // the name is terminated within its eight bytes
  if (hasTrail) std::memcpy(out + 33, trail, sizeof trail);
  std::memcpy(out + 37, start, sizeof start);
  std::memcpy(out + 44, velocity, sizeof velocity);
  out[51] = ProjectileLifetimeByte(d.lifetimeSeconds);
  out[52] = delay;
  WriteRecordHeader(out, 27, kDescribeEffectBytes, netId, zoneAddress);
  return true;
}

bool BuildBeamDescription(const BeamDescription& d, uint32_t netId, uint16_t zoneAddress,
                          uint8_t out[kDescribeBeamBytes]) {
  uint8_t start[kPackedPositionBytes];
  uint8_t velocity[kPackedPositionBytes];
  uint8_t lifetime = 0;
  // The velocity uses the position coding and so has its steps and range. A lifetime of 2 seconds
  // gives 50; above 10.2 seconds it stays at 255.
  if (!PackPosition(d.launchPoint, start) || !PackPosition(d.launchVelocity, velocity) ||
      !PackScaleByte(d.lifetimeSeconds, kBeamLifetimeScale, &lifetime)) {
    LogRefusedRecord("beam description");
    return false;
  }
  out[10] = static_cast<uint8_t>((d.flag ? 1u : 0u) | ((static_cast<uint32_t>(d.kindCode) & 15u) << 1));
  std::memcpy(out + 11, start, sizeof start);
  std::memcpy(out + 18, velocity, sizeof velocity);
  out[25] = lifetime;
  WriteRecordHeader(out, 28, kDescribeBeamBytes, netId, zoneAddress);
  return true;
}

bool BuildReplicaDescription(const ReplicaDescription& d, uint32_t netId, uint16_t zoneAddress,
                             uint8_t out[kDescribeReplicaBytes]) {
  uint8_t look[kLookBlockBytes];
  uint8_t view[kViewStateBytes];
  uint8_t trail[9] = {};
  bool ok = PackLookBlock(d.look, look) && PackViewState(d.view, view);
  // Both the switch and a name are needed for bytes 33-41; otherwise those bytes keep what the
  // buffer held. The name itself is written either way.
  const bool trailFields = d.trailFields && d.trailName[0] != 0;
  if (ok && trailFields) {
    ok = PackScaleByte(d.trailSpacing, 16.0f, &trail[0]) && PackScaleByte(d.trailSpacingB, 16.0f, &trail[1]) &&
         PackPosition(d.trailVelocity, trail + 2);
  }
  if (!ok) {
    LogRefusedRecord("replica description");
    return false;
  }
  std::memcpy(out + 10, look, sizeof look);
  std::memcpy(out + 25, d.trailName, kLookNameBytes);
  out[32] = 0;
  if (trailFields) std::memcpy(out + 33, trail, sizeof trail);
  out[42] = d.lifetime;
  std::memcpy(out + 43, view, sizeof view);
  WriteRecordHeader(out, 29, kDescribeReplicaBytes, netId, zoneAddress);
  return true;
}

bool WriteViewStateRecord(uint8_t record[kViewStateRecordBytes], uint32_t netId, const ViewStateFields& fields) {
  // The id is written even when the state is refused; bytes 10-20 then keep the previous state.
  PutU32(record + 4, netId);
  if (!PackViewState(fields, record + 10)) {
    LogRefusedRecord("view state");
    return false;
  }
  return true;
}

void WriteShortStateRecord(uint8_t record[kShortStateRecordBytes], uint32_t netId, float impactTime) {
  PutU32(record + 4, netId);
  record[10] = 0;
  PutF32(record + 11, impactTime);
}

void LogRefusedRecord(const char* what) {
  // Counted before the test, so refusals 1 to 4, 256, 512 and so on are logged, each line
  // including itself in the total.
  ++gRefused;
  // The first few, then one in 256: a broken object refuses every frame.
  if (gRefused <= 4 || (gRefused & 0xFF) == 0) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "%s refused: a value is not finite (%d so far)",
              what ? what : "record", gRefused);
  }
}

int32_t RefusedRecordCount() { return gRefused; }

}  // namespace net
