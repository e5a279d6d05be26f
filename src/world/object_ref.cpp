// The base zone part: an owned object and empty zone operations.
#include "world/object_ref.h"

#include "core/stream.h"
#include "world/class_ids.h"

namespace world {

IMPLEMENT_PERSISTENT_CLASS(ObjectRef, core::PersistentObject, kObjectRefClassId);

bool ObjectRef::Load(core::Stream& s) {
  object_.reset();
  if (!core::PersistentObject::Load(s)) return false;
  core::NamedNode* node = nullptr;
  const bool ok = s.ReadNamedObject(&node);
  // The part owns its object; it joins a list only when the part puts it in
  // one (the zone's active list), which it leaves when the part deletes it.
  if (node) node->AttachToList(nullptr);
  object_.reset(node);
  return ok && !s.Failed();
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
int32_t ObjectRef::UnpackState(const uint8_t* in) {
  (void)in;
  return 0;
}

}  // namespace world
