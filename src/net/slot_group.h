// Replication slot groups.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace net {

void DeleteAllSlotGroups();

}  // namespace net
