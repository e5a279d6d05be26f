// The byte encodings the host's objects describe themselves with: the 7-byte
// PackedPosition, the angle byte, the 11-byte ViewState, the 10-byte header
// and the 15-byte sprite look block shared by the description kinds.
//
// PackedPosition (7 bytes, one 56-bit big-endian bit string): x 19 bits,
// y 19 bits, z 18 bits; ux = trunc((x + 8196) x 32), uy likewise, uz =
// trunc((z + 512) x 32), the low bits kept (positions outside the range wrap).
// Angle byte: a < 0 gives a + 6.283185, then the low 8 bits of trunc(a x 40.75).
// ViewState: +0 PackedPosition, +7 yaw byte, +8 pitch byte, +9 sequence
// (bits 0-6), +10 frame (bits 0-5), bit 6 of +10 as the writer gives it.
// Header: +0 u16 0xFFFF (the zone writes each receiver), +2 u16 length
// (bits 0-8) and kind (bits 9-14), bit 15 kept; +4 u32 network id; +8 u16
// zone address.
// Look block: +10 sprite-set name (8 bytes, bounded copy, no terminator at 8
// characters), +18 trunc(height x 16), +19 trunc(width x 16), +20
// trunc(texel scale x 255), +21 u32 look bits (0-4 shape type, 6-7 row).
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace player {

inline constexpr int kDescriptionHeaderBytes = 10;
inline constexpr int kViewStateBytes = 11;

// False (seven zero bytes written) for a position that is not finite.
bool PackPosition(const core::Vec3& position, uint8_t out[7]);
uint8_t PackAngleByte(float radians);
// A byte field of trunc(value x scale), held within 0..255 (non-finite: 0).
uint8_t ScaledByte(float value, float scale);

struct ViewStateFields {
  core::Vec3 position{0, 0, 0};
  float yaw = 0, pitch = 0;
  int32_t sequence = 0, frame = 0;
  bool bit6 = false;
};
void PackViewState(const ViewStateFields& fields, uint8_t out[kViewStateBytes]);

void WriteDescriptionHeader(uint8_t* record, int length, int kind, int32_t netId, uint16_t zoneAddress);
struct LookBlock {
  const char* setName = nullptr;
  float height = 0, width = 0, texelScale = 0;
  int32_t shape = 0, row = 0;
};
void WriteLookBlock(uint8_t* record, const LookBlock& look);
// Copies at most 8 characters, zero-padding a shorter name.
void CopyName8(uint8_t* out, const char* name);

}  // namespace player
