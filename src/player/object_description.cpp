// The description encodings (see the header for the layouts).
#include "player/object_description.h"

#include <cmath>
#include <cstring>

#include "net/message_bytes.h"

namespace player {

namespace {

// Truncation toward zero of a finite float as a wrapping integer: values
// beyond what 40 bits hold are reduced first, so the cast stays defined and
// the low bits are what the field keeps.
uint32_t WrapTrunc(float v) {
  double t = std::trunc(static_cast<double>(v));
  t = std::fmod(t, 1099511627776.0);  // 2^40
  return static_cast<uint32_t>(static_cast<int64_t>(t));
}

}  // namespace

bool PackPosition(const core::Vec3& p, uint8_t out[7]) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    std::memset(out, 0, 7);
    return false;
  }
  // Adding the offset makes in-range values non-negative before the mask: x and y cover -8196 up
  // to 8188, z covers -512 up to 7680, in steps of 1/32. x = 0 gives 262272.
  const uint32_t ux = WrapTrunc((p.x + 8196.0f) * 32.0f) & 0x7FFFFu;
  const uint32_t uy = WrapTrunc((p.y + 8196.0f) * 32.0f) & 0x7FFFFu;
  const uint32_t uz = WrapTrunc((p.z + 512.0f) * 32.0f) & 0x3FFFFu;
  // z takes bits 0-17, y bits 18-36 and x bits 37-55, so the 56 bits fill seven bytes exactly,
  // highest byte first.
  const uint64_t bits = (static_cast<uint64_t>(ux) << 37) | (static_cast<uint64_t>(uy) << 18) | uz;
  for (int i = 0; i < 7; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * (6 - i)));
  return true;
}

uint8_t PackAngleByte(float a) {
  if (!std::isfinite(a)) return 0;
  // An angle of -0.5 becomes 5.783185 and packs as 235. A full turn scales to 256.04, so the mask
  // wraps it to 0.
  if (a < 0.0f) a += 6.283185f;
  return static_cast<uint8_t>(WrapTrunc(a * 40.75f) & 0xFFu);
}

uint8_t ScaledByte(float value, float scale) {
  const float v = value * scale;
  // Both limits are tested before the cast, because converting a float outside the byte's range is
  // undefined. A product that overflows to infinity gives 0, not 255.
  if (!std::isfinite(v) || v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

void PackViewState(const ViewStateFields& f, uint8_t out[kViewStateBytes]) {
  // The result is not needed: a non-finite position leaves seven zero bytes and the other fields
  // are still packed.
  PackPosition(f.position, out);
  out[7] = PackAngleByte(f.yaw);
  out[8] = PackAngleByte(f.pitch);
  out[9] = static_cast<uint8_t>(f.sequence & 0x7F);
  out[10] = static_cast<uint8_t>((f.frame & 0x3F) | (f.bit6 ? 0x40 : 0));
}

void WriteDescriptionHeader(uint8_t* r, int length, int kind, int32_t netId, uint16_t zoneAddress) {
  net::PutU16(r, 0xFFFF);
  // Bit 15 is read from the record itself, so the buffer must hold a meaningful value there before
  // the call.
  const uint16_t kept = static_cast<uint16_t>(net::GetU16(r + 2) & 0x8000u);
  net::PutU16(r + 2, static_cast<uint16_t>(kept | (length & 0x1FF) | ((kind & 0x3F) << 9)));
  net::PutU32(r + 4, static_cast<uint32_t>(netId));
  net::PutU16(r + 8, zoneAddress);
}

void CopyName8(uint8_t* out, const char* name) {
  std::memset(out, 0, 8);
  if (!name) return;
  for (int i = 0; i < 8 && name[i]; ++i) out[i] = static_cast<uint8_t>(name[i]);
}

void WriteLookBlock(uint8_t* r, const LookBlock& look) {
  CopyName8(r + 10, look.setName);
  // Sizes from 15.9375 upward all end at 255.
  r[18] = ScaledByte(look.height, 16.0f);
  r[19] = ScaledByte(look.width, 16.0f);
  r[20] = ScaledByte(look.texelScale, 255.0f);
  net::PutU32(r + 21, static_cast<uint32_t>(look.shape & 0x1F) | (static_cast<uint32_t>(look.row & 3) << 6));
}

}  // namespace player
