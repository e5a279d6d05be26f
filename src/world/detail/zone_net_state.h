// The network state the host keeps for each zone beside the zone itself:
// its subscriber chain, its pending transfers and the threat reports of the
// current period. Internal to the zones' network code.
#pragma once

#include <cstdint>

#include "core/packed_name.h"
#include "net/request_node.h"

namespace world {

class PlacedObject;
class Zone;

struct PendingTransfer {
  core::PackedName name;
  PendingTransfer* next = nullptr;
  PlacedObject* avatar = nullptr;  // owned while it waits (in no list)
};

struct ZoneNetState {
  net::RequestNode* subscribers = nullptr;  // newest first; RequestNodeC records
  PendingTransfer* pending = nullptr;       // newest first
  // Per player slot: bits 0-15 the smallest distance, 16-30 the count, bit 31
  // set once a report arrived.
  uint32_t reports[16] = {};
};

// The zone's state, made on first use; null from Find when there is none.
ZoneNetState& NetStateOf(Zone* zone);
ZoneNetState* FindNetState(Zone* zone);
// The members' cursor and one-shot counters back to the start (tests).
void ResetMemberCounters();

}  // namespace world
