// Paths, their points, segments and links: the stream records, the follower
// count that keeps a shared path alive, and finding or loading one by name.
#include "world/path.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/data_sources.h"
#include "core/file_source.h"
#include "core/files.h"
#include "core/log.h"
#include "core/object_list.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"
#include "world/world_services.h"

namespace world {

// Reads and writes paths as nested framed objects and hands out shared Path objects by name.
// FindOrLoadPath searches the path list first and turns to the data source only on a miss;
// Path::Load then reads the points, then the segments, each with two links and a curve. Links are
// plain indices into the path's arrays, and GetPoint and GetSegment turn a bad one into null. An
// object whose Load returned false may be partly filled. Lifetime hangs on the follower count,
// which ends in the path deleting itself.
IMPLEMENT_PERSISTENT_CLASS(PathLink, core::PersistentObject, kPathLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(PathPoint, core::PersistentObject, kPathPointClassId);
IMPLEMENT_PERSISTENT_CLASS(PathSegment, core::PersistentObject, kPathSegmentClassId);
IMPLEMENT_PERSISTENT_CLASS(Path, core::NamedNode, kPathClassId);

namespace {

// Smallest stream size of one framed object (number and class id).
constexpr int64_t kMinFramedBytes = 8;

bool Finite(const core::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void ClearLinkTargets(core::PersistentObject* links) {
  const WorldServices& services = GetWorldServices();
  // The service hook may be unset and a point may have no event links; either way nothing happens.
  if (links && services.clearEventLinkTargets) services.clearEventLinkTargets(links);
}

}  // namespace

// ---------------------------------------------------------------- link

PathLink::~PathLink() = default;

// The indices are taken unchecked, because a segment can name one that comes later in the stream:
// segment 0 may continue in segment 3 before that has been read.
bool PathLink::Load(core::Stream& s) { return detail::ReadI32(s, &next) && detail::ReadI32(s, &point); }

bool PathLink::Save(core::Stream& s) { return detail::WriteI32(s, next) && detail::WriteI32(s, point); }

// ---------------------------------------------------------------- point

PathPoint::~PathPoint() = default;

bool PathPoint::Load(core::Stream& s) {
  int32_t hasLinks = 0;
  if (!detail::ReadVec(s, &position) || !detail::ReadF32(s, &speed) || !detail::ReadI32(s, &hasLinks)) return false;
  if (!Finite(position) || !std::isfinite(speed)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "path point in %s: a value is not finite", s.Name());
    detail::StreamFail(s);
    return false;
  }
  // Dropped before the flag is tested, so that loading a flag of 0 into a used point leaves no old
  // links behind.
  links_.reset();
  if (hasLinks != 0) {
    const int linkClass = GetWorldServices().eventLinkSetClassId;
    if (linkClass < 0) {
      core::Log(core::Channel::kWorld, core::Level::kError, "path point: no event-link class to read its links");
      detail::StreamFail(s);
      return false;
    }
    links_ = detail::ReadObjectOfKind(s, linkClass, false, "path point event links");
    if (!links_) return false;
  }
  return name.Read(s) && detail::StreamGood(s);
}

bool PathPoint::Save(core::Stream& s) {
  detail::WriteVec(s, position);
  detail::WriteF32(s, speed);
  // The flag must agree with what follows, since Load reads a links object exactly when it is not
  // 0.
  detail::WriteI32(s, links_ ? 1 : 0);
  if (links_ && !detail::WriteObject(s, *links_)) return false;
  return name.Write(s) && detail::StreamGood(s);
}

// ---------------------------------------------------------------- segment

PathSegment::~PathSegment() = default;

bool PathSegment::Load(core::Stream& s) {
  if (!start.Load(s) || !end.Load(s) || !detail::ReadI32(s, &value)) return false;
  std::unique_ptr<core::PersistentObject> curve =
      detail::ReadObjectOfKind(s, kHermitePathClassId, false, "path segment curve");
  if (!curve) return false;
  // The downcast relies on the curve class id requested above; release and reset pass the
  // ownership on to the segment.
  curve_.reset(static_cast<HermitePath*>(curve.release()));
  return detail::StreamGood(s);
}

bool PathSegment::Save(core::Stream& s) {
  start.Save(s);
  end.Save(s);
  detail::WriteI32(s, value);
  // The links and the value are already out by now, so the stream is marked failed: Load refuses a
  // segment record that has no curve.
  if (!curve_) {
    core::Log(core::Channel::kWorld, core::Level::kError, "path segment without a curve cannot be written");
    detail::StreamFail(s);
    return false;
  }
  return detail::WriteObject(s, *curve_);
}

// ---------------------------------------------------------------- path

namespace {
core::ObjectList* PathList() { return core::DefaultObjectList(core::kListPaths); }
}  // namespace

Path::Path() = default;

Path::~Path() {
  points_.clear();
  segments_.clear();
}

core::ObjectList* Path::DefaultList() { return PathList(); }

PathPoint* Path::GetPoint(int32_t index) const {
  if (index < 0 || index >= PointCount()) return nullptr;
  return points_[static_cast<size_t>(index)].get();
}

// An index of -1 is an ordinary input here, the link's code for no next segment. A follower's
// junction step takes the null as the end of the path.
PathSegment* Path::GetSegment(int32_t index) const {
  if (index < 0 || index >= SegmentCount()) return nullptr;
  return segments_[static_cast<size_t>(index)].get();
}

bool Path::Load(core::Stream& s) {
  if (!core::NamedNode::Load(s)) return false;
  int32_t pointCount = 0;
  int32_t segmentCount = 0;
  if (!detail::ReadI32(s, &pointCount) || !detail::ReadI32(s, &segmentCount)) return false;
  // Both counts are judged together before memory is reserved for them: 3 points and 2 segments
  // need at least 5 * 8 = 40 bytes.
  if (pointCount < 0 || segmentCount < 0 || pointCount > kMaxPathEntries || segmentCount > kMaxPathEntries ||
      !detail::CountFits(s, static_cast<int64_t>(pointCount) + segmentCount, kMinFramedBytes)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "path %s in %s: bad counts %d points, %d segments",
              Name() ? Name() : "(unnamed)", s.Name(), pointCount, segmentCount);
    detail::StreamFail(s);
    return false;
  }
  // Refused counts leave the earlier points and segments in place; from here on they are gone,
  // even if a later read fails.
  points_.clear();
  segments_.clear();
  points_.reserve(static_cast<size_t>(pointCount));
  segments_.reserve(static_cast<size_t>(segmentCount));
  for (int32_t i = 0; i < pointCount; ++i) {
    auto point = detail::ReadObjectOfKind(s, kPathPointClassId, false, "path point");
    if (!point) return false;
    // The reserve above keeps emplace_back from reallocating, so the released pointer cannot be
    // lost to a failed allocation.
    points_.emplace_back(static_cast<PathPoint*>(point.release()));
  }
  for (int32_t i = 0; i < segmentCount; ++i) {
    auto segment = detail::ReadObjectOfKind(s, kPathSegmentClassId, false, "path segment");
    if (!segment) return false;
    segments_.emplace_back(static_cast<PathSegment*>(segment.release()));
  }
  return detail::StreamGood(s);
}

bool Path::Save(core::Stream& s) {
  if (!core::NamedNode::Save(s)) return false;
  detail::WriteI32(s, PointCount());
  detail::WriteI32(s, SegmentCount());
  for (auto& p : points_) {
    // Entries are dereferenced without a test, so a null must not be appended.
    if (!detail::WriteObject(s, *p)) return false;
  }
  for (auto& seg : segments_) {
    if (!detail::WriteObject(s, *seg)) return false;
  }
  return detail::StreamGood(s);
}

// The links belong to the shared points, so a call made for one follower clears the targets for
// all followers of the path.
void Path::ClearPointRefs() {
  for (auto& p : points_) ClearLinkTargets(p->EventLinks());
}

void Path::ReleaseFollower() {
  // With two followers the first release leaves 1 and the second deletes. A release without a
  // matching AddFollower takes a fresh path from 0 to -1 and deletes it too, so the path must live
  // on the heap.
  if (--followers_ <= 0) delete this;
}

// ---------------------------------------------------------------- lookup

bool MakePathFileName(const char* name, char* out, int32_t size) {
  static constexpr char kExtension[] = ".pth";
  // 64 - 4 - 1 = 59 characters: sizeof counts the extension's terminator, which is taken off once
  // there and reserved once for the result.
  constexpr int32_t kMaxName = kMaxPathNameLength - static_cast<int32_t>(sizeof(kExtension) - 1) - 1;
  // The full 64 bytes are demanded even for a short name, so the formatted name is not cut off.
  if (!name || !core::IsSafeRelativeName(name, kMaxName) || size < kMaxPathNameLength) return false;
  std::snprintf(out, static_cast<size_t>(size), "%s%s", name, kExtension);
  return true;
}

Path* FindOrLoadPath(const char* name, int required) {
  if (!name) return nullptr;
  if (core::NamedNode* found = core::ObjectList::FindIn(PathList(), name)) {
    // A member of another class under this name ends the search with null; the data source is not
    // tried.
    return core::ClassRegistry::IsKindOf(found, kPathClassId) ? static_cast<Path*>(found) : nullptr;
  }
  char fileName[kMaxPathNameLength];
  if (!MakePathFileName(name, fileName, sizeof fileName)) {
    // The precision limits the log line, as a refused name can be of any length.
    core::Log(core::Channel::kWorld, core::Level::kError, "path name refused: \"%.64s\"", name);
    return nullptr;
  }
  core::FileSource* source = core::GetDataSource(core::kSourcePaths);
  if (!source) return nullptr;
  if (!source->Exists(fileName)) {
    if (required == 1) core::Log(core::Channel::kWorld, core::Level::kError, "path %s not found", name);
    return nullptr;
  }
  core::PersistentObject* object = source->LoadObject(fileName);
  if (!object) return nullptr;
  // The file decides which class is created, so the kind is tested before the cast; a wrong object
  // is still owned here and is deleted after its class name is logged.
  if (!core::ClassRegistry::IsKindOf(object, kPathClassId)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "path file %s holds a %s, not a path", fileName,
              object->ClassName());
    delete object;
    return nullptr;
  }
  // A newly loaded path has no followers yet; the count starts when one attaches through SetPath.
  return static_cast<Path*>(object);
}

}  // namespace world
