// Network object descriptions and state records: what every host object that
// clients see as a replica writes about itself, and the three encodings those
// records share (the 7-byte PackedPosition, the angle byte, the 11-byte
// ViewState). The writing classes fill the plain structs below; the builders
// here lay the bytes out, field by field, little-endian. Any thread that owns
// its buffers (the host's main thread in practice).
//
// PackedPosition (7 bytes, one big-endian 56-bit string): x 19 bits, y 19 bits,
// z 18 bits; ux = trunc((x + 8196) x 32), uy likewise, uz = trunc((z + 512) x
// 32), only the low bits kept (positions outside the range wrap).
//
// Angle byte: a + 6.283185 when negative, x 40.75, truncated, low 8 bits.
//
// ViewState (11 bytes):
//   0  7  PackedPosition          7  1  yaw byte
//   8  1  second angle byte       9  1  bits 0-6 sequence, bit 7 flicker
//   10 1  bits 0-5 frame, bit 6 pitch-is-zero (variant A) or constant,
//         bit 7 animate locally (props only)
//
// Description header (bytes 0-9 of every description and state record):
//   0 u16 receiver 0xFFFF   2 u16 length bits 0-8, kind 9-14, delivery bit 15
//   4 u32 network id        8 u16 address of the zone holding the object
//
// Sprite look block (bytes 10-24 of kinds 26, 27, 29):
//   10 8 sprite-set name (bounded copy, no terminator at 8 characters)
//   18 1 trunc(height x 16)  19 1 trunc(width x 16)  20 1 trunc(texel x 255)
//   21 u32 look bits: 0-4 shape, 5 zero, 6-7 the sprite flags' bits 5-6,
//          8 avatar, 9 second angle is a pitch
//
// Kind 26 (43): header, look block, 25 i32 radar mark, 29 blink on, 30 blink
//   off (1/16 s), 31 lifetime (s), 32 ViewState.
// Kind 27 (53): header, look block, 25 8 trail name (terminated within 8),
//   33 trail size A x 16, 34 trail size B x 16, 35 trunc(trail value),
//   36 low 8 bits of trunc(trail value x 255), 37 launch point, 44 launch
//   velocity (PackedPosition coding), 51 lifetime (s; 30 when not above 0),
//   52 launch delay x 16.
// Kind 28 (26): header, 10 bit 0 flag, bits 1-4 kind code, 11 launch point,
//   18 launch velocity, 25 lifetime x kBeamLifetimeScale.
// Kind 29 (54): header, look block, 25 trail name, 33 and 34 trail spacing x
//   16, 35 trail velocity, 42 lifetime (s), 43 ViewState.
// State records: kind 6 and 9 (21 bytes, ViewState at 10), kinds 7 and 8 (15
//   bytes, 10 zero, 11 f32 impact time).
//
// Failure: a value that cannot be encoded (a position or angle that is not
// finite, a scale that is not finite) refuses the whole record: the builder
// returns false, leaves the record's old bytes alone where it can and writes
// one rate-limited log line. Finite values outside a field's range wrap
// through an integer (positions, angles) or clamp to 0..255 (scale bytes).
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace net {

inline constexpr int kPackedPositionBytes = 7;
inline constexpr int kViewStateBytes = 11;
inline constexpr int kDescriptionHeaderBytes = 10;
inline constexpr int kLookBlockBytes = 15;
inline constexpr int kLookNameBytes = 8;
inline constexpr int kDescribeCompactSpriteBytes = 43;
inline constexpr int kDescribeEffectBytes = 53;
inline constexpr int kDescribeBeamBytes = 26;
inline constexpr int kDescribeReplicaBytes = 54;
inline constexpr int kViewStateRecordBytes = 21;
inline constexpr int kShortStateRecordBytes = 15;
// A receiver reads byte 25 of kind 28 back as byte x 40 ms.
inline constexpr float kBeamLifetimeScale = 25.0f;
// What every writer puts as the replica's lifetime in kind 26.
inline constexpr uint8_t kForeverLifetime = 255;
// A projectile without a positive lifetime announces this many seconds.
inline constexpr uint8_t kDefaultProjectileLifetime = 30;

inline constexpr float kAngleByteTurn = 6.283185f;
inline constexpr float kAngleByteScale = 40.75f;

// Look bits of the sprite look block.
inline constexpr uint32_t kLookAvatarBit = 1u << 8;
inline constexpr uint32_t kLookSecondAngleIsPitch = 1u << 9;

// ViewState byte 10.
inline constexpr uint8_t kViewPitchZeroBit = 0x40;
inline constexpr uint8_t kViewAnimateLocallyBit = 0x80;
inline constexpr uint8_t kViewFlickerBit = 0x80;  // byte 9

// The encoders. Each returns false (out untouched) for a value that is not
// finite.
bool PackPosition(const core::Vec3& position, uint8_t out[kPackedPositionBytes]);
bool PackAngleByte(float radians, uint8_t* out);
// trunc(value x scale) held within 0..255; false when not finite.
bool PackScaleByte(float value, float scale, uint8_t* out);

// The fields of a ViewState. `second` is what byte 8 carries (the writer's
// variant chooses it); the two flag bits of byte 10 are the writer's.
struct ViewStateFields {
  core::Vec3 position{0, 0, 0};
  float yaw = 0.0f;
  float second = 0.0f;
  int32_t sequence = 0;  // low 7 bits
  int32_t frame = 0;     // low 6 bits
  bool flicker = false;
  bool bit6 = false;
  bool animateLocally = false;
};
// Variant A (actors, props, avatars): a pitch of exactly 0 sends 0 with bit 6
// set, any other pitch sends the roll with bit 6 clear.
ViewStateFields ViewStateA(const core::Vec3& position, float yaw, float pitch, float roll, int32_t sequence,
                           int32_t frame);
// Variant B (explosives, ballistic and homing projectiles): byte 8 is the
// pitch; bit 6 as the writer says.
ViewStateFields ViewStateB(const core::Vec3& position, float yaw, float pitch, int32_t sequence, int32_t frame,
                           bool bit6);
bool PackViewState(const ViewStateFields& fields, uint8_t out[kViewStateBytes]);

// Bytes 0-9: receiver 0xFFFF, length and kind (bit 15 of word 1 kept), the
// network id and the zone address.
void WriteRecordHeader(uint8_t* record, int kind, int length, uint32_t netId, uint16_t zoneAddress);

struct SpriteLook {
  char name[kLookNameBytes] = {};  // not necessarily terminated
  float heightScale = 0.0f;
  float widthScale = 0.0f;
  float texelScale = 0.0f;
  uint32_t spriteFlags = 0;  // bits 0-4 shape, bits 5-6 elevation row
  bool avatar = false;
  bool secondAngleIsPitch = false;
  // Bounded copy of at most eight characters, zero-padded.
  void SetName(const char* text);
};
bool PackLookBlock(const SpriteLook& look, uint8_t out[kLookBlockBytes]);

// Kind 26.
struct CompactSpriteDescription {
  SpriteLook look;
  int32_t radarMark = 0;  // 0 none, 1 first mark, 2 second mark
  float blinkOnSeconds = 0.0f;
  float blinkOffSeconds = 0.0f;
  uint8_t lifetime = kForeverLifetime;
  ViewStateFields view;
};
bool BuildCompactSpriteDescription(const CompactSpriteDescription& d, uint32_t netId, uint16_t zoneAddress,
                                   uint8_t out[kDescribeCompactSpriteBytes]);

// Kind 27.
struct EffectDescription {
  SpriteLook look;
  char trailName[kLookNameBytes] = {};  // empty = no trail
  float trailSizeA = 0.0f;
  float trailSizeB = 0.0f;
  float trailValue = 0.0f;
  core::Vec3 launchPoint{0, 0, 0};
  core::Vec3 launchVelocity{0, 0, 0};
  float lifetimeSeconds = 0.0f;
  float launchDelaySeconds = 0.0f;
  // At most seven characters, so a terminator always fits.
  void SetTrailName(const char* text);
};
bool BuildEffectDescription(const EffectDescription& d, uint32_t netId, uint16_t zoneAddress,
                            uint8_t out[kDescribeEffectBytes]);

// Kind 28.
struct BeamDescription {
  bool flag = false;
  int32_t kindCode = 0;  // low 4 bits
  core::Vec3 launchPoint{0, 0, 0};
  core::Vec3 launchVelocity{0, 0, 0};
  float lifetimeSeconds = 0.0f;
};
bool BuildBeamDescription(const BeamDescription& d, uint32_t netId, uint16_t zoneAddress,
                          uint8_t out[kDescribeBeamBytes]);

// Kind 29.
struct ReplicaDescription {
  SpriteLook look;
  char trailName[kLookNameBytes] = {};
  float trailSpacing = 0.0f;   // homing projectile with a trail only
  float trailSpacingB = 0.0f;  // the homing projectile's second copy
  core::Vec3 trailVelocity{0, 0, 0};
  bool trailFields = false;  // write 33-41 (homing projectile with a trail)
  uint8_t lifetime = kForeverLifetime;
  ViewStateFields view;  // variant B
  void SetTrailName(const char* text);
};
bool BuildReplicaDescription(const ReplicaDescription& d, uint32_t netId, uint16_t zoneAddress,
                             uint8_t out[kDescribeReplicaBytes]);
// The lifetime byte of a projectile's description: trunc(seconds) when above
// 0 (held at 255), else 30.
uint8_t ProjectileLifetimeByte(float seconds);

// State records. The zone writes the receiver, the kind and length word and
// its address before each send; the object writes its id and state.
// Kinds 6 and 9: the ViewState at byte 10.
bool WriteViewStateRecord(uint8_t record[kViewStateRecordBytes], uint32_t netId, const ViewStateFields& fields);
// Kinds 7 and 8: byte 10 zero, the impact time at 11.
void WriteShortStateRecord(uint8_t record[kShortStateRecordBytes], uint32_t netId, float impactTime);

// The refusal line of a record that could not be encoded, at most once a
// second per process (what: the writer's name).
void LogRefusedRecord(const char* what);
// How many refusals were logged and suppressed so far (tests).
int32_t RefusedRecordCount();

}  // namespace net
