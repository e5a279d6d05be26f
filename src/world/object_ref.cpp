// The zone parts: the owning base, the forwarding indexed reference, the
// named and shared references to parts of other zones, and the ambient
// sound source.
#include "world/object_ref.h"

#include <cmath>
#include <cstdio>

#include "core/loader.h"
#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"
#include "world/placed_object.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace world {

// Gives a zone its parts, one interface over different contents: an object owned outright, an
// indexed one that forwards to its placed object, a pair of names looked up in another zone, and a
// looping sound. The base does nothing in many of its calls, and each kind overrides what it
// needs. Enter, Start and Activate tie a part to a zone, while PackState and UnpackState carry its
// state as bytes. The named and sound parts bypass the base's Load and Save, because their streams
// hold names or numbers and no object.
IMPLEMENT_PERSISTENT_CLASS(ObjectRef, core::PersistentObject, kObjectRefClassId);
IMPLEMENT_PERSISTENT_CLASS(IndexedObjectRef, ObjectRef, kIndexedObjectRefClassId);
IMPLEMENT_PERSISTENT_CLASS(PartRef, ObjectRef, kPartRefClassId);
IMPLEMENT_PERSISTENT_CLASS(SharedPartRef, PartRef, kSharedPartRefClassId);
IMPLEMENT_PERSISTENT_CLASS(SoundSourceRef, ObjectRef, kSoundSourceRefClassId);

namespace {

bool ReadOwnedObject(core::Stream& s, std::unique_ptr<core::NamedNode>* out) {
  out->reset();
  core::NamedNode* node = nullptr;
  const bool ok = s.ReadNamedObject(&node);
  // The part owns its object; it joins a list only when the part puts it in
  // one (the zone's active list), which it leaves when the part deletes it.
  if (node) node->AttachToList(nullptr);
  // The node is handed over even when the read reports failure, so an object made before the
  // failure is still owned and freed.
  out->reset(node);
  return ok && !s.Failed();
}

const char* Text(const std::string& s) { return s.empty() ? "(none)" : s.c_str(); }

}  // namespace

// ---------------------------------------------------------------- ObjectRef

bool ObjectRef::Load(core::Stream& s) {
  if (!core::PersistentObject::Load(s)) return false;
  return ReadOwnedObject(s, &object_);
}

bool ObjectRef::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  if (!object_) {
    core::Log(core::Channel::kWorld, core::Level::kError, "zone part without an object cannot be written");
    // The stream is marked as failed too, so a caller that checks only the stream at the end also
    // notices.
    s.SetFailed();
    return false;
  }
  return s.WriteObject(object_.get());
}

// The object is held as a plain node, so its kind is checked before the cast. Null covers both a
// missing object and one that is not placed, and the forwarding methods then do nothing or return
// 0.
PlacedObject* ObjectRef::Placed() const {
  core::NamedNode* o = object_.get();
  return o && core::ClassRegistry::IsKindOf(o, kPlacedObjectClassId) ? static_cast<PlacedObject*>(o) : nullptr;
}

void ObjectRef::WriteState(core::Stream& stream) { (void)stream; }
void ObjectRef::ReadState(core::Stream& stream) { (void)stream; }
void ObjectRef::Enter(Zone* zone) { (void)zone; }
const char* ObjectRef::GetName() { return object_ ? object_->Name() : nullptr; }
core::PersistentObject* ObjectRef::GetObject() { return object_.get(); }
void ObjectRef::Start(Zone* zone, int32_t index) {
  (void)zone;
  (void)index;
}
void ObjectRef::Stop(Zone* zone) { (void)zone; }
void ObjectRef::Activate(Zone* zone) { (void)zone; }
int32_t ObjectRef::PackState(uint8_t* out) {
  (void)out;
  return 0;
}
int32_t ObjectRef::UnpackState(const uint8_t* in, int32_t available) {
  (void)in;
  (void)available;
  return 0;
}

// ---------------------------------------------------------------- indexed

bool IndexedObjectRef::Load(core::Stream& s) {
  if (!ObjectRef::Load(s)) return false;
  // Set first so that an older stream, which carries no index, leaves -1 and not the value of an
  // earlier load. A stream of exactly kIndexedRefIndexVersion has no index either.
  index_ = -1;
  if (s.Version() > kIndexedRefIndexVersion && !detail::ReadI32(s, &index_)) return false;
  return detail::StreamGood(s);
}

bool IndexedObjectRef::Save(core::Stream& s) {
  if (!ObjectRef::Save(s)) return false;
  return detail::WriteI32(s, index_);
}

void IndexedObjectRef::WriteState(core::Stream& s) {
  if (PlacedObject* p = Placed()) p->WriteState(s);
}

void IndexedObjectRef::ReadState(core::Stream& s) {
  if (PlacedObject* p = Placed()) p->ReadState(s);
}

void IndexedObjectRef::Enter(Zone* zone) {
  PlacedObject* p = Placed();
  if (p && zone) RegisterBspMover(zone->GetNameId(), p);
}

void IndexedObjectRef::Start(Zone* zone, int32_t) {
  if (Object() && zone) Object()->AttachToList(zone->GetActiveList());
}

void IndexedObjectRef::Activate(Zone* zone) {
  if (PlacedObject* p = Placed()) p->SetZone(zone);
}

int32_t IndexedObjectRef::PackState(uint8_t* out) {
  PlacedObject* p = Placed();
  return p ? p->PackUpdate(out) : 0;
}

int32_t IndexedObjectRef::UnpackState(const uint8_t* in, int32_t available) {
  return UnpackPlacedState(Placed(), in, available);
}

// Returns 0 when there is nothing to unpack and -1 when the input is missing or too short, decided
// before any byte is read: an object whose UpdateSize is 12 is refused with 8 available. Otherwise
// the result is that of the object's own UnpackUpdate.
int32_t UnpackPlacedState(PlacedObject* placed, const uint8_t* in, int32_t available) {
  if (!placed) return 0;
  const int size = placed->UpdateSize();
  if (size <= 0) return 0;
  if (!in || size > available) return -1;
  return placed->UnpackUpdate(in);
}

// ---------------------------------------------------------------- named parts

void PartRef::SetNames(const char* zone, const char* part) {
  zoneName_ = zone ? zone : "";
  partName_ = part ? part : "";
}

// Refused names are cleared but the method still returns true, so one bad reference does not end
// the load; Resolve later returns at once on the empty names. Only the zone name must pass as a
// file name, since the part name is looked up inside the zone.
bool PartRef::ReadNames(core::Stream& s) {
  bool hasZone = false, hasPart = false;
  if (!detail::ReadStr(s, &zoneName_, &hasZone) || !detail::ReadStr(s, &partName_, &hasPart)) return false;
  if (zoneName_.size() > kMaxPartNameLength || partName_.size() > kMaxPartNameLength ||
      (!zoneName_.empty() && !core::IsSafeLoadName(zoneName_.c_str()))) {
    core::Log(core::Channel::kWorld, core::Level::kError, "part reference in %s: names \"%.64s\" / \"%.64s\" refused",
              s.Name(), zoneName_.c_str(), partName_.c_str());
    zoneName_.clear();
    partName_.clear();
  }
  return true;
}

bool PartRef::Load(core::Stream& s) {
  // Calls the persistent base directly, since ObjectRef::Load would try to read the names as a
  // stored object.
  if (!core::PersistentObject::Load(s)) return false;
  target_ = nullptr;
  if (!ReadNames(s)) return false;
  return detail::StreamGood(s);
}

bool PartRef::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  s.WriteString(zoneName_.c_str());
  return s.WriteString(partName_.c_str());
}

SharedPartRef::~SharedPartRef() {
  // The registry was given the address of target_, which ends with this part, so the entry has to
  // go first.
  if (target_) core::UnregisterObjectRef(reinterpret_cast<void**>(&target_), target_);
}

bool SharedPartRef::Load(core::Stream& s) {
  if (!core::PersistentObject::Load(s)) return false;
  // Going through SetTarget also removes the registration of a target left from an earlier load.
  SetTarget(nullptr);
  attempts_ = 0;
  if (!ReadNames(s)) return false;
  const int32_t v = s.Version();
  // Streams in this version range carry one more integer; it is read and thrown away to keep what
  // follows in step.
  if (v >= kSharedRefDroppedFirst && v <= kSharedRefDroppedLast) {
    int32_t dropped = 0;
    if (!detail::ReadI32(s, &dropped)) return false;
  }
  return detail::StreamGood(s);
}

// The old pair of address and object is unregistered while target_ still holds the old object,
// because both are needed to name the entry. Null simply ends the reference.
void SharedPartRef::SetTarget(core::PersistentObject* object) {
  if (target_) core::UnregisterObjectRef(reinterpret_cast<void**>(&target_), target_);
  target_ = object;
  if (target_) core::RegisterObjectRef(reinterpret_cast<void**>(&target_), target_);
}

// A call that gets past the two tests counts as an attempt, whether the zone or only the part
// turns out missing. At the limit, calls return before searching, so a broken reference does not
// ask for its zone on every use. A find sets the count back to zero.
void SharedPartRef::Resolve(const core::PersistentObject* caller) {
  if (zoneName_.empty() || partName_.empty()) return;
  if (attempts_ >= kMaxResolveAttempts) return;
  ++attempts_;
  Zone* zone = FindOrLoadZone(zoneName_.c_str(), true);
  if (!zone) {
    // Logged on the last attempt only, so a missing zone gives one line and not one per attempt.
    if (attempts_ == kMaxResolveAttempts) {
      core::Log(core::Channel::kWorld, core::Level::kWarn, "part reference: zone %s not found, given up",
                Text(zoneName_));
    }
    return;
  }
  // A part that is not found stores null and so drops a target found earlier, whereas a missing
  // zone returns above and leaves it in place.
  SetTarget(zone->FindPartObject(partName_.c_str()));
  if (target_) {
    attempts_ = 0;
    return;
  }
  // Enter, PackState and UnpackState pass no caller, so a missing part is not logged for them.
  if (caller) {
    const auto* node = dynamic_cast<const core::NamedNode*>(caller);
    core::Log(core::Channel::kWorld, core::Level::kWarn, "%s: part %s not found in zone %s",
              node && node->Name() ? node->Name() : caller->ClassName(), Text(partName_), Text(zoneName_));
  }
}

void SharedPartRef::Enter(Zone* zone) {
  // Looks the part up again even when a target is known; PackState and UnpackState do so only
  // without one.
  Resolve(nullptr);
  if (!target_ || !zone || !core::ClassRegistry::IsKindOf(target_, kPlacedObjectClassId)) return;
  RegisterBspMover(zone->GetNameId(), static_cast<PlacedObject*>(target_));
}

int32_t SharedPartRef::PackState(uint8_t* out) {
  if (!target_) Resolve(nullptr);
  if (!target_ || !core::ClassRegistry::IsKindOf(target_, kPlacedObjectClassId)) return 0;
  return static_cast<PlacedObject*>(target_)->PackUpdate(out);
}

int32_t SharedPartRef::UnpackState(const uint8_t* in, int32_t available) {
  if (!target_) Resolve(nullptr);
  if (!target_ || !core::ClassRegistry::IsKindOf(target_, kPlacedObjectClassId)) return 0;
  return UnpackPlacedState(static_cast<PlacedObject*>(target_), in, available);
}

// ---------------------------------------------------------------- sound source

SoundSourceRef::~SoundSourceRef() {
  if (playing_) core::QueueLoopStop(&record_);
}

bool SoundSourceRef::Load(core::Stream& s) {
  // The stop is queued while record_ still holds the values the loop was started with.
  if (playing_) {
    core::QueueLoopStop(&record_);
    playing_ = false;
  }
  // Reading into a local copy leaves record_ unchanged when the stream ends early or a value is
  // refused.
  core::EmitterInstance r;
  if (!detail::ReadI32(s, &r.kind) || !detail::ReadF32(s, &r.x) || !detail::ReadF32(s, &r.y) ||
      !detail::ReadF32(s, &r.z) || !detail::ReadF32(s, &r.areaRadius) || !detail::ReadF32(s, &r.nearDistance) ||
      !detail::ReadF32(s, &r.reach)) {
    return false;
  }
  const float values[] = {r.x, r.y, r.z, r.areaRadius, r.nearDistance, r.reach};
  for (float v : values) {
    if (!std::isfinite(v)) {
      core::Log(core::Channel::kWorld, core::Level::kError, "sound source in %s: values not finite", s.Name());
      detail::StreamFail(s);
      return false;
    }
  }
  record_ = r;
  // An unknown sound number is kept, not refused, so Save writes the same number back; Start and
  // GetName test Audible themselves.
  if (!Audible()) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "sound source in %s: sound %d is no ambient sound, silent",
              s.Name(), static_cast<int>(r.kind));
  }
  return detail::StreamGood(s);
}

// The order has to match the one Load reads: kind, position, area radius, near distance, reach.
// Single write results are not checked, only the stream at the end.
bool SoundSourceRef::Save(core::Stream& s) {
  detail::WriteI32(s, record_.kind);
  for (float v : {record_.x, record_.y, record_.z, record_.areaRadius, record_.nearDistance, record_.reach}) {
    detail::WriteF32(s, v);
  }
  return detail::StreamGood(s);
}

bool SoundSourceRef::Audible() const { return record_.kind >= 0 && record_.kind < core::kEmitterKindCount; }

const char* SoundSourceRef::GetName() {
  // One buffer serves all sound sources, so a returned name lasts only until the next call that
  // formats one. Kind 3 gives "sound3".
  static char name[32];
  if (!Audible()) return nullptr;
  std::snprintf(name, sizeof name, "sound%d", static_cast<int>(record_.kind));
  return name;
}

void SoundSourceRef::Start(Zone*, int32_t) {
  // playing_ pairs each queued start with one stop: a second Start in a row queues nothing, and
  // Stop does nothing unless a start came before it.
  if (playing_ || !Audible()) return;
  core::QueueLoopStart(&record_);
  playing_ = true;
}

void SoundSourceRef::Stop(Zone*) {
  if (!playing_) return;
  core::QueueLoopStop(&record_);
  playing_ = false;
}

}  // namespace world
