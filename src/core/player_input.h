// The player's control record that the input poll fills each frame and the
// client layer sends to the host, and its packed wire form.
//
// Packed form (22 bytes, little-endian):
//   +0  u32  bits 0-21 the flags, bits 22-31 zero
//   +4  u8   the selection value
//   +5  u8   zero (the sender overwrites it with the camera zoom)
//   +6  8 x u16 the axes
#pragma once

#include <cstdint>

namespace core {

inline constexpr int kInputFlagCount = 22;
inline constexpr int kInputAxisCount = 8;
inline constexpr int kPackedInputBytes = 22;

struct PlayerInput {
  int32_t flags[kInputFlagCount] = {};  // each 0 or 1
  // 0 none, 1..10 select weapon 0..9, 100 previous, 101 next.
  int32_t selection = 0;
  int32_t axes[kInputAxisCount] = {};  // each 0..65535

  // Writes the packed form into out (kPackedInputBytes bytes).
  void Pack(uint8_t* out) const;
  // Reads a packed form; the zoom byte is not part of the record.
  static PlayerInput Unpack(const uint8_t* in);
};

}  // namespace core
