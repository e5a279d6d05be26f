// Small inline vector arithmetic on the core's Vec3 and Vertex records, so the
// geometry code reads as formulas. Results are single precision throughout.
#pragma once

#include "core/vec3.h"
#include "core/vertex.h"

namespace world::detail {

inline core::Vec3 V3(float x, float y, float z) { return core::Vec3(x, y, z); }
inline core::Vec3 Sub(const core::Vec3& a, const core::Vec3& b) { return V3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline core::Vec3 Add(const core::Vec3& a, const core::Vec3& b) { return V3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline core::Vec3 Scale(const core::Vec3& a, float s) { return V3(a.x * s, a.y * s, a.z * s); }
inline float Dot(const core::Vec3& a, const core::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline core::Vec3 Cross(const core::Vec3& a, const core::Vec3& b) {
  return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float LengthSq(const core::Vec3& a) { return Dot(a, a); }

inline core::Vec3& Pos(core::Vertex& v) { return v.position; }
inline const core::Vec3& Pos(const core::Vertex& v) { return v.position; }
inline core::Vec3& Local(core::Vertex& v) { return v.second; }
inline const core::Vec3& Local(const core::Vertex& v) { return v.second; }

}  // namespace world::detail
