// Reading helpers shared by the level's part classes: a flagged link set and
// a flagged collision box list, each one framed object of the stream.
#pragma once

#include <cstdint>
#include <memory>

#include "core/stream.h"

namespace world {
class CollisionBoxList;
}

namespace game {
class EventLinkSet;
}

namespace game::detail {

// int32 flag; when it is nonzero one framed object that must be a link set
// (another class is dropped with a log line). False when the stream failed.
bool ReadFlaggedLinks(core::Stream& s, const char* who, std::unique_ptr<EventLinkSet>* out);
// One framed link set (the flag already read or not stored).
bool ReadLinkObject(core::Stream& s, const char* who, std::unique_ptr<EventLinkSet>* out);
// int32 flag; when nonzero one framed collision box list.
bool ReadFlaggedBoxes(core::Stream& s, const char* who, std::unique_ptr<world::CollisionBoxList>* out);
// int32 flag 1 and the set framed, or 0.
void WriteFlaggedLinks(core::Stream& s, EventLinkSet* links);
// A log line naming the object and the stream, then the stream fails.
bool RefuseLoad(core::Stream& s, const char* who, const char* why);

}  // namespace game::detail
