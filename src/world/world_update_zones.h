// The zone passes of the world update, over the objects of the world-object
// table that are exactly zones. Internal to the world update.
#pragma once

#include <cstdint>

#include "core/pair_hash_map.h"
#include "core/persistent_object.h"
#include "core/trace.h"

namespace world {

namespace detail {
core::PairHashMap* WorldObjectTable();
}  // namespace detail

void ZoneReportPlayerThreats(core::PersistentObject* zone, int ms, float seconds);
void ZoneUpdateObjects(core::PersistentObject* zone, int ms, float seconds);
void ZoneAdmitArrivingAvatars(core::PersistentObject* zone);
void ZoneUpdateAvatars(core::PersistentObject* zone, int ms, float seconds);
void ZoneCheckAvatarPortals(core::PersistentObject* zone);
void ZoneUpdateMembers(core::PersistentObject* zone, int ms, float seconds);
void ZoneFlushPendingTransfers(core::PersistentObject* zone);
void ZoneSendStateToSubscribers(core::PersistentObject* zone);
void ZoneFileStaticObjects(core::PersistentObject* zone);
void ZoneFileDynamicObjects(core::PersistentObject* zone);
// A message to the zone's address, from the connection it arrived on.
void ZoneHandleNetMessage(core::PersistentObject* zone, const uint8_t* message, int length, int connectionIndex);

// Calls pass(zone) for every entry of the table that is exactly a zone, in
// table order, inside a trace scope of its own.
bool IsExactlyZone(const core::PersistentObject* object);
template <typename F>
void ForEachZone(const char* scopeName, F pass) {
  core::TraceScope scope(scopeName);
  core::PairHashMap* table = detail::WorldObjectTable();
  if (!table) return;
  core::PairHashCursor cursor;
  for (void* v = table->First(&cursor); v; v = table->Next(&cursor)) {
    auto* object = static_cast<core::PersistentObject*>(v);
    if (IsExactlyZone(object)) pass(object);
  }
}

}  // namespace world
