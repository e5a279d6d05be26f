// Point lists: load, save and the owned handle chains.
#include "game/point_list.h"

#include <cmath>

#include "core/log.h"
#include "core/stream.h"
#include "game/detail/actor_math.h"
#include "game/detail/part_io.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"

namespace game {

// Keeps two vectors in step, one of positions and one of owned handle chains: Add appends to both,
// while Clear frees the chains and empties both. Load clears the list first, then reads all
// positions before all handles, the same order in which Save writes them.
IMPLEMENT_PERSISTENT_CLASS(PointList, core::PersistentObject, kPointListClassId);

namespace io = world::detail;

PointList::~PointList() { Clear(); }

void PointList::Clear() {
  for (world::NamedRef* r : refs_) {
    if (r) r->DeleteChain();
  }
  refs_.clear();
  points_.clear();
}

void PointList::SetListName(const char* name) {
  hasName_ = name != nullptr;
  name_ = name ? name : "";
}

void PointList::Add(const core::Vec3& point, world::NamedRef* reference) {
  points_.push_back(point);
  refs_.push_back(reference);
}

bool PointList::Load(core::Stream& s) {
  Clear();
  if (!core::PersistentObject::Load(s)) return false;
  name_.clear();
  hasName_ = false;
  if (io::StreamVersion(s) >= kPointListNameVersion && !io::ReadStr(s, &name_, &hasName_)) return false;
  int32_t count = 0;
  if (!io::ReadI32(s, &count)) return false;
  if (count <= 0) return io::StreamGood(s);
  // The count comes from the stream, so it is bounded before resize takes memory for it. The 12 is
  // the size of a position's three floats.
  if (count > kMaxPointListEntries || !io::CountFits(s, count, 12 + 8)) {
    return detail::RefuseLoad(s, "point list", "entry count refused");
  }
  points_.resize(static_cast<size_t>(count));
  for (core::Vec3& p : points_) {
    if (!io::ReadVec(s, &p)) {
      // No handle has been read yet at this point, so emptying points_ alone keeps both vectors at
      // the same length.
      points_.clear();
      return false;
    }
    if (!detail::Finite(p)) {
      points_.clear();
      return detail::RefuseLoad(s, "point list", "position not finite");
    }
  }
  refs_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto* handle = new world::ObjectHandle();
    // The handle joins refs_ before its body is read, so when the read fails Clear frees it
    // together with the earlier ones.
    refs_.push_back(handle);
    if (!handle->ReadBody(s) || s.Failed()) {
      Clear();
      return false;
    }
  }
  return io::StreamGood(s);
}

bool PointList::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  s.WriteString(hasName_ ? name_.c_str() : nullptr);
  io::WriteI32(s, Count());
  for (const core::Vec3& p : points_) io::WriteVec(s, p);
  for (world::NamedRef* r : refs_) {
    if (!r || !core::ClassRegistry::IsKindOfName(r, "ObjectHandle")) return false;
    if (!r->WriteBody(s)) return false;
  }
  return io::StreamGood(s);
}

}  // namespace game
