// Little-endian fields of game-message bodies, read and written byte by byte:
// 16- and 32-bit integers, 32-bit floats and packed names (the name's first
// word, then its second, as the name lies in memory). Callers check lengths.
#pragma once

#include <bit>
#include <cstdint>

#include "core/packed_name.h"

namespace net {

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline void PutF32(uint8_t* p, float v) { PutU32(p, std::bit_cast<uint32_t>(v)); }
inline float GetF32(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }

inline void PutName(uint8_t* p, const core::PackedName& name) {
  PutU32(p, name.first);
  PutU32(p + 4, name.second);
}
inline core::PackedName GetName(const uint8_t* p) {
  core::PackedName name;
  name.first = GetU32(p);
  name.second = GetU32(p + 4);
  return name;
}

}  // namespace net
