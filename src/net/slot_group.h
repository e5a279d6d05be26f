// Replication slot groups.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

#include "core/packed_name.h"
#include "net/net_message.h"

namespace net {

void DeleteAllSlotGroups();
// The slot groups of a name learn the name's network address.
void BindSlotGroupAddress(const core::PackedName& name, NetAddress address);
// The per-frame work of the slot groups (world update).
void UpdateSlotGroups(int ms);

}  // namespace net
