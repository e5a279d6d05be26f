// The root class's record and its default behaviours.
#include "core/persistent_object.h"

#include "core/log.h"
#include "core/stream.h"

namespace core {

// Supplies the root's class record and the fallback for each virtual operation, so a subclass
// overrides just what it needs. ClassName and ClassId go through the virtual GetClassInfo and so
// report the record of the object's actual class.
ClassInfo PersistentObject::kClassInfo{"PersistentObject", 0, 0, kClassIdPersistentObject,
                                       &PersistentObject::CreateInstance, nullptr, nullptr};
namespace {
ClassRegistrar rootRegistrar(&PersistentObject::kClassInfo);
}  // namespace

PersistentObject* PersistentObject::CreateInstance() { return new PersistentObject(); }

PersistentObject::~PersistentObject() = default;

const ClassInfo* PersistentObject::GetClassInfo() const { return &kClassInfo; }

// The root has no fields, so nothing is read; the result passes on a failure the stream already
// had.
bool PersistentObject::Load(Stream& stream) { return !stream.Failed(); }
bool PersistentObject::Save(Stream& stream) { return !stream.Failed(); }

char* PersistentObject::GetText(char* buffer, int32_t size) {
  Log(Channel::kCore, Level::kDebug, "object has no text");
  if (buffer && size > 0) buffer[0] = '\0';
  return buffer;
}

char* PersistentObject::GetDescription(char* buffer, int32_t size) {
  Log(Channel::kCore, Level::kDebug, "no description for an object of class %s", ClassName());
  if (buffer && size > 0) buffer[0] = '\0';
  return buffer;
}

int32_t PersistentObject::HandleMessage(int32_t, PersistentObject*, void*) { return kMessageNotHandled; }

// Answers an empty string, never null, so the result can go straight into a %s format.
const char* PersistentObject::ClassName() const {
  const ClassInfo* c = GetClassInfo();
  return c && c->name ? c->name : "";
}

int32_t PersistentObject::ClassId() const {
  const ClassInfo* c = GetClassInfo();
  // -1 marks a missing record, because 0 is the root's own id.
  return c ? c->classId : -1;
}

}  // namespace core
