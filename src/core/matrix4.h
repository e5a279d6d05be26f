// The 4x4 float matrix of placed objects and views: row-major, points as
// column vectors on the right, translation in the fourth column.
#pragma once

#include "core/vec3.h"

namespace core {

class Stream;

// Element (row r, column c) is m[4r + c]. Row 3 is (0, 0, 0, 1) by
// convention and is never read by the transforms.
struct Matrix4 {
  float m[16];

  Matrix4& SetIdentity();
  void Set(int row, int column, float value) { m[4 * row + column] = value; }
  float Get(int row, int column) const { return m[4 * row + column]; }

  // out_r = M[r][0] x + M[r][1] y + M[r][2] z + M[r][3], r = 0..2.
  void TransformPoint(float x, float y, float z, Vec3* out) const;
  void TransformPointVec(const Vec3& p, Vec3* out) const;
  // The 3x3 part only: no translation.
  void TransformDirection(float x, float y, float z, Vec3* out) const;
  void TransformDirectionVec(const Vec3& d, Vec3* out) const;

  // 16 floats in element order (64 bytes, row 0 first) through the archive
  // stream's ReadFloat. Returns 1 whatever the reads gave: an element the
  // data ends before keeps its value, and the stream keeps its own state for
  // the caller (who checks the data left when a short matrix matters).
  int Read(Stream& stream);
  // Each float written as its 4 bytes through WriteInt. Returns 1.
  int Write(Stream& stream) const;
};

static_assert(sizeof(Matrix4) == 64, "Matrix4 is sixteen floats");

}  // namespace core
