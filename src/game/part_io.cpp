// Flagged link sets and box lists of the level's part classes.
#include "game/detail/part_io.h"

#include "core/log.h"
#include "game/event_link.h"
#include "world/collision_box.h"
#include "world/detail/stream_io.h"

namespace game::detail {

namespace io = world::detail;

// Reads and writes the optional objects in a part's stored form, each behind an int32 flag, where
// 0 means nothing follows. The readers empty the output first, take ownership of whatever the
// stream yields, and hand it over only after a class check. A failed read returns false, while an
// object of the wrong class is dropped with a warning and loading goes on.
bool RefuseLoad(core::Stream& s, const char* who, const char* why) {
  core::Log(core::Channel::kGame, core::Level::kError, "%s in %s: %s", who ? who : "(unnamed)", s.Name(), why);
  s.SetFailed();
  return false;
}

// The object is owned before the result is tested, so one left by a failed read is still freed. A
// null object counts as success with no links.
bool ReadLinkObject(core::Stream& s, const char* who, std::unique_ptr<EventLinkSet>* out) {
  out->reset();
  core::PersistentObject* object = nullptr;
  const bool good = s.ReadObject(&object);
  std::unique_ptr<core::PersistentObject> owned(object);
  if (!good || s.Failed()) return false;
  if (!owned) return true;
  if (!core::ClassRegistry::IsKindOf(owned.get(), kEventLinkSetClassId)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "%s in %s: dropped a %s for links", who ? who : "(unnamed)",
              s.Name(), owned->ClassName());
    return true;
  }
  out->reset(static_cast<EventLinkSet*>(owned.release()));
  return true;
}

bool ReadFlaggedLinks(core::Stream& s, const char* who, std::unique_ptr<EventLinkSet>* out) {
  out->reset();
  int32_t flag = 0;
  if (!io::ReadI32(s, &flag)) return false;
  if (flag == 0) return true;
  return ReadLinkObject(s, who, out);
}

void WriteFlaggedLinks(core::Stream& s, EventLinkSet* links) {
  // The flag mirrors the pointer, so ReadFlaggedLinks knows whether an object follows.
  io::WriteI32(s, links ? 1 : 0);
  if (links) s.WriteObject(links);
}

bool ReadFlaggedBoxes(core::Stream& s, const char* who, std::unique_ptr<world::CollisionBoxList>* out) {
  out->reset();
  int32_t flag = 0;
  if (!io::ReadI32(s, &flag)) return false;
  if (flag == 0) return true;
  core::PersistentObject* object = nullptr;
  const bool good = s.ReadObject(&object);
  std::unique_ptr<core::PersistentObject> owned(object);
  if (!good || s.Failed()) return false;
  // Unlike links, a set flag with a null object fails the load here.
  if (!owned) return RefuseLoad(s, who, "collision boxes missing");
  if (!core::ClassRegistry::IsKindOf(owned.get(), world::kCollisionBoxListClassId)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "%s in %s: dropped a %s for boxes", who ? who : "(unnamed)",
              s.Name(), owned->ClassName());
    return true;
  }
  out->reset(static_cast<world::CollisionBoxList*>(owned.release()));
  return true;
}

}  // namespace game::detail
