// Placement records: two end points, each a position and an indexed path
// reference of the navigation graph, with one integer. Named nodes of the
// graph hold arrays of them; this module creates, reads, writes and deletes
// them and reads their fields for nothing else.
#pragma once

#include <cstdint>
#include <memory>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/named_ref.h"

namespace world {

// The registered base: one word its own operations never touch.
class PlacementBase : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  PlacementBase() = default;
  ~PlacementBase() override = default;

 private:
  [[maybe_unused]] uint32_t word_ = 0;  // kept in the record, read by nothing
};

// Stored form (no root part of its own):
//   3 floats    end point A
//   3 floats    end point B
//   body        reference A (ObjectHandle::WriteBody form)
//   body        reference B
//   int32       value
class Placement : public PlacementBase {
 public:
  DECLARE_PERSISTENT_CLASS();

  Placement() = default;
  ~Placement() override = default;

  bool Load(core::Stream& stream) override;
  // Stops after the end points and returns 0 when a reference is missing or
  // not an ObjectHandle.
  bool Save(core::Stream& stream) override;
  // The end points and the two references, without the value (the form of
  // older graph files).
  bool LoadPointsAndRefs(core::Stream& stream);

  const core::Vec3& EndA() const { return endA_; }
  const core::Vec3& EndB() const { return endB_; }
  void SetEnds(const core::Vec3& a, const core::Vec3& b) {
    endA_ = a;
    endB_ = b;
  }
  NamedRef* RefA() const { return refA_.get(); }
  NamedRef* RefB() const { return refB_.get(); }
  // Takes over the references (any NamedRef; only handles can be saved).
  void SetRefs(NamedRef* a, NamedRef* b) {
    refA_.reset(a);
    refB_.reset(b);
  }
  int32_t Value() const { return value_; }
  void SetValue(int32_t value) { value_ = value; }

 private:
  // Each reference is deleted with its chain.
  struct RefDeleter {
    void operator()(NamedRef* r) const {
      if (r) r->DeleteChain();
    }
  };

  [[maybe_unused]] int32_t unused_ = 0;  // kept in the record, read by nothing
  [[maybe_unused]] uint32_t word_ = 0;  // kept in the record, read by nothing
  int32_t value_ = 0;
  core::Vec3 endA_{0.0f, 0.0f, 0.0f};
  std::unique_ptr<NamedRef, RefDeleter> refA_;
  core::Vec3 endB_{0.0f, 0.0f, 0.0f};
  std::unique_ptr<NamedRef, RefDeleter> refB_;
};

}  // namespace world
