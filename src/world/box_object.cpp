// Box objects and box-object references.
#include "world/box_object.h"

#include <cmath>

#include "core/log.h"
#include "world/detail/stream_io.h"

namespace world {

// Turns a stored name, position and half extents into a collidable box owned by its reference.
// Load checks the values and builds the box, and Start later hands it to the zone; with no box
// built, Start does nothing.
IMPLEMENT_PERSISTENT_CLASS(BoxObject, CollidableObject, kBoxObjectClassId);
IMPLEMENT_PERSISTENT_CLASS(BoxObjectRef, IndexedObjectRef, kBoxObjectRefClassId);

CollisionGroup BoxObjectGroup() {
  // The token is the address of this static, not its value, so repeated calls return the same
  // group.
  static const char token = 0;
  return &token;
}

BoxObject::BoxObject() : CollidableObject(false) {}

BoxObject::BoxObject(const core::Vec3& position, const core::Vec3& size, bool detach) : CollidableObject(false) {
  // The extents go in as z, x, y: a size of (2, 4, 6) is passed as 6, 2, 4.
  SetSize(size.z, size.x, size.y);
  SetPosition(position);
  SetCollisionGroup(BoxObjectGroup());
  if (detach) AttachToList(nullptr);
}

void BoxObject::ActivateCollision() {
  if (CollisionEntry* entry = GetCollisionEntry()) entry->Activate();
}

BoxObjectRef::~BoxObjectRef() = default;

bool BoxObjectRef::Load(core::Stream& s) {
  // Dropped first, so a failed reload leaves no box instead of the earlier one.
  box_.reset();
  core::Vec3 position, half;
  if (!detail::ReadStr(s, &name_, &hasName_) || !detail::ReadVec(s, &position) || !detail::ReadVec(s, &half)) {
    return false;
  }
  // NaN and infinity are refused before a box exists; a half extent of 0 passes and gives a flat
  // box.
  const bool usable = std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
                      std::isfinite(half.x) && std::isfinite(half.y) && std::isfinite(half.z) && half.x >= 0.0f &&
                      half.y >= 0.0f && half.z >= 0.0f;
  if (!usable) {
    core::Log(core::Channel::kWorld, core::Level::kError, "box reference %s in %s has an unusable place or size",
              hasName_ ? name_.c_str() : "(unnamed)", s.Name());
    detail::StreamFail(s);
    return false;
  }
  box_ = std::make_unique<BoxObject>(position, core::Vec3(half.x * 2.0f, half.y * 2.0f, half.z * 2.0f), true);
  return detail::StreamGood(s);
}

void BoxObjectRef::Start(Zone* zone, int32_t) {
  if (box_) box_->SetZone(zone);
}

}  // namespace world
