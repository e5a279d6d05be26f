// Packing of the player's control record, field by field.
#include "core/player_input.h"

namespace core {

// Converts the control record to and from its 22 bytes by shifting single bytes, so the layout
// does not depend on the machine's byte order or struct padding. Pack and Unpack must change
// together.
void PlayerInput::Pack(uint8_t* out) const {
  uint32_t bits = 0;
  for (int i = 0; i < kInputFlagCount; ++i) {
    // Any nonzero flag sets its bit, so it comes back from Unpack as 1.
    if (flags[i]) bits |= 1u << i;
  }
  for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(bits >> (8 * b));
  out[4] = static_cast<uint8_t>(selection);
  out[5] = 0;
  for (int a = 0; a < kInputAxisCount; ++a) {
    // Only the low 16 bits are sent: 65535 survives, 65536 would arrive as 0.
    uint32_t v = static_cast<uint32_t>(axes[a]);
    out[6 + 2 * a] = static_cast<uint8_t>(v);
    out[7 + 2 * a] = static_cast<uint8_t>(v >> 8);
  }
}

PlayerInput PlayerInput::Unpack(const uint8_t* in) {
  PlayerInput r;
  uint32_t bits = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                  static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
  for (int i = 0; i < kInputFlagCount; ++i) r.flags[i] = (bits >> i) & 1;
  r.selection = in[4];
  for (int a = 0; a < kInputAxisCount; ++a) {
    r.axes[a] = static_cast<int32_t>(in[6 + 2 * a] | in[7 + 2 * a] << 8);
  }
  return r;
}

}  // namespace core
