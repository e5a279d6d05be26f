// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "net/slot_group.h"

namespace net {

void DeleteAllSlotGroups() {}
void BindSlotGroupAddress(const core::PackedName&, NetAddress) {}
void UpdateSlotGroups(int) {}

}  // namespace net
