// Paths: named networks of curved segments joined at points, loaded on
// demand from the path data source into default list 16 and shared by the
// followers that walk them (counted; the last follower to leave deletes it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/named_node.h"
#include "core/packed_name.h"
#include "core/vec3.h"
#include "world/hermite_path.h"

namespace world {

// One end of a segment: the segment that continues from there (-1: none)
// and the point at this end. Both are indices into the path's arrays and are
// checked wherever they are used.
// Stream layout: int32 next segment, int32 point.
class PathLink : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  PathLink() = default;
  PathLink(int32_t next, int32_t point) : next(next), point(point) {}
  ~PathLink() override;
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  int32_t next = -1;
  int32_t point = -1;
};

// A junction point: speed for the followers heading to it, a position, the
// event links fired when a follower passes it (owned, may be null) and a name.
// Stream layout: position (3 floats); speed (float); int32 flag; when the
// flag is not 0 the event links as one framed object of the link-set class;
// the name as two int32 (first word first). Non-finite values are refused.
class PathPoint : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  PathPoint() = default;
  ~PathPoint() override;
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  core::PersistentObject* EventLinks() const { return links_.get(); }
  void SetEventLinks(std::unique_ptr<core::PersistentObject> links) { links_ = std::move(links); }

  float speed = 0.0f;
  core::Vec3 position{0.0f, 0.0f, 0.0f};
  core::PackedName name;

 private:
  std::unique_ptr<core::PersistentObject> links_;
};

// A segment: its two end links, a stored word and its curve (owned; a
// segment without one has length 0).
// Stream layout: start link; end link; int32 value; the curve as one framed
// object of the curve class.
class PathSegment : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  PathSegment() = default;
  ~PathSegment() override;
  bool Load(core::Stream& stream) override;
  // Fails (nothing written for the curve) for a segment without a curve.
  bool Save(core::Stream& stream) override;

  float Length() const { return curve_ ? curve_->GetLength() : 0.0f; }
  HermitePath* Curve() const { return curve_.get(); }
  void SetCurve(std::unique_ptr<HermitePath> curve) { curve_ = std::move(curve); }

  PathLink start;
  PathLink end;
  int32_t value = 0;

 private:
  std::unique_ptr<HermitePath> curve_;
};

// Longest path file name the game forms (name and extension).
inline constexpr int32_t kMaxPathNameLength = 64;
// Counts above this are refused by Path::Load.
inline constexpr int32_t kMaxPathEntries = 1 << 16;

// Stream layout: the named-node part (the name); int32 point count P; int32
// segment count S; P framed points; S framed segments.
class Path : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  Path();
  // Deletes every point and segment.
  ~Path() override;
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  // List 16, which loaded paths join.
  core::ObjectList* DefaultList() override;

  int32_t PointCount() const { return static_cast<int32_t>(points_.size()); }
  int32_t SegmentCount() const { return static_cast<int32_t>(segments_.size()); }
  // Null outside 0..count-1.
  PathPoint* GetPoint(int32_t index) const;
  PathSegment* GetSegment(int32_t index) const;
  void AppendPoint(std::unique_ptr<PathPoint> point) { points_.push_back(std::move(point)); }
  void AppendSegment(std::unique_ptr<PathSegment> segment) { segments_.push_back(std::move(segment)); }

  // Clears the resolved targets of every point's event links.
  void ClearPointRefs();

  // Followers using the path; 0 when loaded. Main thread.
  int32_t FollowerCount() const { return followers_; }
  void AddFollower() { ++followers_; }
  // Lowers the count; the path deletes itself (leaving list 16) when it
  // reaches 0. The caller must not touch the path afterwards.
  void ReleaseFollower();

 private:
  std::vector<std::unique_ptr<PathSegment>> segments_;
  std::vector<std::unique_ptr<PathPoint>> points_;
  int32_t followers_ = 0;
};

// The path file name made from a path name: "<name>.pth". False for a name
// that is not a safe relative name of at most 59 characters.
bool MakePathFileName(const char* name, char* out, int32_t size);

// The path of that name: from list 16 when there (null when the member found
// is not a path), else loaded from the path data source. A missing file is
// logged when `required` is 1; a null or unsafe name gives null.
Path* FindOrLoadPath(const char* name, int required);

}  // namespace world
