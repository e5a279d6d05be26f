// Zone parts: the object-reference family through which a zone drives the
// doors, movers, sound sources and other fixed objects of its area. This is
// the base: it owns the object it stands for (read inline from the zone
// file) and answers every zone operation with nothing; the part classes of
// the game derive from it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/named_node.h"
#include "core/persistent_object.h"

namespace world {

class Zone;

class ObjectRef : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  ObjectRef() = default;
  ~ObjectRef() override = default;
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;

  // Stored form: the object as a named object (framed).
  bool Load(core::Stream& stream) override;

  // The part's state in a part-state file (saved games).
  virtual void WriteState(core::Stream& stream);
  virtual void ReadState(core::Stream& stream);
  // The zone became the client's current zone.
  virtual void Enter(Zone* zone);
  // The object's name, or null without an object.
  virtual const char* GetName();
  virtual core::PersistentObject* GetObject();
  // After the zone has been loaded (loader thread), with the part's index.
  virtual void Start(Zone* zone, int32_t index);
  // Before the zone is deleted.
  virtual void Stop(Zone* zone);
  // The zone became active on the host.
  virtual void Activate(Zone* zone);
  // The part's network state: bytes written or read (0 here).
  virtual int32_t PackState(uint8_t* out);
  virtual int32_t UnpackState(const uint8_t* in);

  core::NamedNode* Object() const { return object_.get(); }
  void SetObject(std::unique_ptr<core::NamedNode> object) { object_ = std::move(object); }

 private:
  std::unique_ptr<core::NamedNode> object_;
};

}  // namespace world
