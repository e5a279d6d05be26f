// Box objects: plain collidable boxes (solid scenery, door plates) that share
// one collision group, and the stored reference that builds one from a name,
// a position and half extents.
#pragma once

#include <memory>
#include <string>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/collidable_object.h"
#include "world/object_ref.h"

namespace world {

class Zone;

inline constexpr int kBoxObjectClassId = 40;
inline constexpr int kBoxObjectRefClassId = 44;

// The one group token of every box object: boxes never block each other, and
// a player avatar meets them with its step margins.
CollisionGroup BoxObjectGroup();

class BoxObject : public CollidableObject {
 public:
  BoxObject();
  // size: full extents on x, y and z; with detach set the box is in no list.
  BoxObject(const core::Vec3& position, const core::Vec3& size, bool detach);

  DECLARE_PERSISTENT_CLASS();
  // Loaded boxes join no list.
  core::ObjectList* DefaultList() override { return nullptr; }
  void ActivateCollision();
};

// A box kept by a zone as one of its parts.
class BoxObjectRef : public IndexedObjectRef {
 public:
  BoxObjectRef() = default;
  ~BoxObjectRef() override;

  DECLARE_PERSISTENT_CLASS();
  // Record (read only; Save writes nothing):
  //   string name
  //   vec3   position
  //   vec3   half extents (each at least 0)
  // The box is built with twice the half extents, detached from every list.
  bool Load(core::Stream& stream) override;

  // The name, or null.
  const char* GetName() override { return hasName_ ? name_.c_str() : nullptr; }
  // The reference stands for itself.
  core::PersistentObject* GetObject() override { return this; }
  // Puts the box into the zone.
  void Start(Zone* zone, int32_t index) override;
  BoxObject* Box() const { return box_.get(); }

 private:
  std::unique_ptr<BoxObject> box_;
  std::string name_;
  bool hasName_ = false;
};

}  // namespace world
