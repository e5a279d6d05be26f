// The archive-stream calls of the world's readers and writers in one place:
// every read reports whether a whole value arrived, so a short file is a
// failure and never a half-filled record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream.h"
#include "core/vec3.h"

namespace core {
class PersistentObject;
}

namespace world::detail {

int StreamVersion(core::Stream& s);
bool StreamGood(core::Stream& s);
void StreamFail(core::Stream& s);

bool ReadI32(core::Stream& s, int32_t* out);
bool ReadF32(core::Stream& s, float* out);
bool ReadVec(core::Stream& s, core::Vec3* out);
bool ReadU8(core::Stream& s, uint8_t* out);
// A string field; *present is false for "no string" (length 0).
bool ReadStr(core::Stream& s, std::string* out, bool* present);

// Whether `count` records of at least `minBytes` bytes each can still be in
// the data (true when the stream cannot tell), so a hostile count cannot size
// an allocation the data could never fill.
bool CountFits(core::Stream& s, int64_t count, int64_t minBytes);

bool WriteI32(core::Stream& s, int32_t v);
bool WriteF32(core::Stream& s, float v);
bool WriteVec(core::Stream& s, const core::Vec3& v);
bool WriteU8(core::Stream& s, uint8_t v);
bool WriteStr(core::Stream& s, const std::string& text);

// A framed object that must be of the class `kindId` or derived from it; any
// other class, an unknown id or a failed load is refused (logged, stream
// failed, nothing returned). named: a named-node class read with the named
// framing: loaded first, then joined to its class's default list, so no
// reader of that list meets it half loaded. Otherwise a named node joins its
// list before it loads.
std::unique_ptr<core::PersistentObject> ReadObjectOfKind(core::Stream& s, int kindId, bool named,
                                                         const char* what);
bool WriteObject(core::Stream& s, core::PersistentObject& object);

}  // namespace world::detail
