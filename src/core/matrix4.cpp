// Matrix4 identity, transforms and its stream layout.
#include "core/matrix4.h"

#include <cstdint>
#include <cstring>

#include "core/stream.h"

namespace core {

Matrix4& Matrix4::SetIdentity() {
  // The diagonal element of row r is m[4r + r], so indices 0, 5, 10 and 15 get the ones.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return *this;
}

void Matrix4::TransformPoint(float x, float y, float z, Vec3* out) const {
  // The sums are complete before out is written, and the inputs came by value, so
  // TransformPointVec can take one vector as both p and out.
  const Vec3 r(m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
               m[8] * x + m[9] * y + m[10] * z + m[11]);
  *out = r;
}

void Matrix4::TransformPointVec(const Vec3& p, Vec3* out) const { TransformPoint(p.x, p.y, p.z, out); }

void Matrix4::TransformDirection(float x, float y, float z, Vec3* out) const {
  const Vec3 r(m[0] * x + m[1] * y + m[2] * z, m[4] * x + m[5] * y + m[6] * z,
               m[8] * x + m[9] * y + m[10] * z);
  *out = r;
}

void Matrix4::TransformDirectionVec(const Vec3& d, Vec3* out) const {
  TransformDirection(d.x, d.y, d.z, out);
}

int Matrix4::Read(Stream& stream) {
  for (float& e : m) stream.ReadFloat(&e);
  return 1;
}

int Matrix4::Write(Stream& stream) const {
  for (float e : m) {
    int32_t bits;
    // Copies the bit pattern, since a conversion to int32_t would drop the fraction: 1.0f goes out
    // as 0x3F800000, not 1.
    std::memcpy(&bits, &e, sizeof bits);
    stream.WriteInt(bits);
  }
  return 1;
}

}  // namespace core
