// A cursor on a path: advances by a distance, crosses from segment to
// segment at the points (turning back where the next segment runs the other
// way), fires the points' event links as it passes them and reports position,
// direction and bank. Main thread.
#pragma once

#include <cstdint>

#include "core/persistent_object.h"
#include "core/vec3.h"

namespace world {

class Path;
class PathPoint;
class PathSegment;

// Size of the network form (PackState / UnpackState).
inline constexpr int32_t kPathFollowerStateSize = 5;
// GetSpeed without a path, segment or point ahead.
inline constexpr float kPathDefaultSpeed = 100.0f;
// Scales of the distance's fraction in the network form: packed as
// fraction * kPackScale, unpacked as byte * kUnpackScale subtracted.
inline constexpr float kPathPackScale = 256.0f;
inline constexpr float kPathUnpackScale = -1.0f / 256.0f;
// Largest distance the network form carries (16 whole bits and a fraction).
inline constexpr float kPathMaxPackedDistance = 65535.0f + 255.0f / 256.0f;

// Stream layout: int32 segment; int32 direction (0 or 1); float distance;
// the path's name as a string; int32 flip (0 or 1). Other directions or
// flips and non-finite distances are refused.
//
// Network form (5 bytes):
//   0  segment index, low 8 bits
//   1  flip in bit 0, direction in bit 4
//   2  whole part of the distance, high byte
//   3  whole part of the distance, low byte
//   4  fraction of the distance * kPathPackScale
class PathFollower : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  PathFollower();
  // Clears the targets of the path's event links, then releases the path.
  ~PathFollower() override;
  PathFollower(const PathFollower&) = delete;
  PathFollower& operator=(const PathFollower&) = delete;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // Nothing for null or the current path; otherwise the current path is
  // released (and deleted when it was its last follower) and the new one
  // counts this follower.
  void SetPath(Path* path);
  Path* GetPath() const { return path_; }

  // direction := 1 - direction and distance := length - distance on a
  // current segment; the flip flag stays.
  void Reverse();
  // 1 without a current segment, a point ahead or a segment beyond it.
  int IsAtEnd() const;
  // Moves on by `amount` (nothing unless above 0), crossing junctions and
  // firing event 2 at every point passed (and again at the last point while
  // the follower stands at the path's end); `sender` is passed to the links.
  void Advance(float amount, core::PersistentObject* sender);
  // Position, unit direction (reversed while flipped) and bank angle at the
  // follower's place, for speed v.
  void Evaluate(core::Vec3* position, core::Vec3* direction, float* bank, float v) const;
  // The speed of the point ahead, kPathDefaultSpeed when there is none.
  float GetSpeed() const;
  // The rest of the current segment plus the next n - 1 segments, up to the
  // path's end (and at most 4096 segments on); 0 without a path or a current
  // segment.
  float GetDistanceAhead(int32_t n) const;

  // Both return kPathFollowerStateSize. The distance is clamped into what
  // the form carries; unpacked values are checked where they are used.
  int32_t PackState(uint8_t out[kPathFollowerStateSize]) const;
  int32_t UnpackState(const uint8_t in[kPathFollowerStateSize]);

  int32_t Segment() const { return segment_; }
  int32_t Direction() const { return direction_; }
  float Distance() const { return distance_; }
  int32_t Flip() const { return flip_; }
  void SetPlace(int32_t segment, int32_t direction, float distance) {
    segment_ = segment;
    direction_ = direction != 0 ? 1 : 0;
    distance_ = distance;
  }

 private:
  PathSegment* CurrentSegment() const;
  // The point the follower heads for on `segment` in `direction`; null when
  // the index is bad.
  PathPoint* PointAhead(const PathSegment* segment, int32_t direction) const;
  // The junction step on (segment, direction, flip): false at the path's
  // end, else the three are moved on to the next segment.
  bool JunctionStep(int32_t* segment, int32_t* direction, int32_t* flip) const;
  void FirePoint(PathPoint* point, core::PersistentObject* sender) const;
  void ReleasePath();

  int32_t segment_ = 0;
  int32_t direction_ = 0;
  float distance_ = 0.0f;
  Path* path_ = nullptr;
  int32_t flip_ = 0;
};

}  // namespace world
