// Zone parts: the object-reference family through which a zone drives the
// doors, movers, sound sources and other fixed objects of its area.
//
//   ObjectRef         owns the object read inline from the zone file and
//                     answers every zone operation with nothing.
//   IndexedObjectRef  owns a placed object and forwards the zone's
//                     operations to it (saved state, BSP mover, active list,
//                     zone, network state).
//   PartRef           names a part of another zone (zone name, part name);
//                     finds nothing by itself.
//   SharedPartRef     finds that part on demand, through the zone loader,
//                     and keeps its pointer in the reference registry so
//                     that it reads null once the object goes.
//   SoundSourceRef    is itself the part: an ambient emitter record the
//                     sound mixer runs from Start to Stop.
//
// Zone files hold the parts; Save writes nothing for any of them. Main
// thread, except Start, which runs where the zone finishes loading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/named_node.h"
#include "core/persistent_object.h"
#include "core/sound_events.h"

namespace world {

class PlacedObject;
class Zone;

// Reference versions of the stream: IndexedObjectRef stores its index after
// this version; SharedPartRef data from 47 to 69 carries one dropped int32.
inline constexpr int32_t kIndexedRefIndexVersion = 46;
inline constexpr int32_t kSharedRefDroppedFirst = 47;
inline constexpr int32_t kSharedRefDroppedLast = 69;
// Zone and part names longer than this are refused at load.
inline constexpr size_t kMaxPartNameLength = 63;
// A shared reference asks for its zone at most this many times; a zone or
// part that cannot be had is then given up (one log line), so a bad name
// does not load or search a zone every frame.
inline constexpr int32_t kMaxResolveAttempts = 3;

class ObjectRef : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  ObjectRef() = default;
  ~ObjectRef() override = default;
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;

  // Stored form: the object as a named object (framed). Save writes the
  // same form (the level tools write zone files with it; the game never
  // saves a zone).
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // The part's state in a part-state file (saved games).
  virtual void WriteState(core::Stream& stream);
  virtual void ReadState(core::Stream& stream);
  // The zone became the client's current zone.
  virtual void Enter(Zone* zone);
  // The part's name for Zone::FindPartObject, or null.
  virtual const char* GetName();
  virtual core::PersistentObject* GetObject();
  // After the zone has been loaded, with the part's index in the zone.
  virtual void Start(Zone* zone, int32_t index);
  // Before the zone is deleted.
  virtual void Stop(Zone* zone);
  // The zone became active on the host.
  virtual void Activate(Zone* zone);
  // The part's network state. Pack returns the bytes written (at most
  // kMaxPartStateBytes of the zone's). Unpack reads at most `available`
  // bytes and returns how many it used; a part whose state does not fit
  // what is left returns -1 and the zone stops unpacking there.
  virtual int32_t PackState(uint8_t* out);
  virtual int32_t UnpackState(const uint8_t* in, int32_t available);

  core::NamedNode* Object() const { return object_.get(); }
  void SetObject(std::unique_ptr<core::NamedNode> object) { object_ = std::move(object); }

 protected:
  // The owned object when it is a placed object, else null.
  PlacedObject* Placed() const;

 private:
  std::unique_ptr<core::NamedNode> object_;
};

class IndexedObjectRef : public ObjectRef {
 public:
  DECLARE_PERSISTENT_CLASS();
  IndexedObjectRef() = default;

  // The object as a named object; when the version is above 46 the index.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  void SetIndex(int32_t index) { index_ = index; }
  void WriteState(core::Stream& stream) override;
  void ReadState(core::Stream& stream) override;
  void Enter(Zone* zone) override;
  void Start(Zone* zone, int32_t index) override;
  void Activate(Zone* zone) override;
  int32_t PackState(uint8_t* out) override;
  int32_t UnpackState(const uint8_t* in, int32_t available) override;

  int32_t Index() const { return index_; }

 private:
  int32_t index_ = -1;
};

// Forwards a network state to a placed object within `available` bytes.
int32_t UnpackPlacedState(PlacedObject* placed, const uint8_t* in, int32_t available);

class PartRef : public ObjectRef {
 public:
  DECLARE_PERSISTENT_CLASS();
  PartRef() = default;

  // Zone name (string), part name (string). Names that are too long, or a
  // zone name that is no safe file name, are dropped with a log line.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  const char* GetName() override { return nullptr; }
  core::PersistentObject* GetObject() override { return target_; }

  const std::string& ZoneName() const { return zoneName_; }
  const std::string& PartName() const { return partName_; }
  void SetNames(const char* zone, const char* part);

 protected:
  bool ReadNames(core::Stream& stream);

  core::PersistentObject* target_ = nullptr;
  std::string zoneName_;
  std::string partName_;
};

class SharedPartRef : public PartRef {
 public:
  DECLARE_PERSISTENT_CLASS();
  SharedPartRef() = default;
  // Takes its pointer out of the reference registry.
  ~SharedPartRef() override;

  // As PartRef; data of versions 47 to 69 has one more int32, dropped.
  bool Load(core::Stream& stream) override;
  void Enter(Zone* zone) override;
  int32_t PackState(uint8_t* out) override;
  int32_t UnpackState(const uint8_t* in, int32_t available) override;

  // Finds the part: the zone through FindOrLoadZone (loading it), the object
  // through Zone::FindPartObject. With a caller, a part not found is logged.
  void Resolve(const core::PersistentObject* caller);
  int32_t ResolveAttempts() const { return attempts_; }

 private:
  void SetTarget(core::PersistentObject* object);
  int32_t attempts_ = 0;
};

class SoundSourceRef : public ObjectRef {
 public:
  DECLARE_PERSISTENT_CLASS();
  SoundSourceRef() = default;
  // A loop still running is stopped first.
  ~SoundSourceRef() override;

  // int32 sound id (the emitter kind, 0..kEmitterKindCount - 1), then
  // position x, y, z, area radius, near distance, reach (floats). A sound
  // id outside the kinds leaves the source silent (logged); non-finite
  // floats refuse the part.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  // "sound<id>", in a static buffer; null for a silent source.
  const char* GetName() override;
  core::PersistentObject* GetObject() override { return this; }
  void Start(Zone* zone, int32_t index) override;
  void Stop(Zone* zone) override;

  const core::EmitterInstance& Record() const { return record_; }
  void SetRecord(const core::EmitterInstance& record) { record_ = record; }
  bool Playing() const { return playing_; }

 private:
  bool Audible() const;
  // The mixer names the loop by this record's address: it stays in place
  // for the reference's life.
  core::EmitterInstance record_{};
  bool playing_ = false;
};

}  // namespace world
