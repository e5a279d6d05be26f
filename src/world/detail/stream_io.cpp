// The world's stream calls over the core archive stream.
#include "world/detail/stream_io.h"

#include "core/class_registry.h"
#include "core/log.h"
#include "core/named_node.h"
#include "core/persistent_object.h"

namespace world::detail {

// Wraps the core stream's calls so that a reader can chain them and stop at the first false. The
// reads test the stream's failed flag first, so after one failure, including one set through
// StreamFail, later reads return false without consuming data. ReadObjectOfKind rests on the same
// flag: both of its refusals set it and return null.
int StreamVersion(core::Stream& s) { return s.Version(); }
bool StreamGood(core::Stream& s) { return !s.Failed(); }
void StreamFail(core::Stream& s) { s.SetFailed(); }

bool ReadI32(core::Stream& s, int32_t* out) { return !s.Failed() && s.ReadInt(out); }
bool ReadF32(core::Stream& s, float* out) { return !s.Failed() && s.ReadFloat(out); }
bool ReadVec(core::Stream& s, core::Vec3* out) { return !s.Failed() && s.ReadVector(out); }
bool ReadU8(core::Stream& s, uint8_t* out) { return !s.Failed() && s.ReadByte(out); }

bool ReadStr(core::Stream& s, std::string* out, bool* present) {
  bool isNull = false;
  // No string at all where one is due is missing data, not a null string.
  if (s.Failed() || s.AtEnd()) return false;
  s.ReadStdString(out, &isNull);
  *present = !isNull;
  // The failed flag decides the result, so *present means something only when true is returned;
  // the early return above leaves it unwritten.
  return !s.Failed();
}

bool CountFits(core::Stream& s, int64_t count, int64_t minBytes) {
  // The product is taken in 64 bits, so a count of 2147483647 records of 12 bytes does not wrap to
  // a small number and pass.
  const int64_t left = s.BytesLeftHint();
  return left < 0 || count * minBytes <= left;
}

bool WriteI32(core::Stream& s, int32_t v) { return s.WriteInt(v); }
bool WriteF32(core::Stream& s, float v) { return s.WriteFloat(v); }
bool WriteVec(core::Stream& s, const core::Vec3& v) { return s.WriteVector(v); }
bool WriteU8(core::Stream& s, uint8_t v) { return s.WriteByte(v); }
bool WriteStr(core::Stream& s, const std::string& text) { return s.WriteString(text.c_str()); }

std::unique_ptr<core::PersistentObject> ReadObjectOfKind(core::Stream& s, int kindId, bool named, const char* what) {
  const core::ClassInfo* expected = core::ClassRegistry::GetById(kindId);
  if (!expected) {
    core::Log(core::Channel::kWorld, core::Level::kError, "%s: class %d is not registered", what, kindId);
    s.SetFailed();
    return nullptr;
  }
  core::PersistentObject* raw = nullptr;
  bool ok = false;
  // A class not derived from NamedNode is read with the plain framing even when named is true.
  if (named && core::ClassRegistry::InfoIsKindOf(expected, &core::NamedNode::kClassInfo)) {
    core::NamedNode* node = nullptr;
    ok = s.ReadNamedObjectOfKind(expected, &node);
    raw = node;
  } else {
    ok = s.ReadObjectOfKind(expected, &raw);
  }
  // Ownership is taken before the checks, so an object handed back by a failed read is deleted on
  // the refusal path.
  std::unique_ptr<core::PersistentObject> object(raw);
  if (!ok || s.Failed() || !object) {
    core::Log(core::Channel::kWorld, core::Level::kError, "%s: no %s object could be read from %s", what,
              expected->name, s.Name());
    s.SetFailed();
    return nullptr;
  }
  return object;
}

bool WriteObject(core::Stream& s, core::PersistentObject& object) { return s.WriteObject(&object) && !s.Failed(); }

}  // namespace world::detail
