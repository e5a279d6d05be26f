// Point lists: named, stored lists of world positions, each paired with a
// handle of a node of the navigation graphs. Level data holds them; the
// list reads and writes itself and owns its entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/named_ref.h"

namespace game {

inline constexpr int kPointListClassId = 93;
// Lists of more entries are refused.
inline constexpr int32_t kMaxPointListEntries = 4096;
// Stored lists carry their name from this version on.
inline constexpr int32_t kPointListNameVersion = 54;

// Stored form, v = stream version: v >= 54: string name; int32 count (0 or
// less: no entries; above kMaxPointListEntries refused); count positions (3
// floats each, finite); count handle bodies (index, id, area and node
// names with their ids).
class PointList : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  PointList() = default;
  ~PointList() override;
  PointList(const PointList&) = delete;
  PointList& operator=(const PointList&) = delete;

  bool Load(core::Stream& stream) override;
  // 1, or 0 as soon as an entry's reference is no handle (what was written
  // so far stays written).
  bool Save(core::Stream& stream) override;

  int32_t Count() const { return static_cast<int32_t>(points_.size()); }
  const core::Vec3& Point(int32_t i) const { return points_[static_cast<size_t>(i)]; }
  world::NamedRef* Reference(int32_t i) const { return refs_[static_cast<size_t>(i)]; }
  const std::string& ListName() const { return name_; }
  bool HasName() const { return hasName_; }
  void SetListName(const char* name);
  // Takes the reference (deleted with its chain by the list).
  void Add(const core::Vec3& point, world::NamedRef* reference);

 private:
  void Clear();
  std::vector<core::Vec3> points_;
  std::vector<world::NamedRef*> refs_;
  std::string name_;
  bool hasName_ = false;
};

}  // namespace game
